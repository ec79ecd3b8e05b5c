// The script context wrapper against the recording engine: each forwarding
// operation reaches its own entry once, with the state only where it belongs,
// and hands back the engine's answer; ArgToString reads type then value and
// renders each type; the guarded operations work without their entries.
#include "wke/JScript.h"
#include "wke/Wke.h"

#include "tests/webview/CallLog.h"
#include "tests/webview/WebViewEngine.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace {

template <class T>
T Fake(std::uintptr_t value) {
    return reinterpret_cast<T>(value);
}

// The context handle every wrapper in these tests is built on. Expected logs put it first only for
// entries that take a context. The value tests (TypeOf, the Is family) and the plain constructors
// (Int, Bool, Undefined and the like) are expected without it.
const JScriptHandle kState = Fake<JScriptHandle>(0x5150);
// Distinct from kOtherValue and from both g_args entries, so the log shows which argument position
// each value reached.
const jsValue kValue = 0x0000A1B2C3D4E5F6LL;
// Also the starting value of the STORES variable. The two answer sets hand back 0x1122334455667788
// and -1 as jsResult, never -2, so a SetJsValue call that left the variable untouched fails the
// comparison.
const jsValue kOtherValue = -2;
const PwkeJSData kData = Fake<PwkeJSData>(0x6100);
// Passed by address with a count of 2 to Call and CallGlobal. The expected log is formatted from
// the same array and count, so it matches only if the wrapper forwards both as given.
jsValue g_args[2] = {11, 22};

// Two distinct callbacks, so the log tells whether BindGetter and BindSetter passed on the
// function they were given.
jsValue JS_CALL NativeA(JScriptHandle) { return 1; }
jsValue JS_CALL NativeB(JScriptHandle) { return 2; }

// Writes one expected log entry as the entry name followed by its arguments. Expectations for
// several calls are concatenations of these, compared whole against TakeLog's text.
template <class... Args>
std::string Call(const char* name, Args... args) {
    return FormatCall(name, args...);
}

// Renders any value as argument text, so returned results and expected results are compared as
// strings in one shared format.
template <class T>
std::string Show(T value) {
    std::string text;
    AppendArg(text, value);
    return text;
}
// Wide strings render through their C string, matching how a wide pointer argument appears in the
// log.
std::string Show(const std::wstring& text) { return Show(text.c_str()); }
// A view renders as its handle, so GetWebView passes only if the view it returns wraps the
// engine's handleResult pointer.
std::string Show(const wkeWebView& view) { return Show(view.Handle()); }

// Points into the loaded engine's answer block. Whatever the tests write here is what the engine's
// entries return.
WebViewEngineResults* g_results = nullptr;
TWebViewEngineTakeLog g_takeLog = nullptr;

// Looks an export up in the library WkeLoadLibrary loaded. The detour through a plain function
// pointer turns the looked-up address into the wanted function type. The result is null when the
// export is absent.
template <class Fn>
Fn EngineExport(const char* name) {
    return reinterpret_cast<Fn>(reinterpret_cast<void (*)(void)>(GetProcAddress(WkeLibraryHandle(), name)));
}

class JScriptTest : public testing::Test {
protected:
    // Runs once for the suite. If an assertion here fails, g_results stays null and each test's
    // SetUp stops on its own check.
    static void SetUpTestSuite() {
        ASSERT_TRUE(WkeLoadLibrary(L"webview_engine.dll"));
        const auto getResults = EngineExport<TWebViewEngineGetResults>("WebViewEngineGetResults");
        g_takeLog = EngineExport<TWebViewEngineTakeLog>("WebViewEngineTakeLog");
        // Both exports must be present; any other library lacks them and leaves g_results unset.
        ASSERT_TRUE(getResults && g_takeLog) << "the loaded library is not the recording engine";
        g_results = getResults();
    }

    // Every test starts from zeroed answers with the log drained, so neither answers nor calls
    // left by an earlier test reach it.
    void SetUp() override {
        ASSERT_NE(g_results, nullptr);
        *g_results = {};
        TakeLog();
    }

    // The tests rely on each call returning only the entries made since the previous one.
    static std::string TakeLog() { return g_takeLog(); }

    // Const, so every operation the tests use must be callable on a const wrapper.
    const JScript es{kState};
};

// Names the result field an operation's return value must equal; Nothing marks operations that
// return nothing.
enum class Gives { Nothing, Bool, Int, Float, Double, Js, Handle, Wide, Type };

// Builds the text the operation's rendered result must equal, from the same answer set the engine
// was given.
std::string Expected(Gives gives, const WebViewEngineResults& r) {
    switch (gives) {
        case Gives::Nothing: return "";
        case Gives::Bool: return Show(r.boolResult);
        case Gives::Int: return Show(r.intResult);
        case Gives::Float: return Show(r.floatResult);
        case Gives::Double: return Show(r.doubleResult);
        case Gives::Js: return Show(r.jsResult);
        // handleResult holds an integer; it is shown as the pointer GetData and GetWebView hand
        // back.
        case Gives::Handle: return Show(Fake<void*>(r.handleResult));
        // A null text from the engine is expected to come out as an empty string.
        case Gives::Wide: return Show(std::wstring(r.wideResult ? r.wideResult : L""));
        // Type results share intResult with the integer results and are shown as the type enum.
        case Gives::Type: return Show(static_cast<wkeJSType>(r.intResult));
    }
    // Reached only for a value outside the enum's cases.
    return "?";
}

// One row of the forwarding table: a label, the call through the wrapper, the exact log it must
// leave and where its result comes from.
struct Operation {
    const char* what;
    // Returns the rendered result, or an empty string for operations that give nothing.
    std::function<std::string(const JScript&)> run;
    // The full log text for the operation, one entry, so a second call or a repeated call fails
    // the comparison.
    std::string call;
    Gives gives;
};

// Runs the expression only for its calls and returns the empty string that Gives::Nothing expects;
// the void cast covers rows that call static members and never use s.
#define DOES(expr) [](const JScript& s) { (void)s; expr; return std::string(); }
// Renders the expression's result with Show, so it can be compared with Expected's rendering of
// the same answer field.
#define GIVES(expr) [](const JScript& s) { (void)s; return Show(expr); }
// The SetJsValue family: the value the variable holds afterwards.
#define STORES(expr) [](const JScript& s) { jsValue v = kOtherValue; expr; return Show(v); }

// Builds the table fresh on each call; the forwarding test calls it once per answer set.
std::vector<Operation> Operations() {
    // Get, Set_, GetGlobal, SetGlobal and the Bind calls take wide names but are expected to log
    // narrow ones. Eval, String_, ClearJsValue and the text forms of SetJsValue log wide text. The
    // 64-bit row shows the integer reaching wkeJSInt as 1 from 2^32 + 1.
    return {
        {"BindFunction", DOES(JScript::BindFunction(L"_callCV", NativeA, 1)),
         Call("wkeJSBindFunction", "_callCV", NativeA, 1u), Gives::Nothing},
        {"BindGetter", DOES(JScript::BindGetter(L"lineup", NativeA)), Call("wkeJSBindGetter", "lineup", NativeA),
         Gives::Nothing},
        {"BindSetter", DOES(JScript::BindSetter(L"lineup", NativeB)), Call("wkeJSBindSetter", "lineup", NativeB),
         Gives::Nothing},
        {"ClearJsValue leaves the empty string", STORES(JScript::ClearJsValue(s, v)), Call("wkeJSStringW", kState, L""),
         Gives::Js},
        {"SetJsValue text", STORES(JScript::SetJsValue(s, v, std::wstring(L"Ahri \u4e2d"))),
         Call("wkeJSStringW", kState, L"Ahri \u4e2d"), Gives::Js},
        {"SetJsValue literal text", STORES(JScript::SetJsValue(s, v, L"x")), Call("wkeJSStringW", kState, L"x"),
         Gives::Js},
        {"SetJsValue double", STORES(JScript::SetJsValue(s, v, 2.5)), Call("wkeJSDouble", 2.5), Gives::Js},
        {"SetJsValue 64-bit integer keeps the low 32 bits",
         STORES(JScript::SetJsValue(s, v, (std::int64_t{1} << 32) + 1)), Call("wkeJSInt", 1), Gives::Js},
        {"SetJsValue negative 64-bit integer", STORES(JScript::SetJsValue(s, v, std::int64_t{-5})),
         Call("wkeJSInt", -5), Gives::Js},
        {"SetJsValue boolean", STORES(JScript::SetJsValue(s, v, true)), Call("wkeJSBool", true), Gives::Js},

        {"ArgCount", GIVES(s.ArgCount()), Call("wkeJSParamCount", kState), Gives::Int},
        {"ArgType", GIVES(s.ArgType(3)), Call("wkeJSParamType", kState, 3), Gives::Type},
        {"Arg", GIVES(s.Arg(1)), Call("wkeJSParam", kState, 1), Gives::Js},

        {"TypeOf", GIVES(s.TypeOf(kValue)), Call("wkeJSTypeOf", kValue), Gives::Type},
        {"IsNumber", GIVES(s.IsNumber(kValue)), Call("wkeJSIsNumber", kValue), Gives::Bool},
        {"IsString", GIVES(s.IsString(kValue)), Call("wkeJSIsString", kValue), Gives::Bool},
        {"IsBoolean", GIVES(s.IsBoolean(kValue)), Call("wkeJSIsBool", kValue), Gives::Bool},
        {"IsObject", GIVES(s.IsObject(kValue)), Call("wkeJSIsObject", kValue), Gives::Bool},
        {"IsFunction", GIVES(s.IsFunction(kValue)), Call("wkeJSIsFunction", kValue), Gives::Bool},
        {"IsUndefined", GIVES(s.IsUndefined(kValue)), Call("wkeJSIsUndefined", kValue), Gives::Bool},
        {"IsNull", GIVES(s.IsNull(kValue)), Call("wkeJSIsNull", kValue), Gives::Bool},
        {"IsArray", GIVES(s.IsArray(kValue)), Call("wkeJSIsArray", kValue), Gives::Bool},
        {"IsTrue", GIVES(s.IsTrue(kValue)), Call("wkeJSIsTrue", kValue), Gives::Bool},
        {"IsFalse", GIVES(s.IsFalse(kValue)), Call("wkeJSIsFalse", kValue), Gives::Bool},

        {"ToInt", GIVES(s.ToInt(kValue)), Call("wkeJSToInt", kState, kValue), Gives::Int},
        {"ToFloat", GIVES(s.ToFloat(kValue)), Call("wkeJSToFloat", kState, kValue), Gives::Float},
        {"ToDouble", GIVES(s.ToDouble(kValue)), Call("wkeJSToDouble", kState, kValue), Gives::Double},
        {"ToBoolean", GIVES(s.ToBoolean(kValue)), Call("wkeJSToBool", kState, kValue), Gives::Bool},
        {"ToTempString", GIVES(s.ToTempString(kValue)), Call("wkeJSToTempStringW", kState, kValue), Gives::Wide},

        {"Int", GIVES(s.Int(-7)), Call("wkeJSInt", -7), Gives::Js},
        {"Float", GIVES(s.Float(0.1f)), Call("wkeJSFloat", 0.1f), Gives::Js},
        {"Double", GIVES(s.Double(-1e300)), Call("wkeJSDouble", -1e300), Gives::Js},
        {"Boolean", GIVES(s.Boolean(false)), Call("wkeJSBool", false), Gives::Js},
        {"Undefined", GIVES(s.Undefined()), Call("wkeJSUndefined"), Gives::Js},
        {"Null", GIVES(s.Null()), Call("wkeJSNull"), Gives::Js},
        {"True_", GIVES(s.True_()), Call("wkeJSTrue"), Gives::Js},
        {"False_", GIVES(s.False_()), Call("wkeJSFalse"), Gives::Js},
        {"String_", GIVES(s.String_(L"a\U0001F600")), Call("wkeJSStringW", kState, L"a\U0001F600"), Gives::Js},
        {"EmptyObject", GIVES(s.EmptyObject()), Call("wkeJSEmptyObject", kState), Gives::Js},
        {"EmptyArray", GIVES(s.EmptyArray()), Call("wkeJSEmptyArray", kState), Gives::Js},
        {"Object_", GIVES(s.Object_(kData)), Call("wkeJSObject", kState, kData), Gives::Js},
        {"Function_", GIVES(s.Function_(kData)), Call("wkeJSFunction", kState, kData), Gives::Js},
        {"GetData", GIVES(s.GetData(kValue)), Call("wkeJSGetData", kState, kValue), Gives::Handle},

        {"Get", GIVES(s.Get(kValue, L"name")), Call("wkeJSGet", kState, kValue, "name"), Gives::Js},
        {"Set_", DOES(s.Set_(kValue, L"name", kOtherValue)), Call("wkeJSSet", kState, kValue, "name", kOtherValue),
         Gives::Nothing},
        {"GetAt", GIVES(s.GetAt(kValue, 4)), Call("wkeJSGetAt", kState, kValue, 4), Gives::Js},
        {"SetAt", DOES(s.SetAt(kValue, 4, kOtherValue)), Call("wkeJSSetAt", kState, kValue, 4, kOtherValue),
         Gives::Nothing},
        {"GetLength", GIVES(s.GetLength(kValue)), Call("wkeJSGetLength", kState, kValue), Gives::Int},
        {"SetLength", DOES(s.SetLength(kValue, 9)), Call("wkeJSSetLength", kState, kValue, 9), Gives::Nothing},
        {"GlobalObject", GIVES(s.GlobalObject()), Call("wkeJSGlobalObject", kState), Gives::Js},
        {"GetWebView", GIVES(s.GetWebView()), Call("wkeJSGetWebView", kState), Gives::Handle},

        {"Eval", GIVES(s.Eval(L"changeCast(\"\u00e9\")")), Call("wkeJSEvalW", kState, L"changeCast(\"\u00e9\")"),
         Gives::Js},
        {"Call", GIVES(s.Call(kValue, kOtherValue, g_args, 2)), Call("wkeJSCall", kState, kValue, kOtherValue, g_args, 2),
         Gives::Js},
        {"CallGlobal", GIVES(s.CallGlobal(kValue, g_args, 2)), Call("wkeJSCallGlobal", kState, kValue, g_args, 2),
         Gives::Js},
        {"GetGlobal", GIVES(s.GetGlobal(L"lineup")), Call("wkeJSGetGlobal", kState, "lineup"), Gives::Js},
        {"SetGlobal", DOES(s.SetGlobal(L"lineup", kValue)), Call("wkeJSSetGlobal", kState, "lineup", kValue),
         Gives::Nothing},
        {"AddRef", DOES(s.AddRef(kValue)), Call("wkeJSAddRef", kState, kValue), Gives::Nothing},
        {"ReleaseRef", DOES(s.ReleaseRef(kValue)), Call("wkeJSReleaseRef", kState, kValue), Gives::Nothing},
        {"CollectGarbge", DOES(JScript::CollectGarbge()), Call("wkeJSCollectGarbge"), Gives::Nothing},
    };
}

#undef DOES
#undef GIVES
#undef STORES

TEST_F(JScriptTest, EachOperationMakesOneCallAndPassesTheResultOn) {
    // Two answer sets, so that no result can be right by accident; the second
    // hands back a null text, which reads as the empty string.
    wchar_t wide[] = L"Lux \u00e9 \U0001F600";
    // Built positionally from the results structure's fields in declaration order. The {} entries
    // leave one field zeroed in both sets.
    const WebViewEngineResults answers[] = {
        {true, 3, 0.1f, 1.0 / 3, 0x1122334455667788LL, {}, 0xABC0, nullptr, wide},
        {false, 250, -2.5f, -0.0, -1, {}, 0, nullptr, nullptr},
    };
    // Outer loop over answer sets, inner over operations, so each operation runs against both
    // sets.
    for (const WebViewEngineResults& answer : answers) {
        for (const Operation& op : Operations()) {
            // Labels any failure with the operation's description.
            SCOPED_TRACE(op.what);
            *g_results = answer;
            // The same wrapper object serves every row.
            const std::string result = op.run(es);
            // Also empties the log, so the next operation's comparison sees only its own call.
            EXPECT_EQ(TakeLog(), op.call);
            // Compares the returned value with the answer field named in the row.
            EXPECT_EQ(result, Expected(op.gives, answer));
        }
    }
}

// A string from ToTempString belongs to the engine only until its buffer is reused, so the
// wrapper's copy must not change when the buffer does.
TEST_F(JScriptTest, ToFloatAndToTempStringCopyWhatTheEngineGave) {
    wchar_t engineBuffer[] = L"first";
    // The engine hands back a pointer into this local buffer.
    g_results->wideResult = engineBuffer;
    const std::wstring text = es.ToTempString(kValue);
    engineBuffer[0] = L'F';  // a temporary string: the engine reuses its buffer
    // Still the first text, so ToTempString built its string from the characters rather than
    // keeping the pointer.
    EXPECT_EQ(text, L"first");
    g_results->floatResult = 16777217.0f;  // rounds to single precision on the way in
    // 2^24 + 1 has no single-precision form, so the stored value is already 16777216, and ToFloat
    // must return it unchanged.
    EXPECT_EQ(es.ToFloat(kValue), 16777216.0f);
}

// Sets the user's decimal separator for the test and puts the old one back.
class DecimalSeparator {
public:
    // Reads the current separator into saved_, up to 8 wide characters with the terminator, before
    // replacing it. If the read fails, saved_ keeps its default full stop.
    explicit DecimalSeparator(const wchar_t* separator) {
        GetLocaleInfoW(LOCALE_USER_DEFAULT, LOCALE_SDECIMAL, saved_, 8);
        // Records whether the change took, so the destructor writes back only a setting it
        // actually replaced.
        set_ = SetLocaleInfoW(LOCALE_USER_DEFAULT, LOCALE_SDECIMAL, separator) != 0;
    }
    ~DecimalSeparator() {
        // Runs even when an assertion ends the test early, since the object is a local.
        if (set_) SetLocaleInfoW(LOCALE_USER_DEFAULT, LOCALE_SDECIMAL, saved_);
    }
    // Lets a test stop when the setting could not be changed, rather than compare against the
    // wrong separator.
    bool Set() const { return set_; }

private:
    // The value put back if reading the setting failed.
    wchar_t saved_[8] = L".";
    bool set_ = false;
};

// Each case scripts the engine's type and value answers, then checks both the rendered text and
// the exact order of entries ArgToString called.
TEST_F(JScriptTest, ArgToStringReadsTypeThenValueAndRendersEachType) {
    // One argument as the engine describes it. Only the field matching the type is read, through
    // its conversion entry.
    struct Case {
        const char* what;
        std::int32_t type;
        double number;
        bool truth;
        const wchar_t* text;
        const char* conversion;  // the entry that reads the value, if any
        // Numbers follow the 15-digit rule: 2/3 gives 0.666666666666667, 1200 stays whole and
        // 1.5e-7 takes an exponent. True renders as -1 and false as 0. Any code above undefined,
        // up to 255, renders as "(undefined)".
        std::wstring expected;
    };
    const Case cases[] = {
        {"number", JSTYPE_NUMBER, 2.0 / 3, false, nullptr, "wkeJSToDouble", L"0.666666666666667"},
        {"whole number", JSTYPE_NUMBER, 1200, false, nullptr, "wkeJSToDouble", L"1200"},
        {"small number", JSTYPE_NUMBER, 1.5e-7, false, nullptr, "wkeJSToDouble", L"1.5E-7"},
        {"not a number", JSTYPE_NUMBER, -std::numeric_limits<double>::quiet_NaN(), false, nullptr, "wkeJSToDouble",
         L"-NAN"},
        {"string", JSTYPE_STRING, 0, false, L"{\"top\":\"Garen\"}", "wkeJSToTempStringW", L"{\"top\":\"Garen\"}"},
        {"empty string", JSTYPE_STRING, 0, false, L"", "wkeJSToTempStringW", L""},
        {"true", JSTYPE_BOOLEAN, 0, true, nullptr, "wkeJSToBool", L"-1"},
        {"false", JSTYPE_BOOLEAN, 0, false, nullptr, "wkeJSToBool", L"0"},
        {"object", JSTYPE_OBJECT, 0, false, nullptr, nullptr, L"(object)"},
        {"function", JSTYPE_FUNCTION, 0, false, nullptr, nullptr, L"(function)"},
        {"undefined", JSTYPE_UNDEFINED, 0, false, nullptr, nullptr, L"(undefined)"},
        {"a code above undefined", JSTYPE_UNDEFINED + 1, 0, false, nullptr, nullptr, L"(undefined)"},
        {"the highest code", 255, 0, false, nullptr, nullptr, L"(undefined)"},
    };
    // The rule's examples are written with a full stop; the user's setting is set to one here.
    DecimalSeparator stop(L".");
    // Stops here if the setting could not be set, since every number case expects a full stop.
    ASSERT_TRUE(stop.Set());
    // Each case starts from zeroed answers and fills only what its type needs.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        *g_results = {};
        // The type code goes in intResult, which wkeJSParamType hands back.
        g_results->intResult = c.type;
        // wkeJSParam hands back kValue, which must then be the value passed to the conversion.
        g_results->jsResult = kValue;
        g_results->doubleResult = c.number;
        g_results->boolResult = c.truth;
        // Null for every non-string case; only the string cases read it.
        g_results->wideResult = c.text;
        // Index 1 here must match the index in the expected type and param calls.
        EXPECT_EQ(JScript::ArgToString(es, 1), c.expected);
        // Every case reads the type, then the argument; the conversion entry follows only for
        // number, string and boolean, with kValue as its value.
        std::string calls = Call("wkeJSParamType", kState, 1) + Call("wkeJSParam", kState, 1);
        if (c.conversion) calls += Call(c.conversion, kState, kValue);
        EXPECT_EQ(TakeLog(), calls);
    }
}

// The separator in the rendered number comes from the user's regional setting at the time of the
// call.
TEST_F(JScriptTest, ArgToStringUsesTheUserDecimalSeparator) {
    // These answers are set before the separator changes; changing the setting does not touch
    // them.
    g_results->intResult = JSTYPE_NUMBER;
    g_results->doubleResult = -1234.5;
    DecimalSeparator comma(L",");
    // The test cannot run where the regional setting is read-only.
    ASSERT_TRUE(comma.Set()) << "the user's regional settings could not be changed";
    // Confirms the setting took, so a failure on the next line points at ArgToString rather than
    // at the setting.
    EXPECT_EQ(UserDecimalSeparator(), L",");
    // -1234.5 with a comma separator gives "-1234,5"; no thousands separator is added.
    EXPECT_EQ(JScript::ArgToString(es, 0), L"-1234,5");
}

// Empties one slot for the test and puts the entry back.
class EmptySlot {
public:
    // Accepts any function-pointer slot by reference. The restore lambda keeps the slot's
    // reference and a copy of its value from before it is emptied, so one class serves slots of
    // every type.
    template <class Slot>
    explicit EmptySlot(Slot& slot) : restore_([&slot, saved = slot] { slot = saved; }) {
        // Emptied after the copy is taken, so the saved entry is the real one.
        slot = nullptr;
    }
    // Puts the entry back when the test's scope ends, including after a failed assertion.
    ~EmptySlot() { restore_(); }

private:
    // Type-erased, so the class needs no template parameter of its own.
    std::function<void()> restore_;
};

// With the argument entries emptied, the guarded operations return fixed fallbacks and call
// nothing in their place.
TEST_F(JScriptTest, WithoutTheArgumentEntriesEveryArgumentIsAString) {
    // These answers say boolean and kValue, so an operation that still reached the engine would
    // return them rather than the fallbacks.
    g_results->intResult = JSTYPE_BOOLEAN;
    g_results->jsResult = kValue;
    // Only wkeJSToTempStringW reads this; it is the text ArgToString should return.
    g_results->wideResult = L"zero";
    // All three slots are emptied; the destructors restore them in reverse order when the test
    // ends.
    EmptySlot count(wkeJSParamCount), type(wkeJSParamType), param(wkeJSParam);

    // The fallbacks are zero arguments, string type and value 0, whatever the index.
    EXPECT_EQ(es.ArgCount(), 0);
    EXPECT_EQ(es.ArgType(0), JSTYPE_STRING);
    EXPECT_EQ(es.Arg(0), 0);
    EXPECT_EQ(TakeLog(), "") << "a guarded operation calls nothing in place of its entry";

    // Index 2 lies beyond the zero count, yet the type still falls back to string and the value to
    // 0, which is converted through wkeJSToTempStringW into the answer text.
    EXPECT_EQ(JScript::ArgToString(es, 2), L"zero");
    // The only entry called is the conversion, with the fallback value 0.
    EXPECT_EQ(TakeLog(), Call("wkeJSToTempStringW", kState, jsValue{0}));
}

// With only the type entry emptied, the argument is still fetched but read as a string, even
// though the engine's type answer says number.
TEST_F(JScriptTest, WithoutOnlyTheTypeEntryTheValueIsReadAsAString) {
    g_results->intResult = JSTYPE_NUMBER;
    g_results->jsResult = kValue;
    g_results->wideResult = L"42";
    EmptySlot type(wkeJSParamType);
    // "42" comes from the text answer; the number answer is never read.
    EXPECT_EQ(JScript::ArgToString(es, 0), L"42");
    // The log has no type entry; the param call is followed directly by the string conversion of
    // kValue.
    EXPECT_EQ(TakeLog(), Call("wkeJSParam", kState, 0) + Call("wkeJSToTempStringW", kState, kValue));
}

}  // namespace
