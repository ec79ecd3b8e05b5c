// Where the characters of a text control lie: the one geometry that painting
// (text, selection, caret) and the view (a click to a caret position, the
// caret rectangle) share, so what is drawn and what is hit agree.
#pragma once

#include "engine/layout/Font.h"
#include "engine/layout/Layout.h"

#include <cstdint>
#include <string>
#include <vector>

namespace pellium::paint {

// The text control being edited, with its selection and caret in code units of its value.
struct EditState {
    const dom::Node* node = nullptr;
    std::uint32_t selectionStart = 0, selectionEnd = 0;
    std::uint32_t caret = 0;
    bool caretShown = false;
    friend bool operator==(const EditState&, const EditState&) = default;
};

class ControlText {
public:
    // Text areas break lines at line feeds; single-line controls never do.
    ControlText(layout::TextMeasurer& measurer, layout::FontDesc font, std::wstring text, bool multiline);

    struct Point {
        float x = 0;  // from the start of the line
        float top = 0;  // the line's top, from the first line's top
    };
    Point position(std::uint32_t index) const;
    // The character boundary nearest to a point given like `position`; never inside a surrogate pair.
    std::uint32_t indexAt(float x, float top) const;
    float lineHeight() const { return lineHeight_; }
    float ascent() const { return ascent_; }
    struct Line {
        std::uint32_t start, end;  // [start, end) of the text, the line feed not included
    };
    const std::vector<Line>& lines() const { return lines_; }
    const std::wstring& text() const { return text_; }
    // How far a single-line control's text moves left so that the caret stays inside `width`.
    float shiftFor(std::uint32_t caret, float width) const;

private:
    float widthOf(std::uint32_t start, std::uint32_t end) const;

    layout::TextMeasurer& measurer_;
    layout::FontDesc font_;
    std::wstring text_;
    std::vector<Line> lines_;
    float lineHeight_ = 0, ascent_ = 0;
};

// Whether an element is a control whose text the user edits: text areas and text inputs.
bool IsTextControl(const dom::Element& element);

}  // namespace pellium::paint
