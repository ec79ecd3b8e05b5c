// What the wrapper tests share against the recording engine (WebViewEngine.cpp):
// fake handles, the expected call lines, results shown as text, and a fixture
// that loads the engine once and starts each test with empty results and log.
#pragma once

#include "wke/Wke.h"
#include "wke/WkeWebView.h"

#include "CallLog.h"
#include "WebViewEngine.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <functional>
#include <string>

namespace recording {

// A handle the engine never looks behind.
template <class T>
T Fake(std::uintptr_t value) {
    return reinterpret_cast<T>(value);
}

// The line the engine writes for a call with these arguments.
template <class... Args>
std::string Call(const char* name, Args... args) {
    return FormatCall(name, args...);
}

// How a result is written in the tables.
template <class T>
std::string Show(T value) {
    std::string text;
    AppendArg(text, value);
    return text;
}
inline std::string Show(const std::wstring& text) { return Show(text.c_str()); }
inline std::string Show(const wkeWebView& view) { return Show(view.Handle()); }
inline std::string Show(const wkeRect& rect) {
    return std::to_string(rect.x) + "," + std::to_string(rect.y) + "," + std::to_string(rect.w) + "," +
           std::to_string(rect.h);
}

// The kind of result an operation hands back, to compare with what the engine was told to answer.
enum class Gives { Nothing, Bool, Int, Float, Double, Js, Rect, Handle, Wide, Narrow, Type };

inline std::string Expected(Gives gives, const WebViewEngineResults& r) {
    switch (gives) {
        case Gives::Nothing: return "";
        case Gives::Bool: return Show(r.boolResult);
        case Gives::Int: return Show(r.intResult);
        case Gives::Float: return Show(r.floatResult);
        case Gives::Double: return Show(r.doubleResult);
        case Gives::Js: return Show(r.jsResult);
        case Gives::Rect: return Show(r.rectResult);
        case Gives::Handle: return Show(Fake<void*>(r.handleResult));
        case Gives::Wide: return Show(std::wstring(r.wideResult ? r.wideResult : L""));
        case Gives::Narrow: {
            // The result sets use ASCII only here; the code page has its own test.
            const char* text = r.narrowResult ? r.narrowResult : "";
            return Show(std::wstring(text, text + std::strlen(text)));
        }
        case Gives::Type: return Show(static_cast<wkeJSType>(r.intResult));  // script type codes answer the int
    }
    return "?";
}

// One row of a wrapper's table: run on the receiver, the call line the engine
// must see, and the kind of result handed back.
template <class Receiver>
struct Operation {
    const char* what;
    std::function<std::string(const Receiver&)> run;
    std::string call;
    Gives gives;
};

inline WebViewEngineResults* g_results = nullptr;
inline TWebViewEngineTakeLog g_takeLog = nullptr;

template <class Fn>
Fn EngineExport(const char* name) {
    return reinterpret_cast<Fn>(reinterpret_cast<void (*)(void)>(GetProcAddress(WkeLibraryHandle(), name)));
}

class RecordingEngineTest : public testing::Test {
protected:
    static void SetUpTestSuite() {
        ASSERT_TRUE(WkeLoadLibrary(L"webview_engine.dll"));
        const auto getResults = EngineExport<TWebViewEngineGetResults>("WebViewEngineGetResults");
        g_takeLog = EngineExport<TWebViewEngineTakeLog>("WebViewEngineTakeLog");
        ASSERT_TRUE(getResults && g_takeLog) << "the loaded library is not the recording engine";
        g_results = getResults();
    }

    void SetUp() override {
        ASSERT_NE(g_results, nullptr);
        *g_results = {};
        TakeLog();
    }

    // The calls since the last take.
    static std::string TakeLog() { return g_takeLog(); }
};

}  // namespace recording
