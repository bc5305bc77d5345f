#pragma once

#include <cstdint>

#include "ui/window_control.h"

namespace kestrel {

class GridView;

// The grid's column-label pane: a push button a column, made when the pane is created.
class GridColumnHeader : public WindowControl {
  public:
    GridColumnHeader(GridView* grid, const Rect& rect, WINDOW parent);

    int32_t EventHandler(WINDOW win, EVENT* ev) override;

    WINDOW Label(int32_t column) const;

  private:
    GridView* grid_;
};

}  // namespace kestrel
