/*
 * Implements JScript as thin forwards: each operation passes the stored handle and its arguments
 * to the matching engine slot, narrowing names with NarrowIn and moving text into and out of
 * UTF-16 with Utf16In and Utf16Out. The argument readers test their slots before calling, and the
 * calls routed through CallEntry give a neutral result when the engine lacks the entry; the rest
 * jump through their slots directly. ArgToString picks a text form by the argument's type. Numbers
 * go through FormatNumber15, which rounds the exact decimal expansion to 15 significant digits and
 * places the user's decimal separator, read afresh on each call.
 */
#include "JScript.h"

#include "Wke.h"
#include "WkeText.h"

#include <windows.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <string_view>

using wketext::NarrowIn;
using wketext::Utf16In;
using wketext::Utf16Out;

// Class operations.

void JScript::BindFunction(const std::wstring& AName, jsNativeFunction fn, std::int32_t AArgCount) {
    // AArgCount is handed over as unsigned, so a negative count arrives as a large one (-1 becomes
    // 4294967295).
    wkeJSBindFunction(NarrowIn(AName).c_str(), fn, static_cast<std::uint32_t>(AArgCount));
}

void JScript::BindGetter(const std::wstring& AName, jsNativeFunction fn) { wkeJSBindGetter(NarrowIn(AName).c_str(), fn); }
void JScript::BindSetter(const std::wstring& AName, jsNativeFunction fn) { wkeJSBindSetter(NarrowIn(AName).c_str(), fn); }

// Type first, then value, each through its guarded operation: an engine without
// the type entry has every argument read as a string.
std::wstring JScript::ArgToString(JScript wke, std::int32_t argIdx) {
    const wkeJSType type = wke.ArgType(argIdx);
    const jsValue value = wke.Arg(argIdx);
    switch (type) {
        // The separator is read again for each number, so 1234.5 prints as "1234,5" under a comma
        // setting.
        case JSTYPE_NUMBER: return FormatNumber15(wke.ToDouble(value), UserDecimalSeparator());
        case JSTYPE_STRING: return wke.ToTempString(value);
        // True prints as -1 and false as 0, not as words.
        case JSTYPE_BOOLEAN: return wke.ToBoolean(value) ? L"-1" : L"0";
        case JSTYPE_OBJECT: return L"(object)";
        case JSTYPE_FUNCTION: return L"(function)";
        default: return L"(undefined)";  // JSTYPE_UNDEFINED and every code the engine adds above it
    }
}

// Cleared means an empty script string, not undefined or null.
void JScript::ClearJsValue(JScript es, jsValue& v) { v = es.String_(std::wstring()); }
void JScript::SetJsValue(JScript es, jsValue& v, const std::wstring& Value) { v = es.String_(Value); }
void JScript::SetJsValue(JScript es, jsValue& v, const wchar_t* Value) {
    // A null pointer stores the same empty string as ClearJsValue.
    SetJsValue(es, v, Value ? std::wstring(Value) : std::wstring());
}
void JScript::SetJsValue(JScript es, jsValue& v, double Value) { v = es.Double(Value); }
void JScript::SetJsValue(JScript es, jsValue& v, std::int64_t Value) {
    // Casting through uint32_t keeps the low 32 bits as two's complement: 4294967297 stores 1 and
    // 2147483648 stores -2147483648.
    v = es.Int(static_cast<std::int32_t>(static_cast<std::uint32_t>(Value)));
}
void JScript::SetJsValue(JScript es, jsValue& v, bool Value) { v = es.Boolean(Value); }

// Arguments.

std::int32_t JScript::ArgCount() const { return wkeJSParamCount ? wkeJSParamCount(FHandle) : 0; }
wkeJSType JScript::ArgType(std::int32_t argIdx) const {
    return wkeJSParamType ? wkeJSParamType(FHandle, argIdx) : JSTYPE_STRING;
}
jsValue JScript::Arg(std::int32_t argIdx) const { return wkeJSParam ? wkeJSParam(FHandle, argIdx) : 0; }

// Tests.

wkeJSType JScript::TypeOf(jsValue v) const { return wkeJSTypeOf(v); }
bool JScript::IsNumber(jsValue v) const { return wkeJSIsNumber(v); }
bool JScript::IsString(jsValue v) const { return wkeJSIsString(v); }
bool JScript::IsBoolean(jsValue v) const { return wkeJSIsBool(v); }
bool JScript::IsObject(jsValue v) const { return wkeJSIsObject(v); }
bool JScript::IsFunction(jsValue v) const { return wkeJSIsFunction(v); }
bool JScript::IsUndefined(jsValue v) const { return wkeJSIsUndefined(v); }
bool JScript::IsNull(jsValue v) const { return wkeJSIsNull(v); }
bool JScript::IsArray(jsValue v) const { return wkeJSIsArray(v); }
bool JScript::IsTrue(jsValue v) const { return wkeJSIsTrue(v); }
bool JScript::IsFalse(jsValue v) const { return wkeJSIsFalse(v); }

// Conversions.

std::int32_t JScript::ToInt(jsValue v) const { return wkeJSToInt(FHandle, v); }
float JScript::ToFloat(jsValue v) const { return wketext::ToSingle(wkeJSToFloat(FHandle, v)); }
double JScript::ToDouble(jsValue v) const { return CallEntry(wkeJSToDouble, FHandle, v); }
bool JScript::ToBoolean(jsValue v) const { return CallEntry(wkeJSToBool, FHandle, v); }
std::wstring JScript::ToTempString(jsValue v) const { return Utf16Out(CallEntry(wkeJSToTempStringW, FHandle, v)); }

// New values.

jsValue JScript::Int(std::int32_t n) const { return wkeJSInt(n); }
jsValue JScript::Float(float f) const { return wkeJSFloat(f); }
jsValue JScript::Double(double d) const { return wkeJSDouble(d); }
jsValue JScript::Boolean(bool b) const { return wkeJSBool(b); }
jsValue JScript::Undefined() const { return wkeJSUndefined(); }
jsValue JScript::Null() const { return wkeJSNull(); }
jsValue JScript::True_() const { return wkeJSTrue(); }
jsValue JScript::False_() const { return wkeJSFalse(); }
// Routed through CallEntry, so a missing wkeJSStringW gives jsValue{} to ClearJsValue and the
// string SetJsValue overloads instead of a call.
jsValue JScript::String_(const std::wstring& AStr) const { return CallEntry(wkeJSStringW, FHandle, Utf16In(AStr)); }
jsValue JScript::EmptyObject() const { return wkeJSEmptyObject(FHandle); }
jsValue JScript::EmptyArray() const { return wkeJSEmptyArray(FHandle); }
jsValue JScript::Object_(PwkeJSData obj) const { return wkeJSObject(FHandle, obj); }
jsValue JScript::Function_(PwkeJSData obj) const { return wkeJSFunction(FHandle, obj); }
PwkeJSData JScript::GetData(jsValue AObject) const { return wkeJSGetData(FHandle, AObject); }

// Properties, elements and globals.

jsValue JScript::Get(jsValue AObject, const std::wstring& prop) const {
    return wkeJSGet(FHandle, AObject, NarrowIn(prop).c_str());
}
void JScript::Set_(jsValue AObject, const std::wstring& prop, jsValue v) const {
    wkeJSSet(FHandle, AObject, NarrowIn(prop).c_str(), v);
}
jsValue JScript::GetAt(jsValue AObject, std::int32_t index) const { return wkeJSGetAt(FHandle, AObject, index); }
void JScript::SetAt(jsValue AObject, std::int32_t index, jsValue v) const { wkeJSSetAt(FHandle, AObject, index, v); }
std::int32_t JScript::GetLength(jsValue AObject) const { return wkeJSGetLength(FHandle, AObject); }
void JScript::SetLength(jsValue AObject, std::int32_t length) const { wkeJSSetLength(FHandle, AObject, length); }
jsValue JScript::GlobalObject() const { return wkeJSGlobalObject(FHandle); }
wkeWebView JScript::GetWebView() const { return wkeWebView(wkeJSGetWebView(FHandle)); }

// Running script.

jsValue JScript::Eval(const std::wstring& AStr) const { return wkeJSEvalW(FHandle, Utf16In(AStr)); }
jsValue JScript::Call(jsValue func, jsValue thisObject, PwkeJSValue args, std::int32_t argCount) const {
    return wkeJSCall(FHandle, func, thisObject, args, argCount);
}
jsValue JScript::CallGlobal(jsValue func, PwkeJSValue args, std::int32_t argCount) const {
    return wkeJSCallGlobal(FHandle, func, args, argCount);
}
jsValue JScript::GetGlobal(const std::wstring& prop) const { return wkeJSGetGlobal(FHandle, NarrowIn(prop).c_str()); }
void JScript::SetGlobal(const std::wstring& prop, jsValue v) const {
    wkeJSSetGlobal(FHandle, NarrowIn(prop).c_str(), v);
}

// Reference counting.

void JScript::AddRef(jsValue v) const { wkeJSAddRef(FHandle, v); }
void JScript::ReleaseRef(jsValue v) const { wkeJSReleaseRef(FHandle, v); }
void JScript::CollectGarbge() { wkeJSCollectGarbge(); }

// The number rule.

namespace {

// Enough for the exact decimal expansion of every finite double: the longest
// (a subnormal) has 767 significant digits.
constexpr int kExactDigits = 800;

// The rounded magnitude as significant digits plus a power of ten: 1234.5 is digits "12345" with e
// = 4.
struct Decimal {
    std::string digits;  // d1 d2 ... dk, d1 not zero, no trailing zeros
    int e = 0;           // value = 0.d1d2...dk * 10^e
};

// |value| rounded to 15 significant digits. The digits come from the exact
// expansion, so a tie is a true tie and rounds away from zero; a carry out of
// the first digit moves the exponent (9.999999999999999 gives 10).
Decimal RoundTo15(double magnitude) {
    // Room for one leading digit, the point, 800 fraction digits, "e", a sign and up to three
    // exponent digits (806 characters), with spare.
    char buffer[kExactDigits + 16];
    // Precision 800 gives 801 significant digits, more than any double's exact expansion, so the
    // text is exact and always has a sixteenth digit to round on.
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, magnitude, std::chars_format::scientific,
                                      kExactDigits);
    // to_chars writes no terminator; result.ptr marks the end of the text.
    const std::string_view text(buffer, static_cast<std::size_t>(result.ptr - buffer));
    const std::size_t ePos = text.find('e');
    std::string digits;
    // Everything before "e" without the point: "1.2345000...e+03" gives "12345000...".
    for (char c : text.substr(0, ePos))
        if (c != '.') digits += c;
    // Scientific d.ddd times 10^x equals 0.dddd times 10^(x+1), so "e+03" gives e = 4.
    int e = 1 + std::stoi(std::string(text.substr(ePos + 1)));

    // Digit sixteen alone decides: 5 to 9 rounds up whatever follows, which sends an exact half
    // away from zero.
    const bool roundUp = digits[15] >= '5';
    digits.resize(15);
    if (roundUp) {
        int i = 14;
        // A carry turns trailing nines to zeros until a digit can take the increment:
        // "123999999999999" rounding up becomes "124000000000000".
        for (; i >= 0 && digits[static_cast<std::size_t>(i)] == '9'; --i) digits[static_cast<std::size_t>(i)] = '0';
        if (i >= 0) {
            ++digits[static_cast<std::size_t>(i)];
        } else {
            // All fifteen were nines: the digits become 1 and fifteen zeros, one place longer, so
            // e grows by one.
            digits.insert(digits.begin(), '1');
            ++e;
        }
    }
    // Trailing zeros go, leaving "124" from the example above; the first digit is never zero, so
    // the string never empties.
    digits.erase(digits.find_last_not_of('0') + 1);
    return {digits, e};
}

}  // namespace

std::wstring FormatNumber15(double value, const std::wstring& decimalSeparator) {
    const bool signBit = std::signbit(value);
    if (std::isnan(value)) return signBit ? L"-NAN" : L"NAN";
    if (std::isinf(value)) return signBit ? L"-INF" : L"INF";
    if (value == 0) return L"0";  // negative zero too: it is not a negative value

    const Decimal d = RoundTo15(std::fabs(value));
    const std::wstring digits(d.digits.begin(), d.digits.end());
    const int k = static_cast<int>(digits.size());
    std::wstring text = value < 0 ? L"-" : L"";
    // d.e is one more than the E exponent: 1E14 has e = 15 and prints as 100000000000000, 1E15 has
    // e = 16 and prints as "1E15"; 0.0001 (e = -3) stays fixed, 0.00001 (e = -4) prints "1E-5".
    if (d.e >= -3 && d.e <= 15) {
        if (d.e >= 1) {
            text += digits.substr(0, static_cast<std::size_t>(std::min(k, d.e)));
            // Fewer digits than integer places pad with zeros: 1.5E10 has digits "15" and e = 11,
            // giving "15" and nine zeros.
            if (k < d.e) text.append(static_cast<std::size_t>(d.e - k), L'0');
            // Digits past d.e form the fraction: "12345" with e = 4 gives "1234", the separator
            // and "5".
            if (k > d.e) text += decimalSeparator + digits.substr(static_cast<std::size_t>(d.e));
        } else {
            // Below one, -d.e zeros follow the separator: 0.00012 has digits "12" and e = -3,
            // giving "0.00012".
            text += L"0" + decimalSeparator + std::wstring(static_cast<std::size_t>(-d.e), L'0') + digits;
        }
    } else {
        // E notation keeps one digit before the separator and prints d.e - 1: digits "123" with e
        // = 21 give "1.23E20".
        text += digits.substr(0, 1);
        if (k > 1) text += decimalSeparator + digits.substr(1);
        text += L"E" + std::to_wstring(d.e - 1);
    }
    return text;
}

std::wstring UserDecimalSeparator() {
    wchar_t separator[8] = L"";  // the setting holds at most three characters
    // The returned count includes the terminator, so 0 (failure) and 1 (an empty setting) both
    // fall back to "."; 8 is the buffer size in wide characters.
    if (GetLocaleInfoW(LOCALE_USER_DEFAULT, LOCALE_SDECIMAL, separator, 8) <= 1) return L".";
    return separator;
}
