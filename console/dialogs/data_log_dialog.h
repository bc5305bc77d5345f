#pragma once

// The Data Log viewer (resource 18): one line of readings per recording interval, its fields
// in columns.

#include <cstdint>

#include "console/dialogs/log_viewer_dialog.h"
#include "console/resources/dialogs.h"
#include "console/rules/console_codes.h"

namespace kestrel {

class DataLogDialog : public LogViewerDialog {
  public:
    static constexpr int32_t kResource = kDataLogDialog;
    static constexpr const char* kLogName = "data log";

    explicit DataLogDialog(Observable* owner, int32_t rid = kResource,
                           int32_t pageCode = console_code::kDataLogPage,
                           int32_t closeCode = console_code::kDataLogClosed,
                           int32_t optionsButton = 3, int32_t eraseButton = 5)
        : LogViewerDialog(owner, rid, pageCode, closeCode, optionsButton, eraseButton) {}

    PageForm Form() const override;
    Status Build() override;
    Status Erase() override;
};

}  // namespace kestrel
