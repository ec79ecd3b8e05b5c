// Grid layout: the explicit grid from the templates and named areas, items
// placed by their lines or by the auto-placement cursor (rows or columns,
// sparse or dense), implicit tracks, then the track sizing of CSS Grid (fixed,
// intrinsic, minmax, fr, fit-content; auto tracks stretched), content and item
// alignment. Line numbers, spans and repetitions are held to 10^5 tracks per
// axis, so hostile templates cost bounded time and memory.
#include "engine/layout/LayoutEngine.h"

#include <algorithm>
#include <cmath>
#include <numeric>

namespace pellium::layout {

using css::ComputedStyle;
using css::FlexAlign;
using css::GridBreadth;
using css::GridBreadthKind;
using css::GridLine;
using css::GridTrackEntry;
using css::GridTrackSize;

namespace {

constexpr int kMaxTracks = 100000;
// Growth limits equal to this value mean unknown; comparisons use >= kInfinite.
constexpr float kInfinite = kHuge;

// The explicit tracks of one axis: the template with its repeat()s unfolded.
struct ExplicitTracks {
    std::vector<GridTrackSize> sizes;
    // Indexes into sizes of the automatic repetition's range; equal values mean no auto-fit
    // tracks.
    int autoFitBegin = 0, autoFitEnd = 0;  // tracks of repeat(auto-fit), collapsed when empty
};

// A breadth in px when it is fixed against this basis (percentages need one).
std::optional<float> FixedPx(const GridBreadth& b, std::optional<float> basis) {
    // Only Length breadths can be fixed; a percentage also needs a basis, and a negative result
    // becomes 0.
    if (b.kind != GridBreadthKind::Length) return std::nullopt;
    if (b.length.hasPercent() && !basis) return std::nullopt;
    return std::max(0.0f, b.length.resolve(basis.value_or(0)));
}

// An entry with repeat zero or below is the automatic repetition, repeated as often as it fits in
// `available`; below zero it also records the auto-fit range. When several such entries exist, the
// count is computed for the last one only.
ExplicitTracks Unfold(const std::vector<GridTrackEntry>& list, std::optional<float> available, float gap) {
    ExplicitTracks out;
    // How many times an automatic repetition fits: the other tracks at their fixed sizes, each
    // repeated one at its maximum when that is fixed, else its minimum.
    int autoCount = 1;
    float others = 0;
    int otherCount = 0;
    const GridTrackEntry* autoEntry = nullptr;
    for (const GridTrackEntry& e : list) {
        if (e.repeat <= 0) {
            autoEntry = &e;
            continue;
        }
        for (const GridTrackSize& t : e.sizes) {
            auto px = FixedPx(t.max, available);
            if (!px) px = FixedPx(t.min, available);
            // Each non-automatic track counts at its fixed max, else its fixed min, else 0, times
            // its repeat count.
            others += px.value_or(0) * static_cast<float>(e.repeat);
        }
        otherCount += e.repeat * static_cast<int>(e.sizes.size());
    }
    // Without an available size the automatic repetition occurs once.
    if (autoEntry && available) {
        float one = 0;
        for (const GridTrackSize& t : autoEntry->sizes) {
            auto px = FixedPx(t.max, available);
            if (!px) px = FixedPx(t.min, available);
            // Each automatic track counts at least 1 px.
            one += std::max(px.value_or(0), 1.0f);  // a zero size would repeat without end
        }
        const float n = static_cast<float>(autoEntry->sizes.size());
        // The room is what the other tracks leave after the gaps between them and one gap that
        // separates them from the repetition.
        const float room = *available - others - gap * static_cast<float>(std::max(0, otherCount - 1)) - (otherCount > 0 ? gap : 0);
        // Each repetition costs its tracks plus one gap per track, and the last gap is not needed,
        // hence the added gap. With 500 px, no other tracks, one 100 px track and gap 20:
        // floor(520 / 120) = 4, and 4 × 100 + 3 × 20 = 460 fits.
        const float count = std::floor((room + gap) / (one + gap * n));
        // The count is at least 1 and at most kMaxTracks divided by the tracks per repetition.
        autoCount = static_cast<int>(std::clamp(count, 1.0f, static_cast<float>(kMaxTracks) / n));
    }
    for (const GridTrackEntry& e : list) {
        const int times = e.repeat <= 0 ? autoCount : e.repeat;
        if (e.repeat < 0) out.autoFitBegin = static_cast<int>(out.sizes.size());
        // Insertion stops once the cap is reached, but a multi-track entry can overshoot it, which
        // the resize below trims.
        for (int i = 0; i < times && out.sizes.size() < static_cast<std::size_t>(kMaxTracks); ++i)
            out.sizes.insert(out.sizes.end(), e.sizes.begin(), e.sizes.end());
        if (e.repeat < 0) out.autoFitEnd = static_cast<int>(out.sizes.size());
    }
    if (out.sizes.size() > static_cast<std::size_t>(kMaxTracks)) out.sizes.resize(static_cast<std::size_t>(kMaxTracks));
    // The auto-fit end cannot point past the trimmed list.
    out.autoFitEnd = std::min(out.autoFitEnd, static_cast<int>(out.sizes.size()));
    return out;
}

// One track of an axis. base is its size, and offset a position along the axis; collapsed tracks
// have no size and no gaps.
struct Track {
    GridTrackSize size;
    float base = 0;
    float limit = 0;  // the growth limit; kInfinite while unknown
    float pos = 0;    // offset from the content box's edge
    bool collapsed = false;
};

// A placed item. While an axis is auto only its span is meaningful; after place, both axes hold
// track indexes from zero.
struct Item {
    Box* box;
    int row0 = 0, row1 = 0, col0 = 0, col1 = 0;  // track indexes, end exclusive
    bool rowAuto = false, colAuto = false;
    int rowSpan = 1, colSpan = 1;
};

// One axis of an item's lines, resolved against the explicit grid: a definite [start, end) in
// explicit line indexes, or a span for auto-placement.
struct AxisPlacement {
    bool definite = false;
    int start = 0, end = 0, span = 1;
};

// A name ending in -start or -end picks that edge of the area named by the rest; a bare name uses
// the side asked for. The length checks keep the remaining area name non-empty. An unknown area
// gives nullopt.
std::optional<int> NamedLine(const css::GridAreas& areas, const std::wstring& name, bool rows, bool startSide) {
    std::wstring area = name;
    bool start = startSide;
    if (name.size() > 6 && name.ends_with(L"-start")) area = name.substr(0, name.size() - 6), start = true;
    else if (name.size() > 4 && name.ends_with(L"-end")) area = name.substr(0, name.size() - 4), start = false;
    for (const css::GridArea& a : areas.areas)
        if (a.name == area) return rows ? (start ? a.rowStart : a.rowEnd) : (start ? a.columnStart : a.columnEnd);
    return std::nullopt;
}

AxisPlacement ResolveAxis(const GridLine& startLine, const GridLine& endLine, int explicitTracks,
                          const css::GridAreas& areas, bool rows) {
    auto index = [&](const GridLine& l, bool startSide) -> std::optional<int> {
        if (l.kind == GridLine::Kind::Line)
            return std::clamp(l.n > 0 ? l.n - 1 : explicitTracks + 1 + l.n, -kMaxTracks, kMaxTracks);
        if (l.kind == GridLine::Kind::Name) return NamedLine(areas, l.name, rows, startSide);
        // Spans and auto have no line of their own.
        return std::nullopt;
    };
    const std::optional<int> s = index(startLine, true), e = index(endLine, false);
    AxisPlacement p;
    const int startSpan = startLine.kind == GridLine::Kind::Span ? startLine.n : 0;
    const int endSpan = endLine.kind == GridLine::Kind::Span ? endLine.n : 0;
    if (s && e) {
        p.definite = true;
        p.start = std::min(*s, *e);
        p.end = std::max(*s, *e);
        if (p.end == p.start) ++p.end;
    } else if (s) {
        p.definite = true;
        p.start = *s;
        p.end = *s + std::max(1, endSpan);
    } else if (e) {
        p.definite = true;
        p.end = *e;
        p.start = *e - std::max(1, startSpan);
    } else {
        // Neither side is a line, so the item is auto-placed; its span comes from whichever side
        // gives one, else 1.
        p.span = std::max(1, startSpan ? startSpan : endSpan);
    }
    // The clamps keep end above start and the span between 1 and kMaxTracks.
    p.start = std::clamp(p.start, -kMaxTracks, kMaxTracks);
    p.end = std::clamp(p.end, p.start + 1, kMaxTracks + 1);
    p.span = std::clamp(p.definite ? p.end - p.start : p.span, 1, kMaxTracks);
    return p;
}

// Cells taken, per line of the major axis (rows when the flow is by rows): sorted, merged
// intervals of the minor axis, so a line filled from its start is one interval however many
// items fill it.
class Occupancy {
public:
    // The first minor position at or after `from` where [m, m + span) is free on every line
    // of [maj0, maj1).
    int nextFree(int maj0, int maj1, int from, int span) const {
        // Repeats full passes over the major lines until none moves m. On each line the last
        // interval starting before m + span is the only one that can overlap, because the
        // intervals are sorted and merged. With [0, 2) and [3, 5), from 0 and span 2, m moves to
        // 2, then to 5, and 5 is returned.
        int m = from;
        for (bool moved = true; moved;) {
            moved = false;
            // Lines below zero or beyond those recorded are empty.
            for (int line = std::max(0, maj0); line < maj1 && static_cast<std::size_t>(line) < lines_.size(); ++line) {
                const auto& iv = lines_[static_cast<std::size_t>(line)];
                // The last interval starting before m + span.
                auto it = std::lower_bound(iv.begin(), iv.end(), std::pair(m + span, 0));
                while (it != iv.begin()) {
                    --it;
                    if (it->second <= m) break;
                    m = it->second;  // overlaps: move past it and look again
                    moved = true;
                    break;
                }
            }
        }
        return m;
    }
    void take(int maj0, int maj1, int min0, int min1) {
        // Lines are added on demand up to maj1.
        if (maj1 > 0 && static_cast<std::size_t>(maj1) > lines_.size()) lines_.resize(static_cast<std::size_t>(maj1));
        for (int line = std::max(0, maj0); line < maj1; ++line) {
            auto& iv = lines_[static_cast<std::size_t>(line)];
            auto it = std::lower_bound(iv.begin(), iv.end(), std::pair(min0, 0));
            // Starts at the first interval touching or after min0, so touching intervals merge:
            // taking [2, 4) next to [0, 2) and [5, 6) leaves [0, 4) and [5, 6).
            if (it != iv.begin() && std::prev(it)->second >= min0) --it;
            int a = min0, b = min1;
            auto end = it;
            // Every interval starting at or before the new end is absorbed into one [a, b).
            while (end != iv.end() && end->first <= b) {
                a = std::min(a, end->first);
                b = std::max(b, end->second);
                ++end;
            }
            it = iv.erase(it, end);
            iv.insert(it, {a, b});
        }
    }

private:
    // Per major line, sorted disjoint half-open intervals [first, second) of taken minor
    // positions.
    std::vector<std::vector<std::pair<int, int>>> lines_;
};

// An item's own alignment wins unless it is Auto; an Auto left over from the container becomes
// Normal.
FlexAlign SelfAlign(FlexAlign self, FlexAlign items) {
    const FlexAlign a = self == FlexAlign::Auto ? items : self;
    return a == FlexAlign::Auto ? FlexAlign::Normal : a;
}

// Solves one grid container; it keeps references to the engine, the box and its style, so these
// must outlive it.
class GridSolver {
public:
    GridSolver(LayoutEngine& engine, Box& box) : engine_(engine), box_(box), s_(*box.style) {}

    // Places the items and sizes the columns for this width (nullopt: under a max-content or,
    // with minContent, a min-content constraint). Returns the columns' extent.
    float columns(std::optional<float> width, bool minContent) {
        // Without a height, row templates unfold with no available size, so their automatic
        // repetition occurs once.
        place(width, std::nullopt);
        sizeTracks(cols_, width, true, minContent);
        return extent(cols_, s_.columnGap);
    }

    // Columns are sized and aligned before rows because a row contribution lays the item out at
    // its columns' widths, stretched auto columns included.
    float layout(const Rect& content, std::optional<float> definiteHeight) {
        place(content.width, definiteHeight);
        sizeTracks(cols_, content.width, true, false);
        alignTracks(cols_, content.width, s_.columnGap, s_.justifyContent);
        sizeTracks(rows_, definiteHeight, false, false);
        // Rows align against the definite height, or against their own extent, which leaves no
        // free room.
        alignTracks(rows_, definiteHeight.value_or(extent(rows_, s_.rowGap)), s_.rowGap, s_.alignContent);
        const float height = extent(rows_, s_.rowGap);
        for (Item& it : items_) placeItem(it, content);
        // Out-of-flow children get the content box's top-left corner as their static position.
        for (Box* c : outOfFlow_) engine_.staticPosition_[c] = {content.x, content.y};
        return height;
    }

private:
    // ---- placement
    void place(std::optional<float> width, std::optional<float> height) {
        // placed_ lets place run only once per solver, so columns and layout can share its result.
        if (placed_) return;
        placed_ = true;
        ExplicitTracks ec = Unfold(s_.gridTemplateColumns, width, s_.columnGap);
        ExplicitTracks er = Unfold(s_.gridTemplateRows, height, s_.rowGap);
        // The explicit grid is at least as large as the template areas in each axis.
        const int explicitCols = std::max(static_cast<int>(ec.sizes.size()), s_.gridTemplateAreas.columns);
        const int explicitRows = std::max(static_cast<int>(er.sizes.size()), s_.gridTemplateAreas.rows);

        std::vector<Box*> boxes;
        for (Box* c : box_.children) {
            if (IsOutOfFlow(*c)) {
                outOfFlow_.push_back(c);
                continue;
            }
            boxes.push_back(c);
        }
        std::stable_sort(boxes.begin(), boxes.end(), [](const Box* a, const Box* b) { return a->style->order < b->style->order; });

        // Resolve every item's lines against the explicit grid.
        int minRow = 0, minCol = 0, maxCol = explicitCols;
        for (Box* c : boxes) {
            const auto& g = c->style->gridPlacement;
            // gridPlacement is indexed as row-start, column-start, row-end, column-end.
            const AxisPlacement r = ResolveAxis(g[0], g[2], explicitRows, s_.gridTemplateAreas, true);
            const AxisPlacement k = ResolveAxis(g[1], g[3], explicitCols, s_.gridTemplateAreas, false);
            Item it{c};
            it.rowAuto = !r.definite;
            it.colAuto = !k.definite;
            it.row0 = r.start, it.row1 = r.end, it.rowSpan = r.span;
            it.col0 = k.start, it.col1 = k.end, it.colSpan = k.span;
            if (r.definite) minRow = std::min(minRow, r.start);
            if (k.definite) minCol = std::min(minCol, k.start), maxCol = std::max(maxCol, k.end);
            items_.push_back(it);
        }
        // Implicit tracks before the explicit grid move everything by their number.
        for (Item& it : items_) {
            // Shifts definite items by the implicit tracks in front: an item at line -5 in a
            // 3-track grid resolves to index -1, so every definite item moves down by one.
            if (!it.rowAuto) it.row0 -= minRow, it.row1 -= minRow;
            if (!it.colAuto) it.col0 -= minCol, it.col1 -= minCol;
        }
        maxCol -= minCol;
        int maxRow = explicitRows - minRow;
        for (const Item& it : items_)
            if (!it.rowAuto) maxRow = std::max(maxRow, it.row1);

        // Auto-placement on a major axis (rows when the flow is by rows) and a fixed minor one.
        const bool byColumn = s_.gridAutoFlowColumn, dense = s_.gridAutoFlowDense;
        // These lambdas return references, so one placement routine writes rows or columns,
        // depending on the flow.
        auto majAuto = [&](Item& it) -> bool& { return byColumn ? it.colAuto : it.rowAuto; };
        auto minAuto = [&](Item& it) -> bool& { return byColumn ? it.rowAuto : it.colAuto; };
        auto maj0 = [&](Item& it) -> int& { return byColumn ? it.col0 : it.row0; };
        auto maj1 = [&](Item& it) -> int& { return byColumn ? it.col1 : it.row1; };
        auto min0 = [&](Item& it) -> int& { return byColumn ? it.row0 : it.col0; };
        auto min1 = [&](Item& it) -> int& { return byColumn ? it.row1 : it.col1; };
        auto majSpan = [&](Item& it) { return byColumn ? it.colSpan : it.rowSpan; };
        auto minSpan = [&](Item& it) { return byColumn ? it.rowSpan : it.colSpan; };
        // The minor axis is fixed at the explicit or definite extent, widened for any auto span
        // that would not fit.
        int minorCount = byColumn ? maxRow : maxCol;
        for (Item& it : items_)
            if (minAuto(it)) minorCount = std::max(minorCount, minSpan(it));
        minorCount = std::max(minorCount, 1);

        Occupancy taken;
        // Items definite on both axes reserve their cells first.
        for (Item& it : items_)
            if (!majAuto(it) && !minAuto(it)) taken.take(maj0(it), maj1(it), min0(it), min1(it));
        // Items fixed on the major axis: the first free place along the minor axis.
        std::unordered_map<int, int> lineCursor;
        for (Item& it : items_) {
            if (majAuto(it) || !minAuto(it)) continue;
            const int span = minSpan(it);
            // Sparse packing keeps a cursor per major start line, so items locked to the same line
            // follow one another; dense always searches from 0.
            const int m = taken.nextFree(maj0(it), maj1(it), dense ? 0 : lineCursor[maj0(it)], span);
            min0(it) = m, min1(it) = m + span;
            minAuto(it) = false;
            taken.take(maj0(it), maj1(it), m, m + span);
            if (!dense) lineCursor[maj0(it)] = m + span;
            minorCount = std::max(minorCount, m + span);
        }
        // The rest, by the cursor.
        int curMaj = 0, curMin = 0;
        // Only items still auto on the major axis are left, walked in order-property order behind
        // a shared cursor.
        for (Item& it : items_) {
            if (!majAuto(it)) continue;
            const int mspan = majSpan(it), nspan = minSpan(it);
            if (!minAuto(it)) {
                const int start = min0(it);
                if (dense) curMaj = 0;
                else if (start < curMin) ++curMaj;
                while (taken.nextFree(curMaj, curMaj + mspan, start, min1(it) - start) != start) ++curMaj;
                curMin = start;
            } else {
                if (dense) curMaj = 0, curMin = 0;
                // Fully auto items scan from the cursor and wrap to the next major line when they
                // would pass minorCount. minorCount is never below an auto item's minor span, so
                // an empty line always ends the loop.
                for (;;) {
                    curMin = taken.nextFree(curMaj, curMaj + mspan, curMin, nspan);
                    if (curMin + nspan <= minorCount) break;
                    ++curMaj;
                    curMin = 0;
                }
                min0(it) = curMin, min1(it) = curMin + nspan;
                minAuto(it) = false;
            }
            maj0(it) = curMaj, maj1(it) = curMaj + mspan;
            majAuto(it) = false;
            taken.take(maj0(it), maj1(it), min0(it), min1(it));
            // Sparse packing continues after the item just placed.
            if (!dense) curMin = min1(it);
        }

        int rowCount = explicitRows - minRow, colCount = explicitCols - minCol;
        for (const Item& it : items_) rowCount = std::max(rowCount, it.row1), colCount = std::max(colCount, it.col1);
        // Track counts are capped at three times kMaxTracks, and the items are clipped to the
        // counts, each keeping at least one track.
        rowCount = std::min(rowCount, 3 * kMaxTracks);
        colCount = std::min(colCount, 3 * kMaxTracks);
        for (Item& it : items_) {
            it.row1 = std::min(it.row1, rowCount), it.row0 = std::min(it.row0, it.row1 - 1);
            it.col1 = std::min(it.col1, colCount), it.col0 = std::min(it.col0, it.col1 - 1);
        }
        // offset turns a track index into an explicit index: tracks before the explicit grid have
        // e < 0.
        auto build = [](std::vector<Track>& tracks, int count, int offset, const ExplicitTracks& ex,
                        const std::vector<GridTrackSize>& autoSizes) {
            tracks.resize(static_cast<std::size_t>(count));
            const int n = static_cast<int>(autoSizes.size());
            for (int i = 0; i < count; ++i) {
                const int e = i - offset;  // index in the explicit grid
                if (e >= 0 && e < static_cast<int>(ex.sizes.size())) {
                    tracks[static_cast<std::size_t>(i)].size = ex.sizes[static_cast<std::size_t>(e)];
                } else {
                    // Implicit tracks take the auto sizes in turn, counted from the explicit grid's edges.
                    const int k = e >= 0 ? (e - static_cast<int>(ex.sizes.size())) : e;
                    tracks[static_cast<std::size_t>(i)].size = autoSizes[static_cast<std::size_t>(((k % n) + n) % n)];
                }
            }
        };
        build(rows_, rowCount, -minRow, er, s_.gridAutoRows);
        build(cols_, colCount, -minCol, ec, s_.gridAutoColumns);
        // Empty tracks of repeat(auto-fit) collapse.
        auto collapse = [&](std::vector<Track>& tracks, const ExplicitTracks& ex, int offset, bool rows) {
            // Nothing to collapse without an auto-fit range.
            if (ex.autoFitEnd <= ex.autoFitBegin) return;
            std::vector<char> used(tracks.size(), 0);
            for (const Item& it : items_)
                for (int i = rows ? it.row0 : it.col0, e = rows ? it.row1 : it.col1; i < e && i < static_cast<int>(used.size()); ++i)
                    used[static_cast<std::size_t>(i)] = 1;
            // The auto-fit range is in explicit indexes, so it is shifted by the offset before
            // marking unused tracks.
            for (int i = ex.autoFitBegin + offset; i < ex.autoFitEnd + offset; ++i)
                if (i >= 0 && i < static_cast<int>(tracks.size()) && !used[static_cast<std::size_t>(i)])
                    tracks[static_cast<std::size_t>(i)].collapsed = true;
        };
        collapse(rows_, er, -minRow, true);
        collapse(cols_, ec, -minCol, false);
    }

    // ---- track sizing
    float gapOf(bool columns) const { return columns ? s_.columnGap : s_.rowGap; }

    // Gaps inside a span of tracks [a, b): one after each track but the last that is not collapsed.
    float spanSize(const std::vector<Track>& tracks, int a, int b, float gap, bool bases) const {
        // Sums bases, or limits counting an infinite limit as the base, and skips collapsed
        // tracks: 100, collapsed and 50 with gap 10 give 160.
        float sum = 0;
        int counted = 0;
        for (int i = a; i < b; ++i) {
            const Track& t = tracks[static_cast<std::size_t>(i)];
            if (t.collapsed) continue;
            sum += bases ? t.base : (t.limit >= kInfinite ? t.base : t.limit);
            ++counted;
        }
        return sum + gap * static_cast<float>(std::max(0, counted - 1));
    }

    float extent(const std::vector<Track>& tracks, float gap) const {
        return spanSize(tracks, 0, static_cast<int>(tracks.size()), gap, true);
    }

    // An item's contribution on an axis: its min- or max-content size with margins (columns), or its
    // height at the width its columns give it (rows).
    float contribution(Item& it, bool columns, bool maxContent) {
        Box& c = *it.box;
        if (columns) {
            engine_.computeEdges(c, 0);
            return engine_.intrinsicWidth(c, maxContent) + c.margin.left + c.margin.right;
        }
        // Row contributions lay the item out at its columns' summed bases, stretched with Fill
        // under the same rule placeItem uses for width.
        const float width = spanSize(cols_, it.col0, it.col1, s_.columnGap, true);
        engine_.computeEdges(c, width);
        const ComputedStyle& cs = *c.style;
        const FlexAlign justify = SelfAlign(cs.justifySelf, s_.justifyItems);
        const bool stretch = (justify == FlexAlign::Normal || justify == FlexAlign::Stretch) && cs.width.isAuto() &&
                             !cs.margin[1].isAuto() && !cs.margin[3].isAuto();
        engine_.layoutBox(c, 0, 0, width, std::nullopt, stretch ? Sizing::Fill : Sizing::ShrinkToFit);
        return c.rect.height + c.margin.top + c.margin.bottom;
    }

    // Gives each track a base and a growth limit, then grows them into the available room; nullopt
    // means no size is known, which makes every limit reachable. minContent sizes fr tracks from
    // min-content needs.
    void sizeTracks(std::vector<Track>& tracks, std::optional<float> available, bool columns, bool minContent) {
        const float gap = gapOf(columns);
        // Percentages against an indefinite size behave as auto.
        for (Track& t : tracks) {
            if (t.collapsed) {
                t.base = t.limit = 0;
                continue;
            }
            for (GridBreadth* b : {&t.size.min, &t.size.max})
                if (b->kind == GridBreadthKind::Length && b->length.hasPercent() && !available) b->kind = GridBreadthKind::Auto;
            // Fixed mins set the base, otherwise 0; a fixed max sets the limit (never below the
            // base), otherwise the limit is unknown.
            t.base = FixedPx(t.size.min, available).value_or(0);
            if (auto px = FixedPx(t.size.max, available)) t.limit = std::max(*px, t.base);
            else t.limit = kInfinite;
        }
        auto isFlex = [](const Track& t) { return t.size.max.kind == GridBreadthKind::Flex; };
        auto spanOf = [&](const Item& it) { return columns ? std::pair(it.col0, it.col1) : std::pair(it.row0, it.row1); };

        // Intrinsic sizes: items over one track first, then wider spans, flexible tracks aside.
        std::vector<Item*> order;
        for (Item& it : items_) order.push_back(&it);
        // Items are handled by span length, shortest first; the stable sort keeps their order
        // among equal spans.
        std::stable_sort(order.begin(), order.end(), [&](const Item* a, const Item* b) {
            return spanOf(*a).second - spanOf(*a).first < spanOf(*b).second - spanOf(*b).first;
        });
        std::vector<std::pair<Item*, float>> flexItems;
        for (Item* it : order) {
            const auto [a, b] = spanOf(*it);
            bool crossesFlex = false, intrinsic = false;
            for (int i = a; i < b; ++i) {
                const Track& t = tracks[static_cast<std::size_t>(i)];
                crossesFlex |= isFlex(t);
                intrinsic |= t.size.min.kind != GridBreadthKind::Length || t.size.max.kind != GridBreadthKind::Length;
            }
            // An item spanning only fixed tracks contributes nothing.
            if (!intrinsic) continue;
            const float minC = contribution(*it, columns, false);
            // Rows use one contribution, the laid-out height; columns under a min-content
            // constraint use min-content for both.
            const float maxC = columns ? contribution(*it, columns, !minContent) : minC;
            // Items crossing an fr track wait for fr sizing, though a single fr track with an
            // intrinsic min still takes the min-content as its base.
            if (crossesFlex) {
                flexItems.push_back({it, maxC});
                if (b - a == 1) {
                    Track& t = tracks[static_cast<std::size_t>(a)];
                    if (t.size.min.kind != GridBreadthKind::Length) t.base = std::max(t.base, minC);
                }
                continue;
            }
            if (b - a == 1) {
                Track& t = tracks[static_cast<std::size_t>(a)];
                switch (t.size.min.kind) {
                    case GridBreadthKind::MaxContent: t.base = std::max(t.base, maxC); break;
                    case GridBreadthKind::Auto:
                    case GridBreadthKind::MinContent: t.base = std::max(t.base, minC); break;
                    default: break;
                }
                float wanted = -1;
                // fit-content caps the max-content at its limit but never goes below the
                // min-content: min 40, max 200, limit 120 give 120.
                if (t.size.fitContent) wanted = std::max(minC, std::min(maxC, t.size.fitLimit.resolve(available.value_or(0))));
                else if (t.size.max.kind == GridBreadthKind::MinContent) wanted = minC;
                else if (t.size.max.kind == GridBreadthKind::MaxContent || t.size.max.kind == GridBreadthKind::Auto) wanted = maxC;
                if (wanted >= 0) t.limit = t.limit >= kInfinite ? wanted : std::max(t.limit, wanted);
                t.limit = std::max(t.limit, t.base);
                continue;
            }
            // Over several tracks: what the bases lack goes to the intrinsic ones in equal parts.
            auto grow = [&](float need, bool limits) {
                std::vector<Track*> targets;
                for (int i = a; i < b; ++i) {
                    Track& t = tracks[static_cast<std::size_t>(i)];
                    if (t.collapsed) continue;
                    const bool intrinsicEnd = limits ? t.size.max.kind != GridBreadthKind::Length
                                                     : t.size.min.kind != GridBreadthKind::Length;
                    if (intrinsicEnd) targets.push_back(&t);
                }
                const float have = spanSize(tracks, a, b, gap, !limits);
                if (targets.empty() || need <= have) return;
                const float share = (need - have) / static_cast<float>(targets.size());
                for (Track* t : targets) {
                    if (limits) t->limit = (t->limit >= kInfinite ? t->base : t->limit) + share;
                    else t->base += share;
                }
            };
            grow(minC, false);
            // Unknown non-fr limits in the span drop to their bases, so limit growth starts from
            // the base.
            for (int i = a; i < b; ++i) {
                Track& t = tracks[static_cast<std::size_t>(i)];
                if (t.limit >= kInfinite && t.size.max.kind != GridBreadthKind::Flex) t.limit = t.base;
            }
            grow(maxC, true);
        }
        for (Track& t : tracks) {
            // Every non-fr limit still unknown becomes the base, and no limit stays below its
            // base.
            if (t.limit >= kInfinite && !isFlex(t)) t.limit = t.base;
            t.limit = std::max(t.limit, t.base);
        }

        // Grow the tracks to their limits as far as the room goes (all the way without a size).
        float free = available ? *available - extent(tracks, gap) : kInfinite;
        if (free > 0) {
            std::vector<Track*> growable;
            for (Track& t : tracks)
                if (!t.collapsed && !isFlex(t) && t.limit > t.base) growable.push_back(&t);
            // Equal shares go round, and each track that reaches its limit drops out. Free 90 over
            // tracks with 20 and 100 of headroom: 20 and 45 in the first round, then 25 more to
            // the second. A round where no track drops out has used the room, so the loop stops.
            while (free > 0.001f && !growable.empty()) {
                const float share = free / static_cast<float>(growable.size());
                std::vector<Track*> next;
                for (Track* t : growable) {
                    const float add = std::min(share, t->limit - t->base);
                    t->base += add;
                    free -= add;
                    if (t->limit > t->base + 0.001f) next.push_back(t);
                }
                if (next.size() == growable.size()) break;
                growable = std::move(next);
            }
        }

        // Flexible tracks: the size of one fr, from the room left or from what the items need.
        std::vector<Track*> flex;
        for (Track& t : tracks)
            if (!t.collapsed && isFlex(t)) flex.push_back(&t);
        if (!flex.empty()) {
            float frSize = 0;
            if (available && !minContent) {
                std::vector<char> inflexible(flex.size(), 0);
                // With a definite size, one fr is the room left (fr bases counted back in) divided
                // by the factors, a sum below one dividing as one. Tracks whose base is above
                // their share are set aside and the division repeats. With 300 px and two 1fr
                // tracks of base 0 and 200: 150, then the second is set aside and the first gets
                // 100.
                for (int round = 0; round < 64; ++round) {
                    float left = *available - extent(tracks, gap), factors = 0;
                    for (std::size_t i = 0; i < flex.size(); ++i) {
                        if (inflexible[i]) continue;
                        left += flex[i]->base;
                        factors += flex[i]->size.max.flex;
                    }
                    frSize = std::max(0.0f, left) / std::max(1.0f, factors);
                    bool changed = false;
                    for (std::size_t i = 0; i < flex.size(); ++i)
                        if (!inflexible[i] && flex[i]->base > frSize * flex[i]->size.max.flex) inflexible[i] = 1, changed = true;
                    if (!changed) break;
                }
            } else {
                // Without room to share, one fr is the largest base per factor (factors below one
                // count as one), raised to what each fr-crossing item needs once fixed tracks and
                // gaps are taken off.
                for (const Track* t : flex)
                    frSize = std::max(frSize, t->size.max.flex > 1 ? t->base / t->size.max.flex : t->base);
                for (const auto& [it, maxC] : flexItems) {
                    const auto [a, b] = spanOf(*it);
                    float fixed = gap * static_cast<float>(b - a - 1), factors = 0;
                    for (int i = a; i < b; ++i) {
                        const Track& t = tracks[static_cast<std::size_t>(i)];
                        if (isFlex(t)) factors += t.size.max.flex;
                        else fixed += t.base;
                    }
                    if (factors > 0) frSize = std::max(frSize, (maxC - fixed) / std::max(1.0f, factors));
                }
            }
            // An fr track never shrinks below its base.
            for (Track* t : flex) t->base = std::max(t->base, frSize * t->size.max.flex);
        }
    }

    // Content distribution along an axis, and the tracks' offsets.
    void alignTracks(std::vector<Track>& tracks, float available, float gap, FlexAlign align) {
        // Free space may be negative; then flex-end and center move the tracks before the start
        // edge.
        const float used = extent(tracks, gap);
        float free = available - used;
        int open = 0, autoTracks = 0;
        for (const Track& t : tracks) {
            if (t.collapsed) continue;
            ++open;
            if (t.size.max.kind == GridBreadthKind::Auto) ++autoTracks;
        }
        // normal and stretch give the room to auto tracks.
        if (free > 0 && autoTracks > 0 && (align == FlexAlign::Normal || align == FlexAlign::Stretch)) {
            const float share = free / static_cast<float>(autoTracks);
            for (Track& t : tracks)
                if (!t.collapsed && t.size.max.kind == GridBreadthKind::Auto) t.base += share;
            free = 0;
        }
        float start = 0, between = 0;
        switch (align) {
            case FlexAlign::FlexEnd: start = free; break;
            case FlexAlign::Center: start = free / 2; break;
            case FlexAlign::SpaceBetween: if (open > 1 && free > 0) between = free / static_cast<float>(open - 1); break;
            case FlexAlign::SpaceAround:
                if (free > 0 && open > 0) start = free / static_cast<float>(open) / 2, between = free / static_cast<float>(open);
                break;
            case FlexAlign::SpaceEvenly:
                // space-evenly splits free space into open + 1 equal parts.
                if (free > 0) start = between = free / static_cast<float>(open + 1);
                break;
            default: break;
        }
        float x = start;
        // A collapsed track takes the current position but adds neither size nor gap, so it sits
        // where the next track starts.
        for (Track& t : tracks) {
            t.pos = x;
            if (t.collapsed) continue;
            x += t.base + gap + between;
        }
    }

    // Lays the item out in its grid area, then moves it by its auto margins or alignment.
    void placeItem(Item& it, const Rect& content) {
        Box& c = *it.box;
        const ComputedStyle& cs = *c.style;
        auto area = [&](const std::vector<Track>& tracks, int a, int b) {
            const float from = tracks[static_cast<std::size_t>(a)].pos;
            const Track& last = tracks[static_cast<std::size_t>(b - 1)];
            // The area runs from the first track's start to the last track's end, so it includes
            // the gaps between them; a collapsed last track adds nothing.
            return std::pair(from, std::max(0.0f, last.pos + (last.collapsed ? 0 : last.base) - from));
        };
        const auto [ax, aw] = area(cols_, it.col0, it.col1);
        const auto [ay, ah] = area(rows_, it.row0, it.row1);
        // Margins and padding resolve against the area's width.
        engine_.computeEdges(c, aw);
        const FlexAlign justify = SelfAlign(cs.justifySelf, s_.justifyItems);
        const FlexAlign align = SelfAlign(cs.alignSelf, s_.alignItems);
        // Margin sides are indexed top, right, bottom, left.
        const bool autoL = cs.margin[3].isAuto(), autoR = cs.margin[1].isAuto();
        const bool autoT = cs.margin[0].isAuto(), autoB = cs.margin[2].isAuto();
        const bool stretchW = (justify == FlexAlign::Normal || justify == FlexAlign::Stretch) && cs.width.isAuto() && !autoL && !autoR;
        // Images and controls keep their own size under normal; other boxes stretch.
        const bool replaced = c.kind == BoxKind::Image;
        // Images stretch vertically only under an explicit stretch; other boxes also stretch under
        // normal.
        const bool stretchH = (align == FlexAlign::Stretch || (align == FlexAlign::Normal && !replaced)) && cs.height.isAuto() &&
                              !autoT && !autoB;
        const float outerW = aw - c.margin.left - c.margin.right;
        const float outerH = ah - c.margin.top - c.margin.bottom;
        // A horizontally stretched item is forced to the area width minus its margins, and its
        // height too when it stretches vertically; everything else is shrink-to-fit.
        if (stretchW && !(replaced && justify == FlexAlign::Normal))
            engine_.layoutBox(c, 0, 0, aw, ah, Sizing::Forced, std::max(0.0f, outerW),
                              stretchH ? std::optional<float>(std::max(0.0f, outerH)) : std::nullopt);
        else
            engine_.layoutBox(c, 0, 0, aw, ah, Sizing::ShrinkToFit, 0,
                              stretchH ? std::optional<float>(std::max(0.0f, outerH)) : std::nullopt);
        float dx = 0, dy = 0;
        const float freeW = aw - c.rect.width - c.margin.left - c.margin.right;
        const float freeH = ah - c.rect.height - c.margin.top - c.margin.bottom;
        // Auto margins take the leftover room first: both centre the item and a start-side auto
        // pushes it to the end; otherwise end and center alignment apply.
        if (autoL && autoR) dx = freeW / 2;
        else if (autoL) dx = freeW;
        else if (!autoR) {
            if (justify == FlexAlign::FlexEnd) dx = freeW;
            else if (justify == FlexAlign::Center) dx = freeW / 2;
        }
        if (autoT && autoB) dy = freeH / 2;
        else if (autoT) dy = freeH;
        else if (!autoB) {
            if (align == FlexAlign::FlexEnd) dy = freeH;
            else if (align == FlexAlign::Center) dy = freeH / 2;
        }
        const float x = content.x + ax + c.margin.left + dx;
        const float y = content.y + ay + c.margin.top + dy;
        // translate takes the delta from the item's current position to its place in the area.
        engine_.translate(c, x - c.rect.x, y - c.rect.y);
        // The container's baseline comes from the first placed item, in order-property order, that
        // has one.
        if (!box_.baseline && c.baseline) box_.baseline = c.baseline;
    }

    LayoutEngine& engine_;
    Box& box_;
    const ComputedStyle& s_;
    // Set by place so that placement happens once per solver.
    bool placed_ = false;
    std::vector<Item> items_;
    std::vector<Track> rows_, cols_;
    std::vector<Box*> outOfFlow_;
};

// Grid boxes, and inline-blocks whose display is inline-grid, get this context.
bool EstablishedBy(const Box& b) {
    return b.kind == BoxKind::Grid || (b.kind == BoxKind::InlineBlock && b.style->display == css::Display::InlineGrid);
}

float Layout(LayoutEngine& engine, Box& b, const Rect& content, std::optional<float> definiteHeight) {
    GridSolver grid(engine, b);
    const float height = grid.layout(content, definiteHeight);
    // In a line, an inline grid sits on its first row's baseline, not on its last line's.
    if (b.kind == BoxKind::InlineBlock) b.lastBaseline = b.baseline;
    return height;
}

// Sizes the columns with no width: max-content when asked for, else min-content. Automatic
// repetitions then occur once and percentage tracks behave as auto.
float IntrinsicWidth(LayoutEngine& engine, Box& b, bool maxContent) {
    GridSolver grid(engine, b);
    return grid.columns(std::nullopt, !maxContent);
}

}  // namespace

// Registers the grid context; blockifiesChildren is set so its children are blockified.
const FormattingContext kGridLayout{.name = "grid",
                                    .establishedBy = EstablishedBy,
                                    .layout = Layout,
                                    .intrinsicWidth = IntrinsicWidth,
                                    .blockifiesChildren = true};

}  // namespace pellium::layout
