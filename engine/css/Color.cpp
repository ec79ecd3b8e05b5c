// Colours: names, #rgb[a], #rrggbb[aa], rgb[a](), hsl[a](), transparent, currentColor.
#include "engine/css/Values.h"

#include <algorithm>
#include <cmath>

namespace pellium::css {

namespace {

// Pairs a colour keyword with its red, green and blue packed as 0xRRGGBB, with no alpha;
// ParseColor searches the table below from first to last and stops at the first entry whose name
// matches.
struct NamedColor {
    const wchar_t* name;
    std::uint32_t rgb;
};

// The named colours of CSS Color.
constexpr NamedColor kNamedColors[] = {
    {L"aliceblue", 0xF0F8FF}, {L"antiquewhite", 0xFAEBD7}, {L"aqua", 0x00FFFF}, {L"aquamarine", 0x7FFFD4},
    {L"azure", 0xF0FFFF}, {L"beige", 0xF5F5DC}, {L"bisque", 0xFFE4C4}, {L"black", 0x000000},
    {L"blanchedalmond", 0xFFEBCD}, {L"blue", 0x0000FF}, {L"blueviolet", 0x8A2BE2}, {L"brown", 0xA52A2A},
    {L"burlywood", 0xDEB887}, {L"cadetblue", 0x5F9EA0}, {L"chartreuse", 0x7FFF00}, {L"chocolate", 0xD2691E},
    {L"coral", 0xFF7F50}, {L"cornflowerblue", 0x6495ED}, {L"cornsilk", 0xFFF8DC}, {L"crimson", 0xDC143C},
    {L"cyan", 0x00FFFF}, {L"darkblue", 0x00008B}, {L"darkcyan", 0x008B8B}, {L"darkgoldenrod", 0xB8860B},
    {L"darkgray", 0xA9A9A9}, {L"darkgreen", 0x006400}, {L"darkgrey", 0xA9A9A9}, {L"darkkhaki", 0xBDB76B},
    {L"darkmagenta", 0x8B008B}, {L"darkolivegreen", 0x556B2F}, {L"darkorange", 0xFF8C00},
    {L"darkorchid", 0x9932CC}, {L"darkred", 0x8B0000}, {L"darksalmon", 0xE9967A}, {L"darkseagreen", 0x8FBC8F},
    {L"darkslateblue", 0x483D8B}, {L"darkslategray", 0x2F4F4F}, {L"darkslategrey", 0x2F4F4F},
    {L"darkturquoise", 0x00CED1}, {L"darkviolet", 0x9400D3}, {L"deeppink", 0xFF1493},
    {L"deepskyblue", 0x00BFFF}, {L"dimgray", 0x696969}, {L"dimgrey", 0x696969}, {L"dodgerblue", 0x1E90FF},
    {L"firebrick", 0xB22222}, {L"floralwhite", 0xFFFAF0}, {L"forestgreen", 0x228B22}, {L"fuchsia", 0xFF00FF},
    {L"gainsboro", 0xDCDCDC}, {L"ghostwhite", 0xF8F8FF}, {L"gold", 0xFFD700}, {L"goldenrod", 0xDAA520},
    {L"gray", 0x808080}, {L"green", 0x008000}, {L"greenyellow", 0xADFF2F}, {L"grey", 0x808080},
    {L"honeydew", 0xF0FFF0}, {L"hotpink", 0xFF69B4}, {L"indianred", 0xCD5C5C}, {L"indigo", 0x4B0082},
    {L"ivory", 0xFFFFF0}, {L"khaki", 0xF0E68C}, {L"lavender", 0xE6E6FA}, {L"lavenderblush", 0xFFF0F5},
    {L"lawngreen", 0x7CFC00}, {L"lemonchiffon", 0xFFFACD}, {L"lightblue", 0xADD8E6}, {L"lightcoral", 0xF08080},
    {L"lightcyan", 0xE0FFFF}, {L"lightgoldenrodyellow", 0xFAFAD2}, {L"lightgray", 0xD3D3D3},
    {L"lightgreen", 0x90EE90}, {L"lightgrey", 0xD3D3D3}, {L"lightpink", 0xFFB6C1}, {L"lightsalmon", 0xFFA07A},
    {L"lightseagreen", 0x20B2AA}, {L"lightskyblue", 0x87CEFA}, {L"lightslategray", 0x778899},
    {L"lightslategrey", 0x778899}, {L"lightsteelblue", 0xB0C4DE}, {L"lightyellow", 0xFFFFE0},
    {L"lime", 0x00FF00}, {L"limegreen", 0x32CD32}, {L"linen", 0xFAF0E6}, {L"magenta", 0xFF00FF},
    {L"maroon", 0x800000}, {L"mediumaquamarine", 0x66CDAA}, {L"mediumblue", 0x0000CD},
    {L"mediumorchid", 0xBA55D3}, {L"mediumpurple", 0x9370DB}, {L"mediumseagreen", 0x3CB371},
    {L"mediumslateblue", 0x7B68EE}, {L"mediumspringgreen", 0x00FA9A}, {L"mediumturquoise", 0x48D1CC},
    {L"mediumvioletred", 0xC71585}, {L"midnightblue", 0x191970}, {L"mintcream", 0xF5FFFA},
    {L"mistyrose", 0xFFE4E1}, {L"moccasin", 0xFFE4B5}, {L"navajowhite", 0xFFDEAD}, {L"navy", 0x000080},
    {L"oldlace", 0xFDF5E6}, {L"olive", 0x808000}, {L"olivedrab", 0x6B8E23}, {L"orange", 0xFFA500},
    {L"orangered", 0xFF4500}, {L"orchid", 0xDA70D6}, {L"palegoldenrod", 0xEEE8AA}, {L"palegreen", 0x98FB98},
    {L"paleturquoise", 0xAFEEEE}, {L"palevioletred", 0xDB7093}, {L"papayawhip", 0xFFEFD5},
    {L"peachpuff", 0xFFDAB9}, {L"peru", 0xCD853F}, {L"pink", 0xFFC0CB}, {L"plum", 0xDDA0DD},
    {L"powderblue", 0xB0E0E6}, {L"purple", 0x800080}, {L"rebeccapurple", 0x663399}, {L"red", 0xFF0000},
    {L"rosybrown", 0xBC8F8F}, {L"royalblue", 0x4169E1}, {L"saddlebrown", 0x8B4513}, {L"salmon", 0xFA8072},
    {L"sandybrown", 0xF4A460}, {L"seagreen", 0x2E8B57}, {L"seashell", 0xFFF5EE}, {L"sienna", 0xA0522D},
    {L"silver", 0xC0C0C0}, {L"skyblue", 0x87CEEB}, {L"slateblue", 0x6A5ACD}, {L"slategray", 0x708090},
    {L"slategrey", 0x708090}, {L"snow", 0xFFFAFA}, {L"springgreen", 0x00FF7F}, {L"steelblue", 0x4682B4},
    {L"tan", 0xD2B48C}, {L"teal", 0x008080}, {L"thistle", 0xD8BFD8}, {L"tomato", 0xFF6347},
    {L"turquoise", 0x40E0D0}, {L"violet", 0xEE82EE}, {L"wheat", 0xF5DEB3}, {L"white", 0xFFFFFF},
    {L"whitesmoke", 0xF5F5F5}, {L"yellow", 0xFFFF00}, {L"yellowgreen", 0x9ACD32},
    // System colours pages use for form controls, as a light theme draws them.
    {L"buttonface", 0xEFEFEF}, {L"buttontext", 0x000000}, {L"buttonborder", 0x767676}, {L"canvas", 0xFFFFFF},
    {L"canvastext", 0x000000}, {L"field", 0xFFFFFF}, {L"fieldtext", 0x000000}, {L"graytext", 0x6D6D6D},
    {L"highlight", 0x3390FF}, {L"highlighttext", 0xFFFFFF}, {L"linktext", 0x0000EE}, {L"visitedtext", 0x551A8B},
};

// Each cast keeps the low eight bits of the shifted value, so 0xFF7F50 unpacks to r=255, g=127,
// b=80, and alpha defaults to opaque.
Color FromRgb(std::uint32_t rgb, std::uint8_t a = 255) {
    return {static_cast<std::uint8_t>(rgb >> 16), static_cast<std::uint8_t>(rgb >> 8), static_cast<std::uint8_t>(rgb), a};
}

// Clamps to the byte range before rounding to the nearest integer, so 300 gives 255, -4 gives 0
// and 127.5 gives 128.
std::uint8_t Channel(float v) { return static_cast<std::uint8_t>(std::lround(std::clamp(v, 0.0f, 255.0f))); }

// Parses the digits of a hash token. It only accepts lengths 3, 4, 6 and 8, read as rgb, rgba,
// rrggbb and rrggbbaa.
std::optional<Color> FromHex(std::wstring_view h) {
    auto hex = [](wchar_t c) -> int {
        if (c >= L'0' && c <= L'9') return c - L'0';
        if (c >= L'a' && c <= L'f') return c - L'a' + 10;
        if (c >= L'A' && c <= L'F') return c - L'A' + 10;
        return -1;
    };
    // Every character is checked before the length, so a string of valid length with any non-hex
    // digit is rejected, and the lambdas below never see -1.
    for (wchar_t c : h)
        if (hex(c) < 0) return std::nullopt;
    // Two digits form one byte: "7f" gives 7*16+15 = 127.
    auto two = [&](std::size_t i) { return static_cast<std::uint8_t>(hex(h[i]) * 16 + hex(h[i + 1])); };
    // A short digit is doubled by multiplying by 17: 'a' gives 10*17 = 170, the same as "aa".
    auto one = [&](std::size_t i) { return static_cast<std::uint8_t>(hex(h[i]) * 17); };
    switch (h.size()) {
        case 3: return Color{one(0), one(1), one(2), 255};
        case 4: return Color{one(0), one(1), one(2), one(3)};
        case 6: return Color{two(0), two(2), two(4), 255};
        case 8: return Color{two(0), two(2), two(4), two(6)};
        default: return std::nullopt;
    }
}

// Arguments of rgb()/hsl(): comma- or space-separated, with an optional `/ alpha`.
bool ColorArgs(std::span<const Token> inside, std::vector<Component>& args, std::optional<Component>& alpha) {
    auto parts = SplitCommas(inside);
    // A single comma part is the space-separated form. Components are collected until a '/'
    // delimiter, which must be followed by exactly one component, the alpha. "0 128 255 / 50%"
    // yields three args and alpha 50%.
    if (parts.size() == 1) {  // modern syntax: a b c [/ alpha]
        auto& p = parts[0];
        for (std::size_t i = 0; i < p.size(); ++i) {
            if (p[i].head().isDelim(L'/')) {
                // The '/' must sit second to last: a missing alpha or extra tokens after it reject
                // the whole colour.
                if (i + 2 != p.size()) return false;
                alpha = p[i + 1];
                break;
            }
            args.push_back(p[i]);
        }
        return args.size() == 3;
    }
    // The comma form takes three or four parts, each exactly one component; the fourth becomes the
    // alpha. So "1, 2" or "1 2, 3, 4" fail.
    if (parts.size() != 3 && parts.size() != 4) return false;
    for (std::size_t i = 0; i < parts.size(); ++i) {
        if (parts[i].size() != 1) return false;
        if (i < 3) args.push_back(parts[i][0]);
        else alpha = parts[i][0];
    }
    return true;
}

// No alpha argument means fully opaque. A number is clamped to 0..1 and a percentage is divided by
// 100 first, so 150% gives 1. Any other token type makes the caller reject the colour.
std::optional<float> Alpha(const std::optional<Component>& c) {
    if (!c) return 1.0f;
    const Token& t = c->head();
    if (t.type == TokenType::Number) return std::clamp(static_cast<float>(t.number), 0.0f, 1.0f);
    if (t.type == TokenType::Percentage) return std::clamp(static_cast<float>(t.number) / 100, 0.0f, 1.0f);
    return std::nullopt;
}

// Turns one hue offset into a channel level between p and q. The offset is wrapped at most once,
// which is enough because callers pass h±1/3 with h in [0,1).
float HueToRgb(float p, float q, float t) {
    if (t < 0) t += 1;
    if (t > 1) t -= 1;
    if (t < 1.0f / 6) return p + (q - p) * 6 * t;
    if (t < 1.0f / 2) return q;
    if (t < 2.0f / 3) return p + (q - p) * (2.0f / 3 - t) * 6;
    return p;
}

}  // namespace

// Hash tokens go to FromHex. Identifiers are tried as transparent, then currentcolor (which
// returns the caller's `current`), then the named table. Functions must be rgb, rgba, hsl or hsla.
// Anything else yields nullopt.
std::optional<Color> ParseColor(const Component& c, Color current) {
    const Token& t = c.head();
    if (t.type == TokenType::Hash) return FromHex(t.value);
    if (t.type == TokenType::Ident) {
        if (t.isIdent(L"transparent")) return kTransparent;
        if (t.isIdent(L"currentcolor")) return current;
        for (const NamedColor& n : kNamedColors)
            if (t.isIdent(n.name)) return FromRgb(n.rgb);
        return std::nullopt;
    }
    if (t.type != TokenType::Function) return std::nullopt;
    // rgb and rgba, like hsl and hsla, share one path: both accept either syntax and an optional
    // alpha.
    bool rgb = c.isFunction(L"rgb") || c.isFunction(L"rgba");
    bool hsl = c.isFunction(L"hsl") || c.isFunction(L"hsla");
    if (!rgb && !hsl) return std::nullopt;
    std::vector<Component> args;
    std::optional<Component> alphaArg;
    // On success ColorArgs guarantees exactly three args, so the indexing of args[0..2] below
    // stays in range.
    if (!ColorArgs(c.inside(), args, alphaArg)) return std::nullopt;
    auto alpha = Alpha(alphaArg);
    if (!alpha) return std::nullopt;
    // The alpha fraction becomes a byte: 0.5 gives 127.5, which rounds to 128.
    std::uint8_t a = Channel(*alpha * 255);
    if (rgb) {
        float ch[3];
        for (int i = 0; i < 3; ++i) {
            const Token& k = args[static_cast<std::size_t>(i)].head();
            if (k.type == TokenType::Number) ch[i] = static_cast<float>(k.number);
            else if (k.type == TokenType::Percentage) ch[i] = static_cast<float>(k.number) * 2.55f;
            else return std::nullopt;
        }
        return Color{Channel(ch[0]), Channel(ch[1]), Channel(ch[2]), a};
    }
    float h = 0;
    // The hue may be whatever ParseAngle accepts or a bare number; any other token rejects the
    // colour.
    if (auto deg = ParseAngle(args[0])) h = *deg;
    else if (args[0].type() == TokenType::Number) h = static_cast<float>(args[0].head().number);
    else return std::nullopt;
    // Saturation and lightness must both be percentages. They are clamped to 0..1 after dividing
    // by 100.
    if (args[1].type() != TokenType::Percentage || args[2].type() != TokenType::Percentage) return std::nullopt;
    float s = std::clamp(static_cast<float>(args[1].head().number) / 100, 0.0f, 1.0f);
    float l = std::clamp(static_cast<float>(args[2].head().number) / 100, 0.0f, 1.0f);
    // The double fmod maps negative hues into range: -120 becomes 240 and then 0.667.
    h = std::fmod(std::fmod(h, 360.0f) + 360.0f, 360.0f) / 360.0f;
    // For hsl(0, 100%, 50%): l is not below 0.5, so q = 0.5+1-0.5 = 1 and p = 0. Red uses t=1/3,
    // giving q and so 255. Green uses t=0, giving p and so 0. Blue uses t=-1/3, which wraps to
    // 2/3, giving p and so 0. The result is pure red.
    float q = l < 0.5f ? l * (1 + s) : l + s - l * s;
    float p = 2 * l - q;
    return Color{Channel(HueToRgb(p, q, h + 1.0f / 3) * 255), Channel(HueToRgb(p, q, h) * 255),
                 Channel(HueToRgb(p, q, h - 1.0f / 3) * 255), a};
}

}  // namespace pellium::css
