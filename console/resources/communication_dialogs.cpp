/*
 * Defines two modal dialogs for the line to the UPS and for a paging modem, one that picks a
 * communications port and one that picks a hardware type with board and port numbers. Each is a
 * constant table of rows wrapped in a template that also holds the resource id, title and size,
 * and an accessor returns a reference to it. The two tables number their controls independently,
 * so an id has a meaning only together with its dialog.
 */
#include "console/resources/dialogs.h"

namespace kestrel {

namespace {

using xvt_res::DialogItem;

// Labels in one column at x 15 with their fields at x 96; a row every 18 units, labels 2 below
// their field's top so that the texts line up. Lists take their closed height (13 units).
constexpr DialogItem kCommunicationItems[] = {
    {WC_GROUPBOX, 3, "UPS Communications", 0, 7, 6, 222, 58},
    {WC_RADIOBUTTON, 5, "Simple Signalling", 0, 15, 19, 76, 12},
    {WC_RADIOBUTTON, 6, "Smart Signalling", 0, 96, 19, 76, 12},
    {WC_TEXT, 7, "Communications Port", 0, 15, 41, 78, 10},
    {WC_LISTEDIT, 8, "", 0, 96, 39, 80, 13},
    {WC_GROUPBOX, 4, "Paging Modem", 0, 7, 70, 222, 94},
    {WC_RADIOBUTTON, 9, "Pulse", 0, 15, 83, 76, 12},
    {WC_RADIOBUTTON, 10, "Tone", 0, 96, 83, 76, 12},
    {WC_TEXT, 11, "Communications Port", 0, 15, 105, 78, 10},
    {WC_LISTEDIT, 12, "", 0, 96, 103, 80, 13},
    {WC_TEXT, 13, "Initialization", 0, 15, 123, 78, 10},
    {WC_EDIT, 14, "", 0, 96, 121, 125, 12},
    {WC_TEXT, 15, "Baud Rate", 0, 15, 141, 78, 10},
    {WC_LISTBUTTON, 16, "", 0, 96, 139, 60, 13},
    {WC_PUSHBUTTON, 1, "OK", CTL_FLAG_DEFAULT, 123, 172, 50, 14},
    {WC_PUSHBUTTON, 2, "Cancel", 0, 179, 172, 50, 14},
};

// The size follows from the rows: the buttons end at 172 + 14 = 186 and the groups at 7 + 222 =
// 229, which leaves 7 units below and to the right. A new row has to move the buttons and this
// height with it.
constexpr xvt_res::DialogTemplate kCommunication{
    kCommunicationDialog, W_MODAL, "Communication Parameters", 236, 193, kCommunicationItems};

// The same columns; board and port numbers share a row.
constexpr DialogItem kAioItems[] = {
    {WC_GROUPBOX, 15, "UPS Communications", 0, 7, 6, 222, 76},
    {WC_RADIOBUTTON, 3, "Simple Signalling", 0, 15, 19, 76, 12},
    {WC_RADIOBUTTON, 4, "Smart Signalling", 0, 96, 19, 76, 12},
    {WC_TEXT, 17, "Hardware Type", 0, 15, 41, 78, 10},
    {WC_LISTEDIT, 5, "", 0, 96, 39, 125, 13},
    {WC_TEXT, 18, "Board #", 0, 15, 59, 78, 10},
    {WC_EDIT, 6, "", 0, 96, 57, 40, 12},
    {WC_TEXT, 19, "Port #", 0, 146, 59, 32, 10},
    {WC_EDIT, 7, "", 0, 181, 57, 40, 12},
    {WC_GROUPBOX, 16, "Paging Modem", 0, 7, 88, 222, 112},
    {WC_RADIOBUTTON, 8, "Pulse", 0, 15, 101, 76, 12},
    {WC_RADIOBUTTON, 9, "Tone", 0, 96, 101, 76, 12},
    {WC_TEXT, 20, "Hardware Type", 0, 15, 123, 78, 10},
    {WC_LISTEDIT, 10, "", 0, 96, 121, 125, 13},
    {WC_TEXT, 21, "Board #", 0, 15, 141, 78, 10},
    {WC_EDIT, 11, "", 0, 96, 139, 40, 12},
    {WC_TEXT, 22, "Port #", 0, 146, 141, 32, 10},
    {WC_EDIT, 12, "", 0, 181, 139, 40, 12},
    {WC_TEXT, 23, "Initialization", 0, 15, 159, 78, 10},
    {WC_EDIT, 13, "", 0, 96, 157, 125, 12},
    {WC_TEXT, 24, "Baud Rate", 0, 15, 177, 78, 10},
    {WC_LISTBUTTON, 14, "", 0, 96, 175, 60, 13},
    {WC_PUSHBUTTON, 1, "OK", CTL_FLAG_DEFAULT, 123, 208, 50, 14},
    {WC_PUSHBUTTON, 2, "Cancel", 0, 179, 208, 50, 14},
};

// Id 3 is a radio button here but a group box in kCommunication, so code for one dialog cannot use
// its ids on the other. In the shared rows the port field ends at 181 + 40 = 221, level with the
// wide fields at 96 + 125.
constexpr xvt_res::DialogTemplate kAio{
    kAioCommunicationsDialog, W_MODAL, "AIO Communications Parameters", 236, 229, kAioItems};

}  // namespace

const xvt_res::DialogTemplate& CommunicationDialogTemplate() {
    return kCommunication;
}

const xvt_res::DialogTemplate& AioCommunicationsDialogTemplate() {
    return kAio;
}

}  // namespace kestrel
