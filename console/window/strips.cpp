/*
 * Lays out two strips of three one-line panes and keeps them in step with the monitored server.
 * Each OnCreate builds its panes as children, hands them to Adopt for the strip's colours and a
 * slot, creates their windows and then registers with the owner. From then on Notify turns server
 * and communication updates into a new server name or into shown and hidden fault panes, and
 * passes the update on to WindowBase. Slots stay null until OnCreate, so code that may run earlier
 * tests them first.
 */
#include "console/window/strips.h"

#include "comm/attribute_codes.h"
#include "console/rules/console_codes.h"
#include "console/rules/number_text.h"
#include "console/window/main_window_layout.h"
#include "foundation/attribute_update.h"
#include "foundation/status.h"

namespace kestrel {

PaneStrip::PaneStrip(Observable* owner, const Rect& rect, WINDOW parent)
    : WindowBase(owner, rect, parent, W_CHILD, nullptr, 0, kWindowFlags, kEventMask) {}

void PaneStrip::Draw() {
    if (!IsCreated()) {
        InvalidateAll();
        return;
    }
    xvt_dwin_clear(Window(), Tools().back_color);
}

void PaneStrip::SetFillColour(COLOR colour) {
    WindowBase::SetFillColour(colour);
    // Slots not yet filled are skipped; Adopt gives those panes the strip's colours when they
    // arrive.
    for (ValuePane* pane : panes_) {
        if (pane != nullptr) {
            pane->SetFillColour(colour);
        }
    }
}

void PaneStrip::SetTextColour(COLOR colour) {
    WindowBase::SetTextColour(colour);
    for (ValuePane* pane : panes_) {
        if (pane != nullptr) {
            pane->SetTextColour(colour);
        }
    }
}

// Stores a plain pointer without taking ownership. The index must be 0 to 2, the size of the
// array.
void PaneStrip::Adopt(int32_t index, ValuePane& pane) {
    pane.SetTextColour(Tools().fore_color);
    pane.SetFillColour(Tools().back_color);
    panes_[static_cast<std::size_t>(index)] = &pane;
}

void StatusStrip::OnCreate() {
    const int32_t w = CharWidth();
    const int32_t h = LineHeight();
    const RCT& client = ClientRect();
    auto line = [&](int32_t row) {
        return RectFromRct(StackedLine(client.top, w, client.right - w / 2, h, row));
    };
    // The slot numbers matter: Notify casts slot 0 to MonitoredServerPane without a check.
    Adopt(0, AddChild<MonitoredServerPane>(this, line(0), Window()));
    Adopt(1, AddChild<ModelNamePane>(this, line(1), Window()));
    Adopt(2, AddChild<StatusPane>(this, line(2), Window()));
    CreateChildren();
    if (Owner() != nullptr) {
        (void)RegisterAt(Owner(), kServerChanged);  // held already: nothing to add
    }
}

int32_t StatusStrip::Notify(AttributeUpdate* update) {
    if (update->Code() == kServerChanged && Pane(0) != nullptr) {
        // A null value clears the name, while an empty one goes through the pane's own text rule.
        static_cast<MonitoredServerPane*>(Pane(0))->SetServerName(update->GetValue());
    }
    return WindowBase::Notify(update);
}

void InfoStrip::OnCreate() {
    const int32_t w = CharWidth();
    const int32_t h = LineHeight();
    const RCT& client = ClientRect();
    auto line = [&](int32_t row) {
        return RectFromRct(StackedLine(client.top, 0, 39 * w, h, row));
    };
    Adopt(0, AddChild<SelfTestResultPane>(this, line(0), Window()));
    Adopt(1, AddChild<BadBatteryPacksPane>(this, line(1), Window()));
    Adopt(2, AddChild<BadModulesPane>(this, line(2), Window()));
    // Both fault panes start hidden, until a server refresh tells whether they apply.
    Pane(1)->SetContentVisible(false);
    Pane(2)->SetContentVisible(false);
    CreateChildren();
    if (Owner() != nullptr) {
        (void)RegisterAt(Owner(), kServerChanged);  // held already: nothing to add
        (void)RegisterAt(Owner(), kCommState);      // held already: nothing to add
    }
}

int32_t InfoStrip::Notify(AttributeUpdate* update) {
    const int32_t code = update->Code();
    const char* value = update->GetValue();
    // OnCreate fills slots 1 and 2 before it registers, so one test covers both.
    if (Pane(1) != nullptr) {
        if (IsCommunicationBreak(code, value)) {
            Pane(1)->SetContentVisible(false);
            Pane(2)->SetContentVisible(false);
        } else if (IsServerRefresh(code, value)) {
            std::string kind, modules;
            // Whatever a failed read left behind is dropped, so it cannot decide which panes show.
            if (GetAttribute(console_code::kConnectionKind, kind) != status::kOk) {
                kind.clear();
            }
            if (GetAttribute(console_code::kTotalModules, modules) != status::kOk) {
                modules.clear();
            }
            FaultPanesShown shown = FaultPanesOnServer(IntegerValue(kind), IntegerValue(modules));
            Pane(1)->SetContentVisible(shown.badPacks);
            Pane(2)->SetContentVisible(shown.badModules);
        }
    }
    return WindowBase::Notify(update);
}

}  // namespace kestrel
