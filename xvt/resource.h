#pragma once

// Our resource format: dialog templates and menu bars as C++ tables, registered by the program
// at start-up, and the display-free conversions the layer makes of them.

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "xvt/code_page.h"
#include "xvt/xvt.h"

namespace kestrel::xvt_res {

// One control of a dialog template; the rectangle is in dialog units (x, y, width, height).
struct DialogItem {
    int32_t kind;  // WC_PUSHBUTTON ... WC_GROUPBOX
    int32_t id;
    const char* text;
    uint32_t flags;  // CTL_FLAG_*
    int16_t x;
    int16_t y;
    int16_t cx;
    int16_t cy;
};

struct DialogTemplate {
    int32_t rid;
    int32_t kind;  // W_MODAL or W_MODELESS
    const char* title;
    int16_t cx;  // client size in dialog units
    int16_t cy;
    std::span<const DialogItem> items;
};

// A menu bar as a flat table: depth 0 are the bar's menus, depth 1 their items, and so on; a
// sub-menu's entries follow their parent entry directly. "~" marks the mnemonic letter.
inline constexpr uint32_t kMenuSeparator = 0x1;
inline constexpr uint32_t kMenuDisabled = 0x2;
inline constexpr uint32_t kMenuCheckable = 0x4;
inline constexpr uint32_t kMenuChecked = 0x8;
struct MenuEntry {
    int16_t depth;
    int32_t tag;
    const char* text;
    uint32_t flags;
};
// Per-item data texts (alternative titles), numbered from 0 per item.
struct MenuItemData {
    int32_t tag;
    int32_t index;
    const char* text;
};
struct MenuBarTemplate {
    int32_t rid;
    std::span<const MenuEntry> entries;
    std::span<const MenuItemData> data;
};

// The tables must outlive their use (static tables). A second registration of an id replaces
// the first.
void RegisterDialog(const DialogTemplate* dialog);
void RegisterMenuBar(const MenuBarTemplate* menu_bar);
const DialogTemplate* FindDialog(int32_t rid);
// Every registered dialog, by id.
std::vector<const DialogTemplate*> Dialogs();
const MenuBarTemplate* FindMenuBar(int32_t rid);

// Dialog units: a quarter of the base width across, an eighth of the base height down; the base
// units are the dialog font's average character width (of the 52 letters, rounded) and height.
struct DialogBase {
    int32_t x;
    int32_t y;
};
// The base units from the font's measures: the width of the 52 letters A-Z a-z and the height.
DialogBase DialogBaseOf(int32_t alphabet_width, int32_t height);
// The 52 letters the average character width is taken over.
inline constexpr const char* kBaseAlphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";
RCT DialogUnitsToPixels(int32_t x, int32_t y, int32_t cx, int32_t cy, DialogBase base);

// The template as a WIN_DEF array (the dialog first, then its controls, then a W_NONE end),
// allocated with malloc; null for an empty or malformed template.
WIN_DEF* BuildWinDef(const DialogTemplate& dialog, DialogBase base);
void FreeWinDef(WIN_DEF* def);

// A malloc'd MENU_ITEM tree from the flat table; null when the depths do not nest (a step down
// by more than one level) or the table is empty.
MENU_ITEM* BuildMenuTree(std::span<const MenuEntry> entries);
MENU_ITEM* CopyMenuTree(const MENU_ITEM* tree);
void FreeMenuTree(MENU_ITEM* tree);
// The item with the tag anywhere in the tree, or null.
MENU_ITEM* FindMenuItem(MENU_ITEM* tree, int32_t tag);

// The letter after the first "~", 0 when none.
int16_t MnemonicOf(const char* text);
// A menu label for FLTK, shown as written like a button's: "~x" becomes "&x", a literal "&"
// becomes "&&" and an "@" "@@"; "/" stays literal because labels are never parsed as paths.
std::string MenuLabel(const char* text);
// A widget label shown exactly as written: FLTK's "@" symbol codes are escaped; for buttons
// (`shortcut_marks`) "~x" marks the mnemonic and a literal "&" is escaped.
std::string WidgetLabel(const char* text, bool shortcut_marks);

// The E_CHAR code of an FLTK key press (key, typed UTF-8 text, shift held): the character's
// byte in the code page; -1 for keys that give none (modifiers, characters the code page
// cannot hold).
int32_t KeyCode(int fltk_key, const char* text, int text_length, bool shift,
                xvt_text::CodePage page);

}  // namespace kestrel::xvt_res
