#pragma once

// "UPS Operating Parameters" (resource 11): transfer points, sensitivity, nominal output, the UPS
// ID, the battery replacement date and the external packs, with the UPS's firmware, serial
// number and manufacture date shown.

#include <span>

#include "console/dialogs/dialog_builder.h"
#include "console/resources/dialogs.h"

namespace kestrel {

class AttributeText;

class OperatingParametersDialog : public TableDialog {
  public:
    static constexpr int32_t kResource = kOperatingParametersDialog;
    static std::span<const ControlSpec> Table();

    explicit OperatingParametersDialog(Observable* owner, int32_t rid = kResource)
        : TableDialog(owner, rid, Table()) {}

    // An enabled field whose text is not eight characters long gets it cut or padded to eight,
    // as far as the field's own rules take the padded text (a date does not).
    void PadToEight(AttributeText* control);

  protected:
    int32_t CodeFor(const ControlSpec& row) override;
    std::vector<int32_t> ReadsBeforeBuild() const override;
    std::vector<int32_t> ReadsAfterLoad() const override;
    void Loaded() override;
    void Confirm() override;
};

}  // namespace kestrel
