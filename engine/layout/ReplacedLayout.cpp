// Replaced boxes: images and form controls. Their size is their own (the
// image's, its attributes', a control's text), scaled by the style keeping the
// ratio; they have no children to lay out.
#include "engine/layout/LayoutEngine.h"

#include <cwchar>

namespace pellium::layout {

using css::ComputedStyle;

namespace {

// An inline <svg>: its width and height attributes (px), one of them from the viewBox's
// ratio when only the other is given, else 300 by 150 (or 300 wide in the viewBox's ratio).
std::pair<float, float> SvgSize(const dom::Element& svg) {
    auto number = [&](std::wstring_view name) -> float {
        const std::wstring* a = svg.findAttribute(name);
        if (!a || a->empty()) return -1;
        wchar_t* end = nullptr;
        const float v = std::wcstof(a->c_str(), &end);
        const std::wstring_view unit(end);
        if (!(v >= 0) || !(unit.empty() || unit == L"px")) return -1;  // percentages, other units: as if absent
        return v;
    };
    float w = number(L"width"), h = number(L"height");
    float ratio = 0;
    if (const std::wstring* box = svg.findAttribute(L"viewBox")) {
        float v[4] = {};
        int n = 0;
        const wchar_t* p = box->c_str();
        while (n < 4 && *p) {
            wchar_t* end = nullptr;
            v[n] = std::wcstof(p, &end);
            if (end == p) break;
            ++n;
            p = end;
            while (*p == L' ' || *p == L',' || *p == L'\t' || *p == L'\n') ++p;
        }
        if (n == 4 && v[2] > 0 && v[3] > 0) ratio = v[3] / v[2];
    }
    if (w >= 0 && h >= 0) return {w, h};
    if (ratio > 0) {
        if (w >= 0) return {w, w * ratio};
        if (h >= 0) return {h / ratio, h};
        return {300, 300 * ratio};
    }
    return {w >= 0 ? w : 300, h >= 0 ? h : 150};
}

}  // namespace

std::pair<float, float> LayoutEngine::replacedSize(const Box& b) {
    const ComputedStyle& s = *b.style;
    const dom::Element* e = b.element();
    std::optional<std::pair<float, float>> intrinsic;
    if (!b.imageUrl.empty() && in_.imageSize) intrinsic = in_.imageSize(b.imageUrl);
    if (e && e->ns() == dom::Namespace::Svg) return SvgSize(*e);
    if (e && e->hasTag(L"img")) {
        float w = intrinsic ? intrinsic->first : 0, h = intrinsic ? intrinsic->second : 0;
        const std::wstring aw = e->getAttribute(L"width"), ah = e->getAttribute(L"height");
        const float attrW = aw.empty() ? -1 : std::wcstof(aw.c_str(), nullptr);
        const float attrH = ah.empty() ? -1 : std::wcstof(ah.c_str(), nullptr);
        if (attrW >= 0 && attrH >= 0) { w = attrW; h = attrH; }
        else if (attrW >= 0) { h = w > 0 ? h * attrW / w : h; w = attrW; }
        else if (attrH >= 0) { w = h > 0 ? w * attrH / h : w; h = attrH; }
        return {w, h};
    }
    // Form controls: a width of about twenty characters, a line of text tall.
    const FontMetrics m = metricsOf(s);
    const std::wstring type = e ? e->getAttribute(L"type") : std::wstring();
    const bool box = type == L"checkbox" || type == L"radio";
    // Push buttons are as wide as their text, like a select (whose arrow needs room too).
    const bool fitsText = e && (e->hasTag(L"select") || type == L"submit" || type == L"button" || type == L"reset");
    const float lh = m.ascent + m.descent;
    return box ? std::make_pair(13.0f, 13.0f)
               : std::make_pair(fitsText ? in_.measurer->width(fontOf(s), b.controlText) +
                                               (e->hasTag(L"select") ? 24.0f : 0.0f)
                                         : s.fontSize * 10, e && e->hasTag(L"textarea") ? lh * 2 : lh);
}

namespace {

bool EstablishedBy(const Box& b) { return b.kind == BoxKind::Image; }

// Nothing inside: the height is the one sizing gave it.
float Layout(LayoutEngine&, Box&, const Rect&, std::optional<float> definiteHeight) {
    return definiteHeight.value_or(0);
}

float IntrinsicWidth(LayoutEngine& engine, Box& b, bool) {
    const ComputedStyle& s = *b.style;
    const auto& imageSize = engine.in_.imageSize;
    const auto size = imageSize && !b.imageUrl.empty() ? imageSize(b.imageUrl) : std::nullopt;
    float content = size ? size->first : (b.element() && b.element()->hasTag(L"img") ? 0 : 150);
    if (b.element() && b.element()->ns() == dom::Namespace::Svg) content = SvgSize(*b.element()).first;
    if (!s.height.isAuto() && !s.height.hasPercent() && size && size->second > 0)
        content = s.height.resolve(0) * size->first / size->second;
    return content;
}

}  // namespace

const FormattingContext kReplacedLayout{"replaced", EstablishedBy, Layout, IntrinsicWidth};

}  // namespace pellium::layout
