// The engine's own style sheet for common elements, written to match what
// browsers give the same elements, so that pages written for them keep their
// spacing and look.
#include "engine/css/Cascade.h"

namespace pellium::css {

namespace {

// The rules rely on standard CSS specificity and source order. `select > option` (two type
// selectors) beats the lone `option` in the display: block list, so options inside a select
// generate no box. `summary` and `input[type=radio]` repeat an earlier selector's specificity and
// come later, so their display and margin replace the ones set above. Em values resolve against
// the element's own font size: for an h1 under a 16px parent, font-size 2em gives 32px and margin
// 0.67em gives 0.67 × 32 = 21.44px.
constexpr wchar_t kDefaultSheet[] = LR"css(
html, address, blockquote, body, dd, div, dl, dt, fieldset, form, frame, frameset, h1, h2, h3, h4, h5, h6,
noframes, ol, p, ul, center, dir, hr, menu, pre, header, footer, nav, section, article, aside, main, figure,
figcaption, hgroup, legend, details, summary, dialog, search, optgroup, option { display: block }
head, script, style, title, meta, link, base, template, noscript, [hidden], area, datalist, param, source, track,
input[type=hidden], select > option, select > optgroup { display: none }
body { margin: 8px }
p { margin: 1em 0 }
blockquote, figure { margin: 1em 40px }
dl { margin: 1em 0 }
dd { margin-left: 40px }
h1 { font-size: 2em; margin: 0.67em 0; font-weight: bold }
h2 { font-size: 1.5em; margin: 0.83em 0; font-weight: bold }
h3 { font-size: 1.17em; margin: 1em 0; font-weight: bold }
h4 { margin: 1.33em 0; font-weight: bold }
h5 { font-size: 0.83em; margin: 1.67em 0; font-weight: bold }
h6 { font-size: 0.67em; margin: 2.33em 0; font-weight: bold }
ul, ol, menu, dir { margin: 1em 0; padding-left: 40px }
ul, menu, dir { list-style-type: disc }
ol { list-style-type: decimal }
ul ul, ol ul, ul menu, ol menu { list-style-type: circle }
ul ul ul, ul ol ul, ol ul ul, ol ol ul { list-style-type: square }
ul ul, ul ol, ol ul, ol ol { margin-top: 0; margin-bottom: 0 }
li { display: list-item }
a:link { color: #0000ee; text-decoration: underline; cursor: pointer }
a:link:active { color: #ff0000 }
b, strong { font-weight: bolder }
i, em, cite, var, dfn, address { font-style: italic }
u, ins { text-decoration: underline }
s, strike, del { text-decoration: line-through }
small { font-size: smaller }
big { font-size: larger }
sub { vertical-align: sub; font-size: smaller }
sup { vertical-align: super; font-size: smaller }
pre, xmp, listing, plaintext { white-space: pre; margin: 1em 0 }
pre, code, kbd, samp, tt, xmp, listing, plaintext { font-family: monospace }
center { text-align: center }
mark { background-color: yellow; color: black }
hr { margin: 0.5em auto; border: 1px inset gray; color: gray; overflow: hidden }
table { display: table; border-collapse: separate; border-spacing: 2px; box-sizing: border-box; text-indent: 0 }
caption { display: table-caption; text-align: center }
thead { display: table-header-group; vertical-align: middle }
tbody { display: table-row-group; vertical-align: middle }
tfoot { display: table-footer-group; vertical-align: middle }
tr { display: table-row; vertical-align: inherit }
td, th { display: table-cell; vertical-align: inherit; padding: 1px }
th { font-weight: bold; text-align: center }
col { display: table-column }
colgroup { display: table-column-group }
img, video, canvas, iframe, embed, object { display: inline }
iframe { border: 2px inset #767676 }
input, button, select, textarea {
  display: inline-block; font-size: 13.333px; font-family: Arial, sans-serif; font-weight: normal;
  color: black; letter-spacing: normal; text-align: start; text-transform: none; text-indent: 0; line-height: normal
}
input { padding: 1px 2px; border: 2px inset #767676; background-color: white; cursor: text }
textarea { padding: 2px; border: 1px solid #767676; background-color: white; white-space: pre-wrap; font-family: monospace; cursor: text }
button, input[type=button], input[type=submit], input[type=reset] {
  padding: 1px 6px; border: 2px outset #767676; background-color: #efefef; text-align: center; cursor: default;
  box-sizing: border-box
}
button:active, input[type=button]:active, input[type=submit]:active, input[type=reset]:active {
  background-color: #e5e5e5; border-style: inset
}
input[type=checkbox], input[type=radio] {
  margin: 3px 3px 3px 4px; padding: 0; border: none; width: 13px; height: 13px; background-color: transparent; cursor: default
}
input[type=radio] { margin: 3px 3px 0 5px }
select { padding: 0; border: 1px solid #767676; border-radius: 0; box-sizing: border-box; background-color: white; cursor: default }
fieldset { margin: 0 2px; padding: 0.35em 0.75em 0.625em; border: 2px groove #c0c0c0 }
legend { padding: 0 2px }
label { cursor: default }
summary { display: list-item }
dialog:not([open]) { display: none }
dialog { position: absolute; left: 0; right: 0; margin: auto; border: solid; padding: 1em; background-color: white; color: black }
abbr[title] { text-decoration: underline }
)css";

}  // namespace

// The function-local static is built on the first call only, and the language makes that
// initialisation run once even if several threads race to it. Anything in the text that fails to
// parse is dropped by the parser rather than reported, so a mistyped rule here silently has no
// effect.
const StyleSheet& DefaultStyleSheet() {
    // Parsed once; the sheet never changes.
    static const std::shared_ptr<const StyleSheet> sheet = parseStyleSheet(kDefaultSheet);
    // parseStyleSheet returns the result of make_shared, so the pointer is never null, and the
    // static holds it for the rest of the program, so callers may keep the reference.
    return *sheet;
}

}  // namespace pellium::css
