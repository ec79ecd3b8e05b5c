// Selectors: one engine for style rules, querySelector(All) and matches().
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace pellium::dom {
class Element;
class Node;
}

namespace pellium::css {

// The elements that the dynamic pseudo-classes match: :hover and :active also
// match their ancestors, :focus only the element itself. The view owns these.
struct ElementStates {
    const dom::Element* hover = nullptr;
    const dom::Element* active = nullptr;
    const dom::Element* focus = nullptr;
};

// (a, b, c) packed so that a larger number wins: ids, classes/attributes/pseudo-classes, types.
using Specificity = std::uint32_t;
constexpr Specificity MakeSpecificity(unsigned ids, unsigned classes, unsigned types) {
    auto clamp = [](unsigned v) { return v > 1023 ? 1023u : v; };
    return (clamp(ids) << 20) | (clamp(classes) << 10) | clamp(types);
}

struct ComplexSelector;
struct Token;

class SelectorList {
public:
    // nullopt when the text is not a valid selector list (querySelector's SyntaxError).
    static std::optional<SelectorList> parse(std::wstring_view text);
    // The same over tokens [begin, end), as a style rule's prelude.
    static std::optional<SelectorList> parse(const std::vector<Token>& tokens, std::size_t begin, std::size_t end);

    bool matches(const dom::Element& element, const ElementStates& states = {}) const;
    // Specificity of the most specific selector of the list that matches, or nullopt.
    std::optional<Specificity> matchSpecificity(const dom::Element& element, const ElementStates& states = {}) const;

    const std::vector<std::shared_ptr<const ComplexSelector>>& selectors() const { return selectors_; }
    // Canonical text, for dumps and tests.
    std::wstring serialize() const;

private:
    std::vector<std::shared_ptr<const ComplexSelector>> selectors_;
    friend class SelectorParser;
};

// Descendants of `scope` (not `scope` itself) in tree order that match; the
// selector still sees the whole tree around them, as a browser's does.
dom::Element* querySelector(const dom::Node& scope, const SelectorList& selectors, const ElementStates& states = {});
std::vector<dom::Element*> querySelectorAll(const dom::Node& scope, const SelectorList& selectors,
                                            const ElementStates& states = {});

}  // namespace pellium::css
