/*
 * Defines two modal dialogs, one for display preferences and one for the thresholds and contacts
 * of the Heron, each as a constant table with a template and an accessor that returns it by
 * reference. Neither table holds a current setting: the lists and fields start empty.
 */
#include "console/resources/dialogs.h"

namespace kestrel {

namespace {

using xvt_res::DialogItem;

// The ids of the lists do not follow the rows: left, middle and right bar graph are 9, 10 and 8.
// Code that steps through them by adding 1 would mix them up.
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

// The rows are 18 units apart. The lists and Cancel both end at x 206, 8 units short of the width.
constexpr xvt_res::DialogTemplate kMonitoringPreferences{
    kMonitoringPreferencesDialog, W_MODAL, "Monitoring Preferences", 214, 110,
    kMonitoringPreferencesItems};

// Two groups of rows 16 units apart: a check box, then what it switches on.
constexpr DialogItem kHeronParametersItems[] = {
    {WC_TEXT, 3, "Firmware Revision:", 0, 8, 8, 70, 10},
    {WC_TEXT, 4, "", 0, 82, 8, 100, 10},
    {WC_GROUPBOX, 5, "Thresholds", 0, 6, 22, 316, 82},
    {WC_CHECKBOX, 7, "Low Temperature", 0, 14, 36, 80, 12},
    {WC_EDIT, 8, "", 0, 98, 36, 36, 12},
    {WC_TEXT, 29,
     "\xB0"
     "F",
     0, 138, 38, 16, 10},
    {WC_CHECKBOX, 9, "High Temperature", 0, 14, 52, 80, 12},
    {WC_EDIT, 10, "", 0, 98, 52, 36, 12},
    {WC_TEXT, 30,
     "\xB0"
     "F",
     0, 138, 54, 16, 10},
    {WC_CHECKBOX, 11, "Low Humidity", 0, 14, 68, 80, 12},
    {WC_EDIT, 12, "", 0, 98, 68, 36, 12},
    {WC_TEXT, 31, "%", 0, 138, 70, 16, 10},
    {WC_CHECKBOX, 13, "High Humidity", 0, 14, 84, 80, 12},
    {WC_EDIT, 14, "", 0, 98, 84, 36, 12},
    {WC_TEXT, 32, "%", 0, 138, 86, 16, 10},
    {WC_GROUPBOX, 6, "Contacts", 0, 6, 108, 316, 94},
    {WC_TEXT, 15, "Normal State", 0, 98, 121, 60, 10},
    {WC_TEXT, 16, "Description", 0, 164, 121, 100, 10},
    {WC_CHECKBOX, 17, "Contact 1", 0, 14, 134, 80, 12},
    {WC_LISTBUTTON, 18, "", 0, 98, 133, 60, 13},
    {WC_EDIT, 19, "", 0, 164, 134, 150, 12},
    {WC_CHECKBOX, 20, "Contact 2", 0, 14, 150, 80, 12},
    {WC_LISTBUTTON, 21, "", 0, 98, 149, 60, 13},
    {WC_EDIT, 22, "", 0, 164, 150, 150, 12},
    {WC_CHECKBOX, 23, "Contact 3", 0, 14, 166, 80, 12},
    {WC_LISTBUTTON, 24, "", 0, 98, 165, 60, 13},
    {WC_EDIT, 25, "", 0, 164, 166, 150, 12},
    {WC_CHECKBOX, 26, "Contact 4", 0, 14, 182, 80, 12},
    {WC_LISTBUTTON, 27, "", 0, 98, 181, 60, 13},
    {WC_EDIT, 28, "", 0, 164, 182, 150, 12},
    {WC_PUSHBUTTON, 1, "OK", CTL_FLAG_DEFAULT, 216, 208, 50, 14},
    {WC_PUSHBUTTON, 2, "Cancel", 0, 272, 208, 50, 14},
};

// The ids follow a pattern within each group. Threshold n, from 0, has its check box at 7 + 2n,
// its field at 8 + 2n and its unit at 29 + n; contact n has 17 + 3n, 18 + 3n and 19 + 3n, so
// Contact 3 (n = 2) is 23, 24 and 25. The degree sign and the F are separate literals because a
// hex escape takes every hex digit after it: in one literal, the F would become part of the
// number.
constexpr xvt_res::DialogTemplate kHeronParameters{
    kHeronParametersDialog, W_MODAL, "Heron Parameters", 328, 230, kHeronParametersItems};

}  // namespace

const xvt_res::DialogTemplate& HeronParametersDialogTemplate() {
    return kHeronParameters;
}

const xvt_res::DialogTemplate& MonitoringPreferencesDialogTemplate() {
    return kMonitoringPreferences;
}

}  // namespace kestrel
