/*
 * Defines the modal dialog for choosing which server to monitor: a field for the name, a list with
 * column headers and a check box, in a constant template returned by reference. The headers are
 * push buttons that do not take the focus, so tabbing passes them by.
 */
#include "console/resources/dialogs.h"

namespace kestrel {

namespace {

using xvt_res::DialogItem;

// The column headers are placed over the list's columns when the dialog opens.
constexpr DialogItem kMonitorServerItems[] = {
    {WC_GROUPBOX, 10, "Enter name or address of server to be monitored", 0, 7, 6, 316, 32},
    {WC_TEXT, 9, "Server ", 0, 15, 20, 28, 10},
    {WC_EDIT, 3, "", 0, 45, 18, 170, 12},
    {WC_PUSHBUTTON, 5, "Server", CTL_FLAG_NO_FOCUS, 7, 44, 68, 12},
    {WC_PUSHBUTTON, 6, "UPS Model", CTL_FLAG_NO_FOCUS, 75, 44, 92, 12},
    {WC_PUSHBUTTON, 7, "Status", CTL_FLAG_NO_FOCUS, 167, 44, 116, 12},
    {WC_PUSHBUTTON, 8, "Access", CTL_FLAG_NO_FOCUS, 283, 44, 40, 12},
    {WC_LBOX, 4, "", 0, 7, 56, 316, 92},
    {WC_CHECKBOX, 11, "Automatically connect to local UPS", 0, 7, 156, 160, 12},
    {WC_PUSHBUTTON, 1, "Attach", CTL_FLAG_DEFAULT, 217, 155, 50, 14},
    {WC_PUSHBUTTON, 2, "Cancel", 0, 273, 155, 50, 14},
};

// The headers stand end to end, 68 + 92 + 116 + 40 = 316, exactly the list's width, and end at y
// 56 where the list starts.
constexpr xvt_res::DialogTemplate kMonitorServer{
    kMonitorServerDialog, W_MODAL, "Monitor Server", 330, 177, kMonitorServerItems};

}  // namespace

const xvt_res::DialogTemplate& MonitorServerDialogTemplate() {
    return kMonitorServer;
}

}  // namespace kestrel
