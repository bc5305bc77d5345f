/*
 * Passes the address of each template that console_dialogs.def lists to the toolkit layer.
 */
#include "console/resources/dialogs.h"

namespace kestrel {

void RegisterConsoleDialogs() {
// Taking the address of templ() works because it returns a reference, not a copy.
#define KESTREL_CONSOLE_DIALOG(name, resource, templ, runner) xvt_res::RegisterDialog(&templ());
#include "console/rules/console_dialogs.def"
}

}  // namespace kestrel
