/*
 * Keeps one page view: its document, viewport size, zoom, scroll position, loaded images and
 * sheets, computed styles, layout tree and display list. Query methods call ensureLayout first,
 * which reruns style, layout and display-list building after any setter flagged needsLayout or the
 * document's mutation count moved. relayout compares the old and new display lists and accumulates
 * a damage rectangle in device pixels; update hands that rectangle out and clears it, and paint
 * fills the dirty area with the canvas colour and then replays the list through GDI. Layout asks
 * the client for missing images and sheets; provideImage and provideStyleSheet store the results
 * and flag another layout. Device pixels are CSS px times zoom, with the vertical scroll
 * subtracted except for fixed items.
 */
#include "engine/paint/Frame.h"

#include "engine/paint/DisplayList.h"
#include "engine/css/Style.h"
#include "engine/css/StyleSheet.h"
#include "engine/paint/Gdi.h"
#include "engine/paint/Vector.h"
#include "engine/support/Url.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <unordered_map>
#include <unordered_set>

namespace pellium::paint {


class FrameImpl {
public:
    explicit FrameImpl(FrameClient* client) : client(client) {}

    // May be null; every request to the client checks it first.
    FrameClient* client;  // not owned
    dom::RefPtr<dom::Document> document;
    int width = 0, height = 0;
    float zoom = 1;
    int scrollY = 0;  // device px

    GdiFonts fonts;
    // Having an entry means the image has arrived; request never asks for such a URL again.
    std::unordered_map<std::wstring, std::unique_ptr<DecodedImage>> images;  // null: failed to load or decode
    // Each image or sheet URL is asked for at most once. These sets are never cleared, not even by
    // setDocument.
    std::unordered_set<std::wstring> requested, requestedSheets;
    std::unique_ptr<css::DocumentStyle> styles;
    std::unordered_map<std::wstring, std::shared_ptr<const css::StyleSheet>> sheets;  // linked sheets by URL
    std::unique_ptr<layout::LayoutTree> tree;
    DisplayList list;
    std::unordered_map<const dom::Node*, std::pair<float, float>> scrolled;  // element -> left, top (CSS px)
    EditState edit;
    // Inline <svg> pictures as last drawn, by element: kept while the element shows the same
    // thing at the same device size, so scrolling and repaints of other parts cost nothing.
    struct VectorPicture {
        std::wstring signature;
        int width = 0, height = 0;
        float offsetX = 0, offsetY = 0;
        draw::Image image;
    };
    std::unordered_map<const dom::Node*, VectorPicture> vectors;
    bool needsLayout = true;
    std::uint64_t seenMutation = ~0ull;
    // An empty rect means nothing to repaint. addDamage grows it until update takes it.
    RECT damage{};

    float scrollCss() const { return static_cast<float>(scrollY) / zoom; }

    // Empty input is ignored; when the current damage is empty it is replaced rather than unioned.
    void addDamage(const RECT& r) {
        if (r.right <= r.left || r.bottom <= r.top) return;
        if (damage.right <= damage.left || damage.bottom <= damage.top) damage = r;
        else UnionRect(&damage, &damage, &r);
    }
    void damageAll() { addDamage(RECT{0, 0, width, height}); }

    // Floors the left and top and ceils the right and bottom, then widens by one device pixel on
    // each side. Example: x=10.2, width=5, zoom 2 gives left floor(20.4)−1 = 19 and right
    // ceil(30.4)+1 = 32. The clamp to ±1e8 keeps huge layouts within LONG.
    RECT toDevice(const layout::Rect& r, bool fixed) const {
        const double dy = fixed ? 0 : scrollCss();
        auto px = [](double v) { return static_cast<LONG>(std::clamp(v, -1.0e8, 1.0e8)); };
        return {px(std::floor(r.x * zoom)) - 1, px(std::floor((r.y - dy) * zoom)) - 1, px(std::ceil((r.x + r.width) * zoom)) + 1,
                px(std::ceil((r.y + r.height - dy) * zoom)) + 1};
    }

    void request(const std::wstring& url) {
        if (url.empty() || images.count(url) || !requested.insert(url).second) return;
        if (client) client->requestImage(url);
    }

    // The order matters. First the flag is cleared and the mutation count recorded. The old list
    // is kept for the diff at the end. Then styles are computed, layout runs, element scroll
    // positions are restored, the display list is built and svg signatures are added. Image
    // requests and scroll clamping follow. The display list must come after the scroll restore
    // because item positions depend on the scroll offsets.
    void relayout() {
        needsLayout = false;
        if (document) seenMutation = document->mutationCount();
        DisplayList old = std::move(list);
        list.clear();
        tree.reset();
        if (!document) {
            damageAll();
            return;
        }
        css::StyleInputs styleInputs;
        styleInputs.viewport = {static_cast<float>(width) / zoom, static_cast<float>(height) / zoom};
        styleInputs.states = {document->hovered(), document->active(), document->focused()};
        styleInputs.documentUrl = document->url();
        // A sheet not yet provided is requested once, and styles are computed without it.
        // provideStyleSheet later flags a new layout.
        styleInputs.linkedSheet = [this](const dom::Element& link) -> const css::StyleSheet* {
            const std::wstring url = support::ResolveUrl(document->url(), link.getAttribute(L"href"));
            const auto it = sheets.find(url);
            if (it != sheets.end()) return it->second.get();
            if (client && requestedSheets.insert(url).second) client->requestStyleSheet(url);
            return nullptr;
        };
        styles = std::make_unique<css::DocumentStyle>(css::computeStyles(*document, styleInputs));
        layout::LayoutInputs in;
        in.styleOf = [this](const dom::Element& e) { return styles->styleOf(e); };
        in.measurer = &fonts;
        // There are three cases. An unknown URL is requested and has no size yet. A URL that
        // failed to decode stays sizeless. A decoded image reports its pixel size.
        in.imageSize = [this](const std::wstring& url) -> std::optional<std::pair<float, float>> {
            const auto it = images.find(url);
            if (it == images.end()) {
                request(url);
                return std::nullopt;
            }
            if (!it->second) return std::nullopt;
            return std::make_pair(static_cast<float>(it->second->width), static_cast<float>(it->second->height));
        };
        in.resolveUrl = [this](const std::wstring& url) { return support::ResolveUrl(document->url(), url); };
        in.viewportWidth = static_cast<float>(width) / zoom;
        in.viewportHeight = static_cast<float>(height) / zoom;
        tree = layout::buildLayout(*document, in);
        // Scrolled boxes keep their positions; an element without a clipping box forgets its own.
        for (auto it = scrolled.begin(); it != scrolled.end();) {
            const layout::Box* box = tree->boxOf(*it->first);
            if (!box || !box->clipsContent()) {
                it = scrolled.erase(it);
                continue;
            }
            tree->scrollTo(*box, it->second.first, it->second.second);
            // Stores the offsets as layout clamped them, so a stored position beyond the new
            // content shrinks to what fits.
            it->second = {box->scrollLeft, box->scrollTop};
            ++it;
        }
        list = buildDisplayList(*tree);
        signVectors();
        for (const DisplayItem& item : list)
            if (item.kind == DisplayItem::Kind::Image) request(item.text);
        // Clamp the scroll position to the new content.
        const int maxScroll =
            std::max(0, static_cast<int>(std::ceil(std::min(1.0e8, static_cast<double>(tree->contentHeight()) * zoom))) - height);
        if (scrollY > maxScroll) {
            scrollY = maxScroll;
            damageAll();
        }
        // Repaint only what changed: items compared in order; a different shape repaints everything.
        if (old.size() != list.size()) {
            damageAll();
            return;
        }
        for (std::size_t i = 0; i < list.size(); ++i) {
            if (old[i] == list[i]) continue;
            // A changed kind breaks the pairing. A changed clip push or opacity group affects the
            // items that follow it, not only its own bounds.
            if (list[i].kind != old[i].kind || list[i].kind == DisplayItem::Kind::PushClip ||
                list[i].kind == DisplayItem::Kind::BeginOpacity) {
                damageAll();
                return;
            }
            // Both the old and the new bounds are damaged, so the area an item left is repainted
            // as well as the area it now covers.
            addDamage(toDevice(itemBounds(old[i]), old[i].fixed));
            addDamage(toDevice(itemBounds(list[i]), list[i].fixed));
        }
    }

    // What an inline svg shows, as text to compare: its elements, attributes and the style
    // values the renderer reads, so a change inside it (script, :hover) repaints its box.
    std::wstring vectorSignature(const dom::Element& svg) const {
        // Walks the svg's subtree, stopping after 100000 nodes. Text gets a leading quote mark,
        // elements get '<', their name and their attributes, then the colour, opacity, display,
        // visibility, font size and svg properties read from their computed style.
        std::wstring sig;
        std::size_t count = 0;
        for (const dom::Node* n = &svg; n && count < 100000; n = n->nextInTree(&svg), ++count) {
            if (const dom::Text* t = dom::asText(const_cast<dom::Node*>(n))) {
                sig += L'"' + t->data();
                continue;
            }
            const dom::Element* e = dom::asElement(n);
            if (!e) continue;
            sig += L'<' + e->localName();
            for (const dom::Attribute& a : e->attributes()) sig += L' ' + a.name + L'=' + a.value;
            if (const css::ComputedStyle* s = styles ? styles->styleOf(*e) : nullptr) {
                wchar_t buf[64];
                std::swprintf(buf, 64, L"|%02x%02x%02x%02x %g %d %d %g", s->color.r, s->color.g, s->color.b, s->color.a,
                              s->opacity, static_cast<int>(s->display), static_cast<int>(s->visibility), s->fontSize);
                sig += buf;
                for (const auto& [name, value] : s->svgProperties) sig += L';' + name + L':' + value;
            }
        }
        return sig;
    }

    // Writing the signature into item.text makes list equality, and so the damage diff, see
    // changes inside an svg. Kept pictures of svgs no longer in the list are dropped.
    void signVectors() {
        std::unordered_set<const dom::Node*> shown;
        for (DisplayItem& item : list)
            if (item.kind == DisplayItem::Kind::Svg)
                if (const dom::Element* e = dom::asElement(item.node)) {
                    item.text = vectorSignature(*e);
                    shown.insert(e);
                }
        std::erase_if(vectors, [&](const auto& entry) { return !shown.count(entry.first); });
    }

    // Draws an svg item into an image of w by h device pixels whose top-left is at device (left,
    // top). The kept picture is reused when the signature, size and sub-pixel offset (within 0.01)
    // all match. Any other scroll fraction or content change redraws it.
    const draw::Image* vectorPicture(const DisplayItem& item, int left, int top, int w, int h) {
        const dom::Element* e = dom::asElement(item.node);
        if (!e) return nullptr;
        const float dx = item.rect.x * zoom - static_cast<float>(left);
        const float dy = (item.rect.y - (item.fixed ? 0 : scrollCss())) * zoom - static_cast<float>(top);
        // operator[] creates an empty entry on first use. The reference stays valid while other
        // entries are reset below.
        VectorPicture& p = vectors[e];
        if (p.signature == item.text && p.width == w && p.height == h && std::fabs(p.offsetX - dx) < 0.01f &&
            std::fabs(p.offsetY - dy) < 0.01f)
            return &p.image;
        // The kept pictures stay within a budget: past it the others go and are drawn again when shown.
        constexpr long long kMaxKeptPixels = 32LL * 1024 * 1024;
        long long kept = 0;
        for (const auto& [node, picture] : vectors) kept += static_cast<long long>(picture.image.pixels.size());
        // Counts the sum of every kept image's pixels.size(). When that count plus the new area
        // passes the budget, all other pictures are cleared, and they are redrawn when next shown.
        if (kept + static_cast<long long>(w) * h > kMaxKeptPixels)
            for (auto& [node, picture] : vectors)
                if (&picture != &p) picture = VectorPicture{};
        p.signature = item.text;
        p.width = w;
        p.height = h;
        p.offsetX = dx;
        p.offsetY = dy;
        p.image = draw::Image(w, h);
        const svg::Host host = SvgHost(fonts, [this](const dom::Element& el) { return styles ? styles->styleOf(el) : nullptr; });
        // The svg gets its CSS px size as its viewport. The matrix scales CSS px by zoom and then
        // shifts by the device offset into the image.
        svg::Render(*e, item.rect.width, item.rect.height, draw::Matrix::translate(dx, dy) * draw::Matrix::scaling(zoom, zoom),
                    p.image, host);
        return &p.image;
    }

    void ensureLayout() {
        // Besides explicit flags, any document mutation since the last layout triggers a relayout.
        if (needsLayout || (document && document->mutationCount() != seenMutation)) relayout();
    }

    // A text control's geometry: its content box, its text as laid out, and how far an edited single-line text is shifted.
    struct ControlGeometry {
        const layout::Box* box;
        layout::Rect content;
        std::optional<ControlText> text;
        float shift = 0;
    };
    std::optional<ControlGeometry> controlGeometry(const dom::Element& element) {
        ensureLayout();
        const layout::Box* box = tree ? tree->boxOf(element) : nullptr;
        // Only replaced boxes (kind Image) count as controls here.
        if (!box || !box->style || box->kind != layout::BoxKind::Image) return std::nullopt;
        ControlGeometry g{box, box->contentBox(), std::nullopt, 0};
        // What is drawn: the value, or the placeholder while it is empty (the caret then stands at its start).
        const bool placeholder = element.hasTag(L"input") && element.getAttribute(L"value").empty();
        g.text.emplace(fonts, layout::fontOf(*box->style), placeholder ? std::wstring() : box->controlText,
                       element.hasTag(L"textarea"));
        // Only the control being edited is shifted, so its caret stays within the content width.
        if (edit.node == &element) g.shift = g.text->shiftFor(edit.caret, g.content.width);
        return g;
    }

    css::Color canvasColor() const {
        // The root's background, or the body's, covers the whole canvas.
        if (!tree || !tree->root() || !tree->root()->style) return css::kWhite;
        if (!tree->root()->style->backgroundColor.transparent()) return tree->root()->style->backgroundColor;
        if (document && document->body())
            if (const layout::Box* body = tree->boxOf(*document->body()); body && body->style &&
                                                                           !body->style->backgroundColor.transparent())
                return body->style->backgroundColor;
        return css::kWhite;
    }
};

Frame::Frame(FrameClient* client) : impl_(std::make_unique<FrameImpl>(client)) {}
Frame::~Frame() = default;

// Scroll returns to the top and the whole view is damaged. Loaded images and sheets stay cached.
void Frame::setDocument(dom::RefPtr<dom::Document> document) {
    impl_->document = std::move(document);
    impl_->scrollY = 0;
    impl_->needsLayout = true;
    impl_->damageAll();
}

dom::Document* Frame::document() const { return impl_->document.get(); }

// Negative sizes become zero, and an unchanged size does nothing.
void Frame::setViewport(int width, int height) {
    if (width == impl_->width && height == impl_->height) return;
    impl_->width = std::max(0, width);
    impl_->height = std::max(0, height);
    impl_->needsLayout = true;
    impl_->damageAll();
}

void Frame::setZoom(float zoom) {
    // Values outside (0.05, 20) fall back to 1 rather than being clamped: 0 and 25 both give zoom
    // 1.
    const float z = (zoom > 0.05f && zoom < 20.0f) ? zoom : 1.0f;
    if (z == impl_->zoom) return;
    impl_->zoom = z;
    impl_->needsLayout = true;
    impl_->damageAll();
}

float Frame::zoom() const { return impl_->zoom; }

// No damage is added here; the next relayout adds damage for whatever the new sheet changed.
void Frame::provideStyleSheet(const std::wstring& url, std::wstring text) {
    impl_->sheets[url] = css::parseStyleSheet(text, url);
    impl_->needsLayout = true;
}

void Frame::provideImage(const std::wstring& url, const std::vector<std::uint8_t>& bytes) {
    impl_->images[url] = decodeImage(bytes);  // a broken image stays null: drawn as nothing, asked for no more
    impl_->needsLayout = true;
}

// Runs any pending layout, then returns the accumulated damage clipped to the viewport and resets
// it. The result is empty when nothing changed.
RECT Frame::update() {
    impl_->ensureLayout();
    RECT r = impl_->damage;
    RECT client{0, 0, impl_->width, impl_->height};
    IntersectRect(&r, &r, &client);
    impl_->damage = RECT{};
    return r;
}

// The canvas colour is filled first, so parts that no item covers show the root's or body's
// background.
void Frame::paint(HDC dc, const RECT& dirty) {
    impl_->ensureLayout();
    const css::Color bg = impl_->canvasColor();
    HBRUSH brush = CreateSolidBrush(RGB(bg.r, bg.g, bg.b));
    FillRect(dc, &dirty, brush);
    DeleteObject(brush);
    PaintParams params{impl_->zoom, impl_->scrollCss(), dirty, &impl_->edit, {}};
    params.vector = [this](const DisplayItem& item, int left, int top, int w, int h) {
        return impl_->vectorPicture(item, left, top, w, h);
    };
    // Unknown and broken URLs both give null.
    replay(dc, impl_->list, params, impl_->fonts, [this](const std::wstring& url) -> const DecodedImage* {
        const auto it = impl_->images.find(url);
        return it == impl_->images.end() ? nullptr : it->second.get();
    });
}

// The range is 0 to contentHeight minus the viewport height. The return value tells whether the
// position changed, and any change repaints everything.
bool Frame::scrollTo(int y) {
    const int clamped = std::clamp(y, 0, std::max(0, contentHeight() - impl_->height));
    if (clamped == impl_->scrollY) return false;
    impl_->scrollY = clamped;
    impl_->damageAll();
    return true;
}

int Frame::scrollY() const { return impl_->scrollY; }

// Never less than the viewport height. Without a layout tree it is exactly the viewport height.
int Frame::contentHeight() {
    impl_->ensureLayout();
    if (!impl_->tree) return impl_->height;
    // Pages may ask for absurd heights; the scroll range stays within what an int and GDI can take.
    const double height = std::min(1.0e8, static_cast<double>(impl_->tree->contentHeight()) * impl_->zoom);
    return std::max(impl_->height, static_cast<int>(std::ceil(height)));
}

// A box that does not clip reports its padding box as both client and scroll size. userScrollable
// is set only for overflow auto or scroll on either axis.
std::optional<Frame::ScrollMetrics> Frame::scrollMetrics(const dom::Element& element) {
    impl_->ensureLayout();
    const layout::Box* box = impl_->tree ? impl_->tree->boxOf(element) : nullptr;
    if (!box || box->kind == layout::BoxKind::Text) return std::nullopt;
    const layout::Rect pad = box->paddingBox();
    ScrollMetrics m;
    m.clientWidth = pad.width;
    m.clientHeight = pad.height;
    m.width = pad.width;
    m.height = pad.height;
    if (box->clipsContent()) {
        m.left = box->scrollLeft;
        m.top = box->scrollTop;
        m.width = std::max(pad.width, box->scrollWidth);
        m.height = std::max(pad.height, box->scrollHeight);
        auto scrolls = [](css::Overflow o) { return o == css::Overflow::Auto || o == css::Overflow::Scroll; };
        m.userScrollable = scrolls(box->style->overflowX) || scrolls(box->style->overflowY);
    }
    return m;
}

// The new position is recorded in scrolled so a later relayout restores it. No relayout runs: only
// the display list is rebuilt, and only the box's own rect is damaged.
bool Frame::scrollElementTo(const dom::Element& element, float left, float top) {
    impl_->ensureLayout();
    const layout::Box* box = impl_->tree ? impl_->tree->boxOf(element) : nullptr;
    if (!box || !impl_->tree->scrollTo(*box, left, top)) return false;
    impl_->scrolled[&element] = {box->scrollLeft, box->scrollTop};
    // Only the paint order's positions moved: the display list is rebuilt, the box repainted.
    impl_->list = buildDisplayList(*impl_->tree);
    impl_->signVectors();
    impl_->addDamage(impl_->toDevice(box->rect, box->fixed));
    return true;
}

// Takes effect at the next relayout, which applies it only if the element then has a clipping box.
void Frame::keepScrollPosition(const dom::Element& element, float left, float top) {
    impl_->scrolled[&element] = {left, top};
    impl_->needsLayout = true;
}

// Damages the boxes of both the previously edited node and the new one, so an old caret is erased
// and the new one drawn. It uses the current tree without running layout.
void Frame::setEditState(const EditState& state) {
    if (state == impl_->edit) return;
    for (const dom::Node* node : {impl_->edit.node, state.node})
        if (const layout::Box* box = node && impl_->tree ? impl_->tree->boxOf(*node) : nullptr)
            impl_->addDamage(impl_->toDevice(box->rect, box->fixed));
    impl_->edit = state;
}

std::uint32_t Frame::textIndexAt(const dom::Element& element, int x, int y) {
    const auto g = impl_->controlGeometry(element);
    if (!g) return 0;
    const float z = impl_->zoom;
    // Device coordinates become CSS page coordinates: divided by zoom, plus the scroll unless the
    // box is fixed. They are then made relative to the content box and corrected by the edit
    // shift. Non-controls give index 0.
    const float cx = static_cast<float>(x) / z, cy = static_cast<float>(y) / z + (g->box->fixed ? 0 : impl_->scrollCss());
    return g->text->indexAt(cx - g->content.x + g->shift, cy - g->content.y);
}

std::optional<RECT> Frame::caretRect(const dom::Element& element, std::uint32_t index) {
    const auto g = impl_->controlGeometry(element);
    if (!g) return std::nullopt;
    const ControlText::Point p = g->text->position(index);
    // The line's top is the baseline minus the ascent when the box has a baseline, and the content
    // top otherwise.
    const float top = (g->box->baseline ? *g->box->baseline - g->text->ascent() : g->content.y) + p.top;
    const layout::Rect r{g->content.x - g->shift + p.x, top, 1, g->text->lineHeight()};
    const float z = impl_->zoom, dy = g->box->fixed ? 0 : impl_->scrollCss();
    const LONG left = std::lround(r.x * z);
    // The caret is one device pixel wide at any zoom.
    return RECT{left, std::lround((r.y - dy) * z), left + 1, std::lround((r.bottom() - dy) * z)};
}

dom::Element* Frame::hitTest(int x, int y) {
    impl_->ensureLayout();
    if (!impl_->tree) return nullptr;
    const float z = impl_->zoom;
    // The scroll is passed both inside the page y and on its own.
    const layout::Box* box = impl_->tree->hitTest(static_cast<float>(x) / z, static_cast<float>(y) / z + impl_->scrollCss(),
                                                  impl_->scrollCss());
    return box ? const_cast<dom::Element*>(box->element()) : nullptr;
}

std::optional<RectF> Frame::boundingClientRect(const dom::Element& element) {
    impl_->ensureLayout();
    if (!impl_->tree) return std::nullopt;
    const layout::Box* box = impl_->tree->boxOf(element);
    // SVG children have no boxes. The code climbs to the nearest ancestor with one, and that
    // ancestor must itself be an svg element.
    if (!box && element.ns() == dom::Namespace::Svg) {
        // Inside an inline svg: the element's drawn bounds, placed by the svg's content box.
        const dom::Element* root = element.parentElement();
        while (root && root->ns() == dom::Namespace::Svg && !impl_->tree->boxOf(*root)) root = root->parentElement();
        const layout::Box* rootBox = root && root->ns() == dom::Namespace::Svg ? impl_->tree->boxOf(*root) : nullptr;
        if (!rootBox) return std::nullopt;
        const layout::Rect content = rootBox->contentBox();
        const svg::Host host = SvgHost(impl_->fonts, [this](const dom::Element& e) { return impl_->styles ? impl_->styles->styleOf(e) : nullptr; });
        const auto b = svg::ViewportBox(element, content.width, content.height, host);
        // An element with no drawn bounds gets an empty rect, not nullopt.
        if (!b) return RectF{};
        const float dy = rootBox->fixed ? 0 : impl_->scrollCss();
        return RectF{content.x + static_cast<float>((*b)[0]), content.y + static_cast<float>((*b)[1]) - dy,
                     static_cast<float>((*b)[2]), static_cast<float>((*b)[3])};
    }
    if (!box) return std::nullopt;
    const std::optional<layout::Rect> r = layout::boundingBox(*box);
    if (!r) return RectF{};
    const float dy = box->fixed ? 0 : impl_->scrollCss();
    // Client coordinates are page CSS px minus the scroll, except for fixed boxes.
    return RectF{r->x, r->y - dy, r->width, r->height};
}

std::wstring Frame::computedValue(const dom::Element& element, std::wstring_view property) {
    impl_->ensureLayout();
    const css::ComputedStyle* style = impl_->styles ? impl_->styles->styleOf(element) : nullptr;
    // An element without a computed style gives an empty string.
    return style ? css::ComputedValueText(*style, property) : std::wstring();
}

std::wstring Frame::dumpBoxes() {
    impl_->ensureLayout();
    return impl_->tree ? impl_->tree->dump() : std::wstring();
}

std::wstring Frame::dumpDisplayList() {
    impl_->ensureLayout();
    return paint::dumpDisplayList(impl_->list);
}

}  // namespace pellium::paint
