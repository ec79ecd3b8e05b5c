// A class-shaped face on the engine's view entries. A wkeWebView is the engine's
// view handle and nothing else: copying it copies the handle, and the view ends
// only through DestroyWebView or DestroyWebWindow. Every operation is one call
// through its slot in the entry table.
#pragma once

#include "WkeTypes.h"

#include <cstdint>
#include <string>

// Every instance method is const, because none changes FHandle. The class holds only the handle,
// so passing it by value costs no more than passing the pointer.
class wkeWebView {
public:
    // A default wrapper holds null and tests false, and its instance methods would pass null to
    // the engine.
    wkeWebView() = default;
    // Explicit, so a raw handle never becomes a wrapper unless the caller asks for it.
    explicit wkeWebView(WkeViewHandle handle) : FHandle(handle) {}

    // Returns the raw handle, for example to compare with one that an engine callback supplies.
    WkeViewHandle Handle() const { return FHandle; }
    // Tests only for null: a wrapper whose view was destroyed still tests true.
    explicit operator bool() const { return FHandle != nullptr; }
    // Defaulted, so equality compares FHandle alone: two wrappers around the same engine view are
    // equal.
    friend bool operator==(const wkeWebView&, const wkeWebView&) = default;

    // Class operations: no view is passed.
    static void Initialize();
    static void InitializeEx(const wkeSettings* settings);
    static void Configure(const wkeSettings* settings);
    static void Finalize();
    static void Update();
    static void SetFileSystem(wkeFileOpen pfnOpen, wkeFileClose pfnClose, wkeFileSize pfnSize,
                              wkeFileRead pfnRead, wkeFileSeek pfnSeek);
    static wkeWebView CreateWebView();
    static wkeWebView CreateWebWindow(wkeWindowType AType, HWND parent, std::int32_t x, std::int32_t y,
                                      std::int32_t width, std::int32_t height);
    static bool RepaintAllNeeded();  // false when the engine lacks the entry
    // quit is taken by reference and passed by address, so the flag must live until the loop
    // returns.
    static bool RunMessageLoop(bool& quit);
    // Valid only for a wkeString received in a callback; the result is an independent copy.
    static std::wstring GetString(wkeString AString);
    // Sends AStr.size() as the length, counted in UTF-16 units.
    static void SetString(wkeString AString, const std::wstring& AStr);
    static std::int32_t Version();
    static std::wstring VersionString();

    // These two take their view from the argument, never from the receiver.
    static wkeWebView GetWebView(const std::string& name);
    static bool IsLoading(wkeWebView webView);

    // Properties.
    std::wstring Name() const;
    // Converts through the system ANSI code page, so characters outside it do not come back
    // through Name.
    void SetName(const std::wstring& value) const;
    bool Transparent() const;
    void SetTransparent(bool value) const;
    void SetUserAgent(const std::wstring& value) const;
    bool LoadingSucceeded() const;
    bool LoadingFailed() const;
    bool LoadingCompleted() const;
    bool DocumentReady() const;
    std::wstring Title() const;
    std::int32_t Width() const;
    std::int32_t Height() const;
    std::int32_t ContentWidth() const;
    std::int32_t ContentHeight() const;
    bool Dirty() const;
    void SetDirty(bool value) const;
    HDC ViewDC() const;
    std::wstring Cookie() const;
    bool CookieEnabled() const;
    void SetCookieEnabled(bool value) const;
    // Read through ToSingle, so on i686 the value is rounded to single precision.
    float MediaVolume() const;
    void SetMediaVolume(float value) const;
    wkeRect CaretRect() const;
    float ZoomFactor() const;
    void SetZoomFactor(float value) const;
    void SetEditable(bool value) const;
    HWND WindowHandle() const;
    void SetWindowTitle(const std::wstring& value) const;

    // Instance methods.
    void DestroyWebWindow() const;
    // Neither destroy call clears the handle, so the caller must drop this wrapper and all its
    // copies.
    void DestroyWebView() const;
    void LoadURL(const std::wstring& AURL) const;
    // PostLen is forwarded unchanged and is not recomputed from the converted post data.
    void PostURL(const std::wstring& AURL, const std::wstring& APostData, std::int32_t PostLen) const;
    void LoadHTML(const std::wstring& AHTML) const;
    void LoadFile(const std::wstring& AFileName) const;
    void Load(const std::wstring& AStr) const;
    void StopLoading() const;
    void Reload() const;
    void Resize(std::int32_t w, std::int32_t h) const;
    void AddDirtyArea(std::int32_t x, std::int32_t y, std::int32_t w, std::int32_t h) const;
    void LayoutIfNeeded() const;
    void Paint(void* bits, std::int32_t bufWid, std::int32_t bufHei, std::int32_t xDst, std::int32_t yDst,
               std::int32_t w, std::int32_t h, std::int32_t xSrc, std::int32_t ySrc, bool bCopyAlpha) const;
    void Paint2(void* bits, std::int32_t pitch) const;
    void RepaintIfNeeded() const;  // nothing when the engine lacks the entry
    bool CanGoBack() const;
    bool GoBack() const;
    bool CanGoForward() const;
    bool GoForward() const;
    void EditorSelectAll() const;
    void EditorCopy() const;
    void EditorCut() const;
    void EditorPaste() const;
    void EditorDelete() const;
    bool FireMouseEvent(std::int32_t AMessage, std::int32_t x, std::int32_t y, std::int32_t flags) const;
    bool FireContextMenuEvent(std::int32_t x, std::int32_t y, std::int32_t flags) const;
    bool FireMouseWheelEvent(std::int32_t x, std::int32_t y, std::int32_t delta, std::int32_t flags) const;
    bool FireKeyUpEvent(std::int32_t virtualKeyCode, std::int32_t flags, bool systemKey) const;
    bool FireKeyDownEvent(std::int32_t virtualKeyCode, std::int32_t flags, bool systemKey) const;
    bool FireKeyPressEvent(std::int32_t charCode, std::int32_t flags, bool systemKey) const;
    void SetFocus() const;
    void KillFocus() const;
    // Returns the engine's opaque script value, not a converted C++ value.
    jsValue RunJS(const std::wstring& AScript) const;
    JScriptHandle GlobalExec() const;
    void Sleep() const;
    void Wake() const;
    bool IsAwake() const;
    void SetHostWindow(HWND hostWindow) const;
    HWND GetHostWindow() const;
    void SetRepaintInterval(std::int32_t ms) const;
    std::int32_t GetRepaintInterval() const;
    bool RepaintIfNeededAfterInterval() const;
    void ShowWindow(bool show) const;
    void EnableWindow(bool enable) const;
    void MoveWindow(std::int32_t x, std::int32_t y, std::int32_t width, std::int32_t height) const;
    void MoveToCenter() const;
    void ResizeWindow(std::int32_t width, std::int32_t height) const;

    // Event registrations: the engine later calls `callback` with `param`. All but
    // SetOnCreateView and SetOnDocumentReady do nothing when the engine lacks the entry.
    void SetOnTitleChanged(wkeTitleChangedCallback callback, void* param) const;
    void SetOnURLChanged(wkeURLChangedCallback callback, void* param) const;
    void SetOnPaintUpdated(wkePaintUpdatedCallback callback, void* param) const;
    void SetOnAlertBox(wkeAlertBoxCallback callback, void* param) const;
    void SetOnConfirmBox(wkeConfirmBoxCallback callback, void* param) const;
    void SetOnPromptBox(wkePromptBoxCallback callback, void* param) const;
    void SetOnNavigation(wkeNavigationCallback callback, void* param) const;
    // This one and SetOnDocumentReady call their entries without testing them first.
    void SetOnCreateView(wkeCreateViewCallback callback, void* param) const;
    void SetOnConsoleMessage(wkeConsoleMessageCallback callback, void* param) const;
    void SetOnDocumentReady(wkeDocumentReadyCallback callback, void* param) const;
    void SetOnLoadingFinish(wkeLoadingFinishCallback callback, void* param) const;
    void SetOnWindowClosing(wkeWindowClosingCallback callback, void* param) const;
    void SetOnWindowDestroy(wkeWindowDestroyCallback callback, void* param) const;
    void SetOnDownload(wkeDownloadCallback callback, void* param) const;

private:
    // The only data member, and the one that operator== compares and operator bool tests.
    WkeViewHandle FHandle = nullptr;  // the engine's, never freed here
};
