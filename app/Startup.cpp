#include "app/Startup.h"

#include "browser/WkeBrowserUnit.h"
#include "overlays/untCast.h"
#include "wke/Fpu.h"
#include "wke/Wke.h"

#include <iterator>

namespace {

void RuntimeStart() {
    // The runtime loads its stored default control word before anything else runs.
    Set8087CW(Default8087CW);
}

void RuntimeStop() {}

struct UnitSteps {
    void (*start)();
    void (*stop)();
};

// The order that keeps the engine loaded and initialized for as long as any window lives.
constexpr UnitSteps kUnits[] = {
    {RuntimeStart, RuntimeStop},
    {WkeUnitStart, WkeUnitStop},
    {WkeBrowserUnitStart, WkeBrowserUnitStop},
    {untCastUnitStart, untCastUnitStop},
};

}  // namespace

int RunUnits(const std::function<int()>& programBlock) {
    for (const UnitSteps& unit : kUnits) unit.start();
    int exitCode = 1;
    try {
        exitCode = programBlock();
    } catch (...) {
        // The program block handles its own errors; this only keeps the stop steps running.
    }
    for (auto unit = std::rbegin(kUnits); unit != std::rend(kUnits); ++unit) unit->stop();
    return exitCode;
}
