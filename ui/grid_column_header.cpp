/*
 * Builds the strip of push buttons above the grid's columns and passes their clicks on. On
 * creation the handler collects the column texts from the grid, fits one font to them, then makes
 * the buttons in that font, which the header owns. A click arrives as a control id, which the
 * grid's geometry turns back into a column for the grid to act on. Scroll keys go to the grid too,
 * so the pane scrolls it like the others.
 */
#include "ui/grid_column_header.h"

#include <algorithm>
#include <string>

#include "ui/grid_scroll_pane.h"
#include "ui/grid_view.h"

namespace kestrel {

namespace {

// What a push button's frame takes of its width and of its height.
constexpr int32_t kLabelFrame = 4;
// Below this a label's text is no longer legible: the font stops shrinking there.
constexpr int32_t kSmallestLabelFont = 7;

// Measures with the font set on its helper window. An exact fit counts: in a label 24 pixels high
// a line of 20 passes and one of 21 does not.
bool TextsFit(FittedFont& font, const std::vector<std::string>& texts, int32_t width,
              int32_t height) {
    WINDOW measure = font.HelperWindow();
    font.ApplyNativeFont(measure);
    int32_t leading = 0, ascent = 0, descent = 0;
    xvt_dwin_get_font_metrics(measure, &leading, &ascent, &descent);
    if (leading + ascent + descent > height - kLabelFrame) {
        return false;
    }
    for (const std::string& text : texts) {
        if (xvt_dwin_get_text_width(measure, text.c_str(), -1) > width - kLabelFrame) {
            return false;
        }
    }
    return true;
}

}  // namespace

std::unique_ptr<FittedFont> FitLabelFont(int32_t height, int32_t width,
                                         const std::vector<std::string>& texts) {
    // Starts at 1, so that no texts, or only empty ones, still ask for a font one column wide.
    size_t longest = 1;
    for (const std::string& text : texts) {
        longest = std::max(longest, text.size());
    }
    const auto columns = static_cast<int32_t>(longest);
    auto font = std::make_unique<FittedFont>(height, width, 1, columns, false, false);
    // Each round tests the font in hand before building the next smaller one. From a font height
    // of 10 it may go through 9, 8 and 7; the one built at 7 is returned without a test, since
    // legibility goes before fit there.
    for (int32_t h = font->FontHeight() - 1;
         h >= kSmallestLabelFont && !TextsFit(*font, texts, width, height); --h) {
        font = std::make_unique<FittedFont>(h, width, 1, columns, false, false);
    }
    return font;
}

GridColumnHeader::GridColumnHeader(GridView* grid, const Rect& rect, WINDOW parent)
    : WindowControl(grid, rect, parent, W_CHILD, nullptr, 0, 0, EM_ALL), grid_(grid) {}

// The buttons are found again by control id, so the layout and id base must still be those they
// were made with.
WINDOW GridColumnHeader::Label(int32_t column) const {
    return xvt_win_get_ctl(Window(), grid_->Geometry().ColumnLabelId(grid_->IdBase(), column));
}

int32_t GridColumnHeader::EventHandler(WINDOW win, EVENT* ev) {
    const GridGeometry& geometry = grid_->Geometry();
    switch (ev->type) {
        case E_CREATE: {
            WindowBase::EventHandler(win, ev);
            const GridLayout& layout = geometry.Layout();
            // Two passes, because the font depends on all the texts: they must be known before the
            // first button is made.
            std::vector<std::string> texts;
            for (int32_t column = 0; column < layout.columns; ++column) {
                std::string text;
                grid_->ColumnLabel(text, column);
                texts.push_back(GridLabelText(text));
            }
            font_ = FitLabelFont(layout.columnLabelHeight, layout.columnWidth, texts);
            for (int32_t column = 0; column < layout.columns; ++column) {
                RCT rect = geometry.ColumnLabelRect(column);
                WINDOW label =
                    xvt_ctl_create(WC_PUSHBUTTON, &rect, texts[static_cast<size_t>(column)].c_str(),
                                   win, 0, 0, geometry.ColumnLabelId(grid_->IdBase(), column));
                font_->SetControlFont(label);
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
                WindowControl::EventHandler(win, ev);
            }
            break;
        case E_CONTROL: {
            // An id that is no column label gives -1 and is ignored.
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
            WindowControl::EventHandler(win, ev);
            break;
    }
    (void)xvt_tx_process_event(win, ev);  // not a text edit: nothing to learn
    return 0;
}

}  // namespace kestrel
