/*
 * Turns static dialog and menu tables into the heap structures the layer works with, and converts
 * labels and key presses between FLTK's conventions and the layer's. Tables are registered by id
 * in one mutex-guarded registry, which holds pointers and not copies. BuildWinDef and
 * BuildMenuTree check a whole table before they allocate, and return arrays closed by an end
 * marker (W_NONE or tag 0) that the copy, find and free walks rely on. The caller owns the result
 * and gives it back through the matching free function.
 */
#include "xvt/resource.h"

#include <FL/Enumerations.H>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>

#include "xvt/layout.h"

namespace kestrel::xvt_res {
namespace {

struct Registry {
    std::mutex mutex;
    std::map<int32_t, const DialogTemplate*> dialogs;
    std::map<int32_t, const MenuBarTemplate*> menuBars;
};

// The function-local static is built on first use, so a registration made from another file's
// static initialiser still finds a constructed mutex and maps.
Registry& R() {
    static Registry registry;
    return registry;
}

// Rounds a * b / c to nearest, halves away from zero, for a positive c. The product is taken in 64
// bits so it cannot overflow: 5 * 6 / 4 gives (30 + 2) / 4 = 8, and -5 gives -8.
int32_t MulDiv(int32_t a, int32_t b, int32_t c) {
    int64_t p = int64_t{a} * b;
    return static_cast<int32_t>(p >= 0 ? (p + c / 2) / c : (p - c / 2) / c);
}

char* Dup(const char* text) {
    return strdup(text ? text : "");
}

// Builds the entries of one level starting at entries[*at] (all of depth `depth`).
MENU_ITEM* BuildLevel(std::span<const MenuEntry> entries, size_t* at, int16_t depth) {
    // Counts this level's own entries up to the first shallower one. Deeper entries are passed
    // over because the recursive calls allocate them: depths 0, 1, 1, 0 count 2 at depth 0.
    size_t count = 0;
    for (size_t i = *at; i < entries.size() && entries[i].depth >= depth; ++i) {
        count += entries[i].depth == depth ? 1 : 0;
    }
    // The spare zeroed item has tag 0 and so ends the array.
    auto* items = static_cast<MENU_ITEM*>(calloc(count + 1, sizeof(MENU_ITEM)));
    size_t n = 0;
    while (*at < entries.size() && entries[*at].depth == depth) {
        const MenuEntry& e = entries[*at];
        MENU_ITEM& item = items[n++];
        item.tag = e.tag;
        item.separator = (e.flags & kMenuSeparator) != 0;
        item.text = item.separator ? nullptr : Dup(e.text);
        item.mkey = item.separator ? 0 : MnemonicOf(e.text);
        item.enabled = (e.flags & kMenuDisabled) == 0;
        item.checkable = (e.flags & kMenuCheckable) != 0;
        item.checked = (e.flags & kMenuChecked) != 0;
        ++*at;
        // The recursive call moves the shared index past the whole sub-menu, so the loop resumes
        // at the next sibling.
        if (*at < entries.size() && entries[*at].depth == depth + 1) {
            item.child = BuildLevel(entries, at, static_cast<int16_t>(depth + 1));
        }
    }
    return items;
}

}  // namespace

void RegisterDialog(const DialogTemplate* dialog) {
    if (dialog) {
        std::lock_guard<std::mutex> lock(R().mutex);
        R().dialogs[dialog->rid] = dialog;
    }
}

void RegisterMenuBar(const MenuBarTemplate* menu_bar) {
    if (menu_bar) {
        std::lock_guard<std::mutex> lock(R().mutex);
        R().menuBars[menu_bar->rid] = menu_bar;
    }
}

const DialogTemplate* FindDialog(int32_t rid) {
    std::lock_guard<std::mutex> lock(R().mutex);
    auto it = R().dialogs.find(rid);
    return it == R().dialogs.end() ? nullptr : it->second;
}

const MenuBarTemplate* FindMenuBar(int32_t rid) {
    std::lock_guard<std::mutex> lock(R().mutex);
    auto it = R().menuBars.find(rid);
    return it == R().menuBars.end() ? nullptr : it->second;
}

// Takes a snapshot under the lock, in ascending id order, so the caller can walk it without
// holding the mutex.
std::vector<const DialogTemplate*> Dialogs() {
    std::lock_guard<std::mutex> lock(R().mutex);
    std::vector<const DialogTemplate*> out;
    for (const auto& [rid, dialog] : R().dialogs) {
        out.push_back(dialog);
    }
    return out;
}

// Adding 26, half of 52, rounds the average: a width of 338 is 6.5 per letter and gives 7. The
// floor of 1 keeps a dialog from collapsing to nothing.
DialogBase DialogBaseOf(int32_t alphabet_width, int32_t height) {
    return DialogBase{std::max(1, (alphabet_width + 26) / 52), std::max(1, height)};
}

// Position and size are rounded separately, so equal sizes in units stay equal in pixels wherever
// the control stands. With base.x 6, x 1 and cx 1 give left 2 and right 4, though 2 units alone
// would round to 3.
RCT DialogUnitsToPixels(int32_t x, int32_t y, int32_t cx, int32_t cy, DialogBase base) {
    int32_t left = MulDiv(x, base.x, 4);
    int32_t top = MulDiv(y, base.y, 8);
    return xvt_layout::MakeRect(top, left, top + MulDiv(cy, base.y, 8),
                                left + MulDiv(cx, base.x, 4));
}

WIN_DEF* BuildWinDef(const DialogTemplate& dialog, DialogBase base) {
    if ((dialog.kind != W_MODAL && dialog.kind != W_MODELESS) || dialog.cx <= 0 || dialog.cy <= 0) {
        return nullptr;
    }
    // All items are checked before the allocation, so a refusal has nothing to free. A control may
    // have zero size; the dialog itself may not.
    for (const DialogItem& item : dialog.items) {
        if (item.kind < WC_PUSHBUTTON || item.kind > WC_GROUPBOX || item.cx < 0 || item.cy < 0) {
            return nullptr;
        }
    }
    size_t n = dialog.items.size();
    // Room for the dialog, its n controls and the end entry; calloc leaves the fields not set
    // below at zero.
    auto* def = static_cast<WIN_DEF*>(calloc(n + 2, sizeof(WIN_DEF)));
    def[0].wtype = dialog.kind;
    def[0].rct = DialogUnitsToPixels(0, 0, dialog.cx, dialog.cy, base);
    def[0].text = Dup(dialog.title);
    def[0].ctl_id = dialog.rid;
    for (size_t i = 0; i < n; ++i) {
        const DialogItem& item = dialog.items[i];
        WIN_DEF& d = def[i + 1];
        d.wtype = item.kind;
        d.rct = DialogUnitsToPixels(item.x, item.y, item.cx, item.cy, base);
        d.text = Dup(item.text);
        d.ctl_id = item.id;
        d.ctl_flags = item.flags;
    }
    def[n + 1].wtype = W_NONE;
    return def;
}

void FreeWinDef(WIN_DEF* def) {
    if (!def) {
        return;
    }
    // The walk stops at the W_NONE entry, so an array without one must not be passed in.
    for (WIN_DEF* d = def; d->wtype != W_NONE; ++d) {
        free(d->text);
    }
    free(def);
}

MENU_ITEM* BuildMenuTree(std::span<const MenuEntry> entries) {
    if (entries.empty() || entries[0].depth != 0) {
        return nullptr;
    }
    // An entry may go one level deeper than the one before or back up by any number: 0, 1, 2, 0
    // passes, 0, 1, 3 does not. Tag 0 is refused even for separators, because it would end the
    // built array early.
    for (size_t i = 0; i < entries.size(); ++i) {
        int16_t before = i == 0 ? 0 : entries[i - 1].depth;
        if (entries[i].depth < 0 || entries[i].depth > before + 1 || entries[i].tag == 0) {
            return nullptr;
        }
    }
    size_t at = 0;
    return BuildLevel(entries, &at, 0);
}

MENU_ITEM* CopyMenuTree(const MENU_ITEM* tree) {
    if (!tree) {
        return nullptr;
    }
    size_t count = 0;
    while (tree[count].tag != 0) {
        ++count;
    }
    auto* items = static_cast<MENU_ITEM*>(calloc(count + 1, sizeof(MENU_ITEM)));
    for (size_t i = 0; i < count; ++i) {
        // The struct copy brings over the source's text and child pointers; both are replaced at
        // once, or the two trees would free the same memory.
        items[i] = tree[i];
        items[i].text = tree[i].text ? strdup(tree[i].text) : nullptr;
        items[i].child = CopyMenuTree(tree[i].child);
    }
    return items;
}

void FreeMenuTree(MENU_ITEM* tree) {
    if (!tree) {
        return;
    }
    for (MENU_ITEM* item = tree; item->tag != 0; ++item) {
        free(item->text);
        FreeMenuTree(item->child);
    }
    free(tree);
}

// Searches depth first, an item before its sub-menu, so the first match in table order wins. The
// result points into the tree and lasts only as long as it does.
MENU_ITEM* FindMenuItem(MENU_ITEM* tree, int32_t tag) {
    for (MENU_ITEM* item = tree; item && item->tag != 0; ++item) {
        if (item->tag == tag) {
            return item;
        }
        if (MENU_ITEM* found = FindMenuItem(item->child, tag)) {
            return found;
        }
    }
    return nullptr;
}

int16_t MnemonicOf(const char* text) {
    const char* tilde = text ? std::strchr(text, '~') : nullptr;
    // Going through unsigned char keeps letters above 127 positive. A "~" at the very end marks
    // nothing and gives 0.
    return tilde && tilde[1] ? static_cast<int16_t>(static_cast<unsigned char>(tilde[1])) : 0;
}

std::string MenuLabel(const char* text) {
    return WidgetLabel(text, true);
}

// Only the first "~" with a character after it becomes the mark, in step with MnemonicOf; others
// stay literal. With marks on, "~Cut & P@ste" becomes "&Cut && P@@ste".
std::string WidgetLabel(const char* text, bool shortcut_marks) {
    std::string out;
    bool marked = false;
    for (const char* p = text ? text : ""; *p; ++p) {
        if (*p == '@') {
            out += "@@";
        } else if (shortcut_marks && *p == '~' && !marked && p[1]) {
            out += '&';
            marked = true;
        } else if (shortcut_marks && *p == '&') {
            out += "&&";
        } else {
            out += *p;
        }
    }
    return out;
}

int32_t KeyCode(int key, const char* text, int length, bool shift, xvt_text::CodePage page) {
    // Named keys are settled before the text is looked at, since Tab, Enter and Escape can also
    // arrive with a control character as text.
    switch (key) {
        case FL_Tab:
            return shift ? K_BTAB : K_TAB;
        case FL_Enter:
        case FL_KP_Enter:
            return K_ENTER;
        case FL_Escape:
            return K_ESC;
        case FL_Up:
            return K_UP;
        case FL_Down:
            return K_DOWN;
        case FL_Right:
            return K_RIGHT;
        case FL_Left:
            return K_LEFT;
        case FL_Page_Up:
            return K_PREV;
        case FL_Page_Down:
            return K_NEXT;
        case FL_BackSpace:
            return 8;
        case FL_Delete:
            return 127;
        default:
            break;
    }
    // Ctrl+C comes as key 'c' with text 0x03 and returns 99, or 67 with Shift held.
    if (key >= 32 && key < 127 &&
        (!text || length <= 0 || static_cast<unsigned char>(text[0]) < 32)) {
        // With Ctrl held FLTK gives a control code or nothing: the key is the letter itself.
        return shift && key >= 'a' && key <= 'z' ? key - 32 : key;
    }
    if (!text || length <= 0) {
        return -1;
    }
    // One whole character: its byte in the code page (malformed text has none).
    std::string_view typed(text, static_cast<size_t>(length));
    size_t used = 0;
    char32_t c = xvt_text::DecodeUtf8(typed, &used);
    // Text longer than one character is refused as a whole rather than cut to its first.
    if (used != typed.size() || c == 0) {
        return -1;
    }
    return xvt_text::FromUnicode(c, page);
}

}  // namespace kestrel::xvt_res
