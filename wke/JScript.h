// A class-shaped face on the engine's script entries. A JScript is the engine's
// script execution state and nothing else: the engine hands it to every native
// function, a view gives its own through GlobalExec. The program never makes,
// copies out or frees a state of its own; copying a JScript copies the handle.
// Every operation is one call through its slot in the entry table, except
// ArgToString, ClearJsValue and the SetJsValue family.
#pragma once

#include "WkeTypes.h"
#include "WkeWebView.h"

#include <cstdint>
#include <string>

class JScript {
public:
    JScript() = default;
    explicit JScript(JScriptHandle handle) : FHandle(handle) {}

    JScriptHandle Handle() const { return FHandle; }
    explicit operator bool() const { return FHandle != nullptr; }
    friend bool operator==(const JScript&, const JScript&) = default;

    // Class operations. Bindings are made for the engine as a whole, not for a view.
    static void BindFunction(const std::wstring& AName, jsNativeFunction fn, std::int32_t AArgCount);
    static void BindGetter(const std::wstring& AName, jsNativeFunction fn);
    static void BindSetter(const std::wstring& AName, jsNativeFunction fn);
    // Argument argIdx of the native call in progress on `wke`, as text.
    static std::wstring ArgToString(JScript wke, std::int32_t argIdx);
    // These store into v and never release what v held before.
    static void ClearJsValue(JScript es, jsValue& v);
    static void SetJsValue(JScript es, jsValue& v, const std::wstring& Value);
    static void SetJsValue(JScript es, jsValue& v, const wchar_t* Value);  // keeps literals off the bool overload
    static void SetJsValue(JScript es, jsValue& v, double Value);
    static void SetJsValue(JScript es, jsValue& v, std::int64_t Value);  // the low 32 bits
    static void SetJsValue(JScript es, jsValue& v, bool Value);

    // The arguments of the native call in progress. Guarded: an engine without
    // the entry gives 0, JSTYPE_STRING and the value 0.
    std::int32_t ArgCount() const;
    wkeJSType ArgType(std::int32_t argIdx) const;
    jsValue Arg(std::int32_t argIdx) const;

    // Tests of a value: the state is not passed, so any receiver gives the same answer.
    wkeJSType TypeOf(jsValue v) const;
    bool IsNumber(jsValue v) const;
    bool IsString(jsValue v) const;
    bool IsBoolean(jsValue v) const;
    bool IsObject(jsValue v) const;
    bool IsFunction(jsValue v) const;
    bool IsUndefined(jsValue v) const;
    bool IsNull(jsValue v) const;
    bool IsArray(jsValue v) const;
    bool IsTrue(jsValue v) const;
    bool IsFalse(jsValue v) const;

    // Conversions on this state.
    std::int32_t ToInt(jsValue v) const;
    float ToFloat(jsValue v) const;
    double ToDouble(jsValue v) const;
    bool ToBoolean(jsValue v) const;
    std::wstring ToTempString(jsValue v) const;

    // New values; only the strings and objects need the state.
    jsValue Int(std::int32_t n) const;
    jsValue Float(float f) const;
    jsValue Double(double d) const;
    jsValue Boolean(bool b) const;
    jsValue Undefined() const;
    jsValue Null() const;
    jsValue True_() const;
    jsValue False_() const;
    jsValue String_(const std::wstring& AStr) const;
    jsValue EmptyObject() const;
    jsValue EmptyArray() const;
    jsValue Object_(PwkeJSData obj) const;
    jsValue Function_(PwkeJSData obj) const;
    PwkeJSData GetData(jsValue AObject) const;

    // Properties, elements and globals.
    jsValue Get(jsValue AObject, const std::wstring& prop) const;
    void Set_(jsValue AObject, const std::wstring& prop, jsValue v) const;
    jsValue GetAt(jsValue AObject, std::int32_t index) const;
    void SetAt(jsValue AObject, std::int32_t index, jsValue v) const;
    std::int32_t GetLength(jsValue AObject) const;
    void SetLength(jsValue AObject, std::int32_t length) const;
    jsValue GlobalObject() const;
    wkeWebView GetWebView() const;

    // Running script.
    jsValue Eval(const std::wstring& AStr) const;
    jsValue Call(jsValue func, jsValue thisObject, PwkeJSValue args, std::int32_t argCount) const;
    jsValue CallGlobal(jsValue func, PwkeJSValue args, std::int32_t argCount) const;
    jsValue GetGlobal(const std::wstring& prop) const;
    void SetGlobal(const std::wstring& prop, jsValue v) const;

    // Reference counting.
    void AddRef(jsValue v) const;
    void ReleaseRef(jsValue v) const;
    static void CollectGarbge();

private:
    JScriptHandle FHandle = nullptr;  // the engine's, valid during the native call that received it
};

// The number rule of ArgToString: general format with 15 significant digits,
// rounded half away from zero; fixed notation for decimal exponents -3 to 15,
// else "E" notation ("1E15", "1.5E-7"); "NAN" and "INF" with a "-" when the sign
// bit is set; `decimalSeparator` between the integer and fraction digits, no
// thousands separators.
std::wstring FormatNumber15(double value, const std::wstring& decimalSeparator);

// The decimal separator of the user's regional settings, read on every call so
// that a change in the settings shows at once; "." when it cannot be read.
std::wstring UserDecimalSeparator();
