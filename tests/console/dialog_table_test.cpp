// The console's table of dialogs and menu commands against the tables it must agree with: the
// menu bar's items, the dialog templates and the program's dialog table.

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "console/app/console_factories.h"
#include "console/menus/menu_host.h"
#include "console/resources/dialogs.h"
#include "console/resources/menu_bar.h"
#include "xvt/resource.h"

namespace kestrel {
namespace {

struct CommandRow {
    const char* command;
    int32_t tag;
    bool inserted;
    int32_t dialog;  // 0: a command of its own class
};
const CommandRow kCommands[] = {
#define KESTREL_MENU_COMMAND(command, tag, number, ...) {#command, number, false, 0},
#define KESTREL_MENU_DIALOG(command, tag, number, mask, available, group, name, resource, ...) \
    {#command, number, false, resource},
#define KESTREL_INSERTED_DIALOG(command, tag, number, mask, name, resource, ...) \
    {#command, number, true, resource},
#include "console/rules/console_dialogs.def"
};

struct DialogRow {
    const char* name;
    int32_t resource;
    const xvt_res::DialogTemplate& (*dialogTemplate)();
    bool run;  // the program runs it; else another of its windows opens it
};
const DialogRow kDialogs[] = {
#define KESTREL_CONSOLE_DIALOG(name, resource, templ, runner) \
    {#name, resource, &templ, std::string_view(#runner) != "nullptr"},
#include "console/rules/console_dialogs.def"
};

TEST(ConsoleDialogTable, EveryItemOfTheMenuBarHasOneCommandAndEveryCommandAnItem) {
    std::set<int32_t> items;
    for (const xvt_res::MenuEntry& entry : MainMenuBarTemplate().entries) {
        if (entry.depth > 0 && (entry.flags & xvt_res::kMenuSeparator) == 0) {
            items.insert(entry.tag);
        }
    }
    std::set<int32_t> commands;
    for (const CommandRow& row : kCommands) {
        SCOPED_TRACE(row.command);
        EXPECT_TRUE(commands.insert(row.tag).second) << "a second command for " << row.tag;
        // The inserted item is the console's to add at start-up, not the resource's.
        EXPECT_EQ(items.count(row.tag), row.inserted ? 0u : 1u) << row.tag;
    }
    for (int32_t tag : items) {
        EXPECT_EQ(commands.count(tag), 1u) << "no command for item " << tag;
    }
    EXPECT_EQ(commands.size(), items.size() + 1);
}

TEST(ConsoleDialogTable, EachDialogHasAnIdOfItsOwnAndTheTemplateOfThatId) {
    RegisterConsoleDialogs();
    std::set<int32_t> ids;
    for (const DialogRow& row : kDialogs) {
        SCOPED_TRACE(row.name);
        EXPECT_TRUE(ids.insert(row.resource).second) << "id " << row.resource << " twice";
        EXPECT_NE(row.resource, kSchedulingWindowKey);
        const xvt_res::DialogTemplate& made = row.dialogTemplate();
        EXPECT_EQ(made.rid, row.resource);
        EXPECT_EQ(xvt_res::FindDialog(row.resource), &made) << "registered";
    }
    // Every dialog a command opens is one of the table's.
    for (const CommandRow& row : kCommands) {
        if (row.dialog != 0) {
            EXPECT_EQ(ids.count(row.dialog), 1u) << row.command;
        }
    }
}

TEST(ConsoleDialogTable, TheProgramRunsTheDialogsTheTableGivesARunnerAndNoOthers) {
    std::set<int32_t> run{kSchedulingWindowKey};  // the scheduling window has no template
    for (const DialogRow& row : kDialogs) {
        if (row.run) {
            run.insert(row.resource);
        }
    }
    std::set<int32_t> program;
    for (const auto& [key, runner] : StandardConsoleFactories().dialogs) {
        EXPECT_TRUE(runner) << key;
        program.insert(key);
    }
    EXPECT_EQ(program, run);
    // A command whose dialog the program does not run would stay disabled for good.
    for (const CommandRow& row : kCommands) {
        if (row.dialog != 0) {
            EXPECT_EQ(program.count(row.dialog), 1u) << row.command;
        }
    }
}

}  // namespace
}  // namespace kestrel
