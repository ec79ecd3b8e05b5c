// The HTML fragment serialisation algorithm (innerHTML, outerHTML), without recursion.
#include "engine/html/Parser.h"

namespace pellium::html {

namespace {

using dom::Element;
using dom::Node;
using dom::NodeType;

// Only HTML-namespace elements can be void, so an SVG or MathML element with one of these names
// still gets an end tag. A void element gets no end tag, and its children, if any, are never
// written.
bool IsVoid(const Element& e) {
    static const wchar_t* const kVoid[] = {L"area", L"base", L"basefont", L"bgsound", L"br", L"col", L"embed",
                                           L"frame", L"hr", L"img", L"input", L"keygen", L"link", L"meta",
                                           L"param", L"source", L"track", L"wbr"};
    if (e.ns() != dom::Namespace::Html) return false;
    for (const wchar_t* name : kVoid)
        if (e.localName() == name) return true;
    return false;
}

// Text under one of these HTML elements is written as is. Text under any other parent is escaped.
bool IsRawTextParent(const Node* parent) {
    const Element* e = dom::asElement(parent);
    if (!e || e->ns() != dom::Namespace::Html) return false;
    for (const wchar_t* name : {L"style", L"script", L"xmp", L"iframe", L"noembed", L"noframes", L"plaintext", L"noscript"})
        if (e->localName() == name) return true;
    return false;
}

// `attribute` picks the attribute-value rules, where quotes become &quot; and < and > stay
// literal. In text it is the reverse. For example, a"<b gives a&quot;<b in an attribute and
// a"&lt;b in text. Ampersand and U+00A0 are escaped in both.
void Escape(std::wstring& out, const std::wstring& text, bool attribute) {
    for (wchar_t c : text) {
        switch (c) {
            case L'&': out += L"&amp;"; break;
            case 0xA0: out += L"&nbsp;"; break;
            case L'"': out += attribute ? L"&quot;" : L"\""; break;
            case L'<': out += attribute ? L"<" : L"&lt;"; break;
            case L'>': out += attribute ? L">" : L"&gt;"; break;
            default: out += c;
        }
    }
}

// Each attribute is written by its name alone, with its value always in double quotes, e.g. <a
// href="x">.
void OpenTag(std::wstring& out, const Element& e) {
    out += L'<' + e.localName();
    for (const dom::Attribute& a : e.attributes()) {
        out += L' ' + a.name + L"=\"";
        Escape(out, a.value, true);
        out += L'"';
    }
    out += L'>';
}

// Non-elements and void elements produce nothing here, so callers can close any node.
void CloseTag(std::wstring& out, const Node& n) {
    const Element* e = dom::asElement(&n);
    if (e && !IsVoid(*e)) out += L"</" + e->localName() + L'>';
}

void SerializeLeafOrOpen(std::wstring& out, const Node& n) {
    switch (n.nodeType()) {
        case NodeType::Element: OpenTag(out, static_cast<const Element&>(n)); break;
        case NodeType::Text:
            if (IsRawTextParent(n.parentNode())) out += static_cast<const dom::Text&>(n).data();
            else Escape(out, static_cast<const dom::Text&>(n).data(), false);
            break;
        case NodeType::Comment: out += L"<!--" + static_cast<const dom::Comment&>(n).data() + L"-->"; break;
        case NodeType::DocumentType: out += L"<!DOCTYPE " + static_cast<const dom::DocumentType&>(n).name() + L'>'; break;
        case NodeType::Document: break;
    }
}

// The children of `root`; template contents stand in for a template's children.
void SerializeChildrenInto(std::wstring& out, const Node& root) {
    // Walks depth first without a stack. n descends through firstChild. After a node is done, n
    // climbs parentNode, closing each ancestor until one has a next sibling. The walk stops on
    // returning to `parent`. For <p><b>x</b></p>, x is written and then </b></p> on the way up.
    const Node* parent = &root;
    if (const Element* e = dom::asElement(&root); e && e->templateContent()) parent = e->templateContent();
    const Node* n = parent->firstChild();
    while (n) {
        SerializeLeafOrOpen(out, *n);
        const Element* e = dom::asElement(n);
        // A template's own child list is skipped. Its content fragment is written through a
        // recursive call, and then its end tag.
        if (e && e->templateContent() && e->templateContent()->firstChild()) {
            SerializeChildrenInto(out, *e);  // one level per nested template only
            CloseTag(out, *n);
        } else if (n->firstChild() && !(e && IsVoid(*e))) {
            n = n->firstChild();
            continue;
        } else {
            CloseTag(out, *n);
        }
        // Up past finished parents, closing each.
        while (n != parent && !n->nextSibling()) {
            n = n->parentNode();
            if (n != parent) CloseTag(out, *n);
        }
        if (n == parent) break;
        n = n->nextSibling();
    }
}

}  // namespace

std::wstring serializeChildren(const Node& node) {
    std::wstring out;
    SerializeChildrenInto(out, node);
    return out;
}

// The node's own markup comes first. A non-void element then adds its children and end tag. A
// Document node alone adds nothing, since SerializeLeafOrOpen writes nothing for it.
std::wstring serializeNode(const Node& node) {
    std::wstring out;
    SerializeLeafOrOpen(out, node);
    if (node.isElement() && !IsVoid(static_cast<const Element&>(node))) {
        SerializeChildrenInto(out, node);
        CloseTag(out, node);
    }
    return out;
}

}  // namespace pellium::html
