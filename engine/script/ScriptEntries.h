// The engine's script entries (wkeJS*), for the engine library's export table.
//
// The library's engine struct derives from ScriptEngine instead of
// NeutralEngine; the view entries that need a page (wkeRunJSW, wkeGlobalExec)
// stay with the view, which calls ScriptRealm::Evaluate and ExecState.
// No entry lets an exception out; each answers neutrally for a state that is
// no live realm's.
#pragma once

#include "engine/EngineExports.h"

namespace pellium::script {

// Every member is static. Each entry takes its realm from the JScriptHandle, not from an instance.
struct ScriptEngine : NeutralEngine {
    static void wkeJSBindFunction(const char* name, jsNativeFunction fn, std::uint32_t argCount);
    static void wkeJSBindGetter(const char* name, jsNativeFunction fn);
    static void wkeJSBindSetter(const char* name, jsNativeFunction fn);

    // The parameter entries read the innermost native call that is running, and answer 0 or
    // undefined outside one.
    static std::int32_t wkeJSParamCount(JScriptHandle es);
    static wkeJSType wkeJSParamType(JScriptHandle es, std::int32_t argIdx);
    static jsValue wkeJSParam(JScriptHandle es, std::int32_t argIdx);

    // These type tests look only at the value's bits, so they need no realm and never run script.
    // IsObject is also true for arrays.
    static wkeJSType wkeJSTypeOf(jsValue v);
    static bool wkeJSIsNumber(jsValue v);
    static bool wkeJSIsString(jsValue v);
    static bool wkeJSIsBool(jsValue v);
    static bool wkeJSIsObject(jsValue v);
    static bool wkeJSIsFunction(jsValue v);
    static bool wkeJSIsUndefined(jsValue v);
    static bool wkeJSIsNull(jsValue v);
    static bool wkeJSIsArray(jsValue v);
    static bool wkeJSIsTrue(jsValue v);
    static bool wkeJSIsFalse(jsValue v);

    static std::int32_t wkeJSToInt(JScriptHandle es, jsValue v);
    static float wkeJSToFloat(JScriptHandle es, jsValue v);
    static double wkeJSToDouble(JScriptHandle es, jsValue v);
    static bool wkeJSToBool(JScriptHandle es, jsValue v);
    // The returned text is overwritten by the realm's next temporary conversion.
    static const char* wkeJSToTempString(JScriptHandle es, jsValue v);
    static const wchar_t* wkeJSToTempStringW(JScriptHandle es, jsValue v);

    static jsValue wkeJSInt(std::int32_t n);
    static jsValue wkeJSFloat(float f);
    static jsValue wkeJSDouble(double d);
    static jsValue wkeJSBool(bool b);
    static jsValue wkeJSUndefined();
    static jsValue wkeJSNull();
    static jsValue wkeJSTrue();
    static jsValue wkeJSFalse();
    // Strings are stored as text entries in the state's realm, and a null text is stored as an
    // empty string.
    static jsValue wkeJSString(JScriptHandle es, const char* str);
    static jsValue wkeJSStringW(JScriptHandle es, const wchar_t* str);
    static jsValue wkeJSEmptyObject(JScriptHandle es);
    static jsValue wkeJSEmptyArray(JScriptHandle es);
    // Object and Function make proxies that route property access, and for Function calls, to the
    // data's callbacks. GetData gives the data back only for such proxies.
    static jsValue wkeJSObject(JScriptHandle es, wkeJSData* obj);
    static jsValue wkeJSFunction(JScriptHandle es, wkeJSData* obj);
    static wkeJSData* wkeJSGetData(JScriptHandle es, jsValue object);

    static jsValue wkeJSGet(JScriptHandle es, jsValue object, const char* prop);
    static void wkeJSSet(JScriptHandle es, jsValue object, const char* prop, jsValue v);
    static jsValue wkeJSGetAt(JScriptHandle es, jsValue object, std::int32_t index);
    static void wkeJSSetAt(JScriptHandle es, jsValue object, std::int32_t index, jsValue v);
    static std::int32_t wkeJSGetLength(JScriptHandle es, jsValue object);
    static void wkeJSSetLength(JScriptHandle es, jsValue object, std::int32_t length);
    static jsValue wkeJSGlobalObject(JScriptHandle es);
    static WkeViewHandle wkeJSGetWebView(JScriptHandle es);
    static jsValue wkeJSEval(JScriptHandle es, const char* str);
    static jsValue wkeJSEvalW(JScriptHandle es, const wchar_t* str);
    static jsValue wkeJSCall(JScriptHandle es, jsValue func, jsValue thisObject, PwkeJSValue args,
                             std::int32_t argCount);
    static jsValue wkeJSCallGlobal(JScriptHandle es, jsValue func, PwkeJSValue args, std::int32_t argCount);
    static jsValue wkeJSGetGlobal(JScriptHandle es, const char* prop);
    static void wkeJSSetGlobal(JScriptHandle es, const char* prop, jsValue v);
    // Pinned values survive sweeps. An unpinned value is freed once the turn has advanced twice
    // past the one that made it.
    static void wkeJSAddRef(JScriptHandle es, jsValue v);
    static void wkeJSReleaseRef(JScriptHandle es, jsValue v);
    // Collects every live, unbroken realm that is not running.
    static void wkeJSCollectGarbge();
};

}  // namespace pellium::script
