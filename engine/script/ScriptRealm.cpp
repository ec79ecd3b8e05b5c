// The realm: the heap's life, runs under the time limit, the value store and
// the window-level objects (console, dialogs, timers, location).
#include "engine/script/ScriptRealm.h"

#include "engine/script/NativeBindings.h"
#include "engine/script/Prelude.h"
#include "engine/script/RealmImpl.h"

#include <algorithm>
#include <cstring>
#include <tuple>

namespace pellium::script {

namespace {

using Impl = ScriptRealm::Impl;

std::uint16_t g_nextSerial = 1;

ScriptRealm::Impl& Self(duk_context* ctx) {
    duk_memory_functions funcs;
    duk_get_memory_functions(ctx, &funcs);
    return *static_cast<ScriptRealm::Impl*>(funcs.udata);
}

const char kValuesKey[] = "values";
const char kPreludeKey[] = "prelude";

// --- host functions handed to the prelude ---

duk_ret_t HostConsole(duk_context* ctx) {
    auto& impl = Self(ctx);
    const auto level = static_cast<wkeMessageLevel>(duk_to_uint(ctx, 0));
    const std::wstring text = ToText(ctx, 1);
    const std::wstring url = duk_is_string(ctx, 2) ? GetText(ctx, 2) : impl.owner.Url();
    const int line = duk_is_number(ctx, 3) ? duk_get_int(ctx, 3) : 0;
    Impl::PausedClock paused(impl);
    impl.owner.Client().OnConsoleMessage(level, text, url, line);
    return 0;
}

duk_ret_t HostAlert(duk_context* ctx) {
    auto& impl = Self(ctx);
    const std::wstring text = ToText(ctx, 0);
    Impl::PausedClock paused(impl);
    impl.owner.Client().OnAlert(text);
    return 0;
}

duk_ret_t HostConfirm(duk_context* ctx) {
    auto& impl = Self(ctx);
    const std::wstring text = ToText(ctx, 0);
    bool answer;
    {
        Impl::PausedClock paused(impl);
        answer = impl.owner.Client().OnConfirm(text);
    }
    duk_push_boolean(ctx, answer);
    return 1;
}

duk_ret_t HostPrompt(duk_context* ctx) {
    auto& impl = Self(ctx);
    const std::wstring text = ToText(ctx, 0);
    const std::wstring defaultAnswer = ToText(ctx, 1);
    std::wstring answer;
    bool accepted;
    {
        Impl::PausedClock paused(impl);
        accepted = impl.owner.Client().OnPrompt(text, defaultAnswer, answer);
    }
    if (accepted)
        PushText(ctx, answer);
    else
        duk_push_null(ctx);
    return 1;
}

duk_ret_t HostArm(duk_context* ctx) {
    auto& impl = Self(ctx);
    const auto id = static_cast<std::uint32_t>(duk_to_uint(ctx, 0));
    const auto delay = static_cast<std::uint32_t>(duk_to_uint(ctx, 1));
    impl.armedTimers.insert(id);
    impl.owner.Client().SetTimer(id, delay);
    return 0;
}

duk_ret_t HostDisarm(duk_context* ctx) {
    auto& impl = Self(ctx);
    const auto id = static_cast<std::uint32_t>(duk_to_uint(ctx, 0));
    if (impl.armedTimers.erase(id)) impl.owner.Client().KillTimer(id);
    return 0;
}

duk_ret_t HostNavigate(duk_context* ctx) {
    auto& impl = Self(ctx);
    const std::wstring url = ToText(ctx, 0);
    const bool reload = duk_to_boolean(ctx, 1);
    impl.owner.Client().OnNavigate(url, reload ? WKE_NAVIGATION_TYPE_RELOAD : WKE_NAVIGATION_TYPE_OTHER);
    return 0;
}

duk_ret_t HostUrl(duk_context* ctx) {
    PushText(ctx, Self(ctx).owner.Url());
    return 1;
}

const duk_function_list_entry kHostFunctions[] = {
    {"console", HostConsole, 4}, {"alert", HostAlert, 1},       {"confirm", HostConfirm, 1},
    {"prompt", HostPrompt, 2},   {"arm", HostArm, 2},           {"disarm", HostDisarm, 1},
    {"navigate", HostNavigate, 2}, {"url", HostUrl, 0},         {nullptr, nullptr, 0},
};

// --- native functions of the program ---

// Magic: binding index times 4 plus the kind.
duk_ret_t CallNative(duk_context* ctx) {
    auto& impl = Self(ctx);
    const int magic = duk_get_current_magic(ctx);
    const auto& bindings = NativeBindings();
    const auto index = static_cast<std::size_t>(magic / 4);
    if (index >= bindings.size()) return 0;
    const NativeBinding& binding = bindings[index];
    const auto kind = static_cast<BindingKind>(magic % 4);
    const jsNativeFunction fn = kind == BindingKind::Function ? binding.function
                                : kind == BindingKind::Getter ? binding.getter
                                                              : binding.setter;
    if (!fn) return 0;

    const std::uint32_t firstId = impl.nextEntryId;
    Impl::NativeFrame frame;
    const duk_idx_t count = duk_get_top(ctx);
    frame.args.reserve(static_cast<std::size_t>(count));
    for (duk_idx_t i = 0; i < count; ++i) frame.args.push_back(impl.Store(i));
    impl.frames.push_back(std::move(frame));
    jsValue result = 0;
    bool failed = false;
    {
        Impl::PausedClock paused(impl);
        // The program's code: nothing it throws may unwind through the script engine.
        try {
            result = fn(impl.owner.ExecState());
        } catch (...) {
            failed = true;
        }
    }
    impl.frames.pop_back();
    if (failed) {
        impl.ReleaseSince(firstId);
        return duk_error(ctx, DUK_ERR_ERROR, "native function failed");
    }
    impl.Push(result);
    impl.ReleaseSince(firstId);
    return 1;
}

void InstallBinding(ScriptRealm::Impl& impl, std::size_t index) {
    duk_context* ctx = impl.ctx;
    const NativeBinding& binding = NativeBindings()[index];
    const std::string name = ToDukText(binding.name);
    const int base = static_cast<int>(index) * 4;
    impl.Protected([&](duk_context* c) {
        duk_push_global_object(c);
        duk_push_lstring(c, name.data(), name.size());
        if (binding.function) {
            duk_push_c_function(c, CallNative, DUK_VARARGS);
            duk_set_magic(c, -1, base + static_cast<int>(BindingKind::Function));
            duk_def_prop(c, -3,
                         DUK_DEFPROP_HAVE_VALUE | DUK_DEFPROP_SET_WRITABLE | DUK_DEFPROP_SET_CONFIGURABLE |
                             DUK_DEFPROP_SET_ENUMERABLE | DUK_DEFPROP_FORCE);
        } else {
            duk_uint_t flags = DUK_DEFPROP_SET_CONFIGURABLE | DUK_DEFPROP_SET_ENUMERABLE | DUK_DEFPROP_FORCE;
            if (binding.getter) {
                duk_push_c_function(c, CallNative, 0);
                duk_set_magic(c, -1, base + static_cast<int>(BindingKind::Getter));
                flags |= DUK_DEFPROP_HAVE_GETTER;
            }
            if (binding.setter) {
                duk_push_c_function(c, CallNative, 1);
                duk_set_magic(c, -1, base + static_cast<int>(BindingKind::Setter));
                flags |= DUK_DEFPROP_HAVE_SETTER;
            }
            duk_def_prop(c, -2 - (binding.getter ? 1 : 0) - (binding.setter ? 1 : 0), flags);
        }
        duk_pop(c);
        duk_push_undefined(c);
    });
    duk_pop(ctx);
}

std::vector<NativeBinding>& BindingList() {
    static std::vector<NativeBinding> bindings;
    return bindings;
}

}  // namespace

// --- the binding registry ---

std::vector<ScriptRealm*>& LiveRealms() {
    static std::vector<ScriptRealm*> realms;
    return realms;
}

const std::vector<NativeBinding>& NativeBindings() { return BindingList(); }

void ClearNativeBindings() { BindingList().clear(); }

void BindNative(const std::wstring& name, BindingKind kind, jsNativeFunction fn, std::uint32_t argCount) {
    if (name.empty()) return;
    auto& list = BindingList();
    auto it = std::find_if(list.begin(), list.end(), [&](const NativeBinding& b) { return b.name == name; });
    if (it == list.end()) {
        list.push_back(NativeBinding{name});
        it = list.end() - 1;
    }
    switch (kind) {
        case BindingKind::Function:
            *it = NativeBinding{name, fn, nullptr, nullptr, argCount};
            break;
        case BindingKind::Getter:
            it->function = nullptr;
            it->getter = fn;
            break;
        case BindingKind::Setter:
            it->function = nullptr;
            it->setter = fn;
            break;
    }
    const auto index = static_cast<std::size_t>(it - list.begin());
    for (ScriptRealm* realm : LiveRealms()) InstallBinding(realm->impl(), index);
}

// --- the time limit ---

bool ScriptRealm::Impl::TimeIsUp() {
    if (depth == 0) return false;
    if (!timedOut && GetTickCount64() > deadline) timedOut = true;
    return timedOut;
}

}  // namespace pellium::script

// Named by the derived Duktape configuration; called from inside the bytecode
// executor every few thousand instructions.
duk_bool_t PelliumScriptTimedOut(void* udata) {
    return udata && static_cast<pellium::script::ScriptRealm::Impl*>(udata)->TimeIsUp();
}

namespace pellium::script {

ScriptRealm::Impl::RunScope::RunScope(Impl& impl, Turn turn) : impl_(impl), outermost_(impl.depth == 0) {
    if (outermost_) {
        if (turn == Turn::New) {
            ++impl_.turn;
            impl_.Sweep();
        }
        impl_.timedOut = false;
        impl_.deadline = GetTickCount64() + impl_.options.timeLimitMs;
        impl_.RunStarted();
    }
    ++impl_.depth;
}

ScriptRealm::Impl::RunScope::~RunScope() {
    if (outermost_) impl_.Microtasks();
    if (outermost_) impl_.RunEnded();
    if (outermost_ && impl_.timedOut) impl_.ReportTimeout();
    --impl_.depth;
    if (outermost_) impl_.timedOut = false;
}

void ScriptRealm::Impl::ReportTimeout() {
    const std::wstring message = L"Script stopped: it ran longer than the limit of " +
                                 std::to_wstring(options.timeLimitMs) + L" ms";
    owner.Client().OnConsoleMessage(WKE_MESSAGE_LEVEL_ERROR, message, owner.Url(), 0);
}

void ScriptRealm::Impl::ReportError(duk_idx_t idx) {
    if (timedOut) return;  // the time-limit notice says it once, at the end of the run
    idx = duk_normalize_index(ctx, idx);
    std::wstring message = L"Uncaught error";
    std::wstring url = owner.Url();
    int line = 0;
    duk_dup(ctx, idx);  // the protected call below takes this copy as its argument
    // Reading the error may run script (getters, toString): done protected.
    auto render = [](duk_context* c, void* udata) -> duk_ret_t {
        auto* out = static_cast<std::tuple<std::wstring*, std::wstring*, int*>*>(udata);
        if (duk_is_error(c, -1)) {
            if (duk_get_prop_string(c, -1, "fileName") && duk_is_string(c, -1)) *std::get<1>(*out) = GetText(c, -1);
            duk_pop(c);
            if (duk_get_prop_string(c, -1, "lineNumber")) *std::get<2>(*out) = duk_to_int(c, -1);
            duk_pop(c);
        }
        *std::get<0>(*out) = L"Uncaught " + ToText(c, -1);
        return 0;
    };
    std::tuple<std::wstring*, std::wstring*, int*> out{&message, &url, &line};
    try {
        duk_safe_call(ctx, render, &out, 1, 1);
    } catch (const std::exception&) {
        broken = true;
        return;
    }
    duk_pop(ctx);
    DispatchErrorEvent(idx, message, url, line);
    owner.Client().OnConsoleMessage(WKE_MESSAGE_LEVEL_ERROR, message, url, line);
}

bool ScriptRealm::Impl::RunProgram(std::wstring_view source, std::wstring_view sourceUrl, int firstLine) {
    // Duktape counts lines from 1 in every source: blank lines in front make an
    // inline script's errors name the page's line.
    std::wstring text;
    if (firstLine > 1) text.assign(static_cast<std::size_t>(std::min(firstLine - 1, 1 << 20)), L'\n');
    text.append(source);
    const std::string bytes = ToDukText(text);
    const std::string name = ToDukText(sourceUrl.empty() ? std::wstring_view(owner.Url()) : sourceUrl);
    return Protected([&](duk_context* c) {
        duk_push_lstring(c, bytes.data(), bytes.size());
        duk_push_lstring(c, name.data(), name.size());
        // Global code, not eval code: a strict script's declarations still land on the global object.
        duk_compile(c, 0);
        duk_call(c, 0);
    });
}

void ScriptRealm::Impl::Microtasks() {
    if (broken) return;
    Protected([](duk_context* c) {
        duk_push_global_stash(c);
        duk_get_prop_string(c, -1, kPreludeKey);
        duk_get_prop_string(c, -1, "drain");
        if (duk_is_function(c, -1)) {
            duk_call(c, 0);
        }
        duk_pop_3(c);
        duk_push_undefined(c);
    });
    if (!duk_is_undefined(ctx, -1)) ReportError(-1);
    duk_pop(ctx);
}

// --- the value store ---

jsValue ScriptRealm::Impl::Store(duk_idx_t idx) {
    switch (duk_get_type(ctx, idx)) {
        case DUK_TYPE_NUMBER: return MakeNumber(duk_get_number(ctx, idx));
        case DUK_TYPE_BOOLEAN: return MakeBoolean(duk_get_boolean(ctx, idx));
        case DUK_TYPE_NULL: return MakeNull();
        case DUK_TYPE_STRING: {
            const std::uint32_t id = nextEntryId++;
            entries.emplace(id, Entry{ValueKind::String, GetText(ctx, idx), {}, 0, turn});
            return MakeStored(ValueKind::String, serial, id);
        }
        case DUK_TYPE_OBJECT:
        case DUK_TYPE_BUFFER:
        case DUK_TYPE_POINTER:
        case DUK_TYPE_LIGHTFUNC: {
            const ValueKind kind = duk_is_function(ctx, idx) ? ValueKind::Function
                                   : duk_is_array(ctx, idx)  ? ValueKind::Array
                                                             : ValueKind::Object;
            const std::uint32_t id = nextEntryId++;
            entries.emplace(id, Entry{kind, {}, {}, 0, turn});
            idx = duk_normalize_index(ctx, idx);
            duk_push_global_stash(ctx);
            duk_get_prop_string(ctx, -1, kValuesKey);
            duk_dup(ctx, idx);
            duk_put_prop_index(ctx, -2, id);
            duk_pop_2(ctx);
            return MakeStored(kind, serial, id);
        }
        default: return MakeUndefined();
    }
}

ScriptRealm::Impl::Entry* ScriptRealm::Impl::Find(jsValue v) {
    if (!IsStored(KindOf(v)) || RealmSerialOf(v) != serial) return nullptr;
    auto it = entries.find(EntryIdOf(v));
    return it == entries.end() ? nullptr : &it->second;
}

void ScriptRealm::Impl::Push(jsValue v) {
    const ValueKind kind = KindOf(v);
    switch (kind) {
        case ValueKind::Number: duk_push_number(ctx, NumberOf(v)); return;
        case ValueKind::Boolean: duk_push_boolean(ctx, BooleanOf(v)); return;
        case ValueKind::Null: duk_push_null(ctx); return;
        case ValueKind::Undefined: duk_push_undefined(ctx); return;
        case ValueKind::String: {
            // A string reads the same in any realm: take it from the realm that made it.
            for (ScriptRealm* realm : LiveRealms()) {
                if (Entry* e = realm->impl().Find(v)) {
                    PushText(ctx, e->text);
                    return;
                }
            }
            duk_push_undefined(ctx);
            return;
        }
        default:
            if (Find(v)) {
                duk_push_global_stash(ctx);
                duk_get_prop_string(ctx, -1, kValuesKey);
                duk_get_prop_index(ctx, -1, EntryIdOf(v));
                duk_replace(ctx, -3);
                duk_pop(ctx);
            } else {
                duk_push_undefined(ctx);
            }
            return;
    }
}

void ScriptRealm::Impl::Pin(jsValue v) {
    if (Entry* e = Find(v)) ++e->pins;
}

void ScriptRealm::Impl::Unpin(jsValue v) {
    if (Entry* e = Find(v); e && e->pins > 0) --e->pins;
}

void ScriptRealm::Impl::Forget(std::uint32_t id) {
    auto it = entries.find(id);
    if (it == entries.end()) return;
    if (it->second.kind != ValueKind::String) {
        duk_push_global_stash(ctx);
        duk_get_prop_string(ctx, -1, kValuesKey);
        duk_del_prop_index(ctx, -1, id);
        duk_pop_2(ctx);
    }
    entries.erase(it);
}

void ScriptRealm::Impl::ReleaseSince(std::uint32_t firstId) {
    std::vector<std::uint32_t> gone;
    for (const auto& [id, entry] : entries)
        if (id >= firstId && entry.pins == 0) gone.push_back(id);
    for (std::uint32_t id : gone) Forget(id);
}

void ScriptRealm::Impl::Sweep() {
    std::vector<std::uint32_t> gone;
    for (const auto& [id, entry] : entries)
        if (entry.pins == 0 && entry.turn + 2 <= turn) gone.push_back(id);
    for (std::uint32_t id : gone) Forget(id);
}

// --- life ---

ScriptRealm::Impl::Impl(ScriptRealm& realm, RealmOptions opts) : owner(realm), options(opts) {
    serial = g_nextSerial++;
    if (g_nextSerial == 0) g_nextSerial = 1;
    ctx = duk_create_heap(nullptr, nullptr, nullptr, this, nullptr);
    if (!ctx) {
        broken = true;
        return;
    }
    duk_push_global_stash(ctx);
    duk_push_bare_object(ctx);
    duk_put_prop_string(ctx, -2, kValuesKey);
    duk_pop(ctx);
    InstallGlobals();
}

ScriptRealm::Impl::~Impl() {
    for (std::uint32_t id : armedTimers) owner.Client().KillTimer(id);
    TeardownDom();
    if (ctx) duk_destroy_heap(ctx);
}

void ScriptRealm::Impl::InstallGlobals() {
    // The prelude is a function of the host object; what it returns (fire, drain)
    // stays in the stash for the realm's own calls.
    const std::string source = ToDukText(PreludeSource());
    const bool ok = Protected([&](duk_context* c) {
        duk_push_global_stash(c);
        duk_push_lstring(c, source.data(), source.size());
        duk_push_string(c, "pellium:prelude");
        duk_compile(c, DUK_COMPILE_EVAL);
        duk_call(c, 0);  // the function expression
        duk_push_object(c);
        duk_put_function_list(c, -1, kHostFunctions);
        duk_call(c, 1);
        duk_put_prop_string(c, -2, kPreludeKey);
        duk_pop(c);
        duk_push_undefined(c);
    });
    if (!ok) ReportError(-1);
    duk_pop(ctx);
}

void ScriptRealm::Impl::InstallNativeBindings() {
    for (std::size_t i = 0; i < NativeBindings().size(); ++i) InstallBinding(*this, i);
}

ScriptRealm::ScriptRealm(ScriptClient& client, dom::Document* document, std::wstring url, RealmOptions options)
    : client_(client), document_(document), url_(std::move(url)), impl_(std::make_unique<Impl>(*this, options)) {
    LiveRealms().push_back(this);
    impl_->document = document;
    impl_->readyState = document ? L"loading" : L"complete";
    impl_->InstallDom();
    impl_->InstallNativeBindings();
}

ScriptRealm::~ScriptRealm() { std::erase(LiveRealms(), this); }

JScriptHandle ScriptRealm::ExecState() { return reinterpret_cast<JScriptHandle>(this); }

ScriptRealm* ScriptRealm::FromExecState(JScriptHandle es) {
    auto& realms = LiveRealms();
    auto it = std::find(realms.begin(), realms.end(), reinterpret_cast<ScriptRealm*>(es));
    return it == realms.end() ? nullptr : *it;
}

bool ScriptRealm::RunScript(std::wstring_view source, std::wstring_view sourceUrl, int firstLine) {
    Impl::RunScope scope(*impl_, Impl::Turn::New);
    const bool ok = impl_->RunProgram(source, sourceUrl, firstLine);
    if (!ok) impl_->ReportError(-1);
    duk_pop(impl_->ctx);
    return ok && !impl_->timedOut;
}

jsValue ScriptRealm::Evaluate(std::wstring_view source) {
    Impl::RunScope scope(*impl_, Impl::Turn::New);
    const bool ok = impl_->RunProgram(source, L"", 1);
    jsValue result = MakeUndefined();
    if (ok)
        result = impl_->Store(-1);
    else
        impl_->ReportError(-1);
    duk_pop(impl_->ctx);
    return result;
}

void ScriptRealm::FireTimer(std::uint32_t id) {
    // A timer fires once; an interval is armed again by the prelude.
    if (!impl_->armedTimers.erase(id)) return;
    Impl::RunScope scope(*impl_, Impl::Turn::New);
    const bool ok = impl_->Protected([id](duk_context* c) {
        duk_push_global_stash(c);
        duk_get_prop_string(c, -1, kPreludeKey);
        duk_get_prop_string(c, -1, "fire");
        duk_push_uint(c, id);
        duk_call(c, 1);
        duk_pop_3(c);
        duk_push_undefined(c);
    });
    if (!ok) impl_->ReportError(-1);
    duk_pop(impl_->ctx);
}

}  // namespace pellium::script
