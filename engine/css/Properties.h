// The properties the engine computes: one row per longhand (name, initial value,
// inherited or not, how a value parses, how it is copied for inherit/initial, how
// getComputedStyle prints it, which shorthands set it), and the shorthands' own
// expansion. README.md says how to add a property.
#pragma once

#include "engine/css/ComputedStyle.h"
#include "engine/css/Values.h"

#include <span>
#include <string>
#include <vector>

namespace pellium::css {

// What computing one longhand needs beside its tokens.
struct ValueContext {
    UnitContext units;
    const ComputedStyle& parent;
    std::wstring_view baseUrl;  // of the sheet the declaration came from
};

struct Longhand {
    const wchar_t* name;
    const wchar_t* initial;  // CSS text; the initial style is built by applying it
    bool inherited;
    // Parses `value` and stores it; false (and `style` untouched) when the value is invalid.
    bool (*apply)(ComputedStyle& style, const ValueContext& context, std::span<const Token> value);
    void (*copy)(ComputedStyle& to, const ComputedStyle& from);
    // The computed value as getComputedStyle prints it.
    std::wstring (*text)(const ComputedStyle& style);
    const wchar_t* shorthands;  // the shorthands that set it, separated by spaces
};

std::span<const Longhand> Longhands();
// The style of the initial values: every row's `initial` applied in row order.
const ComputedStyle& InitialStyle();
// An anonymous box's style (and any style with nothing of its own): the inherited
// properties of `parent`, every other one initial.
ComputedStyle InheritedStyle(const ComputedStyle& parent);

// Index into Longhands(), or -1.
int FindLonghand(std::wstring_view name);
// Indexes that must be computed before the others, in this order (font-size, font-family, color,
// line-height).
extern const int kFontSizeIndex;
extern const int kColorIndex;

// px of a font-size keyword (1..8 for xx-small..xxx-large); monospace text is
// smaller by default (medium 13 px instead of 16), as browsers make it.
float FontSizeForKeyword(std::uint8_t keyword, bool monospace);
// After font-size and font-family: gives monospace its smaller default size when the
// size is a keyword or follows one through ems or percentages, never an absolute length.
void AdjustFontSizeForFamily(ComputedStyle& s, const ComputedStyle& parent);

// Expands a shorthand into longhand values; false when `name` is not a
// shorthand. A shorthand whose value is invalid expands to nothing.
bool ExpandShorthand(std::wstring_view name, std::span<const Token> value,
                     std::vector<std::pair<int, std::vector<Token>>>& out);

// The longhands a shorthand sets (empty for a name that is no shorthand).
std::vector<int> ShorthandLonghands(std::wstring_view name);

// A url() of a sheet at `base`: the engine's one resolver, except that url("") is no resource.
std::wstring ResolveUrl(std::wstring_view base, std::wstring_view url);

}  // namespace pellium::css
