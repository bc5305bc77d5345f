#include "ui/grid_column_header.h"

#include <string>

#include "ui/grid_scroll_pane.h"
#include "ui/grid_view.h"

namespace kestrel {

GridColumnHeader::GridColumnHeader(GridView* grid, const Rect& rect, WINDOW parent)
    : WindowControl(grid, rect, parent, W_CHILD, nullptr, 0, 0, EM_ALL), grid_(grid) {}

WINDOW GridColumnHeader::Label(int32_t column) const {
    return xvt_win_get_ctl(Window(), grid_->Geometry().ColumnLabelId(grid_->IdBase(), column));
}

int32_t GridColumnHeader::EventHandler(WINDOW win, EVENT* ev) {
    const GridGeometry& geometry = grid_->Geometry();
    switch (ev->type) {
        case E_CREATE: {
            (void)WindowBase::EventHandler(win, ev);
            std::string text;
            for (int32_t column = 0; column < geometry.Layout().columns; ++column) {
                grid_->ColumnLabel(text, column);
                RCT rect = geometry.ColumnLabelRect(column);
                xvt_ctl_create(WC_PUSHBUTTON, &rect, GridLabelText(text).c_str(), win, 0, 0,
                               geometry.ColumnLabelId(grid_->IdBase(), column));
            }
            break;
        }
        case E_UPDATE:
            xvt_dwin_clear(win, COLOR_LTGRAY);
            break;
        case E_CLOSE:
            xvt_vobj_destroy(win);
            break;
        case E_CHAR:
            if (!GridScrollKey(*grid_, ev->v.chr.ch)) {
                (void)WindowControl::EventHandler(win, ev);
            }
            break;
        case E_CONTROL: {
            int32_t column = geometry.ColumnLabelColumnOf(grid_->IdBase(), ev->v.ctl.id);
            if (column >= 0) {
                RCT label{}, pane{};
                xvt_vobj_get_outer_rect(ev->v.ctl.ci.win, &label);
                xvt_vobj_get_outer_rect(win, &pane);
                grid_->OnColumnLabelClick(column, StretchToPane(label, pane));
            }
            break;
        }
        default:
            (void)WindowControl::EventHandler(win, ev);
            break;
    }
    (void)xvt_tx_process_event(win, ev);
    return 0;
}

}  // namespace kestrel
