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
