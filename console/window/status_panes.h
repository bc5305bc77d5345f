#pragma once

// The value panes of the status and information strips: the monitored server, the UPS model,
// the UPS status and the last self-test.

#include <cstdint>
#include <string>

#include "console/rules/pane_text.h"
#include "console/rules/status_texts.h"
#include "ui/value_pane.h"

namespace kestrel {

// Shows a text with its value fill (a palette index, or the pane's own fill) in DataCOLOR.
void ShowPaneText(ValuePane& pane, const PaneText& shown);

// "Monitoring:": the server's name, set by the status strip on a server change.
class MonitoredServerPane : public ValuePane {
  public:
    MonitoredServerPane(Observable* owner, const Rect& rect, WINDOW parent);

    // The empty name is "Local System".
    void SetValue(const std::string& text) override;
    // Null clears the value.
    void SetServerName(const char* name);
    [[nodiscard]] int32_t Notify(AttributeUpdate* update) override;
};

// "UPS Model:" (78), read again whenever the server communicates.
class ModelNamePane : public ValuePane {
  public:
    ModelNamePane(Observable* owner, const Rect& rect, WINDOW parent);

    void SetValue(const std::string& text) override;
    [[nodiscard]] int32_t Notify(AttributeUpdate* update) override;
};

// "Status:": the UPS status word (210) by its priority table, with a warning or error fill;
// the communication state (207) and a server change (7008) decide it as well.
class StatusPane : public ValuePane {
  public:
    StatusPane(Observable* owner, const Rect& rect, WINDOW parent);

    void OnCreate() override;
    // Never the ValuePane Notify: every text comes from the status rules.
    [[nodiscard]] int32_t Notify(AttributeUpdate* update) override;

  private:
    StatusPaneState state_;
};

// "UPS Self Test:": the result (41) with the date of the test (39).
class SelfTestResultPane : public ValuePane {
  public:
    SelfTestResultPane(Observable* owner, const Rect& rect, WINDOW parent);

    [[nodiscard]] int32_t Notify(AttributeUpdate* update) override;

  private:
    void ShowResult(const char* result);
};

}  // namespace kestrel
