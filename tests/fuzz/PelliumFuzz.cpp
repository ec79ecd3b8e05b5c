// Pellium.dll on generated and mutated pages, style sheets and scripts, fed the
// way the program feeds it: through the entry table, into a control-type web
// window, as markup (wkeLoadHTMLW) or from a server on 127.0.0.1, then script
// runs (wkeRunJSW), input, resizes and repaints. Each case has a fresh view, so
// `--case SEED` replays it exactly. What must hold: every load ends with its
// notification, no run outlasts the script time limit by more than a margin,
// the view still evaluates script afterwards, and private memory stays under a
// bound; a crash or a case without result is reported by the run loop.
#include "FuzzRun.h"

#include "wke/Wke.h"

#include "tests/pellium/TestHttpServer.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

namespace {

// The engine's script time limit, and what a run may take beyond it on a
// loaded machine before it counts as a hang.
constexpr std::int64_t kScriptLimitMs = 5000;
// Each wkeRunJSW call in Drive is allowed kScriptLimitMs plus this margin, so 5000 + 5000 = 10000
// ms before Timed reports it.
constexpr std::int64_t kRunMarginMs = 5000;
// Input and repaint lay out the page again, which for a page of megabytes takes
// seconds on a loaded machine; beyond this it counts as hanging.
constexpr std::int64_t kRepaintBoundMs = 30000;
// Private bytes the process may hold after any case: the engine with a page of
// a few megabytes and its realm, with room for the allocator's slack.
constexpr std::size_t kPrivateBoundBytes = 384u << 20;
// The largest document a case builds; past it, growing mutations stop.
constexpr std::size_t kMaxDocumentBytes = 3u << 20;

// ------------------------------------------------------------------ bases

struct Base {
    // The page's file name alone, without its directory.
    std::string name;
    // The file's raw bytes; they are later converted by Utf16 for wkeLoadHTMLW or served unchanged
    // as /page.
    std::string bytes;
};

// Cases pick a base by index, so the list must come out in the same order on every machine: the
// first directory's pages come first, then the second's, each sorted by path.
std::vector<Base> LoadBases()
{
    std::vector<Base> bases;
    for (const wchar_t* dir : {QUORVEX_DEMO_PAGES_DIR, QUORVEX_FIDELITY_PAGES_DIR}) {
        std::vector<std::filesystem::path> files;
        // With an error_code, a missing or unreadable directory yields no entries instead of
        // throwing; the count check below then reports the shortfall.
        std::error_code error;
        for (const auto& entry : std::filesystem::directory_iterator(dir, error))
            if (entry.path().extension() == L".html") files.push_back(entry.path());
        std::sort(files.begin(), files.end());  // the same order everywhere, for the seeds
        for (const auto& file : files) {
            std::ifstream in(file, std::ios::binary);
            // Opened in binary mode and read to the end, so the bytes reach the case exactly as
            // stored on disk.
            bases.push_back({file.filename().string(), std::string(std::istreambuf_iterator<char>(in), {})});
        }
    }
    // Fewer than ten pages means a directory was missing or empty, and the run stops with exit
    // code 2 before any case runs.
    if (bases.size() < 10) {
        std::fprintf(stderr, "fuzz_pellium: found %zu pages to start from, expected the demo and fidelity pages\n",
                     bases.size());
        std::exit(2);
    }
    return bases;
}

std::string LoadPicture()
{
    // The picture is the starting point for every /iN.png resource that DamagedPicture derives.
    std::ifstream in(std::filesystem::path(QUORVEX_PICTURE), std::ios::binary);
    std::string bytes(std::istreambuf_iterator<char>(in), {});
    if (bytes.empty()) {
        std::fprintf(stderr, "fuzz_pellium: cannot read the picture the image mutations start from\n");
        std::exit(2);
    }
    return bytes;
}

// ------------------------------------------------------------------ vocabulary

const char* const kTags[] = {
    "div",   "p",      "span",   "a",      "b",        "i",       "table",  "tr",     "td",      "th",
    "tbody", "ul",     "ol",     "li",     "h1",       "h3",      "img",    "input",  "button",  "select",
    "option", "textarea", "template", "form", "label", "pre",     "br",     "hr",     "svg",     "math",
    "frameset", "iframe", "noscript", "plaintext", "xmp", "title", "head", "body",   "html",    "custom-el",
    "DIV",   "x:y",    "1abc",   "",       "caption",  "col",     "colgroup", "dl",   "dt",      "font",
};
// "style" gets generated declarations as its value in Attributes; the other names take a value
// from kAttributeValues.
const char* const kAttributes[] = {"id",     "class",   "style",   "href",     "src",     "onclick", "onmouseover",
                                   "onload", "width",   "height",  "type",     "value",   "checked", "data-x",
                                   "colspan", "rowspan", "hidden",  "tabindex", "charset", "rel",     "name"};
// "/s0.css", "/i0.png" and "/i1.png" name paths that MakeCase puts in the server's resources, so
// some href and src values reach real responses.
const char* const kAttributeValues[] = {
    "",         "a",          "x y z",        "4294967296", "-1",           "1e400",         "0",
    "NaN",      "checkbox",   "text",         "stylesheet", "/s0.css",      "/i0.png",       "/i1.png",
    "#",        "javascript:alert(1)", "\"",  "'",          "&amp;&#0;&#x110000;", "\xED\xA0\x80", "\xFF\xFE",
    "alert(1)", "throw 1",    "this.parentNode.removeChild(this)", "color:red;width:1e9px", "item5",
};
const char* const kEntities[] = {"&amp", "&#0;", "&#x110000;", "&#xD800;", "&#55296;", "&notin", "&noti;",
                                 "&#x;", "&#99999999999;", "&lt;&gt;", "&", "&#128;", "&ZZZ;", "&amp;amp;"};

const char* const kCssProperties[] = {
    "width",        "height",      "min-width",  "max-height",   "margin",        "padding",     "border",
    "border-width", "border-radius", "display",  "position",     "left",          "top",         "z-index",
    "float",        "flex",        "flex-grow",  "flex-basis",   "flex-wrap",     "gap",         "font-size",
    "font-family",  "font-weight", "line-height", "letter-spacing", "white-space", "text-align", "vertical-align",
    "color",        "background",  "background-image", "opacity", "overflow",     "box-sizing",  "content",
    "--a",          "--b",         "--w",        "justify-content", "align-items", "text-decoration", "list-style",
};
// These stay text: they are pasted into style sheets and scripts, never parsed here.
const char* const kNumbers[] = {"0",     "-0",     "1",      "-1",     "1e9",  "-1e9",   "1e38",  "3.5e38",
                                "1e308", "1e-45",  ".5",     "99999999999", "2147483648", "-2147483649", "+.e1", "1.",
                                "NaN",   "infinity", "0x10", "1e",     "--1",  "12"};
const char* const kUnits[] = {"px", "em", "rem", "%", "vw", "vh", "", "pt", "q", "x", "PX", "e3px"};
const char* const kKeywords[] = {"auto",  "none",   "inherit", "initial", "unset",   "flex",   "inline-block",
                                 "block", "table",  "absolute", "fixed",  "relative", "hidden", "nowrap",
                                 "pre",   "center", "wrap",    "bold",    "serif",   "\"No Such Font\", Tahoma"};
const char* const kColours[] = {"#fff",  "#ggg",         "#12345",    "rgb(300,-1,50)", "rgba(0,0,0,2)",
                                "hsl(400, 200%, -5%)", "transparent", "currentColor", "rgb(1,2)", "hsl()",
                                "red",   "notacolour",   "#FFFFFFFFF", "rgb(1e40,0,0)"};
// Tokens a sheet may hold by mistake: every kind the tokenizer must skip over.
const char* const kBadTokens[] = {
    "\"unterminated", "'x\n",   "url(bad url)", "url(\"x\"", "\\",    "@",      "@charset", "!important", ";;",
    "{",              "}",      ")",            "]",         "/*",    "<!--",   "-->",      "\\0",        "\\110000",
    "U+0-7F",         "#",      "--",           "-\\",       "\xEF\xBF\xBD", "\xC3",  "@media",   "@import url(x);",
    ":",              "%",      "1e99999",      "calc(",     "var(",  "attr(x)", "@{}",     "a{b:c}}",
};
const char* const kSelectorParts[] = {
    "div",       "p",          "*",           ".c",           "#i",          "[a]",          "[a=b]",
    "[a^=\"x\"]", "[a$=x]",    "[a*=y]",      ":hover",       ":active",     ":focus",       ":first-child",
    ":last-child", ":nth-child(2n+1)", ":nth-child(-n+3)", ":nth-child(999999999999n)", ":not(p)",
    ":not(:not(x))", "::before", ":unknown",  "[",            "(",           "body",         "a",
    "li",        ".card",      "#status",     "button",       ":nth-child(odd)", "[data-x]",
};
// The empty entry joins two parts with no combinator between them, as in "div.c".
const char* const kCombinators[] = {" ", " > ", " + ", " ~ ", ", ", " >> ", "", ">"};

const char* const kEvents[] = {"click",   "mouseover", "mouseout", "mousemove", "input", "change",
                               "keydown", "load",      "DOMContentLoaded", "mousedown", "mouseup", "custom"};
// Serve appends the chosen entry to the text/html type of /page; the empty entry sends no charset
// at all.
const char* const kCharsets[] = {"", "; charset=utf-8", "; charset=windows-1252", "; charset=iso-8859-1",
                                 "; charset=utf-16", "; charset=bogus", "; charset=", "; charset=\"utf-8"};

// ------------------------------------------------------------------ generators

std::string Number(fuzz::Rng& rng) { return rng.Pick(kNumbers); }

// Joins a number and a unit as text, for example "1e9" and "vw" give "1e9vw".
std::string Length(fuzz::Rng& rng) { return Number(rng) + rng.Pick(kUnits); }

// calc() and var() nested a few levels, some of them naming themselves.
std::string CssValue(fuzz::Rng& rng, int depth = 0)
{
    // Past depth 3 only the four cases that do not recurse are drawn, so nested calc(), var() and
    // gradients end after a few levels.
    switch (rng.Below(depth > 3 ? 4 : 9)) {
    case 0: return Length(rng);
    case 1: return rng.Pick(kKeywords);
    case 2: return rng.Pick(kColours);
    case 3: return rng.Pick(kBadTokens);
    case 4: {
        const char* ops[] = {" + ", " - ", " * ", " / ", "+", " ", " mod "};
        // One time in eight the closing parenthesis is left off, so the rest of the sheet follows
        // inside the open calc(.
        return "calc(" + CssValue(rng, depth + 1) + rng.Pick(ops) + CssValue(rng, depth + 1) + (rng.OneIn(8) ? "" : ")");
    }
    case 5: {
        const char* names[] = {"--a", "--b", "--w", "--missing", "-a", ""};
        // The names include a variable the sheets never define and two that are not valid custom
        // property names; half the time a fallback value follows.
        return std::string("var(") + rng.Pick(names) + (rng.OneIn(2) ? ", " + CssValue(rng, depth + 1) : "") + ")";
    }
    case 6: return "linear-gradient(" + CssValue(rng, depth + 1) + ", " + CssValue(rng, depth + 1) + ")";
    case 7: return Length(rng) + " " + Length(rng) + " " + rng.Pick(kKeywords) + " " + rng.Pick(kColours);
    // The three picture paths match the /i0.png to /i2.png resources the server holds for the
    // case.
    default: return std::string("url(/i") + std::to_string(rng.Below(3)) + ".png)";
    }
}

// Makes zero to five declarations, so the result may be empty.
std::string Declarations(fuzz::Rng& rng)
{
    std::string out;
    for (std::size_t n = rng.Below(6); n > 0; --n) {
        out += rng.Pick(kCssProperties);
        // One time in twelve a space replaces the colon, which gives a declaration with no colon.
        out += rng.OneIn(12) ? " " : ": ";
        out += CssValue(rng);
        if (rng.OneIn(6)) out += " !important";
        // One time in ten the semicolon is left off, so the next property runs into this value.
        if (!rng.OneIn(10)) out += "; ";
    }
    return out;
}

std::string Selector(fuzz::Rng& rng)
{
    // Now and then a selector of a thousand parts.
    const std::size_t parts = rng.OneIn(30) ? 1000 + rng.Below(200) : 1 + rng.Below(5);
    std::string out;
    for (std::size_t i = 0; i < parts; ++i) {
        if (i) out += rng.Pick(kCombinators);
        out += rng.Pick(kSelectorParts);
    }
    return out;
}

std::string StyleSheet(fuzz::Rng& rng)
{
    std::string css;
    // Adds one to eight chunks, each drawn from eight kinds; draws 4 to 7 all give an ordinary
    // rule.
    for (std::size_t n = 1 + rng.Below(8); n > 0; --n) {
        switch (rng.Below(8)) {
        // The @media block is opened but never closed here, so the chunks that follow land inside
        // it.
        case 0: css += "@media " + std::string(rng.OneIn(2) ? "screen" : "(max-width: " + Length(rng) + ")") + " { "; break;
        case 1: css += rng.Pick(kBadTokens); break;
        // The custom properties reference themselves: --a names itself, and --b and --w name each
        // other through calc().
        case 2: css += ":root { --a: var(--a); --b: calc(var(--w) + 1px); --w: var(--b) } "; break;
        case 3: {  // blocks nested far deeper than any sheet needs
            // One time in four the nesting is 1000 to 20999 levels deep; otherwise it is below 50.
            const std::size_t depth = rng.OneIn(4) ? 1000 + rng.Below(20000) : rng.Below(50);
            for (std::size_t i = 0; i < depth; ++i) css += rng.OneIn(2) ? "a { " : "@media screen { ";
            // Half the time the blocks are closed again; otherwise they stay open for the rest of
            // the sheet.
            if (rng.OneIn(2)) for (std::size_t i = 0; i < depth; ++i) css += "} ";
            break;
        }
        // One time in ten the rule's closing brace is left off.
        default: css += Selector(rng) + " { " + Declarations(rng) + (rng.OneIn(10) ? "" : "} "); break;
        }
    }
    if (rng.OneIn(20)) {  // a long sheet: the same rules again and again, up to a megabyte
        // A sheet can come out empty, for example from nesting of depth 0; the fixed rule keeps
        // the loop below from repeating an empty string forever.
        const std::string unit = css.empty() ? std::string("p { color: red }") : css;
        while (css.size() < (1u << 20)) css += unit;
    }
    return css;
}

// The default depth lives on this declaration; the definition further down must not repeat it.
std::string Element(fuzz::Rng& rng, int depth = 0);

// Adds zero to three attributes; with the empty quote mark, a value that holds spaces or quotes
// breaks into further attributes.
std::string Attributes(fuzz::Rng& rng)
{
    std::string out;
    for (std::size_t n = rng.Below(4); n > 0; --n) {
        const std::string name = rng.Pick(kAttributes);
        std::string value = name == "style" ? Declarations(rng) : std::string(rng.Pick(kAttributeValues));
        const char* quotes[] = {"\"", "'", ""};
        const char* q = rng.Pick(quotes);
        // One time in eight the attribute is written bare, with no "=" and no value.
        out += " " + name + (rng.OneIn(8) ? "" : "=" + std::string(q) + value + q);
    }
    return out;
}

std::string Element(fuzz::Rng& rng, int depth)
{
    // The tag may be empty, which gives the text "<>" followed by attributes.
    const std::string tag = rng.Pick(kTags);
    // One time in ten a slash comes before ">", which self-closes even tags that cannot be
    // self-closed.
    std::string out = "<" + tag + Attributes(rng) + (rng.OneIn(10) ? "/" : "") + ">";
    if (tag == "style") out += StyleSheet(rng);
    // Children are made only below depth 4, which bounds the recursion; each child is an element,
    // an entity or a run of text.
    for (std::size_t n = depth < 4 ? rng.Below(4) : 0; n > 0; --n) {
        switch (rng.Below(4)) {
        case 0: out += Element(rng, depth + 1); break;
        case 1: out += rng.Pick(kEntities); break;
        default: out += "text " + Number(rng); break;
        }
    }
    // One time in four the element is left open; one time in ten of the rest, the closing tag
    // names a different tag.
    if (!rng.OneIn(4)) out += "</" + (rng.OneIn(10) ? std::string(rng.Pick(kTags)) : tag) + ">";
    return out;
}

// A script text as a string literal of script.
std::string JsString(const std::string& text)
{
    std::string out = "'";
    for (const char c : text) {
        // Quotes and backslashes get a backslash in front of them, so the literal neither ends
        // early nor swallows the next character.
        if (c == '\'' || c == '\\') out += '\\';
        if (c == '\n') {
            out += "\\n";
            continue;
        }
        if (c == '\r') {
            out += "\\r";
            continue;
        }
        out += c;
    }
    return out + "'";
}

// __q(k): the k-th element of the document (any element, the script does not
// know what the page holds after the mutations), or the body.
const char kScriptPrelude[] =
    "function __q(k){var a=document.querySelectorAll('*');return a.length?a[k%a.length]:document.body;}\n";

std::string Statement(fuzz::Rng& rng, int depth = 0)
{
    // Every use of q in a statement has the same index, but each __q call queries the document
    // again, so the element it finds can differ after a change.
    const std::string q = "__q(" + std::to_string(rng.Below(400)) + ")";
    // From depth 2 onward only cases 0 to 19 are drawn, and none of those recurse, so statements
    // nest at most three levels deep.
    switch (rng.Below(depth > 1 ? 20 : 24)) {
    case 0: return q + ".appendChild(document.createElement(" + JsString(rng.Pick(kTags)) + "));";
    // Replaces the element's content with freshly generated markup, so the page is parsed again at
    // run time.
    case 1: return q + ".innerHTML = " + JsString(Element(rng)) + ";";
    case 2: return q + ".style." + std::string(rng.OneIn(2) ? "width" : "color") + " = " + JsString(CssValue(rng)) + ";";
    case 3: return q + ".setAttribute(" + JsString(rng.Pick(kAttributes)) + ", " + JsString(rng.Pick(kAttributeValues)) + ");";
    case 4: return q + ".className = " + JsString(rng.Pick(kSelectorParts)) + ";";
    case 5: return q + ".classList." + std::string(rng.OneIn(2) ? "toggle" : "add") + "('c');";
    case 6: return "document.querySelectorAll(" + JsString(Selector(rng)) + ").length;";
    case 7: return "var e = " + q + "; if (e.parentNode) e.parentNode.removeChild(e);";
    case 8: return q + ".textContent = " + JsString(std::string(rng.Pick(kEntities)) + Number(rng)) + ";";
    case 9: return "document.title = " + JsString(std::string("t ") + Number(rng)) + ";";
    case 10: return "JSON.parse(" + JsString(rng.Pick(kBadTokens)) + ");";
    case 11: return "throw new Error('fuzz " + Number(rng) + "');";
    // Recursion with no base case, which the script engine ends with a stack overflow error.
    case 12: return "(function f(){ return f() + 1; })();";
    case 13: {  // a deep chain of elements made by script
        // One time in eight the chain is up to 19999 elements deep, with each new div placed
        // inside the previous one.
        return "var d = document.body || document.documentElement; for (var i = 0; i < " +
               std::to_string(rng.OneIn(8) ? rng.Below(20000) : rng.Below(300)) + "; i++) { var c = document.createElement('div'); d.appendChild(c); d = c; }";
    }
    // The string doubles on each pass: after 20 passes it holds 2^20 = 1,048,576 characters.
    case 14: return "var s = 'x'; for (var i = 0; i < " + std::to_string(rng.Below(21)) + "; i++) s += s; " + q +
                    ".textContent = s;";
    // Both targets ask to navigate, and the wkeOnNavigation handler in Subscribe refuses them.
    case 15: return "location.href = " + JsString(rng.OneIn(2) ? "/next" : "javascript:1") + ";";
    // Each dialog is answered at once by the handlers Subscribe installs.
    case 16: return std::string(rng.OneIn(2) ? "alert" : rng.OneIn(2) ? "confirm" : "prompt") + "(" + Number(rng) + ");";
    // _callCV is the function the constructor binds to CallCV; the argument is a number, so CallCV
    // answers with an empty string.
    case 17: return "_callCV(" + JsString(rng.OneIn(2) ? "lockCast" : "showZB") + ", " + Number(rng) + ");";
    // The typeof checks make these calls do nothing on pages that do not define the functions.
    case 18: return "if (typeof changeEquip == 'function') changeEquip(" + std::to_string(rng.Below(20)) + ");"
                    "if (typeof changeCast == 'function') changeCast(" + JsString(Number(rng)) + ");";
    // Stringifying an object that refers to itself throws a TypeError.
    case 19: return "var o = {}; o.o = o; JSON.stringify(o);";
    case 20: return q + ".addEventListener(" + JsString(rng.Pick(kEvents)) + ", function (ev) { " +
                    Statement(rng, depth + 1) + " });";
    // The callback runs only after this script has returned; an interval callback keeps running
    // until the page goes away.
    case 21: return std::string(rng.OneIn(2) ? "setTimeout" : "setInterval") + "(function () { " +
                    Statement(rng, depth + 1) + " }, " + std::to_string(rng.Below(30)) + ");";
    case 22: return "try { " + Statement(rng, depth + 1) + " } catch (x) { console.log(String(x)); }";
    // The conditional only reads dispatchEvent; the click happens only where the element has a
    // click method.
    default: return q + ".dispatchEvent ? 0 : 0; " + q + ".click && " + q + ".click();";
    }
}

// Each script starts with the prelude so its statements can call __q; then come one to six
// statements, and an endless loop at the end when asked.
std::string Script(fuzz::Rng& rng, bool endless)
{
    std::string out = kScriptPrelude;
    for (std::size_t n = 1 + rng.Below(6); n > 0; --n) out += Statement(rng) + "\n";
    // An endless loop stops only at the time limit; a catch must not keep it alive.
    if (endless) out += rng.OneIn(2) ? "for (;;) {}\n" : "while (true) { try { for (;;) {} } catch (e) {} }\n";
    return out;
}

// One change to the document's bytes.
void Mutate(fuzz::Rng& rng, std::string& doc, const std::vector<Base>& bases)
{
    // at lies anywhere from 0 to doc.size(), so an insertion may also go at the very end.
    const std::size_t at = rng.Below(doc.size() + 1);
    switch (rng.Below(13)) {
    // Cutting at at may split a tag, an entity or a multi-byte UTF-8 sequence.
    case 0: doc.resize(at); break;  // truncated anywhere, inside a tag or a UTF-8 sequence too
    case 1: {                       // binary bytes: NUL, invalid UTF-8, a lone surrogate in UTF-8
        std::string bytes;
        // One to twelve random bytes, which may include NUL and bytes that are not valid UTF-8.
        for (std::size_t n = 1 + rng.Below(12); n > 0; --n) bytes += static_cast<char>(rng.Byte());
        if (rng.OneIn(3)) bytes += "\xED\xA0\x80";
        doc.insert(at, bytes);
        break;
    }
    case 2: {  // a piece of another page
        // A base page, possibly the document's own, supplies a piece of up to 1999 bytes taken
        // from a random offset.
        const std::string& other = bases[rng.Below(bases.size())].bytes;
        const std::size_t from = rng.Below(other.size());
        doc.insert(at, other.substr(from, rng.Below(2000)));
        break;
    }
    case 3: doc.insert(at, Element(rng)); break;
    case 4: {  // elements nested up to twenty thousand deep, closed or not
        const std::string tag = rng.Pick(kTags);
        // One time in eight the nesting is 10000 to 19999 levels deep; otherwise it is below 300.
        const std::size_t depth = rng.OneIn(8) ? 10000 + rng.Below(10000) : rng.Below(300);
        std::string nest;
        for (std::size_t i = 0; i < depth; ++i) nest += "<" + tag + ">";
        if (rng.OneIn(2)) for (std::size_t i = 0; i < depth; ++i) nest += "</" + tag + ">";
        doc.insert(at, nest);
        break;
    }
    case 5: doc.insert(at, "<style>" + StyleSheet(rng) + (rng.OneIn(6) ? "" : "</style>")); break;
    case 6: doc.insert(at, "<div style=\"" + Declarations(rng) + "\">styled</div>"); break;
    case 7: doc.insert(at, "<script>" + Script(rng, false) + (rng.OneIn(8) ? "" : "</script>")); break;
    case 8: {  // a range repeated: long pages
        // The length is clipped to the bytes from at to the end: with a size of 100, at 90 and a
        // draw of 3000, the piece is 10 bytes.
        const std::size_t length = std::min<std::size_t>(rng.Below(4000), doc.size() - std::min(at, doc.size()));
        const std::string piece = doc.substr(at, length);
        // Each copy goes in at the same place, and copying stops before the document would grow
        // past kMaxDocumentBytes.
        for (std::size_t n = rng.Below(200); n > 0 && doc.size() + piece.size() < kMaxDocumentBytes; --n)
            doc.insert(at, piece);
        break;
    }
    // std::string::erase removes at most the bytes from at to the end, so a long count near the
    // end removes only what is there.
    case 9: doc.erase(at, rng.Below(2000)); break;
    case 10: {  // structural characters put where they do not belong
        const char marks[] = {'<', '>', '"', '\'', '=', '/', '&', '!', '-', '?'};
        // Overwrites one to eight random bytes in place; an empty document is left as it is.
        for (std::size_t n = 1 + rng.Below(8); n > 0 && !doc.empty(); --n) doc[rng.Below(doc.size())] = rng.Pick(marks);
        break;
    }
    case 11: doc.insert(at, rng.Pick(kEntities)); break;
    default:  // resources from the server: style sheets and pictures, good or broken
        // Both links point at resources the server holds for the case, with a random width written
        // as it stands.
        doc.insert(at, "<link rel=stylesheet href=\"/s" + std::to_string(rng.Below(3)) + ".css\"><img src=\"/i" +
                           std::to_string(rng.Below(3)) + ".png\" width=" + Number(rng) + ">");
        break;
    }
}

// A picture whose bytes a transfer or a disk damaged.
std::string DamagedPicture(fuzz::Rng& rng, const std::string& picture)
{
    // Works on a copy, so the shared picture stays whole for later cases.
    std::string bytes = picture;
    switch (rng.Below(4)) {
    case 0: return bytes;
    // Truncated to a shorter length, which may be zero.
    case 1: bytes.resize(rng.Below(bytes.size())); return bytes;
    case 2:
        // LoadPicture refuses an empty picture, so there is always at least one byte here to
        // overwrite.
        for (std::size_t n = 1 + rng.Below(20); n > 0; --n) bytes[rng.Below(bytes.size())] = static_cast<char>(rng.Byte());
        return bytes;
    // Plain text that is still served under the image/png type.
    default: return "not a picture " + Number(rng);
    }
}

// ------------------------------------------------------------------ the case

struct Input {
    // MakeCase casts a draw from 0 to 7 into this enum, and Describe's kinds table is indexed by
    // it, so both depend on these eight entries staying in this order.
    enum Kind { Move, Down, Up, Wheel, Key, Char, Resize, Timers };
    Kind kind;
    // Mouse events take x and y as coordinates; Key and Char take their code from x, and Resize
    // takes its width and height from the absolute values modulo 3000.
    int x, y;
};

// Everything the case does; MakeCase builds all of it from the seed alone.
struct Case {
    std::string document;
    bool overHttp = false;
    std::string charset;
    // Always holds /s0.css to /s2.css and /i0.png to /i2.png; Run adds /page when it hands the
    // case to the server.
    std::map<std::string, std::string> resources;  // path -> body, for the server
    std::vector<std::string> scripts;
    std::vector<Input> inputs;
};

// The random draws happen in a fixed order; adding, removing or moving any draw changes which case
// every seed produces.
Case MakeCase(std::uint64_t seed, const std::vector<Base>& bases, const std::string& picture)
{
    fuzz::Rng rng(seed);
    Case c;
    // One time in ten the document is built from 1 to 12 generated elements; otherwise it starts
    // as a copy of a base page.
    if (rng.OneIn(10)) {
        for (std::size_t n = 1 + rng.Below(12); n > 0; --n) c.document += Element(rng);
    } else {
        c.document = bases[rng.Below(bases.size())].bytes;
    }
    // One to four mutations are applied in turn, each working on the result of the one before.
    for (std::size_t n = 1 + rng.Below(4); n > 0; --n) Mutate(rng, c.document, bases);
    c.overHttp = rng.OneIn(2);
    c.charset = rng.Pick(kCharsets);
    // The resources are drawn even when the page is loaded as markup, so the draws that follow
    // stay at the same place in the sequence.
    for (int i = 0; i < 3; ++i) {
        c.resources["/s" + std::to_string(i) + ".css"] = StyleSheet(rng);
        c.resources["/i" + std::to_string(i) + ".png"] = DamagedPicture(rng, picture);
    }
    // At most one endless loop a case: each costs the whole time limit.
    const bool endless = rng.OneIn(40);
    // n counts down, so only the last script gets the endless loop.
    for (std::size_t n = rng.Below(4); n > 0; --n) c.scripts.push_back(Script(rng, endless && n == 1));
    for (std::size_t n = rng.Below(10); n > 0; --n) {
        // One time in ten x is pushed up and y pushed down by 100000, for coordinates far outside
        // the view.
        const int extreme = rng.OneIn(10) ? 100000 : 0;
        // Normally x is -50 to 849 and y is -50 to 649; with extreme draws of 100 and 100 they
        // become 100050 and -99950.
        c.inputs.push_back({static_cast<Input::Kind>(rng.Below(8)), static_cast<int>(rng.Below(900)) - 50 + extreme,
                            static_cast<int>(rng.Below(700)) - 50 - extreme});
    }
    return c;
}

// The text reported with a failing case; the picture bodies are left out because they are binary.
std::string Describe(const Case& c)
{
    std::string out = "document (" + std::string(c.overHttp ? "served over HTTP as text/html" + c.charset : "wkeLoadHTMLW") +
                      "):\n" + c.document + "\n";
    for (const auto& [path, body] : c.resources)
        if (path.ends_with(".css")) out += "--- " + path + ":\n" + body + "\n";
    for (const std::string& s : c.scripts) out += "--- wkeRunJSW:\n" + s;
    const char* kinds[] = {"move", "down", "up", "wheel", "key", "char", "resize", "timers"};
    out += "--- input:";
    for (const Input& i : c.inputs) out += std::string(" ") + kinds[i.kind] + "(" + std::to_string(i.x) + "," + std::to_string(i.y) + ")";
    return out + "\n";
}

// Text as wkeLoadHTMLW takes it; bytes that are not UTF-8 become U+FFFD, as a decoder makes them.
std::wstring Utf16(const std::string& bytes)
{
    if (bytes.empty()) return {};
    // The first call only measures the output; without MB_ERR_INVALID_CHARS, invalid sequences
    // turn into U+FFFD instead of making the conversion fail.
    const int n = MultiByteToWideChar(CP_UTF8, 0, bytes.data(), static_cast<int>(bytes.size()), nullptr, 0);
    std::wstring text(static_cast<std::size_t>(n), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, bytes.data(), static_cast<int>(bytes.size()), text.data(), n);
    return text;
}

// ------------------------------------------------------------------ the run

struct Totals {
    // The console and navigation callbacks get a null user pointer, so they count into this global
    // directly.
    std::uint64_t cases = 0, overHttp = 0, scriptRuns = 0, consoleErrors = 0, stopped = 0, refusedNavigations = 0;
    std::size_t peakPrivate = 0;
};
Totals totals;

// What the current view's notifications reported.
struct ViewState {
    // finished counts the loading-finish notifications, and result keeps the latest one.
    int finished = 0;
    // Stays canceled until a notification arrives, so a load that never reports cannot pass as a
    // success.
    wkeLoadingResult result = WKE_LOADING_CANCELED;
    bool destroyed = false;
};

// Committed private memory of the process, counted region by region: Wine
// leaves PrivateUsage of GetProcessMemoryInfo at zero.
std::size_t PrivateBytes()
{
    std::size_t total = 0;
    MEMORY_BASIC_INFORMATION info;
    // Walks the address space from zero, one region at a time, until VirtualQuery fails past the
    // last region.
    for (const char* at = nullptr; VirtualQuery(at, &info, sizeof info) == sizeof info;
         at = static_cast<const char*>(info.BaseAddress) + info.RegionSize) {
        // Only committed private pages count; mapped images and file views are left out.
        if (info.State == MEM_COMMIT && info.Type == MEM_PRIVATE) total += info.RegionSize;
    }
    return total;
}

// Dispatches waiting messages at least once, even when ms is zero, and keeps doing so until ms
// have passed.
void Pump(DWORD ms)
{
    const ULONGLONG deadline = GetTickCount64() + ms;
    do {
        MSG msg;
        while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
            TranslateMessage(&msg);
            DispatchMessageW(&msg);
        }
        if (GetTickCount64() >= deadline) break;
        // Sleeps for at most 5 ms, or less when a message arrives, so the loop does not spin.
        MsgWaitForMultipleObjects(0, nullptr, FALSE, 5, QS_ALLINPUT);
    } while (true);
}

// Checks done before each 5 ms pump, so a condition that already holds returns true without
// pumping; on timeout it returns false.
template <class Done>
bool PumpUntil(Done done, std::int64_t timeoutMs)
{
    const std::int64_t deadline = fuzz::NowMs() + timeoutMs;
    while (!done()) {
        if (fuzz::NowMs() >= deadline) return false;
        Pump(5);
    }
    return true;
}

// The page command function under the name the program binds; like the
// program's, it answers with argument 1 (here only when that is a string).
jsValue JS_CALL CallCV(JScriptHandle es)
{
    const jsValue arg = wkeJSParam(es, 1);
    // Any argument that is not a string gets an empty string back.
    return wkeJSStringW(es, wkeJSIsString(arg) ? wkeJSToTempStringW(es, arg) : L"");
}

// state goes to the engine as the user pointer, so it must outlive the view; Run keeps it until
// the view has been destroyed.
void Subscribe(WkeViewHandle view, ViewState& state)
{
    wkeOnLoadingFinish(
        view,
        [](WkeViewHandle, void* p, wkeString, wkeLoadingResult result, wkeString) {
            auto* s = static_cast<ViewState*>(p);
            ++s->finished;
            s->result = result;
        },
        &state);
    wkeOnWindowDestroy(view, [](WkeViewHandle, void* p) { static_cast<ViewState*>(p)->destroyed = true; }, &state);
    wkeOnConsoleMessage(
        view,
        [](WkeViewHandle, void*, const wkeConsoleMessage* m) {
            const wchar_t* text = wkeGetStringW(m->Message_);
            // Only messages whose text holds that phrase count as time-limit stops; every other
            // console message counts as an error, whatever its level.
            if (text && std::wcsstr(text, L"longer than the limit")) ++totals.stopped;
            else ++totals.consoleErrors;
        },
        nullptr);
    // Dialogs answer at once, as a person who clicks them away would.
    wkeOnAlertBox(view, [](WkeViewHandle, void*, wkeString) {}, nullptr);
    wkeOnConfirmBox(view, [](WkeViewHandle, void*, wkeString) { return true; }, nullptr);
    wkeOnPromptBox(
        view, [](WkeViewHandle, void*, wkeString, wkeString, wkeString answer) {
            // 6 is the length of "answer".
            wkeSetStringW(answer, L"answer", 6);
            return true;
        },
        nullptr);
    // No navigation away: a case stays on its own document, so it replays alone.
    wkeOnNavigation(
        view,
        [](WkeViewHandle, void*, wkeNavigationType, wkeString) {
            ++totals.refusedNavigations;
            // Returning false refuses the navigation; each request asked is counted.
            return false;
        },
        nullptr);
}

// Owns the engine setup, the local server and the parent window for the whole run, and gives each
// seed a fresh view in Run.
class PelliumCases {
public:
    // Members are built in declaration order, so lock_, current_ and charset_ exist before server_
    // starts and can call Serve.
    PelliumCases()
        : bases_(LoadBases()), picture_(LoadPicture()),
          server_([this](const httptest::HttpRequest& r) { return Serve(r); })
    {
        // Exits with code 2, the same as for missing inputs, before any case runs.
        if (!WkeLoadLibrary(QUORVEX_PELLIUM_DLL)) {
            std::fprintf(stderr, "fuzz_pellium: cannot load %ls\n", QUORVEX_PELLIUM_DLL);
            std::exit(2);
        }
        wkeInitialize();
        // Bound once, before any view exists, as the name the generated scripts call.
        wkeJSBindFunction("_callCV", CallCV, 2);
        // The 820 by 640 parent holds the 800 by 600 view that Run places in it.
        parent_ = CreateWindowExW(0, L"STATIC", L"fuzz host", WS_OVERLAPPEDWINDOW | WS_CLIPCHILDREN, 0, 0, 820, 640,
                                  nullptr, nullptr, nullptr, nullptr);
        // SW_SHOWNA shows the window without taking focus.
        ShowWindow(parent_, SW_SHOWNA);
    }

    std::string Run(std::uint64_t seed, std::string& input)
    {
        // input is filled in before anything runs, so a crash in the engine still reports the
        // case.
        const Case c = MakeCase(seed, bases_, picture_);
        input = Describe(c);
        {
            // Serve reads these maps under the same lock, so the server never sees half of one
            // case and half of another.
            std::lock_guard lock(lock_);
            current_ = c.resources;
            current_["/page"] = c.document;
            charset_ = c.charset;
        }
        ++totals.cases;
        if (c.overHttp) ++totals.overHttp;

        ViewState state;
        // A new view for each case keeps no state from earlier cases, which is what lets --case
        // replay one alone.
        WkeViewHandle view = wkeCreateWebWindow(WKE_WINDOW_TYPE_CONTROL, parent_, 0, 0, 800, 600);
        if (!view) return "wkeCreateWebWindow gave no view";
        Subscribe(view, state);
        wkeShowWindow(view, true);
        const std::string failure = Drive(view, state, c);
        // The view is destroyed here only if the engine has not already done so.
        if (!state.destroyed) wkeDestroyWebWindow(view);
        // When Drive has already failed, its message is reported instead of the missing
        // notification.
        if (!state.destroyed && failure.empty()) return "the view's destroy notification did not come";
        // Pumping once lets messages left over from the destroyed window run before memory is
        // measured.
        Pump(1);
        const std::size_t bytes = PrivateBytes();
        totals.peakPrivate = std::max(totals.peakPrivate, bytes);
        // A failure from Drive is reported ahead of the memory check, though the peak is still
        // recorded.
        if (!failure.empty()) return failure;
        if (bytes > kPrivateBoundBytes)
            return "private memory " + std::to_string(bytes >> 20) + " MB after the case, above the bound of " +
                   std::to_string(kPrivateBoundBytes >> 20) + " MB";
        // An empty string means the case passed.
        return {};
    }

    std::string Summary() const
    {
        // snprintf truncates anything longer than the 512-byte buffer.
        char text[512];
        std::snprintf(text, sizeof text,
                      "every load finished with its notification, no run outlasted the %lld ms script limit by more "
                      "than %lld ms, every view still evaluated script afterwards; %llu cases (%llu over HTTP), %llu "
                      "script runs, %llu script errors and %llu time-limit stops reported on the console, %llu "
                      "navigations asked and refused; peak private memory %zu MB (bound %zu MB)",
                      static_cast<long long>(kScriptLimitMs), static_cast<long long>(kRunMarginMs),
                      static_cast<unsigned long long>(totals.cases), static_cast<unsigned long long>(totals.overHttp),
                      static_cast<unsigned long long>(totals.scriptRuns),
                      static_cast<unsigned long long>(totals.consoleErrors),
                      static_cast<unsigned long long>(totals.stopped),
                      static_cast<unsigned long long>(totals.refusedNavigations), totals.peakPrivate >> 20,
                      kPrivateBoundBytes >> 20);
        return text;
    }

private:
    // A step that gives no result in time is a hang, reported with the case.
    template <class Step>
    static std::string Timed(const char* what, std::int64_t boundMs, Step step)
    {
        // The step always runs to the end before the time is compared, so a step that never
        // returns is left to the run loop's own time limit.
        const std::int64_t start = fuzz::NowMs();
        step();
        const std::int64_t took = fuzz::NowMs() - start;
        if (took > boundMs)
            return std::string(what) + " took " + std::to_string(took) + " ms, more than " + std::to_string(boundMs);
        return {};
    }

    // The order is fixed: load and wait for the notification, run the scripts, send the inputs,
    // pump the timers, then check that the view still evaluates script.
    std::string Drive(WkeViewHandle view, ViewState& state, const Case& c)
    {
        // The URL is worked out even for markup loads, where it is not used.
        const std::wstring url = server_.Url("/page");
        if (c.overHttp) wkeLoadURLW(view, url.c_str());
        else wkeLoadHTMLW(view, Utf16(c.document).c_str());
        // A page's own scripts may each run to the limit; the load itself is local.
        if (!PumpUntil([&] { return state.finished > 0 || state.destroyed; }, 60000))
            return "the load gave no loading-finish notification within 60 s";
        if (state.destroyed) return "the view went away during its load";
        // Any result other than success counts as a failed case.
        if (state.result != WKE_LOADING_SUCCEEDED) return "the load failed: result " + std::to_string(state.result);

        std::string failure;
        for (const std::string& script : c.scripts) {
            ++totals.scriptRuns;
            const std::wstring text = Utf16(script);
            // Each run is bounded by 5000 + 5000 = 10000 ms.
            failure = Timed("wkeRunJSW", kScriptLimitMs + kRunMarginMs, [&] { wkeRunJSW(view, text.c_str()); });
            if (!failure.empty()) return failure;
        }
        for (const Input& i : c.inputs) {
            failure = Timed("input and repaint", kRepaintBoundMs, [&] {
                switch (i.kind) {
                case Input::Move: wkeFireMouseEvent(view, WM_MOUSEMOVE, i.x, i.y, 0); break;
                case Input::Down: wkeFireMouseEvent(view, WM_LBUTTONDOWN, i.x, i.y, MK_LBUTTON); break;
                case Input::Up: wkeFireMouseEvent(view, WM_LBUTTONUP, i.x, i.y, 0); break;
                // An odd y scrolls by -120 and an even y by 6000; with y = -99950 the delta is
                // 6000.
                case Input::Wheel: wkeFireMouseWheelEvent(view, i.x, i.y, i.y % 2 ? -120 : 120 * 50, 0); break;
                // Only the low byte of x becomes the key code, for example 100050 gives 0x52.
                case Input::Key: wkeFireKeyDownEvent(view, i.x & 0xFF, 0, false); break;
                // Only the low 16 bits of x become the character.
                case Input::Char: wkeFireKeyPressEvent(view, i.x & 0xFFFF, 0, false); break;
                // x = 100050 gives a width of 1050 and y = -99950 a height of 950; a size of zero
                // is also possible.
                case Input::Resize: wkeResize(view, std::abs(i.x) % 3000, std::abs(i.y) % 3000); break;
                // Timers sends no event: it pumps messages for 20 ms so pending timeouts and
                // intervals can run.
                case Input::Timers: Pump(20); break;
                }
                // The repaint falls inside the timed step, so a slow layout after the input counts
                // against the bound.
                wkeRepaintAllNeeded();
            });
            if (!failure.empty()) return failure;
        }
        failure = Timed("the timers and repaint after the input", kRepaintBoundMs, [&] {
            // One last pump lets timers set by the scripts or the input fire before the final
            // checks.
            Pump(10);
            wkeRepaintAllNeeded();
        });
        if (!failure.empty()) return failure;
        if (state.destroyed) return "the view went away on its own";
        const jsValue two = wkeRunJSW(view, L"1 + 1");
        // A view that still works returns 2 for 1 + 1; any other value, or a failed evaluation,
        // fails the case.
        if (wkeJSToInt(wkeGlobalExec(view), two) != 2) return "the view no longer evaluates script after the case";
        return {};
    }

    // Runs when the server gets a request, and answers only the paths the current case put into
    // current_.
    httptest::HttpReply Serve(const httptest::HttpRequest& request)
    {
        std::lock_guard lock(lock_);
        const auto it = current_.find(request.target);
        // Paths the case does not hold get a 404 with an empty body.
        if (it == current_.end()) return {httptest::Reply(404, "")};
        // The content type comes from the path's suffix alone; a picture damaged into text still
        // goes out as image/png.
        const char* type = request.target.ends_with(".css") ? "text/css" : request.target.ends_with(".png") ? "image/png" : "text/html";
        // Only /page carries the case's charset suffix.
        return {httptest::Reply(200, it->second, "", type + (request.target == "/page" ? charset_ : std::string()))};
    }

    std::vector<Base> bases_;
    std::string picture_;
    std::mutex lock_;
    // Replaced as a whole at the start of each case.
    std::map<std::string, std::string> current_;  // what the server answers for this case
    std::string charset_;
    // Declared after the members Serve uses, so they exist before it and are destroyed after it.
    httptest::Server server_;
    HWND parent_ = nullptr;
};

}  // namespace

int main(int argc, char** argv)
{
    // Building this loads the DLL, starts the engine and the server, and opens the parent window,
    // all before the first case.
    PelliumCases cases;
    // A case may hold a page script, program runs and a timer that each run to
    // the time limit; past a minute it hangs.
    return fuzz::Run(
        "fuzz_pellium", argc, argv, [&](std::uint64_t seed, std::string& input) { return cases.Run(seed, input); },
        [&] { return cases.Summary(); }, 60000);
}
