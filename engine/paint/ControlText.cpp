/*
 * Splits a control's value into lines once, at construction, and answers every geometry query by
 * measuring a prefix of one line with the TextMeasurer. position maps an index to a point, indexAt
 * maps a point back to the nearest boundary, and shiftFor scrolls a single-line control so the
 * caret stays visible. Only line bounds and font metrics are kept, so each query measures again.
 */
#include "engine/paint/ControlText.h"

#include <algorithm>
#include <cmath>
#include <cwctype>

namespace pellium::paint {

ControlText::ControlText(layout::TextMeasurer& measurer, layout::FontDesc font, std::wstring text, bool multiline)
    : measurer_(measurer), font_(std::move(font)), text_(std::move(text)) {
    const layout::FontMetrics m = measurer_.metrics(font_);
    ascent_ = m.ascent;
    // At least 1, so that indexAt never divides by zero.
    lineHeight_ = std::max(1.0f, m.ascent + m.descent);
    std::uint32_t start = 0;
    for (std::uint32_t i = 0; i < text_.size(); ++i)
        if (multiline && text_[i] == L'\n') {
            lines_.push_back({start, i});
            start = i + 1;
        }
    // The last line is always pushed, so lines_ is never empty: "" gives {0,0}, "a\nb" gives
    // {0,1},{2,3}, and a trailing line feed leaves an empty last line.
    lines_.push_back({start, static_cast<std::uint32_t>(text_.size())});
}

float ControlText::widthOf(std::uint32_t start, std::uint32_t end) const {
    if (end <= start) return 0;
    return measurer_.width(font_, std::wstring_view(text_).substr(start, end - start));
}

ControlText::Point ControlText::position(std::uint32_t index) const {
    index = std::min<std::uint32_t>(index, static_cast<std::uint32_t>(text_.size()));
    std::size_t line = 0;
    while (line + 1 < lines_.size() && index > lines_[line].end) ++line;
    const Line& l = lines_[line];
    return {widthOf(l.start, std::min(index, l.end)), static_cast<float>(line) * lineHeight_};
}

std::uint32_t ControlText::indexAt(float x, float top) const {
    const float row = std::floor(top / lineHeight_);
    // A top above the first line picks the first line, and one below the last line picks the last.
    const std::size_t line = row < 0 ? 0 : std::min(lines_.size() - 1, static_cast<std::size_t>(row));
    const Line& l = lines_[line];
    // The boundary whose x is nearest; widths grow with the index, so the walk stops early.
    std::uint32_t best = l.start;
    float bestDistance = std::fabs(x);
    for (std::uint32_t i = l.start + 1; i <= l.end; ++i) {
        if (i < l.end && text_[i] >= 0xDC00 && text_[i] <= 0xDFFF && text_[i - 1] >= 0xD800 && text_[i - 1] <= 0xDBFF)
            continue;  // between the halves of one character
        const float d = std::fabs(widthOf(l.start, i) - x);
        // Example: with x 12 and widths 5, 10, 15, the distances are 7, 2, 3; at 15 the walk
        // stops, since it is past x and no closer, and the boundary at width 10 wins.
        if (d >= bestDistance && widthOf(l.start, i) > x) break;
        if (d < bestDistance) {
            best = i;
            bestDistance = d;
        }
    }
    return best;
}

float ControlText::shiftFor(std::uint32_t caret, float width) const {
    // Multi-line controls never shift.
    if (lines_.size() > 1) return 0;
    // Example: caret at 130 in width 100 gives 31, leaving the caret one unit inside the right
    // edge.
    return std::max(0.0f, position(caret).x - width + 1);
}

bool IsTextControl(const dom::Element& e) {
    if (e.hasTag(L"textarea")) return true;
    if (!e.hasTag(L"input")) return false;
    std::wstring type = e.getAttribute(L"type");
    // The type is matched regardless of case; an input with no type counts as text.
    for (wchar_t& c : type) c = static_cast<wchar_t>(std::towlower(c));
    return type.empty() || type == L"text" || type == L"search" || type == L"email" || type == L"url" ||
           type == L"password" || type == L"number" || type == L"tel";
}

}  // namespace pellium::paint
