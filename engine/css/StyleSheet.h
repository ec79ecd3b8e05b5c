// A parsed style sheet: style rules with their declarations, @media groups
// kept as conditions on the rules inside them.
#pragma once

#include "engine/css/Selector.h"
#include "engine/css/Style.h"
#include "engine/css/Tokenizer.h"

#include <string>
#include <string_view>
#include <vector>

namespace pellium::css {

struct Declaration {
    std::wstring name;          // lower-cased; custom properties (--x) keep their case
    std::vector<Token> value;   // component values, surrounding whitespace and !important removed
    bool important = false;
};

// One media query of a list: [not|only] type? and (feature: value)...
struct MediaQuery {
    struct Feature {
        std::wstring name;   // min-width, max-width, width, min-height, ..., orientation, prefers-color-scheme
        std::vector<Token> value;
    };
    bool negated = false;
    bool knownType = true;   // all, screen; print and unknown types never match
    std::vector<Feature> features;
    bool unknown = false;    // something the engine does not understand: matches nothing
};

struct MediaCondition {
    std::vector<MediaQuery> queries;  // any one matching is enough; an empty list matches
    std::wstring text;                // the prelude as written, for dumps
    bool matches(const Viewport& viewport) const;
};

struct StyleRule {
    SelectorList selectors;
    std::vector<Declaration> declarations;
    std::vector<int> media;  // indexes into StyleSheet::media, all of which must match
};

class StyleSheet {
public:
    std::vector<StyleRule> rules;
    std::vector<MediaCondition> media;
    std::wstring baseUrl;

    // One line per rule: `selectors { name: value [!important]; ... }`, for tests.
    std::wstring dump() const;
};

// The declarations of a style attribute or a rule's block.
std::vector<Declaration> ParseDeclarationList(std::wstring_view text);
std::vector<Declaration> ParseDeclarationList(const std::vector<Token>& tokens, std::size_t begin, std::size_t end);

// Canonical text of tokens: idents, numbers with %g, strings quoted, whitespace as one space.
std::wstring SerializeTokens(const std::vector<Token>& tokens, std::size_t begin = 0, std::size_t end = std::wstring::npos);

// Deeper nesting than this is skipped as a whole, without recursion.
constexpr int kMaxNesting = 32;

}  // namespace pellium::css
