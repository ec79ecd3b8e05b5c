// Component values and the value grammars properties share: lengths with
// calc(), colours, keywords. Used by the cascade to compute each property.
#pragma once

#include "engine/css/ComputedStyle.h"
#include "engine/css/Style.h"
#include "engine/css/Tokenizer.h"

#include <optional>
#include <span>
#include <vector>

namespace pellium::css {

// One component value: a token, or a function / block with everything to its closer.
struct Component {
    const Token* begin = nullptr;
    const Token* end = nullptr;
    const Token& head() const { return *begin; }
    TokenType type() const { return begin->type; }
    bool isIdent(std::wstring_view name) const { return begin->isIdent(name); }
    bool isFunction(std::wstring_view name) const {
        return begin->type == TokenType::Function && EqualsIgnoringAsciiCase(begin->value, name);
    }
    // A function's or block's contents, without the closer.
    std::span<const Token> inside() const;
};

// Top-level components of `value`, whitespace dropped.
std::vector<Component> SplitComponents(std::span<const Token> value);
// Components split further at top-level commas.
std::vector<std::vector<Component>> SplitCommas(std::span<const Token> value);

// What relative units resolve against.
struct UnitContext {
    float fontSize = 16;       // em (for font-size itself: the parent's)
    float rootFontSize = 16;   // rem
    Viewport viewport;
};

enum LengthFlags : unsigned {
    kAllowAuto = 1, kAllowNone = 2, kAllowPercent = 4, kNonNegative = 8, kAllowUnitless = 16,
};

std::optional<Length> ParseLength(const Component& c, const UnitContext& units, unsigned flags);
std::optional<float> ParseNumber(const Component& c);
// Angles in degrees (deg, turn, rad, grad).
std::optional<float> ParseAngle(const Component& c);
// `currentColor` gives `current`.
std::optional<Color> ParseColor(const Component& c, Color current);

}  // namespace pellium::css
