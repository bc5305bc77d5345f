#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "ui/fitted_font.h"
#include "ui/window_control.h"

namespace kestrel {

class GridView;

// The grid's column-label pane: a push button a column, made when the pane is created, in a
// font fitted to the widest label.
class GridColumnHeader : public WindowControl {
  public:
    GridColumnHeader(GridView* grid, const Rect& rect, WINDOW parent);

    int32_t EventHandler(WINDOW win, EVENT* ev) override;

    WINDOW Label(int32_t column) const;
    const FittedFont* LabelFont() const { return font_.get(); }

  private:
    GridView* grid_;
    std::unique_ptr<FittedFont> font_;
};

// A fixed-pitch font for one line of each text in a label of `height` x `width` pixels: the
// cell fitted to the longest text, smaller still while a text or the line measures larger
// than the label's inside (the toolkit sizes a font by its height alone).
std::unique_ptr<FittedFont> FitLabelFont(int32_t height, int32_t width,
                                         const std::vector<std::string>& texts);

}  // namespace kestrel
