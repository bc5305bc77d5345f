/*
 * Keeps one push button for each visible line and gives it the text of the row now on that line.
 * The buttons stay in place while the grid scrolls; only their titles change, through
 * RetitleLabels. CreateLabels is separate from window creation because the grid must have its row
 * range before a line can be matched to a row. A click goes the other way, from control id to line
 * to row, and ends in the grid.
 */
#include "ui/grid_row_header.h"

#include <string>

#include "ui/grid_scroll_pane.h"
#include "ui/grid_view.h"

namespace kestrel {

namespace {

constexpr int32_t kLabelLines = 1;
// A fixed width in characters, not the longest text: titles change with each scroll, while the
// font is made only once per CreateLabels.
constexpr int32_t kLabelColumns = 15;

// The label of a line: the text of its row, empty on a grid without rows.
std::string LineLabel(GridView& grid, int32_t line) {
    std::string text;
    // The result is -1 only on a grid without rows; RowLabel is then not asked and the title stays
    // empty.
    int32_t row = grid.Geometry().RowAt(line);
    if (row >= 0) {
        grid.RowLabel(text, row);
    }
    return GridLabelText(text);
}

}  // namespace

GridRowHeader::GridRowHeader(GridView* grid, const Rect& rect, WINDOW parent)
    : WindowControl(grid, rect, parent, W_CHILD, nullptr, 0, 0, EM_ALL), grid_(grid) {}

// Row label ids depend on the id base and the line alone, not on the layout.
WINDOW GridRowHeader::Label(int32_t line) const {
    return xvt_win_get_ctl(Window(), GridGeometry::RowLabelId(grid_->IdBase(), line));
}

void GridRowHeader::CreateLabels() {
    const GridGeometry& geometry = grid_->Geometry();
    const GridLayout& layout = geometry.Layout();
    // The font is kept in a member, so it lasts beyond this call along with the buttons that use
    // it.
    font_ = std::make_unique<FittedFont>(layout.rowHeight, layout.rowLabelWidth, kLabelLines,
                                         kLabelColumns, false, false);
    for (int32_t line = 0; line < layout.visibleRows; ++line) {
        // Labels made before (a second Initialise) give way to the new ones.
        xvt_vobj_destroy(Label(line));
        RCT rect = geometry.RowLabelRect(line);
        WINDOW label =
            xvt_ctl_create(WC_PUSHBUTTON, &rect, LineLabel(*grid_, line).c_str(), Window(),
                           CTL_FLAG_NO_FOCUS, 0, GridGeometry::RowLabelId(grid_->IdBase(), line));
        font_->SetControlFont(label);
    }
}

void GridRowHeader::RetitleLabels() {
    for (int32_t line = 0; line < grid_->Geometry().Layout().visibleRows; ++line) {
        xvt_vobj_set_title(Label(line), LineLabel(*grid_, line).c_str());
    }
}

int32_t GridRowHeader::EventHandler(WINDOW win, EVENT* ev) {
    switch (ev->type) {
        case E_UPDATE:
            xvt_dwin_clear(win, COLOR_LTGRAY);
            break;
        case E_CLOSE:
            xvt_vobj_destroy(win);
            break;
        case E_CHAR:
            if (!GridScrollKey(*grid_, ev->v.chr.ch)) {
                WindowControl::EventHandler(win, ev);
            }
            break;
        case E_CONTROL: {
            const GridGeometry& geometry = grid_->Geometry();
            int32_t line = geometry.RowLabelLineOf(grid_->IdBase(), ev->v.ctl.id);
            // Buttons exist for the visible lines even when the grid has no rows, so a valid line
            // alone does not make a click count.
            if (line >= 0 && geometry.RowAt(line) >= 0) {
                RCT label{}, pane{};
                xvt_vobj_get_outer_rect(ev->v.ctl.ci.win, &label);
                xvt_vobj_get_outer_rect(win, &pane);
                grid_->OnRowLabelClick(geometry.RowAt(line), WidenToPane(label, pane));
            }
            break;
        }
        default:
            WindowControl::EventHandler(win, ev);
            break;
    }
    (void)xvt_tx_process_event(win, ev);  // not a text edit: nothing to learn
    return 0;
}

}  // namespace kestrel
