/*
 * Reads a form resource, a line-oriented text describing a tree of named components with typed
 * property values, into a FormNode tree, and holds the text-conversion helpers it uses. Parser
 * keeps one token of lookahead in current_: Advance skips blanks and comments and reads the next
 * token, and the recursive ParseObject and ParseValue consume tokens through the Expect helpers.
 * Any problem throws EFormResourceError carrying the resource name and the line of the offending
 * statement. Once the whole text is read, component names are checked for uniqueness across the
 * tree.
 */
#include "ui/FormResource.h"

#include <windows.h>

#include <cstdint>
#include <set>
#include <utility>

namespace {

// Only A to Z are folded, so letters outside ASCII compare exactly as written.
wchar_t AsciiLower(wchar_t c) { return (c >= L'A' && c <= L'Z') ? static_cast<wchar_t>(c - L'A' + L'a') : c; }

bool IsIdentStart(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_'; }
bool IsIdentChar(char c) { return IsIdentStart(c) || (c >= '0' && c <= '9'); }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }
// Returns -1 for a non-hex character, which ReadInteger uses as its loop stop.
int HexDigit(char c)
{
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Widens byte by byte, which is only meaningful for ASCII; identifiers and symbols are guaranteed
// ASCII by Advance.
std::wstring Ascii(std::string_view s) { return std::wstring(s.begin(), s.end()); }

enum class TokenKind { End, Ident, Integer, String, Symbol };

struct Token {
    TokenKind kind = TokenKind::End;
    std::string text;  // identifier, symbol, or the raw UTF-8 bytes of a string
    std::int32_t integer = 0;
    // The line where the token starts, used for statement-on-one-line checks and error messages.
    int line = 1;
};

// Objects are read recursively: a limit far beyond any real form keeps a
// damaged or hostile resource from exhausting the thread's stack.
constexpr int kMaxNesting = 100;

// current_ always holds the next unconsumed token; the constructor primes it, so the first token
// can be inspected before anything is consumed.
class Parser {
public:
    // text_ is a view, so the caller's text must outlive the parser; ParseFormResource keeps both
    // inside a single expression.
    Parser(std::string_view text, std::wstring_view resource) : text_(text), resource_(resource)
    {
        // A byte-order mark is what editors put first in UTF-8 files: not part of the text.
        if (text_.substr(0, 3) == "\xEF\xBB\xBF") pos_ = 3;
        Advance();
    }

    // Example: a file holding only comments yields End at once and fails as empty; a second
    // top-level object after the first 'end' fails as trailing text.
    FormNode ParseRoot()
    {
        if (current_.kind == TokenKind::End) Fail(current_.line, L"the resource is empty");
        FormNode root = ParseObject();
        if (current_.kind != TokenKind::End)
            Fail(current_.line, L"unexpected text after the final 'end'");
        std::set<std::wstring> names;
        CheckUniqueNames(root, names);
        return root;
    }

private:
    [[noreturn]] void Fail(int line, std::wstring_view problem) const
    {
        throw EFormResourceError(resource_, line, problem);
    }

    // The final return covers a kind value outside the enumeration.
    static std::wstring Describe(const Token& t)
    {
        switch (t.kind) {
        case TokenKind::End: return L"the end of the resource";
        case TokenKind::Ident: return L"'" + Ascii(t.text) + L"'";
        case TokenKind::Integer: return L"the number " + std::to_wstring(t.integer);
        case TokenKind::String: return L"a string";
        case TokenKind::Symbol: return L"'" + Ascii(t.text) + L"'";
        }
        return L"?";
    }

    // A "//" comment runs to the newline but leaves it unconsumed, so the next pass still counts
    // the line.
    void SkipBlanksAndComments()
    {
        while (pos_ < text_.size()) {
            const char c = text_[pos_];
            if (c == '\n') {
                ++line_;
                ++pos_;
            } else if (c == ' ' || c == '\t' || c == '\r') {
                ++pos_;
            } else if (c == '/' && pos_ + 1 < text_.size() && text_[pos_ + 1] == '/') {
                while (pos_ < text_.size() && text_[pos_] != '\n') ++pos_;
            } else {
                break;
            }
        }
    }

    // The token's line is recorded after skipping blanks, so it is the line where the token itself
    // begins.
    void Advance()
    {
        SkipBlanksAndComments();
        Token t;
        t.line = line_;
        if (pos_ >= text_.size()) {
            current_ = t;
            return;
        }
        const char c = text_[pos_];
        if (IsIdentStart(c)) {
            // Dotted names address nested properties (Font.Height, Margins.Left).
            const std::size_t start = pos_;
            while (pos_ < text_.size()) {
                if (IsIdentChar(text_[pos_])) {
                    ++pos_;
                } else if (text_[pos_] == '.' && pos_ + 1 < text_.size() && IsIdentStart(text_[pos_ + 1])) {
                    ++pos_;
                } else {
                    break;
                }
            }
            t.kind = TokenKind::Ident;
            t.text = std::string(text_.substr(start, pos_ - start));
        } else if (IsDigit(c) || c == '-' || c == '$') {
            t.kind = TokenKind::Integer;
            t.integer = ReadInteger();
        } else if (c == '\'') {
            t.kind = TokenKind::String;
            t.text = ReadString();
        } else if (c == '=' || c == ':' || c == '[' || c == ']' || c == ',') {
            t.kind = TokenKind::Symbol;
            t.text = std::string(1, c);
            ++pos_;
        } else {
            // Bytes of 0x80 and above are only allowed inside quoted strings.
            Fail(line_, static_cast<unsigned char>(c) < 0x80
                            ? L"unexpected character '" + std::wstring(1, static_cast<wchar_t>(c)) + L"'"
                            : std::wstring(L"text outside quotes must be ASCII"));
        }
        current_ = t;
    }

    // Called with pos_ on '-', '$' or a digit.
    std::int32_t ReadInteger()
    {
        bool negative = false;
        if (text_[pos_] == '-') {
            negative = true;
            ++pos_;
        }
        if (pos_ < text_.size() && text_[pos_] == '$') {
            ++pos_;
            std::uint64_t v = 0;
            int digits = 0;
            while (pos_ < text_.size() && HexDigit(text_[pos_]) >= 0) {
                v = v * 16 + static_cast<unsigned>(HexDigit(text_[pos_]));
                ++pos_;
                // A ninth digit fails before v could pass 32 bits; leading zeros count too, so
                // $000000001 is refused.
                if (++digits > 8) Fail(line_, L"hexadecimal number longer than 8 digits");
            }
            if (digits == 0) Fail(line_, L"'$' without hexadecimal digits");
            if (pos_ < text_.size() && IsIdentChar(text_[pos_])) Fail(line_, L"malformed number");
            // 8 digits are 32 bits as written: $FF00000F is a system colour, stored negative.
            const auto bits = static_cast<std::uint32_t>(v);
            // A minus on a hex number negates the 32 bits: -$1 is 0xFFFFFFFF, read as -1.
            return static_cast<std::int32_t>(negative ? 0u - bits : bits);
        }
        if (pos_ >= text_.size() || !IsDigit(text_[pos_])) Fail(line_, L"'-' without a number");
        std::int64_t v = 0;
        while (pos_ < text_.size() && IsDigit(text_[pos_])) {
            v = v * 10 + (text_[pos_] - '0');
            ++pos_;
            // The bound is 2^31 rather than 2^31-1 so that -2147483648 can still be read; the sign
            // check below then refuses +2147483648.
            if (v > 2147483648LL) Fail(line_, L"number out of range");
        }
        if (pos_ < text_.size() && IsIdentChar(text_[pos_])) Fail(line_, L"malformed number");
        if (negative) v = -v;
        if (v > 2147483647LL) Fail(line_, L"number out of range");
        return static_cast<std::int32_t>(v);
    }

    // Returns raw bytes with '' collapsed to one quote; UTF-8 decoding waits for ParseValue so
    // that errors carry the property's line.
    std::string ReadString()
    {
        std::string bytes;
        ++pos_;  // opening quote
        for (;;) {
            // Strings cannot span lines: a newline, carriage return or end of text before the
            // closing quote fails.
            if (pos_ >= text_.size() || text_[pos_] == '\n' || text_[pos_] == '\r')
                Fail(line_, L"unterminated string");
            const char c = text_[pos_++];
            if (c == '\'') {
                if (pos_ < text_.size() && text_[pos_] == '\'') {
                    bytes += '\'';
                    ++pos_;
                    continue;
                }
                return bytes;
            }
            bytes += c;
        }
    }

    // Keywords are matched case-insensitively, so OBJECT and End are accepted.
    bool IsKeyword(const char* word) const
    {
        return current_.kind == TokenKind::Ident &&
               FormNamesEqual(Ascii(current_.text), Ascii(std::string_view(word)));
    }

    bool IsSymbol(char s) const { return current_.kind == TokenKind::Symbol && current_.text[0] == s; }

    void ExpectSymbol(char s, const wchar_t* what)
    {
        if (!IsSymbol(s)) Fail(current_.line, std::wstring(L"expected ") + what + L", found " + Describe(current_));
        Advance();
    }

    // Dotted names are allowed only for property names; component names, kinds and set members
    // must be single identifiers.
    std::wstring ExpectIdent(const wchar_t* what, bool allowDots)
    {
        if (current_.kind != TokenKind::Ident)
            Fail(current_.line, std::wstring(L"expected ") + what + L", found " + Describe(current_));
        if (!allowDots && current_.text.find('.') != std::string::npos)
            Fail(current_.line, std::wstring(L"expected ") + what + L", found " + Describe(current_));
        std::wstring s = Ascii(current_.text);
        Advance();
        return s;
    }

    // depth_ counts the objects open around this one, so the root is at 0 and an object with
    // kMaxNesting ancestors is refused.
    FormNode ParseObject()
    {
        if (!IsKeyword("object"))
            Fail(current_.line, L"expected 'object', found " + Describe(current_));
        if (depth_ == kMaxNesting)
            Fail(current_.line, L"objects nested deeper than " + std::to_wstring(kMaxNesting) + L" levels");
        FormNode node;
        node.line = current_.line;
        Advance();
        node.name = ExpectIdent(L"a component name", false);
        ExpectSymbol(':', L"':' after the component name");
        node.kind = ExpectIdent(L"a component kind", false);
        // Nothing may follow the kind on the object's own line.
        RequireLineEnd(node.line);

        for (;;) {
            if (current_.kind == TokenKind::End)
                Fail(current_.line, L"missing 'end' for object '" + node.name + L"' opened on line " +
                                        std::to_wstring(node.line));
            if (IsKeyword("end")) {
                const int endLine = current_.line;
                Advance();
                RequireLineEnd(endLine);
                return node;
            }
            // depth_ is raised only around the recursive call, so it always matches the number of
            // enclosing objects.
            if (IsKeyword("object")) {
                ++depth_;
                node.children.push_back(ParseObject());
                --depth_;
                continue;
            }
            FormProperty prop;
            prop.line = current_.line;
            prop.name = ExpectIdent(L"a property name, 'object' or 'end'", true);
            ExpectSymbol('=', L"'=' after the property name");
            prop.value = ParseValue(prop.line);
            RequireLineEnd(prop.line);
            // Find compares case-insensitively, so Caption and caption count as the same property
            // given twice.
            if (node.Find(prop.name))
                Fail(prop.line, L"property '" + prop.name + L"' is given twice for '" + node.name + L"'");
            node.properties.push_back(std::move(prop));
        }
    }

    // One statement per line keeps the resource readable and its errors exact.
    void RequireLineEnd(int line)
    {
        // Only tokens on the statement's starting line are rejected; the next statement must begin
        // on a later line.
        if (current_.kind != TokenKind::End && current_.line == line)
            Fail(line, L"unexpected " + Describe(current_) + L" after the statement");
    }

    std::wstring Decode(const std::string& bytes, int line) const
    {
        std::wstring w;
        if (!Utf8ToWide(bytes, w)) Fail(line, L"string is not valid UTF-8");
        return w;
    }

    FormValue ParseValue(int line)
    {
        FormValue v;
        // The value must start on the property's line: "Caption =" followed by a newline fails
        // here rather than reading the next line's token.
        if (current_.line != line) Fail(line, L"missing value after '='");
        switch (current_.kind) {
        case TokenKind::Integer:
            v.kind = FormValueKind::Integer;
            v.integer = current_.integer;
            Advance();
            return v;
        case TokenKind::String:
            v.kind = FormValueKind::String;
            v.text = Decode(current_.text, line);
            Advance();
            return v;
        case TokenKind::Ident: {
            const std::wstring word = Ascii(current_.text);
            // True and False are recognised in any case and never become Identifier values.
            if (FormNamesEqual(word, L"True") || FormNamesEqual(word, L"False")) {
                v.kind = FormValueKind::Boolean;
                v.boolean = FormNamesEqual(word, L"True");
                Advance();
                return v;
            }
            // A bare word 'resource' always starts a resource reference, so it can never be an
            // Identifier value.
            if (FormNamesEqual(word, L"resource")) {
                Advance();
                if (current_.kind != TokenKind::String || current_.line != line)
                    Fail(line, L"expected a quoted resource name after 'resource'");
                v.kind = FormValueKind::Resource;
                v.text = Decode(current_.text, line);
                if (v.text.empty()) Fail(line, L"empty resource name");
                Advance();
                return v;
            }
            // Dotted words are property names, never values.
            if (word.find(L'.') != std::wstring::npos) Fail(line, L"unexpected '" + word + L"' as a value");
            v.kind = FormValueKind::Identifier;
            v.text = word;
            Advance();
            return v;
        }
        case TokenKind::Symbol:
            if (IsSymbol('[')) {
                v.kind = FormValueKind::Set;
                Advance();
                if (IsSymbol(']')) {
                    Advance();
                    return v;
                }
                for (;;) {
                    // The line checks run before and after each member, so a member or a ',' or
                    // ']' on a later line fails; a trailing comma fails because ExpectIdent then
                    // finds ']'.
                    if (current_.line != line) Fail(line, L"a set must be written on one line");
                    v.items.push_back(ExpectIdent(L"a set member", false));
                    if (current_.line != line) Fail(line, L"a set must be written on one line");
                    if (IsSymbol(']')) {
                        Advance();
                        return v;
                    }
                    ExpectSymbol(',', L"',' or ']' in the set");
                }
            }
            // Falls through to the failure for any symbol other than '['.
            break;
        case TokenKind::End:
            break;
        }
        Fail(line, L"expected a value, found " + Describe(current_));
    }

    // Keys are lowercased copies, so 'Panel1' and 'panel1' clash; the set is shared by the whole
    // recursion, so names must be unique across the tree, not only among siblings.
    void CheckUniqueNames(const FormNode& node, std::set<std::wstring>& seen) const
    {
        std::wstring key;
        for (wchar_t c : node.name) key += AsciiLower(c);
        if (!seen.insert(key).second) Fail(node.line, L"component name '" + node.name + L"' is used twice");
        for (const FormNode& child : node.children) CheckUniqueNames(child, seen);
    }

    std::string_view text_;
    std::wstring resource_;
    std::size_t pos_ = 0;
    int line_ = 1;
    int depth_ = 0;  // objects open around the one being read
    Token current_;
};

std::wstring BuildMessage(std::wstring_view kind, std::wstring_view resource, int line, std::wstring_view problem)
{
    std::wstring m(kind);
    m += L" resource '";
    m += resource;
    m += L"'";
    if (line > 0) m += L", line " + std::to_wstring(line);
    m += L": ";
    m += problem;
    return m;
}

}  // namespace

EResourceError::EResourceError(std::wstring_view kindOfResource, std::wstring_view resourceName, int line,
                               std::wstring_view problem)
    : Exception(BuildMessage(kindOfResource, resourceName, line, problem)),
      resource_(resourceName),
      line_(line)
{
}

// Linear search in file order; the first match is returned.
const FormProperty* FormNode::Find(std::wstring_view propertyName) const
{
    for (const FormProperty& p : properties)
        if (FormNamesEqual(p.name, propertyName)) return &p;
    return nullptr;
}

FormNode ParseFormResource(std::string_view utf8Text, std::wstring_view resourceName)
{
    return Parser(utf8Text, resourceName).ParseRoot();
}

bool FormNamesEqual(std::wstring_view a, std::wstring_view b)
{
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (AsciiLower(a[i]) != AsciiLower(b[i])) return false;
    return true;
}

// Empty input returns early because a size query on zero bytes returns 0, which would read as
// failure. The first call asks for the length, the second fills the buffer; MB_ERR_INVALID_CHARS
// makes invalid UTF-8 give 0 instead of replacement characters.
bool Utf8ToWide(std::string_view utf8, std::wstring& out)
{
    out.clear();
    if (utf8.empty()) return true;
    const int n = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8.data(), static_cast<int>(utf8.size()),
                                      nullptr, 0);
    if (n <= 0) return false;
    out.resize(static_cast<std::size_t>(n));
    MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8.data(), static_cast<int>(utf8.size()), out.data(), n);
    return true;
}

// Same two-call pattern; a failed size query yields an empty string.
std::string WideToUtf8(std::wstring_view wide)
{
    if (wide.empty()) return {};
    const int n =
        WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), nullptr, 0, nullptr, nullptr);
    std::string out(static_cast<std::size_t>(n > 0 ? n : 0), '\0');
    if (n > 0)
        WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), out.data(), n, nullptr, nullptr);
    return out;
}
