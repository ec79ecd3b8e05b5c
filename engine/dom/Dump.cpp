/*
 * Renders a tree as indented text. dumpTree walks the tree in document order without recursion and
 * tracks the depth itself. It hands each node to DumpOne, which writes that node's line or lines
 * at the given depth. A template's content sits outside the child list, so DumpOne dumps it
 * separately and re-indents its text below the element.
 */
#include "engine/dom/Dump.h"

#include <algorithm>

namespace pellium::dom {

namespace {

// Indent is two spaces per level. Attributes are sorted on a copy, so the element keeps its own
// attribute order. The Document case writes nothing because only children of the root are dumped.
void DumpOne(const Node& node, int depth, std::wstring& out) {
    const std::wstring indent(static_cast<std::size_t>(depth) * 2, L' ');
    switch (node.nodeType()) {
        case NodeType::Element: {
            const auto& element = static_cast<const Element&>(node);
            out += indent + L'<';
            if (element.ns() == Namespace::Svg) out += L"svg ";
            if (element.ns() == Namespace::MathMl) out += L"math ";
            out += element.localName() + L">\n";
            std::vector<Attribute> attributes = element.attributes();
            std::sort(attributes.begin(), attributes.end(),
                      [](const Attribute& a, const Attribute& b) { return a.name < b.name; });
            for (const Attribute& a : attributes) out += indent + L"  " + a.name + L"=\"" + a.value + L"\"\n";
            if (Node* content = element.templateContent()) {
                out += indent + L"  content\n";
                // The content is dumped as a tree of its own starting at depth 0, so each of its
                // lines gets this element's indent plus four spaces.
                std::wstring inner = dumpTree(*content);
                // Indent the content's lines below "content".
                std::size_t start = 0;
                while (start < inner.size()) {
                    const std::size_t end = inner.find(L'\n', start);
                    out += indent + L"    " + inner.substr(start, end - start + 1);
                    start = end + 1;
                }
            }
            break;
        }
        case NodeType::Text:
            out += indent + L'"' + static_cast<const Text&>(node).data() + L"\"\n";
            break;
        case NodeType::Comment:
            out += indent + L"<!-- " + static_cast<const Comment&>(node).data() + L" -->\n";
            break;
        case NodeType::DocumentType:
            out += indent + L"<!DOCTYPE " + static_cast<const DocumentType&>(node).name() + L">\n";
            break;
        case NodeType::Document:
            break;
    }
}

}  // namespace

// Example: root with child A (which has child B) and then child C. A gives depth 1 (line at 0) and
// B gives depth 2 (line at 1). For C the loop climbs from B's parent A up to root and subtracts
// once, giving depth 1 (line at 0).
std::wstring dumpTree(const Node& root) {
    std::wstring out;
    int depth = 0;
    const Node* prev = &root;
    for (const Node* n = root.firstChild(); n; prev = n, n = n->nextInTree(&root)) {
        // Depth follows the walk without recursion: down one to a first child, else up to the new parent's level.
        if (n->parentNode() == prev) {
            ++depth;
        } else {
            for (const Node* p = prev->parentNode(); p != n->parentNode(); p = p->parentNode()) --depth;
        }
        DumpOne(*n, depth - 1, out);
    }
    return out;
}

}  // namespace pellium::dom
