// The computed style of one element: what layout and paint read.
//
// Units: every length is in CSS pixels at zoom 1 (the view scales by its zoom).
// em, rem, vw, vh and calc() are already resolved to pixels; only percentages
// stay, because they refer to the containing block that layout knows. A
// `Length` therefore carries both parts: `px + percent% of the basis`.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace pellium::dom {
class Element;
}

namespace pellium::css {

// Straight (not premultiplied) alpha; a == 0 is transparent.
struct Color {
    std::uint8_t r = 0, g = 0, b = 0, a = 0;
    constexpr bool transparent() const { return a == 0; }
    friend constexpr bool operator==(const Color&, const Color&) = default;
};

constexpr Color kTransparent{};
constexpr Color kBlack{0, 0, 0, 255};
constexpr Color kWhite{255, 255, 255, 255};

struct Length {
    enum class Kind : std::uint8_t { Value, Auto, None };  // None: max-width/max-height without a limit
    Kind kind = Kind::Value;
    float px = 0;       // pixels
    float percent = 0;  // percent of the basis layout supplies (containing block width, height, ...)

    static constexpr Length Px(float v) { return {Kind::Value, v, 0}; }
    static constexpr Length Percent(float p) { return {Kind::Value, 0, p}; }
    static constexpr Length Auto() { return {Kind::Auto, 0, 0}; }
    static constexpr Length NoLimit() { return {Kind::None, 0, 0}; }
    bool isAuto() const { return kind == Kind::Auto; }
    bool isNone() const { return kind == Kind::None; }
    bool hasPercent() const { return kind == Kind::Value && percent != 0; }
    // Auto and None resolve to `fallback`.
    float resolve(float basis, float fallback = 0) const {
        return kind == Kind::Value ? px + percent * basis / 100.0f : fallback;
    }
    friend bool operator==(const Length&, const Length&) = default;
};

enum class Display : std::uint8_t {
    None, Block, Inline, InlineBlock, Flex, InlineFlex, Grid, InlineGrid, ListItem,
    Table, InlineTable, TableRowGroup, TableHeaderGroup, TableFooterGroup, TableRow, TableCell,
    TableCaption, TableColumn, TableColumnGroup
};
enum class Position : std::uint8_t { Static, Relative, Absolute, Fixed, Sticky };
enum class Float : std::uint8_t { None, Left, Right };
enum class Clear : std::uint8_t { None, Left, Right, Both };
enum class BoxSizing : std::uint8_t { ContentBox, BorderBox };
enum class Overflow : std::uint8_t { Visible, Hidden, Auto, Scroll };
enum class Visibility : std::uint8_t { Visible, Hidden, Collapse };
enum class BorderStyle : std::uint8_t { None, Hidden, Solid, Dashed, Dotted, Double, Groove, Ridge, Inset, Outset };
enum class FontStyle : std::uint8_t { Normal, Italic, Oblique };
enum class TextAlign : std::uint8_t { Left, Right, Center, Justify };
enum class WhiteSpace : std::uint8_t { Normal, NoWrap, Pre, PreWrap, PreLine };
enum class TextTransform : std::uint8_t { None, Uppercase, Lowercase, Capitalize };
enum class VerticalAlign : std::uint8_t { Baseline, Middle, Top, Bottom, TextTop, TextBottom, Sub, Super, Length };
enum class ListStyleType : std::uint8_t { None, Disc, Circle, Square, Decimal, LowerAlpha, UpperAlpha, LowerRoman, UpperRoman };
enum class ListStylePosition : std::uint8_t { Outside, Inside };
enum class FlexDirection : std::uint8_t { Row, RowReverse, Column, ColumnReverse };
enum class FlexWrap : std::uint8_t { NoWrap, Wrap, WrapReverse };
// One enum for justify-content, align-items, align-self and align-content; Auto only for align-self.
enum class FlexAlign : std::uint8_t {
    Auto, Normal, FlexStart, FlexEnd, Center, Stretch, Baseline, SpaceBetween, SpaceAround, SpaceEvenly
};
enum class Cursor : std::uint8_t { Auto, Default, Pointer, Text, Move, NotAllowed, Wait, Crosshair };
enum class BackgroundRepeat : std::uint8_t { Repeat, RepeatX, RepeatY, NoRepeat };
enum class BorderCollapse : std::uint8_t { Separate, Collapse };
enum class TextOverflow : std::uint8_t { Clip, Ellipsis };

// Grids. A breadth is one end of a track's sizing function.
enum class GridBreadthKind : std::uint8_t { Length, Flex, Auto, MinContent, MaxContent };
struct GridBreadth {
    GridBreadthKind kind = GridBreadthKind::Auto;
    Length length;  // when Length (percent of the grid's content box)
    float flex = 0;  // fr, when Flex
    friend bool operator==(const GridBreadth&, const GridBreadth&) = default;
};
// minmax(min, max); a single size is both ends (a flexible one: auto, then the fr). fit-content(limit)
// is minmax(auto, max-content) held to the limit.
struct GridTrackSize {
    GridBreadth min, max;
    bool fitContent = false;
    Length fitLimit;
    friend bool operator==(const GridTrackSize&, const GridTrackSize&) = default;
};
// One track, or repeat(): `repeat` times the sizes (0: auto-fill, -1: auto-fit). Kept unexpanded,
// so repeat(100000, 1fr) costs one entry until layout.
struct GridTrackEntry {
    int repeat = 1;
    std::vector<GridTrackSize> sizes;
    friend bool operator==(const GridTrackEntry&, const GridTrackEntry&) = default;
};
// A grid-row/column-start/end value: auto, a line number, span n, or an area's name.
struct GridLine {
    enum class Kind : std::uint8_t { Auto, Line, Span, Name };
    Kind kind = Kind::Auto;
    int n = 0;
    std::wstring name;
    friend bool operator==(const GridLine&, const GridLine&) = default;
};
// A named area of grid-template-areas, in 0-based lines.
struct GridArea {
    std::wstring name;
    int rowStart = 0, rowEnd = 0, columnStart = 0, columnEnd = 0;
    friend bool operator==(const GridArea&, const GridArea&) = default;
};
struct GridAreas {
    int rows = 0, columns = 0;
    std::vector<std::wstring> strings;  // as written, for getComputedStyle
    std::vector<GridArea> areas;
    friend bool operator==(const GridAreas&, const GridAreas&) = default;
};

// text-decoration-line bits.
enum TextDecorationLine : std::uint8_t { kDecorationNone = 0, kUnderline = 1, kOverline = 2, kLineThrough = 4 };

struct GradientStop {
    Color color;
    float position = -1;  // 0..1 along the line; -1 where the sheet left it to be spread evenly
    friend bool operator==(const GradientStop&, const GradientStop&) = default;
};

// background-image: none, one url() or one linear-gradient().
struct BackgroundImage {
    enum class Kind : std::uint8_t { None, Url, LinearGradient };
    Kind kind = Kind::None;
    std::wstring url;             // resolved against the sheet's address when it came from a linked sheet
    float angleDeg = 180;         // CSS angle: 0 points up, 90 right, 180 (the default) down
    std::vector<GradientStop> stops;
    friend bool operator==(const BackgroundImage&, const BackgroundImage&) = default;
};

// Sides in CSS order: top, right, bottom, left.
enum Side : int { kTop = 0, kRight = 1, kBottom = 2, kLeft = 3 };
// Corners: top-left, top-right, bottom-right, bottom-left.
enum Corner : int { kTopLeft = 0, kTopRight = 1, kBottomRight = 2, kBottomLeft = 3 };

struct ComputedStyle {
    const dom::Element* element = nullptr;  // the node this style belongs to (nullptr for a text run's anonymous parent)

    // Box generation and positioning.
    Display display = Display::Inline;
    Position position = Position::Static;
    Float floating = Float::None;
    Clear clear = Clear::None;
    std::array<Length, 4> inset{Length::Auto(), Length::Auto(), Length::Auto(), Length::Auto()};  // top right bottom left
    // An absolutely positioned box that was inline before blockification: where it stands in a line.
    bool inlineBeforeBlockify = false;
    bool zIndexAuto = true;
    int zIndex = 0;

    // Box model.
    BoxSizing boxSizing = BoxSizing::ContentBox;
    Length width = Length::Auto(), height = Length::Auto();
    Length minWidth = Length::Auto(), minHeight = Length::Auto();  // auto behaves as 0 outside flex items
    Length maxWidth = Length::NoLimit(), maxHeight = Length::NoLimit();
    std::array<Length, 4> margin{};   // may be auto
    std::array<Length, 4> padding{};  // never auto
    std::array<float, 4> borderWidth{};  // px; 0 where the style is none or hidden
    std::array<BorderStyle, 4> borderStyle{};
    std::array<Color, 4> borderColor{kBlack, kBlack, kBlack, kBlack};  // currentColor already resolved
    std::array<Length, 4> borderRadius{};  // circular radii; percent of the border box width
    Overflow overflowX = Overflow::Visible, overflowY = Overflow::Visible;
    Visibility visibility = Visibility::Visible;
    float opacity = 1;

    // Backgrounds.
    Color backgroundColor = kTransparent;
    BackgroundImage backgroundImage;
    BackgroundRepeat backgroundRepeat = BackgroundRepeat::Repeat;
    std::array<Length, 2> backgroundPosition{};  // x, y; percent of (box - image)
    std::array<Length, 2> backgroundSize{Length::Auto(), Length::Auto()};
    enum class BackgroundFit : std::uint8_t { None, Cover, Contain } backgroundFit = BackgroundFit::None;

    // Text and fonts (inherited ones marked).
    Color color = kBlack;                                  // inherited
    std::vector<std::wstring> fontFamily{L"Times New Roman"};  // inherited; generic names kept as written (serif, sans-serif, monospace)
    float fontSize = 16;                                   // inherited; px
    // Where the size came from, for the smaller default size of monospace: a keyword
    // (1..8 for xx-small..xxx-large, 0 for none) or, when true, an absolute length
    // somewhere up the chain; sizes of neither kind are relative to a keyword's.
    std::uint8_t fontSizeKeyword = 4;                      // inherited
    bool fontSizeAbsolute = false;                         // inherited
    int fontWeight = 400;                                  // inherited; 100..900
    FontStyle fontStyle = FontStyle::Normal;               // inherited
    // line-height: normal (lineHeightNormal), otherwise px already resolved from numbers and ems.
    bool lineHeightNormal = true;                          // inherited
    float lineHeight = 0;                                  // inherited; px when !lineHeightNormal
    float lineHeightFactor = 0;                            // inherited; > 0 when given as a number, which
                                                           // children apply to their own font size
    TextAlign textAlign = TextAlign::Left;                 // inherited
    WhiteSpace whiteSpace = WhiteSpace::Normal;            // inherited
    TextTransform textTransform = TextTransform::None;     // inherited
    float letterSpacing = 0;                               // inherited; px
    float wordSpacing = 0;                                 // inherited; px
    Length textIndent{};                                   // inherited
    std::uint8_t textDecoration = kDecorationNone;         // not inherited, but painted across descendants' text
    Color textDecorationColor = kBlack;                    // currentColor resolved
    TextOverflow textOverflow = TextOverflow::Clip;
    VerticalAlign verticalAlign = VerticalAlign::Baseline;
    float verticalAlignPx = 0;                             // when verticalAlign == Length: raise by this many px
    ListStyleType listStyleType = ListStyleType::Disc;     // inherited
    ListStylePosition listStylePosition = ListStylePosition::Outside;  // inherited
    Cursor cursor = Cursor::Auto;                          // inherited

    // Flex containers and items.
    FlexDirection flexDirection = FlexDirection::Row;
    FlexWrap flexWrap = FlexWrap::NoWrap;
    FlexAlign justifyContent = FlexAlign::Normal;
    FlexAlign alignItems = FlexAlign::Normal;     // normal acts as stretch
    FlexAlign alignSelf = FlexAlign::Auto;
    FlexAlign alignContent = FlexAlign::Normal;
    float rowGap = 0, columnGap = 0;              // px (percent gaps resolved against nothing: 0)
    float flexGrow = 0, flexShrink = 1;
    Length flexBasis = Length::Auto();
    int order = 0;

    // Grid containers and items.
    std::vector<GridTrackEntry> gridTemplateColumns, gridTemplateRows;  // empty: none
    std::vector<GridTrackSize> gridAutoColumns{GridTrackSize{}}, gridAutoRows{GridTrackSize{}};
    GridAreas gridTemplateAreas;
    bool gridAutoFlowColumn = false, gridAutoFlowDense = false;
    std::array<GridLine, 4> gridPlacement{};  // row-start, column-start, row-end, column-end
    FlexAlign justifyItems = FlexAlign::Normal;
    FlexAlign justifySelf = FlexAlign::Auto;

    // Tables.
    BorderCollapse borderCollapse = BorderCollapse::Separate;  // inherited
    float borderSpacing = 0, borderSpacingV = 0;               // inherited; px, between columns and between rows

    // SVG elements: the painting properties (fill, stroke, ...) the cascade chose, as
    // (name, CSS text) in cascade order, the last one winning; the SVG renderer resolves them.
    std::vector<std::pair<std::wstring, std::wstring>> svgProperties;

    // Line height in px for a font of `ascentPlusDescent` px (what normal resolves to).
    float usedLineHeight(float normalPx) const { return lineHeightNormal ? normalPx : lineHeight; }
    bool isPositioned() const { return position != Position::Static; }
    bool establishesStackingContext() const {
        return (isPositioned() && !zIndexAuto) || opacity < 1 || position == Position::Fixed;
    }
};

}  // namespace pellium::css
