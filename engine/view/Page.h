// One document shown in a view: what the view asks of it (title, size,
// painting, input, script) and what it asks of the view (PageHost). A view
// makes a new Page for every load and drops it, with its script realm, before
// the next one.
#pragma once

#include "wke/WkeTypes.h"

#include <windows.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace pellium::platform {
class RequestService;
class SessionStorage;
}  // namespace pellium::platform

namespace pellium::view {

// Calls a page makes into its view, always on the user-interface thread and
// always from inside a view call (load, input, timer). None may destroy the page.
class PageHost {
public:
    virtual ~PageHost() = default;
    virtual void PageTitleChanged(const std::wstring& title) = 0;
    // A link, form or script asks for another address; the view defers it.
    virtual void PageNavigate(const std::wstring& url, wkeNavigationType type) = 0;
    virtual void PageConsole(wkeMessageLevel level, const std::wstring& message, const std::wstring& url,
                             int line) = 0;
    virtual void PageAlert(const std::wstring& message) = 0;
    virtual bool PageConfirm(const std::wstring& message) = 0;
    virtual bool PagePrompt(const std::wstring& message, const std::wstring& defaultAnswer, std::wstring& answer) = 0;
    virtual void PageSetTimer(std::uint32_t id, std::uint32_t delayMs) = 0;
    virtual void PageKillTimer(std::uint32_t id) = 0;
    // Something visible changed: the view repaints on its next repaint pass.
    virtual void PageChanged() = 0;
    virtual WkeViewHandle PageView() = 0;
    // Lays the page out now at the view's size and zoom, painted or not.
    virtual void PageLayout() = 0;
    // Loads a resource of the page (style sheet, image, script) off the
    // user-interface thread; `done` runs on it later, unless the page went first.
    using ResourceDone = std::function<void(bool ok, std::string bytes, std::wstring contentType)>;
    virtual void PageRequest(const std::wstring& url, ResourceDone done) = 0;
    // The view's window: owner of the clipboard and of a drop-down's list; null for none.
    virtual HWND PageWindow() = 0;
    // Runs (true) or stops the caret's blink timer, which calls Page::BlinkCaret; running it
    // again starts its period afresh.
    virtual void PageCaretBlink(bool run) = 0;
    // document.cookie through the view's cookie jar, as far as the view keeps cookies.
    virtual std::wstring PageCookie(const std::wstring& url) = 0;
    virtual void PageSetCookie(const std::wstring& url, const std::wstring& setCookie) = 0;
    // Queues a task of the page's event loop (a parser step); tasks run one at a
    // time from the view's message loop, in order, and are dropped with the page.
    virtual void PagePostTask(std::function<void()> task) = 0;
    // Requests from script (XMLHttpRequest, fetch) with the page's address, the
    // view's user agent and cookie setting; their callbacks come as tasks, and a
    // new page ends the old one's requests.
    virtual platform::RequestService& PageRequests() = 0;
    // The view's sessionStorage (an area per origin), kept across its pages.
    virtual platform::SessionStorage& PageSessionStorage() = 0;
    // DOMContentLoaded has fired, and the window's load event: the view tells
    // the program (document ready, loading finished) from its message loop.
    virtual void PageDocumentReady() = 0;
    virtual void PageLoaded() = 0;
};

struct MouseInput {
    UINT message;  // WM_MOUSEMOVE, WM_LBUTTONDOWN, ... in the view's pixels
    int x;
    int y;
    UINT flags;    // MK_* bits
};

class Page {
public:
    // `html` is the decoded document; `url` its address (base of relative references).
    Page(PageHost& host, std::wstring html, std::wstring url);
    ~Page();
    Page(const Page&) = delete;
    Page& operator=(const Page&) = delete;

    // Starts parsing the document, which runs its scripts as it goes and its
    // load events at the end; blocking scripts and the resources the load event
    // waits for continue it later from the view's message loop. Separate from the
    // constructor so the view has the page in place before script calls back.
    void Start();

    const std::wstring& Url() const;
    std::wstring Title() const;

    // Lays out at a view size and zoom when anything changed since the last time.
    void Layout(int width, int height, float zoom);
    int ContentWidth() const;
    int ContentHeight() const;
    // Paints the part of the page under `clip` (view pixels), at the page's scroll position.
    void Paint(HDC dc, const RECT& clip);
    // Whether the document changed since the last Paint.
    bool NeedsPaint() const;

    // Vertical scrolling in view pixels; true when the position changed.
    bool ScrollBy(int dy);
    int ScrollY() const;
    // The wheel at a point (view pixels): the innermost box under it that can still scroll
    // that way scrolls, else the page. True when something moved.
    bool Wheel(int x, int y, int dy);

    // Input in view pixels; true when the page handled it.
    bool Mouse(const MouseInput& input);
    bool Key(UINT message, WPARAM key, LPARAM flags);
    void Focus(bool focused);
    RECT CaretRect() const;
    // The blink timer's tick: the caret of the text being edited shows or hides.
    void BlinkCaret();

    jsValue Evaluate(const std::wstring& script);
    JScriptHandle ExecState();
    void FireTimer(std::uint32_t id);

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
    std::wstring pendingHtml_;  // parsed by Start()
};

}  // namespace pellium::view
