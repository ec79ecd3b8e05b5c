// Helpers for tests that run real windows: pumping the message loop with a
// deadline, and driving modal boxes of the test thread from a second thread.
#pragma once

#include <windows.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace uitest {

// Dispatches this thread's messages until `done` holds or `timeoutMs` passed; the last answer of `done`.
inline bool PumpUntil(const std::function<bool()>& done, DWORD timeoutMs = 5000) {
    const ULONGLONG deadline = GetTickCount64() + timeoutMs;
    for (;;) {
        MSG msg;
        while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
            TranslateMessage(&msg);
            DispatchMessageW(&msg);
        }
        if (done()) return true;
        if (GetTickCount64() >= deadline) return false;
        MsgWaitForMultipleObjects(0, nullptr, FALSE, 10, QS_ALLINPUT);
    }
}

// Dispatches this thread's messages for `ms` milliseconds.
inline void PumpFor(DWORD ms) {
    PumpUntil([] { return false; }, ms);
}

inline std::wstring WindowText(HWND window) {
    const int length = GetWindowTextLengthW(window);
    std::wstring text(static_cast<std::size_t>(length) + 1, L'\0');
    GetWindowTextW(window, text.data(), length + 1);
    text.resize(static_cast<std::size_t>(length));
    return text;
}

// Waits on a second thread for a dialog box with the given caption to appear
// (the test thread meanwhile sits in the box's modal loop), hands it to
// `action`, and reports whether the box was found in time.
class BoxDriver {
public:
    BoxDriver(std::wstring caption, std::function<void(HWND box)> action, DWORD timeoutMs = 10000)
        : FThread([this, caption = std::move(caption), action = std::move(action), timeoutMs] {
              const ULONGLONG deadline = GetTickCount64() + timeoutMs;
              HWND box = nullptr;
              while (!box && GetTickCount64() < deadline) {
                  box = FindWindowW(L"#32770", caption.c_str());
                  if (!box || !IsWindowVisible(box)) {
                      box = nullptr;
                      Sleep(20);
                  }
              }
              if (box) {
                  action(box);
                  FFound = true;
              }
          }) {}
    ~BoxDriver() { Join(); }
    BoxDriver(const BoxDriver&) = delete;
    BoxDriver& operator=(const BoxDriver&) = delete;

    // Waits for the driver to finish; true when it found the box.
    bool Join() {
        if (FThread.joinable()) FThread.join();
        return FFound;
    }

private:
    std::atomic<bool> FFound{false};
    std::thread FThread;
};

// Presses the button with the given identifier of a dialog box (IDOK, IDCANCEL...).
inline void PressButton(HWND box, int id) {
    PostMessageW(box, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), reinterpret_cast<LPARAM>(GetDlgItem(box, id)));
}

// Sets the keyboard state of the calling thread: the listed keys down, every other key up.
class KeysDown {
public:
    explicit KeysDown(std::initializer_list<int> keys) : KeysDown(std::vector<int>(keys)) {}
    explicit KeysDown(const std::vector<int>& keys) {
        GetKeyboardState(FSaved);
        BYTE state[256] = {};
        for (int key : keys) state[key] = 0x80;
        SetKeyboardState(state);
    }
    ~KeysDown() { SetKeyboardState(FSaved); }
    KeysDown(const KeysDown&) = delete;
    KeysDown& operator=(const KeysDown&) = delete;

private:
    BYTE FSaved[256] = {};
};

// A real press of `key` with the `modifiers` keys held, as keyboard input
// that goes through the system's hotkey table (virtual-key codes).
inline void PressKeys(const std::vector<WORD>& modifiers, WORD key) {
    std::vector<INPUT> inputs;
    auto add = [&](WORD vk, DWORD flags) {
        INPUT input{};
        input.type = INPUT_KEYBOARD;
        input.ki.wVk = vk;
        input.ki.wScan = static_cast<WORD>(MapVirtualKeyW(vk, MAPVK_VK_TO_VSC));
        input.ki.dwFlags = flags;
        inputs.push_back(input);
    };
    for (WORD m : modifiers) add(m, 0);
    add(key, 0);
    add(key, KEYEVENTF_KEYUP);
    for (auto m = modifiers.rbegin(); m != modifiers.rend(); ++m) add(*m, KEYEVENTF_KEYUP);
    SendInput(static_cast<UINT>(inputs.size()), inputs.data(), sizeof(INPUT));
}

// True when no window holds the combination: the calling thread can register it (and lets it go again).
inline bool HotKeyFree(UINT modifiers, UINT key) {
    constexpr int kProbeId = 0xBFFE;
    if (!RegisterHotKey(nullptr, kProbeId, modifiers, key)) return false;
    UnregisterHotKey(nullptr, kProbeId);
    return true;
}

}  // namespace uitest
