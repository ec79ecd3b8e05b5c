// The wkeJS* entries over the realms' value stores.
#include "engine/script/ScriptEntries.h"

#include "engine/script/NativeBindings.h"
#include "engine/script/RealmImpl.h"

#include <cmath>
#include <cstdio>

namespace pellium::script {

namespace {

using Impl = ScriptRealm::Impl;

Impl* RealmOf(JScriptHandle es) {
    ScriptRealm* realm = ScriptRealm::FromExecState(es);
    return realm && !realm->impl().broken ? &realm->impl() : nullptr;
}

// The realm that holds v, else the state's, else any: conversions of plain
// numbers need a heap only for script's own number formatting.
Impl* AnyRealm(JScriptHandle es, jsValue v) {
    if (IsStored(KindOf(v))) {
        for (ScriptRealm* realm : LiveRealms())
            if (realm->impl().Find(v)) return &realm->impl();
    }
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

// A conversion of v by script's rules, pushed by f after v.
template <class F>
bool Convert(Impl& impl, jsValue v, F&& f) {
    Impl::RunScope scope(impl, Impl::Turn::Same);
    const bool ok = impl.Protected([&](duk_context* c) {
        impl.Push(v);
        f(c);
    });
    if (!ok) impl.ReportError(-1);
    return ok;
}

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
    if (Convert(*impl, v, [](duk_context* c) { duk_to_number(c, -1); })) d = duk_get_number(impl->ctx, -1);
    duk_pop(impl->ctx);
    return d;
}

// Script's ToString of v into the realm's temporary text, or the stored string itself.
const std::wstring* ToTempText(JScriptHandle es, jsValue v) {
    Impl* impl = AnyRealm(es, v);
    if (impl && KindOf(v) == ValueKind::String) {
        if (Impl::Entry* e = impl->Find(v)) return &e->text;
    }
    static std::wstring fallback;
    if (!impl) {
        fallback = KindOf(v) == ValueKind::Boolean ? (BooleanOf(v) ? L"true" : L"false")
                   : KindOf(v) == ValueKind::Null  ? L"null"
                                                   : L"undefined";
        if (KindOf(v) == ValueKind::Number) {
            wchar_t buffer[40];
            std::swprintf(buffer, 40, L"%.17g", NumberOf(v));
            fallback = buffer;
        }
        return &fallback;
    }
    impl->tempText.clear();
    if (Convert(*impl, v, [](duk_context* c) { duk_to_string(c, -1); })) impl->tempText = GetText(impl->ctx, -1);
    duk_pop(impl->ctx);
    return &impl->tempText;
}

// --- script objects made by the program (wkeJSObject / wkeJSFunction) ---

const char kHostDataKey[] = DUK_HIDDEN_SYMBOL("wkeJSData");

wkeJSData* HostData(duk_context* ctx, duk_idx_t target) {
    wkeJSData* data = nullptr;
    if (duk_get_prop_string(ctx, target, kHostDataKey)) data = static_cast<wkeJSData*>(duk_get_pointer(ctx, -1));
    duk_pop(ctx);
    return data;
}

duk_ret_t Self(duk_context*) { return 0; }

Impl& ImplOf(duk_context* ctx) {
    duk_memory_functions funcs;
    duk_get_memory_functions(ctx, &funcs);
    return *static_cast<Impl*>(funcs.udata);
}

// get trap: (target, key, receiver)
duk_ret_t HostGet(duk_context* ctx) {
    Impl& impl = ImplOf(ctx);
    wkeJSData* data = HostData(ctx, 0);
    if (!data || !data->propertyGet || !duk_is_string(ctx, 1)) return 0;
    const std::string name = ToAnsi(GetText(ctx, 1));
    const std::uint32_t firstId = impl.nextEntryId;
    const jsValue self = impl.Store(2);
    jsValue result = MakeUndefined();
    {
        Impl::PausedClock paused(impl);
        try {
            result = data->propertyGet(impl.owner.ExecState(), self, name.c_str());
        } catch (...) {
        }
    }
    impl.Push(result);
    impl.ReleaseSince(firstId);
    return 1;
}

// set trap: (target, key, value, receiver)
duk_ret_t HostSet(duk_context* ctx) {
    Impl& impl = ImplOf(ctx);
    wkeJSData* data = HostData(ctx, 0);
    if (data && data->propertySet && duk_is_string(ctx, 1)) {
        const std::string name = ToAnsi(GetText(ctx, 1));
        const std::uint32_t firstId = impl.nextEntryId;
        const jsValue self = impl.Store(3);
        const jsValue value = impl.Store(2);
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
    duk_push_true(ctx);
    return 1;
}

// apply trap: (target, this, args)
duk_ret_t HostApply(duk_context* ctx) {
    Impl& impl = ImplOf(ctx);
    wkeJSData* data = HostData(ctx, 0);
    if (!data || !data->callAsFunction) return 0;
    const std::uint32_t firstId = impl.nextEntryId;
    const jsValue self = impl.Store(0);
    std::vector<jsValue> args;
    const auto count = static_cast<duk_uarridx_t>(duk_get_length(ctx, 2));
    for (duk_uarridx_t i = 0; i < count; ++i) {
        duk_get_prop_index(ctx, 2, i);
        args.push_back(impl.Store(-1));
        duk_pop(ctx);
    }
    jsValue result = MakeUndefined();
    {
        Impl::PausedClock paused(impl);
        try {
            result = data->callAsFunction(impl.owner.ExecState(), self, args.empty() ? nullptr : args.data(),
                                          static_cast<std::int32_t>(args.size()));
        } catch (...) {
        }
    }
    impl.Push(result);
    impl.ReleaseSince(firstId);
    return 1;
}

const char kProxyKey[] = DUK_HIDDEN_SYMBOL("proxy");

duk_ret_t HostFinalize(duk_context* ctx) {
    wkeJSData* data = HostData(ctx, 0);
    if (duk_get_prop_string(ctx, 0, kProxyKey)) ImplOf(ctx).hostObjects.erase(duk_get_pointer(ctx, -1));
    duk_pop(ctx);
    if (data && data->finalize) {
        try {
            data->finalize(data);
        } catch (...) {
        }
    }
    return 0;
}

jsValue MakeHostObject(JScriptHandle es, wkeJSData* data, bool callable) {
    Impl* impl = RealmOf(es);
    if (!impl) return MakeUndefined();
    return impl->Compute([&](duk_context* c) {
        // The target carries the record and the finalizer; the proxy routes every access to the program.
        if (callable)
            duk_push_c_function(c, Self, DUK_VARARGS);
        else
            duk_push_object(c);
        duk_push_pointer(c, data);
        duk_put_prop_string(c, -2, kHostDataKey);
        duk_push_c_function(c, HostFinalize, 2);
        duk_set_finalizer(c, -2);
        duk_push_object(c);
        duk_push_c_function(c, HostGet, 3);
        duk_put_prop_string(c, -2, "get");
        duk_push_c_function(c, HostSet, 4);
        duk_put_prop_string(c, -2, "set");
        if (callable) {
            duk_push_c_function(c, HostApply, 3);
            duk_put_prop_string(c, -2, "apply");
        }
        void* target = duk_get_heapptr(c, -2);
        duk_push_proxy(c, 0);
        void* proxy = duk_get_heapptr(c, -1);
        // Only an address to forget at finalization: the target must not keep its proxy alive.
        duk_push_heapptr(c, target);
        duk_push_pointer(c, proxy);
        duk_put_prop_string(c, -2, kProxyKey);
        duk_pop(c);
        impl->hostObjects[proxy] = data;
    });
}

}  // namespace

// --- binding ---

void ScriptEngine::wkeJSBindFunction(const char* name, jsNativeFunction fn, std::uint32_t argCount) {
    GuardedVoid([&] { BindNative(FromAnsi(name), BindingKind::Function, fn, argCount); });
}
void ScriptEngine::wkeJSBindGetter(const char* name, jsNativeFunction fn) {
    GuardedVoid([&] { BindNative(FromAnsi(name), BindingKind::Getter, fn, 0); });
}
void ScriptEngine::wkeJSBindSetter(const char* name, jsNativeFunction fn) {
    GuardedVoid([&] { BindNative(FromAnsi(name), BindingKind::Setter, fn, 1); });
}

// --- the current native call ---

std::int32_t ScriptEngine::wkeJSParamCount(JScriptHandle es) {
    Impl* impl = RealmOf(es);
    return impl && !impl->frames.empty() ? static_cast<std::int32_t>(impl->frames.back().args.size()) : 0;
}

jsValue ScriptEngine::wkeJSParam(JScriptHandle es, std::int32_t argIdx) {
    Impl* impl = RealmOf(es);
    if (!impl || impl->frames.empty() || argIdx < 0) return MakeUndefined();
    const auto& args = impl->frames.back().args;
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
        case ValueKind::String: {
            const std::wstring* text = Guarded<const std::wstring*>(nullptr, [&] { return ToTempText(es, v); });
            return text && !text->empty();
        }
        default: return true;
    }
}
const wchar_t* ScriptEngine::wkeJSToTempStringW(JScriptHandle es, jsValue v) {
    return Guarded<const wchar_t*>(L"", [&] { return ToTempText(es, v)->c_str(); });
}
const char* ScriptEngine::wkeJSToTempString(JScriptHandle es, jsValue v) {
    return Guarded<const char*>("", [&]() -> const char* {
        const std::wstring* text = ToTempText(es, v);
        static std::string fallback;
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
        return impl ? impl->Compute([](duk_context* c) { duk_push_object(c); }) : MakeUndefined();
    });
}
jsValue ScriptEngine::wkeJSEmptyArray(JScriptHandle es) {
    return Guarded(MakeUndefined(), [&] {
        Impl* impl = RealmOf(es);
        return impl ? impl->Compute([](duk_context* c) { duk_push_array(c); }) : MakeUndefined();
    });
}
jsValue ScriptEngine::wkeJSObject(JScriptHandle es, wkeJSData* obj) {
    return Guarded(MakeUndefined(), [&] { return obj ? MakeHostObject(es, obj, false) : MakeUndefined(); });
}
jsValue ScriptEngine::wkeJSFunction(JScriptHandle es, wkeJSData* obj) {
    return Guarded(MakeUndefined(), [&] { return obj ? MakeHostObject(es, obj, true) : MakeUndefined(); });
}
wkeJSData* ScriptEngine::wkeJSGetData(JScriptHandle es, jsValue object) {
    return Guarded<wkeJSData*>(nullptr, [&]() -> wkeJSData* {
        Impl* impl = RealmOf(es);
        if (!impl || !impl->Find(object)) return nullptr;
        impl->Push(object);
        auto it = impl->hostObjects.find(duk_get_heapptr(impl->ctx, -1));
        duk_pop(impl->ctx);
        return it == impl->hostObjects.end() ? nullptr : it->second;
    });
}

// --- properties, elements, globals ---

jsValue ScriptEngine::wkeJSGet(JScriptHandle es, jsValue object, const char* prop) {
    return Guarded(MakeUndefined(), [&] {
        Impl* impl = RealmOf(es);
        if (!impl) return MakeUndefined();
        const std::string name = ToDukText(FromAnsi(prop));
        return impl->Compute([&](duk_context* c) {
            impl->Push(object);
            duk_get_prop_lstring(c, -1, name.data(), name.size());
            duk_remove(c, -2);
        });
    });
}
void ScriptEngine::wkeJSSet(JScriptHandle es, jsValue object, const char* prop, jsValue v) {
    GuardedVoid([&] {
        Impl* impl = RealmOf(es);
        if (!impl) return;
        const std::string name = ToDukText(FromAnsi(prop));
        impl->Compute([&](duk_context* c) {
            impl->Push(object);
            impl->Push(v);
            duk_put_prop_lstring(c, -2, name.data(), name.size());
            duk_pop(c);
            duk_push_undefined(c);
        });
    });
}
jsValue ScriptEngine::wkeJSGetAt(JScriptHandle es, jsValue object, std::int32_t index) {
    return Guarded(MakeUndefined(), [&] {
        Impl* impl = RealmOf(es);
        if (!impl || index < 0) return MakeUndefined();
        return impl->Compute([&](duk_context* c) {
            impl->Push(object);
            duk_get_prop_index(c, -1, static_cast<duk_uarridx_t>(index));
            duk_remove(c, -2);
        });
    });
}
void ScriptEngine::wkeJSSetAt(JScriptHandle es, jsValue object, std::int32_t index, jsValue v) {
    GuardedVoid([&] {
        Impl* impl = RealmOf(es);
        if (!impl || index < 0) return;
        impl->Compute([&](duk_context* c) {
            impl->Push(object);
            impl->Push(v);
            duk_put_prop_index(c, -2, static_cast<duk_uarridx_t>(index));
            duk_pop(c);
            duk_push_undefined(c);
        });
    });
}
std::int32_t ScriptEngine::wkeJSGetLength(JScriptHandle es, jsValue object) {
    return wkeJSToInt(es, wkeJSGet(es, object, "length"));
}
void ScriptEngine::wkeJSSetLength(JScriptHandle es, jsValue object, std::int32_t length) {
    wkeJSSet(es, object, "length", MakeNumber(length));
}
jsValue ScriptEngine::wkeJSGlobalObject(JScriptHandle es) {
    return Guarded(MakeUndefined(), [&] {
        Impl* impl = RealmOf(es);
        return impl ? impl->Compute([](duk_context* c) { duk_push_global_object(c); }) : MakeUndefined();
    });
}
WkeViewHandle ScriptEngine::wkeJSGetWebView(JScriptHandle es) {
    return Guarded<WkeViewHandle>(nullptr, [&]() -> WkeViewHandle {
        ScriptRealm* realm = ScriptRealm::FromExecState(es);
        return realm ? realm->Client().View() : nullptr;
    });
}
jsValue ScriptEngine::wkeJSEvalW(JScriptHandle es, const wchar_t* str) {
    return Guarded(MakeUndefined(), [&] {
        ScriptRealm* realm = ScriptRealm::FromExecState(es);
        return realm && str ? realm->Evaluate(str) : MakeUndefined();
    });
}
jsValue ScriptEngine::wkeJSEval(JScriptHandle es, const char* str) {
    return Guarded(MakeUndefined(), [&] { return str ? wkeJSEvalW(es, FromUtf8(str).c_str()) : MakeUndefined(); });
}
jsValue ScriptEngine::wkeJSCall(JScriptHandle es, jsValue func, jsValue thisObject, PwkeJSValue args,
                                std::int32_t argCount) {
    return Guarded(MakeUndefined(), [&] {
        Impl* impl = RealmOf(es);
        if (!impl || KindOf(func) != ValueKind::Function) return MakeUndefined();
        const std::int32_t count = args ? std::max(argCount, 0) : 0;
        return impl->Compute([&](duk_context* c) {
            impl->Push(func);
            impl->Push(thisObject);
            for (std::int32_t i = 0; i < count; ++i) impl->Push(args[i]);
            duk_call_method(c, count);
        });
    });
}
jsValue ScriptEngine::wkeJSCallGlobal(JScriptHandle es, jsValue func, PwkeJSValue args, std::int32_t argCount) {
    return Guarded(MakeUndefined(), [&] {
        Impl* impl = RealmOf(es);
        if (!impl || KindOf(func) != ValueKind::Function) return MakeUndefined();
        const std::int32_t count = args ? std::max(argCount, 0) : 0;
        return impl->Compute([&](duk_context* c) {
            impl->Push(func);
            duk_push_global_object(c);
            for (std::int32_t i = 0; i < count; ++i) impl->Push(args[i]);
            duk_call_method(c, count);
        });
    });
}
jsValue ScriptEngine::wkeJSGetGlobal(JScriptHandle es, const char* prop) {
    return Guarded(MakeUndefined(), [&] {
        Impl* impl = RealmOf(es);
        if (!impl) return MakeUndefined();
        const std::string name = ToDukText(FromAnsi(prop));
        return impl->Compute([&](duk_context* c) { duk_get_global_lstring(c, name.data(), name.size()); });
    });
}
void ScriptEngine::wkeJSSetGlobal(JScriptHandle es, const char* prop, jsValue v) {
    GuardedVoid([&] {
        Impl* impl = RealmOf(es);
        if (!impl) return;
        const std::string name = ToDukText(FromAnsi(prop));
        impl->Compute([&](duk_context* c) {
            impl->Push(v);
            duk_put_global_lstring(c, name.data(), name.size());
            duk_push_undefined(c);
        });
    });
}

// --- lifetime ---

void ScriptEngine::wkeJSAddRef(JScriptHandle es, jsValue v) {
    if (Impl* impl = AnyRealm(es, v)) impl->Pin(v);
}
void ScriptEngine::wkeJSReleaseRef(JScriptHandle es, jsValue v) {
    if (Impl* impl = AnyRealm(es, v)) impl->Unpin(v);
}
void ScriptEngine::wkeJSCollectGarbge() {
    GuardedVoid([] {
        for (ScriptRealm* realm : LiveRealms())
            if (!realm->impl().broken && realm->impl().depth == 0) duk_gc(realm->impl().ctx, 0);
    });
}

}  // namespace pellium::script
