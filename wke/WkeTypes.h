// The engine's binary interface as both sides of the DLL boundary see it:
// handles, the script value, calling conventions, the records and enumerations
// that cross the boundary, and the callback types. Nothing here knows windows
// beyond their handles.
//
// The shipped target is 32-bit: conventions and record layouts are fixed for
// i686 and checked below. On x86_64 the conventions collapse into the one
// Windows x64 convention and pointers widen, so the i686 offsets do not apply.
#pragma once

#include <windows.h>

#include <cstddef>
#include <cstdint>

#if defined(__i386__)
// Every entry and every callback: the caller removes the arguments.
#define WKE_CALL_TYPE __cdecl
// Native script functions get the execution state in ECX, nothing on the stack.
#define JS_CALL __fastcall
#else
#define WKE_CALL_TYPE
#define JS_CALL
#endif

// Opaque handles made by the engine. Distinct incomplete types keep a view
// from being passed where an execution state or a string is expected.
struct WkeOpaqueView;
struct WkeOpaqueExecState;
struct WkeOpaqueString;

using WkeViewHandle = WkeOpaqueView*;       // a web view or web window
using JScriptHandle = WkeOpaqueExecState*;  // script execution state `es`
using wkeString = WkeOpaqueString*;         // engine-owned string, valid during a callback

using jsValue = std::int64_t;  // opaque script value, passed as 8 bytes, low half first
using PwkeJSValue = jsValue*;

// Enumerations are stored in one byte inside records.
enum wkeProxyType : std::uint8_t {
    WKE_PROXY_NONE,
    WKE_PROXY_HTTP,
    WKE_PROXY_SOCKS4,
    WKE_PROXY_SOCKS4A,
    WKE_PROXY_SOCKS5,
    WKE_PROXY_SOCKS5HOSTNAME,
};

enum wkeNavigationType : std::uint8_t {
    WKE_NAVIGATION_TYPE_LINKCLICK,
    WKE_NAVIGATION_TYPE_FORMSUBMITTE,
    WKE_NAVIGATION_TYPE_BACKFORWARD,
    WKE_NAVIGATION_TYPE_RELOAD,
    WKE_NAVIGATION_TYPE_FORMRESUBMITT,
    WKE_NAVIGATION_TYPE_OTHER,
};

enum wkeLoadingResult : std::uint8_t {
    WKE_LOADING_SUCCEEDED,
    WKE_LOADING_FAILED,
    WKE_LOADING_CANCELED,
};

enum wkeWindowType : std::uint8_t {
    WKE_WINDOW_TYPE_POPUP,
    WKE_WINDOW_TYPE_TRANSPARENT,
    WKE_WINDOW_TYPE_CONTROL,
};

enum wkeJSType : std::uint8_t {
    JSTYPE_NUMBER,
    JSTYPE_STRING,
    JSTYPE_BOOLEAN,
    JSTYPE_OBJECT,
    JSTYPE_FUNCTION,
    JSTYPE_UNDEFINED,
};

enum wkeMessageLevel : std::uint8_t {
    WKE_MESSAGE_LEVEL_TIP,
    WKE_MESSAGE_LEVEL_LOG,
    WKE_MESSAGE_LEVEL_WARNING,
    WKE_MESSAGE_LEVEL_ERROR,
    WKE_MESSAGE_LEVEL_DEBUG,
};

enum wkeMessageSource : std::uint8_t {
    WKE_MESSAGE_SOURCE_HTML,
    WKE_MESSAGE_SOURCE_XML,
    WKE_MESSAGE_SOURCE_JS,
    WKE_MESSAGE_SOURCE_NETWORK,
    WKE_MESSAGE_SOURCE_CONSOLE_API,
    WKE_MESSAGE_SOURCE_OTHER,
};

enum wkeMessageType : std::uint8_t {
    WKE_MESSAGE_TYPE_LOG,
    WKE_MESSAGE_TYPE_DIR,
    WKE_MESSAGE_TYPE_DIR_XML,
    WKE_MESSAGE_TYPE_TRACE,
    WKE_MESSAGE_TYPE_START_GROUP,
    WKE_MESSAGE_TYPE_START_GROUP_COLLAPSED,
    WKE_MESSAGE_TYPE_END_GROUP,
    WKE_MESSAGE_TYPE_ASSERT,
};

struct wkeJSData;
using PwkeJSData = wkeJSData*;

// Native script function: the state is the only argument.
using jsNativeFunction = jsValue(JS_CALL*)(JScriptHandle es);

using wkeJSGetPropertyCallback = jsValue(WKE_CALL_TYPE*)(JScriptHandle es, jsValue AObject, const char* propertyName);
using wkeJSSetPropertyCallback = bool(WKE_CALL_TYPE*)(JScriptHandle es, jsValue AObject, const char* propertyName,
                                                      jsValue value);
using wkeJSCallAsFunctionCallback = jsValue(WKE_CALL_TYPE*)(JScriptHandle es, jsValue AObject, PwkeJSValue args,
                                                            std::int32_t argCount);
using wkeJSFinalizeCallback = void(WKE_CALL_TYPE*)(PwkeJSData data);

struct wkeRect {
    std::int32_t x;
    std::int32_t y;
    std::int32_t w;
    std::int32_t h;
};

#pragma pack(push, 1)
struct wkeProxy {
    wkeProxyType AType;
    char HostName[100];
    std::uint16_t Port;
    char UserName[50];
    char PassWord[50];
};

struct wkeSettings {
    wkeProxy Proxy;
    std::int32_t Mask;
};
using PwkeSettings = wkeSettings*;

struct wkeWindowFeatures {
    std::int32_t X;
    std::int32_t Y;
    std::int32_t Width;
    std::int32_t Height;
    bool MenuBarVisible;
    bool StatusBarVisible;
    bool ToolBarVisible;
    bool LocationBarVisible;
    bool ScrollbarsVisible;
    bool Resizable;
    bool FullScreen;
};
using PwkeWindowFeatures = wkeWindowFeatures*;

struct wkeConsoleMessage {
    wkeMessageSource Source;
    wkeMessageType Type_;
    wkeMessageLevel Level;
    wkeString Message_;
    wkeString Url;
    std::int32_t LineNumber;
};
#pragma pack(pop)

// Natural alignment: the gaps after the one-byte fields are the compiler's.
struct wkeNewViewInfo {
    wkeNavigationType NavigationType;
    wkeString Url;
    wkeString Target;
    std::int32_t X;
    std::int32_t Y;
    std::int32_t Width;
    std::int32_t Height;
    bool MenuBarVisible;
    BOOL StatusBarVisible;  // four bytes on the wire: any nonzero value is true
    bool ToolBarVisible;
    bool LocationBarVisible;
    bool ScrollbarsVisible;
    bool Resizable;
    bool FullScreen;
};
using PwkeNewViewInfo = wkeNewViewInfo*;

struct wkeDocumentReadyInfo {
    wkeString Url;
    JScriptHandle FrameJSState;
    JScriptHandle MainFrameJSState;
};
using PwkeDocumentReadyInfo = wkeDocumentReadyInfo*;

struct wkeJSData {
    char typeName[100];
    wkeJSGetPropertyCallback propertyGet;
    wkeJSSetPropertyCallback propertySet;
    wkeJSFinalizeCallback finalize;
    wkeJSCallAsFunctionCallback callAsFunction;
};

// Event callbacks: view (or window), the registered parameter, then the event's data.
using wkeTitleChangedCallback = void(WKE_CALL_TYPE*)(WkeViewHandle webView, void* param, wkeString title);
using wkeURLChangedCallback = void(WKE_CALL_TYPE*)(WkeViewHandle webView, void* param, wkeString url);
using wkePaintUpdatedCallback = void(WKE_CALL_TYPE*)(WkeViewHandle webView, void* param, HDC hdc, std::int32_t x,
                                                     std::int32_t y, std::int32_t cx, std::int32_t cy);
using wkeAlertBoxCallback = void(WKE_CALL_TYPE*)(WkeViewHandle webView, void* param, wkeString msg);
using wkeConfirmBoxCallback = bool(WKE_CALL_TYPE*)(WkeViewHandle webView, void* param, wkeString msg);
using wkePromptBoxCallback = bool(WKE_CALL_TYPE*)(WkeViewHandle webView, void* param, wkeString msg,
                                                  wkeString defaultResult, wkeString result);
using wkeNavigationCallback = bool(WKE_CALL_TYPE*)(WkeViewHandle webView, void* param,
                                                   wkeNavigationType navigationType, wkeString url);
using wkeCreateViewCallback = WkeViewHandle(WKE_CALL_TYPE*)(WkeViewHandle webView, void* param, PwkeNewViewInfo info);
using wkeDocumentReadyCallback = void(WKE_CALL_TYPE*)(WkeViewHandle webView, void* param, PwkeDocumentReadyInfo info);
using wkeLoadingFinishCallback = void(WKE_CALL_TYPE*)(WkeViewHandle webView, void* param, wkeString url,
                                                      wkeLoadingResult result, wkeString failedReason);
using wkeWindowClosingCallback = bool(WKE_CALL_TYPE*)(WkeViewHandle webWindow, void* param);
using wkeWindowDestroyCallback = void(WKE_CALL_TYPE*)(WkeViewHandle webWindow, void* param);
using wkeDownloadCallback = void(WKE_CALL_TYPE*)(WkeViewHandle webWindow, void* param, wkeString url);
using wkeConsoleMessageCallback = void(WKE_CALL_TYPE*)(WkeViewHandle webView, void* param,
                                                       const wkeConsoleMessage* message);

// The engine's file-system hooks. (The engine's own FILE_OPEN ... names are
// taken by macros of the Windows headers.)
using wkeFileOpen = void*(WKE_CALL_TYPE*)(const char* path);
using wkeFileClose = void(WKE_CALL_TYPE*)(void* handle);
using wkeFileSize = std::size_t(WKE_CALL_TYPE*)(void* handle);
using wkeFileRead = std::int32_t(WKE_CALL_TYPE*)(void* handle, void* buffer, std::size_t size);
using wkeFileSeek = std::int32_t(WKE_CALL_TYPE*)(void* handle, std::int32_t offset, std::int32_t origin);

static_assert(sizeof(jsValue) == 8);
static_assert(sizeof(wkeRect) == 16 && offsetof(wkeRect, w) == 8 && offsetof(wkeRect, h) == 12);
static_assert(sizeof(wkeProxyType) == 1 && sizeof(wkeJSType) == 1 && sizeof(wkeMessageType) == 1);
static_assert(sizeof(wkeProxy) == 203);
static_assert(offsetof(wkeProxy, HostName) == 1 && offsetof(wkeProxy, Port) == 101);
static_assert(offsetof(wkeProxy, UserName) == 103 && offsetof(wkeProxy, PassWord) == 153);
static_assert(sizeof(wkeSettings) == 207 && offsetof(wkeSettings, Mask) == 203);
static_assert(sizeof(wkeWindowFeatures) == 23);
static_assert(offsetof(wkeWindowFeatures, MenuBarVisible) == 16 && offsetof(wkeWindowFeatures, FullScreen) == 22);

#if defined(__i386__)
static_assert(sizeof(wkeConsoleMessage) == 15);
static_assert(offsetof(wkeConsoleMessage, Type_) == 1 && offsetof(wkeConsoleMessage, Level) == 2);
static_assert(offsetof(wkeConsoleMessage, Message_) == 3 && offsetof(wkeConsoleMessage, Url) == 7);
static_assert(offsetof(wkeConsoleMessage, LineNumber) == 11);

static_assert(sizeof(wkeNewViewInfo) == 44);
static_assert(offsetof(wkeNewViewInfo, Url) == 4 && offsetof(wkeNewViewInfo, Target) == 8);
static_assert(offsetof(wkeNewViewInfo, X) == 12 && offsetof(wkeNewViewInfo, Y) == 16);
static_assert(offsetof(wkeNewViewInfo, Width) == 20 && offsetof(wkeNewViewInfo, Height) == 24);
static_assert(offsetof(wkeNewViewInfo, MenuBarVisible) == 28 && offsetof(wkeNewViewInfo, StatusBarVisible) == 32);
static_assert(offsetof(wkeNewViewInfo, ToolBarVisible) == 36 && offsetof(wkeNewViewInfo, LocationBarVisible) == 37);
static_assert(offsetof(wkeNewViewInfo, ScrollbarsVisible) == 38 && offsetof(wkeNewViewInfo, Resizable) == 39);
static_assert(offsetof(wkeNewViewInfo, FullScreen) == 40);

static_assert(sizeof(wkeDocumentReadyInfo) == 12);
static_assert(offsetof(wkeDocumentReadyInfo, FrameJSState) == 4);
static_assert(offsetof(wkeDocumentReadyInfo, MainFrameJSState) == 8);

static_assert(sizeof(wkeJSData) == 116);
static_assert(offsetof(wkeJSData, propertyGet) == 100 && offsetof(wkeJSData, propertySet) == 104);
static_assert(offsetof(wkeJSData, finalize) == 108 && offsetof(wkeJSData, callAsFunction) == 112);
#endif
