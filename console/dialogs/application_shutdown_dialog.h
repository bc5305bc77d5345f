#pragma once

// "Application Shutdown Parameters" (resource 101): whether the server shuts applications down
// before itself, and how long it gives them.

#include <span>

#include "console/dialogs/dialog_builder.h"
#include "console/resources/dialogs.h"

namespace kestrel {

class ApplicationShutdownDialog : public TableDialog {
  public:
    static constexpr int32_t kResource = kApplicationShutdownDialog;
    static std::span<const ControlSpec> Table();

    explicit ApplicationShutdownDialog(Observable* owner, int32_t rid = kResource)
        : TableDialog(owner, rid, Table()) {}
};

}  // namespace kestrel
