/*
 * Parses the small text grammars of SVG attributes into numbers, lengths in px, percent or em,
 * affine matrices, viewBox rectangles and paints, and builds the matrix that fits a viewBox into a
 * viewport. The parsers share NumberAt, which reads one number and moves the shared index only on
 * success, and SkipSeparators, which eats white space around at most one comma. Most parsers give
 * nothing for malformed text; NumberList keeps what it read up to the first bad token. Colours go
 * through the CSS tokenizer and colour parser.
 */
#include "engine/svg/Values.h"

#include "engine/css/Values.h"

#include <cmath>
#include <cstdlib>
#include <cwctype>

namespace pellium::svg {

namespace {

bool IsSpace(wchar_t c) { return c == L' ' || c == L'\t' || c == L'\n' || c == L'\r' || c == L'\f'; }

std::wstring_view Trim(std::wstring_view s) {
    while (!s.empty() && IsSpace(s.front())) s.remove_prefix(1);
    while (!s.empty() && IsSpace(s.back())) s.remove_suffix(1);
    return s;
}

// One number at `i` (SVG's grammar: sign, digits, fraction, exponent); advances past it.
bool NumberAt(std::wstring_view s, std::size_t& i, double& out) {
    // An exponent is taken only when a digit follows it, so "2em" reads 2 and leaves "em" for the
    // unit. A sign or a lone "." with no digits fails.
    std::size_t j = i;
    if (j < s.size() && (s[j] == L'+' || s[j] == L'-')) ++j;
    bool digits = false;
    while (j < s.size() && std::iswdigit(s[j])) ++j, digits = true;
    if (j < s.size() && s[j] == L'.') {
        ++j;
        while (j < s.size() && std::iswdigit(s[j])) ++j, digits = true;
    }
    if (!digits) return false;
    if (j < s.size() && (s[j] == L'e' || s[j] == L'E')) {
        std::size_t k = j + 1;
        if (k < s.size() && (s[k] == L'+' || s[k] == L'-')) ++k;
        if (k < s.size() && std::iswdigit(s[k])) {
            while (k < s.size() && std::iswdigit(s[k])) ++k;
            j = k;
        }
    }
    const std::string text(s.begin() + static_cast<std::ptrdiff_t>(i), s.begin() + static_cast<std::ptrdiff_t>(j));
    out = std::strtod(text.c_str(), nullptr);
    // Overflow such as "1e400" becomes infinity and is refused, leaving `i` where it was.
    if (!std::isfinite(out)) return false;
    i = j;
    return true;
}

// Only one comma may separate two numbers, so in "1,,2" the second comma stops a list after 1.
void SkipSeparators(std::wstring_view s, std::size_t& i) {
    while (i < s.size() && IsSpace(s[i])) ++i;
    if (i < s.size() && s[i] == L',') ++i;
    while (i < s.size() && IsSpace(s[i])) ++i;
}

}  // namespace

// Reads "0 0,100 50" as {0, 0, 100, 50}. With "1 2 x 3" it stops at x and gives {1, 2}.
std::vector<double> NumberList(std::wstring_view s) {
    std::vector<double> out;
    std::size_t i = 0;
    SkipSeparators(s, i);
    double v;
    while (i < s.size() && NumberAt(s, i, v)) {
        out.push_back(v);
        SkipSeparators(s, i);
    }
    return out;
}

std::optional<Length> ParseLength(std::wstring_view text) {
    text = Trim(text);
    std::size_t i = 0;
    double v;
    if (!NumberAt(text, i, v)) return std::nullopt;
    // The unit is everything after the number, so "10 px" has the unit " px" and is refused.
    std::wstring unit(text.substr(i));
    for (wchar_t& c : unit) c = static_cast<wchar_t>(std::towlower(c));
    Length l{v, Length::Unit::Px};
    if (unit.empty() || unit == L"px") return l;
    if (unit == L"%") return Length{v, Length::Unit::Percent};
    if (unit == L"em") return Length{v, Length::Unit::Em};
    // An ex is taken as half an em: "4ex" becomes 2 em.
    if (unit == L"ex") return Length{v / 2, Length::Unit::Em};
    // Absolute units become px at 96 per inch: 12pt gives 16, 1in gives 96, 2.54cm gives 96.
    if (unit == L"pt") return Length{v * 96 / 72};
    if (unit == L"pc") return Length{v * 16};
    if (unit == L"in") return Length{v * 96};
    if (unit == L"cm") return Length{v * 96 / 2.54};
    if (unit == L"mm") return Length{v * 96 / 25.4};
    return std::nullopt;
}

std::optional<draw::Matrix> ParseTransform(std::wstring_view s) {
    draw::Matrix m;
    std::size_t i = 0;
    // Between functions, any mix of white space and commas is skipped.
    auto space = [&] {
        while (i < s.size() && (IsSpace(s[i]) || s[i] == L',')) ++i;
    };
    space();
    while (i < s.size()) {
        std::size_t start = i;
        while (i < s.size() && std::iswalpha(s[i])) ++i;
        const std::wstring_view name = s.substr(start, i - start);
        while (i < s.size() && IsSpace(s[i])) ++i;
        if (i >= s.size() || s[i] != L'(') return std::nullopt;
        ++i;
        std::vector<double> args;
        double v;
        SkipSeparators(s, i);
        // Any non-number before ')' voids the whole attribute, not just this function.
        while (i < s.size() && s[i] != L')') {
            if (!NumberAt(s, i, v)) return std::nullopt;
            args.push_back(v);
            SkipSeparators(s, i);
        }
        if (i >= s.size()) return std::nullopt;
        ++i;  // ')'
        const std::size_t n = args.size();
        draw::Matrix t;
        // Argument counts must match exactly. translate(5) means (5, 0), scale(2) means (2, 2),
        // and any other count voids the attribute.
        if (name == L"matrix" && n == 6) t = {args[0], args[1], args[2], args[3], args[4], args[5]};
        else if (name == L"translate" && (n == 1 || n == 2)) t = draw::Matrix::translate(args[0], n == 2 ? args[1] : 0);
        else if (name == L"scale" && (n == 1 || n == 2)) t = draw::Matrix::scaling(args[0], n == 2 ? args[1] : args[0]);
        else if (name == L"rotate" && (n == 1 || n == 3)) {
            const double a = args[0] * draw::kPi / 180;
            // Rotation about (cx, cy) moves that point to the origin, rotates, then moves it back.
            // For example, rotate(90 10 10) keeps (10, 10) fixed.
            t = n == 3 ? draw::Matrix::translate(args[1], args[2]) * draw::Matrix::rotate(a) * draw::Matrix::translate(-args[1], -args[2])
                       : draw::Matrix::rotate(a);
        } else if (name == L"skewX" && n == 1) t = {1, 0, std::tan(args[0] * draw::kPi / 180), 1, 0, 0};
        else if (name == L"skewY" && n == 1) t = {1, std::tan(args[0] * draw::kPi / 180), 0, 1, 0, 0};
        else return std::nullopt;
        // Each function's matrix is multiplied onto the right of the running product, in the order
        // written.
        m = m * t;
        space();
    }
    // Empty or blank text gives the default-constructed matrix.
    return m;
}

std::optional<ViewBox> ParseViewBox(std::wstring_view text) {
    const std::vector<double> v = NumberList(text);
    // Exactly four numbers with positive width and height are required. "0 0 100" and "0 0 0 10"
    // give nothing.
    if (v.size() != 4 || v[2] <= 0 || v[3] <= 0) return std::nullopt;
    return ViewBox{v[0], v[1], v[2], v[3]};
}

// For a box of 0 0 100 50 in a 200 by 200 viewport with the default alignment: sx 2 and sy 4 both
// become 2, and ty is (200 - 100) / 2 = 50.
draw::Matrix ViewBoxMatrix(const ViewBox& box, double width, double height, std::wstring_view par) {
    double sx = width / box.width, sy = height / box.height;
    par = Trim(par);
    if (par.starts_with(L"defer")) par = Trim(par.substr(5));
    const bool none = par.starts_with(L"none");
    const bool slice = par.find(L"slice") != std::wstring_view::npos;
    // xMidYMid meet unless said otherwise.
    int ax = 1, ay = 1;
    if (par.size() >= 8 && !none) {
        // The alignment is read by position, as in "xMinYMax": characters 1 to 3 give x and 5 to 7
        // give y. Anything else there counts as Mid.
        const std::wstring_view x = par.substr(1, 3), y = par.substr(5, 3);
        ax = x == L"Min" ? 0 : x == L"Max" ? 2 : 1;
        ay = y == L"Min" ? 0 : y == L"Max" ? 2 : 1;
    }
    // slice takes the larger scale, so the box covers the viewport and overflows it; meet takes
    // the smaller, so it fits. none keeps both scales and adds no alignment offset.
    if (!none) sx = sy = slice ? std::max(sx, sy) : std::min(sx, sy);
    double tx = -box.x * sx, ty = -box.y * sy;
    if (!none) {
        // ax and ay of 0, 1 or 2 give none, half or all of the leftover space.
        tx += (width - box.width * sx) * ax / 2;
        ty += (height - box.height * sy) * ay / 2;
    }
    return {sx, 0, 0, sy, tx, ty};
}

// Takes the text after the first '#', inside url(...) or bare. "url('#a')" and "#a" give "a"; "a"
// and a url without ')' give empty.
std::wstring ReferencedId(std::wstring_view text) {
    text = Trim(text);
    if (text.starts_with(L"url(")) {
        const std::size_t close = text.find(L')');
        if (close == std::wstring_view::npos) return {};
        text = Trim(text.substr(4, close - 4));
        if (text.size() >= 2 && (text.front() == L'"' || text.front() == L'\'')) text = text.substr(1, text.size() - 2);
    }
    const std::size_t hash = text.find(L'#');
    if (hash == std::wstring_view::npos) return {};
    return std::wstring(text.substr(hash + 1));
}

std::optional<css::Color> ParseSvgColor(std::wstring_view text, css::Color current) {
    const std::vector<css::Token> tokens = css::TokenizeCss(Trim(text));
    const std::vector<css::Component> parts = css::SplitComponents(tokens);
    // Exactly one CSS component must be present, so "red blue" is refused.
    if (parts.size() != 1) return std::nullopt;
    return css::ParseColor(parts.front(), current);
}

std::optional<PaintValue> ParsePaint(std::wstring_view text) {
    text = Trim(text);
    PaintValue p;
    if (text == L"none") return p;
    if (text == L"currentColor" || text == L"currentcolor") {
        p.kind = PaintValue::Kind::CurrentColor;
        return p;
    }
    if (text.starts_with(L"url(")) {
        p.kind = PaintValue::Kind::Url;
        p.id = ReferencedId(text);
        // A fallback may follow the url: "url(#g) red" falls back to red, while "url(#g) none" or
        // nothing after it gives no fallback.
        const std::wstring_view rest = Trim(text.substr(text.find(L')') + 1));
        if (rest == L"currentColor" || rest == L"currentcolor") p.fallbackKind = PaintValue::Kind::CurrentColor;
        else if (const auto c = rest.empty() || rest == L"none" ? std::nullopt : ParseSvgColor(rest, css::kBlack)) {
            p.fallbackKind = PaintValue::Kind::Color;
            p.fallback = *c;
        }
        return p;
    }
    const auto c = ParseSvgColor(text, css::kBlack);
    // An unparseable colour gives nothing rather than a None paint.
    if (!c) return std::nullopt;
    p.kind = PaintValue::Kind::Color;
    p.color = *c;
    return p;
}

}  // namespace pellium::svg
