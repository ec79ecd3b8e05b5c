// A web view: the engine object behind a view handle. Windowed views
// (wkeCreateWebWindow) are real windows of the class "PelliumWebWindow";
// views without a window (wkeCreateWebView) get a message-only window of the
// same class, so loads and timers reach them the same way.
//
// Painting: the page is painted into a back buffer (a 32-bit DIB section of
// the view's size) when something changed, and the window is painted from the
// back buffer. wkeRepaintAllNeeded walks the views only when one is marked.
//
// Lifetime: the registry owns every view. A windowed view ends when its window
// does (WM_NCDESTROY), after its destroy notification; a view without a window
// ends in Destroy(). Notifications may end the view they come from: code that
// calls one checks Alive() before touching the view again.
#pragma once

#include "engine/net/Loader.h"
#include "engine/platform/Requests.h"
#include "engine/platform/Storage.h"
#include "engine/view/Page.h"
#include "wke/WkeTypes.h"

#include <windows.h>

#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace pellium::view {

template <class Callback>
struct Subscription {
    Callback callback = nullptr;
    void* param = nullptr;
};

struct Subscriptions {
    Subscription<wkeTitleChangedCallback> titleChanged;
    Subscription<wkeURLChangedCallback> urlChanged;
    Subscription<wkePaintUpdatedCallback> paintUpdated;
    Subscription<wkeAlertBoxCallback> alertBox;
    Subscription<wkeConfirmBoxCallback> confirmBox;
    Subscription<wkePromptBoxCallback> promptBox;
    Subscription<wkeNavigationCallback> navigation;
    Subscription<wkeCreateViewCallback> createView;
    Subscription<wkeDocumentReadyCallback> documentReady;
    Subscription<wkeLoadingFinishCallback> loadingFinish;
    Subscription<wkeDownloadCallback> download;
    Subscription<wkeConsoleMessageCallback> consoleMessage;
    Subscription<wkeWindowClosingCallback> windowClosing;
    Subscription<wkeWindowDestroyCallback> windowDestroy;
};

enum class LoadState { Idle, Loading, Succeeded, Failed, Canceled };

inline constexpr wchar_t kWebWindowClass[] = L"PelliumWebWindow";
inline constexpr wchar_t kDefaultUserAgent[] = L"Mozilla/5.0 (Windows NT 10.0; Win64; x64) Pellium/0.1";

class WebView final : public PageHost {
public:
    // Null when the window cannot be made.
    static WebView* CreateWindowed(wkeWindowType type, HWND parent, int x, int y, int width, int height);
    static WebView* CreateWindowless();
    // The live view behind a handle, or null: a stale or foreign handle is no view.
    static WebView* FromHandle(WkeViewHandle handle);
    static WebView* FromName(const std::string& name);
    // Repaints every marked view; true when one was repainted. Cheap when none is marked.
    static bool RepaintAllNeeded();
    // Ends every view: at wkeFinalize.
    static void DestroyAll();
    static std::size_t Count();

    WkeViewHandle Handle() { return reinterpret_cast<WkeViewHandle>(this); }
    HWND Window() const { return hwnd_; }
    bool Windowed() const { return windowed_; }
    // Ends the view: destroys its window (the destroy notification follows) or, windowless, the view itself.
    void Destroy();

    Subscriptions& On() { return on_; }

    // Loading.
    void LoadUrl(const std::wstring& url);
    void PostUrl(const std::wstring& url, std::string postData);
    void LoadHtml(std::wstring html);
    void Reload();
    void StopLoading();
    bool CanGoBack() const { return historyIndex_ > 0; }
    bool CanGoForward() const { return historyIndex_ + 1 < history_.size(); }
    bool GoBack();
    bool GoForward();
    LoadState State() const { return state_; }
    bool DocumentReady() const { return documentReady_; }
    const std::wstring& Url() const { return url_; }
    const std::wstring& Title() const { return title_; }
    const std::string& TitleAnsi();

    // Settings.
    const std::wstring& UserAgent() const { return userAgent_; }
    void SetUserAgent(std::wstring ua) { userAgent_ = std::move(ua); }
    bool CookieEnabled() const { return cookieEnabled_; }
    void SetCookieEnabled(bool on) { cookieEnabled_ = on; }
    const std::wstring& CookieText();
    const std::string& Name() const { return name_; }
    void SetName(std::string name) { name_ = std::move(name); }
    bool Transparent() const { return transparent_; }
    void SetTransparent(bool on);
    float Zoom() const { return zoom_; }
    void SetZoom(float factor);
    bool Awake() const { return awake_; }
    void SetAwake(bool on) { awake_ = on; }
    int RepaintInterval() const { return repaintIntervalMs_; }
    void SetRepaintInterval(int ms) { repaintIntervalMs_ = ms < 0 ? 0 : ms; }
    float MediaVolume() const { return mediaVolume_; }
    void SetMediaVolume(float v) { mediaVolume_ = v; }
    HWND HostWindow() const { return hostWindow_; }
    void SetHostWindow(HWND h) { hostWindow_ = h; }
    bool Editable() const { return editable_; }
    void SetEditable(bool on) { editable_ = on; }

    // Size and painting.
    void Resize(int width, int height);
    int Width() const { return width_; }
    int Height() const { return height_; }
    int ContentWidth();
    int ContentHeight();
    int ScrollY() const { return page_ ? page_->ScrollY() : 0; }
    void SetDirty(bool dirty);
    bool Dirty() const { return dirty_; }
    void AddDirtyArea(int x, int y, int w, int h);
    void LayoutIfNeeded();
    // Brings the back buffer up to date; true when it was repainted.
    bool RepaintIfNeeded();
    bool RepaintIfNeededAfterInterval();
    HDC ViewDC();
    // Copies a part of the view into a caller's 32-bit top-down pixel buffer.
    void PaintTo(void* bits, int bufWidth, int bufHeight, int xDst, int yDst, int w, int h, int xSrc, int ySrc,
                 bool copyAlpha);

    // Input, as window messages or as the wkeFire* entries give it.
    bool FireMouse(UINT message, int x, int y, UINT flags);
    bool FireWheel(int x, int y, int delta, UINT flags);
    bool FireKey(UINT message, WPARAM key, LPARAM flags);
    void SetFocus();
    void KillFocus();
    wkeRect CaretRect();

    // Script.
    jsValue RunJS(const std::wstring& script);
    JScriptHandle GlobalExec();

    // A token that turns false when the view ends; for code that survives a notification.
    std::shared_ptr<bool> AliveToken() const { return alive_; }

    // PageHost.
    void PageTitleChanged(const std::wstring& title) override;
    void PageNavigate(const std::wstring& url, wkeNavigationType type) override;
    void PageConsole(wkeMessageLevel level, const std::wstring& message, const std::wstring& url, int line) override;
    void PageAlert(const std::wstring& message) override;
    bool PageConfirm(const std::wstring& message) override;
    bool PagePrompt(const std::wstring& message, const std::wstring& defaultAnswer, std::wstring& answer) override;
    void PageSetTimer(std::uint32_t id, std::uint32_t delayMs) override;
    void PageKillTimer(std::uint32_t id) override;
    void PageChanged() override;
    WkeViewHandle PageView() override { return Handle(); }
    void PageLayout() override { LayoutIfNeeded(); }
    void PageRequest(const std::wstring& url, ResourceDone done) override;
    HWND PageWindow() override { return hwnd_; }
    void PageCaretBlink(bool run) override;
    std::wstring PageCookie(const std::wstring& url) override;
    void PageSetCookie(const std::wstring& url, const std::wstring& setCookie) override;
    void PagePostTask(std::function<void()> task) override;
    platform::RequestService& PageRequests() override;
    platform::SessionStorage& PageSessionStorage() override { return sessionStorage_; }
    void PageDocumentReady() override;
    void PageLoaded() override;

    WebView(const WebView&) = delete;
    WebView& operator=(const WebView&) = delete;
    ~WebView() override;

private:
    WebView();
    friend LRESULT CALLBACK WebViewWindowProc(HWND, UINT, WPARAM, LPARAM);
    static LRESULT CALLBACK WindowProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);
    LRESULT OnMessage(UINT msg, WPARAM wParam, LPARAM lParam, bool& handled);
    void Forget();  // the last step: the registry lets the view go

    void StartLoad(const std::wstring& url, bool post, std::string postData, bool pushHistory);
    void LoadFinished(net::Loader::Id id);
    void ShowDocument(std::wstring html, const std::wstring& url, wkeLoadingResult result, const std::wstring& reason);
    void CancelLoad();
    void DropPage();  // the page, its timers and its resource loads
    void ResourceFinished(net::Loader::Id id);
    void MarkDirty();
    void EnsureBackBuffer();
    void Render();
    void NotifyTitle();
    void ScheduleTask();
    void FirePageTimers(std::uint32_t id);
    void RunPageTask();

    HWND hwnd_ = nullptr;
    bool windowed_ = false;
    Subscriptions on_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);

    std::unique_ptr<Page> page_;
    std::wstring url_;
    std::wstring title_;
    std::string titleAnsi_;
    std::wstring cookieText_;
    LoadState state_ = LoadState::Idle;
    bool documentReady_ = false;
    net::Loader::Id loadId_ = 0;
    std::wstring pendingHtml_;
    bool pendingHtmlValid_ = false;
    std::vector<std::wstring> history_;
    std::size_t historyIndex_ = 0;
    bool pendingPushHistory_ = true;
    std::wstring pendingNavigation_;
    bool pendingReload_ = false;  // the pending navigation is the page's own reload: no new history entry
    std::map<net::Loader::Id, ResourceDone> resources_;  // the page's loads in flight
    std::map<std::uint32_t, ULONGLONG> pageTimers_;      // the page's armed timers and when they are due
    std::deque<std::function<void()>> pageTasks_;       // the page's queued tasks
    std::unique_ptr<platform::RequestService> requests_;  // the page's requests from script, made on first use
    platform::SessionStorage sessionStorage_;
    bool taskScheduled_ = false;                        // a message or the task timer stands for the next one
    wkeLoadingResult pageResult_ = WKE_LOADING_SUCCEEDED;  // what loading finish reports for the page shown
    std::wstring pageReason_;

    std::wstring userAgent_ = kDefaultUserAgent;
    bool cookieEnabled_ = true;
    std::string name_;
    bool transparent_ = false;
    float zoom_ = 1.0f;
    bool awake_ = true;
    int repaintIntervalMs_ = 0;
    DWORD lastRepaint_ = 0;
    float mediaVolume_ = 1.0f;
    HWND hostWindow_ = nullptr;
    bool editable_ = false;

    int width_ = 0;
    int height_ = 0;
    bool dirty_ = true;
    HDC bufferDc_ = nullptr;       // owned, with the bitmap selected into it
    HBITMAP buffer_ = nullptr;     // owned
    HGDIOBJ bufferOld_ = nullptr;  // the DC's original bitmap, put back before deleting
    void* bufferBits_ = nullptr;
    int bufferWidth_ = 0;
    int bufferHeight_ = 0;
};

}  // namespace pellium::view
