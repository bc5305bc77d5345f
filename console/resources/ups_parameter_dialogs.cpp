/*
 * Defines the modal dialogs for the UPS's shutdown and operating parameters, for shutting the
 * server down at once with its warning, and for application shutdown. Each is a constant table of
 * rows, wrapped in a template with its resource id, title and size, and reached through an
 * accessor that returns a reference. Every dialog has OK as id 1 and Cancel as id 2, but which of
 * them is the default differs: the two that lead to an immediate shutdown give that to Cancel.
 */
#include "console/resources/dialogs.h"

namespace kestrel {

namespace {

using xvt_res::DialogItem;

// Rows 18 units apart: the caption, the list (13 units, its closed height) and the unit. The
// buttons sit at the bottom right, OK first.
constexpr DialogItem kShutdownParametersItems[] = {
    {WC_TEXT, 3, "UPS Low Battery Signal Time", 0, 8, 12, 112, 10},
    {WC_LISTBUTTON, 12, "", 0, 124, 10, 56, 13},
    {WC_TEXT, 9, "minutes", 0, 186, 12, 36, 10},
    {WC_TEXT, 5, "UPS Turn Off Delay", 0, 8, 30, 112, 10},
    {WC_LISTBUTTON, 13, "", 0, 124, 28, 56, 13},
    {WC_TEXT, 10, "seconds", 0, 186, 30, 36, 10},
    {WC_TEXT, 4, "UPS Wakeup Delay (Time)", 0, 8, 48, 112, 10},
    {WC_LISTBUTTON, 14, "", 0, 124, 46, 56, 13},
    {WC_TEXT, 8, "seconds", 0, 186, 48, 36, 10},
    {WC_TEXT, 6, "UPS Wakeup Delay (Capacity)", 0, 8, 66, 112, 10},
    {WC_LISTBUTTON, 15, "", 0, 124, 64, 56, 13},
    {WC_TEXT, 11, "%", 0, 186, 66, 36, 10},
    {WC_TEXT, 7, "UPS Audible Warning", 0, 8, 84, 112, 10},
    {WC_LISTBUTTON, 16, "", 0, 124, 82, 98, 13},
    {WC_CHECKBOX, 17, "Automatic Reboot", 0, 8, 102, 112, 12},
    {WC_PUSHBUTTON, 1, "OK", CTL_FLAG_DEFAULT, 116, 124, 50, 14},
    {WC_PUSHBUTTON, 2, "Cancel", 0, 172, 124, 50, 14},
};

// The lists have ids 12 to 16 from top to bottom, but the captions run 3, 5, 4, 6, 7, so a
// caption's id cannot be worked out from its list's. The audible warning has no unit, and its list
// is 98 wide to end at 222, where the units of the other rows end.
constexpr xvt_res::DialogTemplate kShutdownParameters{
    kShutdownParametersDialog, W_MODAL, "UPS Shutdown Parameters", 230, 146,
    kShutdownParametersItems};

// The settings first, then what the UPS only reports.
constexpr DialogItem kOperatingParametersItems[] = {
    {WC_TEXT, 3, "Firmware Revision:", 0, 8, 10, 116, 10},
    {WC_TEXT, 14, "???", 0, 128, 10, 104, 10},
    {WC_TEXT, 4, "High Transfer Point", 0, 8, 28, 116, 10},
    {WC_LISTBUTTON, 17, "", 0, 128, 26, 56, 13},
    {WC_TEXT, 12, "VAC", 0, 190, 28, 30, 10},
    {WC_TEXT, 5, "Low Transfer Point", 0, 8, 45, 116, 10},
    {WC_LISTBUTTON, 18, "", 0, 128, 43, 56, 13},
    {WC_TEXT, 23, "VAC", 0, 190, 45, 30, 10},
    {WC_TEXT, 6, "Sensitivity", 0, 8, 62, 116, 10},
    {WC_LISTBUTTON, 19, "", 0, 128, 60, 56, 13},
    {WC_TEXT, 7, "Nominal UPS Output", 0, 8, 79, 116, 10},
    {WC_LISTBUTTON, 20, "", 0, 128, 77, 56, 13},
    {WC_TEXT, 13, "VAC", 0, 190, 79, 30, 10},
    {WC_TEXT, 8, "UPS ID", 0, 8, 97, 116, 10},
    {WC_EDIT, 21, "", 0, 128, 95, 56, 12},
    {WC_TEXT, 9, "Last Battery Replacement Date", 0, 8, 114, 116, 10},
    {WC_EDIT, 22, "12/09/93", 0, 128, 112, 56, 12},
    {WC_TEXT, 24, "External Battery Packs", 0, 8, 131, 116, 10},
    {WC_EDIT, 25, "", 0, 128, 129, 24, 12},
    {WC_TEXT, 10, "UPS Serial Number:", 0, 8, 150, 116, 10},
    {WC_TEXT, 15, "?", 0, 128, 150, 104, 10},
    {WC_TEXT, 11, "UPS Manufacture Date:", 0, 8, 164, 116, 10},
    {WC_TEXT, 16, "?\?/?\?/?\?", 0, 128, 164, 104, 10},
    {WC_PUSHBUTTON, 1, "OK", CTL_FLAG_DEFAULT, 126, 184, 50, 14},
    {WC_PUSHBUTTON, 2, "Cancel", 0, 182, 184, 50, 14},
};

constexpr xvt_res::DialogTemplate kOperatingParameters{
    kOperatingParametersDialog, W_MODAL, "UPS Operating Parameters", 240, 206,
    kOperatingParametersItems};

// The warning in centred lines, the server's name on the second; cancelling is the default.
constexpr DialogItem kShutdownWarningItems[] = {
    {WC_TEXT, 3, "This function will shut down", CTL_FLAG_JUST_CENTER, 10, 10, 200, 10},
    {WC_TEXT, 6, "Static Text 5", CTL_FLAG_JUST_CENTER, 10, 22, 200, 10},
    {WC_TEXT, 7, "and then turn off the UPS.", CTL_FLAG_JUST_CENTER, 10, 34, 200, 10},
    {WC_TEXT, 4, "Afterwards you will need to manually turn ", CTL_FLAG_JUST_CENTER, 10, 52, 200,
     10},
    {WC_TEXT, 5, "the UPS back on to restore power to the server.", CTL_FLAG_JUST_CENTER, 10, 64,
     200, 10},
    {WC_PUSHBUTTON, 1, "OK", 0, 44, 84, 50, 14},
    {WC_PUSHBUTTON, 2, "Cancel Shutdown", CTL_FLAG_DEFAULT, 100, 84, 76, 14},
};

// The second line, which takes the server's name, has id 6, between ids 3 and 7 on the screen. The
// two buttons are centred as a pair: they run from 44 to 176, which leaves 44 on either side of
// the 220.
constexpr xvt_res::DialogTemplate kShutdownWarning{
    kShutdownWarningDialog, W_MODAL, "*** WARNING ***", 220, 106, kShutdownWarningItems};

// Enter cancels here as well, since the default flag is on Cancel and not on OK. The shutdown
// delay is typed in and starts at 1 second, while the turn-off delay can only be picked from a
// list, which starts empty.
constexpr DialogItem kShutdownNowItems[] = {
    {WC_TEXT, 7, "Shutdown Delay", 0, 8, 12, 76, 10},
    {WC_EDIT, 5, "1", 0, 88, 10, 56, 12},
    {WC_TEXT, 3, "seconds", 0, 150, 12, 40, 10},
    {WC_TEXT, 8, "UPS Turn Off Delay", 0, 8, 30, 76, 10},
    {WC_LISTBUTTON, 6, "", 0, 88, 28, 56, 13},
    {WC_TEXT, 4, "seconds", 0, 150, 30, 40, 10},
    {WC_PUSHBUTTON, 1, "OK", 0, 56, 52, 50, 14},
    {WC_PUSHBUTTON, 2, "Cancel Shutdown", CTL_FLAG_DEFAULT, 112, 52, 76, 14},
};

// The wider Cancel button sets the width: 112 + 76 = 188, plus 8 units of margin.
constexpr xvt_res::DialogTemplate kShutdownNow{
    kShutdownNowDialog, W_MODAL, "Shut Down Server Now", 196, 74, kShutdownNowItems};

// Unlike in the two dialogs above, OK is the default, because this one only edits settings. The
// delay starts at 60 seconds.
constexpr DialogItem kApplicationShutdownItems[] = {
    {WC_CHECKBOX, 6, "Enable Application Shutdown", 0, 8, 10, 160, 12},
    {WC_TEXT, 3, "Shutdown Delay", 0, 8, 32, 70, 10},
    {WC_EDIT, 4, "60", 0, 82, 30, 40, 12},
    {WC_TEXT, 5, "seconds", 0, 128, 32, 40, 10},
    {WC_PUSHBUTTON, 1, "OK", CTL_FLAG_DEFAULT, 66, 52, 50, 14},
    {WC_PUSHBUTTON, 2, "Cancel", 0, 122, 52, 50, 14},
};

// The order of the rows and of the ids differ: the check box comes first but has id 6, after the
// delay's caption, field and unit at 3 to 5.
constexpr xvt_res::DialogTemplate kApplicationShutdown{
    kApplicationShutdownDialog, W_MODAL, "Application Shutdown Parameters", 180, 74,
    kApplicationShutdownItems};

}  // namespace

// As with the accessors below, the reference is to a constant at namespace scope, so a caller may
// keep it for the whole run.
const xvt_res::DialogTemplate& ApplicationShutdownDialogTemplate() {
    return kApplicationShutdown;
}

const xvt_res::DialogTemplate& ShutdownWarningDialogTemplate() {
    return kShutdownWarning;
}

const xvt_res::DialogTemplate& ShutdownNowDialogTemplate() {
    return kShutdownNow;
}

const xvt_res::DialogTemplate& OperatingParametersDialogTemplate() {
    return kOperatingParameters;
}

const xvt_res::DialogTemplate& ShutdownParametersDialogTemplate() {
    return kShutdownParameters;
}

}  // namespace kestrel
