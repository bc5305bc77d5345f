/*
 * Two text panes fed by attribute updates. Once created, each registers for its own code and for
 * the communication state with its owner, if it has one. Updates then arrive at Notify, which
 * changes the stored text and calls Draw when there is something new to show. Draw paints only
 * from that stored state, so it can run at any time after creation; before then it only
 * invalidates the pane.
 */
#include "console/window/event_panes.h"

#include "comm/attribute_codes.h"
#include "console/resources/menu_bar.h"
#include "console/rules/console_codes.h"
#include "console/window/colour_palette.h"
#include "foundation/attribute_update.h"

namespace kestrel {

LastEventsPane::LastEventsPane(Observable* owner, const Rect& rect, WINDOW parent)
    : LabelWindow(owner, rect, parent, W_CHILD, nullptr, 0, kWindowFlags, kEventMask) {}

void LastEventsPane::OnCreate() {
    if (Owner() != nullptr) {
        (void)RegisterAt(Owner(), console_code::kLastEvents);  // held already: nothing to add
        (void)RegisterAt(Owner(), kCommState);                 // held already: nothing to add
    }
}

int32_t LastEventsPane::Notify(AttributeUpdate* update) {
    // The state judges whether the update changes what is shown. The pane repaints only when told
    // to, and hands back the state's own result.
    PaneUpdate done = state_.Notify(update->Code(), update->GetValue());
    if (done.redraw) {
        Draw();
    }
    return done.result;
}

// A double click is used up here and does not reach the base class; other events do. The command
// goes to the parent, where MainWindow::EventHandler passes its tag to the host, so this pane
// needs no knowledge of the log window.
int32_t LastEventsPane::EventHandler(WINDOW win, EVENT* ev) {
    if (ev->type != E_MOUSE_DBL) {
        return WindowBase::EventHandler(win, ev);
    }
    EVENT command{};
    command.type = E_COMMAND;
    command.v.cmd.tag = menu_tag::kOpenEventLog;
    (void)xvt_win_dispatch_event(ParentWindow(), &command);  // the main window runs it
    return 0;
}

void LastEventsPane::Draw() {
    if (!IsCreated()) {
        InvalidateAll();
        return;
    }
    const RCT& client = ClientRect();
    const COLOR back = Tools().back_color;
    xvt_dwin_clear(Window(), back);
    const int32_t lineHeight = LineHeight();
    LastEventsLayout layout =
        LastEventsLayoutOf(client.top, client.bottom - client.top, lineHeight);
    std::vector<std::string> lines = state_.Lines();
    // Bounded both by the lines held and by the places in the layout. With fewer lines, the
    // remaining places stay blank from the clear above.
    for (std::size_t n = 0; n < lines.size() && n < kLastEventLines; ++n) {
        Rect box{layout.lineTop[n], client.left, layout.lineTop[n] + lineHeight, client.right};
        DrawText(lines[n].c_str(), box, Tools().fore_color, kAlignLeft, back);
    }
    const int32_t width = client.right - client.left;
    const int32_t y = layout.separatorY;
    // Both lines start one pixel left of the pane and end five beyond its width, so clipping makes
    // them run from edge to edge.
    DrawLine(MakePoint(-1, y), MakePoint(width + 5, y), Colour(palette::kLightShadow));
    DrawLine(MakePoint(-1, y + 1), MakePoint(width + 5, y + 1), Colour(palette::kDarkShadow));
}

ModelCaption::ModelCaption(Observable* owner, const Rect& rect, WINDOW parent)
    : LabelWindow(owner, rect, parent, W_CHILD, nullptr, 0, kWindowFlags, kEventMask) {}

void ModelCaption::OnCreate() {
    if (Owner() != nullptr) {
        (void)RegisterAt(Owner(), console_code::kModelCaption);  // held already: nothing to add
        (void)RegisterAt(Owner(), kCommState);                   // held already: nothing to add
    }
}

int32_t ModelCaption::Notify(AttributeUpdate* update) {
    const char* value = update->GetValue();
    if (update->Code() == console_code::kModelCaption) {
        std::string text = value ? value : "";
        // A repeated caption costs no repaint. An empty caption differs from no caption, so the
        // first empty one is still stored and drawn.
        if (text_ && *text_ == text) {
            return 0;
        }
        text_ = std::move(text);
        Draw();
        return 0;
    }
    if (update->Code() == kCommState) {
        // Whatever the new state is, the caption is dropped. The same text arriving afterwards
        // therefore counts as new and is drawn again.
        text_.reset();
        Draw();
        return 0;
    }
    return 0;
}

void ModelCaption::Draw() {
    if (!IsCreated()) {
        InvalidateAll();
        return;
    }
    const COLOR back = Tools().back_color;
    xvt_dwin_clear(Window(), back);
    if (text_) {
        DrawText(text_->c_str(), RectFromRct(ClientRect()), Tools().fore_color, kAlignCentre, back);
    }
}

}  // namespace kestrel
