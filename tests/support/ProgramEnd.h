// Ends what a test made of the program the way the program ends: the close that
// the quit box lets through, every window (and with them every engine view),
// then the engine's finalization and the library.
#pragma once

#include "app/untMain.h"
#include "browser/WkeBrowserUnit.h"
#include "ui/Application.h"
#include "wke/Wke.h"

inline void EndProgram() {
    TCloseAction action = caFree;
    if (frmMain) frmMain->FormClose(frmMain, action);
    Application->DestroyComponents();
    frmMain = nullptr;
    WkeBrowserUnitStop();
    WkeFreeLibrary();
}
