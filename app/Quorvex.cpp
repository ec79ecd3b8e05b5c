// The program block: Quorvex.exe's entry point.
#include "app/Startup.h"
#include "app/untMain.h"
#include "browser/WkeBrowserKind.h"
#include "ui/Application.h"
#include "ui/Style.h"

#include <windows.h>

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) {
    // Units start before the program block and stop in reverse after it returns, so the engine
    // outlives every window; the block's exit code becomes the process's.
    return RunUnits([] {
        return RunProgramBlock([] {
            RegisterWkeBrowserKind();
            Application->Initialize();
            Application->SetMainFormOnTaskbar(true);
            TStyleManager::TrySetStyle(L"Windows10 SlateGray", true);
            // Names frmMain before FormCreate runs, which sizes the window through that pointer.
            Application->CreateForm(frmMain);
            Application->Run();
        });
    });
}
