#pragma once

// How the console makes its main window, its menu commands and the Monitor Server dialog, so
// that those classes plug in without the console knowing them. A missing factory leaves its
// part out (the main window: a plain window with the menu bar).

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "console/menus/menu_host.h"
#include "console/resources/menu_bar.h"
#include "ui/event_masks.h"
#include "ui/rect.h"
#include "xvt/xvt.h"

namespace kestrel {

class ConsoleUi;
class MenuCommand;
class WindowBase;

// The main window's construction values, as the console passes them.
struct MainWindowParams {
    Rect rect{0, 0, 500, 500};
    WINDOW parent = NULL_WIN;  // toolkit attribute 300 (the screen) at start-up
    int32_t type = W_DOC;
    const char* title = "Kestrel plus";
    int32_t menuBar = kMainMenuBar;
    uint32_t flags = WSF_SIZE | WSF_CLOSE | kIgnoredWindowFlag10 | kIgnoredWindowFlag80;
    EVENT_MASK mask = kTopWindowEvents;
};

// Makes the main window (not created yet) with the console as its owner.
using MainWindowFactory =
    std::function<std::unique_ptr<WindowBase>(ConsoleUi& console, const MainWindowParams& params)>;
// The commands of the menu bar: a row of console_dialogs.def each, in its order.
using MenuCommandsFactory =
    std::function<std::vector<std::unique_ptr<MenuCommand>>(ConsoleUi& console)>;
// The command of the inserted Application Shutdown Parameters item (1099, mask 5).
using MenuCommandFactory = std::function<std::unique_ptr<MenuCommand>(ConsoleUi& console)>;
// Runs the Monitor Server dialog (6) modally with the console as owner, then deletes it.
using ServerDialogRunner = std::function<void(ConsoleUi& console)>;

// Runs one of the console's dialogs (or windows) with the console as owner, by resource id.
using DialogRunner = std::function<void(ConsoleUi& console)>;
using DialogTable = std::map<int32_t, DialogRunner>;
// Opens a document with the desktop's default application: 0, or an errno value; `failed` is
// called, on any thread, with the opener's status when it ends with one other than 0.
using DocumentOpener =
    std::function<int(const std::string& path, const std::function<void(int)>& failed)>;

struct ConsoleFactories {
    MainWindowFactory mainWindow;
    MenuCommandsFactory menuCommands;
    MenuCommandFactory applicationShutdownCommand;
    ServerDialogRunner monitorServerDialog;
    // The dialogs the menu commands open; a command whose dialog is missing stays disabled.
    DialogTable dialogs;
    // The help page's opener; empty: xdg-open.
    DocumentOpener openDocument;
};

// The factories of the kestrel program: every window class that exists registers here.
ConsoleFactories StandardConsoleFactories();

}  // namespace kestrel
