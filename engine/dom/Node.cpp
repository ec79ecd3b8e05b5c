/*
 * Implements a reference-counted DOM tree. Nodes are linked through parent, first/last child and
 * sibling pointers, and each parent holds one reference on each child. Every non-document node is
 * counted in its document's nodeCount_. A document is deleted only once it is released, that count
 * is zero and nothing references it. That lets nodes held by script outlive the document's own
 * last reference. Every tree, attribute or text change marks the document dirty. Teardown uses an
 * explicit work list instead of recursion.
 */
#include "engine/dom/Node.h"

#include <algorithm>

namespace pellium::dom {

namespace {

// Only these five ASCII characters count as space, so other Unicode spaces stay inside class names
// and titles.
bool IsAsciiSpace(wchar_t c) { return c == L' ' || c == L'\t' || c == L'\n' || c == L'\f' || c == L'\r'; }

// Changes only ASCII letters; 32 is the distance between upper and lower case in ASCII, and every
// other character passes through.
wchar_t AsciiLower(wchar_t c) { return (c >= L'A' && c <= L'Z') ? static_cast<wchar_t>(c + 32) : c; }
wchar_t AsciiUpper(wchar_t c) { return (c >= L'a' && c <= L'z') ? static_cast<wchar_t>(c - 32) : c; }

std::wstring Lowered(std::wstring_view s) {
    std::wstring out(s);
    std::transform(out.begin(), out.end(), out.begin(), AsciiLower);
    return out;
}

// Does nothing when no release callback is set or there are no handles.
void ReleaseHandles(Document& document, const std::vector<ListenerHandle>& handles) {
    if (handles.empty() || !document.listenerRelease()) return;
    for (ListenerHandle h : handles) {
        // Runs while nodes are being freed: a failing release must not stop the teardown.
        try {
            document.listenerRelease()(h);
        } catch (...) {
        }
    }
}

}  // namespace

// ---- Node -------------------------------------------------------------------

Node::Node(NodeType type, Document* document) : type_(type), document_(document) {
    // The document itself is not counted; every other node made for it adds one here, so document_
    // must be non-null for those.
    if (type != NodeType::Document) ++document_->nodeCount_;
}

Node::~Node() = default;

// On the last reference a document only tears down its tree through lastRefGone, while any other
// node and its unreferenced descendants are freed through releaseAll.
void Node::unref() {
    if (--refCount_ != 0) return;
    if (type_ == NodeType::Document)
        static_cast<Document*>(this)->lastRefGone();
    else
        releaseAll({this});
}

// Frees a node whose last reference went, and with it every descendant that
// nothing else holds. One loop over a work list instead of destructors that
// release their children: a tree 10^4 levels deep would otherwise overflow the stack.
void Node::releaseAll(std::vector<Node*> pending) {
    // The document pointer is read before delete because nodeGone() may free the document once
    // this was its last counted node.
    while (!pending.empty()) {
        Node* node = pending.back();
        pending.pop_back();
        node->detachChildrenForTeardown(pending);
        Document* document = node->document_;
        ReleaseHandles(*document, node->events_.takeAll());
        delete node;
        document->nodeGone();
    }
}

// Children are unlinked from the front one at a time. Each loses the reference its parent held,
// and a child still referenced elsewhere survives as a detached root. The reference taken out of
// templateContent_ is dropped by hand the same way.
void Node::detachChildrenForTeardown(std::vector<Node*>& pending) {
    while (Node* child = firstChild_) {
        unlinkChild(*child);
        if (--child->refCount_ == 0) pending.push_back(child);
    }
    if (type_ == NodeType::Element) {
        auto& element = static_cast<Element&>(*this);
        if (Node* content = element.templateContent_.leakRef())
            if (--content->refCount_ == 0) pending.push_back(content);
    }
}

// tagName() upper-cases HTML element names, so nodeName of an HTML div is DIV.
std::wstring Node::nodeName() const {
    switch (type_) {
        case NodeType::Element: return static_cast<const Element*>(this)->tagName();
        case NodeType::Text: return L"#text";
        case NodeType::Comment: return L"#comment";
        case NodeType::Document: return L"#document";
        case NodeType::DocumentType: return static_cast<const DocumentType*>(this)->name();
    }
    return {};
}

Element* Node::parentElement() const { return asElement(parent_); }

// Walks the sibling list, so it costs one step per child.
std::size_t Node::childCount() const {
    std::size_t n = 0;
    for (Node* c = firstChild_; c; c = c->next_) ++n;
    return n;
}

std::vector<Node*> Node::childNodes() const {
    std::vector<Node*> out;
    for (Node* c = firstChild_; c; c = c->next_) out.push_back(c);
    return out;
}

// Walks up from `other`, so it is true when `other` is this node itself.
bool Node::isInclusiveAncestorOf(const Node* other) const {
    for (const Node* n = other; n; n = n->parent_)
        if (n == this) return true;
    return false;
}

// Climbs to the root of the tree this node is in; only a tree whose root is a Document counts as
// connected.
bool Node::isConnected() const {
    const Node* n = this;
    while (n->parent_) n = n->parent_;
    return n->type_ == NodeType::Document;
}

// Pre-order step bounded by `root`. After the last descendant of root it returns nullptr, never
// root's own siblings. Example: root with A(B) and C gives A, B, C, then nullptr.
Node* Node::nextInTree(const Node* root) const {
    if (firstChild_) return firstChild_;
    return nextSkippingChildren(root);
}

// Climbs until a node with a next sibling is found, stopping at root so the walk cannot leave
// root's subtree.
Node* Node::nextSkippingChildren(const Node* root) const {
    for (const Node* n = this; n && n != root; n = n->parent_)
        if (n->next_) return n->next_;
    return nullptr;
}

// Takes a reference for the parent. The child must already be detached, and a null `before`
// appends. Example: inserting before the first child leaves prev_ null, so firstChild_ becomes the
// child.
void Node::linkChild(Node& child, Node* before) {
    child.ref();
    child.parent_ = this;
    child.next_ = before;
    child.prev_ = before ? before->prev_ : lastChild_;
    if (child.prev_)
        child.prev_->next_ = &child;
    else
        firstChild_ = &child;
    if (before)
        before->prev_ = &child;
    else
        lastChild_ = &child;
}

// Unlinks without releasing: the caller owns the reference the parent held.
void Node::unlinkChild(Node& child) {
    if (child.prev_)
        child.prev_->next_ = child.next_;
    else
        firstChild_ = child.next_;
    if (child.next_)
        child.next_->prev_ = child.prev_;
    else
        lastChild_ = child.prev_;
    // Clearing all three pointers keeps a detached node from reaching its old neighbours.
    child.parent_ = child.prev_ = child.next_ = nullptr;
}

// Marking always goes to the owning document rather than to this node.
void Node::markDirty(std::uint32_t flags) const { document_->markDirty(flags); }

DomResult Node::appendChild(Node& child) { return insertBefore(child, nullptr); }

DomResult Node::insertBefore(Node& child, Node* reference) {
    // Only documents and elements take children; a document takes no text and one element.
    if (type_ != NodeType::Element && type_ != NodeType::Document) return DomResult::HierarchyRequestError;
    // A leaf can only be an ancestor of itself: appending new nodes to deep trees stays O(1).
    if (child.type_ == NodeType::Document || ((child.firstChild_ || &child == this) && child.isInclusiveAncestorOf(this)))
        return DomResult::HierarchyRequestError;
    // A document accepts one element. Moving the element it already holds (parent_ == this) is
    // allowed because it will be unlinked first.
    if (type_ == NodeType::Document) {
        if (child.type_ == NodeType::Text) return DomResult::HierarchyRequestError;
        if (child.type_ == NodeType::Element && child.parent_ != this &&
            static_cast<Document*>(this)->documentElement())
            return DomResult::HierarchyRequestError;
    } else if (child.type_ == NodeType::DocumentType) {
        return DomResult::HierarchyRequestError;
    }
    // All checks run before any change, so a refused insert leaves both trees untouched.
    if (reference && reference->parent_ != this) return DomResult::NotFoundError;
    // Inserting a node before itself: it is unlinked first, so its next sibling is the real
    // anchor. Example: children A B C with insertBefore(B, B) anchors on C and keeps A B C.
    if (reference == &child) reference = child.next_;

    // Holds the child while its old parent drops its reference, so the child cannot be freed
    // between unlinking and relinking.
    RefPtr<Node> keep(&child);
    if (Node* oldParent = child.parent_) {
        oldParent->unlinkChild(child);
        child.unref();
        oldParent->markDirty(DirtyAll);
    }
    if (child.document_ != document_) {
        // Adoption: the subtree's nodes count for their new document from now on.
        Document* from = child.document_;
        // Moves every node of the subtree, template contents aside, from the old document's count
        // to the new one.
        for (Node* n = &child; n; n = n->nextInTree(&child)) {
            n->document_ = document_;
            ++document_->nodeCount_;
            --from->nodeCount_;
        }
        from->freeIfUnused();  // a released document may only have waited for these nodes
    }
    linkChild(child, reference);
    markDirty(DirtyAll);
    return DomResult::Ok;
}

// unref() runs last and may free the child and its unreferenced subtree, so the caller's pointer
// is only valid if the caller holds its own reference.
DomResult Node::removeChild(Node& child) {
    if (child.parent_ != this) return DomResult::NotFoundError;
    unlinkChild(child);
    markDirty(DirtyAll);
    child.unref();
    return DomResult::Ok;
}

DomResult Node::replaceChild(Node& newChild, Node& oldChild) {
    if (oldChild.parent_ != this) return DomResult::NotFoundError;
    if (&newChild == &oldChild) return DomResult::Ok;
    if (newChild.type_ == NodeType::Document || newChild.isInclusiveAncestorOf(this))
        return DomResult::HierarchyRequestError;
    // If newChild is oldChild's next sibling it will itself be moved, so it goes before the node
    // after it. Example: A B C with replaceChild(B, A) anchors on C and gives B C.
    Node* reference = oldChild.next_ == &newChild ? newChild.next_ : oldChild.next_;
    // Keeps oldChild alive after removal so it can be put back if the insert fails.
    RefPtr<Node> keepOld(&oldChild);
    removeChild(oldChild);
    const DomResult result = insertBefore(newChild, reference);
    if (result != DomResult::Ok) insertBefore(oldChild, reference);  // leave the tree as it was
    return result;
}

void Node::remove() {
    if (parent_) parent_->removeChild(*this);
}

// Each pass removes the current first child, so the loop ends when the list is empty.
void Node::removeAllChildren() {
    while (firstChild_) removeChild(*firstChild_);
}

// An element joins the data of its descendant Text nodes in tree order, leaving out comments; a
// Document or DocumentType gives an empty string.
std::wstring Node::textContent() const {
    if (type_ == NodeType::Text || type_ == NodeType::Comment) return static_cast<const CharacterData*>(this)->data();
    std::wstring out;
    if (type_ != NodeType::Element) return out;
    for (const Node* n = firstChild_; n; n = n->nextInTree(this))
        if (n->type_ == NodeType::Text) out += static_cast<const Text*>(n)->data();
    return out;
}

// Ignored on Document and DocumentType. An empty string only removes the children and adds no
// empty Text node.
void Node::setTextContent(const std::wstring& text) {
    if (type_ == NodeType::Text || type_ == NodeType::Comment) {
        static_cast<CharacterData*>(this)->setData(text);
        return;
    }
    if (type_ != NodeType::Element) return;
    removeAllChildren();
    if (!text.empty()) appendChild(*document_->createTextNode(text));
}

// ---- Element ----------------------------------------------------------------

Element::Element(Document* document, std::wstring localName, Namespace ns)
    : Node(NodeType::Element, document), localName_(std::move(localName)), ns_(ns) {
    // The content is a separate container held by the element, not a child, so tree walks and
    // textContent do not see it.
    if (ns_ == Namespace::Html && localName_ == L"template") templateContent_ = document->createFragmentContainer();
}

Element::~Element() = default;

// Only HTML names are upper-cased; SVG and MathML names keep their case.
std::wstring Element::tagName() const {
    std::wstring out = localName_;
    if (ns_ == Namespace::Html) std::transform(out.begin(), out.end(), out.begin(), AsciiUpper);
    return out;
}

// Exact, case-sensitive match; the returned pointer is valid until the attribute list next
// changes.
const std::wstring* Element::findAttribute(std::wstring_view name) const {
    for (const Attribute& a : attributes_)
        if (a.name == name) return &a.value;
    return nullptr;
}

bool Element::hasAttribute(std::wstring_view name) const { return findAttribute(name) != nullptr; }

// HTML names are lowered first; a missing attribute and an empty value both give an empty string.
std::wstring Element::getAttribute(std::wstring_view name) const {
    const std::wstring* v = findAttribute(ns_ == Namespace::Html ? std::wstring_view(Lowered(name)) : name);
    return v ? *v : std::wstring();
}

// Marks the document dirty even when the value is unchanged. A new name is appended, so the list
// keeps insertion order.
void Element::setAttribute(std::wstring_view name, std::wstring value) {
    std::wstring key = ns_ == Namespace::Html ? Lowered(name) : std::wstring(name);
    markDirty(DirtyAll);
    for (Attribute& a : attributes_)
        if (a.name == key) {
            a.value = std::move(value);
            return;
        }
    attributes_.push_back({std::move(key), std::move(value)});
}

// Marks the document dirty only when an attribute was actually removed.
bool Element::removeAttribute(std::wstring_view name) {
    const std::wstring key = ns_ == Namespace::Html ? Lowered(name) : std::wstring(name);
    const auto it = std::find_if(attributes_.begin(), attributes_.end(), [&](const Attribute& a) { return a.name == key; });
    if (it == attributes_.end()) return false;
    attributes_.erase(it);
    markDirty(DirtyAll);
    return true;
}

// The appended space flushes the last word. Runs of spaces yield no empty entries, and duplicates
// are kept. Example: " a  b a" gives a, b, a.
std::vector<std::wstring> Element::classList() const {
    std::vector<std::wstring> out;
    const std::wstring* v = findAttribute(L"class");
    if (!v) return out;
    std::wstring word;
    for (wchar_t c : *v + L' ') {
        if (IsAsciiSpace(c)) {
            if (!word.empty()) out.push_back(std::move(word));
            word.clear();
        } else {
            word += c;
        }
    }
    return out;
}

// Case-sensitive, exact comparison of each class word with `name`.
bool Element::hasClass(std::wstring_view name) const {
    return forEachClass([name](std::wstring_view c) { return c == name; });
}

// Clearing uses the complement of `bits`. When nothing changes nothing is marked, and a change
// marks only style and paint.
void Element::setState(std::uint8_t bits, bool on) {
    const std::uint8_t next = on ? (state_ | bits) : (state_ & ~bits);
    if (next == state_) return;
    state_ = next;
    markDirty(DirtyStyle | DirtyPaint);
}

// Text and comment nodes are skipped; the element sibling helpers below work the same way in their
// direction.
Element* Element::firstElementChild() const {
    for (Node* c = firstChild(); c; c = c->nextSibling())
        if (Element* e = asElement(c)) return e;
    return nullptr;
}

Element* Element::nextElementSibling() const {
    for (Node* c = nextSibling(); c; c = c->nextSibling())
        if (Element* e = asElement(c)) return e;
    return nullptr;
}

Element* Element::previousElementSibling() const {
    for (Node* c = previousSibling(); c; c = c->previousSibling())
        if (Element* e = asElement(c)) return e;
    return nullptr;
}

// ---- CharacterData ------------------------------------------------------------

void CharacterData::setData(std::wstring data) {
    // Every data change marks the whole document dirty, as structural changes do.
    data_ = std::move(data);
    markDirty(DirtyAll);
}

void CharacterData::appendData(std::wstring_view more) {
    data_.append(more);
    markDirty(DirtyAll);
}

// ---- Document -------------------------------------------------------------------

Document::Document(std::wstring url) : Node(NodeType::Document, this), url_(std::move(url)) {}

Document::~Document() = default;

RefPtr<Document> Document::create(std::wstring url) { return RefPtr<Document>(new Document(std::move(url))); }

// HTML names are stored lower-cased, which getAttribute-style lookups and getElementsByTagName
// rely on.
RefPtr<Element> Document::createElement(std::wstring_view localName, Namespace ns) {
    return RefPtr<Element>(new Element(this, ns == Namespace::Html ? Lowered(localName) : std::wstring(localName), ns));
}

RefPtr<Text> Document::createTextNode(std::wstring data) { return RefPtr<Text>(new Text(this, std::move(data))); }

RefPtr<Comment> Document::createComment(std::wstring data) {
    return RefPtr<Comment>(new Comment(this, std::move(data)));
}

RefPtr<DocumentType> Document::createDocumentType(std::wstring name, std::wstring publicId, std::wstring systemId) {
    return RefPtr<DocumentType>(new DocumentType(this, std::move(name), std::move(publicId), std::move(systemId)));
}

// The container is an ordinary HTML element that is never linked into the document's tree.
RefPtr<Element> Document::createFragmentContainer() {
    return RefPtr<Element>(new Element(this, L"#document-fragment", Namespace::Html));
}

// The document's own references are gone: its tree goes now; the object itself
// waits for nodes that script still holds, which point to it.
void Document::lastRefGone() {
    // The flag is set before teardown so nodeGone() and freeIfUnused() know the document may go.
    released_ = true;
    ++nodeCount_;  // keeps nodeGone() from freeing the document in the middle of the loop
    // Drops the document's references to the hovered, focused and active elements so they can be
    // freed with the tree.
    hovered_ = focused_ = active_ = nullptr;
    std::vector<Node*> pending;
    detachChildrenForTeardown(pending);
    releaseAll(std::move(pending));
    ReleaseHandles(*this, eventTarget().takeAll());
    --nodeCount_;
    // May delete this document, so nothing may follow it.
    freeIfUnused();
}

void Document::nodeGone() {
    --nodeCount_;
    freeIfUnused();
}

// All three must hold: no counted nodes left, no own references left, and teardown already
// started.
void Document::freeIfUnused() {
    if (nodeCount_ == 0 && released_ && refCount() == 0) delete this;
}

// The first DocumentType child, or null.
DocumentType* Document::doctype() const {
    for (Node* c = firstChild(); c; c = c->nextSibling())
        if (c->nodeType() == NodeType::DocumentType) return static_cast<DocumentType*>(c);
    return nullptr;
}

// The first element child, or null; the document-element rule in insertBefore keeps it the only
// one.
Element* Document::documentElement() const {
    for (Node* c = firstChild(); c; c = c->nextSibling())
        if (Element* e = asElement(c)) return e;
    return nullptr;
}

// Found only under a root element named html; it is the first head child of that element.
Element* Document::head() const {
    Element* html = documentElement();
    if (!html || !html->hasTag(L"html")) return nullptr;
    for (Element* e = html->firstElementChild(); e; e = e->nextElementSibling())
        if (e->hasTag(L"head")) return e;
    return nullptr;
}

// A frameset child counts as the body as well.
Element* Document::body() const {
    Element* html = documentElement();
    if (!html || !html->hasTag(L"html")) return nullptr;
    for (Element* e = html->firstElementChild(); e; e = e->nextElementSibling())
        if (e->hasTag(L"body") || e->hasTag(L"frameset")) return e;
    return nullptr;
}

namespace {
// Pre-order search of the whole document, so the first title in tree order wins wherever it sits.
Element* FirstTitle(const Document& document) {
    for (Node* n = document.firstChild(); n; n = n->nextInTree(&document))
        if (Element* e = asElement(n); e && e->hasTag(L"title")) return e;
    return nullptr;
}
}  // namespace

// Collapses whitespace runs to one space and drops leading and trailing space. Example: "  a \n b
// " gives "a b". `space` is only set once text exists, and a trailing space is never written.
std::wstring Document::title() const {
    Element* title = FirstTitle(*this);
    if (!title) return {};
    std::wstring out;
    bool space = false;
    for (wchar_t c : title->textContent()) {
        if (IsAsciiSpace(c)) {
            space = !out.empty();
        } else {
            if (space) out += L' ';
            space = false;
            out += c;
        }
    }
    return out;
}

// With no title and no head nothing happens. Otherwise a new title is appended to the head.
void Document::setTitle(const std::wstring& title) {
    Element* element = FirstTitle(*this);
    if (!element) {
        Element* headElement = head();
        if (!headElement) return;
        RefPtr<Element> created = createElement(L"title");
        headElement->appendChild(*created);
        element = created.get();
    }
    element->setTextContent(title);
}

// Returns the first element in tree order whose id matches exactly; an empty id matches nothing.
Element* Document::getElementById(std::wstring_view id) const {
    if (id.empty()) return nullptr;
    for (Node* n = firstChild(); n; n = n->nextInTree(this))
        if (Element* e = asElement(n)) {
            const std::wstring* v = e->findAttribute(L"id");
            if (v && *v == id) return e;
        }
    return nullptr;
}

// "*" matches every element; otherwise the lowered name is compared with each localName.
std::vector<Element*> Document::getElementsByTagName(std::wstring_view name) const {
    std::vector<Element*> out;
    const std::wstring lowered = Lowered(name);
    for (Node* n = firstChild(); n; n = n->nextInTree(this))
        if (Element* e = asElement(n); e && (name == L"*" || e->localName() == lowered)) out.push_back(e);
    return out;
}

// Sets the bit on the element and every element ancestor; the document node is skipped by
// asElement.
void Document::setChainState(Element* element, std::uint8_t bit, bool on) {
    for (Node* n = element; n; n = n->parentNode())
        if (Element* e = asElement(n)) e->setState(bit, on);
}

// std::exchange keeps the old element alive while its chain is cleared. Ancestors shared by both
// chains are cleared and then set again, so they end up hovered.
void Document::setHovered(Element* element) {
    if (element == hovered_.get()) return;
    RefPtr<Element> old = std::exchange(hovered_, RefPtr<Element>(element));
    if (old) setChainState(old.get(), StateHover, false);
    if (element) setChainState(element, StateHover, true);
}

// Focus is set on the single element only, not on its ancestors.
void Document::setFocused(Element* element) {
    if (element == focused_.get()) return;
    if (focused_) focused_->setState(StateFocus, false);
    focused_ = element;
    if (element) element->setState(StateFocus, true);
}

// Works like setHovered, with the active bit.
void Document::setActive(Element* element) {
    if (element == active_.get()) return;
    RefPtr<Element> old = std::exchange(active_, RefPtr<Element>(element));
    if (old) setChainState(old.get(), StateActive, false);
    if (element) setChainState(element, StateActive, true);
}

// ---- casts ------------------------------------------------------------------------

Element* asElement(Node* node) { return node && node->isElement() ? static_cast<Element*>(node) : nullptr; }
// A null pointer, or a node of the wrong type, gives null; each cast below works the same way.
const Element* asElement(const Node* node) {
    return node && node->isElement() ? static_cast<const Element*>(node) : nullptr;
}
CharacterData* asCharacterData(Node* node) {
    return node && (node->nodeType() == NodeType::Text || node->nodeType() == NodeType::Comment)
               ? static_cast<CharacterData*>(node)
               : nullptr;
}
Text* asText(Node* node) { return node && node->isText() ? static_cast<Text*>(node) : nullptr; }

}  // namespace pellium::dom
