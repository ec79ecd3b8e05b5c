// Start and stop steps of the browser-control unit: the engine is initialized
// after its library is loaded and finalized before it is freed.
#pragma once

void WkeBrowserUnitStart();
void WkeBrowserUnitStop();
