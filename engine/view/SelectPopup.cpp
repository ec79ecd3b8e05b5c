/*
 * Shows a select control's options in a popup window next to the control, keeps one highlighted
 * and reports a clicked row through the `chosen` callback. The constructor measures rows with the
 * font, sizes and places the window inside the screen's work area, and passes `this` through
 * CreateWindowExW. WindowProc stores that pointer in the window's user data and forwards messages
 * to OnMessage. The mouse handlers, SetHighlight and MoveHighlight share highlighted_ and top_
 * (the first visible row), which Paint reads when an invalidation repaints the list. The
 * destructor and WM_NCDESTROY each break the link, so neither the window nor the object reaches
 * the other once it is gone.
 */
#include "engine/view/SelectPopup.h"

#include <windowsx.h>

#include <algorithm>

namespace pellium::view {
namespace {

// Registered on the first construction; later ones get ERROR_CLASS_ALREADY_EXISTS and reuse the
// class.
constexpr wchar_t kPopupClass[] = L"PelliumSelectPopup";
constexpr int kMaxRows = 20;  // longer lists scroll with the highlight

// Looks up the module that holds this function, without raising its reference count, so no
// matching free is needed.
HINSTANCE ModuleInstance() {
    HMODULE module = nullptr;
    GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                       reinterpret_cast<LPCWSTR>(&ModuleInstance), &module);
    return module;
}

}  // namespace

SelectPopup::SelectPopup(HWND owner, const RECT& anchor, std::vector<Option> options, int selected, int fontPixels,
                         std::function<void(int)> chosen)
    : options_(std::move(options)), highlighted_(selected), chosen_(std::move(chosen)) {
    WNDCLASSW wc{};
    wc.style = CS_DROPSHADOW;
    wc.lpfnWndProc = WindowProc;
    wc.hInstance = ModuleInstance();
    wc.hCursor = LoadCursorW(nullptr, MAKEINTRESOURCEW(32512));
    wc.lpszClassName = kPopupClass;
    // Any other registration failure returns before the font and window are created.
    if (!RegisterClassW(&wc) && GetLastError() != ERROR_CLASS_ALREADY_EXISTS) return;

    // A negative height asks GDI for a character height in pixels; the max keeps zero or negative
    // sizes at one pixel.
    font_ = CreateFontW(-std::max(fontPixels, 1), 0, 0, 0, FW_NORMAL, FALSE, FALSE, FALSE, DEFAULT_CHARSET,
                        OUT_TT_PRECIS, CLIP_DEFAULT_PRECIS, ANTIALIASED_QUALITY, DEFAULT_PITCH, L"Arial");
    // Rows as tall as the text with a little room, as wide as the widest option or the control.
    int widest = 0;
    if (HDC dc = GetDC(nullptr)) {
        HGDIOBJ old = SelectObject(dc, font_);
        TEXTMETRICW tm{};
        GetTextMetricsW(dc, &tm);
        rowHeight_ = tm.tmHeight + 4;
        for (const Option& o : options_) {
            SIZE size{};
            GetTextExtentPoint32W(dc, o.text.c_str(), static_cast<int>(o.text.size()), &size);
            widest = std::max(widest, static_cast<int>(size.cx));
        }
        SelectObject(dc, old);
        ReleaseDC(nullptr, dc);
    }
    // An empty list still gets one row, and a list of 35 options shows 20 rows.
    visibleRows_ = std::clamp(static_cast<int>(options_.size()), 1, kMaxRows);
    // For example, a control 100 wide whose widest option measures 120 gives max(100, 132) + 2 =
    // 134.
    const int width = std::max<int>(anchor.right - anchor.left, widest + 12) + 2;
    const int height = visibleRows_ * rowHeight_ + 2;
    RECT work{};
    SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0);
    int y = anchor.bottom;
    // Opens above the control only when the list would pass the bottom of the work area and fits
    // above; otherwise it stays below.
    if (y + height > work.bottom && anchor.top - height >= work.top) y = anchor.top - height;
    // Scrolls so the selected option is the last visible row: selection 25 with 20 rows gives top_
    // 6.
    if (highlighted_ >= visibleRows_) top_ = highlighted_ - visibleRows_ + 1;

    // No-activate styles keep the view active, so keys still go to it.
    hwnd_ = CreateWindowExW(WS_EX_TOOLWINDOW | WS_EX_TOPMOST | WS_EX_NOACTIVATE, kPopupClass, L"", WS_POPUP | WS_BORDER,
                            anchor.left, y, width, height, owner, nullptr, ModuleInstance(), this);
    if (hwnd_) ShowWindow(hwnd_, SW_SHOWNOACTIVATE);
}

SelectPopup::~SelectPopup() {
    if (hwnd_) {
        // The window stops reaching this object before it goes.
        SetWindowLongPtrW(hwnd_, GWLP_USERDATA, 0);
        DestroyWindow(hwnd_);
    }
    if (font_) DeleteObject(font_);
}

LRESULT CALLBACK SelectPopup::WindowProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    // Messages that arrive before WM_NCCREATE find no object and get default handling.
    if (msg == WM_NCCREATE) {
        auto* created = static_cast<SelectPopup*>(reinterpret_cast<CREATESTRUCTW*>(lParam)->lpCreateParams);
        SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(created));
        if (created) created->hwnd_ = hwnd;
    }
    auto* popup = reinterpret_cast<SelectPopup*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
    // Once detached, by the destructor or WM_NCDESTROY, every message falls through to default
    // handling.
    if (!popup) return DefWindowProcW(hwnd, msg, wParam, lParam);
    if (msg == WM_NCDESTROY) {
        // Gone with its owner: the object outlives the window and must not destroy it again.
        SetWindowLongPtrW(hwnd, GWLP_USERDATA, 0);
        popup->hwnd_ = nullptr;
        return DefWindowProcW(hwnd, msg, wParam, lParam);
    }
    try {
        return popup->OnMessage(msg, wParam, lParam);
    } catch (...) {
        // Nothing thrown by a page's listener may leave the window procedure.
        return 0;
    }
}

LRESULT SelectPopup::OnMessage(UINT msg, WPARAM wParam, LPARAM lParam) {
    switch (msg) {
        case WM_MOUSEACTIVATE:
            return MA_NOACTIVATE;  // the view keeps the focus and the keys
        case WM_PAINT: {
            PAINTSTRUCT ps;
            HDC dc = BeginPaint(hwnd_, &ps);
            Paint(dc);
            EndPaint(hwnd_, &ps);
            return 0;
        }
        case WM_MOUSEMOVE: {
            const int row = RowAt(GET_Y_LPARAM(lParam));
            // Hovering a disabled row leaves the highlight where it was.
            if (row >= 0 && !options_[static_cast<std::size_t>(row)].disabled) SetHighlight(row);
            return 0;
        }
        case WM_MOUSEWHEEL: {
            // Any turn of the wheel scrolls three rows, whatever its size. The clamp keeps top_
            // between 0 and the last full page (0 to 10 for 30 options in 20 rows). The highlight
            // does not move.
            const int step = GET_WHEEL_DELTA_WPARAM(wParam) > 0 ? -3 : 3;
            top_ = std::clamp(top_ + step, 0, std::max(0, static_cast<int>(options_.size()) - visibleRows_));
            InvalidateRect(hwnd_, nullptr, FALSE);
            return 0;
        }
        case WM_LBUTTONUP: {
            const int row = RowAt(GET_Y_LPARAM(lParam));
            if (row < 0 || options_[static_cast<std::size_t>(row)].disabled) return 0;
            // Last: choosing may close the list, and this object with it.
            const auto chosen = chosen_;
            chosen(row);
            return 0;
        }
        default:
            return DefWindowProcW(hwnd_, msg, wParam, lParam);
    }
}

// For example, rowHeight_ 20 and top_ 0 map y 21 to row 1. A y above 1 or past the last option
// gives -1.
int SelectPopup::RowAt(int y) const {
    if (y < 1) return -1;
    const int row = top_ + (y - 1) / rowHeight_;
    return row < static_cast<int>(options_.size()) ? row : -1;
}

// Moves top_ only as far as needed to keep the highlight visible. An index of -1 clears the
// highlight without scrolling.
void SelectPopup::SetHighlight(int index) {
    if (index == highlighted_) return;
    highlighted_ = index;
    if (highlighted_ >= 0) {
        if (highlighted_ < top_) top_ = highlighted_;
        if (highlighted_ >= top_ + visibleRows_) top_ = highlighted_ - visibleRows_ + 1;
    }
    if (hwnd_) InvalidateRect(hwnd_, nullptr, FALSE);
}

// Moves by |step| enabled options, skipping disabled ones, and stops at the last enabled one it
// can reach. From 2 with step 2 and option 3 disabled, it lands on 5.
void SelectPopup::MoveHighlight(int step) {
    const int count = static_cast<int>(options_.size());
    int index = highlighted_;
    const int direction = step < 0 ? -1 : 1;
    for (int moved = 0; moved != step;) {
        int next = index + direction;
        while (next >= 0 && next < count && options_[static_cast<std::size_t>(next)].disabled) next += direction;
        if (next < 0 || next >= count) break;
        index = next;
        moved += direction;
    }
    SetHighlight(index);
}

void SelectPopup::Paint(HDC dc) {
    RECT client;
    GetClientRect(hwnd_, &client);
    // Drawn off screen and copied, so the list does not flicker as the highlight moves.
    HDC memory = CreateCompatibleDC(dc);
    HBITMAP bitmap = CreateCompatibleBitmap(dc, client.right, client.bottom);
    HGDIOBJ oldBitmap = SelectObject(memory, bitmap);
    FillRect(memory, &client, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
    HGDIOBJ oldFont = SelectObject(memory, font_);
    SetBkMode(memory, TRANSPARENT);
    // Only rows from top_ up to the last visible row or the last option are drawn; any space below
    // stays white.
    for (int row = top_; row < std::min<int>(top_ + visibleRows_, static_cast<int>(options_.size())); ++row) {
        const Option& o = options_[static_cast<std::size_t>(row)];
        RECT r{0, (row - top_) * rowHeight_, client.right, (row - top_ + 1) * rowHeight_};
        const bool lit = row == highlighted_;
        if (lit) {
            HBRUSH brush = CreateSolidBrush(RGB(30, 144, 255));
            FillRect(memory, &r, brush);
            DeleteObject(brush);
        }
        // A highlighted row's text uses the highlight colour even when the option is disabled.
        SetTextColor(memory, lit ? RGB(255, 255, 255) : o.disabled ? RGB(109, 109, 109) : RGB(0, 0, 0));
        r.left += 4;
        // Inset by 4 pixels; text too wide for the row ends in an ellipsis.
        DrawTextW(memory, o.text.c_str(), static_cast<int>(o.text.size()), &r,
                  DT_SINGLELINE | DT_VCENTER | DT_NOPREFIX | DT_END_ELLIPSIS);
    }
    BitBlt(dc, 0, 0, client.right, client.bottom, memory, 0, 0, SRCCOPY);
    // The original objects go back into the memory DC before the bitmap and DC are deleted.
    SelectObject(memory, oldFont);
    SelectObject(memory, oldBitmap);
    DeleteObject(bitmap);
    DeleteDC(memory);
}

}  // namespace pellium::view
