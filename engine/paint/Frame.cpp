#include "engine/paint/Frame.h"

#include <algorithm>

namespace pellium::paint {

class FrameImpl {
public:
    explicit FrameImpl(FrameClient* client) : client(client) {}

    FrameClient* client;  // not owned
    dom::RefPtr<dom::Document> document;
    int width = 0, height = 0;
    float zoom = 1;
    int scrollY = 0;
    bool needsFullPaint = true;
};

Frame::Frame(FrameClient* client) : impl_(std::make_unique<FrameImpl>(client)) {}
Frame::~Frame() = default;

void Frame::setDocument(dom::RefPtr<dom::Document> document) {
    impl_->document = std::move(document);
    impl_->scrollY = 0;
    impl_->needsFullPaint = true;
}

dom::Document* Frame::document() const { return impl_->document.get(); }

void Frame::setViewport(int width, int height) {
    impl_->width = std::max(0, width);
    impl_->height = std::max(0, height);
    impl_->needsFullPaint = true;
}

void Frame::setZoom(float zoom) {
    impl_->zoom = zoom > 0.05f ? zoom : 1.0f;
    impl_->needsFullPaint = true;
}

float Frame::zoom() const { return impl_->zoom; }

void Frame::provideStyleSheet(const std::wstring&, std::wstring) { impl_->needsFullPaint = true; }
void Frame::provideImage(const std::wstring&, const std::vector<std::uint8_t>&) { impl_->needsFullPaint = true; }

RECT Frame::update() {
    RECT r{};
    const bool docDirty = impl_->document && impl_->document->takeDirtyFlags() != dom::DirtyNone;
    if (impl_->needsFullPaint || docDirty) r = RECT{0, 0, impl_->width, impl_->height};
    impl_->needsFullPaint = false;
    return r;
}

void Frame::paint(HDC dc, const RECT& dirty) {
    update();
    FillRect(dc, &dirty, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
}

bool Frame::scrollTo(int y) {
    const int clamped = std::clamp(y, 0, std::max(0, contentHeight() - impl_->height));
    if (clamped == impl_->scrollY) return false;
    impl_->scrollY = clamped;
    return true;
}

int Frame::scrollY() const { return impl_->scrollY; }
int Frame::contentHeight() { return impl_->height; }
dom::Element* Frame::hitTest(int, int) { return nullptr; }
std::optional<RectF> Frame::boundingClientRect(const dom::Element&) { return std::nullopt; }
std::wstring Frame::dumpBoxes() { return {}; }
std::wstring Frame::dumpDisplayList() { return {}; }

}  // namespace pellium::paint
