/*
 * Turns a laid-out tree into a flat list of drawing items by walking the steps of
 * layout::paintOrder. Box steps add that box's own decorations, while clip and group steps add
 * matching push and pop items, with scroll thumbs emitted just before a clip closes. Builder only
 * appends, and every item carries its box's node and fixed flag. itemBounds gives the area an item
 * may touch, and dumpDisplayList writes one text line per item.
 */
#include "engine/paint/DisplayList.h"

#include "engine/layout/PaintOrder.h"
#include "engine/paint/ControlText.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace pellium::paint {

namespace {

using layout::Box;
using layout::BoxKind;
using Kind = DisplayItem::Kind;
using Step = layout::PaintStep::Kind;

class Builder {
public:
    explicit Builder(DisplayList& out) : out_(&out) {}

    // The paint order's steps as display items.
    void build(const std::vector<layout::PaintStep>& steps) {
        for (const layout::PaintStep& step : steps) {
            const Box& b = *step.box;
            switch (step.kind) {
                case Step::Box: decorations(b); break;
                // Content is clipped to the padding box, so borders stay outside the clip.
                case Step::BeginClip: push(Kind::PushClip, b).rect = b.paddingBox(); break;
                case Step::EndClip:
                    // Thumbs are added after the content and inside the clip, so they paint over
                    // the content and are cut to the padding box.
                    scrollBars(b);
                    push(Kind::PopClip, b);
                    break;
                // A negative opacity is clamped to 0.
                case Step::BeginGroup: push(Kind::BeginOpacity, b).opacity = std::max(0.0f, b.style->opacity); break;
                case Step::EndGroup: push(Kind::EndOpacity, b); break;
            }
        }
    }

private:
    DisplayItem& push(Kind kind, const Box& box) {
        DisplayItem& item = out_->emplace_back();
        item.kind = kind;
        item.node = box.node;
        item.fixed = box.fixed;
        return item;
    }

    // A scroll container whose content is larger than its padding box shows where it is scrolled:
    // a thin thumb over the content's edge, which takes no room from the layout (the page is laid
    // out as a browser lays it out with its scroll bars hidden).
    void scrollBars(const Box& b) {
        const css::ComputedStyle& s = *b.style;
        const layout::Rect pad = b.paddingBox();
        auto scrolls = [](css::Overflow o) { return o == css::Overflow::Auto || o == css::Overflow::Scroll; };
        constexpr float kThickness = 6, kInset = 2, kMinLength = 18;
        // The 0.5 tolerance ignores sub-pixel overflow, and a side longer than the minimum thumb
        // guarantees the thumb fits; the divisor below is then above 0.5. Example: padding height
        // 200, scrollHeight 800, scrollTop 300 give length 200*200/800 = 50 and top pad.y +
        // 150*300/600 = pad.y + 75.
        if (scrolls(s.overflowY) && b.scrollHeight > pad.height + 0.5f && pad.height > kMinLength) {
            const float length = std::max(kMinLength, pad.height * pad.height / b.scrollHeight);
            const float top = pad.y + (pad.height - length) * b.scrollTop / (b.scrollHeight - pad.height);
            thumb(b, {pad.right() - kThickness - kInset, top, kThickness, length});
        }
        if (scrolls(s.overflowX) && b.scrollWidth > pad.width + 0.5f && pad.width > kMinLength) {
            const float length = std::max(kMinLength, pad.width * pad.width / b.scrollWidth);
            const float left = pad.x + (pad.width - length) * b.scrollLeft / (b.scrollWidth - pad.width);
            thumb(b, {left, pad.bottom() - kThickness - kInset, length, kThickness});
        }
    }

    void thumb(const Box& b, const layout::Rect& r) {
        DisplayItem& t = push(Kind::Fill, b);
        t.rect = r;
        // Translucent black, with radii of half the thickness so both ends are round.
        t.color = css::Color{0, 0, 0, 110};
        t.radii = {3, 3, 3, 3};
    }

    // Background, border, text, image or control of one box.
    void decorations(const Box& b) {
        if (!b.style) return;
        const css::ComputedStyle& s = *b.style;
        // A hidden box adds nothing of its own; its descendants come as their own steps and check
        // their own style.
        if (s.visibility != css::Visibility::Visible) return;
        if (b.kind == BoxKind::Text) {
            // One text item per fragment, each with its own rect and baseline.
            for (const layout::TextFragment& f : b.fragments) {
                DisplayItem& t = push(Kind::Text, b);
                t.rect = f.rect;
                t.baseline = f.baseline;
                t.text = f.text;
                t.font = layout::fontOf(s);
                t.color = s.color;
                t.letterSpacing = s.letterSpacing;
                t.decoration = decorationOf(b);
            }
            return;
        }
        if (b.kind == BoxKind::Inline) {
            // An inline box is painted once per line it spans, with all backgrounds added before
            // any border.
            for (const layout::Rect& r : b.lineRects) background(b, r);
            for (const layout::Rect& r : b.lineRects) border(b, r);
            return;
        }
        if (b.kind == BoxKind::LineBreak) return;
        background(b, b.rect);
        border(b, b.rect);
        // An outside marker needs a baseline. Its width is estimated, not measured: one character
        // takes 0.9 em, and "10." takes 0.5*3+0.3 = 1.8 em, so 28.8 at size 16. It sits left of
        // the content box, with its top 0.8 em above the baseline.
        if (!b.marker.empty() && s.listStylePosition == css::ListStylePosition::Outside && b.baseline) {
            DisplayItem& m = push(Kind::Text, b);
            m.font = layout::fontOf(s);
            m.text = b.marker;
            m.color = s.color;
            const float w = m.font.size * (b.marker.size() > 1 ? 0.5f * static_cast<float>(b.marker.size()) + 0.3f : 0.9f);
            m.rect = {b.contentBox().x - w, *b.baseline - m.font.size * 0.8f, w, m.font.size};
            m.baseline = *b.baseline;
        }
        if (b.kind == BoxKind::Image) {
            const dom::Element* e = b.element();
            // SVG elements become Svg items and img elements Image items with the box's imageUrl;
            // every other image-kind box is drawn as a control.
            if (e && e->ns() == dom::Namespace::Svg) {
                push(Kind::Svg, b).rect = b.contentBox();
            } else if (e && e->hasTag(L"img")) {
                DisplayItem& i = push(Kind::Image, b);
                i.rect = b.contentBox();
                i.text = b.imageUrl;
            } else {
                DisplayItem& c = push(Kind::Control, b);
                c.rect = b.contentBox();
                c.text = b.controlText;
                c.font = layout::fontOf(s);
                c.color = s.color;
                // Without a baseline, the text sits 0.8 em below the top.
                c.baseline = b.baseline.value_or(c.rect.y + c.font.size * 0.8f);
                // decoration 1 marks the control as checked.
                if (e && e->hasAttribute(L"checked")) c.decoration = 1;
                // A placeholder shows while the value is empty, in the grey a browser gives it.
                if (e && e->hasTag(L"input") && e->getAttribute(L"value").empty() && !b.controlText.empty() &&
                    paint::IsTextControl(*e))
                    c.color = css::Color{117, 117, 117, 255};
            }
        }
    }

    // text-decoration is drawn across descendants' text: the nearest element that sets it.
    static std::uint8_t decorationOf(const Box& text) {
        std::uint8_t d = 0;
        int steps = 0;
        // Combines the textDecoration bits of every non-text ancestor, looking at no more than 64
        // of them.
        for (const Box* b = text.parent; b && steps < 64; b = b->parent, ++steps)
            if (b->style && b->kind != BoxKind::Text) d |= b->style->textDecoration;
        return d;
    }

    void background(const Box& b, const layout::Rect& r) {
        const css::ComputedStyle& s = *b.style;
        const auto radii = radiiOf(b, r);
        if (!s.backgroundColor.transparent()) {
            DisplayItem& f = push(Kind::Fill, b);
            f.rect = r;
            f.color = s.backgroundColor;
            f.radii = radii;
        }
        // A gradient needs at least one stop, and an image needs a url; otherwise only the color
        // fill, if any, is drawn.
        if (s.backgroundImage.kind == css::BackgroundImage::Kind::LinearGradient && !s.backgroundImage.stops.empty()) {
            DisplayItem& g = push(Kind::Gradient, b);
            g.rect = r;
            g.angle = s.backgroundImage.angleDeg;
            g.stops = s.backgroundImage.stops;
            g.radii = radii;
        } else if (s.backgroundImage.kind == css::BackgroundImage::Kind::Url && !s.backgroundImage.url.empty()) {
            DisplayItem& i = push(Kind::Image, b);
            i.rect = r;
            i.text = s.backgroundImage.url;
            i.decoration = 1;  // a background: tiled or placed by the backend at its natural size
            i.repeat = s.backgroundRepeat;
            i.position = s.backgroundPosition;
        }
    }

    void border(const Box& b, const layout::Rect& r) {
        // No border item is added when the four widths add up to zero or less.
        if (b.border.top + b.border.right + b.border.bottom + b.border.left <= 0) return;
        const css::ComputedStyle& s = *b.style;
        DisplayItem& d = push(Kind::Border, b);
        d.rect = r;
        d.widths = {b.border.top, b.border.right, b.border.bottom, b.border.left};
        d.styles = s.borderStyle;
        d.colors = s.borderColor;
        d.radii = radiiOf(b, r);
    }

    static std::array<float, 4> radiiOf(const Box& b, const layout::Rect& r) {
        std::array<float, 4> out{};
        for (int i = 0; i < 4; ++i)
            out[i] = std::max(0.0f, std::min(b.style->borderRadius[i].resolve(r.width), std::min(r.width, r.height) / 2));
        return out;
    }

    DisplayList* out_;
};

std::wstring Num(float v) {
    wchar_t buf[32];
    // Rounded to two decimals and printed by %g, so 2 prints as "2" and 1.5 as "1.5".
    std::swprintf(buf, 32, L"%g", std::round(v * 100) / 100);
    return buf;
}

std::wstring RectText(const layout::Rect& r) {
    return Num(r.x) + L',' + Num(r.y) + L',' + Num(r.width) + L',' + Num(r.height);
}

std::wstring ColorText(const css::Color& c) {
    wchar_t buf[16];
    // Red, green, blue, then alpha, two hex digits each.
    std::swprintf(buf, 16, L"#%02x%02x%02x%02x", c.r, c.g, c.b, c.a);
    return buf;
}

}  // namespace

DisplayList buildDisplayList(const layout::LayoutTree& tree) {
    DisplayList list;
    // A tree without a root gives an empty list.
    if (!tree.root()) return list;
    // About one item a box (backgrounds, borders, text): room made once, not by doublings
    // that copy every item of a long page again and again.
    list.reserve(tree.boxCount() + tree.boxCount() / 2);
    Builder(list).build(layout::paintOrder(*tree.root()));
    return list;
}

layout::Rect itemBounds(const DisplayItem& item) {
    layout::Rect r = item.rect;
    if (item.kind == DisplayItem::Kind::Text) {
        // Glyphs may reach past their advance box (italics, overhangs).
        r.x -= item.font.size * 0.25f;
        r.y -= item.font.size * 0.25f;
        r.width += item.font.size * 0.5f + item.letterSpacing * static_cast<float>(item.text.size());
        r.height += item.font.size * 0.5f;
    }
    return r;
}

std::wstring dumpDisplayList(const DisplayList& list) {
    std::wstring out;
    for (const DisplayItem& i : list) {
        switch (i.kind) {
            case DisplayItem::Kind::Fill: out += L"fill " + RectText(i.rect) + L' ' + ColorText(i.color); break;
            case DisplayItem::Kind::Gradient:
                out += L"gradient " + RectText(i.rect) + L' ' + Num(i.angle) + L"deg";
                for (const auto& s : i.stops) out += L' ' + ColorText(s.color);
                break;
            case DisplayItem::Kind::Border:
                out += L"border " + RectText(i.rect) + L' ' + Num(i.widths[0]) + L',' + Num(i.widths[1]) + L',' +
                       Num(i.widths[2]) + L',' + Num(i.widths[3]) + L' ' + ColorText(i.colors[0]);
                if (i.styles[0] == css::BorderStyle::Dashed) out += L" dashed";
                break;
            case DisplayItem::Kind::Text:
                out += L"text " + Num(i.rect.x) + L',' + Num(i.baseline) + L" \"" + i.text + L"\" " +
                       (i.font.families.empty() ? L"" : i.font.families.front()) + L' ' + Num(i.font.size) + L' ' +
                       std::to_wstring(i.font.weight) + L' ' + ColorText(i.color);
                break;
            case DisplayItem::Kind::Image:
                out += L"image " + RectText(i.rect) + L' ' + i.text;
                // Only background images show their repeat mode, and only when it is not Repeat.
                if (i.decoration && i.repeat != css::BackgroundRepeat::Repeat)
                    out += i.repeat == css::BackgroundRepeat::NoRepeat ? L" no-repeat"
                           : i.repeat == css::BackgroundRepeat::RepeatX ? L" repeat-x" : L" repeat-y";
                break;
            case DisplayItem::Kind::Control: out += L"control " + RectText(i.rect) + L" \"" + i.text + L'"'; break;
            case DisplayItem::Kind::PushClip: out += L"clip " + RectText(i.rect); break;
            case DisplayItem::Kind::PopClip: out += L"endclip"; break;
            case DisplayItem::Kind::BeginOpacity: out += L"opacity " + Num(i.opacity); break;
            case DisplayItem::Kind::EndOpacity: out += L"endopacity"; break;
            case DisplayItem::Kind::Svg: out += L"svg " + RectText(i.rect); break;
        }
        bool anyRadius = false;
        for (float r : i.radii) anyRadius = anyRadius || r > 0;
        if (anyRadius && (i.kind == DisplayItem::Kind::Fill || i.kind == DisplayItem::Kind::Border))
            out += L" radius " + Num(i.radii[0]);
        if (i.fixed) out += L" fixed";
        out += L'\n';
    }
    return out;
}

}  // namespace pellium::paint
