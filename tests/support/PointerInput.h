// The pointer as a person moves it: absolute moves and button presses through
// SendInput, so that every message comes the way real input comes.
#pragma once

#include <windows.h>

namespace uitest {

inline void SendMouse(DWORD flags, int dx = 0, int dy = 0) {
    INPUT input{};
    input.type = INPUT_MOUSE;
    input.mi.dx = dx;
    input.mi.dy = dy;
    input.mi.dwFlags = flags;
    SendInput(1, &input, sizeof(input));
}

// Moves the pointer to the screen point `to`. Absolute coordinates run from 0 to
// 65535 over the primary screen; rounding up lands on the pixel itself.
inline void MovePointer(POINT to) {
    const int width = GetSystemMetrics(SM_CXSCREEN);
    const int height = GetSystemMetrics(SM_CYSCREEN);
    SendMouse(MOUSEEVENTF_MOVE | MOUSEEVENTF_ABSOLUTE, static_cast<int>((to.x * 65536LL + width - 1) / width),
              static_cast<int>((to.y * 65536LL + height - 1) / height));
}

inline void PressLeft() { SendMouse(MOUSEEVENTF_LEFTDOWN); }
inline void ReleaseLeft() { SendMouse(MOUSEEVENTF_LEFTUP); }

inline void ClickAt(POINT at) {
    MovePointer(at);
    PressLeft();
    ReleaseLeft();
}

}  // namespace uitest
