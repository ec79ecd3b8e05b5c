/*
 * Applies text-transform to a run and turns a white-space value into the three rules that
 * splitText follows. Capitalize uppercases a letter only at the start of the run or after a space
 * character.
 */
#include "engine/layout/TextSplitter.h"

#include <cwctype>

namespace pellium::layout {

std::wstring TransformText(std::wstring text, css::TextTransform t) {
    switch (t) {
        case css::TextTransform::Uppercase:
            for (wchar_t& c : text) c = static_cast<wchar_t>(std::towupper(c));
            break;
        case css::TextTransform::Lowercase:
            for (wchar_t& c : text) c = static_cast<wchar_t>(std::towlower(c));
            break;
        case css::TextTransform::Capitalize: {
            bool start = true;
            for (wchar_t& c : text) {
                if (start && std::iswalpha(c)) c = static_cast<wchar_t>(std::towupper(c));
                // start is recomputed after every character, so a letter after punctuation or a
                // digit is left as it is.
                start = IsSpace(c);
            }
            break;
        }
        case css::TextTransform::None: break;
    }
    return text;
}

WhiteSpaceRules whiteSpaceRules(css::WhiteSpace ws) {
    using css::WhiteSpace;
    // The fields are, in order, collapse, newlines and wrap. Pre and pre-wrap keep spaces; pre,
    // pre-wrap and pre-line keep newlines; only nowrap and pre forbid wrapping.
    return {ws != WhiteSpace::Pre && ws != WhiteSpace::PreWrap,
            ws == WhiteSpace::Pre || ws == WhiteSpace::PreWrap || ws == WhiteSpace::PreLine,
            ws != WhiteSpace::NoWrap && ws != WhiteSpace::Pre};
}

}  // namespace pellium::layout
