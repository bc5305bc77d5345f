#pragma once

// The console's About box (resource 16): the product line and the release; OK or the close
// box ends it.

#include <cstdint>
#include <string>

#include "console/resources/dialogs.h"
#include "ui/resource_dialog.h"

namespace kestrel {

class AboutDialog : public ResourceDialog {
  public:
    static constexpr const char* kProductLine = "Kestrel plus for Linux";
    // "Release " and the suite's one version.
    static std::string ReleaseText();

    explicit AboutDialog(Observable* owner, int32_t rid = kAboutDialog)
        : ResourceDialog(owner, rid) {}

    int32_t EventHandler(WINDOW win, EVENT* ev) override;
};

}  // namespace kestrel
