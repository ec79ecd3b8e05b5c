// The application object: the program's forms, its message loop and its
// handling of exceptions that nothing else caught.
#pragma once

#include <windows.h>

#include <exception>
#include <functional>
#include <new>
#include <string>
#include <type_traits>
#include <vector>

#include "ui/Classes.h"
#include "ui/Forms.h"

using TExceptionEvent = std::function<void(TObject* Sender, const std::exception& E)>;

class TApplication : public TComponent {
public:
    TApplication();
    ~TApplication() override;

    void Initialize();

    // The main form carries its own taskbar button, and the other forms are
    // owned by the main form's window (unless they choose an owner themselves).
    // Off, forms choose no owner.
    bool MainFormOnTaskbar() const { return FMainFormOnTaskbar; }
    void SetMainFormOnTaskbar(bool Value) { FMainFormOnTaskbar = Value; }

    // The first form made by CreateForm, once its creation has completed.
    TForm* MainForm() const { return FMainForm; }

    // The caption of the program's boxes: the program file's name by default.
    const std::wstring& Title() const { return FTitle; }
    void SetTitle(const std::wstring& Value) { FTitle = Value; }

    // Makes a form owned by the application. `Reference` names the form before
    // the form's constructor runs, so that its creation handler, and whatever
    // that handler creates, can already reach it through the global; it is
    // emptied again if the construction fails. The first form made this way
    // becomes the main form when its creation has completed.
    template <class T>
    void CreateForm(T*& Reference);

    // Shows the main form, then dispatches messages until Terminate. Whatever
    // showing the main form raises goes to the caller; what a message raises
    // goes to HandleException and the loop goes on.
    void Run();
    // Ends the message loop once the messages already queued are handled.
    void Terminate();
    bool Terminated() const { return FTerminated; }
    // Handles one message, waiting for one if there is none.
    void HandleMessage();
    // Handles every message that is waiting, then returns.
    void ProcessMessages();

    // The default report of an exception: OnException if assigned, else
    // ShowException. Never throws.
    void HandleException(TObject* Sender, const std::exception& E) noexcept;
    // A box with the exception's text, captioned with Title.
    void ShowException(const std::exception& E);
    TExceptionEvent OnException;

    // Takes topmost placement from the topmost windows that the main form owns
    // until the matching RestoreTopMosts; calls nest.
    void NormalizeTopMosts();
    void RestoreTopMosts();
    // The windows the outermost NormalizeTopMosts took topmost placement from.
    const std::vector<HWND>& NormalizedTopMosts() const { return FTopMostList; }

protected:
    void Notification(TComponent* AComponent, TOperation Operation) override;

private:
    bool ProcessMessage(MSG& Msg);
    void FormCreated(TForm* Form);

    TForm* FMainForm = nullptr;
    bool FMainFormOnTaskbar = false;
    bool FTerminated = false;
    std::wstring FTitle;
    int FTopMostLevel = 0;
    std::vector<HWND> FTopMostList;
};

// The program's application object; it exists before the program block runs.
extern TApplication* Application;

// Runs the program block. An exception that leaves it (one raised while the
// main form is made or first shown, before the message loop's guard is in
// place) is shown in a box titled "Application Error", and the result is then
// 1; otherwise 0. Either way every form of the application is destroyed before
// this returns, so that the caller's stop steps find no window left.
int RunProgramBlock(const std::function<void()>& Block);

// The title of the program's boxes: the program file's name without its extension.
std::wstring ApplicationTitle();

// ---------------------------------------------------------------------------

template <class T>
void TApplication::CreateForm(T*& Reference)
{
    static_assert(std::is_base_of_v<TForm, T>, "CreateForm makes forms");
    // The storage comes first so that the reference can name the form while
    // its constructor (which builds the form and runs its creation handler) runs.
    void* storage = ::operator new(sizeof(T));
    Reference = static_cast<T*>(storage);
    T* form = nullptr;
    try {
        form = ::new (storage) T(this);  // owned by the application from its first moment
    } catch (...) {
        Reference = nullptr;
        ::operator delete(storage);
        throw;
    }
    Reference = form;
    FormCreated(form);
}
