#pragma once

// "*** WARNING ***" (resource 14): names the server that an immediate shutdown will stop; OK
// goes on to "Shut Down Server Now" (resource 20), which sets the delays and sends the shutdown.

#include <span>

#include "console/dialogs/dialog_builder.h"
#include "console/resources/dialogs.h"

namespace kestrel {

class ShutdownWarningDialog : public TableDialog {
  public:
    static constexpr int32_t kResource = kShutdownWarningDialog;
    static std::span<const ControlSpec> Table();

    explicit ShutdownWarningDialog(Observable* owner, int32_t rid = kResource)
        : TableDialog(owner, rid, Table()) {}

  protected:
    // The focus on the default, "Cancel Shutdown": a key meant for it never goes on.
    void Loaded() override;
    void Confirm() override;
};

class ShutdownNowDialog : public TableDialog {
  public:
    static constexpr int32_t kResource = kShutdownNowDialog;
    static std::span<const ControlSpec> Table();

    explicit ShutdownNowDialog(Observable* owner, int32_t rid = kResource)
        : TableDialog(owner, rid, Table()) {}

  protected:
    std::vector<int32_t> ReadsAfterLoad() const override;
    void Loaded() override;
    // The delays first; the shutdown only once they are written.
    void Confirm() override;
};

}  // namespace kestrel
