// The document as script sees it: one wrapper object per node, the natives the
// DOM prelude builds the page-facing API from, and event dispatch with window
// at the end of the path.
#include "engine/css/Selector.h"
#include "engine/html/Parser.h"
#include "engine/script/DomPrelude.h"
#include "engine/script/RealmImpl.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace pellium::script {

namespace {

using Impl = ScriptRealm::Impl;

const char kNodeKey[] = DUK_HIDDEN_SYMBOL("node");
const char kEventKey[] = DUK_HIDDEN_SYMBOL("event");
const char kListenerKey[] = DUK_HIDDEN_SYMBOL("listener");
const char kWrappersKey[] = "wrappers";
const char kListenersKey[] = "listeners";
const char kProtosKey[] = "protos";
const char kDomPreludeKey[] = "domPrelude";

Impl& Self(duk_context* ctx) {
    duk_memory_functions funcs;
    duk_get_memory_functions(ctx, &funcs);
    return *static_cast<Impl*>(funcs.udata);
}

[[noreturn]] void ThrowDomError(duk_context* ctx, const char* name, const char* message) {
    duk_push_error_object(ctx, DUK_ERR_ERROR, "%s", message);
    duk_push_string(ctx, name);
    duk_put_prop_string(ctx, -2, "name");
    (void)duk_throw(ctx);
    std::abort();  // duk_throw does not come back: it unwinds to the protected call
}

void ThrowIfFailed(duk_context* ctx, dom::DomResult result) {
    switch (result) {
        case dom::DomResult::Ok: return;
        case dom::DomResult::HierarchyRequestError:
            ThrowDomError(ctx, "HierarchyRequestError", "the node cannot be inserted there");
        case dom::DomResult::NotFoundError:
            ThrowDomError(ctx, "NotFoundError", "the node is not a child of this node");
    }
}


dom::Node& NodeArg(duk_context* ctx, duk_idx_t idx) {
    dom::Node* node = Self(ctx).NodeAt(idx);
    if (!node) (void)duk_type_error(ctx, "not a node");
    return *node;
}

dom::Element& ElementArg(duk_context* ctx, duk_idx_t idx) {
    dom::Element* element = dom::asElement(&NodeArg(ctx, idx));
    if (!element) (void)duk_type_error(ctx, "not an element");
    return *element;
}

dom::Node* OptionalNodeArg(duk_context* ctx, duk_idx_t idx) {
    return duk_is_null_or_undefined(ctx, idx) ? nullptr : &NodeArg(ctx, idx);
}

void PushNodes(duk_context* ctx, const std::vector<dom::Node*>& nodes) {
    duk_push_array(ctx);
    duk_uarridx_t i = 0;
    for (dom::Node* node : nodes) {
        Self(ctx).PushNode(node);
        duk_put_prop_index(ctx, -2, i++);
    }
}

void PushElements(duk_context* ctx, const std::vector<dom::Element*>& elements) {
    PushNodes(ctx, std::vector<dom::Node*>(elements.begin(), elements.end()));
}

css::SelectorList SelectorArg(duk_context* ctx, duk_idx_t idx) {
    const std::wstring text = ToText(ctx, idx);
    auto list = css::SelectorList::parse(text);
    if (!list) ThrowDomError(ctx, "SyntaxError", "not a valid selector");
    return std::move(*list);
}

css::ElementStates StatesOf(const dom::Document& document) {
    return css::ElementStates{document.hovered(), document.active(), document.focused()};
}

// --- natives: the tree ---

duk_ret_t NodeType(duk_context* ctx) {
    duk_push_int(ctx, static_cast<int>(NodeArg(ctx, 0).nodeType()));
    return 1;
}
duk_ret_t NodeName(duk_context* ctx) {
    PushText(ctx, NodeArg(ctx, 0).nodeName());
    return 1;
}
template <dom::Node* (dom::Node::*Step)() const>
duk_ret_t Relative(duk_context* ctx) {
    Self(ctx).PushNode((NodeArg(ctx, 0).*Step)());
    return 1;
}
duk_ret_t ParentElement(duk_context* ctx) {
    Self(ctx).PushNode(NodeArg(ctx, 0).parentElement());
    return 1;
}
duk_ret_t ChildNodes(duk_context* ctx) {
    PushNodes(ctx, NodeArg(ctx, 0).childNodes());
    return 1;
}
duk_ret_t Children(duk_context* ctx) {
    std::vector<dom::Node*> out;
    for (dom::Node* c = NodeArg(ctx, 0).firstChild(); c; c = c->nextSibling())
        if (c->isElement()) out.push_back(c);
    PushNodes(ctx, out);
    return 1;
}
duk_ret_t OwnerDocument(duk_context* ctx) {
    dom::Node& node = NodeArg(ctx, 0);
    Self(ctx).PushNode(node.isDocument() ? nullptr : &node.document());
    return 1;
}
duk_ret_t IsConnected(duk_context* ctx) {
    duk_push_boolean(ctx, NodeArg(ctx, 0).isConnected());
    return 1;
}
duk_ret_t Contains(duk_context* ctx) {
    dom::Node* other = OptionalNodeArg(ctx, 1);
    duk_push_boolean(ctx, other && NodeArg(ctx, 0).isInclusiveAncestorOf(other));
    return 1;
}
duk_ret_t TextContent(duk_context* ctx) {
    dom::Node& node = NodeArg(ctx, 0);
    if (node.isDocument() || node.nodeType() == dom::NodeType::DocumentType)
        duk_push_null(ctx);
    else
        PushText(ctx, node.textContent());
    return 1;
}
duk_ret_t SetTextContent(duk_context* ctx) {
    dom::Node& node = NodeArg(ctx, 0);
    const std::wstring text = duk_is_null_or_undefined(ctx, 1) ? std::wstring() : ToText(ctx, 1);
    if (!node.isDocument() && node.nodeType() != dom::NodeType::DocumentType) node.setTextContent(text);
    return 0;
}
// Script elements that a DOM call put into the document are prepared by the
// page, in tree order; one may run at once and change the tree, so they are
// gathered first and each is checked again before it goes.
void ScriptsInserted(duk_context* ctx, dom::Node& inserted) {
    Impl& impl = Self(ctx);
    if (!impl.document || &inserted.document() != impl.document.get()) return;
    std::vector<dom::RefPtr<dom::Element>> scripts;
    for (dom::Node* n = &inserted; n; n = n->nextInTree(&inserted))
        if (dom::Element* e = dom::asElement(n); e && e->hasTag(L"script")) scripts.emplace_back(e);
    // Whether the node is in the document costs its depth: asked only when there are scripts.
    if (scripts.empty() || !inserted.isConnected()) return;
    for (const auto& script : scripts)
        if (script->isConnected()) impl.owner.Client().OnScriptInserted(*script);
}

duk_ret_t AppendChild(duk_context* ctx) {
    dom::Node& child = NodeArg(ctx, 1);
    ThrowIfFailed(ctx, NodeArg(ctx, 0).appendChild(child));
    ScriptsInserted(ctx, child);
    duk_dup(ctx, 1);
    return 1;
}
duk_ret_t InsertBefore(duk_context* ctx) {
    dom::Node& child = NodeArg(ctx, 1);
    ThrowIfFailed(ctx, NodeArg(ctx, 0).insertBefore(child, OptionalNodeArg(ctx, 2)));
    ScriptsInserted(ctx, child);
    duk_dup(ctx, 1);
    return 1;
}
duk_ret_t RemoveChild(duk_context* ctx) {
    ThrowIfFailed(ctx, NodeArg(ctx, 0).removeChild(NodeArg(ctx, 1)));
    duk_dup(ctx, 1);
    return 1;
}
duk_ret_t ReplaceChild(duk_context* ctx) {
    dom::Node& child = NodeArg(ctx, 1);
    ThrowIfFailed(ctx, NodeArg(ctx, 0).replaceChild(child, NodeArg(ctx, 2)));
    ScriptsInserted(ctx, child);
    duk_dup(ctx, 2);
    return 1;
}
duk_ret_t Remove(duk_context* ctx) {
    NodeArg(ctx, 0).remove();
    return 0;
}
duk_ret_t CloneNode(duk_context* ctx);

// --- natives: elements ---

duk_ret_t TagName(duk_context* ctx) {
    PushText(ctx, ElementArg(ctx, 0).tagName());
    return 1;
}
duk_ret_t LocalName(duk_context* ctx) {
    PushText(ctx, ElementArg(ctx, 0).localName());
    return 1;
}
duk_ret_t GetAttribute(duk_context* ctx) {
    const std::wstring* value = ElementArg(ctx, 0).findAttribute(ToText(ctx, 1));
    if (value)
        PushText(ctx, *value);
    else
        duk_push_null(ctx);
    return 1;
}
duk_ret_t SetAttribute(duk_context* ctx) {
    dom::Element& element = ElementArg(ctx, 0);
    const std::wstring name = ToText(ctx, 1);
    if (name.empty()) ThrowDomError(ctx, "InvalidCharacterError", "an attribute needs a name");
    element.setAttribute(name, ToText(ctx, 2));
    return 0;
}
duk_ret_t RemoveAttribute(duk_context* ctx) {
    ElementArg(ctx, 0).removeAttribute(ToText(ctx, 1));
    return 0;
}
duk_ret_t HasAttribute(duk_context* ctx) {
    duk_push_boolean(ctx, ElementArg(ctx, 0).hasAttribute(ToText(ctx, 1)));
    return 1;
}
duk_ret_t Attributes(duk_context* ctx) {
    duk_push_array(ctx);
    duk_uarridx_t i = 0;
    for (const dom::Attribute& a : ElementArg(ctx, 0).attributes()) {
        duk_push_object(ctx);
        PushText(ctx, a.name);
        duk_put_prop_string(ctx, -2, "name");
        PushText(ctx, a.value);
        duk_put_prop_string(ctx, -2, "value");
        duk_put_prop_index(ctx, -2, i++);
    }
    return 1;
}
duk_ret_t InnerHtml(duk_context* ctx) {
    PushText(ctx, html::serializeChildren(NodeArg(ctx, 0)));
    return 1;
}
duk_ret_t OuterHtml(duk_context* ctx) {
    PushText(ctx, html::serializeNode(NodeArg(ctx, 0)));
    return 1;
}
duk_ret_t SetInnerHtml(duk_context* ctx) {
    dom::Element& element = ElementArg(ctx, 0);
    html::setInnerHtml(element, duk_is_null_or_undefined(ctx, 1) ? std::wstring() : ToText(ctx, 1));
    return 0;
}
duk_ret_t Matches(duk_context* ctx) {
    dom::Element& element = ElementArg(ctx, 0);
    const css::SelectorList list = SelectorArg(ctx, 1);
    duk_push_boolean(ctx, list.matches(element, StatesOf(element.document())));
    return 1;
}
duk_ret_t QuerySelector(duk_context* ctx) {
    dom::Node& scope = NodeArg(ctx, 0);
    const css::SelectorList list = SelectorArg(ctx, 1);
    Self(ctx).PushNode(css::querySelector(scope, list, StatesOf(scope.document())));
    return 1;
}
duk_ret_t QuerySelectorAll(duk_context* ctx) {
    dom::Node& scope = NodeArg(ctx, 0);
    const css::SelectorList list = SelectorArg(ctx, 1);
    PushElements(ctx, css::querySelectorAll(scope, list, StatesOf(scope.document())));
    return 1;
}
duk_ret_t GetElementsByTagName(duk_context* ctx) {
    dom::Node& scope = NodeArg(ctx, 0);
    std::wstring name = ToText(ctx, 1);
    for (wchar_t& c : name)
        if (c >= L'A' && c <= L'Z') c = static_cast<wchar_t>(c - L'A' + L'a');
    std::vector<dom::Node*> out;
    for (dom::Node* n = scope.nextInTree(&scope); n; n = n->nextInTree(&scope)) {
        const dom::Element* e = dom::asElement(n);
        if (e && (name == L"*" || e->localName() == name)) out.push_back(n);
    }
    PushNodes(ctx, out);
    return 1;
}
// A script array of the numbers, for measurements handed back to the prelude.
template <std::size_t N>
void PushNumbers(duk_context* ctx, const double (&numbers)[N]) {
    duk_push_array(ctx);
    for (duk_uarridx_t i = 0; i < N; ++i) {
        duk_push_number(ctx, numbers[i]);
        duk_put_prop_index(ctx, -2, i);
    }
}
duk_ret_t ScrollMetrics(duk_context* ctx) {
    dom::Element& element = ElementArg(ctx, 0);
    double metrics[6] = {0, 0, 0, 0, 0, 0};
    Self(ctx).owner.Client().ScrollMetrics(element, metrics);
    PushNumbers(ctx, metrics);
    return 1;
}
duk_ret_t ScrollElementTo(duk_context* ctx) {
    dom::Element& element = ElementArg(ctx, 0);
    const double left = duk_to_number(ctx, 1), top = duk_to_number(ctx, 2);
    // NaN (an unset coordinate or a bad value) keeps the position: browsers ignore non-finite values.
    double now[6] = {0, 0, 0, 0, 0, 0};
    Self(ctx).owner.Client().ScrollMetrics(element, now);
    Self(ctx).owner.Client().ScrollElementTo(element, std::isfinite(left) ? left : now[0], std::isfinite(top) ? top : now[1]);
    return 0;
}
duk_ret_t BoundingClientRect(duk_context* ctx) {
    dom::Element& element = ElementArg(ctx, 0);
    double box[4] = {0, 0, 0, 0};
    Self(ctx).owner.Client().BoundingClientRect(element, box[0], box[1], box[2], box[3]);
    PushNumbers(ctx, box);
    return 1;
}

duk_ret_t ComputedValue(duk_context* ctx) {
    dom::Element& element = ElementArg(ctx, 0);
    PushText(ctx, Self(ctx).owner.Client().ComputedValue(element, ToText(ctx, 1)));
    return 1;
}

// --- natives: character data and the document ---

duk_ret_t Data(duk_context* ctx) {
    dom::CharacterData* data = dom::asCharacterData(&NodeArg(ctx, 0));
    if (!data) return 0;
    PushText(ctx, data->data());
    return 1;
}
duk_ret_t SetData(duk_context* ctx) {
    if (dom::CharacterData* data = dom::asCharacterData(&NodeArg(ctx, 0))) data->setData(ToText(ctx, 1));
    return 0;
}

dom::Document& DocumentOf(duk_context* ctx) {
    Impl& impl = Self(ctx);
    if (!impl.document) (void)duk_type_error(ctx, "no document");
    return *impl.document;
}

bool ValidName(const std::wstring& name) {
    if (name.empty()) return false;
    for (wchar_t c : name)
        if (c <= L' ' || c == L'<' || c == L'>' || c == L'/' || c == L'=' || c == L'"' || c == L'\'') return false;
    return true;
}

duk_ret_t CreateElement(duk_context* ctx) {
    std::wstring name = ToText(ctx, 0);
    if (!ValidName(name)) ThrowDomError(ctx, "InvalidCharacterError", "not a valid element name");
    for (wchar_t& c : name)
        if (c >= L'A' && c <= L'Z') c = static_cast<wchar_t>(c - L'A' + L'a');
    Self(ctx).PushNode(DocumentOf(ctx).createElement(name).get());
    return 1;
}
duk_ret_t CreateTextNode(duk_context* ctx) {
    Self(ctx).PushNode(DocumentOf(ctx).createTextNode(ToText(ctx, 0)).get());
    return 1;
}
duk_ret_t CreateComment(duk_context* ctx) {
    Self(ctx).PushNode(DocumentOf(ctx).createComment(ToText(ctx, 0)).get());
    return 1;
}
duk_ret_t CreateFragment(duk_context* ctx) {
    Self(ctx).PushNode(DocumentOf(ctx).createFragmentContainer().get());
    return 1;
}
duk_ret_t GetElementById(duk_context* ctx) {
    Self(ctx).PushNode(DocumentOf(ctx).getElementById(ToText(ctx, 0)));
    return 1;
}
duk_ret_t Title(duk_context* ctx) {
    PushText(ctx, DocumentOf(ctx).title());
    return 1;
}
duk_ret_t SetTitle(duk_context* ctx) {
    DocumentOf(ctx).setTitle(ToText(ctx, 0));
    return 0;
}
duk_ret_t Cookie(duk_context* ctx) {
    PushText(ctx, Self(ctx).owner.Client().Cookie());
    return 1;
}
duk_ret_t SetCookie(duk_context* ctx) {
    Self(ctx).owner.Client().SetCookie(ToText(ctx, 0));
    return 0;
}
// document, documentElement, head, body or activeElement.
duk_ret_t Part(duk_context* ctx) {
    dom::Document& document = DocumentOf(ctx);
    const std::string name = duk_to_string(ctx, 0);
    dom::Node* node = name == "document"          ? static_cast<dom::Node*>(&document)
                      : name == "documentElement" ? document.documentElement()
                      : name == "head"            ? document.head()
                      : name == "body"            ? document.body()
                      : name == "activeElement"   ? document.focused()
                                                  : nullptr;
    Self(ctx).PushNode(node);
    return 1;
}
duk_ret_t ReadyState(duk_context* ctx) {
    PushText(ctx, Self(ctx).readyState);
    return 1;
}
duk_ret_t CurrentScript(duk_context* ctx) {
    Self(ctx).PushNode(Self(ctx).currentScript.get());
    return 1;
}
duk_ret_t Write(duk_context* ctx) {
    const std::wstring text = ToText(ctx, 0);
    Self(ctx).owner.Client().OnDocumentWrite(text);
    return 0;
}
duk_ret_t Open(duk_context* ctx) {
    Self(ctx).owner.Client().OnDocumentOpen();
    return 0;
}
duk_ret_t Close(duk_context* ctx) {
    Self(ctx).owner.Client().OnDocumentClose();
    return 0;
}
duk_ret_t ClearAsync(duk_context* ctx) {
    dom::Element& element = ElementArg(ctx, 0);
    auto& cleared = Self(ctx).asyncCleared;
    if (std::find(cleared.begin(), cleared.end(), dom::RefPtr<dom::Element>(&element)) == cleared.end())
        cleared.emplace_back(&element);
    return 0;
}
duk_ret_t Focus(duk_context* ctx) {
    dom::Element& element = ElementArg(ctx, 0);
    element.document().setFocused(duk_to_boolean(ctx, 1) ? &element : nullptr);
    return 0;
}

// --- natives: events ---

dom::Event* EventOf(duk_context* ctx, duk_idx_t idx) {
    if (!duk_is_object(ctx, idx)) return nullptr;
    dom::Event* event = nullptr;
    if (duk_get_prop_string(ctx, idx, kEventKey)) event = static_cast<dom::Event*>(duk_get_pointer(ctx, -1));
    duk_pop(ctx);
    return event;
}

// The handle that stands for a listener function, made once per function so
// that adding it twice is one listener, as the DOM wants.
dom::ListenerHandle HandleOf(duk_context* ctx, duk_idx_t fn, bool make) {
    Impl& impl = Self(ctx);
    fn = duk_normalize_index(ctx, fn);
    if (duk_get_prop_string(ctx, fn, kListenerKey)) {
        const auto handle = static_cast<dom::ListenerHandle>(duk_get_number(ctx, -1));
        duk_pop(ctx);
        // The stash may have let it go (removed everywhere): make it known again.
        if (make) {
            duk_push_global_stash(ctx);
            duk_get_prop_string(ctx, -1, kListenersKey);
            duk_dup(ctx, fn);
            duk_put_prop_index(ctx, -2, static_cast<duk_uarridx_t>(handle));
            duk_pop_2(ctx);
        }
        return handle;
    }
    duk_pop(ctx);
    if (!make) return 0;
    const dom::ListenerHandle handle = impl.nextListener++;
    duk_push_number(ctx, static_cast<double>(handle));
    duk_put_prop_string(ctx, fn, kListenerKey);
    duk_push_global_stash(ctx);
    duk_get_prop_string(ctx, -1, kListenersKey);
    duk_dup(ctx, fn);
    duk_put_prop_index(ctx, -2, static_cast<duk_uarridx_t>(handle));
    duk_pop_2(ctx);
    return handle;
}

bool IsWindow(duk_context* ctx, duk_idx_t idx) {
    duk_push_global_object(ctx);
    const bool same = duk_strict_equals(ctx, idx, -1);
    duk_pop(ctx);
    return same;
}

// (target, type, listener, capture, once)
duk_ret_t AddListener(duk_context* ctx) {
    if (!duk_is_callable(ctx, 2) && !duk_is_object(ctx, 2)) return 0;
    const std::wstring type = ToText(ctx, 1);
    const bool capture = duk_to_boolean(ctx, 3);
    const bool once = duk_to_boolean(ctx, 4);
    const dom::ListenerHandle handle = HandleOf(ctx, 2, true);
    if (IsWindow(ctx, 0))
        Self(ctx).windowEvents.add(type, handle, capture, once);
    else
        dom::addEventListener(NodeArg(ctx, 0), type, handle, capture, once);
    return 0;
}

// (target, type, listener, capture)
duk_ret_t RemoveListener(duk_context* ctx) {
    if (!duk_is_object(ctx, 2)) return 0;
    const dom::ListenerHandle handle = HandleOf(ctx, 2, false);
    if (!handle) return 0;
    const std::wstring type = ToText(ctx, 1);
    const bool capture = duk_to_boolean(ctx, 3);
    if (IsWindow(ctx, 0))
        Self(ctx).windowEvents.remove(type, handle, capture);
    else
        dom::removeEventListener(NodeArg(ctx, 0), type, handle, capture);
    return 0;
}

// (target, event object made by script) -> not cancelled
duk_ret_t DispatchScriptEvent(duk_context* ctx) {
    Impl& impl = Self(ctx);
    dom::Node* target = IsWindow(ctx, 0) ? nullptr : &NodeArg(ctx, 0);
    if (EventOf(ctx, 1)) ThrowDomError(ctx, "InvalidStateError", "the event is being dispatched");
    // Listeners that dispatch again without end would exhaust the thread's stack
    // long before script's own call limit: stop them here, with script's error for it.
    if (impl.dispatchDepth >= Impl::kMaxDispatchDepth)
        return duk_range_error(ctx, "too many nested event dispatches");
    dom::Event event;
    duk_get_prop_string(ctx, 1, "type");
    event.type = ToText(ctx, -1);
    duk_pop(ctx);
    duk_get_prop_string(ctx, 1, "bubbles");
    event.bubbles = duk_to_boolean(ctx, -1);
    duk_pop(ctx);
    duk_get_prop_string(ctx, 1, "cancelable");
    event.cancelable = duk_to_boolean(ctx, -1);
    duk_pop(ctx);
    duk_push_boolean(ctx, impl.Dispatch(target, event, 1));
    return 1;
}

// (event object, what): preventDefault, stopPropagation, stopImmediatePropagation, or reads.
duk_ret_t EventControl(duk_context* ctx) {
    dom::Event* event = EventOf(ctx, 0);
    const std::string what = duk_to_string(ctx, 1);
    if (!event) {
        duk_push_false(ctx);
        return 1;
    }
    if (what == "preventDefault") event->preventDefault();
    if (what == "stopPropagation") event->stopPropagation = true;
    if (what == "stopImmediatePropagation") event->stopPropagation = event->stopImmediatePropagation = true;
    if (what == "defaultPrevented") {
        duk_push_boolean(ctx, event->defaultPrevented);
        return 1;
    }
    if (what == "eventPhase") {
        duk_push_int(ctx, static_cast<int>(event->phase));
        return 1;
    }
    return 0;
}

duk_ret_t WrapperFinalizer(duk_context* ctx) {
    if (!duk_get_prop_string(ctx, 0, kNodeKey)) return 0;
    auto* node = static_cast<dom::Node*>(duk_get_pointer(ctx, -1));
    if (!node) return 0;
    duk_push_pointer(ctx, nullptr);
    duk_put_prop_string(ctx, 0, kNodeKey);
    if (node->scriptWrapper() == duk_get_heapptr(ctx, 0)) node->setScriptWrapper(nullptr);
    node->unref();
    return 0;
}

const duk_function_list_entry kDomFunctions[] = {
    {"nodeType", NodeType, 1},
    {"nodeName", NodeName, 1},
    {"parentNode", Relative<&dom::Node::parentNode>, 1},
    {"parentElement", ParentElement, 1},
    {"firstChild", Relative<&dom::Node::firstChild>, 1},
    {"lastChild", Relative<&dom::Node::lastChild>, 1},
    {"previousSibling", Relative<&dom::Node::previousSibling>, 1},
    {"nextSibling", Relative<&dom::Node::nextSibling>, 1},
    {"childNodes", ChildNodes, 1},
    {"children", Children, 1},
    {"ownerDocument", OwnerDocument, 1},
    {"isConnected", IsConnected, 1},
    {"contains", Contains, 2},
    {"textContent", TextContent, 1},
    {"setTextContent", SetTextContent, 2},
    {"appendChild", AppendChild, 2},
    {"insertBefore", InsertBefore, 3},
    {"removeChild", RemoveChild, 2},
    {"replaceChild", ReplaceChild, 3},
    {"remove", Remove, 1},
    {"cloneNode", CloneNode, 2},
    {"tagName", TagName, 1},
    {"localName", LocalName, 1},
    {"getAttribute", GetAttribute, 2},
    {"setAttribute", SetAttribute, 3},
    {"removeAttribute", RemoveAttribute, 2},
    {"hasAttribute", HasAttribute, 2},
    {"attributes", Attributes, 1},
    {"innerHTML", InnerHtml, 1},
    {"outerHTML", OuterHtml, 1},
    {"setInnerHTML", SetInnerHtml, 2},
    {"matches", Matches, 2},
    {"querySelector", QuerySelector, 2},
    {"querySelectorAll", QuerySelectorAll, 2},
    {"getElementsByTagName", GetElementsByTagName, 2},
    {"boundingClientRect", BoundingClientRect, 1},
    {"scrollMetrics", ScrollMetrics, 1},
    {"scrollElementTo", ScrollElementTo, 3},
    {"computedValue", ComputedValue, 2},
    {"data", Data, 1},
    {"setData", SetData, 2},
    {"createElement", CreateElement, 1},
    {"createTextNode", CreateTextNode, 1},
    {"createComment", CreateComment, 1},
    {"createFragment", CreateFragment, 0},
    {"getElementById", GetElementById, 1},
    {"title", Title, 0},
    {"setTitle", SetTitle, 1},
    {"cookie", Cookie, 0},
    {"setCookie", SetCookie, 1},
    {"part", Part, 1},
    {"focus", Focus, 2},
    {"readyState", ReadyState, 0},
    {"currentScript", CurrentScript, 0},
    {"write", Write, 1},
    {"open", Open, 0},
    {"close", Close, 0},
    {"clearAsync", ClearAsync, 1},
    {"addListener", AddListener, 5},
    {"removeListener", RemoveListener, 4},
    {"dispatch", DispatchScriptEvent, 2},
    {"eventControl", EventControl, 2},
    {nullptr, nullptr, 0},
};

// Copies a node, and its subtree when deep, into the same document.
dom::RefPtr<dom::Node> Clone(dom::Node& node, bool deep) {
    dom::Document& document = node.document();
    dom::RefPtr<dom::Node> copy;
    if (const dom::Element* e = dom::asElement(&node)) {
        auto element = document.createElement(e->localName(), e->ns());
        for (const dom::Attribute& a : e->attributes()) element->setAttribute(a.name, a.value);
        copy = element;
    } else if (node.isText()) {
        copy = document.createTextNode(static_cast<dom::CharacterData&>(node).data());
    } else if (node.nodeType() == dom::NodeType::Comment) {
        copy = document.createComment(static_cast<dom::CharacterData&>(node).data());
    } else {
        return nullptr;
    }
    if (!deep) return copy;
    // Iterative, so that a deep tree does not exhaust the stack.
    std::vector<std::pair<dom::Node*, dom::Node*>> work{{&node, copy.get()}};
    while (!work.empty()) {
        auto [from, to] = work.back();
        work.pop_back();
        for (dom::Node* c = from->firstChild(); c; c = c->nextSibling()) {
            dom::RefPtr<dom::Node> child = Clone(*c, false);
            if (!child) continue;
            to->appendChild(*child);
            work.emplace_back(c, child.get());
        }
    }
    return copy;
}

duk_ret_t CloneNode(duk_context* ctx) {
    dom::RefPtr<dom::Node> copy = Clone(NodeArg(ctx, 0), duk_to_boolean(ctx, 1));
    if (!copy) ThrowDomError(ctx, "NotSupportedError", "this node cannot be cloned");
    Self(ctx).PushNode(copy.get());
    return 1;
}

}  // namespace

// --- wrappers ---

void ScriptRealm::Impl::PushNode(dom::Node* node) {
    if (!node) {
        duk_push_null(ctx);
        return;
    }
    if (void* wrapper = node->scriptWrapper()) {
        duk_push_heapptr(ctx, wrapper);
        return;
    }
    const char* proto = "element";
    switch (node->nodeType()) {
        case dom::NodeType::Element: proto = "element"; break;
        case dom::NodeType::Text: proto = "text"; break;
        case dom::NodeType::Comment: proto = "comment"; break;
        case dom::NodeType::Document: proto = "document"; break;
        case dom::NodeType::DocumentType: proto = "doctype"; break;
    }
    duk_push_object(ctx);
    duk_push_global_stash(ctx);
    duk_get_prop_string(ctx, -1, kProtosKey);
    duk_get_prop_string(ctx, -1, proto);
    duk_set_prototype(ctx, -4);
    duk_pop_2(ctx);
    duk_push_pointer(ctx, node);
    duk_put_prop_string(ctx, -2, kNodeKey);
    node->ref();  // the wrapper's reference, given back by its finalizer
    node->setScriptWrapper(duk_get_heapptr(ctx, -1));
    // The stash keeps the wrapper while its node is in the document, so expando
    // properties and identity survive; PruneWrappers lets go of the rest.
    const std::uint32_t key = nextWrapperKey++;
    duk_push_global_stash(ctx);
    duk_get_prop_string(ctx, -1, kWrappersKey);
    duk_dup(ctx, -3);
    duk_put_prop_index(ctx, -2, key);
    duk_pop_2(ctx);
    wrapped[node] = key;
}

dom::Node* ScriptRealm::Impl::NodeAt(duk_idx_t idx) {
    if (!duk_is_object(ctx, idx)) return nullptr;
    dom::Node* node = nullptr;
    if (duk_get_prop_string(ctx, idx, kNodeKey)) node = static_cast<dom::Node*>(duk_get_pointer(ctx, -1));
    duk_pop(ctx);
    return node;
}

void ScriptRealm::Impl::PruneWrappers() {
    // Whether a node is in the document, remembered for every ancestor walked:
    // asking each wrapper's node on its own walks to the root every time, which
    // for wrappers along one deep chain costs the depth squared after every run.
    std::unordered_map<const dom::Node*, bool> known;
    std::vector<const dom::Node*> path;
    const auto connected = [&](const dom::Node* node) {
        path.clear();
        bool answer = false;
        for (const dom::Node* n = node;; n = n->parentNode()) {
            if (const auto it = known.find(n); it != known.end()) {
                answer = it->second;
                break;
            }
            path.push_back(n);
            if (!n->parentNode()) {
                answer = n->isDocument();
                break;
            }
        }
        for (const dom::Node* n : path) known.emplace(n, answer);
        return answer;
    };
    std::vector<std::uint32_t> gone;
    for (auto it = wrapped.begin(); it != wrapped.end();) {
        if (!it->first->isDocument() && !connected(it->first)) {
            gone.push_back(it->second);
            it = wrapped.erase(it);
        } else {
            ++it;
        }
    }
    if (gone.empty()) return;
    duk_push_global_stash(ctx);
    duk_get_prop_string(ctx, -1, kWrappersKey);
    for (std::uint32_t key : gone) duk_del_prop_index(ctx, -1, key);
    duk_pop_2(ctx);
}

// --- dispatch ---

namespace {

// Runs the listener a handle stands for; an error goes to the console and the dispatch goes on.
void InvokeListener(Impl& impl, dom::ListenerHandle handle, dom::Event& event, duk_idx_t eventObject,
                    dom::Node* currentTarget) {
    duk_context* ctx = impl.ctx;
    if (impl.timedOut) return;
    const bool ok = impl.Protected([&](duk_context* c) {
        duk_push_global_stash(c);
        duk_get_prop_string(c, -1, kDomPreludeKey);
        duk_get_prop_string(c, -1, "invoke");
        duk_push_global_stash(c);
        duk_get_prop_string(c, -1, kListenersKey);
        duk_get_prop_index(c, -1, static_cast<duk_uarridx_t>(handle));
        duk_remove(c, -2);
        duk_remove(c, -2);  // listener
        if (currentTarget)
            impl.PushNode(currentTarget);
        else
            duk_push_global_object(c);
        duk_dup(c, eventObject);
        duk_push_int(c, static_cast<int>(event.phase));
        duk_call(c, 4);  // invoke(listener, currentTarget, event, phase)
        duk_remove(c, -2);
        duk_remove(c, -2);
    });
    if (!ok) impl.ReportError(-1);
    duk_pop(ctx);
}

void InvokeWindow(Impl& impl, dom::Event& event, duk_idx_t eventObject, bool capture) {
    const auto snapshot = impl.windowEvents.listeners();
    for (const auto& l : snapshot) {
        if (l.type != event.type || l.capture != capture) continue;
        const auto& live = impl.windowEvents.listeners();
        if (std::none_of(live.begin(), live.end(), [&](const dom::EventTargetData::Listener& x) {
                return x.type == l.type && x.handle == l.handle && x.capture == l.capture;
            }))
            continue;
        if (l.once) impl.windowEvents.remove(l.type, l.handle, l.capture);
        event.currentTarget = nullptr;
        InvokeListener(impl, l.handle, event, eventObject, nullptr);
        if (event.stopImmediatePropagation) return;
    }
}

}  // namespace

bool ScriptRealm::Impl::Dispatch(dom::Node* target, dom::Event& event, duk_idx_t eventObject) {
    struct Depth {
        int& n;
        explicit Depth(int& depth) : n(++depth) {}
        ~Depth() { --n; }
    } depthGuard(dispatchDepth);
    eventObject = duk_normalize_index(ctx, eventObject);
    // The event object reads the dispatch's state through this pointer while it lasts.
    duk_push_pointer(ctx, &event);
    duk_put_prop_string(ctx, eventObject, kEventKey);
    duk_dup(ctx, eventObject);
    if (target)
        PushNode(target);
    else
        duk_push_global_object(ctx);
    duk_put_prop_string(ctx, -2, "target");
    duk_pop(ctx);

    // Handler attributes (onclick="...") become listeners before the path is walked.
    const bool synced = Protected([&](duk_context* c) {
        duk_push_global_stash(c);
        duk_get_prop_string(c, -1, kDomPreludeKey);
        duk_get_prop_string(c, -1, "syncHandlers");
        if (target)
            PushNode(target);
        else
            duk_push_global_object(c);
        PushText(c, event.type);
        duk_call(c, 2);
        duk_remove(c, -2);
        duk_remove(c, -2);
    });
    if (!synced) ReportError(-1);
    duk_pop(ctx);

    if (!target) {
        event.phase = dom::EventPhase::AtTarget;
        InvokeWindow(*this, event, eventObject, true);
        if (!event.stopImmediatePropagation) InvokeWindow(*this, event, eventObject, false);
    } else {
        event.phase = dom::EventPhase::Capturing;
        InvokeWindow(*this, event, eventObject, true);
        if (!event.stopPropagation) {
            dom::dispatchEvent(*target, event, [&](dom::ListenerHandle handle, dom::Event& e) {
                InvokeListener(*this, handle, e, eventObject, e.currentTarget);
            });
            if (event.bubbles && !event.stopPropagation) {
                event.phase = dom::EventPhase::Bubbling;
                InvokeWindow(*this, event, eventObject, false);
            }
        }
    }
    event.phase = dom::EventPhase::None;
    // Script may keep the object; it no longer reaches the finished dispatch.
    duk_push_pointer(ctx, nullptr);
    duk_put_prop_string(ctx, eventObject, kEventKey);
    duk_push_boolean(ctx, event.defaultPrevented);
    duk_put_prop_string(ctx, eventObject, "__prevented");
    return !event.defaultPrevented;
}

bool ScriptRealm::Impl::DispatchFromHost(dom::Node* target, dom::Event& event) {
    if (broken) return true;
    RunScope scope(*this, Turn::New);
    // The event object is made by the prelude from the event's fields.
    bool made = Protected([&](duk_context* c) {
        duk_push_global_stash(c);
        duk_get_prop_string(c, -1, kDomPreludeKey);
        duk_get_prop_string(c, -1, "makeEvent");
        duk_push_object(c);
        PushText(c, event.type);
        duk_put_prop_string(c, -2, "type");
        duk_push_boolean(c, event.bubbles);
        duk_put_prop_string(c, -2, "bubbles");
        duk_push_boolean(c, event.cancelable);
        duk_put_prop_string(c, -2, "cancelable");
        duk_push_number(c, event.clientX);
        duk_put_prop_string(c, -2, "clientX");
        duk_push_number(c, event.clientY);
        duk_put_prop_string(c, -2, "clientY");
        duk_push_int(c, event.button);
        duk_put_prop_string(c, -2, "button");
        duk_push_int(c, event.buttons);
        duk_put_prop_string(c, -2, "buttons");
        duk_push_int(c, event.keyCode);
        duk_put_prop_string(c, -2, "keyCode");
        PushText(c, event.key);
        duk_put_prop_string(c, -2, "key");
        duk_push_boolean(c, event.ctrlKey);
        duk_put_prop_string(c, -2, "ctrlKey");
        duk_push_boolean(c, event.shiftKey);
        duk_put_prop_string(c, -2, "shiftKey");
        duk_push_boolean(c, event.altKey);
        duk_put_prop_string(c, -2, "altKey");
        duk_push_boolean(c, event.metaKey);
        duk_put_prop_string(c, -2, "metaKey");
        PushNode(event.relatedTarget);
        duk_put_prop_string(c, -2, "relatedTarget");
        duk_call(c, 1);
        duk_remove(c, -2);
        duk_remove(c, -2);
    });
    bool result = true;
    if (made)
        result = Dispatch(target, event, -1);
    else
        ReportError(-1);
    duk_pop(ctx);
    return result;
}

void ScriptRealm::Impl::DispatchErrorEvent(duk_idx_t idx, const std::wstring& message, const std::wstring& url,
                                           int line) {
    if (broken || !ctx || reportingError) return;
    reportingError = true;
    idx = duk_normalize_index(ctx, idx);
    Protected([&](duk_context* c) {
        duk_push_global_stash(c);
        duk_get_prop_string(c, -1, kDomPreludeKey);
        duk_get_prop_string(c, -1, "reportError");
        if (duk_is_function(c, -1)) {
            duk_dup(c, idx);
            PushText(c, message);
            PushText(c, url);
            duk_push_int(c, line);
            duk_push_int(c, 0);
            duk_call(c, 5);
        }
        duk_pop_3(c);
        duk_push_undefined(c);
    });
    duk_pop(ctx);  // an error of the listeners themselves is dropped: the console gets the first one
    reportingError = false;
}

// --- runs: what the page's script changed ---

void ScriptRealm::Impl::RunStarted() {
    if (!document) return;
    titleAtStart = document->title();
    mutationsAtStart = document->mutationCount();
}

void ScriptRealm::Impl::RunEnded() {
    if (!document || tearingDown) return;
    PruneWrappers();
    const std::wstring title = document->title();
    if (title != titleAtStart) owner.Client().OnTitleChanged(title);
    if (document->mutationCount() != mutationsAtStart) owner.Client().OnContentChanged();
}

// --- life ---

void ScriptRealm::Impl::InstallDom() {
    if (broken) return;
    duk_push_global_stash(ctx);
    duk_push_bare_object(ctx);
    duk_put_prop_string(ctx, -2, kWrappersKey);
    duk_push_bare_object(ctx);
    duk_put_prop_string(ctx, -2, kListenersKey);
    duk_pop(ctx);
    if (document) {
        // Listeners dropped with their node or by removal: the function may go.
        document->setListenerRelease([this](dom::ListenerHandle handle) {
            if (tearingDown || broken) return;
            duk_push_global_stash(ctx);
            duk_get_prop_string(ctx, -1, kListenersKey);
            duk_del_prop_index(ctx, -1, static_cast<duk_uarridx_t>(handle));
            duk_pop_2(ctx);
        });
    }
    const std::string source = ToDukText(DomPreludeSource());
    const bool hasDocument = document != nullptr;
    const bool ok = Protected([&](duk_context* c) {
        duk_push_global_stash(c);
        duk_push_lstring(c, source.data(), source.size());
        duk_push_string(c, "pellium:dom");
        duk_compile(c, DUK_COMPILE_EVAL);
        duk_call(c, 0);
        duk_push_object(c);
        duk_put_function_list(c, -1, kDomFunctions);
        duk_push_boolean(c, hasDocument);
        duk_call(c, 2);
        // { protos, invoke, syncHandlers, makeEvent }
        duk_get_prop_string(c, -1, "protos");
        duk_get_prop_string(c, -1, "node");
        duk_push_c_function(c, WrapperFinalizer, 2);
        duk_set_finalizer(c, -2);
        duk_pop(c);
        duk_put_prop_string(c, -3, kProtosKey);
        duk_put_prop_string(c, -2, kDomPreludeKey);
        duk_pop(c);
        duk_push_undefined(c);
    });
    if (!ok) ReportError(-1);
    duk_pop(ctx);
}

void ScriptRealm::Impl::TeardownDom() {
    tearingDown = true;
    if (document) document->setListenerRelease(nullptr);
    // The heap's end finalizes every wrapper, which gives back its node reference.
}

// --- the realm's event entries ---

bool ScriptRealm::DispatchMouseEvent(dom::Element& target, std::wstring_view type, const MouseEventInit& init) {
    dom::Event event;
    event.type = type;
    // mouseenter/mouseleave do not bubble; every other mouse event does.
    event.bubbles = type != L"mouseenter" && type != L"mouseleave";
    event.cancelable = type != L"mouseenter" && type != L"mouseleave" && type != L"mousemove";
    event.clientX = init.clientX;
    event.clientY = init.clientY;
    event.button = init.button;
    event.buttons = init.buttons;
    event.ctrlKey = init.ctrlKey;
    event.shiftKey = init.shiftKey;
    event.altKey = init.altKey;
    event.relatedTarget = init.relatedTarget;
    return impl_->DispatchFromHost(&target, event);
}

bool ScriptRealm::DispatchKeyEvent(dom::Element& target, std::wstring_view type, const KeyEventInit& init) {
    dom::Event event;
    event.type = type;
    event.bubbles = true;
    event.cancelable = true;
    event.keyCode = init.keyCode;
    event.key = init.key;
    event.ctrlKey = init.ctrlKey;
    event.shiftKey = init.shiftKey;
    event.altKey = init.altKey;
    return impl_->DispatchFromHost(&target, event);
}

bool ScriptRealm::DispatchEvent(dom::Node& target, std::wstring_view type, bool bubbles, bool cancelable) {
    dom::Event event;
    event.type = type;
    event.bubbles = bubbles;
    event.cancelable = cancelable;
    return impl_->DispatchFromHost(&target, event);
}

void ScriptRealm::DocumentLoaded() {
    if (!impl_->document) return;
    dom::Event event;
    event.type = L"DOMContentLoaded";
    event.bubbles = true;
    if (impl_->readyState == L"loading") impl_->readyState = L"interactive";
    impl_->DispatchFromHost(impl_->document.get(), event);
}

void ScriptRealm::SetReadyState(std::wstring_view state) {
    if (impl_->readyState == state) return;
    impl_->readyState = state;
    if (impl_->document) DispatchEvent(*impl_->document, L"readystatechange", false, false);
}

void ScriptRealm::SetCurrentScript(dom::Element* script) { impl_->currentScript = script; }
dom::Element* ScriptRealm::CurrentScript() const { return impl_->currentScript.get(); }

bool ScriptRealm::AsyncCleared(const dom::Element& script) const {
    const auto& cleared = impl_->asyncCleared;
    return std::any_of(cleared.begin(), cleared.end(), [&](const auto& e) { return e.get() == &script; });
}

void ScriptRealm::WindowLoaded() {
    dom::Event event;
    event.type = L"load";
    impl_->readyState = L"complete";
    impl_->DispatchFromHost(nullptr, event);
}

}  // namespace pellium::script
