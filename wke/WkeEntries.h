// The engine entries the program knows, in the order the loader looks them up.
// One list serves the slot declarations, the lookup loop, the project's own
// engine library and the test engines, so none of them can drift from the others.
//
// X(result, name, (parameters), (argument names))
//
// Where the engine offers a narrow and a UTF-16 form, both stand here; the
// program calls only the W form. The narrow forms and wkeAddPluginDirectory are
// looked up but never called.
#pragma once

#include "WkeTypes.h"

// Each X row expands wherever a caller defines X: Wke.h turns it into the type T<name> =
// result(WKE_CALL_TYPE*) parameters and an extern slot, Wke.cpp into the slot's definition, a
// name-and-assign row of the lookup table and a test in WkeMissingEntries. Rows are looked up and
// reported in the order written. Adding or removing a row needs kWkeEntryCount changed with it,
// since Wke.cpp asserts that the table's size equals it. The argument column must name the
// parameters in their order. Every row but the last ends in a backslash.
#define WKE_ENTRY_LIST(X) \
    X(void, wkeInitialize, (), ()) \
    X(void, wkeInitializeEx, (const wkeSettings* settings), (settings)) \
    X(void, wkeConfigure, (const wkeSettings* settings), (settings)) \
    X(void, wkeFinalize, (), ()) \
    X(void, wkeUpdate, (), ()) \
    X(std::int32_t, wkeGetVersion, (), ()) \
    X(const char*, wkeGetVersionString, (), ()) \
    X(void, wkeSetFileSystem, (wkeFileOpen pfnOpen, wkeFileClose pfnClose, wkeFileSize pfnSize, wkeFileRead pfnRead, wkeFileSeek pfnSeek), (pfnOpen, pfnClose, pfnSize, pfnRead, pfnSeek)) \
    X(WkeViewHandle, wkeCreateWebView, (), ()) \
    X(WkeViewHandle, wkeGetWebView, (const char* name), (name)) \
    X(void, wkeDestroyWebView, (WkeViewHandle webView), (webView)) \
    X(const char*, wkeGetName, (WkeViewHandle webView), (webView)) \
    X(void, wkeSetName, (WkeViewHandle webView, const char* name), (webView, name)) \
    X(bool, wkeIsTransparent, (WkeViewHandle webView), (webView)) \
    X(void, wkeSetTransparent, (WkeViewHandle webView, bool transparent), (webView, transparent)) \
    X(void, wkeSetUserAgent, (WkeViewHandle webView, const char* userAgent), (webView, userAgent)) \
    X(void, wkeSetUserAgentW, (WkeViewHandle webView, const wchar_t* userAgent), (webView, userAgent)) \
    X(void, wkeLoadURL, (WkeViewHandle webView, const char* url), (webView, url)) \
    X(void, wkeLoadURLW, (WkeViewHandle webView, const wchar_t* url), (webView, url)) \
    X(void, wkePostURL, (WkeViewHandle webView, const char* url, const char* postData, std::int32_t postLen), (webView, url, postData, postLen)) \
    X(void, wkePostURLW, (WkeViewHandle webView, const wchar_t* url, const char* postData, std::int32_t postLen), (webView, url, postData, postLen)) \
    X(void, wkeLoadHTML, (WkeViewHandle webView, const char* html), (webView, html)) \
    X(void, wkeLoadHTMLW, (WkeViewHandle webView, const wchar_t* html), (webView, html)) \
    X(void, wkeLoadFile, (WkeViewHandle webView, const char* fileName), (webView, fileName)) \
    X(void, wkeLoadFileW, (WkeViewHandle webView, const wchar_t* fileName), (webView, fileName)) \
    X(void, wkeLoad, (WkeViewHandle webView, const char* str), (webView, str)) \
    X(void, wkeLoadW, (WkeViewHandle webView, const wchar_t* str), (webView, str)) \
    X(bool, wkeIsLoading, (WkeViewHandle webView), (webView)) \
    X(bool, wkeIsLoadingSucceeded, (WkeViewHandle webView), (webView)) \
    X(bool, wkeIsLoadingFailed, (WkeViewHandle webView), (webView)) \
    X(bool, wkeIsLoadingCompleted, (WkeViewHandle webView), (webView)) \
    X(bool, wkeIsDocumentReady, (WkeViewHandle webView), (webView)) \
    X(void, wkeStopLoading, (WkeViewHandle webView), (webView)) \
    X(void, wkeReload, (WkeViewHandle webView), (webView)) \
    X(const char*, wkeGetTitle, (WkeViewHandle webView), (webView)) \
    X(const wchar_t*, wkeGetTitleW, (WkeViewHandle webView), (webView)) \
    X(void, wkeResize, (WkeViewHandle webView, std::int32_t w, std::int32_t h), (webView, w, h)) \
    X(std::int32_t, wkeGetWidth, (WkeViewHandle webView), (webView)) \
    X(std::int32_t, wkeGetHeight, (WkeViewHandle webView), (webView)) \
    X(std::int32_t, wkeGetContentWidth, (WkeViewHandle webView), (webView)) \
    X(std::int32_t, wkeGetContentHeight, (WkeViewHandle webView), (webView)) \
    X(void, wkeSetDirty, (WkeViewHandle webView, bool dirty), (webView, dirty)) \
    X(bool, wkeIsDirty, (WkeViewHandle webView), (webView)) \
    X(void, wkeAddDirtyArea, (WkeViewHandle webView, std::int32_t x, std::int32_t y, std::int32_t w, std::int32_t h), (webView, x, y, w, h)) \
    X(void, wkeLayoutIfNeeded, (WkeViewHandle webView), (webView)) \
    X(void, wkePaint, (WkeViewHandle webView, void* bits, std::int32_t bufWid, std::int32_t bufHei, std::int32_t xDst, std::int32_t yDst, std::int32_t w, std::int32_t h, std::int32_t xSrc, std::int32_t ySrc, bool bCopyAlpha), (webView, bits, bufWid, bufHei, xDst, yDst, w, h, xSrc, ySrc, bCopyAlpha)) \
    X(void, wkeAddPluginDirectory, (WkeViewHandle webView, const wchar_t* path), (webView, path)) \
    X(void, wkeRepaintIfNeeded, (WkeViewHandle webView), (webView)) \
    X(HDC, wkeGetViewDC, (WkeViewHandle webView), (webView)) \
    X(void, wkeSetRepaintInterval, (WkeViewHandle webView, std::int32_t ms), (webView, ms)) \
    X(std::int32_t, wkeGetRepaintInterval, (WkeViewHandle webView), (webView)) \
    X(bool, wkeRepaintIfNeededAfterInterval, (WkeViewHandle webView), (webView)) \
    X(bool, wkeRepaintAllNeeded, (), ()) \
    X(bool, wkeRunMessageLoop, (bool* quit), (quit)) \
    X(bool, wkeCanGoBack, (WkeViewHandle webView), (webView)) \
    X(bool, wkeGoBack, (WkeViewHandle webView), (webView)) \
    X(bool, wkeCanGoForward, (WkeViewHandle webView), (webView)) \
    X(bool, wkeGoForward, (WkeViewHandle webView), (webView)) \
    X(void, wkeEditorSelectAll, (WkeViewHandle webView), (webView)) \
    X(void, wkeEditorCopy, (WkeViewHandle webView), (webView)) \
    X(void, wkeEditorCut, (WkeViewHandle webView), (webView)) \
    X(void, wkeEditorPaste, (WkeViewHandle webView), (webView)) \
    X(void, wkeEditorDelete, (WkeViewHandle webView), (webView)) \
    X(const wchar_t*, wkeGetCookieW, (WkeViewHandle webView), (webView)) \
    X(const char*, wkeGetCookie, (WkeViewHandle webView), (webView)) \
    X(void, wkeSetCookieEnabled, (WkeViewHandle webView, bool enable), (webView, enable)) \
    X(bool, wkeIsCookieEnabled, (WkeViewHandle webView), (webView)) \
    X(void, wkeSetMediaVolume, (WkeViewHandle webView, float volume), (webView, volume)) \
    X(float, wkeGetMediaVolume, (WkeViewHandle webView), (webView)) \
    X(bool, wkeFireMouseEvent, (WkeViewHandle webView, std::int32_t message, std::int32_t x, std::int32_t y, std::int32_t flags), (webView, message, x, y, flags)) \
    X(bool, wkeFireContextMenuEvent, (WkeViewHandle webView, std::int32_t x, std::int32_t y, std::int32_t flags), (webView, x, y, flags)) \
    X(bool, wkeFireMouseWheelEvent, (WkeViewHandle webView, std::int32_t x, std::int32_t y, std::int32_t delta, std::int32_t flags), (webView, x, y, delta, flags)) \
    X(bool, wkeFireKeyUpEvent, (WkeViewHandle webView, std::int32_t virtualKeyCode, std::int32_t flags, bool systemKey), (webView, virtualKeyCode, flags, systemKey)) \
    X(bool, wkeFireKeyDownEvent, (WkeViewHandle webView, std::int32_t virtualKeyCode, std::int32_t flags, bool systemKey), (webView, virtualKeyCode, flags, systemKey)) \
    X(bool, wkeFireKeyPressEvent, (WkeViewHandle webView, std::int32_t charCode, std::int32_t flags, bool systemKey), (webView, charCode, flags, systemKey)) \
    X(void, wkeSetFocus, (WkeViewHandle webView), (webView)) \
    X(void, wkeKillFocus, (WkeViewHandle webView), (webView)) \
    X(wkeRect, wkeGetCaretRect, (WkeViewHandle webView), (webView)) \
    X(jsValue, wkeRunJS, (WkeViewHandle webView, const char* script), (webView, script)) \
    X(jsValue, wkeRunJSW, (WkeViewHandle webView, const wchar_t* script), (webView, script)) \
    X(JScriptHandle, wkeGlobalExec, (WkeViewHandle webView), (webView)) \
    X(void, wkeSleep, (WkeViewHandle webView), (webView)) \
    X(void, wkeWake, (WkeViewHandle webView), (webView)) \
    X(bool, wkeIsAwake, (WkeViewHandle webView), (webView)) \
    X(void, wkeSetZoomFactor, (WkeViewHandle webView, float factor), (webView, factor)) \
    X(float, wkeGetZoomFactor, (WkeViewHandle webView), (webView)) \
    X(void, wkeSetEditable, (WkeViewHandle webView, bool editable), (webView, editable)) \
    X(const char*, wkeGetString, (wkeString string), (string)) \
    X(const wchar_t*, wkeGetStringW, (wkeString string), (string)) \
    X(void, wkeSetString, (wkeString string, const char* str, std::size_t len), (string, str, len)) \
    X(void, wkeSetStringW, (wkeString string, const wchar_t* str, std::size_t len), (string, str, len)) \
    X(void, wkeOnTitleChanged, (WkeViewHandle webView, wkeTitleChangedCallback callback, void* param), (webView, callback, param)) \
    X(void, wkeOnURLChanged, (WkeViewHandle webView, wkeURLChangedCallback callback, void* param), (webView, callback, param)) \
    X(void, wkeOnPaintUpdated, (WkeViewHandle webView, wkePaintUpdatedCallback callback, void* param), (webView, callback, param)) \
    X(void, wkeOnAlertBox, (WkeViewHandle webView, wkeAlertBoxCallback callback, void* param), (webView, callback, param)) \
    X(void, wkeOnConfirmBox, (WkeViewHandle webView, wkeConfirmBoxCallback callback, void* param), (webView, callback, param)) \
    X(void, wkeOnPromptBox, (WkeViewHandle webView, wkePromptBoxCallback callback, void* param), (webView, callback, param)) \
    X(void, wkeOnNavigation, (WkeViewHandle webView, wkeNavigationCallback callback, void* param), (webView, callback, param)) \
    X(void, wkeOnCreateView, (WkeViewHandle webView, wkeCreateViewCallback callback, void* param), (webView, callback, param)) \
    X(void, wkeOnDocumentReady, (WkeViewHandle webView, wkeDocumentReadyCallback callback, void* param), (webView, callback, param)) \
    X(void, wkeOnLoadingFinish, (WkeViewHandle webView, wkeLoadingFinishCallback callback, void* param), (webView, callback, param)) \
    X(void, wkeOnDownload, (WkeViewHandle webView, wkeDownloadCallback callback, void* param), (webView, callback, param)) \
    X(void, wkeOnConsoleMessage, (WkeViewHandle webView, wkeConsoleMessageCallback callback, void* param), (webView, callback, param)) \
    X(WkeViewHandle, wkeCreateWebWindow, (wkeWindowType type, HWND parent, std::int32_t x, std::int32_t y, std::int32_t width, std::int32_t height), (type, parent, x, y, width, height)) \
    X(void, wkeDestroyWebWindow, (WkeViewHandle webView), (webView)) \
    X(HWND, wkeGetWindowHandle, (WkeViewHandle webView), (webView)) \
    X(void, wkeOnWindowClosing, (WkeViewHandle webView, wkeWindowClosingCallback callback, void* param), (webView, callback, param)) \
    X(void, wkeOnWindowDestroy, (WkeViewHandle webView, wkeWindowDestroyCallback callback, void* param), (webView, callback, param)) \
    X(void, wkeShowWindow, (WkeViewHandle webView, bool show), (webView, show)) \
    X(void, wkeEnableWindow, (WkeViewHandle webView, bool enable), (webView, enable)) \
    X(void, wkeMoveWindow, (WkeViewHandle webView, std::int32_t x, std::int32_t y, std::int32_t width, std::int32_t height), (webView, x, y, width, height)) \
    X(void, wkeMoveToCenter, (WkeViewHandle webView), (webView)) \
    X(void, wkeResizeWindow, (WkeViewHandle webView, std::int32_t width, std::int32_t height), (webView, width, height)) \
    X(void, wkeSetWindowTitle, (WkeViewHandle webView, const char* title), (webView, title)) \
    X(void, wkeSetWindowTitleW, (WkeViewHandle webView, const wchar_t* title), (webView, title)) \
    X(void, wkeSetHostWindow, (WkeViewHandle webView, HWND hostWindow), (webView, hostWindow)) \
    X(HWND, wkeGetHostWindow, (WkeViewHandle webView), (webView)) \
    X(void, wkeJSBindFunction, (const char* name, jsNativeFunction fn, std::uint32_t argCount), (name, fn, argCount)) \
    X(void, wkeJSBindGetter, (const char* name, jsNativeFunction fn), (name, fn)) \
    X(void, wkeJSBindSetter, (const char* name, jsNativeFunction fn), (name, fn)) \
    X(std::int32_t, wkeJSParamCount, (JScriptHandle es), (es)) \
    X(wkeJSType, wkeJSParamType, (JScriptHandle es, std::int32_t argIdx), (es, argIdx)) \
    X(jsValue, wkeJSParam, (JScriptHandle es, std::int32_t argIdx), (es, argIdx)) \
    X(wkeJSType, wkeJSTypeOf, (jsValue v), (v)) \
    X(bool, wkeJSIsNumber, (jsValue v), (v)) \
    X(bool, wkeJSIsString, (jsValue v), (v)) \
    X(bool, wkeJSIsBool, (jsValue v), (v)) \
    X(bool, wkeJSIsObject, (jsValue v), (v)) \
    X(bool, wkeJSIsFunction, (jsValue v), (v)) \
    X(bool, wkeJSIsUndefined, (jsValue v), (v)) \
    X(bool, wkeJSIsNull, (jsValue v), (v)) \
    X(bool, wkeJSIsArray, (jsValue v), (v)) \
    X(bool, wkeJSIsTrue, (jsValue v), (v)) \
    X(bool, wkeJSIsFalse, (jsValue v), (v)) \
    X(std::int32_t, wkeJSToInt, (JScriptHandle es, jsValue v), (es, v)) \
    X(float, wkeJSToFloat, (JScriptHandle es, jsValue v), (es, v)) \
    X(double, wkeJSToDouble, (JScriptHandle es, jsValue v), (es, v)) \
    X(bool, wkeJSToBool, (JScriptHandle es, jsValue v), (es, v)) \
    X(const char*, wkeJSToTempString, (JScriptHandle es, jsValue v), (es, v)) \
    X(const wchar_t*, wkeJSToTempStringW, (JScriptHandle es, jsValue v), (es, v)) \
    X(jsValue, wkeJSInt, (std::int32_t n), (n)) \
    X(jsValue, wkeJSFloat, (float f), (f)) \
    X(jsValue, wkeJSDouble, (double d), (d)) \
    X(jsValue, wkeJSBool, (bool b), (b)) \
    X(jsValue, wkeJSUndefined, (), ()) \
    X(jsValue, wkeJSNull, (), ()) \
    X(jsValue, wkeJSTrue, (), ()) \
    X(jsValue, wkeJSFalse, (), ()) \
    X(jsValue, wkeJSString, (JScriptHandle es, const char* str), (es, str)) \
    X(jsValue, wkeJSStringW, (JScriptHandle es, const wchar_t* str), (es, str)) \
    X(jsValue, wkeJSEmptyObject, (JScriptHandle es), (es)) \
    X(jsValue, wkeJSEmptyArray, (JScriptHandle es), (es)) \
    X(jsValue, wkeJSObject, (JScriptHandle es, wkeJSData* obj), (es, obj)) \
    X(jsValue, wkeJSFunction, (JScriptHandle es, wkeJSData* obj), (es, obj)) \
    X(wkeJSData*, wkeJSGetData, (JScriptHandle es, jsValue object), (es, object)) \
    X(jsValue, wkeJSGet, (JScriptHandle es, jsValue object, const char* prop), (es, object, prop)) \
    X(void, wkeJSSet, (JScriptHandle es, jsValue object, const char* prop, jsValue v), (es, object, prop, v)) \
    X(jsValue, wkeJSGetAt, (JScriptHandle es, jsValue object, std::int32_t index), (es, object, index)) \
    X(void, wkeJSSetAt, (JScriptHandle es, jsValue object, std::int32_t index, jsValue v), (es, object, index, v)) \
    X(std::int32_t, wkeJSGetLength, (JScriptHandle es, jsValue object), (es, object)) \
    X(void, wkeJSSetLength, (JScriptHandle es, jsValue object, std::int32_t length), (es, object, length)) \
    X(jsValue, wkeJSGlobalObject, (JScriptHandle es), (es)) \
    X(WkeViewHandle, wkeJSGetWebView, (JScriptHandle es), (es)) \
    X(jsValue, wkeJSEval, (JScriptHandle es, const char* str), (es, str)) \
    X(jsValue, wkeJSEvalW, (JScriptHandle es, const wchar_t* str), (es, str)) \
    X(jsValue, wkeJSCall, (JScriptHandle es, jsValue func, jsValue thisObject, PwkeJSValue args, std::int32_t argCount), (es, func, thisObject, args, argCount)) \
    X(jsValue, wkeJSCallGlobal, (JScriptHandle es, jsValue func, PwkeJSValue args, std::int32_t argCount), (es, func, args, argCount)) \
    X(jsValue, wkeJSGetGlobal, (JScriptHandle es, const char* prop), (es, prop)) \
    X(void, wkeJSSetGlobal, (JScriptHandle es, const char* prop, jsValue v), (es, prop, v)) \
    X(void, wkeJSAddRef, (JScriptHandle es, jsValue v), (es, v)) \
    X(void, wkeJSReleaseRef, (JScriptHandle es, jsValue v), (es, v)) \
    X(void, wkeJSCollectGarbge, (), ())

// The count of names above; the loader test checks the lookup order against it.
inline constexpr int kWkeEntryCount = 172;
