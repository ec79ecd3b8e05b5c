// Finds the boxes (dialog windows) that this process shows, records what they
// say and presses one of their buttons, from a thread of its own, so that a
// test can go through a modal box the way a person would.
#pragma once

#include <windows.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

struct SeenBox {
    std::wstring title;
    std::wstring text;
    std::vector<std::wstring> buttons;
    HWND owner = nullptr;
};

class BoxWatcher {
public:
    // Presses the button whose text is `press` in every box; a box without
    // such a button is cancelled, so that a wrong box fails the test instead
    // of hanging it.
    // `afterPress` runs on the watcher's thread once a box's button is pressed.
    explicit BoxWatcher(std::wstring press, std::function<void()> afterPress = {})
        : press_(std::move(press)), afterPress_(std::move(afterPress)), thread_([this] { Watch(); })
    {
    }
    ~BoxWatcher()
    {
        stop_ = true;
        thread_.join();
    }
    BoxWatcher(const BoxWatcher&) = delete;
    BoxWatcher& operator=(const BoxWatcher&) = delete;

    std::vector<SeenBox> Seen()
    {
        std::lock_guard<std::mutex> lock(mutex_);
        return seen_;
    }

private:
    struct Scan {
        BoxWatcher* self;
        std::vector<HWND> boxes;
    };

    static BOOL CALLBACK CollectBox(HWND w, LPARAM p)
    {
        auto* scan = reinterpret_cast<Scan*>(p);
        DWORD pid = 0;
        GetWindowThreadProcessId(w, &pid);
        wchar_t cls[16] = {};
        GetClassNameW(w, cls, 16);
        if (pid == GetCurrentProcessId() && IsWindowVisible(w) && lstrcmpW(cls, L"#32770") == 0)
            scan->boxes.push_back(w);
        return TRUE;
    }

    static std::wstring Text(HWND w)
    {
        wchar_t buf[1024] = {};
        GetWindowTextW(w, buf, 1024);
        return buf;
    }

    static BOOL CALLBACK CollectChild(HWND w, LPARAM p)
    {
        auto* box = reinterpret_cast<SeenBox*>(p);
        wchar_t cls[32] = {};
        GetClassNameW(w, cls, 32);
        const std::wstring text = Text(w);
        if (lstrcmpiW(cls, L"Button") == 0)
            box->buttons.push_back(text);
        else if (lstrcmpiW(cls, L"Static") == 0 && !text.empty())
            box->text = text;
        return TRUE;
    }

    void Watch()
    {
        std::set<HWND> handled;
        while (!stop_) {
            Scan scan{this, {}};
            EnumWindows(CollectBox, reinterpret_cast<LPARAM>(&scan));
            for (HWND box : scan.boxes) {
                if (handled.count(box)) continue;
                // Let the box finish building its buttons (the text of a
                // renamed button is set while the box activates).
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
                SeenBox seen;
                seen.title = Text(box);
                seen.owner = GetWindow(box, GW_OWNER);
                EnumChildWindows(box, CollectChild, reinterpret_cast<LPARAM>(&seen));
                {
                    std::lock_guard<std::mutex> lock(mutex_);
                    seen_.push_back(seen);
                }
                handled.insert(box);
                HWND button = nullptr;
                for (HWND child = GetWindow(box, GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT))
                    if (Text(child) == press_) button = child;
                if (button)
                    PostMessageW(box, WM_COMMAND, MAKEWPARAM(GetDlgCtrlID(button), BN_CLICKED),
                                 reinterpret_cast<LPARAM>(button));
                else
                    PostMessageW(box, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), 0);
                if (afterPress_) afterPress_();
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    }

    std::wstring press_;
    std::function<void()> afterPress_;
    std::atomic<bool> stop_{false};
    std::mutex mutex_;
    std::vector<SeenBox> seen_;
    std::thread thread_;
};
