// A test engine that writes each call it receives, with its arguments, to a log
// and answers with the results the test chose. It never looks behind a handle.
#include "engine/EngineExports.h"

#include "CallLog.h"
#include "WebViewEngine.h"

#include <string>

namespace {

WebViewEngineResults g_results{};
std::string g_log;
std::string g_taken;

struct Recorder {
    const char* name;
    template <class... Args>
    void operator()(Args... args) const {
        g_log += FormatCall(name, args...);
    }
};

template <class T>
T Result() {
    if constexpr (std::is_void_v<T>)
        return;
    else if constexpr (std::is_same_v<T, bool>)
        return g_results.boolResult;
    else if constexpr (std::is_same_v<T, std::int32_t>)
        return g_results.intResult;
    else if constexpr (std::is_same_v<T, float>)
        return g_results.floatResult;
    else if constexpr (std::is_same_v<T, double>)
        return g_results.doubleResult;
    else if constexpr (std::is_same_v<T, jsValue>)
        return g_results.jsResult;
    else if constexpr (std::is_same_v<T, wkeRect>)
        return g_results.rectResult;
    else if constexpr (std::is_same_v<T, const char*>)
        return g_results.narrowResult;
    else if constexpr (std::is_same_v<T, const wchar_t*>)
        return g_results.wideResult;
    else if constexpr (std::is_pointer_v<T>)
        return reinterpret_cast<T>(g_results.handleResult);
    else if constexpr (std::is_enum_v<T>)
        return static_cast<T>(g_results.intResult);  // the script type entries answer the int as their code
    else
        return T{};
}

}  // namespace

struct WebViewEngine : NeutralEngine {
#define WEBVIEW_RECORDING_ENTRY(ret, name, params, args) \
    static ret name params {                             \
        Recorder{#name} args;                            \
        return Result<ret>();                            \
    }
    WKE_ENTRY_LIST(WEBVIEW_RECORDING_ENTRY)
#undef WEBVIEW_RECORDING_ENTRY
};

WKE_DEFINE_EXPORTS(WebViewEngine)

extern "C" WebViewEngineResults* WKE_CALL_TYPE WebViewEngineGetResults() { return &g_results; }

extern "C" const char* WKE_CALL_TYPE WebViewEngineTakeLog() {
    g_taken = std::move(g_log);
    g_log.clear();
    return g_taken.c_str();
}
