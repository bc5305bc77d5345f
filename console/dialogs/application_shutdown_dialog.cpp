/*
 * Binds a check box and a delay field, a whole number from 0 to 9999 in at most four characters,
 * to two attributes; TableDialog builds, loads, checks and saves them.
 */
#include "console/dialogs/application_shutdown_dialog.h"

#include "console/rules/console_codes.h"

namespace kestrel {

namespace {

using binding::kAttribute;

constexpr ControlSpec kTable[] = {
    {6, ControlKind::kCheckBox, console_code::kApplicationShutdownEnabled, kAttribute},
    {4,
     ControlKind::kNumber,
     console_code::kApplicationShutdownDelay,
     kAttribute,
     0,
     {.maxLength = 4, .minimum = 0, .maximum = 9999, .name = "Shutdown Delay"}},
};

}  // namespace

std::span<const ControlSpec> ApplicationShutdownDialog::Table() {
    return kTable;
}

}  // namespace kestrel
