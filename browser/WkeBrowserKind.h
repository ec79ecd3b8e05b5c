// Lets form resources name the browser control ("TWkeWebbrowser"). The windowing
// layer knows nothing of the engine, so the browser layer registers its kind;
// the program does it once before it loads any form.
#pragma once

void RegisterWkeBrowserKind();
