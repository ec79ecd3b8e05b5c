// The HTML tokenizer: the standard's states, one case each, over UTF-16 text.
// It never fails: every input gives a token stream ending in EndOfFile.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace pellium::html {

struct TokenAttribute {
    std::wstring name;
    std::wstring value;
};

struct Token {
    enum class Type : std::uint8_t { Doctype, StartTag, EndTag, Comment, Character, EndOfFile };
    Type type = Type::EndOfFile;
    std::wstring name;   // tag or doctype name, lower case
    std::wstring data;   // comment text or characters
    std::vector<TokenAttribute> attributes;  // the first of duplicate names wins
    bool selfClosing = false;
    // Doctype only.
    std::wstring publicId, systemId;
    bool publicMissing = true, systemMissing = true, forceQuirks = false;

    const std::wstring* attribute(std::wstring_view attributeName) const;
};

class Tokenizer {
public:
    enum class State : std::uint8_t {
        Data, Rcdata, Rawtext, ScriptData, Plaintext,
        TagOpen, EndTagOpen, TagName,
        RcdataLessThanSign, RcdataEndTagOpen, RcdataEndTagName,
        RawtextLessThanSign, RawtextEndTagOpen, RawtextEndTagName,
        ScriptDataLessThanSign, ScriptDataEndTagOpen, ScriptDataEndTagName,
        ScriptDataEscapeStart, ScriptDataEscapeStartDash, ScriptDataEscaped, ScriptDataEscapedDash,
        ScriptDataEscapedDashDash, ScriptDataEscapedLessThanSign, ScriptDataEscapedEndTagOpen,
        ScriptDataEscapedEndTagName,
        BeforeAttributeName, AttributeName, AfterAttributeName, BeforeAttributeValue,
        AttributeValueDoubleQuoted, AttributeValueSingleQuoted, AttributeValueUnquoted,
        AfterAttributeValueQuoted, SelfClosingStartTag, BogusComment, MarkupDeclarationOpen,
        CommentStart, CommentStartDash, Comment, CommentEndDash, CommentEnd, CommentEndBang,
        Doctype, BeforeDoctypeName, DoctypeName, AfterDoctypeName, BogusDoctype,
        CdataSection,
    };

    // Line breaks are normalised (CR LF and CR become LF) as the input stream asks.
    explicit Tokenizer(std::wstring_view input);

    // The next token; EndOfFile once the input is used up, and again on every later call.
    Token next();
    // As next(), but false (and no token) where the input stops at the stop or
    // at the end of an open stream.
    bool next(Token& out);

    // The tree builder switches states for RCDATA, RAWTEXT, script data and PLAINTEXT elements.
    void setState(State state) { state_ = state; }
    // The last start tag's name, which ends RCDATA/RAWTEXT/script data; set with setState.
    void setLastStartTag(std::wstring name) { lastStartTag_ = std::move(name); }
    // Whether CDATA sections are allowed (the adjusted current node is foreign).
    void setAllowCdata(bool allow) { allowCdata_ = allow; }

    // The input stream as script changes it (document.write). The position is
    // where the next character is read; text inserted there is read next.
    std::size_t position() const { return pos_; }
    // Inserts text (line breaks normalised) at `at`, never before the position;
    // returns the number of characters inserted.
    std::size_t insert(std::size_t at, std::wstring_view text);
    // next(Token&) waits instead of reading at or past `at` (npos: no stop).
    void setStop(std::size_t at) { stop_ = at; }
    // An open stream (a document script opened) waits at its end instead of
    // ending; close() lets it end.
    void setOpen(bool open) { open_ = open; }
    bool isOpen() const { return open_; }
    // The line (from 1) of the position, counted as the position moves on.
    int line();

private:
    bool atEnd() const { return pos_ >= input_.size(); }
    wchar_t peek(std::size_t ahead = 0) const { return pos_ + ahead < input_.size() ? input_[pos_ + ahead] : 0; }
    bool lookingAtCaseless(std::wstring_view word) const;
    // A character reference after '&' in data (inAttribute false) or in an attribute value.
    std::wstring consumeCharacterReference(bool inAttribute, wchar_t additionalAllowed);
    bool appropriateEndTag() const { return tag_.name == lastStartTag_; }
    void startAttribute();
    void finishAttribute();
    void emitTag(std::vector<Token>& out);
    void flushText(std::vector<Token>& out);
    void step(std::vector<Token>& out);

    std::wstring input_;
    std::size_t pos_ = 0;
    std::size_t stop_ = static_cast<std::size_t>(-1);
    bool open_ = false;
    std::size_t linePos_ = 0;  // line() has counted the line feeds before this
    int lines_ = 1;
    State state_ = State::Data;
    State returnState_ = State::Data;
    std::wstring lastStartTag_;
    bool allowCdata_ = false;

    std::wstring text_;  // characters gathered into one Character token
    Token tag_;          // the tag, comment or doctype being built
    TokenAttribute attr_;
    bool inAttribute_ = false;
    std::wstring buffer_;  // the temporary buffer of end tag name states
    std::vector<Token> ready_;
    std::size_t readyPos_ = 0;
    bool eofEmitted_ = false;
};

// The tokens of a whole input in the data state, one a line, for tests:
// `<tag a="v"/>`, `</tag>`, `"text"`, `<!--text-->`, `<!DOCTYPE name>`.
std::wstring dumpTokens(std::wstring_view input);

// Appends a code point as UTF-16 (a surrogate pair above the basic plane).
void appendCodePoint(std::wstring& out, char32_t cp);

// Decodes a named reference from the entity table; the length matched, 0 when none.
std::size_t matchNamedReference(std::wstring_view text, std::wstring& decoded);

}  // namespace pellium::html
