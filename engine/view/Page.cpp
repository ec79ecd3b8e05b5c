#include "engine/view/Page.h"

#include <cwctype>

namespace pellium::view {

// The document stages join here as they arrive; until then a page knows its
// text, its address and its title.
struct Page::Impl {
    Impl(PageHost& h, std::wstring text, std::wstring address)
        : host(h), html(std::move(text)), url(std::move(address)) {}
    PageHost& host;
    std::wstring html;
    std::wstring url;
    std::wstring title;
    int width = 0;
    int height = 0;
    float zoom = 1.0f;
    bool needsPaint = true;
};

namespace {

std::wstring FindTitle(const std::wstring& html) {
    std::wstring lower = html;
    for (auto& c : lower) c = static_cast<wchar_t>(std::towlower(c));
    const auto open = lower.find(L"<title");
    if (open == std::wstring::npos) return {};
    const auto start = lower.find(L'>', open);
    if (start == std::wstring::npos) return {};
    const auto end = lower.find(L"</title", start);
    std::wstring title = html.substr(start + 1, end == std::wstring::npos ? std::wstring::npos : end - start - 1);
    // Runs of white space collapse, as the title's text does in a browser.
    std::wstring out;
    for (wchar_t c : title) {
        if (std::iswspace(c)) {
            if (!out.empty() && out.back() != L' ') out.push_back(L' ');
        } else {
            out.push_back(c);
        }
    }
    while (!out.empty() && out.back() == L' ') out.pop_back();
    return out;
}

}  // namespace

Page::Page(PageHost& host, std::wstring html, std::wstring url)
    : impl_(std::make_unique<Impl>(host, std::move(html), std::move(url))) {
    impl_->title = FindTitle(impl_->html);
}

Page::~Page() = default;

void Page::Start() {}

const std::wstring& Page::Url() const { return impl_->url; }
std::wstring Page::Title() const { return impl_->title; }

void Page::Layout(int width, int height, float zoom) {
    if (width == impl_->width && height == impl_->height && zoom == impl_->zoom) return;
    impl_->width = width;
    impl_->height = height;
    impl_->zoom = zoom;
    impl_->needsPaint = true;
}

int Page::ContentWidth() const { return impl_->width; }
int Page::ContentHeight() const { return impl_->height; }

void Page::Paint(HDC dc, const RECT& clip, int) {
    FillRect(dc, &clip, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
    impl_->needsPaint = false;
}

bool Page::NeedsPaint() const { return impl_->needsPaint; }
bool Page::Mouse(const MouseInput&, int) { return false; }
bool Page::Key(UINT, WPARAM, LPARAM) { return false; }
void Page::Focus(bool) {}
RECT Page::CaretRect(int) const { return RECT{}; }
jsValue Page::Evaluate(const std::wstring&) { return 0; }
JScriptHandle Page::ExecState() { return nullptr; }
void Page::FireTimer(std::uint32_t) {}

}  // namespace pellium::view
