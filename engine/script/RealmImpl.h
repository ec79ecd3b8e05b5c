// The realm's inside, shared by the files of this folder: the Duktape heap, the
// run scope with its time limit, the value store and text conversion.
#pragma once

#include "engine/dom/Event.h"
#include "engine/dom/Node.h"
#include "engine/script/JsValue.h"
#include "engine/script/ScriptRealm.h"

#include "PelliumDuktape.h"

#include <windows.h>

#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

namespace pellium::script {

// UTF-16 to Duktape's internal form: each code unit on its own (surrogates
// included), so script sees the same string length as the page's text.
std::string ToDukText(std::wstring_view text);
// Duktape's bytes back to UTF-16; bytes that decode to nothing become U+FFFD.
std::wstring FromDukText(const char* bytes, std::size_t length);

void PushText(duk_context* ctx, std::wstring_view text);
// The string at idx as UTF-16, without coercion (empty for a non-string).
std::wstring GetText(duk_context* ctx, duk_idx_t idx);
// ToString of the value at idx; may run script, so only inside a protected call.
std::wstring ToText(duk_context* ctx, duk_idx_t idx);

// Narrow text where the engine takes it: names in the system code page, script text in UTF-8.
std::wstring FromAnsi(const char* text);
std::wstring FromUtf8(const char* text);
std::string ToUtf8(std::wstring_view text);
std::string ToAnsi(std::wstring_view text);

class ScriptRealm::Impl {
public:
    Impl(ScriptRealm& owner, RealmOptions options);
    ~Impl();
    Impl(const Impl&) = delete;
    Impl& operator=(const Impl&) = delete;

    ScriptRealm& owner;
    duk_context* ctx = nullptr;
    RealmOptions options;
    std::uint16_t serial = 0;
    bool broken = false;  // a fatal heap error happened: nothing runs any more

    // --- runs and the time limit ---
    // Entered around everything that runs script; the outermost scope sets the
    // deadline. A page's own run (a script, an event, a timer, wkeRunJSW) also
    // begins a turn, which sweeps the value store; the program's value entries
    // do not, so the values it holds stay while it works with them.
    enum class Turn { Same, New };
    class RunScope {
    public:
        RunScope(Impl& impl, Turn turn);
        ~RunScope();
        RunScope(const RunScope&) = delete;
        RunScope& operator=(const RunScope&) = delete;
        bool outermost() const { return outermost_; }

    private:
        Impl& impl_;
        bool outermost_;
    };
    // Time spent inside (dialogs, the program's native functions) does not count against the limit.
    class PausedClock {
    public:
        explicit PausedClock(Impl& impl) : impl_(impl), start_(GetTickCount64()) {}
        ~PausedClock() { impl_.deadline += GetTickCount64() - start_; }
        PausedClock(const PausedClock&) = delete;
        PausedClock& operator=(const PausedClock&) = delete;

    private:
        Impl& impl_;
        ULONGLONG start_;
    };
    int depth = 0;
    std::uint64_t turn = 0;
    ULONGLONG deadline = 0;
    bool timedOut = false;  // the current run passed its deadline
    bool TimeIsUp();

    // Runs f(ctx), which pushes one value, in a protected call. On success the
    // value is on top and true returns; on failure the error is on top. Either
    // way the caller pops one value.
    template <class F>
    bool Protected(F&& f) {
        if (broken) {
            duk_push_undefined(ctx);
            return false;
        }
        auto thunk = [](duk_context* c, void* udata) -> duk_ret_t {
            (*static_cast<std::remove_reference_t<F>*>(udata))(c);
            return 1;
        };
        try {
            return duk_safe_call(ctx, thunk, &f, 0, 1) == DUK_EXEC_SUCCESS;
        } catch (const std::exception&) {
            // Only a fatal heap error reaches here; the heap is unusable from now on.
            broken = true;
            return false;
        }
    }
    // Runs f(ctx), which pushes one value, as a run of its own (time limit,
    // errors to the console) and stores the value; undefined when it threw.
    template <class F>
    jsValue Compute(F&& f) {
        RunScope scope(*this, Turn::Same);
        jsValue result = MakeUndefined();
        if (Protected(std::forward<F>(f)))
            result = Store(-1);
        else
            ReportError(-1);
        duk_pop(ctx);
        return result;
    }
    // Sends the error on top of the stack to the console (does not pop it).
    void ReportError(duk_idx_t idx);
    // Sends the time-limit notice once per run that passed it.
    void ReportTimeout();
    // Compiles and runs `source` in the global scope; leaves the completion value
    // (or the error) on top. True on success.
    bool RunProgram(std::wstring_view source, std::wstring_view sourceUrl, int firstLine);
    // Runs the prelude's queued reactions (promises, queueMicrotask) at the end of a run.
    void Microtasks();

    // --- the value store ---
    struct Entry {
        ValueKind kind;
        std::wstring text;    // strings
        std::string narrow;   // the last narrow rendering handed out
        std::uint32_t pins = 0;
        std::uint64_t turn = 0;
    };
    std::unordered_map<std::uint32_t, Entry> entries;
    std::uint32_t nextEntryId = 1;
    std::wstring tempText;    // wkeJSToTempStringW of a value that is not a stored string
    std::string tempNarrow;

    // The value at idx as a jsValue; stores strings and objects. Never throws.
    jsValue Store(duk_idx_t idx);
    // Pushes a jsValue; undefined for a value of another realm or one already released.
    void Push(jsValue v);
    Entry* Find(jsValue v);
    void Pin(jsValue v);
    void Unpin(jsValue v);
    // Frees what a native call made for itself (ids from firstId on) unless pinned.
    void ReleaseSince(std::uint32_t firstId);
    void Sweep();
    void Forget(std::uint32_t id);

    // --- native calls from script into the program ---
    struct NativeFrame {
        std::vector<jsValue> args;
    };
    std::vector<NativeFrame> frames;

    // --- timers ---
    std::set<std::uint32_t> armedTimers;  // ids armed through the client and not yet fired or killed

    // Proxies made by wkeJSObject / wkeJSFunction and their records, until finalized.
    std::unordered_map<void*, wkeJSData*> hostObjects;

    // --- the document (DomBindings.cpp) ---
    dom::RefPtr<dom::Document> document;  // held for the realm's life
    // Nodes whose wrapper the stash keeps, by the wrapper's stash key. A wrapper
    // holds its node; the node's script slot names its wrapper without holding it.
    std::unordered_map<dom::Node*, std::uint32_t> wrapped;
    std::uint32_t nextWrapperKey = 1;
    dom::EventTargetData windowEvents;  // window is no node: its listeners live here
    dom::ListenerHandle nextListener = 1;
    bool tearingDown = false;
    int dispatchDepth = 0;
    static constexpr int kMaxDispatchDepth = 32;
    // What the document looked like when the current run began: title and content changes are told after it.
    std::wstring titleAtStart;
    std::uint64_t mutationsAtStart = 0;
    // The load cycle as script sees it.
    std::wstring readyState;
    dom::RefPtr<dom::Element> currentScript;
    std::vector<dom::RefPtr<dom::Element>> asyncCleared;  // script elements given `async = false`
    bool reportingError = false;  // an error listener's own error goes to the console only

    void InstallDom();
    void TeardownDom();
    // Pushes the node's wrapper, made on first use; null for no node.
    void PushNode(dom::Node* node);
    // The node behind the wrapper at idx; null for anything else.
    dom::Node* NodeAt(duk_idx_t idx);
    // Lets go of wrappers of nodes that left the document: script may still hold them, the stash does not.
    void PruneWrappers();
    // Dispatches `event` at target (null: window) with window in the path; the
    // script event object is at `eventObject`. False when the default was prevented.
    bool Dispatch(dom::Node* target, dom::Event& event, duk_idx_t eventObject);
    // A dispatch of a fresh event made from input or the load cycle, as a run of its own.
    bool DispatchFromHost(dom::Node* target, dom::Event& event);
    void RunStarted();
    void RunEnded();
    // The error event at window for an uncaught error (the value at idx), with
    // window.onerror's five arguments. Duktape gives no column: it is 0.
    void DispatchErrorEvent(duk_idx_t idx, const std::wstring& message, const std::wstring& url, int line);

    void InstallGlobals();
    void InstallNativeBindings();
};

}  // namespace pellium::script
