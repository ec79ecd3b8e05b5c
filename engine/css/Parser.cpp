// The CSS Syntax parsing algorithms over a flat token list: "consume a list of
// rules", "consume an at-rule", "consume a qualified rule" and "consume a list
// of declarations". Whatever fails to parse is dropped up to the next point
// where the rules say parsing resumes, so the rest of the sheet survives.
#include "engine/css/StyleSheet.h"
#include "engine/css/ParserSupport.h"

#include <cstdio>

namespace pellium::css {

namespace {

// Function counts as an opener because its arguments run up to the matching `)`.
bool IsOpener(TokenType t) {
    return t == TokenType::LeftParen || t == TokenType::Function || t == TokenType::LeftBracket ||
           t == TokenType::LeftBrace;
}

// Function and LeftParen both close with `)`, which the default branch covers.
TokenType CloserOf(TokenType t) {
    switch (t) {
        case TokenType::LeftBracket: return TokenType::RightBracket;
        case TokenType::LeftBrace: return TokenType::RightBrace;
        default: return TokenType::RightParen;
    }
}

// Works on index ranges into one shared token vector, so the tokens and the sheet must outlive the
// parser. mediaStack_ holds indices into sheet_.media for the @media blocks that enclose the
// current position.
class SheetParser {
public:
    SheetParser(const std::vector<Token>& tokens, StyleSheet& sheet) : t_(tokens), sheet_(sheet) {}

    // "consume a list of rules"
    void ruleList(std::size_t i, std::size_t end, bool topLevel, int depth) {
        while (i < end) {
            const Token& tok = t_[i];
            switch (tok.type) {
                case TokenType::Whitespace: ++i; break;
                case TokenType::EndOfFile: return;
                // Inside an @media block these tokens are not skipped; they begin a qualified rule
                // like any other token.
                case TokenType::CDO:
                case TokenType::CDC:
                    if (topLevel) {
                        ++i;
                        break;
                    }
                    i = qualifiedRule(i, end);
                    break;
                case TokenType::AtKeyword: i = atRule(i, end, depth); break;
                default: i = qualifiedRule(i, end); break;
            }
        }
    }

private:
    struct Block {
        std::size_t begin, end;  // contents, without the braces
    };

    // Past the `{...}` starting at `i`; fills the contents' range.
    std::size_t block(std::size_t i, std::size_t end, Block& out) {
        // When no `}` closes the block, for example in a sheet cut off mid-rule, the contents run
        // up to `after`, the end of the range or the EndOfFile token.
        std::size_t after = SkipComponentValue(t_, i, end);
        bool closed = after > i + 1 && t_[after - 1].type == TokenType::RightBrace;
        out = {i + 1, closed ? after - 1 : after};
        return after;
    }

    // "consume an at-rule": only @media is kept; the rest is skipped whole.
    std::size_t atRule(std::size_t i, std::size_t end, int depth) {
        // Post-increment, so the prelude starts just after the at-keyword.
        const Token& at = t_[i++];
        std::size_t preludeBegin = i;
        while (i < end) {
            TokenType ty = t_[i].type;
            // A statement at-rule such as @import or @charset ends here and is dropped.
            if (ty == TokenType::Semicolon) return i + 1;
            if (ty == TokenType::EndOfFile) return i;
            if (ty == TokenType::LeftBrace) {
                Block b{};
                std::size_t after = block(i, end, b);
                // Blocks of every other at-rule, and @media nested kMaxNesting deep or more, are
                // skipped with their contents. The name is compared case-insensitively.
                if (EqualsIgnoringAsciiCase(at.value, L"media") && depth < kMaxNesting) {
                    sheet_.media.push_back(parseMedia(preludeBegin, i));
                    // The index is pushed before the contents are parsed, so each rule inside
                    // copies it. For `@media a { @media b { p {} } }` the rule for p gets media
                    // [0, 1], and the pop restores the outer stack.
                    mediaStack_.push_back(static_cast<int>(sheet_.media.size() - 1));
                    ruleList(b.begin, b.end, false, depth + 1);
                    mediaStack_.pop_back();
                }
                return after;
            }
            // Skips whole component values, so a `{` inside parentheses or brackets in the prelude
            // does not end it.
            i = SkipComponentValue(t_, i, end);
        }
        return i;
    }

    // "consume a qualified rule": a prelude that never reaches `{` is dropped.
    std::size_t qualifiedRule(std::size_t i, std::size_t end) {
        std::size_t preludeBegin = i;
        while (i < end && t_[i].type != TokenType::EndOfFile) {
            if (t_[i].type == TokenType::LeftBrace) {
                Block b{};
                std::size_t after = block(i, end, b);
                // An invalid selector drops the whole rule with its declarations, but `after`
                // still moves parsing past its block.
                auto selectors = SelectorList::parse(t_, preludeBegin, i);
                if (selectors) {
                    StyleRule rule;
                    rule.selectors = std::move(*selectors);
                    rule.declarations = ParseDeclarationList(t_, b.begin, b.end);
                    rule.media = mediaStack_;
                    sheet_.rules.push_back(std::move(rule));
                }
                return after;
            }
            i = SkipComponentValue(t_, i, end);
        }
        // The prelude reached the end or EndOfFile without a `{`, so it is dropped.
        return i;
    }

    MediaCondition parseMedia(std::size_t begin, std::size_t end) {
        MediaCondition cond;
        // The trimmed prelude text is what dump prints after "@media".
        cond.text = SerializeTokens(t_, SkipWhitespace(t_, begin, end), TrimWhitespaceEnd(t_, begin, end));
        std::size_t i = SkipWhitespace(t_, begin, end);
        if (i >= end) return cond;  // `@media {` applies everywhere
        MediaQuery q;
        // `any` records whether the current query has seen a media type or feature yet. `not` and
        // `only` are accepted only before one, and `and` only after one.
        bool any = false;
        while (i < end) {
            const Token& tok = t_[i];
            if (tok.type == TokenType::Whitespace) {
                ++i;
            } else if (tok.type == TokenType::Comma) {
                cond.queries.push_back(std::move(q));
                q = MediaQuery{};
                any = false;
                ++i;
            } else if (tok.isIdent(L"not") && !any) {
                q.negated = true;
                ++i;
            } else if (tok.isIdent(L"only") && !any) {
                ++i;
            } else if (tok.isIdent(L"and") && any) {
                ++i;
            } else if (tok.type == TokenType::Ident && !any) {
                // Only `all` and `screen` count as known types. For `print`, knownType is false,
                // so the query can match only when negated.
                q.knownType = tok.isIdent(L"all") || tok.isIdent(L"screen");
                any = true;
                ++i;
            } else if (tok.type == TokenType::LeftParen) {
                std::size_t after = SkipComponentValue(t_, i, end);
                // inEnd excludes the closing `)`; when the parenthesis is unclosed, the contents
                // run to `after`.
                std::size_t inEnd = after > i + 1 && t_[after - 1].type == TokenType::RightParen ? after - 1 : after;
                std::size_t k = SkipWhitespace(t_, i + 1, inEnd);
                MediaQuery::Feature f;
                if (k < inEnd && t_[k].type == TokenType::Ident) {
                    f.name = AsciiLower(t_[k].value);
                    k = SkipWhitespace(t_, k + 1, inEnd);
                    if (k < inEnd && t_[k].type == TokenType::Colon) {
                        k = SkipWhitespace(t_, k + 1, inEnd);
                        f.value.assign(t_.begin() + static_cast<std::ptrdiff_t>(k),
                                       t_.begin() + static_cast<std::ptrdiff_t>(TrimWhitespaceEnd(t_, k, inEnd)));
                    } else if (k < inEnd) {
                        // A name followed by anything other than a colon, as in `(width > 600px)`,
                        // makes the whole query unknown.
                        q.unknown = true;  // range syntax and the like
                    }
                    // A bare feature such as `(hover)` is kept with an empty value.
                    q.features.push_back(std::move(f));
                } else {
                    q.unknown = true;
                }
                any = true;
                i = after;
            } else {
                // Any other token, such as a number or a second media type without `and`, marks
                // the query unknown.
                q.unknown = true;
                i = SkipComponentValue(t_, i, end);
            }
        }
        cond.queries.push_back(std::move(q));
        return cond;
    }

    const std::vector<Token>& t_;
    StyleSheet& sheet_;
    // Indices into sheet_.media, outermost first; each rule stores a copy.
    std::vector<int> mediaStack_;
};

// A media feature's length in px; em and rem are the initial 16 px, as media queries use.
bool MediaLength(const std::vector<Token>& v, float& px) {
    // Only a single token is accepted: a unitless 0, or a px, em or rem dimension. Other units
    // such as vw make the feature fail. For example, `40em` gives 40 × 16 = 640px.
    if (v.size() != 1) return false;
    const Token& t = v[0];
    if (t.type == TokenType::Number && t.number == 0) {
        px = 0;
        return true;
    }
    if (t.type != TokenType::Dimension) return false;
    std::wstring unit = AsciiLower(t.value);
    float n = static_cast<float>(t.number);
    if (unit == L"px") px = n;
    else if (unit == L"em" || unit == L"rem") px = n * 16;
    else return false;
    return true;
}

bool FeatureMatches(const MediaQuery::Feature& f, const Viewport& vp) {
    const std::wstring& n = f.name;
    if (n == L"orientation") {
        if (f.value.size() != 1) return false;
        // A square viewport counts as portrait.
        bool portrait = vp.height >= vp.width;
        return f.value[0].isIdent(portrait ? L"portrait" : L"landscape");
    }
    // These two features have fixed answers: a light colour scheme and no request for reduced
    // motion.
    if (n == L"prefers-color-scheme") return f.value.size() == 1 && f.value[0].isIdent(L"light");
    if (n == L"prefers-reduced-motion") return f.value.size() == 1 && f.value[0].isIdent(L"no-preference");
    // These match whatever their value, even `(hover: none)`.
    if (n == L"color" || n == L"hover" || n == L"pointer") return true;  // a colour screen with a mouse
    float px = 0;
    if (!MediaLength(f.value, px)) return false;
    if (n == L"min-width") return vp.width >= px;
    if (n == L"max-width") return vp.width <= px;
    // Exact float comparison, so `(width: 800px)` matches only a viewport exactly 800px wide.
    if (n == L"width") return vp.width == px;
    if (n == L"min-height") return vp.height >= px;
    if (n == L"max-height") return vp.height <= px;
    if (n == L"height") return vp.height == px;
    // Unlisted feature names never match.
    return false;
}

}  // namespace

// Returns the index just past one component value. A stack of expected closers keeps nested `(`,
// `[` and `{` paired, and closers that do not match the innermost opener are stepped over. The
// result is never past `end`, and it is greater than `i` unless `i` is at `end` or on EndOfFile;
// an unclosed block stops there.
std::size_t SkipComponentValue(const std::vector<Token>& t, std::size_t i, std::size_t end) {
    if (i >= end) return end;
    if (t[i].type == TokenType::EndOfFile) return i;
    if (!IsOpener(t[i].type)) return i + 1;
    std::vector<TokenType> closers{CloserOf(t[i].type)};
    ++i;
    while (i < end && t[i].type != TokenType::EndOfFile) {
        TokenType ty = t[i].type;
        if (IsOpener(ty)) {
            closers.push_back(CloserOf(ty));
        } else if (ty == closers.back()) {
            closers.pop_back();
            if (closers.empty()) return i + 1;
        }
        ++i;
    }
    return i;
}

bool MediaCondition::matches(const Viewport& vp) const {
    // No queries means a prelude of only whitespace, which matches every viewport. Otherwise the
    // comma-separated queries are ORed.
    if (queries.empty()) return true;
    for (const MediaQuery& q : queries) {
        // An unknown query is skipped whether or not it is negated.
        if (q.unknown) continue;  // an unknown query is "not all", even when negated
        bool m = q.knownType;
        // The media type and every feature must hold; `not` then flips the result.
        for (const auto& f : q.features) m = m && FeatureMatches(f, vp);
        if (m != q.negated) return true;
    }
    return false;
}

std::vector<Declaration> ParseDeclarationList(const std::vector<Token>& t, std::size_t i, std::size_t end) {
    std::vector<Declaration> out;
    while (i < end) {
        TokenType ty = t[i].type;
        if (ty == TokenType::EndOfFile) break;
        if (ty == TokenType::Whitespace || ty == TokenType::Semicolon) {
            ++i;
            continue;
        }
        // Up to the next `;` outside any block: one declaration, or junk to skip.
        std::size_t start = i;
        // Stepping by component values means a `;` inside a function or block does not split the
        // declaration.
        while (i < end && t[i].type != TokenType::Semicolon && t[i].type != TokenType::EndOfFile)
            i = SkipComponentValue(t, i, end);
        // `ty` is the type of the declaration's first token; only an identifier can start a
        // declaration.
        if (ty != TokenType::Ident) continue;  // at-rules and junk inside a block are dropped
        std::size_t k = SkipWhitespace(t, start + 1, i);
        if (k >= i || t[k].type != TokenType::Colon) continue;
        Declaration d;
        // Custom properties keep their case, and other names are lowercased: `COLOR` becomes
        // `color`, but `--Main` stays as written.
        d.name = t[start].value.starts_with(L"--") ? t[start].value : AsciiLower(t[start].value);
        std::size_t vb = SkipWhitespace(t, k + 1, i);
        std::size_t ve = TrimWhitespaceEnd(t, vb, i);
        // For `red ! important`, the trailing `important`, the `!` and the whitespace before each
        // are trimmed, leaving the value `red` with important set.
        if (ve > vb && t[ve - 1].isIdent(L"important")) {
            std::size_t bang = TrimWhitespaceEnd(t, vb, ve - 1);
            if (bang > vb && t[bang - 1].isDelim(L'!')) {
                d.important = true;
                ve = TrimWhitespaceEnd(t, vb, bang - 1);
            }
        }
        // The value may be empty, as in `color: ;`.
        d.value.assign(t.begin() + static_cast<std::ptrdiff_t>(vb), t.begin() + static_cast<std::ptrdiff_t>(ve));
        out.push_back(std::move(d));
    }
    return out;
}

// Preprocesses and tokenizes loose declaration text that has no selector or braces around it.
std::vector<Declaration> ParseDeclarationList(std::wstring_view text) {
    std::wstring pre = PreprocessCss(text);
    std::vector<Token> tokens = TokenizeCss(pre);
    return ParseDeclarationList(tokens, 0, tokens.size());
}

std::shared_ptr<const StyleSheet> parseStyleSheet(std::wstring_view text, std::wstring_view baseUrl) {
    auto sheet = std::make_shared<StyleSheet>();
    sheet->baseUrl = baseUrl;
    std::wstring pre = PreprocessCss(text);
    std::vector<Token> tokens = TokenizeCss(pre);
    // Starts at top level (so CDO and CDC are skipped) with nesting depth 0.
    SheetParser(tokens, *sheet).ruleList(0, tokens.size(), true, 0);
    return sheet;
}

// Not an exact round trip: strings are always written in double quotes without escaping, bad
// tokens become placeholders, and numbers go through NumberText. An `end` past the vector is
// clamped.
std::wstring SerializeTokens(const std::vector<Token>& t, std::size_t begin, std::size_t end) {
    if (end > t.size()) end = t.size();
    std::wstring out;
    for (std::size_t i = begin; i < end; ++i) {
        const Token& k = t[i];
        switch (k.type) {
            case TokenType::Ident: out += k.value; break;
            case TokenType::Function: out += k.value + L"("; break;
            case TokenType::AtKeyword: out += L"@" + k.value; break;
            case TokenType::Hash: out += L"#" + k.value; break;
            case TokenType::String: out += L"\"" + k.value + L"\""; break;
            case TokenType::BadString: out += L"\"<bad>"; break;
            case TokenType::Url: out += L"url(" + k.value + L")"; break;
            case TokenType::BadUrl: out += L"url(<bad>)"; break;
            case TokenType::Delim: out += k.delim; break;
            case TokenType::Number: out += NumberText(k.number); break;
            case TokenType::Percentage: out += NumberText(k.number) + L"%"; break;
            case TokenType::Dimension: out += NumberText(k.number) + k.value; break;
            case TokenType::Whitespace: out += L" "; break;
            case TokenType::CDO: out += L"<!--"; break;
            case TokenType::CDC: out += L"-->"; break;
            case TokenType::Colon: out += L":"; break;
            case TokenType::Semicolon: out += L";"; break;
            case TokenType::Comma: out += L","; break;
            case TokenType::LeftBracket: out += L"["; break;
            case TokenType::RightBracket: out += L"]"; break;
            case TokenType::LeftParen: out += L"("; break;
            case TokenType::RightParen: out += L")"; break;
            case TokenType::LeftBrace: out += L"{"; break;
            case TokenType::RightBrace: out += L"}"; break;
            case TokenType::EndOfFile: break;
        }
    }
    return out;
}

std::wstring StyleSheet::dump() const {
    std::wstring out;
    for (const StyleRule& r : rules) {
        // Each rule is printed on one line, prefixed with the text of every enclosing @media,
        // outermost first.
        for (int m : r.media) out += L"@media " + media[static_cast<std::size_t>(m)].text + L" ";
        out += r.selectors.serialize() + L" {";
        for (const Declaration& d : r.declarations) {
            out += L" " + d.name + L": " + SerializeTokens(d.value) + (d.important ? L" !important;" : L";");
        }
        out += L" }\n";
    }
    return out;
}

}  // namespace pellium::css
