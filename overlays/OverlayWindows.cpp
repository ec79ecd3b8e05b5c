#include "overlays/OverlayWindows.h"

#include <windows.h>

namespace {

// The system move command with the caption as the place pressed.
// https://learn.microsoft.com/windows/win32/menurc/wm-syscommand
constexpr WPARAM kMoveByCaption = 0xF012;

}  // namespace

void MakeTopmost(TForm& Form) {
    SetWindowPos(Form.Handle(), HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
}

void DragByCaption(TForm& Form) {
    // The press gave the pressed control the capture; the system's move loop needs it back.
    ReleaseCapture();
    SendMessageW(Form.Handle(), WM_SYSCOMMAND, kMoveByCaption, 0);
}
