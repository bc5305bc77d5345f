/*
 * Ties the panes together: it holds the geometry, the selection and the drag state, and turns the
 * geometry's answers into drawing and scrolling. SetLayout must come before the window is created,
 * since OnCreate cuts the client area into panes by it. The selection is shown by inverting
 * pixels, and inverting twice restores them, so each change to the selection list must be matched
 * by exactly one inversion of the cells concerned. Scrolling changes the first row, the pane's
 * pixels, the scroll bar and the row labels together.
 */
#include "ui/grid_view.h"

#include <algorithm>

#include "ui/grid_column_header.h"
#include "ui/grid_row_header.h"
#include "ui/grid_scroll_pane.h"

namespace kestrel {

namespace {

// WindowRect and Panes must be given the same width, or the cell pane would not come out as wide
// as its columns.
int32_t ScrollBarWidth() {
    return static_cast<int32_t>(xvt_vobj_get_attr(NULL_WIN, ATTR_CTL_VERT_SBAR_WIDTH));
}

}  // namespace

// The length is counted in chars of the string, and a text at the limit is kept whole.
std::string GridLabelText(const std::string& text) {
    return text.size() > GridView::kMaxLabelLength ? text.substr(0, GridView::kMaxLabelLength)
                                                   : text;
}

GridView::GridView(Observable* owner, const Rect& rect, WINDOW parent)
    : WindowControl(owner, rect, parent, W_CHILD, "", 0, WSF_INVISIBLE, EM_ALL) {}

GridView::~GridView() {
    // The pane's window may live on without its object: a trap left to it would take every
    // mouse event of the application.
    if (dragging_) {
        xvt_win_release_pointer();
    }
}

// Only stores the layout and sets the rectangle for creation; no existing window is moved or
// rebuilt.
void GridView::SetLayout(PNT origin, int32_t idBase, int32_t visibleRows, int32_t columns,
                         int32_t rowHeight, int32_t columnWidth, int32_t rowLabelWidth,
                         int32_t columnLabelHeight) {
    idBase_ = idBase;
    geometry_.SetLayout(
        GridLayout{visibleRows, columns, rowHeight, columnWidth, rowLabelWidth, columnLabelHeight});
    SetCreationRect(RectFromRct(geometry_.WindowRect(origin.v, origin.h, ScrollBarWidth())));
}

// Sets the numbers and the scroll bar only. Cells and row labels are not redrawn, so a caller
// changing the range of a grid on show has to see to that.
void GridView::SetRowRange(int32_t totalRows, int32_t firstRow) {
    geometry_.SetRowRange(totalRows, firstRow);
    WINDOW pane = PaneWindow();
    GridScrollBar bar = geometry_.ScrollBar();
    xvt_sbar_set_range(pane, VSCROLL, bar.min, bar.max);
    xvt_sbar_set_pos(pane, VSCROLL, bar.pos);
    xvt_sbar_set_proportion(pane, VSCROLL, bar.proportion);
}

// NULL_WIN until OnCreate has made the cell pane.
WINDOW GridView::PaneWindow() const {
    return cells_ ? cells_->Window() : NULL_WIN;
}

void GridView::OnCreate() {
    GridPanes panes = geometry_.Panes(ClientRect(), ScrollBarWidth());
    // The layer puts a window's scroll bar inside its rectangle: the cell pane takes the
    // bar's width too, so that every column shows.
    panes.cells = MakeRect(panes.cells.top, panes.cells.left, panes.cells.bottom,
                           int64_t{panes.cells.right} + ScrollBarWidth());
    // A pane of zero size is not made, which is why Initialise and RefreshRowLabels test the
    // header pointer first.
    if (panes.hasRowLabels) {
        rowHeader_ = &AddChild<GridRowHeader>(this, RectFromRct(panes.rowLabels), Window());
    }
    if (panes.hasColumnLabels) {
        columnHeader_ =
            &AddChild<GridColumnHeader>(this, RectFromRct(panes.columnLabels), Window());
    }
    if (panes.hasCorner) {
        // The corner is a bare control without an object of its own, so the handler for E_CLOSE
        // destroys it explicitly.
        corner_ = xvt_ctl_create(WC_PUSHBUTTON, &panes.corner, "", Window(), 0, 0,
                                 GridGeometry::CornerId(idBase_));
    }
    // The cell pane must exist before Initialise, which sets the row range on the pane's scroll
    // bar. The row labels come after that, as their texts depend on the range.
    cells_ = &AddChild<GridScrollPane>(this, RectFromRct(panes.cells), Window());
    CreateChildren();
    Initialise();
    RefreshRowLabels();
}

int32_t GridView::EventHandler(WINDOW win, EVENT* ev) {
    switch (ev->type) {
        case E_UPDATE:
            xvt_dwin_clear(win, COLOR_LTGRAY);
            break;
        case E_CLOSE:
            xvt_vobj_destroy(corner_);
            xvt_vobj_destroy(win);
            break;
        case E_CHAR:
            // Enter from a pane (its owner is the grid) goes on to the form, which presses the
            // default button.
            return WindowControl::EventHandler(win, ev);
        default:
            return WindowBase::EventHandler(win, ev);
    }
    (void)xvt_tx_process_event(win, ev);  // not a text edit: nothing to learn
    return 0;
}

// The defaults from here on do nothing, or give an empty label, so a grid works without them and
// shows blank cells.
void GridView::OnFirstRowChanged(int32_t /*firstRow*/) {}
void GridView::OnSelectionChanged() {}
void GridView::RowLabel(std::string& out, int32_t /*row*/) {
    out.clear();
}
void GridView::ColumnLabel(std::string& out, int32_t /*column*/) {
    out.clear();
}
void GridView::DrawRowContent(int32_t /*row*/, const RCT& /*rowRect*/) {}
void GridView::DrawCell(int32_t /*row*/, int32_t /*column*/, const RCT& /*cellRect*/) {}
void GridView::OnRowLabelClick(int32_t /*row*/, const RCT& /*rect*/) {}
void GridView::OnColumnLabelClick(int32_t /*column*/, const RCT& /*rect*/) {}
void GridView::OnDoubleClick(PNT /*where*/, bool /*shift*/, bool /*control*/, int32_t /*button*/) {}

void GridView::SetInitialRows() {
    // As many rows as lines: the pane is full and there is nowhere to scroll to.
    SetRowRange(geometry_.Layout().visibleRows, 0);
}

// Can be run again, since CreateLabels replaces the buttons of an earlier run. The rows must be
// set first, because the new buttons take their titles from them.
void GridView::Initialise() {
    SetInitialRows();
    if (rowHeader_) {
        rowHeader_->CreateLabels();
    }
}

// OnFirstRowChanged comes before the titles, so that whatever it prepares for the new rows is
// there when RowLabel is asked.
void GridView::RefreshRowLabels() {
    OnFirstRowChanged(geometry_.FirstRow());
    if (rowHeader_) {
        rowHeader_->RetitleLabels();
    }
}

void GridView::CellRect(RCT& out, int32_t row, int32_t column) const {
    out = geometry_.CellRect(row, column);
}

void GridView::RowRect(RCT& out, int32_t row) const {
    out = geometry_.RowRect(row);
}

bool GridView::HitCell(GridCell& out, PNT where) const {
    return geometry_.HitCell(out, where.h, where.v);
}

bool GridView::IsSelected(const GridCell& cell) const {
    return kestrel::IsSelected(selection_, cell);
}

void GridView::DrawRows() {
    const GridLayout& layout = geometry_.Layout();
    for (int32_t line = 0; line < layout.visibleRows; ++line) {
        int32_t row = geometry_.RowAt(line);
        if (geometry_.LineOf(row) != line) {
            break;  // past the last row: RowAt repeats it, and its cells lie elsewhere
        }
        // Worked out from the line in 64 bits, and covering the full row height, unlike the cell
        // rectangles that DrawRow makes.
        RCT rowRect =
            MakeRect(int64_t{line} * layout.rowHeight, 0, int64_t{line + 1} * layout.rowHeight,
                     int64_t{layout.columns} * layout.columnWidth);
        DrawRow(row, rowRect);
    }
}

// Paints in three passes: the cells, then the content that spans the row, then the inversion of
// selected cells. The inversion must come last, as it works on the pixels already there and later
// drawing would cover it.
void GridView::DrawRow(int32_t row, const RCT& rowRect) {
    WINDOW pane = PaneWindow();
    const int32_t line = geometry_.LineOf(row);
    RCT grown = geometry_.PaintRowRect(line);
    if (!xvt_dwin_is_update_needed(pane, &grown)) {
        return;
    }
    const GridLayout& layout = geometry_.Layout();
    for (int32_t column = 0; column < layout.columns; ++column) {
        RCT paint = geometry_.PaintCellRect(line, column);
        if (xvt_dwin_is_update_needed(pane, &paint)) {
            RCT cell = MakeRect(rowRect.top, int64_t{column} * layout.columnWidth,
                                rowRect.top + layout.rowHeight - 1,
                                int64_t{column + 1} * layout.columnWidth - 1);
            DrawCell(row, column, cell);
        }
    }
    DrawRowContent(row, rowRect);
    for (int32_t column = 0; column < layout.columns; ++column) {
        RCT paint = geometry_.PaintCellRect(line, column);
        GridCell cell(row, column);
        if (xvt_dwin_is_update_needed(pane, &paint) && IsSelected(cell)) {
            InvertCell(cell);
        }
    }
}

// Draws a filled box in XOR mode, so a second call with the same rectangle undoes the first. The
// empty rectangles that the geometry gives for hidden rows end here, so callers need not check
// visibility.
void GridView::InvertRect(const RCT& rect) {
    WINDOW pane = PaneWindow();
    if (pane == NULL_WIN || xvt_rect_is_empty(&rect)) {
        return;
    }
    // The drawing tools are put back afterwards, or later drawing in the pane would go on in XOR
    // mode.
    DRAW_CTOOLS saved{};
    xvt_dwin_get_draw_ctools(pane, &saved);
    xvt_dwin_set_draw_mode(pane, M_XOR);
    xvt_dwin_set_std_cpen(pane, TL_PEN_HOLLOW);
    xvt_dwin_set_std_cbrush(pane, TL_BRUSH_BLACK);
    xvt_dwin_draw_rect(pane, &rect);
    xvt_dwin_set_draw_ctools(pane, &saved);
}

void GridView::InvertCell(const GridCell& cell) {
    InvertRect(geometry_.CellRect(cell.row, cell.column));
}

void GridView::InvertRow(int32_t row) {
    InvertRect(geometry_.RowRect(row));
}

// Walks the range as RangeRects does but inverts as it goes. Neighbouring cells meet without gap
// or overlap, so a row inverted whole can be restored cell by cell, which happens when a drag
// shrinks a range.
void GridView::InvertRange(const GridRange& range) {
    GridCell from = std::min(range.start, range.end);
    GridCell to = std::max(range.start, range.end);
    const int32_t columns = geometry_.Layout().columns;
    // Only the visible rows the grid has have pixels to invert.
    const int64_t firstShown = geometry_.FirstRow();
    const int64_t lastShown =
        std::min<int64_t>(firstShown + geometry_.Layout().visibleRows, geometry_.TotalRows()) - 1;
    for (int64_t r = std::max<int64_t>(from.row, firstShown);
         r <= std::min<int64_t>(to.row, lastShown); ++r) {
        int32_t row = static_cast<int32_t>(r);
        if (row != from.row && row != to.row) {
            InvertRow(row);
            continue;
        }
        int32_t firstColumn = row == from.row ? from.column : 0;
        int32_t lastColumn = row == to.row ? to.column : columns - 1;
        for (int32_t column = firstColumn; column <= lastColumn; ++column) {
            InvertCell(GridCell(row, column));
        }
    }
}

void GridView::InvalidateRange(const GridRange& range) {
    WINDOW pane = PaneWindow();
    for (const RCT& rect : geometry_.RangeRects(range)) {
        xvt_dwin_invalidate_rect(pane, &rect);
    }
}

// Modifiers play no part here; the result tells the pane whether the key is used up.
bool GridView::OnKey(int32_t key, bool /*shift*/, bool /*control*/) {
    return GridScrollKey(*this, key);
}

void GridView::OnPaneFocus(bool /*focused*/) {}

void GridView::AddSelection(const GridRange& range) {
    // Inverts only if the list took the range, so the screen does not show a selection that is not
    // stored.
    if (selection_.Append(range)) {
        InvertRange(range);
    }
}

void GridView::ClearSelection() {
    // The list is emptied before the pixels are restored, with a copy to restore them from. The
    // update at the end then repaints pending areas without selection.
    GridRangeList shown = selection_;
    selection_.Clear();
    for (uint32_t i = 0; i < shown.Count(); ++i) {
        InvertRange(shown.At(i));
    }
    xvt_dwin_update(PaneWindow());
}

void GridView::OnMouseDown(PNT where, bool /*shift*/, bool /*control*/, int32_t button) {
    if (button != 0) {
        return;
    }
    GridCell hit;
    // The hit is tested before the old selection goes, so a press that finds no cell leaves the
    // selection alone.
    if (!HitCell(hit, where)) {
        return;  // no layout: no cells to select
    }
    ClearSelection();
    // The range starts as one cell. Its start stays the anchor of the drag, and only its end
    // moves.
    AddSelection(GridRange(hit, hit));
    dragging_ = true;
    // With the pointer trapped, moves and the release reach the pane even outside it; the drag
    // needs this to scroll and to end.
    xvt_win_trap_pointer(PaneWindow());
}

void GridView::OnMouseMove(PNT where) {
    GridCell next;
    // The count is tested before it is used: on an empty list, Count() - 1 would wrap round to a
    // huge index.
    if (!dragging_ || selection_.Count() == 0 || !HitCell(next, where)) {
        return;
    }
    GridRange& last = selection_.At(selection_.Count() - 1);
    if (next == last.end) {
        return;
    }
    // The old end is still needed here, so it is replaced only after the inversions. It must be
    // replaced before the scrolling below, because rows that scroll in are painted by the stored
    // range.
    for (const GridRange& change : geometry_.DragInversions(last.start, last.end, next)) {
        InvertRange(change);
    }
    last.end = next;
    // Off the pane: the rows come to the pointer a line at a time.
    const int32_t direction = geometry_.DragScrollDirection(next.row);
    // With first row 3, 5 visible lines and the pointer on row 9, two steps down bring the first
    // row to 5 and row 9 into view. The loop also ends when a scroll returns 0, as no further row
    // can then be reached.
    while (geometry_.DragScrollDirection(next.row) == direction && direction != 0) {
        if ((direction > 0 ? LineDown() : LineUp()) == 0) {
            break;
        }
    }
}

void GridView::OnMouseUp(PNT /*where*/, bool /*shift*/, bool /*control*/, int32_t button) {
    if (button != 0) {
        return;
    }
    dragging_ = false;
    // During the drag a range may run backwards from its anchor. The ends are put in order before
    // OnSelectionChanged, so it sees each range start first.
    for (uint32_t i = 0; i < selection_.Count(); ++i) {
        GridRange& range = selection_.At(i);
        range = NormaliseRange(range);
    }
    OnSelectionChanged();
    xvt_win_release_pointer();
}

// Carries out a scroll in a fixed order and returns 1 if the first row changed, otherwise 0, which
// the drag loop uses to stop.
int32_t GridView::Apply(const GridScroll& scroll) {
    if (!scroll.moved) {
        return 0;
    }
    WINDOW pane = PaneWindow();
    // What is pending is painted for the rows it was invalidated for, before they move.
    xvt_dwin_update(pane);
    // Set before the pixels move, so that the strip uncovered by the scroll is painted with the
    // new rows.
    geometry_.SetFirstRow(scroll.first);
    if (scroll.scrollBy != 0) {
        RCT client{};
        xvt_vobj_get_client_rect(pane, &client);
        xvt_dwin_scroll_rect(pane, &client, 0, scroll.scrollBy);
    }
    if (scroll.invalidateAll) {
        xvt_dwin_invalidate_rect(pane, nullptr);
    }
    xvt_sbar_set_pos(pane, VSCROLL, geometry_.FirstRow());
    RefreshRowLabels();
    return 1;
}

int32_t GridView::LineUp() {
    return Apply(geometry_.LineUp());
}

int32_t GridView::LineDown() {
    return Apply(geometry_.LineDown());
}

int32_t GridView::PageUp() {
    return Apply(geometry_.PageUp());
}

int32_t GridView::PageDown() {
    return Apply(geometry_.PageDown());
}

// Unlike Apply, this repaints the whole pane even when the row is already first; the result still
// tells whether the first row changed.
int32_t GridView::ScrollToRow(int32_t row) {
    WINDOW pane = PaneWindow();
    GridScroll scroll = geometry_.ScrollToRow(row);
    // Set on NULL_WIN and not on the pane, so it must be back at 0 before leaving: a return added
    // between here and the reset would leave it on.
    xvt_vobj_set_attr(NULL_WIN, ATTR_SUPPRESS_UPDATE_CHECK, 1);
    xvt_dwin_update(pane);
    if (scroll.scrollBy != 0) {
        RCT client{};
        xvt_vobj_get_client_rect(pane, &client);
        xvt_dwin_scroll_rect(pane, &client, 0, scroll.scrollBy);
    }
    geometry_.SetFirstRow(scroll.first);
    xvt_sbar_set_pos(pane, VSCROLL, geometry_.FirstRow());
    RefreshRowLabels();
    xvt_vobj_set_attr(NULL_WIN, ATTR_SUPPRESS_UPDATE_CHECK, 0);
    // Invalidated only now, with the first row and labels up to date, so that the update draws the
    // new rows at once.
    xvt_dwin_invalidate_rect(pane, nullptr);
    xvt_dwin_update(pane);
    return scroll.moved ? 1 : 0;
}

}  // namespace kestrel
