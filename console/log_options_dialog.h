#pragma once

// The Log Options dialog (resource 10): whether the server keeps its event and data logs, their
// file names and sizes, and the data recording interval.

#include <cstdint>
#include <string>

#include "ui/attribute_edit_field.h"
#include "ui/record_dialog.h"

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

// A log file name: besides the edit field's rules, nothing the server must not be given as a
// file name (IsAcceptableLogFileName).
class LogFileNameField : public AttributeEditField {
  public:
    LogFileNameField(ResourceDialog* dialog, int32_t id, int32_t code, uint32_t flags)
        : AttributeEditField(dialog, id, code, flags, 0) {}

    int32_t Validate(const std::string& text, int32_t mode, int32_t quiet) override;
};

class AttributeCheckBox;

class LogOptionsDialog : public RecordDialog {
  public:
    static constexpr int32_t kResource = 10;

    explicit LogOptionsDialog(Observable* owner, int32_t rid = kResource, Message* record = nullptr,
                              RecordDefaults* defaults = nullptr)
        : RecordDialog(owner, rid, record, defaults) {}

    int32_t EventHandler(WINDOW win, EVENT* ev) override;

    // The enables of the event log's and the data log's settings as the boxes stand now.
    void ApplyEventRule();
    void ApplyDataRule();

  private:
    void Opened();
    void Confirm(WINDOW win);
    LogOptionsEnables Enables();

    AttributeCheckBox* eventBox_ = nullptr;  // the dialog's control list owns them
    AttributeCheckBox* dataBox_ = nullptr;
};

// Runs the dialog modally with `owner` as its owner, then deletes it.
void RunLogOptionsDialog(Observable* owner);

}  // namespace kestrel
