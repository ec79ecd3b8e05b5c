// Selector lists from tokens: type, universal, id, class, attribute,
// pseudo-classes and the four combinators. Anything else (pseudo-elements,
// namespaces, unknown pseudo-classes) makes the whole list invalid, which drops
// a style rule and makes querySelector report a syntax error.
#include "engine/css/ParserSupport.h"
#include "engine/css/SelectorTypes.h"
#include "engine/css/StyleSheet.h"

#include <algorithm>
#include <climits>
#include <cstdio>

namespace pellium::css {

namespace {

// Pairs a pseudo-class name as written with the enum value the matcher switches on; several names
// may share one value.
struct PseudoName {
    const wchar_t* name;
    PseudoClass pseudo;
};

// Pseudo-classes written without arguments. focus-visible and any-link are aliases; serialization
// takes the first row with a given value, so they print as :focus and :link.
constexpr PseudoName kPseudoClasses[] = {
    {L"hover", PseudoClass::Hover},           {L"active", PseudoClass::Active},
    {L"focus", PseudoClass::Focus},           {L"focus-visible", PseudoClass::Focus},
    {L"focus-within", PseudoClass::FocusWithin}, {L"first-child", PseudoClass::FirstChild},
    {L"last-child", PseudoClass::LastChild},  {L"only-child", PseudoClass::OnlyChild},
    {L"first-of-type", PseudoClass::FirstOfType}, {L"last-of-type", PseudoClass::LastOfType},
    {L"only-of-type", PseudoClass::OnlyOfType}, {L"root", PseudoClass::Root},
    {L"empty", PseudoClass::Empty},           {L"link", PseudoClass::Link},
    {L"any-link", PseudoClass::Link},         {L"visited", PseudoClass::Visited},
    {L"checked", PseudoClass::Checked},       {L"disabled", PseudoClass::Disabled},
    {L"enabled", PseudoClass::Enabled},
};

// Pseudo-classes that take arguments; matches is an alias of is.
constexpr PseudoName kPseudoFunctions[] = {
    {L"nth-child", PseudoClass::NthChild},     {L"nth-last-child", PseudoClass::NthLastChild},
    {L"nth-of-type", PseudoClass::NthOfType},  {L"nth-last-of-type", PseudoClass::NthLastOfType},
    {L"not", PseudoClass::Not},                {L"is", PseudoClass::Is},
    {L"matches", PseudoClass::Is},             {L"where", PseudoClass::Where},
};

// Linear, ASCII-case-insensitive lookup; null when the name is absent, which the caller turns into
// an invalid selector.
template <std::size_t N>
const PseudoName* FindPseudo(const PseudoName (&table)[N], std::wstring_view name) {
    for (const PseudoName& p : table)
        if (EqualsIgnoringAsciiCase(name, p.name)) return &p;
    return nullptr;
}

// Unsigned digits only, at most nine, so the value stays below 10^9 and cannot overflow an int;
// signs are handled by the callers.
bool ParseInt(std::wstring_view s, int& out) {
    if (s.empty() || s.size() > 9) return false;
    int v = 0;
    for (wchar_t c : s) {
        if (c < L'0' || c > L'9') return false;
        v = v * 10 + (c - L'0');
    }
    out = v;
    return true;
}

// "odd", "even", "3", "-n+2", "2n-1", "+n", written with or without spaces around the sign.
bool ParseAnB(std::wstring text, AnB& out) {
    // Whitespace tokens arrive as single spaces from AnBText; removing them lets "2n + 1" parse
    // like "2n+1", while "n 1" becomes "n1" and fails for lack of a sign.
    std::erase_if(text, [](wchar_t c) { return c == L' '; });
    text = AsciiLower(text);
    if (text == L"odd") return out = {2, 1}, true;
    if (text == L"even") return out = {2, 0}, true;
    std::size_t n = text.find(L'n');
    // No n: a lone integer such as "-3", giving a = 0 and b = -3.
    if (n == std::wstring::npos) {
        int sign = 1;
        std::wstring_view v = text;
        if (!v.empty() && (v[0] == L'+' || v[0] == L'-')) {
            sign = v[0] == L'-' ? -1 : 1;
            v.remove_prefix(1);
        }
        int b = 0;
        if (!ParseInt(v, b)) return false;
        out = {0, sign * b};
        return true;
    }
    // Splits around the first n: "2n-1" gives a = 2, b = -1; "-n+2" gives a = -1, b = 2; "n" gives
    // a = 1, b = 0.
    std::wstring_view av = std::wstring_view(text).substr(0, n);
    std::wstring_view bv = std::wstring_view(text).substr(n + 1);
    int a = 1;
    if (av == L"" || av == L"+") a = 1;
    else if (av == L"-") a = -1;
    else {
        int sign = 1;
        if (av[0] == L'+' || av[0] == L'-') {
            sign = av[0] == L'-' ? -1 : 1;
            av.remove_prefix(1);
        }
        if (!ParseInt(av, a)) return false;
        a *= sign;
    }
    int b = 0;
    if (!bv.empty()) {
        // After n, b needs its own sign, so "3n5" is rejected.
        if (bv[0] != L'+' && bv[0] != L'-') return false;
        int sign = bv[0] == L'-' ? -1 : 1;
        if (!ParseInt(bv.substr(1), b)) return false;
        b *= sign;
    }
    out = {a, b};
    return true;
}

// The arguments of :nth-child() as text: signs kept, so that "n+1" and "n 1" differ.
std::wstring AnBText(const std::vector<Token>& t, std::size_t b, std::size_t e) {
    std::wstring out;
    for (std::size_t i = b; i < e; ++i) {
        const Token& k = t[i];
        if (k.type == TokenType::Number || k.type == TokenType::Dimension) {
            // A non-integer number yields "?", which ParseAnB can never accept, so the whole
            // selector is invalid; the same holds for any other kind of token below.
            if (!k.integer) return L"?";
            if (k.plusSign) out += L'+';
            out += NumberText(k.number);
            // A dimension's unit follows its number, so 2n-1 read as one dimension token comes
            // back as "2n-1".
            if (k.type == TokenType::Dimension) out += k.value;
        } else if (k.type == TokenType::Ident) {
            out += k.value;
        } else if (k.type == TokenType::Delim && (k.delim == L'+' || k.delim == L'-')) {
            out += k.delim;
        } else if (k.type == TokenType::Whitespace) {
            out += L' ';
        } else {
            return L"?";
        }
    }
    return out;
}

// Keeps a reference to the token vector, which must outlive it; every range [b, e) is in indexes
// of that vector.
class Parser {
public:
    explicit Parser(const std::vector<Token>& tokens) : t_(tokens) {}

    bool list(std::size_t b, std::size_t e, int depth, std::vector<std::shared_ptr<const ComplexSelector>>& out) {
        // Nesting through :not(), :is() and :where() deeper than kMaxNesting makes the list
        // invalid instead of recursing further.
        if (depth > kMaxNesting) return false;
        std::size_t start = b;
        for (std::size_t i = b;;) {
            // A comma or the end closes one complex selector. SkipComponentValue steps over whole
            // blocks, so commas inside :is(a, b) do not split the outer list. An empty item, as in
            // "a,,b" or a trailing comma, fails in complex().
            if (i >= e || t_[i].type == TokenType::Comma || t_[i].type == TokenType::EndOfFile) {
                auto sel = complex(start, i, depth);
                if (!sel) return false;
                out.push_back(std::move(sel));
                if (i >= e || t_[i].type == TokenType::EndOfFile) return true;
                start = ++i;
                continue;
            }
            i = SkipComponentValue(t_, i, e);
        }
    }

private:
    std::shared_ptr<const ComplexSelector> complex(std::size_t b, std::size_t e, int depth) {
        // Leading and trailing whitespace is trimmed so it is never read as a descendant
        // combinator; nothing left means an empty item and an invalid list.
        std::size_t i = SkipWhitespace(t_, b, e);
        e = TrimWhitespaceEnd(t_, i, e);
        if (i >= e) return nullptr;
        auto sel = std::make_shared<ComplexSelector>();
        unsigned ids = 0, classes = 0, types = 0;
        for (;;) {
            std::vector<SimpleSelector> compound;
            if (!this->compound(i, e, depth, compound, ids, classes, types)) return nullptr;
            sel->compounds.push_back(std::move(compound));
            if (i >= e) break;
            // Whitespace alone means a descendant combinator; whitespace before >, + or ~ is only
            // spacing around it.
            bool space = t_[i].type == TokenType::Whitespace;
            i = SkipWhitespace(t_, i, e);
            Combinator c = Combinator::Descendant;
            if (t_[i].isDelim(L'>')) c = Combinator::Child;
            else if (t_[i].isDelim(L'+')) c = Combinator::NextSibling;
            else if (t_[i].isDelim(L'~')) c = Combinator::SubsequentSibling;
            else if (!space) return nullptr;
            if (c != Combinator::Descendant) i = SkipWhitespace(t_, i + 1, e);
            if (i >= e) return nullptr;  // a combinator with nothing after it
            sel->combinators.push_back(c);
        }
        // Counts from every compound, including those taken from :not() and :is() arguments, are
        // packed once here; MakeSpecificity clamps each count to 1023.
        sel->specificity = MakeSpecificity(ids, classes, types);
        return sel;
    }

    bool compound(std::size_t& i, std::size_t e, int depth, std::vector<SimpleSelector>& out, unsigned& ids,
                  unsigned& classes, unsigned& types) {
        std::size_t begin = i;
        // An optional type or universal selector comes first; the type name is lowercased, and *
        // adds nothing to specificity.
        if (i < e && t_[i].type == TokenType::Ident) {
            SimpleSelector s;
            s.kind = SimpleSelector::Kind::Type;
            s.name = AsciiLower(t_[i].value);
            out.push_back(std::move(s));
            ++types;
            ++i;
        } else if (i < e && t_[i].isDelim(L'*')) {
            out.push_back(SimpleSelector{});
            ++i;
        }
        // Catches "ns|a" and "*|a" as well as a leading |.
        if (i < e && t_[i].isDelim(L'|')) return false;  // namespaces are not supported
        while (i < e) {
            const Token& k = t_[i];
            if (k.type == TokenType::Hash) {
                // Only a hash that forms a valid identifier is an id, so "#1a" makes the list
                // invalid.
                if (!k.hashId) return false;
                SimpleSelector s;
                s.kind = SimpleSelector::Kind::Id;
                s.name = k.value;
                out.push_back(std::move(s));
                ++ids;
                ++i;
            } else if (k.isDelim(L'.')) {
                // A dot must be followed directly by an identifier.
                if (i + 1 >= e || t_[i + 1].type != TokenType::Ident) return false;
                SimpleSelector s;
                s.kind = SimpleSelector::Kind::Class;
                s.name = t_[i + 1].value;
                out.push_back(std::move(s));
                ++classes;
                i += 2;
            } else if (k.type == TokenType::LeftBracket) {
                std::size_t after = SkipComponentValue(t_, i, e);
                // `after` is just past the block, so its last token must be the closing ]; an
                // empty "[]" then fails in attribute(). Attribute selectors count as classes.
                if (t_[after - 1].type != TokenType::RightBracket || after - 1 == i) return false;
                SimpleSelector s;
                if (!attribute(i + 1, after - 1, s)) return false;
                out.push_back(std::move(s));
                ++classes;
                i = after;
            } else if (k.type == TokenType::Colon) {
                // A colon at the end, or one followed by anything but an identifier or function
                // (as in "::before"), makes the list invalid.
                if (i + 1 >= e) return false;
                const Token& p = t_[i + 1];
                SimpleSelector s;
                s.kind = SimpleSelector::Kind::Pseudo;
                if (p.type == TokenType::Ident) {
                    const PseudoName* found = FindPseudo(kPseudoClasses, p.value);
                    if (!found) return false;  // pseudo-elements and unknown classes
                    s.pseudo = found->pseudo;
                    ++classes;
                    i += 2;
                } else if (p.type == TokenType::Function) {
                    const PseudoName* found = FindPseudo(kPseudoFunctions, p.value);
                    if (!found) return false;
                    s.pseudo = found->pseudo;
                    std::size_t after = SkipComponentValue(t_, i + 1, e);
                    // The block must end in ); empty arguments such as ":not()" then fail in
                    // list() or ParseAnB. ab and ae bound the tokens between the parentheses.
                    if (t_[after - 1].type != TokenType::RightParen || after - 1 == i + 1) return false;
                    std::size_t ab = i + 2, ae = after - 1;
                    if (s.pseudo == PseudoClass::Not || s.pseudo == PseudoClass::Is || s.pseudo == PseudoClass::Where) {
                        // Arguments are a full selector list parsed one level deeper; an invalid
                        // argument invalidates the outer list too.
                        if (!list(ab, ae, depth + 1, s.inner)) return false;
                        if (s.pseudo != PseudoClass::Where) {
                            // :not() and :is() count as their most specific argument.
                            Specificity most = 0;
                            // Specificities are packed with ids highest, so the numeric maximum is
                            // the most specific argument, which is then unpacked into the three
                            // counters: :is(#a, .b .c) adds one id, not two classes.
                            for (const auto& in : s.inner) most = std::max(most, in->specificity);
                            ids += most >> 20;
                            classes += (most >> 10) & 1023;
                            types += most & 1023;
                        }
                    } else {
                        // The An+B text is rebuilt from the tokens and parsed as a string; each
                        // nth pseudo-class counts as one class.
                        if (!ParseAnB(AnBText(t_, ab, ae), s.anb)) return false;
                        ++classes;
                    }
                    i = after;
                } else {
                    return false;
                }
                out.push_back(std::move(s));
            } else {
                break;
            }
        }
        if (i == begin) return false;  // nothing there: "a > > b", "a,,b", a stray token
        // A compound must end at the range end, at whitespace or at a combinator; "a)" or "a!"
        // leaves a token that no branch above accepts.
        if (i < e && t_[i].type != TokenType::Whitespace && !t_[i].isDelim(L'>') && !t_[i].isDelim(L'+') &&
            !t_[i].isDelim(L'~'))
            return false;
        return true;
    }

    // Inside [ ]: name [op value [i|s]]
    bool attribute(std::size_t i, std::size_t e, SimpleSelector& s) {
        // The attribute name is lowercased while the value keeps its case; a bare [href] returns
        // at the next check without setting op.
        s.kind = SimpleSelector::Kind::Attribute;
        i = SkipWhitespace(t_, i, e);
        if (i >= e || t_[i].type != TokenType::Ident) return false;
        s.name = AsciiLower(t_[i].value);
        i = SkipWhitespace(t_, i + 1, e);
        if (i >= e) return true;
        if (t_[i].isDelim(L'=')) {
            s.op = AttrOp::Equals;
            ++i;
        } else if (t_[i].type == TokenType::Delim && i + 1 < e && t_[i + 1].isDelim(L'=')) {
            switch (t_[i].delim) {
                case L'~': s.op = AttrOp::Includes; break;
                case L'|': s.op = AttrOp::DashMatch; break;
                case L'^': s.op = AttrOp::Prefix; break;
                case L'$': s.op = AttrOp::Suffix; break;
                case L'*': s.op = AttrOp::Substring; break;
                default: return false;
            }
            i += 2;
        } else {
            return false;
        }
        i = SkipWhitespace(t_, i, e);
        // The value may be an identifier or a quoted string, so [type=text] and [type="text"] are
        // the same.
        if (i >= e || (t_[i].type != TokenType::Ident && t_[i].type != TokenType::String)) return false;
        s.value = t_[i].value;
        i = SkipWhitespace(t_, i + 1, e);
        // An i flag sets ignoreCase and s sets it false; anything left after that makes the
        // attribute selector invalid.
        if (i < e && (t_[i].isIdent(L"i") || t_[i].isIdent(L"s"))) {
            s.ignoreCase = t_[i].isIdent(L"i");
            i = SkipWhitespace(t_, i + 1, e);
        }
        return i == e;
    }

    const std::vector<Token>& t_;
};

// kOps is indexed by the AttrOp value, so its order must follow the enum's; values are always
// written quoted.
std::wstring SerializeSimple(const SimpleSelector& s) {
    switch (s.kind) {
        case SimpleSelector::Kind::Universal: return L"*";
        case SimpleSelector::Kind::Type: return s.name;
        case SimpleSelector::Kind::Id: return L"#" + s.name;
        case SimpleSelector::Kind::Class: return L"." + s.name;
        case SimpleSelector::Kind::Attribute: {
            static constexpr const wchar_t* kOps[] = {L"", L"=", L"~=", L"|=", L"^=", L"$=", L"*="};
            std::wstring out = L"[" + s.name;
            if (s.op != AttrOp::Exists) out += kOps[static_cast<int>(s.op)] + (L"\"" + s.value + L"\"");
            if (s.ignoreCase) out += L" i";
            return out + L"]";
        }
        case SimpleSelector::Kind::Pseudo: break;
    }
    for (const PseudoName& p : kPseudoClasses)
        if (p.pseudo == s.pseudo) return std::wstring(L":") + p.name;
    std::wstring out;
    for (const PseudoName& p : kPseudoFunctions)
        if (p.pseudo == s.pseudo) {
            out = std::wstring(L":") + p.name + L"(";
            break;
        }
    // An empty inner list means an nth pseudo-class, printed as An+B: odd, stored as {2, 1},
    // prints as "2n+1"; the + is added only when b >= 0.
    if (s.inner.empty()) {
        out += NumberText(s.anb.a) + L"n" + (s.anb.b >= 0 ? L"+" : L"") + NumberText(s.anb.b);
    } else {
        for (std::size_t i = 0; i < s.inner.size(); ++i) out += (i ? L", " : L"") + SerializeSelector(*s.inner[i]);
    }
    return out + L")";
}

}  // namespace

// With a = 0 only position b matches. Otherwise p - b must be a multiple of a with a non-negative
// quotient: 2n+1 at p = 5 gives 4 / 2 = 2, a match; -n+3 at p = 5 gives 2 / -1 = -2, no match,
// while p = 2 gives -1 / -1 = 1, a match. The subtraction is done in long long so it cannot
// overflow.
bool AnB::matches(int p) const {
    if (a == 0) return p == b;
    // p = a*n + b for some n >= 0.
    long long diff = static_cast<long long>(p) - b;
    return diff % a == 0 && diff / a >= 0;
}

// kComb is indexed by the Combinator value and must follow its order; combinators[i - 1] joins
// compound i - 1 to compound i.
std::wstring SerializeSelector(const ComplexSelector& sel) {
    std::wstring out;
    for (std::size_t i = 0; i < sel.compounds.size(); ++i) {
        if (i > 0) {
            static constexpr const wchar_t* kComb[] = {L" ", L" > ", L" + ", L" ~ "};
            out += kComb[static_cast<int>(sel.combinators[i - 1])];
        }
        for (const SimpleSelector& s : sel.compounds[i]) out += SerializeSimple(s);
    }
    return out;
}

// Parses tokens [begin, end) at nesting depth 0; any failure discards the partly built list.
std::optional<SelectorList> SelectorList::parse(const std::vector<Token>& tokens, std::size_t begin, std::size_t end) {
    SelectorList result;
    if (!Parser(tokens).list(begin, end, 0, result.selectors_)) return std::nullopt;
    return result;
}

std::optional<SelectorList> SelectorList::parse(std::wstring_view text) {
    // The text is preprocessed and tokenized the way sheet text is, then parsed over every token.
    std::wstring pre = PreprocessCss(text);
    std::vector<Token> tokens = TokenizeCss(pre);
    return parse(tokens, 0, tokens.size());
}

std::wstring SelectorList::serialize() const {
    std::wstring out;
    for (std::size_t i = 0; i < selectors_.size(); ++i) out += (i ? L", " : L"") + SerializeSelector(*selectors_[i]);
    return out;
}

}  // namespace pellium::css
