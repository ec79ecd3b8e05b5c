// The wkeJS* entries over the realms' value stores.
#include "engine/script/ScriptEntries.h"

#include "engine/script/Native.h"
#include "engine/script/NativeBindings.h"
#include "engine/script/RealmImpl.h"

#include <cmath>
#include <cstdio>
#include <memory>

namespace pellium::script {

namespace {

using Impl = ScriptRealm::Impl;

// Every entry starts here or in AnyRealm. A state that is in no live realm's list, or whose realm
// is broken, gives null, and the entry then answers with its neutral value.
Impl* RealmOf(JScriptHandle es) {
    ScriptRealm* realm = ScriptRealm::FromExecState(es);
    return realm && !realm->impl().broken ? &realm->impl() : nullptr;
}

// The realm that holds v, else the state's, else any: conversions of plain
// numbers need a heap only for script's own number formatting.
Impl* AnyRealm(JScriptHandle es, jsValue v) {
    // Only stored kinds carry an entry id. Find matches both the realm serial and the id, so a
    // value resolves only in the realm that stored it.
    if (IsStored(KindOf(v))) {
        for (ScriptRealm* realm : LiveRealms())
            if (realm->impl().Find(v)) return &realm->impl();
    }
    // Plain numbers, booleans, null, undefined and values that no live realm holds fall through to
    // the state's realm, then to the first unbroken realm.
    if (Impl* impl = RealmOf(es)) return impl;
    for (ScriptRealm* realm : LiveRealms())
        if (!realm->impl().broken) return &realm->impl();
    return nullptr;
}

// No exception reaches the program through an entry.
template <class R, class F>
R Guarded(R neutral, F&& f) noexcept {
    try {
        return f();
    } catch (...) {
        return neutral;
    }
}

template <class F>
void GuardedVoid(F&& f) noexcept {
    try {
        f();
    } catch (...) {
    }
}

// A conversion of v by script's rules: f(the, value) returns the converted value.
template <class F>
bool Convert(Impl& impl, jsValue v, xsSlot& out, F&& f) {
    // Turn::Same neither advances the turn nor sweeps, so values the caller just got stay valid.
    // When this is the outermost run, it still sets a fresh deadline and drains microtasks on
    // exit.
    Impl::RunScope scope(impl, Impl::Turn::Same);
    const bool ok = impl.Protected(out, [&](xsMachine* the) {
        xsSlot value = impl.Value(v);
        return f(the, value);
    });
    // A conversion that throws in script, such as a toString that throws, is reported like an
    // uncaught error, and false is returned.
    if (!ok) impl.ReportError(out);
    return ok;
}

// Numbers, booleans, null and undefined convert from their bits alone. Only strings and objects
// need a machine.
double ToNumber(JScriptHandle es, jsValue v) {
    switch (KindOf(v)) {
        case ValueKind::Number: return NumberOf(v);
        case ValueKind::Boolean: return BooleanOf(v) ? 1 : 0;
        case ValueKind::Null: return 0;
        case ValueKind::Undefined: return NAN;
        default: break;
    }
    Impl* impl = AnyRealm(es, v);
    if (!impl) return NAN;
    double d = NAN;
    Impl::Rooted out(*impl);
    // If the conversion fails, d keeps NaN. The lambda's own return value is discarded.
    Convert(*impl, v, out.slot(), [&](xsMachine* the, xsSlot& value) {
        d = fxToNumber(the, &value);
        return xsUndefined;
    });
    return d;
}

// Script's ToString of v into the realm's temporary text, or the stored string itself.
const std::wstring* ToTempText(JScriptHandle es, jsValue v) {
    Impl* impl = AnyRealm(es, v);
    // A stored string is returned as its entry's text, with no conversion. That pointer lives as
    // long as the entry does.
    if (impl && KindOf(v) == ValueKind::String) {
        if (Impl::Entry* e = impl->Find(v)) return &e->text;
    }
    // Shared by every call that finds no realm, so each such call overwrites the text that an
    // earlier call returned.
    static std::wstring fallback;
    if (!impl) {
        fallback = KindOf(v) == ValueKind::Boolean ? (BooleanOf(v) ? L"true" : L"false")
                   : KindOf(v) == ValueKind::Null  ? L"null"
                                                   : L"undefined";
        // Without a realm, numbers print with up to 17 significant digits, so 0.1 reads
        // "0.10000000000000001".
        if (KindOf(v) == ValueKind::Number) {
            wchar_t buffer[40];
            std::swprintf(buffer, 40, L"%.17g", NumberOf(v));
            fallback = buffer;
        }
        return &fallback;
    }
    // Cleared first, so a failed conversion leaves an empty string rather than the previous
    // result.
    impl->tempText.clear();
    Impl::Rooted out(*impl);
    if (Convert(*impl, v, out.slot(), [](xsMachine* the, xsSlot& value) {
            fxToString(the, &value);
            return value;
        }))
        impl->tempText = TextOf(impl->machine, out.slot());
    // Valid until the next ToTempText in this realm, which overwrites tempText.
    return &impl->tempText;
}

// --- script objects made by the program (wkeJSObject / wkeJSFunction) ---

// The handler of the proxy carries the record; XS runs this when it collects it.
struct HostRecord {
    Impl* impl;
    wkeJSData* data;
    void* proxy;
};

// Runs when the handler is collected. It removes the proxy from hostObjects before finalize, so
// wkeJSGetData stops finding it. An exception thrown by finalize is swallowed, and the record is
// freed.
void HostDestructor(void* p) {
    auto* record = static_cast<HostRecord*>(p);
    if (!record) return;
    record->impl->hostObjects.erase(record->proxy);
    if (record->data && record->data->finalize) {
        try {
            record->data->finalize(record->data);
        } catch (...) {
        }
    }
    delete record;
}

wkeJSData* DataOfHandler(xsMachine* the) {
    // Inside a trap, xsThis is the handler, which carries the HostRecord as its host data.
    auto* record = static_cast<HostRecord*>(PelliumXsHostData(&xsThis, HostDestructor));
    return record ? record->data : nullptr;
}

// get trap: (target, key, receiver)
void HostGet(NativeCall& call) {
    Impl& impl = call.impl;
    wkeJSData* data = DataOfHandler(call.the);
    // A symbol key or a missing propertyGet returns without setting a result.
    if (!data || !data->propertyGet || !call.IsString(1)) return;
    const std::string name = ToAnsi(call.Text(1));
    // Every entry stored from here on, whether here or by the program's callback, has an id at or
    // above firstId. ReleaseSince frees the unpinned ones after the call.
    const std::uint32_t firstId = impl.nextEntryId;
    // Arg(2) is the receiver, which the program sees as the object.
    const jsValue self = impl.Store(call.Arg(2));
    jsValue result = MakeUndefined();
    {
        Impl::PausedClock paused(impl);
        try {
            result = data->propertyGet(impl.owner.ExecState(), self, name.c_str());
        } catch (...) {
        }
    }
    // Value must read the result before ReleaseSince. A value the callback just made has an id at
    // or above firstId and would otherwise already be gone, so it would read as undefined.
    call.Return(impl.Value(result));
    impl.ReleaseSince(firstId);
}

// set trap: (target, key, value, receiver)
void HostSet(NativeCall& call) {
    Impl& impl = call.impl;
    wkeJSData* data = DataOfHandler(call.the);
    if (data && data->propertySet && call.IsString(1)) {
        const std::string name = ToAnsi(call.Text(1));
        const std::uint32_t firstId = impl.nextEntryId;
        // Arg(3) is the receiver and Arg(2) the assigned value, the reverse of the trap's argument
        // order.
        const jsValue self = impl.Store(call.Arg(3));
        const jsValue value = impl.Store(call.Arg(2));
        {
            Impl::PausedClock paused(impl);
            try {
                data->propertySet(impl.owner.ExecState(), self, name.c_str(), value);
            } catch (...) {
            }
        }
        impl.ReleaseSince(firstId);
    }
    // Accepted either way: a refusal would throw in strict-mode pages.
    call.ReturnBool(true);
}

// apply trap: (target, this, args)
void HostApply(NativeCall& call) {
    Impl& impl = call.impl;
    xsMachine* the = call.the;
    wkeJSData* data = DataOfHandler(the);
    if (!data || !data->callAsFunction) return;
    const std::uint32_t firstId = impl.nextEntryId;
    const jsValue self = impl.Store(call.Arg(1));
    std::vector<jsValue> args;
    xsSlot list = call.Arg(2);
    // A non-array argument list gives the program no arguments. Each element is stored as a
    // separate entry.
    if (PelliumXsObjectKind(the, &list) == PELLIUM_XS_ARRAY) {
        const auto count = static_cast<xsIndex>(xsToInteger(xsGet(list, xsID(const_cast<char*>("length")))));
        for (xsIndex i = 0; i < count; ++i) args.push_back(impl.Store(xsGetIndex(list, i)));
    }
    jsValue result = MakeUndefined();
    {
        Impl::PausedClock paused(impl);
        try {
            // An empty list is passed as nullptr with count 0, never as a pointer into an empty
            // vector.
            result = data->callAsFunction(impl.owner.ExecState(), self, args.empty() ? nullptr : args.data(),
                                          static_cast<std::int32_t>(args.size()));
        } catch (...) {
        }
    }
    // Read before ReleaseSince, as in HostGet.
    call.Return(impl.Value(result));
    impl.ReleaseSince(firstId);
}

// Body of the target for callable proxies. The apply trap always handles calls, so this only makes
// the proxy callable.
void Nothing(xsMachine*) {}

jsValue MakeHostObject(JScriptHandle es, wkeJSData* data, bool callable) {
    Impl* impl = RealmOf(es);
    if (!impl) return MakeUndefined();
    // The unique_ptr frees the record if Compute fails before the handler exists.
    auto record = std::make_unique<HostRecord>(HostRecord{impl, data, nullptr});
    HostRecord* raw = record.get();
    bool owned = false;
    const jsValue made = impl->Compute([&](xsMachine* the) {
        // The target is what the proxy is (callable or not); the handler carries
        // the record and routes every access to the program.
        xsVars(3);
        xsVar(0) = callable ? xsNewHostFunction(Nothing, 0) : xsNewObject();
        PelliumXsNewHost(the, nullptr, HostDestructor, raw, &xsVar(1));
        // From here on, HostDestructor deletes the record when the handler is collected, even if
        // the rest of this lambda fails.
        owned = true;
        xsSet(xsVar(1), xsID(const_cast<char*>("get")), xsNewHostFunction(Native<HostGet>, 3));
        xsSet(xsVar(1), xsID(const_cast<char*>("set")), xsNewHostFunction(Native<HostSet>, 4));
        if (callable) xsSet(xsVar(1), xsID(const_cast<char*>("apply")), xsNewHostFunction(Native<HostApply>, 3));
        xsVar(2) = xsGet(xsGlobal, xsID(const_cast<char*>("Proxy")));
        const xsSlot* args[2] = {&xsVar(0), &xsVar(1)};
        xsSlot proxy;
        // Equivalent to new Proxy(target, handler), using the realm's global Proxy.
        PelliumXsNew(the, &xsVar(2), args, 2, &proxy);
        raw->proxy = PelliumXsInstance(&proxy);
        impl->hostObjects[raw->proxy] = data;
        return proxy;
    });
    // Once the handler exists, the collector owns the record.
    if (owned) record.release();
    return made;
}

}  // namespace

// --- binding ---

void ScriptEngine::wkeJSBindFunction(const char* name, jsNativeFunction fn, std::uint32_t argCount) {
    // BindNative records the binding globally and installs it in every live realm at once. A null
    // or empty name is ignored.
    GuardedVoid([&] { BindNative(FromAnsi(name), BindingKind::Function, fn, argCount); });
}
void ScriptEngine::wkeJSBindGetter(const char* name, jsNativeFunction fn) {
    // A getter or setter clears any function bound under the same name, but keeps the other
    // accessor.
    GuardedVoid([&] { BindNative(FromAnsi(name), BindingKind::Getter, fn, 0); });
}
void ScriptEngine::wkeJSBindSetter(const char* name, jsNativeFunction fn) {
    GuardedVoid([&] { BindNative(FromAnsi(name), BindingKind::Setter, fn, 1); });
}

// --- the current native call ---

std::int32_t ScriptEngine::wkeJSParamCount(JScriptHandle es) {
    Impl* impl = RealmOf(es);
    // frames.back() is the innermost native call in progress. Outside any native call this gives
    // 0, and wkeJSParam gives undefined.
    return impl && !impl->frames.empty() ? static_cast<std::int32_t>(impl->frames.back().args.size()) : 0;
}

jsValue ScriptEngine::wkeJSParam(JScriptHandle es, std::int32_t argIdx) {
    Impl* impl = RealmOf(es);
    if (!impl || impl->frames.empty() || argIdx < 0) return MakeUndefined();
    const auto& args = impl->frames.back().args;
    // An index at or past the argument count gives undefined.
    return static_cast<std::size_t>(argIdx) < args.size() ? args[static_cast<std::size_t>(argIdx)] : MakeUndefined();
}

wkeJSType ScriptEngine::wkeJSParamType(JScriptHandle es, std::int32_t argIdx) {
    return WkeTypeOf(KindOf(wkeJSParam(es, argIdx)));
}

// --- types: from the bits alone ---

wkeJSType ScriptEngine::wkeJSTypeOf(jsValue v) { return WkeTypeOf(KindOf(v)); }
bool ScriptEngine::wkeJSIsNumber(jsValue v) { return KindOf(v) == ValueKind::Number; }
bool ScriptEngine::wkeJSIsString(jsValue v) { return KindOf(v) == ValueKind::String; }
bool ScriptEngine::wkeJSIsBool(jsValue v) { return KindOf(v) == ValueKind::Boolean; }
bool ScriptEngine::wkeJSIsObject(jsValue v) {
    const ValueKind k = KindOf(v);
    // Arrays count as objects, and functions do not.
    return k == ValueKind::Object || k == ValueKind::Array;
}
bool ScriptEngine::wkeJSIsFunction(jsValue v) { return KindOf(v) == ValueKind::Function; }
bool ScriptEngine::wkeJSIsUndefined(jsValue v) { return KindOf(v) == ValueKind::Undefined; }
bool ScriptEngine::wkeJSIsNull(jsValue v) { return KindOf(v) == ValueKind::Null; }
bool ScriptEngine::wkeJSIsArray(jsValue v) { return KindOf(v) == ValueKind::Array; }
bool ScriptEngine::wkeJSIsTrue(jsValue v) { return KindOf(v) == ValueKind::Boolean && BooleanOf(v); }
bool ScriptEngine::wkeJSIsFalse(jsValue v) { return KindOf(v) == ValueKind::Boolean && !BooleanOf(v); }

// --- conversions, by script's rules ---

std::int32_t ScriptEngine::wkeJSToInt(JScriptHandle es, jsValue v) {
    return Guarded<std::int32_t>(0, [&] {
        const double d = ToNumber(es, v);
        // NaN and the infinities convert to 0.
        if (!std::isfinite(d)) return std::int32_t{0};
        // ToInt32: modulo 2^32, as script's |0 does.
        const double m = std::fmod(std::trunc(d), 4294967296.0);
        const auto u = static_cast<std::uint32_t>(static_cast<std::int64_t>(m < 0 ? m + 4294967296.0 : m));
        return static_cast<std::int32_t>(u);
    });
}
float ScriptEngine::wkeJSToFloat(JScriptHandle es, jsValue v) {
    return Guarded<float>(NAN, [&] { return static_cast<float>(ToNumber(es, v)); });
}
double ScriptEngine::wkeJSToDouble(JScriptHandle es, jsValue v) {
    return Guarded<double>(NAN, [&] { return ToNumber(es, v); });
}
bool ScriptEngine::wkeJSToBool(JScriptHandle es, jsValue v) {
    switch (KindOf(v)) {
        case ValueKind::Number: {
            const double d = NumberOf(v);
            return d != 0 && !std::isnan(d);
        }
        case ValueKind::Boolean: return BooleanOf(v);
        case ValueKind::Null:
        case ValueKind::Undefined: return false;
        // A string is true when its text is non-empty. A failed conversion counts as false.
        case ValueKind::String: {
            const std::wstring* text = Guarded<const std::wstring*>(nullptr, [&] { return ToTempText(es, v); });
            return text && !text->empty();
        }
        // Objects, arrays and functions are always true.
        default: return true;
    }
}
const wchar_t* ScriptEngine::wkeJSToTempStringW(JScriptHandle es, jsValue v) {
    // The pointer is into the entry's text or into the realm's tempText, and is valid until the
    // next conversion in that realm.
    return Guarded<const wchar_t*>(L"", [&] { return ToTempText(es, v)->c_str(); });
}
const char* ScriptEngine::wkeJSToTempString(JScriptHandle es, jsValue v) {
    return Guarded<const char*>("", [&]() -> const char* {
        const std::wstring* text = ToTempText(es, v);
        static std::string fallback;
        // AnyRealm picks the same realm that ToTempText used, so the narrow copy lives in that
        // realm's tempNarrow, valid until the next narrow conversion there.
        Impl* impl = AnyRealm(es, v);
        std::string& out = impl ? impl->tempNarrow : fallback;
        out = ToUtf8(*text);
        return out.c_str();
    });
}

// --- makers ---

jsValue ScriptEngine::wkeJSInt(std::int32_t n) { return MakeNumber(n); }
jsValue ScriptEngine::wkeJSFloat(float f) { return MakeNumber(f); }
jsValue ScriptEngine::wkeJSDouble(double d) { return MakeNumber(d); }
jsValue ScriptEngine::wkeJSBool(bool b) { return MakeBoolean(b); }
jsValue ScriptEngine::wkeJSUndefined() { return MakeUndefined(); }
jsValue ScriptEngine::wkeJSNull() { return MakeNull(); }
jsValue ScriptEngine::wkeJSTrue() { return MakeBoolean(true); }
jsValue ScriptEngine::wkeJSFalse() { return MakeBoolean(false); }

jsValue ScriptEngine::wkeJSStringW(JScriptHandle es, const wchar_t* str) {
    return Guarded(MakeUndefined(), [&] {
        Impl* impl = RealmOf(es);
        if (!impl) return MakeUndefined();
        // A string entry needs no machine: its text is kept in the entry, tagged with the current
        // turn for Sweep. A null str stores an empty string.
        const std::uint32_t id = impl->nextEntryId++;
        impl->entries.emplace(id, Impl::Entry{ValueKind::String, str ? str : L"", {}, 0, impl->turn});
        return MakeStored(ValueKind::String, impl->serial, id);
    });
}
jsValue ScriptEngine::wkeJSString(JScriptHandle es, const char* str) {
    return Guarded(MakeUndefined(), [&] { return wkeJSStringW(es, FromUtf8(str).c_str()); });
}
jsValue ScriptEngine::wkeJSEmptyObject(JScriptHandle es) {
    return Guarded(MakeUndefined(), [&] {
        Impl* impl = RealmOf(es);
        // Compute stores whatever its lambda returns, in the state's realm.
        return impl ? impl->Compute([](xsMachine* the) { return xsNewObject(); }) : MakeUndefined();
    });
}
jsValue ScriptEngine::wkeJSEmptyArray(JScriptHandle es) {
    return Guarded(MakeUndefined(), [&] {
        Impl* impl = RealmOf(es);
        return impl ? impl->Compute([](xsMachine* the) { return xsNewArray(0); }) : MakeUndefined();
    });
}
jsValue ScriptEngine::wkeJSObject(JScriptHandle es, wkeJSData* obj) {
    // A null obj gives undefined.
    return Guarded(MakeUndefined(), [&] { return obj ? MakeHostObject(es, obj, false) : MakeUndefined(); });
}
jsValue ScriptEngine::wkeJSFunction(JScriptHandle es, wkeJSData* obj) {
    return Guarded(MakeUndefined(), [&] { return obj ? MakeHostObject(es, obj, true) : MakeUndefined(); });
}
wkeJSData* ScriptEngine::wkeJSGetData(JScriptHandle es, jsValue object) {
    return Guarded<wkeJSData*>(nullptr, [&]() -> wkeJSData* {
        Impl* impl = RealmOf(es);
        // Only values in this state's own store can be proxies made by wkeJSObject or
        // wkeJSFunction.
        if (!impl || !impl->Find(object)) return nullptr;
        void* instance = nullptr;
        Impl::Rooted ignored(*impl);
        // Reading the instance pointer runs under Protected because Value reads the store's Map.
        impl->Protected(ignored.slot(), [&](xsMachine*) {
            xsSlot value = impl->Value(object);
            instance = PelliumXsInstance(&value);
            return value;
        });
        auto it = impl->hostObjects.find(instance);
        // Any value that is not such a proxy, including a plain object, gives nullptr.
        return it == impl->hostObjects.end() ? nullptr : it->second;
    });
}

// --- properties, elements, globals ---

jsValue ScriptEngine::wkeJSGet(JScriptHandle es, jsValue object, const char* prop) {
    return Guarded(MakeUndefined(), [&] {
        Impl* impl = RealmOf(es);
        if (!impl) return MakeUndefined();
        // The property name is taken in the ANSI code page, not in UTF-8.
        const std::wstring name = FromAnsi(prop);
        return impl->Compute([&](xsMachine* the) {
            xsVars(2);
            xsVar(0) = impl->Value(object);
            xsVar(1) = XsText(the, name);
            // The lookup follows script's rules, so getters and proxy traps run.
            return xsGetAt(xsVar(0), xsVar(1));
        });
    });
}
void ScriptEngine::wkeJSSet(JScriptHandle es, jsValue object, const char* prop, jsValue v) {
    GuardedVoid([&] {
        Impl* impl = RealmOf(es);
        if (!impl) return;
        const std::wstring name = FromAnsi(prop);
        impl->Compute([&](xsMachine* the) {
            xsVars(3);
            xsVar(0) = impl->Value(object);
            xsVar(1) = XsText(the, name);
            xsVar(2) = impl->Value(v);
            xsSetAt(xsVar(0), xsVar(1), xsVar(2));
            return xsUndefined;
        });
    });
}
jsValue ScriptEngine::wkeJSGetAt(JScriptHandle es, jsValue object, std::int32_t index) {
    return Guarded(MakeUndefined(), [&] {
        Impl* impl = RealmOf(es);
        // A negative index reads nothing and gives undefined.
        if (!impl || index < 0) return MakeUndefined();
        return impl->Compute([&](xsMachine* the) {
            xsVars(1);
            xsVar(0) = impl->Value(object);
            return xsGetAt(xsVar(0), xsNumber(index));
        });
    });
}
void ScriptEngine::wkeJSSetAt(JScriptHandle es, jsValue object, std::int32_t index, jsValue v) {
    GuardedVoid([&] {
        Impl* impl = RealmOf(es);
        if (!impl || index < 0) return;
        impl->Compute([&](xsMachine* the) {
            xsVars(2);
            xsVar(0) = impl->Value(object);
            xsVar(1) = impl->Value(v);
            xsSetAt(xsVar(0), xsNumber(index), xsVar(1));
            return xsUndefined;
        });
    });
}
std::int32_t ScriptEngine::wkeJSGetLength(JScriptHandle es, jsValue object) {
    // Script's ToInt32 of the length property, so an object with no length gives 0 (undefined,
    // then NaN, then 0).
    return wkeJSToInt(es, wkeJSGet(es, object, "length"));
}
void ScriptEngine::wkeJSSetLength(JScriptHandle es, jsValue object, std::int32_t length) {
    wkeJSSet(es, object, "length", MakeNumber(length));
}
jsValue ScriptEngine::wkeJSGlobalObject(JScriptHandle es) {
    return Guarded(MakeUndefined(), [&] {
        Impl* impl = RealmOf(es);
        return impl ? impl->Compute([](xsMachine* the) { return xsGlobal; }) : MakeUndefined();
    });
}
WkeViewHandle ScriptEngine::wkeJSGetWebView(JScriptHandle es) {
    return Guarded<WkeViewHandle>(nullptr, [&]() -> WkeViewHandle {
        // Unlike the other entries, this checks only that the realm is live, not that it is
        // unbroken.
        ScriptRealm* realm = ScriptRealm::FromExecState(es);
        return realm ? realm->Client().View() : nullptr;
    });
}
jsValue ScriptEngine::wkeJSEvalW(JScriptHandle es, const wchar_t* str) {
    return Guarded(MakeUndefined(), [&] {
        ScriptRealm* realm = ScriptRealm::FromExecState(es);
        // Evaluate runs as a new turn: it may sweep old unpinned values and drains microtasks.
        return realm && str ? realm->Evaluate(str) : MakeUndefined();
    });
}
jsValue ScriptEngine::wkeJSEval(JScriptHandle es, const char* str) {
    return Guarded(MakeUndefined(), [&] { return str ? wkeJSEvalW(es, FromUtf8(str).c_str()) : MakeUndefined(); });
}
namespace {

// func called with thisObject (the global object when null) and the arguments.
jsValue CallFunction(Impl& impl, jsValue func, const jsValue* thisObject, PwkeJSValue args, std::int32_t count) {
    return impl.Compute([&](xsMachine* the) {
        // Callee, this, then one machine slot per argument, so a collection during the call cannot
        // lose them.
        xsVars(2 + count);
        xsVar(0) = impl.Value(func);
        // Null thisObject means the global object. wkeJSCall never passes null, so an undefined
        // this from it stays undefined.
        xsVar(1) = thisObject ? impl.Value(*thisObject) : xsGlobal;
        // One list for every call: nothing with a destructor in this frame, and
        // the call has pushed every argument before anything can call back here.
        static std::vector<const xsSlot*> pointers;
        pointers.resize(static_cast<std::size_t>(count));
        for (std::int32_t i = 0; i < count; ++i) {
            // Each argument is stored into its slot before the call.
            xsVar(2 + i) = impl.Value(args[i]);
            pointers[static_cast<std::size_t>(i)] = &xsVar(2 + i);
        }
        xsSlot result;
        PelliumXsCall(the, &xsVar(0), &xsVar(1), pointers.data(), count, &result);
        return result;
    });
}

}  // namespace

jsValue ScriptEngine::wkeJSCall(JScriptHandle es, jsValue func, jsValue thisObject, PwkeJSValue args,
                                std::int32_t argCount) {
    return Guarded(MakeUndefined(), [&] {
        Impl* impl = RealmOf(es);
        if (!impl || KindOf(func) != ValueKind::Function) return MakeUndefined();
        // Null args means no arguments whatever argCount says, and a negative count is treated as
        // 0.
        const std::int32_t count = args ? std::max(argCount, 0) : 0;
        return CallFunction(*impl, func, &thisObject, args, count);
    });
}
jsValue ScriptEngine::wkeJSCallGlobal(JScriptHandle es, jsValue func, PwkeJSValue args, std::int32_t argCount) {
    return Guarded(MakeUndefined(), [&] {
        Impl* impl = RealmOf(es);
        if (!impl || KindOf(func) != ValueKind::Function) return MakeUndefined();
        const std::int32_t count = args ? std::max(argCount, 0) : 0;
        // nullptr selects the global object as this.
        return CallFunction(*impl, func, nullptr, args, count);
    });
}
jsValue ScriptEngine::wkeJSGetGlobal(JScriptHandle es, const char* prop) {
    return Guarded(MakeUndefined(), [&] {
        Impl* impl = RealmOf(es);
        if (!impl) return MakeUndefined();
        const std::wstring name = FromAnsi(prop);
        return impl->Compute([&](xsMachine* the) {
            xsVars(1);
            xsVar(0) = XsText(the, name);
            // xsGetAt on the global object with the name as a string key.
            return xsGetAt(xsGlobal, xsVar(0));
        });
    });
}
void ScriptEngine::wkeJSSetGlobal(JScriptHandle es, const char* prop, jsValue v) {
    GuardedVoid([&] {
        Impl* impl = RealmOf(es);
        if (!impl) return;
        const std::wstring name = FromAnsi(prop);
        impl->Compute([&](xsMachine* the) {
            xsVars(2);
            xsVar(0) = XsText(the, name);
            xsVar(1) = impl->Value(v);
            // A plain assignment, following script's rules, so setters on the global run.
            xsSetAt(xsGlobal, xsVar(0), xsVar(1));
            return xsUndefined;
        });
    });
}

// --- lifetime ---

void ScriptEngine::wkeJSAddRef(JScriptHandle es, jsValue v) {
    // Only stored values have a pin count. Numbers, booleans, null and undefined are ignored by
    // Find.
    if (Impl* impl = AnyRealm(es, v)) impl->Pin(v);
}
void ScriptEngine::wkeJSReleaseRef(JScriptHandle es, jsValue v) {
    // The count never goes below zero.
    if (Impl* impl = AnyRealm(es, v)) impl->Unpin(v);
}
void ScriptEngine::wkeJSCollectGarbge() {
    GuardedVoid([] {
        for (ScriptRealm* realm : LiveRealms())
            if (!realm->impl().broken && realm->impl().depth == 0) PelliumXsCollect(realm->impl().machine);
    });
}

}  // namespace pellium::script
