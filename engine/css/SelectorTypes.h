// The parsed form of selectors, shared by the parser and the matcher.
#pragma once

#include "engine/css/Selector.h"

#include <string>
#include <vector>

namespace pellium::css {

// The An+B of :nth-child() and its kin: matches positions p (1-based) with p = a*n + b, n >= 0.
struct AnB {
    int a = 0, b = 0;
    bool matches(int position) const;
};

enum class PseudoClass : unsigned char {
    Hover, Active, Focus, FocusWithin, FirstChild, LastChild, OnlyChild, FirstOfType, LastOfType, OnlyOfType,
    NthChild, NthLastChild, NthOfType, NthLastOfType, Not, Is, Where, Root, Empty, Link, Visited, Checked,
    Disabled, Enabled
};

enum class AttrOp : unsigned char { Exists, Equals, Includes, DashMatch, Prefix, Suffix, Substring };

struct SimpleSelector {
    enum class Kind : unsigned char { Universal, Type, Id, Class, Attribute, Pseudo };
    Kind kind = Kind::Universal;
    std::wstring name;   // type and attribute names lower-cased; id and class as written
    AttrOp op = AttrOp::Exists;
    std::wstring value;
    bool ignoreCase = false;  // [a=b i]
    PseudoClass pseudo = PseudoClass::Hover;
    AnB anb;
    std::vector<std::shared_ptr<const ComplexSelector>> inner;  // :not(), :is(), :where()
};

enum class Combinator : unsigned char { Descendant, Child, NextSibling, SubsequentSibling };

struct ComplexSelector {
    // compounds[0] is the leftmost; combinators[i] joins compounds[i] and compounds[i + 1].
    std::vector<std::vector<SimpleSelector>> compounds;
    std::vector<Combinator> combinators;
    Specificity specificity = 0;
};

std::wstring SerializeSelector(const ComplexSelector& selector);

}  // namespace pellium::css
