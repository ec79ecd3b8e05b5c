// The view, window, loading, painting and input entries: a stale or null view
// handle gets the neutral result, never a crash.
#include "engine/api/Guard.h"
#include "engine/api/PelliumEngine.h"
#include "engine/net/Loader.h"
#include "engine/platform/Requests.h"
#include "engine/platform/Storage.h"
#include "engine/view/EngineString.h"
#include "engine/view/WebView.h"

#include <cstring>

using pellium::api::Guarded;
using pellium::view::EngineString;
using pellium::view::FromAnsi;
using pellium::view::LoadState;
using pellium::view::ToAnsi;
using pellium::view::WebView;

namespace {

// Resolves the handle with WebView::FromHandle and calls f on the view, all inside Guarded<T>. A
// handle that resolves to no view gives T{} (false, 0, nullptr or a zeroed struct), or nothing
// when T is void. Entries that return a value must name T explicitly, because the default is void.
template <class T = void, class F>
T WithView(WkeViewHandle handle, F&& f) {
    return Guarded<T>([&]() -> T {
        if (WebView* view = WebView::FromHandle(handle)) return f(*view);
        if constexpr (std::is_void_v<T>)
            return;
        else
            return T{};
    });
}

// A null wide pointer becomes an empty string, so the view methods called after it never receive
// null.
std::wstring Wide(const wchar_t* s) { return s ? std::wstring(s) : std::wstring(); }

// Text kept for the narrow entries that return a pointer: valid until the next such call.
std::string g_narrowResult;

// Converts to ANSI and stores the result in the one global buffer, then returns that buffer. The
// pointer stays valid only until the next call to Narrow. Every caller, for every view, shares
// this single buffer.
const char* Narrow(const std::wstring& text) {
    g_narrowResult = ToAnsi(text);
    return g_narrowResult.c_str();
}

// Set by wkeInitialize and wkeInitializeEx, and cleared as the last step of wkeFinalize.
bool g_initialized = false;

}  // namespace

// ---------------------------------------------------------------- library

void PelliumEngine::wkeInitialize() { g_initialized = true; }
// The settings argument is not read; only the flag is set.
void PelliumEngine::wkeInitializeEx(const wkeSettings*) { g_initialized = true; }
void PelliumEngine::wkeConfigure(const wkeSettings*) {}

// Views are destroyed before any service is shut down. After that the loader, the script request
// workers and the local storage writer stop, in that order. The flag is cleared only once every
// shutdown call has returned.
void PelliumEngine::wkeFinalize() {
    Guarded<void>([] {
        WebView::DestroyAll();
        // Workers run code of this library: none may outlive it.
        pellium::net::Loader::Instance().Shutdown();
        // Workers of requests from script that were still on the network, and
        // localStorage's writer with the last changes.
        pellium::platform::RequestService::Shutdown();
        pellium::platform::LocalStorage::Instance().Shutdown();
        g_initialized = false;
    });
}

// Repaints each view that needs it. The bool that RepaintAllNeeded returns is dropped here;
// wkeRepaintAllNeeded passes it on instead.
void PelliumEngine::wkeUpdate() { Guarded<void>([] { WebView::RepaintAllNeeded(); }); }
std::int32_t PelliumEngine::wkeGetVersion() { return 0x00010000; }
const char* PelliumEngine::wkeGetVersionString() { return "Pellium 0.1"; }

// ---------------------------------------------------------------- views

WkeViewHandle PelliumEngine::wkeCreateWebView() {
    // Creates a view that has no window of its own. If creation fails, the caller gets a null
    // handle.
    return Guarded<WkeViewHandle>([] {
        WebView* v = WebView::CreateWindowless();
        return v ? v->Handle() : nullptr;
    });
}

// A null name gives null without a lookup. Otherwise the result is the handle of the view that
// FromName finds, or null if it finds none.
WkeViewHandle PelliumEngine::wkeGetWebView(const char* name) {
    return Guarded<WkeViewHandle>([&]() -> WkeViewHandle {
        if (!name) return nullptr;
        WebView* v = WebView::FromName(name);
        return v ? v->Handle() : nullptr;
    });
}

// Does the same as wkeDestroyWebWindow: both call Destroy, whether the view is windowed or not.
void PelliumEngine::wkeDestroyWebView(WkeViewHandle webView) {
    WithView(webView, [](WebView& v) { v.Destroy(); });
}

// Returns a pointer into the view's own name string. It is usable only while the view lives and
// its name stays the same. A bad handle gives nullptr.
const char* PelliumEngine::wkeGetName(WkeViewHandle webView) {
    return WithView<const char*>(webView, [](WebView& v) { return v.Name().c_str(); });
}

// A null name is stored as an empty name.
void PelliumEngine::wkeSetName(WkeViewHandle webView, const char* name) {
    WithView(webView, [&](WebView& v) { v.SetName(name ? name : ""); });
}

bool PelliumEngine::wkeIsTransparent(WkeViewHandle webView) {
    return WithView<bool>(webView, [](WebView& v) { return v.Transparent(); });
}

void PelliumEngine::wkeSetTransparent(WkeViewHandle webView, bool transparent) {
    WithView(webView, [&](WebView& v) { v.SetTransparent(transparent); });
}

void PelliumEngine::wkeSetUserAgent(WkeViewHandle webView, const char* userAgent) {
    // FromAnsi converts the narrow text before it is stored. The wide entry below stores its text
    // unchanged, with null read as empty.
    WithView(webView, [&](WebView& v) { v.SetUserAgent(FromAnsi(userAgent)); });
}

void PelliumEngine::wkeSetUserAgentW(WkeViewHandle webView, const wchar_t* userAgent) {
    WithView(webView, [&](WebView& v) { v.SetUserAgent(Wide(userAgent)); });
}

// ---------------------------------------------------------------- loading

void PelliumEngine::wkeLoadURL(WkeViewHandle webView, const char* url) { wkeLoadURLW(webView, FromAnsi(url).c_str()); }

// A null or empty URL is ignored, so the view keeps whatever page it has.
void PelliumEngine::wkeLoadURLW(WkeViewHandle webView, const wchar_t* url) {
    WithView(webView, [&](WebView& v) {
        if (url && *url) v.LoadUrl(url);
    });
}

// Only the URL is converted to wide text; the post body bytes are passed on unchanged.
void PelliumEngine::wkePostURL(WkeViewHandle webView, const char* url, const char* postData, std::int32_t postLen) {
    wkePostURLW(webView, FromAnsi(url).c_str(), postData, postLen);
}

void PelliumEngine::wkePostURLW(WkeViewHandle webView, const wchar_t* url, const char* postData, std::int32_t postLen) {
    WithView(webView, [&](WebView& v) {
        // Without a URL nothing is posted.
        if (!url || !*url) return;
        // The length is the caller's; the data is text, so it is never read past its end.
        std::size_t len = postData && postLen > 0 ? strnlen(postData, static_cast<std::size_t>(postLen)) : 0;
        // A null postData or a length of zero or less sends an empty body. Example: postLen 10
        // with "a=1" gives len 3, because strnlen stops at the terminator.
        v.PostUrl(url, std::string(postData ? postData : "", len));
    });
}

// The HTML text is converted from UTF-8 to UTF-16 in two passes before it is loaded; null HTML
// loads as an empty page.
void PelliumEngine::wkeLoadHTML(WkeViewHandle webView, const char* html) {
    // Narrow HTML is UTF-8, as pages are.
    WithView(webView, [&](WebView& v) {
        std::string bytes = html ? html : "";
        // The first pass has no output buffer and only returns the UTF-16 length. It returns 0 for
        // empty input or for a conversion that fails, and then the page is loaded with empty text.
        const int n = MultiByteToWideChar(CP_UTF8, 0, bytes.data(), static_cast<int>(bytes.size()), nullptr, 0);
        std::wstring text(n > 0 ? n : 0, L'\0');
        // The second pass fills exactly n characters. No terminator is counted, because the input
        // length was passed explicitly.
        if (n > 0) MultiByteToWideChar(CP_UTF8, 0, bytes.data(), static_cast<int>(bytes.size()), text.data(), n);
        v.LoadHtml(std::move(text));
    });
}

void PelliumEngine::wkeLoadHTMLW(WkeViewHandle webView, const wchar_t* html) {
    // Null HTML loads as an empty page.
    WithView(webView, [&](WebView& v) { v.LoadHtml(Wide(html)); });
}

void PelliumEngine::wkeLoadFile(WkeViewHandle webView, const char* fileName) {
    wkeLoadFileW(webView, FromAnsi(fileName).c_str());
}

void PelliumEngine::wkeLoadFileW(WkeViewHandle webView, const wchar_t* fileName) {
    WithView(webView, [&](WebView& v) {
        // A file name goes to LoadUrl unchanged, by the same path as an address; null or empty
        // names are ignored.
        if (fileName && *fileName) v.LoadUrl(fileName);
    });
}

void PelliumEngine::wkeLoad(WkeViewHandle webView, const char* str) { wkeLoadW(webView, FromAnsi(str).c_str()); }

void PelliumEngine::wkeLoadW(WkeViewHandle webView, const wchar_t* str) {
    // Markup is shown as it is; anything else is an address or a path.
    WithView(webView, [&](WebView& v) {
        const std::wstring s = Wide(str);
        // Leading spaces, tabs and line breaks are skipped. A string that is empty or made only of
        // these loads nothing.
        const auto first = s.find_first_not_of(L" \t\r\n");
        if (first == std::wstring::npos) return;
        if (s[first] == L'<')
            v.LoadHtml(s);
        else
            v.LoadUrl(s);
    });
}

bool PelliumEngine::wkeIsLoading(WkeViewHandle webView) {
    // These three tests each compare against one state. A bad handle gives false for all of them.
    return WithView<bool>(webView, [](WebView& v) { return v.State() == LoadState::Loading; });
}

bool PelliumEngine::wkeIsLoadingSucceeded(WkeViewHandle webView) {
    return WithView<bool>(webView, [](WebView& v) { return v.State() == LoadState::Succeeded; });
}

bool PelliumEngine::wkeIsLoadingFailed(WkeViewHandle webView) {
    return WithView<bool>(webView, [](WebView& v) { return v.State() == LoadState::Failed; });
}

bool PelliumEngine::wkeIsLoadingCompleted(WkeViewHandle webView) {
    return WithView<bool>(webView, [](WebView& v) {
        // Completed means any end state: succeeded, failed or canceled. Loading, and any other
        // state, gives false.
        return v.State() == LoadState::Succeeded || v.State() == LoadState::Failed || v.State() == LoadState::Canceled;
    });
}

bool PelliumEngine::wkeIsDocumentReady(WkeViewHandle webView) {
    return WithView<bool>(webView, [](WebView& v) { return v.DocumentReady(); });
}

void PelliumEngine::wkeStopLoading(WkeViewHandle webView) {
    WithView(webView, [](WebView& v) { v.StopLoading(); });
}

void PelliumEngine::wkeReload(WkeViewHandle webView) {
    WithView(webView, [](WebView& v) { v.Reload(); });
}

const char* PelliumEngine::wkeGetTitle(WkeViewHandle webView) {
    // Returns a pointer into the view's own ANSI title. It stays valid while the view lives and
    // its title does not change.
    return WithView<const char*>(webView, [](WebView& v) { return v.TitleAnsi().c_str(); });
}

const wchar_t* PelliumEngine::wkeGetTitleW(WkeViewHandle webView) {
    return WithView<const wchar_t*>(webView, [](WebView& v) { return v.Title().c_str(); });
}

bool PelliumEngine::wkeCanGoBack(WkeViewHandle webView) {
    return WithView<bool>(webView, [](WebView& v) { return v.CanGoBack(); });
}

bool PelliumEngine::wkeGoBack(WkeViewHandle webView) {
    return WithView<bool>(webView, [](WebView& v) { return v.GoBack(); });
}

bool PelliumEngine::wkeCanGoForward(WkeViewHandle webView) {
    return WithView<bool>(webView, [](WebView& v) { return v.CanGoForward(); });
}

bool PelliumEngine::wkeGoForward(WkeViewHandle webView) {
    return WithView<bool>(webView, [](WebView& v) { return v.GoForward(); });
}

const wchar_t* PelliumEngine::wkeGetCookieW(WkeViewHandle webView) {
    return WithView<const wchar_t*>(webView, [](WebView& v) { return v.CookieText().c_str(); });
}

const char* PelliumEngine::wkeGetCookie(WkeViewHandle webView) {
    // The narrow cookie text is written to the shared buffer. The next call of any entry that uses
    // Narrow overwrites it.
    return WithView<const char*>(webView, [](WebView& v) { return Narrow(v.CookieText()); });
}

void PelliumEngine::wkeSetCookieEnabled(WkeViewHandle webView, bool enable) {
    WithView(webView, [&](WebView& v) { v.SetCookieEnabled(enable); });
}

bool PelliumEngine::wkeIsCookieEnabled(WkeViewHandle webView) {
    return WithView<bool>(webView, [](WebView& v) { return v.CookieEnabled(); });
}

// ---------------------------------------------------------------- size and painting

void PelliumEngine::wkeResize(WkeViewHandle webView, std::int32_t w, std::int32_t h) {
    WithView(webView, [&](WebView& v) { v.Resize(w, h); });
}

std::int32_t PelliumEngine::wkeGetWidth(WkeViewHandle webView) {
    return WithView<std::int32_t>(webView, [](WebView& v) { return v.Width(); });
}

std::int32_t PelliumEngine::wkeGetHeight(WkeViewHandle webView) {
    return WithView<std::int32_t>(webView, [](WebView& v) { return v.Height(); });
}

std::int32_t PelliumEngine::wkeGetContentWidth(WkeViewHandle webView) {
    return WithView<std::int32_t>(webView, [](WebView& v) { return v.ContentWidth(); });
}

std::int32_t PelliumEngine::wkeGetContentHeight(WkeViewHandle webView) {
    return WithView<std::int32_t>(webView, [](WebView& v) { return v.ContentHeight(); });
}

void PelliumEngine::wkeSetDirty(WkeViewHandle webView, bool dirty) {
    WithView(webView, [&](WebView& v) { v.SetDirty(dirty); });
}

bool PelliumEngine::wkeIsDirty(WkeViewHandle webView) {
    return WithView<bool>(webView, [](WebView& v) { return v.Dirty(); });
}

void PelliumEngine::wkeAddDirtyArea(WkeViewHandle webView, std::int32_t x, std::int32_t y, std::int32_t w,
                                    std::int32_t h) {
    // The rectangle is passed to the view unchanged, with no checks here.
    WithView(webView, [&](WebView& v) { v.AddDirtyArea(x, y, w, h); });
}

void PelliumEngine::wkeLayoutIfNeeded(WkeViewHandle webView) {
    WithView(webView, [](WebView& v) { v.LayoutIfNeeded(); });
}

void PelliumEngine::wkePaint(WkeViewHandle webView, void* bits, std::int32_t bufWid, std::int32_t bufHei,
                             std::int32_t xDst, std::int32_t yDst, std::int32_t w, std::int32_t h, std::int32_t xSrc,
                             std::int32_t ySrc, bool bCopyAlpha) {
    // Every buffer and rectangle argument goes to PaintTo unchanged.
    WithView(webView, [&](WebView& v) { v.PaintTo(bits, bufWid, bufHei, xDst, yDst, w, h, xSrc, ySrc, bCopyAlpha); });
}

void PelliumEngine::wkeRepaintIfNeeded(WkeViewHandle webView) {
    WithView(webView, [](WebView& v) { v.RepaintIfNeeded(); });
}

HDC PelliumEngine::wkeGetViewDC(WkeViewHandle webView) {
    // A bad handle gives a null HDC.
    return WithView<HDC>(webView, [](WebView& v) { return v.ViewDC(); });
}

void PelliumEngine::wkeSetRepaintInterval(WkeViewHandle webView, std::int32_t ms) {
    WithView(webView, [&](WebView& v) { v.SetRepaintInterval(ms); });
}

std::int32_t PelliumEngine::wkeGetRepaintInterval(WkeViewHandle webView) {
    return WithView<std::int32_t>(webView, [](WebView& v) { return v.RepaintInterval(); });
}

bool PelliumEngine::wkeRepaintIfNeededAfterInterval(WkeViewHandle webView) {
    // The bool is the view's own report; a bad handle gives false.
    return WithView<bool>(webView, [](WebView& v) { return v.RepaintIfNeededAfterInterval(); });
}

bool PelliumEngine::wkeRepaintAllNeeded() { return Guarded<bool>([] { return WebView::RepaintAllNeeded(); }); }

// Returns false when the loop ended on WM_QUIT and true when it ended because *quit became true.
bool PelliumEngine::wkeRunMessageLoop(bool* quit) {
    // Runs until *quit turns true (set by a handler inside the loop) or WM_QUIT arrives.
    return Guarded<bool>([&] {
        MSG msg;
        // quit may be null; in that case only WM_QUIT ends the loop.
        while (!(quit && *quit)) {
            // When the queue is empty, views needing a repaint are repainted. *quit is then
            // checked again, so a quit set during the repaint ends the loop before the wait.
            if (!PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
                WebView::RepaintAllNeeded();
                if (quit && *quit) break;
                // Waits up to 20 ms or until input arrives, so repaints continue even when no
                // messages come.
                MsgWaitForMultipleObjects(0, nullptr, FALSE, 20, QS_ALLINPUT);
                continue;
            }
            // WM_QUIT is posted again with its exit code so that an outer loop also sees it.
            if (msg.message == WM_QUIT) {
                PostQuitMessage(static_cast<int>(msg.wParam));  // the caller's loop ends too
                return false;
            }
            TranslateMessage(&msg);
            DispatchMessageW(&msg);
        }
        return true;
    });
}

void PelliumEngine::wkeSetZoomFactor(WkeViewHandle webView, float factor) {
    WithView(webView, [&](WebView& v) { v.SetZoom(factor); });
}

float PelliumEngine::wkeGetZoomFactor(WkeViewHandle webView) {
    return WithView<float>(webView, [](WebView& v) { return v.Zoom(); });
}

void PelliumEngine::wkeSetMediaVolume(WkeViewHandle webView, float volume) {
    WithView(webView, [&](WebView& v) { v.SetMediaVolume(volume); });
}

float PelliumEngine::wkeGetMediaVolume(WkeViewHandle webView) {
    return WithView<float>(webView, [](WebView& v) { return v.MediaVolume(); });
}

void PelliumEngine::wkeSleep(WkeViewHandle webView) {
    // Sleep and wake only change the view's Awake flag.
    WithView(webView, [](WebView& v) { v.SetAwake(false); });
}

void PelliumEngine::wkeWake(WkeViewHandle webView) {
    WithView(webView, [](WebView& v) { v.SetAwake(true); });
}

bool PelliumEngine::wkeIsAwake(WkeViewHandle webView) {
    return WithView<bool>(webView, [](WebView& v) { return v.Awake(); });
}

void PelliumEngine::wkeSetEditable(WkeViewHandle webView, bool editable) {
    WithView(webView, [&](WebView& v) { v.SetEditable(editable); });
}

// ---------------------------------------------------------------- input

bool PelliumEngine::wkeFireMouseEvent(WkeViewHandle webView, std::int32_t message, std::int32_t x, std::int32_t y,
                                      std::int32_t flags) {
    return WithView<bool>(webView, [&](WebView& v) {
        // message and flags are passed on as Windows message and key-state values, converted to
        // UINT.
        return v.FireMouse(static_cast<UINT>(message), x, y, static_cast<UINT>(flags));
    });
}

// Every argument is ignored and the result is always false.
bool PelliumEngine::wkeFireContextMenuEvent(WkeViewHandle, std::int32_t, std::int32_t, std::int32_t) {
    return false;  // no context menu
}

bool PelliumEngine::wkeFireMouseWheelEvent(WkeViewHandle webView, std::int32_t x, std::int32_t y, std::int32_t delta,
                                           std::int32_t flags) {
    return WithView<bool>(webView, [&](WebView& v) { return v.FireWheel(x, y, delta, static_cast<UINT>(flags)); });
}

// The trailing unnamed bool is ignored by all three key entries. Key up, key down and key press
// become WM_KEYUP, WM_KEYDOWN and WM_CHAR.
bool PelliumEngine::wkeFireKeyUpEvent(WkeViewHandle webView, std::int32_t virtualKeyCode, std::int32_t flags, bool) {
    return WithView<bool>(webView, [&](WebView& v) { return v.FireKey(WM_KEYUP, virtualKeyCode, flags); });
}

bool PelliumEngine::wkeFireKeyDownEvent(WkeViewHandle webView, std::int32_t virtualKeyCode, std::int32_t flags,
                                        bool) {
    return WithView<bool>(webView, [&](WebView& v) { return v.FireKey(WM_KEYDOWN, virtualKeyCode, flags); });
}

bool PelliumEngine::wkeFireKeyPressEvent(WkeViewHandle webView, std::int32_t charCode, std::int32_t flags, bool) {
    // For WM_CHAR the character code takes the place of the virtual key code.
    return WithView<bool>(webView, [&](WebView& v) { return v.FireKey(WM_CHAR, charCode, flags); });
}

void PelliumEngine::wkeSetFocus(WkeViewHandle webView) {
    WithView(webView, [](WebView& v) { v.SetFocus(); });
}

void PelliumEngine::wkeKillFocus(WkeViewHandle webView) {
    WithView(webView, [](WebView& v) { v.KillFocus(); });
}

wkeRect PelliumEngine::wkeGetCaretRect(WkeViewHandle webView) {
    // A bad handle gives a value-initialized wkeRect, with every field zero.
    return WithView<wkeRect>(webView, [](WebView& v) { return v.CaretRect(); });
}

// ---------------------------------------------------------------- script of a view

jsValue PelliumEngine::wkeRunJS(WkeViewHandle webView, const char* script) {
    return wkeRunJSW(webView, FromAnsi(script).c_str());
}

jsValue PelliumEngine::wkeRunJSW(WkeViewHandle webView, const wchar_t* script) {
    // A null script runs as empty text. A bad handle gives a value-initialized jsValue.
    return WithView<jsValue>(webView, [&](WebView& v) { return v.RunJS(Wide(script)); });
}

JScriptHandle PelliumEngine::wkeGlobalExec(WkeViewHandle webView) {
    return WithView<JScriptHandle>(webView, [](WebView& v) { return v.GlobalExec(); });
}

// ---------------------------------------------------------------- strings

const char* PelliumEngine::wkeGetString(wkeString string) {
    // The narrow copy is stored in the EngineString itself, so the pointer lasts until the next
    // wkeGetString on the same string. A handle that From does not recognize gives a static empty
    // string.
    return Guarded<const char*>([&]() -> const char* {
        EngineString* s = EngineString::From(string);
        if (!s) return "";
        s->narrow = ToAnsi(s->text);
        return s->narrow.c_str();
    });
}

const wchar_t* PelliumEngine::wkeGetStringW(wkeString string) {
    // Returns a pointer into the string's own text, which is valid until that text is set again.
    EngineString* s = EngineString::From(string);
    return s ? s->text.c_str() : L"";
}

void PelliumEngine::wkeSetString(wkeString string, const char* str, std::size_t len) {
    Guarded<void>([&] {
        // len is an upper bound, not an exact length. Text stops at the first terminator within
        // len characters, so "abc" with len 10 keeps 3 characters. Null text clears the string.
        if (EngineString* s = EngineString::From(string)) s->text = str ? FromAnsi(str, strnlen(str, len)) : L"";
    });
}

void PelliumEngine::wkeSetStringW(wkeString string, const wchar_t* str, std::size_t len) {
    // Copied: the caller's pointer is valid for this call only.
    Guarded<void>([&] {
        // As in the narrow form, wcsnlen bounds the copy at len or at the first terminator,
        // whichever comes first.
        if (EngineString* s = EngineString::From(string)) s->text = str ? std::wstring(str, wcsnlen(str, len)) : L"";
    });
}

// ---------------------------------------------------------------- notifications

#define PELLIUM_SUBSCRIBE(entry, member, type)                                               \
    void PelliumEngine::entry(WkeViewHandle webView, type callback, void* param) {            \
        WithView(webView, [&](WebView& v) { v.On().member = {callback, param}; });            \
    }
// Each entry stores the callback and its param as one pair in the view's On() table, replacing any
// earlier pair for that event. Passing a null callback stores that null too.
PELLIUM_SUBSCRIBE(wkeOnTitleChanged, titleChanged, wkeTitleChangedCallback)
PELLIUM_SUBSCRIBE(wkeOnURLChanged, urlChanged, wkeURLChangedCallback)
PELLIUM_SUBSCRIBE(wkeOnPaintUpdated, paintUpdated, wkePaintUpdatedCallback)
PELLIUM_SUBSCRIBE(wkeOnAlertBox, alertBox, wkeAlertBoxCallback)
PELLIUM_SUBSCRIBE(wkeOnConfirmBox, confirmBox, wkeConfirmBoxCallback)
PELLIUM_SUBSCRIBE(wkeOnPromptBox, promptBox, wkePromptBoxCallback)
PELLIUM_SUBSCRIBE(wkeOnNavigation, navigation, wkeNavigationCallback)
PELLIUM_SUBSCRIBE(wkeOnCreateView, createView, wkeCreateViewCallback)
PELLIUM_SUBSCRIBE(wkeOnDocumentReady, documentReady, wkeDocumentReadyCallback)
PELLIUM_SUBSCRIBE(wkeOnLoadingFinish, loadingFinish, wkeLoadingFinishCallback)
PELLIUM_SUBSCRIBE(wkeOnDownload, download, wkeDownloadCallback)
PELLIUM_SUBSCRIBE(wkeOnConsoleMessage, consoleMessage, wkeConsoleMessageCallback)
PELLIUM_SUBSCRIBE(wkeOnWindowClosing, windowClosing, wkeWindowClosingCallback)
PELLIUM_SUBSCRIBE(wkeOnWindowDestroy, windowDestroy, wkeWindowDestroyCallback)
#undef PELLIUM_SUBSCRIBE

// ---------------------------------------------------------------- web windows

WkeViewHandle PelliumEngine::wkeCreateWebWindow(wkeWindowType type, HWND parent, std::int32_t x, std::int32_t y,
                                                std::int32_t width, std::int32_t height) {
    // Any type other than a control may be created without a parent. Creation failing yields a
    // null handle.
    return Guarded<WkeViewHandle>([&]() -> WkeViewHandle {
        // A control needs a parent window to live in.
        if (type == WKE_WINDOW_TYPE_CONTROL && !IsWindow(parent)) return nullptr;
        WebView* v = WebView::CreateWindowed(type, parent, x, y, width, height);
        return v ? v->Handle() : nullptr;
    });
}

void PelliumEngine::wkeDestroyWebWindow(WkeViewHandle webView) {
    WithView(webView, [](WebView& v) { v.Destroy(); });
}

HWND PelliumEngine::wkeGetWindowHandle(WkeViewHandle webView) {
    // A windowless view gives null, whatever Window() holds.
    return WithView<HWND>(webView, [](WebView& v) { return v.Windowed() ? v.Window() : nullptr; });
}

void PelliumEngine::wkeShowWindow(WkeViewHandle webView, bool show) {
    WithView(webView, [&](WebView& v) {
        // SW_SHOWNA shows the window without activating it.
        if (v.Windowed() && v.Window()) ShowWindow(v.Window(), show ? SW_SHOWNA : SW_HIDE);
    });
}

void PelliumEngine::wkeEnableWindow(WkeViewHandle webView, bool enable) {
    WithView(webView, [&](WebView& v) {
        if (v.Windowed() && v.Window()) EnableWindow(v.Window(), enable);
    });
}

void PelliumEngine::wkeMoveWindow(WkeViewHandle webView, std::int32_t x, std::int32_t y, std::int32_t width,
                                  std::int32_t height) {
    WithView(webView, [&](WebView& v) {
        // The final TRUE makes the window repaint after the move.
        if (v.Windowed() && v.Window()) MoveWindow(v.Window(), x, y, width, height, TRUE);
    });
}

void PelliumEngine::wkeMoveToCenter(WkeViewHandle webView) {
    WithView(webView, [](WebView& v) {
        if (!v.Windowed() || !v.Window()) return;
        RECT area{}, own{};
        // A child window is centered in its parent's client area; a top-level window is centered
        // in the desktop work area.
        HWND parent = GetParent(v.Window());
        if (parent)
            GetClientRect(parent, &area);
        else
            SystemParametersInfoW(SPI_GETWORKAREA, 0, &area, 0);
        GetWindowRect(v.Window(), &own);
        const int w = own.right - own.left, h = own.bottom - own.top;
        // Example: a work area of 0..1920 by 0..1040 and an 800x600 window give x = (1920-800)/2 =
        // 560 and y = (1040-600)/2 = 220. A window larger than the area gets a negative offset.
        // Size and z-order are kept.
        SetWindowPos(v.Window(), nullptr, area.left + (area.right - area.left - w) / 2,
                     area.top + (area.bottom - area.top - h) / 2, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    });
}

void PelliumEngine::wkeResizeWindow(WkeViewHandle webView, std::int32_t width, std::int32_t height) {
    WithView(webView, [&](WebView& v) {
        // A windowed view has its window resized, keeping position and z-order. A windowless view
        // is resized directly.
        if (v.Windowed() && v.Window())
            SetWindowPos(v.Window(), nullptr, 0, 0, width, height, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
        else
            v.Resize(width, height);
    });
}

void PelliumEngine::wkeSetWindowTitle(WkeViewHandle webView, const char* title) {
    wkeSetWindowTitleW(webView, FromAnsi(title).c_str());
}

void PelliumEngine::wkeSetWindowTitleW(WkeViewHandle webView, const wchar_t* title) {
    WithView(webView, [&](WebView& v) {
        // A null title sets an empty window text.
        if (v.Windowed() && v.Window()) SetWindowTextW(v.Window(), title ? title : L"");
    });
}

void PelliumEngine::wkeSetHostWindow(WkeViewHandle webView, HWND hostWindow) {
    WithView(webView, [&](WebView& v) { v.SetHostWindow(hostWindow); });
}

HWND PelliumEngine::wkeGetHostWindow(WkeViewHandle webView) {
    return WithView<HWND>(webView, [](WebView& v) { return v.HostWindow(); });
}
