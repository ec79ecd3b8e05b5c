// The frame: what the view calls to turn a document into pixels. It runs
// style and layout when the document's mutation marks say so, keeps the
// display list of the last layout, paints any rectangle of it into an HDC,
// scrolls vertically, and answers hit tests and element boxes.
//
// Units: the view speaks device pixels of its client area; the frame lays out
// in CSS pixels and scales by the zoom factor when it paints. Boxes handed to
// script (boundingClientRect) are in CSS pixels relative to the viewport.
//
// Images and linked style sheets: the frame never fetches. When it meets one
// it does not have, it asks its client once per URL (requestImage,
// requestStyleSheet); the host loads it off the UI thread and hands it back on
// that thread with provideImage (empty bytes for a failed load) or
// provideStyleSheet. Images are decoded here, through WIC.
#pragma once

#include "engine/dom/Node.h"
#include "engine/paint/ControlText.h"

#include <windows.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace pellium::paint {

struct RectF {
    float x = 0, y = 0, width = 0, height = 0;
};

class FrameClient {
public:
    virtual ~FrameClient() = default;
    // An absolute URL of an image the page uses; answered later with Frame::provideImage.
    virtual void requestImage(const std::wstring& url) = 0;
    // An absolute URL of a sheet a <link rel=stylesheet> names; answered with Frame::provideStyleSheet.
    virtual void requestStyleSheet(const std::wstring& url) { (void)url; }
};

class FrameImpl;

class Frame {
public:
    explicit Frame(FrameClient* client = nullptr);  // client: not owned, may be null (no images)
    ~Frame();
    Frame(const Frame&) = delete;
    Frame& operator=(const Frame&) = delete;

    // The document to show; resets the scroll position.
    void setDocument(dom::RefPtr<dom::Document> document);
    dom::Document* document() const;

    // The client area in device pixels, and the zoom factor (1 = 100 %).
    void setViewport(int width, int height);
    void setZoom(float zoom);
    float zoom() const;

    // Style sheets the page links, by their URL, as text (the host loads them).
    void provideStyleSheet(const std::wstring& url, std::wstring text);
    // The bytes of an image asked for with requestImage; empty when the load failed.
    void provideImage(const std::wstring& url, const std::vector<std::uint8_t>& bytes);

    // Runs style and layout when anything changed since the last call. Returns the
    // device-pixel area of the client that needs painting (empty when none).
    RECT update();

    // Paints the client area's `dirty` rectangle (device pixels) into `dc`; runs update() first if needed.
    void paint(HDC dc, const RECT& dirty);

    // Vertical scrolling, in device pixels; clamped to the content. True when the position changed.
    bool scrollTo(int y);
    bool scrollBy(int dy) { return scrollTo(scrollY() + dy); }
    int scrollY() const;
    // The height of the laid-out content in device pixels (at least the viewport's).
    int contentHeight();

    // Elements whose overflow is not visible scroll their content (CSS px). The position is
    // kept across layouts while the element has a box, and clamped to its content.
    struct ScrollMetrics {
        float left = 0, top = 0;            // scroll position
        float width = 0, height = 0;        // extent of the content (scrollWidth, scrollHeight)
        float clientWidth = 0, clientHeight = 0;  // the padding box
        bool userScrollable = false;        // overflow auto or scroll: the wheel moves it
    };
    std::optional<ScrollMetrics> scrollMetrics(const dom::Element& element);
    // True when the position changed.
    bool scrollElementTo(const dom::Element& element, float left, float top);
    // A position asked for before the first layout (a page's script while it loads): taken, and clamped, by it.
    void keepScrollPosition(const dom::Element& element, float left, float top);

    // The text control being edited; only its control is repainted when it changes.
    void setEditState(const EditState& state);
    // The character boundary of a text control's value nearest to a client point (device pixels).
    std::uint32_t textIndexAt(const dom::Element& element, int x, int y);
    // The caret of a text control at a character boundary, in device pixels of the client.
    std::optional<RECT> caretRect(const dom::Element& element, std::uint32_t index);

    // The innermost element under a client point (device pixels), or nullptr.
    dom::Element* hitTest(int x, int y);
    // The element's border box in CSS pixels relative to the viewport; nullopt when it has no box.
    std::optional<RectF> boundingClientRect(const dom::Element& element);
    // One computed value of the element as CSS text (getComputedStyle); empty
    // for an element outside the document or a property style does not compute.
    std::wstring computedValue(const dom::Element& element, std::wstring_view property);

    // Text dumps for tests: the box tree as `tag x,y,w,h` lines, and the display list as lines.
    std::wstring dumpBoxes();
    std::wstring dumpDisplayList();

private:
    std::unique_ptr<FrameImpl> impl_;
};

}  // namespace pellium::paint
