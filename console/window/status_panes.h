#pragma once

#include <optional>
#include <string>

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
    int32_t Notify(AttributeUpdate* update) override;
};

// "UPS Model:" (78), read again whenever the server communicates.
class ModelNamePane : public ValuePane {
  public:
    ModelNamePane(Observable* owner, const Rect& rect, WINDOW parent);

    void SetValue(const std::string& text) override;
    int32_t Notify(AttributeUpdate* update) override;
};

// "Status:": the UPS status word (210) by its priority table, with a warning or error fill;
// the communication state (207) and a server change (7008) decide it as well.
class StatusPane : public ValuePane {
  public:
    StatusPane(Observable* owner, const Rect& rect, WINDOW parent);

    void OnCreate() override;
    // Never the ValuePane Notify: every text comes from the status rules.
    int32_t Notify(AttributeUpdate* update) override;

  private:
    StatusPaneState state_;
};

// "UPS Self Test:": the result (41) with the date of the test (39). The date is polled beside
// the result, so each poll brings both: the pane keeps the last date that came and asks the
// server for it only while none has.
class SelfTestResultPane : public ValuePane {
  public:
    SelfTestResultPane(Observable* owner, const Rect& rect, WINDOW parent);

    void OnCreate() override;
    int32_t Notify(AttributeUpdate* update) override;

  private:
    void ShowResult(const char* result);
    void ShowWithDate();

    std::optional<std::string> date_;    // the last date an update brought
    std::optional<std::string> result_;  // the result shown, while the pane shows one
    std::string shown_;                  // the text that showed it
};

}  // namespace kestrel
