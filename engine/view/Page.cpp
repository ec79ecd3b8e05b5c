#include "engine/view/Page.h"

#include "engine/dom/Node.h"
#include "engine/html/Parser.h"
#include "engine/net/Decode.h"
#include "engine/net/Url.h"
#include "engine/paint/Frame.h"
#include "engine/script/ScriptRealm.h"

#include <algorithm>
#include <cwctype>
#include <memory>

namespace pellium::view {
namespace {

std::wstring Lower(std::wstring s) {
    for (auto& c : s) c = static_cast<wchar_t>(std::towlower(c));
    return s;
}

std::wstring Attr(const dom::Element& e, std::wstring_view name) { return e.getAttribute(name); }

bool IsTextInput(const dom::Element& e) {
    if (e.hasTag(L"textarea")) return true;
    if (!e.hasTag(L"input")) return false;
    const std::wstring type = Lower(Attr(e, L"type"));
    return type.empty() || type == L"text" || type == L"search" || type == L"email" || type == L"url" ||
           type == L"password" || type == L"number" || type == L"tel";
}

bool IsFocusable(const dom::Element& e) {
    return IsTextInput(e) || e.hasTag(L"button") || e.hasTag(L"select") || e.hasTag(L"input") ||
           (e.hasTag(L"a") && e.hasAttribute(L"href")) || e.hasAttribute(L"tabindex");
}

// The nearest element at or above `e` that satisfies `pred`.
template <class Pred>
dom::Element* Closest(dom::Element* e, Pred pred) {
    for (; e; e = e->parentElement())
        if (pred(*e)) return e;
    return nullptr;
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
    std::uint32_t caret = 0;            // caret position in the focused input's value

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
    bool BoundingClientRect(const dom::Element& element, double& x, double& y, double& w, double& h) override {
        x = y = w = h = 0;
        if (width < 0) return false;  // never laid out: no view size yet
        frame->update();
        const auto box = frame->boundingClientRect(element);
        if (!box) return false;
        x = box->x;
        y = box->y;
        w = box->width;
        h = box->height;
        return true;
    }
    std::wstring ComputedValue(const dom::Element& element, const std::wstring& property) override {
        return frame ? frame->computedValue(element, property) : std::wstring();
    }
    std::wstring Cookie() override { return host.PageCookie(url); }
    void SetCookie(const std::wstring& setCookie) override { host.PageSetCookie(url, setCookie); }
    WkeViewHandle View() override { return host.PageView(); }

    // FrameClient.
    void requestImage(const std::wstring& imageUrl) override {
        auto token = alive;
        host.PageRequest(imageUrl, [this, token, imageUrl](bool ok, std::string bytes, std::wstring) {
            if (!*token) return;
            std::vector<std::uint8_t> data;
            if (ok) data.assign(bytes.begin(), bytes.end());
            frame->provideImage(imageUrl, data);
            Changed();
        });
    }

    void Changed() {
        needsPaint = true;
        host.PageChanged();
    }

    // Style sheets the page links are fetched like any resource and handed to the frame.
    void RequestStyleSheets() {
        for (dom::Element* link : document->getElementsByTagName(L"link")) {
            if (Lower(Attr(*link, L"rel")).find(L"stylesheet") == std::wstring::npos) continue;
            const std::wstring href = Attr(*link, L"href");
            if (href.empty()) continue;
            const std::wstring sheetUrl = net::ResolveUrl(url, href);
            auto token = alive;
            host.PageRequest(sheetUrl, [this, token, sheetUrl](bool ok, std::string bytes, std::wstring type) {
                if (!*token || !ok) return;
                frame->provideStyleSheet(sheetUrl, net::DecodeDocument(bytes, type).text);
                Changed();
            });
        }
    }

    void RunScriptElement(dom::Element& script) {
        const std::wstring type = Lower(Attr(script, L"type"));
        if (!type.empty() && type != L"text/javascript" && type != L"application/javascript" &&
            type != L"module")
            return;
        if (script.hasAttribute(L"src")) {
            // External scripts arrive later; they run in the order they come, after the parser.
            const std::wstring src = net::ResolveUrl(url, Attr(script, L"src"));
            auto token = alive;
            host.PageRequest(src, [this, token, src](bool ok, std::string bytes, std::wstring type) {
                if (!*token || !realm) return;
                if (!ok) {
                    host.PageConsole(WKE_MESSAGE_LEVEL_ERROR, L"could not load the script " + src, url, 0);
                    return;
                }
                realm->RunScript(net::DecodeDocument(bytes, type).text, src);
                Changed();
            });
            return;
        }
        realm->RunScript(script.textContent(), url);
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
        if (old && old->isConnected()) {
            if (IsTextInput(*old)) realm->DispatchEvent(*old, L"change", true, false);
            realm->DispatchEvent(*old, L"blur", false, false);
        }
        document->setFocused(target);
        if (target) {
            caret = static_cast<std::uint32_t>(InputValue(*target).size());
            realm->DispatchEvent(*target, L"focus", false, false);
        }
        Changed();
    }

    std::wstring InputValue(dom::Element& e) {
        if (e.hasTag(L"textarea")) return e.textContent();
        return Attr(e, L"value");
    }

    void SetInputValue(dom::Element& e, const std::wstring& value) {
        if (e.hasTag(L"textarea"))
            e.setTextContent(value);
        else
            e.setAttribute(L"value", value);
        realm->DispatchEvent(e, L"input", true, false);
        Changed();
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
                if (type == L"checkbox" || !target.hasAttribute(L"checked")) {
                    if (target.hasAttribute(L"checked"))
                        target.removeAttribute(L"checked");
                    else
                        target.setAttribute(L"checked", L"");
                    realm->DispatchEvent(target, L"input", true, false);
                    realm->DispatchEvent(target, L"change", true, false);
                    Changed();
                }
                return;
            }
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
    impl_->realm.reset();
}

void Page::Start() {
    Impl& p = *impl_;
    const auto alive = p.alive;
    html::ParseOptions options;
    options.onScript = [&p, alive](dom::Element& script) {
        if (*alive) p.RunScriptElement(script);
    };
    html::parseDocument(*p.document, pendingHtml_, options);
    if (!*alive) return;  // a script's notification ended the view, and this page with it
    pendingHtml_.clear();
    pendingHtml_.shrink_to_fit();
    p.frame->setDocument(p.document);
    p.RequestStyleSheets();
    p.host.PageTitleChanged(p.document->title());
    p.realm->DocumentLoaded();
    p.realm->WindowLoaded();
    p.Changed();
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
    impl_->frame->paint(dc, clip);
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
            p.Hover(target.get(), input);
            if (*alive && target) p.realm->DispatchMouseEvent(*target, L"mousemove", p.MouseInit(input));
            return target.get() != nullptr;
        case WM_LBUTTONDOWN: {
            p.pressed = target;
            p.document->setActive(target.get());
            p.Focus(target ? Closest(target.get(), [](dom::Element& e) { return IsFocusable(e); }) : nullptr);
            if (*alive && target) p.realm->DispatchMouseEvent(*target, L"mousedown", p.MouseInit(input));
            p.Changed();
            return true;
        }
        case WM_LBUTTONUP: {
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
        case WM_LBUTTONDBLCLK:
            if (target) p.realm->DispatchMouseEvent(*target, L"dblclick", p.MouseInit(input));
            return target.get() != nullptr;
        default:
            return false;
    }
}

bool Page::Key(UINT message, WPARAM key, LPARAM) {
    Impl& p = *impl_;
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
        const bool go = p.realm->DispatchKeyEvent(*target, message == WM_KEYDOWN ? L"keydown" : L"keyup", init);
        if (!go || message != WM_KEYDOWN || !focused || !IsTextInput(*focused)) return !go || (focused && IsTextInput(*focused));
        std::wstring value = p.InputValue(*focused);
        p.caret = std::min<std::uint32_t>(p.caret, static_cast<std::uint32_t>(value.size()));
        switch (key) {
            case VK_LEFT: if (p.caret > 0) --p.caret; p.Changed(); return true;
            case VK_RIGHT: if (p.caret < value.size()) ++p.caret; p.Changed(); return true;
            case VK_HOME: p.caret = 0; p.Changed(); return true;
            case VK_END: p.caret = static_cast<std::uint32_t>(value.size()); p.Changed(); return true;
            case VK_DELETE:
                if (p.caret < value.size()) {
                    value.erase(p.caret, 1);
                    p.SetInputValue(*focused, value);
                }
                return true;
            case VK_RETURN:
                if (focused->hasTag(L"input")) {
                    p.realm->DispatchEvent(*focused, L"change", true, false);
                    if (dom::Element* form = Closest(focused, [](dom::Element& e) { return e.hasTag(L"form"); }))
                        p.Submit(*form);
                }
                return true;
            default: return true;
        }
    }
    if (message == WM_CHAR) {
        if (!focused || !IsTextInput(*focused)) return false;
        const wchar_t c = static_cast<wchar_t>(key);
        std::wstring value = p.InputValue(*focused);
        p.caret = std::min<std::uint32_t>(p.caret, static_cast<std::uint32_t>(value.size()));
        if (c == L'\b') {
            if (p.caret == 0) return true;
            value.erase(--p.caret, 1);
        } else if (c == L'\r' && focused->hasTag(L"textarea")) {
            value.insert(p.caret++, 1, L'\n');
        } else if (c >= 0x20 && c != 0x7F) {
            value.insert(p.caret++, 1, c);
        } else {
            return false;
        }
        p.SetInputValue(*focused, value);
        return true;
    }
    return false;
}

void Page::Focus(bool focused) {
    if (!focused) impl_->Focus(nullptr);
}

RECT Page::CaretRect() const {
    Impl& p = *impl_;
    dom::Element* focused = p.document->focused();
    if (!focused || !IsTextInput(*focused)) return RECT{};
    const auto box = p.frame->boundingClientRect(*focused);
    if (!box) return RECT{};
    // Past the text before the caret, measured in the default GUI font at the view's zoom.
    const std::wstring before = p.InputValue(*focused).substr(0, p.caret);
    SIZE extent{};
    if (HDC dc = GetDC(nullptr)) {
        HGDIOBJ old = SelectObject(dc, GetStockObject(DEFAULT_GUI_FONT));
        GetTextExtentPoint32W(dc, before.c_str(), static_cast<int>(before.size()), &extent);
        SelectObject(dc, old);
        ReleaseDC(nullptr, dc);
    }
    const float z = p.zoom > 0 ? p.zoom : 1.0f;
    const int x = static_cast<int>((box->x + 4) * z) + extent.cx;
    const int y = static_cast<int>((box->y + 3) * z);
    return RECT{x, y, x + 1, y + static_cast<int>(std::max(box->height - 6, 8.0f) * z)};
}

jsValue Page::Evaluate(const std::wstring& script) {
    const jsValue v = impl_->realm->Evaluate(script);
    impl_->Changed();
    return v;
}

JScriptHandle Page::ExecState() { return impl_->realm->ExecState(); }

void Page::FireTimer(std::uint32_t id) { impl_->realm->FireTimer(id); }

}  // namespace pellium::view
