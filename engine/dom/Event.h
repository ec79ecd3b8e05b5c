// Events: listener storage on every node and the dispatch path (capture,
// target, bubble). Listeners are opaque handles: the script stage keeps the
// function each handle stands for and is called back through an invoker, so
// the tree knows nothing of the script engine.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace pellium::dom {

class Node;

// Chosen by whoever adds the listener (the script stage); equal handles are the same listener.
using ListenerHandle = std::uint64_t;
// Told when a listener is dropped for good, so its owner can free what the handle stands for.
using ListenerRelease = std::function<void(ListenerHandle)>;

enum class EventPhase : std::uint8_t { None = 0, Capturing = 1, AtTarget = 2, Bubbling = 3 };

struct Event {
    std::wstring type;
    bool bubbles = false;
    bool cancelable = false;

    // Set during dispatch.
    EventPhase phase = EventPhase::None;
    Node* target = nullptr;
    Node* currentTarget = nullptr;
    bool stopPropagation = false;
    bool stopImmediatePropagation = false;  // script sets stopPropagation with it, as the DOM does
    bool defaultPrevented = false;

    // Pointer and key details for mouse and keyboard events (client coordinates in CSS pixels).
    double clientX = 0, clientY = 0;
    int button = 0;      // 0 left, 1 middle, 2 right
    int buttons = 0;
    int keyCode = 0;     // virtual-key code
    std::wstring key;    // the key's DOM name or its character
    bool ctrlKey = false, shiftKey = false, altKey = false, metaKey = false;
    Node* relatedTarget = nullptr;  // mouseover/mouseout: the element the pointer came from or went to

    void preventDefault() { if (cancelable) defaultPrevented = true; }
};

// Calls the function a handle stands for. Exceptions must not leave it: the
// script stage reports them (console) and returns.
using ListenerInvoker = std::function<void(ListenerHandle, Event&)>;

class EventTargetData {
public:
    struct Listener {
        std::wstring type;
        ListenerHandle handle = 0;
        bool capture = false;
        bool once = false;
    };

    // Adds unless the same (type, handle, capture) is there already; true when added.
    bool add(const std::wstring& type, ListenerHandle handle, bool capture, bool once = false);
    // Removes the (type, handle, capture) listener; true when there was one. The caller reports the release.
    bool remove(const std::wstring& type, ListenerHandle handle, bool capture);
    bool has(const std::wstring& type) const;
    bool empty() const { return listeners_.empty(); }
    const std::vector<Listener>& listeners() const { return listeners_; }
    // Takes every listener out (a node going away); returns their handles.
    std::vector<ListenerHandle> takeAll();

private:
    std::vector<Listener> listeners_;
};

// addEventListener / removeEventListener as script calls them; removal reports the
// handle to the document's listener release when nothing else holds it.
bool addEventListener(Node& node, const std::wstring& type, ListenerHandle handle, bool capture, bool once = false);
bool removeEventListener(Node& node, const std::wstring& type, ListenerHandle handle, bool capture);

// Dispatches to `target`: capture from the root down, the target, then bubbling up
// when the event bubbles. The path is fixed before the first listener runs, and its
// nodes are kept alive, so listeners may change the tree. Returns false when a
// listener called preventDefault().
bool dispatchEvent(Node& target, Event& event, const ListenerInvoker& invoke);

}  // namespace pellium::dom
