// A text box's text as lines see it: words, spaces and forced breaks, by the
// white-space rules of its style, each measured. Line layout and the
// min-/max-content widths split text here, so a box sized to its content
// holds the lines made from it.
#pragma once

#include "engine/css/ComputedStyle.h"
#include "engine/layout/Font.h"

#include <string>

namespace pellium::layout {

inline bool IsSpace(wchar_t c) { return c == L' ' || c == L'\t' || c == L'\n' || c == L'\f' || c == L'\r'; }

// text-transform applied to a run.
std::wstring TransformText(std::wstring text, css::TextTransform t);

// What white-space says about a run.
struct WhiteSpaceRules {
    bool collapse;  // runs of spaces become one, and vanish after a space
    bool newlines;  // a newline is a forced break
    bool wrap;      // lines may break at spaces
};
WhiteSpaceRules whiteSpaceRules(css::WhiteSpace ws);

struct TextPiece {
    enum Type : std::uint8_t { Word, Space, Break } type;
    std::wstring& text;  // Word: its characters; Space: the spaces it stands for (the piece may take it)
    float width;         // letter and word spacing included
    bool breakable;      // Space: a line may end after it
};

// Calls piece(TextPiece&) for each piece of a text node's data in the style of its box, in order. afterSpace says whether
// the inline content before ended in a space or a break (a collapsible space after it vanishes);
// it is updated for the content after.
template <typename OnPiece>
void splitText(const std::wstring& data, const css::ComputedStyle& s, const FontDesc& font, TextMeasurer& measurer,
               bool& afterSpace, OnPiece&& piece) {
    const WhiteSpaceRules rules = whiteSpaceRules(s.whiteSpace);
    const std::wstring text = TransformText(data, s.textTransform);
    const float spaceW = measurer.width(font, L" ") + s.wordSpacing + s.letterSpacing;
    std::wstring word;
    auto flushWord = [&]() {
        if (word.empty()) return;
        const float w = measurer.width(font, word) + s.letterSpacing * static_cast<float>(word.size());
        TextPiece p{TextPiece::Word, word, w, false};
        piece(p);
        word.clear();
    };
    std::wstring spaces;
    for (wchar_t ch : text) {
        if (ch == L'\n' && rules.newlines) {
            flushWord();
            spaces.clear();
            TextPiece p{TextPiece::Break, spaces, 0, true};
            piece(p);
            afterSpace = true;
        } else if (IsSpace(ch)) {
            flushWord();
            if (rules.collapse) {
                if (!afterSpace) {
                    spaces.assign(1, L' ');
                    TextPiece p{TextPiece::Space, spaces, spaceW, rules.wrap};
                    piece(p);
                }
            } else {
                // A preserved tab is eight spaces wide.
                const int n = ch == L'\t' ? 8 : 1;
                spaces.assign(static_cast<std::size_t>(n), L' ');
                TextPiece p{TextPiece::Space, spaces, spaceW * static_cast<float>(n), rules.wrap};
                piece(p);
            }
            afterSpace = true;
        } else {
            word += ch;
            afterSpace = false;
        }
    }
    flushWord();
}

}  // namespace pellium::layout
