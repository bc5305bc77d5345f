#pragma once

// The Log Options dialog (resource 10): whether the server keeps its event and data logs, their
// file names and sizes, and the data recording interval.

#include <cstdint>
#include <span>

#include "console/dialogs/dialog_builder.h"
#include "console/resources/dialogs.h"
#include "console/rules/console_codes.h"

namespace kestrel {

// Which of the dialog's controls are enabled, from the two check boxes and the connection kind.
struct LogOptionsEnables {
    bool eventFields;  // 14, 15 and their labels 5, 6, 10
    bool dataBox;      // 16
    bool dataFields;   // 17, 18, 19 and their labels 7, 8, 9, 11, 12
    bool operator==(const LogOptionsEnables&) const = default;
};
// A simple connection (kind 7015) keeps no data log: its settings are all disabled.
LogOptionsEnables LogOptionsEnablesFor(bool eventLogging, bool dataLogging, int32_t connectionKind);

class LogOptionsDialog : public TableDialog {
  public:
    static constexpr int32_t kResource = kLogOptionsDialog;
    static std::span<const ControlSpec> Table();

    explicit LogOptionsDialog(Observable* owner, int32_t rid = kResource)
        : TableDialog(owner, rid, Table()) {}

  protected:
    // The connection kind, read once as the dialog opens: its rules run on every click.
    std::vector<int32_t> ReadsAfterLoad() const override { return {console_code::kConnectionKind}; }
    void Loaded() override;
    bool OnControl(int32_t id) override;

  private:
    void ApplyRules();
};

// Runs the dialog modally with `owner` as its owner, then deletes it.
void RunLogOptionsDialog(Observable* owner);

}  // namespace kestrel
