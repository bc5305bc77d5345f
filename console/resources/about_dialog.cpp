/*
 * Defines a modal box of centred text lines above a single button, and returns it by reference.
 * The rows and the template are compile-time constants, so nothing here changes at run time.
 */
#include "console/resources/dialogs.h"

namespace kestrel {

namespace {

using xvt_res::DialogItem;

// The product line and the release are set when the box opens.
constexpr DialogItem kAboutItems[] = {
    {WC_TEXT, 1, "Kestrel PLUS for Windows 95/98", CTL_FLAG_JUST_CENTER, 10, 12, 200, 10},
    {WC_TEXT, 3, "", CTL_FLAG_JUST_CENTER, 10, 26, 200, 10},
    {WC_TEXT, 4, "Kestrel plus watches over the UPS servers on your network.", CTL_FLAG_JUST_CENTER,
     10, 46, 200, 10},
    {WC_TEXT, 5, "It is free software: you may use, copy and change it.", CTL_FLAG_JUST_CENTER, 10,
     58, 200, 10},
    {WC_TEXT, 6, "It comes with no warranty of any kind.", CTL_FLAG_JUST_CENTER, 10, 70, 200, 10},
    {WC_PUSHBUTTON, 2, "OK", CTL_FLAG_DEFAULT, 85, 90, 50, 14},
};

// The lone button has id 2, which the two-button dialogs give to Cancel, not 1. It is 50 wide at x
// 85, which leaves 85 on either side of the 220.
constexpr xvt_res::DialogTemplate kAbout{kAboutDialog, W_MODAL, "About Kestrel PLUS",
                                         220,          112,     kAboutItems};

}  // namespace

const xvt_res::DialogTemplate& AboutDialogTemplate() {
    return kAbout;
}

}  // namespace kestrel
