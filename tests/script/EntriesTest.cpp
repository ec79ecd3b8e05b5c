// The wkeJS* entries as the program uses them: native functions bound before
// any page exists, their arguments, values made and read, objects reached.
#include "RecordingClient.h"

#include "engine/script/NativeBindings.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

namespace pellium::script::testing {
namespace {

using E = ScriptEngine;

// What the last native call saw, as the program would read it.
struct Seen {
    // Stays -1 only if no native call has run yet, since RecordArgs replaces the whole record with
    // a fresh Seen on every call.
    int count = -1;
    // Holds one entry per argument plus one for the index just past the last, so a call with two
    // arguments fills three slots.
    std::vector<wkeJSType> types;
    std::vector<std::wstring> shown;
    // Compared in the test with the realm's ExecState, to show that a native function is handed
    // the state of the realm that called it.
    JScriptHandle es = nullptr;
} g_seen;

// Records the argument count, then each argument's type and shown form for indexes 0 through count
// inclusive. It returns "got N". For example, recordArgs('showZB') gives count 1, two entries
// ending in undefined, and "got 1". The count follows the arguments actually passed, not the arity
// given at binding.
jsValue JS_CALL RecordArgs(JScriptHandle es) {
    g_seen = Seen{};
    g_seen.es = es;
    g_seen.count = E::wkeJSParamCount(es);
    // Reading index count, one past the last argument, checks that an out-of-range parameter reads
    // as undefined rather than failing.
    for (int i = 0; i <= g_seen.count; ++i) {  // one past the last on purpose
        g_seen.types.push_back(E::wkeJSParamType(es, i));
        g_seen.shown.push_back(Show(es, E::wkeJSParam(es, i)));
    }
    // Builds the reply with the wide-string entry, which the script then sees as a string value.
    return E::wkeJSStringW(es, (L"got " + std::to_wstring(g_seen.count)).c_str());
}

// The test expects script to catch an error whose message is a fixed text, not this exception's
// text.
jsValue JS_CALL Throws(JScriptHandle) { throw std::runtime_error("native failure"); }

// Fills an array and then an object through the program's own entries. The expected JSON in the
// test shows the keys keep this insertion order.
jsValue JS_CALL MakesValues(JScriptHandle es) {
    const jsValue list = E::wkeJSEmptyArray(es);
    E::wkeJSSetAt(es, list, 0, E::wkeJSInt(7));
    // The narrow entry takes UTF-8, so these bytes must read back in script as the single
    // character é.
    E::wkeJSSetAt(es, list, 1, E::wkeJSString(es, "caf\xc3\xa9"));
    const jsValue object = E::wkeJSEmptyObject(es);
    E::wkeJSSet(es, object, "list", list);
    E::wkeJSSet(es, object, "flag", E::wkeJSTrue());
    E::wkeJSSet(es, object, "nothing", E::wkeJSNull());
    E::wkeJSSet(es, object, "half", E::wkeJSDouble(0.5));
    E::wkeJSSet(es, object, "single", E::wkeJSFloat(0.25f));
    return object;
}

// Shared by Getter and Setter, so a script assignment to counter is visible to the next script
// read and to the test.
int g_getterValue = 0;
jsValue JS_CALL Getter(JScriptHandle) { return E::wkeJSInt(g_getterValue); }
jsValue JS_CALL Setter(JScriptHandle es) {
    // Converts the first argument with the script's integer rules and stores it for Getter to
    // return.
    g_getterValue = E::wkeJSToInt(es, E::wkeJSParam(es, 0));
    return E::wkeJSUndefined();
}

// SetUp binds every native before building the realm, and TearDown drops the realm before clearing
// the bindings.
class EntriesTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Bindings outlive any single realm, since realms made later still see them, so each test
        // starts from an empty set.
        ClearNativeBindings();
        // Bound before any page exists, as the program does at start-up.
        E::wkeJSBindFunction("recordArgs", RecordArgs, 1);
        E::wkeJSBindFunction("throws", Throws, 0);
        E::wkeJSBindFunction("makesValues", MakesValues, 0);
        E::wkeJSBindGetter("counter", Getter);
        E::wkeJSBindSetter("counter", Setter);
        // Built after the bindings so that the bound names are already globals in it. The client
        // member is declared first, so it outlives the realm.
        realm = std::make_unique<ScriptRealm>(client, nullptr, L"about:blank");
    }
    void TearDown() override {
        realm.reset();
        ClearNativeBindings();
    }
    // Gives "type:text" forms such as "number:5" or "undefined", which the tests compare as plain
    // strings.
    std::wstring Eval(const std::wstring& source) { return Show(es(), realm->Evaluate(source)); }
    JScriptHandle es() { return realm->ExecState(); }

    RecordingClient client;
    std::unique_ptr<ScriptRealm> realm;
};

TEST_F(EntriesTest, NativeFunctionsSeeTheirArgumentsAndReturnAString) {
    struct Case {
        const wchar_t* call;
        std::vector<std::wstring> shown;  // each argument, then the one past the last
        std::vector<wkeJSType> types;
    };
    const Case cases[] = {
        {L"recordArgs()", {L"undefined"}, {JSTYPE_UNDEFINED}},
        {L"recordArgs('showZB')", {L"string:showZB", L"undefined"}, {JSTYPE_STRING, JSTYPE_UNDEFINED}},
        {L"recordArgs('lockCast', '{\"name\":\"x\"}')",
         {L"string:lockCast", L"string:{\"name\":\"x\"}", L"undefined"},
         {JSTYPE_STRING, JSTYPE_STRING, JSTYPE_UNDEFINED}},
        {L"recordArgs(2.5, true, null, undefined, {}, [1], function () {})",
         {L"number:2.5", L"boolean:true", L"null", L"undefined", L"object:[object Object]", L"object:1",
          L"function:function () { [ecmascript code] }", L"undefined"},
         {JSTYPE_NUMBER, JSTYPE_BOOLEAN, JSTYPE_OBJECT, JSTYPE_UNDEFINED, JSTYPE_OBJECT, JSTYPE_OBJECT,
          JSTYPE_FUNCTION, JSTYPE_UNDEFINED}},
        {L"recordArgs('')", {L"string:", L"undefined"}, {JSTYPE_STRING, JSTYPE_UNDEFINED}},
    };
    // Each case checks the reply, the count, every shown argument and type, and the state handle.
    for (const auto& c : cases) {
        const std::wstring result = Eval(c.call);
        // shown.size() - 1 is the argument count, because shown also carries the past-the-end
        // entry. Three entries, for example, mean "got 2".
        EXPECT_EQ(result, L"string:got " + std::to_wstring(c.shown.size() - 1)) << c.call;
        EXPECT_EQ(g_seen.count, static_cast<int>(c.shown.size() - 1)) << c.call;
        EXPECT_EQ(g_seen.shown, c.shown) << c.call;
        EXPECT_EQ(g_seen.types, c.types) << c.call;
        EXPECT_EQ(g_seen.es, es()) << c.call;
    }
    // Outside a native call there is no current call.
    EXPECT_EQ(E::wkeJSParamCount(es()), 0);
    // With no current call, every index reads as undefined.
    EXPECT_EQ(E::wkeJSParamType(es(), 0), JSTYPE_UNDEFINED);
}

// other is made before late is bound and after is made afterwards. Both, and the fixture realm,
// must see every binding.
TEST_F(EntriesTest, BoundFunctionsAreGlobalsInEveryRealmMadeBeforeOrAfter) {
    RecordingClient otherClient;
    ScriptRealm other(otherClient, nullptr, L"about:blank");
    // A captureless lambda, so it converts to the plain function pointer that the binder takes.
    jsValue JS_CALL (*late)(JScriptHandle) = [](JScriptHandle es) JS_CALL { return E::wkeJSInt(99); };
    E::wkeJSBindFunction("late", late, 0);
    ScriptRealm after(otherClient, nullptr, L"about:blank");
    // Each realm is evaluated with its own state, because values and handles belong to one realm.
    for (ScriptRealm* r : {realm.get(), &other, &after}) {
        EXPECT_EQ(Show(r->ExecState(), r->Evaluate(L"typeof recordArgs + ' ' + late()")),
                  L"string:function 99");
    }
    // Bound functions survive a page that overwrites nothing; a page may shadow one for itself.
    EXPECT_EQ(Eval(L"late = 1; late"), L"number:1");
    // The assignment made in the fixture realm shadows late there only, so other still calls the
    // bound native.
    EXPECT_EQ(Show(other.ExecState(), other.Evaluate(L"late()")), L"number:99");
}

TEST_F(EntriesTest, ANativeFunctionThatThrowsBecomesAScriptError) {
    // The caught message is the engine's fixed text, so script never sees the native exception's
    // own message.
    EXPECT_EQ(Eval(L"try { throws(); 'no' } catch (e) { 'caught ' + e.message }"),
              L"string:caught native function failed");
}

TEST_F(EntriesTest, ValuesMadeByTheProgramReadBackInScript) {
    // The expected text shows é coming back from its UTF-8 bytes, and 0.5 and 0.25 staying exact.
    EXPECT_EQ(Eval(L"JSON.stringify(makesValues())"),
              L"string:{\"list\":[7,\"caf\u00e9\"],\"flag\":true,\"nothing\":null,\"half\":0.5,\"single\":0.25}");
}

TEST_F(EntriesTest, GettersAndSettersBoundAsGlobals) {
    g_getterValue = 5;
    EXPECT_EQ(Eval(L"counter"), L"number:5");
    // The assignment runs Setter with 12, and the following read runs Getter, so the sum is 13.
    EXPECT_EQ(Eval(L"counter = 12; counter + 1"), L"number:13");
    EXPECT_EQ(g_getterValue, 12);
}

// Each predicate takes only the value. null reports type object but is not an object, and an array
// counts as both an object and an array. In these rows a function is not an object, and IsTrue or
// IsFalse holds only for boolean values.
TEST_F(EntriesTest, TypeTestsNeedNoState) {
    struct Case {
        jsValue v;
        wkeJSType type;
        bool number, string, boolean, object, function, undefined, null, array, isTrue, isFalse;
    };
    const jsValue str = E::wkeJSStringW(es(), L"s");
    const jsValue arr = E::wkeJSEmptyArray(es());
    const jsValue obj = E::wkeJSEmptyObject(es());
    const jsValue fn = realm->Evaluate(L"(function () {})");
    const Case cases[] = {
        {E::wkeJSInt(3), JSTYPE_NUMBER, true, false, false, false, false, false, false, false, false, false},
        {E::wkeJSDouble(NAN), JSTYPE_NUMBER, true, false, false, false, false, false, false, false, false, false},
        {E::wkeJSDouble(-INFINITY), JSTYPE_NUMBER, true, false, false, false, false, false, false, false, false, false},
        {str, JSTYPE_STRING, false, true, false, false, false, false, false, false, false, false},
        {E::wkeJSTrue(), JSTYPE_BOOLEAN, false, false, true, false, false, false, false, false, true, false},
        {E::wkeJSBool(false), JSTYPE_BOOLEAN, false, false, true, false, false, false, false, false, false, true},
        {E::wkeJSUndefined(), JSTYPE_UNDEFINED, false, false, false, false, false, true, false, false, false, false},
        {E::wkeJSNull(), JSTYPE_OBJECT, false, false, false, false, false, false, true, false, false, false},
        {obj, JSTYPE_OBJECT, false, false, false, true, false, false, false, false, false, false},
        {arr, JSTYPE_OBJECT, false, false, false, true, false, false, false, true, false, false},
        {fn, JSTYPE_FUNCTION, false, false, false, false, true, false, false, false, false, false},
    };
    // The row number is traced so a failing case can be found among rows that look alike.
    int row = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(row++);
        EXPECT_EQ(E::wkeJSTypeOf(c.v), c.type);
        EXPECT_EQ(E::wkeJSIsNumber(c.v), c.number);
        EXPECT_EQ(E::wkeJSIsString(c.v), c.string);
        EXPECT_EQ(E::wkeJSIsBool(c.v), c.boolean);
        EXPECT_EQ(E::wkeJSIsObject(c.v), c.object);
        EXPECT_EQ(E::wkeJSIsFunction(c.v), c.function);
        EXPECT_EQ(E::wkeJSIsUndefined(c.v), c.undefined);
        EXPECT_EQ(E::wkeJSIsNull(c.v), c.null);
        EXPECT_EQ(E::wkeJSIsArray(c.v), c.array);
        EXPECT_EQ(E::wkeJSIsTrue(c.v), c.isTrue);
        EXPECT_EQ(E::wkeJSIsFalse(c.v), c.isFalse);
    }
}

// Each source is converted by integer, double, bool and text rules. ' 17 ' trims to 17, 4294967297
// is 2^32+1 and wraps to 1, and NaN gives integer 0. The object row uses valueOf for numbers but
// toString for text, and [3] becomes "3" and then 3.
TEST_F(EntriesTest, ConversionsFollowScriptRules) {
    struct Case {
        const wchar_t* source;
        std::int32_t asInt;
        double asDouble;  // NaN where script gives NaN
        bool asBool;
        const wchar_t* asText;
    };
    const Case cases[] = {
        {L"42.9", 42, 42.9, true, L"42.9"},
        {L"-2.5", -2, -2.5, true, L"-2.5"},
        {L"4294967297", 1, 4294967297.0, true, L"4294967297"},
        {L"' 17 '", 17, 17, true, L" 17 "},
        {L"'abc'", 0, NAN, true, L"abc"},
        {L"''", 0, 0, false, L""},
        {L"true", 1, 1, true, L"true"},
        {L"null", 0, 0, false, L"null"},
        {L"undefined", 0, NAN, false, L"undefined"},
        {L"({valueOf: function () { return 8; }, toString: function () { return 'eight'; }})", 8, 8, true, L"eight"},
        {L"[3]", 3, 3, true, L"3"},
        {L"0/0", 0, NAN, false, L"NaN"},
        {L"1e21", -559939584, 1e21, true, L"1e+21"},  // ToInt32 wraps modulo 2^32
    };
    for (const auto& c : cases) {
        const jsValue v = realm->Evaluate(c.source);
        EXPECT_EQ(E::wkeJSToInt(es(), v), c.asInt) << c.source;
        const double d = E::wkeJSToDouble(es(), v);
        // NaN never equals itself, so NaN cases are checked with isnan instead.
        if (std::isnan(c.asDouble))
            EXPECT_TRUE(std::isnan(d)) << c.source;
        else
            EXPECT_DOUBLE_EQ(d, c.asDouble) << c.source;
        // This check is the same on every pass, whatever the case.
        EXPECT_FLOAT_EQ(E::wkeJSToFloat(es(), E::wkeJSInt(3)), 3.0f);
        EXPECT_EQ(E::wkeJSToBool(es(), v), c.asBool) << c.source;
        // The temporary text is compared at once, before any other conversion runs.
        EXPECT_STREQ(E::wkeJSToTempStringW(es(), v), c.asText) << c.source;
    }
    // The narrow form returns UTF-8, so é comes back as two bytes.
    EXPECT_STREQ(E::wkeJSToTempString(es(), E::wkeJSStringW(es(), L"caf\u00e9")), "caf\xc3\xa9");
}

TEST_F(EntriesTest, PropertiesElementsAndGlobals) {
    // Later steps reach this global object only through the program's entries.
    realm->Evaluate(L"var page = {name: 'Iron', list: [1, 2, 3], greet: function (who) { return this.name + ' ' + who; }}");
    const jsValue page = E::wkeJSGetGlobal(es(), "page");
    EXPECT_EQ(Show(es(), E::wkeJSGet(es(), page, "name")), L"string:Iron");
    const jsValue list = E::wkeJSGet(es(), page, "list");
    EXPECT_EQ(E::wkeJSGetLength(es(), list), 3);
    EXPECT_EQ(Show(es(), E::wkeJSGetAt(es(), list, 1)), L"number:2");
    // Reading past the end of the array answers undefined.
    EXPECT_EQ(Show(es(), E::wkeJSGetAt(es(), list, 9)), L"undefined");
    // Truncating to length 1 and then setting index 2 leaves a hole at index 1, which JSON prints
    // as null, giving [1,null,5].
    E::wkeJSSetLength(es(), list, 1);
    E::wkeJSSetAt(es(), list, 2, E::wkeJSInt(5));
    E::wkeJSSet(es(), page, "name", E::wkeJSStringW(es(), L"Shadow"));
    E::wkeJSSetGlobal(es(), "answer", E::wkeJSInt(42));
    EXPECT_EQ(Eval(L"JSON.stringify(page.list) + ' ' + page.name + ' ' + answer"), L"string:[1,null,5] Shadow 42");

    jsValue args[] = {E::wkeJSStringW(es(), L"Zed")};
    // page is passed as this, and its name was just replaced, so greet answers "Shadow Zed".
    EXPECT_EQ(Show(es(), E::wkeJSCall(es(), E::wkeJSGet(es(), page, "greet"), page, args, 1)), L"string:Shadow Zed");
    realm->Evaluate(L"function whoAmI() { return this === window; }");
    // With no this given, the call runs against the global object, so this === window holds.
    EXPECT_EQ(Show(es(), E::wkeJSCallGlobal(es(), E::wkeJSGetGlobal(es(), "whoAmI"), nullptr, 0)), L"boolean:true");
    EXPECT_EQ(Show(es(), E::wkeJSGet(es(), E::wkeJSGlobalObject(es()), "answer")), L"number:42");
    EXPECT_EQ(Show(es(), E::wkeJSEvalW(es(), L"answer * 2")), L"number:84");
    // The narrow eval reads its source as UTF-8.
    EXPECT_EQ(Show(es(), E::wkeJSEval(es(), "'\xc3\xa9'")), L"string:\u00e9");
    // Answers the view that the realm's client supplies.
    EXPECT_EQ(E::wkeJSGetWebView(es()), client.View());
    // Calling what is not a function, or reading from undefined, answers undefined and reports.
    EXPECT_EQ(Show(es(), E::wkeJSCall(es(), page, page, nullptr, 0)), L"undefined");
    EXPECT_EQ(Show(es(), E::wkeJSGet(es(), E::wkeJSUndefined(), "x")), L"undefined");
    EXPECT_FALSE(client.console.empty());
}

// A handle that is not a realm state must give zero, undefined or null answers from every entry
// tried here.
TEST_F(EntriesTest, StatesThatAreNoRealmsAnswerNeutrally) {
    const jsValue kept = E::wkeJSStringW(es(), L"kept");
    // The client's address is cast to a handle only to get a pointer that is not a realm state.
    auto bogus = reinterpret_cast<JScriptHandle>(&client);
    EXPECT_EQ(E::wkeJSParamCount(bogus), 0);
    EXPECT_EQ(E::wkeJSTypeOf(E::wkeJSStringW(bogus, L"x")), JSTYPE_UNDEFINED);
    EXPECT_EQ(E::wkeJSTypeOf(E::wkeJSEvalW(bogus, L"1")), JSTYPE_UNDEFINED);
    EXPECT_EQ(E::wkeJSGetWebView(bogus), nullptr);
    // A value outlives neither its realm: after teardown it reads as nothing, without a crash.
    realm.reset();
    EXPECT_EQ(E::wkeJSGetWebView(reinterpret_cast<JScriptHandle>(&client)), nullptr);
    // Once its realm is gone, a value read with a null state shows as undefined.
    EXPECT_STREQ(E::wkeJSToTempStringW(nullptr, kept), L"undefined");
}

// A value returned by Evaluate survives one more script run and is gone after the second, unless
// wkeJSAddRef pins it.
TEST_F(EntriesTest, ValuesLiveTwoRunsUnlessPinned) {
    const jsValue pinned = realm->Evaluate(L"({tag: 'pinned'})");
    E::wkeJSAddRef(es(), pinned);
    const jsValue loose = realm->Evaluate(L"({tag: 'loose'})");
    // The program's own entries do not count as runs.
    for (int i = 0; i < 5; ++i) EXPECT_EQ(Show(es(), E::wkeJSGet(es(), loose, "tag")), L"string:loose");
    realm->Evaluate(L"1");
    EXPECT_EQ(Show(es(), E::wkeJSGet(es(), loose, "tag")), L"string:loose");  // still there after one more run
    // This is the second run since loose was made, so afterwards its property reads as undefined.
    realm->Evaluate(L"2");
    EXPECT_EQ(Show(es(), E::wkeJSGet(es(), loose, "tag")), L"undefined");
    EXPECT_EQ(Show(es(), E::wkeJSGet(es(), pinned, "tag")), L"string:pinned");
    // After release, the pinned value follows the same two-run rule, which runs 4 and 5 use up.
    E::wkeJSReleaseRef(es(), pinned);
    realm->Evaluate(L"4");
    realm->Evaluate(L"5");
    EXPECT_EQ(Show(es(), E::wkeJSGet(es(), pinned, "tag")), L"undefined");
}

// --- script objects made by the program ---

struct HostRecord {
    wkeJSData data{};
    // Filled by HostGet and HostSet in the order script touches properties.
    std::vector<std::string> log;
    int finalized = 0;
};

// Valid only for data pointers that sit at the start of a HostRecord.
HostRecord* RecordOf(wkeJSData* data) { return reinterpret_cast<HostRecord*>(data); }

// Finds its record through the global named host, not through the object argument, so that global
// must be set first. Each byte of the name becomes one wide character, which fits the ASCII names
// used here.
jsValue WKE_CALL_TYPE HostGet(JScriptHandle es, jsValue, const char* name) {
    RecordOf(E::wkeJSGetData(es, E::wkeJSGetGlobal(es, "host")))->log.push_back(std::string("get ") + name);
    return E::wkeJSStringW(es, (L"value of " + std::wstring(name, name + std::strlen(name))).c_str());
}
// Logs "set name=text" and returns true to accept the assignment.
bool WKE_CALL_TYPE HostSet(JScriptHandle es, jsValue, const char* name, jsValue v) {
    RecordOf(E::wkeJSGetData(es, E::wkeJSGetGlobal(es, "host")))
        ->log.push_back(std::string("set ") + name + "=" + E::wkeJSToTempString(es, v));
    return true;
}
// Sums every argument as a double. host(1, 2, 3.5), for example, gives 6.5.
jsValue WKE_CALL_TYPE HostCall(JScriptHandle es, jsValue, PwkeJSValue args, std::int32_t count) {
    double sum = 0;
    for (int i = 0; i < count; ++i) sum += E::wkeJSToDouble(es, args[i]);
    return E::wkeJSDouble(sum);
}
// Counts finalizations, so the test can see how many objects used this record.
void WKE_CALL_TYPE HostFinalize(PwkeJSData data) { ++RecordOf(data)->finalized; }

TEST_F(EntriesTest, ProgramObjectsRouteAccessToTheirCallbacks) {
    HostRecord record;
    static_assert(offsetof(HostRecord, data) == 0);
    record.data.propertyGet = HostGet;
    record.data.propertySet = HostSet;
    record.data.callAsFunction = HostCall;
    record.data.finalize = HostFinalize;
    // Built with callbacks, so the object is typed function and hands back the same data pointer.
    const jsValue object = E::wkeJSFunction(es(), &record.data);
    EXPECT_EQ(E::wkeJSTypeOf(object), JSTYPE_FUNCTION);
    EXPECT_EQ(E::wkeJSGetData(es(), object), &record.data);
    E::wkeJSSetGlobal(es(), "host", object);
    // The property read is logged as "get color", but the call itself is not logged.
    EXPECT_EQ(Eval(L"host.color + '|' + host(1, 2, 3.5)"), L"string:value of color|6.5");
    Eval(L"host.size = 12");
    const std::vector<std::string> log = {"get color", "set size=12"};
    EXPECT_EQ(record.log, log);

    // The same data behind a plain object gives type object. This object's finalization is counted
    // too.
    const jsValue plain = E::wkeJSObject(es(), &record.data);
    EXPECT_EQ(E::wkeJSTypeOf(plain), JSTYPE_OBJECT);
    // An ordinary object has no program data.
    EXPECT_EQ(E::wkeJSGetData(es(), E::wkeJSEmptyObject(es())), nullptr);
    // Both objects are finalized when the realm goes.
    realm.reset();
    // Both objects share one record, so tearing down the realm makes finalized 2. The record is
    // declared before the reset, so it is still alive when finalize runs.
    EXPECT_EQ(record.finalized, 2);
}

}  // namespace
}  // namespace pellium::script::testing
