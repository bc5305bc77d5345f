/*
 * Does the grid's arithmetic without touching a window: it turns rows, lines, columns and points
 * into one another and into rectangles. The results rest on three pieces of state, the layout, the
 * first shown row and the row total, and the setters store these unchecked, so the queries do the
 * clamping and range tests. A scroll is only computed here, as a new first row with a pixel
 * distance; the caller must store that row for later answers to follow it. Sums that could pass 32
 * bits are largely done in 64.
 */
#include "ui/grid_geometry.h"

#include <algorithm>

namespace kestrel {

GridScrollCommand GridKeyCommand(int32_t key) {
    switch (key) {
        case K_UP:
            return GridScrollCommand::LineUp;
        case K_DOWN:
            return GridScrollCommand::LineDown;
        case K_PREV:
            return GridScrollCommand::PageUp;
        case K_NEXT:
            return GridScrollCommand::PageDown;
        default:
            return GridScrollCommand::None;
    }
}

// A thumb being dragged and a thumb let go both ask for a row, so the grid follows the thumb while
// it moves. The row itself is not in the command; the caller takes it from the event.
GridScrollCommand GridScrollBarCommand(int32_t what) {
    switch (what) {
        case SC_LINE_UP:
            return GridScrollCommand::LineUp;
        case SC_LINE_DOWN:
            return GridScrollCommand::LineDown;
        case SC_PAGE_UP:
            return GridScrollCommand::PageUp;
        case SC_PAGE_DOWN:
            return GridScrollCommand::PageDown;
        case SC_THUMB:
        case SC_THUMBTRACK:
            return GridScrollCommand::ToRow;
        default:
            return GridScrollCommand::None;
    }
}

void GridGeometry::SetRowRange(int32_t totalRows, int32_t firstRow) {
    total_ = totalRows;
    first_ = firstRow;
}

// The one pixel taken off the width is the one by which Panes lets the cells overlap the row
// labels. With 10 rows of 20, 3 columns of 80, labels 50 wide and 24 high and a bar of 16, the
// rectangle at (0, 0) ends at bottom 224 and right 305.
RCT GridGeometry::WindowRect(int32_t top, int32_t left, int32_t scrollBarWidth) const {
    const GridLayout& g = layout_;
    return MakeRect(top, left, top + g.visibleRows * g.rowHeight + g.columnLabelHeight,
                    left + g.columns * g.columnWidth + scrollBarWidth + g.rowLabelWidth - 1);
}

GridPanes GridGeometry::Panes(const RCT& client, int32_t scrollBarWidth) const {
    int32_t t = client.top, l = client.left, b = client.bottom, r = client.right;
    int32_t w = layout_.rowLabelWidth, h = layout_.columnLabelHeight;
    GridPanes panes;
    panes.hasRowLabels = w > 0;
    panes.rowLabels = MakeRect(t + h, l, b, l + w);
    panes.hasColumnLabels = h > 0;
    // Column labels and cells share the left edge l + w - 1, which keeps each button above its
    // column.
    panes.columnLabels = MakeRect(t, l + w - 1, t + h, r);
    panes.hasCorner = w > 0 && h > 0;
    panes.corner = MakeRect(t, l, t + h, l + w);
    // In a client 305 wide with row labels of 50 and a bar of 16, the cells run from 49 to 289:
    // 240 pixels, just three columns of 80.
    panes.cells = MakeRect(t + h, l + w - 1, b - 1, r - scrollBarWidth);
    return panes;
}

GridScrollBar GridGeometry::ScrollBar() const {
    return {0, total_ - 1, first_, layout_.visibleRows};
}

int32_t GridGeometry::RowAt(int32_t line) const {
    if (total_ <= 0) {
        return -1;
    }
    int64_t row = int64_t{first_} + line;
    row = std::min<int64_t>(row, total_ - 1);
    return static_cast<int32_t>(std::max<int64_t>(row, 0));
}

// A row above the pane gives its negative distance, so the one just above the first also gives -1.
// The sign tells whether a row is visible, but not on which side it lies.
int32_t GridGeometry::LineOf(int32_t row) const {
    if (row < 0 || row >= total_) {
        return -1;  // no such row: on no line
    }
    int64_t line = int64_t{row} - first_;
    return line < layout_.visibleRows ? static_cast<int32_t>(std::max<int64_t>(line, INT32_MIN))
                                      : -1;
}

bool GridGeometry::ShowsRows() const {
    return first_ >= 0 && first_ < total_;
}

bool GridGeometry::IsVisible(int32_t row) const {
    return LineOf(row) >= 0;
}

// The column is not checked; only the row decides whether the rectangle is empty.
RCT GridGeometry::CellRect(int32_t row, int32_t column) const {
    if (!IsVisible(row)) {
        return RCT{0, 0, 0, 0};
    }
    int32_t top = LineOf(row) * layout_.rowHeight;
    int32_t left = column * layout_.columnWidth;
    return MakeRect(top, left, top + layout_.rowHeight, left + layout_.columnWidth);
}

RCT GridGeometry::RowRect(int32_t row) const {
    if (!IsVisible(row)) {
        return RCT{0, 0, 0, 0};
    }
    int32_t top = LineOf(row) * layout_.rowHeight;
    return MakeRect(top, 0, top + layout_.rowHeight, layout_.columns * layout_.columnWidth);
}

bool GridGeometry::HitCell(GridCell& out, int32_t x, int32_t y) const {
    // The sizes are divisors below and the column count is a clamp bound, so none may be zero. On
    // a false return `out` is left as it was.
    if (layout_.rowHeight <= 0 || layout_.columnWidth <= 0 || layout_.columns <= 0) {
        return false;  // no layout yet: nothing to hit
    }
    if (!ShowsRows()) {
        return false;  // no row on the pane: no cell to hit
    }
    // Points off the pane count too, which a drag relies on. With rows of 20 and first row 3, a y
    // of -25 is line -1 and so row 2; an x past the right edge is held to the last column.
    out.row = RowAt(y / layout_.rowHeight);
    out.column = std::clamp(x / layout_.columnWidth, 0, layout_.columns - 1);
    return true;
}

RCT GridGeometry::PaintRowRect(int32_t line) const {
    int32_t top = line * layout_.rowHeight;
    return MakeRect(top - 1, -1, top + layout_.rowHeight + 1,
                    layout_.columns * layout_.columnWidth + 1);
}

RCT GridGeometry::PaintCellRect(int32_t line, int32_t column) const {
    // The cell less its right and bottom edge lines, grown by one pixel.
    int32_t top = line * layout_.rowHeight;
    int32_t left = column * layout_.columnWidth;
    return MakeRect(top - 1, left - 1, top + layout_.rowHeight, left + layout_.columnWidth);
}

// The ends may come in either order. With 5 columns, a range from (2, 3) to (4, 1) gives cells 3
// and 4 of row 2, row 3 whole, and cells 0 and 1 of row 4: five rectangles if all three rows are
// shown.
std::vector<RCT> GridGeometry::RangeRects(const GridRange& range) const {
    GridCell from = range.start < range.end ? range.start : range.end;
    GridCell to = range.start < range.end ? range.end : range.start;
    std::vector<RCT> rects;
    int64_t lastVisible = std::min<int64_t>(int64_t{first_} + layout_.visibleRows, total_) - 1;
    int64_t rowFrom = std::max<int64_t>(from.row, first_);
    int64_t rowTo = std::min<int64_t>(to.row, lastVisible);
    for (int64_t r = rowFrom; r <= rowTo; ++r) {
        int32_t row = static_cast<int32_t>(r);
        if (row != from.row && row != to.row) {
            rects.push_back(RowRect(row));
            continue;
        }
        // On a range within one row both tests hold, so only the columns between its two ends are
        // taken.
        int32_t firstColumn = row == from.row ? from.column : 0;
        int32_t lastColumn = row == to.row ? to.column : layout_.columns - 1;
        for (int32_t column = firstColumn; column <= lastColumn; ++column) {
            rects.push_back(CellRect(row, column));
        }
    }
    return rects;
}

// Numbers the cells in reading order, so that a range becomes a plain interval. CellAt undoes it
// for columns within the layout, and needs a column count above zero.
int64_t GridGeometry::IndexOf(const GridCell& cell) const {
    return int64_t{cell.row} * layout_.columns + cell.column;
}

GridCell GridGeometry::CellAt(int64_t index) const {
    return GridCell(static_cast<int32_t>(index / layout_.columns),
                    static_cast<int32_t>(index % layout_.columns));
}

std::vector<GridRange> GridGeometry::DragInversions(const GridCell& anchor, const GridCell& end,
                                                    const GridCell& next) const {
    std::vector<GridRange> changes;
    if (next == end || layout_.columns <= 0) {
        return changes;
    }
    // Shown: the cells between the anchor and `end`; wanted: those between the anchor and
    // `next`. Both contain the anchor, so what differs lies at most at each side of it.
    int64_t a = IndexOf(anchor), e = IndexOf(end), n = IndexOf(next);
    int64_t shownLow = std::min(a, e), shownHigh = std::max(a, e);
    int64_t wantedLow = std::min(a, n), wantedHigh = std::max(a, n);
    if (shownLow != wantedLow) {
        changes.emplace_back(CellAt(std::min(shownLow, wantedLow)),
                             CellAt(std::max(shownLow, wantedLow) - 1));
    }
    if (shownHigh != wantedHigh) {
        changes.emplace_back(CellAt(std::min(shownHigh, wantedHigh) + 1),
                             CellAt(std::max(shownHigh, wantedHigh)));
    }
    return changes;
}

// The row above the pane must be tested first, because IsVisible says only that a row is hidden,
// not where.
int32_t GridGeometry::DragScrollDirection(int32_t row) const {
    if (row < first_) {
        return -1;
    }
    return IsVisible(row) ? 0 : 1;
}

GridScroll GridGeometry::LineUp() const {
    if (first_ > 0) {
        return {first_ - 1, layout_.rowHeight, false, true};
    }
    return {first_, 0, false, false};
}

// Stops once the last row is on the pane: with 12 rows and 5 visible the first row gets no further
// than 7.
GridScroll GridGeometry::LineDown() const {
    if (int64_t{first_} + layout_.visibleRows < total_) {
        return {first_ + 1, -layout_.rowHeight, false, true};
    }
    return {first_, 0, false, false};
}

GridScroll GridGeometry::PageUp() const {
    int32_t visible = layout_.visibleRows;
    // After a full page none of the old rows stays on the pane, so it is repainted whole. A
    // shorter step keeps some of them, and their pixels are moved instead.
    if (first_ >= visible) {
        return {first_ - visible, 0, true, true};
    }
    if (first_ > 0) {
        return {0, first_ * layout_.rowHeight, false, true};
    }
    return {first_, 0, false, false};
}

// With 12 rows of 20 pixels and 5 visible, the first row goes from 0 to 5 by a repaint, then to 7
// by moving the contents 40 pixels up, and then stays.
GridScroll GridGeometry::PageDown() const {
    int64_t visible = layout_.visibleRows;
    if (first_ + 2 * visible <= total_) {
        return {static_cast<int32_t>(first_ + visible), 0, true, true};
    }
    if (first_ + visible < total_) {
        int32_t last = static_cast<int32_t>(total_ - visible);
        return {last, -(last - first_) * layout_.rowHeight, false, true};
    }
    return {first_, 0, false, false};
}

// With 100 rows of 20 pixels, 10 visible and the first row 0, asking for row 97 gives row 90; the
// distance of -1800 pixels is held to -200. A grid with fewer rows than lines stays at row 0.
GridScroll GridGeometry::ScrollToRow(int32_t row) const {
    int32_t lastFirst = std::max(0, total_ - layout_.visibleRows);
    int32_t target = std::clamp(row, 0, lastFirst);
    int64_t pane = int64_t{layout_.visibleRows} * layout_.rowHeight;
    int64_t by = (int64_t{first_} - target) * layout_.rowHeight;
    by = std::clamp(by, -pane, pane);
    return {target, static_cast<int32_t>(by), true, target != first_};
}

RCT GridGeometry::RowLabelRect(int32_t line) const {
    int32_t top = line * layout_.rowHeight;
    return MakeRect(top, 0, top + layout_.rowHeight, layout_.rowLabelWidth);
}

RCT GridGeometry::ColumnLabelRect(int32_t column) const {
    int32_t left = column * layout_.columnWidth;
    return MakeRect(0, left, layout_.columnLabelHeight, left + layout_.columnWidth);
}

// Column ids follow directly on the row label ids: with base 100 and 5 visible rows the rows have
// 110 to 114 and the columns start at 115. They shift when the number of visible rows changes.
int32_t GridGeometry::ColumnLabelId(int32_t idBase, int32_t column) const {
    return idBase + 10 + layout_.visibleRows + column;
}

int32_t GridGeometry::RowLabelLineOf(int32_t idBase, int32_t id) const {
    int32_t line = id - RowLabelId(idBase, 0);
    return line >= 0 && line < layout_.visibleRows ? line : -1;
}

int32_t GridGeometry::ColumnLabelColumnOf(int32_t idBase, int32_t id) const {
    int32_t column = id - ColumnLabelId(idBase, 0);
    return column >= 0 && column < layout_.columns ? column : -1;
}

// The ends are put in order here because a range still being dragged may end before it starts.
bool IsSelected(const GridRangeList& selection, const GridCell& cell) {
    for (uint32_t i = 0; i < selection.Count(); ++i) {
        const GridRange& range = selection.PeekAt(i);
        const GridCell& low = range.start < range.end ? range.start : range.end;
        const GridCell& high = range.start < range.end ? range.end : range.start;
        if (!(cell < low) && !(high < cell)) {
            return true;
        }
    }
    return false;
}

// Negative parts are raised before the ends are compared: (3, 2) to (-1, 4) becomes (0, 4) to (3,
// 2).
GridRange NormaliseRange(const GridRange& range) {
    auto clamp = [](GridCell cell) {
        return GridCell(std::max(cell.row, 0), std::max(cell.column, 0));
    };
    GridCell start = clamp(range.start), end = clamp(range.end);
    return end < start ? GridRange(end, start) : GridRange(start, end);
}

RCT WidenToPane(const RCT& label, const RCT& pane) {
    return RCT{label.top, pane.left, label.bottom, pane.right};
}

RCT StretchToPane(const RCT& label, const RCT& pane) {
    return RCT{pane.top, label.left, pane.bottom, label.right};
}

}  // namespace kestrel
