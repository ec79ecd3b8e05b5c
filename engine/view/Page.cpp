#include "engine/view/Page.h"

#include "engine/dom/Node.h"
#include "engine/html/Parser.h"
#include "engine/net/Decode.h"
#include "engine/net/Url.h"
#include "engine/paint/Frame.h"
#include "engine/view/SelectPopup.h"
#include "engine/script/ScriptRealm.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cwctype>
#include <deque>
#include <memory>
#include <set>
#include <optional>
#include <utility>
#include <vector>

namespace pellium::view {
namespace {

std::wstring Lower(std::wstring s) {
    for (auto& c : s) c = static_cast<wchar_t>(std::towlower(c));
    return s;
}

std::wstring Attr(const dom::Element& e, std::wstring_view name) { return e.getAttribute(name); }

using paint::IsTextControl;

bool IsFocusable(const dom::Element& e) {
    return IsTextControl(e) || e.hasTag(L"button") || e.hasTag(L"select") || e.hasTag(L"input") ||
           (e.hasTag(L"a") && e.hasAttribute(L"href")) || e.hasAttribute(L"tabindex");
}

// The tabindex attribute as a number; nothing when absent or not an integer.
std::optional<long> TabIndex(const dom::Element& e) {
    if (!e.hasAttribute(L"tabindex")) return std::nullopt;
    const std::wstring text = Attr(e, L"tabindex");
    wchar_t* end = nullptr;
    const long value = std::wcstol(text.c_str(), &end, 10);
    if (text.empty() || end == text.c_str()) return std::nullopt;
    return value;
}

// Controls that Tab can reach: not disabled, not a hidden input, and with no negative tabindex.
bool IsTabStop(const dom::Element& e) {
    if (!IsFocusable(e)) return false;
    const bool control = e.hasTag(L"button") || e.hasTag(L"input") || e.hasTag(L"select") || e.hasTag(L"textarea");
    if (control && e.hasAttribute(L"disabled")) return false;
    if (e.hasTag(L"input") && Lower(Attr(e, L"type")) == L"hidden") return false;
    const auto index = TabIndex(e);
    return !index || *index >= 0;
}

// What Enter (on key down) or Space (on key up) clicks when it has the focus, as browsers do.
bool ActivatesOn(const dom::Element& e, WPARAM key) {
    const std::wstring type = e.hasTag(L"input") ? Lower(Attr(e, L"type")) : std::wstring();
    const bool pushButton = e.hasTag(L"button") || (e.hasTag(L"input") && (type == L"button" || type == L"submit" ||
                                                                           type == L"reset" || type == L"image"));
    if (key == VK_RETURN) return pushButton || (e.hasTag(L"a") && e.hasAttribute(L"href"));
    if (key == VK_SPACE) return pushButton || (e.hasTag(L"input") && (type == L"checkbox" || type == L"radio"));
    return false;
}

// The nearest element at or above `e` that satisfies `pred`.
template <class Pred>
dom::Element* Closest(dom::Element* e, Pred pred) {
    for (; e; e = e->parentElement())
        if (pred(*e)) return e;
    return nullptr;
}

bool IsLowSurrogate(wchar_t c) { return c >= 0xDC00 && c <= 0xDFFF; }
bool IsHighSurrogate(wchar_t c) { return c >= 0xD800 && c <= 0xDBFF; }

// Character boundaries: a surrogate pair is one character, stepped over and deleted whole.
std::uint32_t PreviousBoundary(const std::wstring& s, std::uint32_t i) {
    if (i == 0) return 0;
    --i;
    if (i > 0 && IsLowSurrogate(s[i]) && IsHighSurrogate(s[i - 1])) --i;
    return i;
}
std::uint32_t NextBoundary(const std::wstring& s, std::uint32_t i) {
    if (i >= s.size()) return static_cast<std::uint32_t>(s.size());
    ++i;
    if (i < s.size() && IsLowSurrogate(s[i]) && IsHighSurrogate(s[i - 1])) ++i;
    return i;
}
bool IsWordChar(wchar_t c) { return c == L'_' || IsHighSurrogate(c) || IsLowSurrogate(c) || std::iswalnum(c); }
// Ctrl+Left / Ctrl+Right: to the start of this or the previous word, to the start of the next.
std::uint32_t PreviousWord(const std::wstring& s, std::uint32_t i) {
    while (i > 0 && !IsWordChar(s[i - 1])) --i;
    while (i > 0 && IsWordChar(s[i - 1])) --i;
    return i;
}
std::uint32_t NextWord(const std::wstring& s, std::uint32_t i) {
    while (i < s.size() && IsWordChar(s[i])) ++i;
    while (i < s.size() && !IsWordChar(s[i])) ++i;
    return i;
}

// The clipboard is open while this lives; other programs may hold it a moment, so it is tried a few times.
class OpenedClipboard {
public:
    explicit OpenedClipboard(HWND owner) {
        for (int attempt = 0; attempt < 10 && !(open_ = OpenClipboard(owner) != FALSE); ++attempt) Sleep(5);
    }
    ~OpenedClipboard() {
        if (open_) CloseClipboard();
    }
    OpenedClipboard(const OpenedClipboard&) = delete;
    OpenedClipboard& operator=(const OpenedClipboard&) = delete;
    explicit operator bool() const { return open_; }

private:
    bool open_ = false;
};

bool CopyToClipboard(HWND owner, const std::wstring& text) {
    // The memory belongs to the clipboard once SetClipboardData takes it, and to us until then.
    std::unique_ptr<void, decltype(&GlobalFree)> memory(GlobalAlloc(GMEM_MOVEABLE, (text.size() + 1) * sizeof(wchar_t)),
                                                       &GlobalFree);
    if (!memory) return false;
    auto* bits = static_cast<wchar_t*>(GlobalLock(memory.get()));
    if (!bits) return false;
    std::copy(text.begin(), text.end(), bits);
    bits[text.size()] = 0;
    GlobalUnlock(memory.get());
    OpenedClipboard clipboard(owner);
    if (!clipboard || !EmptyClipboard() || !SetClipboardData(CF_UNICODETEXT, memory.get())) return false;
    memory.release();
    return true;
}

std::optional<std::wstring> ClipboardText(HWND owner) {
    OpenedClipboard clipboard(owner);
    if (!clipboard) return std::nullopt;
    HANDLE data = GetClipboardData(CF_UNICODETEXT);
    if (!data) return std::nullopt;
    const auto* bits = static_cast<const wchar_t*>(GlobalLock(data));
    if (!bits) return std::nullopt;
    // Another program's data: read no further than its block, whether or not it ends in a zero.
    const std::size_t capacity = GlobalSize(data) / sizeof(wchar_t);
    std::wstring text(bits, std::find(bits, bits + capacity, L'\0'));
    GlobalUnlock(data);
    return text;
}

std::wstring KeyName(WPARAM vk) {
    switch (vk) {
        case VK_RETURN: return L"Enter";
        case VK_BACK: return L"Backspace";
        case VK_TAB: return L"Tab";
        case VK_ESCAPE: return L"Escape";
        case VK_DELETE: return L"Delete";
        case VK_LEFT: return L"ArrowLeft";
        case VK_RIGHT: return L"ArrowRight";
        case VK_UP: return L"ArrowUp";
        case VK_DOWN: return L"ArrowDown";
        case VK_HOME: return L"Home";
        case VK_END: return L"End";
        case VK_SPACE: return L" ";
        case VK_SHIFT: return L"Shift";
        case VK_CONTROL: return L"Control";
        case VK_MENU: return L"Alt";
        default: break;
    }
    if ((vk >= '0' && vk <= '9') || (vk >= 'A' && vk <= 'Z')) return std::wstring(1, static_cast<wchar_t>(std::towlower(static_cast<wint_t>(vk))));
    return L"Unidentified";
}

}  // namespace

// A page: its document, the frame that renders it and the script realm that
// runs it. Member order is teardown order reversed: the realm goes first (it
// holds nodes), then the frame, then the document.
struct Page::Impl final : script::ScriptClient, paint::FrameClient {
    Impl(PageHost& h, std::wstring address) : host(h), url(std::move(address)) {}

    PageHost& host;
    std::wstring url;
    dom::RefPtr<dom::Document> document;
    std::unique_ptr<paint::Frame> frame;
    std::unique_ptr<script::ScriptRealm> realm;
    std::shared_ptr<bool> alive = std::make_shared<bool>(true);  // resource loads check it on arrival
    int width = -1, height = -1;
    float zoom = 0;
    bool needsPaint = true;
    dom::RefPtr<dom::Element> pressed;  // where the left button went down
    bool focusRing = false;             // the focus came from the keyboard, so it is drawn
    // The text control being edited: caret and selection anchor in code units of its value,
    // the value it had when it took the focus (for `change`), and whether the caret shows.
    dom::RefPtr<dom::Element> editing;
    std::uint32_t caret = 0, anchor = 0;
    std::wstring valueAtFocus;
    std::wstring editedValue;  // the value as editing left it: another value was set by script
    wchar_t pendingHigh = 0;   // the first half of a character typed as two WM_CHARs
    bool pendingDoubleClick = false;
    bool caretShown = true;
    bool selectingByMouse = false;
    // A drop-down's open list, and the select it belongs to.
    std::unique_ptr<SelectPopup> popup;
    dom::RefPtr<dom::Element> popupOwner;

    // ScriptClient.
    void OnConsoleMessage(wkeMessageLevel level, const std::wstring& message, const std::wstring& sourceUrl,
                          int lineNumber) override {
        host.PageConsole(level, message, sourceUrl, lineNumber);
    }
    void OnAlert(const std::wstring& message) override { host.PageAlert(message); }
    bool OnConfirm(const std::wstring& message) override { return host.PageConfirm(message); }
    bool OnPrompt(const std::wstring& message, const std::wstring& defaultAnswer, std::wstring& answer) override {
        return host.PagePrompt(message, defaultAnswer, answer);
    }
    void OnTitleChanged(const std::wstring& title) override { host.PageTitleChanged(title); }
    void OnNavigate(const std::wstring& target, wkeNavigationType type) override { host.PageNavigate(target, type); }
    void SetTimer(std::uint32_t id, std::uint32_t delayMs) override { host.PageSetTimer(id, delayMs); }
    void KillTimer(std::uint32_t id) override { host.PageKillTimer(id); }
    void OnContentChanged() override { Changed(); }
    platform::RequestService* Requests() override { return &host.PageRequests(); }
    platform::SessionStorage* SessionStore() override { return &host.PageSessionStorage(); }
    void PostTask(std::function<void()> task) override { host.PagePostTask(std::move(task)); }
    bool BoundingClientRect(const dom::Element& element, double& x, double& y, double& w, double& h) override {
        x = y = w = h = 0;
        // Script measures what the view would show at its size now: a view that
        // was never painted (one without a window) or was resized since has
        // its layout made here, as a browser lays out on demand.
        host.PageLayout();
        if (width < 0) return false;
        const auto box = frame->boundingClientRect(element);
        if (!box) return false;
        x = box->x;
        y = box->y;
        w = box->width;
        h = box->height;
        return true;
    }
    bool ScrollMetrics(const dom::Element& element, double (&m)[6]) override {
        for (double& v : m) v = 0;
        if (width < 0) return false;
        const float z = zoom > 0 ? zoom : 1.0f;
        if (&element == document->documentElement()) {
            // The root element's scrolling is the page's.
            m[1] = frame->scrollY() / z;
            m[2] = m[4] = width / z;
            m[3] = frame->contentHeight() / z;
            m[5] = height / z;
            return true;
        }
        const auto metrics = frame->scrollMetrics(element);
        if (!metrics) return false;
        const double values[6] = {metrics->left, metrics->top, metrics->width, metrics->height, metrics->clientWidth,
                                  metrics->clientHeight};
        // Whole pixels, as browsers give the integer properties.
        for (int i = 0; i < 6; ++i) m[i] = std::round(values[i]);
        return true;
    }
    void ScrollElementTo(const dom::Element& element, double left, double top) override {
        if (!std::isfinite(left) || !std::isfinite(top)) return;
        const float z = zoom > 0 ? zoom : 1.0f;
        const auto clampCss = [](double v) { return static_cast<float>(std::clamp(v, -1.0e7, 1.0e7)); };
        if (width < 0) {
            // Not laid out yet (a script of the loading page): the first layout takes the position.
            if (&element != document->documentElement()) frame->keepScrollPosition(element, clampCss(left), clampCss(top));
            return;
        }
        if (&element == document->documentElement()) {
            if (frame->scrollTo(static_cast<int>(std::lround(clampCss(top) * z)))) Changed();
            return;
        }
        if (frame->scrollElementTo(element, clampCss(left), clampCss(top))) Changed();
    }
    std::wstring ComputedValue(const dom::Element& element, const std::wstring& property) override {
        return frame ? frame->computedValue(element, property) : std::wstring();
    }
    std::wstring Cookie() override { return host.PageCookie(url); }
    void SetCookie(const std::wstring& setCookie) override { host.PageSetCookie(url, setCookie); }
    WkeViewHandle View() override { return host.PageView(); }

    // FrameClient: images the layout finds (script-made ones too) load like the parser's.
    void requestImage(const std::wstring& imageUrl) override { RequestImage(imageUrl); }

    void Changed() {
        needsPaint = true;
        host.PageChanged();
    }

    // --- loading: the parser, the scripts it waits for, the load events ---
    //
    // The parser runs as tasks of the view's message loop. A classic script
    // with `src` and neither `async` nor `defer` blocks it until the script has
    // arrived and run; style sheets the parser met before a script hold that
    // script (inline or not) until they are applied. `defer` scripts run in
    // document order once parsing ends, then DOMContentLoaded; `async` ones and
    // those script inserts run as they arrive (`async = false`: in insertion
    // order). The window's load event waits for those, the style sheets and the
    // images.
    enum class Stage { Parsing, Deferred, Interactive, Complete };
    enum class ScriptKind { Blocking, Deferred, Async, Ordered, Inline };
    struct PendingScript {
        dom::RefPtr<dom::Element> element;
        ScriptKind kind = ScriptKind::Inline;
        std::wstring url;  // empty for an inline script
        std::wstring source;
        int line = 1;
        bool ready = false;
        bool failed = false;
    };
    using ScriptPtr = std::shared_ptr<PendingScript>;

    static constexpr std::uint32_t kParseSliceMs = 50;
    static constexpr std::size_t kMaxWrittenChars = std::size_t{1} << 26;
    static constexpr int kMaxScriptNesting = 16;

    std::unique_ptr<html::DocumentParser> parser;
    Stage stage = Stage::Parsing;
    ScriptPtr blocking;               // the parser waits for it
    std::deque<ScriptPtr> deferred;   // after parsing, in document order
    std::deque<ScriptPtr> ordered;    // inserted with async = false, in insertion order
    int asyncPending = 0;             // async scripts on their way
    int sheetsPending = 0;            // style sheets the parser met that are not here yet
    int loadsPending = 0;             // style sheets and images the load event waits for
    std::set<std::wstring> requestedImages;
    std::vector<dom::RefPtr<dom::Element>> startedScripts;  // each script element is prepared once
    std::size_t writtenChars = 0;
    int executing = 0;        // script elements running, one inside another
    int externalRunning = 0;  // of which external ones
    bool toldReady = false, toldLoaded = false;
    bool reopened = false;  // document.open() after parsing: the stream script writes into
    std::wstring readyBeforeOpen;

    html::ParseOptions MakeParseOptions() {
        html::ParseOptions options;
        const auto token = alive;
        options.onScript = [this, token](dom::Element& script) {
            if (*token) PrepareScript(script, true);
        };
        options.onElement = [this, token](dom::Element& element) {
            if (!*token) return;
            if (element.hasTag(L"link")) RequestStyleSheet(element);
            else if (element.hasTag(L"img") && element.hasAttribute(L"src"))
                RequestImage(net::ResolveUrl(url, Attr(element, L"src")));
        };
        return options;
    }

    // One parser step: as far as the parser goes in a slice; the rest is a task of its own.
    void Pump() {
        if (!parser || parser->blocked()) return;
        const auto token = alive;
        if (parser->pump(kParseSliceMs)) {
            ParsingDone();
            return;
        }
        if (!*token || !parser || parser->blocked() || parser->isOpen()) return;
        host.PagePostTask([this, token] {
            if (*token) Pump();
        });
    }

    void ParsingDone() {
        host.PageTitleChanged(document->title());
        if (reopened) {
            // A document script opened and closed: its load events have had their turn.
            reopened = false;
            realm->SetReadyState(readyBeforeOpen);
            Changed();
            return;
        }
        if (stage != Stage::Parsing) return;
        stage = Stage::Deferred;
        realm->SetReadyState(L"interactive");
        RunDeferred();
    }

    void RunDeferred() {
        const auto token = alive;
        while (stage == Stage::Deferred && !deferred.empty() && deferred.front()->ready && sheetsPending == 0) {
            ScriptPtr script = std::move(deferred.front());
            deferred.pop_front();
            Execute(*script);
            if (!*token) return;
        }
        if (stage != Stage::Deferred || !deferred.empty()) return;
        stage = Stage::Interactive;
        realm->DocumentLoaded();
        if (!*token) return;
        if (!std::exchange(toldReady, true)) host.PageDocumentReady();
        Changed();
        MaybeLoaded();
    }

    void MaybeLoaded() {
        if (stage != Stage::Interactive || asyncPending > 0 || !ordered.empty() || loadsPending > 0) return;
        stage = Stage::Complete;
        const auto token = alive;
        realm->SetReadyState(L"complete");
        if (!*token) return;
        realm->WindowLoaded();
        if (!*token) return;
        if (!std::exchange(toldLoaded, true)) host.PageLoaded();
        Changed();
    }

    // Prepares a script element the parser finished or script inserted, as the standard's "prepare the script element".
    void PrepareScript(dom::Element& element, bool parserInserted) {
        if (std::any_of(startedScripts.begin(), startedScripts.end(),
                        [&](const auto& e) { return e.get() == &element; }))
            return;
        const bool hasSrc = element.hasAttribute(L"src");
        // An empty inline script is not started: filling and inserting it again runs it.
        if (!hasSrc && element.textContent().empty()) return;
        if (!element.isConnected()) return;
        std::wstring type = Lower(Attr(element, L"type"));
        if (!element.hasAttribute(L"type") && element.hasAttribute(L"language"))
            type = L"text/" + Lower(Attr(element, L"language"));
        type.erase(0, type.find_first_not_of(L" \t\n\f\r"));
        type.erase(type.find_last_not_of(L" \t\n\f\r") + 1);
        static const wchar_t* const kJavaScriptTypes[] = {
            L"", L"text/javascript", L"application/javascript", L"application/ecmascript", L"text/ecmascript",
            L"application/x-javascript", L"application/x-ecmascript", L"text/x-javascript", L"text/x-ecmascript",
            L"text/jscript", L"text/livescript", L"text/javascript1.0", L"text/javascript1.1", L"text/javascript1.2",
            L"text/javascript1.3", L"text/javascript1.4", L"text/javascript1.5"};
        const bool classic =
            std::any_of(std::begin(kJavaScriptTypes), std::end(kJavaScriptTypes), [&](const wchar_t* t) { return type == t; });
        startedScripts.emplace_back(&element);
        if (type == L"module") {
            // Module scripts (import/export) need module loading through the view, which the realm lacks yet.
            host.PageConsole(WKE_MESSAGE_LEVEL_WARNING,
                             L"module scripts are not supported by this engine; the script was not run", url,
                             parser ? parser->line() : 0);
            return;
        }
        if (!classic) return;  // data blocks and unknown types are not script
        if (element.hasAttribute(L"nomodule")) return;  // for engines without modules; a browser with them skips it

        auto script = std::make_shared<PendingScript>();
        script->element = &element;
        if (!hasSrc) {
            script->source = element.textContent();
            script->ready = true;
            script->url = L"";
            if (parserInserted && parser) {
                const int endLine = parser->line();
                script->line = std::max(1, endLine - static_cast<int>(std::count(script->source.begin(),
                                                                                   script->source.end(), L'\n')));
            }
            if (parserInserted && sheetsPending > 0) {
                // A style sheet before it is still coming: the script (which may measure) waits for it.
                script->kind = ScriptKind::Blocking;
                blocking = script;
                parser->block();
                return;
            }
            Execute(*script);
            return;
        }
        const std::wstring src = Attr(element, L"src");
        if (src.empty()) {
            QueueElementEvent(element, L"error");
            return;
        }
        script->url = net::ResolveUrl(url, src);
        if (parserInserted) {
            if (element.hasAttribute(L"async")) script->kind = ScriptKind::Async;
            else if (element.hasAttribute(L"defer")) script->kind = ScriptKind::Deferred;
            else script->kind = ScriptKind::Blocking;
        } else {
            script->kind = element.hasAttribute(L"async") || !realm->AsyncCleared(element) ? ScriptKind::Async
                                                                                           : ScriptKind::Ordered;
        }
        switch (script->kind) {
            case ScriptKind::Blocking:
                blocking = script;
                if (parser) parser->block();
                break;
            case ScriptKind::Deferred: deferred.push_back(script); break;
            case ScriptKind::Ordered: ordered.push_back(script); break;
            default: ++asyncPending; break;
        }
        Fetch(script);
    }

    void Fetch(const ScriptPtr& script) {
        const auto token = alive;
        host.PageRequest(script->url, [this, token, script](bool ok, std::string bytes, std::wstring type) {
            if (!*token || !realm) return;
            script->ready = true;
            const std::wstring mime = Lower(type.substr(0, type.find(L';')));
            if (!ok) {
                script->failed = true;
                host.PageConsole(WKE_MESSAGE_LEVEL_ERROR, L"could not load the script " + script->url, url, 0);
            } else if (mime.starts_with(L"image/") || mime.starts_with(L"audio/") || mime.starts_with(L"video/") ||
                       mime == L"text/csv") {
                // As browsers refuse them: such a reply is never script.
                script->failed = true;
                host.PageConsole(WKE_MESSAGE_LEVEL_ERROR,
                                 L"refused to run the script " + script->url + L": its type " + mime +
                                     L" is not script",
                                 url, 0);
            } else {
                script->source = net::DecodeDocument(bytes, type).text;
            }
            Arrived(script);
        });
    }

    void Arrived(const ScriptPtr& script) {
        const auto token = alive;
        switch (script->kind) {
            case ScriptKind::Blocking: RunBlocking(); return;
            case ScriptKind::Deferred:
                if (stage == Stage::Deferred) RunDeferred();
                return;
            case ScriptKind::Ordered: RunOrdered(); return;
            case ScriptKind::Async:
                Execute(*script);
                if (!*token) return;
                --asyncPending;
                MaybeLoaded();
                return;
            case ScriptKind::Inline: return;
        }
    }

    // The script the parser waits for, once it is here and no style sheet holds it; then the parser goes on.
    void RunBlocking() {
        if (!blocking || !blocking->ready || sheetsPending > 0 || !parser) return;
        ScriptPtr script = std::move(blocking);
        const auto token = alive;
        parser->unblock();
        parser->runScript([&] { Execute(*script); });
        if (!*token) return;
        Pump();
    }

    void RunOrdered() {
        const auto token = alive;
        while (!ordered.empty() && ordered.front()->ready) {
            ScriptPtr script = std::move(ordered.front());
            ordered.pop_front();
            Execute(*script);
            if (!*token) return;
        }
        MaybeLoaded();
    }

    // Runs one script with document.currentScript set, then `load` (or `error` for one that did not come).
    void Execute(PendingScript& script) {
        dom::Element& element = *script.element;
        const auto token = alive;
        if (script.failed) {
            realm->DispatchEvent(element, L"error", false, false);
            return;
        }
        dom::RefPtr<dom::Element> hold(script.element);
        dom::RefPtr<dom::Element> outer(realm->CurrentScript());  // a script that inserted this one
        realm->SetCurrentScript(&element);
        ++executing;
        const bool external = !script.url.empty();
        if (external) ++externalRunning;
        realm->RunScript(script.source, script.url.empty() ? url : script.url, script.line);
        if (!*token) return;
        if (external) --externalRunning;
        --executing;
        realm->SetCurrentScript(outer.get());
        if (!script.url.empty()) realm->DispatchEvent(element, L"load", false, false);
        if (*token) Changed();
    }

    void QueueElementEvent(dom::Element& element, const wchar_t* type) {
        const auto token = alive;
        dom::RefPtr<dom::Element> hold(&element);
        std::wstring name = type;
        host.PagePostTask([this, token, hold, name] {
            if (*token) realm->DispatchEvent(*hold, name, false, false);
        });
    }

    // Style sheets the page links are fetched like any resource and handed to the frame;
    // those the parser meets hold the scripts after them until they are here.
    void RequestStyleSheet(dom::Element& link) {
        if (Lower(Attr(link, L"rel")).find(L"stylesheet") == std::wstring::npos) return;
        const std::wstring href = Attr(link, L"href");
        if (href.empty()) return;
        const std::wstring sheetUrl = net::ResolveUrl(url, href);
        const bool holdsScripts = stage == Stage::Parsing;
        if (holdsScripts) ++sheetsPending;
        ++loadsPending;
        auto token = alive;
        host.PageRequest(sheetUrl, [this, token, sheetUrl, holdsScripts](bool ok, std::string bytes, std::wstring type) {
            if (!*token) return;
            if (ok) frame->provideStyleSheet(sheetUrl, net::DecodeDocument(bytes, type).text);
            Changed();
            --loadsPending;
            if (holdsScripts && --sheetsPending == 0) {
                RunBlocking();
                if (!*token) return;
                if (stage == Stage::Deferred) RunDeferred();
                if (!*token) return;
            }
            MaybeLoaded();
        });
    }

    void RequestImage(const std::wstring& imageUrl) {
        if (imageUrl.empty() || !requestedImages.insert(imageUrl).second) return;
        const bool holdsLoad = stage != Stage::Complete;
        if (holdsLoad) ++loadsPending;
        auto token = alive;
        host.PageRequest(imageUrl, [this, token, imageUrl, holdsLoad](bool ok, std::string bytes, std::wstring) {
            if (!*token) return;
            std::vector<std::uint8_t> data;
            if (ok) data.assign(bytes.begin(), bytes.end());
            frame->provideImage(imageUrl, data);
            Changed();
            if (holdsLoad) {
                --loadsPending;
                MaybeLoaded();
            }
        });
    }

    // --- script's side of loading ---
    void OnScriptInserted(dom::Element& script) override {
        if (executing >= kMaxScriptNesting) {
            // Scripts that insert scripts that insert scripts: past this depth each runs as a
            // task of its own, so that no chain of them can exhaust the thread's stack.
            const auto token = alive;
            dom::RefPtr<dom::Element> hold(&script);
            host.PagePostTask([this, token, hold] {
                if (*token && hold->isConnected()) PrepareScript(*hold, false);
            });
            return;
        }
        PrepareScript(script, false);
    }

    void OnDocumentWrite(const std::wstring& text) override {
        if (writtenChars + text.size() > kMaxWrittenChars) {
            host.PageConsole(WKE_MESSAGE_LEVEL_ERROR, L"document.write: too much text written; the rest was dropped",
                             url, 0);
            return;
        }
        if (parser && parser->hasInsertionPoint()) {
            writtenChars += text.size();
            parser->write(text);
            return;
        }
        if ((parser && !parser->finished()) || (externalRunning > 0 && !(parser && parser->isOpen()))) {
            // A script the parser did not run (async, defer, a timer during parsing) may not write into
            // the page, nor wipe it out by an implied document.open(), as browsers refuse it.
            host.PageConsole(WKE_MESSAGE_LEVEL_WARNING,
                             L"document.write from a script the parser did not run was ignored", url, 0);
            return;
        }
        // After parsing a write replaces the document, as document.open() would.
        OpenDocument();
        writtenChars += text.size();
        parser->write(text);
    }

    void OnDocumentOpen() override {
        if (parser && !parser->finished()) return;  // ignored while the page is being parsed
        OpenDocument();
    }

    void OnDocumentClose() override {
        if (!parser || !parser->isOpen()) return;
        parser->close();
        Pump();
    }

    void OpenDocument() {
        document->removeAllChildren();
        frame->setDocument(document);
        parser = std::make_unique<html::DocumentParser>(*document, L"", MakeParseOptions(), true);
        if (!reopened) readyBeforeOpen = stage == Stage::Complete ? L"complete" : L"interactive";
        reopened = true;
        realm->SetReadyState(L"loading");
        Changed();
    }

    dom::Element* HitTest(int x, int y) { return frame->hitTest(x, y); }

    script::MouseEventInit MouseInit(const MouseInput& in) const {
        script::MouseEventInit init;
        init.clientX = static_cast<int>(in.x / zoom);
        init.clientY = static_cast<int>(in.y / zoom);
        init.button = in.message == WM_RBUTTONDOWN || in.message == WM_RBUTTONUP     ? 2
                      : in.message == WM_MBUTTONDOWN || in.message == WM_MBUTTONUP ? 1
                                                                                     : 0;
        init.buttons = ((in.flags & MK_LBUTTON) ? 1 : 0) | ((in.flags & MK_RBUTTON) ? 2 : 0) |
                       ((in.flags & MK_MBUTTON) ? 4 : 0);
        init.ctrlKey = (in.flags & MK_CONTROL) != 0;
        init.shiftKey = (in.flags & MK_SHIFT) != 0;
        init.altKey = GetKeyState(VK_MENU) < 0;
        return init;
    }

    void Hover(dom::Element* target, const MouseInput& in) {
        dom::RefPtr<dom::Element> old(document->hovered());
        if (old.get() == target) return;
        document->setHovered(target);
        Changed();
        script::MouseEventInit init = MouseInit(in);
        if (old && old->isConnected()) {
            init.relatedTarget = target;
            realm->DispatchMouseEvent(*old, L"mouseout", init);
        }
        if (target && target->isConnected()) {
            init.relatedTarget = old.get();
            realm->DispatchMouseEvent(*target, L"mouseover", init);
        }
    }

    void Focus(dom::Element* target) {
        dom::RefPtr<dom::Element> old(document->focused());
        if (old.get() == target) return;
        ClosePopup();
        if (old && old->isConnected()) {
            // `change` only when the text differs from what it was when the control took the focus.
            if (IsTextControl(*old) && old == editing && InputValue(*old) != valueAtFocus)
                realm->DispatchEvent(*old, L"change", true, false);
            realm->DispatchEvent(*old, L"blur", false, false);
        }
        document->setFocused(target);
        if (target) realm->DispatchEvent(*target, L"focus", false, false);
        SyncEditing();
        Changed();
    }

    // Follows the focus (which script may move too): a text control that takes it is edited
    // with the caret at its end; the caret and selection stay inside the value as it changes.
    void SyncEditing() {
        dom::Element* focused = document->focused();
        if (focused && !(IsTextControl(*focused) && focused->isConnected())) focused = nullptr;
        if (focused != editing.get()) {
            editing = focused;
            if (focused) {
                valueAtFocus = editedValue = InputValue(*focused);
                caret = anchor = static_cast<std::uint32_t>(valueAtFocus.size());
            }
            pendingHigh = 0;
            selectingByMouse = false;
            caretShown = true;
            host.PageCaretBlink(focused != nullptr);
        }
        paint::EditState state;
        if (editing) {
            const std::wstring value = InputValue(*editing);
            const auto size = static_cast<std::uint32_t>(value.size());
            // A value set by script puts the caret at its end, as in a browser.
            if (value != editedValue) {
                editedValue = value;
                caret = anchor = size;
            }
            caret = std::min(caret, size);
            anchor = std::min(anchor, size);
            state = {editing.get(), std::min(caret, anchor), std::max(caret, anchor), caret, caretShown};
        }
        frame->setEditState(state);
    }

    // After the caret moved or the text changed: the caret shows at once and blinks from now.
    void CaretMoved() {
        caretShown = true;
        host.PageCaretBlink(true);
        SyncEditing();
        Changed();
    }

    // Sequential focus order: positive tabindex values first, ascending, then the
    // rest in document order; elements without a box (display: none) are skipped.
    std::vector<dom::Element*> TabOrder() {
        std::vector<std::pair<long, dom::Element*>> stops;
        dom::Element* root = document->documentElement();
        for (dom::Node* n = root; n; n = n->nextInTree(root)) {
            dom::Element* e = dom::asElement(n);
            if (!e || !IsTabStop(*e)) continue;
            const auto box = frame->boundingClientRect(*e);
            if (!box || (box->width <= 0 && box->height <= 0)) continue;
            const long index = TabIndex(*e).value_or(0);
            stops.emplace_back(index > 0 ? index : LONG_MAX, e);
        }
        std::stable_sort(stops.begin(), stops.end(), [](auto& a, auto& b) { return a.first < b.first; });
        std::vector<dom::Element*> order;
        for (auto& stop : stops) order.push_back(stop.second);
        return order;
    }

    // Tab and Shift+Tab: the next or previous stop, round from the last to the first.
    bool MoveFocus(bool backward) {
        const std::vector<dom::Element*> order = TabOrder();
        if (order.empty()) return false;
        const auto at = std::find(order.begin(), order.end(), document->focused());
        dom::Element* next = nullptr;
        if (at == order.end())
            next = backward ? order.back() : order.front();
        else if (backward)
            next = at == order.begin() ? order.back() : *(at - 1);
        else
            next = at + 1 == order.end() ? order.front() : *(at + 1);
        dom::RefPtr<dom::Element> hold(next);
        focusRing = true;
        Focus(next);
        if (next->isConnected()) ScrollIntoView(*next);
        Changed();
        return true;
    }

    void ScrollIntoView(const dom::Element& e) {
        const auto box = frame->boundingClientRect(e);
        if (!box || height <= 0) return;
        const float z = zoom > 0 ? zoom : 1.0f;
        const int top = static_cast<int>(box->y * z), bottom = static_cast<int>((box->y + box->height) * z);
        if (top < 0)
            frame->scrollBy(top - kFocusRingMargin);
        else if (bottom > height)
            frame->scrollBy(std::min(top, bottom - height) + kFocusRingMargin);
    }

    // A click from the keyboard: the same events and default action as one from the pointer.
    void ClickFromKeyboard(dom::Element& target) {
        const auto alive = this->alive;
        dom::RefPtr<dom::Element> hold(&target);
        if (realm->DispatchMouseEvent(target, L"click", script::MouseEventInit{}) && *alive && target.isConnected())
            DefaultClick(target);
        if (*alive) Changed();
    }

    // Two device pixels around the focused element's box, in the colour browsers use for it.
    void PaintFocusRing(HDC dc) {
        dom::Element* focused = document->focused();
        if (!focusRing || !focused) return;
        const auto box = frame->boundingClientRect(*focused);
        if (!box) return;
        const float z = zoom > 0 ? zoom : 1.0f;
        RECT ring{static_cast<LONG>(box->x * z) - kFocusRingMargin, static_cast<LONG>(box->y * z) - kFocusRingMargin,
                  static_cast<LONG>((box->x + box->width) * z) + kFocusRingMargin,
                  static_cast<LONG>((box->y + box->height) * z) + kFocusRingMargin};
        HBRUSH brush = CreateSolidBrush(RGB(0x00, 0x5F, 0xCC));
        for (int i = 0; i < kFocusRingMargin; ++i) {
            FrameRect(dc, &ring, brush);
            InflateRect(&ring, -1, -1);
        }
        DeleteObject(brush);
    }

    static constexpr int kFocusRingMargin = 2;

    std::wstring InputValue(dom::Element& e) {
        if (e.hasTag(L"textarea")) return e.textContent();
        return Attr(e, L"value");
    }

    void SetInputValue(dom::Element& e, const std::wstring& value) {
        if (e.hasTag(L"textarea"))
            e.setTextContent(value);
        else
            e.setAttribute(L"value", value);
        if (&e == editing.get()) editedValue = value;
        realm->DispatchEvent(e, L"input", true, false);
        Changed();
    }

    std::uint32_t SelectionStart() const { return std::min(caret, anchor); }
    std::uint32_t SelectionEnd() const { return std::max(caret, anchor); }

    // Typing, pasting and deleting: the selection (or nothing) gives way to `text`.
    void ReplaceSelection(dom::Element& e, std::wstring text) {
        std::wstring value = InputValue(e);
        const std::uint32_t start = std::min<std::uint32_t>(SelectionStart(), static_cast<std::uint32_t>(value.size()));
        const std::uint32_t end = std::min<std::uint32_t>(SelectionEnd(), static_cast<std::uint32_t>(value.size()));
        if (start == end && text.empty()) return;
        value.replace(start, end - start, text);
        caret = anchor = start + static_cast<std::uint32_t>(text.size());
        SetInputValue(e, value);
        CaretMoved();
    }

    void SelectWordAt(std::uint32_t at) {
        const std::wstring value = InputValue(*editing);
        at = std::min<std::uint32_t>(at, static_cast<std::uint32_t>(value.size()));
        std::uint32_t from = at, to = at;
        const bool word = (at < value.size() && IsWordChar(value[at])) || (at > 0 && IsWordChar(value[at - 1]));
        const auto same = [&](wchar_t c) { return word ? IsWordChar(c) : (!IsWordChar(c) && c != L'\n'); };
        while (from > 0 && same(value[from - 1])) --from;
        while (to < value.size() && same(value[to])) ++to;
        anchor = from;
        caret = to;
        CaretMoved();
    }

    // Moves the caret; with Shift the selection's far end follows it, without it the selection goes.
    void MoveCaret(std::uint32_t to, bool extend) {
        caret = to;
        if (!extend) anchor = to;
        CaretMoved();
    }

    // Keys a text control takes after its keydown listeners let them through. True when used.
    bool EditKey(dom::Element& e, WPARAM key, bool ctrl, bool shift) {
        const std::wstring value = InputValue(e);
        const auto size = static_cast<std::uint32_t>(value.size());
        const bool password = Lower(Attr(e, L"type")) == L"password";
        const bool selection = SelectionStart() != SelectionEnd();
        const ControlLine line = LineAround(value, caret, e.hasTag(L"textarea"));
        switch (key) {
            case VK_LEFT:
                if (!shift && selection) return MoveCaret(SelectionStart(), false), true;
                return MoveCaret(ctrl ? PreviousWord(value, caret) : PreviousBoundary(value, caret), shift), true;
            case VK_RIGHT:
                if (!shift && selection) return MoveCaret(SelectionEnd(), false), true;
                return MoveCaret(ctrl ? NextWord(value, caret) : NextBoundary(value, caret), shift), true;
            case VK_HOME: return MoveCaret(ctrl ? 0 : line.start, shift), true;
            case VK_END: return MoveCaret(ctrl ? size : line.end, shift), true;
            case VK_UP:
            case VK_DOWN:
                // A text area's lines; a single line goes to its start or end, as browsers do.
                if (!e.hasTag(L"textarea")) return MoveCaret(key == VK_UP ? 0 : size, shift), true;
                if (key == VK_UP)
                    return MoveCaret(line.start == 0 ? 0 : std::min(LineAround(value, line.start - 1, true).start + (caret - line.start), line.start - 1), shift), true;
                if (line.end >= size) return MoveCaret(size, shift), true;
                {
                    const ControlLine next = LineAround(value, line.end + 1, true);
                    return MoveCaret(std::min(next.start + (caret - line.start), next.end), shift), true;
                }
            case VK_DELETE:
                if (!selection) anchor = ctrl ? NextWord(value, caret) : NextBoundary(value, caret);
                ReplaceSelection(e, L"");
                return true;
            case 'A':
                if (!ctrl) return false;
                anchor = 0;
                caret = size;
                CaretMoved();
                return true;
            case 'C':
            case 'X':
                if (!ctrl) return false;
                // A password is never copied out of its field, as in a browser.
                if (!selection || password) return true;
                if (CopyToClipboard(host.PageWindow(), value.substr(SelectionStart(), SelectionEnd() - SelectionStart())) &&
                    key == 'X')
                    ReplaceSelection(e, L"");
                return true;
            case 'V':
                if (!ctrl) return false;
                if (auto text = ClipboardText(host.PageWindow())) ReplaceSelection(e, Pasteable(*text, e.hasTag(L"textarea")));
                return true;
            default:
                return false;
        }
    }

    struct ControlLine {
        std::uint32_t start, end;
    };
    // The line of a text area around a position (a single-line control is one line).
    static ControlLine LineAround(const std::wstring& value, std::uint32_t at, bool multiline) {
        const auto size = static_cast<std::uint32_t>(value.size());
        if (!multiline) return {0, size};
        at = std::min(at, size);
        const std::size_t before = at == 0 ? std::wstring::npos : value.rfind(L'\n', at - 1);
        const std::size_t after = value.find(L'\n', at);
        return {before == std::wstring::npos ? 0 : static_cast<std::uint32_t>(before + 1),
                after == std::wstring::npos ? size : static_cast<std::uint32_t>(after)};
    }

    // Pasted text as a control takes it: one line for an input, line feeds for a text area, no zeros.
    static std::wstring Pasteable(const std::wstring& text, bool multiline) {
        std::wstring out;
        for (std::size_t i = 0; i < text.size(); ++i) {
            const wchar_t c = text[i];
            if (c == L'\r') {
                if (multiline) out.push_back(L'\n');
                if (i + 1 < text.size() && text[i + 1] == L'\n') ++i;
            } else if (c == L'\n') {
                if (multiline) out.push_back(L'\n');
            } else if (c != 0) {
                out.push_back(c);
            }
        }
        return out;
    }

    // ---- drop-downs

    static std::vector<dom::Element*> OptionsOf(dom::Element& select) {
        std::vector<dom::Element*> options;
        for (dom::Node* n = select.firstChild(); n; n = n->nextInTree(&select))
            if (dom::Element* o = dom::asElement(n); o && o->hasTag(L"option")) options.push_back(o);
        return options;
    }

    static int SelectedIndex(dom::Element& select) {
        const auto options = OptionsOf(select);
        for (std::size_t i = 0; i < options.size(); ++i)
            if (options[i]->hasAttribute(L"selected")) return static_cast<int>(i);
        return options.empty() ? -1 : 0;
    }

    static std::wstring OptionText(dom::Element& option) {
        // Spaces collapsed and trimmed, as the option shows.
        std::wstring out;
        for (wchar_t c : option.textContent()) {
            const bool space = c == L' ' || c == L'\t' || c == L'\n' || c == L'\r' || c == L'\f';
            if (space) {
                if (!out.empty() && out.back() != L' ') out.push_back(L' ');
            } else {
                out.push_back(c);
            }
        }
        if (!out.empty() && out.back() == L' ') out.pop_back();
        return out;
    }

    // Makes option `index` the selected one; `input` and `change` when that is a change.
    void ChooseOption(dom::Element& select, int index) {
        const auto options = OptionsOf(select);
        if (index < 0 || index >= static_cast<int>(options.size()) || index == SelectedIndex(select)) return;
        if (options[static_cast<std::size_t>(index)]->hasAttribute(L"disabled")) return;
        for (std::size_t i = 0; i < options.size(); ++i) {
            if (static_cast<int>(i) == index)
                options[i]->setAttribute(L"selected", L"");
            else if (options[i]->hasAttribute(L"selected"))
                options[i]->removeAttribute(L"selected");
        }
        dom::RefPtr<dom::Element> hold(&select);
        const auto token = alive;
        realm->DispatchEvent(select, L"input", true, false);
        if (*token) realm->DispatchEvent(select, L"change", true, false);
        if (*token) Changed();
    }

    // The next enabled option from the selected one, `step` at a time (for a closed drop-down's arrows).
    static int StepOption(dom::Element& select, int step) {
        const auto options = OptionsOf(select);
        int index = SelectedIndex(select), found = index;
        for (int i = index + step; i >= 0 && i < static_cast<int>(options.size()); i += step)
            if (!options[static_cast<std::size_t>(i)]->hasAttribute(L"disabled")) {
                found = i;
                break;
            }
        return found;
    }

    void OpenPopup(dom::Element& select) {
        ClosePopup();
        HWND window = host.PageWindow();
        if (!window || !IsWindowVisible(window)) return;
        const auto box = frame->boundingClientRect(select);
        if (!box) return;
        const float z = zoom > 0 ? zoom : 1.0f;
        POINT topLeft{static_cast<LONG>(box->x * z), static_cast<LONG>(box->y * z)};
        POINT bottomRight{static_cast<LONG>((box->x + box->width) * z), static_cast<LONG>((box->y + box->height) * z)};
        ClientToScreen(window, &topLeft);
        ClientToScreen(window, &bottomRight);
        std::vector<SelectPopup::Option> items;
        for (dom::Element* o : OptionsOf(select)) items.push_back({OptionText(*o), o->hasAttribute(L"disabled")});
        if (items.empty()) return;
        const RECT anchorRect{topLeft.x, topLeft.y, bottomRight.x, bottomRight.y};
        popupOwner = &select;
        popup = std::make_unique<SelectPopup>(GetAncestor(window, GA_ROOT), anchorRect, std::move(items),
                                              SelectedIndex(select), static_cast<int>(13.333f * z + 0.5f),
                                              [this](int index) { PopupChosen(index); });
    }

    void ClosePopup() {
        popup.reset();
        popupOwner = nullptr;
    }

    // An option chosen in the open list (click or Enter): the list closes first, then the events run.
    void PopupChosen(int index) {
        dom::RefPtr<dom::Element> select = std::move(popupOwner);
        ClosePopup();
        if (select && select->isConnected()) ChooseOption(*select, index);
    }

    // Keys for a focused drop-down; true when used.
    bool SelectKey(dom::Element& select, WPARAM key, bool alt) {
        if (popup && popupOwner == &select) {
            switch (key) {
                case VK_UP: popup->MoveHighlight(-1); return true;
                case VK_DOWN: popup->MoveHighlight(1); return true;
                case VK_PRIOR: case VK_HOME: popup->MoveHighlight(-1000000); return true;
                case VK_NEXT: case VK_END: popup->MoveHighlight(1000000); return true;
                case VK_RETURN: case VK_SPACE: PopupChosen(popup->Highlighted()); return true;
                case VK_ESCAPE: case VK_TAB: ClosePopup(); return key == VK_ESCAPE;
                default: return true;
            }
        }
        switch (key) {
            case VK_UP:
            case VK_DOWN:
                if (alt) {
                    OpenPopup(select);
                    return true;
                }
                ChooseOption(select, StepOption(select, key == VK_UP ? -1 : 1));
                return true;
            case VK_HOME: ChooseOption(select, StepOption(select, -1000000)); return true;
            case VK_END: ChooseOption(select, StepOption(select, 1000000)); return true;
            case VK_F4:
            case VK_SPACE:
            case VK_RETURN:
                OpenPopup(select);
                return true;
            default:
                return false;
        }
    }

    // What a click does when no listener prevented it: follow a link, submit a form, tick a box.
    void DefaultClick(dom::Element& target) {
        if (dom::Element* a = Closest(&target, [](dom::Element& e) { return e.hasTag(L"a") && e.hasAttribute(L"href"); })) {
            const std::wstring href = Attr(*a, L"href");
            if (Lower(href).starts_with(L"javascript:")) {
                realm->Evaluate(href.substr(11));
                Changed();
                return;
            }
            if (!href.starts_with(L"#")) host.PageNavigate(net::ResolveUrl(url, href), WKE_NAVIGATION_TYPE_LINKCLICK);
            return;
        }
        if (target.hasTag(L"input")) {
            const std::wstring type = Lower(Attr(target, L"type"));
            if (type == L"checkbox" || type == L"radio") {
                if (target.hasAttribute(L"disabled")) return;
                if (type == L"checkbox" || !target.hasAttribute(L"checked")) {
                    if (target.hasAttribute(L"checked"))
                        target.removeAttribute(L"checked");
                    else
                        target.setAttribute(L"checked", L"");
                    // A radio button that comes on puts out the others of its group.
                    if (type == L"radio") UncheckGroup(target);
                    const auto token = alive;
                    realm->DispatchEvent(target, L"input", true, false);
                    if (*token) realm->DispatchEvent(target, L"change", true, false);
                    if (*token) Changed();
                }
                return;
            }
        }
        // A click on a label is a click on its control: the one it names with `for`, else the one inside it.
        if (dom::Element* label = Closest(&target, [](dom::Element& e) { return e.hasTag(L"label"); })) {
            dom::Element* control = nullptr;
            if (const std::wstring id = Attr(*label, L"for"); !id.empty())
                control = document->getElementById(id);
            else
                for (dom::Node* n = label->firstChild(); n && !control; n = n->nextInTree(label))
                    if (dom::Element* e = dom::asElement(n);
                        e && (e->hasTag(L"input") || e->hasTag(L"select") || e->hasTag(L"textarea") || e->hasTag(L"button")))
                        control = e;
            if (control && control != &target && !control->isInclusiveAncestorOf(&target)) {
                dom::RefPtr<dom::Element> hold(control);
                const auto token = alive;
                if (IsTextControl(*control) || control->hasTag(L"select")) {
                    Focus(control);
                } else if (realm->DispatchMouseEvent(*control, L"click", script::MouseEventInit{}) && *token) {
                    DefaultClick(*control);
                }
            }
            return;
        }
        const bool submitButton =
            (target.hasTag(L"button") && Lower(Attr(target, L"type")) != L"button" &&
             Lower(Attr(target, L"type")) != L"reset") ||
            (target.hasTag(L"input") && Lower(Attr(target, L"type")) == L"submit");
        if (submitButton) {
            if (dom::Element* form = Closest(&target, [](dom::Element& e) { return e.hasTag(L"form"); }))
                Submit(*form);
        }
    }

    void UncheckGroup(dom::Element& radio) {
        const std::wstring name = Attr(radio, L"name");
        if (name.empty()) return;
        // The group: radio buttons of the same name in the same form (or, outside forms, the document).
        dom::Element* form = Closest(&radio, [](dom::Element& e) { return e.hasTag(L"form"); });
        dom::Node* scope = form ? static_cast<dom::Node*>(form) : static_cast<dom::Node*>(document.get());
        for (dom::Node* n = scope->firstChild(); n; n = n->nextInTree(scope)) {
            dom::Element* e = dom::asElement(n);
            if (!e || e == &radio || !e->hasTag(L"input") || Lower(Attr(*e, L"type")) != L"radio" ||
                Attr(*e, L"name") != name || !e->hasAttribute(L"checked"))
                continue;
            if (Closest(e, [](dom::Element& f) { return f.hasTag(L"form"); }) != form) continue;
            e->removeAttribute(L"checked");
        }
    }

    void Submit(dom::Element& form) {
        if (!realm->DispatchEvent(form, L"submit", true, true)) return;
        // A GET of the form's named fields, which is all the product's pages need.
        std::wstring query;
        for (dom::Node* n = form.firstChild(); n; n = n->nextInTree(&form)) {
            dom::Element* e = dom::asElement(n);
            if (!e || !(e->hasTag(L"input") || e->hasTag(L"textarea") || e->hasTag(L"select"))) continue;
            const std::wstring name = Attr(*e, L"name");
            if (name.empty()) continue;
            if (!query.empty()) query += L"&";
            query += name + L"=" + InputValue(*e);
        }
        const std::wstring action = Attr(form, L"action");
        std::wstring target = net::ResolveUrl(url, action.empty() ? url : action);
        if (const auto q = target.find(L'?'); q != std::wstring::npos) target.resize(q);
        host.PageNavigate(target + L"?" + query, WKE_NAVIGATION_TYPE_FORMSUBMITTE);
    }
};

Page::Page(PageHost& host, std::wstring html, std::wstring url) : impl_(std::make_unique<Impl>(host, std::move(url))) {
    Impl& p = *impl_;
    p.document = dom::Document::create(p.url);
    p.frame = std::make_unique<paint::Frame>(&p);
    p.realm = std::make_unique<script::ScriptRealm>(p, p.document.get(), p.url);
    // Kept until Start(): the parser runs scripts, and script may call back into the view.
    p.document->setUrl(p.url);
    pendingHtml_ = std::move(html);
}

Page::~Page() {
    *impl_->alive = false;
    impl_->ClosePopup();
    impl_->host.PageCaretBlink(false);
    impl_->realm.reset();
}

void Page::Start() {
    Impl& p = *impl_;
    // The frame has the document from the start, so script that measures during parsing gets boxes.
    p.frame->setDocument(p.document);
    p.parser = std::make_unique<html::DocumentParser>(*p.document, pendingHtml_, p.MakeParseOptions());
    pendingHtml_.clear();
    pendingHtml_.shrink_to_fit();
    p.Pump();
}

const std::wstring& Page::Url() const { return impl_->url; }
std::wstring Page::Title() const { return impl_->document->title(); }

void Page::Layout(int width, int height, float zoom) {
    Impl& p = *impl_;
    if (width != p.width || height != p.height) {
        p.width = width;
        p.height = height;
        p.frame->setViewport(width, height);
        p.needsPaint = true;
    }
    if (zoom != p.zoom) {
        p.zoom = zoom;
        p.frame->setZoom(zoom);
        p.needsPaint = true;
    }
    const RECT changed = p.frame->update();
    if (changed.right > changed.left && changed.bottom > changed.top) p.needsPaint = true;
}

int Page::ContentWidth() const { return impl_->width; }
int Page::ContentHeight() const { return impl_->frame->contentHeight(); }

void Page::Paint(HDC dc, const RECT& clip) {
    impl_->SyncEditing();
    impl_->frame->paint(dc, clip);
    impl_->PaintFocusRing(dc);
    impl_->needsPaint = false;
}

bool Page::NeedsPaint() const { return impl_->needsPaint || impl_->document->dirtyFlags() != dom::DirtyNone; }

bool Page::ScrollBy(int dy) {
    if (!impl_->frame->scrollBy(dy)) return false;
    impl_->Changed();
    return true;
}

int Page::ScrollY() const { return impl_->frame->scrollY(); }

bool Page::Mouse(const MouseInput& input) {
    Impl& p = *impl_;
    const auto alive = p.alive;
    dom::RefPtr<dom::Element> target(p.HitTest(input.x, input.y));
    switch (input.message) {
        case WM_MOUSEMOVE:
            // A drag from inside a text control selects its text, wherever the pointer goes.
            if (p.selectingByMouse && p.editing && (input.flags & MK_LBUTTON)) {
                const std::uint32_t at = p.frame->textIndexAt(*p.editing, input.x, input.y);
                if (at != p.caret) p.MoveCaret(at, true);
            }
            p.Hover(target.get(), input);
            if (*alive && target) p.realm->DispatchMouseEvent(*target, L"mousemove", p.MouseInit(input));
            return target.get() != nullptr;
        case WM_LBUTTONDBLCLK:
        case WM_LBUTTONDOWN: {
            // The second press of a double click is a press like the first (a box ticked twice
            // quickly toggles twice); `dblclick` follows its release.
            p.pendingDoubleClick = input.message == WM_LBUTTONDBLCLK;
            const bool reopen = !(p.popup && target && p.popupOwner == target.get());
            p.ClosePopup();
            p.pressed = target;
            p.focusRing = false;  // the pointer shows where it is; no ring, as in browsers
            p.document->setActive(target.get());
            dom::Element* focus = target ? Closest(target.get(), [](dom::Element& e) { return IsFocusable(e); }) : nullptr;
            p.Focus(focus);
            if (!*alive) return true;
            if (focus && focus == p.editing.get()) {
                // The caret goes where the button went down; with Shift the selection stretches to it.
                // A double click selects the word (or the run of spaces) under it.
                const std::uint32_t at = p.frame->textIndexAt(*focus, input.x, input.y);
                p.selectingByMouse = !p.pendingDoubleClick;
                p.MoveCaret(at, (input.flags & MK_SHIFT) != 0);
                if (p.pendingDoubleClick) p.SelectWordAt(at);
            }
            if (target) p.realm->DispatchMouseEvent(*target, L"mousedown", p.MouseInit(input));
            // A drop-down opens as the button goes down (a second press on it closes it again).
            if (*alive && reopen && focus && focus->hasTag(L"select") && !focus->hasAttribute(L"disabled") &&
                p.document->focused() == focus)
                p.OpenPopup(*focus);
            p.Changed();
            return true;
        }
        case WM_LBUTTONUP: {
            p.selectingByMouse = false;
            dom::RefPtr<dom::Element> pressed = std::move(p.pressed);
            p.document->setActive(nullptr);
            p.Changed();
            if (!target) return false;
            p.realm->DispatchMouseEvent(*target, L"mouseup", p.MouseInit(input));
            if (!*alive) return true;
            // A click is a press and release on the same element (or inside it).
            if (pressed && pressed->isConnected() && target->isConnected() && pressed->isInclusiveAncestorOf(target.get())) {
                if (p.realm->DispatchMouseEvent(*target, L"click", p.MouseInit(input)) && *alive)
                    p.DefaultClick(*target);
                if (*alive && std::exchange(p.pendingDoubleClick, false) && target->isConnected())
                    p.realm->DispatchMouseEvent(*target, L"dblclick", p.MouseInit(input));
            }
            return true;
        }
        case WM_RBUTTONDOWN:
        case WM_RBUTTONUP:
        case WM_MBUTTONDOWN:
        case WM_MBUTTONUP:
            if (target)
                p.realm->DispatchMouseEvent(*target,
                                            input.message == WM_RBUTTONDOWN || input.message == WM_MBUTTONDOWN
                                                ? L"mousedown"
                                                : L"mouseup",
                                            p.MouseInit(input));
            return target.get() != nullptr;

        default:
            return false;
    }
}

bool Page::Key(UINT message, WPARAM key, LPARAM) {
    Impl& p = *impl_;
    const auto alive = p.alive;
    dom::Element* focused = p.document->focused();
    dom::Element* target = focused ? focused : p.document->body();
    if (!target) return false;
    dom::RefPtr<dom::Element> hold(target);
    script::KeyEventInit init;
    init.ctrlKey = GetKeyState(VK_CONTROL) < 0;
    init.shiftKey = GetKeyState(VK_SHIFT) < 0;
    init.altKey = GetKeyState(VK_MENU) < 0;
    if (message == WM_KEYDOWN || message == WM_KEYUP) {
        init.keyCode = static_cast<int>(key);
        init.key = KeyName(key);
        const bool go = p.realm->DispatchKeyEvent(*target, message == WM_KEYUP ? L"keyup" : L"keydown", init);
        if (!*alive) return true;
        if (!go) return true;
        // Focus moves and keyboard clicks.
        if (message == WM_KEYDOWN && key == VK_TAB && !init.ctrlKey && !init.altKey) return p.MoveFocus(init.shiftKey);
        if (focused && focused->isConnected() && ActivatesOn(*focused, key)) {
            if ((key == VK_RETURN) == (message == WM_KEYDOWN)) p.ClickFromKeyboard(*focused);
            return true;  // and Space on a button does not scroll the page
        }
        if (message == WM_KEYUP || !focused || !focused->isConnected()) return false;
        p.SyncEditing();
        if (focused->hasTag(L"select")) return p.SelectKey(*focused, key, init.altKey);
        if (focused != p.editing.get()) return false;
        if (key == VK_RETURN) {
            if (focused->hasTag(L"input")) {
                // Enter commits the text: `change` when it differs from what was committed last.
                const std::wstring value = p.InputValue(*focused);
                if (value != p.valueAtFocus) {
                    p.valueAtFocus = value;
                    p.realm->DispatchEvent(*focused, L"change", true, false);
                    if (!*alive) return true;
                }
                if (dom::Element* form = Closest(focused, [](dom::Element& e) { return e.hasTag(L"form"); }))
                    p.Submit(*form);
            }
            return true;
        }
        p.EditKey(*focused, key, init.ctrlKey, init.shiftKey);
        // The keys a text control gets are its own (none scrolls the page behind it); Tab moves on.
        return key != VK_TAB;
    }
    if (message == WM_CHAR) {
        if (!focused || !IsTextControl(*focused)) return false;
        p.SyncEditing();
        if (focused != p.editing.get()) return false;
        const wchar_t c = static_cast<wchar_t>(key);
        if (c == L'\b') {
            // Backspace: the selection, else the character before the caret (both halves of a pair).
            if (p.SelectionStart() == p.SelectionEnd()) p.anchor = PreviousBoundary(p.InputValue(*focused), p.caret);
            p.ReplaceSelection(*focused, L"");
            return true;
        }
        if (c == L'\r') {
            if (focused->hasTag(L"textarea")) p.ReplaceSelection(*focused, L"\n");
            return true;
        }
        // A character outside the basic plane comes as two WM_CHARs; it goes in whole, with one `input`.
        if (IsHighSurrogate(c)) {
            p.pendingHigh = c;
            return true;
        }
        const wchar_t high = std::exchange(p.pendingHigh, L'\0');
        if (IsLowSurrogate(c)) {
            if (high) p.ReplaceSelection(*focused, std::wstring{high, c});
            return true;  // half a character alone is no text
        }
        if (c < 0x20 || c == 0x7F) return false;
        p.ReplaceSelection(*focused, std::wstring(1, c));
        return true;
    }
    return false;
}

void Page::Focus(bool focused) {
    if (!focused) impl_->Focus(nullptr);
}

void Page::BlinkCaret() {
    Impl& p = *impl_;
    if (!p.editing) {
        p.host.PageCaretBlink(false);
        return;
    }
    p.caretShown = !p.caretShown;
    p.SyncEditing();
    p.Changed();
}

bool Page::Wheel(int x, int y, int dy) {
    Impl& p = *impl_;
    if (p.popup) p.ClosePopup();
    const float z = p.zoom > 0 ? p.zoom : 1.0f;
    for (dom::Element* e = p.HitTest(x, y); e; e = e->parentElement()) {
        const auto m = p.frame->scrollMetrics(*e);
        if (!m || !m->userScrollable) continue;
        if (p.frame->scrollElementTo(*e, m->left, m->top + static_cast<float>(dy) / z)) {
            dom::RefPtr<dom::Element> hold(e);
            p.realm->DispatchEvent(*e, L"scroll", false, false);
            p.Changed();
            return true;
        }
    }
    return ScrollBy(dy);
}

RECT Page::CaretRect() const {
    Impl& p = *impl_;
    p.SyncEditing();
    if (!p.editing) return RECT{};
    return p.frame->caretRect(*p.editing, p.caret).value_or(RECT{});
}

jsValue Page::Evaluate(const std::wstring& script) {
    const jsValue v = impl_->realm->Evaluate(script);
    impl_->Changed();
    return v;
}

JScriptHandle Page::ExecState() { return impl_->realm->ExecState(); }

void Page::FireTimer(std::uint32_t id) { impl_->realm->FireTimer(id); }

}  // namespace pellium::view
