// A recording test engine with real web windows, for tests that drive a
// browser control (or a whole window) against something that behaves like the
// engine without being one.
//
// Web windows: wkeCreateWebWindow makes a real child window of the given parent
// (class "ViewEngineWindow", not visible until shown) with a window procedure of
// the engine's own. It paints, in place of a page, the address it was asked to
// load and the last script it ran, so that a screenshot shows what reached it. That procedure records every message it receives, closes
// the window on WM_CLOSE when the window-closing subscriber agrees (or there is
// none), and reports WM_DESTROY to the window-destroy subscriber, as an engine
// does. wkeDestroyWebWindow destroys the window. Engine strings are objects of
// the engine, valid while the notification that carries them runs.
//
// The log. One line per event, in the order of events; lines are UTF-16:
//   "<entry> <arguments>"   for the entries implemented below, for example
//                           "wkeCreateWebWindow type=2 parent=<%p> x=0 y=0 w=80 h=60",
//                           "wkeLoadURLW http://host/", "wkeSetUserAgentW agent",
//                           "wkeOnAlertBox cb=1 param=<%p>", "wkeMoveWindow 0 0 80 60",
//                           "wkeShowWindow 1", "wkeSetStringW <text> len=N",
//                           "wkeSetCookieEnabled 0", "wkeSetZoomFactor 1" (%g),
//                           "wkeJSBindFunction _callCV 1", "wkeJSStringW <text>",
//                           "wkeJSParamType 1", "wkeJSParam 1" (the argument index)
//   "nested wkeRunJSW"      a script was run in a view whose page is inside a
//                           native call (logged after the wkeRunJSW line)
//   "<entry>"               for every other entry except wkeRepaintAllNeeded,
//                           which is only counted (it runs every 45 ms per control)
//   "engine MMMM WWWW LLLL" a message reached a web window's own procedure:
//                           message number (4 hex digits), WPARAM and LPARAM in hex
//   "fire <what>"           a notification sent by one of the exports below
//   anything a test writes with ViewEngineNote
// When the environment variable QUORVEX_ENGINE_LOG names a file, every line is
// appended to it as UTF-8 as well, for tests that read the log from another process.
//
// Extra exports (plain C functions, the caller's default convention):
//   int            ViewEngineLogCount()
//   const wchar_t* ViewEngineLogLine(int index)        valid until the log is cleared
//   void           ViewEngineLogClear()
//   void           ViewEngineNote(const wchar_t* line)
//   int            ViewEngineRepaintCount()            calls of wkeRepaintAllNeeded
//   void           ViewEngineSetFailCreate(int fail)   wkeCreateWebWindow gives no view
//   void           ViewEngineSetNoWindowHandle(int on) wkeGetWindowHandle gives null
//   void           ViewEngineSetKeepWindow(int on)     wkeDestroyWebWindow leaves the window standing
//                                                      (its later WM_DESTROY still reports the end)
//   void           ViewEngineSetScriptResult(jsValue)  what wkeRunJSW answers from now on
//   int            ViewEngineLiveViews()               web windows not yet destroyed
//   WkeViewHandle  ViewEngineLastView()                the newest view, or null
//   HWND           ViewEngineWindowOf(WkeViewHandle)   its window (null once destroyed)
// Notifications, each sent to the view's subscriber; those with an answer give
// -1 when nothing is subscribed, else 0 or 1:
//   void ViewEngineFireTitleChanged(WkeViewHandle, const wchar_t* title)
//   void ViewEngineFireURLChanged(WkeViewHandle, const wchar_t* url)
//   void ViewEngineFireAlertBox(WkeViewHandle, const wchar_t* msg)
//   int  ViewEngineFireConfirmBox(WkeViewHandle, const wchar_t* msg)
//   int  ViewEngineFirePromptBox(WkeViewHandle, const wchar_t* msg, const wchar_t* defaultResult,
//                                const wchar_t* initialResult)
//   const wchar_t* ViewEngineLastPromptResult()        the result string after the last prompt
//   int  ViewEngineFireNavigation(WkeViewHandle, int navigationType, const wchar_t* url)
//   void ViewEngineFireLoadingFinish(WkeViewHandle, const wchar_t* url, int result, const wchar_t* reason)
//   int  ViewEngineFireWindowClosing(WkeViewHandle)
//   void ViewEngineFireWindowDestroy(WkeViewHandle)    destroys the window; WM_DESTROY reports it
//   void ViewEngineFireConsoleMessage(WkeViewHandle, const wchar_t* msg, const wchar_t* url, int line)
// Script calls (ViewEngineScript.h): every name bound with wkeJSBindFunction is
// kept with its native function; ViewEngineCallBound calls one as a page of the
// given view would, with an execution state that holds the arguments. That
// state answers wkeJSParamCount, wkeJSParamType, wkeJSParam, wkeJSToDouble,
// wkeJSToBool, wkeJSToTempStringW and wkeJSGetWebView; an index past the
// arguments reads as undefined, as in a page. wkeJSStringW makes a string value
// whose text ViewEngineStringOf gives back.
//   jsValue          ViewEngineCallBound(WkeViewHandle, const char* name, const ViewEngineArg* args, int count)
//   const wchar_t*   ViewEngineStringOf(jsValue)
//   jsNativeFunction ViewEngineBoundFunction(const char* name)
//   void             ViewEngineSetRunHook(ViewEngineRunHook hook)  called inside every wkeRunJSW with the
//                    view and the script, as the page's own script would run there (null: none)
//   void             ViewEngineForgetValues()         drops every script value made so far (between calls)
// Faults, for the fault-injection tests (tests/faults):
//   void ViewEngineSetFault(const char* entry, WkeViewHandle view, int fault)
//        on the next call of `entry` (any view), before the entry does anything:
//        1 destroys the window of `view` (null: the newest view) on the engine's own account, 2 throws
//        std::runtime_error; once, then the fault is cleared; a null entry clears it
//   void ViewEngineSetNullStrings(int on)  notifications carry null string handles
//   void ViewEngineDestroyLater(WkeViewHandle view, unsigned ms)
//        the view's window destroys itself from its own timer `ms` later
// Answers of the view entries, so that a test tells "the engine said so" from
// "no view": wkeCanGoBack, wkeGoBack, wkeCanGoForward, wkeGoForward and
// wkeIsAwake give true, wkeRunJSW gives kViewEngineScriptResult (0x0123456789AB),
// wkeGlobalExec gives the execution state 0x5150.
#include "engine/EngineExports.h"
#include "tests/engines/ViewEngineScript.h"

#include <cstdio>
#include <stdexcept>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace {

struct EngineString {
    std::wstring text;
};

bool g_nullStringsOn = false;  // see ViewEngineSetNullStrings
wkeString Handle(EngineString& s) { return g_nullStringsOn ? nullptr : reinterpret_cast<wkeString>(&s); }
EngineString* FromHandle(wkeString s) { return reinterpret_cast<EngineString*>(s); }

template <class Callback>
struct Subscription {
    Callback callback = nullptr;
    void* param = nullptr;
};

struct View {
    HWND window = nullptr;
    std::wstring url;         // the last address loaded
    std::wstring lastScript;  // the last script run
    bool alive = true;
    Subscription<wkeTitleChangedCallback> titleChanged;
    Subscription<wkeURLChangedCallback> urlChanged;
    Subscription<wkeAlertBoxCallback> alertBox;
    Subscription<wkeConfirmBoxCallback> confirmBox;
    Subscription<wkePromptBoxCallback> promptBox;
    Subscription<wkeNavigationCallback> navigation;
    Subscription<wkeLoadingFinishCallback> loadingFinish;
    Subscription<wkeWindowClosingCallback> windowClosing;
    Subscription<wkeWindowDestroyCallback> windowDestroy;
    Subscription<wkeConsoleMessageCallback> consoleMessage;
};

std::deque<std::wstring> g_log;
std::vector<std::unique_ptr<View>> g_views;  // kept until the library goes: handles never dangle
int g_repaints = 0;
bool g_failCreate = false;
bool g_noWindowHandle = false;
bool g_keepWindow = false;
std::wstring g_lastPromptResult;

constexpr jsValue kViewEngineScriptResult = 0x0123456789AB;
jsValue g_scriptResult = kViewEngineScriptResult;

// Script values live as long as the library: a value is a tag and an index.
struct ScriptValue {
    int type;
    double number;
    bool truth;
    std::wstring text;
};
constexpr jsValue kValueTag = 0x4A53LL << 40;
std::deque<ScriptValue> g_values;
std::map<std::string, jsNativeFunction> g_bound;

jsValue MakeValue(ScriptValue value) {
    g_values.push_back(std::move(value));
    return kValueTag | static_cast<jsValue>(g_values.size() - 1);
}

const ScriptValue* ValueOf(jsValue v) {
    const jsValue index = v & ~kValueTag;
    if ((v & kValueTag) != kValueTag || index < 0 || index >= static_cast<jsValue>(g_values.size())) return nullptr;
    return &g_values[static_cast<std::size_t>(index)];
}

// The state of one call in progress: the calling view and the argument values.
struct ExecState {
    WkeViewHandle view;
    std::vector<jsValue> args;
};
ExecState* StateOf(JScriptHandle es) { return reinterpret_cast<ExecState*>(es); }

jsValue ArgumentOf(JScriptHandle es, std::int32_t argIdx) {
    if (!es || argIdx < 0 || argIdx >= static_cast<std::int32_t>(StateOf(es)->args.size()))
        return MakeValue({JSTYPE_UNDEFINED, 0, false, L"undefined"});
    return StateOf(es)->args[static_cast<std::size_t>(argIdx)];
}
std::vector<WkeViewHandle> g_callingViews;  // views whose page waits for a native call, innermost last
ViewEngineRunHook g_runHook = nullptr;

constexpr int kFaultDestroy = 1;
constexpr int kFaultThrow = 2;
std::string g_faultEntry;
WkeViewHandle g_faultView = nullptr;
int g_fault = 0;
constexpr UINT_PTR kDestroyTimer = 0x7D35;

void Append(const std::wstring& line) {
    g_log.push_back(line);
    const char* path = std::getenv("QUORVEX_ENGINE_LOG");
    if (!path || !*path) return;
    const int size = WideCharToMultiByte(CP_UTF8, 0, line.c_str(), -1, nullptr, 0, nullptr, nullptr);
    std::string utf8(static_cast<std::size_t>(size > 0 ? size : 1), '\0');
    WideCharToMultiByte(CP_UTF8, 0, line.c_str(), -1, utf8.data(), size, nullptr, nullptr);
    if (FILE* f = std::fopen(path, "a")) {
        std::fprintf(f, "%s\n", utf8.c_str());
        std::fclose(f);
    }
}

template <class... Args>
std::wstring Format(const wchar_t* format, Args... args) {
    wchar_t buffer[1024];
    std::swprintf(buffer, 1024, format, args...);
    return buffer;
}

std::wstring Text(const wchar_t* s) { return s ? s : L""; }

View* ViewOf(WkeViewHandle handle) { return reinterpret_cast<View*>(handle); }

// The window class belongs to this library, not to the program: several copies
// of the engine (under other names) may be loaded into one test process.
extern "C" IMAGE_DOS_HEADER __ImageBase;
HINSTANCE ThisModule() { return reinterpret_cast<HINSTANCE>(&__ImageBase); }

LRESULT CALLBACK EngineWindowProc(HWND window, UINT msg, WPARAM wParam, LPARAM lParam) {
    Append(Format(L"engine %04X %llX %llX", msg, static_cast<unsigned long long>(wParam),
                  static_cast<unsigned long long>(lParam)));
    View* view = reinterpret_cast<View*>(GetWindowLongPtrW(window, GWLP_USERDATA));
    switch (msg) {
        case WM_PAINT:
            if (view) {
                PAINTSTRUCT ps{};
                HDC dc = BeginPaint(window, &ps);
                RECT rect{};
                GetClientRect(window, &rect);
                HBRUSH page = CreateSolidBrush(RGB(236, 233, 226));
                FillRect(dc, &rect, page);
                DeleteObject(page);
                InflateRect(&rect, -8, -8);
                SetBkMode(dc, TRANSPARENT);
                SetTextColor(dc, RGB(40, 40, 40));
                const std::wstring text = L"view engine page\n" + view->url + L"\n\nlast script:\n" + view->lastScript;
                DrawTextW(dc, text.c_str(), static_cast<int>(text.size()), &rect, DT_LEFT | DT_WORDBREAK | DT_NOPREFIX);
                EndPaint(window, &ps);
                return 0;
            }
            break;
        case WM_TIMER:
            if (wParam == kDestroyTimer) {
                KillTimer(window, kDestroyTimer);
                DestroyWindow(window);
                return 0;
            }
            break;
        case WM_CLOSE:
            if (view && view->windowClosing.callback &&
                !view->windowClosing.callback(reinterpret_cast<WkeViewHandle>(view), view->windowClosing.param))
                return 0;
            DestroyWindow(window);
            return 0;
        case WM_DESTROY:
            if (view) {
                view->alive = false;
                if (view->windowDestroy.callback)
                    view->windowDestroy.callback(reinterpret_cast<WkeViewHandle>(view), view->windowDestroy.param);
            }
            return 0;
        case WM_NCDESTROY:
            if (view) view->window = nullptr;
            SetWindowLongPtrW(window, GWLP_USERDATA, 0);
            break;
        default:
            break;
    }
    return DefWindowProcW(window, msg, wParam, lParam);
}

const char* const kImplemented[] = {
    "wkeCreateWebWindow", "wkeDestroyWebWindow", "wkeGetWindowHandle", "wkeSetUserAgentW",  "wkeLoadURLW",
    "wkeLoadW",           "wkeLoadFileW",        "wkeLoadHTMLW",       "wkeShowWindow",     "wkeMoveWindow",
    "wkeRunJSW",          "wkeRepaintAllNeeded", "wkeGetStringW",      "wkeSetStringW",     "wkeOnTitleChanged",
    "wkeOnURLChanged",    "wkeOnAlertBox",       "wkeOnConfirmBox",    "wkeOnPromptBox",    "wkeOnNavigation",
    "wkeOnLoadingFinish", "wkeOnWindowClosing",  "wkeOnWindowDestroy", "wkeOnConsoleMessage", "wkeSetCookieEnabled",
    "wkeSetZoomFactor",   "wkeJSBindFunction",   "wkeJSStringW",       "wkeJSParamType",    "wkeJSParam",
};

template <class Callback>
void Subscribe(const char* entry, Subscription<Callback>& slot, Callback callback, void* param) {
    slot.callback = callback;
    slot.param = param;
    Append(Format(L"%hs cb=%d param=<%p>", entry, callback ? 1 : 0, param));
}

}  // namespace

struct ViewEngine : NeutralEngine {
    // Keeps a text that the view paints, and has it painted again.
    static void Show(WkeViewHandle handle, std::wstring View::*field, const std::wstring& text) {
        View* view = ViewOf(handle);
        if (!view) return;
        view->*field = text;
        if (view->window) InvalidateRect(view->window, nullptr, TRUE);
    }

    static void Trace(const char* name) {
        if (g_fault && g_faultEntry == name) {
            const int fault = g_fault;
            g_fault = 0;
            Append(Format(L"fault %d inside %hs", fault, name));
            if (fault == kFaultThrow) throw std::runtime_error(std::string("the engine failed inside ") + name);
            View* view = g_faultView ? ViewOf(g_faultView) : g_views.empty() ? nullptr : g_views.back().get();
            if (fault == kFaultDestroy && view && view->window) DestroyWindow(view->window);
        }
        for (const char* implemented : kImplemented)
            if (std::strcmp(name, implemented) == 0) return;
        Append(Format(L"%hs", name));
    }

    static std::int32_t wkeGetVersion() { return 1; }

    static WkeViewHandle wkeCreateWebWindow(wkeWindowType type, HWND parent, std::int32_t x, std::int32_t y,
                                            std::int32_t width, std::int32_t height) {
        Append(Format(L"wkeCreateWebWindow type=%d parent=<%p> x=%d y=%d w=%d h=%d", static_cast<int>(type), parent,
                      x, y, width, height));
        if (g_failCreate) return nullptr;
        static const ATOM atom = [] {
            WNDCLASSW wc{};
            wc.lpfnWndProc = EngineWindowProc;
            wc.hInstance = ThisModule();
            wc.hCursor = LoadCursorW(nullptr, IDC_ARROW);
            wc.lpszClassName = L"ViewEngineWindow";
            return RegisterClassW(&wc);
        }();
        (void)atom;
        auto view = std::make_unique<View>();
        HWND window = CreateWindowExW(0, L"ViewEngineWindow", L"", (parent ? WS_CHILD : WS_POPUP) | WS_CLIPSIBLINGS,
                                      x, y, width, height, parent, nullptr, ThisModule(), nullptr);
        if (!window) return nullptr;
        view->window = window;
        SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(view.get()));
        g_views.push_back(std::move(view));
        return reinterpret_cast<WkeViewHandle>(g_views.back().get());
    }

    static void wkeDestroyWebWindow(WkeViewHandle handle) {
        Append(L"wkeDestroyWebWindow");
        if (g_keepWindow) return;
        if (View* view = ViewOf(handle); view && view->window) DestroyWindow(view->window);
    }

    static HWND wkeGetWindowHandle(WkeViewHandle handle) {
        Append(L"wkeGetWindowHandle");
        return g_noWindowHandle || !handle ? nullptr : ViewOf(handle)->window;
    }

    static void wkeSetUserAgentW(WkeViewHandle, const wchar_t* userAgent) {
        Append(L"wkeSetUserAgentW " + Text(userAgent));
    }
    static void wkeLoadURLW(WkeViewHandle handle, const wchar_t* url) {
        Append(L"wkeLoadURLW " + Text(url));
        Show(handle, &View::url, Text(url));
    }
    static void wkeLoadW(WkeViewHandle, const wchar_t* str) { Append(L"wkeLoadW " + Text(str)); }
    static void wkeLoadFileW(WkeViewHandle, const wchar_t* name) { Append(L"wkeLoadFileW " + Text(name)); }
    static void wkeLoadHTMLW(WkeViewHandle, const wchar_t* html) { Append(L"wkeLoadHTMLW " + Text(html)); }

    static void wkeShowWindow(WkeViewHandle handle, bool show) {
        Append(Format(L"wkeShowWindow %d", show ? 1 : 0));
        if (View* view = ViewOf(handle); view && view->window) ShowWindow(view->window, show ? SW_SHOW : SW_HIDE);
    }

    static void wkeMoveWindow(WkeViewHandle handle, std::int32_t x, std::int32_t y, std::int32_t w, std::int32_t h) {
        Append(Format(L"wkeMoveWindow %d %d %d %d", x, y, w, h));
        if (View* view = ViewOf(handle); view && view->window) MoveWindow(view->window, x, y, w, h, TRUE);
    }

    static jsValue wkeRunJSW(WkeViewHandle handle, const wchar_t* script) {
        Append(L"wkeRunJSW " + Text(script));
        for (WkeViewHandle calling : g_callingViews)
            if (calling == handle) {
                Append(L"nested wkeRunJSW");
                break;
            }
        Show(handle, &View::lastScript, Text(script));
        if (g_runHook) g_runHook(handle, script);
        return g_scriptResult;
    }

    static JScriptHandle wkeGlobalExec(WkeViewHandle) { return reinterpret_cast<JScriptHandle>(0x5150); }
    static bool wkeCanGoBack(WkeViewHandle) { return true; }
    static bool wkeGoBack(WkeViewHandle) { return true; }
    static bool wkeCanGoForward(WkeViewHandle) { return true; }
    static bool wkeGoForward(WkeViewHandle) { return true; }
    static bool wkeIsAwake(WkeViewHandle) { return true; }

    static void wkeSetCookieEnabled(WkeViewHandle, bool enable) {
        Append(Format(L"wkeSetCookieEnabled %d", enable ? 1 : 0));
    }

    static void wkeSetZoomFactor(WkeViewHandle, float factor) {
        Append(Format(L"wkeSetZoomFactor %g", static_cast<double>(factor)));
    }

    static void wkeJSBindFunction(const char* name, jsNativeFunction fn, std::uint32_t argCount) {
        Append(Format(L"wkeJSBindFunction %hs %u", name ? name : "(null)", static_cast<unsigned>(argCount)));
        if (name) g_bound[name] = fn;
    }

    static std::int32_t wkeJSParamCount(JScriptHandle es) {
        return es ? static_cast<std::int32_t>(StateOf(es)->args.size()) : 0;
    }

    static wkeJSType wkeJSParamType(JScriptHandle es, std::int32_t argIdx) {
        Append(Format(L"wkeJSParamType %d", argIdx));
        const ScriptValue* value = ValueOf(ArgumentOf(es, argIdx));
        return static_cast<wkeJSType>(value ? value->type : JSTYPE_UNDEFINED);
    }

    static jsValue wkeJSParam(JScriptHandle es, std::int32_t argIdx) {
        Append(Format(L"wkeJSParam %d", argIdx));
        return ArgumentOf(es, argIdx);
    }

    static double wkeJSToDouble(JScriptHandle, jsValue v) {
        const ScriptValue* value = ValueOf(v);
        return value ? value->number : 0;
    }

    static bool wkeJSToBool(JScriptHandle, jsValue v) {
        const ScriptValue* value = ValueOf(v);
        return value && value->truth;
    }

    static const wchar_t* wkeJSToTempStringW(JScriptHandle, jsValue v) {
        const ScriptValue* value = ValueOf(v);
        return value ? value->text.c_str() : L"";
    }

    static jsValue wkeJSStringW(JScriptHandle, const wchar_t* str) {
        Append(L"wkeJSStringW " + Text(str));
        return MakeValue({JSTYPE_STRING, 0, false, Text(str)});
    }

    static WkeViewHandle wkeJSGetWebView(JScriptHandle es) { return es ? StateOf(es)->view : nullptr; }

    static bool wkeRepaintAllNeeded() {
        ++g_repaints;
        return true;
    }

    static const wchar_t* wkeGetStringW(wkeString string) {
        Append(L"wkeGetStringW");
        return string ? FromHandle(string)->text.c_str() : nullptr;
    }

    static void wkeSetStringW(wkeString string, const wchar_t* str, std::size_t len) {
        Append(Format(L"wkeSetStringW %ls len=%d", str ? str : L"(null)", static_cast<int>(len)));
        if (string) FromHandle(string)->text.assign(str ? str : L"", str ? len : 0);
    }

#define VIEW_ENGINE_SUBSCRIBE(entry, field, type)                              \
    static void entry(WkeViewHandle handle, type callback, void* param) {      \
        if (View* view = ViewOf(handle)) Subscribe(#entry, view->field, callback, param); \
    }
    VIEW_ENGINE_SUBSCRIBE(wkeOnTitleChanged, titleChanged, wkeTitleChangedCallback)
    VIEW_ENGINE_SUBSCRIBE(wkeOnURLChanged, urlChanged, wkeURLChangedCallback)
    VIEW_ENGINE_SUBSCRIBE(wkeOnAlertBox, alertBox, wkeAlertBoxCallback)
    VIEW_ENGINE_SUBSCRIBE(wkeOnConfirmBox, confirmBox, wkeConfirmBoxCallback)
    VIEW_ENGINE_SUBSCRIBE(wkeOnPromptBox, promptBox, wkePromptBoxCallback)
    VIEW_ENGINE_SUBSCRIBE(wkeOnNavigation, navigation, wkeNavigationCallback)
    VIEW_ENGINE_SUBSCRIBE(wkeOnLoadingFinish, loadingFinish, wkeLoadingFinishCallback)
    VIEW_ENGINE_SUBSCRIBE(wkeOnWindowClosing, windowClosing, wkeWindowClosingCallback)
    VIEW_ENGINE_SUBSCRIBE(wkeOnWindowDestroy, windowDestroy, wkeWindowDestroyCallback)
    VIEW_ENGINE_SUBSCRIBE(wkeOnConsoleMessage, consoleMessage, wkeConsoleMessageCallback)
#undef VIEW_ENGINE_SUBSCRIBE
};

WKE_DEFINE_EXPORTS(ViewEngine)

extern "C" {

int ViewEngineLogCount() { return static_cast<int>(g_log.size()); }

const wchar_t* ViewEngineLogLine(int index) {
    return index >= 0 && index < static_cast<int>(g_log.size()) ? g_log[static_cast<std::size_t>(index)].c_str()
                                                                 : nullptr;
}

void ViewEngineLogClear() { g_log.clear(); }

void ViewEngineNote(const wchar_t* line) { Append(Text(line)); }

int ViewEngineRepaintCount() { return g_repaints; }

void ViewEngineSetFailCreate(int fail) { g_failCreate = fail != 0; }

void ViewEngineSetNoWindowHandle(int on) { g_noWindowHandle = on != 0; }

void ViewEngineSetKeepWindow(int on) { g_keepWindow = on != 0; }

void ViewEngineSetScriptResult(jsValue value) { g_scriptResult = value; }

int ViewEngineLiveViews() {
    int live = 0;
    for (const auto& view : g_views) live += view->alive ? 1 : 0;
    return live;
}

WkeViewHandle ViewEngineLastView() {
    return g_views.empty() ? nullptr : reinterpret_cast<WkeViewHandle>(g_views.back().get());
}

HWND ViewEngineWindowOf(WkeViewHandle handle) {
    return handle ? ViewOf(handle)->window : nullptr;
}

jsValue ViewEngineCallBound(WkeViewHandle view, const char* name, const ViewEngineArg* args, int count) {
    const auto bound = g_bound.find(name ? name : "");
    if (bound == g_bound.end() || !bound->second) return 0;
    ExecState state{view, {}};
    for (int i = 0; i < count; ++i)
        state.args.push_back(MakeValue({args[i].type, args[i].number, args[i].truth != 0, Text(args[i].text)}));
    Append(Format(L"call %hs", name));
    g_callingViews.push_back(view);
    const jsValue result = bound->second(reinterpret_cast<JScriptHandle>(&state));
    g_callingViews.pop_back();
    return result;
}

void ViewEngineSetRunHook(ViewEngineRunHook hook) { g_runHook = hook; }

void ViewEngineForgetValues() { g_values.clear(); }

void ViewEngineSetFault(const char* entry, WkeViewHandle view, int fault) {
    g_faultEntry = entry ? entry : "";
    g_faultView = view;
    g_fault = entry ? fault : 0;
}

void ViewEngineSetNullStrings(int on) { g_nullStringsOn = on != 0; }

void ViewEngineDestroyLater(WkeViewHandle handle, unsigned ms) {
    if (View* view = ViewOf(handle); view && view->window) SetTimer(view->window, kDestroyTimer, ms, nullptr);
}

const wchar_t* ViewEngineStringOf(jsValue v) {
    const ScriptValue* value = ValueOf(v);
    return value && value->type == JSTYPE_STRING ? value->text.c_str() : nullptr;
}

jsNativeFunction ViewEngineBoundFunction(const char* name) {
    const auto bound = g_bound.find(name ? name : "");
    return bound == g_bound.end() ? nullptr : bound->second;
}

void ViewEngineFireTitleChanged(WkeViewHandle handle, const wchar_t* title) {
    Append(L"fire title " + Text(title));
    View* view = ViewOf(handle);
    EngineString text{Text(title)};
    if (view && view->titleChanged.callback) view->titleChanged.callback(handle, view->titleChanged.param, Handle(text));
}

void ViewEngineFireURLChanged(WkeViewHandle handle, const wchar_t* url) {
    Append(L"fire url " + Text(url));
    View* view = ViewOf(handle);
    EngineString text{Text(url)};
    if (view && view->urlChanged.callback) view->urlChanged.callback(handle, view->urlChanged.param, Handle(text));
}

void ViewEngineFireAlertBox(WkeViewHandle handle, const wchar_t* msg) {
    Append(L"fire alert " + Text(msg));
    View* view = ViewOf(handle);
    EngineString text{Text(msg)};
    if (view && view->alertBox.callback) view->alertBox.callback(handle, view->alertBox.param, Handle(text));
}

int ViewEngineFireConfirmBox(WkeViewHandle handle, const wchar_t* msg) {
    Append(L"fire confirm " + Text(msg));
    View* view = ViewOf(handle);
    EngineString text{Text(msg)};
    if (!view || !view->confirmBox.callback) return -1;
    return view->confirmBox.callback(handle, view->confirmBox.param, Handle(text)) ? 1 : 0;
}

int ViewEngineFirePromptBox(WkeViewHandle handle, const wchar_t* msg,
                                                  const wchar_t* defaultResult, const wchar_t* initialResult) {
    Append(L"fire prompt " + Text(msg));
    View* view = ViewOf(handle);
    EngineString message{Text(msg)};
    EngineString defaultText{Text(defaultResult)};
    EngineString result{Text(initialResult)};
    int answer = -1;
    if (view && view->promptBox.callback)
        answer = view->promptBox.callback(handle, view->promptBox.param, Handle(message), Handle(defaultText),
                                          Handle(result))
                     ? 1
                     : 0;
    g_lastPromptResult = result.text;
    return answer;
}

const wchar_t* ViewEngineLastPromptResult() { return g_lastPromptResult.c_str(); }

int ViewEngineFireNavigation(WkeViewHandle handle, int navigationType, const wchar_t* url) {
    Append(L"fire navigation " + Text(url));
    View* view = ViewOf(handle);
    EngineString text{Text(url)};
    if (!view || !view->navigation.callback) return -1;
    return view->navigation.callback(handle, view->navigation.param, static_cast<wkeNavigationType>(navigationType),
                                     Handle(text))
               ? 1
               : 0;
}

void ViewEngineFireLoadingFinish(WkeViewHandle handle, const wchar_t* url, int result,
                                                       const wchar_t* reason) {
    Append(L"fire loading-finish " + Text(url));
    View* view = ViewOf(handle);
    EngineString urlText{Text(url)};
    EngineString reasonText{Text(reason)};
    if (view && view->loadingFinish.callback)
        view->loadingFinish.callback(handle, view->loadingFinish.param, Handle(urlText),
                                     static_cast<wkeLoadingResult>(result), Handle(reasonText));
}

int ViewEngineFireWindowClosing(WkeViewHandle handle) {
    Append(L"fire window-closing");
    View* view = ViewOf(handle);
    if (!view || !view->windowClosing.callback) return -1;
    return view->windowClosing.callback(handle, view->windowClosing.param) ? 1 : 0;
}

void ViewEngineFireWindowDestroy(WkeViewHandle handle) {
    Append(L"fire window-destroy");
    if (View* view = ViewOf(handle); view && view->window) DestroyWindow(view->window);
}

void ViewEngineFireConsoleMessage(WkeViewHandle handle, const wchar_t* msg, const wchar_t* url,
                                                        int line) {
    Append(L"fire console " + Text(msg));
    View* view = ViewOf(handle);
    EngineString message{Text(msg)};
    EngineString urlText{Text(url)};
    wkeConsoleMessage record{};
    record.Source = WKE_MESSAGE_SOURCE_CONSOLE_API;
    record.Type_ = WKE_MESSAGE_TYPE_LOG;
    record.Level = WKE_MESSAGE_LEVEL_LOG;
    record.Message_ = Handle(message);
    record.Url = Handle(urlText);
    record.LineNumber = line;
    if (view && view->consoleMessage.callback)
        view->consoleMessage.callback(handle, view->consoleMessage.param, &record);
}

}  // extern "C"
