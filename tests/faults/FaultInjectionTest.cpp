// The whole program (main window, overlay, lineup panel) against engines that
// misbehave: engines built without one of the entries the program calls, an
// engine that throws or hands over null strings inside its notifications, and
// an engine that ends its window on its own at each moment the program can be
// in. Each case gets a fresh program, made and ended as Quorvex.exe makes and
// ends it; the engines are the recording view engine (tests/engines/ViewEngine.cpp)
// under other names.
#include "app/untMain.h"
#include "browser/WkeBrowserKind.h"
#include "browser/WkeBrowserUnit.h"
#include "overlays/untCast.h"
#include "overlays/untEquip.h"
#include "tests/engines/ViewEngineScript.h"
#include "tests/support/BoxWatcher.h"
#include "tests/support/ProgramEnd.h"
#include "tests/support/UiTestSupport.h"
#include "tests/support/ViewEngineLog.h"
#include "ui/Application.h"
#include "wke/Wke.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <set>
#include <string>
#include <vector>

namespace {

using viewengine::Export;

constexpr wchar_t kTitle[] = L"Lineups \u2013 tonight";
constexpr wchar_t kLineup[] = L"[\"Ahri\",\"\U0001F600\"]";

// Everything that reached the application's exception handler (its default report).
std::vector<std::wstring> g_reported;

void DispatchQueued() { uitest::PumpUntil([] { return true; }); }

// The program as Quorvex.exe makes it, against the engine library `dll`, and
// ended as it ends: every window, then the engine. The library stays mapped for
// the process (one more reference), since a test process loads several engines.
class Program {
public:
    explicit Program(const std::wstring& dll) {
        LoadLibraryW(dll.c_str());
        loaded_ = WkeLoadLibrary(dll);
        g_reported.clear();
        WkeBrowserUnitStart();
        Application->CreateForm(frmMain);
        // What the last-resort handler would report when the first window cannot make its view.
        try {
            frmMain->Show();
        } catch (const std::exception& e) {
            showFailure_ = ExceptionMessage(e);
        }
        DispatchQueued();
    }
    ~Program() {
        EndProgram();
        CurrentCast.clear();
    }
    Program(const Program&) = delete;
    Program& operator=(const Program&) = delete;

    bool Loaded() const { return loaded_; }
    const std::wstring& ShowFailure() const { return showFailure_; }

    static WkeViewHandle MainView() { return frmMain && frmMain->wke ? frmMain->wke->WebView().Handle() : nullptr; }
    static WkeViewHandle PanelView() { return frmCast && frmCast->wke ? frmCast->wke->WebView().Handle() : nullptr; }
    // The overlay's control is its own; its view is the one the engine made when the overlay was first shown.
    WkeViewHandle OverlayView() const { return overlayView_; }

    // The overlay shown by the toggle (its page view comes with it, and the panel is made).
    void ShowOverlay() {
        const auto last = Export<WkeViewHandle (*)()>("ViewEngineLastView");
        const WkeViewHandle before = last ? last() : nullptr;
        frmMain->ToggleEquip();
        DispatchQueued();
        if (last && last() != before) overlayView_ = last();
    }

    // A page in `view` calls _callCV(command, argument); the text it gets back, or "<no string>".
    static std::wstring PageCalls(WkeViewHandle view, const wchar_t* command, const wchar_t* argument) {
        const ViewEngineArg args[] = {{JSTYPE_STRING, 0, 0, command}, {JSTYPE_STRING, 0, 0, argument}};
        const jsValue result = Export<TViewEngineCallBound>("ViewEngineCallBound")(view, "_callCV", args, 2);
        const wchar_t* text = Export<TViewEngineStringOf>("ViewEngineStringOf")(result);
        return text ? text : L"<no string>";
    }

    // A hover on the overlay's first picture (tag 6), as the picture's mouse-move event raises it.
    static void Hover() { frmEquip->Image1MouseMove(frmEquip->Image1, {}, 5, 5); }

private:
    bool loaded_ = false;
    std::wstring showFailure_;
    WkeViewHandle overlayView_ = nullptr;
};

// The log lines that start with `prefix`.
int Lines(const std::wstring& prefix) { return viewengine::CountLines(viewengine::Log(), prefix); }

class Faults : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        RegisterWkeBrowserKind();
        Application->OnException = [](TObject*, const std::exception& e) { g_reported.push_back(ExceptionMessage(e)); };
        // The main window deletes "cookies.dat" in the working folder: a folder of the suite's own.
        workDir_ = std::filesystem::temp_directory_path() / ("quorvex-faults-" + std::to_string(GetCurrentProcessId()));
        std::filesystem::create_directories(workDir_);
        exeDir_ = std::filesystem::current_path();
        std::filesystem::current_path(workDir_);
    }
    static void TearDownTestSuite() {
        std::filesystem::current_path(exeDir_);
        std::error_code ignored;
        std::filesystem::remove_all(workDir_, ignored);
    }
    static std::wstring EnginePath(const std::wstring& file) { return (exeDir_ / file).wstring(); }

    static inline std::filesystem::path workDir_;
    static inline std::filesystem::path exeDir_;
};

// ---------------------------------------------------------------- missing entries

// What the program visibly keeps of its work when the engine lacks an entry.
enum Loss : unsigned {
    kNothing = 0,
    kNoViews = 1,      // no window gets a page view: the first show raises the control's error
    kNoCaption = 2,    // the main window's caption does not follow the page's title
    kNoScripts = 4,    // changeEquip and changeCast do not reach the pages
    kNoPin = 8,        // "lockCast" pins nothing
    kNoAnswer = 16,    // the calling page gets no string back
};

struct MissingEntry {
    const char* entry;
    unsigned loss;
};

// Every entry the program calls; the first test below checks the list against
// what the program really calls of a complete engine.
const MissingEntry kMissing[] = {
    {"wkeGetVersion", kNothing},  // the load reports false; the program goes on with the entries found
    {"wkeInitialize", kNothing},
    {"wkeFinalize", kNothing},
    {"wkeCreateWebWindow", kNoViews | kNoCaption | kNoScripts | kNoPin | kNoAnswer},  // no page is left to call
    {"wkeGetWindowHandle", kNoViews | kNoCaption | kNoScripts | kNoPin | kNoAnswer},
    {"wkeDestroyWebWindow", kNothing},  // the control destroys the window itself
    {"wkeSetUserAgentW", kNothing},
    {"wkeLoadURLW", kNothing},
    {"wkeMoveWindow", kNothing},
    {"wkeRunJSW", kNoScripts},
    {"wkeRepaintAllNeeded", kNothing},
    {"wkeGetStringW", kNoCaption},
    {"wkeSetStringW", kNothing},
    {"wkeSetCookieEnabled", kNothing},
    {"wkeSetZoomFactor", kNothing},
    {"wkeSetFocus", kNothing},
    {"wkeOnTitleChanged", kNoCaption},
    {"wkeOnURLChanged", kNothing},
    {"wkeOnAlertBox", kNothing},
    {"wkeOnConfirmBox", kNothing},
    {"wkeOnPromptBox", kNothing},
    {"wkeOnNavigation", kNothing},
    {"wkeOnLoadingFinish", kNothing},
    {"wkeOnWindowClosing", kNothing},
    {"wkeOnWindowDestroy", kNothing},
    {"wkeOnConsoleMessage", kNothing},
    {"wkeJSBindFunction", kNoPin | kNoAnswer},
    {"wkeJSParamType", kNothing},  // every argument reads as a string, as the rule says
    {"wkeJSParam", kNoPin | kNoAnswer},  // every argument reads as the script value 0: an empty text
    {"wkeJSToTempStringW", kNoPin | kNoAnswer},
    {"wkeJSStringW", kNoAnswer},
};

struct DayResult {
    std::wstring showFailure;
    std::wstring caption;
    bool changeEquipArrived = false;
    bool changeCastArrived = false;
    std::wstring pinned;
    std::wstring answer;
    bool overlayToggled = false;
    std::vector<std::wstring> reported;
    std::set<std::string> entriesCalled;  // by the log of the engine
};

// A day of the program: the pages load and report titles, dialogs and console
// lines; the overlay comes up, a picture is hovered, a page pins a lineup, the
// panel opens and gets it; then the program ends.
DayResult RunDay(const std::wstring& dll) {
    DayResult day;
    {
        Program program(dll);
        day.showFailure = program.ShowFailure();
        const WkeViewHandle main = Program::MainView();
        if (main) {
            // The handlers a page's dialogs reach are the control's events; assigned here so that no box waits.
            frmMain->wke->SetOnAlertBox([](TObject*, const std::wstring&) {});
            frmMain->wke->SetOnConfirmBox([](TObject*, const std::wstring&, bool&) {});
            frmMain->wke->SetOnPromptBox(
                [](TObject*, const std::wstring&, const std::wstring&, std::wstring& result, bool&) { result = L"typed"; });
            Export<void (*)(WkeViewHandle, const wchar_t*)>("ViewEngineFireTitleChanged")(main, kTitle);
            Export<void (*)(WkeViewHandle, const wchar_t*)>("ViewEngineFireURLChanged")(main, L"http://x/");
            Export<void (*)(WkeViewHandle, const wchar_t*)>("ViewEngineFireAlertBox")(main, L"alert");
            Export<int (*)(WkeViewHandle, const wchar_t*)>("ViewEngineFireConfirmBox")(main, L"confirm");
            Export<int (*)(WkeViewHandle, const wchar_t*, const wchar_t*, const wchar_t*)>("ViewEngineFirePromptBox")(
                main, L"prompt", L"default", L"");
            Export<int (*)(WkeViewHandle, int, const wchar_t*)>("ViewEngineFireNavigation")(main, 0, L"http://y/");
            Export<void (*)(WkeViewHandle, const wchar_t*, int, const wchar_t*)>("ViewEngineFireLoadingFinish")(
                main, L"http://x/", WKE_LOADING_SUCCEEDED, L"");
            Export<int (*)(WkeViewHandle)>("ViewEngineFireWindowClosing")(main);
            Export<void (*)(WkeViewHandle, const wchar_t*, const wchar_t*, int)>("ViewEngineFireConsoleMessage")(
                main, L"console", L"http://x/", 1);
            DispatchQueued();
        }
        day.caption = frmMain->Caption();

        const bool overlayBefore = frmEquip && frmEquip->Showing();
        try {
            program.ShowOverlay();
        } catch (const std::exception& e) {
            g_reported.push_back(ExceptionMessage(e));
        }
        day.overlayToggled = frmEquip && frmEquip->Showing() != overlayBefore;
        Program::Hover();
        const WkeViewHandle caller = main ? main : program.OverlayView();
        if (caller) day.answer = Program::PageCalls(caller, L"lockCast", kLineup);
        day.pinned = CurrentCast;
        try {
            frmEquip->btnMainClick(frmEquip->btnMain);  // ">": the panel shows and its page gets the lineup
        } catch (const std::exception& e) {
            g_reported.push_back(ExceptionMessage(e));
        }
        DispatchQueued();
        if (const WkeViewHandle panel = Program::PanelView()) {
            Export<void (*)(WkeViewHandle, const wchar_t*, int, const wchar_t*)>("ViewEngineFireLoadingFinish")(
                panel, L"http://x/?cast", WKE_LOADING_SUCCEEDED, L"");
            frmCast->tmr1Timer(frmCast->tmr1);  // the push a second after the load
        }
        for (const std::wstring& line : viewengine::Log()) {
            if (line == L"wkeRunJSW changeEquip(6)") day.changeEquipArrived = true;
            if (line == std::wstring(L"wkeRunJSW changeCast(") + kLineup + L")") day.changeCastArrived = true;
            // "<entry> <arguments>" or "<entry>": the entries the program called.
            if (line.rfind(L"wke", 0) == 0) {
                const std::wstring entry = line.substr(0, line.find(L' '));
                day.entriesCalled.insert(std::string(entry.begin(), entry.end()));
            }
        }
        day.reported = g_reported;
    }
    return day;
}

}  // namespace

namespace {

std::wstring Wide(const char* text) { return std::wstring(text, text + std::strlen(text)); }

TEST_F(Faults, TheListNamesEveryEntryTheProgramCalls) {
    const DayResult day = RunDay(EnginePath(L"view_engine.dll"));
    // The complete engine: the whole day works.
    EXPECT_TRUE(day.showFailure.empty());
    EXPECT_TRUE(day.reported.empty()) << testing::PrintToString(day.reported);
    EXPECT_EQ(day.caption, kTitle);
    EXPECT_TRUE(day.changeEquipArrived);
    EXPECT_TRUE(day.changeCastArrived);
    EXPECT_EQ(day.pinned, kLineup);
    EXPECT_EQ(day.answer, kLineup);
    EXPECT_TRUE(day.overlayToggled);
    std::set<std::string> listed;
    for (const MissingEntry& m : kMissing) listed.insert(m.entry);
    for (const std::string& entry : day.entriesCalled)
        EXPECT_TRUE(listed.count(entry)) << entry << " is called by the program, but no engine here lacks it";
}

class MissingEntries : public Faults, public ::testing::WithParamInterface<MissingEntry> {};

TEST_P(MissingEntries, TheProgramGoesOnWithoutIt) {
    const MissingEntry& c = GetParam();
    const std::wstring dll = EnginePath(L"faults\\lacks_" + Wide(c.entry) + L".dll");
    ASSERT_NE(GetFileAttributesW(dll.c_str()), INVALID_FILE_ATTRIBUTES) << "no engine without the entry was built";
    const DayResult day = RunDay(dll);
    // What the engine lacked, seen from the program's side.
    std::printf("engine without %s: caption \"%ls\", pinned \"%ls\", answer \"%ls\", %zu reported\n", c.entry,
                day.caption.c_str(), day.pinned.c_str(), day.answer.c_str(), day.reported.size());
    EXPECT_EQ(day.entriesCalled.count(c.entry), 0u);
    if (c.loss & kNoViews) {
        // The control's own error, raised where a window is first shown; nothing else is reported.
        EXPECT_EQ(day.showFailure, kWkeBrowseInitializeFailed);
        for (const std::wstring& report : day.reported) EXPECT_EQ(report, kWkeBrowseInitializeFailed);
    } else {
        EXPECT_TRUE(day.showFailure.empty()) << testing::PrintToString(day.showFailure);
        EXPECT_TRUE(day.reported.empty()) << testing::PrintToString(day.reported);
        EXPECT_TRUE(day.overlayToggled);
    }
    EXPECT_EQ(day.caption == kTitle, !(c.loss & kNoCaption));
    EXPECT_EQ(day.changeEquipArrived, !(c.loss & kNoScripts));
    EXPECT_EQ(day.changeCastArrived, !(c.loss & (kNoScripts | kNoPin)));
    EXPECT_EQ(day.pinned == kLineup, !(c.loss & kNoPin));
    EXPECT_EQ(day.answer == kLineup, !(c.loss & kNoAnswer));
}

INSTANTIATE_TEST_SUITE_P(EachEntry, MissingEntries, ::testing::ValuesIn(kMissing),
                         [](const testing::TestParamInfo<MissingEntry>& info) { return std::string(info.param.entry); });

// ---------------------------------------------------------------- notifications that fail

template <class Fn>
Fn Engine(const char* name) {
    return Export<Fn>(name);
}

// The engine's answer to a notification: 0 or 1, -1 without a subscriber, 2 for notifications without one.
using Fire = std::function<int(WkeViewHandle)>;

int FireTitle(WkeViewHandle view, const wchar_t* title) {
    Engine<void (*)(WkeViewHandle, const wchar_t*)>("ViewEngineFireTitleChanged")(view, title);
    return 2;
}

struct ThrowingCase {
    const char* notification;
    const char* entry;  // the engine entry the program calls inside it, which throws
    Fire fire;
    int answer;  // what the engine must get back
};

const ThrowingCase kThrowing[] = {
    {"title", "wkeGetStringW", [](WkeViewHandle v) { return FireTitle(v, L"new title"); }, 2},
    {"address", "wkeGetStringW",
     [](WkeViewHandle v) { Engine<void (*)(WkeViewHandle, const wchar_t*)>("ViewEngineFireURLChanged")(v, L"http://a/"); return 2; }, 2},
    {"alert", "wkeGetStringW",
     [](WkeViewHandle v) { Engine<void (*)(WkeViewHandle, const wchar_t*)>("ViewEngineFireAlertBox")(v, L"a"); return 2; }, 2},
    {"confirm", "wkeGetStringW",
     [](WkeViewHandle v) { return Engine<int (*)(WkeViewHandle, const wchar_t*)>("ViewEngineFireConfirmBox")(v, L"c"); }, 0},
    {"prompt", "wkeGetStringW",
     [](WkeViewHandle v) {
         return Engine<int (*)(WkeViewHandle, const wchar_t*, const wchar_t*, const wchar_t*)>("ViewEngineFirePromptBox")(
             v, L"p", L"d", L"r");
     }, 0},
    {"prompt, writing the answer", "wkeSetStringW",
     [](WkeViewHandle v) {
         frmMain->wke->SetOnPromptBox(
             [](TObject*, const std::wstring&, const std::wstring&, std::wstring& result, bool&) { result = L"typed"; });
         return Engine<int (*)(WkeViewHandle, const wchar_t*, const wchar_t*, const wchar_t*)>("ViewEngineFirePromptBox")(
             v, L"p", L"d", L"r");
     }, 0},
    {"navigation", "wkeGetStringW",
     [](WkeViewHandle v) { return Engine<int (*)(WkeViewHandle, int, const wchar_t*)>("ViewEngineFireNavigation")(v, 0, L"http://n/"); }, 0},
    {"loading finish", "wkeGetStringW",
     [](WkeViewHandle v) {
         Engine<void (*)(WkeViewHandle, const wchar_t*, int, const wchar_t*)>("ViewEngineFireLoadingFinish")(v, L"u", 0, L"");
         return 2;
     }, 2},
    {"loading finish, in the main window's handler", "wkeSetCookieEnabled",
     [](WkeViewHandle v) {
         Engine<void (*)(WkeViewHandle, const wchar_t*, int, const wchar_t*)>("ViewEngineFireLoadingFinish")(v, L"u", 0, L"");
         return 2;
     }, 2},
    {"console message", "wkeGetStringW",
     [](WkeViewHandle v) {
         Engine<void (*)(WkeViewHandle, const wchar_t*, const wchar_t*, int)>("ViewEngineFireConsoleMessage")(v, L"m", L"u", 1);
         return 2;
     }, 2},
};

TEST_F(Faults, AnEngineThatThrowsInsideANotificationGetsTheCautiousAnswerAndTheProgramGoesOn) {
    Program program(EnginePath(L"view_engine.dll"));
    const WkeViewHandle main = Program::MainView();
    ASSERT_NE(main, nullptr);
    const auto setFault = Engine<void (*)(const char*, WkeViewHandle, int)>("ViewEngineSetFault");
    for (const ThrowingCase& c : kThrowing) {
        SCOPED_TRACE(std::string(c.notification) + ", " + c.entry + " throws");
        g_reported.clear();
        setFault(c.entry, nullptr, 2);
        EXPECT_EQ(c.fire(main), c.answer);
        setFault(nullptr, nullptr, 0);
        // The exception went to the application's report, once, with the engine's own words.
        ASSERT_EQ(g_reported.size(), 1u);
        EXPECT_EQ(g_reported[0], L"the engine failed inside " + Wide(c.entry));
        EXPECT_EQ(Lines(std::wstring(L"fault 2 inside ") + Wide(c.entry)), 1) << "the fault was not reached";
        viewengine::ClearLog();
        // The next notification is handled as usual.
        FireTitle(main, L"still here");
        EXPECT_EQ(frmMain->Caption(), L"still here");
    }
    // Inside the page's call: reading the arguments fails, and the page gets no string.
    g_reported.clear();
    program.ShowOverlay();
    setFault("wkeJSParamType", nullptr, 2);
    EXPECT_EQ(Program::PageCalls(main, L"lockCast", kLineup), L"<no string>");
    EXPECT_EQ(CurrentCast, L"");
    // Inside the changeCast that "lockCast" runs: the pin holds and the page still gets its answer.
    frmEquip->btnMainClick(frmEquip->btnMain);
    setFault("wkeRunJSW", nullptr, 2);
    EXPECT_EQ(Program::PageCalls(main, L"lockCast", kLineup), kLineup);
    EXPECT_EQ(CurrentCast, kLineup);
    EXPECT_EQ(g_reported, (std::vector<std::wstring>{L"the engine failed inside wkeJSParamType",
                                                     L"the engine failed inside wkeRunJSW"}));
}

TEST_F(Faults, NullStringsAndUnknownCodesInEveryNotificationReadAsEmptyTexts) {
    Program program(EnginePath(L"view_engine.dll"));
    const WkeViewHandle main = Program::MainView();
    ASSERT_NE(main, nullptr);
    FireTitle(main, L"before");
    Engine<void (*)(int)>("ViewEngineSetNullStrings")(1);
    std::vector<SeenBox> boxes;
    int confirm = -2, prompt = -2, navigation = -2, closing = -2;
    {
        BoxWatcher watcher(L"OK");
        FireTitle(main, L"lost");
        Engine<void (*)(WkeViewHandle, const wchar_t*)>("ViewEngineFireURLChanged")(main, L"lost");
        Engine<void (*)(WkeViewHandle, const wchar_t*)>("ViewEngineFireAlertBox")(main, L"lost");
        confirm = Engine<int (*)(WkeViewHandle, const wchar_t*)>("ViewEngineFireConfirmBox")(main, L"lost");
        prompt = Engine<int (*)(WkeViewHandle, const wchar_t*, const wchar_t*, const wchar_t*)>("ViewEngineFirePromptBox")(
            main, L"lost", L"lost", L"lost");
        navigation = Engine<int (*)(WkeViewHandle, int, const wchar_t*)>("ViewEngineFireNavigation")(main, 99, L"lost");
        Engine<void (*)(WkeViewHandle, const wchar_t*, int, const wchar_t*)>("ViewEngineFireLoadingFinish")(
            main, L"lost", 77, L"lost");
        closing = Engine<int (*)(WkeViewHandle)>("ViewEngineFireWindowClosing")(main);
        Engine<void (*)(WkeViewHandle, const wchar_t*, const wchar_t*, int)>("ViewEngineFireConsoleMessage")(
            main, L"lost", L"lost", 1);
        boxes = watcher.Seen();
    }
    Engine<void (*)(int)>("ViewEngineSetNullStrings")(0);
    EXPECT_TRUE(g_reported.empty()) << testing::PrintToString(g_reported);
    EXPECT_EQ(frmMain->Caption(), L"") << "a title that cannot be read is the empty title";
    // The default boxes came up with empty texts and were answered as a person would.
    ASSERT_EQ(boxes.size(), 3u);
    EXPECT_EQ(boxes[0].title, L"Alert");
    EXPECT_EQ(boxes[1].title, L"Confirm");
    EXPECT_EQ(confirm, 1);
    EXPECT_EQ(prompt, 0) << "the unchanged (empty) default counts as declined";
    EXPECT_EQ(navigation, 1) << "every navigation is allowed, whatever its type code";
    EXPECT_EQ(closing, 1);
    FireTitle(main, L"after");
    EXPECT_EQ(frmMain->Caption(), L"after");
}

// ---------------------------------------------------------------- windows the engine ends on its own

void SetFault(const char* entry, WkeViewHandle view) {
    Engine<void (*)(const char*, WkeViewHandle, int)>("ViewEngineSetFault")(entry, view, 1);
}

void DestroyLater(WkeViewHandle view) { Engine<void (*)(WkeViewHandle, unsigned)>("ViewEngineDestroyLater")(view, 1); }

void FireLoadingFinish(WkeViewHandle view) {
    Engine<void (*)(WkeViewHandle, const wchar_t*, int, const wchar_t*)>("ViewEngineFireLoadingFinish")(
        view, L"http://x/", WKE_LOADING_SUCCEEDED, L"");
}

bool WindowGone(WkeViewHandle view) { return Engine<HWND (*)(WkeViewHandle)>("ViewEngineWindowOf")(view) == nullptr; }

// The overlay shown and the panel opened by ">", both with their page views.
void OpenPanel(Program& program) {
    program.ShowOverlay();
    frmEquip->btnMainClick(frmEquip->btnMain);
    DispatchQueued();
}

struct DestroyMoment {
    const char* moment;
    // Brings the engine to end a window at that moment; gives the view whose window must be gone.
    std::function<WkeViewHandle(Program&)> act;
    bool reportsNoView;  // the window was ended while its control was making it
};

const DestroyMoment kMoments[] = {
    {"during the main page's load", [](Program&) {
         const WkeViewHandle main = Program::MainView();
         DestroyLater(main);
         uitest::PumpUntil([] { return frmMain->wke == nullptr; });
         return main;
     }, false},
    {"during the overlay page's load", [](Program& p) {
         p.ShowOverlay();
         DestroyLater(p.OverlayView());
         uitest::PumpUntil([&] { return WindowGone(p.OverlayView()); });
         return p.OverlayView();
     }, false},
    {"during the lineup page's load", [](Program& p) {
         OpenPanel(p);
         const WkeViewHandle panel = Program::PanelView();
         DestroyLater(panel);
         uitest::PumpUntil([] { return frmCast->wke == nullptr; });
         return panel;
     }, false},
    {"inside a page's lockCast, while the lineup page runs changeCast", [](Program& p) {
         OpenPanel(p);
         const WkeViewHandle panel = Program::PanelView();
         SetFault("wkeRunJSW", panel);
         EXPECT_EQ(Program::PageCalls(panel, L"lockCast", kLineup), kLineup);
         return panel;
     }, false},
    {"inside the overlay page's changeEquip", [](Program& p) {
         p.ShowOverlay();
         SetFault("wkeRunJSW", p.OverlayView());
         Program::Hover();
         return p.OverlayView();
     }, false},
    {"inside the main window's loading-finish handler", [](Program&) {
         const WkeViewHandle main = Program::MainView();
         SetFault("wkeSetCookieEnabled", main);
         FireLoadingFinish(main);
         return main;
     }, false},
    {"inside the lineup panel's loading-finish handler", [](Program& p) {
         OpenPanel(p);
         const WkeViewHandle panel = Program::PanelView();
         SetFault("wkeSetZoomFactor", panel);
         FireLoadingFinish(panel);
         frmCast->tmr1Timer(frmCast->tmr1);  // the push a second later finds no control
         return panel;
     }, false},
    {"while the overlay's window is being made", [](Program& p) {
         SetFault("wkeSetUserAgentW", nullptr);  // the newest view: the overlay's, made by the show
         try {
             p.ShowOverlay();
         } catch (const std::exception& e) {
             g_reported.push_back(ExceptionMessage(e));
         }
         // As after any window creation that gave no view, the control stays, without one.
         EXPECT_EQ(frmEquip->pnl_wke->ControlCount(), 1);
         return Engine<WkeViewHandle (*)()>("ViewEngineLastView")();
     }, true},
    {"while an alert box is up", [](Program&) {
         const WkeViewHandle main = Program::MainView();
         BoxWatcher watcher(L"OK");
         DestroyLater(main);
         Engine<void (*)(WkeViewHandle, const wchar_t*)>("ViewEngineFireAlertBox")(main, L"bye");
         EXPECT_EQ(watcher.Seen().size(), 1u);
         return main;
     }, false},
    {"while the quit box is up", [](Program&) {
         const WkeViewHandle main = Program::MainView();
         BoxWatcher watcher(L"Cancel");
         DestroyLater(main);
         frmMain->Close();
         EXPECT_EQ(watcher.Seen().size(), 1u);
         return main;
     }, false},
};

class EndedWindows : public Faults, public ::testing::WithParamInterface<DestroyMoment> {};

TEST_P(EndedWindows, TheControlGoesAndTheProgramGoesOn) {
    const DestroyMoment& c = GetParam();
    Program program(EnginePath(L"view_engine.dll"));
    ASSERT_NE(Program::MainView(), nullptr);
    g_reported.clear();
    const WkeViewHandle ended = c.act(program);
    DispatchQueued();
    ASSERT_NE(ended, nullptr);
    EXPECT_TRUE(WindowGone(ended));
    if (c.reportsNoView)
        EXPECT_EQ(g_reported, std::vector<std::wstring>{kWkeBrowseInitializeFailed});
    else
        EXPECT_TRUE(g_reported.empty()) << testing::PrintToString(g_reported);
    g_reported.clear();

    // The rest of the program goes on: the windows, the overlay, the bridge, the panel.
    if (const WkeViewHandle main = Program::MainView()) {
        FireTitle(main, L"after");
        EXPECT_EQ(frmMain->Caption(), L"after");
    }
    if (!frmEquip->Showing()) program.ShowOverlay();
    Program::Hover();
    Program::Hover();
    for (WkeViewHandle caller : {Program::MainView(), Program::PanelView()}) {
        if (caller) {
            EXPECT_EQ(Program::PageCalls(caller, L"lockCast", L"[1]"), L"[1]");
        }
    }
    frmEquip->btnMainClick(frmEquip->btnMain);
    frmEquip->btnMainClick(frmEquip->btnMain);
    frmMain->ToggleEquip();
    frmMain->ToggleEquip();
    DispatchQueued();
    EXPECT_TRUE(g_reported.empty()) << testing::PrintToString(g_reported);
}

INSTANTIATE_TEST_SUITE_P(EachMoment, EndedWindows, ::testing::ValuesIn(kMoments),
                         [](const testing::TestParamInfo<DestroyMoment>& info) {
                             std::string name;
                             for (const char* p = info.param.moment; *p; ++p)
                                 if (std::isalnum(static_cast<unsigned char>(*p))) name += *p;
                             return name;
                         });

}  // namespace
