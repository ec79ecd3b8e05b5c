// The document as script sees it: one wrapper object per node, the natives the
// DOM prelude builds the page-facing API from, and event dispatch with window
// at the end of the path.
#include "engine/css/Selector.h"
#include "engine/html/Parser.h"
#include "engine/script/DomPrelude.h"
#include "engine/script/Native.h"
#include "engine/script/RealmImpl.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <optional>

namespace pellium::script {

namespace {

using Impl = ScriptRealm::Impl;

// Ok throws nothing, so callers may pass any result and then test call.failed().
void Fail(NativeCall& call, dom::DomResult result) {
    switch (result) {
        case dom::DomResult::Ok: return;
        case dom::DomResult::HierarchyRequestError:
            call.Fail(NativeThrow::Named, "the node cannot be inserted there", "HierarchyRequestError");
            return;
        case dom::DomResult::NotFoundError:
            call.Fail(NativeThrow::Named, "the node is not a child of this node", "NotFoundError");
            return;
    }
}

// The node argument, or a TypeError to throw (a foreign `this` or argument).
dom::Node* NodeArg(NativeCall& call, int i) {
    // call.Node gives null for a value that is no node wrapper; the TypeError is left pending on
    // the call, and every caller returns on null.
    dom::Node* node = call.Node(i);
    if (!node) call.Fail(NativeThrow::TypeError, "not a node");
    return node;
}

// A node that is not an element fails the same way as a non-node.
dom::Element* ElementArg(NativeCall& call, int i) {
    dom::Node* node = call.Node(i);
    dom::Element* element = node ? dom::asElement(node) : nullptr;
    if (!element) call.Fail(NativeThrow::TypeError, "not an element");
    return element;
}

// Two null results mean different things: a nullish argument is "no node" with ok true, while any
// other non-node sets ok false with a TypeError pending.
dom::Node* OptionalNodeArg(NativeCall& call, int i, bool& ok) {
    ok = true;
    if (call.IsNullish(i)) return nullptr;
    dom::Node* node = NodeArg(call, i);
    ok = node != nullptr;
    return node;
}

// Builds a fresh array on each call, a snapshot that later tree changes leave alone; NodeValue
// gives the same wrapper for the same node each time.
void ReturnNodes(NativeCall& call, const std::vector<dom::Node*>& nodes) {
    xsMachine* the = call.the;
    xsResult = xsNewArray(0);
    xsIndex i = 0;
    for (dom::Node* node : nodes) xsSetIndex(xsResult, i++, call.impl.NodeValue(node));
}

void ReturnElements(NativeCall& call, const std::vector<dom::Element*>& elements) {
    ReturnNodes(call, std::vector<dom::Node*>(elements.begin(), elements.end()));
}

// A failed text conversion returns nullopt with its own error pending; only text that does not
// parse as a selector throws SyntaxError.
std::optional<css::SelectorList> SelectorArg(NativeCall& call, int i) {
    const std::wstring text = call.Text(i);
    if (call.failed()) return std::nullopt;
    auto list = css::SelectorList::parse(text);
    if (!list) call.Fail(NativeThrow::Named, "not a valid selector", "SyntaxError");
    return list;
}

// Passes the document's current hovered, active and focused elements, so state-dependent selectors
// match the live page.
css::ElementStates StatesOf(const dom::Document& document) {
    return css::ElementStates{document.hovered(), document.active(), document.focused()};
}

// --- natives: the tree ---

void NodeType(NativeCall& call) {
    // The node type's enumerator, cast to its integer value.
    if (dom::Node* n = NodeArg(call, 0)) call.ReturnNumber(static_cast<int>(n->nodeType()));
}
void NodeName(NativeCall& call) {
    if (dom::Node* n = NodeArg(call, 0)) call.ReturnText(n->nodeName());
}
// One native per step member; the table instantiates it for parentNode, firstChild, lastChild,
// previousSibling and nextSibling.
template <dom::Node* (dom::Node::*Step)() const>
void Relative(NativeCall& call) {
    if (dom::Node* n = NodeArg(call, 0)) call.ReturnNode((n->*Step)());
}
void ParentElement(NativeCall& call) {
    if (dom::Node* n = NodeArg(call, 0)) call.ReturnNode(n->parentElement());
}
void ChildNodes(NativeCall& call) {
    if (dom::Node* n = NodeArg(call, 0)) ReturnNodes(call, n->childNodes());
}
void Children(NativeCall& call) {
    dom::Node* n = NodeArg(call, 0);
    if (!n) return;
    std::vector<dom::Node*> out;
    // Walks the direct children and keeps elements only; text and comments are skipped.
    for (dom::Node* c = n->firstChild(); c; c = c->nextSibling())
        if (c->isElement()) out.push_back(c);
    ReturnNodes(call, out);
}
void OwnerDocument(NativeCall& call) {
    // A document has no owner document, so it answers null.
    if (dom::Node* n = NodeArg(call, 0)) call.ReturnNode(n->isDocument() ? nullptr : &n->document());
}
void IsConnected(NativeCall& call) {
    if (dom::Node* n = NodeArg(call, 0)) call.ReturnBool(n->isConnected());
}
void Contains(NativeCall& call) {
    dom::Node* n = NodeArg(call, 0);
    if (!n) return;
    dom::Node* other = call.Node(1);
    // A non-node second argument answers false instead of throwing; the test is inclusive, so a
    // node contains itself.
    call.ReturnBool(other && n->isInclusiveAncestorOf(other));
}
void TextContent(NativeCall& call) {
    dom::Node* n = NodeArg(call, 0);
    if (!n) return;
    // A document or doctype answers null, and the setter below leaves them unchanged.
    if (n->isDocument() || n->nodeType() == dom::NodeType::DocumentType)
        call.ReturnNull();
    else
        call.ReturnText(n->textContent());
}
void SetTextContent(NativeCall& call) {
    dom::Node* n = NodeArg(call, 0);
    if (!n) return;
    // null or undefined clears the content as an empty string would.
    const std::wstring text = call.IsNullish(1) ? std::wstring() : call.Text(1);
    if (call.failed()) return;
    if (!n->isDocument() && n->nodeType() != dom::NodeType::DocumentType) n->setTextContent(text);
}
// Script elements that a DOM call put into the document are prepared by the
// page, in tree order; one may run at once and change the tree, so they are
// gathered first and each is checked again before it goes.
void ScriptsInserted(Impl& impl, dom::Node& inserted) {
    // Scripts go to the page only when they were inserted into the realm's own document.
    if (!impl.document || &inserted.document() != impl.document.get()) return;
    // RefPtr keeps each script alive even if one run earlier removes it from the tree.
    std::vector<dom::RefPtr<dom::Element>> scripts;
    for (dom::Node* n = &inserted; n; n = n->nextInTree(&inserted))
        if (dom::Element* e = dom::asElement(n); e && e->hasTag(L"script")) scripts.emplace_back(e);
    // Whether the node is in the document costs its depth: asked only when there are scripts.
    if (scripts.empty() || !inserted.isConnected()) return;
    for (const auto& script : scripts)
        if (script->isConnected()) impl.owner.Client().OnScriptInserted(*script);
}

void AppendChild(NativeCall& call) {
    dom::Node* parent = NodeArg(call, 0);
    dom::Node* child = NodeArg(call, 1);
    if (!parent || !child) return;
    // Scripts are prepared only after a successful insert.
    Fail(call, parent->appendChild(*child));
    if (call.failed()) return;
    ScriptsInserted(call.impl, *child);
    // Returns the argument slot itself, so script gets back the very object it passed.
    call.Return(call.Arg(1));
}
void InsertBefore(NativeCall& call) {
    dom::Node* parent = NodeArg(call, 0);
    dom::Node* child = NodeArg(call, 1);
    bool ok = false;
    // A nullish reference reaches insertBefore as nullptr; a non-node one has set ok false.
    dom::Node* reference = OptionalNodeArg(call, 2, ok);
    if (!parent || !child || !ok) return;
    Fail(call, parent->insertBefore(*child, reference));
    if (call.failed()) return;
    ScriptsInserted(call.impl, *child);
    call.Return(call.Arg(1));
}
void RemoveChild(NativeCall& call) {
    dom::Node* parent = NodeArg(call, 0);
    dom::Node* child = NodeArg(call, 1);
    if (!parent || !child) return;
    Fail(call, parent->removeChild(*child));
    if (!call.failed()) call.Return(call.Arg(1));
}
void ReplaceChild(NativeCall& call) {
    dom::Node* parent = NodeArg(call, 0);
    dom::Node* child = NodeArg(call, 1);
    dom::Node* old = NodeArg(call, 2);
    if (!parent || !child || !old) return;
    Fail(call, parent->replaceChild(*child, *old));
    if (call.failed()) return;
    ScriptsInserted(call.impl, *child);
    // The old child, argument 2, is what comes back.
    call.Return(call.Arg(2));
}
void Remove(NativeCall& call) {
    if (dom::Node* n = NodeArg(call, 0)) n->remove();
}
// Declared here so the table can name it; the definition follows Clone.
void CloneNode(NativeCall& call);

// --- natives: elements ---

void TagName(NativeCall& call) {
    if (dom::Element* e = ElementArg(call, 0)) call.ReturnText(e->tagName());
}
void LocalName(NativeCall& call) {
    if (dom::Element* e = ElementArg(call, 0)) call.ReturnText(e->localName());
}
void GetAttribute(NativeCall& call) {
    dom::Element* e = ElementArg(call, 0);
    if (!e) return;
    // The name goes to the element as given, with no case folding here.
    const std::wstring name = call.Text(1);
    if (call.failed()) return;
    if (const std::wstring* value = e->findAttribute(name))
        call.ReturnText(*value);
    else
        call.ReturnNull();
}
void SetAttribute(NativeCall& call) {
    dom::Element* e = ElementArg(call, 0);
    if (!e) return;
    const std::wstring name = call.Text(1);
    const std::wstring value = call.Text(2);
    if (call.failed()) return;
    // Only the empty name is refused; other names pass unchecked.
    if (name.empty()) return call.Fail(NativeThrow::Named, "an attribute needs a name", "InvalidCharacterError");
    e->setAttribute(name, value);
}
void RemoveAttribute(NativeCall& call) {
    dom::Element* e = ElementArg(call, 0);
    if (!e) return;
    const std::wstring name = call.Text(1);
    if (!call.failed()) e->removeAttribute(name);
}
void HasAttribute(NativeCall& call) {
    dom::Element* e = ElementArg(call, 0);
    if (!e) return;
    const std::wstring name = call.Text(1);
    if (!call.failed()) call.ReturnBool(e->hasAttribute(name));
}
// An array of plain {name, value} objects copied from the element, so changing them does not reach
// the element.
void Attributes(NativeCall& call) {
    dom::Element* e = ElementArg(call, 0);
    if (!e) return;
    xsMachine* the = call.the;
    xsResult = xsNewArray(0);
    xsIndex i = 0;
    for (const dom::Attribute& a : e->attributes()) {
        xsSlot item = xsNewObject();
        xsSetIndex(xsResult, i++, item);
        xsSet(item, xsID(const_cast<char*>("name")), XsText(the, a.name));
        xsSet(item, xsID(const_cast<char*>("value")), XsText(the, a.value));
    }
}
void InnerHtml(NativeCall& call) {
    if (dom::Node* n = NodeArg(call, 0)) call.ReturnText(html::serializeChildren(*n));
}
void OuterHtml(NativeCall& call) {
    if (dom::Node* n = NodeArg(call, 0)) call.ReturnText(html::serializeNode(*n));
}
void SetInnerHtml(NativeCall& call) {
    dom::Element* e = ElementArg(call, 0);
    if (!e) return;
    const std::wstring text = call.IsNullish(1) ? std::wstring() : call.Text(1);
    // A nullish value empties the element, as an empty string would.
    if (!call.failed()) html::setInnerHtml(*e, text);
}
void Matches(NativeCall& call) {
    dom::Element* e = ElementArg(call, 0);
    if (!e) return;
    const auto list = SelectorArg(call, 1);
    // When SelectorArg fails, its exception stays pending and nothing is returned.
    if (list) call.ReturnBool(list->matches(*e, StatesOf(e->document())));
}
void QuerySelector(NativeCall& call) {
    dom::Node* scope = NodeArg(call, 0);
    if (!scope) return;
    const auto list = SelectorArg(call, 1);
    if (list) call.ReturnNode(css::querySelector(*scope, *list, StatesOf(scope->document())));
}
void QuerySelectorAll(NativeCall& call) {
    dom::Node* scope = NodeArg(call, 0);
    if (!scope) return;
    const auto list = SelectorArg(call, 1);
    if (list) ReturnElements(call, css::querySelectorAll(*scope, *list, StatesOf(scope->document())));
}
void GetElementsByTagName(NativeCall& call) {
    dom::Node* scope = NodeArg(call, 0);
    if (!scope) return;
    std::wstring name = call.Text(1);
    if (call.failed()) return;
    // ASCII-only lowercasing of the argument, compared with localName; "*" matches every element.
    for (wchar_t& c : name)
        if (c >= L'A' && c <= L'Z') c = static_cast<wchar_t>(c - L'A' + L'a');
    std::vector<dom::Node*> out;
    // Starts after scope, so the scope node itself never appears in the result.
    for (dom::Node* n = scope->nextInTree(scope); n; n = n->nextInTree(scope)) {
        const dom::Element* e = dom::asElement(n);
        if (e && (name == L"*" || e->localName() == name)) out.push_back(n);
    }
    ReturnNodes(call, out);
}
// A script array of the numbers, for measurements handed back to the prelude.
template <std::size_t N>
void ReturnNumbers(NativeCall& call, const double (&numbers)[N]) {
    xsMachine* the = call.the;
    xsResult = xsNewArray(0);
    // N comes from the array's type, so the script array always has the array's full length.
    for (xsIndex i = 0; i < N; ++i) xsSetIndex(xsResult, i, xsNumber(numbers[i]));
}
void ScrollMetrics(NativeCall& call) {
    dom::Element* e = ElementArg(call, 0);
    if (!e) return;
    // Zero-filled, so any entry the client leaves unset reads as 0; entries 0 and 1 serve as the
    // current position in ScrollElementTo.
    double metrics[6] = {0, 0, 0, 0, 0, 0};
    call.impl.owner.Client().ScrollMetrics(*e, metrics);
    ReturnNumbers(call, metrics);
}
void ScrollElementTo(NativeCall& call) {
    dom::Element* e = ElementArg(call, 0);
    if (!e) return;
    const double left = call.Number(1), top = call.Number(2);
    if (call.failed()) return;
    // NaN (an unset coordinate or a bad value) keeps the position: browsers ignore non-finite values.
    double now[6] = {0, 0, 0, 0, 0, 0};
    call.impl.owner.Client().ScrollMetrics(*e, now);
    // For example scrolling to (NaN, 50) keeps the left position now[0] and moves the top to 50.
    call.impl.owner.Client().ScrollElementTo(*e, std::isfinite(left) ? left : now[0], std::isfinite(top) ? top : now[1]);
}
void BoundingClientRect(NativeCall& call) {
    dom::Element* e = ElementArg(call, 0);
    if (!e) return;
    double box[4] = {0, 0, 0, 0};
    // The four numbers go back in the order the client fills them.
    call.impl.owner.Client().BoundingClientRect(*e, box[0], box[1], box[2], box[3]);
    ReturnNumbers(call, box);
}
void ComputedValue(NativeCall& call) {
    dom::Element* e = ElementArg(call, 0);
    if (!e) return;
    const std::wstring property = call.Text(1);
    if (!call.failed()) call.ReturnText(call.impl.owner.Client().ComputedValue(*e, property));
}

// --- natives: character data and the document ---

void Data(NativeCall& call) {
    dom::Node* n = NodeArg(call, 0);
    if (!n) return;
    // A node with no character data gets no result from the call.
    if (dom::CharacterData* data = dom::asCharacterData(n)) call.ReturnText(data->data());
}
void SetData(NativeCall& call) {
    dom::Node* n = NodeArg(call, 0);
    if (!n) return;
    const std::wstring text = call.Text(1);
    if (call.failed()) return;
    // Setting data on a node with no character data does nothing.
    if (dom::CharacterData* data = dom::asCharacterData(n)) data->setData(text);
}

// A realm made without a document throws a TypeError here; callers still test call.failed().
dom::Document* DocumentOf(NativeCall& call) {
    if (!call.impl.document) call.Fail(NativeThrow::TypeError, "no document");
    return call.impl.document.get();
}

// Rejects the empty name, every code unit at or below space and the listed punctuation; everything
// else, non-ASCII included, passes.
bool ValidName(const std::wstring& name) {
    if (name.empty()) return false;
    for (wchar_t c : name)
        if (c <= L' ' || c == L'<' || c == L'>' || c == L'/' || c == L'=' || c == L'"' || c == L'\'') return false;
    return true;
}

void CreateElement(NativeCall& call) {
    std::wstring name = call.Text(0);
    dom::Document* document = DocumentOf(call);
    if (call.failed()) return;
    if (!ValidName(name)) return call.Fail(NativeThrow::Named, "not a valid element name", "InvalidCharacterError");
    // Lowercased after validation, ASCII only: "DIV" makes a "div" element.
    for (wchar_t& c : name)
        if (c >= L'A' && c <= L'Z') c = static_cast<wchar_t>(c - L'A' + L'a');
    call.ReturnNode(document->createElement(name).get());
}
void CreateTextNode(NativeCall& call) {
    const std::wstring text = call.Text(0);
    dom::Document* document = DocumentOf(call);
    if (!call.failed()) call.ReturnNode(document->createTextNode(text).get());
}
void CreateComment(NativeCall& call) {
    const std::wstring text = call.Text(0);
    dom::Document* document = DocumentOf(call);
    if (!call.failed()) call.ReturnNode(document->createComment(text).get());
}
void CreateFragment(NativeCall& call) {
    if (dom::Document* document = DocumentOf(call)) call.ReturnNode(document->createFragmentContainer().get());
}
void GetElementById(NativeCall& call) {
    const std::wstring id = call.Text(0);
    dom::Document* document = DocumentOf(call);
    if (!call.failed()) call.ReturnNode(document->getElementById(id));
}
void Title(NativeCall& call) {
    if (dom::Document* document = DocumentOf(call)) call.ReturnText(document->title());
}
void SetTitle(NativeCall& call) {
    const std::wstring text = call.Text(0);
    dom::Document* document = DocumentOf(call);
    if (!call.failed()) document->setTitle(text);
}
void Cookie(NativeCall& call) { call.ReturnText(call.impl.owner.Client().Cookie()); }
void SetCookie(NativeCall& call) {
    const std::wstring text = call.Text(0);
    if (!call.failed()) call.impl.owner.Client().SetCookie(text);
}
// document, documentElement, head, body or activeElement.
void Part(NativeCall& call) {
    const std::wstring name = call.Text(0);
    dom::Document* document = DocumentOf(call);
    if (call.failed()) return;
    // Any other name answers null.
    dom::Node* node = name == L"document"          ? static_cast<dom::Node*>(document)
                      : name == L"documentElement" ? document->documentElement()
                      : name == L"head"            ? document->head()
                      : name == L"body"            ? document->body()
                      : name == L"activeElement"   ? document->focused()
                                                   : nullptr;
    call.ReturnNode(node);
}
void ReadyState(NativeCall& call) { call.ReturnText(call.impl.readyState); }
void CurrentScript(NativeCall& call) { call.ReturnNode(call.impl.currentScript.get()); }
void Write(NativeCall& call) {
    const std::wstring text = call.Text(0);
    if (!call.failed()) call.impl.owner.Client().OnDocumentWrite(text);
}
void Open(NativeCall& call) { call.impl.owner.Client().OnDocumentOpen(); }
void Close(NativeCall& call) { call.impl.owner.Client().OnDocumentClose(); }
// Each element is recorded once and held by RefPtr; AsyncCleared looks it up by address.
void ClearAsync(NativeCall& call) {
    dom::Element* element = ElementArg(call, 0);
    if (!element) return;
    auto& cleared = call.impl.asyncCleared;
    if (std::find(cleared.begin(), cleared.end(), dom::RefPtr<dom::Element>(element)) == cleared.end())
        cleared.emplace_back(element);
}
void Focus(NativeCall& call) {
    dom::Element* element = ElementArg(call, 0);
    // A false second argument clears the document's focus whatever element holds it.
    if (element) element->document().setFocused(call.Bool(1) ? element : nullptr);
}

// --- natives: events ---

// The dispatch an event object stands in, while it lasts.
void EventDestructor(void*) {}

// A non-object gives null; otherwise the event comes from the hidden __dispatch holder, whose host
// data Dispatch clears when the dispatch ends.
dom::Event* EventOf(NativeCall& call, int i) {
    xsMachine* the = call.the;
    xsSlot object = call.Arg(i);
    if (xsTypeOf(object) != xsReferenceType) return nullptr;
    xsSlot holder = xsGet(object, xsID(const_cast<char*>("__dispatch")));
    return static_cast<dom::Event*>(PelliumXsHostData(&holder, EventDestructor));
}

// Compares instances with the global object; a primitive has no instance and answers false.
bool IsWindow(NativeCall& call, int i) {
    xsMachine* the = call.the;
    xsSlot v = call.Arg(i);
    return PelliumXsInstance(&v) && PelliumXsInstance(&v) == PelliumXsInstance(&xsGlobal);
}

// (target, type, listener handle, capture, once): the prelude gives each
// listener function one handle, so that adding it twice is one listener.
void AddListener(NativeCall& call) {
    const std::wstring type = call.Text(1);
    const double number = call.Number(2);
    const bool capture = call.Bool(3);
    const bool once = call.Bool(4);
    // !(number >= 1) also refuses NaN, so only handles from 1 up are used.
    if (call.failed() || !(number >= 1)) return;
    const auto handle = static_cast<dom::ListenerHandle>(number);
    const bool window = IsWindow(call, 0);
    // The window is tested first, because the global object is no node and NodeArg would throw.
    dom::Node* node = window ? nullptr : NodeArg(call, 0);
    if (!window && !node) return;
    if (window)
        call.impl.windowEvents.add(type, handle, capture, once);
    else
        dom::addEventListener(*node, type, handle, capture, once);
}

// (target, type, listener handle, capture)
void RemoveListener(NativeCall& call) {
    const std::wstring type = call.Text(1);
    const double number = call.Number(2);
    const bool capture = call.Bool(3);
    if (call.failed() || !(number >= 1)) return;
    const auto handle = static_cast<dom::ListenerHandle>(number);
    if (IsWindow(call, 0)) {
        call.impl.windowEvents.remove(type, handle, capture);
    } else if (dom::Node* node = NodeArg(call, 0)) {
        dom::removeEventListener(*node, type, handle, capture);
    }
}

// (target, event object made by script) -> not cancelled
void DispatchScriptEvent(NativeCall& call) {
    Impl& impl = call.impl;
    xsMachine* the = call.the;
    const bool window = IsWindow(call, 0);
    dom::Node* target = window ? nullptr : NodeArg(call, 0);
    if (!window && !target) return;
    // An event object whose dispatch is still running is refused.
    if (EventOf(call, 1)) return call.Fail(NativeThrow::Named, "the event is being dispatched", "InvalidStateError");
    // Listeners that dispatch again without end would exhaust the thread's stack
    // long before script's own call limit: stop them here, with script's error for it.
    if (impl.dispatchDepth >= Impl::kMaxDispatchDepth)
        return call.Fail(NativeThrow::RangeError, "too many nested event dispatches");
    xsSlot object = call.Arg(1);
    if (xsTypeOf(object) != xsReferenceType) return call.Fail(NativeThrow::TypeError, "not an event");
    // The prelude reads type, bubbles and cancelable as plain data of the event.
    dom::Event event;
    // The flags are read once here, so changing them on the object during dispatch changes
    // nothing.
    event.type = TextOf(the, xsGet(object, xsID(const_cast<char*>("type"))));
    event.bubbles = xsToBoolean(xsGet(object, xsID(const_cast<char*>("bubbles"))));
    event.cancelable = xsToBoolean(xsGet(object, xsID(const_cast<char*>("cancelable"))));
    // The rooted slot keeps the event object from the collector for the whole dispatch.
    Impl::Rooted eventObject(impl);
    PelliumXsAssign(&eventObject.slot(), &object);
    // True when no listener cancelled the event.
    call.ReturnBool(impl.Dispatch(target, event, eventObject.slot()));
}

// (event object, what): preventDefault, stopPropagation, stopImmediatePropagation, or reads.
void EventControl(NativeCall& call) {
    dom::Event* event = EventOf(call, 0);
    const std::wstring what = call.Text(1);
    if (call.failed()) return;
    // Outside a dispatch every request answers false, reads included.
    if (!event) return call.ReturnBool(false);
    if (what == L"preventDefault") event->preventDefault();
    if (what == L"stopPropagation") event->stopPropagation = true;
    // Immediate stopping also stops propagation.
    if (what == L"stopImmediatePropagation") event->stopPropagation = event->stopImmediatePropagation = true;
    if (what == L"defaultPrevented") return call.ReturnBool(event->defaultPrevented);
    if (what == L"eventPhase") return call.ReturnNumber(static_cast<int>(event->phase));
}

// XS calls this when it collects a wrapper: the node is let go.
void WrapperDestructor(void* data) {
    auto* node = static_cast<dom::Node*>(data);
    if (!node) return;
    // The wrapper pointer is cleared before unref, which may free the node; a later NodeValue then
    // makes a fresh wrapper instead of reusing the collected one.
    node->setScriptWrapper(nullptr);
    node->unref();
}

// length becomes the host function's declared argument count.
struct DomFunction {
    const char* name;
    xsCallback callback;
    int length;
};

// InstallDom makes each entry a property of the natives object handed to the prelude.
const DomFunction kDomFunctions[] = {
    {"nodeType", Native<NodeType>, 1},
    {"nodeName", Native<NodeName>, 1},
    {"parentNode", Native<Relative<&dom::Node::parentNode>>, 1},
    {"parentElement", Native<ParentElement>, 1},
    {"firstChild", Native<Relative<&dom::Node::firstChild>>, 1},
    {"lastChild", Native<Relative<&dom::Node::lastChild>>, 1},
    {"previousSibling", Native<Relative<&dom::Node::previousSibling>>, 1},
    {"nextSibling", Native<Relative<&dom::Node::nextSibling>>, 1},
    {"childNodes", Native<ChildNodes>, 1},
    {"children", Native<Children>, 1},
    {"ownerDocument", Native<OwnerDocument>, 1},
    {"isConnected", Native<IsConnected>, 1},
    {"contains", Native<Contains>, 2},
    {"textContent", Native<TextContent>, 1},
    {"setTextContent", Native<SetTextContent>, 2},
    {"appendChild", Native<AppendChild>, 2},
    {"insertBefore", Native<InsertBefore>, 3},
    {"removeChild", Native<RemoveChild>, 2},
    {"replaceChild", Native<ReplaceChild>, 3},
    {"remove", Native<Remove>, 1},
    {"cloneNode", Native<CloneNode>, 2},
    {"tagName", Native<TagName>, 1},
    {"localName", Native<LocalName>, 1},
    {"getAttribute", Native<GetAttribute>, 2},
    {"setAttribute", Native<SetAttribute>, 3},
    {"removeAttribute", Native<RemoveAttribute>, 2},
    {"hasAttribute", Native<HasAttribute>, 2},
    {"attributes", Native<Attributes>, 1},
    {"innerHTML", Native<InnerHtml>, 1},
    {"outerHTML", Native<OuterHtml>, 1},
    {"setInnerHTML", Native<SetInnerHtml>, 2},
    {"matches", Native<Matches>, 2},
    {"querySelector", Native<QuerySelector>, 2},
    {"querySelectorAll", Native<QuerySelectorAll>, 2},
    {"getElementsByTagName", Native<GetElementsByTagName>, 2},
    {"boundingClientRect", Native<BoundingClientRect>, 1},
    {"scrollMetrics", Native<ScrollMetrics>, 1},
    {"scrollElementTo", Native<ScrollElementTo>, 3},
    {"computedValue", Native<ComputedValue>, 2},
    {"data", Native<Data>, 1},
    {"setData", Native<SetData>, 2},
    {"createElement", Native<CreateElement>, 1},
    {"createTextNode", Native<CreateTextNode>, 1},
    {"createComment", Native<CreateComment>, 1},
    {"createFragment", Native<CreateFragment>, 0},
    {"getElementById", Native<GetElementById>, 1},
    {"title", Native<Title>, 0},
    {"setTitle", Native<SetTitle>, 1},
    {"cookie", Native<Cookie>, 0},
    {"setCookie", Native<SetCookie>, 1},
    {"part", Native<Part>, 1},
    {"focus", Native<Focus>, 2},
    {"readyState", Native<ReadyState>, 0},
    {"currentScript", Native<CurrentScript>, 0},
    {"write", Native<Write>, 1},
    {"open", Native<Open>, 0},
    {"close", Native<Close>, 0},
    {"clearAsync", Native<ClearAsync>, 1},
    {"addListener", Native<AddListener>, 5},
    {"removeListener", Native<RemoveListener>, 4},
    {"dispatch", Native<DispatchScriptEvent>, 2},
    {"eventControl", Native<EventControl>, 2},
};

// Copies a node, and its subtree when deep, into the same document.
dom::RefPtr<dom::Node> Clone(dom::Node& node, bool deep) {
    dom::Document& document = node.document();
    dom::RefPtr<dom::Node> copy;
    if (const dom::Element* e = dom::asElement(&node)) {
        // The copy keeps the namespace and the attributes in order; listeners and the script
        // wrapper are not copied.
        auto element = document.createElement(e->localName(), e->ns());
        for (const dom::Attribute& a : e->attributes()) element->setAttribute(a.name, a.value);
        copy = element;
    } else if (node.isText()) {
        copy = document.createTextNode(static_cast<dom::CharacterData&>(node).data());
    } else if (node.nodeType() == dom::NodeType::Comment) {
        copy = document.createComment(static_cast<dom::CharacterData&>(node).data());
    } else {
        // Any other node type has no copy; CloneNode turns this into NotSupportedError, and a deep
        // clone leaves such children out.
        return nullptr;
    }
    if (!deep) return copy;
    // Iterative, so that a deep tree does not exhaust the stack.
    std::vector<std::pair<dom::Node*, dom::Node*>> work{{&node, copy.get()}};
    while (!work.empty()) {
        auto [from, to] = work.back();
        work.pop_back();
        for (dom::Node* c = from->firstChild(); c; c = c->nextSibling()) {
            // Each child is copied shallow and queued, so its own children are copied when its
            // pair is popped; appending in sibling order keeps document order.
            dom::RefPtr<dom::Node> child = Clone(*c, false);
            if (!child) continue;
            to->appendChild(*child);
            work.emplace_back(c, child.get());
        }
    }
    return copy;
}

void CloneNode(NativeCall& call) {
    dom::Node* node = NodeArg(call, 0);
    if (!node) return;
    dom::RefPtr<dom::Node> copy = Clone(*node, call.Bool(1));
    if (!copy) return call.Fail(NativeThrow::Named, "this node cannot be cloned", "NotSupportedError");
    call.ReturnNode(copy.get());
}

}  // namespace

// --- wrappers ---

xsSlot ScriptRealm::Impl::NodeValue(dom::Node* node) {
    xsMachine* the = machine;
    if (!node) return xsNull;
    // An existing wrapper is reused, so one node always maps to one script object.
    if (void* wrapper = node->scriptWrapper()) {
        xsSlot value;
        PelliumXsFromInstance(wrapper, &value);
        return value;
    }
    const char* proto = "element";
    switch (node->nodeType()) {
        case dom::NodeType::Element: proto = "element"; break;
        case dom::NodeType::Text: proto = "text"; break;
        case dom::NodeType::Comment: proto = "comment"; break;
        case dom::NodeType::Document: proto = "document"; break;
        case dom::NodeType::DocumentType: proto = "doctype"; break;
    }
    xsSlot prototype = xsUndefined;
    if (const dom::Element* element = dom::asElement(node)) {
        // An element's prototype is its tag's interface (HTMLElement's for other tags).
        xsSlot tags = xsGet(protos, xsID(const_cast<char*>("tags")));
        xsSlot name = XsText(the, element->localName());
        // tags is looked up by the local name; a miss falls back to the prototype picked by node
        // type.
        prototype = xsGetAt(tags, name);
    }
    if (xsTypeOf(prototype) != xsReferenceType) prototype = xsGet(protos, xsID(const_cast<char*>(proto)));
    xsSlot wrapper;
    PelliumXsNewHost(the, &prototype, WrapperDestructor, node, &wrapper);
    // The node stays alive as long as its wrapper.
    node->ref();  // the wrapper's reference, given back by its destructor
    node->setScriptWrapper(PelliumXsInstance(&wrapper));
    // `wrappers` keeps the wrapper while its node is in the document, so expando
    // properties and identity survive; PruneWrappers lets go of the rest.
    const std::uint32_t key = nextWrapperKey++;
    MapSet(wrappers, key, wrapper);
    wrapped[node] = key;
    return wrapper;
}

// Identifies wrappers by the destructor NodeValue gave them.
dom::Node* ScriptRealm::Impl::NodeOf(const xsSlot& value) {
    return static_cast<dom::Node*>(PelliumXsHostData(&value, WrapperDestructor));
}

// For a chain a, b, c of wrapped nodes, the first query on c walks c, b, a to the root and caches
// three answers; b and a then come straight from the cache.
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
                // A root that is a document means connected; the root of a detached subtree does
                // not.
                answer = n->isDocument();
                break;
            }
        }
        for (const dom::Node* n : path) known.emplace(n, answer);
        return answer;
    };
    std::vector<std::uint32_t> gone;
    for (auto it = wrapped.begin(); it != wrapped.end();) {
        // The document's own wrapper is always kept.
        if (!it->first->isDocument() && !connected(it->first)) {
            gone.push_back(it->second);
            // Dropped from wrapped now; the wrappers entry goes below, after which the collector
            // may reclaim the wrapper and run WrapperDestructor.
            it = wrapped.erase(it);
        } else {
            ++it;
        }
    }
    // With nothing to drop and no handles released, no script runs.
    if (gone.empty() && releasedListeners.empty()) return;
    std::vector<dom::ListenerHandle> released;
    // The list is emptied before any script runs; handles released during releaseListener gather
    // for the next run.
    released.swap(releasedListeners);
    Rooted ignored(*this);
    Protected(ignored.slot(), [&](xsMachine* the) {
        for (std::uint32_t key : gone) MapDelete(wrappers, key);
        return xsUndefined;
    });
    for (dom::ListenerHandle handle : released) {
        Rooted arg(*this);
        Protected(arg.slot(), [&](xsMachine* the) { return xsNumber(static_cast<double>(handle)); });
        // The prelude is told once for each released handle.
        CallPrelude(true, "releaseListener", &arg.slot(), 1);
    }
}

// --- dispatch ---

namespace {

// Runs the listener a handle stands for; an error goes to the console and the dispatch goes on.
void InvokeListener(Impl& impl, dom::ListenerHandle handle, dom::Event& event, xsSlot& eventObject,
                    dom::Node* currentTarget) {
    // After a time-out no further listener runs.
    if (impl.timedOut) return;
    // Each value is rooted so the collector keeps it while the next one is made.
    Impl::Rooted target(impl), handleValue(impl), phase(impl);
    Impl::Rooted made(impl);
    impl.Protected(made.slot(), [&](xsMachine* the) {
        // A null current target stands for the window, the global object.
        xsSlot t = currentTarget ? impl.NodeValue(currentTarget) : xsGlobal;
        PelliumXsAssign(&target.slot(), &t);
        xsSlot h = xsNumber(static_cast<double>(handle));
        PelliumXsAssign(&handleValue.slot(), &h);
        xsSlot p = xsInteger(static_cast<int>(event.phase));
        PelliumXsAssign(&phase.slot(), &p);
        return xsUndefined;
    });
    xsSlot args[4] = {handleValue.slot(), target.slot(), eventObject, phase.slot()};
    impl.CallPrelude(true, "invoke", args, 4);  // invoke(handle, currentTarget, event, phase)
}

void InvokeWindow(Impl& impl, dom::Event& event, xsSlot& eventObject, bool capture) {
    // A listener added during this pass does not run in it; each one is checked against the live
    // list so a listener removed meanwhile is skipped.
    const auto snapshot = impl.windowEvents.listeners();
    for (const auto& l : snapshot) {
        if (l.type != event.type || l.capture != capture) continue;
        const auto& live = impl.windowEvents.listeners();
        if (std::none_of(live.begin(), live.end(), [&](const dom::EventTargetData::Listener& x) {
                return x.type == l.type && x.handle == l.handle && x.capture == l.capture;
            }))
            continue;
        // A once listener is removed before it runs, so a nested dispatch cannot run it again.
        if (l.once) impl.windowEvents.remove(l.type, l.handle, l.capture);
        event.currentTarget = nullptr;
        InvokeListener(impl, l.handle, event, eventObject, nullptr);
        // Immediate stopping ends the remaining window listeners; plain stopPropagation lets this
        // phase's others run.
        if (event.stopImmediatePropagation) return;
    }
}

}  // namespace

bool ScriptRealm::Impl::Dispatch(dom::Node* target, dom::Event& event, xsSlot& eventObject) {
    // Raised on entry and lowered by the destructor, so every return restores dispatchDepth.
    struct Depth {
        int& n;
        explicit Depth(int& depth) : n(++depth) {}
        ~Depth() { --n; }
    } depthGuard(dispatchDepth);
    Rooted targetValue(*this), typeValue(*this), ignored(*this);
    // The event object reads the dispatch's state through this host object while it lasts.
    const bool ready = Protected(ignored.slot(), [&](xsMachine* the) {
        xsSlot holder;
        PelliumXsNewHost(the, nullptr, EventDestructor, &event, &holder);
        // Non-enumerable, so scripts listing the event's properties do not see it.
        xsDefine(eventObject, xsID(const_cast<char*>("__dispatch")), holder, xsDontEnum);
        xsSlot t = target ? NodeValue(target) : xsGlobal;
        PelliumXsAssign(&targetValue.slot(), &t);
        xsSet(eventObject, xsID(const_cast<char*>("target")), targetValue.slot());
        xsSlot type = XsText(the, event.type);
        PelliumXsAssign(&typeValue.slot(), &type);
        return xsUndefined;
    });
    // When setup fails, the error is reported, no listener runs, and the event counts as not
    // cancelled.
    if (!ready) {
        ReportError(ignored.slot());
        return true;
    }

    // Handler attributes (onclick="...") become listeners before the path is walked.
    xsSlot syncArgs[2] = {targetValue.slot(), typeValue.slot()};
    CallPrelude(true, "syncHandlers", syncArgs, 2);

    // With the window as target only window listeners run, capture ones first, both at target
    // phase.
    if (!target) {
        event.phase = dom::EventPhase::AtTarget;
        InvokeWindow(*this, event, eventObject, true);
        if (!event.stopImmediatePropagation) InvokeWindow(*this, event, eventObject, false);
    } else {
        // A node target goes through the window's capture listeners, the node path, then the
        // window's bubbling listeners if the event bubbles and was not stopped.
        event.phase = dom::EventPhase::Capturing;
        InvokeWindow(*this, event, eventObject, true);
        if (!event.stopPropagation) {
            dom::dispatchEvent(*target, event, [&](dom::ListenerHandle handle, dom::Event& e) {
                // Each node listener runs with the event's current target at that moment.
                InvokeListener(*this, handle, e, eventObject, e.currentTarget);
            });
            if (event.bubbles && !event.stopPropagation) {
                event.phase = dom::EventPhase::Bubbling;
                InvokeWindow(*this, event, eventObject, false);
            }
        }
    }
    // After dispatch the event reports no phase.
    event.phase = dom::EventPhase::None;
    // Script may keep the object; it no longer reaches the finished dispatch.
    Protected(ignored.slot(), [&](xsMachine* the) {
        xsSlot holder = xsGet(eventObject, xsID(const_cast<char*>("__dispatch")));
        // Cleared so EventOf on a kept object no longer finds this event.
        PelliumXsClearHostData(&holder, EventDestructor);
        xsDefine(eventObject, xsID(const_cast<char*>("__dispatch")), xsUndefined, xsDontEnum);
        // Kept so the cancelled state stays readable after the dispatch.
        xsDefine(eventObject, xsID(const_cast<char*>("__prevented")), xsBoolean(event.defaultPrevented), xsDontEnum);
        return xsUndefined;
    });
    return !event.defaultPrevented;
}

bool ScriptRealm::Impl::DispatchFromHost(dom::Node* target, dom::Event& event) {
    // A broken realm runs nothing, and the event counts as not cancelled.
    if (broken) return true;
    RunScope scope(*this, Turn::New);
    // The event object is made by the prelude from the event's fields.
    Rooted fields(*this), made(*this);
    const bool ok = Protected(fields.slot(), [&](xsMachine* the) {
        xsVars(1);
        xsVar(0) = xsNewObject();
        xsSlot& f = xsVar(0);
        xsSet(f, xsID(const_cast<char*>("type")), XsText(the, event.type));
        xsSet(f, xsID(const_cast<char*>("bubbles")), xsBoolean(event.bubbles));
        xsSet(f, xsID(const_cast<char*>("cancelable")), xsBoolean(event.cancelable));
        xsSet(f, xsID(const_cast<char*>("clientX")), xsNumber(event.clientX));
        xsSet(f, xsID(const_cast<char*>("clientY")), xsNumber(event.clientY));
        xsSet(f, xsID(const_cast<char*>("button")), xsInteger(event.button));
        xsSet(f, xsID(const_cast<char*>("buttons")), xsInteger(event.buttons));
        xsSet(f, xsID(const_cast<char*>("keyCode")), xsInteger(event.keyCode));
        xsSet(f, xsID(const_cast<char*>("key")), XsText(the, event.key));
        xsSet(f, xsID(const_cast<char*>("ctrlKey")), xsBoolean(event.ctrlKey));
        xsSet(f, xsID(const_cast<char*>("shiftKey")), xsBoolean(event.shiftKey));
        xsSet(f, xsID(const_cast<char*>("altKey")), xsBoolean(event.altKey));
        xsSet(f, xsID(const_cast<char*>("metaKey")), xsBoolean(event.metaKey));
        // A null related target becomes null through NodeValue.
        xsSet(f, xsID(const_cast<char*>("relatedTarget")), NodeValue(event.relatedTarget));
        return f;
    });
    if (!ok) {
        ReportError(fields.slot());
        return true;
    }
    // If the prelude fails to make the event, nothing is dispatched and it counts as not
    // cancelled.
    if (!CallPrelude(true, "makeEvent", &fields.slot(), 1, &made.slot())) return true;
    return Dispatch(target, event, made.slot());
}

void ScriptRealm::Impl::DispatchErrorEvent(xsSlot& error, const std::wstring& message, const std::wstring& url,
                                           int line) {
    // reportingError blocks a second report while one is running, so listener errors cannot
    // recurse.
    if (broken || !machine || reportingError) return;
    reportingError = true;
    Rooted m(*this), u(*this), l(*this);
    Protected(m.slot(), [&](xsMachine* the) { return XsText(the, message); });
    Protected(u.slot(), [&](xsMachine* the) { return XsText(the, url); });
    Protected(l.slot(), [&](xsMachine* the) { return xsInteger(line); });
    xsSlot args[5] = {error, m.slot(), u.slot(), l.slot(), l.slot()};
    // args[3] already copied the line; the same rooted slot now holds 0 for args[4].
    Protected(l.slot(), [&](xsMachine* the) { return xsInteger(0); });
    args[4] = l.slot();
    // An error of the listeners themselves goes to the console alone (reportingError).
    CallPrelude(true, "reportError", args, 5, nullptr, false);
    reportingError = false;
}

// --- runs: what the page's script changed ---

void ScriptRealm::Impl::RunStarted() {
    if (!document) return;
    // Remembered so RunEnded reports only what this run changed.
    titleAtStart = document->title();
    mutationsAtStart = document->mutationCount();
}

void ScriptRealm::Impl::RunEnded() {
    if (!document || tearingDown) return;
    PruneWrappers();
    const std::wstring title = document->title();
    // A title changed and restored within one run reports nothing.
    if (title != titleAtStart) owner.Client().OnTitleChanged(title);
    if (document->mutationCount() != mutationsAtStart) owner.Client().OnContentChanged();
}

// --- life ---

void ScriptRealm::Impl::InstallDom() {
    if (broken) return;
    if (document) {
        // Listeners dropped with their node or by removal: the function may go.
        // Nodes may go while the collector runs, when nothing may call script:
        // the handles wait for the end of the run.
        document->setListenerRelease([this](dom::ListenerHandle handle) {
            if (tearingDown || broken) return;
            releasedListeners.push_back(handle);
        });
    }
    // The prelude runs as a script named "pellium:dom"; its result is a function called with the
    // natives and whether a document exists.
    const std::string source = ToXsText(DomPreludeSource());
    const bool hasDocument = document != nullptr;
    Rooted result(*this);
    const bool ok = Protected(result.slot(), [&](xsMachine* the) {
        xsVars(3);
        PelliumXsRunScript(the, source.data(), source.size(), "pellium:dom", &xsVar(0));
        xsVar(1) = xsNewObject();
        xsVar(2) = xsBoolean(hasDocument);
        for (const DomFunction& f : kDomFunctions)
            xsSet(xsVar(1), xsID(const_cast<char*>(f.name)), xsNewHostFunction(f.callback, f.length));
        const xsSlot* args[2] = {&xsVar(1), &xsVar(2)};
        xsSlot made;
        PelliumXsCall(the, &xsVar(0), &xsGlobal, args, 2, &made);
        // { protos, invoke, syncHandlers, makeEvent, reportError, releaseListener }
        PelliumXsAssign(&domPrelude, &made);
        xsSlot p = xsGet(made, xsID(const_cast<char*>("protos")));
        PelliumXsAssign(&protos, &p);
        return xsUndefined;
    });
    // On failure the error is reported and domPrelude and protos keep their earlier values.
    if (!ok) ReportError(result.slot());
}

void ScriptRealm::Impl::TeardownDom() {
    // From here RunEnded and the listener release do nothing.
    tearingDown = true;
    if (document) document->setListenerRelease(nullptr);
    // The machine's end runs every wrapper's destructor, which gives back its node reference.
}

// --- the realm's event entries ---

bool ScriptRealm::DispatchMouseEvent(dom::Element& target, std::wstring_view type, const MouseEventInit& init) {
    dom::Event event;
    event.type = type;
    // mouseenter/mouseleave do not bubble; every other mouse event does.
    event.bubbles = type != L"mouseenter" && type != L"mouseleave";
    // mousemove bubbles but cannot be cancelled; mouseenter and mouseleave can neither bubble nor
    // be cancelled.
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
    // Key events always bubble and can be cancelled.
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
    // Only "loading" moves to "interactive"; any other state is kept.
    if (impl_->readyState == L"loading") impl_->readyState = L"interactive";
    impl_->DispatchFromHost(impl_->document.get(), event);
}

void ScriptRealm::SetReadyState(std::wstring_view state) {
    // An unchanged state fires nothing; readystatechange neither bubbles nor can be cancelled.
    if (impl_->readyState == state) return;
    impl_->readyState = state;
    if (impl_->document) DispatchEvent(*impl_->document, L"readystatechange", false, false);
}

void ScriptRealm::SetCurrentScript(dom::Element* script) { impl_->currentScript = script; }
dom::Element* ScriptRealm::CurrentScript() const { return impl_->currentScript.get(); }

bool ScriptRealm::AsyncCleared(const dom::Element& script) const {
    const auto& cleared = impl_->asyncCleared;
    // Compared by address, as ClearAsync recorded them.
    return std::any_of(cleared.begin(), cleared.end(), [&](const auto& e) { return e.get() == &script; });
}

void ScriptRealm::WindowLoaded() {
    dom::Event event;
    event.type = L"load";
    // Set directly without a readystatechange event; load is dispatched at the window, the null
    // target.
    impl_->readyState = L"complete";
    impl_->DispatchFromHost(nullptr, event);
}

}  // namespace pellium::script
