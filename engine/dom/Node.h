// The document tree that the parser builds and that script, style, layout and
// paint all read: Document, Element, Text, Comment and DocumentType nodes.
//
// Lifetime: nodes are reference counted (RefPtr). A parent holds a reference to
// each child; a child points back to its parent without one. Script holds its
// own references, so a node removed from the tree lives on while script keeps
// it and is freed when the last reference goes. Every node points to its
// Document, which lives (as an empty shell if it was released) until its last
// node is gone. Freeing a deep tree never recurses: released subtrees are taken
// apart by one loop (see Node.cpp).
//
// Everything here belongs to the view's user-interface thread.
#pragma once

#include "engine/dom/Event.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace pellium::dom {

class Node;
class Element;
class Document;

// An owning reference to a node (or any type with ref()/unref()).
template <typename T>
class RefPtr {
public:
    RefPtr() = default;
    RefPtr(std::nullptr_t) {}
    RefPtr(T* p) : p_(p) { if (p_) p_->ref(); }
    RefPtr(const RefPtr& o) : RefPtr(o.p_) {}
    RefPtr(RefPtr&& o) noexcept : p_(std::exchange(o.p_, nullptr)) {}
    template <typename U>
    RefPtr(const RefPtr<U>& o) : RefPtr(o.get()) {}
    ~RefPtr() { if (p_) p_->unref(); }
    RefPtr& operator=(RefPtr o) noexcept { std::swap(p_, o.p_); return *this; }
    T* get() const { return p_; }
    T* operator->() const { return p_; }
    T& operator*() const { return *p_; }
    explicit operator bool() const { return p_ != nullptr; }
    bool operator==(const RefPtr& o) const { return p_ == o.p_; }
    // Hands the reference over without releasing it (for script wrappers that keep a raw pointer).
    T* leakRef() { return std::exchange(p_, nullptr); }
    // Takes over a reference made by leakRef() or ref().
    static RefPtr adopt(T* p) { RefPtr r; r.p_ = p; return r; }

private:
    T* p_ = nullptr;
};

enum class NodeType : std::uint8_t {
    Element = 1,
    Text = 3,
    Comment = 8,
    Document = 9,
    DocumentType = 10,
};

// The outcome of a tree operation; script turns the errors into DOMExceptions of these names.
enum class DomResult : std::uint8_t {
    Ok,
    HierarchyRequestError,  // would make a node its own ancestor, or put a node where it may not go
    NotFoundError,          // the reference child is not a child of this parent
};

// What a mutation leaves to be done before the next paint; the view reads and clears them on the Document.
enum DirtyFlags : std::uint32_t {
    DirtyNone = 0,
    DirtyStyle = 1u << 0,   // selectors may match differently (attributes, tree shape, :hover...)
    DirtyLayout = 1u << 1,  // boxes may move (text, tree shape)
    DirtyPaint = 1u << 2,   // pixels may change
    DirtyAll = DirtyStyle | DirtyLayout | DirtyPaint,
};

class Node {
public:
    Node(const Node&) = delete;
    Node& operator=(const Node&) = delete;

    void ref() { ++refCount_; }
    void unref();
    std::uint32_t refCount() const { return refCount_; }

    NodeType nodeType() const { return type_; }
    bool isElement() const { return type_ == NodeType::Element; }
    bool isText() const { return type_ == NodeType::Text; }
    bool isDocument() const { return type_ == NodeType::Document; }

    // The DOM's nodeName: upper-case tag name for HTML elements, "#text", "#comment", "#document", the doctype's name.
    std::wstring nodeName() const;

    Document& document() const { return *document_; }
    Node* parentNode() const { return parent_; }
    Element* parentElement() const;
    Node* firstChild() const { return firstChild_; }
    Node* lastChild() const { return lastChild_; }
    Node* previousSibling() const { return prev_; }
    Node* nextSibling() const { return next_; }
    bool hasChildNodes() const { return firstChild_ != nullptr; }
    std::size_t childCount() const;
    std::vector<Node*> childNodes() const;
    // True for this node and each node below it.
    bool isInclusiveAncestorOf(const Node* other) const;
    // True when the node hangs in its document's tree.
    bool isConnected() const;

    // The next node in tree order within `root` (pre-order, without recursion); nullptr at the end.
    Node* nextInTree(const Node* root) const;
    // As nextInTree, but skipping this node's children.
    Node* nextSkippingChildren(const Node* root) const;

    // Tree operations, as their DOM names. A node that already has a parent is moved.
    DomResult appendChild(Node& child);
    DomResult insertBefore(Node& child, Node* reference);
    DomResult removeChild(Node& child);
    DomResult replaceChild(Node& newChild, Node& oldChild);
    // Takes this node out of its parent, if it has one.
    void remove();
    // Removes every child.
    void removeAllChildren();

    // The concatenated text of every Text below (elements, document), or the node's own data.
    std::wstring textContent() const;
    // Replaces the children by one Text node (elements), or the node's data.
    void setTextContent(const std::wstring& text);

    // Event listeners and their dispatch (Event.h).
    EventTargetData& eventTarget() { return events_; }
    const EventTargetData& eventTarget() const { return events_; }

    // An opaque slot for the script stage's wrapper object of this node; not owned, not touched here.
    void* scriptWrapper() const { return scriptWrapper_; }
    void setScriptWrapper(void* wrapper) { scriptWrapper_ = wrapper; }

protected:
    Node(NodeType type, Document* document);
    virtual ~Node();
    void markDirty(std::uint32_t flags) const;

private:
    friend class Document;
    static void releaseAll(std::vector<Node*> pending);
    void detachChildrenForTeardown(std::vector<Node*>& pending);
    void linkChild(Node& child, Node* before);
    void unlinkChild(Node& child);

    std::uint32_t refCount_ = 0;
    NodeType type_;
    Document* document_;  // never null; the document counts its nodes (Document::nodeCount_)
    Node* parent_ = nullptr;
    Node* firstChild_ = nullptr;  // children hold one reference each
    Node* lastChild_ = nullptr;
    Node* prev_ = nullptr;
    Node* next_ = nullptr;
    EventTargetData events_;
    void* scriptWrapper_ = nullptr;
};

// Which markup language an element belongs to; the parser puts <svg> and <math> content in their own.
enum class Namespace : std::uint8_t { Html, Svg, MathMl };

struct Attribute {
    std::wstring name;   // lower case for HTML elements
    std::wstring value;
};

// Element states that the style stage matches (:hover, :active, :focus) and the view sets.
enum ElementState : std::uint8_t {
    StateNone = 0,
    StateHover = 1u << 0,
    StateActive = 1u << 1,
    StateFocus = 1u << 2,
};

class Element : public Node {
public:
    // The tag name as written in the tree: lower case for HTML elements.
    const std::wstring& localName() const { return localName_; }
    Namespace ns() const { return ns_; }
    // True for an HTML element of this (lower-case) name.
    bool hasTag(std::wstring_view name) const { return ns_ == Namespace::Html && localName_ == name; }
    // The DOM's tagName: upper case for HTML elements.
    std::wstring tagName() const;

    const std::vector<Attribute>& attributes() const { return attributes_; }
    bool hasAttribute(std::wstring_view name) const;
    // The value, or nullptr when the attribute is absent.
    const std::wstring* findAttribute(std::wstring_view name) const;
    // The value, or an empty string when absent.
    std::wstring getAttribute(std::wstring_view name) const;
    // HTML attribute names are matched in lower case; the name is lowered for HTML elements.
    void setAttribute(std::wstring_view name, std::wstring value);
    bool removeAttribute(std::wstring_view name);

    std::wstring id() const { return getAttribute(L"id"); }
    std::wstring className() const { return getAttribute(L"class"); }
    // The class attribute split at ASCII white space.
    std::vector<std::wstring> classList() const;
    bool hasClass(std::wstring_view name) const;
    // Calls visit(std::wstring_view) with each word of the class attribute; what it returns
    // (true: stop) ends the walk early. Nothing is copied: style matches classes of every
    // element on every pass.
    template <typename Visit>
    bool forEachClass(Visit visit) const {
        const std::wstring* v = findAttribute(L"class");
        if (!v) return false;
        const auto space = [](wchar_t c) { return c == L' ' || c == L'\t' || c == L'\n' || c == L'\f' || c == L'\r'; };
        const std::wstring_view all(*v);
        std::size_t i = 0;
        while (i < all.size()) {
            while (i < all.size() && space(all[i])) ++i;
            std::size_t j = i;
            while (j < all.size() && !space(all[j])) ++j;
            if (j > i && visit(all.substr(i, j - i))) return true;
            i = j;
        }
        return false;
    }

    std::uint8_t state() const { return state_; }
    // Sets or clears state bits; a change marks style dirty.
    void setState(std::uint8_t bits, bool on);

    Element* firstElementChild() const;
    Element* nextElementSibling() const;
    Element* previousElementSibling() const;

    // <template> keeps its parsed content apart from its children, as browsers do.
    Node* templateContent() const { return templateContent_.get(); }

private:
    friend class Document;
    friend class Node;
    Element(Document* document, std::wstring localName, Namespace ns);
    ~Element() override;

    std::wstring localName_;
    Namespace ns_;
    std::uint8_t state_ = StateNone;
    std::vector<Attribute> attributes_;
    RefPtr<Node> templateContent_;
};

// Text and Comment: nodes with character data.
class CharacterData : public Node {
public:
    const std::wstring& data() const { return data_; }
    void setData(std::wstring data);
    // Appends without a new node; the parser joins adjacent character tokens this way.
    void appendData(std::wstring_view more);

protected:
    CharacterData(NodeType type, Document* document, std::wstring data)
        : Node(type, document), data_(std::move(data)) {}

private:
    std::wstring data_;
};

class Text final : public CharacterData {
private:
    friend class Document;
    Text(Document* document, std::wstring data) : CharacterData(NodeType::Text, document, std::move(data)) {}
};

class Comment final : public CharacterData {
private:
    friend class Document;
    Comment(Document* document, std::wstring data) : CharacterData(NodeType::Comment, document, std::move(data)) {}
};

class DocumentType final : public Node {
public:
    const std::wstring& name() const { return name_; }
    const std::wstring& publicId() const { return publicId_; }
    const std::wstring& systemId() const { return systemId_; }

private:
    friend class Document;
    DocumentType(Document* document, std::wstring name, std::wstring publicId, std::wstring systemId)
        : Node(NodeType::DocumentType, document), name_(std::move(name)), publicId_(std::move(publicId)),
          systemId_(std::move(systemId)) {}

    std::wstring name_, publicId_, systemId_;
};

// Whether the parser saw a doctype that keeps the page in standards mode.
enum class QuirksMode : std::uint8_t { NoQuirks, Quirks, LimitedQuirks };

class Document final : public Node {
public:
    static RefPtr<Document> create(std::wstring url = {});

    RefPtr<Element> createElement(std::wstring_view localName, Namespace ns = Namespace::Html);
    RefPtr<Text> createTextNode(std::wstring data);
    RefPtr<Comment> createComment(std::wstring data);
    RefPtr<DocumentType> createDocumentType(std::wstring name, std::wstring publicId, std::wstring systemId);
    // A parentless container node for <template> content and fragment parsing.
    RefPtr<Element> createFragmentContainer();

    const std::wstring& url() const { return url_; }
    void setUrl(std::wstring url) { url_ = std::move(url); }
    QuirksMode quirksMode() const { return quirks_; }
    void setQuirksMode(QuirksMode mode) { quirks_ = mode; }

    DocumentType* doctype() const;
    Element* documentElement() const;
    Element* head() const;
    Element* body() const;
    // The text of the first <title>, white space stripped and collapsed.
    std::wstring title() const;
    // Sets the first <title>'s text, making one in <head> if there is none.
    void setTitle(const std::wstring& title);
    // The first element in tree order with this id.
    Element* getElementById(std::wstring_view id) const;
    // Every element with this (lower-case) tag name, in tree order; "*" gives all.
    std::vector<Element*> getElementsByTagName(std::wstring_view name) const;

    // Mutation marks: tree operations, attributes, text and element states set them; the view takes them.
    std::uint32_t dirtyFlags() const { return dirty_; }
    std::uint32_t takeDirtyFlags() { return std::exchange(dirty_, DirtyNone); }
    void markDirty(std::uint32_t flags) { dirty_ |= flags; ++mutationCount_; }
    // Grows with every mutation; a cheap check whether anything changed since a moment.
    std::uint64_t mutationCount() const { return mutationCount_; }

    // The element under the pointer; sets and clears StateHover on it and its ancestors.
    Element* hovered() const { return hovered_.get(); }
    void setHovered(Element* element);
    Element* focused() const { return focused_.get(); }
    void setFocused(Element* element);
    Element* active() const { return active_.get(); }
    void setActive(Element* element);

    // Listeners removed for good (with their node, or by removeEventListener) are reported here,
    // so the script stage can let go of its function; unset, they are simply dropped.
    void setListenerRelease(ListenerRelease release) { listenerRelease_ = std::move(release); }
    const ListenerRelease& listenerRelease() const { return listenerRelease_; }

    // Live nodes of this document, itself excluded.
    std::size_t nodeCount() const { return nodeCount_; }

private:
    friend class Node;
    explicit Document(std::wstring url);
    ~Document() override;
    void lastRefGone();
    void nodeGone();
    void freeIfUnused();
    void setChainState(Element* element, std::uint8_t bit, bool on);

    std::wstring url_;
    QuirksMode quirks_ = QuirksMode::NoQuirks;
    std::uint32_t dirty_ = DirtyAll;
    std::uint64_t mutationCount_ = 0;
    std::size_t nodeCount_ = 0;
    bool released_ = false;  // the document's own references are gone; it waits for its nodes
    RefPtr<Element> hovered_, focused_, active_;
    ListenerRelease listenerRelease_;
};

// Casts that check the node type first; nullptr when it does not fit.
Element* asElement(Node* node);
const Element* asElement(const Node* node);
CharacterData* asCharacterData(Node* node);
Text* asText(Node* node);

}  // namespace pellium::dom
