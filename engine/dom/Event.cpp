#include "engine/dom/Event.h"

#include "engine/dom/Node.h"

#include <algorithm>

namespace pellium::dom {

bool EventTargetData::add(const std::wstring& type, ListenerHandle handle, bool capture, bool once) {
    for (const Listener& l : listeners_)
        if (l.type == type && l.handle == handle && l.capture == capture) return false;
    listeners_.push_back({type, handle, capture, once});
    return true;
}

bool EventTargetData::remove(const std::wstring& type, ListenerHandle handle, bool capture) {
    const auto it = std::find_if(listeners_.begin(), listeners_.end(), [&](const Listener& l) {
        return l.type == type && l.handle == handle && l.capture == capture;
    });
    if (it == listeners_.end()) return false;
    listeners_.erase(it);
    return true;
}

bool EventTargetData::has(const std::wstring& type) const {
    return std::any_of(listeners_.begin(), listeners_.end(), [&](const Listener& l) { return l.type == type; });
}

std::vector<ListenerHandle> EventTargetData::takeAll() {
    std::vector<ListenerHandle> out;
    out.reserve(listeners_.size());
    for (const Listener& l : listeners_) out.push_back(l.handle);
    listeners_.clear();
    return out;
}

namespace {

// The same handle may be registered for other types or phases; it is released
// only when the node holds it no more.
void ReleaseIfUnused(Node& node, ListenerHandle handle) {
    for (const auto& l : node.eventTarget().listeners())
        if (l.handle == handle) return;
    if (const auto& release = node.document().listenerRelease()) release(handle);
}

// Runs the listeners of one node for one phase. Works on a copy, so listeners
// added meanwhile wait for the next event; each is checked to be still there
// before it runs, so one removed meanwhile is skipped.
void InvokeAt(Node& node, Event& event, bool captureListeners, const ListenerInvoker& invoke) {
    const std::vector<EventTargetData::Listener> snapshot = node.eventTarget().listeners();
    for (const auto& l : snapshot) {
        if (l.type != event.type || l.capture != captureListeners) continue;
        const auto& live = node.eventTarget().listeners();
        const bool present = std::any_of(live.begin(), live.end(), [&](const EventTargetData::Listener& x) {
            return x.type == l.type && x.handle == l.handle && x.capture == l.capture;
        });
        if (!present) continue;
        if (l.once) node.eventTarget().remove(l.type, l.handle, l.capture);
        event.currentTarget = &node;
        invoke(l.handle, event);
        if (l.once) ReleaseIfUnused(node, l.handle);
        if (event.stopImmediatePropagation) return;
    }
}

}  // namespace

bool addEventListener(Node& node, const std::wstring& type, ListenerHandle handle, bool capture, bool once) {
    return node.eventTarget().add(type, handle, capture, once);
}

bool removeEventListener(Node& node, const std::wstring& type, ListenerHandle handle, bool capture) {
    if (!node.eventTarget().remove(type, handle, capture)) return false;
    ReleaseIfUnused(node, handle);
    return true;
}

bool dispatchEvent(Node& target, Event& event, const ListenerInvoker& invoke) {
    std::vector<RefPtr<Node>> path;  // target first, root last; kept alive while listeners change the tree
    for (Node* n = &target; n; n = n->parentNode()) path.emplace_back(n);

    event.target = &target;
    event.stopPropagation = event.stopImmediatePropagation = false;

    event.phase = EventPhase::Capturing;
    for (std::size_t i = path.size(); i-- > 1 && !event.stopPropagation;) InvokeAt(*path[i], event, true, invoke);

    if (!event.stopPropagation) {
        event.phase = EventPhase::AtTarget;
        InvokeAt(target, event, true, invoke);
        if (!event.stopPropagation && !event.stopImmediatePropagation) InvokeAt(target, event, false, invoke);
    }

    if (event.bubbles) {
        event.phase = EventPhase::Bubbling;
        for (std::size_t i = 1; i < path.size() && !event.stopPropagation; ++i) InvokeAt(*path[i], event, false, invoke);
    }

    event.phase = EventPhase::None;
    event.currentTarget = nullptr;
    return !event.defaultPrevented;
}

}  // namespace pellium::dom
