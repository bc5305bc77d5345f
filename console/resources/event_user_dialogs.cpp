#include "console/resources/dialogs.h"

namespace kestrel {

namespace {

using xvt_res::DialogItem;

// The user list at the top left, the name and its buttons to its right, the messaging row, the
// paging group, the e-mail row, then OK and Cancel. The access code is a secret: masked.
constexpr DialogItem kEventUsersItems[] = {
    {WC_LBOX, 4, "", 0, 7, 6, 70, 59},
    {WC_EDIT, 5, "", 0, 84, 6, 161, 12},
    {WC_PUSHBUTTON, 6, "Add", 0, 84, 21, 49, 14},
    {WC_PUSHBUTTON, 7, "Rename", 0, 140, 21, 49, 14},
    {WC_PUSHBUTTON, 8, "Delete", 0, 196, 21, 49, 14},
    {WC_CHECKBOX, 9, "Messaging Enabled", 0, 84, 41, 100, 10},
    {WC_TEXT, 10, "Notification Address", 0, 84, 55, 78, 8},
    {WC_EDIT, 11, "", 0, 163, 53, 82, 12},
    {WC_GROUPBOX, 3, "Paging", 0, 7, 71, 238, 60},
    {WC_CHECKBOX, 12, "Paging Enabled", 0, 13, 81, 80, 10},
    {WC_TEXT, 13, "Access Number", 0, 13, 97, 58, 8},
    {WC_EDIT, 14, "", 0, 73, 95, 64, 12},
    {WC_TEXT, 15, "Access Code", 0, 13, 114, 58, 8},
    {WC_EDIT, 16, "", CTL_FLAG_PASSWORD, 73, 112, 64, 12},
    {WC_TEXT, 17, "Pager Service", 0, 145, 81, 94, 8},
    {WC_LISTBUTTON, 18, "", 0, 145, 91, 94, 13},
    {WC_PUSHBUTTON, 19, "Edit Services...", 0, 167, 110, 72, 14},
    {WC_CHECKBOX, 20, "E-Mail Enabled", 0, 7, 139, 74, 10},
    {WC_TEXT, 21, "E-Mail Address", 0, 84, 140, 76, 8},
    {WC_EDIT, 22, "", 0, 163, 138, 82, 12},
    {WC_PUSHBUTTON, 1, "OK", CTL_FLAG_DEFAULT, 139, 162, 50, 14},
    {WC_PUSHBUTTON, 2, "Cancel", 0, 195, 162, 50, 14},
};

constexpr xvt_res::DialogTemplate kEventUsers{kEventUsersDialog, W_MODAL, "Event Users", 252, 183,
                                              kEventUsersItems};

// The service list at the left, the name and its buttons to its right, the three fields below
// them, OK and Cancel at the bottom.
constexpr DialogItem kPagerServicesItems[] = {
    {WC_LBOX, 3, "", 0, 7, 6, 80, 110},
    {WC_EDIT, 4, "", 0, 94, 6, 149, 12},
    {WC_PUSHBUTTON, 5, "Add", 0, 94, 21, 45, 14},
    {WC_PUSHBUTTON, 6, "Rename", 0, 146, 21, 45, 14},
    {WC_PUSHBUTTON, 7, "Delete", 0, 198, 21, 45, 14},
    {WC_TEXT, 11, "Answer Delay", 0, 94, 46, 74, 8},
    {WC_EDIT, 8, "", 0, 170, 44, 36, 12},
    {WC_TEXT, 13, "seconds", 0, 209, 46, 34, 8},
    {WC_TEXT, 12, "Access Code Delay", 0, 94, 64, 74, 8},
    {WC_EDIT, 9, "", 0, 170, 62, 36, 12},
    {WC_TEXT, 14, "seconds", 0, 209, 64, 34, 8},
    {WC_TEXT, 15, "Exit Code", 0, 94, 82, 74, 8},
    {WC_EDIT, 10, "", 0, 170, 80, 36, 12},
    {WC_PUSHBUTTON, 1, "OK", CTL_FLAG_DEFAULT, 136, 123, 50, 14},
    {WC_PUSHBUTTON, 2, "Cancel", 0, 193, 123, 50, 14},
};

constexpr xvt_res::DialogTemplate kPagerServices{
    kPagerServicesDialog, W_MODAL, "Pager Services", 250, 143, kPagerServicesItems};

}  // namespace

const xvt_res::DialogTemplate& EventUsersDialogTemplate() {
    return kEventUsers;
}

const xvt_res::DialogTemplate& PagerServicesDialogTemplate() {
    return kPagerServices;
}

}  // namespace kestrel
