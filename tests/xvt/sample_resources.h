/*
 * Constant dialog and menu tables, with one function that hands them to the resource registry so
 * that tests can open them by id. The tables refer to each other by address, from template to
 * items, and the registry keeps those addresses, so everything here has static lifetime. Tests
 * also index the tables by position, so a changed order breaks them.
 */
#pragma once

// A small dialog template and menu bar for the layer's own tests.

#include "xvt/resource.h"

namespace kestrel::xvt_tests {

inline constexpr int32_t kSampleDialog = 901;
inline constexpr int32_t kSampleInnerDialog = 902;
inline constexpr int32_t kSampleMenuBar = 1900;

// Each row gives kind, id, text, flags, then left, top, width and height in dialog units. The
// default button comes first because a test looks for its flag there.
inline constexpr xvt_res::DialogItem kSampleDialogItems[] = {
    {WC_PUSHBUTTON, 1, "OK", CTL_FLAG_DEFAULT, 140, 150, 50, 14},
    {WC_PUSHBUTTON, 2, "Cancel", 0, 196, 150, 50, 14},
    {WC_TEXT, 3, "Name", 0, 8, 8, 40, 10},
    {WC_EDIT, 4, "", 0, 50, 6, 120, 12},
    {WC_CHECKBOX, 5, "Enabled", CTL_FLAG_CHECKED, 8, 26, 80, 12},
    {WC_LBOX, 6, "", 0, 8, 44, 120, 90},
    {WC_LISTBUTTON, 7, "", 0, 140, 44, 100, 60},
    {WC_PUSHBUTTON, 8, "Hidden", CTL_FLAG_INVISIBLE, 140, 120, 50, 14},
    {WC_PUSHBUTTON, 9, "Off", CTL_FLAG_DISABLED, 196, 120, 50, 14},
    {WC_TEXT, 10, "Host name:", 0, 180, 8, 40, 10},  // 4 units a character, as laid out
};
inline constexpr xvt_res::DialogTemplate kSampleDialogTemplate{
    kSampleDialog, W_MODAL, "Sample", 252, 170, kSampleDialogItems};

inline constexpr xvt_res::DialogItem kSampleInnerItems[] = {
    {WC_PUSHBUTTON, 1, "Close", CTL_FLAG_DEFAULT, 10, 10, 50, 14},
};
inline constexpr xvt_res::DialogTemplate kSampleInnerTemplate{
    kSampleInnerDialog, W_MODAL, "Inner", 80, 40, kSampleInnerItems};

// Each row gives depth, tag, text and flags. The depth may rise by only one from row to row, and
// no tag may be 0, or the table is refused.
inline constexpr xvt_res::MenuEntry kSampleMenuEntries[] = {
    {0, 1000, "~System", 0},
    {1, 1001, "~Connect...", 0},
    {1, 1002, "-", xvt_res::kMenuSeparator},
    {1, 1003, "E~xit", 0},
    {0, 1010, "~Options", 0},
    {1, 1011, "Log & Trace", xvt_res::kMenuCheckable | xvt_res::kMenuChecked},
    {1, 1012, "Units/Scale", xvt_res::kMenuDisabled},
    {1, 1013, "~More", 0},
    {2, 1014, "~Deep", 0},
};
// Two further titles for item 1001, told apart by the number after the tag.
inline constexpr xvt_res::MenuItemData kSampleMenuData[] = {
    {1001, 0, "Dis~connect..."},
    {1001, 1, "~Reconnect..."},
};
inline constexpr xvt_res::MenuBarTemplate kSampleMenuBarTemplate{kSampleMenuBar, kSampleMenuEntries,
                                                                 kSampleMenuData};

// Has to run before a test creates a window from these ids. Running it again only replaces each
// entry with itself.
inline void RegisterSampleResources() {
    xvt_res::RegisterDialog(&kSampleDialogTemplate);
    xvt_res::RegisterDialog(&kSampleInnerTemplate);
    xvt_res::RegisterMenuBar(&kSampleMenuBarTemplate);
}

}  // namespace kestrel::xvt_tests
