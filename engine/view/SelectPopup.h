// The list a drop-down (`select`) opens: a borderless top-level window under
// the control that never takes the focus, so the keys keep going to the view,
// which moves its highlight (Up, Down, Home, End) and chooses or closes it
// (Enter, Escape). A click on an option chooses it.
#pragma once

#include <windows.h>

#include <functional>
#include <string>
#include <vector>

namespace pellium::view {

class SelectPopup {
public:
    struct Option {
        std::wstring text;
        bool disabled = false;
    };
    // `anchor`: the control's border box in screen pixels; the list opens below it (above
    // when the screen has no room). `chosen` runs with an option's index when one is clicked.
    SelectPopup(HWND owner, const RECT& anchor, std::vector<Option> options, int selected, int fontPixels,
                std::function<void(int)> chosen);
    ~SelectPopup();
    SelectPopup(const SelectPopup&) = delete;
    SelectPopup& operator=(const SelectPopup&) = delete;

    HWND Window() const { return hwnd_; }
    int Highlighted() const { return highlighted_; }
    // Moves the highlight by `step` enabled options (a large step stops at the ends).
    void MoveHighlight(int step);

private:
    static LRESULT CALLBACK WindowProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);
    LRESULT OnMessage(UINT msg, WPARAM wParam, LPARAM lParam);
    void Paint(HDC dc);
    int RowAt(int y) const;
    void SetHighlight(int index);

    HWND hwnd_ = nullptr;
    HFONT font_ = nullptr;  // owned
    std::vector<Option> options_;
    int highlighted_ = -1;
    int top_ = 0;  // first option shown
    int rowHeight_ = 18;
    int visibleRows_ = 1;
    std::function<void(int)> chosen_;
};

}  // namespace pellium::view
