// The browser control: a windowed control that hosts one engine window, takes
// that window's handle as its own, routes its messages through WndProc first
// and turns the engine's notifications into events with defaults.
#pragma once

#include <windows.h>

#include <cstdint>
#include <functional>
#include <string>

#include "browser/WkeBrowserUnit.h"  // the unit's start and stop steps
#include "ui/Controls.h"
#include "ui/ExtCtrls.h"
#include "wke/WkeWebView.h"

using TTitleChangedEvent = std::function<void(TObject* Sender, const std::wstring& ATitle)>;
using TURLChangedEvent = std::function<void(TObject* Sender, const std::wstring& AURL)>;
using TPaintUpdatedEvent =
    std::function<void(TObject* Sender, HDC DC, std::int32_t x, std::int32_t y, std::int32_t cx, std::int32_t cy)>;
using TAlertBoxEvent = std::function<void(TObject* Sender, const std::wstring& AMsg)>;
using TConfirmBoxEvent = std::function<void(TObject* Sender, const std::wstring& AMsg, bool& AResult)>;
using TPromptBoxEvent = std::function<void(TObject* Sender, const std::wstring& AMsg,
                                           const std::wstring& ADefaultResult, std::wstring& AResult, bool& AReturn)>;
using TNavigationEvent =
    std::function<void(TObject* Sender, wkeNavigationType ANavigationType, const std::wstring& AURL, bool& AResult)>;
using TCreateViewEvent =
    std::function<void(TObject* Sender, wkeNavigationType ANavigationType, const std::wstring& AURL,
                       PwkeWindowFeatures AWindowFeatures, wkeWebView& AResult)>;
using TDocumentReadyEvent = std::function<void(TObject* Sender)>;
using TLoadingFinishEvent = std::function<void(TObject* Sender, const std::wstring& AURL, wkeLoadingResult AResult,
                                               const std::wstring& AFailedReason)>;
using TWindowClosingEvent = std::function<void(TObject* Sender, bool& AResult)>;
using TConsoleMessageEvent = std::function<void(TObject* Sender, wkeConsoleMessage& AMessage)>;
using TDownloadEvent = std::function<void(TObject* Sender, const std::wstring& AURL)>;

// Raised when the control's window is made but the engine gives no window.
class EWkeBrowserError : public Exception {
public:
    using Exception::Exception;
};

inline constexpr wchar_t kWkeBrowseInitializeFailed[] = L"WkeBrowse initialize failured.Maybe library dll missed.";

class TWkeWebbrowser : public TWinControl {
public:
    explicit TWkeWebbrowser(TComponent* AOwner);
    ~TWkeWebbrowser() override;

    // The hosted engine window; empty until it is made and again after it is gone.
    wkeWebView WebView() const { return FWebView; }

    const std::wstring& UserAgent() const { return FUserAgent; }
    void SetUserAgent(const std::wstring& Value);
    const std::wstring& DefaultUrl() const { return FDefaultUrl; }
    void SetDefaultUrl(const std::wstring& Value);
    // Nothing writes it: address changes only raise OnURLChanged.
    const std::wstring& Url() const { return FUrl; }

    // Forwarding to the view; without a view each does nothing and answers false, 0 or empty.
    void Navigate(const std::wstring& AStr);
    void Load(const std::wstring& AStr);
    void LoadURL(const std::wstring& AURL);
    void LoadFile(const std::wstring& AFileName);
    void LoadHTML(const std::wstring& AHTML);
    void StopLoading();
    void Reload();
    bool CanGoBack();
    bool GoBack();
    bool CanGoForward();
    bool GoForward();
    void EditorSelectAll();
    void EditorCopy();
    void EditorCut();
    void EditorPaste();
    void EditorDelete();
    void SetFocus() override;
    void KillFocus();
    jsValue RunJS(const std::wstring& AScript);
    JScriptHandle GlobalExec();
    void Sleep();
    void Wake();
    bool IsAwake();
    // Puts the engine window at the parent's client origin with the control's size.
    void MoveWindow();
    // Engine-wide; needs no view.
    void RepaintAllNeeded();

    void WndProc(TMessage& Message) override;

    // The engine's notifications as virtual operations, in slot order.
    virtual void DoDownload(const std::wstring& AURL);
    virtual void DoTitleChanged(const std::wstring& ATitle);
    virtual void DoURLChanged(const std::wstring& AURL);
    virtual void DoPaintUpdated(HDC DC, std::int32_t x, std::int32_t y, std::int32_t cx, std::int32_t cy);
    virtual void DoAlertBox(const std::wstring& AMsg);
    virtual bool DoConfirmBox(const std::wstring& AMsg);
    virtual bool DoPromptBox(const std::wstring& AMsg, const std::wstring& ADefaultResult, std::wstring& AResult);
    virtual bool DoNavigation(wkeNavigationType ANavigationType, const std::wstring& AURL);
    virtual wkeWebView DoCreateView(wkeNavigationType ANavigationType, const std::wstring& AURL,
                                    PwkeWindowFeatures AWindowFeatures);
    virtual void DoDocumentReady();
    virtual void DoLoadingFinish(const std::wstring& AURL, wkeLoadingResult AResult,
                                 const std::wstring& AFailedReason);
    virtual bool DoWindowClosing();
    // Raises OnWindowDestroy, then frees the control.
    virtual void DoWindowDestroy();
    virtual void DoConsoleMessage(wkeConsoleMessage& AMessage);

    // Event properties.
    const TDocumentReadyEvent& OnDocumentReady() const { return FOnDocumentReady; }
    void SetOnDocumentReady(TDocumentReadyEvent Value) { FOnDocumentReady = std::move(Value); }
    const TLoadingFinishEvent& OnLoadingFinish() const { return FOnLoadingFinish; }
    void SetOnLoadingFinish(TLoadingFinishEvent Value) { FOnLoadingFinish = std::move(Value); }
    const TNavigationEvent& OnNavigation() const { return FOnNavigation; }
    void SetOnNavigation(TNavigationEvent Value) { FOnNavigation = std::move(Value); }
    const TWindowClosingEvent& OnWindowClosing() const { return FOnWindowClosing; }
    void SetOnWindowClosing(TWindowClosingEvent Value) { FOnWindowClosing = std::move(Value); }
    const TCreateViewEvent& OnCreateView() const { return FOnCreateView; }
    void SetOnCreateView(TCreateViewEvent Value) { FOnCreateView = std::move(Value); }
    const TNotifyEvent& OnWindowDestroy() const { return FOnWindowDestroy; }
    void SetOnWindowDestroy(TNotifyEvent Value) { FOnWindowDestroy = std::move(Value); }
    const TPaintUpdatedEvent& OnPaintUpdated() const { return FOnPaintUpdated; }
    void SetOnPaintUpdated(TPaintUpdatedEvent Value) { FOnPaintUpdated = std::move(Value); }
    const TPromptBoxEvent& OnPromptBox() const { return FOnPromptBox; }
    void SetOnPromptBox(TPromptBoxEvent Value) { FOnPromptBox = std::move(Value); }
    const TTitleChangedEvent& OnTitleChanged() const { return FOnTitleChanged; }
    void SetOnTitleChanged(TTitleChangedEvent Value) { FOnTitleChanged = std::move(Value); }
    const TAlertBoxEvent& OnAlertBox() const { return FOnAlertBox; }
    void SetOnAlertBox(TAlertBoxEvent Value) { FOnAlertBox = std::move(Value); }
    const TConfirmBoxEvent& OnConfirmBox() const { return FOnConfirmBox; }
    void SetOnConfirmBox(TConfirmBoxEvent Value) { FOnConfirmBox = std::move(Value); }
    const TURLChangedEvent& OnURLChanged() const { return FOnURLChanged; }
    void SetOnURLChanged(TURLChangedEvent Value) { FOnURLChanged = std::move(Value); }
    const TConsoleMessageEvent& OnConsoleMessage() const { return FOnConsoleMessage; }
    void SetOnConsoleMessage(TConsoleMessageEvent Value) { FOnConsoleMessage = std::move(Value); }
    const TDownloadEvent& OnDownload() const { return FOnDownload; }
    void SetOnDownload(TDownloadEvent Value) { FOnDownload = std::move(Value); }
    const TNotifyEvent& OnPaste() const { return FOnPaste; }
    void SetOnPaste(TNotifyEvent Value) { FOnPaste = std::move(Value); }
    const TNotifyEvent& AfterCreateView() const { return FAfterCreateView; }
    void SetAfterCreateView(TNotifyEvent Value) { FAfterCreateView = std::move(Value); }

protected:
    void CreateParams(TCreateParams& Params) override;
    void CreateWnd() override;
    void DestroyWindowHandle() override;
    void DestroyWnd() override;
    void Resize() override;
    void WMEraseBkgnd(TMessage& Message) override;

    // Makes the engine window and subscribes the notifications; called only from CreateWnd.
    virtual void CreateWkeWindow();
    // The repaint tick of FTimer.
    void TimerTick(TObject* Sender);
    // Raises OnPaste for a Ctrl+V key release and clears its key code.
    void CheckPaste(TMessage& Message);

private:
    void ForwardToEngine(TMessage& Message);
    void PaintDesigning();
    // The engine reports that the adopted window is gone: let go of it, then DoWindowDestroy.
    void EngineWindowDestroyed();

    wkeWebView FWebView;
    TTimer* FTimer = nullptr;  // owned as a component: freed with the control
    std::wstring FUserAgent;
    std::wstring FDefaultUrl;
    std::wstring FUrl;
    TDocumentReadyEvent FOnDocumentReady;
    TLoadingFinishEvent FOnLoadingFinish;
    TNavigationEvent FOnNavigation;
    TWindowClosingEvent FOnWindowClosing;
    TCreateViewEvent FOnCreateView;
    TNotifyEvent FOnWindowDestroy;
    TPaintUpdatedEvent FOnPaintUpdated;
    TPromptBoxEvent FOnPromptBox;
    TTitleChangedEvent FOnTitleChanged;
    TAlertBoxEvent FOnAlertBox;
    TConfirmBoxEvent FOnConfirmBox;
    TURLChangedEvent FOnURLChanged;
    TConsoleMessageEvent FOnConsoleMessage;
    TDownloadEvent FOnDownload;
    TNotifyEvent FOnPaste;
    TNotifyEvent FAfterCreateView;
    WNDPROC FWkeWndProc = nullptr;  // the engine window's own procedure, once subclassed
    bool FDefaultUrlLoaded = false;
    bool FDestroyingView = false;   // inside our own request to destroy the engine window
    bool FCreatingView = false;     // inside CreateWkeWindow: a destroy report there means no view

    friend void WKE_CALL_TYPE WkeWindowDestroyProc(WkeViewHandle webWindow, void* param);
};

// The engine's notifications, subscribed by CreateWkeWindow with the control as `param`.
void WKE_CALL_TYPE WkeTitleChangedProc(WkeViewHandle webView, void* param, wkeString title);
void WKE_CALL_TYPE WkeURLChangedProc(WkeViewHandle webView, void* param, wkeString url);
void WKE_CALL_TYPE WkeAlertBoxProc(WkeViewHandle webView, void* param, wkeString msg);
bool WKE_CALL_TYPE WkeConfirmBoxProc(WkeViewHandle webView, void* param, wkeString msg);
bool WKE_CALL_TYPE WkePromptBoxProc(WkeViewHandle webView, void* param, wkeString msg, wkeString defaultResult,
                                    wkeString result);
bool WKE_CALL_TYPE WkeNavigationProc(WkeViewHandle webView, void* param, wkeNavigationType navigationType,
                                     wkeString url);
void WKE_CALL_TYPE WkeLoadingFinishProc(WkeViewHandle webView, void* param, wkeString url, wkeLoadingResult result,
                                        wkeString failedReason);
bool WKE_CALL_TYPE WkeWindowClosingProc(WkeViewHandle webWindow, void* param);
void WKE_CALL_TYPE WkeWindowDestroyProc(WkeViewHandle webWindow, void* param);
void WKE_CALL_TYPE WkeConsoleMessageProc(WkeViewHandle webView, void* param, const wkeConsoleMessage* message);
