// Styles from the default look of common elements and inheritance alone, for
// when no style computation is wired in (the frame's tests, and a build
// without the cascade). Elements map to records owned by the returned object.
#pragma once

#include "engine/css/ComputedStyle.h"
#include "engine/dom/Node.h"

#include <memory>
#include <unordered_map>

namespace pellium::paint {

class FallbackStyles {
public:
    explicit FallbackStyles(const dom::Document& document);
    const css::ComputedStyle* styleOf(const dom::Element& element) const;

private:
    std::unordered_map<const dom::Element*, std::unique_ptr<css::ComputedStyle>> styles_;
};

}  // namespace pellium::paint
