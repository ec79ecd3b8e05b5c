/*
 * Turns a wide-character HTML string into tokens by the standard's tokenizer states: character
 * runs, start and end tags with attributes, comments, doctypes and a closing end-of-file token.
 * The constructor normalises newlines once, and pos_ then walks input_. step() runs the state
 * machine until it appends a token, reaches the stop point stop_ or the end of an open stream, or
 * reaches the end of input. next() hands the queued tokens out one at a time. Characters gather in
 * text_ and go out as one Character token just before the next other token. insert() splices
 * document.write text in at or after pos_, and setState lets the caller switch content model
 * between tokens, as dumpTokens does.
 */
#include "engine/html/Tokenizer.h"

#include <algorithm>

namespace pellium::html {

namespace {

// Only tab, LF, FF and space count. CR never reaches the states, because the constructor has
// already turned it into LF.
bool IsSpace(wchar_t c) { return c == L'\t' || c == L'\n' || c == L'\f' || c == L' '; }
bool IsAlpha(wchar_t c) { return (c >= L'a' && c <= L'z') || (c >= L'A' && c <= L'Z'); }
bool IsDigit(wchar_t c) { return c >= L'0' && c <= L'9'; }
bool IsHex(wchar_t c) { return IsDigit(c) || (c >= L'a' && c <= L'f') || (c >= L'A' && c <= L'F'); }
// ASCII-only lowercasing: A to Z move by 32, and every other character, non-ASCII letters
// included, is returned unchanged.
wchar_t Lower(wchar_t c) { return (c >= L'A' && c <= L'Z') ? static_cast<wchar_t>(c + 32) : c; }
constexpr wchar_t kReplacement = 0xFFFD;

// Numeric references to these C1 code points mean the windows-1252 characters, as the standard's table says.
constexpr char16_t kC1Replacements[32] = {
    0x20AC, 0x81, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x8D, 0x017D, 0x8F,
    0x90, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x9D, 0x017E, 0x0178,
};

}  // namespace

// Code points above the BMP are written as a UTF-16 surrogate pair. For U+1F600, subtracting
// 0x10000 leaves 0xF600. 0xF600>>10 is 0x3D, giving high 0xD83D, and 0xF600&0x3FF is 0x200, giving
// low 0xDE00.
void appendCodePoint(std::wstring& out, char32_t cp) {
    if (cp >= 0x10000) {
        cp -= 0x10000;
        out += static_cast<wchar_t>(0xD800 + (cp >> 10));
        out += static_cast<wchar_t>(0xDC00 + (cp & 0x3FF));
    } else {
        out += static_cast<wchar_t>(cp);
    }
}

// Linear search by exact name, returning the first match. finishAttribute relies on this to keep
// the first of duplicate names.
const std::wstring* Token::attribute(std::wstring_view attributeName) const {
    for (const TokenAttribute& a : attributes)
        if (a.name == attributeName) return &a.value;
    return nullptr;
}

namespace {
// CR LF becomes one LF and a lone CR becomes LF, so "a\r\nb\rc" gives "a\nb\nc". The output is
// never longer than the input, so the reserve always suffices.
std::wstring NormaliseNewlines(std::wstring_view input) {
    std::wstring out;
    out.reserve(input.size());
    for (std::size_t i = 0; i < input.size(); ++i) {
        if (input[i] == L'\r') {
            out += L'\n';
            if (i + 1 < input.size() && input[i + 1] == L'\n') ++i;
        } else {
            out += input[i];
        }
    }
    return out;
}
}  // namespace

Tokenizer::Tokenizer(std::wstring_view input) : input_(NormaliseNewlines(input)) {}

// Returns the normalised length, which can be shorter than text.size(). A caller moving an
// insertion point along must add this value.
std::size_t Tokenizer::insert(std::size_t at, std::wstring_view text) {
    const std::wstring normalised = NormaliseNewlines(text);
    // Text can never be placed behind what has already been read, nor past the end.
    at = std::clamp(at, pos_, input_.size());
    input_.insert(at, normalised);
    // stop_ equal to size_t(-1) means no stop. A stop at or after the insertion moves with it, so
    // the written text is parsed before the parser halts again. For example, stop_ 10 plus 4
    // characters inserted at 10 gives stop_ 14.
    if (stop_ != static_cast<std::size_t>(-1) && stop_ >= at) stop_ += normalised.size();
    return normalised.size();
}

// word must be lower case, since only the input side is lowered. The call is false when fewer than
// word.size() characters remain, without reading past the end.
bool Tokenizer::lookingAtCaseless(std::wstring_view word) const {
    if (pos_ + word.size() > input_.size()) return false;
    for (std::size_t i = 0; i < word.size(); ++i)
        if (Lower(input_[pos_ + i]) != word[i]) return false;
    return true;
}

Token Tokenizer::next() {
    Token t;
    next(t);
    return t;
}

// Counts newlines only between the last counted position and pos_, so repeated calls stay cheap.
// Lines are numbered from 1.
int Tokenizer::line() {
    // If pos_ is behind the last counted position, counting restarts from the start of the input.
    if (pos_ < linePos_) {
        linePos_ = 0;
        lines_ = 1;
    }
    lines_ += static_cast<int>(std::count(input_.begin() + static_cast<std::ptrdiff_t>(linePos_),
                                          input_.begin() + static_cast<std::ptrdiff_t>(pos_), L'\n'));
    linePos_ = pos_;
    return lines_;
}

// Refills the queue through step() whenever it is used up. It returns false when step() produced
// nothing, which happens at the stop point or at an open stream's end with no text gathered. The
// caller should call again after more input arrives.
bool Tokenizer::next(Token& out) {
    while (readyPos_ >= ready_.size()) {
        ready_.clear();
        readyPos_ = 0;
        // After end of file, step() is never run again, and each call yields another default
        // Token{}, like the one step() pushes at end of file.
        if (eofEmitted_) {
            ready_.push_back(Token{});
            break;
        }
        step(ready_);
        if (ready_.empty()) return false;
    }
    out = std::move(ready_[readyPos_++]);
    return true;
}

// Moves the gathered characters into one Character token. Clearing afterwards makes text_ empty
// again whatever the move left behind.
void Tokenizer::flushText(std::vector<Token>& out) {
    if (text_.empty()) return;
    Token t;
    t.type = Token::Type::Character;
    t.data = std::move(text_);
    text_.clear();
    out.push_back(std::move(t));
}

void Tokenizer::startAttribute() {
    // Any attribute still being read is finished first, so attr_ only ever holds the current one.
    finishAttribute();
    inAttribute_ = true;
    attr_ = {};
}

// Duplicate attribute names are a parse error; the first one stays.
void Tokenizer::finishAttribute() {
    if (!inAttribute_) return;
    inAttribute_ = false;
    // For example, <a x=1 x=2> keeps x="1".
    if (!tag_.attribute(attr_.name)) tag_.attributes.push_back(std::move(attr_));
}

// Gathered text goes out before the tag, keeping document order.
void Tokenizer::emitTag(std::vector<Token>& out) {
    finishAttribute();
    flushText(out);
    // The last start tag name is kept for appropriateEndTag.
    if (tag_.type == Token::Type::StartTag) lastStartTag_ = tag_.name;
    // End tags leave without attributes or a self-closing flag, whatever was written in them.
    if (tag_.type == Token::Type::EndTag) {
        tag_.attributes.clear();
        tag_.selfClosing = false;
    }
    out.push_back(std::move(tag_));
    tag_ = {};
}

// The character reference state and the states after it, run to the end at once.
std::wstring Tokenizer::consumeCharacterReference(bool inAttribute, wchar_t) {
    // pos_ is just past the '&'.
    if (peek() == L'#') {
        // p scans ahead without moving pos_. When no digits follow, pos_ still sits after the '&',
        // and the '#' is read again as plain text.
        std::size_t p = pos_ + 1;
        const bool hex = p < input_.size() && (input_[p] == L'x' || input_[p] == L'X');
        if (hex) ++p;
        const std::size_t digitsStart = p;
        char32_t value = 0;
        while (p < input_.size() && (hex ? IsHex(input_[p]) : IsDigit(input_[p]))) {
            const wchar_t c = input_[p];
            const unsigned digit = IsDigit(c) ? c - L'0' : (Lower(c) - L'a' + 10);
            // The guard keeps value at most about 0x10FFFFF, so long digit runs cannot overflow
            // char32_t. For example, &#x110000; ends above the limit and becomes U+FFFD.
            if (value <= 0x10FFFF) value = value * (hex ? 16 : 10) + digit;  // stays above the limit once past it
            ++p;
        }
        if (p == digitsStart) return L"&";  // absence of digits: nothing consumed
        // The semicolon is optional, so "&#65" and "&#65;" both give "A".
        if (p < input_.size() && input_[p] == L';') ++p;
        // Values of zero, beyond 0x10FFFF or in the surrogate range become U+FFFD. Values 0x80 to
        // 0x9F are looked up at index value-0x80 of kC1Replacements, so 0x80 uses the first entry.
        pos_ = p;
        // Numeric character reference end state.
        if (value == 0 || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) value = kReplacement;
        else if (value >= 0x80 && value <= 0x9F) value = kC1Replacements[value - 0x80];
        std::wstring out;
        appendCodePoint(out, value);
        return out;
    }
    // An '&' followed by neither a letter nor a digit is left as literal text, and pos_ stays
    // after it.
    if (!IsAlpha(peek()) && !IsDigit(peek())) return L"&";
    // Named character reference state.
    std::wstring decoded;
    // matchNamedReference sees at most 40 characters from pos_ (substr clamps at the end). It
    // returns how many it used, 0 for none, and fills `decoded`.
    const std::size_t used = matchNamedReference(std::wstring_view(input_).substr(pos_, 40), decoded);
    if (used == 0) return L"&";
    const bool endsWithSemicolon = input_[pos_ + used - 1] == L';';
    if (inAttribute && !endsWithSemicolon) {
        // Historical reasons: "&amp=" and "&copyx" in attribute values stay as written.
        const wchar_t after = peek(used);
        if (after == L'=' || IsAlpha(after) || IsDigit(after)) return L"&";
    }
    // pos_ moves only on success. Every "&" return leaves the characters after the ampersand to be
    // tokenized normally.
    pos_ += used;
    return decoded;
}

// One or more steps of the state machine; returns once a token other than
// characters was produced or the input ended, so the tree builder can switch
// the state before the next character is read.
void Tokenizer::step(std::vector<Token>& out) {
    using S = State;
    // Gathering characters alone does not end the loop. Only an appended token does.
    const std::size_t before = out.size();
    while (out.size() == before) {
        // state_ is left as it is, so a later call carries on mid-tag or mid-comment. Here out may
        // stay empty, which next() reports as false.
        if (pos_ >= stop_ || (open_ && atEnd())) {
            // The insertion point or the end of an open stream: what is gathered
            // goes out, the state waits for the characters still to come.
            flushText(out);
            return;
        }
        if (atEnd()) {
            // End of file in any state: emit what is pending, as each state's EOF rule says.
            switch (state_) {
                // A half-read tag is dropped, so "<a href" at end of input yields no token.
                case S::TagName: case S::BeforeAttributeName: case S::AttributeName: case S::AfterAttributeName:
                case S::BeforeAttributeValue: case S::AttributeValueDoubleQuoted: case S::AttributeValueSingleQuoted:
                case S::AttributeValueUnquoted: case S::AfterAttributeValueQuoted: case S::SelfClosingStartTag:
                    break;  // the tag is dropped
                // Characters read while looking for markup go back as text. For example, "<" at
                // the end gives the text "<".
                case S::TagOpen: text_ += L'<'; break;
                case S::EndTagOpen: text_ += L"</"; break;
                case S::RcdataLessThanSign: case S::RawtextLessThanSign: case S::ScriptDataLessThanSign:
                case S::ScriptDataEscapedLessThanSign:
                    text_ += L'<';
                    break;
                case S::RcdataEndTagOpen: case S::RawtextEndTagOpen: case S::ScriptDataEndTagOpen:
                case S::ScriptDataEscapedEndTagOpen:
                    text_ += L"</";
                    break;
                // buffer_ keeps the letters as written, so "</Ti" at the end of a title comes back
                // as "</Ti".
                case S::RcdataEndTagName: case S::RawtextEndTagName: case S::ScriptDataEndTagName:
                case S::ScriptDataEscapedEndTagName:
                    text_ += L"</" + buffer_;
                    break;
                // An unclosed comment is emitted with the data read so far.
                case S::BogusComment: case S::CommentStart: case S::CommentStartDash: case S::Comment:
                case S::CommentEndDash: case S::CommentEnd: case S::CommentEndBang:
                    flushText(out);
                    out.push_back(std::move(tag_));
                    break;
                case S::Doctype: case S::BeforeDoctypeName: case S::DoctypeName: case S::AfterDoctypeName:
                    // A doctype cut off before or inside its name forces quirks. One cut off in
                    // the bogus state keeps the flags it already has.
                    tag_.forceQuirks = true;
                    [[fallthrough]];
                case S::BogusDoctype:
                    flushText(out);
                    out.push_back(std::move(tag_));
                    break;
                default:
                    break;
            }
            // Resetting tag_ keeps a dropped tag from surviving into anything later.
            tag_ = {};
            flushText(out);
            out.push_back(Token{});
            // The flag makes next() hand out end tokens without stepping again.
            eofEmitted_ = true;
            return;
        }

        // The character is taken here. States that reconsume it move pos_ back with --pos_.
        const wchar_t c = input_[pos_++];
        switch (state_) {
            case S::Data:  // data state
                // Only the data state drops U+0000. The text states below turn it into U+FFFD.
                if (c == L'&') text_ += consumeCharacterReference(false, 0);
                else if (c == L'<') state_ = S::TagOpen;
                else if (c != 0) text_ += c;  // U+0000 is dropped, as the tree builder would in body
                break;
            case S::Rcdata:  // RCDATA state
                // RCDATA decodes character references, while RAWTEXT and script data below keep
                // '&' literal.
                if (c == L'&') text_ += consumeCharacterReference(false, 0);
                else if (c == L'<') state_ = S::RcdataLessThanSign;
                else text_ += c ? c : kReplacement;
                break;
            case S::Rawtext:  // RAWTEXT state
                if (c == L'<') state_ = S::RawtextLessThanSign;
                else text_ += c ? c : kReplacement;
                break;
            case S::ScriptData:  // script data state
                if (c == L'<') state_ = S::ScriptDataLessThanSign;
                else text_ += c ? c : kReplacement;
                break;
            case S::Plaintext:  // PLAINTEXT state
                text_ += c ? c : kReplacement;
                break;
            case S::TagOpen:  // tag open state
                if (c == L'!') state_ = S::MarkupDeclarationOpen;
                else if (c == L'/') state_ = S::EndTagOpen;
                else if (IsAlpha(c)) {
                    tag_ = {};
                    tag_.type = Token::Type::StartTag;
                    --pos_;
                    state_ = S::TagName;
                } else if (c == L'?') {
                    tag_ = {};
                    tag_.type = Token::Type::Comment;
                    --pos_;
                    state_ = S::BogusComment;
                } else {
                    text_ += L'<';
                    --pos_;
                    state_ = S::Data;
                }
                break;
            case S::EndTagOpen:  // end tag open state
                if (IsAlpha(c)) {
                    tag_ = {};
                    tag_.type = Token::Type::EndTag;
                    --pos_;
                    state_ = S::TagName;
                } else if (c == L'>') {
                    state_ = S::Data;  // "</>" is dropped
                } else {
                    tag_ = {};
                    tag_.type = Token::Type::Comment;
                    --pos_;
                    state_ = S::BogusComment;
                }
                break;
            case S::TagName:  // tag name state
                if (IsSpace(c)) state_ = S::BeforeAttributeName;
                else if (c == L'/') state_ = S::SelfClosingStartTag;
                else if (c == L'>') { state_ = S::Data; emitTag(out); }
                else tag_.name += c ? Lower(c) : kReplacement;
                break;

            // RCDATA, RAWTEXT and script data: "</name" ends them only for the appropriate end tag.
            case S::RcdataLessThanSign: case S::RawtextLessThanSign: case S::ScriptDataLessThanSign: {
                // Each less-than-sign state maps back to the text state it came from. Only script
                // data treats "<!" as a possible escape.
                const S text = state_ == S::RcdataLessThanSign ? S::Rcdata
                             : state_ == S::RawtextLessThanSign ? S::Rawtext : S::ScriptData;
                if (c == L'/') {
                    buffer_.clear();
                    state_ = text == S::Rcdata ? S::RcdataEndTagOpen
                           : text == S::Rawtext ? S::RawtextEndTagOpen : S::ScriptDataEndTagOpen;
                } else if (text == S::ScriptData && c == L'!') {
                    text_ += L"<!";
                    state_ = S::ScriptDataEscapeStart;
                } else {
                    text_ += L'<';
                    --pos_;
                    state_ = text;
                }
                break;
            }
            case S::RcdataEndTagOpen: case S::RawtextEndTagOpen: case S::ScriptDataEndTagOpen:
            case S::ScriptDataEscapedEndTagOpen: {
                const S text = state_ == S::RcdataEndTagOpen ? S::Rcdata
                             : state_ == S::RawtextEndTagOpen ? S::Rawtext
                             : state_ == S::ScriptDataEndTagOpen ? S::ScriptData : S::ScriptDataEscaped;
                // The character is reconsumed in both branches. A non-letter after "</" puts "</"
                // back as text.
                --pos_;
                if (IsAlpha(c)) {
                    tag_ = {};
                    tag_.type = Token::Type::EndTag;
                    state_ = text == S::Rcdata ? S::RcdataEndTagName
                           : text == S::Rawtext ? S::RawtextEndTagName
                           : text == S::ScriptData ? S::ScriptDataEndTagName : S::ScriptDataEscapedEndTagName;
                } else {
                    text_ += L"</";
                    state_ = text;
                }
                break;
            }
            case S::RcdataEndTagName: case S::RawtextEndTagName: case S::ScriptDataEndTagName:
            case S::ScriptDataEscapedEndTagName: {
                const S text = state_ == S::RcdataEndTagName ? S::Rcdata
                             : state_ == S::RawtextEndTagName ? S::Rawtext
                             : state_ == S::ScriptDataEndTagName ? S::ScriptData : S::ScriptDataEscaped;
                // tag_.name gets the letters lowercased, while buffer_ keeps them as written, for
                // putting them back.
                if (IsAlpha(c)) {
                    tag_.name += Lower(c);
                    buffer_ += c;
                    break;
                }
                // Only an appropriate end tag may continue into attributes, self-closing or
                // emission.
                if (appropriateEndTag()) {
                    if (IsSpace(c)) { state_ = S::BeforeAttributeName; break; }
                    if (c == L'/') { state_ = S::SelfClosingStartTag; break; }
                    if (c == L'>') { state_ = S::Data; emitTag(out); break; }
                }
                // Otherwise the characters read go back as text with their original case, and the
                // current character is read again in the text state.
                text_ += L"</" + buffer_;
                tag_ = {};
                --pos_;
                state_ = text;
                break;
            }

            // Script data escapes: "<!--" inside a script keeps "</script" of a nested string from ending it early.
            case S::ScriptDataEscapeStart:  // script data escape start state
                // The escape characters stay in the script text. Only the state changes, so the
                // script source is unchanged.
                if (c == L'-') { text_ += c; state_ = S::ScriptDataEscapeStartDash; }
                else { --pos_; state_ = S::ScriptData; }
                break;
            case S::ScriptDataEscapeStartDash:
                if (c == L'-') { text_ += c; state_ = S::ScriptDataEscapedDashDash; }
                else { --pos_; state_ = S::ScriptData; }
                break;
            case S::ScriptDataEscaped:  // script data escaped state
                if (c == L'-') { text_ += c; state_ = S::ScriptDataEscapedDash; }
                else if (c == L'<') state_ = S::ScriptDataEscapedLessThanSign;
                else text_ += c ? c : kReplacement;
                break;
            case S::ScriptDataEscapedDash:
                if (c == L'-') { text_ += c; state_ = S::ScriptDataEscapedDashDash; }
                else if (c == L'<') state_ = S::ScriptDataEscapedLessThanSign;
                else { text_ += c ? c : kReplacement; state_ = S::ScriptDataEscaped; }
                break;
            case S::ScriptDataEscapedDashDash:
                if (c == L'-') text_ += c;
                else if (c == L'<') state_ = S::ScriptDataEscapedLessThanSign;
                else if (c == L'>') { text_ += c; state_ = S::ScriptData; }
                else { text_ += c ? c : kReplacement; state_ = S::ScriptDataEscaped; }
                break;
            case S::ScriptDataEscapedLessThanSign:
                // The double-escaped states (a "<script" inside the escape) are folded into the escaped state.
                if (c == L'/') { buffer_.clear(); state_ = S::ScriptDataEscapedEndTagOpen; }
                else { text_ += L'<'; --pos_; state_ = S::ScriptDataEscaped; }
                break;

            case S::BeforeAttributeName:  // before attribute name state
                if (IsSpace(c)) break;
                // '/' and '>' are reconsumed in AfterAttributeName, so the end of a tag is handled
                // in one state.
                if (c == L'/' || c == L'>') { --pos_; state_ = S::AfterAttributeName; break; }
                startAttribute();
                if (c == L'=') attr_.name += c;  // unexpected equals sign: it starts the name
                else --pos_;
                state_ = S::AttributeName;
                break;
            case S::AttributeName:  // attribute name state
                // Names end only at whitespace, '/', '>' or '=', so "a<b" is a valid name. Names
                // are ASCII-lowercased.
                if (IsSpace(c) || c == L'/' || c == L'>') { --pos_; state_ = S::AfterAttributeName; }
                else if (c == L'=') state_ = S::BeforeAttributeValue;
                else attr_.name += c ? Lower(c) : kReplacement;
                break;
            case S::AfterAttributeName:  // after attribute name state
                if (IsSpace(c)) break;
                if (c == L'/') state_ = S::SelfClosingStartTag;
                else if (c == L'=') state_ = S::BeforeAttributeValue;
                else if (c == L'>') { state_ = S::Data; emitTag(out); }
                else { startAttribute(); --pos_; state_ = S::AttributeName; }
                break;
            case S::BeforeAttributeValue:  // before attribute value state
                if (IsSpace(c)) break;
                if (c == L'"') state_ = S::AttributeValueDoubleQuoted;
                else if (c == L'\'') state_ = S::AttributeValueSingleQuoted;
                else if (c == L'>') { state_ = S::Data; emitTag(out); }  // missing value
                else { --pos_; state_ = S::AttributeValueUnquoted; }
                break;
            case S::AttributeValueDoubleQuoted: case S::AttributeValueSingleQuoted: {
                const wchar_t quote = state_ == S::AttributeValueDoubleQuoted ? L'"' : L'\'';
                if (c == quote) state_ = S::AfterAttributeValueQuoted;
                else if (c == L'&') attr_.value += consumeCharacterReference(true, quote);
                else attr_.value += c ? c : kReplacement;
                break;
            }
            case S::AttributeValueUnquoted:  // attribute value (unquoted) state
                // An unquoted value ends only at whitespace or '>'. Quotes and '<' become part of
                // it.
                if (IsSpace(c)) state_ = S::BeforeAttributeName;
                else if (c == L'&') attr_.value += consumeCharacterReference(true, L'>');
                else if (c == L'>') { state_ = S::Data; emitTag(out); }
                else attr_.value += c ? c : kReplacement;
                break;
            case S::AfterAttributeValueQuoted:  // after attribute value (quoted) state
                if (IsSpace(c)) state_ = S::BeforeAttributeName;
                else if (c == L'/') state_ = S::SelfClosingStartTag;
                else if (c == L'>') { state_ = S::Data; emitTag(out); }
                else { --pos_; state_ = S::BeforeAttributeName; }
                break;
            case S::SelfClosingStartTag:  // self-closing start tag state
                // "/" not followed by '>' is ignored, and attribute parsing goes on.
                if (c == L'>') { tag_.selfClosing = true; state_ = S::Data; emitTag(out); }
                else { --pos_; state_ = S::BeforeAttributeName; }
                break;

            case S::BogusComment:  // bogus comment state
                // Everything up to the first '>' becomes the comment data.
                if (c == L'>') { state_ = S::Data; flushText(out); out.push_back(std::move(tag_)); tag_ = {}; }
                else tag_.data += c ? c : kReplacement;
                break;
            case S::MarkupDeclarationOpen:  // markup declaration open state
                // The character after "<!" goes back, so the checks below read from it.
                --pos_;
                tag_ = {};
                // "--" needs an exact match, while "doctype" ignores case.
                if (lookingAtCaseless(L"--") && input_.compare(pos_, 2, L"--") == 0) {
                    pos_ += 2;
                    tag_.type = Token::Type::Comment;
                    state_ = S::CommentStart;
                } else if (lookingAtCaseless(L"doctype")) {
                    pos_ += 7;
                    tag_.type = Token::Type::Doctype;
                    state_ = S::Doctype;
                } else if (input_.compare(pos_, 7, L"[CDATA[") == 0) {
                    pos_ += 7;
                    if (allowCdata_) {
                        state_ = S::CdataSection;
                    } else {
                        tag_.type = Token::Type::Comment;
                        tag_.data = L"[CDATA[";
                        state_ = S::BogusComment;
                    }
                } else {
                    // Any other "<!" starts a bogus comment, so "<!foo>" gives the comment "foo".
                    tag_.type = Token::Type::Comment;
                    state_ = S::BogusComment;
                }
                break;
            case S::CommentStart:  // comment start state
                // "<!-->" and "<!--->" both close at once with empty data.
                if (c == L'-') state_ = S::CommentStartDash;
                else if (c == L'>') { state_ = S::Data; flushText(out); out.push_back(std::move(tag_)); tag_ = {}; }
                else { --pos_; state_ = S::Comment; }
                break;
            case S::CommentStartDash:  // comment start dash state
                if (c == L'-') state_ = S::CommentEnd;
                else if (c == L'>') { state_ = S::Data; flushText(out); out.push_back(std::move(tag_)); tag_ = {}; }
                else { tag_.data += L'-'; --pos_; state_ = S::Comment; }
                break;
            case S::Comment:  // comment state (the less-than-sign states only matter for errors)
                if (c == L'-') state_ = S::CommentEndDash;
                else tag_.data += c ? c : kReplacement;
                break;
            case S::CommentEndDash:  // comment end dash state
                if (c == L'-') state_ = S::CommentEnd;
                else { tag_.data += L'-'; --pos_; state_ = S::Comment; }
                break;
            case S::CommentEnd:  // comment end state
                // A dash past "--" joins the data, so "<!--a--->" gives "a-". "--" followed by
                // anything else is kept, so "<!--a--b-->" gives "a--b".
                if (c == L'>') { state_ = S::Data; flushText(out); out.push_back(std::move(tag_)); tag_ = {}; }
                else if (c == L'!') state_ = S::CommentEndBang;
                else if (c == L'-') tag_.data += L'-';
                else { tag_.data += L"--"; --pos_; state_ = S::Comment; }
                break;
            case S::CommentEndBang:  // comment end bang state
                // "--!>" also closes the comment, while "--!" followed by anything else stays in
                // the data.
                if (c == L'-') { tag_.data += L"--!"; state_ = S::CommentEndDash; }
                else if (c == L'>') { state_ = S::Data; flushText(out); out.push_back(std::move(tag_)); tag_ = {}; }
                else { tag_.data += L"--!"; --pos_; state_ = S::Comment; }
                break;

            case S::Doctype:  // DOCTYPE state
                // Whitespace after DOCTYPE is optional. A non-space character is reconsumed as the
                // start of the name.
                if (!IsSpace(c)) --pos_;
                state_ = S::BeforeDoctypeName;
                break;
            case S::BeforeDoctypeName:  // before DOCTYPE name state
                if (IsSpace(c)) break;
                // "<!DOCTYPE>" gives a nameless doctype that forces quirks.
                if (c == L'>') {
                    tag_.forceQuirks = true;
                    state_ = S::Data;
                    flushText(out);
                    out.push_back(std::move(tag_));
                    tag_ = {};
                } else {
                    tag_.name += c ? Lower(c) : kReplacement;
                    state_ = S::DoctypeName;
                }
                break;
            case S::DoctypeName:  // DOCTYPE name state
                if (IsSpace(c)) state_ = S::AfterDoctypeName;
                else if (c == L'>') { state_ = S::Data; flushText(out); out.push_back(std::move(tag_)); tag_ = {}; }
                else tag_.name += c ? Lower(c) : kReplacement;
                break;
            case S::AfterDoctypeName: {  // after DOCTYPE name state, with the identifier states folded in
                if (IsSpace(c)) break;
                if (c == L'>') { state_ = S::Data; flushText(out); out.push_back(std::move(tag_)); tag_ = {}; break; }
                --pos_;
                // Both keywords are six letters long, so the pos_ += 6 below fits either one.
                const bool isPublic = lookingAtCaseless(L"public");
                const bool isSystem = !isPublic && lookingAtCaseless(L"system");
                if (!isPublic && !isSystem) {
                    tag_.forceQuirks = true;
                    state_ = S::BogusDoctype;
                    break;
                }
                pos_ += 6;
                // The identifier states, folded: a quoted public and/or system identifier.
                auto readQuoted = [this](std::wstring& id, bool& missing) {
                    while (!atEnd() && IsSpace(peek())) ++pos_;
                    const wchar_t q = peek();
                    if (q != L'"' && q != L'\'') return false;
                    ++pos_;
                    missing = false;
                    while (!atEnd() && peek() != q && peek() != L'>') id += input_[pos_++];
                    if (peek() == q) ++pos_;
                    else tag_.forceQuirks = true;  // abrupt identifier
                    return true;
                };
                // PUBLIC needs a quoted public id, or quirks is forced, and a system id after it
                // is optional. SYSTEM needs a quoted system id.
                if (isPublic) {
                    if (!readQuoted(tag_.publicId, tag_.publicMissing)) tag_.forceQuirks = true;
                    else readQuoted(tag_.systemId, tag_.systemMissing);
                } else if (!readQuoted(tag_.systemId, tag_.systemMissing)) {
                    tag_.forceQuirks = true;
                }
                // Whatever is left up to '>' is skipped in the bogus state without changing the
                // token.
                state_ = S::BogusDoctype;
                break;
            }
            case S::BogusDoctype:  // bogus DOCTYPE state
                if (c == L'>') { state_ = S::Data; flushText(out); out.push_back(std::move(tag_)); tag_ = {}; }
                break;
            case S::CdataSection:  // CDATA section state
                // Content is taken verbatim, with no reference decoding and no U+0000 replacement,
                // until "]]>".
                if (c == L']' && peek() == L']' && peek(1) == L'>') {
                    pos_ += 2;
                    state_ = S::Data;
                } else {
                    text_ += c;
                }
                break;
        }
    }
}

// Writes one line per token. The raw-text start tags switch the tokenizer's state themselves,
// since no tree builder runs here.
std::wstring dumpTokens(std::wstring_view input) {
    Tokenizer tokenizer(input);
    std::wstring out;
    for (;;) {
        Token t = tokenizer.next();
        switch (t.type) {
            case Token::Type::EndOfFile: return out;
            case Token::Type::Character: out += L'"' + t.data + L"\"\n"; break;
            case Token::Type::Comment: out += L"<!--" + t.data + L"-->\n"; break;
            case Token::Type::Doctype:
                out += L"<!DOCTYPE " + t.name;
                if (!t.publicMissing) out += L" PUBLIC \"" + t.publicId + L'"';
                if (!t.systemMissing) out += L" SYSTEM \"" + t.systemId + L'"';
                out += t.forceQuirks ? L" quirks>\n" : L">\n";
                break;
            case Token::Type::StartTag:
            case Token::Type::EndTag:
                out += t.type == Token::Type::EndTag ? L"</" : L"<";
                out += t.name;
                for (const auto& a : t.attributes) out += L' ' + a.name + L"=\"" + a.value + L'"';
                out += t.selfClosing ? L"/>\n" : L">\n";
                // Tokens alone: the elements that switch states are switched here as a tree builder would.
                if (t.type == Token::Type::StartTag) {
                    if (t.name == L"title" || t.name == L"textarea") tokenizer.setState(Tokenizer::State::Rcdata);
                    else if (t.name == L"style" || t.name == L"xmp" || t.name == L"iframe" || t.name == L"noembed" ||
                             t.name == L"noframes" || t.name == L"noscript")
                        tokenizer.setState(Tokenizer::State::Rawtext);
                    else if (t.name == L"script") tokenizer.setState(Tokenizer::State::ScriptData);
                    else if (t.name == L"plaintext") tokenizer.setState(Tokenizer::State::Plaintext);
                }
                break;
        }
    }
}

}  // namespace pellium::html
