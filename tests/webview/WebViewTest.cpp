// The web view wrapper against the recording engine: each operation reaches its
// own entry exactly once, with its arguments in order and its text converted as
// the engine takes it, and hands back what the engine answered.
#include "wke/Wke.h"
#include "wke/WkeWebView.h"

#include "RecordingEngineTest.h"

#include <gtest/gtest.h>

#include <cstring>
#include <cwchar>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace {

using namespace recording;

// Handles the engine never looks behind.
const WkeViewHandle kView = Fake<WkeViewHandle>(0x1000);
// Each fake handle gets its own value so that a swapped argument shows up in the log. kOther
// differs from kView so that the IsLoading case can prove the argument, not the receiver, reaches
// the engine.
const WkeViewHandle kOther = Fake<WkeViewHandle>(0x2000);
const HWND kWindow = Fake<HWND>(0x3000);
const wkeString kString = Fake<wkeString>(0x4000);
const wkeSettings* const kSettings = Fake<const wkeSettings*>(0x5000);
void* const kBits = Fake<void*>(0x6000);
// A namespace-scope flag gives RunMessageLoop a stable address that a captureless lambda can
// reach. The expected call carries &g_quit, so passing a copy would log a different pointer.
bool g_quit = false;

// The fixture adds only a view over kView, so every per-view entry in an expected log line carries
// 0x1000 as its first argument.
class WebViewTest : public RecordingEngineTest {
protected:
    // The view is const, which also checks that every operation the tests use can be called on a
    // const wrapper.
    const wkeWebView view{kView};
};

using TestOperation = Operation<wkeWebView>;

// Converts to a plain function taking the view, matching the GIVES shape so both kinds fit one
// table. (void)v silences the unused parameter in static operations. The empty string is the
// result an operation that gives nothing must match.
#define DOES(expr) [](const wkeWebView& v) { (void)v; expr; return std::string(); }
// Show turns the wrapper's return value into text, so a wide string, a rect or a handle can all be
// compared with the text Expected builds from the answer set.
#define GIVES(expr) [](const wkeWebView& v) { (void)v; return Show(expr); }

// Rebuilt on every call, so each loop pass in the test below gets fresh entries. Each entry holds
// a label, the operation, the single log line it must produce, and which result field it passes
// back.
std::vector<TestOperation> Operations() {
    // Some cases check more than a pass-through. RunMessageLoop must log &g_quit. Version and
    // GetWebView, called on a view, must not add the view handle. SetName must turn L"main" into
    // narrow "main". PostURL keeps the URL wide but narrows the data, and passes PostLen as given,
    // so 3 stays 3 though the data has seven characters.
    return {
        {"Initialize", DOES(wkeWebView::Initialize()), Call("wkeInitialize"), Gives::Nothing},
        {"InitializeEx", DOES(wkeWebView::InitializeEx(kSettings)), Call("wkeInitializeEx", kSettings), Gives::Nothing},
        {"Configure", DOES(wkeWebView::Configure(kSettings)), Call("wkeConfigure", kSettings), Gives::Nothing},
        {"Finalize", DOES(wkeWebView::Finalize()), Call("wkeFinalize"), Gives::Nothing},
        {"Update", DOES(wkeWebView::Update()), Call("wkeUpdate"), Gives::Nothing},
        {"SetFileSystem",
         DOES(wkeWebView::SetFileSystem(Fake<wkeFileOpen>(0x5101), Fake<wkeFileClose>(0x5102),
                                        Fake<wkeFileSize>(0x5103), Fake<wkeFileRead>(0x5104),
                                        Fake<wkeFileSeek>(0x5105))),
         Call("wkeSetFileSystem", Fake<void*>(0x5101), Fake<void*>(0x5102), Fake<void*>(0x5103), Fake<void*>(0x5104),
              Fake<void*>(0x5105)),
         Gives::Nothing},
        {"CreateWebView", GIVES(wkeWebView::CreateWebView()), Call("wkeCreateWebView"), Gives::Handle},
        {"CreateWebWindow", GIVES(wkeWebView::CreateWebWindow(WKE_WINDOW_TYPE_CONTROL, kWindow, 10, 20, 300, 400)),
         Call("wkeCreateWebWindow", WKE_WINDOW_TYPE_CONTROL, kWindow, 10, 20, 300, 400), Gives::Handle},
        {"RepaintAllNeeded", GIVES(wkeWebView::RepaintAllNeeded()), Call("wkeRepaintAllNeeded"), Gives::Bool},
        {"RunMessageLoop passes the address of quit", GIVES(wkeWebView::RunMessageLoop(g_quit)),
         Call("wkeRunMessageLoop", &g_quit), Gives::Bool},
        {"GetString", GIVES(wkeWebView::GetString(kString)), Call("wkeGetStringW", kString), Gives::Wide},
        {"Version read on a view passes no view", GIVES(v.Version()), Call("wkeGetVersion"), Gives::Int},
        {"VersionString read on a view passes no view", GIVES(v.VersionString()), Call("wkeGetVersionString"),
         Gives::Narrow},
        {"GetWebView passes only the name", GIVES(v.GetWebView("main")), Call("wkeGetWebView", "main"), Gives::Handle},
        {"IsLoading asks about its argument, not the receiver", GIVES(v.IsLoading(wkeWebView(kOther))),
         Call("wkeIsLoading", kOther), Gives::Bool},

        {"Name", GIVES(v.Name()), Call("wkeGetName", kView), Gives::Narrow},
        {"SetName", DOES(v.SetName(L"main")), Call("wkeSetName", kView, "main"), Gives::Nothing},
        {"Transparent", GIVES(v.Transparent()), Call("wkeIsTransparent", kView), Gives::Bool},
        {"SetTransparent", DOES(v.SetTransparent(true)), Call("wkeSetTransparent", kView, true), Gives::Nothing},
        {"SetUserAgent", DOES(v.SetUserAgent(L"Quorvex/1.0 (tag)")),
         Call("wkeSetUserAgentW", kView, L"Quorvex/1.0 (tag)"), Gives::Nothing},
        {"SetUserAgent empty", DOES(v.SetUserAgent(L"")), Call("wkeSetUserAgentW", kView, L""), Gives::Nothing},
        {"LoadingSucceeded", GIVES(v.LoadingSucceeded()), Call("wkeIsLoadingSucceeded", kView), Gives::Bool},
        {"LoadingFailed", GIVES(v.LoadingFailed()), Call("wkeIsLoadingFailed", kView), Gives::Bool},
        {"LoadingCompleted", GIVES(v.LoadingCompleted()), Call("wkeIsLoadingCompleted", kView), Gives::Bool},
        {"DocumentReady", GIVES(v.DocumentReady()), Call("wkeIsDocumentReady", kView), Gives::Bool},
        {"Title", GIVES(v.Title()), Call("wkeGetTitleW", kView), Gives::Wide},
        {"Width", GIVES(v.Width()), Call("wkeGetWidth", kView), Gives::Int},
        {"Height", GIVES(v.Height()), Call("wkeGetHeight", kView), Gives::Int},
        {"ContentWidth", GIVES(v.ContentWidth()), Call("wkeGetContentWidth", kView), Gives::Int},
        {"ContentHeight", GIVES(v.ContentHeight()), Call("wkeGetContentHeight", kView), Gives::Int},
        {"Dirty", GIVES(v.Dirty()), Call("wkeIsDirty", kView), Gives::Bool},
        {"SetDirty", DOES(v.SetDirty(true)), Call("wkeSetDirty", kView, true), Gives::Nothing},
        {"ViewDC", GIVES(v.ViewDC()), Call("wkeGetViewDC", kView), Gives::Handle},
        {"Cookie", GIVES(v.Cookie()), Call("wkeGetCookieW", kView), Gives::Wide},
        {"CookieEnabled", GIVES(v.CookieEnabled()), Call("wkeIsCookieEnabled", kView), Gives::Bool},
        {"SetCookieEnabled", DOES(v.SetCookieEnabled(false)), Call("wkeSetCookieEnabled", kView, false),
         Gives::Nothing},
        {"MediaVolume", GIVES(v.MediaVolume()), Call("wkeGetMediaVolume", kView), Gives::Float},
        {"SetMediaVolume", DOES(v.SetMediaVolume(0.1f)), Call("wkeSetMediaVolume", kView, 0.1f), Gives::Nothing},
        {"CaretRect", GIVES(v.CaretRect()), Call("wkeGetCaretRect", kView), Gives::Rect},
        {"ZoomFactor", GIVES(v.ZoomFactor()), Call("wkeGetZoomFactor", kView), Gives::Float},
        {"SetZoomFactor", DOES(v.SetZoomFactor(1.1f)), Call("wkeSetZoomFactor", kView, 1.1f), Gives::Nothing},
        {"SetEditable", DOES(v.SetEditable(true)), Call("wkeSetEditable", kView, true), Gives::Nothing},
        {"WindowHandle", GIVES(v.WindowHandle()), Call("wkeGetWindowHandle", kView), Gives::Handle},
        {"SetWindowTitle", DOES(v.SetWindowTitle(L"Lineup \u00e9")),
         Call("wkeSetWindowTitleW", kView, L"Lineup \u00e9"), Gives::Nothing},

        {"DestroyWebWindow", DOES(v.DestroyWebWindow()), Call("wkeDestroyWebWindow", kView), Gives::Nothing},
        {"DestroyWebView", DOES(v.DestroyWebView()), Call("wkeDestroyWebView", kView), Gives::Nothing},
        {"LoadURL", DOES(v.LoadURL(L"http://127.0.0.1:8787/")), Call("wkeLoadURLW", kView, L"http://127.0.0.1:8787/"),
         Gives::Nothing},
        {"PostURL passes the given PostLen", DOES(v.PostURL(L"http://h/p", L"a=1&b=2", 3)),
         Call("wkePostURLW", kView, L"http://h/p", "a=1&b=2", 3), Gives::Nothing},
        {"PostURL empty data", DOES(v.PostURL(L"http://h/p", L"", 0)), Call("wkePostURLW", kView, L"http://h/p", "", 0),
         Gives::Nothing},
        {"LoadHTML", DOES(v.LoadHTML(L"<p>\u4e2d</p>")), Call("wkeLoadHTMLW", kView, L"<p>\u4e2d</p>"), Gives::Nothing},
        {"LoadFile", DOES(v.LoadFile(L"C:\\pages\\cast.html")), Call("wkeLoadFileW", kView, L"C:\\pages\\cast.html"),
         Gives::Nothing},
        {"Load", DOES(v.Load(L"about:blank")), Call("wkeLoadW", kView, L"about:blank"), Gives::Nothing},
        {"StopLoading", DOES(v.StopLoading()), Call("wkeStopLoading", kView), Gives::Nothing},
        {"Reload", DOES(v.Reload()), Call("wkeReload", kView), Gives::Nothing},
        {"Resize", DOES(v.Resize(640, 480)), Call("wkeResize", kView, 640, 480), Gives::Nothing},
        {"AddDirtyArea", DOES(v.AddDirtyArea(1, 2, 3, 4)), Call("wkeAddDirtyArea", kView, 1, 2, 3, 4), Gives::Nothing},
        {"LayoutIfNeeded", DOES(v.LayoutIfNeeded()), Call("wkeLayoutIfNeeded", kView), Gives::Nothing},
        {"Paint", DOES(v.Paint(kBits, 100, 200, 1, 2, 30, 40, 5, 6, true)),
         Call("wkePaint", kView, kBits, 100, 200, 1, 2, 30, 40, 5, 6, true), Gives::Nothing},
        {"RepaintIfNeeded", DOES(v.RepaintIfNeeded()), Call("wkeRepaintIfNeeded", kView), Gives::Nothing},
        {"CanGoBack", GIVES(v.CanGoBack()), Call("wkeCanGoBack", kView), Gives::Bool},
        {"GoBack", GIVES(v.GoBack()), Call("wkeGoBack", kView), Gives::Bool},
        {"CanGoForward", GIVES(v.CanGoForward()), Call("wkeCanGoForward", kView), Gives::Bool},
        {"GoForward", GIVES(v.GoForward()), Call("wkeGoForward", kView), Gives::Bool},
        {"EditorSelectAll", DOES(v.EditorSelectAll()), Call("wkeEditorSelectAll", kView), Gives::Nothing},
        {"EditorCopy", DOES(v.EditorCopy()), Call("wkeEditorCopy", kView), Gives::Nothing},
        {"EditorCut", DOES(v.EditorCut()), Call("wkeEditorCut", kView), Gives::Nothing},
        {"EditorPaste", DOES(v.EditorPaste()), Call("wkeEditorPaste", kView), Gives::Nothing},
        {"EditorDelete", DOES(v.EditorDelete()), Call("wkeEditorDelete", kView), Gives::Nothing},
        {"FireMouseEvent", GIVES(v.FireMouseEvent(WM_LBUTTONDOWN, 11, 22, MK_LBUTTON)),
         Call("wkeFireMouseEvent", kView, WM_LBUTTONDOWN, 11, 22, MK_LBUTTON), Gives::Bool},
        {"FireContextMenuEvent", GIVES(v.FireContextMenuEvent(11, 22, MK_RBUTTON)),
         Call("wkeFireContextMenuEvent", kView, 11, 22, MK_RBUTTON), Gives::Bool},
        {"FireMouseWheelEvent", GIVES(v.FireMouseWheelEvent(11, 22, -120, MK_SHIFT)),
         Call("wkeFireMouseWheelEvent", kView, 11, 22, -120, MK_SHIFT), Gives::Bool},
        {"FireKeyUpEvent", GIVES(v.FireKeyUpEvent(VK_RETURN, 0x1C, true)),
         Call("wkeFireKeyUpEvent", kView, VK_RETURN, 0x1C, true), Gives::Bool},
        {"FireKeyDownEvent", GIVES(v.FireKeyDownEvent(VK_F5, 0x3F, false)),
         Call("wkeFireKeyDownEvent", kView, VK_F5, 0x3F, false), Gives::Bool},
        {"FireKeyPressEvent", GIVES(v.FireKeyPressEvent('a', 1, true)),
         Call("wkeFireKeyPressEvent", kView, 'a', 1, true), Gives::Bool},
        {"SetFocus", DOES(v.SetFocus()), Call("wkeSetFocus", kView), Gives::Nothing},
        {"KillFocus", DOES(v.KillFocus()), Call("wkeKillFocus", kView), Gives::Nothing},
        {"RunJS", GIVES(v.RunJS(L"changeCast(1)")), Call("wkeRunJSW", kView, L"changeCast(1)"), Gives::Js},
        {"GlobalExec", GIVES(v.GlobalExec()), Call("wkeGlobalExec", kView), Gives::Handle},
        {"Sleep", DOES(v.Sleep()), Call("wkeSleep", kView), Gives::Nothing},
        {"Wake", DOES(v.Wake()), Call("wkeWake", kView), Gives::Nothing},
        {"IsAwake", GIVES(v.IsAwake()), Call("wkeIsAwake", kView), Gives::Bool},
        {"SetHostWindow", DOES(v.SetHostWindow(kWindow)), Call("wkeSetHostWindow", kView, kWindow), Gives::Nothing},
        {"GetHostWindow", GIVES(v.GetHostWindow()), Call("wkeGetHostWindow", kView), Gives::Handle},
        {"SetRepaintInterval", DOES(v.SetRepaintInterval(45)), Call("wkeSetRepaintInterval", kView, 45),
         Gives::Nothing},
        {"GetRepaintInterval", GIVES(v.GetRepaintInterval()), Call("wkeGetRepaintInterval", kView), Gives::Int},
        {"RepaintIfNeededAfterInterval", GIVES(v.RepaintIfNeededAfterInterval()),
         Call("wkeRepaintIfNeededAfterInterval", kView), Gives::Bool},
        {"ShowWindow", DOES(v.ShowWindow(true)), Call("wkeShowWindow", kView, true), Gives::Nothing},
        {"EnableWindow", DOES(v.EnableWindow(false)), Call("wkeEnableWindow", kView, false), Gives::Nothing},
        {"MoveWindow", DOES(v.MoveWindow(20, 30, 250, 300)), Call("wkeMoveWindow", kView, 20, 30, 250, 300),
         Gives::Nothing},
        {"MoveToCenter", DOES(v.MoveToCenter()), Call("wkeMoveToCenter", kView), Gives::Nothing},
        {"ResizeWindow", DOES(v.ResizeWindow(800, 600)), Call("wkeResizeWindow", kView, 800, 600), Gives::Nothing},
    };
}

#undef DOES
#undef GIVES

// Because the log is taken after every operation, an operation that made no call or a second call
// fails on its own line, not on a later one.
TEST_F(WebViewTest, EachOperationMakesOneCallAndPassesTheResultOn) {
    // Two answer sets, so that no result can be right by accident; the second
    // hands back null texts, which read as empty strings.
    wchar_t wide[] = L"Main \u00e9 \U0001F600";
    // Fields follow the struct order: bool, int, float, double, script value, rect, handle,
    // narrow, wide. Every field the two sets use differs between them, e.g. true and false, 4242
    // and -7, handle 0xABC0 and 0. A wrapper that ignored the answer and returned a constant can
    // therefore match at most one set.
    const WebViewEngineResults answers[] = {
        {true, 4242, 0.1f, 0.0, 0x1122334455667788LL, {3, -4, 50, 60}, 0xABC0, "Pellium 0.1", wide},
        {false, -7, 2.5f, 0.0, -1, {-1, 0, 0, 1 << 30}, 0, nullptr, nullptr},
    };
    for (const WebViewEngineResults& answer : answers) {
        for (const TestOperation& op : Operations()) {
            // Names the failing operation in the message, since all operations share one test.
            SCOPED_TRACE(op.what);
            *g_results = answer;
            // The operation runs with the answer already stored, so the engine's reply for this
            // call comes from exactly this set.
            const std::string result = op.run(view);
            EXPECT_EQ(TakeLog(), op.call);
            EXPECT_EQ(result, Expected(op.gives, answer));
        }
    }
}

// Each case lists the text and the code-unit count the engine must receive. The count comes from
// the wstring's length, not a terminator scan.
TEST_F(WebViewTest, SetStringPassesCodeUnitsAndNeverANullPointer) {
    struct Case {
        std::wstring text;
        std::size_t units;
    };
    // With 16-bit wchar_t, as on Windows, units equal the wstring's size(). For example,
    // L"a\U0001F600b" holds 'a', two surrogates and 'b', so 4.
    const Case cases[] = {
        {L"", 0},
        {L"ok", 2},
        {L"a\U0001F600b", 4},  // the emoji is a surrogate pair: two units
        {std::wstring(L"a\0b", 3), 3},  // the length, not the terminator, tells the engine where the text ends
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.text));
        // For the empty case c_str() is still a non-null pointer to a terminator, so the expected
        // line holds a real pointer with count 0. A wrapper that sent null for empty text would
        // log a different call.
        wkeWebView::SetString(kString, c.text);
        EXPECT_EQ(TakeLog(), Call("wkeSetStringW", kString, c.text.c_str(), c.units));
    }
}

TEST_F(WebViewTest, GetStringCopiesTheEngineTextAtOnce) {
    // The engine hands back this array itself, not a copy of it.
    wchar_t engineBuffer[] = L"first title";
    g_results->wideResult = engineBuffer;
    const std::wstring text = wkeWebView::GetString(kString);
    // Both strings are eleven characters, so the overwrite stays inside the array. A wrapper that
    // kept the pointer instead of copying would now read "next title!".
    std::wcscpy(engineBuffer, L"next title!");  // the engine reuses its buffer
    EXPECT_EQ(text, L"first title");
    EXPECT_EQ(TakeLog(), Call("wkeGetStringW", kString));

    // A null answer must come back as an empty string, not a crash or a dangling read.
    g_results->wideResult = nullptr;
    EXPECT_EQ(wkeWebView::GetString(kString), L"");
}

// One character in the system ANSI code page, or nothing when the code page
// lacks it: a best-fit look-alike does not come back unchanged.
std::optional<std::string> AnsiBytes(wchar_t c) {
    // Room for well over one double-byte character, the most one ANSI code page character can
    // need.
    char bytes[8] = {};
    // Without a flag forbidding it, an unmappable character still converts, to the default
    // character or a best-fit look-alike, so a positive size alone does not prove the character is
    // in the code page.
    const int size = WideCharToMultiByte(CP_ACP, 0, &c, 1, bytes, sizeof bytes, nullptr, nullptr);
    if (size <= 0) return std::nullopt;
    wchar_t back[4] = {};
    // Converting back must give exactly one unit equal to c. For example, ł sent as "l" returns
    // L'l' and is rejected, so the test counts it as missing.
    if (MultiByteToWideChar(CP_ACP, MB_ERR_INVALID_CHARS, bytes, size, back, 4) != 1 || back[0] != c)
        return std::nullopt;
    return std::string(bytes, static_cast<std::size_t>(size));
}

// The system's replacement bytes for characters the ANSI code page lacks.
std::string AnsiDefaultChar() {
    CPINFO info{};
    GetCPInfo(CP_ACP, &info);
    // DefaultChar is a zero-padded array of MAX_DEFAULTCHAR bytes. strnlen stops at the first zero
    // or at the array's end, so a two-byte default character with no terminator after it is still
    // read whole.
    const auto* bytes = reinterpret_cast<const char*>(info.DefaultChar);
    return std::string(bytes, strnlen(bytes, MAX_DEFAULTCHAR));
}

// The expected bytes are built per character from the machine's own code page, so the test holds
// on any ANSI code page. Only the count of missing characters varies.
TEST_F(WebViewTest, NameTravelsThroughTheAnsiCodePage) {
    // é is in the Western code pages; ł has a best-fit look-alike there ("l"),
    // and the CJK character has none.
    const std::wstring name = L"Caf\u00e9 \u0142\u4e2d";
    const std::string defaultChar = AnsiDefaultChar();
    ASSERT_FALSE(defaultChar.empty());
    // Decodes the default character into a four-unit buffer, then shrinks it to the number of
    // units actually produced.
    std::wstring defaultCharRead(4, L'\0');
    defaultCharRead.resize(static_cast<std::size_t>(MultiByteToWideChar(
        CP_ACP, 0, defaultChar.data(), static_cast<int>(defaultChar.size()), defaultCharRead.data(), 4)));

    std::string sent;
    std::wstring readBack;
    int missing = 0;
    // A representable character adds its own bytes and reads back as itself. A missing one,
    // look-alikes included, adds the default bytes and reads back as the decoded default
    // character. So the wrapper must replace ł with the default character, not a look-alike.
    for (wchar_t c : name) {
        if (const auto bytes = AnsiBytes(c)) {
            sent += *bytes;
            readBack += c;
        } else {
            sent += defaultChar;
            readBack += defaultCharRead;
            ++missing;
        }
    }
    // Recorded in the test report so that a result can be matched to the code page that produced
    // its expected bytes.
    RecordProperty("ansi_code_page", static_cast<int>(GetACP()));
    RecordProperty("characters_outside_code_page", missing);

    view.SetName(name);
    // The logged narrow name must equal the bytes built above, byte for byte.
    EXPECT_EQ(TakeLog(), Call("wkeSetName", kView, sent.c_str()));

    // The engine returns this pointer as it is, and sent outlives the call below.
    g_results->narrowResult = sent.c_str();
    // Reading the name back decodes the same bytes through the code page, so missing characters
    // come back as the default character, not as the originals.
    EXPECT_EQ(view.Name(), readBack);
    EXPECT_EQ(TakeLog(), Call("wkeGetName", kView));
}

// Pairs an engine entry name with a setter that first turns an integer into that method's own
// callback type, so one loop can drive every registration.
struct Registration {
    const char* entry;
    void (*set)(const wkeWebView& view, std::uintptr_t callback, void* param);
};

// #entry turns the entry token into the name the log must show, so the method and its expected
// entry are written once, side by side.
#define REGISTRATION(method, entry, Callback)                                        \
    Registration {                                                                   \
        #entry, [](const wkeWebView& v, std::uintptr_t callback, void* param) {      \
            v.method(Fake<Callback>(callback), param);                               \
        }                                                                            \
    }

// Fourteen registrations. A method wired to a neighbour's entry logs the wrong name.
const Registration kRegistrations[] = {
    REGISTRATION(SetOnTitleChanged, wkeOnTitleChanged, wkeTitleChangedCallback),
    REGISTRATION(SetOnURLChanged, wkeOnURLChanged, wkeURLChangedCallback),
    REGISTRATION(SetOnPaintUpdated, wkeOnPaintUpdated, wkePaintUpdatedCallback),
    REGISTRATION(SetOnAlertBox, wkeOnAlertBox, wkeAlertBoxCallback),
    REGISTRATION(SetOnConfirmBox, wkeOnConfirmBox, wkeConfirmBoxCallback),
    REGISTRATION(SetOnPromptBox, wkeOnPromptBox, wkePromptBoxCallback),
    REGISTRATION(SetOnNavigation, wkeOnNavigation, wkeNavigationCallback),
    REGISTRATION(SetOnCreateView, wkeOnCreateView, wkeCreateViewCallback),
    REGISTRATION(SetOnConsoleMessage, wkeOnConsoleMessage, wkeConsoleMessageCallback),
    REGISTRATION(SetOnDocumentReady, wkeOnDocumentReady, wkeDocumentReadyCallback),
    REGISTRATION(SetOnLoadingFinish, wkeOnLoadingFinish, wkeLoadingFinishCallback),
    REGISTRATION(SetOnWindowClosing, wkeOnWindowClosing, wkeWindowClosingCallback),
    REGISTRATION(SetOnWindowDestroy, wkeOnWindowDestroy, wkeWindowDestroyCallback),
    REGISTRATION(SetOnDownload, wkeOnDownload, wkeDownloadCallback),
};

#undef REGISTRATION

// The callback rises by 0x10 per registration, giving 0x7010, 0x7020 and so on up to 0x70E0. Each
// parameter sits 0x8000 above its callback, e.g. 0xF010. No two registrations share a value, so a
// swapped or reused argument shows in the log.
TEST_F(WebViewTest, EachRegistrationReachesItsOwnEntry) {
    std::uintptr_t callback = 0x7000;
    for (const Registration& registration : kRegistrations) {
        SCOPED_TRACE(registration.entry);
        callback += 0x10;
        void* const param = Fake<void*>(callback + 0x8000);
        registration.set(view, callback, param);
        EXPECT_EQ(TakeLog(), Call(registration.entry, kView, Fake<void*>(callback), param));
    }

    // How the browser control takes its leave: a null callback with a null parameter.
    view.SetOnWindowDestroy(nullptr, nullptr);
    EXPECT_EQ(TakeLog(), Call("wkeOnWindowDestroy", kView, nullptr, nullptr));
}

// Global because RecordPaint2 is installed as a bare function pointer and has nowhere else to
// leave what it saw.
std::string g_paint2Call;

// Has the slot's calling convention and argument list, so the wrapper calls it just as it would
// call an engine export.
void WKE_CALL_TYPE RecordPaint2(WkeViewHandle webView, void* bits, std::int32_t pitch) {
    g_paint2Call = Call("Paint2", webView, bits, pitch);
}

// The slot is set just for the call and emptied straight after, so no later test in the process
// finds it filled.
TEST_F(WebViewTest, Paint2GoesThroughItsOwnSlot) {
    // The loader fills this slot from no export, so the test supplies the entry.
    wkePaint2 = RecordPaint2;
    view.Paint2(kBits, 2560);
    wkePaint2 = nullptr;
    // The pitch 2560 must arrive unchanged, after the view and the bits.
    EXPECT_EQ(g_paint2Call, Call("Paint2", kView, kBits, 2560));
    // Paint2 reaches only its slot, so the engine's own log must stay empty.
    EXPECT_EQ(TakeLog(), "");
}

}  // namespace
