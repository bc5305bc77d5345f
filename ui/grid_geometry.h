#pragma once

// A grid view's arithmetic, apart from the windows: rows and lines, cell rectangles, hits,
// selection, scrolling and the rectangles of partial painting. The grid classes keep one
// GridGeometry and draw, invalidate and scroll where it says.

#include <cstdint>
#include <vector>

#include "foundation/value_list.h"
#include "xvt/xvt.h"

namespace kestrel {

// What SetLayout takes besides the origin and the control-id base.
struct GridLayout {
    int32_t visibleRows = 0;
    int32_t columns = 0;
    int32_t rowHeight = 0;
    int32_t columnWidth = 0;
    int32_t rowLabelWidth = 0;      // 0: no row-label pane
    int32_t columnLabelHeight = 0;  // 0: no column-label pane
};

// The child windows OnCreate makes in the grid's client rectangle.
struct GridPanes {
    bool hasRowLabels = false;
    RCT rowLabels{};
    bool hasColumnLabels = false;
    RCT columnLabels{};
    bool hasCorner = false;
    RCT corner{};
    RCT cells{};
};

// The scroll bar as SetRowRange and the scrolls set it.
struct GridScrollBar {
    int32_t min = 0;
    int32_t max = 0;
    int32_t pos = 0;
    int32_t proportion = 0;
    friend bool operator==(const GridScrollBar&, const GridScrollBar&) = default;
};

// What a scroll does: the new first row; then, in the cell pane, the contents moved by
// `scrollBy` pixels (positive: down) and/or the whole pane invalidated. `moved` is the scroll's
// result (0 when nothing changes).
struct GridScroll {
    int32_t first = 0;
    int32_t scrollBy = 0;
    bool invalidateAll = false;
    bool moved = false;
    friend bool operator==(const GridScroll&, const GridScroll&) = default;
};

// What a key of a pane, or a scroll-bar request, asks the grid for.
enum class GridScrollCommand { None, LineUp, LineDown, PageUp, PageDown, ToRow };
GridScrollCommand GridKeyCommand(int32_t key);
GridScrollCommand GridScrollBarCommand(int32_t what);

class GridGeometry {
  public:
    void SetLayout(const GridLayout& layout) { layout_ = layout; }
    void SetRowRange(int32_t totalRows, int32_t firstRow);
    void SetFirstRow(int32_t firstRow) { first_ = firstRow; }

    const GridLayout& Layout() const { return layout_; }
    int32_t FirstRow() const { return first_; }
    int32_t TotalRows() const { return total_; }

    // The grid window's rectangle for SetLayout at (top, left), with the toolkit's vertical
    // scroll-bar width.
    RCT WindowRect(int32_t top, int32_t left, int32_t scrollBarWidth) const;
    GridPanes Panes(const RCT& client, int32_t scrollBarWidth) const;
    GridScrollBar ScrollBar() const;

    // The row shown on a visible line, held to 0 .. total - 1; -1 when there are no rows.
    int32_t RowAt(int32_t line) const;
    // The line of a row; -1 below the visible lines or for a row the grid does not have,
    // negative above them.
    int32_t LineOf(int32_t row) const;
    bool IsVisible(int32_t row) const;
    // Whether the first line shows a row (the grid has rows, and the first is one of them).
    bool ShowsRows() const;
    // In the cell pane; all zero for an invisible row.
    RCT CellRect(int32_t row, int32_t column) const;
    RCT RowRect(int32_t row) const;
    // The cell under a point of the cell pane; false, and no cell, before SetLayout or while
    // no row is shown.
    bool HitCell(GridCell& out, int32_t x, int32_t y) const;

    // What DrawRows asks the toolkit about: the row of a line and each of its cells, both
    // grown by one pixel on each side.
    RCT PaintRowRect(int32_t line) const;
    RCT PaintCellRect(int32_t line, int32_t column) const;

    // The rectangles of a range's cells in reading order, as InvertRange and InvalidateRange
    // treat them: the first and last rows' cells singly, the rows between whole. Rows off the
    // pane give nothing.
    std::vector<RCT> RangeRects(const GridRange& range) const;

    // Mouse drag from the anchor: the ranges whose cells change when the end moves from `end`
    // to `next`, so that exactly those between the anchor and `next` end up inverted.
    std::vector<GridRange> DragInversions(const GridCell& anchor, const GridCell& end,
                                          const GridCell& next) const;
    // While dragging: -1 to scroll up a line, 1 down, 0 when the row is visible.
    int32_t DragScrollDirection(int32_t row) const;

    GridScroll LineUp() const;
    GridScroll LineDown() const;
    GridScroll PageUp() const;
    GridScroll PageDown() const;
    // A thumb jump: the row held so that the last page stays full, and the scroll held to the
    // pane's height (beyond it nothing is left to move; the pane is invalidated anyway).
    GridScroll ScrollToRow(int32_t row) const;

    // Labels: rectangles in their panes and control ids.
    RCT RowLabelRect(int32_t line) const;
    RCT ColumnLabelRect(int32_t column) const;
    static int32_t CornerId(int32_t idBase) { return idBase + 1; }
    static int32_t RowLabelId(int32_t idBase, int32_t line) { return idBase + 10 + line; }
    int32_t ColumnLabelId(int32_t idBase, int32_t column) const;
    // The line or column of a label id; -1 for any other id.
    int32_t RowLabelLineOf(int32_t idBase, int32_t id) const;
    int32_t ColumnLabelColumnOf(int32_t idBase, int32_t id) const;

  private:
    int64_t IndexOf(const GridCell& cell) const;
    GridCell CellAt(int64_t index) const;

    GridLayout layout_;
    int32_t first_ = 0;
    int32_t total_ = 0;
};

// Reading order, both ends included, over every range.
bool IsSelected(const GridRangeList& selection, const GridCell& cell);
// As a drag leaves a range: negative parts 0, the ends in reading order.
GridRange NormaliseRange(const GridRange& range);
// The label rectangle a click reports: widened to the pane's left and right (row labels) or
// stretched to its top and bottom (column labels).
RCT WidenToPane(const RCT& label, const RCT& pane);
RCT StretchToPane(const RCT& label, const RCT& pane);

}  // namespace kestrel
