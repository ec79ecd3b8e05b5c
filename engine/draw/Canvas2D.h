// The 2D context of a <canvas> over the drawing backend: the state stack,
// transforms, the current path, fills, strokes, clips, compositing, shadows,
// image data and PNG export, as the HTML standard's CanvasRenderingContext2D
// defines them. Script bindings call these; values are already converted
// (colours parsed, strings mapped to the enums) by the binding.
#pragma once

#include "engine/draw/Image.h"
#include "engine/draw/Paint.h"
#include "engine/draw/Path.h"
#include "engine/draw/Raster.h"
#include "engine/draw/Stroke.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace pellium::draw {

// getImageData's result: unpremultiplied RGBA, row by row.
struct ImageData {
    int width = 0, height = 0;
    std::vector<std::uint8_t> data;
};

// A font for canvas text, made by the host from the CSS font the script set: the
// outline of a text at the size (its baseline's start at the origin) and the
// font's box metrics, in px.
struct FontFace {
    std::function<Path(std::wstring_view text, double& advance)> outline;
    double ascent = 0, descent = 0;
};

// measureText's answer (px; the box metrics from the alphabetic baseline).
struct TextMetrics {
    double width = 0;
    double actualBoundingBoxLeft = 0, actualBoundingBoxRight = 0;
    double actualBoundingBoxAscent = 0, actualBoundingBoxDescent = 0;
    double fontBoundingBoxAscent = 0, fontBoundingBoxDescent = 0;
};

enum class TextAlign : std::uint8_t { Start, End, Left, Right, Center };
enum class TextBaseline : std::uint8_t { Alphabetic, Top, Hanging, Middle, Ideographic, Bottom };

// What the standard throws, for the binding to turn into a DOMException of that name.
enum class CanvasError : std::uint8_t { None, IndexSize, Range, InvalidState };

class Canvas2D {
public:
    // A side larger than this, or an area larger than kMaxPixels, gives a canvas of no pixels
    // (drawing on it does nothing), as browsers refuse to allocate one.
    static constexpr int kMaxSide = 32767;
    static constexpr long long kMaxPixels = 16384LL * 16384LL;

    Canvas2D(int width, int height);
    ~Canvas2D();
    Canvas2D(const Canvas2D&) = delete;
    Canvas2D& operator=(const Canvas2D&) = delete;
    // Setting width or height: new cleared pixels and the initial state.
    void resize(int width, int height);
    int width() const { return image_.width; }
    int height() const { return image_.height; }
    const Image& image() const { return image_; }
    // Counts every change of the pixels: the page repaints the canvas when it moved.
    std::uint64_t version() const { return version_; }

    // State.
    void save();
    void restore();  // an empty stack: nothing happens
    void reset();    // everything back to the start, pixels cleared

    // Transforms (non-finite arguments are ignored).
    void translate(double x, double y);
    void scale(double x, double y);
    void rotate(double radians);
    void transform(double a, double b, double c, double d, double e, double f);
    void setTransform(double a, double b, double c, double d, double e, double f);
    void resetTransform() { state_.matrix = Matrix{}; }
    Matrix getTransform() const { return state_.matrix; }

    // Styles.
    void setFillStyle(Paint paint) { state_.fill = std::move(paint); }
    void setStrokeStyle(Paint paint) { state_.stroke = std::move(paint); }
    const Paint& fillStyle() const { return state_.fill; }
    const Paint& strokeStyle() const { return state_.stroke; }
    void setLineWidth(double w);        // ignored unless finite and > 0
    void setLineCap(LineCap cap) { state_.line.cap = cap; }
    void setLineJoin(LineJoin join) { state_.line.join = join; }
    void setMiterLimit(double limit);   // ignored unless finite and > 0
    void setLineDash(const std::vector<double>& segments);  // ignored with a negative or non-finite entry
    std::vector<double> lineDash() const { return state_.line.dashes; }
    void setLineDashOffset(double offset);
    void setGlobalAlpha(double alpha);  // ignored outside [0, 1]
    void setGlobalCompositeOperation(Composite op) { state_.op = op; }
    void setShadow(ColorF color, double blur, double offsetX, double offsetY);
    void setImageSmoothingEnabled(bool on) { state_.smoothing = on; }
    const StrokeStyle& lineStyle() const { return state_.line; }
    double globalAlpha() const { return state_.alpha; }

    // The current default path (user coordinates are transformed as they are added).
    void beginPath() { path_.clear(); }
    void moveTo(double x, double y);
    void lineTo(double x, double y);
    void quadraticCurveTo(double cx, double cy, double x, double y);
    void bezierCurveTo(double c1x, double c1y, double c2x, double c2y, double x, double y);
    void arc(double x, double y, double r, double start, double end, bool anticlockwise, CanvasError* error = nullptr);
    void arcTo(double x1, double y1, double x2, double y2, double r, CanvasError* error = nullptr);
    void ellipse(double x, double y, double rx, double ry, double rotation, double start, double end, bool anticlockwise,
                 CanvasError* error = nullptr);
    void rect(double x, double y, double w, double h);
    void roundRect(double x, double y, double w, double h, const std::vector<double>& radii, CanvasError* error = nullptr);
    void closePath() { path_.close(); }

    // Drawing: the current path, or a Path2D's path in user coordinates.
    void fill(FillRule rule = FillRule::NonZero);
    void fill(const Path& path, FillRule rule = FillRule::NonZero);
    void stroke();
    void stroke(const Path& path);
    void clip(FillRule rule = FillRule::NonZero);
    void clip(const Path& path, FillRule rule = FillRule::NonZero);
    void fillRect(double x, double y, double w, double h);
    void strokeRect(double x, double y, double w, double h);
    void clearRect(double x, double y, double w, double h);
    // Hit tests in canvas pixels (the current transform applies to the path, not the point).
    bool isPointInPath(double x, double y, FillRule rule = FillRule::NonZero) const;
    bool isPointInPath(const Path& path, double x, double y, FillRule rule = FillRule::NonZero) const;
    bool isPointInStroke(double x, double y) const;

    // Text, in the font the host made (nothing is drawn without one); a maxWidth narrower than
    // the text squeezes it horizontally to fit, as the standard says.
    void setFont(std::shared_ptr<const FontFace> font) { state_.font = std::move(font); }
    void setTextAlign(TextAlign align) { state_.textAlign = align; }
    void setTextBaseline(TextBaseline baseline) { state_.textBaseline = baseline; }
    void setDirectionRtl(bool rtl) { state_.rtl = rtl; }
    void fillText(std::wstring_view text, double x, double y, std::optional<double> maxWidth = std::nullopt);
    void strokeText(std::wstring_view text, double x, double y, std::optional<double> maxWidth = std::nullopt);
    TextMetrics measureText(std::wstring_view text) const;

    // Images: the whole source at (dx, dy), scaled into (dx, dy, dw, dh), or the source
    // rectangle (sx, sy, sw, sh) into the destination one.
    void drawImage(const Image& src, double dx, double dy);
    void drawImage(const Image& src, double dx, double dy, double dw, double dh);
    void drawImage(const Image& src, double sx, double sy, double sw, double sh, double dx, double dy, double dw, double dh);

    // Pixels, unpremultiplied RGBA as the standard gives them to script.
    ImageData getImageData(double sx, double sy, double sw, double sh, CanvasError* error = nullptr) const;
    static ImageData createImageData(double sw, double sh, CanvasError* error = nullptr);
    void putImageData(const ImageData& data, double dx, double dy);
    void putImageData(const ImageData& data, double dx, double dy, double dirtyX, double dirtyY, double dirtyW, double dirtyH);

    // The pixels as a PNG file, and as a data: URL ("data:," for a canvas of no pixels).
    std::vector<std::uint8_t> toPng() const;
    std::string toDataUrl() const;

private:
    enum class FirstMove { Line, Skip };
    void joinMapped(const Path& local, FirstMove first);
    struct State {
        Matrix matrix;
        Paint fill = Paint::solid({0, 0, 0, 1});
        Paint stroke = Paint::solid({0, 0, 0, 1});
        StrokeStyle line;
        double alpha = 1;
        Composite op = Composite::SourceOver;
        ColorF shadowColor{0, 0, 0, 0};
        double shadowBlur = 0, shadowX = 0, shadowY = 0;
        bool smoothing = true;
        std::shared_ptr<const Mask> clip;
        std::shared_ptr<const FontFace> font;
        TextAlign textAlign = TextAlign::Start;
        TextBaseline textBaseline = TextBaseline::Alphabetic;
        bool rtl = false;
    };
    // The text's outline placed for x, y by the alignment, baseline and maxWidth, in user space.
    std::optional<Path> placedText(std::wstring_view text, double x, double y, std::optional<double> maxWidth) const;
    // Draws a shape (polygons already in device space) with the paint, its shadow first.
    void paintShape(const std::vector<std::vector<Point>>& polygons, FillRule rule, const Paint& paint, const Matrix& paintSpace);
    std::unique_ptr<class Painter> painter_;
    void shadow(const std::vector<std::vector<Point>>& polygons, FillRule rule);
    bool shadowsOn() const;
    bool fastRect(double x, double y, double w, double h);
    std::vector<std::vector<Point>> fillPolygons(const Path& path, const Matrix& m) const;
    void touched() { ++version_; }

    Image image_;
    State state_;
    std::vector<State> stack_;
    Path path_;  // in device space (the transform applied as it was built)
    Rasterizer raster_;
    std::uint64_t version_ = 0;
};

// Base64 of bytes (for data: URLs).
std::string Base64(const std::vector<std::uint8_t>& bytes);

}  // namespace pellium::draw
