// The browser control driven under Wine against the recording engine
// (view_engine.dll): real windows, real messages, real engine notifications.
#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "browser/WkeBrowser.h"
#include "tests/support/MessageTally.h"
#include "tests/support/UiTestSupport.h"
#include "ui/Dialogs.h"
#include "ui/Forms.h"
#include "ui/Menus.h"
#include "wke/Wke.h"

using namespace uitest;

namespace {

// ---------------------------------------------------------------- the engine's extra exports

struct ViewEngineExports {
    // Log access by index. Log() copies every line into a vector so each test can search it
    // several times.
    int (*LogCount)() = nullptr;
    const wchar_t* (*LogLine)(int) = nullptr;
    void (*LogClear)() = nullptr;
    // Appends a line to the engine's own log. Lines noted by the control then interleave in time
    // order with the engine's calls.
    void (*Note)(const wchar_t*) = nullptr;
    int (*RepaintCount)() = nullptr;
    // Switches that make creation fail, make a view have no window, or keep the window after
    // destruction. SetUp resets all three before each test.
    void (*SetFailCreate)(int) = nullptr;
    void (*SetNoWindowHandle)(int) = nullptr;
    void (*SetKeepWindow)(int) = nullptr;
    int (*LiveViews)() = nullptr;
    // The most recently created view. EngineWindow() and most Fire calls target it.
    WkeViewHandle (*LastView)() = nullptr;
    HWND (*WindowOf)(WkeViewHandle) = nullptr;
    // Each Fire call makes the engine invoke the control's subscribed callback as a page would.
    // The int results are the answers the callback gave the engine.
    void (*FireTitleChanged)(WkeViewHandle, const wchar_t*) = nullptr;
    void (*FireURLChanged)(WkeViewHandle, const wchar_t*) = nullptr;
    void (*FireAlertBox)(WkeViewHandle, const wchar_t*) = nullptr;
    int (*FireConfirmBox)(WkeViewHandle, const wchar_t*) = nullptr;
    int (*FirePromptBox)(WkeViewHandle, const wchar_t*, const wchar_t*, const wchar_t*) = nullptr;
    // The prompt result text the engine was left with after the latest FirePromptBox.
    const wchar_t* (*LastPromptResult)() = nullptr;
    int (*FireNavigation)(WkeViewHandle, int, const wchar_t*) = nullptr;
    void (*FireLoadingFinish)(WkeViewHandle, const wchar_t*, int, const wchar_t*) = nullptr;
    int (*FireWindowClosing)(WkeViewHandle) = nullptr;
    void (*FireWindowDestroy)(WkeViewHandle) = nullptr;
    void (*FireConsoleMessage)(WkeViewHandle, const wchar_t*, const wchar_t*, int) = nullptr;
};

// Holds the recording engine's test-only exports. SetUpTestSuite resolves them once, and every
// helper below calls through them, so no test can run before that.
ViewEngineExports E;

// Casting through a plain function pointer converts the looked-up address to the slot's own type.
// An ASSERT here returns only from Resolve; the export name in the message tells which one is
// missing.
template <class Fn>
void Resolve(Fn& slot, const char* name) {
    slot = reinterpret_cast<Fn>(reinterpret_cast<void (*)()>(GetProcAddress(WkeLibraryHandle(), name)));
    ASSERT_NE(slot, nullptr) << name;
}

template <class... Args>
std::wstring Format(const wchar_t* format, Args... args) {
    wchar_t buffer[512];
    // Every format used here is short, so all output fits the 512-character buffer.
    std::swprintf(buffer, 512, format, args...);
    return buffer;
}

// Expected lines build pointers with this same "<%p>" form. Comparisons such as "param=" plus
// Ptr(wke) then match the engine's lines character for character.
std::wstring Ptr(const void* p) { return Format(L"<%p>", p); }

std::vector<std::wstring> Log() {
    std::vector<std::wstring> lines;
    // Reads the count afresh on every pass and copies each line.
    for (int i = 0; i < E.LogCount(); ++i) lines.emplace_back(E.LogLine(i));
    return lines;
}

// rfind from position 0 can only match at the very start. An empty prefix matches every line.
bool StartsWith(const std::wstring& line, const std::wstring& prefix) { return line.rfind(prefix, 0) == 0; }

// Index of the first line at or after `from` that starts with `prefix`, or -1.
int Find(const std::vector<std::wstring>& log, const std::wstring& prefix, int from = 0) {
    // Negative starts are clamped to 0. A -1 from a failed Find plus one simply searches from the
    // beginning.
    for (int i = std::max(from, 0); i < static_cast<int>(log.size()); ++i)
        if (StartsWith(log[static_cast<std::size_t>(i)], prefix)) return i;
    return -1;
}

// Counts matching lines anywhere in the log. Count(log, L"wkeLoadURLW") catches a load of any
// address.
int Count(const std::vector<std::wstring>& log, const std::wstring& prefix) {
    int n = 0;
    for (const auto& line : log) n += StartsWith(line, prefix) ? 1 : 0;
    return n;
}

// One line per log entry, used only in failure messages.
std::wstring Dump(const std::vector<std::wstring>& log) {
    std::wstring text;
    for (const auto& line : log) text += line + L"\n";
    return text;
}

// Failure messages take narrow text. Every character at or above 128 becomes '?', so a non-ASCII
// title prints with question marks.
std::string Narrow(const std::wstring& text) {
    std::string out;
    for (wchar_t c : text) out += c < 128 ? static_cast<char>(c) : '?';
    return out;
}

// ---------------------------------------------------------------- a control that reports

// Notes what reaches the platform's default handling into the engine's log, so
// that one log shows which side saw a message first; notes its own end too.
class TTestBrowser : public TWkeWebbrowser {
public:
    using TWkeWebbrowser::TWkeWebbrowser;
    // Writes "control freed" into the engine's log. Tests can then see which messages arrived
    // before or after the control ended, even when the end comes from inside an engine
    // notification.
    ~TTestBrowser() override {
        E.Note(L"control freed");
        if (Freed) *Freed = true;
    }
    // Logs "platform", the message code in four hex digits, then wParam in hex. For example,
    // WM_KEYDOWN with 'A' gives "platform 0100 41". A message absent from the log never reached
    // default handling.
    void DefaultHandler(TMessage& Message) override {
        E.Note(Format(L"platform %04X %llX", Message.Msg, static_cast<unsigned long long>(Message.WParam)).c_str());
        TWkeWebbrowser::DefaultHandler(Message);
    }
    // Calls the erase handler directly with a built message and no window involved. It returns the
    // Result the handler set: 1 when the platform erased, 0 when erasing is left to the engine.
    LRESULT EraseBackground(HDC dc) {
        TMessage message{WM_ERASEBKGND, reinterpret_cast<WPARAM>(dc), 0, 0};
        WMEraseBkgnd(message);
        return message.Result;
    }
    // Points at a flag on the test's stack, and only while that test runs.
    bool* Freed = nullptr;
};

class TRecordingPopup : public TPopupMenu {
public:
    using TPopupMenu::TPopupMenu;
    // Records the point instead of opening a modal menu, so the message Send() delivered returns
    // at once.
    void Popup(int X, int Y) override { Calls.push_back(POINT{X, Y}); }
    std::vector<POINT> Calls;
};

class BrowserTest : public ::testing::Test {
protected:
    // Loads the recording engine once for the whole suite, RoutingTest included, and resolves
    // every export before any SetUp uses them.
    static void SetUpTestSuite() {
        ASSERT_TRUE(WkeLoadLibrary(L"view_engine.dll"));
        Resolve(E.LogCount, "ViewEngineLogCount");
        Resolve(E.LogLine, "ViewEngineLogLine");
        Resolve(E.LogClear, "ViewEngineLogClear");
        Resolve(E.Note, "ViewEngineNote");
        Resolve(E.RepaintCount, "ViewEngineRepaintCount");
        Resolve(E.SetFailCreate, "ViewEngineSetFailCreate");
        Resolve(E.SetNoWindowHandle, "ViewEngineSetNoWindowHandle");
        Resolve(E.SetKeepWindow, "ViewEngineSetKeepWindow");
        Resolve(E.LiveViews, "ViewEngineLiveViews");
        Resolve(E.LastView, "ViewEngineLastView");
        Resolve(E.WindowOf, "ViewEngineWindowOf");
        Resolve(E.FireTitleChanged, "ViewEngineFireTitleChanged");
        Resolve(E.FireURLChanged, "ViewEngineFireURLChanged");
        Resolve(E.FireAlertBox, "ViewEngineFireAlertBox");
        Resolve(E.FireConfirmBox, "ViewEngineFireConfirmBox");
        Resolve(E.FirePromptBox, "ViewEngineFirePromptBox");
        Resolve(E.LastPromptResult, "ViewEngineLastPromptResult");
        Resolve(E.FireNavigation, "ViewEngineFireNavigation");
        Resolve(E.FireLoadingFinish, "ViewEngineFireLoadingFinish");
        Resolve(E.FireWindowClosing, "ViewEngineFireWindowClosing");
        Resolve(E.FireWindowDestroy, "ViewEngineFireWindowDestroy");
        Resolve(E.FireConsoleMessage, "ViewEngineFireConsoleMessage");
    }

    // Resets the switches because tests such as MessagesBeforeAnEngineWindowGoToThePlatformOnly
    // leave creation failing.
    void SetUp() override {
        E.SetFailCreate(0);
        E.SetNoWindowHandle(0);
        E.SetKeepWindow(0);
        E.LogClear();
        // Collects the message of every exception that reaches the application handler. Tests that
        // expect an exception to be dropped check that this list stays empty.
        SetApplicationExceptionHandler([this](const std::exception& e) { Reported.push_back(ExceptionMessage(e)); });
        // The form owns the panel and the control, but no window exists until the form is shown or
        // HandleNeeded is called.
        form = std::make_unique<TForm>(nullptr);
        form->SetCaption(L"Browser control test");
        form->SetBorderStyle(bsNone);
        form->SetBounds(40, 40, 500, 400);
        panel = new TPanel(form.get());
        panel->SetParent(form.get());
        panel->SetBevelOuter(bvNone);
        panel->SetAlign(alClient);
        // Owned by the form but placed in the panel. Its bounds start at 10,20, yet the engine
        // window is expected at the panel's origin.
        wke = new TTestBrowser(form.get());
        wke->SetName(L"wke");
        wke->SetParent(panel);
        wke->SetBounds(10, 20, 200, 150);
    }

    void TearDown() override {
        // Frees the control along with the form. Tests where the control freed itself set wke to
        // null first, because after the reset nothing refers to it.
        form.reset();
        // Dispatches messages left over by destruction while the test's exception handler is still
        // installed.
        PumpFor(0);
        SetApplicationExceptionHandler(nullptr);
    }

    // Shows the form, which makes the control's window and with it the engine window.
    void ShowForm() {
        form->Show();
        // Gives posted messages, such as the first timer ticks and notifications, time to run
        // before the checks.
        PumpFor(20);
    }

    // With several controls this is the window of whichever view was made last.
    HWND EngineWindow() const { return E.WindowOf(E.LastView()); }

    std::unique_ptr<TForm> form;
    TPanel* panel = nullptr;
    TTestBrowser* wke = nullptr;
    std::vector<std::wstring> Reported;  // what reached the application's exception handler
};

// ---------------------------------------------------------------- creation

TEST_F(BrowserTest, CreationMakesAdoptsAndSubclassesTheEngineWindow) {
    int afterCreate = 0;
    bool adoptedInAfterCreate = false;
    // Runs during creation. It records whether, by then, the control's Handle is already the
    // engine window of its own view.
    wke->SetAfterCreateView([&](TObject* sender) {
        ++afterCreate;
        adoptedInAfterCreate = sender == wke && wke->WebView() && wke->Handle() == E.WindowOf(wke->WebView().Handle());
    });
    ShowForm();

    const auto log = Log();
    ASSERT_TRUE(wke->WebView()) << Narrow(Dump(log));
    const HWND engine = EngineWindow();
    ASSERT_NE(engine, nullptr);
    EXPECT_EQ(wke->Handle(), engine);
    EXPECT_EQ(GetParent(engine), panel->Handle());
    // The engine window's procedure has been replaced by the control's object window procedure, so
    // its messages pass through the control first.
    EXPECT_EQ(GetWindowLongPtrW(engine, GWLP_WNDPROC), reinterpret_cast<LONG_PTR>(ObjectWindowProc()));
    // The platform finds the control from the engine window's handle, which is what adoption means
    // here.
    EXPECT_EQ(TWinControl::FindControl(engine), wke);
    EXPECT_EQ(afterCreate, 1);
    EXPECT_TRUE(adoptedInAfterCreate);
    EXPECT_TRUE(IsWindowVisible(engine));

    // Created in the parent's window at its client origin with the control's size,
    // then the ten subscriptions in their order, each with the control as parameter.
    const int create = Find(log, L"wkeCreateWebWindow");
    ASSERT_GE(create, 0);
    // Placed at x=0 y=0 in the panel's window, even though the control's bounds start at 10,20.
    // Only the 200 by 150 size comes from the control.
    EXPECT_EQ(log[create], L"wkeCreateWebWindow type=2 parent=" + Ptr(panel->Handle()) + L" x=0 y=0 w=200 h=150");
    const wchar_t* order[] = {L"wkeOnTitleChanged",  L"wkeOnURLChanged",    L"wkeOnAlertBox",
                              L"wkeOnConfirmBox",    L"wkeOnPromptBox",     L"wkeOnNavigation",
                              L"wkeOnLoadingFinish", L"wkeOnWindowClosing", L"wkeOnWindowDestroy",
                              L"wkeOnConsoleMessage"};
    // Each search starts after the previous match, so a missing or reordered subscription fails at
    // that entry.
    int at = create;
    for (const wchar_t* entry : order) {
        at = Find(log, entry, at + 1);
        ASSERT_GE(at, 0) << Narrow(entry);
        // "cb=1" here versus "cb=0" when unsubscribing at form destruction, and every subscription
        // carries the control as its parameter.
        EXPECT_EQ(log[at], std::wstring(entry) + L" cb=1 param=" + Ptr(wke));
    }
    // The window handle is asked for only after all ten subscriptions.
    EXPECT_GT(Find(log, L"wkeGetWindowHandle", at), at);
    // Paint updated, create view, document ready and download stay unsubscribed.
    EXPECT_EQ(Find(log, L"wkeOnPaintUpdated"), -1);
    EXPECT_EQ(Find(log, L"wkeOnCreateView"), -1);
    EXPECT_EQ(Find(log, L"wkeOnDocumentReady"), -1);
    EXPECT_EQ(Find(log, L"wkeOnDownload"), -1);
    // No user agent, no address: nothing else was asked of the view.
    EXPECT_EQ(Find(log, L"wkeSetUserAgentW"), -1);
    EXPECT_EQ(Find(log, L"wkeLoadURLW"), -1);
}

TEST_F(BrowserTest, ControlStyleIsExactlyTheFourStyles) {
    const TControlStyle expected{csClickEvents, csSetCaption, csDoubleClicks, csPannable};
    // Compares the whole set, so one extra style, such as csNoStdEvents, fails the test.
    EXPECT_EQ(wke->ControlStyle(), expected);
}

// ---------------------------------------------------------------- default address and user agent

TEST_F(BrowserTest, DefaultAddressIsLoadedOncePerChangeAcrossWindowRecreation) {
    const std::wstring home = L"http://host/Quorvex/";
    // With no view, the address is only stored, and it is loaded when a view is made.
    wke->SetDefaultUrl(home);  // no view yet: waits
    EXPECT_EQ(Count(Log(), L"wkeLoadURLW"), 0);

    ShowForm();
    auto log = Log();
    EXPECT_EQ(Count(log, L"wkeLoadURLW " + home), 1) << Narrow(Dump(log));
    // The plain load: the window is not shown by the engine call.
    EXPECT_EQ(Count(log, L"wkeShowWindow"), 0);
    // The load comes after the window handle is fetched, that is, after adoption.
    EXPECT_GT(Find(log, L"wkeLoadURLW"), Find(log, L"wkeGetWindowHandle"));

    // Made again: a new view, which stays empty because the address is unchanged.
    E.LogClear();
    // One destroy and one create: the view is replaced, not reused.
    wke->RecreateWnd();
    log = Log();
    EXPECT_EQ(Count(log, L"wkeDestroyWebWindow"), 1);
    EXPECT_EQ(Count(log, L"wkeCreateWebWindow"), 1);
    // A new view alone does not reload. A load is owed only for an address change that has not
    // been loaded yet.
    EXPECT_EQ(Count(log, L"wkeLoadURLW"), 0) << Narrow(Dump(log));

    // The same address again: nothing. Another address while live and visible: at once.
    E.LogClear();
    wke->SetDefaultUrl(home);
    EXPECT_EQ(Count(Log(), L"wkeLoadURLW"), 0);
    wke->SetDefaultUrl(L"http://host/other");
    // The log holds exactly this one line, so no other engine call came with the change.
    EXPECT_EQ(Log(), std::vector<std::wstring>{L"wkeLoadURLW http://host/other"});

    // Changed while the control is hidden: not loaded now, but at the next creation while visible.
    wke->SetVisible(false);
    E.LogClear();
    wke->SetDefaultUrl(home);
    EXPECT_EQ(Count(Log(), L"wkeLoadURLW"), 0);
    wke->SetVisible(true);
    // Becoming visible again does not load the stored address; only the next view creation does.
    EXPECT_EQ(Count(Log(), L"wkeLoadURLW"), 0);
    wke->RecreateWnd();
    EXPECT_EQ(Count(Log(), L"wkeLoadURLW " + home), 1);

    // An empty address is never loaded.
    E.LogClear();
    // An empty address is stored but never sent, even at the next creation.
    wke->SetDefaultUrl(L"");
    wke->RecreateWnd();
    EXPECT_EQ(Count(Log(), L"wkeLoadURLW"), 0);
}

TEST_F(BrowserTest, HiddenControlDoesNotLoadItsDefaultAddressWhenItsWindowIsMade) {
    wke->SetDefaultUrl(L"http://host/hidden");
    wke->SetVisible(false);
    // Makes the window while the control is hidden, even though the form itself was never shown.
    wke->HandleNeeded();  // the window is made while the control is not visible
    ASSERT_TRUE(wke->WebView());
    EXPECT_EQ(Count(Log(), L"wkeLoadURLW"), 0);
    wke->SetVisible(true);
    ShowForm();
    // Showing the form leaves the existing window alone, so the stored address is still not
    // loaded.
    EXPECT_EQ(Count(Log(), L"wkeLoadURLW"), 0);
    wke->RecreateWnd();
    // Loaded at the next creation now that the control is visible.
    EXPECT_EQ(Count(Log(), L"wkeLoadURLW http://host/hidden"), 1);
}

TEST_F(BrowserTest, VisibleControlOnHiddenFormLoadsItsDefaultAddressAndRepaints) {
    wke->SetDefaultUrl(L"http://host/");
    // The control's Visible is true by default, so the load happens even though no window is on
    // screen.
    wke->HandleNeeded();  // the form stays hidden; only the control's own Visible counts
    EXPECT_FALSE(form->Showing());
    EXPECT_EQ(Count(Log(), L"wkeLoadURLW http://host/"), 1);
    const int before = E.RepaintCount();
    // The repaint timer runs for a visible control even on a hidden form. At least two repaints
    // must come within three seconds.
    EXPECT_TRUE(PumpUntil([&] { return E.RepaintCount() >= before + 2; }, 3000));
}

TEST_F(BrowserTest, UserAgentRules) {
    // With no view, only stored.
    wke->SetUserAgent(L"agent-1");  // waits for the view
    EXPECT_EQ(Count(Log(), L"wkeSetUserAgentW"), 0);
    ShowForm();
    auto log = Log();
    const int ua = Find(log, L"wkeSetUserAgentW agent-1");
    ASSERT_GE(ua, 0) << Narrow(Dump(log));
    // Applied after the subscriptions, before the window is adopted.
    EXPECT_GT(ua, Find(log, L"wkeOnConsoleMessage"));
    EXPECT_LT(ua, Find(log, L"wkeGetWindowHandle"));

    E.LogClear();
    // Setting the same agent again makes no engine call at all.
    wke->SetUserAgent(L"agent-1");  // unchanged: no engine call
    EXPECT_TRUE(Log().empty());
    wke->SetUserAgent(L"agent-2");
    EXPECT_EQ(Log(), std::vector<std::wstring>{L"wkeSetUserAgentW agent-2"});

    // Applied again to a new view.
    E.LogClear();
    wke->RecreateWnd();
    EXPECT_EQ(Count(Log(), L"wkeSetUserAgentW agent-2"), 1);

    // An empty user agent is never applied.
    wke->SetUserAgent(L"");
    E.LogClear();
    wke->RecreateWnd();
    EXPECT_EQ(Count(Log(), L"wkeSetUserAgentW"), 0);
}

// ---------------------------------------------------------------- forwarding

struct Forwarding {
    const char* name;
    // Bool and pointer answers are cast to long long so that every row compares against one type.
    std::function<long long(TWkeWebbrowser&)> call;  // the answer, 0 for operations without one
    const wchar_t* engineLine;                          // what the engine hears with a view
    // The canned answer the recording engine gives for that call. Without a view every row must
    // answer 0.
    long long answerWithView;
};

const std::vector<Forwarding>& ForwardingTable() {
    // Built once on first use. The MoveWindow row expects the control's 200 by 150 size at the
    // parent origin.
    static const std::vector<Forwarding> table = {
        {"Navigate", [](TWkeWebbrowser& w) { w.Navigate(L"a"); return 0LL; }, L"wkeLoadW a", 0},
        {"Load", [](TWkeWebbrowser& w) { w.Load(L"b"); return 0LL; }, L"wkeLoadW b", 0},
        {"LoadURL", [](TWkeWebbrowser& w) { w.LoadURL(L"http://c/"); return 0LL; }, L"wkeLoadURLW http://c/", 0},
        {"LoadFile", [](TWkeWebbrowser& w) { w.LoadFile(L"d.html"); return 0LL; }, L"wkeLoadFileW d.html", 0},
        {"LoadHTML", [](TWkeWebbrowser& w) { w.LoadHTML(L"<p>"); return 0LL; }, L"wkeLoadHTMLW <p>", 0},
        {"StopLoading", [](TWkeWebbrowser& w) { w.StopLoading(); return 0LL; }, L"wkeStopLoading", 0},
        {"Reload", [](TWkeWebbrowser& w) { w.Reload(); return 0LL; }, L"wkeReload", 0},
        {"CanGoBack", [](TWkeWebbrowser& w) { return static_cast<long long>(w.CanGoBack()); }, L"wkeCanGoBack", 1},
        {"GoBack", [](TWkeWebbrowser& w) { return static_cast<long long>(w.GoBack()); }, L"wkeGoBack", 1},
        {"CanGoForward", [](TWkeWebbrowser& w) { return static_cast<long long>(w.CanGoForward()); },
         L"wkeCanGoForward", 1},
        {"GoForward", [](TWkeWebbrowser& w) { return static_cast<long long>(w.GoForward()); }, L"wkeGoForward", 1},
        {"EditorSelectAll", [](TWkeWebbrowser& w) { w.EditorSelectAll(); return 0LL; }, L"wkeEditorSelectAll", 0},
        {"EditorCopy", [](TWkeWebbrowser& w) { w.EditorCopy(); return 0LL; }, L"wkeEditorCopy", 0},
        {"EditorCut", [](TWkeWebbrowser& w) { w.EditorCut(); return 0LL; }, L"wkeEditorCut", 0},
        {"EditorPaste", [](TWkeWebbrowser& w) { w.EditorPaste(); return 0LL; }, L"wkeEditorPaste", 0},
        {"EditorDelete", [](TWkeWebbrowser& w) { w.EditorDelete(); return 0LL; }, L"wkeEditorDelete", 0},
        {"KillFocus", [](TWkeWebbrowser& w) { w.KillFocus(); return 0LL; }, L"wkeKillFocus", 0},
        {"RunJS", [](TWkeWebbrowser& w) { return static_cast<long long>(w.RunJS(L"1+1")); }, L"wkeRunJSW 1+1",
         0x0123456789AB},
        {"GlobalExec", [](TWkeWebbrowser& w) { return reinterpret_cast<long long>(w.GlobalExec()); },
         L"wkeGlobalExec", 0x5150},
        {"Sleep", [](TWkeWebbrowser& w) { w.Sleep(); return 0LL; }, L"wkeSleep", 0},
        {"Wake", [](TWkeWebbrowser& w) { w.Wake(); return 0LL; }, L"wkeWake", 0},
        {"IsAwake", [](TWkeWebbrowser& w) { return static_cast<long long>(w.IsAwake()); }, L"wkeIsAwake", 1},
        {"MoveWindow", [](TWkeWebbrowser& w) { w.MoveWindow(); return 0LL; }, L"wkeMoveWindow 0 0 200 150", 0},
    };
    return table;
}

// With no view, each forwarding call makes no engine call and answers 0, whatever the engine would
// answer.
TEST_F(BrowserTest, ForwardingWithoutAViewDoesNothingAndAnswersEmpty) {
    for (const Forwarding& row : ForwardingTable()) {
        E.LogClear();
        EXPECT_EQ(row.call(*wke), 0) << row.name;
        EXPECT_TRUE(Log().empty()) << row.name << ": " << Narrow(Dump(Log()));
    }
    // The engine-wide repaint needs no view.
    const int before = E.RepaintCount();
    // The engine-wide repaint is the one call that goes through without a view, adding exactly one
    // to the count.
    wke->RepaintAllNeeded();
    EXPECT_EQ(E.RepaintCount(), before + 1);
}

TEST_F(BrowserTest, ForwardingWithAViewReachesTheEngine) {
    ShowForm();
    for (const Forwarding& row : ForwardingTable()) {
        E.LogClear();
        EXPECT_EQ(row.call(*wke), row.answerWithView) << row.name;
        const auto log = Log();
        // Only checks that the line occurs somewhere, since a call may log other lines with it.
        EXPECT_GE(Find(log, row.engineLine), 0) << row.name << ": " << Narrow(Dump(log));
    }
    // LoadURL also shows the engine window, after the load.
    E.LogClear();
    wke->LoadURL(L"http://e/");
    const auto log = Log();
    // Only LoadURL shows the engine window, and only after the load. The default-address load
    // earlier made no wkeShowWindow call.
    EXPECT_LT(Find(log, L"wkeLoadURLW http://e/"), Find(log, L"wkeShowWindow 1"));
}

// ---------------------------------------------------------------- window procedure

struct Seen {
    // True when a platform line for the message was logged. TTestBrowser notes these from default
    // handling.
    bool platform = false;
    bool engine = false;
    // True when only the platform saw the message, or when it saw it before the engine.
    bool platformFirst = false;
    // The first engine line for the message, used to read the wParam the engine got.
    std::wstring engineLine;
    LRESULT result = 0;
};

class RoutingTest : public BrowserTest {
protected:
    // SendMessageW is synchronous, so everything the message caused is in the log by the time it
    // returns. The trailing space in each prefix keeps a four-digit code from matching the start
    // of a longer one.
    Seen Send(UINT msg, WPARAM wParam, LPARAM lParam) {
        E.LogClear();
        Seen seen;
        seen.result = SendMessageW(EngineWindow(), msg, wParam, lParam);
        const auto log = Log();
        const int platform = Find(log, Format(L"platform %04X ", msg));
        const int engine = Find(log, Format(L"engine %04X ", msg));
        seen.platform = platform >= 0;
        seen.engine = engine >= 0;
        seen.platformFirst = seen.platform && (!seen.engine || platform < engine);
        if (seen.engine) seen.engineLine = log[engine];
        return seen;
    }
};

TEST_F(RoutingTest, EachMessageClassReachesThePlatformTheEngineOrBoth) {
    ShowForm();
    struct Row {
        const char* name;
        UINT msg;
        bool platform;
        bool engine;
    };
    // The platform assigns the number at run time. It is still routed like the CM_ messages: only
    // to the platform.
    const UINT registered = RegisterWindowMessageW(L"QuorvexRoutingTest");
    const Row rows[] = {
        {"WM_KEYDOWN", WM_KEYDOWN, true, true},
        {"WM_KEYUP", WM_KEYUP, true, true},
        {"WM_CHAR", WM_CHAR, true, true},
        {"WM_SYSKEYDOWN", WM_SYSKEYDOWN, true, true},
        {"WM_UNICHAR", WM_UNICHAR, true, true},
        {"WM_SETFOCUS", WM_SETFOCUS, true, false},
        {"WM_KILLFOCUS", WM_KILLFOCUS, false, true},
        {"WM_GETDLGCODE", WM_GETDLGCODE, false, false},
        {"WM_PASTE", WM_PASTE, false, false},
        {"WM_MOUSEMOVE", WM_MOUSEMOVE, false, true},
        {"WM_LBUTTONDOWN", WM_LBUTTONDOWN, false, true},
        {"WM_MOUSEWHEEL", WM_MOUSEWHEEL, false, true},
        {"WM_ERASEBKGND", WM_ERASEBKGND, false, true},
        {"WM_TIMER", WM_TIMER, false, true},
        {"WM_RBUTTONUP without a popup menu", WM_RBUTTONUP, false, true},
        {"0xAFFF", 0xAFFF, false, true},
        {"CM_BASE", CM_BASE, true, false},
        {"CM_RELEASE", CM_RELEASE, true, false},
        {"registered message", registered, true, false},
    };
    for (const Row& row : rows) {
        // WM_ERASEBKGND gets 0 because its wParam is read as a device context. Every other row
        // gets 0x41.
        const Seen seen = Send(row.msg, row.msg == WM_ERASEBKGND ? 0 : 0x41, 0x001E0001);
        EXPECT_EQ(seen.platform, row.platform) << row.name;
        EXPECT_EQ(seen.engine, row.engine) << row.name;
        // For messages both sides see, the platform's default handling must run first.
        if (row.platform && row.engine) {
            EXPECT_TRUE(seen.platformFirst) << row.name << ": the platform first";
        }
    }
    // The control claims every key from the dialog manager.
    EXPECT_EQ(Send(WM_GETDLGCODE, 0, 0).result, 0x87);
}

TEST_F(RoutingTest, KeyHandlersChangeTheRecordTheEngineReceives) {
    ShowForm();
    // The engine must see the key after the handler changed it: 'B' is logged as 42 by the hex
    // format.
    wke->OnKeyDown = [](TObject*, WORD& key, TShiftState) {
        if (key == 'A') key = 'B';
    };
    Seen seen = Send(WM_KEYDOWN, 'A', 1);
    EXPECT_TRUE(seen.platformFirst);
    EXPECT_TRUE(StartsWith(seen.engineLine, L"engine 0100 42 ")) << Narrow(seen.engineLine);

    // A handler that swallows the key skips the platform's default, yet the page still gets the message.
    wke->OnKeyDown = [](TObject*, WORD& key, TShiftState) { key = 0; };
    seen = Send(WM_KEYDOWN, 'A', 1);
    EXPECT_FALSE(seen.platform);
    EXPECT_TRUE(StartsWith(seen.engineLine, L"engine 0100 0 ")) << Narrow(seen.engineLine);
}

TEST_F(RoutingTest, MessagesBeforeAnEngineWindowGoToThePlatformOnly) {
    // Creation fails, but the control keeps its own platform window, which gives the messages
    // below a window with no engine behind it.
    E.SetFailCreate(1);
    EXPECT_THROW(wke->HandleNeeded(), EWkeBrowserError);
    ASSERT_TRUE(wke->HandleAllocated());
    E.LogClear();
    SendMessageW(wke->Handle(), WM_KEYDOWN, 'A', 1);
    SendMessageW(wke->Handle(), WM_MOUSEMOVE, 0, 0);
    const auto log = Log();
    EXPECT_GE(Find(log, L"platform 0100"), 0);
    EXPECT_GE(Find(log, L"platform 0200"), 0);
    // The bare prefix "engine" would match any engine message line, so none was delivered.
    EXPECT_EQ(Find(log, L"engine"), -1);
}

struct PasteCase {
    const char* name;
    // Keys held down while the message is sent, released when the case ends.
    std::vector<int> keysDown;
    UINT msg;
    WPARAM key;
    LPARAM keyData;
    bool assigned;
    // Adds csNoStdEvents for this case only. Each case starts again from the saved style.
    bool noStdEvents;
    int expectedRaises;
    // Null means the message must not reach the engine at all.
    const wchar_t* expectedEngine;  // the engine's line prefix, or null when the engine must not see it
};

TEST_F(RoutingTest, PasteCheckRaisesOnPasteForCtrlVReleaseAndClearsTheKey) {
    ShowForm();
    const LPARAM release = static_cast<LPARAM>(0xC02F0001);
    // Sets the lParam bit the platform uses for Alt held, so the Ctrl+Alt+V row differs from
    // Ctrl+V only in that bit.
    const LPARAM altRelease = release | 0x20000000;
    // OnPaste is raised only for the release of V with Ctrl down, an OnPaste assigned, and no
    // csNoStdEvents. In that case the engine receives key 0. In every other row the key reaches
    // the engine unchanged, hex 56 for V and 43 for C. Shift or Alt does not prevent the paste.
    const PasteCase cases[] = {
        {"Ctrl+V release", {VK_CONTROL}, WM_KEYUP, 'V', release, true, false, 1, L"engine 0101 0 "},
        {"Ctrl+V release without OnPaste", {VK_CONTROL}, WM_KEYUP, 'V', release, false, false, 0,
         L"engine 0101 56 "},
        {"Ctrl+Shift+V release", {VK_CONTROL, VK_SHIFT}, WM_KEYUP, 'V', release, true, false, 1, L"engine 0101 0 "},
        {"Ctrl+Alt+V release", {VK_CONTROL}, WM_KEYUP, 'V', altRelease, true, false, 1, L"engine 0101 0 "},
        {"V release without Ctrl", {}, WM_KEYUP, 'V', release, true, false, 0, L"engine 0101 56 "},
        {"Ctrl+C release", {VK_CONTROL}, WM_KEYUP, 'C', release, true, false, 0, L"engine 0101 43 "},
        {"Ctrl+V press", {VK_CONTROL}, WM_KEYDOWN, 'V', 1, true, false, 0, L"engine 0100 56 "},
        {"Ctrl+V release with csNoStdEvents", {VK_CONTROL}, WM_KEYUP, 'V', release, true, true, 0,
         L"engine 0101 56 "},
        {"WM_PASTE", {VK_CONTROL}, WM_PASTE, 0, 0, true, false, 0, nullptr},
    };
    // Saved so each case builds its style from the original, and restored after the loop.
    const TControlStyle style = wke->ControlStyle();
    for (const PasteCase& c : cases) {
        int raises = 0;
        if (c.assigned)
            wke->SetOnPaste([&](TObject* sender) {
                EXPECT_EQ(sender, wke);
                ++raises;
            });
        else
            wke->SetOnPaste(nullptr);
        TControlStyle caseStyle = style;
        if (c.noStdEvents) caseStyle.Include(csNoStdEvents);
        wke->SetControlStyle(caseStyle);
        Seen seen;
        {
            // Scoped so the keys are released before the next case.
            KeysDown keys(c.keysDown);
            seen = Send(c.msg, c.key, c.keyData);
        }
        EXPECT_EQ(raises, c.expectedRaises) << c.name;
        if (c.expectedEngine) {
            EXPECT_TRUE(StartsWith(seen.engineLine, c.expectedEngine)) << c.name << ": " << Narrow(seen.engineLine);
        } else {
            EXPECT_FALSE(seen.engine) << c.name;
        }
    }
    wke->SetControlStyle(style);
}

TEST_F(RoutingTest, AFailingOnPasteIsDroppedAndTheKeyCleared) {
    ShowForm();
    // The exception is dropped inside the control: the key is still cleared and nothing reaches
    // the application handler.
    wke->SetOnPaste([](TObject*) { throw Exception(L"paste failed"); });
    KeysDown keys{VK_CONTROL};
    const Seen seen = Send(WM_KEYUP, 'V', static_cast<LPARAM>(0xC02F0001));
    EXPECT_TRUE(StartsWith(seen.engineLine, L"engine 0101 0 ")) << Narrow(seen.engineLine);
    EXPECT_TRUE(Reported.empty());
}

TEST_F(RoutingTest, RightButtonReleaseShowsThePopupMenuInsteadOfReachingThePage) {
    ShowForm();
    auto* menu = new TRecordingPopup(form.get());
    wke->SetPopupMenu(menu);
    // The press still reaches the page; only the release is taken for the menu.
    const Seen down = Send(WM_RBUTTONDOWN, MK_RBUTTON, MAKELPARAM(5, 7));
    EXPECT_TRUE(down.engine);
    // A negative x is kept as -3, and the menu gets the release point converted to screen
    // coordinates from the engine window.
    const Seen up = Send(WM_RBUTTONUP, 0, MAKELPARAM(-3, 7));
    EXPECT_FALSE(up.engine);
    EXPECT_FALSE(up.platform);
    ASSERT_EQ(menu->Calls.size(), 1u);
    POINT expected{-3, 7};
    ClientToScreen(EngineWindow(), &expected);
    EXPECT_EQ(menu->Calls[0].x, expected.x);
    EXPECT_EQ(menu->Calls[0].y, expected.y);

    // A popup menu that goes leaves the control, which forwards the release again.
    delete menu;
    EXPECT_EQ(wke->PopupMenu(), nullptr);
    EXPECT_TRUE(Send(WM_RBUTTONUP, 0, MAKELPARAM(1, 1)).engine);
}

TEST_F(BrowserTest, EraseBackgroundIsLeftToTheEngineOnlyWithAView) {
    HDC dc = GetDC(nullptr);
    // The platform's erase while there is no view.
    E.SetFailCreate(1);
    EXPECT_THROW(wke->HandleNeeded(), EWkeBrowserError);
    EXPECT_EQ(wke->EraseBackground(dc), 1);
    // With a view nothing is drawn.
    E.SetFailCreate(0);
    // A new attempt to create needs RecreateWnd: HandleNeeded alone does not retry while the
    // control's own window stands.
    wke->RecreateWnd();
    ShowForm();
    ASSERT_TRUE(wke->WebView());
    // With a view the handler reports 0 and leaves painting to the engine.
    EXPECT_EQ(wke->EraseBackground(dc), 0);
    ReleaseDC(nullptr, dc);
}

TEST_F(BrowserTest, ResizeMovesTheEngineWindowBackToTheParentOrigin) {
    ShowForm();
    std::vector<std::wstring> order;
    // Noting OnResize in the engine log lets its order against wkeMoveWindow be checked.
    wke->OnResize = [&](TObject*) { E.Note(L"OnResize"); };
    E.LogClear();
    wke->SetBounds(30, 40, 120, 90);
    const auto log = Log();
    const int resize = Find(log, L"OnResize");
    // The move uses the new size but x=0 y=0, not the control's 30,40.
    const int move = Find(log, L"wkeMoveWindow 0 0 120 90");
    ASSERT_GE(resize, 0) << Narrow(Dump(log));
    EXPECT_GT(move, resize);
    RECT rect{};
    GetWindowRect(EngineWindow(), &rect);
    // Converts the window's screen rectangle into the panel's client coordinates, where it must
    // sit at the origin.
    MapWindowPoints(HWND_DESKTOP, panel->Handle(), reinterpret_cast<POINT*>(&rect), 2);
    EXPECT_EQ(rect.left, 0);
    EXPECT_EQ(rect.top, 0);
    EXPECT_EQ(rect.right, 120);
    EXPECT_EQ(rect.bottom, 90);
}

TEST_F(BrowserTest, SetFocusNeedsAFocusableFormAndThenFocusesTheView) {
    // Makes a view while the form is hidden, so focusing must fail.
    wke->HandleNeeded();  // a view on a hidden form
    E.LogClear();
    try {
        wke->SetFocus();
        ADD_FAILURE() << "focusing on a hidden form must fail";
    } catch (const EInvalidOperation& e) {
        EXPECT_EQ(e.Message(), L"Cannot focus a disabled or invisible window");
    }
    // The exception came before any focus call reached the engine.
    EXPECT_EQ(Find(Log(), L"wkeSetFocus"), -1);

    ShowForm();
    E.LogClear();
    wke->SetFocus();
    PumpFor(20);
    const auto log = Log();
    // The engine window holds the platform focus, and the form records the control as its active
    // control.
    EXPECT_EQ(GetFocus(), EngineWindow());
    EXPECT_EQ(form->ActiveControl(), wke);
    EXPECT_GE(Find(log, L"wkeSetFocus"), 0);
    // The platform saw the focus arrive; the page learns of it only through wkeSetFocus.
    EXPECT_GE(Find(log, L"platform 0007"), 0) << Narrow(Dump(log));
    EXPECT_EQ(Find(log, L"engine 0007"), -1);
}

// The repaint count rises only while the control has a view and is visible.
TEST_F(BrowserTest, TimerDrivesTheRepaintOnlyWithAViewWhileVisible) {
    int before = E.RepaintCount();
    PumpFor(200);
    EXPECT_EQ(E.RepaintCount(), before) << "no view: no repaint";

    ShowForm();
    before = E.RepaintCount();
    EXPECT_TRUE(PumpUntil([&] { return E.RepaintCount() >= before + 3; }, 3000));

    wke->SetVisible(false);
    // Lets a tick already queued before hiding drain before the baseline is read, since 60 ms is
    // longer than one 45 ms tick.
    PumpFor(60);
    before = E.RepaintCount();
    PumpFor(200);
    EXPECT_EQ(E.RepaintCount(), before) << "hidden control: no repaint";

    // The window's destruction stops the timer; the next creation starts it again.
    wke->SetVisible(true);
    // Visible again but without a window, so the count must not move until HandleNeeded makes a
    // new view.
    wke->DestroyHandle();
    before = E.RepaintCount();
    PumpFor(200);
    EXPECT_EQ(E.RepaintCount(), before);
    wke->HandleNeeded();
    EXPECT_TRUE(PumpUntil([&] { return E.RepaintCount() >= before + 2; }, 3000));
}

// Three live controls, as the program has: each asks the engine for its repaint
// on every 45 ms tick, and one timer message a tick wakes the thread for all three.
TEST_F(BrowserTest, SeveralControlsRepaintOnOneTimerMessageATick) {
    auto* second = new TTestBrowser(form.get());
    second->SetParent(panel);
    second->SetBounds(220, 20, 100, 100);
    ShowForm();
    PumpFor(50);
    // Made after the form is shown, so it must join a timer that is already running, not start its
    // own.
    auto* third = new TTestBrowser(form.get());  // a control made later, as the overlays are
    third->SetParent(panel);
    third->SetBounds(10, 200, 100, 100);
    third->HandleNeeded();
    PumpFor(100);
    // The message-only window that receives the shared ticks, found by its class and title.
    const HWND ticks = FindWindowExW(HWND_MESSAGE, nullptr, L"TTimerWindow", L"shared timers");
    ASSERT_NE(ticks, nullptr);
    uitest::ThreadTally tally;
    const int before = E.RepaintCount();
    PumpFor(1000);
    uitest::MessageTally::Instance().Stop();
    const int repaints = E.RepaintCount() - before;
    const auto messages = static_cast<int>(uitest::MessageTally::Instance().CountFor(ticks, WM_TIMER));
    // About 22 ticks fit in 1000 ms at 45 ms. The range allows for slow scheduling, while more
    // than 24 would mean more than one timer message per tick.
    EXPECT_GE(messages, 8);
    EXPECT_LE(messages, 24) << "one timer message per tick for all controls";
    // Exactly three repaints per timer message: one for each live control.
    EXPECT_EQ(repaints, 3 * messages) << "each control asks on every tick";
}

// ---------------------------------------------------------------- failures

TEST_F(BrowserTest, NoViewFromTheEngineRaisesAndKeepsThePlatformWindow) {
    E.SetFailCreate(1);
    try {
        form->Show();
        ADD_FAILURE() << "showing must raise";
    } catch (const EWkeBrowserError& e) {
        // The control raises with this exact text when the engine gives no view.
        EXPECT_EQ(e.Message(), L"WkeBrowse initialize failured.Maybe library dll missed.");
    }
    EXPECT_FALSE(wke->WebView());
    ASSERT_TRUE(wke->HandleAllocated());
    const HWND own = wke->Handle();
    wchar_t className[64] = {};
    GetClassNameW(own, className, 64);
    // The window left standing is the control's own window, of its own class, and it stays hidden.
    EXPECT_STREQ(className, L"TWkeWebbrowser");
    EXPECT_FALSE(IsWindowVisible(own));

    // No new attempt while that window stands; the next creation tries again.
    E.SetFailCreate(0);
    E.LogClear();
    // The control's own window still stands, so HandleNeeded makes no new attempt.
    wke->HandleNeeded();
    EXPECT_EQ(Find(Log(), L"wkeCreateWebWindow"), -1);
    wke->RecreateWnd();
    ShowForm();
    EXPECT_TRUE(wke->WebView());
    // The recreation replaced the control's own window with the engine window.
    EXPECT_FALSE(IsWindow(own));
}

TEST_F(BrowserTest, AViewWithoutAWindowCountsAsNoView) {
    bool freed = false;
    wke->Freed = &freed;
    // The engine makes a view but reports no window for it, which the control treats as a failure.
    E.SetNoWindowHandle(1);
    EXPECT_THROW(wke->HandleNeeded(), EWkeBrowserError);
    EXPECT_FALSE(wke->WebView());
    // The view that could not be adopted was given back to the engine.
    EXPECT_GE(Find(Log(), L"wkeDestroyWebWindow"), 0);
    // The view was handed back, so no view is left alive.
    EXPECT_EQ(E.LiveViews(), 0);
    // The engine reported that destruction too; it was ours, so the control lives on.
    EXPECT_FALSE(freed);
    EXPECT_TRUE(wke->HandleAllocated());
}

TEST_F(BrowserTest, DesignTimeMakesNoEngineWindowAndPaintsTheName) {
    wke->SetDesigning(true);
    // Would raise at run time. At design time no engine window is asked for at all.
    E.SetFailCreate(1);  // would raise at run time
    EXPECT_NO_THROW(ShowForm());
    EXPECT_EQ(Find(Log(), L"wkeCreateWebWindow"), -1);
    EXPECT_FALSE(wke->WebView());
    ASSERT_TRUE(wke->HandleAllocated());

    // RDW_UPDATENOW paints before returning, so the pixels below are already drawn.
    RedrawWindow(wke->Handle(), nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_UPDATENOW);
    HDC dc = GetDC(wke->Handle());
    const COLORREF corner = GetPixel(dc, 1, 1);
    bool textDrawn = false;
    // Searches a region inside the 200 by 150 control's middle for any pixel that differs from the
    // corner colour, which shows the name was drawn there.
    for (int x = 60; x < 140 && !textDrawn; ++x)
        for (int y = 60; y < 90 && !textDrawn; ++y) textDrawn = GetPixel(dc, x, y) != corner;
    ReleaseDC(wke->Handle(), dc);
    EXPECT_EQ(corner, GetSysColor(COLOR_WINDOW));
    EXPECT_TRUE(textDrawn) << "the name is drawn in the middle";
}

// ---------------------------------------------------------------- events and defaults

TEST_F(BrowserTest, TitleAndAddressChangesRaiseOnlyTheirEvents) {
    ShowForm();
    std::vector<std::wstring> titles, urls;
    wke->SetOnTitleChanged([&](TObject* sender, const std::wstring& t) {
        EXPECT_EQ(sender, wke);
        titles.push_back(t);
    });
    wke->SetOnURLChanged([&](TObject*, const std::wstring& u) { urls.push_back(u); });
    E.FireTitleChanged(E.LastView(), L"Orvane \u6807\u9898");
    // An empty title is passed on to the handler as it is.
    E.FireTitleChanged(E.LastView(), L"");
    E.FireURLChanged(E.LastView(), L"http://x/y");
    EXPECT_EQ(titles, (std::vector<std::wstring>{L"Orvane \u6807\u9898", L""}));
    EXPECT_EQ(urls, std::vector<std::wstring>{L"http://x/y"});
    // A URL change raises only the event; the control's Url stays empty.
    EXPECT_EQ(wke->Url(), L"");
}

TEST_F(BrowserTest, LoadingFinishPassesItsArguments) {
    ShowForm();
    std::wstring url, reason;
    wkeLoadingResult result = WKE_LOADING_SUCCEEDED;
    wke->SetOnLoadingFinish([&](TObject*, const std::wstring& u, wkeLoadingResult r, const std::wstring& f) {
        url = u;
        result = r;
        reason = f;
    });
    E.FireLoadingFinish(E.LastView(), L"http://x/", WKE_LOADING_FAILED, L"timeout");
    EXPECT_EQ(url, L"http://x/");
    EXPECT_EQ(result, WKE_LOADING_FAILED);
    EXPECT_EQ(reason, L"timeout");
}

TEST_F(BrowserTest, NavigationAndClosingAreAllowedUnlessAHandlerSaysNo) {
    ShowForm();
    const WkeViewHandle view = E.LastView();
    // With no handlers, navigation and closing are allowed and answer 1.
    EXPECT_EQ(E.FireNavigation(view, WKE_NAVIGATION_TYPE_LINKCLICK, L"http://a/"), 1);
    EXPECT_EQ(E.FireWindowClosing(view), 1);

    wkeNavigationType seenType = WKE_NAVIGATION_TYPE_OTHER;
    std::wstring seenUrl;
    bool initial = false;
    wke->SetOnNavigation([&](TObject*, wkeNavigationType t, const std::wstring& u, bool& r) {
        seenType = t;
        seenUrl = u;
        initial = r;
    });
    EXPECT_EQ(E.FireNavigation(view, WKE_NAVIGATION_TYPE_FORMSUBMITTE, L"http://b/"), 1);
    EXPECT_EQ(seenType, WKE_NAVIGATION_TYPE_FORMSUBMITTE);
    EXPECT_EQ(seenUrl, L"http://b/");
    // The handler starts with its answer already set to allowed.
    EXPECT_TRUE(initial);
    wke->SetOnNavigation([](TObject*, wkeNavigationType, const std::wstring&, bool& r) { r = false; });
    EXPECT_EQ(E.FireNavigation(view, WKE_NAVIGATION_TYPE_LINKCLICK, L"http://c/"), 0);

    // A handler that leaves the answer alone still allows.
    wke->SetOnWindowClosing([](TObject*, bool&) {});
    EXPECT_EQ(E.FireWindowClosing(view), 1);
    wke->SetOnWindowClosing([](TObject*, bool& r) { r = false; });
    EXPECT_EQ(E.FireWindowClosing(view), 0);
}

TEST_F(BrowserTest, ConsoleMessageReachesItsHandlerWithTheRecord) {
    ShowForm();
    std::wstring text;
    std::int32_t line = 0;
    wke->SetOnConsoleMessage([&](TObject*, wkeConsoleMessage& m) {
        // The message text is read from the record's string value through wkeWebView::GetString.
        text = wkeWebView::GetString(m.Message_);
        line = m.LineNumber;
    });
    E.FireConsoleMessage(E.LastView(), L"hello", L"http://x/", 42);
    EXPECT_EQ(text, L"hello");
    EXPECT_EQ(line, 42);
    // Without a handler the text goes to the debugger only: no box, no event.
    wke->SetOnConsoleMessage(nullptr);
    EXPECT_NO_THROW(E.FireConsoleMessage(E.LastView(), L"quiet", L"", 1));
    // Without a handler, no standard dialog window ("#32770") is showing.
    EXPECT_EQ(FindWindowW(L"#32770", nullptr) && IsWindowVisible(FindWindowW(L"#32770", nullptr)), false);
}

TEST_F(BrowserTest, HandlerExceptionsStopAtTheAdapterAndTheEngineGetsNo) {
    ShowForm();
    const WkeViewHandle view = E.LastView();
    wke->SetOnConfirmBox([](TObject*, const std::wstring&, bool&) { throw Exception(L"confirm failed"); });
    wke->SetOnNavigation([](TObject*, wkeNavigationType, const std::wstring&, bool&) { throw std::runtime_error("nav"); });
    wke->SetOnTitleChanged([](TObject*, const std::wstring&) { throw Exception(L"title failed"); });
    wke->SetOnPromptBox([](TObject*, const std::wstring&, const std::wstring&, std::wstring& r, bool&) {
        r = L"half-written";
        throw Exception(L"prompt failed");
    });
    // A throwing handler gives the engine 0, whatever its default answer would be.
    EXPECT_EQ(E.FireConfirmBox(view, L"?"), 0);
    EXPECT_EQ(E.FireNavigation(view, 0, L"http://x/"), 0);
    E.FireTitleChanged(view, L"t");
    EXPECT_EQ(E.FirePromptBox(view, L"?", L"d", L"keep"), 0);
    // The prompt result keeps the engine's value. A value half-written before the throw is not
    // copied back.
    EXPECT_STREQ(E.LastPromptResult(), L"keep");
    // Each exception reaches the application handler once, in the order the events fired.
    EXPECT_EQ(Reported,
              (std::vector<std::wstring>{L"confirm failed", L"nav", L"title failed", L"prompt failed"}));
}

TEST_F(BrowserTest, UnsubscribedEventsAreNeverRaised) {
    bool raised = false;
    wke->SetOnCreateView([&](TObject*, wkeNavigationType, const std::wstring&, PwkeWindowFeatures, wkeWebView&) {
        raised = true;
    });
    wke->SetOnDocumentReady([&](TObject*) { raised = true; });
    wke->SetOnPaintUpdated([&](TObject*, HDC, std::int32_t, std::int32_t, std::int32_t, std::int32_t) { raised = true; });
    wke->SetOnDownload([&](TObject*, const std::wstring&) { raised = true; });
    ShowForm();
    const WkeViewHandle view = E.LastView();
    E.FireTitleChanged(view, L"t");
    E.FireLoadingFinish(view, L"u", 0, L"");
    PumpFor(50);
    // None of the four events is subscribed with the engine, so assigning their handlers raises
    // nothing.
    EXPECT_FALSE(raised);
    // Their dispatchers still work when called: the default create-view answer is the control's own view.
    EXPECT_EQ(wke->DoCreateView(WKE_NAVIGATION_TYPE_OTHER, L"", nullptr), wke->WebView());
}

// ---------------------------------------------------------------- default boxes

struct BoxSeen {
    std::wstring text;
    bool hasOk = false;
    bool hasCancel = false;
    bool informationIcon = false;
    HWND owner = nullptr;
};

// Reads a standard message box through its controls by their ids: the text, the OK and Cancel
// buttons, and the icon.
BoxSeen Inspect(HWND box) {
    BoxSeen seen;
    seen.text = WindowText(GetDlgItem(box, 0xFFFF));
    seen.hasOk = GetDlgItem(box, IDOK) != nullptr;
    seen.hasCancel = GetDlgItem(box, IDCANCEL) != nullptr;
    HWND icon = GetDlgItem(box, 0x0440);
    // System icons loaded with LoadIconW share one handle, so comparing handles identifies the
    // information icon.
    seen.informationIcon = icon && reinterpret_cast<HICON>(SendMessageW(icon, STM_GETICON, 0, 0)) ==
                                       LoadIconW(nullptr, IDI_INFORMATION);
    seen.owner = GetWindow(box, GW_OWNER);
    return seen;
}

TEST_F(BrowserTest, AlertWithoutHandlerShowsTheInformationBox) {
    ShowForm();
    BoxSeen seen;
    // The driver handles the box titled "Alert" while FireAlertBox is blocked inside it. Join
    // reports whether the box was handled.
    BoxDriver driver(L"Alert", [&](HWND box) {
        seen = Inspect(box);
        PressButton(box, IDOK);
    });
    E.FireAlertBox(E.LastView(), L"Hello from the page");
    ASSERT_TRUE(driver.Join());
    EXPECT_EQ(seen.text, L"Hello from the page");
    EXPECT_TRUE(seen.hasOk);
    EXPECT_FALSE(seen.hasCancel);
    EXPECT_TRUE(seen.informationIcon);
    // The box is owned by the form's window.
    EXPECT_EQ(seen.owner, form->Handle());  // the control's window, as its top-level window owns the box

    // With a handler there is no box.
    std::wstring handled;
    wke->SetOnAlertBox([&](TObject*, const std::wstring& m) { handled = m; });
    E.FireAlertBox(E.LastView(), L"quiet");
    EXPECT_EQ(handled, L"quiet");
}

TEST_F(BrowserTest, ConfirmWithoutHandlerIsTrueOnlyForOk) {
    ShowForm();
    struct Row {
        const char* name;
        std::function<void(HWND)> answer;
        int expected;
    };
    // Only OK answers 1. Cancel and closing the box both answer 0.
    const Row rows[] = {
        {"OK", [](HWND box) { PressButton(box, IDOK); }, 1},
        {"Cancel", [](HWND box) { PressButton(box, IDCANCEL); }, 0},
        {"closed", [](HWND box) { PostMessageW(box, WM_CLOSE, 0, 0); }, 0},
    };
    for (const Row& row : rows) {
        BoxSeen seen;
        BoxDriver driver(L"Confirm", [&](HWND box) {
            seen = Inspect(box);
            row.answer(box);
        });
        EXPECT_EQ(E.FireConfirmBox(E.LastView(), L"Sure?"), row.expected) << row.name;
        ASSERT_TRUE(driver.Join()) << row.name;
        EXPECT_EQ(seen.text, L"Sure?");
        EXPECT_TRUE(seen.hasOk && seen.hasCancel) << row.name;
        EXPECT_TRUE(seen.informationIcon) << row.name;
    }
    // A handler that leaves the answer alone answers true.
    wke->SetOnConfirmBox([](TObject*, const std::wstring&, bool&) {});
    EXPECT_EQ(E.FireConfirmBox(E.LastView(), L"?"), 1);
    wke->SetOnConfirmBox([](TObject*, const std::wstring&, bool& r) { r = false; });
    EXPECT_EQ(E.FireConfirmBox(E.LastView(), L"?"), 0);
}

TEST_F(BrowserTest, PromptWithoutHandlerAnswersOnlyAChangedText) {
    ShowForm();
    const std::wstring caption = L"\u8BF7\u8F93\u5165";
    struct Row {
        const char* name;
        const wchar_t* typed;  // null: leave the default as it is
        int button;
        int expected;
        const wchar_t* expectedResult;
    };
    // Accepted only on OK with text that differs from the default. The comparison is
    // case-sensitive, so "DEFAULT" counts as changed. When not accepted, the engine's result stays
    // "untouched".
    const Row rows[] = {
        {"changed text and OK", L"typed answer", IDOK, 1, L"typed answer"},
        {"default text and OK", nullptr, IDOK, 0, L"untouched"},
        {"changed text and Cancel", L"typed answer", IDCANCEL, 0, L"untouched"},
        {"default in another case and OK", L"DEFAULT", IDOK, 1, L"DEFAULT"},
    };
    for (const Row& row : rows) {
        std::wstring prompt, initial;
        BoxDriver driver(caption, [&](HWND box) {
            prompt = WindowText(GetDlgItem(box, kInputBoxPromptId));
            initial = WindowText(GetDlgItem(box, kInputBoxEditId));
            // A null in the table leaves the edit showing the default text.
            if (row.typed) SetWindowTextW(GetDlgItem(box, kInputBoxEditId), row.typed);
            PressButton(box, row.button);
        });
        EXPECT_EQ(E.FirePromptBox(E.LastView(), L"Your name?", L"default", L"untouched"), row.expected) << row.name;
        ASSERT_TRUE(driver.Join()) << row.name;
        EXPECT_EQ(prompt, L"Your name?");
        EXPECT_EQ(initial, L"default");
        EXPECT_STREQ(E.LastPromptResult(), row.expectedResult) << row.name;
    }
}

TEST_F(BrowserTest, PromptHandlerStartsWithTheEngineResultAndWritesBackOnlyWhenAccepted) {
    ShowForm();
    std::wstring startResult;
    bool startReturn = false;
    wke->SetOnPromptBox([&](TObject*, const std::wstring& msg, const std::wstring& def, std::wstring& result,
                            bool& ret) {
        EXPECT_EQ(msg, L"m");
        EXPECT_EQ(def, L"d");
        // The handler starts with the engine's current result text and an answer already set to
        // accept.
        startResult = result;
        startReturn = ret;
        result = L"from handler";
    });
    EXPECT_EQ(E.FirePromptBox(E.LastView(), L"m", L"d", L"current"), 1);
    EXPECT_EQ(startResult, L"current");
    EXPECT_TRUE(startReturn);
    EXPECT_STREQ(E.LastPromptResult(), L"from handler");

    wke->SetOnPromptBox([](TObject*, const std::wstring&, const std::wstring&, std::wstring& result, bool& ret) {
        result = L"ignored";
        ret = false;
    });
    // When the handler declines, the engine answers 0 and its result keeps "current", despite the
    // handler's write.
    EXPECT_EQ(E.FirePromptBox(E.LastView(), L"m", L"d", L"current"), 0);
    EXPECT_STREQ(E.LastPromptResult(), L"current");
}

// ---------------------------------------------------------------- self-release and teardown

TEST_F(BrowserTest, EngineWindowDestroyFreesTheControlOnce) {
    TWkeWebbrowser* field = nullptr;
    // Registers a form field that refers to the control. Freeing the control must set that field
    // to null.
    form->DeclareField(L"wke", field);
    ASSERT_EQ(field, wke);
    bool freed = false;
    wke->Freed = &freed;
    int destroyEvents = 0;
    wke->SetOnWindowDestroy([&](TObject* sender) {
        EXPECT_EQ(sender, wke);
        ++destroyEvents;
    });
    ShowForm();
    const int components = form->ComponentCount();
    const WkeViewHandle view = E.LastView();
    E.LogClear();

    // A destruction that starts in the engine, not in the control, frees the control.
    E.FireWindowDestroy(view);
    PumpFor(20);

    const auto log = Log();
    EXPECT_TRUE(freed);
    EXPECT_EQ(destroyEvents, 1);
    // The control left the form's components and the panel's controls.
    EXPECT_EQ(form->ComponentCount(), components - 1);
    EXPECT_EQ(panel->ControlCount(), 0);
    EXPECT_EQ(field, nullptr) << "the form's reference is cleared";
    EXPECT_EQ(E.LiveViews(), 0);
    // Not destroyed a second time, and the dying window's last messages went to the engine directly.
    EXPECT_EQ(Find(log, L"wkeDestroyWebWindow"), -1) << Narrow(Dump(log));
    const int freedAt = Find(log, L"control freed");
    ASSERT_GE(freedAt, 0);
    // After the control was freed, no message went through the control's default handling. The
    // final WM_NCDESTROY still reached the engine.
    EXPECT_EQ(Find(log, L"platform", freedAt), -1) << Narrow(Dump(log));
    EXPECT_GT(Find(log, Format(L"engine %04X", WM_NCDESTROY)), freedAt);
    // The control no longer exists, so TearDown must not treat it as live.
    wke = nullptr;
}

TEST_F(BrowserTest, ClosingTheEngineWindowAlsoEndsTheControl) {
    bool freed = false;
    wke->Freed = &freed;
    ShowForm();
    // The engine asks through the closing callback, the default answer allows, and the window's
    // destruction then frees the control.
    SendMessageW(EngineWindow(), WM_CLOSE, 0, 0);  // the engine asks, the default allows, the window goes
    EXPECT_TRUE(freed);
    EXPECT_EQ(panel->ControlCount(), 0);
    wke = nullptr;
}

TEST_F(BrowserTest, AFailingOnWindowDestroyStillFreesTheControlAndIsDropped) {
    bool freed = false;
    wke->Freed = &freed;
    // The exception is dropped, and the control is still freed.
    wke->SetOnWindowDestroy([](TObject*) { throw Exception(L"destroy handler failed"); });
    ShowForm();
    E.FireWindowDestroy(E.LastView());
    EXPECT_TRUE(freed);
    EXPECT_TRUE(Reported.empty());
    wke = nullptr;
}

TEST_F(BrowserTest, OwnWindowDestructionDoesNotFreeTheControl) {
    bool freed = false;
    wke->Freed = &freed;
    int destroyEvents = 0;
    wke->SetOnWindowDestroy([&](TObject*) { ++destroyEvents; });
    ShowForm();
    E.LogClear();
    // The engine reports this destruction too, but because the control started it, there is no
    // event and no free.
    wke->DestroyHandle();  // the engine reports this destruction too
    auto log = Log();
    EXPECT_EQ(Count(log, L"wkeDestroyWebWindow"), 1);
    EXPECT_FALSE(freed);
    EXPECT_EQ(destroyEvents, 0);
    EXPECT_FALSE(wke->WebView());
    EXPECT_FALSE(wke->HandleAllocated());
    // A new view is made on the next HandleNeeded.
    wke->HandleNeeded();
    EXPECT_TRUE(wke->WebView());
}

TEST_F(BrowserTest, AWindowTheEngineLeftStandingIsDestroyedWithoutFreeingTheControl) {
    // An engine may let its window outlive wkeDestroyWebWindow; the control then
    // destroys the window itself, and the engine's report of that end, which
    // comes from inside that DestroyWindow, is still the control's own doing.
    bool freed = false;
    wke->Freed = &freed;
    int destroyEvents = 0;
    wke->SetOnWindowDestroy([&](TObject*) { ++destroyEvents; });
    ShowForm();
    const HWND window = wke->Handle();
    // The engine keeps its window through wkeDestroyWebWindow. The switch is reset at once so the
    // later HandleNeeded creates normally.
    E.SetKeepWindow(1);
    wke->DestroyHandle();
    E.SetKeepWindow(0);
    // The control destroyed the leftover window itself.
    EXPECT_FALSE(IsWindow(window));
    EXPECT_FALSE(freed);
    EXPECT_EQ(destroyEvents, 0);
    EXPECT_FALSE(wke->HandleAllocated());
    wke->HandleNeeded();
    EXPECT_TRUE(wke->WebView());
}

TEST_F(BrowserTest, DestroyingTheFormUnsubscribesThenDestroysTheView) {
    int destroyEvents = 0;
    wke->SetOnWindowDestroy([&](TObject*) { ++destroyEvents; });
    ShowForm();
    E.LogClear();
    form.reset();
    const auto log = Log();
    // The destroy subscription is removed (cb=0, null parameter) before the view is destroyed, so
    // the form's own teardown raises no destroy event.
    const int unsubscribe = Find(log, L"wkeOnWindowDestroy cb=0 param=" + Ptr(nullptr));
    const int destroy = Find(log, L"wkeDestroyWebWindow");
    ASSERT_GE(unsubscribe, 0) << Narrow(Dump(log));
    EXPECT_GT(destroy, unsubscribe);
    EXPECT_EQ(Count(log, L"wkeDestroyWebWindow"), 1);
    EXPECT_EQ(destroyEvents, 0);
    EXPECT_EQ(E.LiveViews(), 0);
}

}  // namespace
