// What the recording engine hands back, and the two extra exports through
// which a test reads its call log and chooses its results.
#pragma once

#include "wke/WkeTypes.h"

#include <cstdint>

// Every entry returns the field of its result type; pointer results come from
// handleResult, script type codes from intResult.
struct WebViewEngineResults {
    bool boolResult;
    std::int32_t intResult;
    float floatResult;
    double doubleResult;
    jsValue jsResult;
    wkeRect rectResult;
    std::uintptr_t handleResult;
    const char* narrowResult;     // not copied: the engine returns this very pointer
    const wchar_t* wideResult;    // likewise
};

// "WebViewEngineGetResults": the engine's one results record, for the test to fill.
using TWebViewEngineGetResults = WebViewEngineResults*(WKE_CALL_TYPE*)();
// "WebViewEngineTakeLog": the calls since the last take, one FormatCall line each.
using TWebViewEngineTakeLog = const char*(WKE_CALL_TYPE*)();
