// The cascade: which declarations reach an element, which of them wins, and
// the computed values that result, for every element of a document.
#include "engine/css/Cascade.h"
#include "engine/css/Properties.h"
#include "engine/css/SelectorTypes.h"
#include "engine/dom/Node.h"

#include <algorithm>
#include <deque>
#include <list>

namespace pellium::css {

// Tests one complex selector against an element under the given hover and focus states. Every
// candidate that the rule index yields goes through this test.
bool MatchesSelector(const ComplexSelector& selector, const dom::Element& element, const ElementStates& states);

namespace {

using dom::Element;

// Cascade levels, lowest first.
enum Level : std::uint8_t {
    // The enumerator order is the sort order. Author !important beats author normal and
    // presentational hints, and default-sheet !important beats everything.
    kDefaultNormal,
    kPresentational,  // width="", height="", bgcolor="" of the markup
    kAuthorNormal,
    kAuthorImportant,
    kDefaultImportant,
};

// Given to inline style declarations, whose order is also set to 0xFFFFFFFF. Within their level
// they therefore sort after any rule declaration with a lower specificity.
constexpr Specificity kInlineSpecificity = 0xFFFFFFFFu;

// One selector of a rule, with its sheet and origin. order is the rule's position counted over
// every sheet added, and all selectors of the same rule share it.
struct IndexedSelector {
    const ComplexSelector* selector;
    const StyleRule* rule;
    const StyleSheet* sheet;
    std::uint32_t order;
    bool fromDefaultSheet;
};

// Selectors bucketed by what their rightmost compound demands, so an element
// only tests the rules that could match it.
class RuleIndex {
public:
    // A rule applies only if every media query it lists matches the viewport; a rule with no media
    // list always applies.
    void add(const StyleSheet& sheet, bool fromDefaultSheet, const Viewport& viewport) {
        for (const StyleRule& rule : sheet.rules) {
            bool applies = true;
            for (int m : rule.media) applies = applies && sheet.media[static_cast<std::size_t>(m)].matches(viewport);
            // The number is taken before the media check, so a skipped rule still uses up a
            // position and later rules keep their places.
            std::uint32_t order = nextOrder_++;
            if (!applies) continue;
            // Each selector of a list goes to its own bucket. Example: "p, .x" lands in byTag_[p]
            // and byClass_[x].
            for (const auto& sel : rule.selectors.selectors()) {
                IndexedSelector entry{sel.get(), &rule, &sheet, order, fromDefaultSheet};
                bucketFor(*sel).push_back(entry);
            }
        }
    }

    // Visits the selectors filed under the element's id, under each of its classes and under its
    // local name, and then every universal one. These are only candidates; MatchesSelector still
    // decides.
    template <typename Visit>
    void candidates(const Element& e, Visit visit) const {
        // The id lookup is skipped when no selector was filed under an id.
        if (const std::wstring* id = e.findAttribute(L"id"); id && !byId_.empty()) visitBucket(byId_, *id, visit);
        if (!byClass_.empty())
            e.forEachClass([&](std::wstring_view c) {
                visitBucket(byClass_, c, visit);
                return false;
            });
        visitBucket(byTag_, e.localName(), visit);
        for (const IndexedSelector& s : universal_) visit(s);
    }

private:
    // Looked up by views of the element's names, without a string made for each.
    struct KeyHash {
        using is_transparent = void;
        // is_transparent together with equal_to<> lets find take a wstring_view without building a
        // wstring.
        std::size_t operator()(std::wstring_view key) const { return std::hash<std::wstring_view>{}(key); }
    };
    using Buckets = std::unordered_map<std::wstring, std::vector<IndexedSelector>, KeyHash, std::equal_to<>>;

    template <typename Visit>
    static void visitBucket(const Buckets& b, std::wstring_view key, Visit& visit) {
        auto it = b.find(key);
        if (it != b.end())
            for (const IndexedSelector& s : it->second) visit(s);
    }

    // Files a selector under the most selective part of its rightmost compound: its first id, else
    // its first class, else its type. Example: "div.note#x" goes under id x, "div.note" under
    // class note, and ":hover" alone under universal_.
    std::vector<IndexedSelector>& bucketFor(const ComplexSelector& sel) {
        // compounds must not be empty; its last entry is the compound that has to match the
        // element itself.
        const auto& last = sel.compounds.back();
        for (const SimpleSelector& s : last)
            if (s.kind == SimpleSelector::Kind::Id) return byId_[s.name];
        for (const SimpleSelector& s : last)
            if (s.kind == SimpleSelector::Kind::Class) return byClass_[s.name];
        for (const SimpleSelector& s : last)
            if (s.kind == SimpleSelector::Kind::Type) return byTag_[s.name];
        return universal_;
    }

    Buckets byId_, byClass_, byTag_;
    std::vector<IndexedSelector> universal_;
    // Counts across every sheet in the order they were added, default sheet first. When two
    // declarations tie on level and specificity, the one from a later sheet sorts after and wins.
    std::uint32_t nextOrder_ = 0;
};

// One declaration reaching an element. It is sorted by level, then specificity, then rule order,
// then position within the rule.
struct Applicable {
    const Declaration* declaration;
    std::wstring_view baseUrl;
    Level level;
    Specificity specificity;
    std::uint32_t order;
    std::uint32_t index;  // within its rule
};

// One candidate value of a longhand, lowest priority first.
struct Candidate {
    std::span<const Token> value;
    std::wstring_view baseUrl;
    bool fromVar;  // had var(): invalid means unset, not "try the next one down"
    bool valid;    // false when substitution failed
};

// True only when v holds exactly one non-whitespace token and that token is the identifier word.
// Example: " inherit " matches; "inherit x" does not.
bool IsKeyword(std::span<const Token> v, const wchar_t* word) {
    std::size_t n = 0;
    const Token* only = nullptr;
    for (const Token& t : v)
        if (t.type != TokenType::Whitespace) {
            ++n;
            only = &t;
        }
    return n == 1 && only->isIdent(word);
}

// Sheets parsed from <style> text, kept while the same text comes back, so a
// restyle after a hover does not parse them again. One view thread uses it.
std::shared_ptr<const StyleSheet> CachedSheet(const std::wstring& text, const std::wstring& baseUrl) {
    struct Entry {
        std::wstring text, base;
        std::shared_ptr<const StyleSheet> sheet;
    };
    // Kept per thread, most recently used first. A hit moves its entry to the front, and past 16
    // entries the least recently used one is dropped.
    thread_local std::list<Entry> cache;
    for (auto it = cache.begin(); it != cache.end(); ++it)
        if (it->text == text && it->base == baseUrl) {
            // splice moves the node without invalidating it, so it->sheet can still be read
            // afterwards.
            cache.splice(cache.begin(), cache, it);
            return it->sheet;
        }
    auto sheet = parseStyleSheet(text, baseUrl);
    cache.push_front({text, baseUrl, sheet});
    // Evicting an entry drops only the cache's reference. A computer that holds the sheet in
    // sheets_ keeps it alive.
    if (cache.size() > 16) cache.pop_back();
    return sheet;
}

// Case-insensitive substring test on rel. "StyleSheet" counts; "alternate stylesheet" does not.
bool RelIsStylesheet(const Element& e) {
    const std::wstring* rel = e.findAttribute(L"rel");
    if (!rel) return false;
    std::wstring lower = AsciiLower(*rel);
    return lower.find(L"stylesheet") != std::wstring::npos && lower.find(L"alternate") == std::wstring::npos;
}

// Presentational attributes that browsers still honour: width/height of
// replaced elements and tables, bgcolor.
std::vector<Declaration> PresentationalHints(const Element& e) {
    std::vector<Declaration> out;
    // Only HTML elements that have attributes get hints.
    if (e.ns() != dom::Namespace::Html || e.attributes().empty()) return out;
    // Keeps the leading run of digits and dots, then adds px, or % when a % follows. Example:
    // "100" becomes 100px, "50%" stays 50%, "12abc" becomes 12px, and "abc" gives no declaration.
    // The declaration takes the attribute's own name.
    auto dimension = [&](const wchar_t* attr) {
        const std::wstring* v = e.findAttribute(attr);
        if (!v || v->empty()) return;
        std::wstring text = *v;
        std::size_t digits = 0;
        while (digits < text.size() && ((text[digits] >= L'0' && text[digits] <= L'9') || text[digits] == L'.')) ++digits;
        if (digits == 0) return;
        bool percent = digits < text.size() && text[digits] == L'%';
        text = text.substr(0, digits) + (percent ? L"%" : L"px");
        std::wstring pre = PreprocessCss(text);
        Declaration d;
        d.name = attr;
        d.value = TokenizeCss(pre);
        d.value.pop_back();  // EndOfFile
        out.push_back(std::move(d));
    };
    // Width and height hints are made only for these tags.
    if (e.hasTag(L"img") || e.hasTag(L"canvas") || e.hasTag(L"video") || e.hasTag(L"iframe") ||
        e.hasTag(L"embed") || e.hasTag(L"object") || e.hasTag(L"table") || e.hasTag(L"td") || e.hasTag(L"th") ||
        e.hasTag(L"input")) {
        dimension(L"width");
        dimension(L"height");
    }
    // bgcolor on any HTML element becomes a background-color declaration, with its text tokenized
    // unchanged.
    if (const std::wstring* bg = e.findAttribute(L"bgcolor")) {
        std::wstring pre = PreprocessCss(*bg);
        Declaration d;
        d.name = L"background-color";
        d.value = TokenizeCss(pre);
        d.value.pop_back();
        out.push_back(std::move(d));
    }
    return out;
}

bool IsSvgProperty(std::wstring_view name) {
    static constexpr std::wstring_view kNames[] = {
        L"fill", L"fill-opacity", L"fill-rule", L"stroke", L"stroke-width", L"stroke-opacity", L"stroke-linecap",
        L"stroke-linejoin", L"stroke-miterlimit", L"stroke-dasharray", L"stroke-dashoffset", L"stop-color",
        L"stop-opacity", L"clip-rule", L"clip-path", L"text-anchor", L"transform", L"vector-effect",
        L"dominant-baseline", L"paint-order"};
    // A linear scan over the fixed list; the comparison is case-sensitive.
    for (std::wstring_view n : kNames)
        if (n == name) return true;
    return false;
}

class StyleComputer {
public:
    // Fills the rule index with the default sheet first, then each <style> and linked stylesheet
    // in tree order. Later sheets thus get larger order numbers.
    StyleComputer(const dom::Document& doc, const StyleInputs& inputs, const ComputedStyle& initial)
        : doc_(doc), inputs_(inputs), initial_(initial) {
        index_.add(DefaultStyleSheet(), true, inputs.viewport);
        for (dom::Node* n = doc.firstChild(); n; n = n->nextInTree(&doc)) {
            const Element* e = dom::asElement(n);
            // SVG has a <style> element of its own (an SVG file shown as an image, inline icons).
            const bool svgStyle = e && e->ns() == dom::Namespace::Svg && e->localName() == L"style";
            // Non-HTML elements are skipped, except SVG <style>.
            if (!e || (e->ns() != dom::Namespace::Html && !svgStyle)) continue;
            if (e->hasTag(L"style") || svgStyle) {
                auto sheet = CachedSheet(e->textContent(), inputs.documentUrl);
                index_.add(*sheet, false, inputs.viewport);
                // sheets_ keeps each parsed sheet alive while the index holds pointers into it.
                sheets_.push_back(std::move(sheet));
            } else if (e->hasTag(L"link") && RelIsStylesheet(*e) && inputs.linkedSheet) {
                // Links are ignored when linkedSheet is empty. A null sheet from it adds nothing.
                if (const StyleSheet* sheet = inputs.linkedSheet(*e)) index_.add(*sheet, false, inputs.viewport);
            }
        }
    }

    // Walks the document in tree order, so each element's parent is already computed when the
    // element is reached. Each element's style goes into styles and is owned by the arena.
    void run(std::unordered_map<const Element*, const ComputedStyle*>& styles, Arena<ComputedStyle>& arena) {
        const Element* root = doc_.documentElement();
        if (!root) return;
        rootFontSize_ = initial_.fontSize;
        styles.reserve(doc_.nodeCount());
        // The chain of elements from the root to the one last computed, with their styles and
        // custom properties: in tree order an element's parent is on it, found without a lookup.
        struct Ancestor {
            const Element* element;
            const ComputedStyle* style;
            std::shared_ptr<const CustomProperties> vars;
        };
        std::vector<Ancestor> path;
        for (dom::Node* n = doc_.firstChild(); n; n = n->nextInTree(&doc_)) {
            const Element* e = dom::asElement(n);
            if (!e) continue;
            const Element* parentElement = e->parentElement();
            while (!path.empty() && path.back().element != parentElement) path.pop_back();
            // When no parent is on the path, as for the root, the element inherits from initial_
            // and starts with no custom properties.
            const ComputedStyle* parent = path.empty() ? &initial_ : path.back().style;
            const std::shared_ptr<const CustomProperties>& parentVars = path.empty() ? emptyVars_ : path.back().vars;
            std::shared_ptr<const CustomProperties> vars;
            const ComputedStyle& style = arena.make(compute(*e, *parent, parentVars, vars));
            // Elements after the root use its font size for rem; the root itself used the initial
            // font size.
            if (e == root) rootFontSize_ = style.fontSize;
            styles[e] = &style;
            path.push_back({e, &style, std::move(vars)});
        }
    }

private:
    // `vars` receives the element's custom properties, which its children inherit.
    ComputedStyle compute(const Element& e, const ComputedStyle& parent,
                          const std::shared_ptr<const CustomProperties>& parentVars,
                          std::shared_ptr<const CustomProperties>& vars) {
        // Every declaration that applies, in cascade order, lowest first. The buffers here are
        // the computer's, reused from element to element rather than allocated for each.
        std::vector<Applicable>& decls = decls_;
        decls.clear();
        // The level depends on the origin and on !important. baseUrl is the sheet's own, or the
        // document's when the sheet has none.
        index_.candidates(e, [&](const IndexedSelector& s) {
            if (!MatchesSelector(*s.selector, e, inputs_.states)) return;
            std::uint32_t i = 0;
            for (const Declaration& d : s.rule->declarations) {
                Level level = s.fromDefaultSheet ? (d.important ? kDefaultImportant : kDefaultNormal)
                                                 : (d.important ? kAuthorImportant : kAuthorNormal);
                decls.push_back({&d, s.sheet->baseUrl.empty() ? std::wstring_view(inputs_.documentUrl)
                                                              : std::wstring_view(s.sheet->baseUrl),
                                 level, s.selector->specificity, s.order, i++});
            }
        });
        std::vector<Declaration> hints = PresentationalHints(e);
        std::uint32_t i = 0;
        // Hints sit at the presentational level, with specificity 0, order 0 and their own index.
        for (const Declaration& d : hints) decls.push_back({&d, inputs_.documentUrl, kPresentational, 0, 0, i++});
        std::vector<Declaration> inlineDecls;
        if (const std::wstring* styleAttr = e.findAttribute(L"style")) {
            inlineDecls = ParseDeclarationList(*styleAttr);
            i = 0;
            // Inline declarations take the highest specificity and order, so within their level
            // they follow the rules. Example: inline color:red beats #id{color:blue}, because both
            // are author normal.
            for (const Declaration& d : inlineDecls)
                decls.push_back({&d, inputs_.documentUrl, d.important ? kAuthorImportant : kAuthorNormal,
                                 kInlineSpecificity, 0xFFFFFFFFu, i++});
        }
        // The key is unique but for a rule whose selector list matches twice, which gives the
        // same declarations again: a plain sort orders them as a stable one would, without
        // the stable sort's buffer for each element.
        std::sort(decls.begin(), decls.end(), [](const Applicable& a, const Applicable& b) {
            if (a.level != b.level) return a.level < b.level;
            if (a.specificity != b.specificity) return a.specificity < b.specificity;
            if (a.order != b.order) return a.order < b.order;
            return a.index < b.index;
        });

        // Must come before the longhand pass, whose var() lookups read these values.
        vars = customProperties(decls, parentVars);

        // Candidates per longhand.
        auto longhands = Longhands();
        std::vector<std::vector<Candidate>>& slots = slots_;
        // One slot per entry of Longhands(), in the same order. The slots are reused and cleared
        // for each element.
        slots.resize(longhands.size());
        for (std::vector<Candidate>& slot : slots) slot.clear();
        std::deque<std::vector<Token>>& storage = storage_;  // values made here; a deque keeps them in place
        storage.clear();
        // Looks names up in this element's resolved custom properties, inherited ones included.
        auto lookup = [&vars](const std::wstring& name) -> const std::vector<Token>* {
            auto it = vars->find(name);
            return it == vars->end() ? nullptr : &it->second;
        };
        std::vector<std::pair<int, std::vector<Token>>>& expanded = expanded_;
        std::vector<std::pair<std::wstring, std::wstring>> svgDeclared;
        for (const Applicable& a : decls) {
            const Declaration& d = *a.declaration;
            // Custom properties were already handled by customProperties.
            if (d.name.starts_with(L"--")) continue;
            std::span<const Token> value = d.value;
            // A value containing var() is substituted into storage first, and from then on value
            // points there.
            bool fromVar = ContainsVar(value), valid = true;
            if (fromVar) {
                storage.emplace_back();
                valid = SubstituteVars(value, lookup, storage.back());
                value = storage.back();
            }
            int index = FindLonghand(d.name);
            if (index >= 0) {
                slots[static_cast<std::size_t>(index)].push_back({value, a.baseUrl, fromVar, valid});
                continue;
            }
            // An invalid var() inside a shorthand gives every longhand the shorthand covers an
            // invalid candidate. Example: "margin: var(--x)" with --x undefined does this for all
            // four sides.
            if (!valid) {
                for (int l : ShorthandLonghands(d.name))
                    slots[static_cast<std::size_t>(l)].push_back({{}, a.baseUrl, true, false});
                continue;
            }
            expanded.clear();
            // ExpandShorthand fails for a name that is neither a longhand nor a known shorthand.
            if (!ExpandShorthand(d.name, value, expanded)) {
                // SVG's painting properties are kept as text for the SVG renderer, which resolves them.
                if (e.ns() == dom::Namespace::Svg && IsSvgProperty(d.name)) svgDeclared.emplace_back(d.name, SerializeTokens(std::vector<Token>(value.begin(), value.end())));
                continue;  // a property the engine does not know
            }
            for (auto& [l, tokens] : expanded) {
                // Expanded entries with a negative index name no longhand and are dropped.
                if (l < 0) continue;
                storage.push_back(std::move(tokens));
                slots[static_cast<std::size_t>(l)].push_back({storage.back(), a.baseUrl, fromVar, true});
            }
        }

        // Starts from initial values and copies the inherited longhands from the parent. Declared
        // candidates then override either.
        ComputedStyle s = initial_;
        s.element = &e;
        s.svgProperties = std::move(svgDeclared);
        for (const Longhand& l : longhands)
            if (l.inherited) l.copy(s, parent);
        UnitContext units{parent.fontSize, rootFontSize_, inputs_.viewport};
        std::vector<bool>& colorSet = colorSet_;
        colorSet.assign(longhands.size(), false);
        for (std::size_t p = 0; p < longhands.size(); ++p) {
            // Runs once, when the loop reaches the color slot.
            if (static_cast<int>(p) == kColorIndex) AdjustFontSizeForFamily(s, parent);
            if (static_cast<int>(p) == kColorIndex + 1) {
                // After font-size and color: ems mean this element's size from here on,
                // and a line height inherited as a number follows it.
                units.fontSize = s.fontSize;
                // Example: a line-height factor of 1.5 with a font size of 20 gives 30.
                if (!s.lineHeightNormal && s.lineHeightFactor > 0) s.lineHeight = s.lineHeightFactor * s.fontSize;
            }
            const Longhand& l = longhands[p];
            ValueContext context{units, parent, {}};
            auto& cands = slots[p];
            // Tries candidates from the highest priority down, and the first one that decides
            // wins.
            for (auto it = cands.rbegin(); it != cands.rend(); ++it) {
                std::span<const Token> v = it->value;
                bool keywordInitial = !it->valid || IsKeyword(v, L"initial") || (IsKeyword(v, L"unset") && !l.inherited);
                bool keywordInherit = it->valid && (IsKeyword(v, L"inherit") || (IsKeyword(v, L"unset") && l.inherited));
                // An invalid candidate acts as inherit for inherited longhands and as initial for
                // the rest, the same way unset does.
                if (!it->valid && l.inherited) keywordInherit = true, keywordInitial = false;
                if (keywordInherit) {
                    l.copy(s, parent);
                    // colorSet records an explicit value. inherit counts as one; initial does not,
                    // so finish still treats an initial border colour as currentColor.
                    colorSet[p] = true;
                    break;
                }
                if (keywordInitial) {
                    l.copy(s, initial_);
                    break;
                }
                context.baseUrl = it->baseUrl;
                // A value that apply rejects falls through to the next lower candidate, unless it
                // came from var().
                if (l.apply(s, context, v)) {
                    colorSet[p] = true;
                    break;
                }
                if (it->fromVar) {  // invalid at computed-value time: as if unset
                    l.copy(s, l.inherited ? parent : initial_);
                    break;
                }
            }
        }
        finish(s, parent, e, colorSet);
        return s;
    }

    // Custom properties: inherited, then this element's own, with var() inside
    // them resolved and cycles made invalid.
    std::shared_ptr<const CustomProperties> customProperties(const std::vector<Applicable>& decls,
                                                            const std::shared_ptr<const CustomProperties>& parentVars) {
        // Later declarations in cascade order overwrite earlier ones of the same name, so the
        // highest priority wins.
        std::unordered_map<std::wstring, const Declaration*> own;
        for (const Applicable& a : decls)
            if (a.declaration->name.starts_with(L"--")) own[a.declaration->name] = a.declaration;
        // With no custom properties of its own, the element shares its parent's map without
        // copying it.
        if (own.empty()) return parentVars;
        auto vars = std::make_shared<CustomProperties>(*parentVars);
        enum class State { Pending, Resolving, Done };
        std::unordered_map<std::wstring, State> state;
        for (const auto& [name, d] : own) {
            // A value that uses var() waits to be resolved and hides any inherited value of the
            // same name meanwhile. Example: --a: var(--a) does not see the parent's --a; it forms
            // a cycle.
            if (ContainsVar(d->value)) {
                state[name] = State::Pending;
                vars->erase(name);
            } else {
                (*vars)[name] = d->value;
            }
        }
        // Names being resolved, innermost last: meeting one of them again closes a
        // cycle, and every name on it is invalid, fallbacks or not.
        std::vector<std::wstring> resolving;
        std::unordered_map<std::wstring, bool> cyclic;
        std::function<const std::vector<Token>*(const std::wstring&)> lookup;
        // Resolves a Pending name on first use, marking it Resolving while it recurses.
        lookup = [&](const std::wstring& name) -> const std::vector<Token>* {
            auto st = state.find(name);
            if (st != state.end() && st->second == State::Pending) {
                st->second = State::Resolving;
                resolving.push_back(name);
                std::vector<Token> out;
                // A chain deeper than this is refused rather than recursed into.
                bool ok = resolving.size() <= 256 && SubstituteVars(own[name]->value, lookup, out);
                resolving.pop_back();
                // A name on a cycle is left absent, so a var() naming it uses its fallback or
                // fails.
                if (ok && !cyclic[name]) (*vars)[name] = std::move(out);
                st->second = State::Done;
            } else if (st != state.end() && st->second == State::Resolving) {
                // Marks the name and every name pushed after it as cyclic. Example: --a -> --b ->
                // --a marks both --a and --b.
                for (auto it = std::find(resolving.begin(), resolving.end(), name); it != resolving.end(); ++it)
                    cyclic[*it] = true;
                return nullptr;
            }
            auto it = vars->find(name);
            return it == vars->end() ? nullptr : &it->second;
        };
        // Each name of the element's own is resolved, in the map's order. Names already Done are
        // simply read.
        for (const auto& [name, d] : own) lookup(name);
        return vars;
    }

    void finish(ComputedStyle& s, const ComputedStyle& parent, const Element& e, const std::vector<bool>& set) {
        // currentColor is the initial value of the border and decoration colours.
        static const int borderColors[4] = {FindLonghand(L"border-top-color"), FindLonghand(L"border-right-color"),
                                            FindLonghand(L"border-bottom-color"), FindLonghand(L"border-left-color")};
        static const int decorationColor = FindLonghand(L"text-decoration-color");
        // A longhand missing from the table, at index -1, counts as set, so it is never filled in.
        auto unset = [&set](int p) { return p >= 0 && !set[static_cast<std::size_t>(p)]; };
        for (int side : {kTop, kRight, kBottom, kLeft})
            if (unset(borderColors[side])) s.borderColor[static_cast<std::size_t>(side)] = s.color;
        if (unset(decorationColor)) s.textDecorationColor = s.color;
        // A side whose style is none or hidden has zero width, whatever width was declared.
        for (int side = 0; side < 4; ++side)
            if (s.borderStyle[static_cast<std::size_t>(side)] == BorderStyle::None ||
                s.borderStyle[static_cast<std::size_t>(side)] == BorderStyle::Hidden)
                s.borderWidth[static_cast<std::size_t>(side)] = 0;
        // Blockification: the root, floats, absolutely placed boxes and flex items are block-level.
        bool blockify = &e == doc_.documentElement() || s.floating != Float::None ||
                        s.position == Position::Absolute || s.position == Position::Fixed ||
                        ((parent.display == Display::Flex || parent.display == Display::InlineFlex || parent.display == Display::Grid ||
                          parent.display == Display::InlineGrid) &&
                         e.parentElement());
        // Absolute and fixed boxes do not float.
        if (s.position == Position::Absolute || s.position == Position::Fixed) s.floating = Float::None;
        // Records whether an absolutely placed box was inline-level before blockification changes
        // its display.
        s.inlineBeforeBlockify = (s.position == Position::Absolute || s.position == Position::Fixed) &&
                                 (s.display == Display::Inline || s.display == Display::InlineBlock ||
                                  s.display == Display::InlineFlex || s.display == Display::InlineGrid ||
                                  s.display == Display::InlineTable);
        if (blockify) {
            // The display values not listed keep their value.
            switch (s.display) {
                case Display::Inline:
                case Display::InlineBlock:
                case Display::TableCell:
                case Display::TableRow:
                case Display::TableRowGroup:
                case Display::TableHeaderGroup:
                case Display::TableFooterGroup:
                case Display::TableCaption:
                case Display::TableColumn:
                case Display::TableColumnGroup: s.display = Display::Block; break;
                case Display::InlineFlex: s.display = Display::Flex; break;
                case Display::InlineGrid: s.display = Display::Grid; break;
                case Display::InlineTable: s.display = Display::Table; break;
                default: break;
            }
        }
        // Overflow visible on one axis becomes auto when the other axis is not visible. Example:
        // overflow-x hidden with y visible makes y auto.
        if (s.overflowX != Overflow::Visible && s.overflowY == Overflow::Visible) s.overflowY = Overflow::Auto;
        if (s.overflowY != Overflow::Visible && s.overflowX == Overflow::Visible) s.overflowX = Overflow::Auto;
    }

    const dom::Document& doc_;
    const StyleInputs& inputs_;
    const ComputedStyle& initial_;
    RuleIndex index_;
    std::vector<std::shared_ptr<const StyleSheet>> sheets_;
    // The map shared by every element that has no custom properties from any ancestor.
    std::shared_ptr<const CustomProperties> emptyVars_ = std::make_shared<CustomProperties>();
    // Replaced by the initial font size at the start of run, then by the root's own size.
    float rootFontSize_ = 16;
    // compute()'s working buffers.
    std::vector<Applicable> decls_;
    std::vector<std::vector<Candidate>> slots_;
    std::deque<std::vector<Token>> storage_;
    std::vector<std::pair<int, std::vector<Token>>> expanded_;
    std::vector<bool> colorSet_;
};

}  // namespace

// Case-insensitive test for any var function token; VAR(--x) counts too.
bool ContainsVar(std::span<const Token> value) {
    for (const Token& t : value)
        if (t.type == TokenType::Function && EqualsIgnoringAsciiCase(t.value, L"var")) return true;
    return false;
}

namespace {

// Copies tokens to out, replacing each var(--name[, fallback]) with the looked-up value. If the
// name is absent, its fallback is substituted instead, recursively. Fails on a malformed var(), on
// a missing name with no fallback, on nesting deeper than kMaxNesting, or on output growing past
// kMaxSubstitutedTokens.
bool Substitute(std::span<const Token> in,
                const std::function<const std::vector<Token>*(const std::wstring& name)>& lookup,
                std::vector<Token>& out, int depth) {
    if (depth > kMaxNesting) return false;  // fallbacks nested this deep are refused, not recursed into
    for (std::size_t i = 0; i < in.size(); ++i) {
        const Token& t = in[i];
        if (!(t.type == TokenType::Function && EqualsIgnoringAsciiCase(t.value, L"var"))) {
            out.push_back(t);
            if (out.size() > kMaxSubstitutedTokens) return false;
            continue;
        }
        // The var()'s extent: to its matching parenthesis.
        std::size_t end = i + 1;
        // Nested functions and parentheses raise level. end stops at the matching parenthesis, or
        // at in.size() if none closes.
        int level = 1;
        for (; end < in.size(); ++end) {
            TokenType ty = in[end].type;
            if (ty == TokenType::Function || ty == TokenType::LeftParen) ++level;
            else if (ty == TokenType::RightParen && --level == 0) break;
        }
        std::size_t k = i + 1;
        while (k < end && in[k].type == TokenType::Whitespace) ++k;
        // The first non-whitespace token inside must be an identifier that starts with "--".
        if (k >= end || in[k].type != TokenType::Ident || !in[k].value.starts_with(L"--")) return false;
        const std::wstring& name = in[k].value;
        ++k;
        while (k < end && in[k].type == TokenType::Whitespace) ++k;
        bool hasFallback = k < end && in[k].type == TokenType::Comma;
        // Looked-up values are inserted as they are, without substituting their contents again
        // here.
        if (const std::vector<Token>* value = lookup(name)) {
            out.insert(out.end(), value->begin(), value->end());
            if (out.size() > kMaxSubstitutedTokens) return false;
        } else if (hasFallback) {
            // The fallback is everything after the comma up to the closing parenthesis. Example:
            // var(--x, 1px 2px) yields " 1px 2px", leading space included.
            if (!Substitute(in.subspan(k + 1, end - k - 1), lookup, out, depth + 1)) return false;
        } else {
            return false;
        }
        i = end;  // past the closing parenthesis
    }
    return true;
}

}  // namespace

bool SubstituteVars(std::span<const Token> in,
                    const std::function<const std::vector<Token>*(const std::wstring& name)>& lookup,
                    std::vector<Token>& out) {
    // Substitution starts at depth 0.
    return Substitute(in, lookup, out, 0);
}

// Gives null for any element the computation did not store.
const ComputedStyle* DocumentStyle::styleOf(const dom::Element& element) const {
    auto it = styles_.find(&element);
    return it == styles_.end() ? nullptr : it->second;
}

// Builds the initial style, then one StyleComputer fills the result's map and arena in a single
// pass over the document.
DocumentStyle computeStyles(const dom::Document& document, const StyleInputs& inputs) {
    DocumentStyle result;
    result.initial_ = InitialStyle();
    StyleComputer computer(document, inputs, result.initial_);
    computer.run(result.styles_, result.arena_);
    return result;
}

}  // namespace pellium::css
