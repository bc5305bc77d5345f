#pragma once

// The Application Shutdown Parameters item is not in menu bar 1032: the console inserts it
// into the main window's menu tree, after Communication Parameters.

#include <cstdint>

#include "foundation/status.h"
#include "xvt/xvt.h"

namespace kestrel {

// Inserts item 1099 "Application Shutdown Parameters..." (mnemonic 'A', enabled) right after
// item 1048 of the Configuration menu (1045) of `tree`, a malloc'd tree as xvt_menu_get_tree
// gives it (the menu's child array is replaced). 0 when inserted; 35 when there is no tree or
// no place for the item, and the console then makes no command for it.
Status InsertApplicationShutdownItem(MENU_ITEM* tree);

}  // namespace kestrel
