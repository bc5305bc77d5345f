#pragma once

// "UPS Shutdown Parameters" (resource 8): the UPS's low-battery signal time, turn-off and wakeup
// delays, audible warning and automatic reboot, as far as its connection supports them.

#include <span>

#include "console/dialogs/dialog_builder.h"
#include "console/resources/dialogs.h"

namespace kestrel {

class ShutdownParametersDialog : public TableDialog {
  public:
    static constexpr int32_t kResource = kShutdownParametersDialog;
    static std::span<const ControlSpec> Table();

    explicit ShutdownParametersDialog(Observable* owner, int32_t rid = kResource)
        : TableDialog(owner, rid, Table()) {}

  protected:
    std::vector<int32_t> ReadsAfterLoad() const override;
    void Loaded() override;
};

}  // namespace kestrel
