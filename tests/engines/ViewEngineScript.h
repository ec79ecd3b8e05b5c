// The script side of the recording view engine (ViewEngine.cpp): how a test
// describes the arguments of a page's call of a bound native function.
#pragma once

#include "wke/WkeTypes.h"

// One argument as the page passed it. `type` is a wkeJSType code (any number,
// codes above JSTYPE_UNDEFINED included); `number` is read for numbers, `truth`
// for booleans, `text` for strings (and shown for the others by wkeJSToTempStringW).
struct ViewEngineArg {
    int type;
    double number;
    int truth;
    const wchar_t* text;
};

// Calls the native function bound under `name` as the page in `view` would,
// with `count` arguments; gives the function's result (0 when nothing is bound).
using TViewEngineCallBound = jsValue (*)(WkeViewHandle view, const char* name, const ViewEngineArg* args, int count);
// The text of a value the engine made with wkeJSStringW, or null for any other value.
using TViewEngineStringOf = const wchar_t* (*)(jsValue value);
// The native function bound under `name`, or null.
using TViewEngineBoundFunction = jsNativeFunction (*)(const char* name);
// Runs inside every wkeRunJSW of the engine, as the page's own script would.
using ViewEngineRunHook = void (*)(WkeViewHandle view, const wchar_t* script);
using TViewEngineSetRunHook = void (*)(ViewEngineRunHook hook);
