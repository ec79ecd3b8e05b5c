// Lengths (with calc(), min(), max(), clamp()), numbers and angles.
#include "engine/css/Values.h"
#include "engine/css/ParserSupport.h"
#include "engine/css/StyleSheet.h"

#include <algorithm>
#include <cmath>

namespace pellium::css {

namespace {

// A calc() operand or result: a number, or a length as px + percent.
struct CalcValue {
    bool isLength = false;
    float px = 0, percent = 0, number = 0;
};

std::optional<float> AbsoluteUnit(std::wstring_view unit, float n, const UnitContext& u) {
    std::wstring lu = AsciiLower(unit);
    if (lu == L"px") return n;
    if (lu == L"em") return n * u.fontSize;
    if (lu == L"rem") return n * u.rootFontSize;
    if (lu == L"ex" || lu == L"ch") return n * u.fontSize * 0.5f;
    if (lu == L"vw") return n * u.viewport.width / 100;
    if (lu == L"vh") return n * u.viewport.height / 100;
    if (lu == L"vmin") return n * std::min(u.viewport.width, u.viewport.height) / 100;
    if (lu == L"vmax") return n * std::max(u.viewport.width, u.viewport.height) / 100;
    if (lu == L"pt") return n * 96 / 72;
    if (lu == L"pc") return n * 16;
    if (lu == L"in") return n * 96;
    if (lu == L"cm") return n * 96 / 2.54f;
    if (lu == L"mm") return n * 96 / 25.4f;
    if (lu == L"q") return n * 96 / 101.6f;
    return std::nullopt;
}

// Finite and within what layout can hold without overflow.
float Sane(float v) {
    if (!std::isfinite(v)) return 0;
    return std::clamp(v, -1e7f, 1e7f);
}

// The calc() grammar: sum = product (('+'|'-') product)*, product = value (('*'|'/') value)*.
// Nesting deeper than kMaxNesting is refused rather than recursed into.
class CalcParser {
public:
    CalcParser(std::span<const Token> t, const UnitContext& u) : t_(t), u_(u) {}

    std::optional<CalcValue> run() {
        auto v = sum(0);
        skipWs();
        if (!v || i_ != t_.size()) return std::nullopt;
        return v;
    }

    static std::optional<CalcValue> function(const Component& c, const UnitContext& u, int depth);

private:
    void skipWs() {
        while (i_ < t_.size() && t_[i_].type == TokenType::Whitespace) ++i_;
    }

    std::optional<CalcValue> sum(int depth) {
        auto left = product(depth);
        if (!left) return std::nullopt;
        for (;;) {
            std::size_t save = i_;
            bool ws = i_ < t_.size() && t_[i_].type == TokenType::Whitespace;
            skipWs();
            if (i_ >= t_.size() || !(t_[i_].isDelim(L'+') || t_[i_].isDelim(L'-'))) {
                i_ = save;
                return left;
            }
            // + and - need whitespace on both sides.
            if (!ws || i_ + 1 >= t_.size() || t_[i_ + 1].type != TokenType::Whitespace) return std::nullopt;
            bool minus = t_[i_].isDelim(L'-');
            ++i_;
            auto right = product(depth);
            if (!right || right->isLength != left->isLength) return std::nullopt;
            float s = minus ? -1.0f : 1.0f;
            left->px += s * right->px;
            left->percent += s * right->percent;
            left->number += s * right->number;
        }
    }

    std::optional<CalcValue> product(int depth) {
        skipWs();
        auto left = value(depth);
        if (!left) return std::nullopt;
        for (;;) {
            std::size_t save = i_;
            skipWs();
            if (i_ >= t_.size() || !(t_[i_].isDelim(L'*') || t_[i_].isDelim(L'/'))) {
                i_ = save;
                return left;
            }
            bool divide = t_[i_].isDelim(L'/');
            ++i_;
            skipWs();
            auto right = value(depth);
            if (!right) return std::nullopt;
            if (divide) {
                if (right->isLength || right->number == 0) return std::nullopt;  // no division by zero
                scale(*left, 1 / right->number);
            } else if (!right->isLength) {
                scale(*left, right->number);
            } else if (!left->isLength) {
                float n = left->number;
                *left = *right;
                scale(*left, n);
            } else {
                return std::nullopt;  // length * length
            }
        }
    }

    static void scale(CalcValue& v, float k) {
        v.px *= k;
        v.percent *= k;
        v.number *= k;
    }

    std::optional<CalcValue> value(int depth) {
        if (i_ >= t_.size()) return std::nullopt;
        const Token& k = t_[i_];
        CalcValue v;
        switch (k.type) {
            case TokenType::Number:
                v.number = static_cast<float>(k.number);
                ++i_;
                return v;
            case TokenType::Percentage:
                v.isLength = true;
                v.percent = static_cast<float>(k.number);
                ++i_;
                return v;
            case TokenType::Dimension: {
                auto px = AbsoluteUnit(k.value, static_cast<float>(k.number), u_);
                if (!px) return std::nullopt;
                v.isLength = true;
                v.px = *px;
                ++i_;
                return v;
            }
            case TokenType::LeftParen:
            case TokenType::Function: {
                if (depth >= kMaxNesting) return std::nullopt;
                std::size_t after = i_ + 1;
                int level = 1;
                while (after < t_.size() && level > 0) {
                    TokenType ty = t_[after].type;
                    if (ty == TokenType::LeftParen || ty == TokenType::Function) ++level;
                    else if (ty == TokenType::RightParen) --level;
                    ++after;
                }
                if (level != 0) return std::nullopt;
                Component c{&t_[i_], t_.data() + after};
                i_ = after;
                if (k.type == TokenType::LeftParen) {
                    CalcParser inner(c.inside(), u_);
                    auto r = inner.sumAt(depth + 1);
                    return r;
                }
                return function(c, u_, depth + 1);
            }
            default: return std::nullopt;
        }
    }

    std::optional<CalcValue> sumAt(int depth) {
        auto v = sum(depth);
        skipWs();
        if (!v || i_ != t_.size()) return std::nullopt;
        return v;
    }

    std::span<const Token> t_;
    const UnitContext& u_;
    std::size_t i_ = 0;
};

std::optional<CalcValue> CalcParser::function(const Component& c, const UnitContext& u, int depth) {
    if (depth > kMaxNesting) return std::nullopt;
    if (c.isFunction(L"calc")) return CalcParser(c.inside(), u).sumAt(depth);
    bool isMin = c.isFunction(L"min"), isMax = c.isFunction(L"max"), isClamp = c.isFunction(L"clamp");
    if (!isMin && !isMax && !isClamp) return std::nullopt;
    // min()/max()/clamp() compare values, which percentages of an unknown basis cannot be.
    std::vector<CalcValue> args;
    std::span<const Token> in = c.inside();
    std::size_t start = 0, level = 0;
    for (std::size_t i = 0; i <= in.size(); ++i) {
        if (i < in.size()) {
            TokenType ty = in[i].type;
            if (ty == TokenType::LeftParen || ty == TokenType::Function) ++level;
            else if (ty == TokenType::RightParen && level > 0) --level;
            if (!(ty == TokenType::Comma && level == 0)) continue;
        }
        auto v = CalcParser(in.subspan(start, i - start), u).sumAt(depth);
        if (!v || v->percent != 0) return std::nullopt;
        args.push_back(*v);
        start = i + 1;
    }
    if (args.empty() || (isClamp && args.size() != 3)) return std::nullopt;
    for (const auto& a : args)
        if (a.isLength != args[0].isLength) return std::nullopt;
    auto key = [](const CalcValue& v) { return v.isLength ? v.px : v.number; };
    CalcValue r = args[0];
    if (isClamp) {
        r = args[1];
        if (key(r) > key(args[2])) r = args[2];
        if (key(r) < key(args[0])) r = args[0];
        return r;
    }
    for (const auto& a : args)
        if (isMin ? key(a) < key(r) : key(a) > key(r)) r = a;
    return r;
}

}  // namespace

std::span<const Token> Component::inside() const {
    const Token* last = end;
    if (end - begin >= 2) {
        TokenType closer = end[-1].type;
        if (closer == TokenType::RightParen || closer == TokenType::RightBracket || closer == TokenType::RightBrace)
            --last;
    }
    return {begin + 1, static_cast<std::size_t>(std::max<std::ptrdiff_t>(0, last - begin - 1))};
}

std::vector<Component> SplitComponents(std::span<const Token> value) {
    std::vector<Component> out;
    // SkipComponentValue works on vectors; walk the span with a local copy of the rule.
    std::size_t i = 0;
    while (i < value.size()) {
        const Token& t = value[i];
        if (t.type == TokenType::Whitespace || t.type == TokenType::EndOfFile) {
            ++i;
            continue;
        }
        std::size_t after = i + 1;
        if (t.type == TokenType::Function || t.type == TokenType::LeftParen || t.type == TokenType::LeftBracket ||
            t.type == TokenType::LeftBrace) {
            std::vector<TokenType> closers;
            for (std::size_t k = i; k < value.size(); ++k) {
                TokenType ty = value[k].type;
                if (ty == TokenType::Function || ty == TokenType::LeftParen) closers.push_back(TokenType::RightParen);
                else if (ty == TokenType::LeftBracket) closers.push_back(TokenType::RightBracket);
                else if (ty == TokenType::LeftBrace) closers.push_back(TokenType::RightBrace);
                else if (!closers.empty() && ty == closers.back()) closers.pop_back();
                after = k + 1;
                if (closers.empty()) break;
            }
        }
        out.push_back({value.data() + i, value.data() + after});
        i = after;
    }
    return out;
}

std::vector<std::vector<Component>> SplitCommas(std::span<const Token> value) {
    std::vector<std::vector<Component>> out(1);
    for (const Component& c : SplitComponents(value)) {
        if (c.type() == TokenType::Comma) out.emplace_back();
        else out.back().push_back(c);
    }
    return out;
}

std::optional<Length> ParseLength(const Component& c, const UnitContext& u, unsigned flags) {
    const Token& t = c.head();
    std::optional<Length> out;
    switch (t.type) {
        case TokenType::Ident:
            if ((flags & kAllowAuto) && t.isIdent(L"auto")) return Length::Auto();
            if ((flags & kAllowNone) && t.isIdent(L"none")) return Length::NoLimit();
            return std::nullopt;
        case TokenType::Number:
            if (t.number == 0 || (flags & kAllowUnitless)) out = Length::Px(static_cast<float>(t.number));
            break;
        case TokenType::Percentage:
            if (flags & kAllowPercent) out = Length::Percent(static_cast<float>(t.number));
            break;
        case TokenType::Dimension:
            if (auto px = AbsoluteUnit(t.value, static_cast<float>(t.number), u)) out = Length::Px(*px);
            break;
        case TokenType::Function: {
            auto v = CalcParser::function(c, u, 0);
            if (!v) return std::nullopt;
            if (!v->isLength) {
                if (v->number != 0 && !(flags & kAllowUnitless)) return std::nullopt;
                v->px = v->number;
            }
            if (v->percent != 0 && !(flags & kAllowPercent)) return std::nullopt;
            Length l;
            l.px = v->px;
            l.percent = v->percent;
            // calc() clamps negative results where negatives are not allowed, instead of dropping them.
            if ((flags & kNonNegative) && l.px + l.percent < 0 && l.percent == 0) l.px = 0;
            out = l;
            break;
        }
        default: return std::nullopt;
    }
    if (!out) return std::nullopt;
    out->px = Sane(out->px);
    out->percent = Sane(out->percent);
    if ((flags & kNonNegative) && (out->px < 0 || out->percent < 0) && t.type != TokenType::Function)
        return std::nullopt;
    return out;
}

std::optional<float> ParseNumber(const Component& c) {
    const Token& t = c.head();
    if (t.type == TokenType::Number) return Sane(static_cast<float>(t.number));
    if (t.type == TokenType::Function) {
        auto v = CalcParser::function(c, UnitContext{}, 0);
        if (v && !v->isLength) return Sane(v->number);
    }
    return std::nullopt;
}

std::optional<float> ParseAngle(const Component& c) {
    const Token& t = c.head();
    if (t.type == TokenType::Number && t.number == 0) return 0.0f;
    if (t.type != TokenType::Dimension) return std::nullopt;
    float n = static_cast<float>(t.number);
    std::wstring unit = AsciiLower(t.value);
    if (unit == L"deg") return n;
    if (unit == L"turn") return n * 360;
    if (unit == L"rad") return n * 180 / 3.14159265f;
    if (unit == L"grad") return n * 0.9f;
    return std::nullopt;
}

}  // namespace pellium::css
