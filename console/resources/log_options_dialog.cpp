/*
 * Defines the modal dialog that sets up the event log and the data log, as a constant table and a
 * template that an accessor returns by reference. The controls the user changes have ids 13 to 19
 * in tab order, while the group boxes, captions and units take 3 to 12.
 */
#include "console/resources/dialogs.h"

namespace kestrel {

namespace {

using xvt_res::DialogItem;

// Labels left, fields in one column, units after them; the tab order runs down the event
// log's group, then the data log's, then OK and Cancel.
constexpr DialogItem kLogOptionsItems[] = {
    {WC_GROUPBOX, 3, "Event Log Configuration", 0, 7, 6, 246, 64},
    {WC_CHECKBOX, 13, "Enable Event Logging", 0, 15, 19, 120, 10},
    {WC_TEXT, 5, "Event Log Filename", 0, 15, 35, 95, 10},
    {WC_EDIT, 14, "", 0, 112, 33, 132, 12},
    {WC_TEXT, 6, "Log File Maximum Length", 0, 15, 52, 95, 10},
    {WC_EDIT, 15, "", 0, 112, 50, 60, 12},
    {WC_TEXT, 10, "bytes", 0, 176, 52, 40, 10},
    {WC_GROUPBOX, 4, "Data Log Configuration", 0, 7, 76, 246, 81},
    {WC_CHECKBOX, 16, "Enable Data Logging", 0, 15, 89, 120, 10},
    {WC_TEXT, 7, "Data Log Filename", 0, 15, 105, 95, 10},
    {WC_EDIT, 17, "", 0, 112, 103, 132, 12},
    {WC_TEXT, 8, "Log File Maximum Length", 0, 15, 122, 95, 10},
    {WC_EDIT, 18, "", 0, 112, 120, 60, 12},
    {WC_TEXT, 11, "bytes", 0, 176, 122, 40, 10},
    {WC_TEXT, 9, "Data Recording Interval", 0, 15, 139, 95, 10},
    {WC_EDIT, 19, "", 0, 112, 137, 60, 12},
    {WC_TEXT, 12, "seconds", 0, 176, 139, 40, 10},
    {WC_PUSHBUTTON, 1, "OK", CTL_FLAG_DEFAULT, 147, 165, 50, 14},
    {WC_PUSHBUTTON, 2, "Cancel", 0, 203, 165, 50, 14},
};

// The rows of fields are 17 units apart, such as 103, 120 and 137 in the data log's group. One
// more row there would have to lengthen that group, the buttons' y and this height by the same 17.
constexpr xvt_res::DialogTemplate kLogOptions{kLogOptionsDialog, W_MODAL, "Log Options", 260, 186,
                                              kLogOptionsItems};

}  // namespace

const xvt_res::DialogTemplate& LogOptionsDialogTemplate() {
    return kLogOptions;
}

}  // namespace kestrel
