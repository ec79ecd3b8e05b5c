// Selector matching, right to left. Each step answers not only "no" but how
// far the failure reaches, so a failed descendant combinator stops the walk up
// instead of retrying every ancestor again (which would make long selectors on
// deep trees exponential).
#include "engine/css/SelectorTypes.h"
#include "engine/css/Tokenizer.h"
#include "engine/dom/Node.h"

namespace pellium::css {

namespace {

using dom::Element;

// How far a failure reaches. FailsLocally: only this element fails, so the caller tries the next
// ancestor or earlier sibling. FailsAllSiblings: no earlier sibling can match either, so a ~ loop
// stops, but a descendant walk still moves on to the next ancestor. FailsCompletely: no ancestor
// can match, so every enclosing descendant walk stops at once.
enum class Result { Matches, FailsLocally, FailsAllSiblings, FailsCompletely };

// False when `of` is null, so an unset hover, active or focus element matches nothing through it;
// otherwise true when `e` is `of` itself or one of its ancestors.
bool InclusiveAncestor(const Element& e, const Element* of) { return of && e.isInclusiveAncestorOf(of); }

// The only elements that :disabled and :enabled consider; any other element matches neither.
bool IsFormControl(const Element& e) {
    return e.hasTag(L"input") || e.hasTag(L"button") || e.hasTag(L"select") || e.hasTag(L"textarea") ||
           e.hasTag(L"option") || e.hasTag(L"fieldset") || e.hasTag(L"optgroup");
}

// Both the local name and the namespace must agree for the *-of-type pseudo-classes to count a
// sibling.
bool SameType(const Element& a, const Element& b) { return a.localName() == b.localName() && a.ns() == b.ns(); }

// 1-based position among the element's siblings, counting only those `count` accepts.
template <typename Count>
int PositionFromStart(const Element& e, Count count) {
    // Starts at 1 for the element itself and adds each earlier sibling that `count` accepts: the
    // third of three <li> siblings gives 3 with `any`.
    int p = 1;
    for (const Element* s = e.previousElementSibling(); s; s = s->previousElementSibling())
        if (count(*s)) ++p;
    return p;
}
template <typename Count>
int PositionFromEnd(const Element& e, Count count) {
    // The same count over later siblings, so 1 means no later sibling is counted.
    int p = 1;
    for (const Element* s = e.nextElementSibling(); s; s = s->nextElementSibling())
        if (count(*s)) ++p;
    return p;
}

// Whether `word` is one of the whitespace-separated items of `list`, for [attr~=value]. An empty
// word never matches, so [class~=""] matches nothing. Runs of whitespace are skipped before each
// item, so "a  b" yields just "a" and "b".
bool ContainsWord(std::wstring_view list, std::wstring_view word) {
    if (word.empty()) return false;
    std::size_t i = 0;
    while (i < list.size()) {
        while (i < list.size() && (list[i] == L' ' || list[i] == L'\t' || list[i] == L'\n' || list[i] == L'\f' || list[i] == L'\r')) ++i;
        std::size_t j = i;
        while (j < list.size() && !(list[j] == L' ' || list[j] == L'\t' || list[j] == L'\n' || list[j] == L'\f' || list[j] == L'\r')) ++j;
        if (list.substr(i, j - i) == word) return true;
        i = j;
    }
    return false;
}

// A missing attribute fails every operator. With the i flag both sides are ASCII-lowercased first.
// [lang|=en] accepts "en" and "en-US" but not "english"; prefix, suffix and substring operators
// with an empty value match nothing.
bool AttributeMatches(const SimpleSelector& s, const Element& e) {
    const std::wstring* v = e.findAttribute(s.name);
    if (!v) return false;
    if (s.op == AttrOp::Exists) return true;
    std::wstring have = s.ignoreCase ? AsciiLower(*v) : *v;
    std::wstring want = s.ignoreCase ? AsciiLower(s.value) : s.value;
    switch (s.op) {
        case AttrOp::Equals: return have == want;
        case AttrOp::Includes: return ContainsWord(have, want);
        case AttrOp::DashMatch: return have == want || have.starts_with(want + L"-");
        case AttrOp::Prefix: return !want.empty() && have.starts_with(want);
        case AttrOp::Suffix: return !want.empty() && have.ends_with(want);
        case AttrOp::Substring: return !want.empty() && have.find(want) != std::wstring::npos;
        case AttrOp::Exists: break;
    }
    return true;
}

// Keeps a reference to the caller's ElementStates, so it must not outlive them; each entry point
// below builds one Matcher per call.
class Matcher {
public:
    explicit Matcher(const ElementStates& states) : states_(states) {}

    // Starts at the rightmost compound, the one the element itself must satisfy; this needs at
    // least one compound, which the parser always produces.
    bool matches(const ComplexSelector& sel, const Element& e) {
        return match(sel, sel.compounds.size() - 1, e) == Result::Matches;
    }

    bool matchesAny(const std::vector<std::shared_ptr<const ComplexSelector>>& list, const Element& e) {
        for (const auto& sel : list)
            if (matches(*sel, e)) return true;
        return false;
    }

private:
    // Tests compound `index` against `e`, then follows combinators[index - 1] to the element that
    // compound index - 1 must match. For "div p > span" on a span: the span passes, its parent
    // must be a p, then some ancestor of that p must be a div. If none is, the walk returns
    // FailsCompletely and an outer descendant walk stops instead of retrying from higher
    // ancestors.
    Result match(const ComplexSelector& sel, std::size_t index, const Element& e) {
        if (!compound(sel.compounds[index], e)) return Result::FailsLocally;
        if (index == 0) return Result::Matches;
        switch (sel.combinators[index - 1]) {
            case Combinator::Descendant:
                for (const Element* a = e.parentElement(); a; a = a->parentElement()) {
                    Result r = match(sel, index - 1, *a);
                    if (r != Result::FailsLocally && r != Result::FailsAllSiblings) return r;
                }
                return Result::FailsCompletely;
            case Combinator::Child: {
                const Element* p = e.parentElement();
                // A parentless element leaves nothing for the compound on the left, and no higher
                // ancestor exists to try.
                if (!p) return Result::FailsCompletely;
                Result r = match(sel, index - 1, *p);
                // A sibling-level failure at the parent's level is narrowed to FailsLocally so it
                // is not read as a verdict on `e`'s own siblings.
                return r == Result::FailsAllSiblings ? Result::FailsLocally : r;
            }
            case Combinator::NextSibling: {
                const Element* s = e.previousElementSibling();
                // Without a previous sibling the + cannot be satisfied, and a ~ loop over earlier
                // siblings would fare no better.
                if (!s) return Result::FailsAllSiblings;
                return match(sel, index - 1, *s);
            }
            case Combinator::SubsequentSibling:
                for (const Element* s = e.previousElementSibling(); s; s = s->previousElementSibling()) {
                    Result r = match(sel, index - 1, *s);
                    // Only a local failure moves on to the next earlier sibling; a match or a
                    // wider failure is passed up unchanged.
                    if (r != Result::FailsLocally) return r;
                }
                return Result::FailsAllSiblings;
        }
        return Result::FailsCompletely;
    }

    bool compound(const std::vector<SimpleSelector>& parts, const Element& e) {
        for (const SimpleSelector& s : parts)
            if (!simple(s, e)) return false;
        return true;
    }

    bool simple(const SimpleSelector& s, const Element& e) {
        switch (s.kind) {
            case SimpleSelector::Kind::Universal: return true;
            case SimpleSelector::Kind::Type:
                // HTML elements compare exactly with the name the parser lowercased; elements in
                // other namespaces compare ignoring ASCII case.
                return e.ns() == dom::Namespace::Html ? e.localName() == s.name
                                                      : EqualsIgnoringAsciiCase(e.localName(), s.name);
            case SimpleSelector::Kind::Id: {
                const std::wstring* id = e.findAttribute(L"id");
                return id && *id == s.name;
            }
            case SimpleSelector::Kind::Class: return e.hasClass(s.name);
            case SimpleSelector::Kind::Attribute: return AttributeMatches(s, e);
            case SimpleSelector::Kind::Pseudo: return pseudo(s, e);
        }
        return false;
    }

    bool pseudo(const SimpleSelector& s, const Element& e) {
        auto any = [](const Element&) { return true; };
        auto sameType = [&e](const Element& o) { return SameType(o, e); };
        switch (s.pseudo) {
            // :hover and :active match the element's own state flag or any inclusive ancestor of
            // the view's element; :focus below matches only that one element.
            case PseudoClass::Hover: return (e.state() & dom::StateHover) || InclusiveAncestor(e, states_.hover);
            case PseudoClass::Active: return (e.state() & dom::StateActive) || InclusiveAncestor(e, states_.active);
            case PseudoClass::Focus: return (e.state() & dom::StateFocus) || &e == states_.focus;
            case PseudoClass::FocusWithin: {
                // Falls back to the document's focused element when the view names none.
                const Element* f = states_.focus ? states_.focus : e.document().focused();
                return (e.state() & dom::StateFocus) || InclusiveAncestor(e, f);
            }
            case PseudoClass::FirstChild: return !e.previousElementSibling();
            case PseudoClass::LastChild: return !e.nextElementSibling();
            case PseudoClass::OnlyChild: return !e.previousElementSibling() && !e.nextElementSibling();
            case PseudoClass::FirstOfType: return PositionFromStart(e, sameType) == 1;
            case PseudoClass::LastOfType: return PositionFromEnd(e, sameType) == 1;
            case PseudoClass::OnlyOfType: return PositionFromStart(e, sameType) == 1 && PositionFromEnd(e, sameType) == 1;
            case PseudoClass::NthChild: return s.anb.matches(PositionFromStart(e, any));
            case PseudoClass::NthLastChild: return s.anb.matches(PositionFromEnd(e, any));
            case PseudoClass::NthOfType: return s.anb.matches(PositionFromStart(e, sameType));
            case PseudoClass::NthLastOfType: return s.anb.matches(PositionFromEnd(e, sameType));
            case PseudoClass::Not: return !matchesAny(s.inner, e);
            case PseudoClass::Is:
            case PseudoClass::Where: return matchesAny(s.inner, e);
            // Only the document element, whose parent node is the document itself.
            case PseudoClass::Root: return e.parentNode() && e.parentNode()->isDocument();
            case PseudoClass::Empty:
                // Element children or non-empty text make it non-empty; other child nodes and
                // empty text nodes are ignored.
                for (const dom::Node* c = e.firstChild(); c; c = c->nextSibling()) {
                    if (c->isElement()) return false;
                    if (c->isText() && !static_cast<const dom::Text*>(c)->data().empty()) return false;
                }
                return true;
            case PseudoClass::Link:
                return (e.hasTag(L"a") || e.hasTag(L"area")) && e.hasAttribute(L"href");
            case PseudoClass::Visited: return false;  // no history: nothing is visited
            case PseudoClass::Checked:
                // Reads the checked and selected content attributes, not any live state: a
                // checkbox or radio with a checked attribute, or an option with selected.
                if (e.hasTag(L"input")) {
                    std::wstring type = AsciiLower(e.getAttribute(L"type"));
                    return (type == L"checkbox" || type == L"radio") && e.hasAttribute(L"checked");
                }
                return e.hasTag(L"option") && e.hasAttribute(L"selected");
            case PseudoClass::Disabled: return IsFormControl(e) && e.hasAttribute(L"disabled");
            case PseudoClass::Enabled: return IsFormControl(e) && !e.hasAttribute(L"disabled");
        }
        return false;
    }

    const ElementStates& states_;
};

}  // namespace

bool MatchesSelector(const ComplexSelector& selector, const dom::Element& element, const ElementStates& states) {
    return Matcher(states).matches(selector, element);
}

bool SelectorList::matches(const dom::Element& element, const ElementStates& states) const {
    return Matcher(states).matchesAny(selectors_, element);
}

// Skips matching any selector that cannot beat the best so far, so for "p, #a" on <p id=a> the
// result is the #a specificity; on a tie the earlier selector's value stays.
std::optional<Specificity> SelectorList::matchSpecificity(const dom::Element& element, const ElementStates& states) const {
    std::optional<Specificity> best;
    Matcher m(states);
    for (const auto& sel : selectors_)
        if ((!best || sel->specificity > *best) && m.matches(*sel, element)) best = sel->specificity;
    return best;
}

dom::Element* querySelector(const dom::Node& scope, const SelectorList& selectors, const ElementStates& states) {
    Matcher m(states);
    // nextInTree(&scope) walks the subtree in preorder without leaving it, and starting at the
    // first child leaves `scope` out; matching itself still climbs above `scope`.
    for (dom::Node* n = scope.firstChild(); n; n = n->nextInTree(&scope))
        if (dom::Element* e = dom::asElement(n); e && m.matchesAny(selectors.selectors(), *e)) return e;
    return nullptr;
}

std::vector<dom::Element*> querySelectorAll(const dom::Node& scope, const SelectorList& selectors,
                                            const ElementStates& states) {
    std::vector<dom::Element*> out;
    Matcher m(states);
    // The same walk as querySelector, collecting every match in tree order instead of stopping at
    // the first.
    for (dom::Node* n = scope.firstChild(); n; n = n->nextInTree(&scope))
        if (dom::Element* e = dom::asElement(n); e && m.matchesAny(selectors.selectors(), *e)) out.push_back(e);
    return out;
}

}  // namespace pellium::css
