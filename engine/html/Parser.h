// The HTML tree builder: the standard's insertion modes over the tokenizer's
// tokens, building one DOM tree. It never fails; every input gives a tree
// with html, head and body.
#pragma once

#include "engine/dom/Node.h"

#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace pellium::html {

struct ParseOptions {
    // Called when a script element's end tag is seen, with the tree built so far
    // (the script stage runs the script there, as a browser would).
    std::function<void(dom::Element& script)> onScript;
};

// Parses a whole document into `document`, which should have no children yet.
void parseDocument(dom::Document& document, std::wstring_view html, const ParseOptions& options = {});
dom::RefPtr<dom::Document> parseDocument(std::wstring_view html, std::wstring url = {},
                                         const ParseOptions& options = {});

// The fragment parsing algorithm (innerHTML): the nodes `html` gives as children
// of `context`, made in context's document and not yet inserted.
std::vector<dom::RefPtr<dom::Node>> parseFragment(dom::Element& context, std::wstring_view html);

// Replaces the children of `element` by the fragment (innerHTML's setter).
void setInnerHtml(dom::Element& element, std::wstring_view html);

// The HTML serialisation of a node's children (innerHTML) or of the node itself (outerHTML).
std::wstring serializeChildren(const dom::Node& node);
std::wstring serializeNode(const dom::Node& node);

}  // namespace pellium::html
