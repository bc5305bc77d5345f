#pragma once

#include <cstdint>
#include <string>

#include "foundation/value_list.h"
#include "ui/grid_geometry.h"
#include "ui/window_control.h"

namespace kestrel {

class GridRowHeader;
class GridColumnHeader;
class GridScrollPane;

// A scrollable grid of equal cells: a fixed number of columns, many rows of which a fixed
// number is visible, row labels at the left and column labels on top (push buttons), a cell
// pane with a vertical scroll bar, and a selection of cell ranges made by dragging in reading
// order. The grid draws nothing itself: subclasses give the label texts, the cells and rows,
// and the reactions to label clicks and selection changes.
class GridView : public WindowControl {
  public:
    // Label texts are cut to this many characters.
    static constexpr size_t kMaxLabelLength = 127;

    GridView(Observable* owner, const Rect& rect, WINDOW parent);
    // Deleted under a drag, it releases the pointer its cell pane holds.
    ~GridView() override;

    void OnCreate() override;
    int32_t EventHandler(WINDOW win, EVENT* ev) override;

    // Before the window is created, with row height and column width above 0.
    void SetLayout(PNT origin, int32_t idBase, int32_t visibleRows, int32_t columns,
                   int32_t rowHeight, int32_t columnWidth, int32_t rowLabelWidth,
                   int32_t columnLabelHeight);
    void SetRowRange(int32_t totalRows, int32_t firstRow);

    virtual void OnFirstRowChanged(int32_t firstRow);
    virtual void OnSelectionChanged();
    virtual void RowLabel(std::string& out, int32_t row);
    virtual void ColumnLabel(std::string& out, int32_t column);
    virtual void DrawRow(int32_t row, const RCT& rowRect);
    virtual void DrawRowContent(int32_t row, const RCT& rowRect);
    virtual void DrawCell(int32_t row, int32_t column, const RCT& cellRect);
    virtual void OnRowLabelClick(int32_t row, const RCT& rect);
    virtual void OnColumnLabelClick(int32_t column, const RCT& rect);
    virtual void InvertCell(const GridCell& cell);
    virtual void InvertRow(int32_t row);
    virtual void Initialise();
    virtual void SetInitialRows();
    virtual void OnMouseDown(PNT where, bool shift, bool control, int32_t button);
    virtual void OnMouseUp(PNT where, bool shift, bool control, int32_t button);
    virtual void OnMouseMove(PNT where);
    virtual void OnDoubleClick(PNT where, bool shift, bool control, int32_t button);
    virtual void InvalidateRange(const GridRange& range);
    // A key at the cell pane: true when the grid took it. The grid scrolls with the arrows
    // up and down and the page keys.
    virtual bool OnKey(int32_t key, bool shift, bool control);
    // The cell pane gained or lost the keyboard.
    virtual void OnPaneFocus(bool focused);

    int32_t RowAt(int32_t line) const { return geometry_.RowAt(line); }
    int32_t LineOf(int32_t row) const { return geometry_.LineOf(row); }
    void CellRect(RCT& out, int32_t row, int32_t column) const;
    void RowRect(RCT& out, int32_t row) const;
    // False, and no cell, before SetLayout.
    bool HitCell(GridCell& out, PNT where) const;

    const GridRangeList& Selection() const { return selection_; }
    void AddSelection(const GridRange& range);
    void ClearSelection();
    bool IsSelected(const GridCell& cell) const;

    // Each gives 1 when the grid moved, else 0.
    [[nodiscard]] int32_t LineUp();
    [[nodiscard]] int32_t LineDown();
    [[nodiscard]] int32_t PageUp();
    [[nodiscard]] int32_t PageDown();
    // A thumb jump, held to the rows there are.
    [[nodiscard]] int32_t ScrollToRow(int32_t row);

    // The cell pane's painting (E_UPDATE): the rows whose rectangles need it.
    void DrawRows();
    // After every scroll: OnFirstRowChanged, then the row labels' texts.
    void RefreshRowLabels();

    const GridGeometry& Geometry() const { return geometry_; }
    int32_t FirstRow() const { return geometry_.FirstRow(); }
    int32_t TotalRows() const { return geometry_.TotalRows(); }
    int32_t IdBase() const { return idBase_; }
    bool IsDragging() const { return dragging_; }
    GridScrollPane* CellPane() const { return cells_; }
    GridRowHeader* RowHeader() const { return rowHeader_; }
    GridColumnHeader* ColumnHeader() const { return columnHeader_; }
    WINDOW CornerButton() const { return corner_; }

  protected:
    // Every cell from the smaller to the larger end: the first and last rows' cells singly,
    // the rows between whole.
    void InvertRange(const GridRange& range);
    // XOR of a rectangle of the cell pane; an empty one draws nothing.
    void InvertRect(const RCT& rect);

  private:
    WINDOW PaneWindow() const;
    [[nodiscard]] int32_t Apply(const GridScroll& scroll);

    bool dragging_ = false;
    GridGeometry geometry_;
    GridRowHeader* rowHeader_ = nullptr;
    GridColumnHeader* columnHeader_ = nullptr;
    GridScrollPane* cells_ = nullptr;
    WINDOW corner_ = NULL_WIN;
    int32_t idBase_ = 0;
    GridRangeList selection_;
};

// A label text held to the grid's maximum length.
std::string GridLabelText(const std::string& text);

}  // namespace kestrel
