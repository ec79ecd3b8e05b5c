// Table layout: rows of cells on a grid of columns sized from the cells'
// min-/max-content widths, captions above, border spacing between.
#include "engine/layout/LayoutEngine.h"

#include <algorithm>
#include <cwchar>

namespace pellium::layout {

using css::ComputedStyle;
using css::Display;

// Lays out b's captions and rows inside content and returns the height they take, measured from
// content.y to below the spacing after the last row. Columns are sized first from the cells'
// intrinsic widths; then each row's cells are placed, given the row's height and shifted by
// vertical-align.
float LayoutEngine::layoutTable(Box& b, const Rect& content) {
    const bool collapse = b.style->borderCollapse == css::BorderCollapse::Collapse;
    // With collapsed borders both spacings are zero, so adjacent cells abut.
    const float spacing = collapse ? 0 : b.style->borderSpacing;  // between columns
    const float vspacing = collapse ? 0 : b.style->borderSpacingV;  // between rows
    // Rows: direct tr children, or those of row groups; captions above.
    std::vector<Box*> rows, captions;
    // Out-of-flow children are skipped. Rows inside header, body and footer groups are flattened
    // in document order, so a footer group keeps the place where it stands.
    for (Box* c : b.children) {
        if (outOfFlow(*c)) continue;
        const Display d = c->style->display;
        if (d == Display::TableRow) {
            rows.push_back(c);
        } else if (d == Display::TableRowGroup || d == Display::TableHeaderGroup || d == Display::TableFooterGroup) {
            for (Box* r : c->children)
                if (!outOfFlow(*r)) rows.push_back(r);
        } else if (d == Display::TableCaption) {
            captions.push_back(c);
        }
    }
    // cells[r] holds row r's in-flow cells. columns ends as the largest colspan sum of any row:
    // rows with spans 1+2 and 1+1+1 give 3.
    std::vector<std::vector<Box*>> cells(rows.size());
    std::size_t columns = 0;
    for (std::size_t r = 0; r < rows.size(); ++r) {
        for (Box* c : rows[r]->children)
            if (!outOfFlow(*c)) cells[r].push_back(c);
        std::size_t span = 0;
        for (Box* c : cells[r]) {
            const dom::Element* e = c->element();
            // A missing or non-numeric colspan parses as 0 and is raised to 1; every value is
            // clamped to 1..100.
            span += e ? std::max(1, std::min(100, static_cast<int>(std::wcstol(e->getAttribute(L"colspan").c_str(), nullptr, 10)))) : 1;
        }
        columns = std::max(columns, span);
    }
    // Applies the same clamp as the counting loop above, and is reused when sizing and placing
    // cells.
    auto spanOf = [](const Box* c) {
        const dom::Element* e = c->element();
        return e ? static_cast<std::size_t>(std::max(1, std::min(100, static_cast<int>(std::wcstol(e->getAttribute(L"colspan").c_str(), nullptr, 10))))) : 1u;
    };
    std::vector<float> minW(columns, 0), maxW(columns, 0);
    for (auto& row : cells) {
        std::size_t col = 0;
        for (Box* c : row) {
            const std::size_t span = spanOf(c);
            // Only single-column cells feed the column widths. A spanning cell only advances col
            // by its span, and cells past the last column are ignored.
            if (span == 1 && col < columns) {
                minW[col] = std::max(minW[col], intrinsicWidth(*c, false));
                maxW[col] = std::max(maxW[col], intrinsicWidth(*c, true));
            }
            col += span;
        }
    }
    const float spacingTotal = spacing * static_cast<float>(columns + 1);
    float sumMin = 0, sumMax = 0;
    for (std::size_t i = 0; i < columns; ++i) {
        sumMin += minW[i];
        sumMax += maxW[i];
    }
    const bool autoWidth = b.style->width.isAuto();
    // avail is the width left for the columns once the columns+1 gaps are taken out.
    float avail = content.width - spacingTotal;
    std::vector<float> width(columns, 0);
    // An auto table whose max-content fits gives each column its max width. Otherwise widths move
    // toward target: above sumMax, the extra goes in proportion to max widths; between sumMin and
    // sumMax, each column gets its min plus a share of the slack in proportion to (max − min).
    // Example: mins 10/20, maxes 30/60, target 60: slack 30 over a range of 60 gives 10+10 and
    // 20+20.
    if (autoWidth && sumMax <= avail) {
        width = maxW;
    } else if (sumMax > 0) {
        const float target = std::max(avail, sumMin);
        for (std::size_t i = 0; i < columns; ++i) {
            if (target >= sumMax) width[i] = maxW[i] + (target - sumMax) * (sumMax > 0 ? maxW[i] / sumMax : 1.0f / columns);
            else width[i] = minW[i] + (target - sumMin) * (sumMax > sumMin ? (maxW[i] - minW[i]) / (sumMax - sumMin) : 0);
        }
    } else {
        // When every max width is zero, the space is split evenly; with zero columns there are no
        // widths to set.
        for (float& w : width) w = columns ? avail / static_cast<float>(columns) : 0;
    }
    float tableW = spacingTotal;
    for (float w : width) tableW += w;
    // An auto-width table shrinks to its columns: the box takes that width.
    if (autoWidth && columns) {
        const float extras = b.border.left + b.border.right + b.padding.left + b.padding.right;
        b.rect.width = std::min(content.width, tableW) + extras;
    }

    float y = content.y;
    for (Box* cap : captions) {
        // Captions take the full content width and stack above the first row.
        layoutBox(*cap, content.x, y, content.width, std::nullopt, Sizing::Fill);
        y = cap->rect.bottom();
    }
    y += vspacing;
    for (std::size_t r = 0; r < rows.size(); ++r) {
        Box& row = *rows[r];
        computeEdges(row, content.width);
        float x = content.x + spacing;
        float rowH = 0;
        std::size_t col = 0;
        std::vector<std::pair<Box*, float>> placed;
        for (Box* c : cells[r]) {
            const std::size_t span = spanOf(c);
            float w = 0;
            // A span that runs past the last column is cut at columns, and the gaps it crosses are
            // added. Example: span 2 over widths 50 and 70 with spacing 4 gives 124.
            for (std::size_t k = col; k < std::min(columns, col + span); ++k) w += width[k];
            w += spacing * static_cast<float>(std::min(columns, col + span) - col - 1);
            // The first pass lays each cell out at its forced width to learn its content height.
            layoutBox(*c, x, y, w, std::nullopt, Sizing::Forced, w);
            placed.push_back({c, x});
            rowH = std::max(rowH, c->rect.height);
            x += w + spacing;
            col += span;
        }
        // A fixed, non-percent row height can raise the row's height but never lower it.
        if (!row.style->height.isAuto() && !row.style->height.hasPercent()) rowH = std::max(rowH, row.style->height.resolve(0));
        // Cells take the row's height; their content sits in the middle unless asked otherwise.
        for (auto& [c, cx] : placed) {
            const float contentH = c->rect.height;
            const auto va = c->style->verticalAlign;
            // Top and baseline keep the content at the top, bottom shifts it by the whole
            // leftover, and anything else centres it. Example: rowH 40 and content 10 give a shift
            // of 30 for bottom and 15 for middle.
            const float shift = va == css::VerticalAlign::Top || va == css::VerticalAlign::Baseline ? 0
                              : va == css::VerticalAlign::Bottom ? rowH - contentH : (rowH - contentH) / 2;
            // The second pass lays the cell out again at the row's height, then moves its children
            // down by shift. contentH must be read before this pass, because the pass changes the
            // cell's height.
            layoutBox(*c, cx, y, c->rect.width, std::nullopt, Sizing::Forced, c->rect.width, rowH);
            for (Box* k : c->children) translate(*k, 0, shift);
        }
        row.rect = {content.x, y, tableW, rowH};
        // A row inside a group grows the group's rect. The first row of a run of rows resets it,
        // and each later row extends the group's height to its own bottom.
        if (row.parent && row.parent != &b) {
            Box& group = *row.parent;
            if (group.rect.height == 0 || r == 0 || rows[r - 1]->parent != &group) group.rect = row.rect;
            else group.rect.height = row.rect.bottom() - group.rect.y;
        }
        y += rowH + vspacing;
    }
    // The height covers the captions, the vspacing before the first row, and each row with the
    // vspacing after it.
    return y - content.y;
}

// ---- the contexts ---------------------------------------------------------------------------------

namespace {

// Table boxes and inline-table inline blocks both lay out as tables.
bool IsTable(const Box& b) {
    return b.kind == BoxKind::Table || (b.kind == BoxKind::InlineBlock && b.style->display == Display::InlineTable);
}

// The definite height is ignored; the table's height comes from its rows.
float LayoutTable(LayoutEngine& engine, Box& b, const Rect& content, std::optional<float>) {
    return engine.layoutTable(b, content);
}

// Its widest row or caption (row groups take their widest row).
float TableIntrinsicWidth(LayoutEngine& engine, Box& b, bool maxContent) {
    float content = 0;
    // Takes the widest child rather than the sum, so each caption and row group counts once.
    for (Box* c : b.children) content = std::max(content, engine.intrinsicWidth(*c, maxContent));
    return content;
}

bool IsRow(const Box& b) { return b.kind == BoxKind::Block && b.element() && b.element()->hasTag(L"tr"); }

// A row is laid out by its table; one standing alone is a block container.
float LayoutRow(LayoutEngine& engine, Box& b, const Rect& content, std::optional<float> definiteHeight) {
    // Uses block flow when the row has block children and inline flow otherwise.
    const FormattingContext& flow = HasBlockChildren(b) ? kBlockLayout : kInlineLayout;
    return flow.layout(engine, b, content, definiteHeight);
}

// Its cells side by side, with the spacing after each.
float RowIntrinsicWidth(LayoutEngine& engine, Box& b, bool maxContent) {
    float content = 0;
    // Each cell adds its width plus one border-spacing, so n cells add n gaps.
    for (Box* c : b.children) content += engine.intrinsicWidth(*c, maxContent) + b.style->borderSpacing;
    return content;
}

}  // namespace

// These two contexts tie the predicates above to their layout and intrinsic-width functions; only
// the row context is marked as flow.
const FormattingContext kTableLayout{
    .name = "table", .establishedBy = IsTable, .layout = LayoutTable, .intrinsicWidth = TableIntrinsicWidth};
const FormattingContext kTableRowLayout{
    .name = "table-row", .establishedBy = IsRow, .layout = LayoutRow, .intrinsicWidth = RowIntrinsicWidth, .flow = true};

}  // namespace pellium::layout
