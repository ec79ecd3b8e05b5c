// One page's script world: an XS machine with the page's global object
// (window, document, location, console, timers, dialogs) and the store behind
// the jsValues the program holds.
//
// The view creates a realm for each document it shows and destroys it before
// the document goes. Everything happens on the user-interface thread. Every
// run (a script element, wkeRunJSW, an event, a timer, a native call from the
// program) is held to the realm's time limit; a run that exceeds it is stopped
// and the console is told.
//
// Values the program receives (jsValue) stay valid until the realm has begun
// two more runs from outside, or while pinned by wkeJSAddRef; values made for a
// native call's arguments live until that call returns.
#pragma once

#include "engine/script/ScriptClient.h"
#include "wke/WkeTypes.h"

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace pellium::dom {
class Document;
class Node;
class Element;
}  // namespace pellium::dom

namespace pellium::script {

struct RealmOptions {
    // Longest time one run may take. Time spent in dialogs and in the
    // program's native functions does not count.
    std::uint32_t timeLimitMs = 5000;
};

// Input details of a DOM mouse event, in the page's CSS pixels.
struct MouseEventInit {
    int clientX = 0;
    int clientY = 0;
    int button = 0;   // 0 left, 1 middle, 2 right
    int buttons = 0;  // bit 0 left, bit 1 right, bit 2 middle
    bool ctrlKey = false;
    bool shiftKey = false;
    bool altKey = false;
    dom::Element* relatedTarget = nullptr;  // mouseover/mouseout: the element left or entered
};

struct KeyEventInit {
    int keyCode = 0;       // the virtual-key code (event.keyCode / which)
    std::wstring key;      // event.key: the character, or a name such as "Enter"
    bool ctrlKey = false;
    bool shiftKey = false;
    bool altKey = false;
};

class ScriptRealm {
public:
    // `document` may be null: a realm without a page still evaluates script.
    // `url` is the document's address (location.href).
    ScriptRealm(ScriptClient& client, dom::Document* document, std::wstring url, RealmOptions options = {});
    ~ScriptRealm();
    ScriptRealm(const ScriptRealm&) = delete;
    ScriptRealm& operator=(const ScriptRealm&) = delete;

    // The execution state the program sees (wkeGlobalExec, native calls).
    JScriptHandle ExecState();
    // The realm behind a state; null for a state that is no realm's (or no longer).
    static ScriptRealm* FromExecState(JScriptHandle es);

    ScriptClient& Client() { return client_; }
    dom::Document* Document() const { return document_; }
    const std::wstring& Url() const { return url_; }

    // Runs a script element's text (or an external script) as a program in the
    // global scope. Errors go to the console; false when it threw or was stopped.
    bool RunScript(std::wstring_view source, std::wstring_view sourceUrl, int firstLine = 1);
    // wkeRunJSW: evaluates in the global scope and returns the completion value;
    // undefined when it threw (the error goes to the console).
    jsValue Evaluate(std::wstring_view source);

    // Events from input and the load cycle. Each returns false when a listener
    // called preventDefault().
    bool DispatchMouseEvent(dom::Element& target, std::wstring_view type, const MouseEventInit& init);
    bool DispatchKeyEvent(dom::Element& target, std::wstring_view type, const KeyEventInit& init);
    // A plain event (input, change, focus, ...): `bubbles` as the event type has it.
    bool DispatchEvent(dom::Node& target, std::wstring_view type, bool bubbles, bool cancelable);
    // DOMContentLoaded at the document (bubbling to window), after the parser is done.
    void DocumentLoaded();
    // load at window, after the page's resources.
    void WindowLoaded();

    // document.readyState; a change fires readystatechange at the document.
    void SetReadyState(std::wstring_view state);
    // document.currentScript while a script element runs; null otherwise.
    void SetCurrentScript(dom::Element* script);
    dom::Element* CurrentScript() const;
    // Whether script set `async = false` on a script element it made (which then
    // runs in insertion order instead of when it arrives).
    bool AsyncCleared(const dom::Element& script) const;

    // A timer armed through ScriptClient::SetTimer is due.
    void FireTimer(std::uint32_t id);

    // --- the value store and script access, for the wkeJS* entries ---
    class Impl;
    Impl& impl() { return *impl_; }

private:
    ScriptClient& client_;
    dom::Document* document_;  // not owned: the view keeps it alive longer than the realm
    std::wstring url_;
    std::unique_ptr<Impl> impl_;
};

}  // namespace pellium::script
