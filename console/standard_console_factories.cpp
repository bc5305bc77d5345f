#include "console/console_factories.h"

namespace kestrel {

// Each window class of the console sets its factory here as it lands; until then the console
// makes a plain main window with the menu bar, no commands and no server dialog.
ConsoleFactories StandardConsoleFactories() {
    ConsoleFactories factories;
    return factories;
}

}  // namespace kestrel
