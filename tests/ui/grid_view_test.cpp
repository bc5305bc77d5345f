// The grid view on the toolkit: panes and labels, hits and drag selection with the exact
// inverted pixels, partial repaints, scrolling by keys, scroll bar and thumb (across the
// calendar's 24,471 rows), label clicks, and a grid used without a layout.

#include "ui/grid_view.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "tests/support/fake_owner.h"
#include "tests/support/test_root.h"
#include "tests/xvt/ui_fixture.h"
#include "ui/grid_column_header.h"
#include "ui/grid_row_header.h"
#include "ui/grid_scroll_pane.h"
#include "xvt/testing.h"

namespace kestrel::ui_tests {
namespace {

using testing::FakeOwner;

constexpr int32_t kVisible = 7;
constexpr int32_t kColumns = 24;
constexpr int32_t kRowHeight = 16;
constexpr int32_t kColumnWidth = 20;
constexpr int32_t kIdBase = 100;

// Even rows white, odd rows yellow: a row drawn in the wrong place shows.
constexpr uint32_t kEven = 0xFFFFFF;
// White and yellow invert to black and blue, four different colours, so a pixel tells both the
// parity of its row and whether it is inverted.
constexpr uint32_t kOdd = 0xFFFF00;
constexpr uint32_t RowColour(int32_t row) {
    return row % 2 == 0 ? kEven : kOdd;
}
constexpr uint32_t Inverted(uint32_t rgb) {
    return ~rgb & 0xFFFFFFu;
}

// Parent window that notes the id of each control event before the base class handles it, so a
// test can see that a click arrived at its button.
class Host : public WindowControl {
  public:
    explicit Host(Observable* owner)
        : WindowControl(owner, Rect{50, 50, 300, 700}, xvt_win_get_screen(), W_DOC, "Grid", 0, 0,
                        EM_ALL) {}
    int32_t EventHandler(WINDOW win, EVENT* ev) override {
        if (ev->type == E_CONTROL) {
            pressed.push_back(ev->v.ctl.id);
        }
        return WindowControl::EventHandler(win, ev);
    }
    std::vector<int32_t> pressed;  // the ids of its own controls' events
};

// Supplies rows, label texts and cell painting to GridView and records what the grid reports back,
// so tests can check which cells were drawn, in what order, and which callbacks ran.
class TestGrid : public GridView {
  public:
    TestGrid(Observable* owner, WINDOW parent, int32_t total)
        : GridView(owner, Rect{}, parent), total_(total) {}
    void SetInitialRows() override { SetRowRange(total_, 0); }
    void RowLabel(std::string& out, int32_t row) override { out = "Day " + std::to_string(row); }
    void ColumnLabel(std::string& out, int32_t column) override { out = std::to_string(column); }
    void DrawCell(int32_t row, int32_t column, const RCT& rect) override {
        drawn.emplace_back(row, column);
        // The cell in its row's colour, its right and bottom lines grey: every pixel of it,
        // since a repaint inverts a selected cell again whole.
        Rect cell = RectFromRct(rect);
        (void)CellPane()->FillRect(Rect{cell.top, cell.left, cell.bottom + 1, cell.right + 1},
                                   COLOR_GRAY);
        (void)CellPane()->FillRect(cell, 0x0B000000 | RowColour(row));
    }
    void OnFirstRowChanged(int32_t first) override { firsts.push_back(first); }
    void OnSelectionChanged() override { ++selectionChanges; }
    void OnRowLabelClick(int32_t row, const RCT& rect) override {
        rowClicks.emplace_back(row, RectFromRct(rect));
    }
    void OnColumnLabelClick(int32_t column, const RCT& rect) override {
        columnClicks.emplace_back(column, RectFromRct(rect));
    }

    std::vector<GridCell> drawn;
    std::vector<int32_t> firsts;
    int32_t selectionChanges = 0;
    std::vector<std::pair<int32_t, Rect>> rowClicks, columnClicks;

  private:
    int32_t total_;
};

class Grids : public xvt_tests::UiTest {
  protected:
    // Builds a host and a grid inside it, and pumps events before returning so that tests start
    // from a painted grid. The layout is set before Create. With hostOwnsIt the host keeps the
    // grid as a child; otherwise release() leaves it to the caller, who must delete it.
    TestGrid& Make(int32_t total = 20, int32_t rowLabelWidth = 60, int32_t columnLabelHeight = 20,
                   bool hostOwnsIt = true) {
        host_ = std::make_unique<Host>(&console_);
        EXPECT_NE(host_->Create(), NULL_WIN);
        auto made = std::make_unique<TestGrid>(host_.get(), host_->Window(), total);
        made->SetLayout(PNT{5, 10}, kIdBase, kVisible, kColumns, kRowHeight, kColumnWidth,
                        rowLabelWidth, columnLabelHeight);
        TestGrid* grid = hostOwnsIt ? &host_->AddChild(std::move(made)) : made.release();
        EXPECT_NE(grid->Create(), NULL_WIN);
        host_->Show();
        if (!hostOwnsIt) {
            grid->Show();  // the host shows only its children
        }
        xvt_test::Pump();
        return *grid;
    }
    static WINDOW Pane(const GridView& grid) { return grid.CellPane()->Window(); }
    static PNT Centre(int32_t line, int32_t column) {
        return MakePoint(column * kColumnWidth + kColumnWidth / 2,
                         line * kRowHeight + kRowHeight / 2);
    }
    // Whether every pixel of a visible cell's fill shows the row's colour, inverted or not;
    // a mixed cell answers neither.
    enum class Shown { Plain, Inverted, Mixed };
    // A friend defined inside the class is found by gtest through argument-dependent lookup,
    // because Shown is a member of that class; failures then print a word.
    friend void PrintTo(Shown shown, std::ostream* os) {
        *os << (shown == Shown::Plain ? "plain" : shown == Shown::Inverted ? "inverted" : "mixed");
    }
    static Shown CellShown(const xvt_test::Pixels& px, const GridView& grid, int32_t row,
                           int32_t column) {
        int32_t line = grid.LineOf(row);
        // The last pixel column and row of the cell are left out, as DrawCell paints them grey.
        // That leaves 19 by 15 pixels, and all 285 must have one colour, so a cell only half
        // inverted counts as Mixed.
        RCT fill = MakeRect(line * kRowHeight, column * kColumnWidth, (line + 1) * kRowHeight - 1,
                            (column + 1) * kColumnWidth - 1);
        int32_t area = (fill.bottom - fill.top) * (fill.right - fill.left);
        if (px.Count(fill, RowColour(row)) == area) {
            return Shown::Plain;
        }
        return px.Count(fill, Inverted(RowColour(row))) == area ? Shown::Inverted : Shown::Mixed;
    }
    // Every visible cell is shown inverted exactly when the grid says it is selected.
    static void ExpectShownAsSelected(const GridView& grid, const char* what) {
        xvt_test::Pixels px = xvt_test::ReadPixels(Pane(grid));
        for (int32_t line = 0; line < kVisible; ++line) {
            int32_t row = grid.RowAt(line);
            for (int32_t column = 0; column < kColumns; ++column) {
                Shown want =
                    grid.IsSelected(GridCell(row, column)) ? Shown::Inverted : Shown::Plain;
                // A failed ASSERT leaves this helper only; the calling test goes on.
                ASSERT_EQ(CellShown(px, grid, row, column), want)
                    << what << ": cell " << row << "," << column;
            }
        }
    }
    // The buffer holds 127 characters and the ending zero, which matches the length to which
    // GridLabelText cuts.
    static std::string LabelTitle(WINDOW label) {
        char buf[128] = {};
        EXPECT_NE(xvt_vobj_get_title(label, buf, sizeof buf), nullptr);
        return buf;
    }

    // Declared before host_ so that it is destroyed after it: the host was created with a pointer
    // to it.
    FakeOwner console_;
    std::unique_ptr<Host> host_;
};

TEST_F(Grids, LayoutPanesLabelsAndTheScrollBar) {
    TestGrid& grid = Make();
    // The bar's width is asked of the toolkit, so the expected width does not assume one: 480 +
    // bar + 60 - 1, the 1 being the pixel shared by labels and cells.
    const int32_t bar = static_cast<int32_t>(xvt_vobj_get_attr(NULL_WIN, ATTR_CTL_VERT_SBAR_WIDTH));
    Rect outer;
    grid.OuterRect(outer);
    EXPECT_EQ(outer, (Rect{10, 5, 10 + kVisible * kRowHeight + 20,
                           5 + kColumns * kColumnWidth + bar + 60 - 1}));
    RCT client{};
    xvt_vobj_get_client_rect(Pane(grid), &client);
    EXPECT_EQ(client.right - client.left, kColumns * kColumnWidth) << "every column shows";
    EXPECT_EQ(client.bottom - client.top, kVisible * kRowHeight - 1);

    int32_t min = -1, max = -1;
    xvt_sbar_get_range(Pane(grid), VSCROLL, &min, &max);
    EXPECT_EQ(min, 0);
    EXPECT_EQ(max, 19);
    EXPECT_EQ(xvt_sbar_get_pos(Pane(grid), VSCROLL), 0);
    EXPECT_EQ(xvt_sbar_get_proportion(Pane(grid), VSCROLL), kVisible);

    ASSERT_NE(grid.CornerButton(), NULL_WIN);
    EXPECT_EQ(xvt_ctl_get_id(grid.CornerButton()), kIdBase + 1);
    for (int32_t line = 0; line < kVisible; ++line) {
        WINDOW label = grid.RowHeader()->Label(line);
        ASSERT_NE(label, NULL_WIN);
        EXPECT_EQ(xvt_ctl_get_id(label), kIdBase + 10 + line);
        EXPECT_EQ(LabelTitle(label), "Day " + std::to_string(line));
        EXPECT_EQ(xvt_test::ControlFlags(label), CTL_FLAG_NO_FOCUS);
    }
    ASSERT_NE(grid.RowHeader()->LabelFont(), nullptr);
    // With base 100 and seven lines the columns have ids 117 to 140, following the row labels' 110
    // to 116; the first and last column show where the block begins and ends.
    for (int32_t column : {0, 23}) {
        WINDOW label = grid.ColumnHeader()->Label(column);
        EXPECT_EQ(xvt_ctl_get_id(label), kIdBase + 10 + kVisible + column);
        EXPECT_EQ(LabelTitle(label), std::to_string(column));
    }
    EXPECT_TRUE(grid.CellPane()->IsTabStop());
    ExpectShownAsSelected(grid, "painted");
}

TEST_F(Grids, WithoutRowOrColumnLabelsThereAreNoSuchPanes) {
    TestGrid& grid = Make(20, 0, 0);
    EXPECT_EQ(grid.RowHeader(), nullptr);
    EXPECT_EQ(grid.ColumnHeader(), nullptr);
    EXPECT_EQ(grid.CornerButton(), NULL_WIN);
    // Scrolling also has to work when both headers are null; the 1 says that the first row
    // changed.
    EXPECT_EQ(grid.LineDown(), 1) << "scrolling skips the row labels";
    xvt_test::Pump();
    ExpectShownAsSelected(grid, "no labels");
}

TEST_F(Grids, DraggingInvertsExactlyTheCellsBetweenAnchorAndPointer) {
    TestGrid& grid = Make();
    WINDOW pane = Pane(grid);
    ASSERT_TRUE(xvt_test::MouseDown(pane, Centre(2, 5)));
    xvt_test::Pump();
    EXPECT_TRUE(grid.IsDragging());
    EXPECT_EQ(xvt_test::Trapped(), pane) << "the pointer is trapped while dragging";
    // From (2, 5) to (4, 1) the selection runs in reading order: row 2 from column 5 on, row 3,
    // and row 4 up to column 1, not the box between the two corners.
    ASSERT_TRUE(xvt_test::MouseMove(pane, Centre(4, 1)));
    xvt_test::Pump();
    ExpectShownAsSelected(grid, "to (4, 1)");
    EXPECT_TRUE(grid.IsSelected(GridCell(2, 23)));
    EXPECT_TRUE(grid.IsSelected(GridCell(3, 0)));
    EXPECT_FALSE(grid.IsSelected(GridCell(4, 2)));
    EXPECT_FALSE(grid.IsSelected(GridCell(2, 4)));
    ASSERT_TRUE(xvt_test::MouseMove(pane, Centre(2, 5)));
    xvt_test::Pump();
    ExpectShownAsSelected(grid, "back to (2, 5)");
    ASSERT_TRUE(xvt_test::MouseMove(pane, Centre(1, 20)));
    xvt_test::Pump();
    ExpectShownAsSelected(grid, "before the anchor");
    ASSERT_TRUE(xvt_test::MouseUp(pane, Centre(1, 20)));
    xvt_test::Pump();
    EXPECT_FALSE(grid.IsDragging());
    EXPECT_EQ(xvt_test::Trapped(), NULL_WIN);
    // One report for the whole drag, however many moves it had.
    EXPECT_EQ(grid.selectionChanges, 1);
    ASSERT_EQ(grid.Selection().Count(), 1u);
    EXPECT_EQ(grid.Selection().PeekAt(0).start, GridCell(1, 20)) << "normalised on release";
    EXPECT_EQ(grid.Selection().PeekAt(0).end, GridCell(2, 5));

    // Backwards from (4, 1) to (2, 5): the same cells, stored in reading order.
    ASSERT_TRUE(xvt_test::MouseDown(pane, Centre(4, 1)));
    ASSERT_TRUE(xvt_test::MouseMove(pane, Centre(3, 7)));
    ASSERT_TRUE(xvt_test::MouseMove(pane, Centre(2, 5)));
    ASSERT_TRUE(xvt_test::MouseUp(pane, Centre(2, 5)));
    xvt_test::Pump();
    ExpectShownAsSelected(grid, "backwards");
    // The new drag replaced the earlier selection instead of adding to it.
    ASSERT_EQ(grid.Selection().Count(), 1u);
    EXPECT_EQ(grid.Selection().PeekAt(0).start, GridCell(2, 5));
    EXPECT_EQ(grid.Selection().PeekAt(0).end, GridCell(4, 1));

    // Dragged right of the last column and below the last row: the last column of the last
    // row, scrolled to a line at a time.
    ASSERT_TRUE(xvt_test::MouseDown(pane, Centre(6, 20)));
    grid.firsts.clear();
    // The point lies right of the 480 pixels of columns and below the seven lines. Each step
    // scrolls one row, so the first row passes through 1 to 13, where 20 - 7 = 13 is the last that
    // keeps the pane full. The selection still starts at row 6, as ranges hold rows and not lines.
    ASSERT_TRUE(xvt_test::MouseMove(pane, MakePoint(1000, 500)));
    ASSERT_TRUE(xvt_test::MouseUp(pane, MakePoint(1000, 500)));
    xvt_test::Pump();
    EXPECT_EQ(grid.FirstRow(), 13);
    EXPECT_EQ(grid.firsts, (std::vector<int32_t>{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13}));
    ASSERT_EQ(grid.Selection().Count(), 1u);
    EXPECT_EQ(grid.Selection().PeekAt(0).start, GridCell(6, 20));
    EXPECT_EQ(grid.Selection().PeekAt(0).end, GridCell(19, 23));
    ExpectShownAsSelected(grid, "scrolled while dragging");
    grid.ClearSelection();
    EXPECT_EQ(grid.Selection().Count(), 0u);
}

TEST_F(Grids, ClearingTheSelectionRestoresEveryPixel) {
    TestGrid& grid = Make();
    WINDOW pane = Pane(grid);
    // Inverting twice gives back the original pixels, so clearing must flip just the cells that
    // selecting flipped; one cell missed or flipped once too often would differ from this picture.
    const xvt_test::Pixels clean = xvt_test::ReadPixels(pane);
    grid.AddSelection(GridRange(GridCell(1, 22), GridCell(3, 2)));
    grid.AddSelection(GridRange(GridCell(6, 10), GridCell(5, 10)));  // ends either way round
    ExpectShownAsSelected(grid, "two ranges");
    // Without this check the comparison after clearing would also pass if selecting had drawn
    // nothing.
    EXPECT_NE(xvt_test::ReadPixels(pane).rgb, clean.rgb);
    grid.ClearSelection();
    EXPECT_EQ(xvt_test::ReadPixels(pane).rgb, clean.rgb);
}

TEST_F(Grids, APartialRepaintKeepsASelectedCellWhollyInverted) {
    TestGrid& grid = Make();
    WINDOW pane = Pane(grid);
    grid.AddSelection(GridRange(GridCell(3, 4), GridCell(3, 4)));
    const xvt_test::Pixels selected = xvt_test::ReadPixels(pane);
    ASSERT_EQ(CellShown(selected, grid, 3, 4), Shown::Inverted);
    // The top half of the cell and a strip across its neighbours.
    grid.drawn.clear();
    // Covers the upper 8 of the cell's 16 pixel rows and 5 pixels of each neighbour (x = 75 to
    // 105). If painting were clipped to this region but the inversion were not, the lower half
    // would be flipped back to plain and the cell would be Mixed.
    RCT half = MakeRect(3 * kRowHeight, 4 * kColumnWidth - 5, 3 * kRowHeight + kRowHeight / 2,
                        5 * kColumnWidth + 5);
    xvt_dwin_invalidate_rect(pane, &half);
    xvt_test::Pump();
    EXPECT_EQ(grid.drawn, (std::vector<GridCell>{{3, 3}, {3, 4}, {3, 5}}))
        << "only the cells the region touches are drawn";
    EXPECT_EQ(xvt_test::ReadPixels(pane).rgb, selected.rgb) << "every pixel as before";
}

// Fewer rows than lines: the lines below the last row show no row (RowAt would repeat the
// last one there, and inverting its selected cells again at their own line undoes them).
TEST_F(Grids, RowsPastTheLastAreNotDrawn) {
    TestGrid& grid = Make(4);
    grid.AddSelection(GridRange(GridCell(3, 0), GridCell(3, 0)));
    grid.drawn.clear();
    xvt_dwin_invalidate_rect(Pane(grid), nullptr);
    xvt_test::Pump();
    EXPECT_EQ(CellShown(xvt_test::ReadPixels(Pane(grid)), grid, 3, 0), Shown::Inverted);
    ASSERT_EQ(grid.drawn.size(), 4u * kColumns);
    EXPECT_EQ(grid.drawn.back(), GridCell(3, kColumns - 1));
}

// No rows: the lines show nothing, and neither the mouse nor the program's own ranges select
// or invert a cell there; the row labels name no row.
TEST_F(Grids, AGridWithoutRowsDrawsHitsAndSelectsNothing) {
    TestGrid& grid = Make(0);
    WINDOW pane = Pane(grid);
    EXPECT_TRUE(grid.drawn.empty()) << "no row is drawn";
    const xvt_test::Pixels clean = xvt_test::ReadPixels(pane);
    // A whole press, drag and release over empty lines: there is no hit, so no selection is stored
    // and no trap stays behind.
    ASSERT_TRUE(xvt_test::MouseDown(pane, Centre(0, 3)));
    ASSERT_TRUE(xvt_test::MouseMove(pane, Centre(2, 8)));
    ASSERT_TRUE(xvt_test::MouseUp(pane, Centre(2, 8)));
    xvt_test::Pump();
    EXPECT_EQ(grid.Selection().Count(), 0u);
    EXPECT_FALSE(grid.IsSelected(GridCell(0, 3)));
    EXPECT_EQ(xvt_test::Trapped(), NULL_WIN);

    // Here the range comes straight from the program, with no hit test in front of it; neither the
    // call nor the full repaint after it may invert a line that has no row.
    grid.AddSelection(GridRange(GridCell(0, 0), GridCell(1, 5)));
    xvt_dwin_invalidate_rect(pane, nullptr);
    xvt_test::Pump();
    EXPECT_TRUE(grid.drawn.empty());
    EXPECT_EQ(xvt_test::ReadPixels(pane).rgb, clean.rgb) << "nothing inverted";

    for (int32_t line = 0; line < kVisible; ++line) {
        EXPECT_EQ(LabelTitle(grid.RowHeader()->Label(line)), "") << "line " << line;
    }
    ASSERT_TRUE(xvt_test::ClickControl(grid.RowHeader()->Label(0)));
    xvt_test::Pump();
    EXPECT_TRUE(grid.rowClicks.empty()) << "a label of no row reports nothing";
}

// The grid object deleted under a drag: its pane's trap must not outlive it, or every later
// mouse event of the application would go to a window that has no object to take it.
TEST_F(Grids, AGridDeletedWhileDraggingLeavesThePointerFree) {
    TestGrid& grid = Make(20, 60, 20, false);  // the test deletes it
    // Below the grid, whose bottom edge is 10 + 20 + 112 = 142, so the later click lands on the
    // button alone.
    RCT below = MakeRect(180, 10, 205, 110);
    WINDOW button = xvt_ctl_create(WC_PUSHBUTTON, &below, "Next", host_->Window(), 0, 0, 7);
    ASSERT_NE(button, NULL_WIN);
    xvt_test::Pump();
    WINDOW pane = Pane(grid);
    ASSERT_TRUE(xvt_test::MouseDown(pane, Centre(2, 5)));
    ASSERT_TRUE(xvt_test::MouseMove(pane, Centre(3, 9)));
    xvt_test::Pump();
    ASSERT_EQ(xvt_test::Trapped(), pane);
    // Make released the ownership, so this is the only delete. It happens while the pane holds the
    // trap, and the reference must not be used after it.
    delete &grid;
    EXPECT_EQ(xvt_test::Trapped(), NULL_WIN);
    ASSERT_TRUE(xvt_test::ClickControl(button));
    xvt_test::Pump();
    EXPECT_EQ(host_->pressed, (std::vector<int32_t>{7})) << "the next click reaches its button";
}

// Every column label's text inside its button: "10" to "23" in 20-pixel columns, and
// longer texts in wider and narrower labels.
TEST_F(Grids, EveryColumnLabelTextFitsItsButton) {
    TestGrid& grid = Make();
    for (int32_t column = 0; column < kColumns; ++column) {
        WINDOW label = grid.ColumnHeader()->Label(column);
        EXPECT_EQ(LabelTitle(label), std::to_string(column));
        EXPECT_TRUE(xvt_test::TextFits(label)) << "column " << column;
    }
    ASSERT_NE(grid.ColumnHeader()->LabelFont(), nullptr);

    struct Case {
        int32_t width, height;
        std::vector<std::string> texts;
    } cases[] = {
        {20, 20, {"0", "23"}},
        {40, 18, {"Mon", "Tue 12"}},
        {60, 30, {"Wednesday"}},
        {16, 16, {"100"}},
    };
    for (const Case& c : cases) {
        // One font serves all the texts of a case, so it has to fit the widest of them: "23" and
        // not just "0".
        std::unique_ptr<FittedFont> font = FitLabelFont(c.height, c.width, c.texts);
        for (const std::string& text : c.texts) {
            RCT rect = MakeRect(200, 10, 200 + c.height, 10 + c.width);
            WINDOW label =
                xvt_ctl_create(WC_PUSHBUTTON, &rect, text.c_str(), host_->Window(), 0, 0, 900);
            font->SetControlFont(label);
            EXPECT_TRUE(xvt_test::TextFits(label)) << text << " in " << c.width << "x" << c.height;
            xvt_vobj_destroy(label);
        }
    }
    // Room to spare: the fitted cell, no smaller.
    std::unique_ptr<FittedFont> roomy = FitLabelFont(40, 200, {"1"});
    // With one short text in a 200 by 40 label nothing forces a smaller font, so the height must
    // equal that of a FittedFont made directly for that size.
    EXPECT_EQ(roomy->FontHeight(), FittedFont(40, 200, 1, 1, false, false).FontHeight());
}

TEST_F(Grids, KeysAndScrollBarRequestsScroll) {
    TestGrid& grid = Make();
    WINDOW pane = Pane(grid);
    xvt_scr_set_focus_vobj(pane);
    // Both helpers return a function that acts later, when the loop over the table calls it; the
    // arguments are captured by value because the helper's own copies are gone by then.
    auto key = [](int32_t k) { return [k] { return xvt_test::PressKey(k); }; };
    auto bar = [pane](int32_t what) {
        return [pane, what] { return xvt_test::PressScrollbar(pane, what); };
    };
    struct Case {
        const char* what;
        int32_t from;
        std::function<bool()> act;
        int32_t first;
    } cases[] = {
        {"down arrow", 0, key(K_DOWN), 1},
        {"up arrow", 1, key(K_UP), 0},
        {"up arrow at the top", 0, key(K_UP), 0},
        {"page down: a page", 0, key(K_NEXT), 7},
        {"page down near the end: to the last page", 10, key(K_NEXT), 13},
        {"page down at the last page", 13, key(K_NEXT), 13},
        {"page up: a page", 13, key(K_PREV), 6},
        {"page up near the top: to the top", 4, key(K_PREV), 0},
        {"bar line down", 3, bar(SC_LINE_DOWN), 4},
        {"bar line up", 3, bar(SC_LINE_UP), 2},
        {"bar page down", 3, bar(SC_PAGE_DOWN), 10},
        {"bar page up", 9, bar(SC_PAGE_UP), 2},
    };
    // The selection on rows 5 to 9 enters and leaves the pane as the cases scroll, so both cells
    // carried along by a scroll and cells newly drawn have to show it.
    grid.AddSelection(GridRange(GridCell(5, 3), GridCell(9, 8)));
    for (const Case& c : cases) {
        (void)grid.ScrollToRow(c.from);
        ASSERT_EQ(grid.FirstRow(), c.from) << c.what;
        // Pumping and clearing here removes what positioning the grid caused, so firsts then holds
        // only what the action itself reported. A case that ends where it began must report
        // nothing.
        xvt_test::Pump();
        grid.firsts.clear();
        ASSERT_TRUE(c.act()) << c.what;
        xvt_test::Pump();
        EXPECT_EQ(grid.FirstRow(), c.first) << c.what;
        EXPECT_EQ(xvt_sbar_get_pos(pane, VSCROLL), c.first) << c.what;
        EXPECT_EQ(LabelTitle(grid.RowHeader()->Label(0)), "Day " + std::to_string(c.first))
            << c.what;
        EXPECT_EQ(grid.firsts.empty(), c.first == c.from) << c.what;
        ExpectShownAsSelected(grid, c.what);
    }
    // The label panes take the scroll keys too.
    EVENT down{};
    down.type = E_CHAR;
    down.v.chr.ch = K_DOWN;
    const int32_t first = grid.FirstRow();
    xvt_win_dispatch_event(grid.RowHeader()->Window(), &down);
    xvt_win_dispatch_event(grid.ColumnHeader()->Window(), &down);
    // The last case ended at first row 2, and each of the two label panes scrolls one line, giving
    // 4.
    EXPECT_EQ(grid.FirstRow(), first + 2);
}

TEST_F(Grids, PaintsPendingBeforeALineScrollAreDoneForTheRowsTheyWereFor) {
    TestGrid& grid = Make();
    WINDOW pane = Pane(grid);
    EXPECT_EQ(grid.ScrollToRow(5), 1);
    xvt_test::Pump();
    for (bool up : {true, false}) {
        RCT firstLine = MakeRect(0, 0, kRowHeight, kColumns * kColumnWidth);
        xvt_dwin_invalidate_rect(pane, &firstLine);
        ASSERT_EQ(up ? grid.LineUp() : grid.LineDown(), 1);
        xvt_test::Pump();
        ExpectShownAsSelected(grid, up ? "line up" : "line down");
    }
}

TEST_F(Grids, AThumbJumpAcrossTheCalendarsRows) {
    constexpr int32_t kDays = 24471;
    TestGrid& grid = Make(kDays);
    WINDOW pane = Pane(grid);
    // The first range lies within rows 24000 to 24006, shown after the jump; the second comes into
    // view on the way back to the top.
    grid.AddSelection(GridRange(GridCell(24003, 4), GridCell(24004, 2)));
    grid.AddSelection(GridRange(GridCell(1, 1), GridCell(1, 1)));
    EVENT thumb{};
    thumb.type = E_VSCROLL;
    thumb.v.scroll.what = SC_THUMB;
    thumb.v.scroll.pos = 24000;
    xvt_win_dispatch_event(pane, &thumb);
    xvt_test::Pump();
    EXPECT_EQ(grid.FirstRow(), 24000);
    // The attribute is set on NULL_WIN, for the whole application, so it must be back at 0 once
    // the jump is done.
    EXPECT_EQ(xvt_vobj_get_attr(NULL_WIN, ATTR_SUPPRESS_UPDATE_CHECK), 0);
    EXPECT_EQ(xvt_sbar_get_pos(pane, VSCROLL), 24000);
    EXPECT_EQ(LabelTitle(grid.RowHeader()->Label(6)), "Day 24006");
    ExpectShownAsSelected(grid, "after the jump");
    // Compares the picture left by the jump with a full repaint, which catches pixels carried over
    // from the old rows.
    const xvt_test::Pixels jumped = xvt_test::ReadPixels(pane);
    xvt_dwin_invalidate_rect(pane, nullptr);
    xvt_test::Pump();
    EXPECT_EQ(xvt_test::ReadPixels(pane).rgb, jumped.rgb) << "as a full repaint draws it";

    // Back to the top by tracking, and beyond either end: held to the rows there are.
    thumb.v.scroll.what = SC_THUMBTRACK;
    thumb.v.scroll.pos = 0;
    xvt_win_dispatch_event(pane, &thumb);
    xvt_test::Pump();
    EXPECT_EQ(grid.FirstRow(), 0);
    ExpectShownAsSelected(grid, "back at the top");
    // Row 24571 is held to 24471 - 7 = 24464, and -3 to 0. Both calls return 1 because the first
    // row changed.
    EXPECT_EQ(grid.ScrollToRow(kDays + 100), 1);
    EXPECT_EQ(grid.FirstRow(), kDays - kVisible);
    EXPECT_EQ(grid.ScrollToRow(-3), 1);
    EXPECT_EQ(grid.FirstRow(), 0);

    // The user drags the thumb.
    ASSERT_TRUE(xvt_test::DragScrollThumb(pane, 40));
    xvt_test::Pump();
    // The exact row depends on the size of the bar and is not checked, only that the grid went far
    // and that the bar's position agrees with it.
    EXPECT_GT(grid.FirstRow(), 1000);
    EXPECT_EQ(xvt_sbar_get_pos(pane, VSCROLL), grid.FirstRow());
    ExpectShownAsSelected(grid, "dragged");
}

TEST_F(Grids, LabelClicksReportTheRowOrColumnWithTheWidenedRectangle) {
    TestGrid& grid = Make();
    EXPECT_EQ(grid.ScrollToRow(5), 1);
    ASSERT_TRUE(xvt_test::ClickControl(grid.RowHeader()->Label(2)));
    ASSERT_TRUE(xvt_test::ClickControl(grid.ColumnHeader()->Label(3)));
    xvt_test::Pump();
    Rect rowPane, columnPane;
    grid.RowHeader()->OuterRect(rowPane);
    grid.ColumnHeader()->OuterRect(columnPane);
    ASSERT_EQ(grid.rowClicks.size(), 1u);
    EXPECT_EQ(grid.rowClicks[0].first, 7);
    EXPECT_EQ(grid.rowClicks[0].second,
              (Rect{2 * kRowHeight, rowPane.left, 3 * kRowHeight, rowPane.right}));
    ASSERT_EQ(grid.columnClicks.size(), 1u);
    EXPECT_EQ(grid.columnClicks[0].first, 3);
    EXPECT_EQ(grid.columnClicks[0].second,
              (Rect{columnPane.top, 3 * kColumnWidth, columnPane.bottom, 4 * kColumnWidth}));
    ASSERT_TRUE(xvt_test::ClickControl(grid.CornerButton()));
    xvt_test::Pump();
    EXPECT_EQ(grid.rowClicks.size() + grid.columnClicks.size(), 2u) << "the corner: nothing";
}

TEST_F(Grids, AGridWithoutALayoutHitsNothing) {
    Host host(&console_);
    ASSERT_NE(host.Create(), NULL_WIN);
    // Declared after host, so it is destroyed first. It is given 10 rows, but neither SetLayout
    // nor Create is called on it.
    TestGrid grid(&console_, host.Window(), 10);
    GridCell cell(9, 9);
    EXPECT_FALSE(grid.HitCell(cell, MakePoint(30, 30)));
    EXPECT_EQ(cell, GridCell(9, 9));
    // The handlers are called directly, as this grid was not created and has no pane to send mouse
    // events to.
    grid.OnMouseDown(MakePoint(30, 30), false, false, 0);
    grid.OnMouseMove(MakePoint(60, 60));
    grid.OnMouseUp(MakePoint(60, 60), false, false, 0);
    EXPECT_FALSE(grid.IsDragging());
    EXPECT_EQ(grid.Selection().Count(), 0u);
}

TEST_F(Grids, AGridAsShown) {
    TestGrid& grid = Make();
    grid.AddSelection(GridRange(GridCell(2, 5), GridCell(4, 1)));
    xvt_test::Pump();
    // Saves a picture for a person to look at; the test itself checks only that saving succeeded.
    EXPECT_TRUE(xvt_test::SavePng(xvt_test::Capture(host_->Window()),
                                  kestrel::testing::TestRoot() + "/grid.png"));
}

TEST(GridLabels, TextsAreCutAt127Characters) {
    EXPECT_EQ(GridLabelText(std::string(200, 'x')), std::string(127, 'x'));
    EXPECT_EQ(GridLabelText("Mon 1 Jan"), "Mon 1 Jan");
}

}  // namespace
}  // namespace kestrel::ui_tests
