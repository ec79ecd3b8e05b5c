// The box tree and its layout: block flow with margin collapsing and floats,
// inline flow with line boxes and word wrap, inline-block, flex, positioned
// boxes, simple tables and replaced elements, one file each (LayoutEngine.h
// says which). Geometry is in CSS px, page coordinates.
//
// Boxes live in one arena owned by the LayoutTree, so a tree of any depth is
// freed without recursion. Elements nested deeper than kMaxBoxDepth are laid
// out as children of the box at that depth: layout recurses once per level,
// and a page 10^4 levels deep must not exhaust the stack.
#pragma once

#include "engine/css/ComputedStyle.h"
#include "engine/dom/Node.h"
#include "engine/layout/Font.h"
#include "engine/support/Arena.h"

#include <array>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

namespace pellium::layout {

constexpr int kMaxBoxDepth = 256;

struct Rect {
    float x = 0, y = 0, width = 0, height = 0;
    float right() const { return x + width; }
    float bottom() const { return y + height; }
    bool contains(float px, float py) const { return px >= x && py >= y && px < x + width && py < y + height; }
    friend bool operator==(const Rect&, const Rect&) = default;
};

struct Edges {
    float top = 0, right = 0, bottom = 0, left = 0;
};

enum class BoxKind : std::uint8_t {
    Block,        // block container (block, list-item, table parts laid out by the table code)
    Flex,         // flex container
    Grid,         // grid container
    Table,        // table wrapper: rows and cells below it
    Inline,       // inline box: its content flows in its container's lines
    InlineBlock,  // atomic inline: laid out as a block, placed in a line
    Text,         // a text node's run
    Image,        // replaced: <img>, and form controls drawn by paint
    LineBreak,    // <br>
};

// One piece of a text run on one line.
struct TextFragment {
    Rect rect;         // the glyphs' line-height-free box: ascent + descent tall
    float baseline = 0;
    std::wstring text;
};

struct Image;  // decoded image, owned by the frame's cache (paint)

struct Box {
    BoxKind kind = BoxKind::Block;
    const dom::Node* node = nullptr;            // nullptr for anonymous boxes
    const css::ComputedStyle* style = nullptr;  // text and anonymous boxes: their parent's
    Box* parent = nullptr;
    std::vector<Box*> children;

    Rect rect;          // border box
    Edges margin, border, padding;
    std::vector<TextFragment> fragments;  // Text
    std::vector<Rect> lineRects;          // Inline: its border box on each line it spans
    std::optional<float> baseline;        // first line's baseline, for inline-block and flex alignment
    std::optional<float> lastBaseline;
    std::wstring marker;                  // list item marker text ("•", "1.")
    std::wstring controlText;             // text a form control shows (value, placeholder, selected option)
    std::wstring imageUrl;                // Image: the absolute URL
    bool fixed = false;                   // position: fixed, or inside such a box
    bool floating = false;                // float: left or right, taken out of the line and block flow
    // A box whose overflow is not visible: how far its content is scrolled, and the
    // content's extent measured from the padding box's corner (CSS px).
    float scrollLeft = 0, scrollTop = 0;
    float scrollWidth = 0, scrollHeight = 0;

    // Overflow other than visible: the box clips its content and can be scrolled.
    bool clipsContent() const {
        return style && kind != BoxKind::Text && kind != BoxKind::Inline &&
               (style->overflowX != css::Overflow::Visible || style->overflowY != css::Overflow::Visible);
    }
    bool isInlineLevel() const {
        return kind == BoxKind::Inline || kind == BoxKind::InlineBlock || kind == BoxKind::Text ||
               kind == BoxKind::Image || kind == BoxKind::LineBreak;
    }
    const dom::Element* element() const { return dom::asElement(node); }
    Rect paddingBox() const {
        return {rect.x + border.left, rect.y + border.top, rect.width - border.left - border.right,
                rect.height - border.top - border.bottom};
    }
    Rect contentBox() const {
        const Rect p = paddingBox();
        return {p.x + padding.left, p.y + padding.top, p.width - padding.left - padding.right,
                p.height - padding.top - padding.bottom};
    }
};

// What layout needs from outside: styles, text measuring, image sizes and addresses.
struct LayoutInputs {
    std::function<const css::ComputedStyle*(const dom::Element&)> styleOf;
    TextMeasurer* measurer = nullptr;
    // Intrinsic size of the image at a URL, nullopt while unknown or broken.
    std::function<std::optional<std::pair<float, float>>(const std::wstring& url)> imageSize;
    // Resolves an attribute URL against the document's address.
    std::function<std::wstring(const std::wstring& url)> resolveUrl;
    float viewportWidth = 800, viewportHeight = 600;
};

class LayoutTree {
public:
    LayoutTree() = default;
    LayoutTree(const LayoutTree&) = delete;
    LayoutTree& operator=(const LayoutTree&) = delete;

    Box* root() const { return root_; }
    // The bottom of the laid-out content, at least the viewport's height.
    float contentHeight() const { return contentHeight_; }
    std::size_t boxCount() const { return boxes_.size(); }
    // The first box made for a node (an inline may have several lines in lineRects).
    const Box* boxOf(const dom::Node& node) const;
    // Scrolls a box that clips its content to (left, top), clamped to its extent, moving
    // every box inside it. False when the box does not clip or the position stays.
    bool scrollTo(const Box& box, float left, float top);
    // The innermost box under a page point: the last painted there (PaintOrder.h).
    const Box* hitTest(float x, float y, float scrollY) const;
    // Boxes as `tag x,y,w,h` lines, indented by depth; text as `"text" x,y,w,h` per fragment.
    std::wstring dump() const;

    Box& make(BoxKind kind, const dom::Node* node, const css::ComputedStyle* style);

private:
    friend class LayoutEngine;
    friend std::unique_ptr<LayoutTree> buildLayout(const dom::Document&, const LayoutInputs&);
    Arena<Box> boxes_;
    std::vector<std::unique_ptr<css::ComputedStyle>> ownStyles_;  // anonymous and fallback styles
    Box* root_ = nullptr;
    float contentHeight_ = 0;
    std::unordered_map<const dom::Node*, Box*> byNode_;
};

// Builds the box tree for the document and lays it out in the viewport.
std::unique_ptr<LayoutTree> buildLayout(const dom::Document& document, const LayoutInputs& inputs);

// The border box script sees for a box (getBoundingClientRect): an inline's spans the boxes of
// all its lines; nullopt for an inline on no line.
std::optional<Rect> boundingBox(const Box& box);

// The font a style asks for.
FontDesc fontOf(const css::ComputedStyle& style);

}  // namespace pellium::layout
