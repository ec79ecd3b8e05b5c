#include "ui/Application.h"

#include <commctrl.h>

#include <algorithm>

namespace {

// The hooks speak to whichever object `Application` names, so that a test can
// run its own application object the way the program runs the global one.
void InstallHooks()
{
    SetApplicationExceptionHandler([](const std::exception& e) {
        if (Application) Application->HandleException(nullptr, e);
    });
    FormHooks().FormClosed = [](TForm* form, TCloseAction) {
        // Closing the main form, whatever the action, ends the program.
        if (!Application || form != Application->MainForm()) return false;
        Application->Terminate();
        return true;
    };
    FormHooks().DefaultOwnerWindow = [](TForm* form) -> HWND {
        if (!Application || !Application->MainFormOnTaskbar()) return nullptr;
        TForm* main = Application->MainForm();
        if (!main || main == form || !main->HandleAllocated()) return nullptr;
        return main->Handle();
    };
}

TApplication g_application;

struct TopMostScan {
    HWND owner;
    std::vector<HWND>* found;
};

BOOL CALLBACK CollectTopMost(HWND window, LPARAM param)
{
    auto* scan = reinterpret_cast<TopMostScan*>(param);
    if (GetWindow(window, GW_OWNER) == scan->owner && IsWindowVisible(window) &&
        (GetWindowLongW(window, GWL_EXSTYLE) & WS_EX_TOPMOST))
        scan->found->push_back(window);
    return TRUE;
}

}  // namespace

TApplication* Application = &g_application;

TApplication::TApplication() : TComponent(nullptr), FTitle(ApplicationTitle()) { InstallHooks(); }

TApplication::~TApplication()
{
    // The forms go while the object they report to is still whole.
    DestroyComponents();
}

void TApplication::Initialize()
{
    // The common controls the forms may use (version 6 through the manifest).
    INITCOMMONCONTROLSEX controls{sizeof(controls), ICC_STANDARD_CLASSES | ICC_WIN95_CLASSES};
    InitCommonControlsEx(&controls);
    InstallHooks();
}

void TApplication::FormCreated(TForm* Form)
{
    if (!FMainForm) FMainForm = Form;
}

void TApplication::Notification(TComponent* AComponent, TOperation Operation)
{
    TComponent::Notification(AComponent, Operation);
    if (Operation == opRemove && AComponent == FMainForm) FMainForm = nullptr;
}

void TApplication::Run()
{
    // Outside the loop's guard on purpose: a form that cannot be shown ends
    // the program through the caller's last-resort handler.
    if (FMainForm) FMainForm->Show();
    while (!FTerminated) {
        try {
            HandleMessage();
        } catch (const std::exception& e) {
            HandleException(this, e);
        } catch (...) {
            HandleException(this, Exception(L"Unknown exception"));
        }
    }
}

void TApplication::Terminate()
{
    // WM_QUIT is seen after the messages already posted; the loop that takes it ends.
    PostQuitMessage(0);
}

bool TApplication::ProcessMessage(MSG& Msg)
{
    if (Msg.message == WM_QUIT) {
        FTerminated = true;
        return true;
    }
    TranslateMessage(&Msg);
    DispatchMessageW(&Msg);
    return true;
}

void TApplication::HandleMessage()
{
    MSG msg;
    const BOOL got = GetMessageW(&msg, nullptr, 0, 0);
    if (got == -1) return;
    if (got == 0) {
        FTerminated = true;
        return;
    }
    ProcessMessage(msg);
}

void TApplication::ProcessMessages()
{
    MSG msg;
    while (!FTerminated && PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) ProcessMessage(msg);
}

void TApplication::HandleException(TObject* Sender, const std::exception& E) noexcept
{
    try {
        if (OnException)
            OnException(Sender, E);
        else
            ShowException(E);
    } catch (...) {
        // The report itself failed: nothing is left to tell.
    }
}

void TApplication::ShowException(const std::exception& E)
{
    MessageBoxW(GetActiveWindow(), ExceptionMessage(E).c_str(), FTitle.c_str(), MB_OK | MB_ICONERROR);
}

void TApplication::NormalizeTopMosts()
{
    if (FTopMostLevel++ > 0) return;
    FTopMostList.clear();
    if (!FMainForm || !FMainForm->HandleAllocated()) return;
    TopMostScan scan{FMainForm->Handle(), &FTopMostList};
    EnumThreadWindows(GetCurrentThreadId(), CollectTopMost, reinterpret_cast<LPARAM>(&scan));
    for (HWND window : FTopMostList)
        SetWindowPos(window, HWND_NOTOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
}

void TApplication::RestoreTopMosts()
{
    if (FTopMostLevel == 0 || --FTopMostLevel > 0) return;
    for (HWND window : FTopMostList)
        if (IsWindow(window))
            SetWindowPos(window, HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
    FTopMostList.clear();
}

int RunProgramBlock(const std::function<void()>& Block)
{
    int exitCode = 0;
    std::wstring failure;
    try {
        Block();
    } catch (const std::exception& e) {
        failure = ExceptionMessage(e);
        exitCode = 1;
    } catch (...) {
        failure = L"Unknown exception";
        exitCode = 1;
    }
    if (exitCode != 0) {
        // Task-modal: the half-made windows of the program take no input meanwhile.
        MessageBoxW(nullptr, failure.c_str(), L"Application Error", MB_OK | MB_ICONERROR | MB_TASKMODAL);
    }
    // Every form goes now, before the caller stops the units under them.
    Application->DestroyComponents();
    return exitCode;
}

std::wstring ApplicationTitle()
{
    wchar_t path[MAX_PATH] = {};
    const DWORD n = GetModuleFileNameW(nullptr, path, MAX_PATH);
    std::wstring title(path, n);
    const std::size_t slash = title.find_last_of(L"\\/");
    if (slash != std::wstring::npos) title.erase(0, slash + 1);
    const std::size_t dot = title.rfind(L'.');
    if (dot != std::wstring::npos && dot > 0) title.erase(dot);
    return title;
}
