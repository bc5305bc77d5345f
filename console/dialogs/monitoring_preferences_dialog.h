#pragma once

// "Monitoring Preferences" (resource 12): the console's own temperature unit and the quantity of
// each bar graph, kept in the configuration; the main window follows a change at once.

#include <span>

#include "console/dialogs/dialog_builder.h"
#include "console/resources/dialogs.h"

namespace kestrel {

class MonitoringPreferencesDialog : public TableDialog {
  public:
    static constexpr int32_t kResource = kMonitoringPreferencesDialog;
    static std::span<const ControlSpec> Table();

    explicit MonitoringPreferencesDialog(Observable* owner, int32_t rid = kResource)
        : TableDialog(owner, rid, Table()) {}

    // Writes the changed lists; once all are written, tells the console's windows of each.
    Status SaveValues() override;
    // The bar graph types the UPS measures go to the three bar lists; none disables them.
    void FillBarGraphChoices();
    // The list's value, when it changed, to the owner's windows as an update of `code`.
    void AnnounceChange(DialogControl* control, int32_t code);

  protected:
    std::vector<int32_t> ReadsBeforeBuild() const override;
    void Built() override;
    // Its settings are the configuration file's: saved at once, then announced.
    void Confirm() override;
};

}  // namespace kestrel
