/*
 * Checks grid arithmetic on bare GridGeometry objects: which row sits on which line, which
 * rectangle a cell or label gets, which cells a drag must invert and how far a scroll goes. A grid
 * needs SetLayout and SetRowRange first; the queries then work from those numbers. Most expected
 * values are worked out by hand, while range covering and dragging are also compared with a slow
 * cell-by-cell model. Scroll methods return a GridScroll that describes the move, and SetFirstRow
 * applies it.
 */
#include "ui/grid_geometry.h"

#include <gtest/gtest.h>

#include <set>
#include <vector>

namespace kestrel {
namespace {

std::vector<int32_t> Parts(const RCT& r) {
    return {r.top, r.left, r.bottom, r.right};
}
std::vector<int32_t> Parts(const GridCell& c) {
    return {c.row, c.column};
}

// 7 of 20 rows visible from row 10, 24 columns of 20 x 18 pixels, labels 60 wide and 20 high.
class GridGeometryTest : public ::testing::Test {
  protected:
    void SetUp() override {
        grid.SetLayout({7, 24, 18, 20, 60, 20});
        grid.SetRowRange(20, 10);
    }
    GridGeometry grid;
};

TEST_F(GridGeometryTest, RowsAndLines) {
    struct {
        int32_t line, row;
    } rows[] = {{0, 10}, {6, 16}, {9, 19}, {10, 19}, {-3, 7}, {-20, 0}};
    for (const auto& c : rows) {
        EXPECT_EQ(grid.RowAt(c.line), c.row) << "line " << c.line;
    }
    struct {
        int32_t row, line;
    } lines[] = {{10, 0}, {16, 6}, {17, -1}, {9, -1}, {5, -5}};
    for (const auto& c : lines) {
        EXPECT_EQ(grid.LineOf(c.row), c.line) << "row " << c.row;
    }
    EXPECT_EQ(Parts(grid.CellRect(12, 3)), (std::vector<int32_t>{36, 60, 54, 80}));
    EXPECT_EQ(Parts(grid.RowRect(12)), (std::vector<int32_t>{36, 0, 54, 480}));
    EXPECT_EQ(Parts(grid.CellRect(9, 3)), (std::vector<int32_t>{0, 0, 0, 0}));
    EXPECT_EQ(Parts(grid.RowRect(17)), (std::vector<int32_t>{0, 0, 0, 0}));
}

TEST_F(GridGeometryTest, HitCell) {
    struct {
        int32_t x, y;
        std::vector<int32_t> cell;
    } cases[] = {
        {65, 40, {12, 3}},    {0, 0, {10, 0}},       {19, 17, {10, 0}}, {20, 18, {11, 1}},
        {479, 125, {16, 23}}, {10000, 10, {10, 23}},  // right of the last column: the last column
        {-5, -5, {10, 0}},
    };
    for (const auto& c : cases) {
        GridCell cell;
        ASSERT_TRUE(grid.HitCell(cell, c.x, c.y));
        EXPECT_EQ(Parts(cell), c.cell) << c.x << "," << c.y;
    }
    // Below the last row of a short grid: the last row, in that column.
    GridGeometry shortGrid;
    shortGrid.SetLayout({7, 24, 18, 20, 0, 0});
    shortGrid.SetRowRange(12, 10);
    GridCell cell;
    ASSERT_TRUE(shortGrid.HitCell(cell, 45, 100));
    EXPECT_EQ(Parts(cell), (std::vector<int32_t>{11, 2}));

    // Before SetLayout there is no cell to hit.
    GridGeometry unset;
    // The cell is filled in beforehand because a failed hit must leave the caller's cell
    // untouched.
    cell = GridCell(3, 4);
    EXPECT_FALSE(unset.HitCell(cell, 10, 10));
    EXPECT_EQ(Parts(cell), (std::vector<int32_t>{3, 4}));
}

// A grid without rows (or whose first row is past its last) has no cell anywhere: nothing to
// hit, draw, invert or scroll to.
TEST(GridGeometryNoRowsTest, NoCellIsHitShownOrCovered) {
    struct {
        const char* what;
        int32_t total, first;
    } cases[] = {{"no rows", 0, 0}, {"first past the last", 3, 3}};
    for (const auto& c : cases) {
        GridGeometry grid;
        grid.SetLayout({7, 24, 18, 20, 60, 20});
        grid.SetRowRange(c.total, c.first);
        // RowAt may give any number here as long as LineOf does not turn it back into a shown
        // line, so going from line to row and back ends at a negative line.
        for (int32_t line : {0, 3, 6}) {
            EXPECT_LT(grid.LineOf(grid.RowAt(line)), 0) << c.what << ": line " << line;
        }
        for (int32_t row : {-1, 0, c.total, c.first}) {
            EXPECT_FALSE(grid.IsVisible(row)) << c.what << ": row " << row;
            EXPECT_EQ(Parts(grid.CellRect(row, 0)), (std::vector<int32_t>{0, 0, 0, 0})) << c.what;
            EXPECT_EQ(Parts(grid.RowRect(row)), (std::vector<int32_t>{0, 0, 0, 0})) << c.what;
        }
        GridCell cell(9, 9);
        EXPECT_FALSE(grid.HitCell(cell, 45, 10)) << c.what;
        EXPECT_EQ(Parts(cell), (std::vector<int32_t>{9, 9})) << c.what;
        EXPECT_TRUE(grid.RangeRects(GridRange({0, 0}, {6, 23})).empty()) << c.what;
        EXPECT_FALSE(grid.LineDown().moved) << c.what;
        EXPECT_FALSE(grid.PageDown().moved) << c.what;
    }
    // The rows there are stay hittable and covered up to the last one only.
    GridGeometry shortGrid;
    shortGrid.SetLayout({7, 24, 18, 20, 0, 0});
    shortGrid.SetRowRange(2, 0);
    EXPECT_TRUE(shortGrid.IsVisible(1));
    EXPECT_FALSE(shortGrid.IsVisible(2));
    EXPECT_EQ(shortGrid.RangeRects(GridRange({1, 22}, {5, 0})).size(), 2u);
}

TEST_F(GridGeometryTest, WindowPanesAndLabels) {
    // Height is 7 * 18 + 20 = 146; width is 24 * 20 + 60 + 16 for the scroll bar - 1 = 555. The 1
    // is the pixel column that the row labels share with the cells.
    EXPECT_EQ(Parts(grid.WindowRect(5, 7, 16)), (std::vector<int32_t>{5, 7, 151, 562}));
    // Row labels end at 60 while cells and column labels begin at 59, the shared pixel. The cell
    // pane stops at 555 - 16 = 539 to leave room for the bar, which keeps the full 480 pixels of
    // columns, and it ends one pixel above the bottom.
    GridPanes panes = grid.Panes(RCT{0, 0, 146, 555}, 16);
    EXPECT_TRUE(panes.hasRowLabels && panes.hasColumnLabels && panes.hasCorner);
    EXPECT_EQ(Parts(panes.rowLabels), (std::vector<int32_t>{20, 0, 146, 60}));
    EXPECT_EQ(Parts(panes.columnLabels), (std::vector<int32_t>{0, 59, 20, 555}));
    EXPECT_EQ(Parts(panes.corner), (std::vector<int32_t>{0, 0, 20, 60}));
    EXPECT_EQ(Parts(panes.cells), (std::vector<int32_t>{20, 59, 145, 539}));

    GridGeometry bare;
    bare.SetLayout({7, 24, 18, 20, 0, 20});
    GridPanes some = bare.Panes(RCT{0, 0, 146, 495}, 16);
    EXPECT_FALSE(some.hasRowLabels);
    EXPECT_TRUE(some.hasColumnLabels);
    EXPECT_FALSE(some.hasCorner);

    EXPECT_EQ(grid.ScrollBar(), (GridScrollBar{0, 19, 10, 7}));

    EXPECT_EQ(Parts(grid.RowLabelRect(2)), (std::vector<int32_t>{36, 0, 54, 60}));
    EXPECT_EQ(Parts(grid.ColumnLabelRect(3)), (std::vector<int32_t>{0, 60, 20, 80}));
    // Ids run in blocks above the base: 101 for the corner, 110 to 116 for the seven row labels,
    // 117 to 140 for the 24 columns. The column block begins after the visible lines, so
    // ColumnLabelId needs a grid with a layout while the other two are static.
    EXPECT_EQ(GridGeometry::CornerId(100), 101);
    EXPECT_EQ(GridGeometry::RowLabelId(100, 3), 113);
    EXPECT_EQ(grid.ColumnLabelId(100, 0), 117);
    struct {
        int32_t id, line, column;
    } ids[] = {{110, 0, -1},  {116, 6, -1},  {117, -1, 0}, {140, -1, 23},
               {141, -1, -1}, {101, -1, -1}, {109, -1, -1}};
    for (const auto& c : ids) {
        EXPECT_EQ(grid.RowLabelLineOf(100, c.id), c.line) << "id " << c.id;
        EXPECT_EQ(grid.ColumnLabelColumnOf(100, c.id), c.column) << "id " << c.id;
    }
    // WidenToPane takes left and right from the pane and keeps the label's top and bottom;
    // StretchToPane does the reverse, so 1 to 19 becomes 0 to 20.
    EXPECT_EQ(Parts(WidenToPane(RCT{36, 2, 54, 58}, RCT{20, 0, 146, 60})),
              (std::vector<int32_t>{36, 0, 54, 60}));
    EXPECT_EQ(Parts(StretchToPane(RCT{1, 60, 19, 80}, RCT{0, 59, 20, 555})),
              (std::vector<int32_t>{0, 60, 20, 80}));

    EXPECT_EQ(Parts(grid.PaintRowRect(2)), (std::vector<int32_t>{35, -1, 55, 481}));
    EXPECT_EQ(Parts(grid.PaintCellRect(2, 3)), (std::vector<int32_t>{35, 59, 54, 80}));
}

TEST_F(GridGeometryTest, RangeRectsCoverExactlyTheVisibleCells) {
    // Every cell of the visible rows covered by the rectangles, and nothing twice (inverting
    // twice would undo the selection).
    auto covered = [&](const GridRange& range) {
        std::multiset<std::vector<int32_t>> cells;
        for (const RCT& r : grid.RangeRects(range)) {
            // Stepping by a cell's height and width visits one point in each cell, for single-cell
            // and whole-row rectangles alike. The multiset keeps duplicates, so a cell covered
            // twice makes the comparison fail.
            for (int32_t y = r.top; y < r.bottom; y += 18) {
                for (int32_t x = r.left; x < r.right; x += 20) {
                    cells.insert({grid.FirstRow() + y / 18, x / 20});
                }
            }
        }
        return cells;
    };
    auto expected = [&](GridCell a, GridCell b) {
        std::multiset<std::vector<int32_t>> cells;
        for (int32_t row = 10; row <= 16; ++row) {
            for (int32_t column = 0; column < 24; ++column) {
                GridCell c(row, column);
                if (!(c < a) && !(b < c)) {
                    cells.insert({row, column});
                }
            }
        }
        return cells;
    };
    struct {
        GridCell a, b;
    } cases[] = {
        {{12, 20}, {12, 22}}, {{11, 5}, {13, 1}}, {{5, 3}, {30, 2}},
        {{16, 23}, {40, 0}},  {{0, 0}, {9, 23}},  {{12, 0}, {12, 23}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(covered(GridRange(c.a, c.b)), expected(c.a, c.b))
            << c.a.row << "," << c.a.column << " to " << c.b.row << "," << c.b.column;
        EXPECT_EQ(covered(GridRange(c.b, c.a)), expected(c.a, c.b)) << "reversed";
    }
    // The first and last rows go cell by cell, the rows between as whole rows.
    std::vector<RCT> rects = grid.RangeRects(GridRange({11, 5}, {13, 1}));
    // Row 11 from column 5 gives 19 cells, row 12 one rectangle and row 13 two cells, 22 in all;
    // index 19 is the whole row and index 21 the last cell.
    ASSERT_EQ(rects.size(), 19u + 1u + 2u);
    EXPECT_EQ(Parts(rects[0]), Parts(grid.CellRect(11, 5)));
    EXPECT_EQ(Parts(rects[19]), Parts(grid.RowRect(12)));
    EXPECT_EQ(Parts(rects[21]), Parts(grid.CellRect(13, 1)));
    EXPECT_EQ(grid.RangeRects(GridRange({0, 0}, {9, 23})).size(), 0u);
}

TEST(GridSelectionTest, IsSelectedInReadingOrder) {
    GridRangeList selection;
    ASSERT_EQ(selection.Append(GridRange({4, 1}, {2, 5})), 1);  // stored backwards
    ASSERT_EQ(selection.Append(GridRange({8, 0}, {8, 0})), 1);
    // The first range reads as (2, 5) to (4, 1): row 2 from column 5 on, all of row 3, row 4 up to
    // column 1. Treating it as a box of columns 1 to 5 would get (2, 23) and (3, 0) wrong.
    struct {
        GridCell cell;
        bool selected;
    } cases[] = {
        {{2, 5}, true}, {{2, 4}, false}, {{2, 23}, true},  {{3, 0}, true}, {{3, 23}, true},
        {{4, 1}, true}, {{4, 2}, false}, {{1, 10}, false}, {{8, 0}, true}, {{8, 1}, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(IsSelected(selection, c.cell), c.selected) << c.cell.row << "," << c.cell.column;
    }
    EXPECT_FALSE(IsSelected(GridRangeList(), GridCell(0, 0)));

    EXPECT_EQ(Parts(NormaliseRange(GridRange({4, 1}, {2, 5})).start), (std::vector<int32_t>{2, 5}));
    EXPECT_EQ(Parts(NormaliseRange(GridRange({4, 1}, {2, 5})).end), (std::vector<int32_t>{4, 1}));
    GridRange clamped = NormaliseRange(GridRange({-1, 3}, {2, -4}));
    EXPECT_EQ(Parts(clamped.start), (std::vector<int32_t>{0, 3}));
    EXPECT_EQ(Parts(clamped.end), (std::vector<int32_t>{2, 0}));
    // Negative parts are raised to 0 before the ends are put in order. Ordered first, (-2, 7)
    // would become the start and, once raised, give (0, 7) to (0, 5), a range that runs backwards.
    GridRange swapped = NormaliseRange(GridRange({0, 5}, {-2, 7}));
    EXPECT_EQ(Parts(swapped.start), (std::vector<int32_t>{0, 5}));
    EXPECT_EQ(Parts(swapped.end), (std::vector<int32_t>{0, 7}));
}

TEST(GridSelectionTest, DragScenario) {
    GridGeometry grid;
    grid.SetLayout({7, 24, 18, 20, 0, 0});
    grid.SetRowRange(20, 0);
    // The arguments are the anchor, the old end and the new end. The anchor's own cell is in none
    // of the results, since it stays selected wherever the pointer goes.
    auto one = [&](GridCell a, GridCell e, GridCell n) {
        std::vector<GridRange> ranges = grid.DragInversions(a, e, n);
        std::vector<std::vector<int32_t>> out;
        for (const GridRange& r : ranges) {
            out.push_back({r.start.row, r.start.column, r.end.row, r.end.column});
        }
        return out;
    };
    using Ranges = std::vector<std::vector<int32_t>>;
    // (2,5) to (4,1): the rest of row 2, row 3 and row 4 to column 1; back leaves (2,5).
    EXPECT_EQ(one({2, 5}, {2, 5}, {4, 1}), (Ranges{{2, 6, 4, 1}}));
    EXPECT_EQ(one({2, 5}, {4, 1}, {2, 5}), (Ranges{{2, 6, 4, 1}}));
    // Backwards from (4,1) to (2,5): the same cells.
    EXPECT_EQ(one({4, 1}, {4, 1}, {2, 5}), (Ranges{{2, 5, 4, 0}}));
    // Farther, nearer, across the anchor, onto the anchor.
    EXPECT_EQ(one({3, 10}, {3, 15}, {4, 0}), (Ranges{{3, 16, 4, 0}}));
    EXPECT_EQ(one({3, 10}, {3, 15}, {3, 12}), (Ranges{{3, 13, 3, 15}}));
    // Crossing the anchor from column 15 to 5 needs two ranges: columns 5 to 9 turn on, 11 to 15
    // turn off, and column 10 stays as it is.
    EXPECT_EQ(one({3, 10}, {3, 15}, {3, 5}), (Ranges{{3, 5, 3, 9}, {3, 11, 3, 15}}));
    EXPECT_EQ(one({3, 10}, {3, 15}, {3, 10}), (Ranges{{3, 11, 3, 15}}));
    EXPECT_EQ(one({3, 10}, {3, 15}, {3, 15}), Ranges{});
}

// The shown cells after every move of a long drag are exactly those between the anchor and
// the pointer's cell, when only the returned cells are inverted.
TEST(GridSelectionTest, DragInvertsExactlyTheChangedCells) {
    GridGeometry grid;
    grid.SetLayout({6, 5, 10, 10, 0, 0});
    grid.SetRowRange(6, 0);
    GridCell anchor(2, 3);
    std::set<std::pair<int32_t, int32_t>> shown{{2, 3}};
    GridCell end = anchor;
    uint32_t seed = 12345;
    for (int move = 0; move < 300; ++move) {
        // A fixed seed gives the same 300 moves on each run, and unsigned arithmetic wraps by
        // definition. Higher bits are used because the low bits of such a generator repeat
        // quickly.
        seed = seed * 1103515245u + 12345u;
        GridCell next(static_cast<int32_t>((seed >> 8) % 6),
                      static_cast<int32_t>((seed >> 16) % 5));
        for (const GridRange& r : grid.DragInversions(anchor, end, next)) {
            ASSERT_FALSE(r.end < r.start);
            for (GridCell c = r.start; !(r.end < c);
                 c = c.column == 4 ? GridCell(c.row + 1, 0) : GridCell(c.row, c.column + 1)) {
                auto key = std::make_pair(c.row, c.column);
                // Erase if present, insert if not: the same toggle as inverting pixels, so a cell
                // returned twice in one move ends up unchanged and is noticed below.
                if (!shown.erase(key)) {
                    shown.insert(key);
                }
            }
        }
        end = next;
        std::set<std::pair<int32_t, int32_t>> wanted;
        GridCell low = anchor < next ? anchor : next, high = anchor < next ? next : anchor;
        for (int32_t row = 0; row < 6; ++row) {
            for (int32_t column = 0; column < 5; ++column) {
                GridCell c(row, column);
                if (!(c < low) && !(high < c)) {
                    wanted.insert({row, column});
                }
            }
        }
        ASSERT_EQ(shown, wanted) << "move " << move << " to " << next.row << "," << next.column;
    }
}

TEST(GridScrollTest, ScrollTable) {
    GridGeometry grid;
    grid.SetLayout({7, 24, 18, 20, 60, 20});
    // Expected values are the new first row, the pixels to shift the picture (negative is up), a
    // flag, and whether the row moved. Of 20 rows the first can be at most 20 - 7 = 13, so
    // PageDown from 10 moves 3 rows, -54 pixels. A move of a full 7 rows leaves no old line in the
    // pane: the shift is 0 and the flag is true.
    struct Case {
        int32_t total, first;
        GridScrollCommand command;
        GridScroll expected;
    } cases[] = {
        {20, 10, GridScrollCommand::PageDown, {13, -54, false, true}},  // by scrolling
        {20, 13, GridScrollCommand::PageDown, {13, 0, false, false}},
        {20, 0, GridScrollCommand::PageDown, {7, 0, true, true}},
        {20, 6, GridScrollCommand::PageDown, {13, 0, true, true}},
        {20, 10, GridScrollCommand::PageUp, {3, 0, true, true}},
        {20, 3, GridScrollCommand::PageUp, {0, 54, false, true}},
        {20, 0, GridScrollCommand::PageUp, {0, 0, false, false}},
        {20, 0, GridScrollCommand::LineUp, {0, 0, false, false}},
        {20, 5, GridScrollCommand::LineUp, {4, 18, false, true}},
        {20, 12, GridScrollCommand::LineDown, {13, -18, false, true}},
        {20, 13, GridScrollCommand::LineDown, {13, 0, false, false}},
        {3, 0, GridScrollCommand::LineDown, {0, 0, false, false}},
        {3, 0, GridScrollCommand::PageDown, {0, 0, false, false}},
    };
    for (const Case& c : cases) {
        grid.SetRowRange(c.total, c.first);
        GridScroll got = c.command == GridScrollCommand::PageDown ? grid.PageDown()
                         : c.command == GridScrollCommand::PageUp ? grid.PageUp()
                         : c.command == GridScrollCommand::LineUp ? grid.LineUp()
                                                                  : grid.LineDown();
        EXPECT_EQ(got, c.expected) << "total " << c.total << " first " << c.first << " command "
                                   << static_cast<int>(c.command);
    }
}

// A thumb jump across the calendar's 24,471 rows: the row keeps the last page full and the
// scroll stays within the pane (the true offset is beyond 16 bits).
TEST(GridScrollTest, ThumbJumpAcrossTheCalendar) {
    GridGeometry grid;
    grid.SetLayout({7, 24, 18, 20, 60, 20});
    grid.SetRowRange(24471, 0);
    EXPECT_EQ(grid.ScrollBar(), (GridScrollBar{0, 24470, 0, 7}));

    // Row 24470 is held to 24471 - 7 = 24464. The true shift of 24464 * 18 = 440352 pixels is cut
    // to one pane height, 7 * 18 = 126, negative because the picture moves up.
    GridScroll jump = grid.ScrollToRow(24470);
    EXPECT_EQ(jump, (GridScroll{24464, -126, true, true}));
    grid.SetFirstRow(jump.first);
    EXPECT_EQ(grid.ScrollBar(), (GridScrollBar{0, 24470, 24464, 7}));
    EXPECT_EQ(grid.RowAt(6), 24470);

    // Both calls start from 24464 and report the same move, since ScrollToRow only computes. Going
    // to 24461 is 3 rows, so its 54 pixels stay below the limit; going to the row already there
    // reports no move.
    EXPECT_EQ(grid.ScrollToRow(0), (GridScroll{0, 126, true, true}));
    EXPECT_EQ(grid.ScrollToRow(-5), (GridScroll{0, 126, true, true}));
    EXPECT_EQ(grid.ScrollToRow(24461), (GridScroll{24461, 54, true, true}));
    EXPECT_EQ(grid.ScrollToRow(24464), (GridScroll{24464, 0, true, false}));

    grid.SetRowRange(3, 0);
    EXPECT_EQ(grid.ScrollToRow(2), (GridScroll{0, 0, true, false}));
}

TEST(GridScrollTest, CommandsAndDragScrolling) {
    EXPECT_EQ(GridKeyCommand(K_UP), GridScrollCommand::LineUp);
    EXPECT_EQ(GridKeyCommand(K_DOWN), GridScrollCommand::LineDown);
    EXPECT_EQ(GridKeyCommand(K_PREV), GridScrollCommand::PageUp);
    EXPECT_EQ(GridKeyCommand(K_NEXT), GridScrollCommand::PageDown);
    EXPECT_EQ(GridKeyCommand(K_LEFT), GridScrollCommand::None);
    EXPECT_EQ(GridKeyCommand('a'), GridScrollCommand::None);
    EXPECT_EQ(GridScrollBarCommand(SC_LINE_UP), GridScrollCommand::LineUp);
    EXPECT_EQ(GridScrollBarCommand(SC_LINE_DOWN), GridScrollCommand::LineDown);
    EXPECT_EQ(GridScrollBarCommand(SC_PAGE_UP), GridScrollCommand::PageUp);
    EXPECT_EQ(GridScrollBarCommand(SC_PAGE_DOWN), GridScrollCommand::PageDown);
    EXPECT_EQ(GridScrollBarCommand(SC_THUMB), GridScrollCommand::ToRow);
    EXPECT_EQ(GridScrollBarCommand(SC_THUMBTRACK), GridScrollCommand::ToRow);
    EXPECT_EQ(GridScrollBarCommand(SC_NONE), GridScrollCommand::None);

    GridGeometry grid;
    grid.SetLayout({7, 24, 18, 20, 0, 0});
    grid.SetRowRange(20, 10);
    // With rows 10 to 16 shown, a pointer on row 9 asks to scroll up and one on row 17 down; the
    // first and last shown rows ask for nothing.
    EXPECT_EQ(grid.DragScrollDirection(9), -1);
    EXPECT_EQ(grid.DragScrollDirection(10), 0);
    EXPECT_EQ(grid.DragScrollDirection(16), 0);
    EXPECT_EQ(grid.DragScrollDirection(17), 1);
}

}  // namespace
}  // namespace kestrel
