#pragma once

// The main window's text panes: the last two events of the server's event log, and the model
// caption line the server supplies.

#include <cstdint>
#include <optional>
#include <string>

#include "console/rules/last_events.h"
#include "ui/event_masks.h"
#include "ui/label_window.h"

namespace kestrel {

class LastEventsPane : public LabelWindow {
  public:
    static constexpr uint32_t kWindowFlags = WSF_INVISIBLE;
    static constexpr EVENT_MASK kEventMask = kClickablePaneEvents;

    LastEventsPane(Observable* owner, const Rect& rect, WINDOW parent);

    void OnCreate() override;
    // 5007 and 207 only; nothing is relayed.
    int32_t Notify(AttributeUpdate* update) override;
    // A double click opens the event log: a command to the parent window.
    int32_t EventHandler(WINDOW win, EVENT* ev) override;
    void Draw() override;

    const LastEventsState& State() const { return state_; }

  private:
    LastEventsState state_;
};

class ModelCaption : public LabelWindow {
  public:
    static constexpr uint32_t kWindowFlags = WSF_INVISIBLE;
    static constexpr EVENT_MASK kEventMask = kPaneEvents;

    ModelCaption(Observable* owner, const Rect& rect, WINDOW parent);

    void OnCreate() override;
    int32_t Notify(AttributeUpdate* update) override;
    void Draw() override;

    const std::optional<std::string>& Text() const { return text_; }

  private:
    std::optional<std::string> text_;
};

}  // namespace kestrel
