// The HTML parser: token streams and DOM dumps over tables of inputs, fragments
// and serialisation, and the bad inputs a page may be.
#include "engine/dom/Dump.h"
#include "engine/html/Parser.h"
#include "engine/html/Tokenizer.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>

using namespace pellium;

namespace {

// One table row: a label for SCOPED_TRACE, the input and the exact dump expected, shared by the
// token and tree tables.
struct Case {
    const char* what;
    const wchar_t* input;
    const wchar_t* expected;
};

// The body's children only, so cases stay short.
std::wstring BodyDump(const std::wstring& html) { return dom::dumpTree(*html::parseDocument(html)->body()); }

}  // namespace

// Each token dumps on its own line, text in quotes and adjacent characters merged into one run;
// quotes in text are not escaped, so &quot; shows as a bare quote inside "<&>"…; numeric
// references follow the HTML rules, so &#0;, &#x110000; and &#xD800; become U+FFFD while &#128;
// maps to U+20AC.
TEST(HtmlTokenizer, TokenStreams) {
    const Case cases[] = {
        {"tags, attributes and text", L"<p class=a id='b' title=\"c d\">x</p>", L"<p class=\"a\" id=\"b\" title=\"c d\">\n\"x\"\n</p>\n"},
        {"names are lowered, duplicates dropped", L"<DIV Id=1 ID=2>", L"<div id=\"1\">\n"},
        {"self-closing and valueless", L"<br/><input disabled >", L"<br/>\n<input disabled=\"\">\n"},
        {"comments", L"a<!--x-->b<!---->c<!-- -- -->", L"\"a\"\n<!--x-->\n\"b\"\n<!---->\n\"c\"\n<!-- -- -->\n"},
        {"bogus comments", L"<?xml v?><!x>", L"<!--?xml v?-->\n<!--x-->\n"},
        {"doctype", L"<!DOCTYPE html>", L"<!DOCTYPE html>\n"},
        {"doctype with ids", L"<!doctype HTML PUBLIC \"-//W3C//DTD HTML 4.01//EN\" 'http://x'>",
         L"<!DOCTYPE html PUBLIC \"-//W3C//DTD HTML 4.01//EN\" SYSTEM \"http://x\">\n"},
        {"doctype without name", L"<!DOCTYPE>", L"<!DOCTYPE  quirks>\n"},
        {"named references", L"&lt;&amp;&gt;&quot;&nbsp;&middot;", L"\"<&>\"\u00A0\u00B7\"\n"},
        {"legacy reference without semicolon", L"&copy 2026 &ampx", L"\"\u00A9 2026 &x\"\n"},
        {"unknown reference stays", L"&bogus; & &#; a&b", L"\"&bogus; & &#; a&b\"\n"},
        {"numeric references", L"&#65;&#x42;&#X43;&#0;&#x110000;&#128;&#xD800;",
         L"\"ABC\uFFFD\uFFFD\u20AC\uFFFD\"\n"},
        {"astral numeric reference", L"&#x1F600;", L"\"\U0001F600\"\n"},
        {"references in attributes", L"<a href=\"?a=1&amp;b=2&copy=3&lt\">", L"<a href=\"?a=1&b=2&copy=3<\">\n"},
        {"a lone less-than is text", L"a < b <3 </>", L"\"a < b <3 \"\n"},
        {"end tag with attributes", L"</p class=x>", L"</p>\n"},
        {"line breaks normalised", L"a\r\nb\rc", L"\"a\nb\nc\"\n"},
        {"raw text in style", L"<style>a<b>&amp;</style >x", L"<style>\n\"a<b>&amp;\"\n</style>\n\"x\"\n"},
        {"rcdata in title decodes references", L"<title>a<b>&amp;</title>", L"<title>\n\"a<b>&\"\n</title>\n"},
        {"script ends only at its end tag", L"<script>if(a</b)x='</scrip';</script>",
         L"<script>\n\"if(a</b)x='</scrip';\"\n</script>\n"},
        {"escaped script text", L"<script><!-- document.write('</s'+'cript>') --></script>",
         L"<script>\n\"<!-- document.write('</s'+'cript>') -->\"\n</script>\n"},
        {"truncated tag is dropped", L"text<div class=\"a", L"\"text\"\n"},
        {"truncated comment is emitted", L"<!-- open", L"<!-- open-->\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(html::dumpTokens(c.input), c.expected);
    }
}

// The length 12 is given because the literal holds NULs, and a string built from the pointer alone
// would stop at the first one; the NUL in text is dropped, the one in the attribute value becomes
// U+FFFD.
TEST(HtmlTokenizer, NulInDataAndAttributes) {
    const std::wstring input(L"a\0b<p x=\"\0\">", 12);
    EXPECT_EQ(html::dumpTokens(input), L"\"ab\"\n<p x=\"\uFFFD\">\n");
}

// The tree dump indents two spaces per level and lists attributes as name="value" lines under
// their element; unlike the token dump, comments here are written with a space inside each
// delimiter.
TEST(HtmlTreeBuilder, DocumentsGetHtmlHeadAndBody) {
    const Case cases[] = {
        {"empty input", L"", L"<html>\n  <head>\n  <body>\n"},
        {"text only", L"hi", L"<html>\n  <head>\n  <body>\n    \"hi\"\n"},
        {"doctype, comment and head content",
         L"<!DOCTYPE html><!--c--><title>T</title><meta charset=utf-8><p>x",
         L"<!DOCTYPE html>\n<!-- c -->\n<html>\n  <head>\n    <title>\n      \"T\"\n    <meta>\n      charset=\"utf-8\"\n"
         L"  <body>\n    <p>\n      \"x\"\n"},
        {"whitespace between head and body stays",
         L"<html><head></head> <body></body></html>",
         L"<html>\n  <head>\n  \" \"\n  <body>\n"},
        {"late head content goes into head", L"<html><head></head><style>s</style><body>",
         L"<html>\n  <head>\n    <style>\n      \"s\"\n  <body>\n"},
        {"attributes of a second html and body merge", L"<body a=1><body a=2 b=3>",
         L"<html>\n  <head>\n  <body>\n    a=\"1\"\n    b=\"3\"\n"},
        {"comment after html end", L"<p>x</p></body></html><!--end-->",
         L"<html>\n  <head>\n  <body>\n    <p>\n      \"x\"\n<!-- end -->\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(dom::dumpTree(*html::parseDocument(c.input)), c.expected);
    }
}

// Each case goes through BodyDump, so expectations start at the body's children with no indent.
TEST(HtmlTreeBuilder, BodyContent) {
    const Case cases[] = {
        {"unknown tags are elements", L"<foo-bar x=1>t</foo-bar>", L"<foo-bar>\n  x=\"1\"\n  \"t\"\n"},
        {"missing end tags: p closed by a block", L"<p>a<div>b</div>", L"<p>\n  \"a\"\n<div>\n  \"b\"\n"},
        {"p closed by p", L"<p>a<p>b", L"<p>\n  \"a\"\n<p>\n  \"b\"\n"},
        {"a stray </p> makes an empty p", L"x</p>", L"\"x\"\n<p>\n"},
        {"list items close each other", L"<ul><li>a<li>b</ul>", L"<ul>\n  <li>\n    \"a\"\n  <li>\n    \"b\"\n"},
        {"dd and dt close each other", L"<dl><dt>a<dd>b<dt>c</dl>",
         L"<dl>\n  <dt>\n    \"a\"\n  <dd>\n    \"b\"\n  <dt>\n    \"c\"\n"},
        {"headings do not nest", L"<h1>a<h2>b</h1>c", L"<h1>\n  \"a\"\n<h2>\n  \"b\"\n\"c\"\n"},
        {"void elements", L"a<br>b<img src=x>c<hr>", L"\"a\"\n<br>\n\"b\"\n<img>\n  src=\"x\"\n\"c\"\n<hr>\n"},
        {"</br> is a br", L"a</br>b", L"\"a\"\n<br>\n\"b\"\n"},
        {"image becomes img", L"<image src=x>", L"<img>\n  src=\"x\"\n"},
        {"newline after pre is dropped", L"<pre>\nx\n</pre>", L"<pre>\n  \"x\n\"\n"},
        {"textarea is rcdata", L"<textarea>\n<b>&amp;</textarea>", L"<textarea>\n  \"<b>&\"\n"},
        {"buttons do not nest", L"<button>a<button>b", L"<button>\n  \"a\"\n<button>\n  \"b\"\n"},
        {"misnested formatting: adoption agency", L"<b>1<i>2</b>3</i>4",
         L"<b>\n  \"1\"\n  <i>\n    \"2\"\n<i>\n  \"3\"\n\"4\"\n"},
        {"formatting across a block", L"<b>1<p>2</b>3</p>",
         L"<b>\n  \"1\"\n<p>\n  <b>\n    \"2\"\n  \"3\"\n"},
        {"formatting reopened in a new paragraph", L"<p><b>x<p>y",
         L"<p>\n  <b>\n    \"x\"\n<p>\n  <b>\n    \"y\"\n"},
        {"a inside a closes the first", L"<a href=1>x<a href=2>y",
         L"<a>\n  href=\"1\"\n  \"x\"\n<a>\n  href=\"2\"\n  \"y\"\n"},
        {"stray end tags are ignored", L"</div></span>x</td>", L"\"x\"\n"},
        {"script and style in body", L"x<script>a<b</script><style>p{}</style>",
         L"\"x\"\n<script>\n  \"a<b\"\n<style>\n  \"p{}\"\n"},
        {"select keeps options only", L"<select><option>a<option>b<div>x</div></select>",
         L"<select>\n  <option>\n    \"a\"\n  <option>\n    \"bx\"\n"},
        {"svg content is foreign, with case kept", L"<svg viewBox=\"0 0 1 1\"><linearGradient/><p>x",
         L"<svg svg>\n  viewBox=\"0 0 1 1\"\n  <svg linearGradient>\n<p>\n  \"x\"\n"},
        {"template content is apart", L"x<template><p>a</p></template>",
         L"\"x\"\n<template>\n  content\n    <p>\n      \"a\"\n"},
    };
    // In the adoption-agency case, </b> closes both b and i, and the i is reopened for "3", so "3"
    // lands in a new i beside the b while "4" follows it.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(BodyDump(c.input), c.expected);
    }
}

// Content that may not sit in a table is moved in front of it, as the text and div cases show,
// while whitespace stays inside.
TEST(HtmlTreeBuilder, Tables) {
    const Case cases[] = {
        {"implied tbody and rows", L"<table><tr><td>a<td>b</table>",
         L"<table>\n  <tbody>\n    <tr>\n      <td>\n        \"a\"\n      <td>\n        \"b\"\n"},
        {"cells close rows", L"<table><tr><th>h<tr><td>c</table>",
         L"<table>\n  <tbody>\n    <tr>\n      <th>\n        \"h\"\n    <tr>\n      <td>\n        \"c\"\n"},
        {"text in a table is fostered before it", L"<table>x<tr><td>c</td></tr></table>",
         L"\"x\"\n<table>\n  <tbody>\n    <tr>\n      <td>\n        \"c\"\n"},
        {"whitespace in a table stays in it", L"<table> <tr> </tr> </table>",
         L"<table>\n  \" \"\n  <tbody>\n    <tr>\n      \" \"\n    \" \"\n"},
        {"a div in a table is fostered", L"<table><div>d</div></table>", L"<div>\n  \"d\"\n<table>\n"},
        {"caption, colgroup and thead", L"<table><caption>c<col><thead><tr><th>h</table>",
         L"<table>\n  <caption>\n    \"c\"\n  <colgroup>\n    <col>\n  <thead>\n    <tr>\n      <th>\n        \"h\"\n"},
        {"a nested table in a cell", L"<table><td><table><td>i</table></table>",
         L"<table>\n  <tbody>\n    <tr>\n      <td>\n        <table>\n          <tbody>\n            <tr>\n"
         L"              <td>\n                \"i\"\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(BodyDump(c.input), c.expected);
    }
}

TEST(HtmlTreeBuilder, QuirksModeFromTheDoctype) {
    EXPECT_EQ(html::parseDocument(L"<!DOCTYPE html><p>")->quirksMode(), dom::QuirksMode::NoQuirks);
    // The stray </p> before anything else is dropped rather than opening the body, so the script
    // still goes into head.
    EXPECT_EQ(dom::dumpTree(*html::parseDocument(L"</p><script>s</script>")->head()), L"<script>\n  \"s\"\n");
    // No doctype at all, and a doctype with an unknown name, both put the document in quirks mode.
    EXPECT_EQ(html::parseDocument(L"<p>")->quirksMode(), dom::QuirksMode::Quirks);
    EXPECT_EQ(html::parseDocument(L"<!DOCTYPE foo><p>")->quirksMode(), dom::QuirksMode::Quirks);
}

TEST(HtmlTreeBuilder, ScriptsRunWhenTheirEndTagIsSeen) {
    std::vector<std::wstring> seen;
    html::ParseOptions options;
    // The callback runs when a script's end tag is seen: the first finds no #after yet and records
    // "one:early", the second finds it and records "two:late".
    options.onScript = [&](dom::Element& script) {
        // The tree holds what came before the script, not what comes after.
        seen.push_back(script.textContent() + L":" + (script.document().getElementById(L"after") ? L"late" : L"early"));
        // A node added by the callback mid-parse is kept, so the final count of hr is 2, one per
        // script.
        script.document().body()->appendChild(*script.document().createElement(L"hr"));
    };
    auto doc = html::parseDocument(L"<p id=before><script>one</script><p id=after><script>two</script>", L"", options);
    EXPECT_EQ(seen, (std::vector<std::wstring>{L"one:early", L"two:late"}));
    EXPECT_EQ(doc->getElementsByTagName(L"hr").size(), 2u);
}

TEST(HtmlFragments, InnerHtmlParsesInContextAndSerialises) {
    auto doc = html::parseDocument(L"<div id=d></div><table><tbody id=t></tbody></table><title id=ti>x</title>");
    dom::Element* div = doc->getElementById(L"d");
    // Parsed in the div's context, the misnested b and i are repaired and &amp; is decoded;
    // serialisation then closes i inside b, re-escapes the & and leaves the script's "1<2"
    // unescaped.
    html::setInnerHtml(*div, L"<b>a<i>b</b></i>&amp;<br><!--c--><script>1<2</script>");
    EXPECT_EQ(html::serializeChildren(*div), L"<b>a<i>b</i></b>&amp;<br><!--c--><script>1<2</script>");
    // The first 13 characters are the div's own start tag, 12 of them, then the "<" of its first
    // child.
    EXPECT_EQ(html::serializeNode(*div).substr(0, 13), L"<div id=\"d\"><");

    dom::Element* tbody = doc->getElementById(L"t");
    // In a tbody context a tr is accepted directly, with no table implied, and serialisation adds
    // the missing end tags.
    html::setInnerHtml(*tbody, L"<tr><td>c");
    EXPECT_EQ(html::serializeChildren(*tbody), L"<tr><td>c</td></tr>");

    // In a title the text is raw: tags stay characters.
    dom::Element* title = doc->getElementById(L"ti");
    html::setInnerHtml(*title, L"<b>x</b>");
    EXPECT_EQ(title->textContent(), L"<b>x</b>");

    // Attribute values and text escape what would end them.
    html::setInnerHtml(*div, L"<p title='a\"b&amp;'>1 &lt; 2&nbsp;</p>");
    // A double quote in an attribute value becomes &quot;, & becomes &amp;, and in text < becomes
    // &lt; and U+00A0 becomes &nbsp;.
    EXPECT_EQ(html::serializeChildren(*div), L"<p title=\"a&quot;b&amp;\">1 &lt; 2&nbsp;</p>");
    // An empty string removes every child.
    html::setInnerHtml(*div, L"");
    EXPECT_FALSE(div->hasChildNodes());
}

// The only rule checked is that each input still yields a document with both head and body.
TEST(HtmlBadInput, NeverFailsAndStaysLinear) {
    struct Bad {
        const char* what;
        std::wstring input;
    };
    std::wstring binary;
    // 4096 characters whose values lie between 0 and 0xFFFE, starting with a NUL at i = 0.
    for (int i = 0; i < 4096; ++i) binary += static_cast<wchar_t>((i * 7919) % 0xFFFF);
    const Bad cases[] = {
        {"not html", binary},
        {"truncated everywhere", L"<!DOCTYPE html><html><head><title>t</tit"},
        {"truncated attribute", L"<p a='x"},
        {"truncated reference", L"<p>&am"},
        {"only end tags", L"</html></body></head></p></table>"},
        {"table soup", L"<table><tr><table><td></tr><caption><col></caption></tbody><th>x<select><td>"},
        {"unclosed template and select", L"<template><select><option><template><td>"},
        {"formatting storm", std::wstring(2000, L'x').replace(0, 0, L"<b><i><u><s><a><b><i><u><s><a></b></a>")},
    };
    for (const Bad& c : cases) {
        SCOPED_TRACE(c.what);
        auto doc = html::parseDocument(c.input);
        ASSERT_NE(doc->body(), nullptr);
        ASSERT_NE(doc->head(), nullptr);
    }
}

TEST(HtmlBadInput, DeepNestingAndTenMegabytes) {
    using Clock = std::chrono::steady_clock;
    {
        std::wstring deep;
        // Ten thousand unclosed divs, each nested in the one before.
        for (int i = 0; i < 10000; ++i) deep += L"<div>";
        deep += L"bottom";
        auto doc = html::parseDocument(deep);
        int depth = 0;
        dom::Node* n = doc->body();
        // Following first children down from body counts one level per div, plus one for the text
        // at the bottom.
        while (n->firstChild()) {
            n = n->firstChild();
            ++depth;
        }
        EXPECT_EQ(depth, 10001);  // 10^4 divs and the text
        // Each div serialises as "<div>" and "</div>", 5 + 6 = 11 characters, plus 6 for "bottom":
        // 110006.
        EXPECT_EQ(html::serializeChildren(*doc->body()).size(), 10000u * 11 + 6);
    }   // freed here, without recursion
    {
        std::wstring deep;
        // Alternating a formatting element with a plain one nests 20000 unclosed start tags; the
        // count only has to exceed 10000.
        for (int i = 0; i < 10000; ++i) deep += L"<b><span>";
        auto doc = html::parseDocument(deep);
        EXPECT_GT(doc->nodeCount(), 10000u);
    }
    {
        // Each chunk holds exactly one span, and big is made only of whole chunks, so the number
        // of spans equals big.size() / chunk.size().
        const std::wstring chunk = L"<div class=\"row\"><p>Some <b>text</b> &amp; more</p><!-- c --><span>x</span></div>\n";
        std::wstring big;
        while (big.size() < 10u * 1024 * 1024) big += chunk;
        // The clock brackets only the parse, not the building of the input.
        const auto start = Clock::now();
        auto doc = html::parseDocument(big);
        const auto seconds = std::chrono::duration<double>(Clock::now() - start).count();
        EXPECT_EQ(doc->getElementsByTagName(L"span").size(), big.size() / chunk.size());
        EXPECT_LT(seconds, 30.0);  // linear: a quadratic step would take minutes here
    }
}
