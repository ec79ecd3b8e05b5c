// The realm's inside, shared by the files of this folder: the XS machine, the
// run scope with its time limit, the value store and text conversion.
//
// XS throws with longjmp. Every entry from C++ into the machine goes through
// Protected (a host frame with a try), and whatever runs inside it keeps no
// object with a destructor across a call that can throw; native functions do
// their C++ work in a frame of its own and throw only once it has returned.
#pragma once

#include "engine/dom/Event.h"
#include "engine/dom/Node.h"
#include "engine/script/JsValue.h"
#include "engine/script/ScriptRealm.h"

#include "PelliumXs.h"

#include <windows.h>

#include <deque>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

namespace pellium::script {

struct PlatformState;  // PlatformBindings.cpp

// UTF-16 to XS's internal form (CESU-8): each code unit on its own (surrogates
// included), so script sees the same string length as the page's text; U+0000
// in two bytes, as XS keeps it.
std::string ToXsText(std::wstring_view text);
// XS's bytes back to UTF-16; bytes that decode to nothing become U+FFFD.
std::wstring FromXsText(const char* bytes, std::size_t length);

// In a host frame: a script string of the text (throws only when memory is out).
xsSlot XsText(xsMachine* the, std::wstring_view text);
// The string value as UTF-16, without coercion (empty for a non-string). Never throws.
std::wstring TextOf(xsMachine* the, const xsSlot& value);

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
    xsMachine* machine = nullptr;
    RealmOptions options;
    std::uint16_t serial = 0;
    bool broken = false;  // the machine could not be made: nothing runs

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
    bool memoryStopped = false;  // the last protected call was stopped past its catch clauses for memory
    bool TimeIsUp();

    // Slots the collector sees, used as a stack: each Rooted takes one for its life.
    std::deque<xsSlot> roots;
    std::size_t rootTop = 0;
    class Rooted {
    public:
        explicit Rooted(Impl& impl);
        ~Rooted() { --impl_.rootTop; }
        Rooted(const Rooted&) = delete;
        Rooted& operator=(const Rooted&) = delete;
        xsSlot& slot() { return *slot_; }
        operator xsSlot&() { return *slot_; }

    private:
        Impl& impl_;
        xsSlot* slot_;
    };

    // Runs f(the), which returns a value, in a host frame with a try. On success
    // the value is in `out` and true returns; on failure the exception is.
    template <class F>
    bool Protected(xsSlot& out, F&& f) {
        if (broken) return false;
        auto thunk = [](xsMachine* the, void* data, xsSlot* result) {
            xsSlot value = (*static_cast<std::remove_reference_t<F>*>(data))(the);
            PelliumXsAssign(result, &value);
        };
        return RunProtected(thunk, &f, &out);
    }
    bool RunProtected(void (*body)(xsMachine*, void*, xsSlot*), void* data, xsSlot* out);
    // Runs f(the), which returns one value, as a run of its own (time limit,
    // errors to the console) and stores the value; undefined when it threw.
    template <class F>
    jsValue Compute(F&& f) {
        RunScope scope(*this, Turn::Same);
        Rooted result(*this);
        if (Protected(result.slot(), std::forward<F>(f))) return Store(result.slot());
        ReportError(result.slot());
        return MakeUndefined();
    }
    // Sends the error to the console and the page's error event.
    void ReportError(xsSlot& error);
    // Sends the time-limit notice once per run that passed it.
    void ReportTimeout();
    // Compiles and runs `source` in the global scope; `out` gets the completion
    // value (or the error). True on success.
    bool RunProgram(std::wstring_view source, std::wstring_view sourceUrl, int firstLine, xsSlot& out);
    // The microtask checkpoint: promise jobs (queueMicrotask's among them), then
    // the rejections left unhandled.
    void Microtasks();
    // Calls prelude.name(args...) (dom: the DOM prelude's) protected; errors to the console.
    bool CallPrelude(bool dom, const char* name, const xsSlot* args, int count, xsSlot* out = nullptr,
                     bool report = true);
    // In a host frame: the stores are Maps (keys the ids), which stay cheap at any size.
    void MapSet(xsSlot& map, double key, const xsSlot& value);
    xsSlot MapGet(xsSlot& map, double key);
    void MapDelete(xsSlot& map, double key);

    // Roots held for the realm's life: the stored values, the wrappers kept while
    // their node is in the document, listener functions by handle, the preludes.
    xsSlot values{}, wrappers{}, listeners{}, prelude{}, domPrelude{}, protos{}, mapGet{}, mapSet{}, mapDelete{};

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

    // In a host frame: the value as a jsValue; stores strings and objects.
    jsValue Store(const xsSlot& value);
    // In a host frame: the script value of a jsValue; undefined for a value of
    // another realm or one already released.
    xsSlot Value(jsValue v);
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

    // Proxies made by wkeJSObject / wkeJSFunction and their records, until collected.
    std::unordered_map<void*, wkeJSData*> hostObjects;
    // The program's bound native functions by function instance: the binding index times 4 plus the kind.
    std::unordered_map<void*, int> nativeMagic;

    // --- the document (DomBindings.cpp) ---
    dom::RefPtr<dom::Document> document;  // held for the realm's life
    // Nodes whose wrapper `wrappers` keeps, by the wrapper's key. A wrapper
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
    // Listener handles let go while the collector ran: forgotten at the next run's end.
    std::vector<dom::ListenerHandle> releasedListeners;
    // In a host frame: the node's wrapper, made on first use; null for no node.
    xsSlot NodeValue(dom::Node* node);
    // The node behind a wrapper; null for anything else. Never throws.
    static dom::Node* NodeOf(const xsSlot& value);
    // Lets go of wrappers of nodes that left the document: script may still hold them, the stash does not.
    void PruneWrappers();
    // Dispatches `event` at target (null: window) with window in the path; the
    // script event object is at `eventObject`. False when the default was prevented.
    bool Dispatch(dom::Node* target, dom::Event& event, xsSlot& eventObject);
    // A dispatch of a fresh event made from input or the load cycle, as a run of its own.
    bool DispatchFromHost(dom::Node* target, dom::Event& event);
    void RunStarted();
    void RunEnded();
    // The error event at window for an uncaught error, with window.onerror's
    // five arguments. XS gives no column: it is 0.
    void DispatchErrorEvent(xsSlot& error, const std::wstring& message, const std::wstring& url, int line);

    void InstallGlobals();
    void InstallNativeBindings();
    // Requests, storage and codecs (PlatformBindings.cpp, prelude/platform.js).
    std::shared_ptr<PlatformState> platform;
    void InstallPlatform();
};

}  // namespace pellium::script
