#pragma once

// The console's dialog templates: each dialog's resource id and its template's function, as
// console/rules/console_dialogs.def lists them.

#include <cstdint>

#include "xvt/resource.h"

namespace kestrel {

#define KESTREL_CONSOLE_DIALOG(name, resource, templ, runner) \
    inline constexpr int32_t name = resource;                 \
    const xvt_res::DialogTemplate& templ();
#include "console/rules/console_dialogs.def"

// Event Actions and its six action options dialogs.
void RegisterEventActionDialogs();
// Registers every console dialog template with the toolkit layer.
void RegisterConsoleDialogs();

}  // namespace kestrel
