/*
 * Runs every web view: a registry of live views, the window behind each one (a visible window or a
 * message-only one), and the translation of window messages into loads, page tasks, timers, input
 * and painting. A navigation starts a network load whose completion comes back as a posted
 * message; LoadFinished turns the response into HTML, updates the history, and ShowDocument
 * replaces the page, which then calls back through the Page* methods for requests, tasks, timers,
 * titles and dialogs. Painting is lazy: MarkDirty counts stale views in a shared counter, and
 * RepaintIfNeeded renders into a 32-bit top-down DIB section that WM_PAINT, PaintTo and ViewDC
 * read. A shared alive flag lets code that calls out to the host or the page find out whether the
 * view was deleted meanwhile.
 */
#include "engine/view/WebView.h"

#include "engine/net/Cookies.h"
#include "engine/net/Decode.h"
#include "engine/net/Url.h"
#include "engine/view/EngineString.h"

#include <windowsx.h>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace pellium::view {
namespace {

// Private messages posted to the view's own window, taken from the WM_APP range so they cannot
// clash with system messages; the two "done" messages are handed to the loader along with the
// window.
constexpr UINT kLoadDoneMessage = WM_APP + 1;     // LPARAM: the load's id
constexpr UINT kShowHtmlMessage = WM_APP + 2;     // the view's pending HTML
constexpr UINT kNavigateMessage = WM_APP + 3;     // the view's pending navigation
constexpr UINT kResourceDoneMessage = WM_APP + 4; // LPARAM: the resource load's id
constexpr UINT kPageTaskMessage = WM_APP + 5;     // the page's next queued task
// Page timer N uses window timer id kPageTimerBase + N, which keeps it clear of the caret and task
// timers; WM_TIMER subtracts the base again, so page timer 5 arrives as 0x10005.
constexpr UINT_PTR kPageTimerBase = 0x10000;      // window timer ids of page timers start here
constexpr UINT_PTR kCaretTimer = 1;               // the caret's blink
constexpr UINT_PTR kTaskTimer = 2;                // the page's next task, after waiting input and painting
// Scaled by the zoom in FireWheel: one notch scrolls 100 pixels at zoom 1 and 150 at zoom 1.5.
constexpr int kWheelStep = 100;                   // pixels per wheel notch, before zoom
// Byte offset into the window's extra bytes (cbWndExtra) where WindowProc keeps the WebView
// pointer.
constexpr int kViewSlot = 0;                      // window extra bytes holding the view

// The registry: every live view, in creation order.
std::vector<std::unique_ptr<WebView>>& Views() {
    // Built on first use. The registry owns each view, so erasing its unique_ptr (Forget) deletes
    // the view.
    static std::vector<std::unique_ptr<WebView>> views;
    return views;
}
// Rises when a view's dirty_ goes from false to true and falls on the way back or in the
// destructor, so RepaintAllNeeded can return at once when nothing is stale.
int g_markedViews = 0;  // views whose back buffer is out of date

// Finds the module holding this code from the address of one of its functions, so the window class
// is registered with the module that contains WebViewWindowProc; UNCHANGED_REFCOUNT means there is
// no reference to release later.
HINSTANCE ModuleInstance() {
    HMODULE module = nullptr;
    GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                       reinterpret_cast<LPCWSTR>(&ModuleInstance), &module);
    return module;
}

// Wraps OnMessage and the destroy notification; an exception leaves whatever state had been
// reached when it was thrown.
template <class F>
void Guarded(F&& f) {
    // Nothing thrown inside the engine may reach the program's window procedure or a notification's caller.
    try {
        f();
    } catch (...) {
    }
}

// Builds the page shown when a load has no usable body. Both values are escaped so text such as
// "<b>" in them shows literally; quotes are left as they are because both values land in element
// text.
std::wstring ErrorPage(const std::wstring& url, const std::wstring& reason) {
    auto escape = [](const std::wstring& s) {
        std::wstring out;
        for (wchar_t c : s) {
            if (c == L'<') out += L"&lt;";
            else if (c == L'&') out += L"&amp;";
            else if (c == L'>') out += L"&gt;";
            else out.push_back(c);
        }
        return out;
    };
    return L"<!DOCTYPE html><html><body style=\"font-family:Tahoma;color:#333\"><h3>This page could not be loaded"
           L"</h3><p>" + escape(url) + L"</p><p>" + escape(reason) + L"</p></body></html>";
}

// True when the first character that is not whitespace is '<'; an empty or all-whitespace string
// gives false.
bool LooksLikeMarkup(const std::wstring& s) {
    const auto first = s.find_first_not_of(L" \t\r\n");
    return first != std::wstring::npos && s[first] == L'<';
}

}  // namespace

// ------------------------------------------------------------------ registry

WebView::WebView() = default;

// The alive flag goes false first, so methods further up the stack that hold a copy stop touching
// the view. The memory DC gets its original bitmap back before it is deleted, then the DIB is
// freed, and a dirty view gives back its count.
WebView::~WebView() {
    *alive_ = false;
    DropPage();
    if (bufferDc_) {
        SelectObject(bufferDc_, bufferOld_);
        DeleteDC(bufferDc_);
    }
    if (buffer_) DeleteObject(buffer_);
    if (dirty_) --g_markedViews;
}

LRESULT CALLBACK WebViewWindowProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    return WebView::WindowProc(hwnd, msg, wParam, lParam);
}

// The extra bytes hold one pointer-sized slot, and CS_DBLCLKS makes the window receive
// WM_LBUTTONDBLCLK. A class that already exists counts as success, so every Create call can call
// this.
bool RegisterWebWindowClass() {
    WNDCLASSW wc{};
    wc.style = CS_DBLCLKS;
    wc.lpfnWndProc = WebViewWindowProc;
    wc.cbWndExtra = sizeof(LONG_PTR);  // the view; GWLP_USERDATA is left to hosts that adopt the window
    wc.hInstance = ModuleInstance();
    wc.hCursor = LoadCursorW(nullptr, MAKEINTRESOURCEW(32512));
    wc.lpszClassName = kWebWindowClass;
    return RegisterClassW(&wc) != 0 || GetLastError() == ERROR_CLASS_ALREADY_EXISTS;
}

// The view goes into the registry before CreateWindowExW because WindowProc passes messages to
// OnMessage only for registered views, and messages such as WM_SIZE already arrive during
// creation. It starts dirty and counted, so the first repaint pass renders it.
WebView* WebView::CreateWindowed(wkeWindowType type, HWND parent, int x, int y, int width, int height) {
    if (!RegisterWebWindowClass()) return nullptr;
    std::unique_ptr<WebView> view(new WebView());  // the constructor is private to the registry
    view->windowed_ = true;
    view->dirty_ = true;
    ++g_markedViews;
    const bool control = type == WKE_WINDOW_TYPE_CONTROL;
    // Controls are tab-stop children that clip their siblings; other types are overlapped
    // top-level windows and get no parent.
    const DWORD style = control ? (WS_CHILD | WS_CLIPCHILDREN | WS_CLIPSIBLINGS | WS_TABSTOP)
                                : (WS_OVERLAPPEDWINDOW | WS_CLIPCHILDREN);
    const DWORD exStyle = type == WKE_WINDOW_TYPE_TRANSPARENT ? WS_EX_LAYERED : 0;
    view->transparent_ = type == WKE_WINDOW_TYPE_TRANSPARENT;
    WebView* raw = view.get();
    Views().push_back(std::move(view));
    HWND hwnd = CreateWindowExW(exStyle, kWebWindowClass, L"", style, x, y, std::max(width, 0), std::max(height, 0),
                                control ? parent : nullptr, nullptr, ModuleInstance(), raw);
    // Forget removes the view from the registry, which deletes it, so raw must not be used after
    // this.
    if (!hwnd) {
        raw->Forget();
        return nullptr;
    }
    // A layered window stays invisible until its attributes are set; alpha 255 makes it fully
    // opaque.
    if (exStyle & WS_EX_LAYERED) SetLayeredWindowAttributes(hwnd, 0, 255, LWA_ALPHA);
    RECT rc;
    GetClientRect(hwnd, &rc);
    // Takes the real client size, which for a top-level window is smaller than the outer size
    // given; Resize then sees the window already matches and does not resize it again.
    raw->Resize(rc.right - rc.left, rc.bottom - rc.top);
    return raw;
}

// Still gets a message-only window (HWND_MESSAGE) that is never shown but receives the posted
// load, task and timer messages. windowed_ stays false, so focus, capture and InvalidateRect are
// skipped.
WebView* WebView::CreateWindowless() {
    if (!RegisterWebWindowClass()) return nullptr;
    std::unique_ptr<WebView> view(new WebView());
    view->dirty_ = true;
    ++g_markedViews;
    WebView* raw = view.get();
    Views().push_back(std::move(view));
    if (!CreateWindowExW(0, kWebWindowClass, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, ModuleInstance(), raw)) {
        raw->Forget();
        return nullptr;
    }
    return raw;
}

// Linear search; a null handle gives null. Also used to confirm that a pointer still names a live
// view.
WebView* WebView::FromHandle(WkeViewHandle handle) {
    if (!handle) return nullptr;
    for (auto& v : Views())
        if (v->Handle() == handle) return v.get();
    return nullptr;
}

// The first view in creation order whose name matches, so later views with the same name are never
// found.
WebView* WebView::FromName(const std::string& name) {
    for (auto& v : Views())
        if (v->name_ == name) return v.get();
    return nullptr;
}

std::size_t WebView::Count() { return Views().size(); }

// True if at least one view rendered; views that are asleep or clean are skipped inside
// RepaintIfNeeded.
bool WebView::RepaintAllNeeded() {
    if (g_markedViews == 0) return false;
    bool any = false;
    // A notification inside a repaint may end views: walk a copy of the handles.
    std::vector<WkeViewHandle> handles;
    for (auto& v : Views()) handles.push_back(v->Handle());
    for (WkeViewHandle h : handles)
        if (WebView* v = FromHandle(h)) any |= v->RepaintIfNeeded();
    return any;
}

// Ends views from the newest back. Normally Destroy removes the view through WM_NCDESTROY; if it
// is still last afterwards it is forgotten here, so every pass shrinks the registry and the loop
// cannot spin forever.
void WebView::DestroyAll() {
    while (!Views().empty()) {
        WebView* v = Views().back().get();
        v->Destroy();
        if (!Views().empty() && Views().back().get() == v) v->Forget();  // its window was already gone
    }
}

// After this returns the view may already be deleted, whichever branch was taken.
void WebView::Destroy() {
    CancelLoad();
    if (hwnd_ && IsWindow(hwnd_)) {
        DestroyWindow(hwnd_);  // WM_NCDESTROY notifies and forgets the view
        return;
    }
    Forget();
}

// Does nothing for a view that is not registered, so a second call is harmless. Moving the pointer
// out before erasing means the destructor runs once the registry no longer lists the view, and
// FromHandle cannot return it.
void WebView::Forget() {
    auto& views = Views();
    auto it = std::find_if(views.begin(), views.end(), [this](auto& v) { return v.get() == this; });
    if (it == views.end()) return;
    std::unique_ptr<WebView> self = std::move(*it);
    views.erase(it);
    // `self` deletes the view here; nothing may touch it afterwards.
}

// ------------------------------------------------------------------ window

LRESULT CALLBACK WebView::WindowProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    // Stores the pointer on WM_NCCREATE so that later messages find it; messages before that see a
    // zero slot and get default handling.
    if (msg == WM_NCCREATE) {
        // The view arrives through CreateWindowExW's last argument.
        auto* created = static_cast<WebView*>(reinterpret_cast<CREATESTRUCTW*>(lParam)->lpCreateParams);
        SetWindowLongPtrW(hwnd, kViewSlot, reinterpret_cast<LONG_PTR>(created));
        if (created) created->hwnd_ = hwnd;
    }
    auto* view = reinterpret_cast<WebView*>(GetWindowLongPtrW(hwnd, kViewSlot));
    // The pointer must still name a registered view; otherwise the message gets default handling.
    if (!view || !FromHandle(view->Handle())) return DefWindowProcW(hwnd, msg, wParam, lParam);
    bool handled = false;
    LRESULT result = 0;
    Guarded([&] { result = view->OnMessage(msg, wParam, lParam, handled); });
    // OnMessage sets handled to true before anything else, so a message whose handling throws
    // returns 0 without reaching DefWindowProcW.
    return handled ? result : DefWindowProcW(hwnd, msg, wParam, lParam);
}

LRESULT WebView::OnMessage(UINT msg, WPARAM wParam, LPARAM lParam, bool& handled) {
    handled = true;
    switch (msg) {
        case WM_ERASEBKGND:
            // Nonzero tells Windows the background is already erased, which avoids painting a
            // class brush before WM_PAINT.
            return 1;  // the back buffer covers everything
        case WM_PAINT: {
            PAINTSTRUCT ps;
            HDC dc = BeginPaint(hwnd_, &ps);
            // Renders first if the view is stale; then only the invalid rectangle is copied, at
            // the same coordinates, because the buffer matches the client area.
            RepaintIfNeeded();
            if (bufferDc_)
                BitBlt(dc, ps.rcPaint.left, ps.rcPaint.top, ps.rcPaint.right - ps.rcPaint.left,
                       ps.rcPaint.bottom - ps.rcPaint.top, bufferDc_, ps.rcPaint.left, ps.rcPaint.top, SRCCOPY);
            EndPaint(hwnd_, &ps);
            return 0;
        }
        case WM_SIZE:
            // LOWORD and HIWORD hold the new client width and height.
            Resize(LOWORD(lParam), HIWORD(lParam));
            return 0;
        case WM_MOUSEMOVE:
        case WM_LBUTTONDOWN:
        case WM_LBUTTONUP:
        case WM_LBUTTONDBLCLK:
        case WM_RBUTTONDOWN:
        case WM_RBUTTONUP:
        case WM_MBUTTONDOWN:
        case WM_MBUTTONUP:
            // A left click focuses a windowed view so that the keys that follow reach the page.
            if (msg == WM_LBUTTONDOWN && windowed_ && GetFocus() != hwnd_) ::SetFocus(hwnd_);
            // A drag (selecting text) goes on reaching the view outside its window until the button is up.
            if (msg == WM_LBUTTONDOWN && windowed_) SetCapture(hwnd_);
            if (msg == WM_LBUTTONUP && GetCapture() == hwnd_) ReleaseCapture();
            // wParam holds the MK_ button and modifier flags.
            FireMouse(msg, GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam), static_cast<UINT>(wParam));
            return 0;
        case WM_MOUSEWHEEL: {
            // Wheel messages carry screen coordinates, unlike the other mouse messages, so they
            // are converted to client pixels.
            POINT pt{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
            ScreenToClient(hwnd_, &pt);
            FireWheel(pt.x, pt.y, GET_WHEEL_DELTA_WPARAM(wParam), GET_KEYSTATE_WPARAM(wParam));
            return 0;
        }
        case WM_KEYDOWN:
        case WM_KEYUP:
        case WM_CHAR:
            FireKey(msg, wParam, lParam);
            return 0;
        case WM_SETFOCUS:
            SetFocus();
            return 0;
        case WM_KILLFOCUS:
            KillFocus();
            return 0;
        case WM_GETDLGCODE:
            // Asks dialog managers to pass arrows, Tab, characters and all other keys to the view
            // instead of using them to move between controls.
            return DLGC_WANTALLKEYS | DLGC_WANTCHARS | DLGC_WANTARROWS | DLGC_WANTTAB;
        case WM_TIMER:
            // The task timer acts as a one-shot: it is killed before the task runs, and
            // RunPageTask schedules the next one.
            if (wParam == kTaskTimer) {
                ::KillTimer(hwnd_, kTaskTimer);
                RunPageTask();
                return 0;
            }
            if (wParam == kCaretTimer) {
                // The blink timer stops itself once there is no page.
                if (page_) page_->BlinkCaret();
                else ::KillTimer(hwnd_, kCaretTimer);
                return 0;
            }
            // Without a page this falls through to break, and the message gets default handling.
            if (wParam >= kPageTimerBase && page_) {
                FirePageTimers(static_cast<std::uint32_t>(wParam - kPageTimerBase));
                return 0;
            }
            break;
        case kLoadDoneMessage:
            LoadFinished(static_cast<net::Loader::Id>(lParam));
            return 0;
        case kResourceDoneMessage:
            ResourceFinished(static_cast<net::Loader::Id>(lParam));
            return 0;
        case kPageTaskMessage:
            RunPageTask();
            return 0;
        case kShowHtmlMessage:
            // The flag ignores a message left behind by a LoadHtml that CancelLoad has since
            // undone. The HTML is shown under the current url_.
            if (pendingHtmlValid_) {
                pendingHtmlValid_ = false;
                ShowDocument(std::move(pendingHtml_), url_, WKE_LOADING_SUCCEEDED, L"");
            }
            return 0;
        case kNavigateMessage:
            // Empty means the navigation was already taken; a reload does not push history, any
            // other navigation does.
            if (!pendingNavigation_.empty()) {
                std::wstring url = std::move(pendingNavigation_);
                pendingNavigation_.clear();
                StartLoad(url, false, {}, !pendingReload_);
            }
            return 0;
        case WM_CLOSE: {
            // With no windowClosing callback the window is always destroyed; a callback that
            // returns false keeps it open.
            bool allow = true;
            if (on_.windowClosing.callback) allow = on_.windowClosing.callback(Handle(), on_.windowClosing.param);
            if (allow && hwnd_) DestroyWindow(hwnd_);
            return 0;
        }
        case WM_NCDESTROY: {
            // The slot is cleared so WindowProc no longer finds the view for this window, and
            // hwnd_ is nulled so DropPage in the destructor and PagePostTask no longer touch the
            // dying window.
            HWND hwnd = hwnd_;
            SetWindowLongPtrW(hwnd, kViewSlot, 0);
            CancelLoad();
            hwnd_ = nullptr;
            // Report first, then go: the host may free itself in the notification and must find the view whole.
            if (on_.windowDestroy.callback) {
                // A copy, so the host may change the view's callbacks during the call without
                // affecting the one running.
                const auto destroy = on_.windowDestroy;
                Guarded([&] { destroy.callback(Handle(), destroy.param); });
            }
            Forget();
            // The view is gone; DefWindowProcW finishes the window's own teardown.
            return DefWindowProcW(hwnd, msg, wParam, lParam);
        }
        default:
            break;
    }
    handled = false;
    return 0;
}

// ------------------------------------------------------------------ loading

void WebView::CancelLoad() {
    // Zero means no load. The pending HTML goes too, so a kShowHtmlMessage still in the queue does
    // nothing.
    if (loadId_) net::Loader::Instance().Cancel(loadId_);
    loadId_ = 0;
    pendingHtmlValid_ = false;
    pendingHtml_.clear();
}

// Resource loads are cancelled and their callbacks dropped, so late completions find no entry.
// Timers are killed while the window still exists, and clearing taskScheduled_ turns a page-task
// message already posted into a no-op.
void WebView::DropPage() {
    for (auto& [id, done] : resources_) net::Loader::Instance().Cancel(id);
    resources_.clear();
    requests_.reset();  // ends the page's requests without waiting for the network
    for (const auto& [id, due] : pageTimers_)
        if (hwnd_) ::KillTimer(hwnd_, kPageTimerBase + id);
    pageTimers_.clear();
    pageTasks_.clear();
    taskScheduled_ = false;
    if (hwnd_) ::KillTimer(hwnd_, kTaskTimer);
    page_.reset();
}

// Page timers are one-shot; the page arms them again for intervals. The system
// hands over timers that expired together in any order: they run in the order
// they were due (then armed), as browsers run them, each as a task of its own.
void WebView::FirePageTimers(std::uint32_t id) {
    // Example: timers 3 (due 1000) and 7 (due 1005) have both expired at 1010, and the system
    // delivers 7 first; 3 is due earlier, so the list becomes [(1000,3),(1005,7)] and 3 fires
    // before 7. Timers due later, or due at the same time with a higher id, wait for their own
    // WM_TIMER.
    const ULONGLONG now = GetTickCount64();
    const auto mine = pageTimers_.find(id);
    const ULONGLONG myDue = mine != pageTimers_.end() ? mine->second : now;
    std::vector<std::pair<ULONGLONG, std::uint32_t>> due;
    for (const auto& [other, when] : pageTimers_)
        if (other != id && when <= now && (when < myDue || (when == myDue && other < id))) due.emplace_back(when, other);
    std::sort(due.begin(), due.end());
    due.emplace_back(myDue, id);
    // A copy of the alive flag, so the loop stops without touching members once a timer's code has
    // ended the view.
    const auto alive = alive_;
    for (const auto& [when, timer] : due) {
        // An earlier one may have cleared this one, or ended the page.
        if (!page_ || (timer != id && !pageTimers_.count(timer))) continue;
        ::KillTimer(hwnd_, kPageTimerBase + timer);
        pageTimers_.erase(timer);
        page_->FireTimer(timer);
        if (!*alive) return;
    }
}

platform::RequestService& WebView::PageRequests() {
    if (!requests_)
        requests_ = std::make_unique<platform::RequestService>([this](std::function<void()> task) {
            PagePostTask(std::move(task));
        });
    requests_->SetContext({url_, userAgent_, cookieEnabled_});
    return *requests_;
}

void WebView::PagePostTask(std::function<void()> task) {
    // Without a window nothing could run the task, so it is dropped.
    if (!hwnd_) return;
    pageTasks_.push_back(std::move(task));
    ScheduleTask();
}

// One message (or timer) stands for the queue's next task. Posted messages come
// before input and painting, so while either waits the next task goes by the
// timer instead, which comes after them: a page that keeps making tasks (a long
// parse, scripts inserting scripts) never holds the user off.
void WebView::ScheduleTask() {
    // At most one message or timer at a time stands for the queue. The high word of GetQueueStatus
    // lists the kinds of messages waiting; nonzero means input or painting is pending.
    if (taskScheduled_ || pageTasks_.empty() || !hwnd_) return;
    taskScheduled_ = true;
    if (HIWORD(GetQueueStatus(QS_INPUT | QS_PAINT)) != 0)
        ::SetTimer(hwnd_, kTaskTimer, USER_TIMER_MINIMUM, nullptr);
    else
        PostMessageW(hwnd_, kPageTaskMessage, 0, 0);
}

void WebView::RunPageTask() {
    if (!taskScheduled_) return;  // a message of a queue that was dropped with its page
    taskScheduled_ = false;
    if (pageTasks_.empty()) return;
    // Taken off the queue before it runs, so a task that posts more tasks, or clears the queue
    // through DropPage, leaves the running one intact.
    std::function<void()> task = std::move(pageTasks_.front());
    pageTasks_.pop_front();
    const auto alive = alive_;
    task();
    // The task may have ended the view (a notification): then nothing here touches it.
    if (*alive) ScheduleTask();
}

// Both reports run as queued tasks, so the host hears them from the message loop after the page
// code that raised them has returned. documentReady_ is set even when no callback is registered.
void WebView::PageDocumentReady() {
    PagePostTask([this] {
        documentReady_ = true;
        if (!on_.documentReady.callback || !page_) return;
        EngineString u{url_};
        wkeDocumentReadyInfo info{u.Handle(), page_->ExecState(), page_->ExecState()};
        on_.documentReady.callback(Handle(), on_.documentReady.param, &info);
    });
}

void WebView::PageLoaded() {
    // Reports the result and reason that ShowDocument stored for this page.
    PagePostTask([this] {
        if (!on_.loadingFinish.callback) return;
        EngineString u{url_}, why{pageReason_};
        on_.loadingFinish.callback(Handle(), on_.loadingFinish.param, u.Handle(), pageResult_, why.Handle());
    });
}

// The completion arrives as kResourceDoneMessage carrying this id, which is the key `done` is
// stored under.
void WebView::PageRequest(const std::wstring& url, ResourceDone done) {
    net::Request request;
    request.url = url;
    request.userAgent = userAgent_;
    request.cookies = cookieEnabled_;
    const net::Loader::Id id = net::Loader::Instance().Start(std::move(request), hwnd_, kResourceDoneMessage);
    resources_[id] = std::move(done);
}

// The response is taken from the loader first, so it is claimed even when no callback waits for
// it, as with a resource of a dropped page. The callback is removed before it runs, so it may
// start further requests.
void WebView::ResourceFinished(net::Loader::Id id) {
    auto response = net::Loader::Instance().Take(id);
    auto it = resources_.find(id);
    if (it == resources_.end() || !response) return;
    ResourceDone done = std::move(it->second);
    resources_.erase(it);
    done(response->ok, std::move(response->body), response->contentType);
}

void WebView::LoadUrl(const std::wstring& url) { StartLoad(url, false, {}, true); }

void WebView::PostUrl(const std::wstring& url, std::string postData) { StartLoad(url, true, std::move(postData), true); }

// Replacing a running load cancels it, and its late completion is dropped in LoadFinished because
// the id no longer matches. pendingPushHistory_ is read when the response arrives.
void WebView::StartLoad(const std::wstring& url, bool post, std::string postData, bool pushHistory) {
    CancelLoad();
    url_ = net::NormalizeAddress(url);
    state_ = LoadState::Loading;
    documentReady_ = false;
    pendingPushHistory_ = pushHistory;
    net::Request request;
    request.url = url_;
    request.userAgent = userAgent_;
    request.cookies = cookieEnabled_;
    request.post = post;
    request.postData = std::move(postData);
    loadId_ = net::Loader::Instance().Start(std::move(request), hwnd_, kLoadDoneMessage);
}

// An address already set is kept; only a view with none gets about:blank. HTML given here never
// adds a history entry.
void WebView::LoadHtml(std::wstring html) {
    CancelLoad();
    state_ = LoadState::Loading;
    documentReady_ = false;
    if (url_.empty()) url_ = L"about:blank";
    pendingHtml_ = std::move(html);
    pendingHtmlValid_ = true;
    pendingPushHistory_ = false;
    // Shown from the message loop, as a load is: the caller's call returns first.
    PostMessageW(hwnd_, kShowHtmlMessage, 0, 0);
}

// Fetches url_ again without adding a history entry.
void WebView::Reload() {
    if (url_.empty() || url_ == L"about:blank") return;
    StartLoad(url_, false, {}, false);
}

// Only a load in progress can be stopped. Unlike a finished load, this report reaches the host at
// once, inside the call.
void WebView::StopLoading() {
    if (state_ != LoadState::Loading) return;
    const std::wstring url = url_;
    CancelLoad();
    state_ = LoadState::Canceled;
    if (on_.loadingFinish.callback) {
        EngineString u{url}, reason{L"stopped"};
        on_.loadingFinish.callback(Handle(), on_.loadingFinish.param, u.Handle(), WKE_LOADING_CANCELED,
                                   reason.Handle());
    }
}

// The index moves before the load starts and stays moved even if that load fails. The load does
// not push history, so the forward entries survive.
bool WebView::GoBack() {
    if (!CanGoBack()) return false;
    --historyIndex_;
    StartLoad(history_[historyIndex_], false, {}, false);
    return true;
}

bool WebView::GoForward() {
    if (!CanGoForward()) return false;
    ++historyIndex_;
    StartLoad(history_[historyIndex_], false, {}, false);
    return true;
}

// An error status that comes with a body, such as a server's own 404 page, shows that body;
// anything else gets ErrorPage. Whenever ok is false the result is WKE_LOADING_FAILED, even when a
// body is shown.
void WebView::LoadFinished(net::Loader::Id id) {
    auto response = net::Loader::Instance().Take(id);
    if (id != loadId_ || !response) return;  // an earlier load, cancelled or replaced
    loadId_ = 0;
    const bool haveBody = response->ok || (response->status >= 400 && !response->body.empty());
    std::wstring html;
    if (haveBody) {
        const std::wstring type = response->contentType;
        net::DecodedText text = net::DecodeDocument(response->body, type);
        // Plain text shows as text, not as markup.
        if (type.starts_with(L"text/plain")) {
            std::wstring escaped;
            for (wchar_t c : text.text) {
                if (c == L'<') escaped += L"&lt;";
                else if (c == L'&') escaped += L"&amp;";
                else escaped.push_back(c);
            }
            html = L"<pre>" + escaped + L"</pre>";
        } else {
            html = std::move(text.text);
        }
    } else {
        html = ErrorPage(response->finalUrl, response->error);
    }
    if (pendingPushHistory_) {
        // Cuts the entries after the current index. Example: [A,B,C] at index 1, then loading D
        // gives [A,B,D] at index 2; loading B again instead gives [A,B] at index 1.
        if (!history_.empty()) history_.resize(historyIndex_ + 1);
        // A load of the address the view is on takes its entry's place, as in
        // browsers: a page loaded again and again must not grow the history.
        if (history_.empty() || history_.back() != response->finalUrl) history_.push_back(response->finalUrl);
        historyIndex_ = history_.size() - 1;
    }
    ShowDocument(std::move(html), response->finalUrl, response->ok ? WKE_LOADING_SUCCEEDED : WKE_LOADING_FAILED,
                 response->error);
}

void WebView::ShowDocument(std::wstring html, const std::wstring& url, wkeLoadingResult result,
                           const std::wstring& reason) {
    // Copied because the urlChanged callback may end the view.
    const auto alive = alive_;
    const bool urlChanged = url != url_;
    url_ = url;
    DropPage();  // the old page's realm goes before the new one starts
    page_ = std::make_unique<Page>(*this, std::move(html), url_);
    // The view is marked stale so the next repaint shows the new page.
    state_ = result == WKE_LOADING_SUCCEEDED ? LoadState::Succeeded : LoadState::Failed;
    MarkDirty();
    if (urlChanged && on_.urlChanged.callback) {
        EngineString u{url_};
        on_.urlChanged.callback(Handle(), on_.urlChanged.param, u.Handle());
        if (!*alive) return;
    }
    // Parses, runs the scripts and reports the title (also an empty one after a
    // titled page); document ready and loading finish come from the page as its
    // DOMContentLoaded and load events fire.
    pageResult_ = result;
    // Stored before Start so that PageLoaded's task reports this load's result.
    pageReason_ = reason;
    page_->Start();
}

// Converted on every call; the returned reference stays valid until the next call.
const std::string& WebView::TitleAnsi() {
    titleAnsi_ = ToAnsi(title_);
    return titleAnsi_;
}

// Rebuilt on every call and empty when cookies are off; the reference stays valid until the next
// call.
const std::wstring& WebView::CookieText() {
    cookieText_ = cookieEnabled_ ? net::CookieHeaderFor(url_) : L"";
    return cookieText_;
}

// Reads cookies in script access mode, and only when cookies are enabled.
std::wstring WebView::PageCookie(const std::wstring& url) {
    return cookieEnabled_ ? net::CookieHeaderFor(url, net::CookieAccess::Script) : std::wstring();
}

void WebView::PageSetCookie(const std::wstring& url, const std::wstring& setCookie) {
    if (cookieEnabled_) net::StoreCookies(url, {setCookie}, net::CookieAccess::Script);
}

// ------------------------------------------------------------------ painting

void WebView::SetTransparent(bool on) {
    transparent_ = on;
    MarkDirty();
}

void WebView::SetZoom(float factor) {
    // Zero, negative and non-finite factors would make every length meaningless.
    if (!std::isfinite(factor) || factor <= 0.0f) return;
    // Example: 25 becomes 10 and 0.05 becomes 0.1; a factor equal to the current one causes no
    // repaint.
    factor = std::clamp(factor, 0.1f, 10.0f);
    if (factor == zoom_) return;
    zoom_ = factor;
    MarkDirty();
}

void WebView::Resize(int width, int height) {
    // A negative size becomes 0. A windowed view's window is resized only when its client size
    // differs; the WM_SIZE that follows calls Resize with the same values and stops at the check
    // below.
    width = std::clamp(width, 0, 16384);
    height = std::clamp(height, 0, 16384);
    if (width == width_ && height == height_) return;
    width_ = width;
    height_ = height;
    if (hwnd_ && windowed_) {
        RECT rc;
        GetClientRect(hwnd_, &rc);
        if (rc.right - rc.left != width || rc.bottom - rc.top != height)
            SetWindowPos(hwnd_, nullptr, 0, 0, width, height, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    }
    MarkDirty();
}

// The counter changes only when dirty_ changes, which keeps it equal to the number of dirty views.
void WebView::MarkDirty() {
    if (!dirty_) ++g_markedViews;
    dirty_ = true;
}

void WebView::SetDirty(bool dirty) {
    if (dirty) {
        MarkDirty();
    } else if (dirty_) {
        dirty_ = false;
        --g_markedViews;
    }
}

// The position is ignored: any non-empty area marks the whole view, and a repaint redraws the full
// buffer.
void WebView::AddDirtyArea(int, int, int w, int h) {
    if (w > 0 && h > 0) MarkDirty();
}

void WebView::PageChanged() { MarkDirty(); }

void WebView::LayoutIfNeeded() {
    if (page_) page_->Layout(width_, height_, zoom_);
}

// Lays out first so the result matches the current size and zoom; without a page it is the view's
// own size.
int WebView::ContentWidth() {
    LayoutIfNeeded();
    return page_ ? page_->ContentWidth() : width_;
}

int WebView::ContentHeight() {
    LayoutIfNeeded();
    return page_ ? page_->ContentHeight() : height_;
}

// At least 1×1, so a 0×0 view still gets a valid bitmap. The DC's original bitmap is kept in
// bufferOld_ only the first time, for the destructor to restore; if creation fails, the old buffer
// stays in place.
void WebView::EnsureBackBuffer() {
    const int w = std::max(width_, 1), h = std::max(height_, 1);
    if (buffer_ && bufferWidth_ == w && bufferHeight_ == h) return;
    if (!bufferDc_) {
        bufferDc_ = CreateCompatibleDC(nullptr);
        if (!bufferDc_) return;
    }
    BITMAPINFO bi{};
    bi.bmiHeader.biSize = sizeof bi.bmiHeader;
    bi.bmiHeader.biWidth = w;
    bi.bmiHeader.biHeight = -h;  // top-down, like the caller buffers of wkePaint
    bi.bmiHeader.biPlanes = 1;
    bi.bmiHeader.biBitCount = 32;
    bi.bmiHeader.biCompression = BI_RGB;
    void* bits = nullptr;
    HBITMAP bitmap = CreateDIBSection(nullptr, &bi, DIB_RGB_COLORS, &bits, nullptr, 0);
    if (!bitmap) return;
    HGDIOBJ previous = SelectObject(bufferDc_, bitmap);
    if (buffer_) {
        DeleteObject(buffer_);
    } else {
        bufferOld_ = previous;
    }
    buffer_ = bitmap;
    bufferBits_ = bits;
    bufferWidth_ = w;
    bufferHeight_ = h;
}

// Always paints the whole buffer. GdiFlush makes GDI finish drawing before the bits are read
// directly by PaintTo or a host.
void WebView::Render() {
    EnsureBackBuffer();
    if (!bufferDc_ || !buffer_) return;
    RECT all{0, 0, bufferWidth_, bufferHeight_};
    if (page_) {
        page_->Layout(width_, height_, zoom_);
        page_->Paint(bufferDc_, all);
    } else {
        FillRect(bufferDc_, &all, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
    }
    GdiFlush();
}

// Dirty is cleared before rendering, so a change made while painting marks the view again for the
// next pass. Windowed views are invalidated so that WM_PAINT copies the new buffer, and
// paintUpdated receives the whole buffer.
bool WebView::RepaintIfNeeded() {
    if (!dirty_ || !awake_) return false;
    SetDirty(false);
    Render();
    lastRepaint_ = GetTickCount();
    if (hwnd_ && windowed_) InvalidateRect(hwnd_, nullptr, FALSE);
    if (on_.paintUpdated.callback && bufferDc_)
        on_.paintUpdated.callback(Handle(), on_.paintUpdated.param, bufferDc_, 0, 0, bufferWidth_, bufferHeight_);
    return true;
}

// Unsigned subtraction stays correct when GetTickCount wraps around.
bool WebView::RepaintIfNeededAfterInterval() {
    if (GetTickCount() - lastRepaint_ < static_cast<DWORD>(repaintIntervalMs_)) return false;
    return RepaintIfNeeded();
}

// Unlike RepaintIfNeeded this renders even a sleeping view, so the caller always gets current
// pixels; it returns null if the DC could not be made.
HDC WebView::ViewDC() {
    if (dirty_ || !buffer_) {
        SetDirty(false);
        Render();
    }
    return bufferDc_;
}

// Both buffers hold 32-bit pixels with a row stride equal to their width. Example: xSrc=-10,
// xDst=5, w=100 becomes xSrc=0, xDst=15, w=90, then w is cut to fit both buffers. With copyAlpha
// the source colour is written with alpha forced to 255; without it the destination keeps its
// alpha byte.
void WebView::PaintTo(void* bits, int bufWidth, int bufHeight, int xDst, int yDst, int w, int h, int xSrc, int ySrc,
                      bool copyAlpha) {
    if (!bits || bufWidth <= 0 || bufHeight <= 0) return;
    ViewDC();
    if (!bufferBits_) return;
    // Clip the rectangle to both the caller's buffer and the view.
    if (xSrc < 0) { xDst -= xSrc; w += xSrc; xSrc = 0; }
    if (ySrc < 0) { yDst -= ySrc; h += ySrc; ySrc = 0; }
    if (xDst < 0) { xSrc -= xDst; w += xDst; xDst = 0; }
    if (yDst < 0) { ySrc -= yDst; h += yDst; yDst = 0; }
    w = std::min({w, bufWidth - xDst, bufferWidth_ - xSrc});
    h = std::min({h, bufHeight - yDst, bufferHeight_ - ySrc});
    if (w <= 0 || h <= 0) return;
    auto* dst = static_cast<std::uint32_t*>(bits);
    const auto* src = static_cast<const std::uint32_t*>(bufferBits_);
    for (int row = 0; row < h; ++row) {
        std::uint32_t* d = dst + static_cast<std::size_t>(yDst + row) * bufWidth + xDst;
        const std::uint32_t* s = src + static_cast<std::size_t>(ySrc + row) * bufferWidth_ + xSrc;
        for (int col = 0; col < w; ++col)
            d[col] = copyAlpha ? (s[col] | 0xFF000000u) : ((d[col] & 0xFF000000u) | (s[col] & 0x00FFFFFFu));
    }
}

// ------------------------------------------------------------------ input

bool WebView::FireMouse(UINT message, int x, int y, UINT flags) {
    // Returns whether the page used the event.
    if (!page_) return false;
    return page_->Mouse(MouseInput{message, x, y, flags});
}

bool WebView::FireWheel(int x, int y, int delta, UINT flags) {
    (void)flags;
    if (!page_) return false;
    LayoutIfNeeded();
    // One notch is 120 units, and the sign is flipped so that wheel forward scrolls up: delta 240
    // at zoom 1 gives -200.
    return page_->Wheel(x, y, -static_cast<int>(std::lround(delta / 120.0 * kWheelStep * zoom_)));
}

// The system gives the period; INFINITE or 0 means no blinking, so the timer is stopped.
void WebView::PageCaretBlink(bool run) {
    if (!hwnd_) return;
    const UINT period = GetCaretBlinkTime();
    // Setting it again restarts its period: the caret stays on a whole period after each key.
    if (run && period != INFINITE && period != 0)
        ::SetTimer(hwnd_, kCaretTimer, period, nullptr);
    else
        ::KillTimer(hwnd_, kCaretTimer);
}

// The page sees every key first, and only key-downs it leaves alone scroll. A page step is the
// height minus 40, at least 40: a height of 600 gives 560, a height of 60 gives 40. Home scrolls
// back by the current offset.
bool WebView::FireKey(UINT message, WPARAM key, LPARAM flags) {
    if (page_ && page_->Key(message, key, flags)) return true;
    if (message != WM_KEYDOWN) return false;
    // Keys the page left alone scroll it, as in a browser.
    if (!page_) return false;
    LayoutIfNeeded();
    const int page = std::max(height_ - 40, 40);
    switch (key) {
        case VK_DOWN: return page_->ScrollBy(40);
        case VK_UP: return page_->ScrollBy(-40);
        case VK_NEXT: case VK_SPACE: return page_->ScrollBy(page);
        case VK_PRIOR: return page_->ScrollBy(-page);
        case VK_HOME: return page_->ScrollBy(-page_->ScrollY());
        case VK_END: return page_->ScrollBy(ContentHeight());
        default: return false;
    }
}

void WebView::SetFocus() {
    if (page_) page_->Focus(true);
}

void WebView::KillFocus() {
    if (page_) page_->Focus(false);
}

// Turns the page's edge rectangle into x, y, width and height.
wkeRect WebView::CaretRect() {
    if (!page_) return wkeRect{};
    const RECT r = page_->CaretRect();
    return wkeRect{r.left, r.top, r.right - r.left, r.bottom - r.top};
}

// ------------------------------------------------------------------ script

jsValue WebView::RunJS(const std::wstring& script) { return page_ ? page_->Evaluate(script) : 0; }

// Null when no page is loaded.
JScriptHandle WebView::GlobalExec() { return page_ ? page_->ExecState() : nullptr; }

// An unchanged title neither updates the window text nor notifies the host.
void WebView::PageTitleChanged(const std::wstring& title) {
    if (title == title_) return;
    title_ = title;
    // The window's text is the page's title, child windows included: tools that read window texts see the page.
    if (windowed_ && hwnd_) SetWindowTextW(hwnd_, title_.c_str());
    if (on_.titleChanged.callback) {
        EngineString t{title_};
        on_.titleChanged.callback(Handle(), on_.titleChanged.param, t.Handle());
    }
}

// A navigation callback that returns false cancels the navigation. A second navigation before the
// message is handled replaces the first, and the extra message then finds nothing pending.
void WebView::PageNavigate(const std::wstring& url, wkeNavigationType type) {
    if (on_.navigation.callback) {
        EngineString u{url};
        if (!on_.navigation.callback(Handle(), on_.navigation.param, type, u.Handle())) return;
    }
    // After the running script: its page must outlive the call that asked.
    pendingNavigation_ = url;
    pendingReload_ = type == WKE_NAVIGATION_TYPE_RELOAD;
    PostMessageW(hwnd_, kNavigateMessage, 0, 0);
}

// Every message is reported as a script log entry, at the level the caller gives.
void WebView::PageConsole(wkeMessageLevel level, const std::wstring& message, const std::wstring& url, int line) {
    if (!on_.consoleMessage.callback) return;
    EngineString m{message}, u{url};
    wkeConsoleMessage record{};
    record.Source = WKE_MESSAGE_SOURCE_JS;
    record.Type_ = WKE_MESSAGE_TYPE_LOG;
    record.Level = level;
    record.Message_ = m.Handle();
    record.Url = u.Handle();
    record.LineNumber = line;
    on_.consoleMessage.callback(Handle(), on_.consoleMessage.param, &record);
}

void WebView::PageAlert(const std::wstring& message) {
    if (!on_.alertBox.callback) return;
    EngineString m{message};
    on_.alertBox.callback(Handle(), on_.alertBox.param, m.Handle());
}

bool WebView::PageConfirm(const std::wstring& message) {
    if (!on_.confirmBox.callback) return false;
    EngineString m{message};
    return on_.confirmBox.callback(Handle(), on_.confirmBox.param, m.Handle());
}

// The reply starts as the default answer, for the host to edit; `answer` is set only when the host
// accepts.
bool WebView::PagePrompt(const std::wstring& message, const std::wstring& defaultAnswer, std::wstring& answer) {
    if (!on_.promptBox.callback) return false;
    EngineString m{message}, d{defaultAnswer}, r{defaultAnswer};
    const bool ok = on_.promptBox.callback(Handle(), on_.promptBox.param, m.Handle(), d.Handle(), r.Handle());
    if (ok) answer = r.text;
    return ok;
}

// The 64-bit due time is what FirePageTimers orders by. Setting an id that is already running
// replaces its window timer, and the delay is raised to at least USER_TIMER_MINIMUM.
void WebView::PageSetTimer(std::uint32_t id, std::uint32_t delayMs) {
    pageTimers_[id] = GetTickCount64() + delayMs;
    if (hwnd_) ::SetTimer(hwnd_, kPageTimerBase + id, std::max<std::uint32_t>(delayMs, USER_TIMER_MINIMUM), nullptr);
}

// Removes the due time and stops the window timer together.
void WebView::PageKillTimer(std::uint32_t id) {
    pageTimers_.erase(id);
    if (hwnd_) ::KillTimer(hwnd_, kPageTimerBase + id);
}

}  // namespace pellium::view
