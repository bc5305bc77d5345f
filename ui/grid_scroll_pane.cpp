/*
 * Routes the input of the cell pane to the grid and maps scroll keys and scroll-bar requests to
 * the grid's scroll methods. The pane keeps no state of its own besides the grid pointer:
 * painting, selection and scroll position all live in the grid. GridScrollKey is a free function
 * because the two label panes use it as well, so the keys work alike whichever pane gets them.
 */
#include "ui/grid_scroll_pane.h"

#include "ui/grid_view.h"

namespace kestrel {

// True means that the key was a scroll key, not that anything moved. At the first or last row the
// key is thus still used up and is not passed on by the pane.
bool GridScrollKey(GridView& grid, int32_t key) {
    switch (GridKeyCommand(key)) {
        case GridScrollCommand::LineUp:
            (void)grid.LineUp();  // at the end already: nothing moves
            return true;
        case GridScrollCommand::LineDown:
            (void)grid.LineDown();  // at the end already: nothing moves
            return true;
        case GridScrollCommand::PageUp:
            (void)grid.PageUp();  // at the end already: nothing moves
            return true;
        case GridScrollCommand::PageDown:
            (void)grid.PageDown();  // at the end already: nothing moves
            return true;
        default:
            return false;
    }
}

// The vertical scroll bar belongs to this window, so the grid sets range and position on the
// pane's window and not on its own.
GridScrollPane::GridScrollPane(GridView* grid, const Rect& rect, WINDOW parent)
    : WindowControl(grid, rect, parent, W_PLAIN, "", 0, WSF_VSCROLL, EM_ALL), grid_(grid) {
    SetTabStop(true);
}

int32_t GridScrollPane::EventHandler(WINDOW win, EVENT* ev) {
    switch (ev->type) {
        case E_CREATE:
            WindowBase::EventHandler(win, ev);
            break;
        case E_UPDATE:
            // The grid asks the toolkit row by row and cell by cell what needs painting, so this
            // must run while the update is being handled.
            grid_->DrawRows();
            break;
        case E_CLOSE:
            xvt_vobj_destroy(win);
            break;
        case E_MOUSE_DOWN:
            grid_->OnMouseDown(ev->v.mouse.where, ev->v.mouse.shift, ev->v.mouse.control,
                               ev->v.mouse.button);
            break;
        case E_MOUSE_UP:
            grid_->OnMouseUp(ev->v.mouse.where, ev->v.mouse.shift, ev->v.mouse.control,
                             ev->v.mouse.button);
            break;
        case E_MOUSE_MOVE:
            grid_->OnMouseMove(ev->v.mouse.where);
            break;
        case E_MOUSE_DBL:
            grid_->OnDoubleClick(ev->v.mouse.where, ev->v.mouse.shift, ev->v.mouse.control,
                                 ev->v.mouse.button);
            break;
        case E_CHAR:
            // Keys the grid does not use go on to the base class, which lets them reach the grid's
            // owner.
            if (!grid_->OnKey(ev->v.chr.ch, ev->v.chr.shift != FALSE, ev->v.chr.control != FALSE)) {
                WindowControl::EventHandler(win, ev);
            }
            break;
        case E_FOCUS:
            // The grid hears of the focus change before the base class handles it.
            grid_->OnPaneFocus(ev->v.active != FALSE);
            WindowControl::EventHandler(win, ev);
            break;
        case E_VSCROLL:
            // The pane does not move the thumb itself: the grid's scroll methods set the bar's
            // position after the first row has changed.
            switch (GridScrollBarCommand(ev->v.scroll.what)) {
                case GridScrollCommand::LineUp:
                    (void)grid_->LineUp();  // at the end already: nothing moves
                    break;
                case GridScrollCommand::LineDown:
                    (void)grid_->LineDown();  // at the end already: nothing moves
                    break;
                case GridScrollCommand::PageUp:
                    (void)grid_->PageUp();  // at the end already: nothing moves
                    break;
                case GridScrollCommand::PageDown:
                    (void)grid_->PageDown();  // at the end already: nothing moves
                    break;
                // The bar's range is 0 to the last row, so a thumb position can be used as a row
                // number directly.
                case GridScrollCommand::ToRow:
                    (void)grid_->ScrollToRow(ev->v.scroll.pos);  // there already: nothing moves
                    break;
                default:
                    break;
            }
            break;
        default:
            WindowControl::EventHandler(win, ev);
            break;
    }
    (void)xvt_tx_process_event(win, ev);  // not a text edit: nothing to learn
    return 0;
}

}  // namespace kestrel
