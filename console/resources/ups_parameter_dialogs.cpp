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

constexpr xvt_res::DialogTemplate kShutdownParameters{
    kShutdownParametersDialog, W_MODAL, "UPS Shutdown Parameters", 230, 146,
    kShutdownParametersItems};

}  // namespace

const xvt_res::DialogTemplate& ShutdownParametersDialogTemplate() {
    return kShutdownParameters;
}

}  // namespace kestrel
