// Tokenizer and parser through their dumps, including the bad style input the
// engine must survive: truncated sheets, every invalid token kind, huge and
// deeply nested sheets, selectors with many parts.
#include "engine/css/SelectorTypes.h"
#include "engine/css/StyleSheet.h"
#include "engine/css/Tokenizer.h"

#include <gtest/gtest.h>

#include <chrono>

using namespace pellium::css;

namespace {

// Runs the same preprocessing step the engine applies before tokenizing, then joins each token's
// dump with one space. It stops at the EndOfFile token so that expectations never spell it out.
// For example, "a{" yields "IDENT(a) {".
std::wstring Tokens(std::wstring_view css) {
    std::wstring pre = PreprocessCss(css);
    std::wstring out;
    for (const Token& t : TokenizeCss(pre)) {
        if (t.type == TokenType::EndOfFile) break;
        if (!out.empty()) out += L' ';
        out += DumpToken(t);
    }
    return out;
}

// Returns an empty string when no rule survives parsing, which lets a case expect L"" for a sheet
// that is lost entirely.
std::wstring Sheet(std::wstring_view css) { return parseStyleSheet(css)->dump(); }

// One input paired with its expected dump; both point at string literals that live for the whole
// program.
struct Case {
    const wchar_t* input;
    const wchar_t* expected;
};

TEST(CssTokenizer, DumpsTokens) {
    // Notes on several of these cases. "'it''s'" gives two STRINGs with no WS between them,
    // because the closing quote is immediately followed by an opening quote. In "\41 BC", the hex
    // escape 41 is A and the space after an escape is consumed with it, giving ABC. U+1F600 is
    // expected as a two-unit surrogate pair. 1e999 clamps to the largest float magnitude rather
    // than becoming infinity.
    const Case cases[] = {
        {L"a{color:red}", L"IDENT(a) { IDENT(color) : IDENT(red) }"},
        {L"12 1.5 -3 +4 .5 1e3 12px 50% -2em", L"NUMBER(12 int) WS NUMBER(1.5) WS NUMBER(-3 int) WS NUMBER(4 int) WS "
                                                L"NUMBER(0.5) WS NUMBER(1000) WS DIMENSION(12 px) WS PERCENT(50) WS "
                                                L"DIMENSION(-2 em)"},
        {L"#abc #1a #-x", L"HASH-ID(abc) WS HASH(1a) WS HASH-ID(-x)"},
        {L"@media rgb( calc(", L"AT(media) WS FUNCTION(rgb) WS FUNCTION(calc)"},
        {L"url(a.png) url( \"b.png\" ) URL(c)", L"URL(a.png) WS FUNCTION(url) WS STRING(b.png) WS ) WS URL(c)"},
        {L"'it''s' \"a\\\"b\"", L"STRING(it) STRING(s) WS STRING(a\"b)"},
        {L"\\41 BC \\1F600", L"IDENT(ABC) WS IDENT(\xD83D\xDE00)"},
        {L"a/* note */b /* open", L"IDENT(a) IDENT(b) WS"},
        {L"<!-- --> -- -x", L"CDO WS CDC WS IDENT(--) WS IDENT(-x)"},
        {L"a\r\nb\fc", L"IDENT(a) WS IDENT(b) WS IDENT(c)"},
        // Invalid tokens: each becomes its own token kind, nothing after it is lost.
        {L"\"broken\nnext", L"BAD-STRING WS IDENT(next)"},
        {L"url(a b) x", L"BAD-URL WS IDENT(x)"},
        {L"url(a\"b) y", L"BAD-URL WS IDENT(y)"},
        {L"url(a(b) z", L"BAD-URL WS IDENT(z)"},
        {L"url(a\\\nb) w", L"BAD-URL WS IDENT(w)"},
        {L"\\\n ! $ ^", L"DELIM(\\) WS DELIM(!) WS DELIM($) WS DELIM(^)"},
        {L"1e999 -1e999", L"NUMBER(3.4e+38) WS NUMBER(-3.4e+38)"},
        {L"\"unterminated", L"STRING(unterminated)"},
        {L"a\\", L"IDENT(a\xFFFD)"},
    };
    // Attaches the failing input to the gtest message so that a mismatch points at its case.
    for (const Case& c : cases) EXPECT_EQ(Tokens(c.input), c.expected) << "input: " << std::wstring(c.input).c_str();
}

// Both NUL and an unpaired high surrogate become U+FFFD. The "b" sits in a separate literal
// because \x consumes every following hex digit, and b is a hex digit.
TEST(CssTokenizer, PreprocessingReplacesNulAndLoneSurrogates) {
    std::wstring in = L"a";
    in += wchar_t(0);
    in += wchar_t(0xD800);
    in += L"b";
    EXPECT_EQ(PreprocessCss(in), L"a\xFFFD\xFFFD" L"b");
}

TEST(CssParser, DumpsRules) {
    // The dump lowercases selectors and property names, but it keeps the case of values and of
    // custom properties such as --Var. Each rule ends in a newline, and a rule inside @media is
    // prefixed with its prelude. In "p[ {", the [ opens a block that runs to the end of input, so
    // nothing survives. A leading } joins the prelude of the next rule and spoils only that rule.
    const Case cases[] = {
        {L"p { color: red; margin: 0 auto }", L"p { color: red; margin: 0 auto; }\n"},
        {L"A.b#c, d > e { COLOR: Blue !important; --Var: { x } }",
         L"a.b#c, d > e { color: Blue !important; --Var: { x }; }\n"},
        {L"p{color:red!IMPORTANT}", L"p { color: red !important; }\n"},
        // Unknown at-rules are skipped whole, with their blocks.
        {L"@import url(x.css); @font-face { src: x } p { color: red }", L"p { color: red; }\n"},
        {L"@media (max-width: 600px) { p { color: red } } q { x: y }",
         L"@media (max-width: 600px) p { color: red; }\nq { x: y; }\n"},
        // A declaration without a colon is dropped up to the next semicolon.
        {L"p { color red; margin: 0; : x; 5: y; width: 1px }", L"p { margin: 0; width: 1px; }\n"},
        // A bad selector drops its rule, never the next one.
        {L"p::before { x: y } a:unknown { x: y } em { z: w }", L"em { z: w; }\n"},
        {L"p[ { x: y } } em { z: w }", L""},
        {L"} em { z: w } b { c: d }", L"b { c: d; }\n"},
        // Blocks inside a value are kept with their brackets; semicolons inside them do not end it.
        {L"p { a: f(1; 2); b: [x;y] }", L"p { a: f(1; 2); b: [x;y]; }\n"},
        // Truncated sheets: what stands at the end is kept when the rules say so.
        {L"p { color: red; margin: 0", L"p { color: red; margin: 0; }\n"},
        {L"p { color: \"red", L"p { color: \"red\"; }\n"},
        {L"p { color: red } q", L"p { color: red; }\n"},
        {L"p { color: red } @media screen { a { b: c", L"p { color: red; }\n@media screen a { b: c; }\n"},
        // Bad strings and urls stay inside their declaration (which no property accepts); the rest survives.
        {L"p { a: \"x\ny; b: 1 } q { c: url(a b); d: 2 }", L"p { a: \"<bad> y; b: 1; }\nq { c: url(<bad>); d: 2; }\n"},
        {L"<!-- p { a: b } -->", L"p { a: b; }\n"},
    };
    for (const Case& c : cases) EXPECT_EQ(Sheet(c.input), c.expected) << "input: " << std::wstring(c.input).c_str();
}

TEST(CssParser, StyleAttributeDeclarations) {
    // Yields three entries. The empty " ; " is skipped and "oops" has no colon, so it is dropped.
    // "width:" is kept with an empty value, and whitespace before a colon is allowed.
    auto decls = ParseDeclarationList(L"color: red; ; background : url(a.png) !important; oops; width:");
    ASSERT_EQ(decls.size(), 3u);
    EXPECT_EQ(decls[0].name, L"color");
    EXPECT_EQ(SerializeTokens(decls[1].value), L"url(a.png)");
    EXPECT_TRUE(decls[1].important);
    EXPECT_EQ(decls[2].name, L"width");
    EXPECT_TRUE(decls[2].value.empty());
}

TEST(CssParser, MediaConditions) {
    struct MediaCase {
        const wchar_t* prelude;
        bool at800x600;
    };
    // Every case is evaluated at 800x600. 50em passes min-width and 51em fails, which fits 16px
    // per em: 50 × 16 = 800. Range syntax is not matched, and "not" does not turn that failure
    // into a match. An empty prelude matches everything.
    const MediaCase cases[] = {
        {L"screen", true},
        {L"print", false},
        {L"not print", true},
        {L"screen and (min-width: 700px)", true},
        {L"screen and (min-width: 50em)", true},
        {L"screen and (min-width: 51em)", false},
        {L"(max-width: 600px), (orientation: landscape)", true},
        {L"(max-width: 600px)", false},
        {L"(width >= 600px)", false},
        {L"not (width >= 600px)", false},
        {L"(prefers-color-scheme: dark)", false},
        {L"", true},
    };
    for (const MediaCase& c : cases) {
        // Wraps each prelude around a single rule so that exactly one media entry is expected.
        auto sheet = parseStyleSheet(std::wstring(L"@media ") + c.prelude + L" { p { a: b } }");
        ASSERT_EQ(sheet->rules.size(), 1u) << c.prelude;
        ASSERT_EQ(sheet->rules[0].media.size(), 1u);
        EXPECT_EQ(sheet->media[0].matches(Viewport{800, 600}), c.at800x600) << std::wstring(c.prelude).c_str();
    }
}

TEST(CssSelectors, ParseSerializeAndSpecificity) {
    struct SelCase {
        const wchar_t* text;
        const wchar_t* serialized;
        Specificity specificity;  // of the first selector
    };
    // Specificity counts ids, then classes, attributes and pseudo-classes, then types. For
    // example, "ul li.item#x" gives (1,1,2). :not and :is take their most specific argument, so
    // :not(#a, .b) contributes (1,0,0) and p adds 1. :where contributes nothing. nth-child
    // arguments are normalized to an explicit An+B, so odd becomes 2n+1 and 5 becomes 0n+5.
    const SelCase cases[] = {
        {L"*", L"*", MakeSpecificity(0, 0, 0)},
        {L"DIV", L"div", MakeSpecificity(0, 0, 1)},
        {L"ul li.item#x", L"ul li.item#x", MakeSpecificity(1, 1, 2)},
        {L"a>b+c~d e", L"a > b + c ~ d e", MakeSpecificity(0, 0, 5)},
        {L"[href] [a=b] [a^='x y'] [a$=z i] [a*=w] [a~=v] [a|=en]",
         L"[href] [a=\"b\"] [a^=\"x y\"] [a$=\"z\" i] [a*=\"w\"] [a~=\"v\"] [a|=\"en\"]", MakeSpecificity(0, 7, 0)},
        {L"li:first-child:last-child:hover:focus:active", L"li:first-child:last-child:hover:focus:active",
         MakeSpecificity(0, 5, 1)},
        {L":nth-child(2n+1)", L":nth-child(2n+1)", MakeSpecificity(0, 1, 0)},
        {L":nth-child( -n + 3 )", L":nth-child(-1n+3)", MakeSpecificity(0, 1, 0)},
        {L":nth-child(odd)", L":nth-child(2n+1)", MakeSpecificity(0, 1, 0)},
        {L":nth-child(even)", L":nth-child(2n+0)", MakeSpecificity(0, 1, 0)},
        {L":nth-child(5)", L":nth-child(0n+5)", MakeSpecificity(0, 1, 0)},
        {L":nth-child(n-2)", L":nth-child(1n-2)", MakeSpecificity(0, 1, 0)},
        {L"p:not(#a, .b)", L"p:not(#a, .b)", MakeSpecificity(1, 0, 1)},
        {L":where(#a) p", L":where(#a) p", MakeSpecificity(0, 0, 1)},
        {L":is(a, #b .c)", L":is(a, #b .c)", MakeSpecificity(1, 1, 0)},
        {L"a, b", L"a, b", MakeSpecificity(0, 0, 1)},
    };
    for (const SelCase& c : cases) {
        auto list = SelectorList::parse(c.text);
        ASSERT_TRUE(list) << std::wstring(c.text).c_str();
        EXPECT_EQ(list->serialize(), c.serialized);
        // Only the first selector of a list is checked, which is why "a, b" expects the
        // specificity of a alone.
        EXPECT_EQ(list->selectors()[0]->specificity, c.specificity) << std::wstring(c.text).c_str();
    }
}

TEST(CssSelectors, InvalidListsAreRejected) {
    // Any bad part rejects the whole list. That covers pseudo-elements in either syntax, unknown
    // pseudo-classes, namespace prefixes, an id that begins with a digit, dangling combinators and
    // empty arguments.
    const wchar_t* invalid[] = {
        L"", L" ", L"a,", L",a", L"a,,b", L"a >", L"> a", L"a > > b", L"p::before", L"p:before", L"a:nope",
        L"ns|a", L"#1a", L".", L"[", L"[a=]", L"[a b]", L"[=b]", L":nth-child()", L":nth-child(x)",
        L":nth-child(2n+)", L":not()", L"a{", L"a:not(p::after)", L"a!", L"1px",
    };
    for (const wchar_t* text : invalid) EXPECT_FALSE(SelectorList::parse(text)) << std::wstring(text).c_str();
}

TEST(CssSelectors, AnBPositions) {
    struct AnBCase {
        AnB anb;
        const char* matching;  // of positions 1..8
    };
    // A position p matches when p = a·n + b for some n ≥ 0. For {3,-1}, n = 1, 2, 3 gives 2, 5, 8,
    // hence "01001001". For {-1,3}, the matches are 3, 2, 1. {0,-1} never matches.
    const AnBCase cases[] = {
        {{2, 1}, "10101010"}, {{2, 0}, "01010101"}, {{0, 3}, "00100000"}, {{-1, 3}, "11100000"},
        {{3, -1}, "01001001"}, {{1, 4}, "00011111"}, {{0, -1}, "00000000"},
    };
    for (const AnBCase& c : cases) {
        std::string got;
        // Builds one character per position so that a failure shows the whole pattern at once.
        for (int p = 1; p <= 8; ++p) got += c.anb.matches(p) ? '1' : '0';
        EXPECT_EQ(got, c.matching) << c.anb.a << "n+" << c.anb.b;
    }
}

// Bad input at size: every one of these must finish quickly and keep what it can.
TEST(CssBadInput, HugeSheetParsesWhole) {
    std::wstring css;
    while (css.size() < 1024 * 1024) css += L".c" + std::to_wstring(css.size()) + L" { color: red; margin: 1px 2px }\n";
    css += L"last { ok: yes }";
    auto start = std::chrono::steady_clock::now();
    auto sheet = parseStyleSheet(css);
    auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
    ASSERT_FALSE(sheet->rules.empty());
    // The marker rule coming last shows the sheet was parsed to its end and not cut short.
    EXPECT_EQ(sheet->rules.back().selectors.serialize(), L"last");
    EXPECT_LT(ms, 5000);
}

TEST(CssBadInput, DeeplyNestedBlocksAreSkippedNotRecursed) {
    const int depth = 20000;  // far past what a recursive parser could take on a 1 MB stack
    std::wstring media, values, rules;
    // None of these openers is ever closed.
    for (int i = 0; i < depth; ++i) media += L"@media screen {";
    for (int i = 0; i < depth; ++i) values += L"{[(";
    for (int i = 0; i < depth; ++i) rules += L"a { b {";
    // The single } closes only the innermost @media, so p and q remain inside unclosed blocks.
    auto sheet = parseStyleSheet(media + L"} p { x: " + values + L"; q { y: z }");
    EXPECT_TRUE(sheet->rules.empty());  // everything after an unclosed block is inside it
    // The closing parentheses do not balance the { and [ openers. The declaration is still kept
    // with its brackets, and only its first nine characters are compared.
    sheet = parseStyleSheet(L"p { x: " + values + std::wstring(depth * 3, L')') + L" } q { y: z }");
    EXPECT_EQ(sheet->dump().substr(0, 9), L"p { x: {[");
    // Everything after the first "a {" falls inside its never-closed block, so exactly one
    // top-level rule results.
    sheet = parseStyleSheet(rules);
    ASSERT_EQ(sheet->rules.size(), 1u);
    // The braces form a rule with an empty prelude, which is dropped, while q after it survives.
    sheet = parseStyleSheet(std::wstring(1000, L'{') + std::wstring(1000, L'}') + L" q { y: z }");
    EXPECT_EQ(sheet->dump(), L"q { y: z; }\n");
}

TEST(CssBadInput, NestedMediaBeyondTheLimitIsDropped) {
    std::wstring inner = L"p { a: b }", css = inner;
    // A thousand nested @media levels exceed the nesting limit, so the rule inside them is
    // dropped.
    for (int i = 0; i < 1000; ++i) css = L"@media screen { " + css + L" }";
    EXPECT_TRUE(parseStyleSheet(css)->rules.empty());
    css = inner;
    for (int i = 0; i < 3; ++i) css = L"@media screen { " + css + L" }";
    ASSERT_EQ(parseStyleSheet(css)->rules.size(), 1u);
    // The kept rule holds one media entry for each enclosing @media, three here.
    EXPECT_EQ(parseStyleSheet(css)->rules[0].media.size(), 3u);
}

TEST(CssBadInput, SelectorsWithThousandsOfParts) {
    std::wstring longSel, notSel = L"a";
    // Builds 1100 div.cN compounds joined alternately by descendant and child combinators, plus a
    // final p, giving 1101 compounds.
    for (int i = 0; i < 1100; ++i) longSel += L"div.c" + std::to_wstring(i) + (i % 2 ? L" > " : L" ");
    longSel += L"p";
    auto list = SelectorList::parse(longSel);
    ASSERT_TRUE(list);
    EXPECT_EQ(list->selectors()[0]->compounds.size(), 1101u);
    // Specificity saturates instead of carrying into the next field (1100 classes are no id).
    EXPECT_EQ(list->selectors()[0]->specificity, MakeSpecificity(0, 1023, 1023));
    // The saturated value still ranks below a single id.
    EXPECT_LT(list->selectors()[0]->specificity, MakeSpecificity(1, 0, 0));
    // Builds a thousand nested :not() calls around a.
    for (int i = 0; i < 1000; ++i) notSel = L":not(" + notSel + L")";
    EXPECT_FALSE(SelectorList::parse(notSel));  // nesting beyond the limit, refused without deep recursion
    std::wstring bigList;
    // A long flat list is accepted, so only nesting is limited: 1000 ids plus x make 1001
    // selectors.
    for (int i = 0; i < 1000; ++i) bigList += L"#i" + std::to_wstring(i) + L",";
    bigList += L"x";
    ASSERT_TRUE(SelectorList::parse(bigList));
    EXPECT_EQ(SelectorList::parse(bigList)->selectors().size(), 1001u);
}

}  // namespace
