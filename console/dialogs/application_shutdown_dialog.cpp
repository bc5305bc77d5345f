#include "console/dialogs/application_shutdown_dialog.h"

namespace kestrel {

namespace {

using binding::kAttribute;

constexpr ControlSpec kTable[] = {
    {6, ControlKind::kCheckBox, 8412, kAttribute},
    {4,
     ControlKind::kNumber,
     8023,
     kAttribute,
     0,
     {.maxLength = 4, .minimum = 0, .maximum = 9999, .name = "Shutdown Delay"}},
};

}  // namespace

std::span<const ControlSpec> ApplicationShutdownDialog::Table() {
    return kTable;
}

}  // namespace kestrel
