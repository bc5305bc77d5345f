#pragma once

// The main window's two strips: the status strip (monitored server, UPS model, UPS status)
// and the information strip (self-test result, bad battery packs, bad UPS modules).

#include <cstdint>

#include "console/window/bar_gauge.h"
#include "console/window/status_panes.h"
#include "ui/event_masks.h"
#include "ui/window_base.h"

namespace kestrel {

// What both strips share: three one-line panes that take the strip's colours.
class PaneStrip : public WindowBase {
  public:
    static constexpr uint32_t kWindowFlags = WSF_INVISIBLE;
    static constexpr EVENT_MASK kEventMask = kPaneEvents;

    PaneStrip(Observable* owner, const Rect& rect, WINDOW parent);

    void Draw() override;
    void SetFillColour(COLOR colour) override;
    void SetTextColour(COLOR colour) override;

    // Null until the strip is created.
    ValuePane* Pane(int32_t index) const { return panes_[static_cast<std::size_t>(index)]; }

  protected:
    // A child of the strip already: takes the strip's colours and becomes pane `index`.
    void Adopt(int32_t index, ValuePane& pane);

  private:
    std::array<ValuePane*, 3> panes_{};
};

class StatusStrip : public PaneStrip {
  public:
    using PaneStrip::PaneStrip;

    void OnCreate() override;
    // A server change names the new server.
    int32_t Notify(AttributeUpdate* update) override;
};

class InfoStrip : public PaneStrip {
  public:
    using PaneStrip::PaneStrip;

    void OnCreate() override;
    // A modular UPS (7018) shows its bad packs, and its bad modules when it has modules.
    int32_t Notify(AttributeUpdate* update) override;
};

}  // namespace kestrel
