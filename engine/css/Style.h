// Style sheets and the cascade: from a document to a ComputedStyle per element.
#pragma once

#include "engine/css/ComputedStyle.h"
#include "engine/css/Selector.h"
#include "engine/support/Arena.h"

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>

namespace pellium::dom {
class Document;
class Element;
}

namespace pellium::css {

class StyleSheet;  // parsed rules; engine/css/StyleSheet.h

// Parses any text: what the parser does not understand is skipped, the rest kept.
// `baseUrl` resolves url() of a linked sheet; an inline sheet passes the document's address.
std::shared_ptr<const StyleSheet> parseStyleSheet(std::wstring_view text, std::wstring_view baseUrl = {});

struct Viewport {
    float width = 800;   // CSS px; vw and vh refer to these
    float height = 600;
};

struct StyleInputs {
    Viewport viewport;
    ElementStates states;
    // The parsed sheet of a <link rel=stylesheet> element, or nullptr while it is
    // not loaded (or failed); the host fetches linked sheets and keeps them.
    std::function<const StyleSheet*(const dom::Element& link)> linkedSheet;
    // Resolves a url() written in a <style> element or a style attribute.
    std::wstring documentUrl;
};

// The result of one style pass over a document. Element pointers are keys only:
// a pass is thrown away and redone when the document or the states change.
class DocumentStyle {
public:
    // nullptr for an element that was not in the document when the pass ran.
    const ComputedStyle* styleOf(const dom::Element& element) const;
    // The style a text node's parent element has: text inherits everything.
    const ComputedStyle& initialStyle() const { return initial_; }

private:
    friend DocumentStyle computeStyles(const dom::Document&, const StyleInputs&);
    std::unordered_map<const dom::Element*, const ComputedStyle*> styles_;
    Arena<ComputedStyle> arena_;  // the styles styles_ points to
    ComputedStyle initial_;
};

// The default sheet of common elements, then <style>/<link> sheets in document
// order, then style="" attributes; the cascade orders them by origin,
// !important, specificity and position.
DocumentStyle computeStyles(const dom::Document& document, const StyleInputs& inputs);

// A computed value as CSS text, as getComputedStyle() gives it ("16px",
// "rgb(255, 0, 0)", "block"); empty for a property the engine does not compute.
std::wstring ComputedValueText(const ComputedStyle& style, std::wstring_view property);

}  // namespace pellium::css
