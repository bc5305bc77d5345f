/*
 * Checks the resource layer without opening a window: flat menu tables become trees, dialog
 * templates become arrays of window definitions in pixels, and texts and keys are translated
 * between the program's conventions and FLTK's. Malformed tables must give null instead of a
 * partial result. Trees and definitions that are built belong to the caller and go back through
 * their own free functions, while the registry hands out the very pointers it was given.
 */
#include "xvt/resource.h"

#include <FL/Enumerations.H>
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "tests/xvt/sample_resources.h"

namespace kestrel::xvt_res {
namespace {

using xvt_tests::kSampleMenuEntries;

// The table is flat and each entry gives its depth; an entry one level deeper than the one before
// it becomes its child. Each array of siblings ends with an item of tag 0.
TEST(ResourceTest, MenuTreeNestsByDepth) {
    MENU_ITEM* tree = BuildMenuTree(kSampleMenuEntries);
    ASSERT_NE(tree, nullptr);
    EXPECT_EQ(tree[0].tag, 1000);
    EXPECT_STREQ(tree[0].text, "~System");
    // The mnemonic is the character after the tilde, in the case it is written: 'S' here, 'x' for
    // "E~xit".
    EXPECT_EQ(tree[0].mkey, 'S');
    EXPECT_EQ(tree[1].tag, 1010);
    EXPECT_EQ(tree[2].tag, 0) << "two menus on the bar";
    ASSERT_NE(tree[0].child, nullptr);
    EXPECT_EQ(tree[0].child[1].tag, 1002);
    EXPECT_TRUE(tree[0].child[1].separator);
    EXPECT_EQ(tree[0].child[1].text, nullptr);
    EXPECT_EQ(tree[0].child[2].mkey, 'x');
    EXPECT_EQ(tree[0].child[3].tag, 0);
    const MENU_ITEM* options = tree[1].child;
    EXPECT_TRUE(options[0].checkable);
    EXPECT_TRUE(options[0].checked);
    EXPECT_FALSE(options[1].enabled);
    // Entry 1013 sits at depth 1 and is followed by 1014 at depth 2, so it gets a child array of
    // its own.
    ASSERT_NE(options[2].child, nullptr);
    EXPECT_EQ(options[2].child[0].tag, 1014);
    // The search goes through all levels and returns a pointer into the tree itself, not a copy.
    EXPECT_EQ(FindMenuItem(tree, 1014), &options[2].child[0]);
    EXPECT_EQ(FindMenuItem(tree, 4242), nullptr);

    // A copy is deep: changing it leaves the original alone.
    MENU_ITEM* copy = CopyMenuTree(tree);
    ASSERT_NE(copy, nullptr);
    EXPECT_NE(copy[0].text, tree[0].text);
    EXPECT_NE(copy[1].child, tree[1].child);
    // Index 1 is the letter after the tilde, so the copy becomes "~Xeep" while the original must
    // still read "~Deep".
    copy[1].child[2].child[0].text[1] = 'X';
    EXPECT_STREQ(tree[1].child[2].child[0].text, "~Deep");
    // Each tree owns its arrays and texts, so both are freed, in either order.
    FreeMenuTree(copy);
    FreeMenuTree(tree);
}

TEST(ResourceTest, MalformedMenuTablesAreRefused) {
    // The depth goes from 0 to 2, leaving B without a parent at depth 1.
    const MenuEntry jump[] = {{0, 1, "A", 0}, {2, 2, "B", 0}};
    const MenuEntry starts_deep[] = {{1, 1, "A", 0}};
    const MenuEntry zero_tag[] = {{0, 1, "A", 0}, {1, 0, "B", 0}};
    EXPECT_EQ(BuildMenuTree(jump), nullptr);
    EXPECT_EQ(BuildMenuTree(starts_deep), nullptr);
    EXPECT_EQ(BuildMenuTree(zero_tag), nullptr) << "tag 0 ends an array";
    EXPECT_EQ(BuildMenuTree({}), nullptr);
}

// The first tilde with a character after it becomes FLTK's '&', a literal '&' is doubled, and so
// is a leading '@', which FLTK would take for a symbol. Without a mnemonic, as for a plain label,
// only the '@' needs care.
TEST(ResourceTest, LabelsAndMnemonics) {
    struct Case {
        const char* text;
        const char* menu;
        const char* button;
        const char* plain;
        int16_t mkey;
    } cases[] = {
        {"Sh~utdown ...", "Sh&utdown ...", "Sh&utdown ...", "Sh~utdown ...", 'u'},
        {"Log & Trace", "Log && Trace", "Log && Trace", "Log & Trace", 0},
        {"Units/Scale", "Units/Scale", "Units/Scale", "Units/Scale", 0},
        {"@circle 50%", "@@circle 50%", "@@circle 50%", "@@circle 50%", 0},
        {"a~b~c", "a&b~c", "a&b~c", "a~b~c", 'b'},
        {"end~", "end~", "end~", "end~", 0},
        {"", "", "", "", 0},
    };
    for (const Case& c : cases) {
        // The expected columns follow the table: "a~b~c" gives "a&b~c", as only the first tilde
        // marks a mnemonic, and a tilde at the very end stays a character.
        EXPECT_EQ(MenuLabel(c.text), c.menu) << c.text;
        EXPECT_EQ(WidgetLabel(c.text, true), c.button) << c.text;
        EXPECT_EQ(WidgetLabel(c.text, false), c.plain) << c.text;
        EXPECT_EQ(MnemonicOf(c.text), c.mkey) << c.text;
    }
    EXPECT_EQ(MenuLabel(nullptr), "");
}

// Keys with a code of their own ignore the text, so Enter works with or without "\r". Other keys
// take their code from the text, converted to the code page, and -1 means there is none.
TEST(ResourceTest, KeyCodes) {
    struct Case {
        int key;
        const char* text;
        bool shift;
        int32_t code;
    } cases[] = {
        {FL_Tab, "\t", false, K_TAB},
        {FL_Tab, "", true, K_BTAB},
        {FL_Enter, "\r", false, K_ENTER},
        {FL_KP_Enter, "", false, K_ENTER},
        {FL_Escape, "\x1b", false, K_ESC},
        {FL_Up, "", false, K_UP},
        {FL_Down, "", false, K_DOWN},
        {FL_Right, "", false, K_RIGHT},
        {FL_Left, "", false, K_LEFT},
        {FL_Page_Up, "", false, K_PREV},
        {FL_Page_Down, "", false, K_NEXT},
        {'a', "a", false, 'a'},
        {'a', "A", true, 'A'},
        {'1', "1", false, '1'},
        {0xe9, "\xc3\xa9", false, 0xe9},
        {0xb0, "\xc2\xb0", false, 0xb0},
        {FL_Shift_L, "", true, -1},
        {'b', "\x02", false, 'b'},
        {'b', "", true, 'B'},
        {0x20ac, "\xe2\x82\xac", false, 0x80},  // the euro sign is 1252's 0x80
        {0x3a9, "\xce\xa9", false, -1},         // omega: not in the code page
        {0xe9, "\xc3", false, -1},              // malformed text
        {0xe9, "\xc3\xa9\xc3\xa9", false, -1},  // more than one character
    };
    for (const Case& c : cases) {
        // For control characters and empty text the key itself decides: 'b' with "\x02" gives 'b',
        // and with shift 'B'.
        EXPECT_EQ(KeyCode(c.key, c.text, static_cast<int>(std::strlen(c.text)), c.shift,
                          xvt_text::CodePage::kWindows1252),
                  c.code)
            << "key " << c.key;
    }
    // Latin-1 has no euro sign; its 0x80 is U+0080.
    EXPECT_EQ(KeyCode(0x20ac, "\xe2\x82\xac", 3, false, xvt_text::CodePage::kLatin1), -1);
    // The same two bytes are U+0080, which Latin-1 holds as 0x80; in 1252 that byte is the euro
    // sign, so there the character has no code.
    EXPECT_EQ(KeyCode(0x80, "\xc2\x80", 2, false, xvt_text::CodePage::kLatin1), 0x80);
    EXPECT_EQ(KeyCode(0x80, "\xc2\x80", 2, false, xvt_text::CodePage::kWindows1252), -1);
}

TEST(ResourceTest, DialogTemplatesBecomeWinDefsInPixels) {
    const DialogBase base{7, 16};
    // A horizontal unit is a quarter of the base width and a vertical one an eighth of the base
    // height: 252 * 7 / 4 = 441 and 180 * 16 / 8 = 360.
    RCT r = DialogUnitsToPixels(8, 8, 252, 180, base);
    EXPECT_EQ(r.left, 14);
    EXPECT_EQ(r.top, 16);
    EXPECT_EQ(r.right - r.left, 441);
    EXPECT_EQ(r.bottom - r.top, 360);
    r = DialogUnitsToPixels(8, 8, 252, 180, DialogBase{9, 17});
    EXPECT_EQ(r.left, 18);
    EXPECT_EQ(r.top, 17);
    EXPECT_EQ(r.right - r.left, 567);
    // 180 * 17 / 8 is 382.5, so the half rounds up.
    EXPECT_EQ(r.bottom - r.top, 383);

    WIN_DEF* def = BuildWinDef(xvt_tests::kSampleDialogTemplate, base);
    ASSERT_NE(def, nullptr);
    // Element 0 is the window itself, the controls follow in template order, and a W_NONE element
    // ends the array.
    EXPECT_EQ(def[0].wtype, W_MODAL);
    EXPECT_STREQ(def[0].text, "Sample");
    EXPECT_EQ(def[0].rct.right, 441);
    size_t n = std::size(xvt_tests::kSampleDialogItems);
    for (size_t i = 0; i < n; ++i) {
        EXPECT_EQ(def[i + 1].wtype, xvt_tests::kSampleDialogItems[i].kind);
        EXPECT_EQ(def[i + 1].ctl_id, xvt_tests::kSampleDialogItems[i].id);
        // Compares addresses, not characters: the definition must not share its texts with the
        // constant template.
        EXPECT_NE(def[i + 1].text, xvt_tests::kSampleDialogItems[i].text) << "texts are copies";
    }
    EXPECT_EQ(def[1].ctl_flags, CTL_FLAG_DEFAULT);
    EXPECT_EQ(def[n + 1].wtype, W_NONE);
    FreeWinDef(def);

    // Each of the three calls has one fault: an item that is no control, a window kind that is no
    // dialog, and a width of zero.
    const DialogItem bad_kind[] = {{W_DOC, 1, "x", 0, 0, 0, 10, 10}};
    EXPECT_EQ(BuildWinDef(DialogTemplate{1, W_MODAL, "t", 10, 10, bad_kind}, base), nullptr);
    EXPECT_EQ(BuildWinDef(DialogTemplate{1, W_DOC, "t", 10, 10, {}}, base), nullptr);
    EXPECT_EQ(BuildWinDef(DialogTemplate{1, W_MODAL, "t", 0, 10, {}}, base), nullptr);
}

TEST(ResourceTest, BaseUnitsAreTheFontsRoundedAverageWidthAndItsHeight) {
    struct Case {
        int32_t alphabetWidth;  // of the 52 letters
        int32_t height;
        int32_t x;
        int32_t y;
    } cases[] = {
        {454, 17, 9, 17},  // 8.73 a letter
        {441, 16, 8, 16},  // 8.48
        {442, 16, 9, 16},  // 8.5 rounds up
        {0, 0, 1, 1},      // never zero
    };
    for (const Case& c : cases) {
        // The width is divided by 52 and rounded to the nearest pixel. The minimum of one keeps a
        // font without measurements from shrinking every dialog to nothing.
        DialogBase b = DialogBaseOf(c.alphabetWidth, c.height);
        EXPECT_EQ(b.x, c.x) << c.alphabetWidth;
        EXPECT_EQ(b.y, c.y) << c.height;
    }
}

TEST(ResourceTest, RegistryFindsByIdAndLaterRegistrationsReplace) {
    EXPECT_EQ(FindDialog(777), nullptr);
    // Static, because the registry keeps the address and returns it, as the comparisons below
    // show.
    static const DialogTemplate first{777, W_MODAL, "first", 10, 10, {}};
    static const DialogTemplate second{777, W_MODELESS, "second", 10, 10, {}};
    RegisterDialog(&first);
    EXPECT_EQ(FindDialog(777), &first);
    RegisterDialog(&second);
    EXPECT_EQ(FindDialog(777), &second);
    xvt_tests::RegisterSampleResources();
    ASSERT_NE(FindMenuBar(xvt_tests::kSampleMenuBar), nullptr);
}

}  // namespace
}  // namespace kestrel::xvt_res
