/*
 * Lays out the console's main menu as a flat table and registers it with the toolkit layer. The
 * first number of an entry is its level: 0 opens a menu, and the entries of level 1 after it
 * belong to that menu until the next 0, so moving a row can move it to another menu. A second
 * table holds alternative titles for a few commands, found by tag and a state of 0 or 1. Both
 * tables are constants, joined in one template.
 */
#include "console/resources/menu_bar.h"

namespace kestrel {

namespace {

using xvt_res::kMenuSeparator;
using xvt_res::MenuEntry;
using xvt_res::MenuItemData;

// "~" marks each entry's mnemonic, unique within its menu. Separators need a tag of their own;
// theirs are 1901 and up, clear of every command's.
constexpr MenuEntry kEntries[] = {
    {0, menu_tag::kSystem, "~System", 0},
    {1, menu_tag::kMonitorServer, "~Monitor Different Server...", 0},
    {1, 1901, "-", kMenuSeparator},
    {1, menu_tag::kShutDownServerNow, "Sh~ut Down Server Now...", 0},
    {1, 1902, "-", kMenuSeparator},
    {1, menu_tag::kExit, "E~xit", 0},
    {0, menu_tag::kLogging, "~Logging", 0},
    {1, menu_tag::kOpenEventLog, "Open ~Event Log...", 0},
    {1, menu_tag::kOpenDataLog, "Open ~Data Log...", 0},
    {1, 1903, "-", kMenuSeparator},
    {1, menu_tag::kLogOptions, "Log ~Options...", 0},
    {0, menu_tag::kConfiguration, "~Configuration", 0},
    {1, menu_tag::kSchedule, "~Scheduled Tests and Shutdowns...", 0},
    {1, 1904, "-", kMenuSeparator},
    {1, menu_tag::kOperatingParameters, "UPS ~Operating Parameters...", 0},
    {1, menu_tag::kShutdownParameters, "UPS Shutdown ~Parameters...", 0},
    {1, menu_tag::kCommunicationParameters, "~Communication Parameters...", 0},
    {1, 1905, "-", kMenuSeparator},
    {1, menu_tag::kEventActions, "~Event Actions...", 0},
    {1, menu_tag::kEventUsers, "Event ~Users...", 0},
    {1, 1906, "-", kMenuSeparator},
    {1, menu_tag::kHeronParameters, "~Heron Parameters...", 0},
    {1, 1907, "-", kMenuSeparator},
    {1, menu_tag::kMonitoringPreferences, "~Monitoring Preferences...", 0},
    {0, menu_tag::kDiagnostics, "~Diagnostics", 0},
    {1, menu_tag::kSelfTest, "Initiate UPS ~Self Test", 0},
    {1, menu_tag::kCalibration, "Initiate ~Run Time Calibration", 0},
    {1, menu_tag::kSimulatePowerFailure, "Simulate ~Power Failure", 0},
    {1, menu_tag::kTestAlarm, "Test UPS ~Alarm", 0},
    {1, 1908, "-", kMenuSeparator},
    {1, menu_tag::kBypass, "Put UPS on ~Bypass", 0},
    {0, menu_tag::kHelp, "~Help", 0},
    {1, menu_tag::kHelpContents, "~Contents", 0},
    {1, 1909, "-", kMenuSeparator},
    {1, menu_tag::kAbout, "~About...", 0},
};

// The titles the commands switch between with the UPS state.
constexpr MenuItemData kData[] = {
    {menu_tag::kShutDownServerNow, 0, "Sh~utdown Server Now..."},
    {menu_tag::kShutDownServerNow, 1, "Cancel Server Sh~utdown"},
    {menu_tag::kCalibration, 0, "Initiate ~Run Time Calibration"},
    {menu_tag::kCalibration, 1, "Cancel ~Run Time Calibration"},
    {menu_tag::kBypass, 0, "Put UPS on ~Bypass"},
    {menu_tag::kBypass, 1, "Take UPS off ~Bypass"},
};

// The alternative titles keep the mnemonic letter of their entry, so it stays unique in either
// state: Run Time Calibration is reached with R whether it starts or cancels. A new title has to
// do the same. A further separator would take tag 1910, as 1901 to 1909 are in use.
constexpr xvt_res::MenuBarTemplate kMenuBar{kMainMenuBar, kEntries, kData};

}  // namespace

// Gives read access to the same constant that is registered; an item cannot be added through this
// reference.
const xvt_res::MenuBarTemplate& MainMenuBarTemplate() {
    return kMenuBar;
}

// Passes a pointer to a constant that lasts as long as the program.
void RegisterMainMenuBar() {
    xvt_res::RegisterMenuBar(&kMenuBar);
}

}  // namespace kestrel
