#include "console/resources/dialogs.h"

namespace kestrel {

namespace {

using xvt_res::DialogItem;

// The viewers: the column labels are put over the list's columns when the viewer opens; the
// list comes first in the tab order, then the buttons from the default one on. Cancel is kept
// hidden: Escape and the close box end the viewer as Done does.
constexpr DialogItem kEventLogItems[] = {
    {WC_LBOX, 4, "", 0, 7, 18, 386, 176},
    {WC_PUSHBUTTON, 1, "Done", CTL_FLAG_DEFAULT, 343, 201, 50, 14},
    {WC_PUSHBUTTON, 3, "Options...", 0, 231, 201, 50, 14},
    {WC_PUSHBUTTON, 5, "Erase...", 0, 287, 201, 50, 14},
    {WC_PUSHBUTTON, 2, "Cancel", CTL_FLAG_INVISIBLE, 7, 201, 50, 14},
    {WC_TEXT, 6, "Date", 0, 7, 7, 40, 10},
    {WC_TEXT, 7, "Time", 0, 50, 7, 40, 10},
    {WC_TEXT, 8, "Event", 0, 93, 7, 60, 10},
};

constexpr DialogItem kDataLogItems[] = {
    {WC_LBOX, 4, "", 0, 7, 18, 386, 176},
    {WC_PUSHBUTTON, 1, "Done", CTL_FLAG_DEFAULT, 343, 201, 50, 14},
    {WC_PUSHBUTTON, 3, "Options...", 0, 231, 201, 50, 14},
    {WC_PUSHBUTTON, 5, "Erase...", 0, 287, 201, 50, 14},
    {WC_PUSHBUTTON, 2, "Cancel", CTL_FLAG_INVISIBLE, 7, 201, 50, 14},
    {WC_TEXT, 6, "Date", 0, 7, 7, 34, 10},
    {WC_TEXT, 7, "Time", 0, 41, 7, 34, 10},
    {WC_TEXT, 8, "Vmin", 0, 75, 7, 34, 10},
    {WC_TEXT, 9, "Vmax", 0, 109, 7, 34, 10},
    {WC_TEXT, 10, "Vout", 0, 143, 7, 34, 10},
    {WC_TEXT, 11, "Vbatt", 0, 177, 7, 34, 10},
    {WC_TEXT, 12, "Freq", 0, 211, 7, 34, 10},
    {WC_TEXT, 13, "Load", 0, 245, 7, 34, 10},
    {WC_TEXT, 14, "T.ups", 0, 279, 7, 34, 10},
    {WC_TEXT, 15, "T.amb", 0, 313, 7, 34, 10},
    {WC_TEXT, 16, "Humidity", 0, 347, 7, 46, 10},
};

constexpr xvt_res::DialogTemplate kEventLog{kEventLogDialog, W_MODAL, "Event Log", 400, 222,
                                            kEventLogItems};
constexpr xvt_res::DialogTemplate kDataLog{kDataLogDialog, W_MODAL, "Data Log", 400, 222,
                                           kDataLogItems};

}  // namespace

const xvt_res::DialogTemplate& EventLogDialogTemplate() {
    return kEventLog;
}

const xvt_res::DialogTemplate& DataLogDialogTemplate() {
    return kDataLog;
}

}  // namespace kestrel
