// Counts the messages a process's threads take from their queues (posted
// messages, timers, paint, input: each a wake-up of the thread) and those sent
// to their windows, by thread, window, message and timer. A WH_GETMESSAGE and
// a WH_CALLWNDPROC hook feed it: in this process for a test (InstallOnThread),
// or, through idle_probe.dll, in another process that ./bench measures. Nothing
// of it is in the shipped program.
#pragma once

#include <windows.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <map>
#include <mutex>
#include <string>
#include <tuple>
#include <vector>

namespace uitest {

// One line of the tally: what woke which window, how often.
struct TallyEntry {
    DWORD thread = 0;         // Windows thread id
    HWND window = nullptr;
    UINT message = 0;
    UINT_PTR timer = 0;       // WM_TIMER / WM_SYSTIMER: the timer's id
    bool sent = false;        // reached the window procedure by SendMessage, not from the queue
    bool otherThread = false; // sent: from another thread or process (a wake-up); else from this thread
    std::wstring windowClass, topClass, text;
    unsigned long count = 0;
    double firstMs = 0, lastMs = 0;  // for timers: the mean period is (last - first) / (count - 1)
};

inline const wchar_t* MessageName(UINT m) {
    switch (m) {
        case WM_NULL: return L"WM_NULL";
        case WM_TIMER: return L"WM_TIMER";
        case 0x0118: return L"WM_SYSTIMER";
        case WM_PAINT: return L"WM_PAINT";
        case WM_NCPAINT: return L"WM_NCPAINT";
        case WM_ERASEBKGND: return L"WM_ERASEBKGND";
        case WM_MOUSEMOVE: return L"WM_MOUSEMOVE";
        case WM_NCMOUSEMOVE: return L"WM_NCMOUSEMOVE";
        case WM_MOUSELEAVE: return L"WM_MOUSELEAVE";
        case WM_MOUSEHOVER: return L"WM_MOUSEHOVER";
        case WM_NCHITTEST: return L"WM_NCHITTEST";
        case WM_SETCURSOR: return L"WM_SETCURSOR";
        case WM_WINDOWPOSCHANGING: return L"WM_WINDOWPOSCHANGING";
        case WM_WINDOWPOSCHANGED: return L"WM_WINDOWPOSCHANGED";
        case WM_NCCALCSIZE: return L"WM_NCCALCSIZE";
        case WM_SIZE: return L"WM_SIZE";
        case WM_MOVE: return L"WM_MOVE";
        case WM_GETTEXT: return L"WM_GETTEXT";
        case WM_GETTEXTLENGTH: return L"WM_GETTEXTLENGTH";
        case WM_SETTEXT: return L"WM_SETTEXT";
        case WM_GETICON: return L"WM_GETICON";
        case WM_GETMINMAXINFO: return L"WM_GETMINMAXINFO";
        case WM_ACTIVATEAPP: return L"WM_ACTIVATEAPP";
        case WM_SETFOCUS: return L"WM_SETFOCUS";
        case WM_KILLFOCUS: return L"WM_KILLFOCUS";
        case WM_HOTKEY: return L"WM_HOTKEY";
        case WM_USER: return L"WM_USER";
        default: return nullptr;
    }
}

inline std::wstring MessageLabel(UINT m) {
    if (const wchar_t* name = MessageName(m)) return name;
    wchar_t buf[32];
    if (m >= 0xC000 && m <= 0xFFFF) {
        wchar_t atom[64] = L"";
        if (GetClipboardFormatNameW(m, atom, 64) > 0) return std::wstring(L"registered \"") + atom + L"\"";
    }
    std::swprintf(buf, 32, m >= WM_USER && m < 0x8000 ? L"WM_USER+%u" : L"0x%04X", m >= WM_USER && m < 0x8000 ? m - WM_USER : m);
    return buf;
}

inline std::string Utf8(const std::wstring& text) {
    std::string out(text.size() * 3 + 1, '\0');
    out.resize(static_cast<std::size_t>(WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()),
                                                            out.data(), static_cast<int>(out.size()), nullptr, nullptr)));
    return out;
}

class MessageTally {
public:
    static MessageTally& Instance() {
        static MessageTally tally;
        return tally;
    }

    // Forgets what was counted and counts from now on; the calling thread is named "ui" in the report.
    void Start() {
        std::lock_guard lock(mutex_);
        entries_.clear();
        uiThread_ = GetCurrentThreadId();
        startMs_ = NowMs();
        stopMs_ = 0;
        counting_ = true;
    }
    void Stop() {
        std::lock_guard lock(mutex_);
        counting_ = false;
        stopMs_ = NowMs();
    }
    double Seconds() const {
        std::lock_guard lock(mutex_);
        return ((stopMs_ ? stopMs_ : NowMs()) - startMs_) / 1000.0;
    }

    void Record(HWND window, UINT message, WPARAM wParam, bool sent, bool otherThread) {
        if (!counting_) return;
        const bool timer = message == WM_TIMER || message == 0x0118;
        const DWORD thread = GetCurrentThreadId();
        const auto key = std::make_tuple(thread, window, message, timer ? wParam : 0, sent, otherThread);
        const double now = NowMs();
        std::lock_guard lock(mutex_);
        if (!counting_) return;
        auto [it, fresh] = entries_.try_emplace(key);
        TallyEntry& e = it->second;
        if (fresh) {
            e.thread = thread;
            e.window = window;
            e.message = message;
            e.timer = timer ? wParam : 0;
            e.sent = sent;
            e.otherThread = otherThread;
            // Named now: the window may be gone when the tally is read.
            wchar_t buf[128] = L"";
            if (window && GetClassNameW(window, buf, 128)) e.windowClass = buf;
            HWND top = window ? GetAncestor(window, GA_ROOT) : nullptr;
            buf[0] = 0;
            if (top && top != window && GetClassNameW(top, buf, 128)) e.topClass = buf;
            buf[0] = 0;
            // Only windows of this thread are asked for their text: another thread's might be busy.
            if (window && GetWindowThreadProcessId(window, nullptr) == thread) InternalGetWindowText(window, buf, 128);
            e.text = buf;
            e.firstMs = now;
        }
        ++e.count;
        e.lastMs = now;
    }

    std::vector<TallyEntry> Entries() const {
        std::lock_guard lock(mutex_);
        std::vector<TallyEntry> out;
        for (const auto& [key, e] : entries_) out.push_back(e);
        std::sort(out.begin(), out.end(), [](const TallyEntry& a, const TallyEntry& b) { return a.count > b.count; });
        return out;
    }

    // Messages of `message` (and, for a timer, of that id when nonzero) that reached `window`.
    unsigned long CountFor(HWND window, UINT message, UINT_PTR timer = 0) const {
        unsigned long n = 0;
        for (const TallyEntry& e : Entries())
            if (e.window == window && e.message == message && (!timer || e.timer == timer)) n += e.count;
        return n;
    }

    // The tally as text lines, tab-separated for ./bench:
    // thread (ui, or thread N), how (queue | sent | sent-across), window class, top-level class, text, message,
    // timer, count, mean period in ms.
    std::wstring Report() const {
        std::wstring out;
        std::map<DWORD, int> threads;
        const DWORD ui = uiThread_;
        for (const TallyEntry& e : Entries()) {
            std::wstring thread = L"ui";
            if (e.thread != ui)
                thread = L"thread " + std::to_wstring(threads.try_emplace(e.thread, static_cast<int>(threads.size()) + 1).first->second);
            wchar_t line[512];
            const double period = e.count > 1 ? (e.lastMs - e.firstMs) / (e.count - 1) : 0;
            std::swprintf(line, 512, L"%ls\t%ls\t%ls\t%ls\t%ls\t%ls\t%llu\t%lu\t%.0f\n",
                          thread.c_str(), !e.sent ? L"queue" : e.otherThread ? L"sent-across" : L"sent", Clean(e.windowClass).c_str(),
                          Clean(e.topClass).c_str(), Clean(e.text).c_str(), MessageLabel(e.message).c_str(),
                          static_cast<unsigned long long>(e.timer), e.count, period);
            out += line;
        }
        return out;
    }

private:
    static double NowMs() {
        LARGE_INTEGER f, c;
        QueryPerformanceFrequency(&f);
        QueryPerformanceCounter(&c);
        return static_cast<double>(c.QuadPart) * 1000.0 / static_cast<double>(f.QuadPart);
    }
    static std::wstring Clean(std::wstring s) {
        for (wchar_t& c : s)
            if (c == L'\t' || c == L'\n' || c == L'\r') c = L' ';
        if (s.size() > 40) s = s.substr(0, 40);
        return s.empty() ? L"-" : s;
    }

    mutable std::mutex mutex_;
    std::atomic<bool> counting_ = false;  // read by every hooked thread before it takes the lock
    DWORD uiThread_ = 0;
    double startMs_ = 0, stopMs_ = 0;
    std::map<std::tuple<DWORD, HWND, UINT, WPARAM, bool, bool>, TallyEntry> entries_;
};

// The hook procedures. A message peeked but left in the queue is not counted:
// it is counted when it is taken.
inline LRESULT CALLBACK TallyGetMessage(int code, WPARAM wParam, LPARAM lParam) {
    if (code == HC_ACTION && wParam == PM_REMOVE) {
        const MSG* m = reinterpret_cast<const MSG*>(lParam);
        MessageTally::Instance().Record(m->hwnd, m->message, m->wParam, false, false);
    }
    return CallNextHookEx(nullptr, code, wParam, lParam);
}

inline LRESULT CALLBACK TallyCallWndProc(int code, WPARAM wParam, LPARAM lParam) {
    if (code == HC_ACTION) {
        // wParam is nonzero when the message was sent by this thread itself.
        const CWPSTRUCT* m = reinterpret_cast<const CWPSTRUCT*>(lParam);
        MessageTally::Instance().Record(m->hwnd, m->message, m->wParam, true, wParam == 0);
    }
    return CallNextHookEx(nullptr, code, wParam, lParam);
}

// Both hooks on a thread of this process, for as long as the object lives.
class ThreadTally {
public:
    explicit ThreadTally(DWORD thread = GetCurrentThreadId()) {
        get_ = SetWindowsHookExW(WH_GETMESSAGE, TallyGetMessage, nullptr, thread);
        call_ = SetWindowsHookExW(WH_CALLWNDPROC, TallyCallWndProc, nullptr, thread);
        MessageTally::Instance().Start();
    }
    ~ThreadTally() {
        MessageTally::Instance().Stop();
        if (get_) UnhookWindowsHookEx(get_);
        if (call_) UnhookWindowsHookEx(call_);
    }
    ThreadTally(const ThreadTally&) = delete;
    ThreadTally& operator=(const ThreadTally&) = delete;
    bool Hooked() const { return get_ && call_; }

private:
    HHOOK get_ = nullptr, call_ = nullptr;
};

}  // namespace uitest
