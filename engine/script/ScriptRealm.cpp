// The realm: the machine's life, runs under the time limit, the value store and
// the window-level objects (console, dialogs, timers, location).
#include "engine/script/ScriptRealm.h"

#include "engine/script/Native.h"
#include "engine/script/NativeBindings.h"
#include "engine/script/Prelude.h"
#include "engine/script/RealmImpl.h"
#include "engine/support/Url.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace pellium::script {

namespace {

using Impl = ScriptRealm::Impl;

// Stamped into each stored value. Find rejects values whose serial differs from its realm's. After
// 65535 realms it wraps back to 1, skipping 0.
std::uint16_t g_nextSerial = 1;

// The realm's bound on the memory of its machine: a page that allocates without
// end gets an exception, not the process's end (nor the 32-bit address space's).
constexpr std::size_t kMemoryLimit = std::size_t{256} << 20;

// --- host functions handed to the prelude ---

void HostConsole(NativeCall& call) {
    const auto level = static_cast<wkeMessageLevel>(static_cast<int>(call.Number(0)));
    const std::wstring text = call.Text(1);
    const std::wstring url = call.IsString(2) ? call.Text(2) : call.impl.owner.Url();
    // The line is used only when the fourth argument is a number, and is 0 otherwise.
    const int line = call.Type(3) == xsIntegerType || call.Type(3) == xsNumberType ? static_cast<int>(call.Number(3)) : 0;
    // If any conversion threw, the exception is the call's result and the client is not called.
    if (call.failed()) return;
    Impl::PausedClock paused(call.impl);
    call.impl.owner.Client().OnConsoleMessage(level, text, url, line);
}

void HostAlert(NativeCall& call) {
    const std::wstring text = call.Text(0);
    if (call.failed()) return;
    Impl::PausedClock paused(call.impl);
    call.impl.owner.Client().OnAlert(text);
}

void HostConfirm(NativeCall& call) {
    const std::wstring text = call.Text(0);
    if (call.failed()) return;
    bool answer;
    {
        Impl::PausedClock paused(call.impl);
        answer = call.impl.owner.Client().OnConfirm(text);
    }
    call.ReturnBool(answer);
}

void HostPrompt(NativeCall& call) {
    const std::wstring text = call.Text(0);
    const std::wstring defaultAnswer = call.Text(1);
    if (call.failed()) return;
    std::wstring answer;
    bool accepted;
    {
        Impl::PausedClock paused(call.impl);
        accepted = call.impl.owner.Client().OnPrompt(text, defaultAnswer, answer);
    }
    xsMachine* the = call.the;
    // A refused prompt gives null, and an accepted one gives the answer text.
    if (accepted) call.ReturnText(answer);
    else call.Return(xsNull);
}

// NaN, infinities, zero and negatives give 0. Fractions truncate, so 1.9 gives 1. Anything above
// 4294967295 clamps to it.
std::uint32_t ToUint(double d) { return std::isfinite(d) && d > 0 ? static_cast<std::uint32_t>(std::min(d, 4294967295.0)) : 0; }

void HostArm(NativeCall& call) {
    const auto id = ToUint(call.Number(0));
    const auto delay = ToUint(call.Number(1));
    // The id is recorded so FireTimer accepts it and the destructor can kill it. Arming an id
    // again calls SetTimer again.
    call.impl.armedTimers.insert(id);
    call.impl.owner.Client().SetTimer(id, delay);
}

void HostDisarm(NativeCall& call) {
    const auto id = ToUint(call.Number(0));
    // Only an armed id reaches KillTimer, so disarming twice or disarming an unknown id does
    // nothing.
    if (call.impl.armedTimers.erase(id)) call.impl.owner.Client().KillTimer(id);
}

void HostNavigate(NativeCall& call) {
    const std::wstring url = call.Text(0);
    const bool reload = call.Bool(1);
    if (call.failed()) return;
    call.impl.owner.Client().OnNavigate(url, reload ? WKE_NAVIGATION_TYPE_RELOAD : WKE_NAVIGATION_TYPE_OTHER);
}

void HostUrl(NativeCall& call) { call.ReturnText(call.impl.owner.Url()); }

// A reference against the page's address, by the engine's one URL resolver.
void HostResolve(NativeCall& call) {
    const std::wstring ref = call.Text(0);
    if (call.failed()) return;
    call.ReturnText(support::ResolveUrl(call.impl.owner.Url(), ref));
}

// An error of a microtask, reported as an uncaught error is.
void HostReportError(NativeCall& call) {
    xsMachine* the = call.the;
    // Rooted keeps the error alive while reporting it runs script and may collect.
    Impl::Rooted error(call.impl);
    PelliumXsAssign(&error.slot(), &xsArg(0));
    call.impl.ReportError(error.slot());
}

struct HostFunction {
    const char* name;
    xsCallback callback;
    int length;
};
// Set as properties of the host object that the prelude function receives. length is each
// function's declared argument count.
const HostFunction kHostFunctions[] = {
    {"console", Native<HostConsole>, 4}, {"alert", Native<HostAlert>, 1},       {"confirm", Native<HostConfirm>, 1},
    {"prompt", Native<HostPrompt>, 2},   {"arm", Native<HostArm>, 2},           {"disarm", Native<HostDisarm>, 1},
    {"navigate", Native<HostNavigate>, 2}, {"url", Native<HostUrl>, 0},         {"reportError", Native<HostReportError>, 1},
    {"resolve", Native<HostResolve>, 1},
};

// --- native functions of the program ---

void CallNativeBody(NativeCall& call) {
    Impl& impl = call.impl;
    const auto the = call.the;
    // Native functions are told apart by their instance pointer, which InstallBinding registered
    // in nativeMagic.
    const auto found = impl.nativeMagic.find(PelliumXsInstance(&xsFunction));
    if (found == impl.nativeMagic.end()) return;
    const int magic = found->second;
    const auto& bindings = NativeBindings();
    // magic is index * 4 plus the kind's value. Magic 9, for example, decodes to binding 2 with
    // kind value 1.
    const auto index = static_cast<std::size_t>(magic / 4);
    // After ClearNativeBindings, a function installed earlier can point past the list and then
    // does nothing.
    if (index >= bindings.size()) return;
    const NativeBinding& binding = bindings[index];
    const auto kind = static_cast<BindingKind>(magic % 4);
    const jsNativeFunction fn = kind == BindingKind::Function ? binding.function
                                : kind == BindingKind::Getter ? binding.getter
                                                              : binding.setter;
    if (!fn) return;

    const std::uint32_t firstId = impl.nextEntryId;
    Impl::NativeFrame frame;
    frame.args.reserve(static_cast<std::size_t>(call.argc));
    // The arguments are stored before the call, so wkeJSParam can read them. The frame stack lets
    // native calls nest.
    for (int i = 0; i < call.argc; ++i) frame.args.push_back(impl.Store(call.Arg(i)));
    impl.frames.push_back(std::move(frame));
    jsValue result = 0;
    bool failed = false;
    {
        Impl::PausedClock paused(impl);
        // The program's code: nothing it throws may unwind through the script engine.
        try {
            // The program's code runs with the realm's ExecState.
            result = fn(impl.owner.ExecState());
        } catch (...) {
            failed = true;
        }
    }
    // The frame is popped before the result is read, on both success and failure.
    impl.frames.pop_back();
    if (failed) {
        // On failure the stored arguments and anything the function made are released, and a
        // script Error is thrown.
        impl.ReleaseSince(firstId);
        call.Fail(NativeThrow::Named, "native function failed", "Error");
        return;
    }
    // The result is read before ReleaseSince, so a value the function made is still found.
    call.Return(impl.Value(result));
    impl.ReleaseSince(firstId);
}

void InstallBinding(ScriptRealm::Impl& impl, std::size_t index) {
    const NativeBinding& binding = NativeBindings()[index];
    const int base = static_cast<int>(index) * 4;
    // Each part lives in a rooted slot until defineGlobal has taken it, so a collection inside
    // Protected or the prelude call cannot free it.
    Impl::Rooted name(impl), function(impl), getter(impl), setter(impl), ignored(impl);
    const bool made = impl.Protected(ignored.slot(), [&](xsMachine* the) {
        xsSlot text = XsText(the, binding.name);
        PelliumXsAssign(&name.slot(), &text);
        xsSlot none = xsUndefined;
        PelliumXsAssign(&function.slot(), &none);
        PelliumXsAssign(&getter.slot(), &none);
        PelliumXsAssign(&setter.slot(), &none);
        // A function binding wins, and getters and setters are installed only when there is no
        // function. A setter has declared length 1.
        if (binding.function) {
            xsSlot f = xsNewHostFunction(Native<CallNativeBody>, 0);
            PelliumXsAssign(&function.slot(), &f);
        } else {
            if (binding.getter) {
                xsSlot f = xsNewHostFunction(Native<CallNativeBody>, 0);
                PelliumXsAssign(&getter.slot(), &f);
            }
            if (binding.setter) {
                xsSlot f = xsNewHostFunction(Native<CallNativeBody>, 1);
                PelliumXsAssign(&setter.slot(), &f);
            }
        }
        return xsUndefined;
    });
    // If making the functions failed, nothing is registered or defined.
    if (!made) return;
    if (void* f = PelliumXsInstance(&function.slot())) impl.nativeMagic[f] = base + static_cast<int>(BindingKind::Function);
    if (void* f = PelliumXsInstance(&getter.slot())) impl.nativeMagic[f] = base + static_cast<int>(BindingKind::Getter);
    if (void* f = PelliumXsInstance(&setter.slot())) impl.nativeMagic[f] = base + static_cast<int>(BindingKind::Setter);
    // Absent parts are passed to the prelude's defineGlobal as undefined.
    xsSlot args[4] = {name.slot(), function.slot(), getter.slot(), setter.slot()};
    impl.CallPrelude(false, "defineGlobal", args, 4);
}

std::vector<NativeBinding>& BindingList() {
    // One list shared by all realms. Entries are only appended or cleared, so an index stays valid
    // while the list lasts.
    static std::vector<NativeBinding> bindings;
    return bindings;
}

int TimeUpHook(void* host) { return static_cast<Impl*>(host)->TimeIsUp() ? 1 : 0; }

}  // namespace

// --- native calls ---

ScriptRealm::Impl& ImplOf(xsMachine* the) { return *static_cast<Impl*>(xsGetContext(the)); }

// The Impl comes from the machine's context, which the Impl constructor sets.
NativeCall::NativeCall(xsMachine* machine)
    : the(machine), impl(ImplOf(machine)), argc(static_cast<int>(xsToInteger(xsArgc))) {}

// An index outside the call's arguments reads as undefined.
xsSlot NativeCall::Arg(int i) const { return i >= 0 && i < argc ? xsArg(i) : xsUndefined; }
xsType NativeCall::Type(int i) const {
    xsSlot v = Arg(i);
    return xsTypeOf(v);
}
bool NativeCall::IsNullish(int i) const {
    const xsType t = Type(i);
    return t == xsUndefinedType || t == xsNullType;
}
bool NativeCall::IsString(int i) const {
    const xsType t = Type(i);
    return t == xsStringType || t == xsStringXType;
}

namespace {

// Converts *value in place; never throws. False when the conversion threw: the
// exception is then the native call's result, to be thrown when it returns.
bool ToStringProtected(xsMachine* the, xsSlot* value) {
    // xsTry returns through a long jump, so ok must be volatile to keep the value that the catch
    // sets.
    volatile bool ok = true;
    xsTry {
        fxToString(the, value);
    }
    xsCatch {
        xsResult = xsException;
        ok = false;
    }
    return ok;
}

bool ToNumberProtected(xsMachine* the, xsSlot* value, double* out) {
    volatile bool ok = true;
    xsTry {
        *out = fxToNumber(the, value);
    }
    xsCatch {
        xsResult = xsException;
        ok = false;
    }
    return ok;
}

}  // namespace

std::wstring NativeCall::Text(int i) {
    // Once a conversion has failed, later reads return at once, so no further script runs after
    // the exception.
    if (failed()) return {};
    xsSlot v = Arg(i);
    const xsType t = xsTypeOf(v);
    // Strings are read directly, and other values go through script's ToString, which may run
    // script.
    if (t == xsStringType || t == xsStringXType) return TextOf(the, v);
    if (!ToStringProtected(the, &v)) {
        outcome.kind = NativeThrow::Rethrow;
        return {};
    }
    return TextOf(the, v);
}

double NativeCall::Number(int i) {
    if (failed()) return NAN;
    xsSlot v = Arg(i);
    double d = NAN;
    if (!ToNumberProtected(the, &v, &d)) {
        outcome.kind = NativeThrow::Rethrow;
        return NAN;
    }
    return d;
}

// Script's ToBoolean, which runs no script and cannot fail.
bool NativeCall::Bool(int i) const {
    xsSlot v = Arg(i);
    return xsToBoolean(v);
}

dom::Node* NativeCall::Node(int i) const {
    xsSlot v = Arg(i);
    return Impl::NodeOf(v);
}

void NativeCall::Return(const xsSlot& value) { xsResult = value; }
void NativeCall::ReturnText(std::wstring_view text) { xsResult = XsText(the, text); }
void NativeCall::ReturnNode(dom::Node* node) { xsResult = impl.NodeValue(node); }
void NativeCall::ReturnBool(bool b) { xsResult = xsBoolean(b); }
void NativeCall::ReturnNull() { xsResult = xsNull; }
void NativeCall::ReturnNumber(double d) { xsResult = xsNumber(d); }

void NativeCall::Fail(NativeThrow::Kind kind, const char* message, const char* name) {
    // The first failure wins, and later ones are ignored.
    if (failed()) return;
    outcome.kind = kind;
    outcome.message = message;
    outcome.name = name;
}

// A C++ exception from constructing the call or from the body becomes a Named outcome.
NativeThrow RunNative(xsMachine* the, NativeBody body) noexcept {
    try {
        NativeCall call(the);
        body(call);
        return call.outcome;
    } catch (...) {
        return NativeThrow{NativeThrow::Named, "Error", "native function failed"};
    }
}

void ThrowNative(xsMachine* the, const NativeThrow& outcome) {
    switch (outcome.kind) {
        case NativeThrow::None: return;
        // Rethrow throws xsResult, where the failed conversion left the exception.
        case NativeThrow::Rethrow: xsThrow(xsResult); break;
        case NativeThrow::TypeError: xsTypeError("%s", outcome.message); break;
        case NativeThrow::RangeError: xsRangeError("%s", outcome.message); break;
        case NativeThrow::Named: {
            // Named builds new Error(message) from the global Error and then sets its name.
            xsResult = xsNew1(xsGlobal, xsID(const_cast<char*>("Error")), xsString(const_cast<char*>(outcome.message)));
            xsSet(xsResult, xsID(const_cast<char*>("name")), xsString(const_cast<char*>(outcome.name ? outcome.name : "Error")));
            xsThrow(xsResult);
            break;
        }
    }
}

// --- the binding registry ---

std::vector<ScriptRealm*>& LiveRealms() {
    static std::vector<ScriptRealm*> realms;
    return realms;
}

const std::vector<NativeBinding>& NativeBindings() { return BindingList(); }

void ClearNativeBindings() { BindingList().clear(); }

void BindNative(const std::wstring& name, BindingKind kind, jsNativeFunction fn, std::uint32_t argCount) {
    // An empty name is ignored.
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
    // Realms that already exist get the change now. A realm made later installs the whole list
    // through InstallNativeBindings.
    for (ScriptRealm* realm : LiveRealms()) InstallBinding(realm->impl(), index);
}

// --- the time limit ---

bool ScriptRealm::Impl::TimeIsUp() {
    // Outside a run this is never true. Once the deadline passes, it stays true until the next
    // outermost run clears it.
    if (depth == 0) return false;
    if (!timedOut && GetTickCount64() > deadline) timedOut = true;
    return timedOut;
}

ScriptRealm::Impl::RunScope::RunScope(Impl& impl, Turn turn) : impl_(impl), outermost_(impl.depth == 0) {
    // Only the outermost run sets the deadline, and nested runs share it. A new turn increments
    // turn and then sweeps, freeing unpinned entries from two turns back.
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
    // Microtasks run while depth is still above zero, so they count against the same deadline.
    if (outermost_) impl_.Microtasks();
    if (outermost_) impl_.RunEnded();
    // A time-out is reported once, after the whole run and its microtasks.
    if (outermost_ && impl_.timedOut) impl_.ReportTimeout();
    --impl_.depth;
    if (outermost_) impl_.timedOut = false;
}

void ScriptRealm::Impl::ReportTimeout() {
    const std::wstring message = L"Script stopped: it ran longer than the limit of " +
                                 std::to_wstring(options.timeLimitMs) + L" ms";
    owner.Client().OnConsoleMessage(WKE_MESSAGE_LEVEL_ERROR, message, owner.Url(), 0);
}

ScriptRealm::Impl::Rooted::Rooted(Impl& impl) : impl_(impl) {
    // roots is used like a stack with rootTop as its height. A slot is appended and remembered by
    // the machine only the first time that height is reached, and is reused after that.
    if (impl.rootTop == impl.roots.size()) {
        // A deque keeps the addresses of its slots: the machine links them.
        impl.roots.emplace_back();
        if (impl.machine) fxRemember(impl.machine, &impl.roots.back());
    }
    slot_ = &impl.roots[impl.rootTop++];
    // Whatever it held before is let go.
    std::memset(reinterpret_cast<char*>(slot_) + sizeof(void*), 0, sizeof(xsSlot) - sizeof(void*));
}

bool ScriptRealm::Impl::RunProtected(void (*body)(xsMachine*, void*, xsSlot*), void* data, xsSlot* out) {
    volatile bool ok = false;
    void* volatile previous = nullptr;
    xsBeginHost(machine);
    {
        // The host jump is pointed at this catch for the length of the body, and the earlier one
        // is restored after the catch.
        xsTry {
            previous = PelliumXsSwapHostJump(the, the->firstJump);
            body(the, data, out);
            ok = true;
        }
        xsCatch {
            PelliumXsAssign(out, &xsException);
            xsException = xsUndefined;
        }
        PelliumXsSwapHostJump(the, previous);
    }
    xsEndHost(machine);
    const int status = PelliumXsTakeAbortStatus(machine);
    // The abort status is read after the host run ends. A time-out latches timedOut. memoryStopped
    // is set only for a failed run that ran out of memory, and is cleared by any other run.
    if (status == PELLIUM_XS_TIMED_OUT) timedOut = true;
    memoryStopped = !ok && status == PELLIUM_XS_OUT_OF_MEMORY;
    return ok;
}

namespace {

struct ErrorText {
    std::wstring message;
    std::wstring url;
    int line = 0;
};

}  // namespace

void ScriptRealm::Impl::ReportError(xsSlot& error) {
    // During a time-out, or in a broken realm, nothing is reported.
    if (timedOut || broken) return;  // the time-limit notice says it once, at the end of the run
    ErrorText out;
    out.message = L"Uncaught error";
    xsMachine* the = machine;
    // An out-of-memory stop leaves no error value, so a fixed message is printed without a URL.
    if (memoryStopped && xsTypeOf(error) == xsUndefinedType) {
        // Stopped past the script's own catch clauses: there is no error value to show.
        memoryStopped = false;
        out.message = L"Uncaught RangeError: out of memory";
        owner.Client().OnConsoleMessage(WKE_MESSAGE_LEVEL_ERROR, out.message, out.url, 0);
        return;
    }
    out.url = owner.Url();
    char path[1024] = {};
    int line = 0;
    if (PelliumXsErrorOrigin(machine, &error, path, sizeof(path), &line)) {
        out.url = FromUtf8(path);
        out.line = line;
    }
    // Reading the error may run script (getters, toString): done protected.
    Rooted text(*this);
    if (Protected(text.slot(), [&](xsMachine* the) {
            xsSlot copy = error;
            fxToString(the, &copy);
            return copy;
        }))
        out.message = L"Uncaught " + TextOf(machine, text.slot());
    // Page listeners get the error event before the console message is sent.
    DispatchErrorEvent(error, out.message, out.url, out.line);
    owner.Client().OnConsoleMessage(WKE_MESSAGE_LEVEL_ERROR, out.message, out.url, out.line);
}

bool ScriptRealm::Impl::RunProgram(std::wstring_view source, std::wstring_view sourceUrl, int firstLine, xsSlot& out) {
    // XS counts lines from 1 in every source: blank lines in front make an
    // inline script's errors name the page's line.
    std::wstring text;
    if (firstLine > 1) text.assign(static_cast<std::size_t>(std::min(firstLine - 1, 1 << 20)), L'\n');
    text.append(source);
    const std::string bytes = ToXsText(text);
    // A source without its own URL is named after the page.
    const std::string name = ToUtf8(sourceUrl.empty() ? std::wstring_view(owner.Url()) : sourceUrl);
    return Protected(out, [&](xsMachine* the) {
        xsSlot result;
        PelliumXsRunScript(the, bytes.data(), bytes.size(), name.c_str(), &result);
        return result;
    });
}

bool ScriptRealm::Impl::CallPrelude(bool dom, const char* name, const xsSlot* args, int count, xsSlot* out,
                                    bool report) {
    // A broken realm has no prelude, so nothing runs and false is returned.
    if (broken) return false;
    Rooted result(*this);
    const xsSlot& owner = dom ? domPrelude : prelude;
    const bool ok = Protected(result.slot(), [&](xsMachine* the) {
        // The arguments onto the machine's stack before anything allocates: a
        // collection moves strings, and only the machine's own slots follow.
        xsVars(count + 1);
        const xsSlot* pointers[8];
        // At most 8 arguments reach the prelude function, and any beyond that are dropped.
        for (int i = 0; i < count && i < 8; ++i) {
            xsVar(i + 1) = args[i];
            pointers[i] = &xsVar(i + 1);
        }
        xsVar(0) = xsGet(owner, xsID(const_cast<char*>(name)));
        // A missing or non-callable prelude function is not an error: the call succeeds with
        // undefined.
        if (!xsIsCallable(xsVar(0))) return xsUndefined;
        xsSlot value;
        PelliumXsCall(the, &xsVar(0), &owner, pointers, count < 8 ? count : 8, &value);
        return value;
    });
    // report chooses whether a failure is shown. out is written only on success.
    if (!ok && report) ReportError(result.slot());
    else if (ok && out) PelliumXsAssign(out, &result.slot());
    return ok;
}

void ScriptRealm::Impl::MapSet(xsSlot& map, double key, const xsSlot& value) {
    xsMachine* the = machine;
    xsSlot k = xsNumber(key);
    xsSlot v = value;
    const xsSlot* args[2] = {&k, &v};
    xsSlot ignored;
    // The store calls the Map methods captured at creation, so a page that changes Map.prototype
    // cannot affect it. These run unprotected, so callers are already inside a protected run or a
    // native call.
    PelliumXsCall(the, &mapSet, &map, args, 2, &ignored);
}

xsSlot ScriptRealm::Impl::MapGet(xsSlot& map, double key) {
    xsMachine* the = machine;
    xsSlot k = xsNumber(key);
    const xsSlot* args[1] = {&k};
    xsSlot result;
    PelliumXsCall(the, &mapGet, &map, args, 1, &result);
    return result;
}

void ScriptRealm::Impl::MapDelete(xsSlot& map, double key) {
    xsMachine* the = machine;
    xsSlot k = xsNumber(key);
    const xsSlot* args[1] = {&k};
    xsSlot ignored;
    PelliumXsCall(the, &mapDelete, &map, args, 1, &ignored);
}

void ScriptRealm::Impl::Microtasks() {
    if (broken) return;
    // At most 1000 rounds. Each round drains the job queue, then hands any unhandled rejections to
    // the prelude, whose listeners may queue more jobs.
    for (int round = 0; round < 1000; ++round) {
        Rooted result(*this);
        const bool ok = Protected(result.slot(), [](xsMachine* the) {
            PelliumXsRunJobsHere(the);
            return xsUndefined;
        });
        // A failed drain drops whatever jobs are left. A time-out is not reported here, because
        // RunScope reports it once.
        if (!ok) {
            // Only the machine stops the job loop itself (time, memory): what is left goes.
            PelliumXsDropJobs(machine);
            if (!timedOut) ReportError(result.slot());
            return;
        }
        Rooted rejected(*this);
        Protected(rejected.slot(), [](xsMachine* the) {
            xsVars(1);
            xsVar(0) = xsNewArray(0);
            PelliumXsTakeRejections(the, &xsVar(0));
            return xsVar(0);
        });
        bool any = false;
        Protected(result.slot(), [&](xsMachine* the) {
            any = xsToInteger(xsGet(rejected.slot(), xsID(const_cast<char*>("length")))) > 0;
            return xsUndefined;
        });
        // No new rejections means the queue is settled.
        if (!any) return;
        // unhandledrejection listeners may queue more jobs: another round.
        CallPrelude(false, "unhandled", &rejected.slot(), 1);
    }
}

// --- the value store ---

jsValue ScriptRealm::Impl::Store(const xsSlot& value) {
    xsMachine* the = machine;
    xsSlot v = value;
    // Numbers, booleans and null are kept in the value's bits with no entry. Strings are copied
    // into their entry. Objects go into the values Map under their id. Any other kind gives
    // undefined.
    switch (xsTypeOf(v)) {
        case xsIntegerType:
        case xsNumberType: return MakeNumber(xsToNumber(v));
        case xsBooleanType: return MakeBoolean(xsToBoolean(v));
        case xsNullType: return MakeNull();
        case xsStringType:
        case xsStringXType: {
            const std::uint32_t id = nextEntryId++;
            entries.emplace(id, Entry{ValueKind::String, TextOf(the, v), {}, 0, turn});
            return MakeStored(ValueKind::String, serial, id);
        }
        case xsReferenceType: {
            const int objectKind = PelliumXsObjectKind(the, &v);
            const ValueKind kind = objectKind == PELLIUM_XS_FUNCTION ? ValueKind::Function
                                   : objectKind == PELLIUM_XS_ARRAY  ? ValueKind::Array
                                                                     : ValueKind::Object;
            const std::uint32_t id = nextEntryId++;
            entries.emplace(id, Entry{kind, {}, {}, 0, turn});
            MapSet(values, id, v);
            return MakeStored(kind, serial, id);
        }
        default: return MakeUndefined();
    }
}

ScriptRealm::Impl::Entry* ScriptRealm::Impl::Find(jsValue v) {
    // A value from another realm, or one whose entry has been freed, gives nullptr.
    if (!IsStored(KindOf(v)) || RealmSerialOf(v) != serial) return nullptr;
    auto it = entries.find(EntryIdOf(v));
    return it == entries.end() ? nullptr : &it->second;
}

xsSlot ScriptRealm::Impl::Value(jsValue v) {
    xsMachine* the = machine;
    const ValueKind kind = KindOf(v);
    switch (kind) {
        case ValueKind::Number: return xsNumber(NumberOf(v));
        case ValueKind::Boolean: return xsBoolean(BooleanOf(v));
        case ValueKind::Null: return xsNull;
        case ValueKind::Undefined: return xsUndefined;
        case ValueKind::String: {
            // A string reads the same in any realm: take it from the realm that made it.
            for (ScriptRealm* realm : LiveRealms()) {
                // Strings resolve through whichever live realm stored them. Objects resolve only
                // in their own realm.
                if (Entry* e = realm->impl().Find(v)) return XsText(the, e->text);
            }
            return xsUndefined;
        }
        default:
            if (Find(v)) return MapGet(values, EntryIdOf(v));
            return xsUndefined;
    }
}

void ScriptRealm::Impl::Pin(jsValue v) {
    if (Entry* e = Find(v)) ++e->pins;
}

void ScriptRealm::Impl::Unpin(jsValue v) {
    // Unpinning at zero does nothing.
    if (Entry* e = Find(v); e && e->pins > 0) --e->pins;
}

void ScriptRealm::Impl::Forget(std::uint32_t id) {
    auto it = entries.find(id);
    if (it == entries.end()) return;
    // Strings have no Map entry, and without a machine there is no Map to delete from.
    if (it->second.kind != ValueKind::String && machine) {
        Rooted ignored(*this);
        Protected(ignored.slot(), [&](xsMachine* the) {
            MapDelete(values, id);
            return xsUndefined;
        });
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

namespace {

// Called when jobs are queued. Every outermost run drains the queue when it ends, so nothing needs
// posting.
void JobsQueued(void*) {
    // The checkpoint at the end of every run drains them: nothing to post.
}

}  // namespace

ScriptRealm::Impl::Impl(ScriptRealm& realm, RealmOptions opts) : owner(realm), options(opts) {
    // Serials start at 1 and skip 0 on wrapping.
    serial = g_nextSerial++;
    if (g_nextSerial == 0) g_nextSerial = 1;
    PelliumXsOptions xsOptions{kMemoryLimit, JobsQueued, this};
    machine = PelliumXsCreateMachine("pellium", &xsOptions);
    if (!machine) {
        broken = true;
        return;
    }
    xsSetContext(machine, this);
    PelliumXsUseRealmMode(machine, TimeUpHook);
    PelliumXsStartMeter(machine);
    // Each slot is first given a plain object, so all of them hold a valid value even if the setup
    // below fails partway.
    xsSlot* rooted[] = {&values, &wrappers, &listeners, &prelude, &domPrelude, &protos, &mapGet, &mapSet, &mapDelete};
    Rooted made(*this);
    const bool ok = Protected(made.slot(), [&](xsMachine* the) {
        for (xsSlot* slot : rooted) *slot = xsNewObject();
        values = xsNew0(xsGlobal, xsID(const_cast<char*>("Map")));
        wrappers = xsNew0(xsGlobal, xsID(const_cast<char*>("Map")));
        xsSlot proto = xsGet(xsGet(xsGlobal, xsID(const_cast<char*>("Map"))), xsID(const_cast<char*>("prototype")));
        mapGet = xsGet(proto, xsID(const_cast<char*>("get")));
        mapSet = xsGet(proto, xsID(const_cast<char*>("set")));
        mapDelete = xsGet(proto, xsID(const_cast<char*>("delete")));
        // Functions print as a browser prints them, without their source.
        xsSlot functionProto = xsGet(xsGet(xsGlobal, xsID(const_cast<char*>("Function"))), xsID(const_cast<char*>("prototype")));
        xsDefine(functionProto, xsID(const_cast<char*>("toString")), xsNewHostFunction(PelliumXsFunctionToString, 0), xsDontEnum);
        return xsUndefined;
    });
    // The slots are remembered whether or not setup succeeded, so the values made are never
    // collected.
    for (xsSlot* slot : rooted) fxRemember(machine, slot);
    if (!ok) {
        broken = true;
        return;
    }
    InstallGlobals();
}

ScriptRealm::Impl::~Impl() {
    // The order matters. Platform events stop first, then armed timers are killed in the client,
    // then the DOM is torn down, and only then is the machine deleted.
    platform.reset();  // no request or storage event reaches the realm from here on
    for (std::uint32_t id : armedTimers) owner.Client().KillTimer(id);
    TeardownDom();
    if (machine) PelliumXsDeleteMachine(machine);
    machine = nullptr;
}

void ScriptRealm::Impl::InstallGlobals() {
    // The prelude is a function of the host object; what it returns (fire, unhandled, ...)
    // stays for the realm's own calls.
    const std::string source = ToXsText(PreludeSource());
    Rooted result(*this);
    const bool ok = Protected(result.slot(), [&](xsMachine* the) {
        // The prelude script evaluates to a function. It is called with the global object as this
        // and the host functions object as its argument, and its return value becomes prelude.
        xsVars(2);
        PelliumXsRunScript(the, source.data(), source.size(), "pellium:prelude", &xsVar(0));
        xsVar(1) = xsNewObject();
        for (const HostFunction& f : kHostFunctions)
            xsSet(xsVar(1), xsID(const_cast<char*>(f.name)), xsNewHostFunction(f.callback, f.length));
        const xsSlot* args[1] = {&xsVar(1)};
        xsSlot made;
        PelliumXsCall(the, &xsVar(0), &xsGlobal, args, 1, &made);
        return made;
    });
    if (ok) PelliumXsAssign(&prelude, &result.slot());
    else ReportError(result.slot());
}

void ScriptRealm::Impl::InstallNativeBindings() {
    for (std::size_t i = 0; i < NativeBindings().size(); ++i) InstallBinding(*this, i);
}

ScriptRealm::ScriptRealm(ScriptClient& client, dom::Document* document, std::wstring url, RealmOptions options)
    : client_(client), document_(document), url_(std::move(url)), impl_(std::make_unique<Impl>(*this, options)) {
    // The realm is registered before the installs, so FromExecState finds it during them and
    // ImplOf works for native calls.
    LiveRealms().push_back(this);
    impl_->document = document;
    impl_->readyState = document ? L"loading" : L"complete";
    impl_->InstallDom();
    impl_->InstallPlatform();
    impl_->InstallNativeBindings();
}

// The body runs before impl_ is destroyed, so while the Impl is torn down this realm is no longer
// found by FromExecState or LiveRealms.
ScriptRealm::~ScriptRealm() { std::erase(LiveRealms(), this); }

// The handle is the realm's address. FromExecState checks it against the live list, so a handle to
// a destroyed realm gives nullptr.
JScriptHandle ScriptRealm::ExecState() { return reinterpret_cast<JScriptHandle>(this); }

ScriptRealm* ScriptRealm::FromExecState(JScriptHandle es) {
    auto& realms = LiveRealms();
    auto it = std::find(realms.begin(), realms.end(), reinterpret_cast<ScriptRealm*>(es));
    return it == realms.end() ? nullptr : *it;
}

bool ScriptRealm::RunScript(std::wstring_view source, std::wstring_view sourceUrl, int firstLine) {
    Impl::RunScope scope(*impl_, Impl::Turn::New);
    Impl::Rooted result(*impl_);
    const bool ok = impl_->RunProgram(source, sourceUrl, firstLine, result.slot());
    if (!ok) impl_->ReportError(result.slot());
    // A run that timed out counts as failed even if the program returned.
    return ok && !impl_->timedOut;
}

jsValue ScriptRealm::Evaluate(std::wstring_view source) {
    Impl::RunScope scope(*impl_, Impl::Turn::New);
    Impl::Rooted result(*impl_);
    const bool ok = impl_->RunProgram(source, L"", 1, result.slot());
    if (ok) {
        jsValue value = MakeUndefined();
        // Store may call into the Map, so it runs protected. The stored result belongs to this new
        // turn and is swept two turns later unless the program pins it.
        impl_->Protected(result.slot(), [&](xsMachine*) {
            value = impl_->Store(result.slot());
            return result.slot();
        });
        return value;
    }
    impl_->ReportError(result.slot());
    return MakeUndefined();
}

void ScriptRealm::FireTimer(std::uint32_t id) {
    // A timer fires once; an interval is armed again by the prelude.
    if (!impl_->armedTimers.erase(id)) return;
    Impl::RunScope scope(*impl_, Impl::Turn::New);
    Impl::Rooted arg(*impl_);
    impl_->Protected(arg.slot(), [&](xsMachine* the) { return xsNumber(id); });
    // The prelude's fire function receives the id as a number.
    impl_->CallPrelude(false, "fire", &arg.slot(), 1);
}

}  // namespace pellium::script
