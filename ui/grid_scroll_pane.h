#pragma once

#include <cstdint>

#include "ui/window_control.h"

namespace kestrel {

class GridView;

// The grid's cell pane: a plain window with a vertical scroll bar. It paints through the grid,
// and hands it the mouse, the scroll keys and the scroll bar's requests.
class GridScrollPane : public WindowControl {
  public:
    GridScrollPane(GridView* grid, const Rect& rect, WINDOW parent);

    int32_t EventHandler(WINDOW win, EVENT* ev) override;

  private:
    GridView* grid_;
};

// The four scroll keys (up and down arrows, page up and down) of any grid pane; true when the
// key was one of them.
bool GridScrollKey(GridView& grid, int32_t key);

}  // namespace kestrel
