// Pellium's entries. Each static function hides the neutral entry of the same
// name; Pellium.cpp exports them all from the one entry list. Entries this
// engine cannot honour stay neutral and are listed in engine/README.md.
#pragma once

#include "engine/EngineExports.h"
#include "engine/script/ScriptEntries.h"

// The wkeJS* entries come from the script stage; the rest are the view's.
struct PelliumEngine : pellium::script::ScriptEngine {
    // Library.
    static void wkeInitialize();
    // The browser unit's start step calls wkeInitialize and swallows anything it throws, and its
    // stop step calls wkeFinalize; neither step uses the Ex form or wkeConfigure, which take their
    // settings by pointer.
    static void wkeInitializeEx(const wkeSettings* settings);
    static void wkeConfigure(const wkeSettings* settings);
    static void wkeFinalize();
    static void wkeUpdate();
    // Version comes both as a number and as a string; left neutral, these entries would answer 0
    // and a null pointer.
    static std::int32_t wkeGetVersion();
    static const char* wkeGetVersionString();

    // Views.
    static WkeViewHandle wkeCreateWebView();
    // A view is looked up by the same kind of name that wkeSetName gives it and wkeGetName reads
    // back; wkeCreateWebView above takes no arguments, unlike wkeCreateWebWindow further down.
    static WkeViewHandle wkeGetWebView(const char* name);
    static void wkeDestroyWebView(WkeViewHandle webView);
    static const char* wkeGetName(WkeViewHandle webView);
    static void wkeSetName(WkeViewHandle webView, const char* name);
    static bool wkeIsTransparent(WkeViewHandle webView);
    static void wkeSetTransparent(WkeViewHandle webView, bool transparent);
    // Text entries come in a char form and a wchar_t form with a W suffix; the entry list exports
    // each form separately, so once a form is declared here it needs its own definition.
    static void wkeSetUserAgent(WkeViewHandle webView, const char* userAgent);
    static void wkeSetUserAgentW(WkeViewHandle webView, const wchar_t* userAgent);

    // Loading.
    static void wkeLoadURL(WkeViewHandle webView, const char* url);
    static void wkeLoadURLW(WkeViewHandle webView, const wchar_t* url);
    // Post data is a char buffer in both forms, with its byte count passed separately in postLen
    // as a signed 32-bit value; only the URL changes type in the W form.
    static void wkePostURL(WkeViewHandle webView, const char* url, const char* postData, std::int32_t postLen);
    static void wkePostURLW(WkeViewHandle webView, const wchar_t* url, const char* postData, std::int32_t postLen);
    static void wkeLoadHTML(WkeViewHandle webView, const char* html);
    static void wkeLoadHTMLW(WkeViewHandle webView, const wchar_t* html);
    static void wkeLoadFile(WkeViewHandle webView, const char* fileName);
    static void wkeLoadFileW(WkeViewHandle webView, const wchar_t* fileName);
    static void wkeLoad(WkeViewHandle webView, const char* str);
    static void wkeLoadW(WkeViewHandle webView, const wchar_t* str);
    // Five bool queries report loading state, and a neutral entry would answer false to each of
    // them.
    static bool wkeIsLoading(WkeViewHandle webView);
    static bool wkeIsLoadingSucceeded(WkeViewHandle webView);
    static bool wkeIsLoadingFailed(WkeViewHandle webView);
    static bool wkeIsLoadingCompleted(WkeViewHandle webView);
    static bool wkeIsDocumentReady(WkeViewHandle webView);
    static void wkeStopLoading(WkeViewHandle webView);
    static void wkeReload(WkeViewHandle webView);
    static const char* wkeGetTitle(WkeViewHandle webView);
    static const wchar_t* wkeGetTitleW(WkeViewHandle webView);
    static bool wkeCanGoBack(WkeViewHandle webView);
    static bool wkeGoBack(WkeViewHandle webView);
    static bool wkeCanGoForward(WkeViewHandle webView);
    static bool wkeGoForward(WkeViewHandle webView);
    // The cookie pair is declared W first; declaration order here does not matter, because the
    // exports follow the entry list and find each entry by its name.
    static const wchar_t* wkeGetCookieW(WkeViewHandle webView);
    static const char* wkeGetCookie(WkeViewHandle webView);
    static void wkeSetCookieEnabled(WkeViewHandle webView, bool enable);
    static bool wkeIsCookieEnabled(WkeViewHandle webView);

    // Size and painting.
    static void wkeResize(WkeViewHandle webView, std::int32_t w, std::int32_t h);
    static std::int32_t wkeGetWidth(WkeViewHandle webView);
    static std::int32_t wkeGetHeight(WkeViewHandle webView);
    static std::int32_t wkeGetContentWidth(WkeViewHandle webView);
    static std::int32_t wkeGetContentHeight(WkeViewHandle webView);
    static void wkeSetDirty(WkeViewHandle webView, bool dirty);
    static bool wkeIsDirty(WkeViewHandle webView);
    static void wkeAddDirtyArea(WkeViewHandle webView, std::int32_t x, std::int32_t y, std::int32_t w, std::int32_t h);
    static void wkeLayoutIfNeeded(WkeViewHandle webView);
    // Apart from the bits pointer and its buffer width and height, every position and size here is
    // a signed 32-bit value, and bCopyAlpha is the last argument.
    static void wkePaint(WkeViewHandle webView, void* bits, std::int32_t bufWid, std::int32_t bufHei,
                         std::int32_t xDst, std::int32_t yDst, std::int32_t w, std::int32_t h, std::int32_t xSrc,
                         std::int32_t ySrc, bool bCopyAlpha);
    static void wkeRepaintIfNeeded(WkeViewHandle webView);
    static HDC wkeGetViewDC(WkeViewHandle webView);
    static void wkeSetRepaintInterval(WkeViewHandle webView, std::int32_t ms);
    static std::int32_t wkeGetRepaintInterval(WkeViewHandle webView);
    static bool wkeRepaintIfNeededAfterInterval(WkeViewHandle webView);
    // This entry takes no view, so it applies engine-wide; wkeRunMessageLoop likewise takes no
    // view, only a pointer to a quit flag.
    static bool wkeRepaintAllNeeded();
    static bool wkeRunMessageLoop(bool* quit);
    static void wkeSetZoomFactor(WkeViewHandle webView, float factor);
    static float wkeGetZoomFactor(WkeViewHandle webView);
    static void wkeSetMediaVolume(WkeViewHandle webView, float volume);
    static float wkeGetMediaVolume(WkeViewHandle webView);
    static void wkeSleep(WkeViewHandle webView);
    static void wkeWake(WkeViewHandle webView);
    static bool wkeIsAwake(WkeViewHandle webView);
    static void wkeSetEditable(WkeViewHandle webView, bool editable);

    // Input.
    static bool wkeFireMouseEvent(WkeViewHandle webView, std::int32_t message, std::int32_t x, std::int32_t y,
                                  std::int32_t flags);
    static bool wkeFireContextMenuEvent(WkeViewHandle webView, std::int32_t x, std::int32_t y, std::int32_t flags);
    static bool wkeFireMouseWheelEvent(WkeViewHandle webView, std::int32_t x, std::int32_t y, std::int32_t delta,
                                       std::int32_t flags);
    static bool wkeFireKeyUpEvent(WkeViewHandle webView, std::int32_t virtualKeyCode, std::int32_t flags,
                                  bool systemKey);
    static bool wkeFireKeyDownEvent(WkeViewHandle webView, std::int32_t virtualKeyCode, std::int32_t flags,
                                    bool systemKey);
    static bool wkeFireKeyPressEvent(WkeViewHandle webView, std::int32_t charCode, std::int32_t flags, bool systemKey);
    static void wkeSetFocus(WkeViewHandle webView);
    static void wkeKillFocus(WkeViewHandle webView);
    // The caret rectangle comes back by value; left neutral, it would be a value-initialised
    // wkeRect.
    static wkeRect wkeGetCaretRect(WkeViewHandle webView);

    // Script of a view.
    static jsValue wkeRunJS(WkeViewHandle webView, const char* script);
    static jsValue wkeRunJSW(WkeViewHandle webView, const wchar_t* script);
    static JScriptHandle wkeGlobalExec(WkeViewHandle webView);

    // Strings.
    static const char* wkeGetString(wkeString string);
    static const wchar_t* wkeGetStringW(wkeString string);
    static void wkeSetString(wkeString string, const char* str, std::size_t len);
    static void wkeSetStringW(wkeString string, const wchar_t* str, std::size_t len);

    // Notifications.
    static void wkeOnTitleChanged(WkeViewHandle webView, wkeTitleChangedCallback callback, void* param);
    static void wkeOnURLChanged(WkeViewHandle webView, wkeURLChangedCallback callback, void* param);
    static void wkeOnPaintUpdated(WkeViewHandle webView, wkePaintUpdatedCallback callback, void* param);
    static void wkeOnAlertBox(WkeViewHandle webView, wkeAlertBoxCallback callback, void* param);
    static void wkeOnConfirmBox(WkeViewHandle webView, wkeConfirmBoxCallback callback, void* param);
    static void wkeOnPromptBox(WkeViewHandle webView, wkePromptBoxCallback callback, void* param);
    static void wkeOnNavigation(WkeViewHandle webView, wkeNavigationCallback callback, void* param);
    static void wkeOnCreateView(WkeViewHandle webView, wkeCreateViewCallback callback, void* param);
    static void wkeOnDocumentReady(WkeViewHandle webView, wkeDocumentReadyCallback callback, void* param);
    static void wkeOnLoadingFinish(WkeViewHandle webView, wkeLoadingFinishCallback callback, void* param);
    static void wkeOnDownload(WkeViewHandle webView, wkeDownloadCallback callback, void* param);
    static void wkeOnConsoleMessage(WkeViewHandle webView, wkeConsoleMessageCallback callback, void* param);

    // Web windows.
    static WkeViewHandle wkeCreateWebWindow(wkeWindowType type, HWND parent, std::int32_t x, std::int32_t y,
                                            std::int32_t width, std::int32_t height);
    static void wkeDestroyWebWindow(WkeViewHandle webView);
    static HWND wkeGetWindowHandle(WkeViewHandle webView);
    // These match the control's WkeWindowClosingProc, which answers bool, and its
    // WkeWindowDestroyProc, which answers nothing.
    static void wkeOnWindowClosing(WkeViewHandle webView, wkeWindowClosingCallback callback, void* param);
    static void wkeOnWindowDestroy(WkeViewHandle webView, wkeWindowDestroyCallback callback, void* param);
    static void wkeShowWindow(WkeViewHandle webView, bool show);
    static void wkeEnableWindow(WkeViewHandle webView, bool enable);
    static void wkeMoveWindow(WkeViewHandle webView, std::int32_t x, std::int32_t y, std::int32_t width,
                              std::int32_t height);
    static void wkeMoveToCenter(WkeViewHandle webView);
    static void wkeResizeWindow(WkeViewHandle webView, std::int32_t width, std::int32_t height);
    static void wkeSetWindowTitle(WkeViewHandle webView, const char* title);
    static void wkeSetWindowTitleW(WkeViewHandle webView, const wchar_t* title);
    // The host window is set and read back as an HWND, separate from the window handle that
    // wkeGetWindowHandle returns.
    static void wkeSetHostWindow(WkeViewHandle webView, HWND hostWindow);
    static HWND wkeGetHostWindow(WkeViewHandle webView);
};
