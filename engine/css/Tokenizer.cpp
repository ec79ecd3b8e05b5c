// The CSS Syntax tokenization algorithm, state by state ("consume a token" and
// the algorithms it calls), over UTF-16 text.
#include "engine/css/Tokenizer.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace pellium::css {

namespace {

// Turns CSS text into a flat vector of tokens, each carrying its kind, its start and end offsets
// in the text it was given, and a decoded value, number, delimiter or hash flag. PreprocessCss
// first folds CR, CRLF and form feed into \n and replaces NUL and lone surrogates with U+FFFD, so
// the Tokenizer can treat NUL as end of input and only \n, \t and space as whitespace. TokenizeCss
// runs one Tokenizer, whose run loop calls consumeToken until EndOfFile. consumeToken skips
// comments, dispatches on the first character and hands off to the consume helpers, which all
// advance the shared position pos_. NumberText and DumpToken turn tokens back into text for dumps
// and tests.
constexpr wchar_t kReplacement = 0xFFFD;
constexpr wchar_t kEof = 0;  // NUL never survives preprocessing, so it can stand for the end

bool IsDigit(wchar_t c) { return c >= L'0' && c <= L'9'; }
bool IsHexDigit(wchar_t c) { return IsDigit(c) || (c >= L'a' && c <= L'f') || (c >= L'A' && c <= L'F'); }
bool IsLetter(wchar_t c) { return (c >= L'a' && c <= L'z') || (c >= L'A' && c <= L'Z'); }
bool IsNonAscii(wchar_t c) { return c >= 0x80; }
bool IsIdentStart(wchar_t c) { return IsLetter(c) || IsNonAscii(c) || c == L'_'; }
bool IsIdentChar(wchar_t c) { return IsIdentStart(c) || IsDigit(c) || c == L'-'; }
bool IsWhitespace(wchar_t c) { return c == L'\n' || c == L'\t' || c == L' '; }
bool IsNonPrintable(wchar_t c) { return (c <= 0x08) || c == 0x0B || (c >= 0x0E && c <= 0x1F) || c == 0x7F; }
// Only called on characters IsHexDigit accepted; anything else falls into the upper-case branch,
// e.g. 'F' gives 15.
int HexValue(wchar_t c) {
    if (IsDigit(c)) return c - L'0';
    if (c >= L'a' && c <= L'f') return c - L'a' + 10;
    return c - L'A' + 10;
}

// Zero, values above U+10FFFF and surrogate values become U+FFFD. Larger code points are split
// into a surrogate pair: 0x1F600 minus 0x10000 is 0xF600, giving 0xD800 + 0x3D = 0xD83D and 0xDC00
// + 0x200 = 0xDE00.
void AppendCodePoint(std::wstring& out, unsigned cp) {
    if (cp == 0 || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) cp = kReplacement;
    if (cp >= 0x10000) {
        cp -= 0x10000;
        out += static_cast<wchar_t>(0xD800 + (cp >> 10));
        out += static_cast<wchar_t>(0xDC00 + (cp & 0x3FF));
    } else {
        out += static_cast<wchar_t>(cp);
    }
}

// Holds a view of the text and one read position; each instance tokenizes once, through run().
class Tokenizer {
public:
    explicit Tokenizer(std::wstring_view text) : s_(text) {}

    // The EndOfFile token is kept as the last element, so consumers can stop on it instead of
    // checking the size.
    std::vector<Token> run() {
        std::vector<Token> out;
        for (;;) {
            Token t = consumeToken();
            bool eof = t.type == TokenType::EndOfFile;
            out.push_back(std::move(t));
            if (eof) break;
        }
        return out;
    }

private:
    // Reads past the end return kEof, so lookahead of up to three characters needs no bounds
    // checks.
    wchar_t at(std::size_t i) const { return i < s_.size() ? s_[i] : kEof; }
    wchar_t peek(std::size_t k = 0) const { return at(pos_ + k); }
    bool atEnd() const { return pos_ >= s_.size(); }

    // "two code points are a valid escape"
    // A backslash at the very end is still an escape (of U+FFFD).
    static bool validEscape(wchar_t a, wchar_t b) { return a == L'\\' && b != L'\n'; }
    // k offsets from pos_, so callers can test an escape that starts after a character they have
    // not consumed yet.
    bool startsValidEscape(std::size_t k = 0) const { return validEscape(peek(k), peek(k + 1)); }
    // "three code points would start an ident sequence"
    bool wouldStartIdent(std::size_t k = 0) const {
        // "-x", "--x" and "-\\41" start idents, which lets custom properties like --main through;
        // "-1" and "- " do not.
        wchar_t a = peek(k), b = peek(k + 1), c = peek(k + 2);
        if (a == L'-') return IsIdentStart(b) || b == L'-' || validEscape(b, c);
        if (IsIdentStart(a)) return true;
        if (a == L'\\') return validEscape(a, b);
        return false;
    }
    // "three code points would start a number"
    bool wouldStartNumber(std::size_t k = 0) const {
        // "+5", "-.5" and ".5" start numbers; "+." and "." alone do not.
        wchar_t a = peek(k), b = peek(k + 1), c = peek(k + 2);
        if (a == L'+' || a == L'-') return IsDigit(b) || (b == L'.' && IsDigit(c));
        if (a == L'.') return IsDigit(b);
        return IsDigit(a);
    }

    // end is taken from pos_, so this must be called after the token's characters are consumed.
    Token make(TokenType type, std::size_t start) const {
        Token t;
        t.type = type;
        t.start = start;
        t.end = pos_;
        return t;
    }

    // "consume a token"
    Token consumeToken() {
        consumeComments();
        std::size_t start = pos_;
        if (atEnd()) return make(TokenType::EndOfFile, start);
        // c is consumed here; several branches below step pos_ back so the helper they call sees c
        // again.
        wchar_t c = s_[pos_++];
        if (IsWhitespace(c)) {
            while (IsWhitespace(peek())) ++pos_;
            return make(TokenType::Whitespace, start);
        }
        switch (c) {
            case L'"':
            case L'\'':
                return consumeString(c, start);
            case L'#':
                // "#fff" gives a Hash with value "fff" and hashId true; "#123" gives hashId false
                // because a digit cannot start an ident; a lone "#" is a Delim.
                if (IsIdentChar(peek()) || startsValidEscape()) {
                    bool id = wouldStartIdent();
                    Token t;
                    t.value = consumeIdentSequence();
                    t.type = TokenType::Hash;
                    t.hashId = id;
                    t.start = start;
                    t.end = pos_;
                    return t;
                }
                return delim(c, start);
            case L'(': return make(TokenType::LeftParen, start);
            case L')': return make(TokenType::RightParen, start);
            case L'+':
            case L'.':
                // The comma expression steps back first so wouldStartNumber sees the sign or dot
                // itself; on failure ++pos_ restores it, so "+a" yields Delim('+') and then the
                // ident.
                if (--pos_, wouldStartNumber()) return consumeNumeric(start);
                ++pos_;
                return delim(c, start);
            case L',': return make(TokenType::Comma, start);
            case L'-':
                // The order matters: "-5" is a number, "-->" is CDC, "-foo" and "--x" are idents,
                // and anything else is Delim('-').
                --pos_;
                if (wouldStartNumber()) return consumeNumeric(start);
                if (peek(1) == L'-' && peek(2) == L'>') {
                    pos_ += 3;
                    return make(TokenType::CDC, start);
                }
                if (wouldStartIdent()) return consumeIdentLike(start);
                ++pos_;
                return delim(c, start);
            case L':': return make(TokenType::Colon, start);
            case L';': return make(TokenType::Semicolon, start);
            case L'<':
                if (peek() == L'!' && peek(1) == L'-' && peek(2) == L'-') {
                    pos_ += 3;
                    return make(TokenType::CDO, start);
                }
                return delim(c, start);
            case L'@':
                if (wouldStartIdent()) {
                    Token t;
                    t.value = consumeIdentSequence();
                    t.type = TokenType::AtKeyword;
                    t.start = start;
                    t.end = pos_;
                    return t;
                }
                return delim(c, start);
            case L'[': return make(TokenType::LeftBracket, start);
            case L'\\':
                // A backslash before a newline stays a Delim; otherwise it is stepped back over so
                // "\\31 a" is read as an ident through the escape.
                if (validEscape(c, peek())) {
                    --pos_;
                    return consumeIdentLike(start);
                }
                return delim(c, start);  // parse error
            case L']': return make(TokenType::RightBracket, start);
            case L'{': return make(TokenType::LeftBrace, start);
            case L'}': return make(TokenType::RightBrace, start);
            default: break;
        }
        // The switch handles only punctuation, so digits and ident starts reach here; every other
        // character becomes a one-character Delim.
        if (IsDigit(c)) {
            --pos_;
            return consumeNumeric(start);
        }
        if (IsIdentStart(c)) {
            --pos_;
            return consumeIdentLike(start);
        }
        return delim(c, start);
    }

    Token delim(wchar_t c, std::size_t start) const {
        Token t = make(TokenType::Delim, start);
        t.delim = c;
        return t;
    }

    // "consume comments": an unterminated comment runs to the end.
    void consumeComments() {
        while (peek() == L'/' && peek(1) == L'*') {
            std::size_t close = s_.find(L"*/", pos_ + 2);
            pos_ = close == std::wstring_view::npos ? s_.size() : close + 2;
        }
    }

    // "consume an escaped code point" (the backslash already consumed)
    void consumeEscape(std::wstring& out) {
        // A backslash at the very end of the text decodes to U+FFFD.
        if (atEnd()) {
            out += kReplacement;
            return;
        }
        wchar_t c = s_[pos_++];
        if (IsHexDigit(c)) {
            unsigned cp = static_cast<unsigned>(HexValue(c));
            // Up to six hex digits in all, and one whitespace after them is absorbed: "\\41 B"
            // decodes to "AB". "\\0" decodes to U+FFFD through AppendCodePoint.
            for (int n = 1; n < 6 && IsHexDigit(peek()); ++n) cp = cp * 16 + static_cast<unsigned>(HexValue(s_[pos_++]));
            if (IsWhitespace(peek())) ++pos_;
            AppendCodePoint(out, cp);
            return;
        }
        // A non-hex character after the backslash is taken literally, so "\\." gives ".".
        out += c;
    }

    // "consume an ident sequence"
    std::wstring consumeIdentSequence() {
        std::wstring out;
        for (;;) {
            wchar_t c = peek();
            if (IsIdentChar(c) && !atEnd()) {
                out += c;
                ++pos_;
            } else if (startsValidEscape()) {
                ++pos_;
                consumeEscape(out);
            } else {
                return out;
            }
        }
    }

    // "consume a number"
    void consumeNumber(Token& t) {
        // begin includes the sign so strtod sees it; plusSign keeps a leading '+' that the numeric
        // value loses.
        std::size_t begin = pos_;
        t.integer = true;
        t.plusSign = peek() == L'+';
        if (peek() == L'+' || peek() == L'-') ++pos_;
        while (IsDigit(peek())) ++pos_;
        // A dot counts only when a digit follows, so "1." leaves the dot for the next token.
        if (peek() == L'.' && IsDigit(peek(1))) {
            t.integer = false;
            pos_ += 2;
            while (IsDigit(peek())) ++pos_;
        }
        wchar_t e = peek();
        // The exponent needs digits after it: "1e3" becomes 1000 and non-integer, but in "1em" the
        // 'e' is left to become the unit.
        if ((e == L'e' || e == L'E') &&
            (IsDigit(peek(1)) || ((peek(1) == L'+' || peek(1) == L'-') && IsDigit(peek(2))))) {
            t.integer = false;
            pos_ += IsDigit(peek(1)) ? 1 : 2;
            while (IsDigit(peek())) ++pos_;
        }
        // The text is ASCII digits, signs, dot and e: narrowing it is exact.
        std::string narrow(s_.begin() + static_cast<std::ptrdiff_t>(begin), s_.begin() + static_cast<std::ptrdiff_t>(pos_));
        double v = std::strtod(narrow.c_str(), nullptr);
        // strtod overflows "1e999" to infinity, which this turns into 3.4e38.
        if (!std::isfinite(v)) v = v > 0 ? 3.4e38 : -3.4e38;  // huge exponents clamp instead of turning into inf
        t.number = v;
    }

    // "consume a numeric token"
    Token consumeNumeric(std::size_t start) {
        Token t;
        consumeNumber(t);
        // The unit is checked before '%': "10px" gives Dimension with value "px", "10%" gives
        // Percentage, and "10" gives Number.
        if (wouldStartIdent()) {
            t.type = TokenType::Dimension;
            t.value = consumeIdentSequence();
        } else if (peek() == L'%') {
            ++pos_;
            t.type = TokenType::Percentage;
        } else {
            t.type = TokenType::Number;
        }
        t.start = start;
        t.end = pos_;
        return t;
    }

    // "consume an ident-like token"
    Token consumeIdentLike(std::size_t start) {
        Token t;
        t.value = consumeIdentSequence();
        // "url" matches in any ASCII case; the lookahead below only peeks, so pos_ stays just past
        // the '('.
        if (EqualsIgnoringAsciiCase(t.value, L"url") && peek() == L'(') {
            ++pos_;
            std::size_t k = 0;
            while (IsWhitespace(peek(k)) && IsWhitespace(peek(k + 1))) ++k;
            // q is the first non-whitespace character: url(  "a") becomes a Function token whose
            // whitespace and string are tokenized next, while url(a.png) goes to consumeUrl.
            wchar_t q = IsWhitespace(peek(k)) ? peek(k + 1) : peek(k);
            if (q == L'"' || q == L'\'') {
                t.type = TokenType::Function;  // url("...") stays a function with a string argument
            } else {
                return consumeUrl(start);
            }
        } else if (peek() == L'(') {
            ++pos_;
            t.type = TokenType::Function;
        } else {
            t.type = TokenType::Ident;
        }
        t.start = start;
        t.end = pos_;
        return t;
    }

    // "consume a string token"
    Token consumeString(wchar_t quote, std::size_t start) {
        Token t;
        t.type = TokenType::String;
        for (;;) {
            // A string cut off by the end of the text stays a String token holding what was read.
            if (atEnd()) break;  // parse error, but the string stands
            wchar_t c = s_[pos_++];
            if (c == quote) break;
            // An unescaped newline turns the token into BadString with an empty value and leaves
            // the newline to become whitespace.
            if (c == L'\n') {
                --pos_;  // the newline is not part of the bad string
                t.type = TokenType::BadString;
                t.value.clear();
                break;
            }
            if (c == L'\\') {
                // A backslash at the end adds nothing, and a backslash before a newline joins the
                // lines without adding a character.
                if (atEnd()) continue;
                if (peek() == L'\n') {
                    ++pos_;
                    continue;
                }
                consumeEscape(t.value);
                continue;
            }
            t.value += c;
        }
        t.start = start;
        t.end = pos_;
        return t;
    }

    // "consume a url token"
    Token consumeUrl(std::size_t start) {
        Token t;
        t.type = TokenType::Url;
        while (IsWhitespace(peek())) ++pos_;
        for (;;) {
            if (atEnd()) break;
            wchar_t c = s_[pos_++];
            if (c == L')') break;
            // Whitespace may appear only before the closing ')' or the end, so "url(a )" is a Url
            // but "url(a b)" is a BadUrl.
            if (IsWhitespace(c)) {
                while (IsWhitespace(peek())) ++pos_;
                if (peek() == L')' || atEnd()) {
                    if (!atEnd()) ++pos_;
                    break;
                }
                return badUrl(start);
            }
            // Quotes, '(' and non-printable characters make the whole url bad.
            if (c == L'"' || c == L'\'' || c == L'(' || IsNonPrintable(c)) {
                return badUrl(start);
            }
            if (c == L'\\') {
                if (validEscape(c, peek())) {
                    consumeEscape(t.value);
                    continue;
                }
                return badUrl(start);
            }
            t.value += c;
        }
        t.start = start;
        t.end = pos_;
        return t;
    }

    // "consume the remnants of a bad url"
    Token badUrl(std::size_t start) {
        // Skips up to and including the next ')'. Escapes are consumed so "\\)" does not end the
        // bad url. The resulting token has no value.
        while (!atEnd()) {
            wchar_t c = s_[pos_++];
            if (c == L')') break;
            if (c == L'\\' && !atEnd()) {
                std::wstring ignored;
                consumeEscape(ignored);
            }
        }
        return make(TokenType::BadUrl, start);
    }

    // Only a view: the text must outlive the Tokenizer, and token offsets index into it.
    std::wstring_view s_;
    std::size_t pos_ = 0;
};

}  // namespace

// Only A to Z change; non-ASCII letters are kept as written.
std::wstring AsciiLower(std::wstring_view text) {
    std::wstring out(text);
    for (wchar_t& c : out)
        if (c >= L'A' && c <= L'Z') c = static_cast<wchar_t>(c + 32);
    return out;
}

// The size check comes first, so strings of different lengths never match; only ASCII letters are
// folded.
bool EqualsIgnoringAsciiCase(std::wstring_view a, std::wstring_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        wchar_t x = a[i], y = b[i];
        if (x >= L'A' && x <= L'Z') x = static_cast<wchar_t>(x + 32);
        if (y >= L'A' && y <= L'Z') y = static_cast<wchar_t>(y + 32);
        if (x != y) return false;
    }
    return true;
}

bool Token::isIdent(std::wstring_view name) const {
    return type == TokenType::Ident && EqualsIgnoringAsciiCase(value, name);
}

// "\r\n" becomes one "\n", so the result can be shorter than the input, and token offsets then
// index this copy, not the original text.
std::wstring PreprocessCss(std::wstring_view text) {
    std::wstring out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        wchar_t c = text[i];
        if (c == L'\r') {
            if (i + 1 < text.size() && text[i + 1] == L'\n') ++i;
            out += L'\n';
        } else if (c == L'\f') {
            out += L'\n';
        } else if (c == 0) {
            out += kReplacement;
        } else if (c >= 0xD800 && c <= 0xDBFF) {
            // A high surrogate is kept only together with a following low surrogate; a lone high
            // or low one becomes U+FFFD.
            if (i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF) {
                out += c;
                out += text[++i];
            } else {
                out += kReplacement;
            }
        } else if (c >= 0xDC00 && c <= 0xDFFF) {
            out += kReplacement;
        } else {
            out += c;
        }
    }
    return out;
}

// Does not preprocess; pass PreprocessCss output so that NUL only means the end of input.
std::vector<Token> TokenizeCss(std::wstring_view text) { return Tokenizer(text).run(); }

std::wstring NumberText(double v) {
    char buf[48];
    // %g keeps six significant digits: 0.5 gives "0.5" and 1234567 gives "1.23457e+06".
    std::snprintf(buf, sizeof buf, "%g", v);
    return std::wstring(buf, buf + std::char_traits<char>::length(buf));
}

// Prints one token in a compact form for tests, e.g. "NUMBER(5 int)" for an integer, or
// "DIMENSION(10 px)".
std::wstring DumpToken(const Token& t) {
    auto num = NumberText;
    switch (t.type) {
        case TokenType::Ident: return L"IDENT(" + t.value + L")";
        case TokenType::Function: return L"FUNCTION(" + t.value + L")";
        case TokenType::AtKeyword: return L"AT(" + t.value + L")";
        case TokenType::Hash: return std::wstring(t.hashId ? L"HASH-ID(" : L"HASH(") + t.value + L")";
        case TokenType::String: return L"STRING(" + t.value + L")";
        case TokenType::BadString: return L"BAD-STRING";
        case TokenType::Url: return L"URL(" + t.value + L")";
        case TokenType::BadUrl: return L"BAD-URL";
        case TokenType::Delim: return std::wstring(L"DELIM(") + t.delim + L")";
        case TokenType::Number: return L"NUMBER(" + num(t.number) + (t.integer ? L" int)" : L")");
        case TokenType::Percentage: return L"PERCENT(" + num(t.number) + L")";
        case TokenType::Dimension: return L"DIMENSION(" + num(t.number) + L" " + t.value + L")";
        case TokenType::Whitespace: return L"WS";
        case TokenType::CDO: return L"CDO";
        case TokenType::CDC: return L"CDC";
        case TokenType::Colon: return L":";
        case TokenType::Semicolon: return L";";
        case TokenType::Comma: return L",";
        case TokenType::LeftBracket: return L"[";
        case TokenType::RightBracket: return L"]";
        case TokenType::LeftParen: return L"(";
        case TokenType::RightParen: return L")";
        case TokenType::LeftBrace: return L"{";
        case TokenType::RightBrace: return L"}";
        case TokenType::EndOfFile: return L"EOF";
    }
    // Reached only for a type value that none of the cases above names.
    return L"?";
}

}  // namespace pellium::css
