/*
 * Implements wkeWebView by forwarding each method to one engine entry, passing the wrapper's
 * handle, or no handle for the static operations, and converting values at the boundary through
 * wketext. Wide text goes in as a pointer into the caller's string and comes back as a fresh copy.
 * Narrow text passes through the system ANSI code page both ways, so on a non-UTF-8 page a
 * character that page lacks does not survive a round trip. Float results pass through ToSingle
 * before being returned. A few entries are tested for null first, and a missing one then yields
 * false or does nothing instead of being called.
 */
#include "WkeWebView.h"

#include "Wke.h"
#include "WkeText.h"

using wketext::NarrowIn;
using wketext::NarrowOut;
using wketext::ToSingle;
using wketext::Utf16In;
using wketext::Utf16Out;

// Class operations.

void wkeWebView::Initialize() { wkeInitialize(); }
// The settings pointer goes straight through: the wrapper neither copies nor checks it, so a null
// pointer reaches the engine as null.
void wkeWebView::InitializeEx(const wkeSettings* settings) { wkeInitializeEx(settings); }
void wkeWebView::Configure(const wkeSettings* settings) { wkeConfigure(settings); }
void wkeWebView::Finalize() { wkeFinalize(); }
void wkeWebView::Update() { wkeUpdate(); }

// The five hooks are handed over together and unchanged. Their signatures in WkeTypes.h carry
// WKE_CALL_TYPE, which sets the i686 calling convention the engine calls them with.
void wkeWebView::SetFileSystem(wkeFileOpen pfnOpen, wkeFileClose pfnClose, wkeFileSize pfnSize,
                               wkeFileRead pfnRead, wkeFileSeek pfnSeek) {
    wkeSetFileSystem(pfnOpen, pfnClose, pfnSize, pfnRead, pfnSeek);
}

// The engine's result is wrapped without a check, so a null handle gives a wrapper that tests
// false through operator bool.
wkeWebView wkeWebView::CreateWebView() { return wkeWebView(wkeCreateWebView()); }

wkeWebView wkeWebView::CreateWebWindow(wkeWindowType AType, HWND parent, std::int32_t x, std::int32_t y,
                                       std::int32_t width, std::int32_t height) {
    // As with CreateWebView, a null result becomes a wrapper that tests false; position and size
    // are forwarded exactly as given.
    return wkeWebView(CallEntry(wkeCreateWebWindow, AType, parent, x, y, width, height));
}

// The entry is tested before it is called. With no entry the answer is false, the same as an
// engine reply of false, so a caller cannot tell the two apart.
bool wkeWebView::RepaintAllNeeded() { return wkeRepaintAllNeeded ? wkeRepaintAllNeeded() : false; }
// The engine receives the address of the caller's flag, so quit must stay alive until this call
// returns; the wrapper neither reads nor resets it.
bool wkeWebView::RunMessageLoop(bool& quit) { return wkeRunMessageLoop(&quit); }
// Meant for a handle the engine passes to a callback, which is valid only during that callback.
// The text is copied out before returning, and a null result gives an empty string.
std::wstring wkeWebView::GetString(wkeString AString) { return Utf16Out(CallEntry(wkeGetStringW, AString)); }

// The pointer lives for this call only: the engine copies the text into the handle.
void wkeWebView::SetString(wkeString AString, const std::wstring& AStr) {
    // The length is AStr.size(), a count of UTF-16 units, not bytes or characters: a character
    // outside the Basic Multilingual Plane is a surrogate pair and counts as 2.
    CallEntry(wkeSetStringW, AString, Utf16In(AStr), AStr.size());
}

std::int32_t wkeWebView::Version() { return wkeGetVersion(); }
// The version text is read as ANSI-code-page bytes; a null or empty result becomes an empty
// string.
std::wstring wkeWebView::VersionString() { return NarrowOut(wkeGetVersionString()); }
// The name's bytes pass unconverted, unlike SetName, which narrows wide text through NarrowIn. A
// view named with SetName is found here only if the caller supplies those same converted bytes.
wkeWebView wkeWebView::GetWebView(const std::string& name) { return wkeWebView(wkeGetWebView(name.c_str())); }
// Static, so it reads the argument's handle; a default-constructed wrapper passes null.
bool wkeWebView::IsLoading(wkeWebView webView) { return wkeIsLoading(webView.FHandle); }

// Properties.

std::wstring wkeWebView::Name() const { return NarrowOut(wkeGetName(FHandle)); }
// NarrowIn returns a temporary that lives to the end of the full expression, so the c_str pointer
// stays valid for the whole engine call. On a non-UTF-8 code page, a character the page lacks is
// stored as its default character, so Name may not return what was set.
void wkeWebView::SetName(const std::wstring& value) const { wkeSetName(FHandle, NarrowIn(value).c_str()); }
bool wkeWebView::Transparent() const { return wkeIsTransparent(FHandle); }
void wkeWebView::SetTransparent(bool value) const { wkeSetTransparent(FHandle, value); }
void wkeWebView::SetUserAgent(const std::wstring& value) const { CallEntry(wkeSetUserAgentW, FHandle, Utf16In(value)); }
bool wkeWebView::LoadingSucceeded() const { return wkeIsLoadingSucceeded(FHandle); }
bool wkeWebView::LoadingFailed() const { return wkeIsLoadingFailed(FHandle); }
bool wkeWebView::LoadingCompleted() const { return wkeIsLoadingCompleted(FHandle); }
bool wkeWebView::DocumentReady() const { return wkeIsDocumentReady(FHandle); }
// Title and Cookie copy the engine's buffer at once, because it may change on the engine's next
// call; null gives an empty string.
std::wstring wkeWebView::Title() const { return Utf16Out(wkeGetTitleW(FHandle)); }
std::int32_t wkeWebView::Width() const { return wkeGetWidth(FHandle); }
std::int32_t wkeWebView::Height() const { return wkeGetHeight(FHandle); }
std::int32_t wkeWebView::ContentWidth() const { return wkeGetContentWidth(FHandle); }
std::int32_t wkeWebView::ContentHeight() const { return wkeGetContentHeight(FHandle); }
bool wkeWebView::Dirty() const { return wkeIsDirty(FHandle); }
void wkeWebView::SetDirty(bool value) const { wkeSetDirty(FHandle, value); }
HDC wkeWebView::ViewDC() const { return wkeGetViewDC(FHandle); }
std::wstring wkeWebView::Cookie() const { return Utf16Out(wkeGetCookieW(FHandle)); }
bool wkeWebView::CookieEnabled() const { return wkeIsCookieEnabled(FHandle); }
void wkeWebView::SetCookieEnabled(bool value) const { CallEntry(wkeSetCookieEnabled, FHandle, value); }
// On i686 the engine's float may carry extra precision. ToSingle rounds it to single precision
// through a store to memory, and ZoomFactor does the same.
float wkeWebView::MediaVolume() const { return ToSingle(wkeGetMediaVolume(FHandle)); }
void wkeWebView::SetMediaVolume(float value) const { wkeSetMediaVolume(FHandle, value); }
// Returned by value, as the 16-byte record whose layout WkeTypes.h checks.
wkeRect wkeWebView::CaretRect() const { return wkeGetCaretRect(FHandle); }
float wkeWebView::ZoomFactor() const { return ToSingle(wkeGetZoomFactor(FHandle)); }
void wkeWebView::SetZoomFactor(float value) const { CallEntry(wkeSetZoomFactor, FHandle, value); }
void wkeWebView::SetEditable(bool value) const { wkeSetEditable(FHandle, value); }
HWND wkeWebView::WindowHandle() const { return CallEntry(wkeGetWindowHandle, FHandle); }
void wkeWebView::SetWindowTitle(const std::wstring& value) const { wkeSetWindowTitleW(FHandle, Utf16In(value)); }

// Instance methods.

void wkeWebView::DestroyWebWindow() const { CallEntry(wkeDestroyWebWindow, FHandle); }
// As with DestroyWebWindow, no wrapper is cleared.
void wkeWebView::DestroyWebView() const { wkeDestroyWebView(FHandle); }
void wkeWebView::LoadURL(const std::wstring& AURL) const { CallEntry(wkeLoadURLW, FHandle, Utf16In(AURL)); }

// PostLen is the caller's, not the length of the converted data.
void wkeWebView::PostURL(const std::wstring& AURL, const std::wstring& APostData, std::int32_t PostLen) const {
    wkePostURLW(FHandle, Utf16In(AURL), NarrowIn(APostData).c_str(), PostLen);
}

// LoadHTML, LoadFile and Load each pass a pointer into the caller's string, which is valid only
// for the duration of the call.
void wkeWebView::LoadHTML(const std::wstring& AHTML) const { wkeLoadHTMLW(FHandle, Utf16In(AHTML)); }
void wkeWebView::LoadFile(const std::wstring& AFileName) const { wkeLoadFileW(FHandle, Utf16In(AFileName)); }
void wkeWebView::Load(const std::wstring& AStr) const { wkeLoadW(FHandle, Utf16In(AStr)); }
void wkeWebView::StopLoading() const { wkeStopLoading(FHandle); }
void wkeWebView::Reload() const { wkeReload(FHandle); }
void wkeWebView::Resize(std::int32_t w, std::int32_t h) const { wkeResize(FHandle, w, h); }

void wkeWebView::AddDirtyArea(std::int32_t x, std::int32_t y, std::int32_t w, std::int32_t h) const {
    wkeAddDirtyArea(FHandle, x, y, w, h);
}

void wkeWebView::LayoutIfNeeded() const { wkeLayoutIfNeeded(FHandle); }

void wkeWebView::Paint(void* bits, std::int32_t bufWid, std::int32_t bufHei, std::int32_t xDst, std::int32_t yDst,
                       std::int32_t w, std::int32_t h, std::int32_t xSrc, std::int32_t ySrc, bool bCopyAlpha) const {
    // All the buffer and rectangle arguments are forwarded in order; the wrapper does no clipping
    // against bufWid and bufHei.
    wkePaint(FHandle, bits, bufWid, bufHei, xDst, yDst, w, h, xSrc, ySrc, bCopyAlpha);
}

// Unlike Paint, no buffer size is passed; bits and pitch go to the engine as given.
void wkeWebView::Paint2(void* bits, std::int32_t pitch) const { wkePaint2(FHandle, bits, pitch); }

void wkeWebView::RepaintIfNeeded() const {
    // With no entry this does nothing, and the caller gets no sign that no repaint happened.
    if (wkeRepaintIfNeeded) wkeRepaintIfNeeded(FHandle);
}

bool wkeWebView::CanGoBack() const { return wkeCanGoBack(FHandle); }
bool wkeWebView::GoBack() const { return wkeGoBack(FHandle); }
bool wkeWebView::CanGoForward() const { return wkeCanGoForward(FHandle); }
bool wkeWebView::GoForward() const { return wkeGoForward(FHandle); }
void wkeWebView::EditorSelectAll() const { wkeEditorSelectAll(FHandle); }
void wkeWebView::EditorCopy() const { wkeEditorCopy(FHandle); }
void wkeWebView::EditorCut() const { wkeEditorCut(FHandle); }
void wkeWebView::EditorPaste() const { wkeEditorPaste(FHandle); }
void wkeWebView::EditorDelete() const { wkeEditorDelete(FHandle); }

bool wkeWebView::FireMouseEvent(std::int32_t AMessage, std::int32_t x, std::int32_t y, std::int32_t flags) const {
    // The engine's bool is returned as is; AMessage and flags are forwarded without validation, as
    // in the other Fire methods.
    return wkeFireMouseEvent(FHandle, AMessage, x, y, flags);
}

bool wkeWebView::FireContextMenuEvent(std::int32_t x, std::int32_t y, std::int32_t flags) const {
    return wkeFireContextMenuEvent(FHandle, x, y, flags);
}

bool wkeWebView::FireMouseWheelEvent(std::int32_t x, std::int32_t y, std::int32_t delta, std::int32_t flags) const {
    return wkeFireMouseWheelEvent(FHandle, x, y, delta, flags);
}

bool wkeWebView::FireKeyUpEvent(std::int32_t virtualKeyCode, std::int32_t flags, bool systemKey) const {
    return wkeFireKeyUpEvent(FHandle, virtualKeyCode, flags, systemKey);
}

bool wkeWebView::FireKeyDownEvent(std::int32_t virtualKeyCode, std::int32_t flags, bool systemKey) const {
    return wkeFireKeyDownEvent(FHandle, virtualKeyCode, flags, systemKey);
}

bool wkeWebView::FireKeyPressEvent(std::int32_t charCode, std::int32_t flags, bool systemKey) const {
    return wkeFireKeyPressEvent(FHandle, charCode, flags, systemKey);
}

void wkeWebView::SetFocus() const { CallEntry(wkeSetFocus, FHandle); }
void wkeWebView::KillFocus() const { wkeKillFocus(FHandle); }
// The result is the engine's opaque 8-byte script value, returned without inspection.
jsValue wkeWebView::RunJS(const std::wstring& AScript) const { return CallEntry(wkeRunJSW, FHandle, Utf16In(AScript)); }
JScriptHandle wkeWebView::GlobalExec() const { return wkeGlobalExec(FHandle); }
void wkeWebView::Sleep() const { wkeSleep(FHandle); }
void wkeWebView::Wake() const { wkeWake(FHandle); }
bool wkeWebView::IsAwake() const { return wkeIsAwake(FHandle); }
void wkeWebView::SetHostWindow(HWND hostWindow) const { wkeSetHostWindow(FHandle, hostWindow); }
HWND wkeWebView::GetHostWindow() const { return wkeGetHostWindow(FHandle); }
// ms is forwarded unchecked, so zero or negative values reach the engine as given.
void wkeWebView::SetRepaintInterval(std::int32_t ms) const { wkeSetRepaintInterval(FHandle, ms); }
std::int32_t wkeWebView::GetRepaintInterval() const { return wkeGetRepaintInterval(FHandle); }
bool wkeWebView::RepaintIfNeededAfterInterval() const { return wkeRepaintIfNeededAfterInterval(FHandle); }
void wkeWebView::ShowWindow(bool show) const { CallEntry(wkeShowWindow, FHandle, show); }
void wkeWebView::EnableWindow(bool enable) const { wkeEnableWindow(FHandle, enable); }

void wkeWebView::MoveWindow(std::int32_t x, std::int32_t y, std::int32_t width, std::int32_t height) const {
    CallEntry(wkeMoveWindow, FHandle, x, y, width, height);
}

void wkeWebView::MoveToCenter() const { wkeMoveToCenter(FHandle); }
void wkeWebView::ResizeWindow(std::int32_t width, std::int32_t height) const {
    wkeResizeWindow(FHandle, width, height);
}

// Event registrations. An engine without one of the guarded entries simply
// raises no such event.

void wkeWebView::SetOnTitleChanged(wkeTitleChangedCallback callback, void* param) const {
    // With no registration entry, callback and param are dropped and the callback never runs.
    // Otherwise param comes back to the callback unchanged, so whatever it points to must outlive
    // the registration.
    if (wkeOnTitleChanged) wkeOnTitleChanged(FHandle, callback, param);
}

void wkeWebView::SetOnURLChanged(wkeURLChangedCallback callback, void* param) const {
    if (wkeOnURLChanged) wkeOnURLChanged(FHandle, callback, param);
}

void wkeWebView::SetOnPaintUpdated(wkePaintUpdatedCallback callback, void* param) const {
    if (wkeOnPaintUpdated) wkeOnPaintUpdated(FHandle, callback, param);
}

void wkeWebView::SetOnAlertBox(wkeAlertBoxCallback callback, void* param) const {
    if (wkeOnAlertBox) wkeOnAlertBox(FHandle, callback, param);
}

void wkeWebView::SetOnConfirmBox(wkeConfirmBoxCallback callback, void* param) const {
    if (wkeOnConfirmBox) wkeOnConfirmBox(FHandle, callback, param);
}

void wkeWebView::SetOnPromptBox(wkePromptBoxCallback callback, void* param) const {
    if (wkeOnPromptBox) wkeOnPromptBox(FHandle, callback, param);
}

void wkeWebView::SetOnNavigation(wkeNavigationCallback callback, void* param) const {
    if (wkeOnNavigation) wkeOnNavigation(FHandle, callback, param);
}

void wkeWebView::SetOnCreateView(wkeCreateViewCallback callback, void* param) const {
    // The entry is called without first being tested, as it is in SetOnDocumentReady.
    wkeOnCreateView(FHandle, callback, param);
}

void wkeWebView::SetOnConsoleMessage(wkeConsoleMessageCallback callback, void* param) const {
    if (wkeOnConsoleMessage) wkeOnConsoleMessage(FHandle, callback, param);
}

void wkeWebView::SetOnDocumentReady(wkeDocumentReadyCallback callback, void* param) const {
    // The info record delivered later holds a URL handle and frame execution states; the URL
    // handle is valid only during the callback.
    wkeOnDocumentReady(FHandle, callback, param);
}

void wkeWebView::SetOnLoadingFinish(wkeLoadingFinishCallback callback, void* param) const {
    if (wkeOnLoadingFinish) wkeOnLoadingFinish(FHandle, callback, param);
}

void wkeWebView::SetOnWindowClosing(wkeWindowClosingCallback callback, void* param) const {
    if (wkeOnWindowClosing) wkeOnWindowClosing(FHandle, callback, param);
}

void wkeWebView::SetOnWindowDestroy(wkeWindowDestroyCallback callback, void* param) const {
    if (wkeOnWindowDestroy) wkeOnWindowDestroy(FHandle, callback, param);
}

void wkeWebView::SetOnDownload(wkeDownloadCallback callback, void* param) const {
    // The callback receives the URL as a wkeString; copy it with GetString inside the callback,
    // since the handle is valid only then.
    if (wkeOnDownload) wkeOnDownload(FHandle, callback, param);
}
