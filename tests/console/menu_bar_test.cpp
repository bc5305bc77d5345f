/*
 * Builds the main menu tree from its template and compares tags, titles, flags and mnemonics with
 * literal values. Tests that work on a tree each build their own, so the insertion test can change
 * one without affecting the others. The alternative titles take another path: the menu bar is
 * registered, then its strings are read back through the toolkit. The last two tests run
 * InsertApplicationShutdownItem on the full menu and on small hand-made trees, checking both the
 * returned code and the entries left behind.
 */
#include "console/resources/menu_bar.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cstdlib>
#include <string>
#include <vector>

#include "console/menus/application_shutdown_item.h"

namespace kestrel {
namespace {

// Lists one level only, up to the entry with tag 0 that ends the array; children are not followed.
// A separator is written as -1 whatever its own tag is. A null list gives an empty vector, so a
// menu without children fails a comparison instead of crashing.
std::vector<int32_t> Tags(const MENU_ITEM* items) {
    std::vector<int32_t> tags;
    for (; items != nullptr && items->tag != 0; ++items) {
        tags.push_back(items->separator ? -1 : items->tag);
    }
    return tags;
}

// A Tree owns the whole structure from its root array. Pointers taken from it, by index or by
// FindMenuItem, are borrowed and end with it.
struct TreeDeleter {
    void operator()(MENU_ITEM* tree) const { xvt_res::FreeMenuTree(tree); }
};
using Tree = std::unique_ptr<MENU_ITEM, TreeDeleter>;

Tree BuildMainMenu() {
    return Tree(xvt_res::BuildMenuTree(MainMenuBarTemplate().entries));
}

TEST(MenuBarTest, TheFiveMenusAndTheirItems) {
    Tree tree = BuildMainMenu();
    ASSERT_TRUE(tree);
    EXPECT_EQ(MainMenuBarTemplate().rid, 1032);
    // The order counts: the checks below reach the menus by position, so index 2 must be 1045.
    EXPECT_EQ(Tags(tree.get()), (std::vector<int32_t>{1033, 1040, 1045, 1056, 1001}));
    EXPECT_EQ(Tags(tree.get()[0].child), (std::vector<int32_t>{1034, -1, 1037, -1, 32009}));
    EXPECT_EQ(Tags(tree.get()[1].child), (std::vector<int32_t>{1041, 1042, -1, 1044}));
    EXPECT_EQ(Tags(tree.get()[2].child), (std::vector<int32_t>{1004, -1, 1046, 1047, 1048, -1, 1050,
                                                               1051, -1, 1053, -1, 1055}));
    EXPECT_EQ(Tags(tree.get()[3].child), (std::vector<int32_t>{1059, 1060, 1061, 1062, -1, 1064}));
    EXPECT_EQ(Tags(tree.get()[4].child), (std::vector<int32_t>{32462, -1, 1003}));

    struct Title {
        int32_t tag;
        const char* text;
    };
    const Title titles[] = {
        {1033, "~System"},
        {1034, "~Monitor Different Server..."},
        {1037, "Sh~ut Down Server Now..."},
        {32009, "E~xit"},
        {1041, "Open ~Event Log..."},
        {1004, "~Scheduled Tests and Shutdowns..."},
        {1048, "~Communication Parameters..."},
        {1055, "~Monitoring Preferences..."},
        {1060, "Initiate ~Run Time Calibration"},
        {1064, "Put UPS on ~Bypass"},
        {32462, "~Contents"},
        {1003, "~About..."},
    };
    for (const Title& t : titles) {
        MENU_ITEM* item = xvt_res::FindMenuItem(tree.get(), t.tag);
        ASSERT_NE(item, nullptr) << t.tag;
        EXPECT_STREQ(item->text, t.text);
        EXPECT_TRUE(item->enabled) << t.tag;
        EXPECT_FALSE(item->checkable) << t.tag;
    }
    // Separator tags collide with no command.
    for (const xvt_res::MenuEntry& entry : MainMenuBarTemplate().entries) {
        // Read from the template's flat entries, because Tags hides the separators' own tags.
        if ((entry.flags & xvt_res::kMenuSeparator) != 0) {
            EXPECT_GT(entry.tag, 1900);
        }
    }
    // 1099 is not in the template; it appears only once InsertApplicationShutdownItem has run.
    EXPECT_EQ(xvt_res::FindMenuItem(tree.get(), 1099), nullptr);
}

// Every menu and item has a mnemonic, none twice within one menu (the bar's own included).
TEST(MenuBarTest, EveryEntryHasAMnemonicOfItsOwnWithinItsMenu) {
    Tree tree = BuildMainMenu();
    ASSERT_TRUE(tree);
    // A local parent over the top level lets the loop below check the bar like any other menu. It
    // only borrows the array, which the Tree still frees.
    MENU_ITEM bar{};
    bar.child = tree.get();
    std::vector<const MENU_ITEM*> menus{&bar};
    for (const MENU_ITEM* m = tree.get(); m->tag != 0; ++m) {
        menus.push_back(m);
    }
    for (const MENU_ITEM* menu : menus) {
        std::string seen;
        for (const MENU_ITEM* item = menu->child; item && item->tag != 0; ++item) {
            if (item->separator) {
                continue;
            }
            int16_t key = xvt_res::MnemonicOf(item->text);
            ASSERT_NE(key, 0) << item->text;
            // Letters are compared without case, so "~System" and "~shut" in one menu would clash
            // on 's'.
            char letter = static_cast<char>(std::tolower(key));
            EXPECT_EQ(seen.find(letter), std::string::npos) << item->text;
            seen += letter;
        }
    }
}

TEST(MenuBarTest, AlternativeTitlesAreItemData) {
    // The lookups below go by the menu bar's id, not through a tree, so the registration comes
    // first.
    RegisterMainMenuBar();
    struct Data {
        int32_t tag;
        const char* first;
        const char* second;
    };
    // These strings are separate from the template's titles: 1037 reads "Sh~utdown" here but
    // "Sh~ut Down" in the menu.
    const Data data[] = {
        {1037, "Sh~utdown Server Now...", "Cancel Server Sh~utdown"},
        {1060, "Initiate ~Run Time Calibration", "Cancel ~Run Time Calibration"},
        {1064, "Put UPS on ~Bypass", "Take UPS off ~Bypass"},
    };
    for (const Data& d : data) {
        for (int32_t index = 0; index < 2; ++index) {
            char* text = xvt_res_get_menu_data(kMainMenuBar, d.tag, index);
            ASSERT_NE(text, nullptr) << d.tag << " " << index;
            EXPECT_STREQ(text, index == 0 ? d.first : d.second);
            // The caller owns each returned string.
            std::free(text);
        }
        EXPECT_EQ(xvt_res_get_menu_data(kMainMenuBar, d.tag, 2), nullptr);
    }
    // An item without alternative titles gives null already at index 0.
    EXPECT_EQ(xvt_res_get_menu_data(kMainMenuBar, 1034, 0), nullptr);
}

TEST(ApplicationShutdownItemTest, InsertedRightAfterCommunicationParameters) {
    Tree tree = BuildMainMenu();
    ASSERT_EQ(InsertApplicationShutdownItem(tree.get()), 0);
    MENU_ITEM* configuration = xvt_res::FindMenuItem(tree.get(), 1045);
    ASSERT_NE(configuration, nullptr);
    EXPECT_EQ(Tags(configuration->child),
              (std::vector<int32_t>{1004, -1, 1046, 1047, 1048, 1099, -1, 1050, 1051, -1, 1053, -1,
                                    1055}));
    // 1048 is at index 4, so the new item takes 5 and what followed moves up by one: 1055 goes
    // from 11 to 12.
    const MENU_ITEM& item = configuration->child[5];
    EXPECT_STREQ(item.text, "~Application Shutdown Parameters...");
    EXPECT_EQ(item.mkey, 'A');
    EXPECT_TRUE(item.enabled);
    EXPECT_FALSE(item.checked);
    EXPECT_FALSE(item.checkable);
    EXPECT_FALSE(item.separator);
    EXPECT_EQ(item.child, nullptr);
    // The entries around it kept their texts and flags; the other menus are untouched.
    EXPECT_STREQ(configuration->child[4].text, "~Communication Parameters...");
    EXPECT_TRUE(configuration->child[6].separator);
    EXPECT_STREQ(configuration->child[12].text, "~Monitoring Preferences...");
    EXPECT_EQ(Tags(tree.get()[3].child), (std::vector<int32_t>{1059, 1060, 1061, 1062, -1, 1064}));
    // The tree is still whole for the toolkit's copy and free.
    Tree copy(xvt_res::CopyMenuTree(tree.get()));
    EXPECT_NE(xvt_res::FindMenuItem(copy.get(), 1099), nullptr);
}

TEST(ApplicationShutdownItemTest, NoTreeOrNoPlaceInsertsNothing) {
    // 35 is the result for each refusal here: no tree, no 1045, or no 1048 within 1045.
    EXPECT_EQ(InsertApplicationShutdownItem(nullptr), 35);

    // The first field is the depth: an entry at 1 becomes a child of the entry at 0 before it.
    // Here 1048 exists, but under 1033, so nothing is inserted.
    const xvt_res::MenuEntry withoutConfiguration[] = {
        {0, 1033, "System", 0},
        {1, 1048, "Communication Parameters...", 0},
    };
    Tree other(xvt_res::BuildMenuTree(withoutConfiguration));
    EXPECT_EQ(InsertApplicationShutdownItem(other.get()), 35);
    EXPECT_EQ(Tags(other.get()[0].child), (std::vector<int32_t>{1048}));

    const xvt_res::MenuEntry without1048[] = {
        {0, 1045, "Configuration", 0},
        {1, 1047, "UPS Shutdown Parameters...", 0},
    };
    Tree missing(xvt_res::BuildMenuTree(without1048));
    EXPECT_EQ(InsertApplicationShutdownItem(missing.get()), 35);
    EXPECT_EQ(Tags(missing.get()[0].child), (std::vector<int32_t>{1047}));

    const xvt_res::MenuEntry last[] = {
        {0, 1045, "Configuration", 0},
        {1, 1048, "Communication Parameters...", 0},
    };
    // With 1048 last, the new item goes between it and the end marker, which must still follow for
    // Tags to stop after 1099.
    Tree atEnd(xvt_res::BuildMenuTree(last));
    EXPECT_EQ(InsertApplicationShutdownItem(atEnd.get()), 0);
    EXPECT_EQ(Tags(atEnd.get()[0].child), (std::vector<int32_t>{1048, 1099}));
}

}  // namespace
}  // namespace kestrel
