// What a page's script realm asks of the view that hosts it. The view
// implements this and hands it to each realm it creates.
//
// Every call arrives on the user-interface thread, from inside a script run.
// None of them may destroy the realm that called it: a navigation, a reload or
// a closing view must be deferred (posted) until the run is over.
#pragma once

#include "wke/WkeTypes.h"

#include <cstdint>
#include <functional>
#include <string>

namespace pellium::dom {
class Element;
}

namespace pellium::platform {
class RequestService;
class SessionStorage;
}  // namespace pellium::platform

namespace pellium::script {

class ScriptClient {
public:
    virtual ~ScriptClient() = default;

    // console.log/warn/error, uncaught errors and the time-limit notice.
    virtual void OnConsoleMessage(wkeMessageLevel level, const std::wstring& message, const std::wstring& sourceUrl,
                                  int lineNumber) = 0;
    virtual void OnAlert(const std::wstring& message) = 0;
    virtual bool OnConfirm(const std::wstring& message) = 0;
    // False when the user cancelled; otherwise `answer` holds the text entered.
    virtual bool OnPrompt(const std::wstring& message, const std::wstring& defaultAnswer, std::wstring& answer) = 0;
    // document.title was set to a different text.
    virtual void OnTitleChanged(const std::wstring& title) = 0;
    // location.href = / assign() / replace() (OTHER) and location.reload() (RELOAD).
    // `url` is already resolved against the document's address. Deferred by the
    // view: the navigation notification may still refuse it.
    virtual void OnNavigate(const std::wstring& url, wkeNavigationType type) = 0;
    // Arms timer `id` (never 0) to call ScriptRealm::FireTimer(id) once after
    // `delayMs`; arming an armed id again replaces it.
    virtual void SetTimer(std::uint32_t id, std::uint32_t delayMs) = 0;
    virtual void KillTimer(std::uint32_t id) = 0;
    // The document changed under script: the view reads the document's dirty marks and repaints.
    virtual void OnContentChanged() = 0;
    // getBoundingClientRect: the element's border box in CSS pixels relative to
    // the viewport. False (and zeros) when it has no box or no layout is at hand.
    virtual bool BoundingClientRect(const dom::Element& element, double& x, double& y, double& width,
                                    double& height) {
        (void)element;
        x = y = width = height = 0;
        return false;
    }
    // scrollLeft, scrollTop, scrollWidth, scrollHeight, clientWidth, clientHeight of an
    // element in CSS pixels (the root element's are the page's). False (and zeros) without a box.
    virtual bool ScrollMetrics(const dom::Element& element, double (&metrics)[6]) {
        (void)element;
        for (double& m : metrics) m = 0;
        return false;
    }
    // Scrolls an element (the root element: the page) to a position in CSS pixels, clamped to its content.
    virtual void ScrollElementTo(const dom::Element& element, double left, double top) {
        (void)element;
        (void)left;
        (void)top;
    }
    // getComputedStyle: one computed value as CSS text ("16px", "block"); empty
    // for a property the engine does not compute or an element outside the document.
    virtual std::wstring ComputedValue(const dom::Element& element, const std::wstring& property) {
        (void)element;
        (void)property;
        return {};
    }
    // document.cookie: the cookies of the page's address that script may see
    // ("a=1; b=2"), and one Set-Cookie value written by script. Empty and
    // ignored where the view keeps no cookies.
    virtual std::wstring Cookie() { return {}; }
    virtual void SetCookie(const std::wstring& setCookie) { (void)setCookie; }
    // A script element went into the document through a DOM call (appendChild,
    // insertBefore, replaceChild): the page prepares it, running an inline one at once.
    virtual void OnScriptInserted(dom::Element& script) { (void)script; }
    // document.write (writeln adds the line feed), document.open and document.close.
    virtual void OnDocumentWrite(const std::wstring& text) { (void)text; }
    virtual void OnDocumentOpen() {}
    virtual void OnDocumentClose() {}
    // The page's requests (XMLHttpRequest, fetch) and its view's sessionStorage;
    // null where there is no view (neither interface then works).
    virtual platform::RequestService* Requests() { return nullptr; }
    virtual platform::SessionStorage* SessionStore() { return nullptr; }
    // Queues a task of the page's event loop (a storage event heard during
    // another page's script). Without a loop the task is dropped.
    virtual void PostTask(std::function<void()> task) { (void)task; }
    // The view handle that wkeJSGetWebView answers for this realm's state.
    virtual WkeViewHandle View() = 0;
};

}  // namespace pellium::script
