// The process's start and stop order: units come up in a fixed order, the
// program block runs, then the units go down in exactly the reverse order.
#pragma once

#include <functional>

// Runs the unit start steps, then `programBlock` (which owns every window and
// destroys them all before it returns), then the unit stop steps. Returns the
// program block's exit code.
int RunUnits(const std::function<int()>& programBlock);
