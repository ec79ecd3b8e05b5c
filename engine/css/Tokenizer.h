// The tokenizer of the CSS Syntax rules: text in, tokens out, never fails.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace pellium::css {

enum class TokenType : unsigned char {
    Ident, Function, AtKeyword, Hash, String, BadString, Url, BadUrl, Delim,
    Number, Percentage, Dimension, Whitespace, CDO, CDC, Colon, Semicolon, Comma,
    LeftBracket, RightBracket, LeftParen, RightParen, LeftBrace, RightBrace, EndOfFile
};

struct Token {
    TokenType type = TokenType::EndOfFile;
    std::wstring value;   // ident/function/at-keyword/hash name, string/url text, dimension unit
    double number = 0;    // number, percentage, dimension
    bool integer = false; // number written without a fraction or exponent
    bool plusSign = false; // number written with a leading `+` (An+B tells `n+1` from `n 1`)
    bool hashId = false;  // a hash that would be a valid identifier (an id selector)
    wchar_t delim = 0;    // Delim
    std::size_t start = 0, end = 0;  // source range in the preprocessed text

    bool is(TokenType t) const { return type == t; }
    bool isDelim(wchar_t c) const { return type == TokenType::Delim && delim == c; }
    // Ident (or the name of a function / at-keyword) compared ASCII case-insensitively.
    bool isIdent(std::wstring_view name) const;
};

// CR, CR LF and FF become LF; NUL and lone surrogates become U+FFFD.
std::wstring PreprocessCss(std::wstring_view text);

// Every token of `text` (already preprocessed), ending with one EndOfFile token.
std::vector<Token> TokenizeCss(std::wstring_view text);

// One line per token, for tests: `IDENT(a)`, `DIMENSION(12 px)`, `DELIM(+)`, ...
std::wstring DumpToken(const Token& token);

// A number as dumps and serializations write it (%g, independent of the locale).
std::wstring NumberText(double value);

// ASCII lower-casing, which CSS keywords use.
std::wstring AsciiLower(std::wstring_view text);
bool EqualsIgnoringAsciiCase(std::wstring_view a, std::wstring_view b);

}  // namespace pellium::css
