#pragma once

// "Heron Parameters" (resource 15): the server's alarm thresholds for the Heron environment
// monitor (temperatures stored in degrees Celsius, shown in the console's unit) and its four
// contact inputs.

#include <span>

#include "console/dialogs/dialog_builder.h"
#include "console/resources/dialogs.h"

namespace kestrel {

class HeronParametersDialog : public TableDialog {
  public:
    static constexpr int32_t kResource = kHeronParametersDialog;
    static std::span<const ControlSpec> Table();

    explicit HeronParametersDialog(Observable* owner, int32_t rid = kResource)
        : TableDialog(owner, rid, Table()) {}

    // Each threshold's field and unit, and each contact's state and description, are enabled
    // exactly while their check box is checked.
    void UpdateEnables();

  protected:
    void Built() override;
    void Loaded() override;
    bool OnControl(int32_t id) override;
};

}  // namespace kestrel
