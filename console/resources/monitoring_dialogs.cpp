#include "console/resources/dialogs.h"

namespace kestrel {

namespace {

using xvt_res::DialogItem;

constexpr DialogItem kMonitoringPreferencesItems[] = {
    {WC_TEXT, 3, "Temperature Units:", 0, 8, 12, 84, 10},
    {WC_LISTBUTTON, 7, "", 0, 96, 10, 110, 13},
    {WC_TEXT, 4, "Left Bar Graph Type:", 0, 8, 30, 84, 10},
    {WC_LISTBUTTON, 9, "", 0, 96, 28, 110, 13},
    {WC_TEXT, 5, "Middle Bar Graph Type:", 0, 8, 48, 84, 10},
    {WC_LISTBUTTON, 10, "", 0, 96, 46, 110, 13},
    {WC_TEXT, 6, "Right Bar Graph Type:", 0, 8, 66, 84, 10},
    {WC_LISTBUTTON, 8, "", 0, 96, 64, 110, 13},
    {WC_PUSHBUTTON, 1, "OK", CTL_FLAG_DEFAULT, 100, 88, 50, 14},
    {WC_PUSHBUTTON, 2, "Cancel", 0, 156, 88, 50, 14},
};

constexpr xvt_res::DialogTemplate kMonitoringPreferences{
    kMonitoringPreferencesDialog, W_MODAL, "Monitoring Preferences", 214, 110,
    kMonitoringPreferencesItems};

}  // namespace

const xvt_res::DialogTemplate& MonitoringPreferencesDialogTemplate() {
    return kMonitoringPreferences;
}

}  // namespace kestrel
