// The application object: forms made through CreateForm, the message loop and
// the main form's close, the default error box, the last-resort box of the
// program block, and the destruction of every form before the block returns.
#include "ui/Application.h"
#include "ui/ExtCtrls.h"
#include "ui/FormLoader.h"
#include "ui/Forms.h"

#include "tests/support/BoxWatcher.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// The forms' handlers and destructors append to this log from inside the application's code. SetUp
// clears it, so each test sees only its own entries.
std::vector<std::wstring> g_log;
// Only the main probe's destructor reads this, to record how many boxes had appeared by then.
// TearDown resets it, so a later test never reaches a watcher that is gone.
BoxWatcher* g_watcher = nullptr;  // the watcher of the running test, if any

// A control whose window cannot be made, as a browser control without its engine.
class TThrowingControl : public TWinControl {
public:
    explicit TThrowingControl(TComponent* AOwner) : TWinControl(AOwner) {}

protected:
    // The throw happens at window creation, so the failure surfaces when the form first makes its
    // windows, not when the resource is read.
    void CreateWnd() override { throw Exception(L"WkeBrowse initialize failured.Maybe library dll missed."); }
};

class TfrmChild;
class TfrmMainProbe;
class TfrmSecond;
// CreateForm is given these globals and sets them. Each destructor resets its own global to null,
// so a test can check that the form is gone.
TfrmMainProbe* frmMainProbe = nullptr;
TfrmSecond* frmSecond = nullptr;
TfrmChild* frmChild = nullptr;

class TfrmChild : public TForm {
public:
    explicit TfrmChild(TComponent* AOwner) : TForm(AOwner)
    {
        TFormBindings<TfrmChild> bind(*this);
        // The resource has no properties or children. This form exists only to be owned by the
        // main probe and to log its destruction.
        LoadFormFromText(*this, "object frmChild: TfrmChild\nend\n", L"TFRMCHILD", bind);
    }
    ~TfrmChild() override
    {
        g_log.push_back(L"child destroyed");
        frmChild = nullptr;
    }
};

class TfrmMainProbe : public TForm {
public:
    // This is the resource text read by the next construction. A test swaps it to make loading
    // fail or to add the throwing control.
    static inline const char* resource = nullptr;
    static inline int closeQueries = 0;
    static inline bool throwInCloseQuery = false;
    // Counts how many close queries to refuse before allowing one. Each refusal counts down and
    // logs.
    static inline int refuseCloses = 0;

    explicit TfrmMainProbe(TComponent* AOwner) : TForm(AOwner)
    {
        TFormBindings<TfrmMainProbe> bind(*this);
        bind.Handler(L"FormCreate", &TfrmMainProbe::FormCreate)
            .Handler(L"FormShow", &TfrmMainProbe::FormShow)
            .Handler(L"FormCloseQuery", &TfrmMainProbe::FormCloseQuery);
        LoadFormFromText(*this, resource, L"TFRMMAINPROBE", bind);
    }
    ~TfrmMainProbe() override
    {
        g_log.push_back(L"main destroyed");
        // Records the number of boxes seen, so a test can tell that the error box appeared before
        // the forms were destroyed.
        if (g_watcher) boxesSeenAtDestroy = g_watcher->Seen().size();
        frmMainProbe = nullptr;
    }

    void FormCreate(TObject*)
    {
        // Tells whether CreateForm had already stored this form in its global by the time the
        // creation handler runs.
        g_log.push_back(frmMainProbe == this ? L"created, global set" : L"created, global empty");
        // Captured to show that, during its own creation handler, the form is not yet the main
        // form.
        mainFormAtCreate = Application->MainForm();
        frmChild = new TfrmChild(this);  // owned by this form, freed with it
    }
    // Visibility at the moment of the show event tells a first show ("shown") from a repeat
    // ("shown again").
    void FormShow(TObject*) { g_log.push_back(IsWindowVisible(Handle()) ? L"shown again" : L"shown"); }
    void FormCloseQuery(TObject*, bool& CanClose)
    {
        ++closeQueries;
        if (throwInCloseQuery) {
            // The flag is cleared before throwing, so only the first close query fails and the
            // next close proceeds normally.
            throwInCloseQuery = false;
            throw Exception(L"boom \u663E\u793A");
        }
        // Closing is refused while the count is positive. For example, a count of 1 refuses the
        // first query and allows the second.
        CanClose = refuseCloses == 0;
        if (refuseCloses > 0) {
            --refuseCloses;
            g_log.push_back(L"close refused");
        }
    }

    static inline TForm* mainFormAtCreate = nullptr;
    static inline std::size_t boxesSeenAtDestroy = 0;
};

class TfrmSecond : public TForm {
public:
    explicit TfrmSecond(TComponent* AOwner) : TForm(AOwner)
    {
        TFormBindings<TfrmSecond> bind(*this);
        LoadFormFromText(*this, "object frmSecond: TfrmSecond\n  BorderStyle = bsNone\nend\n", L"TFRMSECOND", bind);
    }
    ~TfrmSecond() override
    {
        g_log.push_back(L"second destroyed");
        frmSecond = nullptr;
    }
};

const char kMainProbe[] = "object frmMainProbe: TfrmMainProbe\n"
                          "  ClientWidth = 400\n"
                          "  ClientHeight = 300\n"
                          "  Caption = 'probe'\n"
                          "  OnCreate = FormCreate\n"
                          "  OnShow = FormShow\n"
                          "  OnCloseQuery = FormCloseQuery\n"
                          "end\n";

const char kMainProbeWithoutEngine[] = "object frmMainProbe: TfrmMainProbe\n"
                                       "  OnCreate = FormCreate\n"
                                       "  object wke: TThrowingControl\n"
                                       "    Align = alClient\n"
                                       "  end\n"
                                       "end\n";

// Each test runs its own application object as `Application`.
class ApplicationTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The global Application is replaced by this test's own object and restored in TearDown,
        // so the forms made here belong to app_.
        saved_ = Application;
        Application = &app_;
        g_log.clear();
        // Each static of the probe is reset, because statics outlive every test.
        TfrmMainProbe::resource = kMainProbe;
        TfrmMainProbe::closeQueries = 0;
        TfrmMainProbe::throwInCloseQuery = false;
        TfrmMainProbe::refuseCloses = 0;
        TfrmMainProbe::mainFormAtCreate = nullptr;
        TfrmMainProbe::boxesSeenAtDestroy = 0;
    }
    void TearDown() override
    {
        // Frees any forms a test left behind, before the global is restored.
        app_.DestroyComponents();
        Application = saved_;
        g_watcher = nullptr;
    }

    TApplication app_;
    TApplication* saved_ = nullptr;
};

TEST_F(ApplicationTest, CreateFormNamesTheFormBeforeItsCreationHandlerRuns)
{
    Application->CreateForm(frmMainProbe);
    ASSERT_NE(frmMainProbe, nullptr);
    EXPECT_EQ(g_log, std::vector<std::wstring>{L"created, global set"});
    // It becomes the main form only once its creation has completed.
    EXPECT_EQ(TfrmMainProbe::mainFormAtCreate, nullptr);
    EXPECT_EQ(Application->MainForm(), frmMainProbe);
    EXPECT_EQ(frmMainProbe->Owner(), Application);
    EXPECT_EQ(frmChild->Owner(), frmMainProbe);

    Application->CreateForm(frmSecond);
    EXPECT_EQ(Application->MainForm(), frmMainProbe);
    // Both forms are owned by the application, and the second CreateForm leaves the main form
    // unchanged.
    EXPECT_EQ(Application->ComponentCount(), 2);
}

TEST_F(ApplicationTest, AFormThatCannotBeBuiltLeavesItsGlobalEmpty)
{
    // 'Colour' is not a property, so loading fails inside the constructor. CreateForm must then
    // leave the global null and own nothing.
    TfrmMainProbe::resource = "object frmMainProbe: TfrmMainProbe\n  Colour = clRed\nend\n";
    EXPECT_THROW(Application->CreateForm(frmMainProbe), EFormResourceError);
    EXPECT_EQ(frmMainProbe, nullptr);
    EXPECT_EQ(Application->ComponentCount(), 0);
    EXPECT_EQ(Application->MainForm(), nullptr);
}

TEST_F(ApplicationTest, OtherFormsAreOwnedByTheMainFormWindowWhenItCarriesTheTaskbarButton)
{
    // The same pair of forms is built under each setting. The forms are destroyed between rounds,
    // so the second round starts with no main form.
    for (bool onTaskbar : {true, false}) {
        Application->SetMainFormOnTaskbar(onTaskbar);
        Application->CreateForm(frmMainProbe);
        Application->CreateForm(frmSecond);
        const HWND main = frmMainProbe->Handle();
        EXPECT_EQ(GetWindow(main, GW_OWNER), nullptr);
        // Only when the main form carries the taskbar button does the second form's window get the
        // main window as its owner.
        EXPECT_EQ(GetWindow(frmSecond->Handle(), GW_OWNER), onTaskbar ? main : nullptr);
        Application->DestroyComponents();
    }
}

TEST_F(ApplicationTest, MainFormCloseEndsTheLoopAndEveryFormGoesBeforeTheBlockReturns)
{
    // With one refusal, the first of the two posted closes is declined and the second ends the
    // loop.
    TfrmMainProbe::refuseCloses = 1;
    const int exitCode = RunProgramBlock([] {
        Application->Initialize();
        Application->SetMainFormOnTaskbar(true);
        Application->CreateForm(frmMainProbe);
        Application->CreateForm(frmSecond);
        // Two close requests: the first is refused and the loop goes on.
        PostMessageW(frmMainProbe->Handle(), WM_CLOSE, 0, 0);
        PostMessageW(frmMainProbe->Handle(), WM_CLOSE, 0, 0);
        Application->Run();
        // This entry is logged after Run returns. It shows the loop ended with the main window
        // still visible: the forms are destroyed later, by the program block.
        g_log.push_back(IsWindowVisible(frmMainProbe->Handle()) ? L"loop ended, main visible"
                                                                 : L"loop ended, main hidden");
    });
    EXPECT_EQ(exitCode, 0);
    EXPECT_EQ(TfrmMainProbe::closeQueries, 2);
    // Newest first: the second form, then the main form with the form it owns.
    EXPECT_EQ(g_log, (std::vector<std::wstring>{L"created, global set", L"shown", L"close refused",
                                                L"loop ended, main visible", L"second destroyed", L"main destroyed",
                                                L"child destroyed"}));
    // After the block, the application owns nothing and no longer has a main form.
    EXPECT_EQ(Application->ComponentCount(), 0);
    EXPECT_EQ(Application->MainForm(), nullptr);
    EXPECT_EQ(frmMainProbe, nullptr);
}

TEST_F(ApplicationTest, AnExceptionInTheLoopIsShownAndTheLoopGoesOn)
{
    HWND mainWindow = nullptr;
    // Once the box is dismissed, the loop is still there to take the next close.
    BoxWatcher boxes(L"OK", [&] { PostMessageW(mainWindow, WM_CLOSE, 0, 0); });
    // The first close query throws. The watcher dismisses the resulting box with OK and then posts
    // a second close, which succeeds, so two queries run in all.
    TfrmMainProbe::throwInCloseQuery = true;
    const int exitCode = RunProgramBlock([&] {
        Application->CreateForm(frmMainProbe);
        mainWindow = frmMainProbe->Handle();
        // Posted before Run, so this close is the first message the loop handles.
        PostMessageW(mainWindow, WM_CLOSE, 0, 0);  // raises in the close query
        Application->Run();
    });
    EXPECT_EQ(exitCode, 0);
    EXPECT_EQ(TfrmMainProbe::closeQueries, 2);
    const auto seen = boxes.Seen();
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].text, L"boom \u663E\u793A");
    EXPECT_EQ(seen[0].title, L"forms_application_test");
    // The loop's error box offers a single OK button.
    EXPECT_EQ(seen[0].buttons, std::vector<std::wstring>{L"OK"});
}

TEST_F(ApplicationTest, AnExceptionBeforeTheLoopEndsTheProgramWithCodeOneAfterTheBox)
{
    // The watcher answers the box with OK. The global pointer lets the main form's destructor
    // count the boxes shown before it.
    BoxWatcher boxes(L"OK");
    g_watcher = &boxes;
    TfrmMainProbe::resource = kMainProbeWithoutEngine;
    bool loopRan = false;
    const int exitCode = RunProgramBlock([&] {
        Application->CreateForm(frmMainProbe);
        Application->Run();  // the first show makes the control's window, which fails
        loopRan = true;
    });
    // The exception escapes Run, so the line after it never runs and the block returns 1 after
    // showing its box.
    EXPECT_EQ(exitCode, 1);
    EXPECT_FALSE(loopRan);
    const auto seen = boxes.Seen();
    ASSERT_EQ(seen.size(), 1u);
    // Unlike the loop's box, the box of the program block carries the title "Application Error".
    EXPECT_EQ(seen[0].title, L"Application Error");
    EXPECT_EQ(seen[0].text, L"WkeBrowse initialize failured.Maybe library dll missed.");
    EXPECT_EQ(seen[0].buttons, std::vector<std::wstring>{L"OK"});
    // The forms went after the box, before the block returned.
    EXPECT_EQ(TfrmMainProbe::boxesSeenAtDestroy, 1u);
    EXPECT_EQ(Application->ComponentCount(), 0);
}

TEST_F(ApplicationTest, NormalizeTopMostsLowersOnlyWhatTheMainFormOwns)
{
    Application->CreateForm(frmMainProbe);
    const HWND main = frmMainProbe->Handle();
    // Each popup is a visible topmost tool window owned by the window it is given.
    auto popup = [](HWND owner) {
        return CreateWindowExW(WS_EX_TOPMOST | WS_EX_TOOLWINDOW, L"STATIC", L"", WS_POPUP | WS_VISIBLE, 0, 0, 10, 10,
                               owner, nullptr, nullptr, nullptr);
    };
    const HWND owned = popup(main);
    // This popup is owned by the desktop window, not by the main form, so it must be left alone.
    const HWND desktopOwned = popup(GetDesktopWindow());
    auto topmost = [](HWND w) { return (GetWindowLongW(w, GWL_EXSTYLE) & WS_EX_TOPMOST) != 0; };
    ASSERT_TRUE(topmost(owned));
    ASSERT_TRUE(topmost(desktopOwned));

    // Wine keeps an owned window topmost whatever SetWindowPos is told, so the
    // choice of windows is checked here, and the placement where it shows.
    Application->NormalizeTopMosts();
    // The calls nest: only the outermost RestoreTopMosts puts the windows back, so the recorded
    // list survives the inner restore.
    Application->NormalizeTopMosts();  // nested
    // Only the window owned by the main form is recorded. The desktop-owned one is not.
    EXPECT_EQ(Application->NormalizedTopMosts(), std::vector<HWND>{owned});
    EXPECT_TRUE(topmost(desktopOwned));
    Application->RestoreTopMosts();
    EXPECT_EQ(Application->NormalizedTopMosts(), std::vector<HWND>{owned});  // still inside the outer call
    Application->RestoreTopMosts();
    EXPECT_TRUE(Application->NormalizedTopMosts().empty());
    EXPECT_TRUE(topmost(owned));
    EXPECT_TRUE(topmost(desktopOwned));
    DestroyWindow(owned);
    DestroyWindow(desktopOwned);
}

}  // namespace

// The kind the failing main form uses, registered before any test runs.
static const bool kThrowingKindRegistered = [] {
    // This runs during static initialisation, before main and so before any test, so the kind
    // named in kMainProbeWithoutEngine can be resolved. Only the control properties are added, and
    // that resource sets only Align.
    auto kind = RegisterComponentClass<TThrowingControl>(L"TThrowingControl");
    AddControlProperties(kind);
    return true;
}();
