// The properties the engine computes: one table of longhands (name, inherited,
// how to compute a value, how to copy it for inherit/initial) and the
// shorthands that expand into them.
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
    bool inherited;
    // Parses `value` and stores it; false (and `style` untouched) when the value is invalid.
    bool (*apply)(ComputedStyle& style, const ValueContext& context, std::span<const Token> value);
    void (*copy)(ComputedStyle& to, const ComputedStyle& from);
};

std::span<const Longhand> Longhands();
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

// An address against a base: absolute ones stand, others are joined to the base's folder or origin.
std::wstring ResolveUrl(std::wstring_view base, std::wstring_view url);

}  // namespace pellium::css
