// What the rest of the engine asks of a laid-out tree: the box of a node and
// the box script sees, the box under a point, scrolling a box, and the dump.
#include "engine/layout/PaintOrder.h"
#include "engine/layout/LayoutEngine.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace pellium::layout {

const Box* LayoutTree::boxOf(const dom::Node& node) const {
    const auto it = byNode_.find(&node);
    return it == byNode_.end() ? nullptr : it->second;
}

std::optional<Rect> boundingBox(const Box& box) {
    if (box.kind != BoxKind::Inline) return box.rect;
    // An inline: the union of its boxes on the lines it spans.
    if (box.lineRects.empty()) return std::nullopt;
    Rect r = box.lineRects.front();
    for (const Rect& l : box.lineRects) {
        const float right = std::max(r.right(), l.right()), bottom = std::max(r.bottom(), l.bottom());
        r.x = std::min(r.x, l.x);
        r.y = std::min(r.y, l.y);
        r.width = right - r.x;
        r.height = bottom - r.y;
    }
    return r;
}

bool LayoutTree::scrollTo(const Box& constBox, float left, float top) {
    Box& box = const_cast<Box&>(constBox);  // the tree owns its boxes
    if (!box.clipsContent()) return false;
    const Rect pad = box.paddingBox();
    left = std::clamp(left, 0.0f, std::max(0.0f, box.scrollWidth - pad.width));
    top = std::clamp(top, 0.0f, std::max(0.0f, box.scrollHeight - pad.height));
    const float dx = box.scrollLeft - left, dy = box.scrollTop - top;
    if (dx == 0 && dy == 0) return false;
    box.scrollLeft = left;
    box.scrollTop = top;
    // Everything inside moves; fixed boxes stay with the viewport unless the container is fixed itself.
    std::vector<Box*> stack(box.children.begin(), box.children.end());
    while (!stack.empty()) {
        Box* n = stack.back();
        stack.pop_back();
        if (n->fixed != box.fixed) continue;
        MoveBox(*n, dx, dy);
        for (Box* c : n->children) stack.push_back(c);
    }
    return true;
}

const Box* LayoutTree::hitTest(float x, float py, float scrollY) const {
    if (!root_) return nullptr;
    // The last box painted under the point, outside the clips of the boxes that clip it away.
    const Box* found = nullptr;
    std::vector<char> clipped{0};  // per clip open: whether the point lies outside it or an outer one
    for (const PaintStep& step : paintOrder(*root_)) {
        const Box& b = *step.box;
        const float y = b.fixed ? py - scrollY : py;
        switch (step.kind) {
            case PaintStep::Kind::BeginClip:
                clipped.push_back(clipped.back() || !b.paddingBox().contains(x, y));
                break;
            case PaintStep::Kind::EndClip:
                if (clipped.size() > 1) clipped.pop_back();
                break;
            case PaintStep::Kind::Box: {
                if (clipped.back() || !b.style || b.style->visibility != css::Visibility::Visible) break;
                bool hit = false;
                if (b.kind == BoxKind::Text) {
                    for (const TextFragment& f : b.fragments) hit = hit || f.rect.contains(x, y);
                } else if (b.kind == BoxKind::Inline) {
                    for (const Rect& r : b.lineRects) hit = hit || r.contains(x, y);
                } else {
                    hit = b.rect.contains(x, y);
                }
                if (hit) found = &b;
                break;
            }
            case PaintStep::Kind::BeginGroup: case PaintStep::Kind::EndGroup: break;
        }
    }
    // Text belongs to its element; below all content the page itself is under the pointer, as in a browser.
    while (found && !found->element() && found->parent) found = found->parent;
    return found ? found : root_;
}

namespace {
std::wstring Num(float v) {
    wchar_t buf[32];
    std::swprintf(buf, 32, L"%g", std::round(v * 100) / 100 + 0.0);  // + 0.0: no "-0"
    return buf;
}
std::wstring RectText(const Rect& r) { return Num(r.x) + L',' + Num(r.y) + L',' + Num(r.width) + L',' + Num(r.height); }
}  // namespace

std::wstring LayoutTree::dump() const {
    std::wstring out;
    if (!root_) return out;
    std::vector<std::pair<const Box*, int>> stack{{root_, 0}};
    while (!stack.empty()) {
        const auto [b, depth] = stack.back();
        stack.pop_back();
        const std::wstring indent(static_cast<std::size_t>(depth) * 2, L' ');
        if (b->kind == BoxKind::Text) {
            for (const TextFragment& f : b->fragments) out += indent + L'"' + f.text + L"\" " + RectText(f.rect) + L'\n';
        } else {
            std::wstring name = b->element() ? b->element()->localName() : L"(anonymous)";
            if (b->kind == BoxKind::Inline) {
                out += indent + name;
                for (const Rect& r : b->lineRects) out += L' ' + RectText(r);
                out += L'\n';
            } else {
                out += indent + name + L' ' + RectText(b->rect) + L'\n';
            }
        }
        for (auto it = b->children.rbegin(); it != b->children.rend(); ++it) stack.push_back({*it, depth + 1});
    }
    return out;
}

}  // namespace pellium::layout
