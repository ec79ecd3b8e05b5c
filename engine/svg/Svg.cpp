/*
 * Draws an SVG element tree into an image, and measures it, through one Renderer class. Render,
 * ViewportBox and BoundingBox each build a Renderer over an image, set its doc_ so that href and
 * url() references resolve, then call root to paint or boxOf to measure. Painting walks the tree
 * through element, which works out each element's inherited State from the host's computed style
 * and presentation attributes, applies its transform, clip and opacity layer, and hands it to
 * group, nested, use, text or shape. Gradients, clip paths and use targets are looked up by id,
 * and budgets on elements, depth, use nesting and text length bound the work a document can cause.
 */
#include "engine/svg/Svg.h"

#include "engine/css/StyleSheet.h"
#include "engine/draw/Painter.h"
#include "engine/draw/PathData.h"
#include "engine/svg/Values.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <tuple>

namespace pellium::svg {

namespace {

using dom::Element;
using draw::Matrix;
using draw::Path;
using draw::Point;

// Bounds that keep hostile documents cheap: 10 000 nested groups, use elements that
// refer to each other in a circle or multiply ("billion laughs").
constexpr int kMaxDepth = 256;
// Elements one Renderer visits in all, for painting and boxOf alike; the count is never reset, so
// one Renderer has one budget.
constexpr int kMaxElements = 50000;
// Elements drawn inside content that use elements show, counted across every use of the document.
constexpr int kMaxInstancedElements = 10000;
// How many use elements may be open inside one another.
constexpr std::size_t kMaxUseNesting = 16;
// Characters one text element keeps over all its tspans.
constexpr std::size_t kMaxTextLength = 10000;

bool IsSvg(const Element& e) { return e.ns() == dom::Namespace::Svg; }

struct Viewport {
    double width = 0, height = 0;
    // The normalized diagonal that percentages of r, stroke-width and dashes resolve against: for
    // 300 by 150 it is sqrt((90000 + 22500) / 2), about 237.2.
    double diagonal() const { return std::sqrt((width * width + height * height) / 2); }
};

// The initial fill is opaque black.
PaintValue Black() {
    PaintValue p;
    p.kind = PaintValue::Kind::Color;
    p.color = css::kBlack;
    return p;
}

// The painting properties, inherited from parent to child.
struct State {
    PaintValue fill = Black();
    PaintValue stroke;
    double fillOpacity = 1, strokeOpacity = 1;
    Length strokeWidth{1};
    draw::FillRule fillRule = draw::FillRule::NonZero, clipRule = draw::FillRule::NonZero;
    draw::LineCap cap = draw::LineCap::Butt;
    draw::LineJoin join = draw::LineJoin::Miter;
    double miterLimit = 4;
    std::vector<Length> dashes;
    Length dashOffset;
    int textAnchor = 0;  // start, middle, end
    css::Color color = css::kBlack;
    // The computed style of the nearest element that had one, passed down to children; shown and
    // opacityOf compare its element with the one at hand, so an inherited style's display or
    // opacity is not taken as the child's own.
    const css::ComputedStyle* style = nullptr;
    double fontSize = 16;
    int fontWeight = 400;
};

// An invalid box is empty; add skips empty boxes, takes the first valid one whole and otherwise
// grows to the union: {0,0,10,10} with {5,5,10,10} gives {0,0,15,15}.
struct BBox {
    double x = 0, y = 0, width = 0, height = 0;
    bool valid = false;
    void add(const BBox& o) {
        if (!o.valid) return;
        if (!valid) {
            *this = o;
            return;
        }
        const double r = std::max(x + width, o.x + o.width), b = std::max(y + height, o.y + o.height);
        x = std::min(x, o.x);
        y = std::min(y, o.y);
        width = r - x;
        height = b - y;
    }
};

// The path is flattened under m with tolerance 0.05 and boxed by its points, so a curve's box is
// that of its flattened points; with no m the box is in the path's own space.
BBox PathBox(const Path& path, const Matrix& m = {}) {
    BBox box;
    for (const draw::Contour& c : draw::Flatten(path, m, 0.05))
        for (const Point& p : c.points) box.add({p.x, p.y, 0, 0, true});
    return box;
}

// href wins when both are present; neither gives an empty string, which resolves no id.
std::wstring Href(const Element& e) {
    if (const std::wstring* h = e.findAttribute(L"href")) return *h;
    if (const std::wstring* h = e.findAttribute(L"xlink:href")) return *h;
    return {};
}

class Renderer {
public:
    // The target becomes the bottom layer; painter() and target() always address the top one.
    Renderer(const Host& host, draw::Image& target) : host_(host) { push(target); }

    // The outermost svg: its box's opacity and clipping are the page's; its viewBox fits its box.
    void root(const Element& svg, double width, double height, const Matrix& toDevice) {
        // The viewBox is fitted into the page's box before anything inside is drawn; the State
        // starts from its initial values, CSS inheritance coming in only through computed styles.
        Matrix ctm = toDevice;
        if (const auto box = ParseViewBox(svg.getAttribute(L"viewBox")))
            ctm = ctm * ViewBoxMatrix(*box, width, height, svg.getAttribute(L"preserveAspectRatio"));
        const State s = stateOf(svg, State{});
        if (!shown(svg, s)) return;
        group(svg, ctm, s, viewportOf(svg, {width, height}), nullptr, 0);
    }

    // The user-space box of an element's geometry, for getBBox.
    BBox boxOf(const Element& e, const Matrix& m, int depth) {
        // Every call counts toward the same element budget as painting; past the depth or element
        // budget an element has an empty box.
        if (depth > kMaxDepth || ++elements_ > kMaxElements) return {};
        const State s = stateOf(e, State{});
        Path p;
        // Shapes resolve percentages against a fixed 300 by 150 viewport here, and each element's
        // State starts fresh rather than from its parent's.
        if (shapePath(e, s, {300, 150}, p)) return PathBox(p, m);
        if (e.localName() == L"text" || e.localName() == L"tspan") {
            // The cells of the characters (advance by the font's ascent and descent), as browsers box text.
            const Element* text = &e;
            while (text && text->localName() == L"tspan") text = text->parentElement();
            // A tspan is measured through its text element, keeping only the runs written inside
            // it.
            if (!text || !IsSvg(*text) || text->localName() != L"text") return {};
            BBox box;
            for (const Run& r : placedText(*text, stateOf(*text, State{}), {300, 150})) {
                if (!r.owner || !e.isInclusiveAncestorOf(r.owner)) continue;
                Path cell;
                cell.rect(r.x, r.y - r.ascent, r.advance, r.ascent + r.descent);
                box.add(PathBox(cell, m));
            }
            return box;
        }
        BBox box;
        // Children are boxed in this element's space with their own transforms composed into m;
        // non-graphics children such as defs or gradients add nothing.
        for (const Element* c = e.firstElementChild(); c; c = c->nextElementSibling()) {
            if (!IsSvg(*c) || !graphics(*c)) continue;
            const Matrix t = m * ParseTransform(c->getAttribute(L"transform")).value_or(Matrix{});
            box.add(boxOf(*c, t, depth + 1));
        }
        return box;
    }

private:
    // owned is null for the target passed in; opacity layers own their images.
    struct Layer {
        draw::Image* image;
        std::unique_ptr<draw::Image> owned;
        std::unique_ptr<draw::Painter> painter;
    };
    void push(draw::Image& image) {
        layers_.push_back({&image, nullptr, std::make_unique<draw::Painter>(image)});
    }
    draw::Painter& painter() { return *layers_.back().painter; }
    draw::Image& target() { return *layers_.back().image; }

    // Draws `draw` into a layer of its own, then composites it with `opacity`.
    template <typename F>
    void inLayer(double opacity, F draw) {
        // Full opacity draws straight into the current layer and zero draws nothing; in between
        // the content goes into a transparent image as large as the current target, which is
        // popped before compositing so that painter() then names the layer below.
        if (opacity >= 1) return draw();
        if (opacity <= 0) return;
        auto image = std::make_unique<draw::Image>(target().width, target().height);
        draw::Image* raw = image.get();
        layers_.push_back({raw, std::move(image), std::make_unique<draw::Painter>(*raw)});
        draw();
        Layer layer = std::move(layers_.back());
        layers_.pop_back();
        painter().composite(*layer.image, static_cast<float>(opacity));
    }

    // Without a styleOf callback no element has CSS, and only attributes count.
    const css::ComputedStyle* styleOf(const Element& e) const { return host_.styleOf ? host_.styleOf(e) : nullptr; }

    // A property of the element: what CSS set (the last one of the cascade), else its presentation attribute.
    static std::optional<std::wstring> declared(const Element& e, const css::ComputedStyle* style, std::wstring_view name) {
        // Read from the end so the last declaration wins.
        if (style)
            for (auto it = style->svgProperties.rbegin(); it != style->svgProperties.rend(); ++it)
                if (it->first == name) return it->second;
        if (const std::wstring* a = e.findAttribute(name)) return *a;
        return std::nullopt;
    }

    State stateOf(const Element& e, const State& parent) const {
        State s = parent;
        const css::ComputedStyle* style = styleOf(e);
        if (style) {
            s.style = style;
            // Content a use shows inherits from the use, not from where it is written: there the
            // element's own colour counts only when its style set one (it differs from its parent's).
            const Element* domParent = e.parentElement();
            const css::ComputedStyle* ps = instanced_ && domParent ? styleOf(*domParent) : nullptr;
            if (!ps || ps->color != style->color) s.color = style->color;
            if (!ps || ps->fontSize != style->fontSize) s.fontSize = style->fontSize;
            if (!ps || ps->fontWeight != style->fontWeight) s.fontWeight = style->fontWeight;
        }
        // font-weight as a presentation attribute, where CSS left the inherited weight.
        if (const std::wstring* w = e.findAttribute(L"font-weight"); w && (!style || !parent.style || style->fontWeight == parent.style->fontWeight)) {
            if (*w == L"bold" || *w == L"bolder") s.fontWeight = 700;
            else if (*w == L"normal" || *w == L"lighter") s.fontWeight = 400;
            else if (const auto n = NumberList(*w); n.size() == 1 && n[0] >= 1 && n[0] <= 1000) s.fontWeight = static_cast<int>(n[0]);
        }
        // The font-size attribute resolves both percentages and em against the parent's size, a
        // negative result becoming 0, and counts only where CSS left the parent's size.
        if (const std::wstring* size = e.findAttribute(L"font-size"); size && (!style || !parent.style || style->fontSize == parent.style->fontSize))
            if (const auto l = ParseLength(*size)) s.fontSize = std::max(0.0, l->resolve(parent.fontSize, parent.fontSize));
        // "inherit" and empty values count as unset, so the parent's value copied into s stays.
        auto get = [&](std::wstring_view name) -> std::optional<std::wstring> {
            auto v = declared(e, style, name);
            if (v && (*v == L"inherit" || v->empty())) return std::nullopt;
            return v;
        };
        if (auto v = get(L"fill"))
            if (auto p = ParsePaint(*v)) s.fill = *p;
        if (auto v = get(L"stroke"))
            if (auto p = ParsePaint(*v)) s.stroke = *p;
        // Reads a single number; a list of two or more leaves the value as it was. For opacities
        // "50%" is 0.5 and the result is clamped to 0..1, so 2 gives 1.
        auto number = [&](std::wstring_view name, double& out, bool unit) {
            if (auto v = get(name)) {
                auto nums = NumberList(*v);
                const bool percent = v->find(L'%') != std::wstring::npos;
                if (nums.size() == 1) out = unit ? std::clamp(percent ? nums[0] / 100 : nums[0], 0.0, 1.0) : nums[0];
            }
        };
        number(L"fill-opacity", s.fillOpacity, true);
        number(L"stroke-opacity", s.strokeOpacity, true);
        number(L"stroke-miterlimit", s.miterLimit, false);
        // A miter limit below 1 is raised to 1.
        if (s.miterLimit < 1) s.miterLimit = 1;
        if (auto v = get(L"stroke-width"))
            if (auto l = ParseLength(*v); l && l->value >= 0) s.strokeWidth = *l;
        // Any value but "evenodd" means nonzero.
        if (auto v = get(L"fill-rule")) s.fillRule = *v == L"evenodd" ? draw::FillRule::EvenOdd : draw::FillRule::NonZero;
        if (auto v = get(L"clip-rule")) s.clipRule = *v == L"evenodd" ? draw::FillRule::EvenOdd : draw::FillRule::NonZero;
        if (auto v = get(L"stroke-linecap"))
            s.cap = *v == L"round" ? draw::LineCap::Round : *v == L"square" ? draw::LineCap::Square : draw::LineCap::Butt;
        if (auto v = get(L"stroke-linejoin"))
            s.join = *v == L"round" ? draw::LineJoin::Round : *v == L"bevel" ? draw::LineJoin::Bevel : draw::LineJoin::Miter;
        if (auto v = get(L"stroke-dasharray")) {
            // "none", like a list with a bad entry, ends with no dashes, which strokes solid.
            s.dashes.clear();
            if (*v != L"none") {
                // Lengths separated by commas and/or spaces; one bad entry voids the list.
                std::wstring text = *v;
                for (wchar_t& c : text)
                    if (c == L',') c = L' ';
                std::size_t i = 0;
                while (i < text.size()) {
                    while (i < text.size() && text[i] == L' ') ++i;
                    std::size_t j = i;
                    while (j < text.size() && text[j] != L' ') ++j;
                    if (j > i) {
                        const auto l = ParseLength(std::wstring_view(text).substr(i, j - i));
                        if (!l || l->value < 0) {
                            s.dashes.clear();
                            break;
                        }
                        s.dashes.push_back(*l);
                    }
                    i = j;
                }
            }
        }
        if (auto v = get(L"stroke-dashoffset"))
            if (auto l = ParseLength(*v)) s.dashOffset = *l;
        // 0 is start, 1 middle, 2 end; unknown values mean start.
        if (auto v = get(L"text-anchor")) s.textAnchor = *v == L"middle" ? 1 : *v == L"end" ? 2 : 0;
        return s;
    }

    // display none hides the element and, since nothing inside it is visited, all its children;
    // the CSS display counts only when the style is this element's own, the attribute in any case.
    bool shown(const Element& e, const State& s) const {
        if (s.style && s.style->element == &e && s.style->display == css::Display::None) return false;
        if (e.getAttribute(L"display") == L"none") return false;
        return true;
    }
    // Tested only where shapes and text are painted, so a group's visibility does not stop its
    // children, which are tested with their own styles.
    bool visible(const State& s) const { return !s.style || s.style->visibility == css::Visibility::Visible; }

    // The attribute is read only when CSS left opacity at 1; "50%" gives 0.5 and the result is
    // clamped to 0..1.
    double opacityOf(const Element& e, const State& s) const {
        double o = 1;
        if (s.style && s.style->element == &e) o = s.style->opacity;
        if (o >= 1)
            if (const std::wstring* a = e.findAttribute(L"opacity")) {
                const auto n = NumberList(*a);
                if (n.size() == 1) o = a->find(L'%') != std::wstring::npos ? n[0] / 100 : n[0];
            }
        return std::clamp(o, 0.0, 1.0);
    }

    // Only these are drawn or boxed; defs, symbols, clipPath and gradient elements are skipped
    // here and take effect only through references.
    static bool graphics(const Element& e) {
        const std::wstring& n = e.localName();
        return n == L"g" || n == L"svg" || n == L"use" || n == L"a" || n == L"switch" || n == L"rect" || n == L"circle" ||
               n == L"ellipse" || n == L"line" || n == L"polyline" || n == L"polygon" || n == L"path" || n == L"text";
    }

    // The viewport percentages inside an svg resolve against: its viewBox, else its own size.
    static Viewport viewportOf(const Element& svg, const Viewport& outer) {
        if (const auto box = ParseViewBox(svg.getAttribute(L"viewBox"))) return {box->width, box->height};
        return outer;
    }

    // A missing or unparsable attribute gives fallback; percentages take base and em the state's
    // font size.
    double len(const Element& e, std::wstring_view name, double base, const State& s, double fallback = 0) const {
        const std::wstring* a = e.findAttribute(name);
        if (!a) return fallback;
        const auto l = ParseLength(*a);
        return l ? l->resolve(base, s.fontSize) : fallback;
    }

    // The geometry of a basic shape or path in its user space; false for other elements
    // and for shapes whose sizes make them not rendered.
    bool shapePath(const Element& e, const State& s, const Viewport& vp, Path& p) const {
        const std::wstring& n = e.localName();
        if (n == L"rect") {
            const double x = len(e, L"x", vp.width, s), y = len(e, L"y", vp.height, s);
            const double w = len(e, L"width", vp.width, s), h = len(e, L"height", vp.height, s);
            // A zero, negative or NaN width or height leaves the rect unrendered.
            if (!(w > 0) || !(h > 0)) return false;
            // A radius counts as given only when it parses; a missing one takes the other's value,
            // then each is held to half its side: width 10 with rx 8 alone gives rx 5 and ry 8, or
            // half the height if smaller.
            const bool hasRx = e.hasAttribute(L"rx") && ParseLength(e.getAttribute(L"rx"));
            const bool hasRy = e.hasAttribute(L"ry") && ParseLength(e.getAttribute(L"ry"));
            double rx = std::max(0.0, len(e, L"rx", vp.width, s)), ry = std::max(0.0, len(e, L"ry", vp.height, s));
            if (hasRx && !hasRy) ry = rx;
            if (hasRy && !hasRx) rx = ry;
            rx = std::min(rx, w / 2);
            ry = std::min(ry, h / 2);
            // Corners are rounded only when both radii are positive.
            if (rx > 0 && ry > 0) p.roundRect(x, y, w, h, {Point{rx, ry}, Point{rx, ry}, Point{rx, ry}, Point{rx, ry}});
            else p.rect(x, y, w, h);
            return true;
        }
        if (n == L"circle" || n == L"ellipse") {
            const double cx = len(e, L"cx", vp.width, s), cy = len(e, L"cy", vp.height, s);
            double rx, ry;
            if (n == L"circle") {
                rx = ry = len(e, L"r", vp.diagonal(), s);
            } else {
                // -1 marks a missing or bad radius as auto.
                rx = len(e, L"rx", vp.width, s, -1);
                ry = len(e, L"ry", vp.height, s, -1);
                if (rx < 0) rx = ry;  // auto: the other radius
                if (ry < 0) ry = rx;
            }
            // A zero, negative or NaN radius renders nothing.
            if (!(rx > 0) || !(ry > 0)) return false;
            p.ellipse({cx, cy}, rx, ry, 0, 0, 2 * draw::kPi, false);
            p.close();
            return true;
        }
        if (n == L"line") {
            // A line always counts as rendered, even at zero length; it has no area to fill.
            p.moveTo({len(e, L"x1", vp.width, s), len(e, L"y1", vp.height, s)});
            p.lineTo({len(e, L"x2", vp.width, s), len(e, L"y2", vp.height, s)});
            return true;
        }
        if (n == L"polyline" || n == L"polygon") {
            const std::vector<double> v = NumberList(e.getAttribute(L"points"));
            // Numbers pair up as x y; an odd number at the end is ignored.
            for (std::size_t i = 0; i + 1 < v.size(); i += 2) {
                if (i == 0) p.moveTo({v[i], v[i + 1]});
                else p.lineTo({v[i], v[i + 1]});
            }
            if (n == L"polygon" && !p.empty()) p.close();
            return !p.empty();
        }
        if (n == L"path") {
            draw::ParsePathData(e.getAttribute(L"d"), p);  // drawn up to the first error
            return !p.empty();
        }
        return false;
    }

    // The paint a fill or stroke value stands for over a shape with this box; false when it paints nothing.
    bool makePaint(const PaintValue& paint, const State& s, const BBox& box, const Viewport& vp, draw::Paint& out) {
        // Colour channels go from 0..255 to 0..1; a fully transparent colour paints nothing.
        auto solid = [&](css::Color c) {
            out = draw::Paint::solid({c.r / 255.0f, c.g / 255.0f, c.b / 255.0f, c.a / 255.0f});
            return c.a > 0;
        };
        switch (paint.kind) {
            case PaintValue::Kind::None: return false;
            case PaintValue::Kind::Color: return solid(paint.color);
            case PaintValue::Kind::CurrentColor: return solid(s.color);
            case PaintValue::Kind::Url: break;
        }
        // A missing or non-gradient target falls to the paint's fallback colour; a gradient that
        // paints nothing (0) does not.
        const Element* ref = doc_ ? doc_->getElementById(paint.id) : nullptr;
        if (ref && IsSvg(*ref) && (ref->localName() == L"linearGradient" || ref->localName() == L"radialGradient")) {
            const int made = gradient(*ref, s, box, vp, out);
            if (made >= 0) return made > 0;
        }
        if (paint.fallbackKind == PaintValue::Kind::Color) return solid(paint.fallback);
        if (paint.fallbackKind == PaintValue::Kind::CurrentColor) return solid(s.color);
        return false;
    }

    // 1: a gradient made; 0: it paints nothing (no stops, an empty box); -1: not usable.
    int gradient(const Element& g, const State& s, const BBox& box, const Viewport& vp, draw::Paint& out) {
        // The chain of gradients this one inherits attributes and stops from through href.
        std::vector<const Element*> chain{&g};
        // At most 16 gradients, stopping at a missing, non-SVG or non-gradient target or at one
        // already in the chain, so href cycles end.
        while (chain.size() < 16) {
            const std::wstring id = ReferencedId(Href(*chain.back()));
            const Element* next = id.empty() || !doc_ ? nullptr : doc_->getElementById(id);
            if (!next || !IsSvg(*next) || std::find(chain.begin(), chain.end(), next) != chain.end()) break;
            if (next->localName() != L"linearGradient" && next->localName() != L"radialGradient") break;
            chain.push_back(next);
        }
        // The first gradient in the chain that has the attribute supplies it, so this gradient's
        // own attributes override those it inherits.
        auto attr = [&](std::wstring_view name) -> const std::wstring* {
            for (const Element* e : chain)
                if (const std::wstring* a = e->findAttribute(name)) return a;
            return nullptr;
        };
        // The stops come whole from the first gradient in the chain that has any; they are not
        // merged across the chain.
        const Element* stopsOwner = nullptr;
        for (const Element* e : chain) {
            for (const Element* c = e->firstElementChild(); c && !stopsOwner; c = c->nextElementSibling())
                if (IsSvg(*c) && c->localName() == L"stop") stopsOwner = e;
            if (stopsOwner) break;
        }
        if (!stopsOwner) return 0;
        std::vector<draw::GradientStop> stops;
        double last = 0;
        for (const Element* c = stopsOwner->firstElementChild(); c; c = c->nextElementSibling()) {
            if (!IsSvg(*c) || c->localName() != L"stop") continue;
            double offset = 0;
            if (const std::wstring* o = c->findAttribute(L"offset")) {
                const auto n = NumberList(*o);
                if (!n.empty()) offset = o->find(L'%') != std::wstring::npos ? n[0] / 100 : n[0];
            }
            // Offsets are clamped to 0..1 and never decrease: 0.6 then 0.3 gives 0.6 twice.
            offset = std::max(last, std::clamp(offset, 0.0, 1.0));
            last = offset;
            const css::ComputedStyle* st = styleOf(*c);
            // currentColor in stop-color is the stop's own computed colour, or the painted shape's
            // colour when the stop has no style.
            const css::Color current = st ? st->color : s.color;
            css::Color color = css::kBlack;
            if (auto v = declared(*c, st, L"stop-color"))
                if (auto parsed = ParseSvgColor(*v, current)) color = *parsed;
            double opacity = 1;
            if (auto v = declared(*c, st, L"stop-opacity")) {
                const auto n = NumberList(*v);
                if (n.size() == 1) opacity = std::clamp(v->find(L'%') != std::wstring::npos ? n[0] / 100 : n[0], 0.0, 1.0);
            }
            // The stop's alpha is its colour's alpha times stop-opacity.
            stops.push_back({offset, {color.r / 255.0f, color.g / 255.0f, color.b / 255.0f,
                                      static_cast<float>(color.a / 255.0 * opacity)}});
        }
        if (stops.empty()) return 0;
        const std::wstring* units = attr(L"gradientUnits");
        const bool userSpace = units && *units == L"userSpaceOnUse";
        // In bounding-box units a box without area, such as that of a horizontal line, leaves
        // nothing to paint.
        if (!userSpace && (!box.valid || box.width <= 0 || box.height <= 0)) return 0;
        // A missing attribute takes its default fraction, of the viewport in user space or of the
        // box otherwise; in box units a bare value is used as it is and a percentage divided by
        // 100, so "50%" is 0.5 before unitsMatrix maps it onto the box.
        auto coord = [&](std::wstring_view name, double base, double fallbackFraction) {
            const std::wstring* a = attr(name);
            const auto l = a ? ParseLength(*a) : std::nullopt;
            if (!l) return userSpace ? fallbackFraction * base : fallbackFraction;
            if (userSpace) return l->resolve(base, s.fontSize);
            return l->unit == Length::Unit::Percent ? l->value / 100 : l->value;
        };
        draw::Paint p;
        p.stops = std::move(stops);
        const std::wstring* spread = attr(L"spreadMethod");
        p.spread = !spread ? draw::Spread::Pad : *spread == L"reflect" ? draw::Spread::Reflect
                                                : *spread == L"repeat" ? draw::Spread::Repeat : draw::Spread::Pad;
        // Maps the unit square onto the box, so box-unit coordinates land on the shape;
        // gradientTransform works inside that mapping.
        const Matrix unitsMatrix = userSpace ? Matrix{} : Matrix{box.width, 0, 0, box.height, box.x, box.y};
        const std::wstring* transform = attr(L"gradientTransform");
        p.matrix = unitsMatrix * (transform ? ParseTransform(*transform).value_or(Matrix{}) : Matrix{});
        if (g.localName() == L"linearGradient") {
            p.kind = draw::Paint::Kind::Linear;
            // By default the gradient runs left to right, from (0, 0) to (1, 0) of the box or
            // viewport.
            p.p0 = {coord(L"x1", vp.width, 0), coord(L"y1", vp.height, 0)};
            p.p1 = {coord(L"x2", vp.width, 1), coord(L"y2", vp.height, 0)};
        } else {
            p.kind = draw::Paint::Kind::Radial;
            const double cx = coord(L"cx", vp.width, 0.5), cy = coord(L"cy", vp.height, 0.5);
            const double r = coord(L"r", vp.diagonal(), 0.5);
            if (!(r > 0)) {
                // A radius of zero shows the last stop's colour.
                const draw::ColorF c = p.stops.back().color;
                out = draw::Paint::solid(c);
                return c.a > 0 ? 1 : 0;
            }
            p.p1 = {cx, cy};
            p.r1 = r;
            // The focal point defaults to the centre; fr, the focal radius, is held at 0 or above.
            p.p0 = {attr(L"fx") ? coord(L"fx", vp.width, 0.5) : cx, attr(L"fy") ? coord(L"fy", vp.height, 0.5) : cy};
            p.r0 = std::max(0.0, coord(L"fr", vp.diagonal(), 0));
        }
        out = std::move(p);
        return 1;
    }

    // The clip a clip-path property names, intersected with the one in force; nullptr: no clip.
    std::unique_ptr<draw::Mask> clipFor(const Element& e, const css::ComputedStyle* style, const Matrix& ctm,
                                        const State& s, const Viewport& vp, const draw::Mask* inherited, int depth,
                                        bool& clippedAway) {
        clippedAway = false;
        // Only the element's own style counts, not one it inherited; without it, the attribute.
        const auto v = declared(e, style && style->element == &e ? style : nullptr, L"clip-path");
        if (!v || *v == L"none") return nullptr;
        const std::wstring id = ReferencedId(*v);
        const Element* clip = id.empty() || !doc_ ? nullptr : doc_->getElementById(id);
        if (!clip || !IsSvg(*clip) || clip->localName() != L"clipPath") return nullptr;  // a bad reference: no clip
        Matrix m = ctm * ParseTransform(clip->getAttribute(L"transform")).value_or(Matrix{});
        // In bounding-box units the clip's coordinates map onto the element's own box; an element
        // without area is clipped away whole.
        if (clip->getAttribute(L"clipPathUnits") == L"objectBoundingBox") {
            const BBox box = boxOf(e, Matrix{}, depth);
            if (!box.valid || box.width <= 0 || box.height <= 0) {
                clippedAway = true;
                return nullptr;
            }
            m = m * Matrix{box.width, 0, 0, box.height, box.x, box.y};
        }
        // Every child shape adds to the clip, each with its own transform.
        Path all;
        draw::FillRule rule = s.clipRule;
        bool first = true;
        const State clipState = stateOf(*clip, s);
        for (const Element* c = clip->firstElementChild(); c; c = c->nextElementSibling()) {
            if (!IsSvg(*c)) continue;
            const Element* shape = c;
            Matrix t = ParseTransform(c->getAttribute(L"transform")).value_or(Matrix{});
            // A use inside the clip adds the shape it names, moved by the use's x and y and
            // carrying both transforms; only shapes that shapePath knows add geometry, so groups
            // and text add none.
            if (c->localName() == L"use") {
                const std::wstring rid = ReferencedId(Href(*c));
                shape = rid.empty() ? nullptr : doc_->getElementById(rid);
                if (!shape || !IsSvg(*shape)) continue;
                t = t * Matrix::translate(len(*c, L"x", vp.width, s), len(*c, L"y", vp.height, s)) *
                    ParseTransform(shape->getAttribute(L"transform")).value_or(Matrix{});
            }
            const State cs = stateOf(*shape, clipState);
            if (!shown(*shape, cs)) continue;
            Path p;
            if (!shapePath(*shape, cs, vp, p)) continue;
            // The first contributing shape's clip-rule applies to the whole combined path.
            if (first) rule = cs.clipRule;
            first = false;
            all.append(p, t);
        }
        // The mask is intersected with the inherited clip, so nested clips narrow.
        auto mask = std::make_unique<draw::Mask>(painter().mask(all, m, rule, inherited));
        return mask;
    }

    void group(const Element& parent, const Matrix& ctm, const State& s, const Viewport& vp, const draw::Mask* clip,
               int depth) {
        // Children get depth + 1, which element checks against kMaxDepth.
        for (const Element* c = parent.firstElementChild(); c; c = c->nextElementSibling())
            element(*c, ctm, s, vp, clip, depth + 1);
    }

    void element(const Element& e, const Matrix& parentCtm, const State& parentState, const Viewport& vp,
                 const draw::Mask* clip, int depth) {
        // These checks come before any state is computed, so elements past a budget cost almost
        // nothing.
        if (!IsSvg(e) || depth > kMaxDepth || elements_ >= kMaxElements) return;
        if (!graphics(e)) return;
        // What use elements show has a budget of its own, so an expansion that multiplies
        // ("billion laughs") stops early and the rest of the document is still drawn.
        if (instanced_ && ++instancedElements_ > kMaxInstancedElements) return;
        ++elements_;
        const State s = stateOf(e, parentState);
        // A hidden element's clip and children are never evaluated.
        if (!shown(e, s)) return;
        Matrix ctm = parentCtm;
        if (const std::wstring* t = e.findAttribute(L"transform"))
            if (const auto m = ParseTransform(*t)) ctm = ctm * *m;
        const css::ComputedStyle* style = styleOf(e);
        bool clippedAway = false;
        const std::unique_ptr<draw::Mask> ownClip = clipFor(e, style, ctm, s, vp, clip, depth, clippedAway);
        if (clippedAway) return;
        // The element's own clip already contains the inherited one; without it the inherited clip
        // passes on.
        const draw::Mask* c = ownClip ? ownClip.get() : clip;
        const double opacity = opacityOf(e, s);
        const std::wstring& n = e.localName();
        // Opacity applies to the element and its children together, as one composited layer.
        inLayer(opacity, [&] {
            if (n == L"g" || n == L"a" || n == L"switch") return group(e, ctm, s, vp, c, depth);
            if (n == L"svg") return nested(e, e, ctm, s, vp, c, depth);
            if (n == L"use") return use(e, ctm, s, vp, c, depth);
            if (n == L"text") return text(e, ctm, s, vp, c);
            Path p;
            // Visibility is tested here for shapes and in text for text; containers are always
            // entered.
            if (visible(s) && shapePath(e, s, vp, p)) shape(p, ctm, s, vp, c);
        });
    }

    void shape(const Path& p, const Matrix& ctm, const State& s, const Viewport& vp, const draw::Mask* clip) {
        // The box is in user space, where box-unit gradients work; the painter applies the ctm.
        const BBox box = PathBox(p);
        draw::Paint paint;
        if (makePaint(s.fill, s, box, vp, paint)) {
            draw::DrawOptions o;
            o.rule = s.fillRule;
            o.alpha = static_cast<float>(s.fillOpacity);
            o.clip = clip;
            painter().fill(p, ctm, paint, o);
        }
        // Stroke width and dash lengths resolve percentages against the diagonal.
        const double width = s.strokeWidth.resolve(vp.diagonal(), s.fontSize);
        if (width > 0 && makePaint(s.stroke, s, box, vp, paint)) {
            draw::StrokeStyle st;
            st.width = width;
            st.cap = s.cap;
            st.join = s.join;
            st.miterLimit = s.miterLimit;
            double sum = 0;
            for (const Length& l : s.dashes) {
                st.dashes.push_back(l.resolve(vp.diagonal(), s.fontSize));
                sum += st.dashes.back();
            }
            // Dash lists that sum to zero, as "0 0", stroke solid.
            if (!(sum > 0)) st.dashes.clear();
            st.dashOffset = s.dashOffset.resolve(vp.diagonal(), s.fontSize);
            draw::DrawOptions o;
            o.alpha = static_cast<float>(s.strokeOpacity);
            o.clip = clip;
            painter().stroke(p, ctm, st, paint, o);
        }
    }

    // A nested <svg> (or a symbol a use shows): a new viewport at x, y of width by height, its
    // viewBox fitted into it, its content clipped to it.
    void nested(const Element& sizing, const Element& content, const Matrix& ctm, const State& s, const Viewport& vp,
                const draw::Mask* clip, int depth) {
        const double x = len(sizing, L"x", vp.width, s), y = len(sizing, L"y", vp.height, s);
        // Width and height default to the whole outer viewport.
        const double w = len(sizing, L"width", vp.width, s, vp.width), h = len(sizing, L"height", vp.height, s, vp.height);
        if (!(w > 0) || !(h > 0)) return;
        Matrix m = ctm * Matrix::translate(x, y);
        Viewport inner{w, h};
        if (const auto box = ParseViewBox(content.getAttribute(L"viewBox"))) {
            m = m * ViewBoxMatrix(*box, w, h, content.getAttribute(L"preserveAspectRatio"));
            inner = {box->width, box->height};
        }
        Path r;
        r.rect(x, y, w, h);
        // The viewport clip is built in the outer space, before the x, y translation, since the
        // rect already carries x and y; the mask lives until group returns.
        const draw::Mask viewportClip = painter().mask(r, ctm, draw::FillRule::NonZero, clip);
        group(content, m, s, inner, &viewportClip, depth);
    }

    void use(const Element& e, const Matrix& ctm, const State& s, const Viewport& vp, const draw::Mask* clip, int depth) {
        // Past the nesting limit or without a document a use draws nothing.
        if (useStack_.size() >= kMaxUseNesting || !doc_) return;
        const std::wstring id = ReferencedId(Href(e));
        const Element* ref = id.empty() ? nullptr : doc_->getElementById(id);
        // A reference to itself, to an ancestor, or round a circle of uses is not drawn.
        if (!ref || !IsSvg(*ref) || ref->isInclusiveAncestorOf(&e) ||
            std::find(useStack_.begin(), useStack_.end(), ref) != useStack_.end())
            return;
        useStack_.push_back(ref);
        // While instanced_ is positive, element counts against the instanced budget and stateOf
        // applies its inheritance rule for shown content; instanced_ and the stack are restored on
        // the way out.
        ++instanced_;
        // x and y move the content after the use's own transform, which element already applied.
        const Matrix m = ctm * Matrix::translate(len(e, L"x", vp.width, s), len(e, L"y", vp.height, s));
        if (ref->localName() == L"symbol") {
            const State rs = stateOf(*ref, s);
            if (shown(*ref, rs)) {
                // The symbol's viewport is the use's width and height (100 % when absent).
                const double w = len(e, L"width", vp.width, s, len(*ref, L"width", vp.width, s, vp.width));
                const double h = len(e, L"height", vp.height, s, len(*ref, L"height", vp.height, s, vp.height));
                Matrix inner = m;
                Viewport ivp{w, h};
                if (const auto box = ParseViewBox(ref->getAttribute(L"viewBox"))) {
                    inner = inner * ViewBoxMatrix(*box, w, h, ref->getAttribute(L"preserveAspectRatio"));
                    ivp = {box->width, box->height};
                }
                // The symbol's children are drawn through group, so no mask is made for its
                // viewport.
                if (w > 0 && h > 0) group(*ref, inner, rs, ivp, clip, depth + 1);
            }
        } else if (ref->localName() == L"svg") {
            const State rs = stateOf(*ref, s);
            // The svg's size comes from the use when the use has a width, otherwise from the svg
            // itself.
            if (shown(*ref, rs)) nested(e.hasAttribute(L"width") ? e : *ref, *ref, m, rs, vp, clip, depth + 1);
        } else {
            // Any other element is drawn as though it were the use's child, inheriting the use's
            // state.
            element(*ref, m, s, vp, clip, depth + 1);
        }
        --instanced_;
        useStack_.pop_back();
    }

    // text and tspan: runs of characters placed from x, y (and dx, dy), anchored as a whole.
    struct Run {
        Path path;
        double x = 0, y = 0, advance = 0;
        double ascent = 0, descent = 0;  // the font's, for the box of the text
        State state;
        const Element* owner = nullptr;  // the text or tspan the characters are in
    };
    // x and y are shared by reference through every tspan, so each run starts where the last
    // ended; only the first value of each x, y, dx and dy list is used.
    void collectText(const Element& e, const State& s, const Viewport& vp, double& x, double& y, std::vector<Run>& runs,
                     std::size_t& length, bool& spacePending, int depth) {
        // tspans nest at most 32 deep.
        if (depth > 32) return;
        if (auto xs = NumberList(e.getAttribute(L"x")); !xs.empty()) x = xs[0];
        if (auto ys = NumberList(e.getAttribute(L"y")); !ys.empty()) y = ys[0];
        if (auto dx = NumberList(e.getAttribute(L"dx")); !dx.empty()) x += dx[0];
        if (auto dy = NumberList(e.getAttribute(L"dy")); !dy.empty()) y += dy[0];
        for (const dom::Node* n = e.firstChild(); n && length < kMaxTextLength; n = n->nextSibling()) {
            if (const dom::Element* c = dom::asElement(n)) {
                if (IsSvg(*c) && c->localName() == L"tspan") {
                    const State cs = stateOf(*c, s);
                    if (shown(*c, cs)) collectText(*c, cs, vp, x, y, runs, length, spacePending, depth + 1);
                }
                continue;
            }
            // asText takes a non-const node; the text is only read.
            const dom::Text* t = dom::asText(const_cast<dom::Node*>(n));
            if (!t) continue;
            // White space as SVG's default treats it: line breaks go, runs of spaces become one.
            std::wstring out;
            for (wchar_t ch : t->data()) {
                if (ch == L'\n' || ch == L'\r') continue;
                if (ch == L' ' || ch == L'\t') {
                    // A space is remembered only after some text, so leading spaces are dropped,
                    // and it carries across tspans: "a " then a tspan " b" gives "a" and " b".
                    // Trailing spaces are never written.
                    spacePending = spacePending || !runs.empty() || !out.empty();
                    continue;
                }
                if (spacePending && (!runs.empty() || !out.empty())) out += L' ';
                spacePending = false;
                out += ch;
            }
            if (out.empty()) continue;
            // The last run is cut to what remains of the length budget.
            if (out.size() + length > kMaxTextLength) out.resize(kMaxTextLength - length);
            length += out.size();
            Run r;
            r.state = s;
            r.owner = &e;
            r.x = x;
            r.y = y;
            // Glyph outlines need the host's textPath and a computed style; otherwise the run has
            // an empty path and zero advance. The font is the style with the SVG font size and
            // weight.
            if (host_.textPath && s.style) {
                css::ComputedStyle font = *s.style;
                font.fontSize = static_cast<float>(s.fontSize);
                font.fontWeight = s.fontWeight;
                r.path = host_.textPath(font, out, r.advance);
                // Ascent and descent serve only boxOf's text cells.
                if (host_.fontBox) std::tie(r.ascent, r.descent) = host_.fontBox(font);
            }
            x += r.advance;
            runs.push_back(std::move(r));
        }
    }

    // The runs of a text element placed where they are drawn, anchored as a whole.
    std::vector<Run> placedText(const Element& e, const State& s, const Viewport& vp) {
        double x = 0, y = 0;
        std::vector<Run> runs;
        std::size_t length = 0;
        bool spacePending = false;
        collectText(e, s, vp, x, y, runs, length, spacePending, 0);
        double shift = 0;
        // The text element's anchor moves every run by the same amount: middle by half the total
        // advance, end by all of it, so runs of 40 and 60 anchored middle shift by -50.
        if (s.textAnchor) {
            double total = 0;
            for (const Run& r : runs) total += r.advance;
            shift = s.textAnchor == 1 ? -total / 2 : -total;
        }
        for (Run& r : runs) {
            Path placed;
            // Glyph paths come at the origin and move to their run's position here.
            placed.append(r.path, Matrix::translate(r.x + shift, r.y));
            r.path = std::move(placed);
            r.x += shift;
        }
        return runs;
    }

    void text(const Element& e, const Matrix& ctm, const State& s, const Viewport& vp, const draw::Mask* clip) {
        // The text element's visibility hides all its runs; each run is painted with its own
        // tspan's state.
        if (!visible(s)) return;
        for (const Run& r : placedText(e, s, vp)) shape(r.path, ctm, r.state, vp, clip);
    }

public:
    // Set by each entry point right after construction; while null no id resolves, so use draws
    // nothing, clip-path clips nothing and url() paints fall back.
    const dom::Document* doc_ = nullptr;

private:
    const Host& host_;
    std::vector<Layer> layers_;
    std::vector<const Element*> useStack_;
    int instanced_ = 0;  // how deep inside content that use elements show
    // A running total for this Renderer, never reset between uses.
    int instancedElements_ = 0;
    int elements_ = 0;
};

}  // namespace

bool IsSvgElement(const dom::Element& e, std::wstring_view name) { return IsSvg(e) && e.localName() == name; }

// width and height count only as absolute, non-negative lengths, em taken as 16. Both given win;
// with a viewBox a missing one follows its ratio (viewBox 0 0 200 100 with width 50 gives 50 by
// 25) and with neither the width is 300; otherwise whatever was given goes into Size.
Size IntrinsicSize(const dom::Element& svg) {
    auto length = [&](std::wstring_view name) -> std::optional<double> {
        const std::wstring* a = svg.findAttribute(name);
        if (!a) return std::nullopt;
        const auto l = ParseLength(*a);
        if (!l || l->unit == Length::Unit::Percent || l->value < 0) return std::nullopt;
        return l->resolve(0, 16);
    };
    const auto w = length(L"width"), h = length(L"height");
    const auto box = ParseViewBox(svg.getAttribute(L"viewBox"));
    Size s;
    if (w && h) return {*w, *h};
    if (box) {
        const double ratio = box->height / box->width;
        if (w) return {*w, *w * ratio};
        if (h) return {*h / ratio, *h};
        return {300, 300 * ratio};
    }
    if (w) s.width = *w;
    if (h) s.height = *h;
    return s;
}

void Render(const dom::Element& svg, double width, double height, const draw::Matrix& toDevice, draw::Image& target,
            const Host& host) {
    // An empty target, a zero, negative or NaN size or a non-finite matrix draws nothing.
    if (target.empty() || !(width > 0) || !(height > 0) || !toDevice.finite()) return;
    Renderer r(host, target);
    r.doc_ = &svg.document();
    r.root(svg, width, height, toDevice);
}

// Composes the matrix from the outermost svg's box down to the element's space, then boxes the
// element in it; the walk up stops at the first non-SVG ancestor or kMaxDepth, and its top must be
// an svg.
std::optional<std::array<double, 4>> ViewportBox(const dom::Element& element, double width, double height, const Host& host) {
    if (!IsSvg(element)) return std::nullopt;
    // The chain from the outermost svg down to the element.
    std::vector<const dom::Element*> chain{&element};
    for (const dom::Element* p = element.parentElement(); p && IsSvg(*p) && chain.size() < kMaxDepth; p = p->parentElement())
        chain.push_back(p);
    const dom::Element& root = *chain.back();
    if (root.localName() != L"svg") return std::nullopt;
    draw::Matrix m;
    // The root's viewBox is fitted into width by height; its own transform is not applied, since
    // the loop below starts under it.
    if (const auto box = ParseViewBox(root.getAttribute(L"viewBox")))
        m = ViewBoxMatrix(*box, width, height, root.getAttribute(L"preserveAspectRatio"));
    for (auto it = chain.rbegin() + 1; it != chain.rend(); ++it) {
        const dom::Element& e = **it;
        if (const auto t = ParseTransform(e.getAttribute(L"transform"))) m = m * *t;
        // An inner svg on the way moves content by its x and y numbers and fits its viewBox when
        // width and height also parse; the element's own transform applies, but not its own
        // viewport.
        if (e.localName() == L"svg" && &e != &element) {
            const auto x = ParseLength(e.getAttribute(L"x")), y = ParseLength(e.getAttribute(L"y"));
            m = m * draw::Matrix::translate(x ? x->value : 0, y ? y->value : 0);
            const auto w = ParseLength(e.getAttribute(L"width")), h = ParseLength(e.getAttribute(L"height"));
            if (const auto box = ParseViewBox(e.getAttribute(L"viewBox")); box && w && h)
                m = m * ViewBoxMatrix(*box, w->value, h->value, e.getAttribute(L"preserveAspectRatio"));
        }
    }
    // boxOf never paints, so an empty image serves as target.
    draw::Image none;
    Renderer r(host, none);
    r.doc_ = &element.document();
    const BBox b = r.boxOf(element, m, 0);
    if (!b.valid) return std::nullopt;
    return std::array<double, 4>{b.x, b.y, b.width, b.height};
}

std::optional<std::array<double, 4>> BoundingBox(const dom::Element& element, const Host& host) {
    draw::Image none;
    Renderer r(host, none);
    r.doc_ = &element.document();
    // The box is in the element's user space, without its own transform.
    const BBox b = r.boxOf(element, {}, 0);
    if (!b.valid) return std::nullopt;
    return std::array<double, 4>{b.x, b.y, b.width, b.height};
}

}  // namespace pellium::svg
