// The tree construction stage. Each insertion mode is one function named after
// it; their steps follow the standard's order, with the rare branches that only
// report parse errors left out. Nothing here recurses over the input: the stack
// of open elements is a vector, so 10^4 nested tags cost no call depth.
#include "engine/html/Parser.h"

#include "engine/html/Tokenizer.h"

#include <algorithm>
#include <chrono>
#include <cwctype>
#include <unordered_map>

namespace pellium::html {

using dom::Element;
using dom::Namespace;
using dom::Node;
using dom::RefPtr;

namespace {

// The tags the algorithm names, so that scope checks compare numbers.
enum class Tag : std::uint8_t {
    // Other is the value for any name outside TagTable. ForeignObject and Desc never come from a
    // tag name: TagTable has no entry for them, and only TagOf returns them, for SVG elements. An
    // HTML element named "desc" is therefore Other.
    Other, A, Address, Applet, Area, Article, Aside, B, Base, Basefont, Bgsound, Big, Blockquote, Body, Br, Button,
    Caption, Center, Code, Col, Colgroup, Dd, Desc, Details, Dialog, Dir, Div, Dl, Dt, Em, Embed, Fieldset,
    Figcaption, Figure, Font, Footer, ForeignObject, Form, Frame, Frameset, H1, H2, H3, H4, H5, H6, Head, Header,
    Hgroup, Hr, Html, I, Iframe, Image, Img, Input, Keygen, Li, Link, Listing, Main, Marquee, Math, Menu, Meta, Nav,
    Nobr, Noembed, Noframes, Noscript, Object, Ol, Optgroup, Option, P, Param, Plaintext, Pre, Rb, Rp, Rt, Rtc, Ruby,
    S, Script, Search, Section, Select, Small, Source, Span, Strike, Strong, Style, Sub, Summary, Sup, Svg, Table,
    Tbody, Td, Template, Textarea, Tfoot, Th, Thead, Title, Tr, Track, Tt, U, Ul, Var, Wbr, Xmp,
};

// The table is built once, on first use, as a function-local static. Its keys are views of string
// literals, so they outlive the map. Lookups are exact and case-sensitive, so callers pass names
// already in lower case.
const std::unordered_map<std::wstring_view, Tag>& TagTable() {
    static const std::unordered_map<std::wstring_view, Tag> table = {
        {L"a", Tag::A}, {L"address", Tag::Address}, {L"applet", Tag::Applet}, {L"area", Tag::Area},
        {L"article", Tag::Article}, {L"aside", Tag::Aside}, {L"b", Tag::B}, {L"base", Tag::Base},
        {L"basefont", Tag::Basefont}, {L"bgsound", Tag::Bgsound}, {L"big", Tag::Big}, {L"blockquote", Tag::Blockquote},
        {L"body", Tag::Body}, {L"br", Tag::Br}, {L"button", Tag::Button}, {L"caption", Tag::Caption},
        {L"center", Tag::Center}, {L"code", Tag::Code}, {L"col", Tag::Col}, {L"colgroup", Tag::Colgroup},
        {L"dd", Tag::Dd}, {L"details", Tag::Details}, {L"dialog", Tag::Dialog}, {L"dir", Tag::Dir}, {L"div", Tag::Div},
        {L"dl", Tag::Dl}, {L"dt", Tag::Dt}, {L"em", Tag::Em}, {L"embed", Tag::Embed}, {L"fieldset", Tag::Fieldset},
        {L"figcaption", Tag::Figcaption}, {L"figure", Tag::Figure}, {L"font", Tag::Font}, {L"footer", Tag::Footer},
        {L"form", Tag::Form}, {L"frame", Tag::Frame}, {L"frameset", Tag::Frameset}, {L"h1", Tag::H1}, {L"h2", Tag::H2},
        {L"h3", Tag::H3}, {L"h4", Tag::H4}, {L"h5", Tag::H5}, {L"h6", Tag::H6}, {L"head", Tag::Head},
        {L"header", Tag::Header}, {L"hgroup", Tag::Hgroup}, {L"hr", Tag::Hr}, {L"html", Tag::Html}, {L"i", Tag::I},
        {L"iframe", Tag::Iframe}, {L"image", Tag::Image}, {L"img", Tag::Img}, {L"input", Tag::Input},
        {L"keygen", Tag::Keygen}, {L"li", Tag::Li}, {L"link", Tag::Link}, {L"listing", Tag::Listing},
        {L"main", Tag::Main}, {L"marquee", Tag::Marquee}, {L"math", Tag::Math}, {L"menu", Tag::Menu},
        {L"meta", Tag::Meta}, {L"nav", Tag::Nav}, {L"nobr", Tag::Nobr}, {L"noembed", Tag::Noembed},
        {L"noframes", Tag::Noframes}, {L"noscript", Tag::Noscript}, {L"object", Tag::Object}, {L"ol", Tag::Ol},
        {L"optgroup", Tag::Optgroup}, {L"option", Tag::Option}, {L"p", Tag::P}, {L"param", Tag::Param},
        {L"plaintext", Tag::Plaintext}, {L"pre", Tag::Pre}, {L"rb", Tag::Rb}, {L"rp", Tag::Rp}, {L"rt", Tag::Rt},
        {L"rtc", Tag::Rtc}, {L"ruby", Tag::Ruby}, {L"s", Tag::S}, {L"script", Tag::Script}, {L"search", Tag::Search},
        {L"section", Tag::Section}, {L"select", Tag::Select}, {L"small", Tag::Small}, {L"source", Tag::Source},
        {L"span", Tag::Span}, {L"strike", Tag::Strike}, {L"strong", Tag::Strong}, {L"style", Tag::Style},
        {L"sub", Tag::Sub}, {L"summary", Tag::Summary}, {L"sup", Tag::Sup}, {L"svg", Tag::Svg},
        {L"table", Tag::Table}, {L"tbody", Tag::Tbody}, {L"td", Tag::Td}, {L"template", Tag::Template},
        {L"textarea", Tag::Textarea}, {L"tfoot", Tag::Tfoot}, {L"th", Tag::Th}, {L"thead", Tag::Thead},
        {L"title", Tag::Title}, {L"tr", Tag::Tr}, {L"track", Tag::Track}, {L"tt", Tag::Tt}, {L"u", Tag::U},
        {L"ul", Tag::Ul}, {L"var", Tag::Var}, {L"wbr", Tag::Wbr}, {L"xmp", Tag::Xmp},
    };
    return table;
}

// Any name not in the table, including every custom element name, becomes Tag::Other.
Tag TagOfName(std::wstring_view name) {
    const auto& table = TagTable();
    const auto it = table.find(name);
    return it == table.end() ? Tag::Other : it->second;
}

// An element's tag as the algorithm sees it: foreign elements only count as the integration points.
Tag TagOf(const Element& e) {
    // HTML elements are classified by local name. SVG elements count only as foreignObject or
    // Desc, and every other foreign element, including all MathML, is Other. Because an SVG title
    // maps to Desc, it is also special and a scope boundary like desc.
    if (e.ns() == Namespace::Html) return TagOfName(e.localName());
    if (e.ns() == Namespace::Svg) {
        if (e.localName() == L"foreignObject") return Tag::ForeignObject;
        if (e.localName() == L"desc") return Tag::Desc;
        if (e.localName() == L"title") return Tag::Desc;  // an integration point like desc
    }
    return Tag::Other;
}

// A fold over `==`: true when `t` equals any of the listed tags, false when none is given.
template <typename V, typename... T>
bool In(V t, T... tags) {
    return ((t == tags) || ...);
}

bool IsHeading(Tag t) { return In(t, Tag::H1, Tag::H2, Tag::H3, Tag::H4, Tag::H5, Tag::H6); }

// The special category.
bool IsSpecial(Tag t) {
    // Used by the list-item loop, anyOtherEndTag and the adoption agency's search for a furthest
    // block. Other is never special, so an unknown element never stops those walks.
    return IsHeading(t) ||
           In(t, Tag::Address, Tag::Applet, Tag::Area, Tag::Article, Tag::Aside, Tag::Base, Tag::Basefont, Tag::Bgsound,
              Tag::Blockquote, Tag::Body, Tag::Br, Tag::Button, Tag::Caption, Tag::Center, Tag::Col, Tag::Colgroup,
              Tag::Dd, Tag::Details, Tag::Dir, Tag::Div, Tag::Dl, Tag::Dt, Tag::Embed, Tag::Fieldset, Tag::Figcaption,
              Tag::Figure, Tag::Footer, Tag::Form, Tag::Frame, Tag::Frameset, Tag::Head, Tag::Header, Tag::Hgroup,
              Tag::Hr, Tag::Html, Tag::Iframe, Tag::Img, Tag::Input, Tag::Keygen, Tag::Li, Tag::Link, Tag::Listing,
              Tag::Main, Tag::Marquee, Tag::Menu, Tag::Meta, Tag::Nav, Tag::Noembed, Tag::Noframes, Tag::Noscript,
              Tag::Object, Tag::Ol, Tag::P, Tag::Param, Tag::Plaintext, Tag::Pre, Tag::Script, Tag::Search,
              Tag::Section, Tag::Select, Tag::Source, Tag::Style, Tag::Summary, Tag::Table, Tag::Tbody, Tag::Td,
              Tag::Template, Tag::Textarea, Tag::Tfoot, Tag::Th, Tag::Thead, Tag::Title, Tag::Tr, Tag::Track, Tag::Ul,
              Tag::Wbr, Tag::Xmp, Tag::ForeignObject, Tag::Desc);
}

// Each scope kind names a different set of boundary tags in EndsScope.
enum class Scope { Default, ListItem, Button, Table, Select };

// Table and Select scopes return their own sets outright. ListItem adds ol and ul, and Button adds
// button; both then fall through to the default boundary set. In Select scope every tag except
// optgroup and option is a boundary. With html, body, select, option open, select is in select
// scope; with a div between select and option, it is not.
bool EndsScope(Tag t, Scope scope) {
    switch (scope) {
        case Scope::Table: return In(t, Tag::Html, Tag::Table, Tag::Template);
        case Scope::Select: return !In(t, Tag::Optgroup, Tag::Option);
        case Scope::ListItem: if (In(t, Tag::Ol, Tag::Ul)) return true; break;
        case Scope::Button: if (t == Tag::Button) return true; break;
        case Scope::Default: break;
    }
    return In(t, Tag::Applet, Tag::Caption, Tag::Html, Tag::Table, Tag::Td, Tag::Th, Tag::Marquee, Tag::Object,
              Tag::Template, Tag::ForeignObject, Tag::Desc);
}

// The five characters HTML treats as whitespace; a vertical tab is not among them.
bool IsWhitespace(wchar_t c) { return c == L'\t' || c == L'\n' || c == L'\f' || c == L'\r' || c == L' '; }
// True for an empty string too, which lets an empty pending table text count as whitespace.
bool AllWhitespace(std::wstring_view s) { return std::all_of(s.begin(), s.end(), IsWhitespace); }

// SVG tag and attribute names the tokenizer lowered; the tree keeps their written case
// (the HTML standard's tables), so script and the SVG renderer see viewBox and clipPath.
using CaseTable = std::unordered_map<std::wstring, std::wstring_view>;

// Keys are lower-cased copies of the names and values are views of the literals, so a tokenized
// name like "viewbox" finds "viewBox".
CaseTable MakeCaseTable(std::initializer_list<std::wstring_view> names) {
    CaseTable map;
    for (std::wstring_view n : names) {
        std::wstring low(n);
        std::transform(low.begin(), low.end(), low.begin(), ::towlower);
        map.emplace(std::move(low), n);
    }
    return map;
}

// Names not in the table come back unchanged, as a copy of the lowered form.
std::wstring SvgCased(const std::wstring& lowered, const CaseTable& table) {
    const auto found = table.find(lowered);
    return found == table.end() ? lowered : std::wstring(found->second);
}

// Used by SvgTagName when an element is created in the SVG namespace.
const CaseTable kSvgTags = MakeCaseTable({
    L"altGlyph", L"altGlyphDef", L"altGlyphItem", L"animateColor", L"animateMotion", L"animateTransform",
    L"clipPath", L"feBlend", L"feColorMatrix", L"feComponentTransfer", L"feComposite", L"feConvolveMatrix",
    L"feDiffuseLighting", L"feDisplacementMap", L"feDistantLight", L"feDropShadow", L"feFlood", L"feFuncA",
    L"feFuncB", L"feFuncG", L"feFuncR", L"feGaussianBlur", L"feImage", L"feMerge", L"feMergeNode",
    L"feMorphology", L"feOffset", L"fePointLight", L"feSpecularLighting", L"feSpotLight", L"feTile",
    L"feTurbulence", L"foreignObject", L"glyphRef", L"linearGradient", L"radialGradient", L"textPath",
});

// Applied in createElement only to attributes of SVG elements. HTML and MathML attribute names
// keep the form the tokenizer gave them.
const CaseTable kSvgAttributes = MakeCaseTable({
    L"attributeName", L"attributeType", L"baseFrequency", L"baseProfile", L"calcMode", L"clipPathUnits",
    L"diffuseConstant", L"edgeMode", L"filterUnits", L"glyphRef", L"gradientTransform", L"gradientUnits",
    L"kernelMatrix", L"kernelUnitLength", L"keyPoints", L"keySplines", L"keyTimes", L"lengthAdjust",
    L"limitingConeAngle", L"markerHeight", L"markerUnits", L"markerWidth", L"maskContentUnits", L"maskUnits",
    L"numOctaves", L"pathLength", L"patternContentUnits", L"patternTransform", L"patternUnits", L"pointsAtX",
    L"pointsAtY", L"pointsAtZ", L"preserveAlpha", L"preserveAspectRatio", L"primitiveUnits", L"refX", L"refY",
    L"repeatCount", L"repeatDur", L"requiredExtensions", L"requiredFeatures", L"specularConstant",
    L"specularExponent", L"spreadMethod", L"startOffset", L"stdDeviation", L"stitchTiles", L"surfaceScale",
    L"systemLanguage", L"tableValues", L"targetX", L"targetY", L"textLength", L"viewBox", L"viewTarget",
    L"xChannelSelector", L"yChannelSelector", L"zoomAndPan",
});

// For example, "lineargradient" becomes "linearGradient" and "rect" stays "rect".
std::wstring SvgTagName(const std::wstring& lowered) { return SvgCased(lowered, kSvgTags); }

// Modes dispatched by step(). Text and InTableText are temporary: each returns to originalMode_
// when its token run ends.
enum class Mode : std::uint8_t {
    Initial, BeforeHtml, BeforeHead, InHead, AfterHead, InBody, Text, InTable, InTableText, InCaption,
    InColumnGroup, InTableBody, InRow, InCell, InSelect, InSelectInTable, InTemplate, AfterBody, AfterAfterBody,
};

// The tag is computed once when the entry is pushed, so scope walks compare enum values instead of
// names.
struct OpenElement {
    RefPtr<Element> element;
    Tag tag;
};

// Markers are pushed for applet, marquee, object, caption, cell and template. Searches of the list
// stop at the most recent marker, so formatting state does not cross those boundaries.
struct FormattingEntry {
    RefPtr<Element> element;  // null for a marker
    Tag tag = Tag::Other;
};

}  // namespace

// Drives the tokenizer and sends each token through the insertion mode functions. It keeps the
// stack of open elements, the list of active formatting elements, and the insertion points used by
// document.write.
class TreeBuilder {
public:
    using Clock = std::chrono::steady_clock;

    // The tokenizer reads `input` from its start. Nothing is parsed until run() is called.
    TreeBuilder(dom::Document& document, std::wstring_view input, ParseOptions options)
        : doc_(document), tokenizer_(input), options_(std::move(options)) {}

    // Fragment case: the context element decides the tokenizer state and the reset of the mode.
    void startFragment(Element& context, Element& root) {
        // Kept for adjustedCurrent, for resetInsertionMode's bottom entry, and for afterBody,
        // which stays put on </html> in the fragment case.
        context_ = &context;
        contextTag_ = TagOf(context);
        // The tokenizer's starting state follows the context element. Inside a textarea context,
        // "<b>" is text, not a tag.
        switch (contextTag_) {
            case Tag::Title: case Tag::Textarea: tokenizer_.setState(Tokenizer::State::Rcdata); break;
            case Tag::Style: case Tag::Xmp: case Tag::Iframe: case Tag::Noembed: case Tag::Noframes:
            case Tag::Noscript:
                tokenizer_.setState(Tokenizer::State::Rawtext);
                break;
            case Tag::Script: tokenizer_.setState(Tokenizer::State::ScriptData); break;
            case Tag::Plaintext: tokenizer_.setState(Tokenizer::State::Plaintext); break;
            default: break;
        }
        // The context's name is given to the tokenizer as the last start tag, so its end-tag check
        // in raw text states has a name to compare with.
        tokenizer_.setLastStartTag(context.localName());
        // The container stands at the bottom of the stack as Html. pop() and the popUntil helpers
        // never remove it, so insertions always have a target.
        open_.push_back({RefPtr<Element>(&root), Tag::Html});
        // A template context starts with InTemplate on the template mode stack, which
        // resetInsertionMode then reads.
        if (contextTag_ == Tag::Template) templateModes_.push_back(Mode::InTemplate);
        // The nearest form at or above the context becomes form_, so form start tags in the
        // fragment behave as inside that form.
        for (Node* n = &context; n; n = n->parentNode())
            if (Element* e = dom::asElement(n); e && TagOf(*e) == Tag::Form) {
                form_ = e;
                break;
            }
        // With only the container open, this picks the mode from contextTag_. A td context, for
        // example, ends in InBody, because cells count only when they are not the bottom entry.
        resetInsertionMode();
    }

    // Tokens until the end of file (true), or until the parser is blocked, the
    // input waits at a stop, or the deadline passed (false).
    bool run(Clock::time_point deadline = Clock::time_point::max()) {
        // The clock is read only on every 64th token, so a deadline can be overshot by up to 63
        // tokens.
        unsigned count = 0;
        while (!finished_) {
            // Checked before each token, so a script that blocks the parser stops it before the
            // next token is read.
            if (blocked_) return false;
            if ((++count & 63) == 0 && deadline != Clock::time_point::max() && Clock::now() >= deadline) return false;
            Token token;
            // The tokenizer has nothing more for now, such as at a write stop or at the end of an
            // open stream. The parse can resume later from the same place.
            if (!tokenizer_.next(token)) return false;
            // This runs before the empty check, so a character token that was only the newline
            // after <pre> is dropped entirely.
            stripLeadingNewline(token);
            // Tokens made empty by the newline strip are skipped without reaching any mode.
            if (token.type == Token::Type::Character && token.data.empty()) continue;
            // Foreign content: inside svg or math the tokens follow their own rules.
            tokenizer_.setAllowCdata(false);
            // Foreign content goes by the adjusted current node. When foreignContent declines a
            // token (a breakout tag or end of file), the insertion mode handles it.
            if (!open_.empty() && isForeign(current())) {
                if (!foreignContent(token)) process(token);
            } else {
                process(token);
            }
            // stopped_ is set by the end-of-file rules; either way the parse is over for good.
            if (token.type == Token::Type::EndOfFile || stopped_) {
                finished_ = true;
                break;
            }
            // Decided from the current node after the token, so it applies to the next token.
            tokenizer_.setAllowCdata(!open_.empty() && current().ns() != Namespace::Html);
        }
        // True only when the parse finished, never on a pause.
        return true;
    }

    bool finished() const { return finished_; }
    bool blocked() const { return blocked_; }
    void setBlocked(bool blocked) { blocked_ = blocked; }
    // True while a stream is open or one of this parser's scripts is running; write() needs this.
    bool hasInsertionPoint() const { return !points_.empty(); }
    // pump() refuses to run while this is above zero, and write() parses at once only up to
    // kMaxWriteNesting.
    int nesting() const { return nesting_; }
    int line() { return tokenizer_.line(); }
    bool isOpen() const { return tokenizer_.isOpen(); }
    // A stream script opened: writes go at its end until it is closed.
    void openStream() {
        // The stream's point goes at the front, as the outermost one, so points pushed by running
        // scripts stay innermost at the back.
        tokenizer_.setOpen(true);
        // It records the tokenizer's position at open time; later writes land at or after it.
        points_.insert(points_.begin(), tokenizer_.position());
    }
    // Closing a stream that is not open does nothing, so a second close leaves the points alone.
    void closeStream() {
        if (!tokenizer_.isOpen()) return;
        tokenizer_.setOpen(false);
        // This removes the front point added by openStream.
        if (!points_.empty()) points_.erase(points_.begin());
    }

    // A script of this parser runs with the insertion point where the parser stopped.
    void runScript(const std::function<void()>& run) {
        // While `run` executes, the insertion point is the tokenizer's current position and
        // nesting_ counts one more script. The destructor undoes both even if `run` throws.
        struct Scope {
            TreeBuilder& b;
            explicit Scope(TreeBuilder& builder) : b(builder) {
                b.points_.push_back(b.tokenizer_.position());
                ++b.nesting_;
            }
            ~Scope() {
                --b.nesting_;
                b.points_.pop_back();
            }
        } scope(*this);
        run();
    }

    // Without an insertion point (no script running and no open stream), nothing is inserted and
    // the result is false.
    bool write(std::wstring_view text) {
        if (points_.empty()) return false;
        // The text never goes behind what is already tokenized. With a point at 10 and the
        // tokenizer at 12, it goes in at 12.
        const std::size_t at = std::max(points_.back(), tokenizer_.position());
        const std::size_t n = tokenizer_.insert(at, text);
        // Points and stops at or after the insertion move by its length, so consecutive writes
        // keep their order. With a point at 10, writing 5 characters at 10 moves the point to 15,
        // and the next write lands after the first.
        for (std::size_t& p : points_)
            if (p >= at) p += n;
        for (std::size_t& p : stops_)
            if (p >= at) p += n;
        // Written text is parsed at once, up to the insertion point, unless a
        // script blocks the parser or writes nest too deep (then the outer parse reads it).
        if (!blocked_ && nesting_ <= kMaxWriteNesting && !finished_) {
            // The nested run stops at the innermost point, the end of the written text, so only
            // that text is parsed now. The outer parse continues from there.
            stops_.push_back(points_.back());
            tokenizer_.setStop(stops_.back());
            run();
            stops_.pop_back();
        }
        // This restores the enclosing write's stop. When none is left, size_t(-1) means no stop.
        tokenizer_.setStop(stops_.empty() ? static_cast<std::size_t>(-1) : stops_.back());
        return true;
    }

private:
    // ---- the stack of open elements and the insertion point ----

    Element& current() const { return *open_.back().element; }
    // Like current(), this needs a non-empty stack. Both helpers read the top entry.
    Tag currentTag() const { return open_.back().tag; }
    // The adjusted current node: the context element in the fragment case when only the root is open.
    Element& adjustedCurrent() const { return (context_ && open_.size() == 1) ? *context_ : current(); }

    // The decision is always made on the adjusted current node. HTML elements, foreignObject and
    // Desc take the HTML rules; every other foreign element, MathML included, gets the foreign
    // content rules.
    bool isForeign(const Element&) const {
        const Element& e = adjustedCurrent();
        if (e.ns() == Namespace::Html) return false;
        const Tag t = TagOf(e);
        return t != Tag::ForeignObject && t != Tag::Desc;  // HTML integration points take HTML
    }

    // The walk goes down from the top. The target is tested before the boundary check, so a target
    // that is itself a boundary, like table in table scope, is still found. Only HTML elements
    // match. With html, body, p, span open, p is in button scope; with a button above the p, it is
    // not.
    bool inScope(Tag target, Scope scope = Scope::Default) const {
        for (auto it = open_.rbegin(); it != open_.rend(); ++it) {
            if (it->tag == target && it->element->ns() == Namespace::Html) return true;
            if (EndsScope(it->tag, scope)) return false;
        }
        return false;
    }
    // Like inScope, but the predicate takes any of several tags and ignores the namespace.
    template <typename Pred>
    bool inScopeIf(Pred pred, Scope scope = Scope::Default) const {
        for (auto it = open_.rbegin(); it != open_.rend(); ++it) {
            if (pred(it->tag)) return true;
            if (EndsScope(it->tag, scope)) return false;
        }
        return false;
    }
    // Looks at the whole stack with no scope limit. Used for "is a template open anywhere".
    bool onStack(Tag tag) const {
        return std::any_of(open_.begin(), open_.end(), [tag](const OpenElement& o) { return o.tag == tag; });
    }
    bool onStack(const Element* e) const {
        return std::any_of(open_.begin(), open_.end(), [e](const OpenElement& o) { return o.element.get() == e; });
    }

    // The root (html, or the fragment's container) is never popped: something always takes insertions.
    void pop() {
        // On the root this does nothing; it is the guard every caller relies on.
        if (open_.size() > 1) open_.pop_back();
    }
    // The matching HTML element is popped too. If none is open, everything above the root goes and
    // the root stays.
    void popUntil(Tag tag) {
        while (open_.size() > 1) {
            const Tag t = currentTag();
            const bool html = current().ns() == Namespace::Html;
            open_.pop_back();
            if (t == tag && html) return;
        }
    }
    // Pops through the first heading of any level, so </h2> can close an open h1.
    void popUntilHeading() {
        while (open_.size() > 1) {
            const Tag t = currentTag();
            open_.pop_back();
            if (IsHeading(t)) return;
        }
    }
    // Removes the element from whatever depth it is at, leaving the ones above it open. Used for
    // head_, form_ and adopted formatting elements.
    void removeFromStack(const Element* e) {
        const auto it = std::find_if(open_.begin(), open_.end(), [e](const OpenElement& o) { return o.element.get() == e; });
        if (it != open_.end()) open_.erase(it);
    }

    // Generate implied end tags (thoroughly adds the table parts).
    void generateImpliedEndTags(Tag except = Tag::Other, bool thoroughly = false) {
        // Pops while the top is a tag whose end tag can be implied, stopping at `except` or at any
        // other tag. The default Other is never in the list, so it excludes nothing. `thoroughly`
        // adds the table sections, for </template>.
        while (open_.size() > 1) {
            const Tag t = currentTag();
            if (t == except) return;
            if (In(t, Tag::Dd, Tag::Dt, Tag::Li, Tag::Optgroup, Tag::Option, Tag::P, Tag::Rb, Tag::Rp, Tag::Rt,
                   Tag::Rtc) ||
                (thoroughly && In(t, Tag::Caption, Tag::Colgroup, Tag::Tbody, Tag::Td, Tag::Tfoot, Tag::Th,
                                  Tag::Thead, Tag::Tr)))
                open_.pop_back();
            else
                return;
        }
    }

    // Implied end tags other than p are popped first, so an li or dd inside the p does not stop
    // popUntil early.
    void closePElement() {
        generateImpliedEndTags(Tag::P);
        popUntil(Tag::P);
    }
    // Closing uses button scope, so a p outside an open button is left alone.
    void closePIfInButtonScope() {
        if (inScope(Tag::P, Scope::Button)) closePElement();
    }

    // The appropriate place for inserting a node, with foster parenting.
    struct Place {
        // `before` is the child to insert ahead of; null means append at the end of `parent`.
        Node* parent;
        Node* before;
    };
    // With foster parenting on and a table part as the target, content goes before the last open
    // table, in its parent. With "x" in html, body, table, tbody, tr, the text lands in body just
    // before the table. A template above that table takes it instead; with no table it goes to the
    // root; a detached table sends it to the element below the table on the stack.
    Place appropriatePlace(Element* overrideTarget = nullptr) {
        Element* target = overrideTarget ? overrideTarget : &current();
        Place place{target, nullptr};
        if (fosterParenting_ && In(TagOf(*target), Tag::Table, Tag::Tbody, Tag::Tfoot, Tag::Thead, Tag::Tr)) {
            // Before the last table, in its parent; or at the end of the element above it.
            int lastTemplate = -1, lastTable = -1;
            // One pass from the top records the highest index of each, so the comparison below
            // tells which is nearer the current node.
            for (int i = static_cast<int>(open_.size()) - 1; i >= 0; --i) {
                if (lastTemplate < 0 && open_[i].tag == Tag::Template) lastTemplate = i;
                if (lastTable < 0 && open_[i].tag == Tag::Table) lastTable = i;
            }
            if (lastTemplate >= 0 && (lastTable < 0 || lastTemplate > lastTable)) {
                place = {open_[lastTemplate].element.get(), nullptr};
            } else if (lastTable < 0) {
                place = {open_[0].element.get(), nullptr};
            } else if (Node* parent = open_[lastTable].element->parentNode()) {
                place = {parent, open_[lastTable].element.get()};
            } else {
                place = {open_[lastTable - 1].element.get(), nullptr};
            }
        }
        // A template parent always redirects to its content, foster parenting or not.
        if (Element* e = dom::asElement(place.parent); e && e->templateContent()) place = {e->templateContent(), nullptr};
        return place;
    }

    // SVG tag and attribute names are given their written case here; the element is created but
    // not inserted.
    RefPtr<Element> createElement(const Token& token, Namespace ns = Namespace::Html) {
        RefPtr<Element> e = doc_.createElement(ns == Namespace::Svg ? SvgTagName(token.name) : token.name, ns);
        for (const TokenAttribute& a : token.attributes)
            e->setAttribute(ns == Namespace::Svg ? SvgCased(a.name, kSvgAttributes) : a.name, a.value);
        return e;
    }

    // HTML elements are classified by the token's name and foreign ones by TagOf, so only SVG
    // integration points get a non-Other tag. onElement runs after the element is in the tree and
    // on the stack.
    Element& insertElement(const Token& token, Namespace ns = Namespace::Html) {
        RefPtr<Element> e = createElement(token, ns);
        const Place place = appropriatePlace();
        place.parent->insertBefore(*e, place.before);
        open_.push_back({e, ns == Namespace::Html ? TagOfName(token.name) : TagOf(*e)});
        if (options_.onElement) options_.onElement(*e);
        return *e;
    }
    // Pushed and popped at once, so the element takes no children. onElement still sees it while
    // it is on the stack.
    void insertVoid(const Token& token) {
        insertElement(token);
        open_.pop_back();
    }
    // A synthetic start tag with no attributes, for implied html-family elements such as head,
    // body, tbody and tr.
    Element& insertElementNamed(const wchar_t* name) {
        Token t;
        t.type = Token::Type::StartTag;
        t.name = name;
        return insertElement(t);
    }

    // Empty text is ignored, and text whose place would be the document itself is dropped. New
    // text joins an adjacent text node. When fostered, `before` is the table, so the text merges
    // with whatever sits right before it.
    void insertCharacters(std::wstring_view text) {
        if (text.empty()) return;
        const Place place = appropriatePlace();
        if (place.parent->isDocument()) return;
        Node* previous = place.before ? place.before->previousSibling() : place.parent->lastChild();
        if (dom::Text* t = dom::asText(previous)) {
            t->appendData(text);
            return;
        }
        place.parent->insertBefore(*doc_.createTextNode(std::wstring(text)), place.before);
    }
    // An explicit parent takes the comment at its end, bypassing foster parenting and template
    // content. This is used for the document and the root.
    void insertComment(const Token& token, Node* parent = nullptr) {
        if (parent) {
            parent->appendChild(*doc_.createComment(token.data));
            return;
        }
        const Place place = appropriatePlace();
        place.parent->insertBefore(*doc_.createComment(token.data), place.before);
    }

    // ---- the list of active formatting elements ----

    void pushFormatting(Element& e, Tag tag) {
        // Noah's Ark clause: at most three equal entries after the last marker.
        int same = 0;
        // The scan runs back from the newest entry until a marker, whose null element ends the
        // loop. Entries are equal only with the same tag, name and attributes in the same order.
        // At the third equal entry found, the oldest of those three is removed, so "<b><b><b><b>"
        // keeps three b entries. `std::next(it).base()` turns the reverse iterator into a forward
        // one at that same entry.
        for (auto it = formatting_.rbegin(); it != formatting_.rend() && it->element; ++it) {
            if (it->tag == tag && it->element->localName() == e.localName() &&
                it->element->attributes().size() == e.attributes().size() &&
                std::equal(e.attributes().begin(), e.attributes().end(), it->element->attributes().begin(),
                           [](const dom::Attribute& x, const dom::Attribute& y) {
                               return x.name == y.name && x.value == y.value;
                           }) &&
                ++same == 3) {
                formatting_.erase(std::next(it).base());
                break;
            }
        }
        formatting_.push_back({RefPtr<Element>(&e), tag});
    }
    // A default entry has a null element, which is what marks it.
    void pushMarker() { formatting_.push_back({}); }
    // Removes entries through and including the last marker; on a list with no marker it empties
    // the list.
    void clearFormattingToMarker() {
        while (!formatting_.empty()) {
            const bool marker = !formatting_.back().element;
            formatting_.pop_back();
            if (marker) return;
        }
    }
    // Searches from the newest entry across markers; -1 means the element has no entry.
    int formattingIndexOf(const Element* e) const {
        for (int i = static_cast<int>(formatting_.size()) - 1; i >= 0; --i)
            if (formatting_[i].element.get() == e) return i;
        return -1;
    }

    // A fresh element with the same name, namespace and attributes but no children. onElement is
    // not called for it.
    RefPtr<Element> cloneForFormatting(const Element& e) {
        RefPtr<Element> copy = doc_.createElement(e.localName(), e.ns());
        for (const dom::Attribute& a : e.attributes()) copy->setAttribute(a.name, a.value);
        return copy;
    }

    // Reconstruct the active formatting elements.
    void reconstructFormatting() {
        // Nothing to do when the list is empty, or its last entry is a marker or still open. Those
        // entries, and everything before them, are in place.
        if (formatting_.empty()) return;
        if (!formatting_.back().element || onStack(formatting_.back().element.get())) return;
        // Steps back to the earliest entry after the last marker or open element; every entry from
        // there on is reopened.
        std::size_t i = formatting_.size() - 1;
        while (i > 0) {
            const FormattingEntry& before = formatting_[i - 1];
            if (!before.element || onStack(before.element.get())) break;
            --i;
        }
        // Each clone is inserted at the appropriate place (so foster parenting applies), pushed,
        // and replaces its entry. In "<p><b><i>x</p>y", </p> pops i and b; then "y" makes a clone
        // of b in body, a clone of i inside it, and goes into that i.
        for (; i < formatting_.size(); ++i) {
            RefPtr<Element> copy = cloneForFormatting(*formatting_[i].element);
            const Place place = appropriatePlace();
            place.parent->insertBefore(*copy, place.before);
            open_.push_back({copy, formatting_[i].tag});
            formatting_[i].element = copy;
        }
    }

    // The adoption agency algorithm; false when the caller should act as for "any other end tag".
    bool adoptionAgency(const Token& token, Tag subject) {
        // When the current node is the subject and has no formatting entry, it is simply popped.
        if (currentTag() == subject && current().localName() == token.name &&
            formattingIndexOf(&current()) < 0) {
            open_.pop_back();
            return true;
        }
        // At most eight passes. Each pass may leave a clone of the formatting element open, and
        // the next pass closes it.
        for (int outer = 0; outer < 8; ++outer) {
            int fi = -1;
            // Matching is by local name among entries after the last marker.
            for (int i = static_cast<int>(formatting_.size()) - 1; i >= 0 && formatting_[i].element; --i)
                if (formatting_[i].element->localName() == token.name) {
                    fi = i;
                    break;
                }
            // With no entry to adopt, the caller falls back to the generic end tag rules.
            if (fi < 0) return false;
            RefPtr<Element> formattingElement = formatting_[fi].element;
            const auto stackIt = std::find_if(open_.begin(), open_.end(), [&](const OpenElement& o) {
                return o.element == formattingElement;
            });
            // An entry whose element is no longer open is dropped, and the end tag is consumed.
            if (stackIt == open_.end()) {
                formatting_.erase(formatting_.begin() + fi);
                return true;
            }
            bool scoped = false;
            for (auto it = open_.rbegin(); it != open_.rend(); ++it) {
                if (it->element == formattingElement) { scoped = true; break; }
                if (EndsScope(it->tag, Scope::Default)) break;
            }
            // A formatting element outside default scope is left as it is, and the end tag is
            // ignored.
            if (!scoped) return true;
            const std::size_t fPos = static_cast<std::size_t>(stackIt - open_.begin());
            std::size_t furthest = 0;
            // The furthest block is the lowest special element above the formatting element on the
            // stack.
            for (std::size_t i = fPos + 1; i < open_.size(); ++i)
                if (IsSpecial(open_[i].tag)) {
                    furthest = i;
                    break;
                }
            // With no special element above it, everything from the formatting element up is
            // popped and its entry removed: "<b><i>x</b>" closes i with b.
            if (furthest == 0) {
                open_.resize(fPos);
                formatting_.erase(formatting_.begin() + fi);
                return true;
            }
            RefPtr<Element> furthestBlock = open_[furthest].element;
            // The element just below the formatting element on the stack becomes the new parent of
            // the rebuilt subtree.
            RefPtr<Element> commonAncestor = open_[fPos - 1].element;
            int bookmark = fi;
            RefPtr<Element> lastNode = furthestBlock;
            std::size_t nodePos = furthest;
            // The walk goes down from the furthest block toward the formatting element. Elements
            // with no formatting entry are taken off the stack. Those with one are cloned, the
            // clone takes over both the stack and list slots, and the subtree built so far moves
            // into it.
            for (int inner = 1;; ++inner) {
                --nodePos;
                RefPtr<Element> node = open_[nodePos].element;
                if (node == formattingElement) break;
                int nodeFi = formattingIndexOf(node.get());
                // After three inner steps, entries still in the list are dropped as well, and the
                // bookmark shifts left when the dropped entry was before it.
                if (inner > 3 && nodeFi >= 0) {
                    formatting_.erase(formatting_.begin() + nodeFi);
                    if (nodeFi < bookmark) --bookmark;
                    nodeFi = -1;
                }
                if (nodeFi < 0) {
                    // Erasing at nodePos leaves the indices below unchanged, so the next decrement
                    // reaches the element that was under it.
                    open_.erase(open_.begin() + static_cast<std::ptrdiff_t>(nodePos));
                    continue;
                }
                RefPtr<Element> copy = cloneForFormatting(*node);
                formatting_[nodeFi].element = copy;
                open_[nodePos].element = copy;
                node = copy;
                // The bookmark moves to just after the first node cloned, so the formatting
                // element's new entry goes after it.
                if (lastNode == furthestBlock) bookmark = nodeFi + 1;
                node->appendChild(*lastNode);
                lastNode = node;
            }
            {
                // The override target lets foster parenting apply when the common ancestor is a
                // table part.
                const Place place = appropriatePlace(commonAncestor.get());
                place.parent->insertBefore(*lastNode, place.before);
            }
            // The clone takes all the furthest block's children and then becomes its only child.
            RefPtr<Element> copy = cloneForFormatting(*formattingElement);
            while (Node* child = furthestBlock->firstChild()) copy->appendChild(*child);
            furthestBlock->appendChild(*copy);
            const int oldFi = formattingIndexOf(formattingElement.get());
            // The old entry shifted right by one if it was at or after the bookmark, hence the
            // adjusted erase index. With "<b>1<p>2</b>3</p>", pass one moves p into body after b
            // and puts "2" in a b clone inside p; pass two pops that clone, so "3" goes into p.
            formatting_.insert(formatting_.begin() + bookmark, {copy, formatting_[oldFi].tag});
            formatting_.erase(formatting_.begin() + (oldFi >= bookmark ? oldFi + 1 : oldFi));
            removeFromStack(formattingElement.get());
            const auto fb = std::find_if(open_.begin(), open_.end(), [&](const OpenElement& o) {
                return o.element == furthestBlock;
            });
            // The clone goes on the stack just above the furthest block, so it becomes current
            // when the block was the top.
            open_.insert(fb + 1, {copy, TagOf(*copy)});
        }
        return true;
    }

    // ---- mode switching ----

    void resetInsertionMode() {
        // The walk goes down from the top; in the fragment case the bottom entry uses the
        // context's tag. td, th and head count only above the bottom entry. After </select> with
        // html, body, table, tbody, tr left open, the mode becomes InRow.
        for (int i = static_cast<int>(open_.size()) - 1; i >= 0; --i) {
            const bool last = i == 0;
            const Tag t = (last && context_) ? contextTag_ : open_[i].tag;
            switch (t) {
                case Tag::Select:
                    mode_ = Mode::InSelect;
                    // A select inside a table, with no template between, gets the table-aware
                    // select mode. Index 0 is excluded from the check.
                    for (int j = i - 1; j > 0; --j) {
                        if (open_[j].tag == Tag::Template) break;
                        if (open_[j].tag == Tag::Table) { mode_ = Mode::InSelectInTable; break; }
                    }
                    return;
                case Tag::Td: case Tag::Th: if (!last) { mode_ = Mode::InCell; return; } break;
                case Tag::Tr: mode_ = Mode::InRow; return;
                case Tag::Tbody: case Tag::Thead: case Tag::Tfoot: mode_ = Mode::InTableBody; return;
                case Tag::Caption: mode_ = Mode::InCaption; return;
                case Tag::Colgroup: mode_ = Mode::InColumnGroup; return;
                case Tag::Table: mode_ = Mode::InTable; return;
                // A template resumes the mode on top of the template mode stack.
                case Tag::Template: mode_ = templateModes_.empty() ? Mode::InBody : templateModes_.back(); return;
                case Tag::Head: if (!last) { mode_ = Mode::InHead; return; } break;
                case Tag::Body: mode_ = Mode::InBody; return;
                // Which mode html gives depends on whether a head was ever made.
                case Tag::Html: mode_ = head_ ? Mode::AfterHead : Mode::BeforeHead; return;
                default: break;
            }
            if (last) {
                mode_ = Mode::InBody;
                return;
            }
        }
        // Reached only with an empty stack.
        mode_ = Mode::InBody;
    }

    // The generic raw text and RCDATA element parsing algorithms, and script.
    void genericText(const Token& token, Tokenizer::State state) {
        // The original mode is saved so text() can return to it after the end tag or at end of
        // file.
        insertElement(token);
        tokenizer_.setState(state);
        originalMode_ = mode_;
        mode_ = Mode::Text;
    }

    // ---- dispatch ----

    void process(Token& token) {
        // Reprocessing loops here instead of recursing: each mode returns true to reprocess.
        for (int guard = 0; guard < 64; ++guard)
            if (!step(mode_, token)) return;
    }

    // Runs a token through one mode's rules. A mode that processes a token "using the
    // rules for" another calls that one through here; mode_ stays the current mode.
    bool step(Mode mode, Token& token) {
        // `mode` can differ from mode_, for "process using the rules for". mode_ changes only when
        // a rule sets it, and a true result reprocesses the token under mode_.
        switch (mode) {
            case Mode::Initial: return initial(token);
            case Mode::BeforeHtml: return beforeHtml(token);
            case Mode::BeforeHead: return beforeHead(token);
            case Mode::InHead: return inHead(token);
            case Mode::AfterHead: return afterHead(token);
            case Mode::InBody: return inBody(token);
            case Mode::Text: return text(token);
            case Mode::InTable: return inTable(token);
            case Mode::InTableText: return inTableText(token);
            case Mode::InCaption: return inCaption(token);
            case Mode::InColumnGroup: return inColumnGroup(token);
            case Mode::InTableBody: return inTableBody(token);
            case Mode::InRow: return inRow(token);
            case Mode::InCell: return inCell(token);
            case Mode::InSelect: return inSelect(token);
            case Mode::InSelectInTable: return inSelectInTable(token);
            case Mode::InTemplate: return inTemplate(token);
            case Mode::AfterBody: return afterBody(token);
            case Mode::AfterAfterBody: return afterAfterBody(token);
        }
        return false;
    }

    // A separate name that marks calls made "using the rules for" another mode.
    bool using_(Mode mode, Token& token) { return step(mode, token); }

    // Splits off leading whitespace of a character token; true when some was taken.
    static std::wstring takeLeadingWhitespace(Token& token) {
        // Returns the leading whitespace, possibly empty, and leaves the rest in the token, so
        // modes can insert or drop the whitespace and reprocess the remainder.
        std::size_t n = 0;
        while (n < token.data.size() && IsWhitespace(token.data[n])) ++n;
        std::wstring ws = token.data.substr(0, n);
        token.data.erase(0, n);
        return ws;
    }

    // Only start tags match here; an unknown name gives Other.
    static bool isStart(const Token& t, Tag tag) { return t.type == Token::Type::StartTag && TagOfName(t.name) == tag; }
    static bool isEnd(const Token& t, Tag tag) { return t.type == Token::Type::EndTag && TagOfName(t.name) == tag; }

    // initial insertion mode
    bool initial(Token& t) {
        // Whitespace before anything else is dropped; comments go to the document.
        if (t.type == Token::Type::Character) {
            takeLeadingWhitespace(t);
            if (t.data.empty()) return false;
        } else if (t.type == Token::Type::Comment) {
            insertComment(t, &doc_);
            return false;
        } else if (t.type == Token::Type::Doctype) {
            doc_.appendChild(*doc_.createDocumentType(t.name, t.publicId, t.systemId));
            // Quirks mode comes from the force-quirks flag, a name other than "html", or an HTML
            // 4.01 Transitional public id with no system id.
            const bool quirks = t.forceQuirks || t.name != L"html" ||
                                (!t.publicMissing && t.publicId.find(L"//W3C//DTD HTML 4.01 Transitional//") != std::wstring::npos &&
                                 t.systemMissing);
            doc_.setQuirksMode(quirks ? dom::QuirksMode::Quirks : dom::QuirksMode::NoQuirks);
            mode_ = Mode::BeforeHtml;
            return false;
        }
        // Anything else before a doctype means no doctype: quirks mode, then reprocessing in
        // BeforeHtml.
        doc_.setQuirksMode(dom::QuirksMode::Quirks);
        mode_ = Mode::BeforeHtml;
        return true;
    }

    // before html insertion mode
    bool beforeHtml(Token& t) {
        switch (t.type) {
            case Token::Type::Doctype: return false;
            case Token::Type::Comment: insertComment(t, &doc_); return false;
            case Token::Type::Character:
                takeLeadingWhitespace(t);
                if (t.data.empty()) return false;
                break;
            case Token::Type::StartTag:
                if (TagOfName(t.name) == Tag::Html) {
                    // An explicit html start tag keeps its attributes; the implied one made below
                    // has none.
                    RefPtr<Element> html = createElement(t);
                    doc_.appendChild(*html);
                    open_.push_back({html, Tag::Html});
                    mode_ = Mode::BeforeHead;
                    return false;
                }
                break;
            case Token::Type::EndTag:
                // End tags other than these four are ignored here; the four fall through to the
                // implied html.
                if (!In(TagOfName(t.name), Tag::Head, Tag::Body, Tag::Html, Tag::Br)) return false;
                break;
            default: break;
        }
        RefPtr<Element> html = doc_.createElement(L"html");
        doc_.appendChild(*html);
        open_.push_back({html, Tag::Html});
        mode_ = Mode::BeforeHead;
        return true;
    }

    // before head insertion mode
    bool beforeHead(Token& t) {
        switch (t.type) {
            case Token::Type::Character:
                takeLeadingWhitespace(t);
                if (t.data.empty()) return false;
                break;
            case Token::Type::Comment: insertComment(t); return false;
            case Token::Type::Doctype: return false;
            case Token::Type::StartTag:
                if (isStart(t, Tag::Html)) return using_(Mode::InBody, t);
                if (isStart(t, Tag::Head)) {
                    // head_ is set whether the head is explicit or implied. resetInsertionMode and
                    // afterHead read it.
                    head_ = &insertElement(t);
                    mode_ = Mode::InHead;
                    return false;
                }
                break;
            case Token::Type::EndTag:
                if (!In(TagOfName(t.name), Tag::Head, Tag::Body, Tag::Html, Tag::Br)) return false;
                break;
            default: break;
        }
        // An implied head, after which the same token is reprocessed in InHead.
        head_ = &insertElementNamed(L"head");
        mode_ = Mode::InHead;
        return true;
    }

    // in head insertion mode
    bool inHead(Token& t) {
        // For tokens with no name, such as characters, the tag is Other.
        const Tag tag = TagOfName(t.name);
        switch (t.type) {
            case Token::Type::Character: {
                // Leading whitespace goes into the head. Any remaining text closes the head below
                // and is reprocessed.
                insertCharacters(takeLeadingWhitespace(t));
                if (t.data.empty()) return false;
                break;
            }
            case Token::Type::Comment: insertComment(t); return false;
            case Token::Type::Doctype: return false;
            case Token::Type::StartTag:
                switch (tag) {
                    case Tag::Html: return using_(Mode::InBody, t);
                    case Tag::Base: case Tag::Basefont: case Tag::Bgsound: case Tag::Link: case Tag::Meta:
                        insertVoid(t);
                        return false;
                    case Tag::Title: genericText(t, Tokenizer::State::Rcdata); return false;
                    case Tag::Noscript: case Tag::Noframes: case Tag::Style:
                        // Scripting is enabled: noscript is raw text, as in a browser.
                        genericText(t, Tokenizer::State::Rawtext);
                        return false;
                    case Tag::Script: genericText(t, Tokenizer::State::ScriptData); return false;
                    // The marker keeps formatting elements from outside the template out of it.
                    // The InTemplate entry decides how its content is parsed.
                    case Tag::Template:
                        insertElement(t);
                        pushMarker();
                        framesetOk_ = false;
                        mode_ = Mode::InTemplate;
                        templateModes_.push_back(Mode::InTemplate);
                        return false;
                    // A second head start tag is ignored.
                    case Tag::Head: return false;
                    default: break;
                }
                break;
            case Token::Type::EndTag:
                if (tag == Tag::Head) {
                    pop();
                    mode_ = Mode::AfterHead;
                    return false;
                }
                if (tag == Tag::Template) {
                    // Without an open template this end tag is ignored. Otherwise implied end
                    // tags, table parts included, are popped, then the template itself, its marker
                    // and its mode.
                    if (!onStack(Tag::Template)) return false;
                    generateImpliedEndTags(Tag::Other, true);
                    popUntil(Tag::Template);
                    clearFormattingToMarker();
                    if (!templateModes_.empty()) templateModes_.pop_back();
                    resetInsertionMode();
                    return false;
                }
                if (!In(tag, Tag::Body, Tag::Html, Tag::Br)) return false;
                break;
            default: break;
        }
        // Expects the head to be current. Everything not handled above closes it and is
        // reprocessed in AfterHead.
        pop();  // the head
        mode_ = Mode::AfterHead;
        return true;
    }

    // after head insertion mode
    bool afterHead(Token& t) {
        const Tag tag = TagOfName(t.name);
        switch (t.type) {
            case Token::Type::Character:
                insertCharacters(takeLeadingWhitespace(t));
                if (t.data.empty()) return false;
                break;
            case Token::Type::Comment: insertComment(t); return false;
            case Token::Type::Doctype: return false;
            case Token::Type::StartTag:
                if (tag == Tag::Html) return using_(Mode::InBody, t);
                if (tag == Tag::Body || tag == Tag::Frameset) {
                    // Both tags are inserted as given and parsing goes on in InBody.
                    insertElement(t);
                    framesetOk_ = false;
                    mode_ = Mode::InBody;
                    return false;
                }
                if (In(tag, Tag::Base, Tag::Basefont, Tag::Bgsound, Tag::Link, Tag::Meta, Tag::Noframes, Tag::Script,
                       Tag::Style, Tag::Template, Tag::Title)) {
                    // Late head content goes into the head.
                    if (head_) open_.push_back({RefPtr<Element>(head_), Tag::Head});
                    // The head is pushed back only for this token. removeFromStack then takes it
                    // out from under anything InHead left open, such as a title waiting for its
                    // text.
                    const bool again = using_(Mode::InHead, t);
                    if (head_) removeFromStack(head_);
                    return again;
                }
                if (tag == Tag::Head) return false;
                break;
            case Token::Type::EndTag:
                if (tag == Tag::Template) return using_(Mode::InHead, t);
                if (!In(tag, Tag::Body, Tag::Html, Tag::Br)) return false;
                break;
            default: break;
        }
        // An implied body, after which the token is reprocessed in InBody.
        insertElementNamed(L"body");
        mode_ = Mode::InBody;
        return true;
    }

    // in body insertion mode
    bool inBody(Token& t) {
        const Tag tag = TagOfName(t.name);
        switch (t.type) {
            case Token::Type::Character:
                // Open formatting elements are rebuilt first, so text after "<b>x</p>" still ends
                // up in a b.
                reconstructFormatting();
                insertCharacters(t.data);
                if (!AllWhitespace(t.data)) framesetOk_ = false;
                return false;
            case Token::Type::Comment: insertComment(t); return false;
            case Token::Type::Doctype: return false;
            case Token::Type::EndOfFile:
                // With templates open, end of file goes to InTemplate, which closes them one by
                // one.
                if (!templateModes_.empty()) return using_(Mode::InTemplate, t);
                stopped_ = true;
                return false;
            case Token::Type::StartTag: return inBodyStart(t, tag);
            case Token::Type::EndTag: return inBodyEnd(t, tag);
        }
        return false;
    }

    bool inBodyStart(Token& t, Tag tag) {
        switch (tag) {
            case Tag::Html:
                // Attributes go onto the root only when absent there, and not at all inside a
                // template.
                if (onStack(Tag::Template)) return false;
                for (const TokenAttribute& a : t.attributes)
                    if (!open_[0].element->hasAttribute(a.name)) open_[0].element->setAttribute(a.name, a.value);
                return false;
            case Tag::Base: case Tag::Basefont: case Tag::Bgsound: case Tag::Link: case Tag::Meta: case Tag::Noframes:
            case Tag::Script: case Tag::Style: case Tag::Template: case Tag::Title:
                return using_(Mode::InHead, t);
            case Tag::Body: case Tag::Frameset: {
                // Only when the second stack entry is the body; attributes are added without
                // replacing existing ones. frameset start tags take this path too.
                if (open_.size() < 2 || open_[1].tag != Tag::Body || onStack(Tag::Template)) return false;
                framesetOk_ = false;
                Element& body = *open_[1].element;
                for (const TokenAttribute& a : t.attributes)
                    if (!body.hasAttribute(a.name)) body.setAttribute(a.name, a.value);
                return false;
            }
            case Tag::Address: case Tag::Article: case Tag::Aside: case Tag::Blockquote: case Tag::Center:
            case Tag::Details: case Tag::Dialog: case Tag::Dir: case Tag::Div: case Tag::Dl: case Tag::Fieldset:
            case Tag::Figcaption: case Tag::Figure: case Tag::Footer: case Tag::Header: case Tag::Hgroup:
            case Tag::Main: case Tag::Menu: case Tag::Nav: case Tag::Ol: case Tag::P: case Tag::Search:
            case Tag::Section: case Tag::Summary: case Tag::Ul:
                closePIfInButtonScope();
                insertElement(t);
                return false;
            case Tag::H1: case Tag::H2: case Tag::H3: case Tag::H4: case Tag::H5: case Tag::H6:
                closePIfInButtonScope();
                // A heading right inside another heading closes it, so "<h1><h2>" gives siblings.
                if (IsHeading(currentTag())) pop();
                insertElement(t);
                return false;
            case Tag::Pre: case Tag::Listing:
                closePIfInButtonScope();
                insertElement(t);
                // The next token's leading newline is dropped by stripLeadingNewline.
                skipNewline_ = true;
                framesetOk_ = false;
                return false;
            case Tag::Form:
                // A second form outside a template is ignored. Inside a template, form_ is not
                // set, so later forms are still accepted.
                if (form_ && !onStack(Tag::Template)) return false;
                closePIfInButtonScope();
                {
                    Element& form = insertElement(t);
                    if (!onStack(Tag::Template)) form_ = &form;
                }
                return false;
            case Tag::Li: case Tag::Dd: case Tag::Dt: {
                framesetOk_ = false;
                // The walk goes down for an open li (or dd/dt for those tags) and closes it. It
                // stops at any special element other than address, div and p, so "<li>a<li>b"
                // gives sibling items but an li inside a nested ul is left open.
                for (int i = static_cast<int>(open_.size()) - 1; i >= 0; --i) {
                    const Tag nodeTag = open_[i].tag;
                    const bool match = tag == Tag::Li ? nodeTag == Tag::Li : In(nodeTag, Tag::Dd, Tag::Dt);
                    if (match) {
                        generateImpliedEndTags(nodeTag);
                        popUntil(nodeTag);
                        break;
                    }
                    if (IsSpecial(nodeTag) && !In(nodeTag, Tag::Address, Tag::Div, Tag::P)) break;
                }
                closePIfInButtonScope();
                insertElement(t);
                return false;
            }
            case Tag::Plaintext:
                closePIfInButtonScope();
                insertElement(t);
                // The tokenizer stays in plaintext, so everything after this tag is text.
                tokenizer_.setState(Tokenizer::State::Plaintext);
                return false;
            case Tag::Button:
                if (inScope(Tag::Button)) {
                    generateImpliedEndTags();
                    popUntil(Tag::Button);
                }
                reconstructFormatting();
                insertElement(t);
                framesetOk_ = false;
                return false;
            case Tag::A:
                // An a still active after the last marker is closed through the adoption agency,
                // then removed from both the list and the stack. "<a>1<a>2" gives two sibling
                // links.
                for (int i = static_cast<int>(formatting_.size()) - 1; i >= 0 && formatting_[i].element; --i)
                    if (formatting_[i].tag == Tag::A) {
                        RefPtr<Element> a = formatting_[i].element;
                        Token end;
                        end.type = Token::Type::EndTag;
                        end.name = L"a";
                        adoptionAgency(end, Tag::A);
                        if (const int k = formattingIndexOf(a.get()); k >= 0) formatting_.erase(formatting_.begin() + k);
                        removeFromStack(a.get());
                        break;
                    }
                reconstructFormatting();
                pushFormatting(insertElement(t), tag);
                return false;
            case Tag::B: case Tag::Big: case Tag::Code: case Tag::Em: case Tag::Font: case Tag::I: case Tag::S:
            case Tag::Small: case Tag::Strike: case Tag::Strong: case Tag::Tt: case Tag::U:
                reconstructFormatting();
                pushFormatting(insertElement(t), tag);
                return false;
            case Tag::Nobr:
                reconstructFormatting();
                // An open nobr is closed before the new one, and formatting is rebuilt again after
                // the adoption.
                if (inScope(Tag::Nobr)) {
                    Token end;
                    end.type = Token::Type::EndTag;
                    end.name = L"nobr";
                    adoptionAgency(end, Tag::Nobr);
                    reconstructFormatting();
                }
                pushFormatting(insertElement(t), tag);
                return false;
            case Tag::Applet: case Tag::Marquee: case Tag::Object:
                reconstructFormatting();
                insertElement(t);
                // The marker keeps formatting from outside out of the object's content; the
                // matching end tag clears it.
                pushMarker();
                framesetOk_ = false;
                return false;
            case Tag::Table:
                // In quirks mode a table may sit inside an open p.
                if (doc_.quirksMode() != dom::QuirksMode::Quirks) closePIfInButtonScope();
                insertElement(t);
                framesetOk_ = false;
                mode_ = Mode::InTable;
                return false;
            case Tag::Area: case Tag::Br: case Tag::Embed: case Tag::Img: case Tag::Keygen: case Tag::Wbr:
                reconstructFormatting();
                insertVoid(t);
                framesetOk_ = false;
                return false;
            case Tag::Image:
                t.name = L"img";
                // Renamed and reprocessed, so the Img case below inserts it.
                return true;
            case Tag::Input: {
                reconstructFormatting();
                insertVoid(t);
                const std::wstring* type = t.attribute(L"type");
                // The four-iterator std::equal requires the same length as well, so "Hidden"
                // counts as hidden and "hiddenx" does not.
                if (!type || !std::equal(type->begin(), type->end(), L"hidden", L"hidden" + 6,
                                         [](wchar_t a, wchar_t b) { return std::towlower(a) == b; }))
                    framesetOk_ = false;
                return false;
            }
            case Tag::Param: case Tag::Source: case Tag::Track:
                insertVoid(t);
                return false;
            case Tag::Hr:
                closePIfInButtonScope();
                insertVoid(t);
                framesetOk_ = false;
                return false;
            case Tag::Textarea:
                // Like genericText, plus the dropped leading newline.
                insertElement(t);
                skipNewline_ = true;
                tokenizer_.setState(Tokenizer::State::Rcdata);
                originalMode_ = mode_;
                framesetOk_ = false;
                mode_ = Mode::Text;
                return false;
            case Tag::Xmp:
                closePIfInButtonScope();
                reconstructFormatting();
                framesetOk_ = false;
                genericText(t, Tokenizer::State::Rawtext);
                return false;
            case Tag::Iframe:
                framesetOk_ = false;
                genericText(t, Tokenizer::State::Rawtext);
                return false;
            case Tag::Noembed: case Tag::Noscript:
                genericText(t, Tokenizer::State::Rawtext);
                return false;
            case Tag::Select:
                reconstructFormatting();
                insertElement(t);
                framesetOk_ = false;
                // Which select mode is used depends on whether the current mode is table-related.
                mode_ = In(mode_, Mode::InTable, Mode::InCaption, Mode::InTableBody, Mode::InRow, Mode::InCell)
                            ? Mode::InSelectInTable
                            : Mode::InSelect;
                return false;
            case Tag::Optgroup: case Tag::Option:
                // An option right inside another option closes it.
                if (currentTag() == Tag::Option) pop();
                reconstructFormatting();
                insertElement(t);
                return false;
            case Tag::Rb: case Tag::Rtc:
                // Inside ruby these close open rb, rp, rt and rtc elements first; rp and rt leave
                // an rtc open.
                if (inScope(Tag::Ruby)) generateImpliedEndTags();
                insertElement(t);
                return false;
            case Tag::Rp: case Tag::Rt:
                if (inScope(Tag::Ruby)) generateImpliedEndTags(Tag::Rtc);
                insertElement(t);
                return false;
            case Tag::Math: case Tag::Svg:
                reconstructFormatting();
                insertElement(t, tag == Tag::Svg ? Namespace::Svg : Namespace::MathMl);
                // A self-closing svg or math is popped at once and gets no children.
                if (t.selfClosing) open_.pop_back();
                return false;
            case Tag::Caption: case Tag::Col: case Tag::Colgroup: case Tag::Frame: case Tag::Head: case Tag::Tbody:
            case Tag::Td: case Tag::Tfoot: case Tag::Th: case Tag::Thead: case Tag::Tr:
                // Table parts outside a table are ignored in body.
                return false;
            default:
                reconstructFormatting();
                insertElement(t);
                return false;
        }
    }

    bool inBodyEnd(Token& t, Tag tag) {
        switch (tag) {
            case Tag::Template: return using_(Mode::InHead, t);
            case Tag::Body:
                // The body stays open; only the mode changes, so a later comment or text still has
                // a place.
                if (!inScope(Tag::Body)) return false;
                mode_ = Mode::AfterBody;
                return false;
            case Tag::Html:
                if (!inScope(Tag::Body)) return false;
                mode_ = Mode::AfterBody;
                // Reprocessed in AfterBody, which moves to AfterAfterBody outside the fragment
                // case.
                return true;
            case Tag::Address: case Tag::Article: case Tag::Aside: case Tag::Blockquote: case Tag::Button:
            case Tag::Center: case Tag::Details: case Tag::Dialog: case Tag::Dir: case Tag::Div: case Tag::Dl:
            case Tag::Fieldset: case Tag::Figcaption: case Tag::Figure: case Tag::Footer: case Tag::Header:
            case Tag::Hgroup: case Tag::Listing: case Tag::Main: case Tag::Menu: case Tag::Nav: case Tag::Ol:
            case Tag::Pre: case Tag::Search: case Tag::Section: case Tag::Summary: case Tag::Ul:
                if (!inScope(tag)) return false;
                generateImpliedEndTags();
                popUntil(tag);
                return false;
            case Tag::Form:
                if (!onStack(Tag::Template)) {
                    // form_ is cleared even when the end tag is then ignored. The form is removed
                    // from wherever it sits, leaving elements above it open.
                    Element* node = std::exchange(form_, nullptr);
                    if (!node || !onStack(node)) return false;
                    generateImpliedEndTags();
                    removeFromStack(node);
                } else {
                    if (!inScope(Tag::Form)) return false;
                    generateImpliedEndTags();
                    popUntil(Tag::Form);
                }
                return false;
            case Tag::P:
                // A stray </p> makes an empty p and closes it, so "</p>" alone gives "<p></p>".
                if (!inScope(Tag::P, Scope::Button)) insertElementNamed(L"p");
                closePElement();
                return false;
            case Tag::Li:
                if (!inScope(Tag::Li, Scope::ListItem)) return false;
                generateImpliedEndTags(Tag::Li);
                popUntil(Tag::Li);
                return false;
            case Tag::Dd: case Tag::Dt:
                if (!inScope(tag)) return false;
                generateImpliedEndTags(tag);
                popUntil(tag);
                return false;
            case Tag::H1: case Tag::H2: case Tag::H3: case Tag::H4: case Tag::H5: case Tag::H6:
                // Any open heading in scope answers any heading end tag: "<h1>x</h2>" closes the
                // h1.
                if (!inScopeIf(IsHeading)) return false;
                generateImpliedEndTags();
                popUntilHeading();
                return false;
            case Tag::A: case Tag::B: case Tag::Big: case Tag::Code: case Tag::Em: case Tag::Font: case Tag::I:
            case Tag::Nobr: case Tag::S: case Tag::Small: case Tag::Strike: case Tag::Strong: case Tag::Tt: case Tag::U:
                // When the adoption agency declines, the generic rules below apply.
                if (adoptionAgency(t, tag)) return false;
                anyOtherEndTag(t);
                return false;
            case Tag::Applet: case Tag::Marquee: case Tag::Object:
                if (!inScope(tag)) return false;
                generateImpliedEndTags();
                popUntil(tag);
                clearFormattingToMarker();
                return false;
            case Tag::Br:
                // </br> becomes a br start tag without attributes and is reprocessed.
                t.type = Token::Type::StartTag;
                t.attributes.clear();
                return true;
            default:
                anyOtherEndTag(t);
                return false;
        }
    }

    void anyOtherEndTag(const Token& t) {
        // Goes down to the first HTML element with this name and pops it and everything above. A
        // special element on the way makes the tag ignored. With html, body, span, em open,
        // </span> closes both span and em; the root is never popped.
        for (int i = static_cast<int>(open_.size()) - 1; i >= 0; --i) {
            const Element& node = *open_[i].element;
            if (node.ns() == Namespace::Html && node.localName() == t.name) {
                generateImpliedEndTags(open_[i].tag == Tag::Other ? Tag::Html : open_[i].tag);
                if (i == 0) return;
                open_.resize(static_cast<std::size_t>(i));
                return;
            }
            if (IsSpecial(open_[i].tag)) return;
        }
    }

    // text insertion mode
    bool text(Token& t) {
        switch (t.type) {
            // In raw text, RCDATA and script data every character goes into the element just
            // opened.
            case Token::Type::Character: insertCharacters(t.data); return false;
            case Token::Type::EndOfFile:
                // End of file closes the element and reprocesses in the saved mode.
                pop();
                mode_ = originalMode_;
                return true;
            case Token::Type::EndTag: {
                // The element is held before popping because the script callback receives it
                // afterwards.
                RefPtr<Element> element(&current());
                const bool script = currentTag() == Tag::Script;
                pop();
                mode_ = originalMode_;
                // The script runs after the pop, with the insertion point at the tokenizer's
                // current position.
                if (script && options_.onScript) runScript([&] { options_.onScript(*element); });
                return false;
            }
            default: return false;
        }
    }

    void clearStackBackTo(std::initializer_list<Tag> tags) {
        while (open_.size() > 1 && std::find(tags.begin(), tags.end(), currentTag()) == tags.end()) open_.pop_back();
    }
    // Pops down to the nearest of the listed tags; the root stops the loop in any case.
    void clearBackToTable() { clearStackBackTo({Tag::Table, Tag::Template, Tag::Html}); }
    void clearBackToTableBody() { clearStackBackTo({Tag::Tbody, Tag::Tfoot, Tag::Thead, Tag::Template, Tag::Html}); }
    void clearBackToRow() { clearStackBackTo({Tag::Tr, Tag::Template, Tag::Html}); }

    // in table insertion mode
    bool inTable(Token& t) {
        const Tag tag = TagOfName(t.name);
        switch (t.type) {
            case Token::Type::Character:
                // Text right in a table part is collected first, then placed as a whole.
                if (In(currentTag(), Tag::Table, Tag::Tbody, Tag::Template, Tag::Tfoot, Tag::Thead, Tag::Tr)) {
                    pendingTableText_.clear();
                    originalMode_ = mode_;
                    mode_ = Mode::InTableText;
                    return true;
                }
                break;
            case Token::Type::Comment: insertComment(t); return false;
            case Token::Type::Doctype: return false;
            case Token::Type::StartTag:
                switch (tag) {
                    case Tag::Caption:
                        clearBackToTable();
                        pushMarker();
                        insertElement(t);
                        mode_ = Mode::InCaption;
                        return false;
                    case Tag::Colgroup:
                        clearBackToTable();
                        insertElement(t);
                        mode_ = Mode::InColumnGroup;
                        return false;
                    case Tag::Col:
                        clearBackToTable();
                        // A col without a colgroup gets an implied one and is reprocessed in it.
                        insertElementNamed(L"colgroup");
                        mode_ = Mode::InColumnGroup;
                        return true;
                    case Tag::Tbody: case Tag::Tfoot: case Tag::Thead:
                        clearBackToTable();
                        insertElement(t);
                        mode_ = Mode::InTableBody;
                        return false;
                    case Tag::Td: case Tag::Th: case Tag::Tr:
                        clearBackToTable();
                        // A row or cell without a section gets an implied tbody.
                        insertElementNamed(L"tbody");
                        mode_ = Mode::InTableBody;
                        return true;
                    case Tag::Table:
                        // A table start tag inside a table closes the open table and is
                        // reprocessed, so "<table><table>" gives two sibling tables.
                        if (!inScope(Tag::Table, Scope::Table)) return false;
                        popUntil(Tag::Table);
                        resetInsertionMode();
                        return true;
                    case Tag::Style: case Tag::Script: case Tag::Template:
                        return using_(Mode::InHead, t);
                    case Tag::Input: {
                        const std::wstring* type = t.attribute(L"type");
                        // Unlike the body rule this comparison is case-sensitive. Any other input
                        // is fostered out of the table.
                        if (!type || *type != L"hidden") break;
                        insertVoid(t);
                        return false;
                    }
                    case Tag::Form:
                        if (onStack(Tag::Template) || form_) return false;
                        // The form is inserted empty and popped at once; form_ still points at it.
                        form_ = &insertElement(t);
                        open_.pop_back();
                        return false;
                    default: break;
                }
                break;
            case Token::Type::EndTag:
                switch (tag) {
                    case Tag::Table:
                        if (!inScope(Tag::Table, Scope::Table)) return false;
                        popUntil(Tag::Table);
                        resetInsertionMode();
                        return false;
                    case Tag::Body: case Tag::Caption: case Tag::Col: case Tag::Colgroup: case Tag::Html:
                    case Tag::Tbody: case Tag::Td: case Tag::Tfoot: case Tag::Th: case Tag::Thead: case Tag::Tr:
                        return false;
                    case Tag::Template: return using_(Mode::InHead, t);
                    default: break;
                }
                break;
            case Token::Type::EndOfFile: return using_(Mode::InBody, t);
        }
        // Anything else: as in body, with foster parenting.
        fosterParenting_ = true;
        // Everything else runs through InBody with foster parenting on, so new elements and text
        // land before the table.
        const bool again = using_(Mode::InBody, t);
        fosterParenting_ = false;
        return again;
    }

    // in table text insertion mode
    bool inTableText(Token& t) {
        // Character tokens only accumulate. The first other token flushes them and is then
        // reprocessed in the saved mode.
        if (t.type == Token::Type::Character) {
            pendingTableText_ += t.data;
            return false;
        }
        // Text with anything besides whitespace is fostered out of the table; whitespace alone
        // stays where it is.
        if (!AllWhitespace(pendingTableText_)) {
            fosterParenting_ = true;
            reconstructFormatting();
            insertCharacters(pendingTableText_);
            fosterParenting_ = false;
            framesetOk_ = false;
        } else {
            insertCharacters(pendingTableText_);
        }
        pendingTableText_.clear();
        mode_ = originalMode_;
        return true;
    }

    // in caption insertion mode
    bool inCaption(Token& t) {
        const Tag tag = TagOfName(t.name);
        const bool endCaption = t.type == Token::Type::EndTag && tag == Tag::Caption;
        const bool closes = (t.type == Token::Type::StartTag &&
                             In(tag, Tag::Caption, Tag::Col, Tag::Colgroup, Tag::Tbody, Tag::Td, Tag::Tfoot, Tag::Th,
                                Tag::Thead, Tag::Tr)) ||
                            (t.type == Token::Type::EndTag && tag == Tag::Table);
        // End tags close the caption without reprocessing; the listed start tags and </table> are
        // reprocessed in InTable after closing it. The close needs a caption in table scope.
        if (endCaption || closes) {
            if (!inScope(Tag::Caption, Scope::Table)) return false;
            generateImpliedEndTags();
            popUntil(Tag::Caption);
            clearFormattingToMarker();
            mode_ = Mode::InTable;
            return closes;
        }
        if (t.type == Token::Type::EndTag &&
            In(tag, Tag::Body, Tag::Col, Tag::Colgroup, Tag::Html, Tag::Tbody, Tag::Td, Tag::Tfoot, Tag::Th, Tag::Thead,
               Tag::Tr))
            return false;
        return using_(Mode::InBody, t);
    }

    // in column group insertion mode
    bool inColumnGroup(Token& t) {
        // Whitespace stays in the colgroup; anything else closes it and is reprocessed in InTable.
        const Tag tag = TagOfName(t.name);
        switch (t.type) {
            case Token::Type::Character:
                insertCharacters(takeLeadingWhitespace(t));
                if (t.data.empty()) return false;
                break;
            case Token::Type::Comment: insertComment(t); return false;
            case Token::Type::Doctype: return false;
            case Token::Type::StartTag:
                if (tag == Tag::Html) return using_(Mode::InBody, t);
                if (tag == Tag::Col) {
                    insertVoid(t);
                    return false;
                }
                if (tag == Tag::Template) return using_(Mode::InHead, t);
                break;
            case Token::Type::EndTag:
                if (tag == Tag::Colgroup) {
                    if (currentTag() != Tag::Colgroup) return false;
                    pop();
                    mode_ = Mode::InTable;
                    return false;
                }
                if (tag == Tag::Col) return false;
                if (tag == Tag::Template) return using_(Mode::InHead, t);
                break;
            case Token::Type::EndOfFile: return using_(Mode::InBody, t);
        }
        // When the current node is not a colgroup, such as a template's content, the token is
        // ignored.
        if (currentTag() != Tag::Colgroup) return false;
        pop();
        mode_ = Mode::InTable;
        return true;
    }

    // in table body insertion mode
    bool inTableBody(Token& t) {
        // Every tr goes right into the nearest section, after clearing back to it.
        const Tag tag = TagOfName(t.name);
        if (t.type == Token::Type::StartTag && tag == Tag::Tr) {
            clearBackToTableBody();
            insertElement(t);
            mode_ = Mode::InRow;
            return false;
        }
        if (t.type == Token::Type::StartTag && In(tag, Tag::Th, Tag::Td)) {
            clearBackToTableBody();
            // A cell without a row gets an implied tr and is reprocessed in InRow.
            insertElementNamed(L"tr");
            mode_ = Mode::InRow;
            return true;
        }
        if (t.type == Token::Type::EndTag && In(tag, Tag::Tbody, Tag::Tfoot, Tag::Thead)) {
            if (!inScope(tag, Scope::Table)) return false;
            clearBackToTableBody();
            pop();
            mode_ = Mode::InTable;
            return false;
        }
        if ((t.type == Token::Type::StartTag &&
             In(tag, Tag::Caption, Tag::Col, Tag::Colgroup, Tag::Tbody, Tag::Tfoot, Tag::Thead)) ||
            (t.type == Token::Type::EndTag && tag == Tag::Table)) {
            // These close whichever section is open, then reprocess in InTable.
            if (!inScopeIf([](Tag x) { return In(x, Tag::Tbody, Tag::Thead, Tag::Tfoot); }, Scope::Table)) return false;
            clearBackToTableBody();
            pop();
            mode_ = Mode::InTable;
            return true;
        }
        if (t.type == Token::Type::EndTag &&
            In(tag, Tag::Body, Tag::Caption, Tag::Col, Tag::Colgroup, Tag::Html, Tag::Td, Tag::Th, Tag::Tr))
            return false;
        // The remaining tokens follow InTable rules while mode_ stays InTableBody.
        return inTable(t);
    }

    // in row insertion mode
    bool inRow(Token& t) {
        // A cell marker keeps formatting from the row out of the cell.
        const Tag tag = TagOfName(t.name);
        if (t.type == Token::Type::StartTag && In(tag, Tag::Th, Tag::Td)) {
            clearBackToRow();
            insertElement(t);
            mode_ = Mode::InCell;
            pushMarker();
            return false;
        }
        const bool endRow = t.type == Token::Type::EndTag && tag == Tag::Tr;
        const bool closesRow = (t.type == Token::Type::StartTag &&
                                In(tag, Tag::Caption, Tag::Col, Tag::Colgroup, Tag::Tbody, Tag::Tfoot, Tag::Thead,
                                   Tag::Tr)) ||
                               (t.type == Token::Type::EndTag && tag == Tag::Table);
        if (endRow || closesRow) {
            if (!inScope(Tag::Tr, Scope::Table)) return false;
            clearBackToRow();
            pop();
            mode_ = Mode::InTableBody;
            // Only the tags that close a row implicitly are reprocessed, now in InTableBody.
            return closesRow;
        }
        if (t.type == Token::Type::EndTag && In(tag, Tag::Tbody, Tag::Tfoot, Tag::Thead)) {
            // A section end tag closes the row first, then is reprocessed to close the section.
            if (!inScope(tag, Scope::Table) || !inScope(Tag::Tr, Scope::Table)) return false;
            clearBackToRow();
            pop();
            mode_ = Mode::InTableBody;
            return true;
        }
        if (t.type == Token::Type::EndTag &&
            In(tag, Tag::Body, Tag::Caption, Tag::Col, Tag::Colgroup, Tag::Html, Tag::Td, Tag::Th))
            return false;
        return inTable(t);
    }

    // The marker pushed with the cell is cleared along with it.
    void closeCell() {
        generateImpliedEndTags();
        popUntilCell();
        clearFormattingToMarker();
        mode_ = Mode::InRow;
    }
    // Pops through the first td or th.
    void popUntilCell() {
        while (open_.size() > 1) {
            const Tag tg = currentTag();
            open_.pop_back();
            if (In(tg, Tag::Td, Tag::Th)) return;
        }
    }

    // in cell insertion mode
    bool inCell(Token& t) {
        // A cell end tag needs that exact cell in table scope.
        const Tag tag = TagOfName(t.name);
        if (t.type == Token::Type::EndTag && In(tag, Tag::Td, Tag::Th)) {
            if (!inScope(tag, Scope::Table)) return false;
            closeCell();
            return false;
        }
        if (t.type == Token::Type::StartTag &&
            In(tag, Tag::Caption, Tag::Col, Tag::Colgroup, Tag::Tbody, Tag::Td, Tag::Tfoot, Tag::Th, Tag::Thead,
               Tag::Tr)) {
            // Table structure tags close whichever cell is open and are reprocessed in InRow.
            if (!inScopeIf([](Tag x) { return In(x, Tag::Td, Tag::Th); }, Scope::Table)) return false;
            closeCell();
            return true;
        }
        if (t.type == Token::Type::EndTag && In(tag, Tag::Body, Tag::Caption, Tag::Col, Tag::Colgroup, Tag::Html))
            return false;
        if (t.type == Token::Type::EndTag && In(tag, Tag::Table, Tag::Tbody, Tag::Tfoot, Tag::Thead, Tag::Tr)) {
            // These end tags close the cell only when their element is in table scope, then are
            // reprocessed.
            if (!inScope(tag, Scope::Table)) return false;
            closeCell();
            return true;
        }
        return using_(Mode::InBody, t);
    }

    // in select insertion mode
    bool inSelect(Token& t) {
        // Unknown start tags inside a select are dropped, so "<select><div>" keeps no div.
        const Tag tag = TagOfName(t.name);
        switch (t.type) {
            case Token::Type::Character: insertCharacters(t.data); return false;
            case Token::Type::Comment: insertComment(t); return false;
            case Token::Type::Doctype: return false;
            case Token::Type::EndOfFile: return using_(Mode::InBody, t);
            case Token::Type::StartTag:
                switch (tag) {
                    case Tag::Html: return using_(Mode::InBody, t);
                    case Tag::Option:
                        if (currentTag() == Tag::Option) pop();
                        insertElement(t);
                        return false;
                    case Tag::Optgroup:
                        if (currentTag() == Tag::Option) pop();
                        if (currentTag() == Tag::Optgroup) pop();
                        insertElement(t);
                        return false;
                    case Tag::Hr:
                        if (currentTag() == Tag::Option) pop();
                        if (currentTag() == Tag::Optgroup) pop();
                        insertVoid(t);
                        return false;
                    case Tag::Select:
                        if (!inScope(Tag::Select, Scope::Select)) return false;
                        popUntil(Tag::Select);
                        resetInsertionMode();
                        return false;
                    case Tag::Input: case Tag::Keygen: case Tag::Textarea:
                        // These start tags close the select and are then reprocessed in the mode
                        // it leaves.
                        if (!inScope(Tag::Select, Scope::Select)) return false;
                        popUntil(Tag::Select);
                        resetInsertionMode();
                        return true;
                    case Tag::Script: case Tag::Template: return using_(Mode::InHead, t);
                    default: return false;
                }
            case Token::Type::EndTag:
                switch (tag) {
                    case Tag::Optgroup:
                        // An option whose parent is an optgroup is closed along with it.
                        if (currentTag() == Tag::Option && open_.size() > 1 && open_[open_.size() - 2].tag == Tag::Optgroup)
                            pop();
                        if (currentTag() == Tag::Optgroup) pop();
                        return false;
                    case Tag::Option:
                        if (currentTag() == Tag::Option) pop();
                        return false;
                    case Tag::Select:
                        if (!inScope(Tag::Select, Scope::Select)) return false;
                        popUntil(Tag::Select);
                        resetInsertionMode();
                        return false;
                    case Tag::Template: return using_(Mode::InHead, t);
                    default: return false;
                }
        }
        return false;
    }

    // in select in table insertion mode
    bool inSelectInTable(Token& t) {
        // Table tags close the select and are reprocessed. End tags do so only when their element
        // is in table scope.
        const Tag tag = TagOfName(t.name);
        if ((t.type == Token::Type::StartTag || t.type == Token::Type::EndTag) &&
            In(tag, Tag::Caption, Tag::Table, Tag::Tbody, Tag::Tfoot, Tag::Thead, Tag::Tr, Tag::Td, Tag::Th)) {
            if (t.type == Token::Type::EndTag && !inScope(tag, Scope::Table)) return false;
            popUntil(Tag::Select);
            resetInsertionMode();
            return true;
        }
        return using_(Mode::InSelect, t);
    }

    // in template insertion mode
    bool inTemplate(Token& t) {
        // switchTo replaces the top template mode, sets the mode, and asks for reprocessing in it.
        const Tag tag = TagOfName(t.name);
        auto switchTo = [&](Mode m) {
            if (!templateModes_.empty()) templateModes_.pop_back();
            templateModes_.push_back(m);
            mode_ = m;
            return true;
        };
        switch (t.type) {
            case Token::Type::Character: case Token::Type::Comment: case Token::Type::Doctype:
                return using_(Mode::InBody, t);
            case Token::Type::StartTag:
                switch (tag) {
                    case Tag::Base: case Tag::Basefont: case Tag::Bgsound: case Tag::Link: case Tag::Meta:
                    case Tag::Noframes: case Tag::Script: case Tag::Style: case Tag::Template: case Tag::Title:
                        return using_(Mode::InHead, t);
                    case Tag::Caption: case Tag::Colgroup: case Tag::Tbody: case Tag::Tfoot: case Tag::Thead:
                        return switchTo(Mode::InTable);
                    case Tag::Col: return switchTo(Mode::InColumnGroup);
                    case Tag::Tr: return switchTo(Mode::InTableBody);
                    case Tag::Td: case Tag::Th: return switchTo(Mode::InRow);
                    // The first content tag fixes the template's mode, so "<template><td>" parses
                    // as a row.
                    default: return switchTo(Mode::InBody);
                }
            case Token::Type::EndTag:
                if (tag == Tag::Template) return using_(Mode::InHead, t);
                return false;
            case Token::Type::EndOfFile:
                // With no template open, end of file stops the parse. Otherwise the template
                // closes and the end of file is reprocessed.
                if (!onStack(Tag::Template)) {
                    stopped_ = true;
                    return false;
                }
                popUntil(Tag::Template);
                clearFormattingToMarker();
                if (!templateModes_.empty()) templateModes_.pop_back();
                resetInsertionMode();
                return true;
        }
        return false;
    }

    // after body insertion mode
    bool afterBody(Token& t) {
        // Whitespace follows InBody rules. Other content reopens InBody and is reprocessed there.
        switch (t.type) {
            case Token::Type::Character:
                if (AllWhitespace(t.data)) return using_(Mode::InBody, t);
                break;
            // Comments after the body go at the end of the root element.
            case Token::Type::Comment: insertComment(t, open_[0].element.get()); return false;
            case Token::Type::Doctype: return false;
            case Token::Type::StartTag:
                if (isStart(t, Tag::Html)) return using_(Mode::InBody, t);
                break;
            case Token::Type::EndTag:
                if (isEnd(t, Tag::Html)) {
                    // In the fragment case </html> leaves the mode unchanged.
                    if (!context_) mode_ = Mode::AfterAfterBody;
                    return false;
                }
                break;
            case Token::Type::EndOfFile: stopped_ = true; return false;
        }
        mode_ = Mode::InBody;
        return true;
    }

    // after after body insertion mode
    bool afterAfterBody(Token& t) {
        // Comments here go to the document, after the root.
        switch (t.type) {
            case Token::Type::Comment: insertComment(t, &doc_); return false;
            case Token::Type::Doctype: return using_(Mode::InBody, t);
            case Token::Type::Character:
                if (AllWhitespace(t.data)) return using_(Mode::InBody, t);
                break;
            case Token::Type::StartTag:
                if (isStart(t, Tag::Html)) return using_(Mode::InBody, t);
                break;
            case Token::Type::EndOfFile: stopped_ = true; return false;
            default: break;
        }
        mode_ = Mode::InBody;
        return true;
    }

    // The rules for parsing tokens in foreign content; false hands the token to the insertion mode.
    bool foreignContent(Token& t) {
        // Characters go straight into the foreign element, with no formatting rebuild.
        switch (t.type) {
            case Token::Type::Character:
                insertCharacters(t.data);
                return true;
            case Token::Type::Comment: insertComment(t); return true;
            case Token::Type::Doctype: return true;
            case Token::Type::EndOfFile: return false;
            case Token::Type::StartTag: {
                const Tag tag = TagOfName(t.name);
                const bool breakout =
                    IsHeading(tag) ||
                    In(tag, Tag::B, Tag::Big, Tag::Blockquote, Tag::Body, Tag::Br, Tag::Center, Tag::Code, Tag::Dd,
                       Tag::Div, Tag::Dl, Tag::Dt, Tag::Em, Tag::Embed, Tag::Head, Tag::Hr, Tag::I, Tag::Img, Tag::Li,
                       Tag::Listing, Tag::Menu, Tag::Meta, Tag::Nobr, Tag::Ol, Tag::P, Tag::Pre, Tag::Ruby, Tag::S,
                       Tag::Small, Tag::Span, Tag::Strong, Tag::Strike, Tag::Sub, Tag::Sup, Tag::Table, Tag::Tt,
                       Tag::U, Tag::Ul, Tag::Var) ||
                    (tag == Tag::Font && (t.attribute(L"color") || t.attribute(L"face") || t.attribute(L"size")));
                if (breakout) {
                    // A breakout tag pops foreign elements down to an HTML element or integration
                    // point. The token then goes to the insertion mode.
                    while (open_.size() > 1 && current().ns() != Namespace::Html && TagOf(current()) != Tag::ForeignObject &&
                           TagOf(current()) != Tag::Desc)
                        open_.pop_back();
                    return false;
                }
                // Other start tags take the namespace of the adjusted current node, and
                // self-closing ones are popped at once.
                const Namespace ns = adjustedCurrent().ns();
                insertElement(t, ns);
                if (t.selfClosing) open_.pop_back();
                return true;
            }
            case Token::Type::EndTag: {
                // The walk goes down comparing each element's lowered name with the token's, so
                // </clippath> closes a clipPath. A match pops it and everything above. Meeting an
                // HTML element sends the token to the insertion mode instead. With no match above
                // the root, the end tag is ignored.
                for (int i = static_cast<int>(open_.size()) - 1; i > 0; --i) {
                    Element& node = *open_[i].element;
                    std::wstring lowered = node.localName();
                    std::transform(lowered.begin(), lowered.end(), lowered.begin(), ::towlower);
                    if (lowered == t.name) {
                        open_.resize(static_cast<std::size_t>(i));
                        return true;
                    }
                    if (node.ns() == Namespace::Html) return false;
                }
                return true;
            }
        }
        return false;
    }

public:
    dom::Document& document() { return doc_; }
    // A newline right after <pre>, <listing> or <textarea> is dropped.
    void stripLeadingNewline(Token& t) {
        // The flag is spent on the very next token of any type, so only a newline right after the
        // tag is dropped.
        if (!skipNewline_) return;
        skipNewline_ = false;
        if (t.type == Token::Type::Character && !t.data.empty() && t.data[0] == L'\n') t.data.erase(0, 1);
    }

private:
    // Writes nested deeper than this are only inserted; the enclosing parse reads them when it
    // gets there.
    static constexpr int kMaxWriteNesting = 32;

    // doc_ is held by reference, so the document must outlive the builder.
    dom::Document& doc_;
    Tokenizer tokenizer_;
    ParseOptions options_;
    bool finished_ = false;
    bool blocked_ = false;
    int nesting_ = 0;                  // scripts of this parser on the stack
    // A stream's point sits at the front and those of running scripts after it. write() uses the
    // back one.
    std::vector<std::size_t> points_;  // insertion points of those scripts, innermost last
    // write() uses the back one as the tokenizer's stop and restores the one below it afterwards.
    std::vector<std::size_t> stops_;   // where the parses of written text stop, innermost last
    // Starts in Initial, so a full parse begins with the doctype rules; startFragment resets it.
    Mode mode_ = Mode::Initial;
    // Saved by Text, InTableText and the textarea rule, so the mode can be restored.
    Mode originalMode_ = Mode::Initial;
    // A template pushes its mode here and closing it pops one; resetInsertionMode reads the top
    // for an open template.
    std::vector<Mode> templateModes_;
    // The root, html or the fragment container, stays at index 0 once pushed.
    std::vector<OpenElement> open_;
    std::vector<FormattingEntry> formatting_;
    Element* head_ = nullptr;  // in the tree, which holds it
    Element* form_ = nullptr;  // in the tree, which holds it
    // Null except in a fragment parse.
    Element* context_ = nullptr;
    Tag contextTag_ = Tag::Other;
    // Filled only while in InTableText, and cleared on entry and on flush.
    std::wstring pendingTableText_;
    bool framesetOk_ = true;
    // True only for the span of one InBody pass from InTable, or one fostered table text
    // insertion.
    bool fosterParenting_ = false;
    bool skipNewline_ = false;
    // Set by end-of-file rules in InBody, InTemplate and the after-body modes; run() then
    // finishes.
    bool stopped_ = false;
};

namespace {

// An empty input still gets html, head and body, as the end of file in each mode would make them.
void CompleteDocument(dom::Document& document) {
    // An html root is added only when none exists. head and body are added only under an html
    // root, the head as first child and the body at the end.
    if (!document.documentElement()) document.appendChild(*document.createElement(L"html"));
    Element* root = document.documentElement();
    if (!document.head() && root->hasTag(L"html")) root->insertBefore(*document.createElement(L"head"), root->firstChild());
    if (!document.body() && root->hasTag(L"html")) root->appendChild(*document.createElement(L"body"));
}

}  // namespace

// With `open`, the parser starts with a stream insertion point, so write() works before any script
// runs.
DocumentParser::DocumentParser(dom::Document& document, std::wstring_view html, ParseOptions options, bool open)
    : builder_(std::make_unique<TreeBuilder>(document, html, std::move(options))) {
    if (open) builder_->openStream();
}

DocumentParser::~DocumentParser() = default;

// Returns true once the parse is finished. CompleteDocument runs on the pump that finishes it;
// later calls return true at once.
bool DocumentParser::pump(std::uint32_t budgetMs) {
    if (builder_->finished()) return true;
    if (builder_->nesting() > 0) return false;  // a script of this parser is running: it goes on afterwards
    // UINT32_MAX means no deadline.
    const auto deadline = budgetMs == UINT32_MAX ? TreeBuilder::Clock::time_point::max()
                                                 : TreeBuilder::Clock::now() + std::chrono::milliseconds(budgetMs);
    // A pause (blocked, out of time, or waiting input) returns false, and the next pump continues.
    if (!builder_->run(deadline)) return false;
    CompleteDocument(builder_->document());
    return true;
}

bool DocumentParser::finished() const { return builder_->finished(); }
void DocumentParser::block() { builder_->setBlocked(true); }
void DocumentParser::unblock() { builder_->setBlocked(false); }
bool DocumentParser::blocked() const { return builder_->blocked(); }
bool DocumentParser::hasInsertionPoint() const { return builder_->hasInsertionPoint(); }
bool DocumentParser::write(std::wstring_view text) { return builder_->write(text); }
void DocumentParser::runScript(const std::function<void()>& run) { builder_->runScript(run); }
void DocumentParser::close() { builder_->closeStream(); }
bool DocumentParser::isOpen() const { return builder_->isOpen(); }
int DocumentParser::line() const { return builder_->line(); }

// One run with no deadline; then html, head and body are added if missing.
void parseDocument(dom::Document& document, std::wstring_view html, const ParseOptions& options) {
    TreeBuilder builder(document, html, options);
    builder.run();
    CompleteDocument(document);
}

RefPtr<dom::Document> parseDocument(std::wstring_view html, std::wstring url, const ParseOptions& options) {
    RefPtr<dom::Document> document = dom::Document::create(std::move(url));
    parseDocument(*document, html, options);
    return document;
}

std::vector<RefPtr<Node>> parseFragment(Element& context, std::wstring_view html) {
    dom::Document& document = context.document();
    // Children are parsed into a separate container, so the context element itself is not touched
    // here.
    RefPtr<Element> root = document.createFragmentContainer();
    {
        const ParseOptions options;  // scripts inserted through innerHTML do not run
        // The builder lives only in this block, and its container is emptied after it is gone.
        TreeBuilder builder(document, html, options);
        builder.startFragment(context, *root);
        builder.run();
    }
    std::vector<RefPtr<Node>> nodes;
    // The children move from the container into the result, in document order.
    while (Node* child = root->firstChild()) {
        nodes.emplace_back(child);
        root->removeChild(*child);
    }
    return nodes;
}

void setInnerHtml(Element& element, std::wstring_view html) {
    std::vector<RefPtr<Node>> nodes = parseFragment(element, html);
    // A template's markup replaces its content rather than its children. Parsing happens first,
    // with the element as context, and the old children are removed only afterwards.
    Node& target = element.templateContent() ? *element.templateContent() : element;
    target.removeAllChildren();
    for (const RefPtr<Node>& n : nodes) target.appendChild(*n);
}

}  // namespace pellium::html
