// Inline flow: the inline-level content of a block container (text, inline
// boxes, atomic inline boxes, breaks, floats amid the text) broken into line
// boxes beside the floats, aligned, and placed on their baselines.
#include "engine/layout/LayoutEngine.h"

#include <algorithm>

namespace pellium::layout {

using css::ComputedStyle;

// Builds the line boxes for the container's inline content in three passes: it flattens the box
// tree into a list of items, breaks that list greedily into lines that fit beside the floats, and
// then places each line's text fragments, inline-box rects, atomic boxes and static positions. It
// returns the distance from content.y to the bottom of the last non-empty line, or 0 when every
// line is empty.
float LayoutEngine::layoutInlineChildren(Box& container, const Rect& content) {
    // Item lists are kept per depth of nested inline layout, so a call made while this one is
    // still running fills its own list instead of the one being built here.
    if (itemLists_.size() <= inlineDepth_) itemLists_.resize(inlineDepth_ + 1);
    std::vector<Item>& items = itemLists_[inlineDepth_];
    items.clear();
    // Level raises inlineDepth_ for the whole call and lowers it again on every way out of the
    // function.
    struct Level {
        std::size_t& depth;
        explicit Level(std::size_t& d) : depth(d) { ++depth; }
        ~Level() { --depth; }
    } level(inlineDepth_);
    // Starts as if a space had just been seen, so whitespace at the start of the container
    // collapses away. It is passed to every splitText call and is set by breaks and atomic boxes,
    // so collapsing carries across sibling and nested text boxes.
    bool lastSpace = true;
    // An inline box is visited twice: once to open it, and once with closing set after all of its
    // descendants, which emits its Close item.
    struct Visit {
        Box* box;
        bool closing;
    };
    std::vector<Visit> stack;
    // Children are pushed in reverse so that they pop off the stack in document order.
    for (auto it = container.children.rbegin(); it != container.children.rend(); ++it) stack.push_back({*it, false});
    while (!stack.empty()) {
        const Visit v = stack.back();
        stack.pop_back();
        Box* c = v.box;
        if (v.closing) {
            // A Close item is as wide as the box's right margin, border and padding.
            items.push_back({Item::Close, c, {}, c->margin.right + c->border.right + c->padding.right});
            continue;
        }
        // Out-of-flow boxes become zero-width Anchor items. The origin recorded here is only
        // provisional; it is replaced when the anchor's line is placed.
        if (outOfFlow(*c)) {
            staticPosition_[c] = {content.x, content.y};  // until its line is placed
            items.push_back({Item::Anchor, c, {}, 0});
            continue;
        }
        switch (c->kind) {
            case BoxKind::Text:
                // Fragments are rebuilt from scratch by the placement pass below.
                c->fragments.clear();
                splitText(static_cast<const dom::Text*>(c->node)->data(), *c->style, fontFor(*c->style), *in_.measurer,
                          lastSpace, [&](TextPiece& p) {
                              // Each piece that is neither a word nor a space becomes a forced
                              // Break.
                              const Item::Type type = p.type == TextPiece::Word    ? Item::Word
                                                      : p.type == TextPiece::Space ? Item::Space
                                                                                   : Item::Break;
                              items.push_back({type, c, std::move(p.text), p.width, p.breakable});
                          });
                break;
            case BoxKind::Inline:
                // Edges are resolved here because the Open and Close widths use them.
                computeEdges(*c, content.width);
                c->lineRects.clear();
                items.push_back({Item::Open, c, {}, c->margin.left + c->border.left + c->padding.left});
                // The closing visit is pushed before the children, so it pops only after all of
                // them.
                stack.push_back({c, true});
                for (auto it = c->children.rbegin(); it != c->children.rend(); ++it) stack.push_back({*it, false});
                break;
            case BoxKind::LineBreak:
                items.push_back({Item::Break, c, {}, 0});
                lastSpace = true;
                break;
            default:
                // Atomic and floating boxes are laid out at the origin with the full content
                // width. Atomic boxes are translated into place later, and floats are placed by
                // placeFloat. Images fill the width; other boxes shrink to fit.
                layoutBox(*c, 0, 0, content.width, std::nullopt,
                          c->kind == BoxKind::Image ? Sizing::Fill : Sizing::ShrinkToFit);
                // Floats do not clear lastSpace, so whitespace on either side of a float still
                // collapses.
                if (c->floating) {
                    items.push_back({Item::Float, c, {}, 0});
                    break;
                }
                // An atomic item's width is rect.width plus its horizontal margins.
                items.push_back({Item::Atomic, c, {}, c->rect.width + c->margin.left + c->margin.right});
                lastSpace = false;
                break;
        }
    }

    // Line breaking: greedy, at spaces, before atomic boxes, and at forced breaks. Each line is
    // measured as it is made, so the next knows where it stands and how much room the floats leave.
    struct Line {
        // begin and end form a half-open range of item indices.
        std::size_t begin = 0, end = 0;
        float top = 0, left = 0, width = 0;  // the room beside the floats; left from content.x
        // used is the width of the counted items, plus the indent on the first line. above and
        // below are the line's extents from its baseline.
        float used = 0, above = 0, below = 0;
        bool empty = false;                  // collapsed space only, outside any inline box: no room taken
    };
    std::vector<Line> lines;
    const ComputedStyle& cs = *container.style;
    // Only the first line gets the indent, both in the breaking pass (x starts at indent) and in
    // placement.
    const float indent = cs.textIndent.resolve(content.width);
    // The strut uses the container's own font and line height. It sets the minimum height of every
    // line and serves as the reference for the vertical-align offsets.
    const FontMetrics strut = metricsOf(cs);
    const float strutLh = lineHeightOf(cs);
    // depth[i] is the count of inline boxes open before item i. For example, Open, Word, Close
    // gives depth 0, 1, 1, 0.
    std::vector<int> depth(items.size() + 1, 0);  // inline boxes open before each item
    for (std::size_t i = 0; i < items.size(); ++i)
        depth[i + 1] = depth[i] + (items[i].type == Item::Open ? 1 : 0) - (items[i].type == Item::Close ? 1 : 0);
    // These items take no room in the text, so leading and trailing space trimming looks through
    // them.
    auto transparent = [&](std::size_t i) {
        return items[i].type == Item::Open || items[i].type == Item::Close || items[i].type == Item::Float ||
               items[i].type == Item::Anchor;
    };
    // Per item, as each item stands on exactly one line: leading and trailing collapsible
    // spaces do not count; an atomic box's height above the baseline.
    std::vector<bool> skip(items.size(), false);
    // atomicAbove is the distance from the line's baseline up to the top of the atomic box's
    // margin box.
    std::vector<float> atomicAbove(items.size(), 0);
    // How far an inline box's vertical-align moves its text's baseline down from the line's.
    std::vector<float> shift(items.size(), 0);
    // The style whose vertical-align moves an item: that of the inline box it opens or whose text it is.
    auto alignedStyle = [&](const Item& it) -> const ComputedStyle* {
        // Text is aligned by its parent inline box only when it shares that box's style pointer.
        // Baseline alignment yields null, which means no shift.
        const Box* box = it.type == Item::Open ? it.box
                         : (it.box->parent && it.box->parent->kind == BoxKind::Inline && it.box->parent->style == it.box->style)
                             ? it.box->parent
                             : nullptr;
        if (!box || box->style->verticalAlign == css::VerticalAlign::Baseline) return nullptr;
        return box->style;
    };
    // Computes skip, used, empty, above and below for a single line. pushLine calls it before
    // appending the line, so lines.empty() is true only for the first line.
    auto shape = [&](Line& line) {
        for (std::size_t i = line.begin; i < line.end; ++i) {
            if (items[i].type == Item::Space) skip[i] = true;
            else if (!transparent(i)) break;
        }
        // Trailing trimming also passes over a forced Break, so a space just before a break is
        // dropped.
        for (std::size_t i = line.end; i-- > line.begin;) {
            if (items[i].type == Item::Space) skip[i] = true;
            else if (!transparent(i) && items[i].type != Item::Break) break;
        }
        line.used = lines.empty() ? indent : 0;
        bool any = false;
        for (std::size_t i = line.begin; i < line.end; ++i) {
            if (skip[i]) continue;
            line.used += items[i].width;
            any = any || (items[i].type != Item::Space && items[i].type != Item::Float && items[i].type != Item::Anchor);
        }
        // A line is empty when it holds only spaces, floats and anchors outside any inline box.
        // Open, Close, Break, word and atomic items all count as content. Empty lines take no
        // height and are skipped in placement.
        line.empty = !any && depth[line.begin] == 0;
        // Half-leading is split evenly. For example, ascent 12, descent 4 and line height 20 give
        // above 14 and below 6.
        float above = strut.ascent + (strutLh - strut.ascent - strut.descent) / 2;
        float below = strutLh - above;
        for (std::size_t i = line.begin; i < line.end; ++i) {
            const Item& it = items[i];
            if (skip[i]) continue;
            if (it.type == Item::Word || it.type == Item::Space || it.type == Item::Open) {
                const ComputedStyle& s = *it.box->style;
                const FontMetrics m = metricsOf(s);
                const float lh = lineHeightOf(s);
                const float a = m.ascent + (lh - m.ascent - m.descent) / 2;
                float d = 0;
                if (const ComputedStyle* va = alignedStyle(it)) {
                    switch (va->verticalAlign) {
                        // Top- and bottom-aligned text can only be placed once the rest of the
                        // line has fixed its height.
                        case css::VerticalAlign::Top: case css::VerticalAlign::Bottom: continue;  // after the line's height
                        // A positive d moves the baseline down. For example, ascent 12, descent 4
                        // and strut x-height 8 give d = 4 - 4 = 0.
                        case css::VerticalAlign::Middle: d = (m.ascent - m.descent) / 2 - strut.xHeight / 2; break;
                        // Sub and super are derived from the container's font size. With fontSize
                        // 15, sub gives d = 4 and super gives d = -6.
                        case css::VerticalAlign::Sub: d = cs.fontSize / 5 + 1; break;
                        case css::VerticalAlign::Super: d = -(cs.fontSize / 3 + 1); break;
                        // The box (its line height, leading included) at the top or bottom of the parent's text.
                        case css::VerticalAlign::TextTop: d = a - strut.ascent; break;
                        case css::VerticalAlign::TextBottom: d = strut.descent - (lh - a); break;
                        // A positive length raises the text, so d is its negation.
                        case css::VerticalAlign::Length: d = -va->verticalAlignPx; break;
                        default: break;
                    }
                }
                shift[i] = d;
                // Moving the text down by d shrinks its extent above the baseline by d and grows
                // its extent below by d.
                above = std::max(above, a - d);
                below = std::max(below, lh - a + d);
            } else if (it.type == Item::Atomic) {
                Box& a = *it.box;
                const float mb = a.rect.height + a.margin.top + a.margin.bottom;
                const auto va = a.style->verticalAlign;
                // top and bottom go to the line's edges once its height is known (below).
                if (va == css::VerticalAlign::Top || va == css::VerticalAlign::Bottom) continue;
                float up;
                if (va == css::VerticalAlign::Middle) {
                    up = mb / 2 + strut.xHeight / 2;
                } else if (va == css::VerticalAlign::TextTop) {
                    up = strut.ascent;  // the box's top at the top of the parent's text
                } else if (va == css::VerticalAlign::TextBottom) {
                    up = mb - strut.descent;  // its bottom at the bottom of the parent's text
                } else if (a.lastBaseline) {
                    // lastBaseline comes from layout at the origin, so subtracting rect.y makes it
                    // relative to the box's top, and adding margin.top makes it relative to the
                    // margin edge. A box with no baseline sits on its bottom margin edge (up =
                    // mb).
                    up = *a.lastBaseline - a.rect.y + a.margin.top;
                } else {
                    up = mb;
                }
                atomicAbove[i] = up;
                above = std::max(above, up);
                below = std::max(below, mb - up);
            }
        }
        // Boxes aligned to the line's top or bottom make it at least as tall as they are.
        auto lineAligned = [&](std::size_t i) -> std::optional<std::pair<bool, std::pair<float, float>>> {
            const Item& it = items[i];
            if (it.type != Item::Word && it.type != Item::Space && it.type != Item::Open) return std::nullopt;
            const ComputedStyle* va = alignedStyle(it);
            if (!va || (va->verticalAlign != css::VerticalAlign::Top && va->verticalAlign != css::VerticalAlign::Bottom))
                return std::nullopt;
            const FontMetrics m = metricsOf(*it.box->style);
            const float lh = lineHeightOf(*it.box->style);
            return std::pair(va->verticalAlign == css::VerticalAlign::Top, std::pair(lh, m.ascent + (lh - m.ascent - m.descent) / 2));
        };
        for (std::size_t i = line.begin; i < line.end; ++i) {
            if (skip[i]) continue;
            if (const auto la = lineAligned(i)) {
                // A top-aligned item fills lh downward from the line's top, so below must reach lh
                // - above. A bottom-aligned item grows above in the same way.
                if (la->first) below = std::max(below, la->second.first - above);
                else above = std::max(above, la->second.first - below);
            }
        }
        for (std::size_t i = line.begin; i < line.end; ++i) {
            if (skip[i]) continue;
            if (const auto la = lineAligned(i))
                shift[i] = la->first ? la->second.second - above : below - (la->second.first - la->second.second);
        }
        for (std::size_t i = line.begin; i < line.end; ++i) {
            if (skip[i] || items[i].type != Item::Atomic) continue;
            const Box& a = *items[i].box;
            const auto va = a.style->verticalAlign;
            const float mb = a.rect.height + a.margin.top + a.margin.bottom;
            if (va == css::VerticalAlign::Top) below = std::max(below, mb - above);
            else if (va == css::VerticalAlign::Bottom) above = std::max(above, mb - below);
        }
        for (std::size_t i = line.begin; i < line.end; ++i) {
            if (skip[i] || items[i].type != Item::Atomic) continue;
            const Box& a = *items[i].box;
            const float mb = a.rect.height + a.margin.top + a.margin.bottom;
            // Top-aligned boxes get their margin top at the line's top, and bottom-aligned boxes
            // get their margin bottom at the line's bottom. The earlier loops have already grown
            // the line so both fit.
            if (a.style->verticalAlign == css::VerticalAlign::Top) atomicAbove[i] = above;
            else if (a.style->verticalAlign == css::VerticalAlign::Bottom) atomicAbove[i] = mb - below;
        }
        line.above = above;
        line.below = below;
    };

    float lineTop = content.y;
    // band holds the left and right x, in absolute coordinates, free of floats over a strut-high
    // strip at lineTop.
    std::pair<float, float> band = floatBand(content, lineTop, strutLh);
    auto room = [&]() { return band.second - band.first; };
    // A line whose first piece does not fit beside the floats goes down past them.
    auto fitBelowFloats = [&](float need) {
        // Moves lineTop down to the nearest float bottom below it until the piece fits or the band
        // reaches the full content width. It stops when no float ends lower. The 0.01 tolerance
        // absorbs rounding.
        while (floats_ && need > room() + 0.01f && (band.first > content.x || band.second < content.right())) {
            float next = kHuge;
            for (const PlacedFloat& f : *floats_)
                if (f.rect.height > 0 && f.rect.bottom() > lineTop) next = std::min(next, f.rect.bottom());
            if (next >= kHuge) break;
            lineTop = next;
            band = floatBand(content, lineTop, strutLh);
        }
    };
    // Records the item range with the current band and lineTop, shapes it, and advances lineTop
    // unless the line is empty. The band is then recomputed for the next line.
    auto pushLine = [&](std::size_t begin, std::size_t end) {
        Line line;
        line.begin = begin;
        line.end = end;
        line.top = lineTop;
        line.left = band.first - content.x;
        line.width = room();
        shape(line);
        if (!line.empty) lineTop += line.above + line.below;
        lines.push_back(std::move(line));
        band = floatBand(content, lineTop, strutLh);
    };
    // x is the width taken so far on the current line. lastBreak is the index of the latest
    // breakable space on the line, or -1 when there is none.
    std::size_t lineStart = 0;
    float x = indent;
    bool hasContent = false;
    std::ptrdiff_t lastBreak = -1;
    for (std::size_t i = 0; i < items.size(); ++i) {
        Item& it = items[i];
        switch (it.type) {
            case Item::Break:
                // A forced break ends the line with the break item included in it.
                pushLine(lineStart, i + 1);
                lineStart = i + 1;
                x = 0;
                hasContent = false;
                lastBreak = -1;
                continue;
            case Item::Space:
                // Spaces before any word or atomic item add no width; shape skips them as leading
                // spaces.
                if (!hasContent) continue;
                x += it.width;
                if (it.breakable) lastBreak = static_cast<std::ptrdiff_t>(i);
                continue;
            case Item::Open: case Item::Close:
                x += it.width;
                continue;
            case Item::Anchor:
                continue;
            case Item::Float:
                // At the top of the line it stands in; the line then has the room beside it.
                placeFloat(*it.box, content, lineTop);
                band = floatBand(content, lineTop, strutLh);
                continue;
            case Item::Word: case Item::Atomic:
                // The first piece on a line drops below the floats if needed. If nothing narrows
                // the band, it stays and may overflow.
                if (!hasContent) fitBelowFloats(x + it.width);
                if (hasContent && x + it.width > room() + 0.01f) {
                    // An atomic item can break before itself, but a breakable space wins, breaking
                    // just after that space. An atomic item directly after an Open does not break
                    // before itself, so it stays with its box's opening edge.
                    std::size_t breakAt = 0;
                    if (it.type == Item::Atomic) breakAt = i;
                    if (lastBreak >= static_cast<std::ptrdiff_t>(lineStart)) breakAt = static_cast<std::size_t>(lastBreak) + 1;
                    if (it.type == Item::Atomic && i > 0 && items[i - 1].type == Item::Open) breakAt = lastBreak >= 0 ? breakAt : 0;
                    // With no break opportunity past lineStart, the piece stays on the current
                    // line and overflows.
                    if (breakAt > lineStart) {
                        pushLine(lineStart, breakAt);
                        lineStart = breakAt;
                        x = 0;
                        hasContent = false;
                        // Re-measures the items carried over to the new line. Spaces are left out,
                        // since hasContent stays false throughout, while Open and Close edges are
                        // counted.
                        for (std::size_t k = breakAt; k < i; ++k)
                            if (items[k].type != Item::Space || hasContent) x += items[k].width;
                        lastBreak = -1;
                        fitBelowFloats(x + it.width);
                    }
                }
                x += it.width;
                hasContent = true;
                continue;
        }
    }
    // The remaining items form the last line, even if they are only spaces, in which case shape
    // marks it empty.
    if (lineStart < items.size()) pushLine(lineStart, items.size());

    // Placing the lines.
    float bottom = content.y;
    // Each open box's start x is reset to the start of every line, so a box that spans lines gets
    // one rect per line.
    std::vector<std::pair<Box*, float>> openBoxes;  // inline boxes open across lines, with their start x
    for (std::size_t li = 0; li < lines.size(); ++li) {
        const Line& line = lines[li];
        if (line.empty) continue;
        const float baseline = line.top + line.above;
        float offset = 0;
        // free is negative on an overflowing line. The clamp below then starts that line at its
        // left edge.
        const float free = line.width - line.used;
        if (cs.textAlign == css::TextAlign::Right) offset = free;
        else if (cs.textAlign == css::TextAlign::Center) offset = free / 2;
        float cx = content.x + line.left + (li == 0 ? indent : 0) + std::max(0.0f, offset);
        for (auto& open : openBoxes) open.second = cx;
        Box* lastTextBox = nullptr;
        std::unordered_map<const Box*, float> boxShift;  // inline boxes moved by their vertical-align
        // The rect is the box's font ascent and descent plus its vertical padding and border,
        // positioned around its possibly shifted baseline.
        auto closeRect = [&](Box* box, float startX, float endX) {
            const FontMetrics m = metricsOf(*box->style);
            const auto moved = boxShift.find(box);
            const float boxBaseline = baseline + (moved == boxShift.end() ? 0 : moved->second);
            box->lineRects.push_back({startX, boxBaseline - m.ascent - box->padding.top - box->border.top, endX - startX,
                                      m.ascent + m.descent + box->padding.top + box->padding.bottom + box->border.top +
                                          box->border.bottom});
        };
        for (std::size_t i = line.begin; i < line.end; ++i) {
            Item& it = items[i];
            if (skip[i]) continue;
            switch (it.type) {
                case Item::Word: case Item::Space: {
                    Box* box = it.box;
                    const FontMetrics m = metricsOf(*box->style);
                    // Consecutive pieces of the same text box join into one fragment. Open, Close
                    // and Atomic items reset lastTextBox, which splits fragments around them.
                    if (lastTextBox == box && !box->fragments.empty()) {
                        TextFragment& f = box->fragments.back();
                        f.text += it.text;
                        f.rect.width += it.width;
                    } else {
                        box->fragments.push_back(
                            {{cx, baseline + shift[i] - m.ascent, it.width, m.ascent + m.descent}, baseline + shift[i], it.text});
                    }
                    lastTextBox = box;
                    cx += it.width;
                    break;
                }
                case Item::Open:
                    if (shift[i] != 0) boxShift[it.box] = shift[i];
                    // The start x skips the left margin, and the close end adds only border and
                    // padding, so each rect spans the border box.
                    openBoxes.push_back({it.box, cx + it.box->margin.left});
                    cx += it.width;
                    lastTextBox = nullptr;
                    break;
                case Item::Close: {
                    const auto found = std::find_if(openBoxes.begin(), openBoxes.end(),
                                                    [&](const auto& o) { return o.first == it.box; });
                    const float startX = found != openBoxes.end() ? found->second : cx;
                    closeRect(it.box, startX, cx + it.box->border.right + it.box->padding.right);
                    if (found != openBoxes.end()) openBoxes.erase(found);
                    cx += it.width;
                    lastTextBox = nullptr;
                    break;
                }
                case Item::Atomic: {
                    Box& a = *it.box;
                    const float top = baseline - atomicAbove[i] + a.margin.top;
                    // Moves the box by the difference between its target position and where
                    // layoutBox left it at the origin.
                    translate(a, cx + a.margin.left - a.rect.x, top - a.rect.y);
                    cx += it.width;
                    lastTextBox = nullptr;
                    break;
                }
                case Item::Anchor:
                    // An inline box would have stood here; a block would have begun below a line
                    // that has something before it.
                    if (it.box->style->inlineBeforeBlockify || cx <= content.x + line.left + 0.01f)
                        staticPosition_[it.box] = {it.box->style->inlineBeforeBlockify ? cx : content.x + line.left, line.top};
                    else
                        staticPosition_[it.box] = {content.x + line.left, line.top + line.above + line.below};
                    break;
                case Item::Break: case Item::Float:
                    break;
            }
        }
        // Boxes still open at the end of the line get a rect ending at cx. Their next rect starts
        // on the next line.
        for (auto& open : openBoxes) closeRect(open.first, open.second, cx);
        // The first baseline is set only when there is none yet, while the last baseline is
        // overwritten by every non-empty line.
        if (!container.baseline) container.baseline = baseline;
        container.lastBaseline = baseline;
        bottom = baseline + line.below;
    }
    return bottom - content.y;
}

// Measures the content without placing it: min-content is the widest unbreakable run, and
// max-content is the widest line between forced breaks. Inline-box edges join the run they stand
// in.
float LayoutEngine::inlineIntrinsic(Box& container, bool maxContent) {
    float line = 0, best = 0;
    bool lastSpace = true;
    std::vector<Box*> stack(container.children.rbegin(), container.children.rend());
    while (!stack.empty()) {
        Box* c = stack.back();
        stack.pop_back();
        if (outOfFlow(*c)) continue;
        switch (c->kind) {
            case BoxKind::Text: {
                // The widest word, or a line of all: spaces count where lines do not break at them.
                const bool wrap = whiteSpaceRules(c->style->whiteSpace).wrap;
                splitText(static_cast<const dom::Text*>(c->node)->data(), *c->style, fontFor(*c->style), *in_.measurer,
                          lastSpace, [&](TextPiece& p) {
                              switch (p.type) {
                                  case TextPiece::Word:
                                      line += p.width;
                                      if (!maxContent && wrap) {
                                          best = std::max(best, line);
                                          line = 0;
                                      }
                                      break;
                                  case TextPiece::Space:
                                      if (maxContent || !wrap) line += p.width;
                                      break;
                                  case TextPiece::Break:
                                      best = std::max(best, line);
                                      line = 0;
                                      break;
                              }
                          });
                break;
            }
            case BoxKind::LineBreak:
                best = std::max(best, line);
                line = 0;
                lastSpace = true;
                break;
            case BoxKind::Inline:
                // Edges are resolved against a width of 0 here.
                computeEdges(*c, 0);
                line += c->margin.left + c->border.left + c->padding.left + c->margin.right + c->border.right +
                        c->padding.right;
                for (auto it = c->children.rbegin(); it != c->children.rend(); ++it) stack.push_back(*it);
                break;
            default: {
                // In min-content mode, an atomic box is a run of its own: it is compared alone and
                // then ends the current run.
                const float w = intrinsicWidth(*c, maxContent) + c->margin.left + c->margin.right;
                if (maxContent) {
                    line += w;
                } else {
                    best = std::max(best, w);
                    line = 0;
                }
                lastSpace = false;
                break;
            }
        }
        // best is updated after every box, so a run that has not been reset by a break still
        // counts.
        best = std::max(best, line);
    }
    return std::max(best, line);
}

// ---- the context ---------------------------------------------------------------------------------

namespace {

// Every box this context is asked about establishes it.
bool EstablishedBy(const Box&) { return true; }

float Layout(LayoutEngine& engine, Box& b, const Rect& content, std::optional<float>) {
    // The inline pass runs inside withOwnFloats for this box.
    return engine.withOwnFloats(b, content, [&] { return engine.layoutInlineChildren(b, content); });
}

// Intrinsic widths come from the inline measuring pass above.
float IntrinsicWidth(LayoutEngine& engine, Box& b, bool maxContent) { return engine.inlineIntrinsic(b, maxContent); }

}  // namespace

// A block container whose children are inline-level, and every box that lays out no children.
const FormattingContext kInlineLayout{
    .name = "inline", .establishedBy = EstablishedBy, .layout = Layout, .intrinsicWidth = IntrinsicWidth, .flow = true};

}  // namespace pellium::layout
