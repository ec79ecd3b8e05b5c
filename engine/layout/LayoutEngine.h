// The inside of layout, shared by the files of this folder and by no one else.
//
// One LayoutEngine lays out one tree. Its work is split by formatting context,
// one file each: BoxTree.cpp builds the boxes, Layout.cpp sizes one box and
// hands its children to the formatting context the box establishes (the
// dispatch), BlockLayout.cpp stacks blocks (margin collapsing, floats),
// InlineLayout.cpp makes lines, FlexLayout.cpp, TableLayout.cpp and
// ReplacedLayout.cpp lay out their kinds, PositionedLayout.cpp places absolute,
// fixed and relative boxes after the flow, Queries.cpp answers hit tests,
// scrolling and dumps. A new layout mode is one new file defining its
// FormattingContext, declared below and listed in the dispatch.
#pragma once

#include "engine/layout/Layout.h"
#include "engine/layout/TextSplitter.h"

#include <algorithm>
#include <deque>
#include <optional>
#include <unordered_map>
#include <utility>
#include <vector>

namespace pellium::layout {

constexpr float kHuge = 1e7f;

// Adjoining margins: the largest positive plus the most negative.
inline float Collapse(float a, float b) { return std::max(0.0f, std::max(a, b)) + std::min(0.0f, std::min(a, b)); }

// Moves one box, its text and its lines (not its children).
void MoveBox(Box& n, float dx, float dy);

// How a box's width is found when its style leaves it automatic.
enum class Sizing { Fill, ShrinkToFit, Forced };

class LayoutEngine;

// How a box lays out its in-flow children: block flow, lines, flex, table, ... The dispatch
// (Layout.cpp) gives each box the first context in its list that the box establishes.
struct FormattingContext {
    const char* name;
    // Whether this box's children are laid out by this context.
    bool (*establishedBy)(const Box& box);
    // Lays the children out in the content box; returns the content's height. definiteHeight is
    // the content box's height when the style or the parent settles it.
    float (*layout)(LayoutEngine& engine, Box& box, const Rect& content, std::optional<float> definiteHeight);
    // The content box's min-content (widest unbreakable piece) or max-content (everything on
    // one line) width.
    float (*intrinsicWidth)(LayoutEngine& engine, Box& box, bool maxContent);
    // Its children are blockified and each makes a formatting context of its own (flex items);
    // loose text among them is wrapped in anonymous blocks.
    bool blockifiesChildren = false;
    // A block container: its children flow in blocks or lines, beside floats; laid out again at
    // a new height, its content stays where it was.
    bool flow = false;
};

// Defined one per file; the dispatch lists them (Layout.cpp).
extern const FormattingContext kReplacedLayout;  // ReplacedLayout.cpp
extern const FormattingContext kFlexLayout;      // FlexLayout.cpp
extern const FormattingContext kGridLayout;      // GridLayout.cpp
extern const FormattingContext kTableLayout;     // TableLayout.cpp
extern const FormattingContext kTableRowLayout;  // TableLayout.cpp
extern const FormattingContext kBlockLayout;     // BlockLayout.cpp
extern const FormattingContext kInlineLayout;    // InlineLayout.cpp

// The formatting context a box establishes for its children.
const FormattingContext& contextOf(const Box& box);
// Whether the box's children are blockified, each a formatting context of its own (flex items).
bool blockifiesChildren(const Box& box);

// Positioned out of the flow. A text box carries its parent's style: the text of a positioned
// box is in that box's flow.
inline bool IsOutOfFlow(const Box& b) {
    return b.style && b.kind != BoxKind::Text &&
           (b.style->position == css::Position::Absolute || b.style->position == css::Position::Fixed);
}

// Block-level children in the flow (after the box tree is built, then all of them are).
inline bool HasBlockChildren(const Box& b) {
    for (const Box* c : b.children)
        if (!IsOutOfFlow(*c) && !c->floating && !c->isInlineLevel()) return true;
    return false;
}

// One piece of inline content: a word, a space, the edges of an inline box, an atomic box, a break.
struct Item {
    // Anchor: where an absolutely positioned box stands in the text (its static position).
    enum Type : std::uint8_t { Word, Space, Open, Close, Atomic, Break, Float, Anchor } type;
    Box* box;
    std::wstring text;
    float width = 0;
    bool breakable = true;  // spaces: a line may end after this one
};

// Floats of the block formatting context being laid out, as margin boxes in page coordinates.
struct PlacedFloat {
    Rect rect;
    bool left;
};

class LayoutEngine {
public:
    LayoutEngine(LayoutTree& tree, const LayoutInputs& in) : tree_(tree), in_(in) {}

    // ---- BoxTree.cpp
    void build(const dom::Document& document);

    // ---- Layout.cpp: one box, sized and handed to its formatting context
    void layoutRoot();
    // (x, y): the border box's top-left.
    void layoutBox(Box& b, float x, float y, float availWidth, std::optional<float> cbHeight, Sizing sizing,
                   float forcedWidth = 0, std::optional<float> forcedHeight = std::nullopt);
    // Min-content or max-content width of the border box.
    float intrinsicWidth(Box& b, bool maxContent);
    void computeEdges(Box& b, float cbWidth);
    // Moves a box and everything in it.
    void translate(Box& b, float dx, float dy);
    // A flex item is laid out once to measure it and once more at the height flexing gave it.
    // True when the second layout would come out as the first, the box then only taking the
    // new height (see Layout.cpp).
    bool keepsLayoutAtHeight(Box& b, float height) const;
    static bool hasBlockChildren(const Box& b) { return HasBlockChildren(b); }
    static bool outOfFlow(const Box& b) { return IsOutOfFlow(b); }
    static bool outOfFlowStyle(const css::ComputedStyle& s) {
        return s.position == css::Position::Absolute || s.position == css::Position::Fixed;
    }

    // ---- BlockLayout.cpp: block flow, margin collapsing, floats
    float layoutBlockChildren(Box& b, const Rect& content);
    // Runs `lay` with the floats of the formatting context b makes, when it makes one: they stay
    // inside it and its height takes them in. Returns the content's height.
    template <typename Lay>
    float withOwnFloats(Box& b, const Rect& content, Lay&& lay);
    // Boxes whose floats stay inside them and whose height takes them in.
    bool newFormattingContext(const Box& b) const;
    // The room floats leave between a containing block's edges over [y, y + height).
    std::pair<float, float> floatBand(const Rect& cb, float y, float height) const;
    // The bottom a box with this `clear` must start at, or -kHuge when no float is in its way.
    float clearance(css::Clear clear) const;
    // Places a laid-out float at or below y against the containing block's edge.
    void placeFloat(Box& f, const Rect& cb, float y);
    // A block that makes its own formatting context keeps out of the floats: beside them, narrowed
    // when its width is automatic, or below them when it does not fit.
    void layoutBesideFloats(Box& b, const Rect& cb, float y, std::optional<float> cbHeight);
    float collapsedTop(const Box& b, float cbWidth);
    float collapsedBottom(const Box& b, float cbWidth);
    bool collapsesThroughTop(const Box& b) const;
    bool collapsesThroughBottom(const Box& b) const;

    // ---- InlineLayout.cpp: lines
    float layoutInlineChildren(Box& b, const Rect& content);
    float inlineIntrinsic(Box& container, bool maxContent);

    // ---- FlexLayout.cpp, TableLayout.cpp
    float layoutFlex(Box& b, const Rect& content, std::optional<float> definiteHeight);
    float layoutTable(Box& b, const Rect& content);

    // ---- ReplacedLayout.cpp: images and form controls
    // The size a replaced box has of itself: the image's, its attributes', a control's text.
    std::pair<float, float> replacedSize(const Box& b);

    // ---- PositionedLayout.cpp
    void layoutAbsolute(Box& cb);
    void applyRelativeOffsets();

    // ---- fonts, asked once per word
    // Words in a row share a style, so the last answer is kept rather than copying the font's
    // families each time. Styles outlive the engine, so their addresses are stable keys.
    FontMetrics metricsOf(const css::ComputedStyle& s) {
        if (&s != metricsStyle_) {
            metrics_ = in_.measurer->metrics(fontOf(s));
            metricsStyle_ = &s;
        }
        return metrics_;
    }
    // The same for the font description, whose families are a vector of strings to copy.
    const FontDesc& fontFor(const css::ComputedStyle& s) {
        if (&s != fontStyle_) {
            font_ = fontOf(s);
            fontStyle_ = &s;
        }
        return font_;
    }
    float lineHeightOf(const css::ComputedStyle& s) {
        const FontMetrics m = metricsOf(s);
        return s.usedLineHeight(m.ascent + m.descent + m.lineGap);
    }

    LayoutTree& tree_;
    const LayoutInputs& in_;
    std::unordered_map<const Box*, std::vector<Box*>> absByContainer_;
    std::unordered_map<const Box*, std::pair<float, float>> staticPosition_;
    Rect viewport_;
    const css::ComputedStyle* metricsStyle_ = nullptr;
    FontMetrics metrics_;
    const css::ComputedStyle* fontStyle_ = nullptr;
    FontDesc font_;
    // The item lists of inline layout, one per level of inline-blocks inside inline-blocks,
    // kept from container to container instead of grown anew for each paragraph. A deque:
    // a deeper level added keeps the lists of the levels above where they are.
    std::deque<std::vector<Item>> itemLists_;
    std::size_t inlineDepth_ = 0;
    std::vector<PlacedFloat>* floats_ = nullptr;
    int besideFloatsRelayouts_ = 0;

private:
    // BoxTree.cpp
    void fixAnonymousBlocksAll();
    Box* newAnonymousBlock(Box& parent, bool firstChild = true);
};

template <typename Lay>
float LayoutEngine::withOwnFloats(Box& b, const Rect& content, Lay&& lay) {
    if (!newFormattingContext(b)) return lay();
    std::vector<PlacedFloat> own;
    std::vector<PlacedFloat>* const outer = floats_;
    floats_ = &own;
    float height = lay();
    for (const PlacedFloat& f : own) height = std::max(height, f.rect.bottom() - content.y);
    floats_ = outer;
    return height;
}

}  // namespace pellium::layout
