#pragma once

// The console's menu bar (resource 1032) and its item data, and the menu tags (the items' from
// console/rules/console_dialogs.def).

#include <cstdint>

#include "xvt/resource.h"

namespace kestrel {

namespace menu_tag {
// The menus.
inline constexpr int32_t kSystem = 1033;
inline constexpr int32_t kLogging = 1040;
inline constexpr int32_t kConfiguration = 1045;
inline constexpr int32_t kDiagnostics = 1056;
inline constexpr int32_t kHelp = 1001;
// Their items, one per command.
#define KESTREL_MENU_COMMAND(command, tag, number, ...) inline constexpr int32_t tag = number;
#define KESTREL_MENU_DIALOG(command, tag, number, ...) inline constexpr int32_t tag = number;
#define KESTREL_INSERTED_DIALOG(command, tag, number, ...) inline constexpr int32_t tag = number;
#include "console/rules/console_dialogs.def"
}  // namespace menu_tag

inline constexpr int32_t kMainMenuBar = 1032;

// The menu bar as the console's resources hold it (without the Application Shutdown
// Parameters item, which InsertApplicationShutdownItem adds).
const xvt_res::MenuBarTemplate& MainMenuBarTemplate();
// Registers menu bar 1032 with the toolkit layer.
void RegisterMainMenuBar();

}  // namespace kestrel
