#include "browser/WkeBrowserUnit.h"

#include "wke/Wke.h"

void WkeBrowserUnitStart() {
    if (!wkeInitialize) return;
    try {
        wkeInitialize();
    } catch (...) {
        // A failing engine start must not stop the program; its first control reports the missing view.
    }
}

void WkeBrowserUnitStop() {
    if (wkeFinalize) wkeFinalize();
}
