#pragma once

#include <cstdint>
#include <memory>

#include "ui/fitted_font.h"
#include "ui/window_control.h"

namespace kestrel {

class GridView;

// The grid's row-label pane: a push button a visible line, in a font fitted to the label.
class GridRowHeader : public WindowControl {
  public:
    GridRowHeader(GridView* grid, const Rect& rect, WINDOW parent);

    int32_t EventHandler(WINDOW win, EVENT* ev) override;

    // A new fitted font (replacing an earlier one) and a label a visible line.
    void CreateLabels();
    // Every label's text again, for the rows now shown.
    void RetitleLabels();
    WINDOW Label(int32_t line) const;
    const FittedFont* LabelFont() const { return font_.get(); }

  private:
    GridView* grid_;
    std::unique_ptr<FittedFont> font_;
};

}  // namespace kestrel
