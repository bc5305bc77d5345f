#pragma once

// The Event Log viewer (resource 17): date, time and text of every UPS event but the log's first
// record, which is its title.

#include <cstdint>

#include "console/dialogs/log_viewer_dialog.h"
#include "console/resources/dialogs.h"
#include "console/rules/console_codes.h"

namespace kestrel {

class EventLogDialog : public LogViewerDialog {
  public:
    static constexpr int32_t kResource = kEventLogDialog;
    static constexpr const char* kLogName = "event log";

    explicit EventLogDialog(Observable* owner, int32_t rid = kResource,
                            int32_t pageCode = console_code::kEventLogPage,
                            int32_t closeCode = console_code::kEventLogClosed,
                            int32_t optionsButton = 3, int32_t eraseButton = 5)
        : LogViewerDialog(owner, rid, pageCode, closeCode, optionsButton, eraseButton) {}

    PageForm Form() const override;
    Status Build() override;
    Status Erase() override;
};

}  // namespace kestrel
