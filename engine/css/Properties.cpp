// Longhand properties and shorthands. Each apply function parses its whole
// value before it stores anything, so an invalid value leaves the style as the
// lower-priority declarations made it.
#include "engine/css/Properties.h"

#include "engine/support/Url.h"

#include <algorithm>
#include <cmath>

namespace pellium::css {

namespace {

using Value = std::span<const Token>;

// Pairs one keyword spelling with the enum value it parses to. A table may give several spellings
// the same value. Name() scans in table order, so such a value prints as the spelling listed
// first: Overflow::Hidden prints "hidden", not "clip", and Display::Block prints "block", not
// "flow-root".
template <typename E>
struct Kw {
    const wchar_t* name;
    E value;
};

// The value as exactly one component.
std::optional<Component> Single(Value v) {
    // Returns nothing unless SplitComponents yields exactly one component. An empty value and a
    // value such as "1px 2px" both fail, so every single-valued property rejects extra words as a
    // whole.
    auto parts = SplitComponents(v);
    if (parts.size() != 1) return std::nullopt;
    return parts[0];
}

// Only an identifier component can match. The table is scanned front to back and the first entry
// that isIdent accepts decides the value.
template <typename E, std::size_t N>
std::optional<E> Keyword(const Component& c, const Kw<E> (&table)[N]) {
    if (c.type() != TokenType::Ident) return std::nullopt;
    for (const auto& k : table)
        if (c.isIdent(k.name)) return k.value;
    return std::nullopt;
}

// Combines Single with the table lookup, so a keyword followed by anything else fails rather than
// matching its first word.
template <typename E, std::size_t N>
std::optional<E> Keyword(Value v, const Kw<E> (&table)[N]) {
    auto c = Single(v);
    return c ? Keyword(*c, table) : std::nullopt;
}

// ---- keyword tables ----

constexpr Kw<Display> kDisplay[] = {
    {L"none", Display::None}, {L"block", Display::Block}, {L"inline", Display::Inline},
    {L"inline-block", Display::InlineBlock}, {L"flex", Display::Flex}, {L"inline-flex", Display::InlineFlex},
    {L"list-item", Display::ListItem}, {L"table", Display::Table}, {L"inline-table", Display::InlineTable},
    {L"table-row-group", Display::TableRowGroup}, {L"table-header-group", Display::TableHeaderGroup},
    {L"table-footer-group", Display::TableFooterGroup}, {L"table-row", Display::TableRow},
    {L"table-cell", Display::TableCell}, {L"table-caption", Display::TableCaption},
    {L"table-column", Display::TableColumn}, {L"table-column-group", Display::TableColumnGroup},
    {L"grid", Display::Grid}, {L"inline-grid", Display::InlineGrid}, {L"flow-root", Display::Block},
};
constexpr Kw<Position> kPosition[] = {{L"static", Position::Static}, {L"relative", Position::Relative},
                                      {L"absolute", Position::Absolute}, {L"fixed", Position::Fixed},
                                      {L"sticky", Position::Sticky}};
constexpr Kw<Float> kFloat[] = {{L"none", Float::None}, {L"left", Float::Left}, {L"right", Float::Right}};
constexpr Kw<Clear> kClear[] = {{L"none", Clear::None}, {L"left", Clear::Left}, {L"right", Clear::Right},
                                {L"both", Clear::Both}};
constexpr Kw<BoxSizing> kBoxSizing[] = {{L"content-box", BoxSizing::ContentBox}, {L"border-box", BoxSizing::BorderBox}};
// "clip" folds into Hidden and "overlay" into Auto. A computed value printed through Name
// therefore reads "hidden" or "auto" for them.
constexpr Kw<Overflow> kOverflow[] = {{L"visible", Overflow::Visible}, {L"hidden", Overflow::Hidden},
                                      {L"clip", Overflow::Hidden},     {L"auto", Overflow::Auto},
                                      {L"scroll", Overflow::Scroll},   {L"overlay", Overflow::Auto}};
constexpr Kw<Visibility> kVisibility[] = {{L"visible", Visibility::Visible}, {L"hidden", Visibility::Hidden},
                                          {L"collapse", Visibility::Collapse}};
constexpr Kw<BorderStyle> kBorderStyle[] = {
    {L"none", BorderStyle::None},     {L"hidden", BorderStyle::Hidden}, {L"solid", BorderStyle::Solid},
    {L"dashed", BorderStyle::Dashed}, {L"dotted", BorderStyle::Dotted}, {L"double", BorderStyle::Double},
    {L"groove", BorderStyle::Groove}, {L"ridge", BorderStyle::Ridge},   {L"inset", BorderStyle::Inset},
    {L"outset", BorderStyle::Outset}};
constexpr Kw<FontStyle> kFontStyle[] = {{L"normal", FontStyle::Normal}, {L"italic", FontStyle::Italic},
                                        {L"oblique", FontStyle::Oblique}};
// "start" and "end" fold into Left and Right. The initial value "start" therefore prints as "left"
// in getComputedStyle.
constexpr Kw<TextAlign> kTextAlign[] = {{L"left", TextAlign::Left},     {L"right", TextAlign::Right},
                                        {L"center", TextAlign::Center}, {L"justify", TextAlign::Justify},
                                        {L"start", TextAlign::Left},    {L"end", TextAlign::Right},
                                        {L"-webkit-center", TextAlign::Center}};
// "break-spaces" is stored as PreWrap, so it prints back as "pre-wrap".
constexpr Kw<WhiteSpace> kWhiteSpace[] = {{L"normal", WhiteSpace::Normal}, {L"nowrap", WhiteSpace::NoWrap},
                                          {L"pre", WhiteSpace::Pre},       {L"pre-wrap", WhiteSpace::PreWrap},
                                          {L"pre-line", WhiteSpace::PreLine}, {L"break-spaces", WhiteSpace::PreWrap}};
constexpr Kw<TextTransform> kTextTransform[] = {{L"none", TextTransform::None}, {L"uppercase", TextTransform::Uppercase},
                                                {L"lowercase", TextTransform::Lowercase},
                                                {L"capitalize", TextTransform::Capitalize}};
constexpr Kw<VerticalAlign> kVerticalAlign[] = {
    {L"baseline", VerticalAlign::Baseline}, {L"middle", VerticalAlign::Middle}, {L"top", VerticalAlign::Top},
    {L"bottom", VerticalAlign::Bottom},     {L"text-top", VerticalAlign::TextTop},
    {L"text-bottom", VerticalAlign::TextBottom}, {L"sub", VerticalAlign::Sub}, {L"super", VerticalAlign::Super}};
// The latin spellings share the alpha values and come after them, so such a style prints as
// "lower-alpha" or "upper-alpha".
constexpr Kw<ListStyleType> kListStyleType[] = {
    {L"none", ListStyleType::None},          {L"disc", ListStyleType::Disc},
    {L"circle", ListStyleType::Circle},      {L"square", ListStyleType::Square},
    {L"decimal", ListStyleType::Decimal},    {L"lower-alpha", ListStyleType::LowerAlpha},
    {L"lower-latin", ListStyleType::LowerAlpha}, {L"upper-alpha", ListStyleType::UpperAlpha},
    {L"upper-latin", ListStyleType::UpperAlpha}, {L"lower-roman", ListStyleType::LowerRoman},
    {L"upper-roman", ListStyleType::UpperRoman}};
constexpr Kw<ListStylePosition> kListStylePosition[] = {{L"outside", ListStylePosition::Outside},
                                                        {L"inside", ListStylePosition::Inside}};
// "grab" becomes Move and "help" becomes Default. These are printed as "move" and "default", the
// earlier entries for the same values.
constexpr Kw<Cursor> kCursor[] = {{L"auto", Cursor::Auto},       {L"default", Cursor::Default},
                                  {L"pointer", Cursor::Pointer}, {L"text", Cursor::Text},
                                  {L"move", Cursor::Move},       {L"not-allowed", Cursor::NotAllowed},
                                  {L"wait", Cursor::Wait},       {L"crosshair", Cursor::Crosshair},
                                  {L"grab", Cursor::Move},       {L"help", Cursor::Default}};
constexpr Kw<FlexDirection> kFlexDirection[] = {{L"row", FlexDirection::Row}, {L"row-reverse", FlexDirection::RowReverse},
                                                {L"column", FlexDirection::Column},
                                                {L"column-reverse", FlexDirection::ColumnReverse}};
constexpr Kw<FlexWrap> kFlexWrap[] = {{L"nowrap", FlexWrap::NoWrap}, {L"wrap", FlexWrap::Wrap},
                                      {L"wrap-reverse", FlexWrap::WrapReverse}};
// One table serves every alignment property, so any of these words parses for justify-content,
// align-items, align-self, align-content, justify-items and justify-self alike. Aliases such as
// "start", "self-start" and "left" all become FlexStart and print as "flex-start".
constexpr Kw<FlexAlign> kFlexAlign[] = {
    {L"auto", FlexAlign::Auto},           {L"normal", FlexAlign::Normal},
    {L"flex-start", FlexAlign::FlexStart}, {L"start", FlexAlign::FlexStart},
    {L"self-start", FlexAlign::FlexStart}, {L"left", FlexAlign::FlexStart},
    {L"flex-end", FlexAlign::FlexEnd},    {L"end", FlexAlign::FlexEnd},
    {L"self-end", FlexAlign::FlexEnd},    {L"right", FlexAlign::FlexEnd},
    {L"center", FlexAlign::Center},       {L"stretch", FlexAlign::Stretch},
    {L"baseline", FlexAlign::Baseline},   {L"space-between", FlexAlign::SpaceBetween},
    {L"space-around", FlexAlign::SpaceAround}, {L"space-evenly", FlexAlign::SpaceEvenly}};
constexpr Kw<BackgroundRepeat> kBackgroundRepeat[] = {
    {L"repeat", BackgroundRepeat::Repeat}, {L"repeat-x", BackgroundRepeat::RepeatX},
    {L"repeat-y", BackgroundRepeat::RepeatY}, {L"no-repeat", BackgroundRepeat::NoRepeat}};
constexpr Kw<BorderCollapse> kBorderCollapse[] = {{L"separate", BorderCollapse::Separate},
                                                  {L"collapse", BorderCollapse::Collapse}};
constexpr Kw<TextOverflow> kTextOverflow[] = {{L"clip", TextOverflow::Clip}, {L"ellipsis", TextOverflow::Ellipsis}};

// ---- value parsers shared by several properties ----

std::optional<Length> OneLength(Value v, const ValueContext& c, unsigned flags) {
    auto comp = Single(v);
    return comp ? ParseLength(*comp, c.units, flags) : std::nullopt;
}

// The three keywords are fixed widths of 1, 3 and 5 px. Any other width must be a non-negative
// length. Its pixel part is then floored, so 2.7px gives 2 and 0 gives 0.
std::optional<float> BorderWidth(const Component& comp, const ValueContext& c) {
    if (comp.isIdent(L"thin")) return 1.0f;
    if (comp.isIdent(L"medium")) return 3.0f;
    if (comp.isIdent(L"thick")) return 5.0f;
    auto l = ParseLength(comp, c.units, kNonNegative);
    if (!l) return std::nullopt;
    // Browsers snap non-zero widths below one pixel up to one.
    return l->px > 0 && l->px < 1 ? 1.0f : std::floor(l->px);
}

// Parses one background image component. "none" returns a default-constructed image. A bare url
// token or url() holding one string is resolved against the sheet's base URL. Anything else must
// be linear-gradient: an optional direction, as an angle or "to" plus side words, then two or more
// colour stops. Any other function or keyword fails.
std::optional<BackgroundImage> Image(const Component& comp, const ValueContext& c) {
    BackgroundImage img;
    if (comp.isIdent(L"none")) return img;
    if (comp.type() == TokenType::Url) {
        img.kind = BackgroundImage::Kind::Url;
        img.url = ResolveUrl(c.baseUrl, comp.head().value);
        return img;
    }
    if (comp.isFunction(L"url")) {
        auto in = SplitComponents(comp.inside());
        if (in.size() != 1 || in[0].type() != TokenType::String) return std::nullopt;
        img.kind = BackgroundImage::Kind::Url;
        img.url = ResolveUrl(c.baseUrl, in[0].head().value);
        return img;
    }
    if (!comp.isFunction(L"linear-gradient")) return std::nullopt;
    img.kind = BackgroundImage::Kind::LinearGradient;
    // Arguments are split at commas, so "to right, red, blue" gives three groups. The first is
    // tested as a direction before the rest are read as stops.
    auto args = SplitCommas(comp.inside());
    std::size_t first = 0;
    // An angle counts as the direction only when it is the whole first group. Without an angle or
    // "to", first stays 0 and the first group is read as a colour stop.
    if (!args.empty() && !args[0].empty()) {
        if (auto a = ParseAngle(args[0][0]); a && args[0].size() == 1) {
            img.angleDeg = *a;
            first = 1;
        } else if (args[0][0].isIdent(L"to")) {
            // Repeated or conflicting side words are accepted. Bottom is tested before top and
            // right before left, so "to top bottom" points down.
            bool top = false, bottom = false, left = false, right = false;
            for (std::size_t i = 1; i < args[0].size(); ++i) {
                const Component& k = args[0][i];
                if (k.isIdent(L"top")) top = true;
                else if (k.isIdent(L"bottom")) bottom = true;
                else if (k.isIdent(L"left")) left = true;
                else if (k.isIdent(L"right")) right = true;
                else return std::nullopt;
            }
            // Corners as 45-degree diagonals: exact for square boxes, close for others.
            float x = right ? 1.0f : left ? -1.0f : 0.0f, y = bottom ? 1.0f : top ? -1.0f : 0.0f;
            if (x == 0 && y == 0) return std::nullopt;
            // Maps the direction to degrees clockwise from up, then folds the result into 0 to
            // 360. For example, "to right" has x=1, y=0 and atan2(1, 0) is 90. "to top" gives 0,
            // "to bottom" 180, and "to bottom left" (x=-1, y=1) gives -135, which becomes 225.
            img.angleDeg = std::fmod(std::atan2(x, -y) * 180 / 3.14159265f + 360, 360.0f);
            first = 1;
        }
    }
    // Each remaining group is one colour optionally followed by one percentage. A group of three
    // or more components, or an empty group, rejects the whole image.
    for (std::size_t i = first; i < args.size(); ++i) {
        if (args[i].empty() || args[i].size() > 2) return std::nullopt;
        // The colour is parsed with the parent's colour passed to ParseColor, not this element's
        // own colour.
        auto color = ParseColor(args[i][0], c.parent.color);
        if (!color) return std::nullopt;
        // The position stays -1 when no percentage follows the colour.
        GradientStop stop{*color, -1};
        if (args[i].size() == 2) {
            if (args[i][1].type() != TokenType::Percentage) return std::nullopt;
            // Percent becomes a fraction: "red 25%" stores 0.25.
            stop.position = static_cast<float>(args[i][1].head().number) / 100;
        }
        img.stops.push_back(stop);
    }
    // A gradient of a single stop, or with only a direction, is rejected.
    if (img.stops.size() < 2) return std::nullopt;
    return img;
}

// Reads one or two position components, starting from 50% 50%. Side keywords set the axis they
// name whatever their order, and "center" leaves the default. A length or percentage sets x when
// it comes first and y when second. So "right 10px" gives 100% 10px, "10px" alone gives 10px 50%,
// and "top left" gives 0% 0%. Three or more components fail.
std::optional<std::array<Length, 2>> BackgroundPosition(std::span<const Component> parts, const ValueContext& c) {
    if (parts.empty() || parts.size() > 2) return std::nullopt;
    std::array<Length, 2> pos{Length::Percent(50), Length::Percent(50)};
    bool xSet = false, ySet = false;
    for (std::size_t i = 0; i < parts.size(); ++i) {
        const Component& p = parts[i];
        if (p.isIdent(L"left")) pos[0] = Length::Percent(0), xSet = true;
        else if (p.isIdent(L"right")) pos[0] = Length::Percent(100), xSet = true;
        else if (p.isIdent(L"top")) pos[1] = Length::Percent(0), ySet = true;
        else if (p.isIdent(L"bottom")) pos[1] = Length::Percent(100), ySet = true;
        else if (p.isIdent(L"center")) continue;
        else if (auto l = ParseLength(p, c.units, kAllowPercent)) {
            // A lone length is x; the second is y.
            if (i == 0) pos[0] = *l, xSet = true;
            else pos[1] = *l, ySet = true;
        } else {
            return std::nullopt;
        }
    }
    (void)xSet;
    (void)ySet;
    return pos;
}

// ---- computed values as text (getComputedStyle and test dumps) ----

template <typename E, std::size_t N>
std::wstring Name(const Kw<E> (&table)[N], E value) {
    // Reverse lookup for printing. The first entry holding the value supplies the name, and a
    // value with no entry gives an empty name.
    for (const auto& k : table)
        if (k.value == value) return k.name;
    return L"";
}

std::wstring Num(float v) {
    // Two decimals at most, trailing zeros dropped, as browsers print computed values.
    long long hundredths = std::llround(static_cast<double>(v) * 100);
    std::wstring sign = hundredths < 0 ? L"-" : L"";
    hundredths = std::llabs(hundredths);
    std::wstring out = sign + std::to_wstring(hundredths / 100);
    long long frac = hundredths % 100;
    if (frac) {
        out += L'.';
        // The tens digit is always written once there is a fraction, so 0.05 (frac 5) prints
        // ".05". The ones digit is dropped only when it is zero.
        out += static_cast<wchar_t>(L'0' + frac / 10);
        if (frac % 10) out += static_cast<wchar_t>(L'0' + frac % 10);
    }
    return out;
}

// Pixel text is the Num text plus "px", so 3 prints "3px" and 0.5 prints "0.5px".
std::wstring Px(float v) { return Num(v) + L"px"; }

// A length holds a pixel part and a percent part. The one that is zero is left out, and when both
// are set a calc() is printed. Percent 50 with px -10 prints "calc(50% - 10px)". A zero length
// prints "0px", because percent is tested first.
std::wstring LengthText(const Length& l) {
    if (l.isAuto()) return L"auto";
    if (l.isNone()) return L"none";
    if (l.percent == 0) return Px(l.px);
    if (l.px == 0) return Num(l.percent) + L"%";
    return L"calc(" + Num(l.percent) + L"% " + (l.px < 0 ? L"- " : L"+ ") + Px(std::fabs(l.px)) + L")";
}

// Channels print as integers. Alpha is left out at 255, otherwise it is printed as a fraction
// through Num: alpha 128 is 0.50196, which rounds to "0.5", giving "rgba(r, g, b, 0.5)".
std::wstring ColorText(Color c) {
    std::wstring rgb = std::to_wstring(c.r) + L", " + std::to_wstring(c.g) + L", " + std::to_wstring(c.b);
    if (c.a == 255) return L"rgb(" + rgb + L")";
    return L"rgba(" + rgb + L", " + Num(c.a / 255.0f) + L")";
}

// ---- the longhands ----
//
// One row per property: name, initial value (CSS text, applied to build the initial
// style), inherited or not, how a value parses into the style, how it is copied for
// inherit/initial, how getComputedStyle prints it, and the shorthands that set it.

#define COPY(...) [](ComputedStyle& d, const ComputedStyle& s) { __VA_ARGS__; }
// Every apply lambda has this shape. It returns false without touching the style when the value
// does not parse, which keeps earlier declarations in force.
#define APPLY [](ComputedStyle& s, const ValueContext& c, Value v) -> bool
// A printer for getComputedStyle. `s` is the style being printed.
#define TEXT(expr) [](const ComputedStyle& s) -> std::wstring { return expr; }
// A single-keyword property: the value must be one identifier found in the table. `(void)c` only
// keeps the unused context parameter from warning.
#define KEYWORD(field, table) \
    APPLY { (void)c; auto k = Keyword(v, table); if (!k) { return false; } s.field = *k; return true; }
// A single-length property: the value must be one component that ParseLength accepts under the
// given flags.
#define LENGTH(field, flags) \
    APPLY { auto l = OneLength(v, c, flags); if (!l) { return false; } s.field = *l; return true; }
// A keyword property: its table gives both the parsing and the printing.
#define KEYWORD_ROW(name, initial, inherited, field, table, shorthands) \
    {name, initial, inherited, KEYWORD(field, table), COPY(d.field = s.field), TEXT(Name(table, s.field)), shorthands}
// Length rows are never inherited. They print through LengthText, so a percentage stays a
// percentage in the computed text.
#define LENGTH_ROW(name, initial, field, flags, shorthands) \
    {name, initial, false, LENGTH(field, flags), COPY(d.field = s.field), TEXT(LengthText(s.field)), shorthands}
// Expands to four rows, top, right, bottom, left, each with initial "0". The bare prefix is its
// shorthand list, so margin-top is set by "margin".
#define SIDE_LENGTHS(prefix, field, flags)                                  \
    LENGTH_ROW(prefix L"-top", L"0", field[kTop], flags, prefix),           \
    LENGTH_ROW(prefix L"-right", L"0", field[kRight], flags, prefix),       \
    LENGTH_ROW(prefix L"-bottom", L"0", field[kBottom], flags, prefix),     \
    LENGTH_ROW(prefix L"-left", L"0", field[kLeft], flags, prefix)

// Three rows per side. Width starts at "medium" (3 px) and goes through BorderWidth. Style starts
// at "none". Colour starts at "currentcolor" and is parsed with this element's own colour, which
// is set earlier because color is a row above these. Each row lists "border", "border-<side>" and
// the matching border-width, -style or -color shorthand.
#define BORDER_SIDE(side, index)                                                                          \
    {L"border-" side L"-width", L"medium", false,                                                          \
     APPLY { auto comp = Single(v); if (!comp) { return false; } auto w = BorderWidth(*comp, c);               \
             if (!w) { return false; } s.borderWidth[index] = *w; return true; },                             \
     COPY(d.borderWidth[index] = s.borderWidth[index]), TEXT(Px(s.borderWidth[index])),                   \
     L"border border-" side L" border-width"},                                                             \
    KEYWORD_ROW(L"border-" side L"-style", L"none", false, borderStyle[index], kBorderStyle,                \
                L"border border-" side L" border-style"),                                                  \
    {L"border-" side L"-color", L"currentcolor", false,                                                    \
     APPLY { auto comp = Single(v); if (!comp) { return false; } auto col = ParseColor(*comp, s.color);        \
             (void)c; if (!col) { return false; } s.borderColor[index] = *col; return true; },                \
     COPY(d.borderColor[index] = s.borderColor[index]), TEXT(ColorText(s.borderColor[index])),            \
     L"border border-" side L" border-color"}

// Corner radii take non-negative lengths or percentages, start at 0, and are all set by
// "border-radius".
#define RADIUS(name, index) LENGTH_ROW(name, L"0", borderRadius[index], kAllowPercent | kNonNegative, L"border-radius")

// ---- grid values ----

// Line numbers, spans and repetitions are held to this many tracks: Chromium goes to 10^7,
// which would make a page of repeat(10000000, 1px) cost gigabytes here.
constexpr int kGridMaxTracks = 100000;

// A track breadth is "auto", min-content, max-content, a non-negative fr value, or a non-negative
// length or percentage. "auto" returns the default-constructed breadth. Other keywords and
// negative fr values fail.
std::optional<GridBreadth> GridBreadthOf(const Component& p, const ValueContext& c) {
    GridBreadth b;
    if (p.isIdent(L"auto")) return b;
    // The comma expression sets the kind and then returns the updated breadth.
    if (p.isIdent(L"min-content")) return b.kind = GridBreadthKind::MinContent, b;
    if (p.isIdent(L"max-content")) return b.kind = GridBreadthKind::MaxContent, b;
    // The fr unit is matched without regard to ASCII case. The flex factor is capped at 1e7, so
    // 1e9fr is stored as 10000000.
    if (p.type() == TokenType::Dimension && EqualsIgnoringAsciiCase(p.head().value, L"fr")) {
        if (p.head().number < 0) return std::nullopt;
        b.kind = GridBreadthKind::Flex;
        b.flex = static_cast<float>(std::min(p.head().number, 1e7));
        return b;
    }
    auto l = ParseLength(p, c.units, kAllowPercent | kNonNegative);
    if (!l) return std::nullopt;
    b.kind = GridBreadthKind::Length;
    b.length = *l;
    return b;
}

// Builds a track size from minmax(), fit-content(), or a single breadth. minmax needs exactly two
// single-component arguments and refuses an fr minimum. fit-content sets the maximum to
// max-content and keeps the limit length beside it, leaving the minimum at its default.
std::optional<GridTrackSize> GridTrackSizeOf(const Component& p, const ValueContext& c) {
    GridTrackSize t;
    if (p.isFunction(L"minmax")) {
        auto args = SplitCommas(p.inside());
        if (args.size() != 2 || args[0].size() != 1 || args[1].size() != 1) return std::nullopt;
        auto lo = GridBreadthOf(args[0][0], c), hi = GridBreadthOf(args[1][0], c);
        if (!lo || !hi || lo->kind == GridBreadthKind::Flex) return std::nullopt;
        t.min = *lo;
        t.max = *hi;
        return t;
    }
    if (p.isFunction(L"fit-content")) {
        auto args = SplitComponents(p.inside());
        if (args.size() != 1) return std::nullopt;
        auto l = ParseLength(args[0], c.units, kAllowPercent | kNonNegative);
        if (!l) return std::nullopt;
        t.max.kind = GridBreadthKind::MaxContent;
        t.fitContent = true;
        t.fitLimit = *l;
        return t;
    }
    auto b = GridBreadthOf(p, c);
    if (!b) return std::nullopt;
    t.max = *b;
    // For example, "100px" sets both min and max to 100px, while "1fr" sets only max.
    if (b->kind != GridBreadthKind::Flex) t.min = *b;  // a flexible size's minimum is auto
    return t;
}

// Only Length breadths count as fixed; a percentage is held in a Length, so it counts too.
bool IsFixed(const GridBreadth& b) { return b.kind == GridBreadthKind::Length; }

// A track list: sizes and repeat()s; line names in brackets are read past (not kept).
std::optional<std::vector<GridTrackEntry>> GridTrackList(std::span<const Component> parts, const ValueContext& c) {
    // Line names in brackets are passed over. Each size becomes an entry with repeat 1, and each
    // repeat() becomes one entry holding its size list and count. The count is 0 for auto-fill, -1
    // for auto-fit, or an integer from 1 up, capped at kGridMaxTracks. "100px repeat(3, 1fr 2fr)"
    // gives {1,[100px]} and {3,[1fr, 2fr]}.
    std::vector<GridTrackEntry> out;
    bool autoRepeat = false;
    for (const Component& p : parts) {
        if (p.type() == TokenType::LeftBracket) continue;
        if (p.isFunction(L"repeat")) {
            auto args = SplitCommas(p.inside());
            if (args.size() != 2 || args[0].size() != 1 || args[1].empty()) return std::nullopt;
            GridTrackEntry e;
            const Component& count = args[0][0];
            if (count.isIdent(L"auto-fill")) e.repeat = 0;
            else if (count.isIdent(L"auto-fit")) e.repeat = -1;
            else if (count.type() == TokenType::Number && count.head().integer && count.head().number >= 1)
                e.repeat = static_cast<int>(std::min<double>(count.head().number, kGridMaxTracks));
            else return std::nullopt;
            for (const Component& a : args[1]) {
                if (a.type() == TokenType::LeftBracket) continue;
                auto t = GridTrackSizeOf(a, c);
                if (!t) return std::nullopt;
                // An automatic repetition repeats fixed sizes only.
                if (e.repeat <= 0 && !IsFixed(t->min) && !IsFixed(t->max)) return std::nullopt;
                e.sizes.push_back(*t);
            }
            // An empty repeat (only line names) fails, and so does a second auto-fill or auto-fit
            // anywhere in the same list.
            if (e.sizes.empty() || (e.repeat <= 0 && autoRepeat)) return std::nullopt;
            if (e.repeat <= 0) autoRepeat = true;
            out.push_back(std::move(e));
            continue;
        }
        auto t = GridTrackSizeOf(p, c);
        if (!t) return std::nullopt;
        // A plain size becomes its own one-time entry, which GridTemplateText prints without
        // repeat().
        out.push_back({1, {*t}});
    }
    // A list made only of bracketed names leaves nothing and is rejected.
    if (out.empty()) return std::nullopt;
    return out;
}

// "none" empties the track list. Otherwise the parsed list replaces the field only when every part
// parses, so a bad value leaves the earlier list in place.
bool ApplyGridTemplate(std::vector<GridTrackEntry>& field, const ValueContext& c, Value v) {
    auto parts = SplitComponents(v);
    if (parts.size() == 1 && parts[0].isIdent(L"none")) return field.clear(), true;
    auto list = GridTrackList(parts, c);
    if (!list) return false;
    field = std::move(*list);
    return true;
}

// Every component must be a track size. The sizes are collected aside and assigned only at the
// end, so one bad component leaves the field as it was. An empty value fails.
bool ApplyGridAuto(std::vector<GridTrackSize>& field, const ValueContext& c, Value v) {
    std::vector<GridTrackSize> sizes;
    for (const Component& p : SplitComponents(v)) {
        auto t = GridTrackSizeOf(p, c);
        if (!t) return false;
        sizes.push_back(*t);
    }
    if (sizes.empty()) return false;
    field = std::move(sizes);
    return true;
}

// grid-template-areas: rows of names and dots, each name a rectangle.
std::optional<GridAreas> GridAreasOf(std::span<const Component> parts) {
    // Each component must be a string, and each string is one row. Within a string, whitespace
    // separates cells, a run of dots is one empty cell, and a name runs until whitespace or a dot.
    // So "a a ." gives [a, a, ""] and "a..b" gives [a, "", b]. All rows need the first row's cell
    // count. Each name must then cover exactly its bounding rectangle.
    GridAreas out;
    std::vector<std::vector<std::wstring>> cells;
    for (const Component& p : parts) {
        if (p.type() != TokenType::String) return std::nullopt;
        std::vector<std::wstring> row;
        const std::wstring& text = p.head().value;
        for (std::size_t i = 0; i < text.size();) {
            const wchar_t ch = text[i];
            if (ch == L' ' || ch == L'\t' || ch == L'\n') {
                ++i;
                continue;
            }
            std::size_t j = i;
            if (ch == L'.') {
                while (j < text.size() && text[j] == L'.') ++j;
                // An empty string marks a cell that belongs to no area. Names are never empty,
                // because a name run holds at least one character.
                row.emplace_back();  // a cell of no area
            } else {
                while (j < text.size() && text[j] != L' ' && text[j] != L'\t' && text[j] != L'\n' && text[j] != L'.') ++j;
                row.push_back(text.substr(i, j - i));
            }
            i = j;
        }
        // A string holding only whitespace gives an empty row and rejects the value, as does a row
        // of a different width from the first.
        if (row.empty() || (!cells.empty() && row.size() != cells[0].size())) return std::nullopt;
        // The strings are kept verbatim so getComputedStyle can print them back as written.
        out.strings.push_back(text);
        cells.push_back(std::move(row));
    }
    // Rejects a value with no strings, and caps both dimensions at 1000. The rectangle check below
    // therefore looks at one million cells at most.
    if (cells.empty() || cells.size() > 1000 || cells[0].size() > 1000) return std::nullopt;
    out.rows = static_cast<int>(cells.size());
    out.columns = static_cast<int>(cells[0].size());
    // Grows each name's box to cover every cell that holds it. For rows "a a" and "a b", area a
    // spans rows 0 to 2 and columns 0 to 2. Cell (1,1) holds b, so the check below rejects the
    // value.
    for (int r = 0; r < out.rows; ++r)
        for (int col = 0; col < out.columns; ++col) {
            const std::wstring& name = cells[static_cast<std::size_t>(r)][static_cast<std::size_t>(col)];
            if (name.empty()) continue;
            // Areas are found by linear search, and each new name is appended in first-seen order,
            // scanning row by row.
            auto it = std::find_if(out.areas.begin(), out.areas.end(), [&](const GridArea& a) { return a.name == name; });
            if (it == out.areas.end()) {
                out.areas.push_back({name, r, r + 1, col, col + 1});
            } else {
                it->rowStart = std::min(it->rowStart, r);
                it->rowEnd = std::max(it->rowEnd, r + 1);
                it->columnStart = std::min(it->columnStart, col);
                it->columnEnd = std::max(it->columnEnd, col + 1);
            }
        }
    // Each name must fill its bounding rectangle exactly.
    for (const GridArea& a : out.areas)
        for (int r = a.rowStart; r < a.rowEnd; ++r)
            for (int col = a.columnStart; col < a.columnEnd; ++col)
                if (cells[static_cast<std::size_t>(r)][static_cast<std::size_t>(col)] != a.name) return std::nullopt;
    return out;
}

// auto | <integer> | span <integer> | <name>
std::optional<GridLine> GridLineOf(std::span<const Component> parts) {
    // Parses one placement value. A nonzero integer is clamped to ±kGridMaxTracks, so 1e9 becomes
    // 100000. Any identifier other than "auto" or "span" is a line name. "span" with an optional
    // integer of at least 1 gives a span, defaulting to 1 and capped like the others.
    GridLine line;
    if (parts.size() == 1 && parts[0].isIdent(L"auto")) return line;
    // A zero fails here. It then falls through every test below and is rejected.
    if (parts.size() == 1 && parts[0].type() == TokenType::Number && parts[0].head().integer && parts[0].head().number != 0) {
        line.kind = GridLine::Kind::Line;
        line.n = static_cast<int>(std::clamp<double>(parts[0].head().number, -kGridMaxTracks, kGridMaxTracks));
        return line;
    }
    if (parts.size() == 1 && parts[0].type() == TokenType::Ident && !parts[0].isIdent(L"span")) {
        line.kind = GridLine::Kind::Name;
        line.name = parts[0].head().value;
        return line;
    }
    if (!parts.empty() && parts[0].isIdent(L"span")) {
        line.kind = GridLine::Kind::Span;
        line.n = 1;
        // "span" must come first. "span 0", "span -2", "span a" and "span 2 x" all fail, and
        // "span" alone is a span of 1.
        if (parts.size() == 2 && parts[1].type() == TokenType::Number && parts[1].head().integer && parts[1].head().number >= 1)
            line.n = static_cast<int>(std::min<double>(parts[1].head().number, kGridMaxTracks));
        else if (parts.size() != 1) return std::nullopt;
        return line;
    }
    return std::nullopt;
}

std::wstring GridBreadthText(const GridBreadth& b) {
    switch (b.kind) {
        case GridBreadthKind::Length: return LengthText(b.length);
        case GridBreadthKind::Flex: return Num(b.flex) + L"fr";
        case GridBreadthKind::Auto: return L"auto";
        case GridBreadthKind::MinContent: return L"min-content";
        case GridBreadthKind::MaxContent: return L"max-content";
    }
    return L"";
}

// fit-content prints with its limit. A size whose two ends match prints as one breadth. So does an
// fr maximum over an auto minimum, which is how a plain "1fr" is stored, so "1fr" prints back as
// "1fr". Any other pair prints as minmax(min, max).
std::wstring GridTrackSizeText(const GridTrackSize& t) {
    if (t.fitContent) return L"fit-content(" + LengthText(t.fitLimit) + L")";
    if (t.min == t.max || (t.max.kind == GridBreadthKind::Flex && t.min.kind == GridBreadthKind::Auto))
        return GridBreadthText(t.max);
    return L"minmax(" + GridBreadthText(t.min) + L", " + GridBreadthText(t.max) + L")";
}

// Sizes are joined by single spaces. An empty list prints as an empty string.
std::wstring GridSizesText(const std::vector<GridTrackSize>& sizes) {
    std::wstring out;
    for (const GridTrackSize& t : sizes) out += (out.empty() ? L"" : L" ") + GridTrackSizeText(t);
    return out;
}

// An empty list is "none". An entry repeated once prints as its bare sizes. Otherwise repeat() is
// printed with auto-fill for 0, auto-fit for a negative count, or the number: {3,[1fr]} prints
// "repeat(3, 1fr)".
std::wstring GridTemplateText(const std::vector<GridTrackEntry>& list) {
    if (list.empty()) return L"none";
    std::wstring out;
    for (const GridTrackEntry& e : list) {
        if (!out.empty()) out += L" ";
        if (e.repeat == 1) out += GridSizesText(e.sizes);
        else
            out += L"repeat(" + (e.repeat == 0 ? std::wstring(L"auto-fill") : e.repeat < 0 ? std::wstring(L"auto-fit") : std::to_wstring(e.repeat)) +
                   L", " + GridSizesText(e.sizes) + L")";
    }
    return out;
}

// A line prints as written: "3", "span 2", a name, or "auto".
std::wstring GridLineText(const GridLine& l) {
    switch (l.kind) {
        case GridLine::Kind::Auto: return L"auto";
        case GridLine::Kind::Line: return std::to_wstring(l.n);
        case GridLine::Kind::Span: return L"span " + std::to_wstring(l.n);
        case GridLine::Kind::Name: return l.name;
    }
    return L"";
}

// The index selects gridPlacement slot 0 row-start, 1 column-start, 2 row-end or 3 column-end,
// matching the rows that use this macro. The whole value, not one component, goes to GridLineOf,
// because "span 2" is two components.
#define GRID_LINE_ROW(name, index, shorthands)                                                          \
    {name, L"auto", false,                                                                               \
     APPLY { (void)c; auto parts = SplitComponents(v); auto l = GridLineOf(parts); if (!l) return false; \
             s.gridPlacement[index] = std::move(*l); return true; },                                      \
     COPY(d.gridPlacement[index] = s.gridPlacement[index]), TEXT(GridLineText(s.gridPlacement[index])), shorthands}

// The eight keywords store keyword numbers 1 to 8 and take the non-monospace size for now. A
// nonzero fontSizeKeyword lets AdjustFontSizeForFamily redo the size once the family is known. Any
// other value clears the keyword and resolves against the parent's size.
bool ApplyFontSize(ComputedStyle& s, const ValueContext& c, Value v) {
    auto comp = Single(v);
    if (!comp) return false;
    static constexpr const wchar_t* kKeywords[] = {L"xx-small", L"x-small", L"small",     L"medium",
                                                   L"large",    L"x-large", L"xx-large", L"xxx-large"};
    float parent = c.parent.fontSize;
    for (std::uint8_t k = 0; k < 8; ++k) {
        if (comp->isIdent(kKeywords[k])) {
            s.fontSizeKeyword = static_cast<std::uint8_t>(k + 1);
            s.fontSizeAbsolute = false;
            s.fontSize = FontSizeForKeyword(s.fontSizeKeyword, false);
            return true;
        }
    }
    s.fontSizeKeyword = 0;
    // A relative size takes the parent's absolute flag, so 1.5em under a px-sized parent still
    // counts as absolute. AdjustFontSizeForFamily then leaves it unscaled.
    s.fontSizeAbsolute = c.parent.fontSizeAbsolute;
    // Steps by 1.2 from the parent: with a 16px parent, "larger" is 19.2 and "smaller" is about
    // 13.33.
    if (comp->isIdent(L"smaller")) return s.fontSize = parent / 1.2f, true;
    if (comp->isIdent(L"larger")) return s.fontSize = parent * 1.2f, true;
    UnitContext u = c.units;
    u.fontSize = parent;  // em in font-size means the parent's size
    // Percentages resolve against the parent too: 150% of 16 is 24. The result is clamped to
    // 0..10000 px.
    auto l = ParseLength(*comp, u, kAllowPercent | kNonNegative);
    if (!l) return false;
    s.fontSize = std::clamp(l->resolve(parent), 0.0f, 10000.0f);
    // Percentages, any function value, and em, ex, ch and rem units count as relative, so they
    // keep the inherited flag. Anything else, such as px or pt, marks the size absolute.
    bool fontRelative = comp->type() == TokenType::Percentage || comp->type() == TokenType::Function ||
                        (comp->type() == TokenType::Dimension &&
                         (EqualsIgnoringAsciiCase(comp->head().value, L"em") ||
                          EqualsIgnoringAsciiCase(comp->head().value, L"ex") ||
                          EqualsIgnoringAsciiCase(comp->head().value, L"ch") ||
                          EqualsIgnoringAsciiCase(comp->head().value, L"rem")));
    if (!fontRelative) s.fontSizeAbsolute = true;
    return true;
}

// "normal" clears both numbers and sets the flag. A bare number keeps the factor and also stores
// the pixels against this element's own font size, which the font-size row has already computed. A
// length or percentage stores pixels only, with a factor of 0. For example, with font-size 20,
// "1.5" gives factor 1.5 and 30px, while "150%" gives factor 0 and 30px.
bool ApplyLineHeight(ComputedStyle& s, const ValueContext& c, Value v) {
    auto comp = Single(v);
    if (!comp) return false;
    if (comp->isIdent(L"normal")) {
        s.lineHeightNormal = true;
        s.lineHeightFactor = 0;
        s.lineHeight = 0;
        return true;
    }
    // Numbers are tried before lengths, so a bare "0" is stored as factor 0 rather than as a zero
    // length; the pixel result is 0 either way.
    if (auto n = ParseNumber(*comp)) {
        if (*n < 0) return false;
        s.lineHeightNormal = false;
        s.lineHeightFactor = *n;
        s.lineHeight = *n * s.fontSize;
        return true;
    }
    UnitContext u = c.units;
    // The em in line-height means this element's font size, unlike in font-size, where it means
    // the parent's.
    u.fontSize = s.fontSize;
    auto l = ParseLength(*comp, u, kAllowPercent | kNonNegative);
    if (!l) return false;
    s.lineHeightNormal = false;
    s.lineHeightFactor = 0;
    s.lineHeight = l->resolve(s.fontSize);
    return true;
}

// Keywords and numbers from 1 to 1000 are accepted, and numbers are rounded, so 450.6 gives 451.
// bolder and lighter step from the parent's weight: a 400 parent gives 700 and 100, and a 700
// parent gives 900 and 400.
bool ApplyFontWeight(ComputedStyle& s, const ValueContext& c, Value v) {
    auto comp = Single(v);
    if (!comp) return false;
    int parent = c.parent.fontWeight;
    if (comp->isIdent(L"normal")) return s.fontWeight = 400, true;
    if (comp->isIdent(L"bold")) return s.fontWeight = 700, true;
    if (comp->isIdent(L"bolder")) return s.fontWeight = parent < 350 ? 400 : parent < 550 ? 700 : 900, true;
    if (comp->isIdent(L"lighter")) return s.fontWeight = parent < 550 ? 100 : parent < 750 ? 400 : 700, true;
    auto n = ParseNumber(*comp);
    if (!n || *n < 1 || *n > 1000) return false;
    s.fontWeight = static_cast<int>(std::lround(*n));
    return true;
}

// Each comma group is one family. A lone string is taken verbatim. Otherwise every component must
// be an identifier, and the identifiers are joined by single spaces, so unquoted `my font` becomes
// "my font". An empty group, as from a trailing comma, or a string mixed with identifiers rejects
// the whole list.
bool ApplyFontFamily(ComputedStyle& s, const ValueContext&, Value v) {
    std::vector<std::wstring> families;
    for (const auto& group : SplitCommas(v)) {
        if (group.empty()) return false;
        if (group.size() == 1 && group[0].type() == TokenType::String) {
            families.push_back(group[0].head().value);
            continue;
        }
        std::wstring name;
        for (const Component& part : group) {
            if (part.type() != TokenType::Ident) return false;
            if (!name.empty()) name += L' ';
            name += part.head().value;
        }
        families.push_back(std::move(name));
    }
    if (families.empty()) return false;
    s.fontFamily = std::move(families);
    return true;
}

// Words set bits that are OR-ed together, so "underline underline" is just underline. "none" is
// allowed only as the sole word; "none underline" fails.
bool ApplyTextDecorationLine(ComputedStyle& s, const ValueContext&, Value v) {
    std::uint8_t lines = kDecorationNone;
    auto parts = SplitComponents(v);
    if (parts.empty()) return false;
    for (const Component& p : parts) {
        if (p.isIdent(L"none") && parts.size() == 1) continue;
        if (p.isIdent(L"underline")) lines |= kUnderline;
        else if (p.isIdent(L"overline")) lines |= kOverline;
        else if (p.isIdent(L"line-through")) lines |= kLineThrough;
        else return false;
    }
    s.textDecoration = lines;
    return true;
}

// A keyword resets the pixel offset to 0. A length or percentage stores the Length kind with its
// pixel offset. A percentage resolves against whatever usedLineHeight returns when given fontSize
// * 1.2, so if that is 24, then 50% stores 12.
bool ApplyVerticalAlign(ComputedStyle& s, const ValueContext& c, Value v) {
    auto comp = Single(v);
    if (!comp) return false;
    if (auto k = Keyword(*comp, kVerticalAlign)) {
        s.verticalAlign = *k;
        s.verticalAlignPx = 0;
        return true;
    }
    auto l = ParseLength(*comp, c.units, kAllowPercent);
    if (!l) return false;
    s.verticalAlign = VerticalAlign::Length;
    s.verticalAlignPx = l->resolve(s.usedLineHeight(s.fontSize * 1.2f));
    return true;
}

// "auto" also zeroes zIndex so the printed and copied values stay consistent. Only integer numbers
// are accepted, so "1.5" fails. The value is clamped to the int range before the cast so huge
// integers cannot overflow it.
bool ApplyZIndex(ComputedStyle& s, const ValueContext&, Value v) {
    auto comp = Single(v);
    if (!comp) return false;
    if (comp->isIdent(L"auto")) return s.zIndexAuto = true, s.zIndex = 0, true;
    if (comp->type() != TokenType::Number || !comp->head().integer) return false;
    s.zIndexAuto = false;
    s.zIndex = static_cast<int>(std::clamp(comp->head().number, -2147483647.0, 2147483647.0));
    return true;
}

// "normal" is stored as 0. Only the pixel part of the parsed length is kept, as the existing note
// says.
bool ApplyGap(float& field, const ValueContext& c, Value v) {
    auto comp = Single(v);
    if (!comp) return false;
    if (comp->isIdent(L"normal")) return field = 0, true;
    auto l = ParseLength(*comp, c.units, kAllowPercent | kNonNegative);
    if (!l) return false;
    field = l->px;  // percentage gaps need the container's size; they count as 0 here
    return true;
}

// Any number from zero up is accepted; negatives and non-numbers fail without touching the field.
bool ApplyNonNegativeNumber(float& field, Value v) {
    auto comp = Single(v);
    if (!comp) return false;
    auto n = ParseNumber(*comp);
    if (!n || *n < 0) return false;
    field = *n;
    return true;
}

// Each row holds the name, the initial CSS text, the inherited flag, the apply, copy and text
// functions, and a space-separated list of shorthands. Row order matters: kFontSizeIndex and
// kColorIndex below name rows 0 and 2. opacity also accepts percentages and clamps to 0..1, so
// 150% is 1. border-spacing uses one length for both axes when given only one. letter-spacing and
// word-spacing take ems from the element's own size. order is clamped to ±1e9.
const Longhand kLonghands[] = {
    // Computed first: the others read them (ems, currentColor, number line heights).
    {L"font-size", L"medium", true, ApplyFontSize,
     COPY(d.fontSize = s.fontSize; d.fontSizeKeyword = s.fontSizeKeyword; d.fontSizeAbsolute = s.fontSizeAbsolute),
     TEXT(Px(s.fontSize)), L"font"},
    // Before color: whether the family is monospace settles the font size (see the cascade).
    {L"font-family", L"\"Times New Roman\"", true, ApplyFontFamily, COPY(d.fontFamily = s.fontFamily),
     TEXT([&] {
         // Families are printed joined by ", " as stored, without quotes.
         std::wstring out;
         for (const auto& f : s.fontFamily) out += (out.empty() ? L"" : L", ") + f;
         return out;
     }()),
     L"font"},
    {L"color", L"black", true,
     APPLY { auto comp = Single(v); if (!comp) { return false; } auto col = ParseColor(*comp, c.parent.color);
             if (!col) { return false; } s.color = *col; return true; },
     COPY(d.color = s.color), TEXT(ColorText(s.color)), L""},
    {L"line-height", L"normal", true, ApplyLineHeight,
     COPY(d.lineHeightNormal = s.lineHeightNormal; d.lineHeight = s.lineHeight; d.lineHeightFactor = s.lineHeightFactor),
     TEXT(s.lineHeightNormal ? std::wstring(L"normal") : Px(s.lineHeight)), L"font"},
    KEYWORD_ROW(L"display", L"inline", false, display, kDisplay, L""),
    KEYWORD_ROW(L"position", L"static", false, position, kPosition, L""),
    KEYWORD_ROW(L"float", L"none", false, floating, kFloat, L""),
    KEYWORD_ROW(L"clear", L"none", false, clear, kClear, L""),
    LENGTH_ROW(L"top", L"auto", inset[kTop], kAllowAuto | kAllowPercent, L"inset"),
    LENGTH_ROW(L"right", L"auto", inset[kRight], kAllowAuto | kAllowPercent, L"inset"),
    LENGTH_ROW(L"bottom", L"auto", inset[kBottom], kAllowAuto | kAllowPercent, L"inset"),
    LENGTH_ROW(L"left", L"auto", inset[kLeft], kAllowAuto | kAllowPercent, L"inset"),
    {L"z-index", L"auto", false, ApplyZIndex, COPY(d.zIndexAuto = s.zIndexAuto; d.zIndex = s.zIndex),
     TEXT(s.zIndexAuto ? std::wstring(L"auto") : std::to_wstring(s.zIndex)), L""},
    KEYWORD_ROW(L"box-sizing", L"content-box", false, boxSizing, kBoxSizing, L""),
    LENGTH_ROW(L"width", L"auto", width, kAllowAuto | kAllowPercent | kNonNegative, L""),
    LENGTH_ROW(L"height", L"auto", height, kAllowAuto | kAllowPercent | kNonNegative, L""),
    LENGTH_ROW(L"min-width", L"auto", minWidth, kAllowAuto | kAllowPercent | kNonNegative, L""),
    LENGTH_ROW(L"min-height", L"auto", minHeight, kAllowAuto | kAllowPercent | kNonNegative, L""),
    LENGTH_ROW(L"max-width", L"none", maxWidth, kAllowNone | kAllowPercent | kNonNegative, L""),
    LENGTH_ROW(L"max-height", L"none", maxHeight, kAllowNone | kAllowPercent | kNonNegative, L""),
    SIDE_LENGTHS(L"margin", margin, kAllowAuto | kAllowPercent),
    SIDE_LENGTHS(L"padding", padding, kAllowPercent | kNonNegative),
    BORDER_SIDE(L"top", kTop),
    BORDER_SIDE(L"right", kRight),
    BORDER_SIDE(L"bottom", kBottom),
    BORDER_SIDE(L"left", kLeft),
    RADIUS(L"border-top-left-radius", kTopLeft),
    RADIUS(L"border-top-right-radius", kTopRight),
    RADIUS(L"border-bottom-right-radius", kBottomRight),
    RADIUS(L"border-bottom-left-radius", kBottomLeft),
    KEYWORD_ROW(L"overflow-x", L"visible", false, overflowX, kOverflow, L"overflow"),
    KEYWORD_ROW(L"overflow-y", L"visible", false, overflowY, kOverflow, L"overflow"),
    KEYWORD_ROW(L"visibility", L"visible", true, visibility, kVisibility, L""),
    {L"opacity", L"1", false,
     APPLY { (void)c; auto comp = Single(v); if (!comp) { return false; } std::optional<float> n = ParseNumber(*comp);
             if (!n && comp->type() == TokenType::Percentage) n = static_cast<float>(comp->head().number) / 100;
             if (!n) { return false; } s.opacity = std::clamp(*n, 0.0f, 1.0f); return true; },
     COPY(d.opacity = s.opacity), TEXT(Num(s.opacity)), L""},
    {L"background-color", L"transparent", false,
     APPLY { (void)c; auto comp = Single(v); if (!comp) { return false; } auto col = ParseColor(*comp, s.color);
             if (!col) { return false; } s.backgroundColor = *col; return true; },
     COPY(d.backgroundColor = s.backgroundColor), TEXT(ColorText(s.backgroundColor)), L"background"},
    {L"background-image", L"none", false,
     APPLY { auto comp = Single(v); if (!comp) { return false; } auto img = Image(*comp, c); if (!img) return false;
             s.backgroundImage = std::move(*img); return true; },
     COPY(d.backgroundImage = s.backgroundImage),
     TEXT(s.backgroundImage.kind == BackgroundImage::Kind::None ? std::wstring(L"none")
          : s.backgroundImage.kind == BackgroundImage::Kind::Url
              ? L"url(\"" + s.backgroundImage.url + L"\")"
              : L"linear-gradient(" + Num(s.backgroundImage.angleDeg) + L"deg, " +
                    std::to_wstring(s.backgroundImage.stops.size()) + L" stops)"),
     L"background"},
    KEYWORD_ROW(L"background-repeat", L"repeat", false, backgroundRepeat, kBackgroundRepeat, L"background"),
    {L"background-position", L"0% 0%", false,
     APPLY { auto parts = SplitComponents(v); auto pos = BackgroundPosition(parts, c); if (!pos) return false;
             s.backgroundPosition = *pos; return true; },
     COPY(d.backgroundPosition = s.backgroundPosition),
     TEXT(LengthText(s.backgroundPosition[0]) + L" " + LengthText(s.backgroundPosition[1])), L"background"},
    {L"background-size", L"auto", false,
     APPLY {
         auto parts = SplitComponents(v);
         if (parts.size() == 1 && parts[0].isIdent(L"cover")) return s.backgroundFit = ComputedStyle::BackgroundFit::Cover, true;
         if (parts.size() == 1 && parts[0].isIdent(L"contain")) return s.backgroundFit = ComputedStyle::BackgroundFit::Contain, true;
         if (parts.empty() || parts.size() > 2) return false;
         std::array<Length, 2> size{Length::Auto(), Length::Auto()};
         for (std::size_t i = 0; i < parts.size(); ++i) {
             // Each of the one or two parts may be auto, a percentage or a non-negative length. A
             // single part leaves the vertical size auto, and the printer then shows only the
             // first value, so "50%" prints back as "50%" while "auto 20px" prints both.
             auto l = ParseLength(parts[i], c.units, kAllowAuto | kAllowPercent | kNonNegative);
             if (!l) return false;
             size[i] = *l;
         }
         s.backgroundFit = ComputedStyle::BackgroundFit::None;
         s.backgroundSize = size;
         return true;
     },
     COPY(d.backgroundSize = s.backgroundSize; d.backgroundFit = s.backgroundFit),
     TEXT(s.backgroundFit == ComputedStyle::BackgroundFit::Cover     ? std::wstring(L"cover")
          : s.backgroundFit == ComputedStyle::BackgroundFit::Contain ? std::wstring(L"contain")
          : s.backgroundSize[1].isAuto() ? LengthText(s.backgroundSize[0])
                                         : LengthText(s.backgroundSize[0]) + L" " + LengthText(s.backgroundSize[1])),
     L"background"},
    {L"font-weight", L"normal", true, ApplyFontWeight, COPY(d.fontWeight = s.fontWeight),
     TEXT(std::to_wstring(s.fontWeight)), L"font"},
    KEYWORD_ROW(L"font-style", L"normal", true, fontStyle, kFontStyle, L"font"),
    KEYWORD_ROW(L"text-align", L"start", true, textAlign, kTextAlign, L""),
    KEYWORD_ROW(L"white-space", L"normal", true, whiteSpace, kWhiteSpace, L""),
    KEYWORD_ROW(L"text-transform", L"none", true, textTransform, kTextTransform, L""),
    {L"letter-spacing", L"normal", true,
     APPLY { auto comp = Single(v); if (!comp) { return false; } if (comp->isIdent(L"normal")) return s.letterSpacing = 0, true;
             UnitContext u = c.units; u.fontSize = s.fontSize; auto l = ParseLength(*comp, u, 0); if (!l) return false;
             s.letterSpacing = l->px; return true; },
     COPY(d.letterSpacing = s.letterSpacing),
     TEXT(s.letterSpacing == 0 ? std::wstring(L"normal") : Px(s.letterSpacing)), L""},
    {L"word-spacing", L"normal", true,
     APPLY { auto comp = Single(v); if (!comp) { return false; } if (comp->isIdent(L"normal")) return s.wordSpacing = 0, true;
             UnitContext u = c.units; u.fontSize = s.fontSize; auto l = ParseLength(*comp, u, 0); if (!l) return false;
             s.wordSpacing = l->px; return true; },
     COPY(d.wordSpacing = s.wordSpacing), TEXT(Px(s.wordSpacing)), L""},
    {L"text-indent", L"0", true, LENGTH(textIndent, kAllowPercent), COPY(d.textIndent = s.textIndent),
     TEXT(LengthText(s.textIndent)), L""},
    {L"text-decoration-line", L"none", false, ApplyTextDecorationLine, COPY(d.textDecoration = s.textDecoration),
     TEXT([&] {
         // Lines are printed in a fixed order whatever order they were written in, and the
         // trailing space is then trimmed. "line-through underline" prints "underline
         // line-through".
         std::wstring out;
         if (s.textDecoration & kUnderline) out += L"underline ";
         if (s.textDecoration & kOverline) out += L"overline ";
         if (s.textDecoration & kLineThrough) out += L"line-through ";
         return out.empty() ? std::wstring(L"none") : out.substr(0, out.size() - 1);
     }()),
     L"text-decoration"},
    {L"text-decoration-color", L"currentcolor", false,
     APPLY { (void)c; auto comp = Single(v); if (!comp) { return false; } auto col = ParseColor(*comp, s.color);
             if (!col) { return false; } s.textDecorationColor = *col; return true; },
     COPY(d.textDecorationColor = s.textDecorationColor), TEXT(ColorText(s.textDecorationColor)), L"text-decoration"},
    KEYWORD_ROW(L"text-overflow", L"clip", false, textOverflow, kTextOverflow, L""),
    {L"vertical-align", L"baseline", false, ApplyVerticalAlign,
     COPY(d.verticalAlign = s.verticalAlign; d.verticalAlignPx = s.verticalAlignPx),
     TEXT(s.verticalAlign == VerticalAlign::Length ? Px(s.verticalAlignPx) : Name(kVerticalAlign, s.verticalAlign)), L""},
    KEYWORD_ROW(L"list-style-type", L"disc", true, listStyleType, kListStyleType, L"list-style"),
    KEYWORD_ROW(L"list-style-position", L"outside", true, listStylePosition, kListStylePosition, L"list-style"),
    KEYWORD_ROW(L"cursor", L"auto", true, cursor, kCursor, L""),
    KEYWORD_ROW(L"flex-direction", L"row", false, flexDirection, kFlexDirection, L"flex-flow"),
    KEYWORD_ROW(L"flex-wrap", L"nowrap", false, flexWrap, kFlexWrap, L"flex-flow"),
    KEYWORD_ROW(L"justify-content", L"normal", false, justifyContent, kFlexAlign, L"place-content"),
    KEYWORD_ROW(L"align-items", L"normal", false, alignItems, kFlexAlign, L"place-items"),
    KEYWORD_ROW(L"align-self", L"auto", false, alignSelf, kFlexAlign, L"place-self"),
    KEYWORD_ROW(L"align-content", L"normal", false, alignContent, kFlexAlign, L"place-content"),
    {L"row-gap", L"normal", false, APPLY { return ApplyGap(s.rowGap, c, v); }, COPY(d.rowGap = s.rowGap),
     TEXT(Px(s.rowGap)), L"gap grid-gap"},
    {L"column-gap", L"normal", false, APPLY { return ApplyGap(s.columnGap, c, v); }, COPY(d.columnGap = s.columnGap),
     TEXT(Px(s.columnGap)), L"gap grid-gap"},
    {L"flex-grow", L"0", false, APPLY { (void)c; return ApplyNonNegativeNumber(s.flexGrow, v); },
     COPY(d.flexGrow = s.flexGrow), TEXT(Num(s.flexGrow)), L"flex"},
    {L"flex-shrink", L"1", false, APPLY { (void)c; return ApplyNonNegativeNumber(s.flexShrink, v); },
     COPY(d.flexShrink = s.flexShrink), TEXT(Num(s.flexShrink)), L"flex"},
    {L"flex-basis", L"auto", false,
     APPLY { auto comp = Single(v); if (!comp) return false;
             if (comp->isIdent(L"content")) return s.flexBasis = Length::Auto(), true;
             auto l = ParseLength(*comp, c.units, kAllowAuto | kAllowPercent | kNonNegative); if (!l) return false;
             s.flexBasis = *l; return true; },
     COPY(d.flexBasis = s.flexBasis), TEXT(LengthText(s.flexBasis)), L"flex"},
    {L"order", L"0", false,
     APPLY { (void)c; auto comp = Single(v); if (!comp || comp->type() != TokenType::Number || !comp->head().integer) return false;
             s.order = static_cast<int>(std::clamp(comp->head().number, -1e9, 1e9)); return true; },
     COPY(d.order = s.order), TEXT(std::to_wstring(s.order)), L""},
    {L"grid-template-columns", L"none", false, APPLY { return ApplyGridTemplate(s.gridTemplateColumns, c, v); },
     COPY(d.gridTemplateColumns = s.gridTemplateColumns), TEXT(GridTemplateText(s.gridTemplateColumns)),
     L"grid-template grid"},
    {L"grid-template-rows", L"none", false, APPLY { return ApplyGridTemplate(s.gridTemplateRows, c, v); },
     COPY(d.gridTemplateRows = s.gridTemplateRows), TEXT(GridTemplateText(s.gridTemplateRows)), L"grid-template grid"},
    {L"grid-template-areas", L"none", false,
     APPLY { (void)c; auto parts = SplitComponents(v);
             if (parts.size() == 1 && parts[0].isIdent(L"none")) return s.gridTemplateAreas = {}, true;
             auto areas = GridAreasOf(parts); if (!areas) return false; s.gridTemplateAreas = std::move(*areas); return true; },
     COPY(d.gridTemplateAreas = s.gridTemplateAreas),
     TEXT([&] {
         // Each stored row string is printed back in quotes, separated by spaces. No strings means
         // "none".
         std::wstring out;
         for (const auto& row : s.gridTemplateAreas.strings) out += (out.empty() ? L"\"" : L" \"") + row + L"\"";
         return out.empty() ? std::wstring(L"none") : out;
     }()),
     L"grid-template grid"},
    {L"grid-auto-columns", L"auto", false, APPLY { return ApplyGridAuto(s.gridAutoColumns, c, v); },
     COPY(d.gridAutoColumns = s.gridAutoColumns), TEXT(GridSizesText(s.gridAutoColumns)), L"grid"},
    {L"grid-auto-rows", L"auto", false, APPLY { return ApplyGridAuto(s.gridAutoRows, c, v); },
     COPY(d.gridAutoRows = s.gridAutoRows), TEXT(GridSizesText(s.gridAutoRows)), L"grid"},
    {L"grid-auto-flow", L"row", false,
     APPLY { (void)c; auto parts = SplitComponents(v); if (parts.empty() || parts.size() > 2) return false;
             bool column = false, dense = false, axis = false;
             for (const Component& p : parts) {
                 // The axis word and "dense" may each appear once, in either order. So "dense
                 // column" is accepted, "row row" fails, and "dense" alone means row dense.
                 if (!axis && (p.isIdent(L"row") || p.isIdent(L"column"))) axis = true, column = p.isIdent(L"column");
                 else if (!dense && p.isIdent(L"dense")) dense = true;
                 else return false;
             }
             s.gridAutoFlowColumn = column; s.gridAutoFlowDense = dense; return true; },
     COPY(d.gridAutoFlowColumn = s.gridAutoFlowColumn; d.gridAutoFlowDense = s.gridAutoFlowDense),
     TEXT(std::wstring(s.gridAutoFlowColumn ? L"column" : L"row") + (s.gridAutoFlowDense ? L" dense" : L"")), L"grid"},
    GRID_LINE_ROW(L"grid-row-start", 0, L"grid-row grid-area"),
    GRID_LINE_ROW(L"grid-column-start", 1, L"grid-column grid-area"),
    GRID_LINE_ROW(L"grid-row-end", 2, L"grid-row grid-area"),
    GRID_LINE_ROW(L"grid-column-end", 3, L"grid-column grid-area"),
    KEYWORD_ROW(L"justify-items", L"normal", false, justifyItems, kFlexAlign, L"place-items"),
    KEYWORD_ROW(L"justify-self", L"auto", false, justifySelf, kFlexAlign, L"place-self"),
    KEYWORD_ROW(L"border-collapse", L"separate", true, borderCollapse, kBorderCollapse, L""),
    {L"border-spacing", L"0", true,
     APPLY { auto parts = SplitComponents(v); if (parts.empty() || parts.size() > 2) return false;
             auto h = ParseLength(parts[0], c.units, kNonNegative); if (!h) return false;
             auto vert = ParseLength(parts.back(), c.units, kNonNegative); if (!vert) return false;
             s.borderSpacing = h->px; s.borderSpacingV = vert->px; return true; },
     COPY(d.borderSpacing = s.borderSpacing; d.borderSpacingV = s.borderSpacingV),
     TEXT(s.borderSpacing == s.borderSpacingV ? Px(s.borderSpacing) : Px(s.borderSpacing) + L" " + Px(s.borderSpacingV)), L""},
};

// Linear search with an exact, case-sensitive name comparison. The result is -1 when no row has
// the name.
int IndexOf(std::wstring_view name) {
    for (std::size_t i = 0; i < std::size(kLonghands); ++i)
        if (name == kLonghands[i].name) return static_cast<int>(i);
    return -1;
}

// ---- shorthands ----

using Out = std::vector<std::pair<int, std::vector<Token>>>;

// Copies the component's tokens from begin to end, so a function or block keeps its nested tokens.
std::vector<Token> TokensOf(const Component& c) { return {c.begin, c.end}; }

// Put between components that are copied into one longhand value, as the source had whitespace
// between them.
Token WhitespaceToken() {
    Token t;
    t.type = TokenType::Whitespace;
    return t;
}

// A one-token "initial" value, emitted for any longhand whose part the shorthand leaves out, so
// that part is reset rather than kept.
std::vector<Token> InitialTokens() {
    Token t;
    t.type = TokenType::Ident;
    t.value = L"initial";
    return {t};
}

// Looks up the longhand's row index by name and appends it with its tokens. The tokens are not
// checked here; each longhand's apply judges them later.
void Emit(Out& out, const wchar_t* longhand, std::vector<Token> tokens) {
    out.emplace_back(IndexOf(longhand), std::move(tokens));
}

// margin, padding, border-width/style/color, inset: 1 to 4 values in top right bottom left order.
bool FourSides(Value v, const wchar_t* const (&names)[4], Out& out) {
    // Picks the component for each side from the count given. With "1px 2px 3px" (three values)
    // the row {0,1,2,1} gives top 1px, right 2px, bottom 3px, left 2px. Two values give top and
    // bottom the first and left and right the second. Five or more components, or none, fail.
    auto parts = SplitComponents(v);
    if (parts.empty() || parts.size() > 4) return false;
    static constexpr int kPick[4][4] = {{0, 0, 0, 0}, {0, 1, 0, 1}, {0, 1, 2, 1}, {0, 1, 2, 3}};
    for (int side = 0; side < 4; ++side) Emit(out, names[side], TokensOf(parts[static_cast<std::size_t>(kPick[parts.size() - 1][side])]));
    return true;
}

// Only tests whether the component is a border-style keyword.
bool IsBorderStyle(const Component& c) { return Keyword(c, kBorderStyle).has_value(); }
// kBlack is passed only so ParseColor can run; the parsed colour is thrown away.
bool IsColor(const Component& c) { return ParseColor(c, kBlack).has_value(); }
// Judges by token shape only: the three keywords, any dimension, a unitless zero, or any function.
// The border width apply later decides whether the value is really valid.
bool IsBorderWidth(const Component& c) {
    if (c.isIdent(L"thin") || c.isIdent(L"medium") || c.isIdent(L"thick")) return true;
    return c.type() == TokenType::Dimension || (c.type() == TokenType::Number && c.head().number == 0) ||
           c.type() == TokenType::Function;
}

// border and border-<side>: width, style and colour in any order; missing ones reset.
bool BorderParts(Value v, std::vector<Token>& width, std::vector<Token>& style, std::vector<Token>& color) {
    // All three start as "initial", so a part the value leaves out resets that longhand.
    width = InitialTokens();
    style = InitialTokens();
    color = InitialTokens();
    bool w = false, s = false, c = false;
    auto parts = SplitComponents(v);
    if (parts.empty() || parts.size() > 3) return false;
    // Each part goes to the first kind not yet taken, testing style, then colour, then width, so
    // "solid 2px red" fills all three. "none" counts as a style. A repeat, as in "solid solid",
    // fails because the second "solid" fits no free kind.
    for (const Component& p : parts) {
        if (!s && IsBorderStyle(p)) style = TokensOf(p), s = true;
        else if (!c && IsColor(p)) color = TokensOf(p), c = true;
        else if (!w && IsBorderWidth(p)) width = TokensOf(p), w = true;
        else return false;
    }
    return true;
}

bool ExpandFont(Value v, Out& out) {
    // Leading words are read until one is not a style, weight, "normal" or "small-caps". That word
    // is the size, optionally followed by "/ line-height", and everything after is the family.
    // "italic bold 12px/1.5 serif" gives italic, bold, 12px, 1.5 and serif. A value with no family
    // fails.
    auto parts = SplitComponents(v);
    std::vector<Token> style = InitialTokens(), weight = InitialTokens(), lineHeight = InitialTokens();
    std::size_t i = 0;
    // Optional style, weight and variant words before the size.
    for (; i < parts.size(); ++i) {
        const Component& p = parts[i];
        // "normal" may stand for style, weight or variant, so it is skipped and leaves those at
        // initial.
        if (p.isIdent(L"normal")) continue;
        if (Keyword(p, kFontStyle)) style = TokensOf(p);
        else if (p.isIdent(L"bold") || p.isIdent(L"bolder") || p.isIdent(L"lighter") ||
                 (p.type() == TokenType::Number && p.head().number >= 1 && p.head().number <= 1000))
            weight = TokensOf(p);
        else if (p.isIdent(L"small-caps")) continue;
        else break;
    }
    if (i >= parts.size()) return false;
    std::vector<Token> size = TokensOf(parts[i++]);
    // The slash is recognised by the first token of the next component, so "12px/1.5" splits into
    // size, slash and line-height.
    if (i < parts.size() && parts[i].head().isDelim(L'/')) {
        if (i + 1 >= parts.size()) return false;
        lineHeight = TokensOf(parts[i + 1]);
        i += 2;
    }
    if (i >= parts.size()) return false;  // the family is required
    // The family is the raw token range from its first component to the end of the value, commas
    // included, so font-family can split it again.
    std::vector<Token> family(parts[i].begin, parts.back().end);
    // All five are emitted. An omitted style, weight or line-height therefore resets to initial,
    // while size and family always come from the value.
    Emit(out, L"font-style", std::move(style));
    Emit(out, L"font-weight", std::move(weight));
    Emit(out, L"font-size", std::move(size));
    Emit(out, L"line-height", std::move(lineHeight));
    Emit(out, L"font-family", std::move(family));
    return true;
}

// Only the last comma layer is read. Within it, each component is sorted into image, repeat,
// position, colour or ignored words. A "/" after position words starts the size. Any component
// fitting none of these rejects the value. All five longhands are then emitted, and any that the
// layer did not give are set to initial.
bool ExpandBackground(Value v, Out& out) {
    auto layers = SplitCommas(v);
    // Only the last layer carries a colour; the engine paints one image layer, the last one.
    const auto& parts = layers.back();
    std::vector<Token> color = InitialTokens(), image = InitialTokens(), repeat = InitialTokens(),
                       position = InitialTokens(), size = InitialTokens();
    std::size_t i = 0;
    std::vector<Component> pos;
    for (; i < parts.size(); ++i) {
        const Component& p = parts[i];
        // For "center / 50% auto red": the position is [center]. At the slash (i=1) the loop takes
        // 50%, then auto, and stops once two have been gathered. The size becomes "50% auto" and
        // the scan resumes at red, which sets the colour.
        if (p.head().isDelim(L'/')) {
            // A size with no position before it fails, as does a slash with nothing that fits
            // after it.
            if (pos.empty()) return false;
            std::size_t k = i + 1;
            std::vector<Token> sz;
            // Only non-identifiers and auto, cover or contain can be part of a size. A named
            // colour stops the collection because it is an identifier.
            while (k < parts.size() && (parts[k].type() != TokenType::Ident || parts[k].isIdent(L"auto") ||
                                        parts[k].isIdent(L"cover") || parts[k].isIdent(L"contain"))) {
                // Non-identifier colours, such as a hash token, would pass the test above, so a
                // colour also ends the size.
                if (IsColor(parts[k])) break;
                if (!sz.empty()) sz.push_back(WhitespaceToken());
                sz.insert(sz.end(), parts[k].begin, parts[k].end);
                ++k;
                // Stops after two components: k - i grows to 3 once the second has been copied.
                if (sz.size() > 0 && k - i > 2) break;
            }
            if (sz.empty()) return false;
            size = std::move(sz);
            i = k - 1;
            continue;
        }
        if (p.isIdent(L"none") || p.type() == TokenType::Url || p.isFunction(L"url") || p.isFunction(L"linear-gradient")) {
            image = TokensOf(p);
        } else if (Keyword(p, kBackgroundRepeat)) {
            repeat = TokensOf(p);
        } else if (p.isIdent(L"no-repeat")) {
            repeat = TokensOf(p);
        } else if (p.isIdent(L"left") || p.isIdent(L"right") || p.isIdent(L"top") || p.isIdent(L"bottom") ||
                   p.isIdent(L"center") || p.type() == TokenType::Percentage || p.type() == TokenType::Dimension ||
                   (p.type() == TokenType::Number && p.head().number == 0)) {
            // These are checked before colours, so a word that could be both a position and a
            // colour is taken as a position.
            pos.push_back(p);
        } else if (IsColor(p)) {
            color = TokensOf(p);
        } else if (p.isIdent(L"scroll") || p.isIdent(L"fixed") || p.isIdent(L"local") || p.isIdent(L"border-box") ||
                   p.isIdent(L"padding-box") || p.isIdent(L"content-box")) {
            continue;  // attachment and boxes: not painted differently here
        } else {
            return false;
        }
    }
    // Position words replace the "initial" only if at least one was seen; whitespace tokens
    // between them keep them separate components.
    if (!pos.empty()) {
        position.clear();
        for (const Component& p : pos) {
            if (!position.empty()) position.push_back(WhitespaceToken());
            position.insert(position.end(), p.begin, p.end);
        }
    }
    Emit(out, L"background-color", std::move(color));
    Emit(out, L"background-image", std::move(image));
    Emit(out, L"background-repeat", std::move(repeat));
    Emit(out, L"background-position", std::move(position));
    Emit(out, L"background-size", std::move(size));
    return true;
}

// "none" and "auto" are whole-value forms. Otherwise up to three components: numbers fill grow and
// then shrink, and any other component is the basis. Anything unset defaults to grow 1, shrink 1,
// basis 0%. So "2" gives 2 1 0%, "1 30px" gives 1 1 30px, and "2 3 4" fails at its third number.
bool ExpandFlex(Value v, Out& out) {
    auto parts = SplitComponents(v);
    auto number = [](double n) {
        Token t;
        t.type = TokenType::Number;
        t.number = n;
        return std::vector<Token>{t};
    };
    auto ident = [](const wchar_t* s) {
        Token t;
        t.type = TokenType::Ident;
        t.value = s;
        return std::vector<Token>{t};
    };
    auto zeroPercent = [] {
        Token t;
        t.type = TokenType::Percentage;
        t.number = 0;
        return std::vector<Token>{t};
    };
    if (parts.size() == 1 && parts[0].isIdent(L"none")) {
        Emit(out, L"flex-grow", number(0));
        Emit(out, L"flex-shrink", number(0));
        Emit(out, L"flex-basis", ident(L"auto"));
        return true;
    }
    if (parts.size() == 1 && parts[0].isIdent(L"auto")) {
        Emit(out, L"flex-grow", number(1));
        Emit(out, L"flex-shrink", number(1));
        Emit(out, L"flex-basis", ident(L"auto"));
        return true;
    }
    if (parts.empty() || parts.size() > 3) return false;
    // These defaults differ from the longhands' initial values (0, 1, auto). A one-number flex
    // therefore still gets a zero basis.
    std::vector<Token> grow = number(1), shrink = number(1), basis = zeroPercent();
    std::size_t numbers = 0;
    bool basisSet = false;
    for (const Component& p : parts) {
        // Once two numbers are read, a third number of 0 is taken as a unitless basis: "1 1 0"
        // gives basis "0" rather than failing.
        if (p.type() == TokenType::Number && !(p.head().number == 0 && numbers == 2)) {
            if (numbers == 0) grow = TokensOf(p);
            else if (numbers == 1) shrink = TokensOf(p);
            else return false;
            ++numbers;
        } else if (!basisSet) {
            // The basis is not checked here; flex-basis rejects it later if it is not a valid
            // length, "auto" or "content".
            basis = TokensOf(p);
            basisSet = true;
        } else {
            return false;
        }
    }
    Emit(out, L"flex-grow", std::move(grow));
    Emit(out, L"flex-shrink", std::move(shrink));
    Emit(out, L"flex-basis", std::move(basis));
    return true;
}

// grid-row, grid-column (start [/ end]) and grid-area (row-start [/ column-start [/ row-end [/ column-end]]]):
// a missing end is the start again when that is a name, else auto.
bool ExpandGridPlacement(std::wstring_view name, Value v, Out& out) {
    // Every "/" delim token splits the value into slots, which start empty and then gather the
    // tokens between slashes.
    std::vector<std::vector<Token>> values(1);
    for (const Token& t : v) {
        if (t.isDelim(L'/')) values.emplace_back();
        else values.back().push_back(t);
    }
    // grid-area takes up to four slots and grid-row or grid-column two. One slash too many rejects
    // the value.
    const std::size_t want = name == L"grid-area" ? 4 : 2;
    if (values.size() > want) return false;
    // Each given slot must hold a component, so "1 /" and "/ 2" fail.
    for (const auto& value : values)
        if (SplitComponents(value).empty()) return false;
    // A slot counts as a name only when it is one identifier other than auto and span, so numbers
    // and spans never get copied into a missing slot.
    auto isName = [](const std::vector<Token>& value) {
        auto parts = SplitComponents(value);
        return parts.size() == 1 && parts[0].type() == TokenType::Ident && !parts[0].isIdent(L"auto") && !parts[0].isIdent(L"span");
    };
    Token autoToken;
    autoToken.type = TokenType::Ident;
    autoToken.value = L"auto";
    // Missing slots are filled in turn. For grid-area "a" this gives a / a / a / a. For "a / b" it
    // gives a / b / a / b. For "1 / 2" it gives 1 / 2 / auto / auto. For grid-row "2" it gives 2 /
    // auto.
    while (values.size() < want) {
        // grid-area: column-start copies row-start, row-end row-start, column-end column-start.
        const std::size_t from = want == 4 ? (values.size() == 3 ? 1 : 0) : 0;
        values.push_back(isName(values[from]) ? values[from] : std::vector<Token>{autoToken});
    }
    if (name == L"grid-row") {
        Emit(out, L"grid-row-start", values[0]);
        Emit(out, L"grid-row-end", values[1]);
    } else if (name == L"grid-column") {
        Emit(out, L"grid-column-start", values[0]);
        Emit(out, L"grid-column-end", values[1]);
    } else {
        Emit(out, L"grid-row-start", values[0]);
        Emit(out, L"grid-column-start", values[1]);
        Emit(out, L"grid-row-end", values[2]);
        Emit(out, L"grid-column-end", values[3]);
    }
    return true;
}

// grid-template: none | rows / columns | [ "area row" track-size? ]+ [ / columns ]?
// grid: the same (the auto tracks and flow back to initial), or rows / auto-flow [dense] [auto-columns],
// or auto-flow [dense] [auto-rows] / columns.
bool ExpandGridTemplate(bool grid, Value v, Out& out) {
    // Splits the raw tokens at the slash. A second slash rejects the value.
    std::vector<Token> before, after;
    bool slash = false;
    for (const Token& t : v) {
        if (t.isDelim(L'/')) {
            if (slash) return false;
            slash = true;
        } else {
            (slash ? after : before).push_back(t);
        }
    }
    auto ident = [](const wchar_t* text) {
        Token t;
        t.type = TokenType::Ident;
        t.value = text;
        return std::vector<Token>{t};
    };
    auto beforeParts = SplitComponents(before), afterParts = SplitComponents(after);
    // Nothing before the slash, or an empty value, fails.
    if (beforeParts.empty()) return false;
    // Every longhand starts at its initial text. Only the branches below replace them, so "none"
    // alone emits every initial value.
    std::vector<Token> rows = ident(L"none"), columns = ident(L"none"), areas = ident(L"none");
    std::vector<Token> autoRows = ident(L"auto"), autoColumns = ident(L"auto"), flow = ident(L"row");
    // Reports whether "auto-flow" appears among the components on one side.
    auto autoFlowAt = [](const std::vector<Component>& parts) {
        for (const Component& p : parts)
            if (p.isIdent(L"auto-flow")) return true;
        return false;
    };
    // The auto-flow forms of grid: the side with auto-flow names the auto tracks and the flow.
    auto autoFlowSide = [&](const std::vector<Component>& parts, bool column, std::vector<Token>& autoTracks) {
        // Everything on this side other than auto-flow and dense becomes the auto track list, and
        // nothing leaves the initial "auto". The flow becomes row or column by side, plus dense if
        // present. So "auto-flow dense 50px / 1fr 1fr" gives flow "row dense", auto rows 50px and
        // columns "1fr 1fr".
        std::vector<Token> sizes;
        bool dense = false;
        for (const Component& p : parts) {
            if (p.isIdent(L"auto-flow")) continue;
            if (p.isIdent(L"dense")) {
                dense = true;
                continue;
            }
            if (!sizes.empty()) sizes.push_back(WhitespaceToken());
            sizes.insert(sizes.end(), p.begin, p.end);
        }
        if (!sizes.empty()) autoTracks = std::move(sizes);
        flow = ident(column ? L"column" : L"row");
        if (dense) {
            flow.push_back(WhitespaceToken());
            flow.push_back(ident(L"dense")[0]);
        }
    };
    // Only a bare "none" with no slash counts; "none / 1fr" goes to the general branch with rows
    // "none".
    const bool noneOnly = beforeParts.size() == 1 && beforeParts[0].isIdent(L"none") && !slash;
    if (grid && slash && autoFlowAt(beforeParts)) {
        autoFlowSide(beforeParts, false, autoRows);
        columns = after;
    } else if (grid && slash && autoFlowAt(afterParts)) {
        autoFlowSide(afterParts, true, autoColumns);
        rows = before;
    } else if (!noneOnly) {
        bool strings = false;
        for (const Component& p : beforeParts)
            if (p.type() == TokenType::String) strings = true;
        // With strings, each string is a row of areas and an optional track size after it sizes
        // that row. `"a a" 40px "b c" / 1fr 2fr` gives areas `"a a" "b c"`, rows `40px auto` and
        // columns `1fr 2fr`.
        if (strings) {
            // Each string is a row of areas; a track size after it is that row's size.
            std::vector<Token> areaTokens, rowTokens;
            for (std::size_t i = 0; i < beforeParts.size(); ++i) {
                const Component& p = beforeParts[i];
                // Bracketed line names are passed over and not kept.
                if (p.type() == TokenType::LeftBracket) continue;
                // A size with no string before it, or any other stray component, rejects the
                // value.
                if (p.type() != TokenType::String) return false;
                if (!areaTokens.empty()) areaTokens.push_back(WhitespaceToken());
                areaTokens.insert(areaTokens.end(), p.begin, p.end);
                if (!rowTokens.empty()) rowTokens.push_back(WhitespaceToken());
                // The component after a string is taken as that row's size unless it is another
                // string or a bracket. If no size follows, the row gets "auto", so the rows list
                // always has one entry per string.
                if (i + 1 < beforeParts.size() && beforeParts[i + 1].type() != TokenType::String &&
                    beforeParts[i + 1].type() != TokenType::LeftBracket) {
                    ++i;
                    rowTokens.insert(rowTokens.end(), beforeParts[i].begin, beforeParts[i].end);
                } else {
                    rowTokens.push_back(ident(L"auto")[0]);
                }
            }
            areas = std::move(areaTokens);
            rows = std::move(rowTokens);
        } else {
            // Without strings the value must be "rows / columns"; "100px" alone is rejected.
            if (!slash) return false;
            rows = before;
        }
        // With strings, the "/ columns" part is optional and columns stays "none".
        if (slash) columns = after;
        else if (!strings) return false;
    }
    // A slash must be followed by something; "100px /" fails.
    if (slash && SplitComponents(after).empty()) return false;
    Emit(out, L"grid-template-rows", std::move(rows));
    Emit(out, L"grid-template-columns", std::move(columns));
    Emit(out, L"grid-template-areas", std::move(areas));
    // Only grid resets or sets the auto tracks and flow; grid-template leaves them alone.
    if (grid) {
        Emit(out, L"grid-auto-rows", std::move(autoRows));
        Emit(out, L"grid-auto-columns", std::move(autoColumns));
        Emit(out, L"grid-auto-flow", std::move(flow));
    }
    return true;
}

// One component sets both longhands and two set them in order: "center start" gives first center,
// second start. Three or more fail. The values are checked later by each longhand.
bool ExpandPair(Value v, const wchar_t* first, const wchar_t* second, Out& out) {
    auto parts = SplitComponents(v);
    if (parts.empty() || parts.size() > 2) return false;
    Emit(out, first, TokensOf(parts[0]));
    Emit(out, second, TokensOf(parts[parts.size() - 1]));
    return true;
}

}  // namespace

// The longhands each shorthand sets, for inherit/initial/unset on the shorthand: the rows that name it.
std::vector<int> ShorthandLonghands(std::wstring_view name) {
    // Walks every row's space-separated shorthand list and matches whole words only. "border"
    // finds each row whose list has the word "border", but never matches a row by a prefix such as
    // "border-top". Indices come out in table order. An empty name finds nothing.
    std::vector<int> out;
    if (name.empty()) return out;
    for (std::size_t i = 0; i < std::size(kLonghands); ++i) {
        std::wstring_view list = kLonghands[i].shorthands;
        while (!list.empty()) {
            const std::size_t space = list.find(L' ');
            if (list.substr(0, space) == name) {
                out.push_back(static_cast<int>(i));
                break;
            }
            // Moves past the space; with no space left, the list is done and the row did not
            // match.
            list = space == std::wstring_view::npos ? std::wstring_view() : list.substr(space + 1);
        }
    }
    return out;
}

// Built once, on first use. Each row's initial text is tokenized and applied in table order on one
// style, with a default-constructed style as the parent. Because font-size runs first, the units'
// font size seen by later rows is already the medium size. The last token TokenizeCss returns is
// left out of each value.
const ComputedStyle& InitialStyle() {
    static const ComputedStyle initial = [] {
        const ComputedStyle bare;
        ComputedStyle s;
        for (const Longhand& l : kLonghands) {
            const std::vector<Token> tokens = TokenizeCss(l.initial);
            UnitContext units;
            // Read from `s` on every row, so em-based initial values see the font size set by the
            // rows above them.
            units.fontSize = s.fontSize;
            ValueContext context{units, bare, {}};
            // Every row's initial value parses: a test holds each of them to it.
            l.apply(s, context, std::span<const Token>(tokens.data(), tokens.size() - 1));
        }
        // Computed border widths: none where the style is none, as for every element.
        for (std::size_t side = 0; side < 4; ++side)
            if (s.borderStyle[side] == BorderStyle::None || s.borderStyle[side] == BorderStyle::Hidden) s.borderWidth[side] = 0;
        // For example, border-top-width is 3 after "medium", but its style is none, so it ends as
        // 0.
        return s;
    }();
    return initial;
}

ComputedStyle InheritedStyle(const ComputedStyle& parent) {
    // Starts from the initial style and copies every inherited row from the parent, so
    // non-inherited properties always begin at their initial values.
    ComputedStyle s = InitialStyle();
    for (const Longhand& l : kLonghands)
        if (l.inherited) l.copy(s, parent);
    // The element pointer is cleared so the new style does not point at the parent's element.
    s.element = nullptr;
    return s;
}

std::span<const Longhand> Longhands() { return kLonghands; }
int FindLonghand(std::wstring_view name) { return IndexOf(name); }
// Must stay equal to font-size's row position in kLonghands; reordering the table breaks it.
const int kFontSizeIndex = 0;
// Must stay equal to the color row's position in kLonghands.
const int kColorIndex = 2;

namespace {
// The ratio AdjustFontSizeForFamily applies when a style and its parent differ in being monospace.
constexpr float kMonospaceScale = 13.0f / 16.0f;
// Only a family list made of "monospace" alone counts, ignoring ASCII case; "monospace, serif"
// does not.
bool IsMonospace(const ComputedStyle& s) {
    return s.fontFamily.size() == 1 && EqualsIgnoringAsciiCase(s.fontFamily[0], L"monospace");
}
}  // namespace

// The keyword number is clamped to 1..8 first, so 0 gives the first size and 9 or more the last.
// Keyword 4 ("medium") gives 16, or 13 for monospace.
float FontSizeForKeyword(std::uint8_t keyword, bool monospace) {
    // Monospace keeps its own steps (measured in Chromium), not 13/16 of the others.
    static constexpr float kSizes[] = {9, 10, 13, 16, 18, 24, 32, 48};
    static constexpr float kMonospaceSizes[] = {9, 10, 12, 13, 16, 20, 26, 39};
    const int i = std::clamp<int>(keyword, 1, 8) - 1;
    return monospace ? kMonospaceSizes[i] : kSizes[i];
}

// A keyword size is simply recomputed from the table for the style's family. A relative size is
// rescaled only when it is not absolute and this style is monospace while the parent is not, or
// the other way round. For example, under a 16px serif parent, "monospace" with 1em gives 16 ×
// 13/16 = 13.
void AdjustFontSizeForFamily(ComputedStyle& s, const ComputedStyle& parent) {
    bool mono = IsMonospace(s);
    if (s.fontSizeKeyword != 0) {
        s.fontSize = FontSizeForKeyword(s.fontSizeKeyword, mono);
        return;
    }
    bool parentMono = IsMonospace(parent);
    if (s.fontSizeAbsolute || mono == parentMono) return;
    s.fontSize = mono ? s.fontSize * kMonospaceScale : s.fontSize / kMonospaceScale;
}

// Returns false only for a name that is not a shorthand here. For a known shorthand it returns
// true even when the value is invalid, and then appends nothing. The caller can thus tell an
// unknown property from a dropped declaration. Longhands are built in a separate list, so a
// failure partway through, as in flex-flow, leaves no partial output in `out`.
bool ExpandShorthand(std::wstring_view name, Value v, Out& out) {
    static constexpr const wchar_t* kMargin[4] = {L"margin-top", L"margin-right", L"margin-bottom", L"margin-left"};
    static constexpr const wchar_t* kPadding[4] = {L"padding-top", L"padding-right", L"padding-bottom", L"padding-left"};
    static constexpr const wchar_t* kInset[4] = {L"top", L"right", L"bottom", L"left"};
    static constexpr const wchar_t* kWidths[4] = {L"border-top-width", L"border-right-width", L"border-bottom-width", L"border-left-width"};
    static constexpr const wchar_t* kStyles[4] = {L"border-top-style", L"border-right-style", L"border-bottom-style", L"border-left-style"};
    static constexpr const wchar_t* kColors[4] = {L"border-top-color", L"border-right-color", L"border-bottom-color", L"border-left-color"};
    static constexpr const wchar_t* kRadii[4] = {L"border-top-left-radius", L"border-top-right-radius",
                                                 L"border-bottom-right-radius", L"border-bottom-left-radius"};
    static constexpr const wchar_t* kSides[4] = {L"top", L"right", L"bottom", L"left"};

    // A CSS-wide keyword sets every longhand of the shorthand.
    auto wide = Single(v);
    // The keyword must be the whole value; "inherit red" is not a CSS-wide value.
    bool cssWide = wide && (wide->isIdent(L"inherit") || wide->isIdent(L"initial") || wide->isIdent(L"unset"));
    Out expanded;
    bool known = true, ok = false;
    if (name == L"margin") ok = FourSides(v, kMargin, expanded);
    else if (name == L"padding") ok = FourSides(v, kPadding, expanded);
    else if (name == L"inset") ok = FourSides(v, kInset, expanded);
    else if (name == L"border-width") ok = FourSides(v, kWidths, expanded);
    else if (name == L"border-style") ok = FourSides(v, kStyles, expanded);
    else if (name == L"border-color") ok = FourSides(v, kColors, expanded);
    else if (name == L"border-radius") {
        // Elliptical radii (a / b) keep the horizontal ones.
        auto parts = SplitComponents(v);
        // Finds the last slash; every value before it goes through FourSides. So "10px 20px / 5px"
        // gives top-left 10px, top-right 20px, bottom-right 10px and bottom-left 20px, and the
        // vertical radii are dropped.
        std::size_t slash = parts.size();
        for (std::size_t i = 0; i < parts.size(); ++i)
            if (parts[i].head().isDelim(L'/')) slash = i;
        // The cut is a token count from the start of v, worked out from where the slash component
        // begins inside v.
        ok = FourSides(Value(v.data(), slash < parts.size() ? static_cast<std::size_t>(parts[slash].begin - v.data()) : v.size()),
                       kRadii, expanded);
    } else if (name == L"border") {
        // One width, style and colour set is applied to all four sides, with omitted parts reset
        // to initial.
        std::vector<Token> w, s, c;
        ok = BorderParts(v, w, s, c);
        if (ok)
            for (int side = 0; side < 4; ++side) {
                Emit(expanded, kWidths[side], w);
                Emit(expanded, kStyles[side], s);
                Emit(expanded, kColors[side], c);
            }
    } else if (name.starts_with(L"border-") && std::find_if(std::begin(kSides), std::end(kSides), [&](const wchar_t* s) {
                   return name == std::wstring(L"border-") + s;
               }) != std::end(kSides)) {
        // The side is the name after its seven-character "border-" prefix, for example "top" from
        // "border-top".
        std::wstring side(name.substr(7));
        std::vector<Token> w, s, c;
        ok = BorderParts(v, w, s, c);
        if (ok) {
            expanded.emplace_back(IndexOf(L"border-" + side + L"-width"), std::move(w));
            expanded.emplace_back(IndexOf(L"border-" + side + L"-style"), std::move(s));
            expanded.emplace_back(IndexOf(L"border-" + side + L"-color"), std::move(c));
        }
    } else if (name == L"font") ok = ExpandFont(v, expanded);
    else if (name == L"background") ok = ExpandBackground(v, expanded);
    else if (name == L"flex") ok = ExpandFlex(v, expanded);
    else if (name == L"flex-flow") {
        // Each of the one or two parts must be a direction or a wrap keyword; each is emitted to
        // the longhand whose table accepts it.
        auto parts = SplitComponents(v);
        ok = !parts.empty() && parts.size() <= 2;
        for (const Component& p : parts) {
            if (Keyword(p, kFlexDirection)) Emit(expanded, L"flex-direction", TokensOf(p));
            else if (Keyword(p, kFlexWrap)) Emit(expanded, L"flex-wrap", TokensOf(p));
            else ok = false;
        }
    } else if (name == L"gap" || name == L"grid-gap") {
        // One value sets both gaps; with two, the first is the row gap and the second the column
        // gap.
        auto parts = SplitComponents(v);
        ok = !parts.empty() && parts.size() <= 2;
        if (ok) {
            Emit(expanded, L"row-gap", TokensOf(parts[0]));
            Emit(expanded, L"column-gap", TokensOf(parts.back()));
        }
    } else if (name == L"overflow") ok = ExpandPair(v, L"overflow-x", L"overflow-y", expanded);
    else if (name == L"list-style") {
        // Type and position keywords are kept, and url images are accepted but not emitted.
        // Anything else makes the value fail. "none" matches the type table, so it sets
        // list-style-type to none.
        auto parts = SplitComponents(v);
        ok = !parts.empty() && parts.size() <= 3;
        std::vector<Token> type = InitialTokens(), position = InitialTokens();
        for (const Component& p : parts) {
            if (Keyword(p, kListStyleType)) type = TokensOf(p);
            else if (Keyword(p, kListStylePosition)) position = TokensOf(p);
            else if (!(p.type() == TokenType::Url || p.isFunction(L"url"))) ok = false;  // images: not drawn
        }
        if (ok) {
            Emit(expanded, L"list-style-type", std::move(type));
            Emit(expanded, L"list-style-position", std::move(position));
        }
    } else if (name == L"text-decoration") {
        // A colour other than "none" sets the decoration colour, and style words are skipped. All
        // other components are gathered as the line value and checked later by
        // text-decoration-line. So "underline red wavy" gives line "underline" and colour red.
        auto parts = SplitComponents(v);
        std::vector<Token> line = InitialTokens(), color = InitialTokens();
        std::vector<Token> lines;
        ok = !parts.empty();
        for (const Component& p : parts) {
            if (IsColor(p) && !p.isIdent(L"none")) color = TokensOf(p);
            else if (p.isIdent(L"solid") || p.isIdent(L"dashed") || p.isIdent(L"dotted") || p.isIdent(L"double") || p.isIdent(L"wavy")) continue;
            else {
                if (!lines.empty()) lines.push_back(WhitespaceToken());
                lines.insert(lines.end(), p.begin, p.end);
            }
        }
        if (!lines.empty()) line = std::move(lines);
        if (ok) {
            Emit(expanded, L"text-decoration-line", std::move(line));
            Emit(expanded, L"text-decoration-color", std::move(color));
        }
    } else if (name == L"place-items") ok = ExpandPair(v, L"align-items", L"justify-items", expanded);
    else if (name == L"place-self") ok = ExpandPair(v, L"align-self", L"justify-self", expanded);
    else if (name == L"grid-row" || name == L"grid-column" || name == L"grid-area") ok = ExpandGridPlacement(name, v, expanded);
    else if (name == L"grid-template" || name == L"grid") ok = ExpandGridTemplate(name == L"grid", v, expanded);
    else if (name == L"place-content") ok = ExpandPair(v, L"align-content", L"justify-content", expanded);
    else if (name == L"word-wrap" || name == L"overflow-wrap") ok = true;  // wrapping breaks long words anyway
    else known = false;
    if (!known) return false;
    if (cssWide) {
        // The longhands come from expanding a value every shorthand accepts... which none
        // does for all, so ask the table instead.
        for (int index : ShorthandLonghands(name)) out.emplace_back(index, TokensOf(*wide));
        return true;
    }
    // Only a fully successful expansion is copied out; an invalid value adds nothing.
    if (ok) out.insert(out.end(), expanded.begin(), expanded.end());
    return true;
}

std::wstring ResolveUrl(std::wstring_view base, std::wstring_view url) {
    // url("") names no resource at all (CSS Values), not the sheet itself.
    if (url.empty()) return L"about:invalid";
    return support::ResolveUrl(base, url);
}

}  // namespace pellium::css

namespace pellium::css {

// Looks up the longhand's row and runs its printer. A name that is not a longhand, shorthands
// included, gives an empty string.
std::wstring ComputedValueText(const ComputedStyle& s, std::wstring_view property) {
    const int index = FindLonghand(property);
    return index < 0 ? std::wstring() : Longhands()[static_cast<std::size_t>(index)].text(s);
}

}  // namespace pellium::css
