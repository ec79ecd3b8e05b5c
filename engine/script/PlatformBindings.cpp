// The natives behind XMLHttpRequest, fetch, Storage, atob/btoa, TextEncoder,
// TextDecoder and crypto (prelude/platform.js builds those interfaces over
// them): thin conversions between script values and the platform services.
// Whatever a standard says to throw is thrown by the prelude; these return
// codes instead, so that the C++ side never has to make a DOMException.
#include "engine/net/Url.h"
#include "engine/platform/Codecs.h"
#include "engine/platform/Origin.h"
#include "engine/platform/Requests.h"
#include "engine/platform/Storage.h"
#include "engine/script/Native.h"
#include "engine/script/Prelude.h"

#include <map>
#include <memory>

namespace pellium::script {

// What a realm keeps for its requests, storage areas and streaming decoders.
struct PlatformState {
    // The realm holds this through a shared_ptr, while request and storage callbacks keep only
    // weak pointers, so callbacks that arrive once the realm has let it go find nothing and
    // return.
    explicit PlatformState(ScriptRealm::Impl& i) : impl(i) {}
    ScriptRealm::Impl& impl;
    std::unique_ptr<platform::LocalStorageArea> local;
    // Set on the first local-storage lookup, so LocalStorage's Open runs at most once per state,
    // even when it gave back no area.
    bool localTried = false;
    std::map<std::uint32_t, platform::TextDecoder> decoders;
    // Decoder ids start at 1 and only count up, which leaves 0 free as CodecDecoder's
    // unknown-label answer.
    std::uint32_t nextDecoder = 1;
};

namespace {

using Impl = ScriptRealm::Impl;

// Wraps the bytes in a script ArrayBuffer of the same length; the cast only meets the XS macro's
// non-const parameter.
xsSlot Bytes(xsMachine* the, std::string_view bytes) {
    return xsArrayBuffer(const_cast<char*>(bytes.data()), static_cast<xsIntegerValue>(bytes.size()));
}

// A string argument as UTF-8, an ArrayBuffer's bytes as they are.
std::string BytesArg(NativeCall& call, int i) {
    xsMachine* the = call.the;
    xsSlot v = call.Arg(i);
    // Only a real ArrayBuffer is read as bytes; anything else goes through ToString and UTF-8, so
    // a thrown conversion leaves the call failed with the encoding of empty text.
    if (xsTypeOf(v) == xsReferenceType && xsIsInstanceOf(v, xsArrayBufferPrototype)) {
        std::string out(static_cast<std::size_t>(xsGetArrayBufferLength(v)), '\0');
        // An empty buffer skips the copy entirely.
        if (!out.empty()) xsGetArrayBufferData(v, 0, out.data(), static_cast<xsIntegerValue>(out.size()));
        return out;
    }
    return platform::EncodeUtf8(call.Text(i));
}

void SetText(xsMachine* the, xsSlot& object, const char* name, std::wstring_view text) {
    xsSlot s = XsText(the, text);
    xsSet(object, xsID(const_cast<char*>(name)), s);
}
void SetNumber(xsMachine* the, xsSlot& object, const char* name, double n) {
    xsSet(object, xsID(const_cast<char*>(name)), xsNumber(n));
}

// A response as the prelude reads it (the body is an ArrayBuffer).
xsSlot ResponseValue(xsMachine* the, const platform::ScriptResponse& r, bool withBody) {
    // Slot 0 holds the object being built and slot 1 each value on its way in, keeping both
    // reachable while XS allocates.
    xsVars(2);
    xsVar(0) = xsNewObject();
    // Both tables are indexed by the integer value of r.type and r.failure, so their order must
    // follow those enums; the empty string at failure index 0 stands for no failure.
    static const char* const kTypes[] = {"basic", "cors", "opaque", "opaqueredirect", "error"};
    static const char* const kFailures[] = {"", "network", "timeout", "abort"};
    xsVar(1) = xsString(const_cast<char*>(kTypes[static_cast<int>(r.type)]));
    xsSet(xsVar(0), xsID(const_cast<char*>("type")), xsVar(1));
    xsVar(1) = xsString(const_cast<char*>(kFailures[static_cast<int>(r.failure)]));
    xsSet(xsVar(0), xsID(const_cast<char*>("failure")), xsVar(1));
    SetText(the, xsVar(0), "error", r.error);
    SetNumber(the, xsVar(0), "status", r.status);
    SetText(the, xsVar(0), "statusText", r.statusText);
    SetText(the, xsVar(0), "url", r.url);
    xsSet(xsVar(0), xsID(const_cast<char*>("redirected")), xsBoolean(r.redirected));
    SetText(the, xsVar(0), "allHeaders", r.AllHeaders());
    // Headers go out flat as [name0, value0, name1, value1, …], keeping repeated names and their
    // order.
    xsVar(1) = xsNewArray(0);
    for (const auto& [name, value] : r.headers) {
        xsCall1(xsVar(1), xsID(const_cast<char*>("push")), XsText(the, name));
        xsCall1(xsVar(1), xsID(const_cast<char*>("push")), XsText(the, value));
    }
    xsSet(xsVar(0), xsID(const_cast<char*>("headers")), xsVar(1));
    SetText(the, xsVar(0), "contentType", r.ContentType());
    // The headers event passes false because no body has arrived yet; done and sync pass true.
    if (withBody) {
        xsVar(1) = Bytes(the, r.body);
        xsSet(xsVar(0), xsID(const_cast<char*>("body")), xsVar(1));
    }
    return xsVar(0);
}

PlatformState& StateOf(NativeCall& call) { return *call.impl.platform; }

// --- requests ---

void NetResolve(NativeCall& call) {
    const std::wstring ref = call.Text(0);
    call.ReturnText(net::ResolveUrl(call.impl.owner.Url(), ref));
}

// The method normalised, or 1 (not a token) or 2 (forbidden).
void NetMethod(NativeCall& call) {
    std::wstring method = call.Text(0);
    // NormalizeMethod works on method itself, so on Ok the normalised form is returned; the
    // prelude tells the numeric codes from a method by type.
    switch (platform::NormalizeMethod(method)) {
        case platform::MethodCheck::Ok: call.ReturnText(method); break;
        case platform::MethodCheck::Invalid: call.ReturnNumber(1); break;
        case platform::MethodCheck::Forbidden: call.ReturnNumber(2); break;
    }
}

// (name, value): 0 fine, 1 not a header name, 2 not a header value, 3 one script may not set.
void NetHeaderCheck(NativeCall& call) {
    const std::wstring name = call.Text(0);
    // The value is normalised before any check, and the name is tested first: a bad name with a
    // bad value answers 1.
    const std::wstring value = platform::NormalizeHeaderValue(call.Text(1));
    if (!platform::IsHeaderName(name)) return call.ReturnNumber(1);
    if (!platform::IsHeaderValue(value)) return call.ReturnNumber(2);
    call.ReturnNumber(platform::IsForbiddenRequestHeader(name, value) ? 3 : 0);
}

// (method, url, headers "name\nvalue\n…", body, bodyType, mode, credentials, redirect, timeoutMs, preflight)
platform::ScriptRequest RequestArgs(NativeCall& call) {
    platform::ScriptRequest r;
    r.method = call.Text(0);
    r.url = call.Text(1);
    const std::wstring headers = call.Text(2);
    // Pairs are cut at newlines. For "A\n1\nB\n2\n" the loop gives (A,1), then (B,2), ending with
    // at at 8. A last value without its newline runs to the end, and a trailing name with no
    // newline after it is dropped.
    std::size_t at = 0;
    while (at < headers.size()) {
        const std::size_t a = headers.find(L'\n', at);
        if (a == std::wstring::npos) break;
        std::size_t b = headers.find(L'\n', a + 1);
        if (b == std::wstring::npos) b = headers.size();
        r.headers.emplace_back(headers.substr(at, a - at), headers.substr(a + 1, b - a - 1));
        at = b + 1;
    }
    // A null or undefined body is not read at all.
    if (!call.IsNullish(3)) r.body = BytesArg(call, 3);
    r.bodyType = call.Text(4);
    // Each of the three modes is taken modulo 3, so 3 means the same as 0 and 4 the same as 1.
    r.mode = static_cast<platform::RequestMode>(static_cast<int>(call.Number(5)) % 3);
    r.credentials = static_cast<platform::Credentials>(static_cast<int>(call.Number(6)) % 3);
    r.redirect = static_cast<platform::RedirectMode>(static_cast<int>(call.Number(7)) % 3);
    const double t = call.Number(8);
    // Only 0 < t < 2^32−1 is kept, truncated (1500.7 gives 1500); NaN, zero, negatives and larger
    // values all give 0.
    r.timeoutMs = t > 0 && t < 4294967295.0 ? static_cast<std::uint32_t>(t) : 0;
    r.forcePreflight = call.Bool(9);
    return r;
}

// Runs prelude.platformEvent(kind, id, value, extra) as a run of its own.
template <class MakeValue>
void Deliver(Impl& impl, const char* kind, double id, MakeValue make, double extra = 0) {
    Impl::RunScope scope(impl, Impl::Turn::New);
    // All four arguments stay rooted across the protected block. Make's result lands in a2, the
    // slot Protected writes, so a throw while building the value leaves the error there instead.
    Impl::Rooted a0(impl), a1(impl), a2(impl), a3(impl);
    const bool ok = impl.Protected(a2.slot(), [&](xsMachine* the) {
        xsSlot k = xsString(const_cast<char*>(kind));
        PelliumXsAssign(&a0.slot(), &k);
        xsSlot i = xsNumber(id);
        PelliumXsAssign(&a1.slot(), &i);
        xsSlot e = xsNumber(extra);
        PelliumXsAssign(&a3.slot(), &e);
        return make(the);
    });
    // On failure the error is reported and the event is not delivered.
    if (!ok) return impl.ReportError(a2.slot());
    const xsSlot args[4] = {a0.slot(), a1.slot(), a2.slot(), a3.slot()};
    impl.CallPrelude(false, "platformEvent", args, 4);
}

void NetStart(NativeCall& call) {
    platform::RequestService* service = call.impl.owner.Client().Requests();
    if (!service) return call.Fail(NativeThrow::TypeError, "this page cannot make requests");
    platform::ScriptRequest request = RequestArgs(call);
    if (call.failed()) return;
    // The callbacks hold the state weakly, so a response arriving after the realm dropped its
    // platform state is ignored.
    std::weak_ptr<PlatformState> weak = call.impl.platform;
    // The id is shared because Start returns it only after the callbacks are made; each callback
    // reads it when it fires.
    auto id = std::make_shared<platform::RequestService::Id>(0);
    platform::RequestCallbacks callbacks;
    callbacks.headers = [weak, id](const platform::ScriptResponse& head) {
        auto state = weak.lock();
        if (!state) return;
        Deliver(state->impl, "headers", *id, [&](xsMachine* the) { return ResponseValue(the, head, false); });
    };
    callbacks.progress = [weak, id](std::uint64_t loaded, std::uint64_t total) {
        auto state = weak.lock();
        if (!state) return;
        // Progress delivers the loaded count as the value and the total as extra.
        Deliver(state->impl, "progress", *id, [&](xsMachine* the) { return xsNumber(static_cast<double>(loaded)); },
                static_cast<double>(total));
    };
    callbacks.done = [weak, id](platform::ScriptResponse response) {
        auto state = weak.lock();
        if (!state) return;
        Deliver(state->impl, "done", *id, [&](xsMachine* the) { return ResponseValue(the, response, true); });
    };
    *id = service->Start(std::move(request), std::move(callbacks));
    // This id is what script later hands to abort to stop the request.
    call.ReturnNumber(*id);
}

void NetSync(NativeCall& call) {
    platform::RequestService* service = call.impl.owner.Client().Requests();
    if (!service) return call.Fail(NativeThrow::TypeError, "this page cannot make requests");
    platform::ScriptRequest request = RequestArgs(call);
    if (call.failed()) return;
    platform::ScriptResponse response;
    {
        Impl::PausedClock paused(call.impl);  // the network's time is not the script's
        response = service->RunSync(std::move(request));
    }
    // The pause ended with the block above, so building the script values runs on the script's
    // clock again.
    xsMachine* the = call.the;
    call.Return(ResponseValue(the, response, true));
}

void NetAbort(NativeCall& call) {
    platform::RequestService* service = call.impl.owner.Client().Requests();
    const double id = call.Number(0);
    // Ids at or below zero, and NaN, are ignored, as is every id when the page has no request
    // service.
    if (service && id > 0) service->Abort(static_cast<platform::RequestService::Id>(id));
}

// (body ArrayBuffer, content type): the text as responseText and text() give it.
void NetDecode(NativeCall& call) {
    const std::string bytes = BytesArg(call, 0);
    call.ReturnText(platform::DecodeResponseText(bytes, call.Text(1)));
}

// --- storage: (kind 0 local, 1 session, ...) ---

platform::StorageArea* Area(NativeCall& call, int kind) {
    // Storage is keyed by the page's origin; an empty or "null" origin gets no area of either
    // kind.
    const std::wstring origin = platform::OriginOf(call.impl.owner.Url());
    if (origin.empty() || origin == L"null") return nullptr;
    // Kind 1 picks session storage from the client; any other kind falls to local storage.
    if (kind == 1) {
        platform::SessionStorage* session = call.impl.owner.Client().SessionStore();
        return session ? &session->For(origin) : nullptr;
    }
    PlatformState& state = StateOf(call);
    if (!state.localTried) {
        state.localTried = true;
        std::weak_ptr<PlatformState> weak = call.impl.platform;
        ScriptClient* client = &call.impl.owner.Client();
        // The listener keeps the client by raw pointer and the state weakly; a change posted after
        // the realm is gone finds no state and is dropped.
        auto listener = [weak, client](const platform::StorageChange& change) {
            // Heard inside another page's script: the event waits for a task of this page.
            client->PostTask([weak, change] {
                auto state = weak.lock();
                if (!state) return;
                Deliver(state->impl, "storage", 0, [&](xsMachine* the) {
                    xsVars(2);
                    xsVar(0) = xsNewArray(0);
                    // The event value is [key, oldValue, newValue, url], with each absent part
                    // pushed as null.
                    const std::optional<std::wstring>* parts[3] = {&change.key, &change.oldValue, &change.newValue};
                    for (const auto* part : parts) {
                        if (*part) xsVar(1) = XsText(the, **part);
                        else xsVar(1) = xsNull;
                        xsCall1(xsVar(0), xsID(const_cast<char*>("push")), xsVar(1));
                    }
                    xsCall1(xsVar(0), xsID(const_cast<char*>("push")), XsText(the, change.url));
                    return xsVar(0);
                });
            });
        };
        // Local-store warnings go to the console with the page URL as it was when the area was
        // opened.
        auto console = [client, url = call.impl.owner.Url()](const std::wstring& message) {
            client->OnConsoleMessage(WKE_MESSAGE_LEVEL_WARNING, message, url, 0);
        };
        // If Open yields null, localTried keeps it from being tried again, and every later local
        // call sees no area.
        state.local = platform::LocalStorage::Instance().Open(origin, call.impl.owner.Url(), listener, console);
    }
    return state.local.get();
}

// Whether the page may have this storage (an opaque origin may not: SecurityError).
void StoreAvailable(NativeCall& call) { call.ReturnBool(Area(call, static_cast<int>(call.Number(0))) != nullptr); }

void StoreLength(NativeCall& call) {
    platform::StorageArea* area = Area(call, static_cast<int>(call.Number(0)));
    // With no area, the length reads 0.
    call.ReturnNumber(area ? static_cast<double>(area->Length()) : 0);
}

void StoreKey(NativeCall& call) {
    platform::StorageArea* area = Area(call, static_cast<int>(call.Number(0)));
    const double index = call.Number(1);
    std::optional<std::wstring> key;
    // Indexes outside [0, 2^32), and NaN, skip the lookup and give null; a fraction is truncated,
    // so 1.5 reads key 1.
    if (area && index >= 0 && index < 4294967296.0) key = area->Key(static_cast<std::size_t>(index));
    if (key) call.ReturnText(*key);
    else call.ReturnNull();
}

void StoreGet(NativeCall& call) {
    platform::StorageArea* area = Area(call, static_cast<int>(call.Number(0)));
    const std::wstring key = call.Text(1);
    std::optional<std::wstring> value;
    // When a conversion threw, the store is not read with the empty key; null is returned and the
    // kept exception follows.
    if (area && !call.failed()) value = area->GetItem(key);
    if (value) call.ReturnText(*value);
    else call.ReturnNull();
}

// True when set; false when the origin's quota would be passed.
void StoreSet(NativeCall& call) {
    platform::StorageArea* area = Area(call, static_cast<int>(call.Number(0)));
    const std::wstring key = call.Text(1);
    const std::wstring value = call.Text(2);
    // Without an area, or after a thrown conversion, no value is returned and the store is
    // untouched.
    if (!area || call.failed()) return;
    call.ReturnBool(area->SetItem(key, value) == platform::StorageResult::Ok);
}

void StoreRemove(NativeCall& call) {
    platform::StorageArea* area = Area(call, static_cast<int>(call.Number(0)));
    const std::wstring key = call.Text(1);
    // The removal is skipped when there is no area or the key's conversion threw.
    if (area && !call.failed()) area->RemoveItem(key);
}

void StoreClear(NativeCall& call) {
    if (platform::StorageArea* area = Area(call, static_cast<int>(call.Number(0)))) area->Clear();
}

// --- codecs ---

void CodecBtoa(NativeCall& call) {
    // An empty result comes back as null, for the prelude to turn into its own error.
    const auto out = platform::Btoa(call.Text(0));
    if (out) call.ReturnText(*out);
    else call.ReturnNull();
}

void CodecAtob(NativeCall& call) {
    // The same holds for input that Atob rejects.
    const auto out = platform::Atob(call.Text(0));
    if (out) call.ReturnText(*out);
    else call.ReturnNull();
}

void CodecEncode(NativeCall& call) {
    const std::string bytes = platform::EncodeUtf8(call.Text(0));
    // A thrown ToString leaves the call failed, and then no buffer is made.
    if (call.failed()) return;
    xsMachine* the = call.the;
    call.Return(Bytes(the, bytes));
}

// (text, capacity) → [read, ArrayBuffer of what was written]
void CodecEncodeInto(NativeCall& call) {
    const std::wstring text = call.Text(0);
    const double capacity = call.Number(1);
    if (call.failed()) return;
    std::string out;
    const auto result = platform::EncodeUtf8Into(
        text, capacity > 0 ? static_cast<std::size_t>(std::min(capacity, 4294967295.0)) : 0, out);
    xsMachine* the = call.the;
    // The [read, buffer] pair is built straight into the call's result; the buffer holds only what
    // fit in the capacity.
    xsResult = xsNewArray(0);
    xsCall1(xsResult, xsID(const_cast<char*>("push")), xsNumber(static_cast<double>(result.read)));
    xsCall1(xsResult, xsID(const_cast<char*>("push")), Bytes(the, out));
}

void CodecEncodingFor(NativeCall& call) { call.ReturnText(platform::EncodingForLabel(call.Text(0))); }

// (label, fatal, ignoreBom) → a decoder id, or 0 for an unknown label.
void CodecDecoder(NativeCall& call) {
    const std::wstring label = call.Text(0);
    platform::TextDecoder decoder;
    // A thrown label conversion answers 0, as an unknown label does; the kept exception is still
    // thrown afterwards.
    if (call.failed() || !decoder.Init(label, call.Bool(1), call.Bool(2))) return call.ReturnNumber(0);
    PlatformState& state = StateOf(call);
    const std::uint32_t id = state.nextDecoder++;
    state.decoders.emplace(id, std::move(decoder));
    call.ReturnNumber(id);
}

// (id, bytes, stream) → the text, or null on malformed input in fatal mode.
void CodecDecode(NativeCall& call) {
    PlatformState& state = StateOf(call);
    const auto found = state.decoders.find(static_cast<std::uint32_t>(call.Number(0)));
    // An id that was never made, or was already dropped, is a TypeError.
    if (found == state.decoders.end()) return call.Fail(NativeThrow::TypeError, "Illegal invocation");
    const std::string bytes = BytesArg(call, 1);
    if (call.failed()) return;
    // The decoder stored in the map is the one used, so what it carries between streaming calls
    // stays with that id.
    const auto text = found->second.Decode(bytes, call.Bool(2));
    if (text) call.ReturnText(*text);
    else call.ReturnNull();
}

// Erasing an unknown id does nothing.
void CodecDropDecoder(NativeCall& call) { StateOf(call).decoders.erase(static_cast<std::uint32_t>(call.Number(0))); }

void CodecRandom(NativeCall& call) {
    const double n = call.Number(0);
    // The negated test also turns NaN away: anything outside [0, kMaxRandomBytes] gives null, and
    // 3.7 asks for 3 bytes.
    if (!(n >= 0 && n <= static_cast<double>(platform::kMaxRandomBytes))) return call.ReturnNull();
    std::string bytes(static_cast<std::size_t>(n), '\0');
    // Zero bytes skip the generator and return an empty buffer; a generator failure becomes an
    // OperationError.
    if (!bytes.empty() && !platform::RandomBytes(bytes.data(), bytes.size()))
        return call.Fail(NativeThrow::Named, "The system's random generator failed", "OperationError");
    xsMachine* the = call.the;
    call.Return(Bytes(the, bytes));
}

void CodecUuid(NativeCall& call) { call.ReturnText(platform::RandomUuid()); }

struct PlatformFunction {
    const char* name;
    xsCallback callback;
    int length;
};
// Each entry gives a name, the native wrapped by Native<> and the function's length; "decode"
// appears twice, and InstallPlatform sorts the two onto different objects.
const PlatformFunction kPlatformFunctions[] = {
    {"resolve", Native<NetResolve>, 1},
    {"method", Native<NetMethod>, 1},
    {"headerCheck", Native<NetHeaderCheck>, 2},
    {"start", Native<NetStart>, 10},
    {"sync", Native<NetSync>, 10},
    {"abort", Native<NetAbort>, 1},
    {"decode", Native<NetDecode>, 2},
    {"storeAvailable", Native<StoreAvailable>, 1},
    {"storeLength", Native<StoreLength>, 1},
    {"storeKey", Native<StoreKey>, 2},
    {"storeGet", Native<StoreGet>, 2},
    {"storeSet", Native<StoreSet>, 3},
    {"storeRemove", Native<StoreRemove>, 2},
    {"storeClear", Native<StoreClear>, 1},
    {"btoa", Native<CodecBtoa>, 1},
    {"atob", Native<CodecAtob>, 1},
    {"encode", Native<CodecEncode>, 1},
    {"encodeInto", Native<CodecEncodeInto>, 2},
    {"encodingFor", Native<CodecEncodingFor>, 1},
    {"decoder", Native<CodecDecoder>, 3},
    {"decode", Native<CodecDecode>, 3},
    {"dropDecoder", Native<CodecDropDecoder>, 1},
    {"random", Native<CodecRandom>, 1},
    {"uuid", Native<CodecUuid>, 0},
};

}  // namespace

void ScriptRealm::Impl::InstallPlatform() {
    // The state is made before the broken check, so platform is set even when nothing else is
    // installed.
    platform = std::make_shared<PlatformState>(*this);
    if (broken) return;
    const std::string source = ToXsText(PlatformPreludeSource());
    Rooted result(*this);
    // The prelude source evaluates to a function, which is called with the global as this and two
    // objects: the request and storage natives first, the codec natives second.
    const bool ok = Protected(result.slot(), [&](xsMachine* the) {
        xsVars(4);
        PelliumXsRunScript(the, source.data(), source.size(), "pellium:platform", &xsVar(0));
        xsVar(1) = xsNewObject();
        xsVar(2) = xsNewObject();
        for (const PlatformFunction& f : kPlatformFunctions) {
            // The codec's decode and the requests' decode share a name: codecs go on their own object.
            const bool codec = f.callback == Native<CodecDecode> || f.callback == Native<CodecDecoder> ||
                               f.callback == Native<CodecDropDecoder>;
            xsSet(codec ? xsVar(2) : xsVar(1), xsID(const_cast<char*>(f.name)),
                  xsNewHostFunction(f.callback, f.length));
        }
        const xsSlot* args[2] = {&xsVar(1), &xsVar(2)};
        // The call's return value, in slot 3, is the object platformEvent is read from, then
        // stored on prelude under the name Deliver calls.
        PelliumXsCall(the, &xsVar(0), &xsGlobal, args, 2, &xsVar(3));
        // The prelude's entry for the engine's tasks, beside the window prelude's own.
        xsSlot event = xsGet(xsVar(3), xsID(const_cast<char*>("platformEvent")));
        xsSet(prelude, xsID(const_cast<char*>("platformEvent")), event);
        return xsUndefined;
    });
    // A failure anywhere in setup is reported rather than thrown to the caller.
    if (!ok) ReportError(result.slot());
}

}  // namespace pellium::script
