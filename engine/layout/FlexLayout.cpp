// Flex layout: items in lines along the main axis, flexed to the room there
// is, aligned along both axes; nested containers laid out again only where a
// new height changes them.
#include "engine/layout/LayoutEngine.h"

#include <algorithm>
#include <cmath>

namespace pellium::layout {

using css::ComputedStyle;

// Lays out the in-flow children of a flex container inside `content` and returns the height the
// container needs: the summed cross sizes of the lines for a row, the longest line's main extent
// for a column. Children are sorted by `order`, and each gets a base size, min and max, and a
// clamped target. When wrapping is on and the main size is known, the items are broken into lines.
// Each line then flexes its targets, lays its items out to find the line's cross size, and places
// them with auto margins, justify-content and alignment, moving them with `translate`. A column
// item laid out while it is measured keeps that layout when `keepsLayoutAtHeight` says its final
// height does not change it.
float LayoutEngine::layoutFlex(Box& b, const Rect& content, std::optional<float> definiteHeight) {
    const ComputedStyle& s = *b.style;
    const bool row = s.flexDirection == css::FlexDirection::Row || s.flexDirection == css::FlexDirection::RowReverse;
    const bool reverse = s.flexDirection == css::FlexDirection::RowReverse || s.flexDirection == css::FlexDirection::ColumnReverse;
    const bool wrap = s.flexWrap != css::FlexWrap::NoWrap;
    // Gaps swap with the direction: the main-axis gap is column-gap for a row and row-gap for a
    // column.
    const float mainGap = row ? s.columnGap : s.rowGap;
    const float crossGap = row ? s.rowGap : s.columnGap;
    // A row always has a main size, the content width; a column has one only with a definite
    // height. Without it, lines never wrap and no flexing happens.
    const std::optional<float> mainSize = row ? std::optional<float>(content.width) : definiteHeight;

    std::vector<Box*> items;
    for (Box* c : b.children) {
        if (outOfFlow(*c)) {
            // Out-of-flow children are not items; their static position is the content box's
            // top-left corner.
            staticPosition_[c] = {content.x, content.y};
            continue;
        }
        items.push_back(c);
    }
    // stable_sort keeps document order among equal `order` values: orders 1, 0, 0 give the second
    // child, the third, then the first.
    std::stable_sort(items.begin(), items.end(), [](const Box* a, const Box* c) { return a->style->order < c->style->order; });

    struct FlexItem {
        Box* box;
        float base = 0;        // content-box main size before flexing
        float extras = 0;      // margins, borders, padding along the main axis
        // maxMain stays kHuge when there is no max, so clamping against it never lowers a size.
        float minMain = 0, maxMain = kHuge;
        // target is first the hypothetical size (base clamped to min and max), then the flexed
        // size once the line's flexible lengths are resolved.
        float target = 0;
        bool measured = false;  // laid out once already, at its final width and no set height
    };
    // In a column, a stretched item fills the line's width; others shrink to fit their content.
    // Auto margins on the cross axis take the free room there: such an item neither stretches nor aligns.
    auto autoCross = [row](const Box& c, bool start) {
        // On a row the cross axis is vertical, so the top and bottom margins are checked; on a
        // column it is the left and right ones.
        return c.style->margin[row ? (start ? css::kTop : css::kBottom) : (start ? css::kLeft : css::kRight)].isAuto();
    };
    // A column item stretches only under normal or stretch alignment, with an auto width and no
    // auto cross margins; otherwise it is laid out shrink-to-fit.
    auto stretchesInColumn = [&s, &autoCross](const Box& c) {
        const auto align = c.style->alignSelf == css::FlexAlign::Auto ? s.alignItems : c.style->alignSelf;
        return (align == css::FlexAlign::Normal || align == css::FlexAlign::Stretch) && c.style->width.isAuto() &&
               !autoCross(c, true) && !autoCross(c, false);
    };
    std::vector<FlexItem> fitems;
    for (Box* c : items) {
        // Margins, borders and padding are resolved against the content width before `inner` and
        // `extras` read them.
        computeEdges(*c, content.width);
        const ComputedStyle& is = *c->style;
        FlexItem fi{c};
        // Under border-box the styled sizes include borders and padding, so `inner` is taken off
        // to get content-box sizes.
        const bool bb = is.boxSizing == css::BoxSizing::BorderBox;
        if (row) {
            const float inner = c->border.left + c->border.right + c->padding.left + c->padding.right;
            fi.extras = inner + c->margin.left + c->margin.right;
            // A percentage flex-basis counts only against a definite main size. Otherwise the item
            // falls back to its width, and then to its max-content width minus borders and
            // padding.
            if (!is.flexBasis.isAuto() && (!is.flexBasis.hasPercent() || mainSize))
                fi.base = is.flexBasis.resolve(mainSize.value_or(0)) - (bb ? inner : 0);
            else if (!is.width.isAuto())
                fi.base = is.width.resolve(content.width) - (bb ? inner : 0);
            else
                fi.base = intrinsicWidth(*c, true) - inner;
            // An auto min-width means the min-content width only when the width is also auto; with
            // an explicit width the minimum is 0.
            fi.minMain = is.minWidth.isAuto() ? (is.width.isAuto() ? intrinsicWidth(*c, false) - inner : 0)
                                              : is.minWidth.resolve(content.width) - (bb ? inner : 0);
            if (!is.maxWidth.isNone()) fi.maxMain = is.maxWidth.resolve(content.width) - (bb ? inner : 0);
            computeEdges(*c, content.width);
        } else {
            const float inner = c->border.top + c->border.bottom + c->padding.top + c->padding.bottom;
            fi.extras = inner + c->margin.top + c->margin.bottom;
            // In a column the main size is the definite height, so a percentage basis or height
            // falls back to measuring the item when no height is known.
            if (!is.flexBasis.isAuto() && (!is.flexBasis.hasPercent() || mainSize)) {
                fi.base = is.flexBasis.resolve(mainSize.value_or(0)) - (bb ? inner : 0);
            } else if (!is.height.isAuto() && (!is.height.hasPercent() || definiteHeight)) {
                fi.base = is.height.resolve(definiteHeight.value_or(0)) - (bb ? inner : 0);
            } else {
                // Measured at the width the item gets below, so that the pass there can keep
                // this layout when flexing leaves the height as it is.
                layoutBox(*c, content.x, content.y, content.width, definiteHeight,
                          stretchesInColumn(*c) ? Sizing::Fill : Sizing::ShrinkToFit);
                // The measured border-box height minus borders and padding is the content-box
                // base.
                fi.base = c->rect.height - inner;
                fi.measured = true;
            }
            // Without a definite height, percentage min and max heights resolve against 0.
            if (!is.minHeight.isAuto()) fi.minMain = is.minHeight.resolve(definiteHeight.value_or(0)) - (bb ? inner : 0);
            if (!is.maxHeight.isNone()) fi.maxMain = is.maxHeight.resolve(definiteHeight.value_or(0)) - (bb ? inner : 0);
        }
        // Negative sizes become 0. The upper bound passed to clamp is never below the minimum, so
        // min wins over max: base 50, min 80, max 60 gives 80.
        fi.base = std::max(0.0f, fi.base);
        fi.minMain = std::max(0.0f, fi.minMain);
        fi.target = std::clamp(fi.base, fi.minMain, std::max(fi.minMain, fi.maxMain));
        fitems.push_back(fi);
    }

    // Lines.
    std::vector<std::pair<std::size_t, std::size_t>> lines;
    {
        // Lines are filled greedily in order; each pair is a half-open range of indexes into
        // fitems.
        std::size_t start = 0;
        float used = 0;
        for (std::size_t i = 0; i < fitems.size(); ++i) {
            const float outer = fitems[i].target + fitems[i].extras;
            // A new line starts only when the current line already holds an item, so an item wider
            // than the line sits alone on its own line. With a main size of 300, gap 10 and outer
            // sizes 100, 100, 100, the third test is 210 + 10 + 100 = 320 > 300.01, which gives
            // the lines [0, 2) and [2, 3).
            if (wrap && mainSize && i > start && used + mainGap + outer > *mainSize + 0.01f) {
                lines.push_back({start, i});
                start = i;
                used = 0;
            }
            used += (i > start ? mainGap : 0) + outer;
        }
        // With no items no line is pushed, and the function returns 0.
        if (start < fitems.size()) lines.push_back({start, fitems.size()});
    }

    // crossCursor advances line by line along the cross axis; mainExtent keeps the longest line's
    // main length for the column return value.
    float crossCursor = row ? content.y : content.x;
    float mainExtent = 0;
    for (const auto& [begin, end] : lines) {
        // Resolve flexible lengths.
        float used = 0;
        for (std::size_t i = begin; i < end; ++i) used += fitems[i].target + fitems[i].extras;
        // Every line holds at least one item, so the gap count end - begin - 1 never underflows.
        used += mainGap * static_cast<float>(end - begin - 1);
        if (mainSize) {
            // Flexible lengths as the flexbox algorithm resolves them: free space is what the
            // flex base sizes leave (not the sizes already clamped to min-content, which made
            // `flex: 1` items unequal); items that hit their min or max are frozen there and
            // the rest share again.
            const bool growing = used < *mainSize;
            std::vector<char> frozen(end - begin, 0);
            for (std::size_t i = begin; i < end; ++i) {
                FlexItem& fi = fitems[i];
                const auto& is = *fi.box->style;
                const float factor = growing ? is.flexGrow : is.flexShrink;
                // An item is frozen when its factor is zero, or when its min or max already pushed
                // the hypothetical size the way the line would flex it: a base above the target
                // while growing, or below it while shrinking.
                if (factor <= 0 || (growing && fi.base > fi.target) || (!growing && fi.base < fi.target))
                    frozen[i - begin] = 1;  // inflexible: keeps its hypothetical size
                else
                    fi.target = fi.base;
            }
            // At most 8 rounds. Each round shares the free space among the unfrozen items and
            // freezes some of the clamped ones; a round with nothing unfrozen ends the loop.
            for (int round = 0; round < 8; ++round) {
                // Free space is the main size minus gaps and outer extras, with frozen items at
                // their targets and unfrozen ones at their base sizes.
                float free = *mainSize - mainGap * static_cast<float>(end - begin - 1), weights = 0;
                bool any = false;
                for (std::size_t i = begin; i < end; ++i) {
                    const FlexItem& fi = fitems[i];
                    free -= fi.extras + (frozen[i - begin] ? fi.target : fi.base);
                    if (frozen[i - begin]) continue;
                    any = true;
                    // Shrinking weights are the shrink factor times the base. With bases 100 and
                    // 200, shrink 1 and free -60, the weights total 300 and the items lose 20 and
                    // 40.
                    weights += growing ? fi.box->style->flexGrow : fi.box->style->flexShrink * fi.base;
                }
                if (!any) break;
                float violation = 0;
                std::vector<float> clampedBy(end - begin, 0);
                for (std::size_t i = begin; i < end; ++i) {
                    if (frozen[i - begin]) continue;
                    FlexItem& fi = fitems[i];
                    const auto& is = *fi.box->style;
                    const float w = growing ? is.flexGrow : is.flexShrink * fi.base;
                    // When every weight is zero, such as shrinking items with base 0, the items
                    // keep their base sizes.
                    const float wanted = fi.base + (weights > 0 ? free * w / weights : 0);
                    fi.target = std::clamp(wanted, fi.minMain, std::max(fi.minMain, fi.maxMain));
                    // clampedBy is positive when the minimum raised the item and negative when the
                    // maximum lowered it; violation is their sum.
                    clampedBy[i - begin] = fi.target - wanted;
                    violation += clampedBy[i - begin];
                }
                // None clamped: done. Else freeze the items clamped in the direction that dominates.
                for (std::size_t i = begin; i < end; ++i) {
                    const float v = clampedBy[i - begin];
                    // A total violation under 0.01 freezes every item, so the next round stops.
                    // Otherwise only the items clamped the dominant way freeze. With 300 px, two
                    // grow-1 items of base 0 and one capped at 100, round one gives 150 and 150,
                    // the cap clamps to 100 (violation -50) and that item freezes; round two gives
                    // the other 200.
                    if (std::fabs(violation) < 0.01f || (violation > 0 && v > 0) || (violation < 0 && v < 0))
                        frozen[i - begin] = 1;
                }
            }
            // used is summed again from the flexed targets because justify-content needs the real
            // free space.
            used = 0;
            for (std::size_t i = begin; i < end; ++i) used += fitems[i].target + fitems[i].extras;
            used += mainGap * static_cast<float>(end - begin - 1);
        }

        // Lay each item out at its main size and find the line's cross size.
        float lineCross = 0;
        for (std::size_t i = begin; i < end; ++i) {
            FlexItem& fi = fitems[i];
            Box& c = *fi.box;
            if (row) {
                const float inner = fi.extras - c.margin.left - c.margin.right;
                // Row items are laid out at the origin with their border-box width forced to the
                // flexed target; translate moves them into place later.
                layoutBox(c, 0, 0, content.width, definiteHeight, Sizing::Forced, fi.target + inner);
                lineCross = std::max(lineCross, c.rect.height + c.margin.top + c.margin.bottom);
            } else {
                const float inner = fi.extras - c.margin.top - c.margin.bottom;
                // The measuring pass gave this layout already when no flexing changed the height.
                if (!fi.measured || !keepsLayoutAtHeight(c, fi.target + inner))
                    layoutBox(c, 0, 0, content.width, definiteHeight,
                              stretchesInColumn(c) ? Sizing::Fill : Sizing::ShrinkToFit, 0, fi.target + inner);
                lineCross = std::max(lineCross, c.rect.width + c.margin.left + c.margin.right);
            }
        }
        // A single line takes the container's whole cross size (a row's definite height, a
        // column's content width); with several lines each keeps its content's cross size.
        if (lines.size() == 1) {
            if (row && definiteHeight) lineCross = std::max(lineCross, *definiteHeight);
            if (!row) lineCross = std::max(lineCross, content.width);
        }

        // Main-axis placement: auto margins take the free room first, justify-content what is left.
        const float free = mainSize ? *mainSize - used : 0;
        float start = 0, between = mainGap;
        const std::size_t n = end - begin;
        const int mainStartSide = row ? css::kLeft : css::kTop, mainEndSide = row ? css::kRight : css::kBottom;
        int autoMargins = 0;
        for (std::size_t i = begin; i < end; ++i)
            autoMargins += fitems[i].box->style->margin[mainStartSide].isAuto() + fitems[i].box->style->margin[mainEndSide].isAuto();
        // Each auto main-axis side counts once, and they share only positive free space: free 90
        // over three auto sides gives 30 each.
        const float autoShare = autoMargins > 0 && free > 0 ? free / static_cast<float>(autoMargins) : 0;
        // Any auto main margin in the line overrides justify-content with flex-start.
        switch (autoMargins > 0 ? css::FlexAlign::FlexStart : s.justifyContent) {
            // With negative free space, flex-end and center move items before the main start, so
            // the overflow falls at the start or on both sides.
            case css::FlexAlign::FlexEnd: start = free; break;
            case css::FlexAlign::Center: start = free / 2; break;
            // space-between leaves a lone item at the start.
            case css::FlexAlign::SpaceBetween: if (n > 1 && free > 0) between += free / static_cast<float>(n - 1); break;
            case css::FlexAlign::SpaceAround:
                // space-around puts half a share at each end: free 120 over 3 items gives start 20
                // and 40 added to each gap.
                if (free > 0) { start = free / static_cast<float>(n) / 2; between += free / static_cast<float>(n); }
                break;
            case css::FlexAlign::SpaceEvenly:
                // space-evenly splits free space into n + 1 equal parts, one before each item and
                // one after the last.
                if (free > 0) { start = free / static_cast<float>(n + 1); between += free / static_cast<float>(n + 1); }
                break;
            default: break;
        }
        float mainCursor = start;
        for (std::size_t k = 0; k < n; ++k) {
            // In reverse the line is walked from its last item, but placement still starts at the
            // main start offset.
            FlexItem& fi = fitems[reverse ? end - 1 - k : begin + k];
            Box& c = *fi.box;
            const auto align = c.style->alignSelf == css::FlexAlign::Auto ? s.alignItems : c.style->alignSelf;
            const float outerCross = row ? c.rect.height + c.margin.top + c.margin.bottom
                                         : c.rect.width + c.margin.left + c.margin.right;
            float crossOffset = 0;
            const bool autoStart = autoCross(c, true), autoEnd = autoCross(c, false);
            // Auto cross margins use room clamped at zero, while flex-end and center use the raw
            // difference, so an oversized item overflows upward or leftward.
            const float crossRoom = std::max(0.0f, lineCross - outerCross);
            // Auto cross margins beat alignment: both auto centres the item, a start auto pushes
            // it to the end, an end auto keeps it at the start.
            if (autoStart || autoEnd) crossOffset = autoStart && autoEnd ? crossRoom / 2 : autoStart ? crossRoom : 0;
            else if (align == css::FlexAlign::FlexEnd) crossOffset = lineCross - outerCross;
            else if (align == css::FlexAlign::Center) crossOffset = (lineCross - outerCross) / 2;
            else if ((align == css::FlexAlign::Normal || align == css::FlexAlign::Stretch) && row && c.style->height.isAuto()) {
                // Stretch: lay out again at the line's height.
                const float inner = fi.extras - c.margin.left - c.margin.right;
                // The stretched border-box height is the line's cross size minus the item's
                // vertical margins.
                const float height = lineCross - c.margin.top - c.margin.bottom;
                if (!keepsLayoutAtHeight(c, height))
                    layoutBox(c, 0, 0, content.width, definiteHeight, Sizing::Forced, fi.target + inner, height);
            }
            // Auto margins add their share before and after the item, as the start and end sides
            // call for.
            if (c.style->margin[mainStartSide].isAuto()) mainCursor += autoShare;
            const float mainPos = (row ? content.x : content.y) + mainCursor;
            if (row)
                translate(c, mainPos + c.margin.left - c.rect.x, crossCursor + crossOffset + c.margin.top - c.rect.y);
            else
                translate(c, crossCursor + crossOffset + c.margin.left - c.rect.x, mainPos + c.margin.top - c.rect.y);
            // The container's baseline is taken from the first item, in placement order, that has
            // one.
            if (!b.baseline && c.baseline) b.baseline = c.baseline;
            // The cursor advances by the outer main size plus the spacing, so after the last item
            // it holds one spacing too many.
            mainCursor += (row ? c.rect.width + c.margin.left + c.margin.right : c.rect.height + c.margin.top + c.margin.bottom) + between;
            if (c.style->margin[mainEndSide].isAuto()) mainCursor += autoShare;
        }
        // Subtracting `between` removes that trailing spacing; the extent still includes the start
        // offset and any end auto margin.
        mainExtent = std::max(mainExtent, mainCursor - between);
        crossCursor += lineCross + crossGap;
    }
    // Each line added a cross gap after itself; the one after the last line is removed.
    if (!lines.empty()) crossCursor -= crossGap;
    if (row) return crossCursor - content.y;
    // A column reports its main extent, floored at zero because centering an overflowing line can
    // start it before the content edge.
    return std::max(0.0f, mainExtent);
}

// ---- the context ---------------------------------------------------------------------------------

namespace {

// Flex boxes, and inline-blocks whose display is inline-flex, get this context.
bool EstablishedBy(const Box& b) {
    return b.kind == BoxKind::Flex || (b.kind == BoxKind::InlineBlock && b.style->display == css::Display::InlineFlex);
}

// Adapter with the FormattingContext signature that forwards to the engine's layoutFlex.
float Layout(LayoutEngine& engine, Box& b, const Rect& content, std::optional<float> definiteHeight) {
    return engine.layoutFlex(b, content, definiteHeight);
}

// Items side by side on one line (a row that cannot wrap, or max-content), else the widest.
float IntrinsicWidth(LayoutEngine& engine, Box& b, bool maxContent) {
    const ComputedStyle& s = *b.style;
    const bool row = s.flexDirection == css::FlexDirection::Row || s.flexDirection == css::FlexDirection::RowReverse;
    // Items share one line for a row at max-content or a nowrap row; a column, or a wrapping row
    // at min-content, takes the widest item. Children 40 and 60 wide with gap 10 give 110 on one
    // line, else 60.
    const bool oneLine = row && (maxContent || s.flexWrap == css::FlexWrap::NoWrap);
    float content = 0;
    int n = 0;
    for (Box* c : b.children) {
        if (IsOutOfFlow(*c)) continue;
        const float w = engine.intrinsicWidth(*c, maxContent) + c->margin.left + c->margin.right;
        content = oneLine ? content + w : std::max(content, w);
        ++n;
    }
    // Only gaps between items count: n items have n - 1 of them.
    if (oneLine && n > 1) content += s.columnGap * static_cast<float>(n - 1);
    return content;
}

}  // namespace

// Registers the flex context; blockifiesChildren is set so its children are blockified.
const FormattingContext kFlexLayout{.name = "flex",
                                    .establishedBy = EstablishedBy,
                                    .layout = Layout,
                                    .intrinsicWidth = IntrinsicWidth,
                                    .blockifiesChildren = true};

}  // namespace pellium::layout
