// The UPS parameter dialogs: the display-free rules of every parameter dialog from tables, their
// binding tables against their templates, and each UPS dialog on the display against a fake
// owner: what it reads when it opens, what one OK writes (as the owner receives it), its own
// rules, and its layout.

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "console/app/console_factories.h"
#include "console/dialogs/application_shutdown_dialog.h"
#include "console/dialogs/heron_parameters_dialog.h"
#include "console/dialogs/monitoring_preferences_dialog.h"
#include "console/dialogs/operating_parameters_dialog.h"
#include "console/dialogs/shutdown_parameters_dialog.h"
#include "console/dialogs/shutdown_warning_dialog.h"
#include "console/resources/dialogs.h"
#include "console/rules/parameter_rules.h"
#include "tests/console/dialog_driver.h"
#include "tests/console/dialog_tables.h"
#include "tests/console/parameter_dialogs_fixture.h"
#include "tests/support/fake_owner.h"
#include "tests/support/template_layout.h"
#include "xvt/testing.h"

namespace kestrel {
namespace {

using testing::FakeOwner;
using Kind = FakeOwner::Call::Kind;
using Ids = std::vector<int32_t>;
using namespace testing::controls;

// --- display-free rules ------------------------------------------------------------------------

TEST(ParameterRules, ConnectionDecidesTheDisabledControls) {
    // Expected results for one connection. The id lists are compared as vectors, so they fix the
    // order in which the rules report controls as well as the set. fixedShutdown is a control id,
    // not a delay: 13 is the turn-off list of dialog 8, and 0 means that no control is fixed.
    struct Case {
        const char* name;
        UpsConnection connection;
        Ids shutdown;  // dialog 8
        int32_t fixedShutdown;
        Ids operating;  // dialog 11
        Ids now;        // dialog 20
    };
    // These are the fifteen controls 3 to 17. With 17 in front, the case of kind 7017 without 119
    // can drop it by starting at begin() + 1: there the reboot check box stays usable while the
    // other fourteen are disabled.
    const Ids simpleShutdown{17, 13, 12, 14, 15, 16, 3, 9, 5, 10, 6, 11, 7, 4, 8};
    const Ids partialOperating{17, 18, 19, 20, 21, 22, 4, 12, 5, 23, 6, 7, 13, 8, 9};
    Ids simpleOperating = partialOperating;
    // Simple signalling disables these four on top of the partial list, so they stay enabled on a
    // 7017 UPS whose 119 is No.
    simpleOperating.insert(simpleOperating.end(), {15, 16, 10, 11});
    // Yes and no count in any letter case. Failed reads, a kind of 0 with empty texts, expect the
    // same lists as kind 7015: a UPS that gave no answers gets the restricted dialogs, not the
    // open ones.
    const Case cases[] = {
        {"simple signalling",
         {7015, "YES", "No", "Yes"},
         simpleShutdown,
         13,
         simpleOperating,
         {6, 8, 4}},
        {"full kind without 119",
         {7017, "No", "No", "Yes"},
         Ids(simpleShutdown.begin() + 1, simpleShutdown.end()),
         13,
         partialOperating,
         {6, 8, 4}},
        {"full signalling", {7017, "yes", "No", "Yes"}, {}, 0, {}, {}},
        {"full, reboot fixed, no packs", {7017, "YES", "yes", "NO"}, {17}, 0, {25, 24}, {}},
        {"modular", {7018, "YES", "No", "Yes"}, {15, 6, 11}, 0, {18, 5, 23}, {}},
        {"failed reads", {0, "", "", ""}, simpleShutdown, 13, simpleOperating, {6, 8, 4}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EnableRules shutdown = ShutdownParametersRules(c.connection);
        EXPECT_EQ(shutdown.disabled, c.shutdown);
        EXPECT_EQ(shutdown.fixedTurnOffDelay, c.fixedShutdown);
        EXPECT_EQ(OperatingParametersRules(c.connection).disabled, c.operating);
        EnableRules now = ShutdownNowRules(c.connection);
        EXPECT_EQ(now.disabled, c.now);
        // Dialog 20 fixes control 6, its turn-off list, in just those cases that disable
        // something; elsewhere the id must be 0.
        EXPECT_EQ(now.fixedTurnOffDelay, c.now.empty() ? 0 : 6);
    }
}

// FirmwareCode picks the attribute that holds the firmware text: 136 when the first answer is yes
// and the second is not, otherwise 4. Two yes answers therefore give 4, and so do two empty ones.
TEST(ParameterRules, FirmwareTextAndPadding) {
    EXPECT_EQ(FirmwareCode("Yes", "No"), 136);
    EXPECT_EQ(FirmwareCode("YES", ""), 136);
    EXPECT_EQ(FirmwareCode("Yes", "yes"), 4);
    EXPECT_EQ(FirmwareCode("No", "No"), 4);
    EXPECT_EQ(FirmwareCode("", ""), 4);

    // The result is eight characters long for short, exact, long and empty input alike: "AB" gains
    // six spaces, and "ABCDEFGHIJ" loses "IJ" without an error.
    EXPECT_EQ(PadToEight("AB"), "AB      ");
    EXPECT_EQ(PadToEight("ABCDEFGH"), "ABCDEFGH");
    EXPECT_EQ(PadToEight("ABCDEFGHIJ"), "ABCDEFGH");
    EXPECT_EQ(PadToEight(""), "        ");
}

TEST(ParameterRules, BarGraphsOfferedAreThoseTheUpsMeasures) {
    using Values = std::map<int32_t, std::string>;
    struct Case {
        Values values;
        std::vector<std::string> offered;
    };
    // The expected order of the graphs, which the vector comparison checks too. In the second case
    // only 176 and 520 are yes; "No", "1" and the two absent codes leave their graphs out, and the
    // two that remain keep this order.
    const std::vector<std::string> all{"Battery Capacity", "Run Time Remaining", "Utility Voltage",
                                       "Output Voltage",   "UPS Load",           "Battery Voltage"};
    const Case cases[] = {
        {{{176, "Yes"}, {178, "YES"}, {512, "yes"}, {513, "Yes"}, {511, "Yes"}, {520, "Yes"}}, all},
        {{{520, "Yes"}, {176, "Yes"}, {511, "No"}, {512, "1"}},
         {"Battery Capacity", "Battery Voltage"}},
        {{}, {}},
    };
    for (const Case& c : cases) {
        // Plays the part of an attribute read. A code without an entry gives empty text, so the
        // empty map is a UPS that answers nothing and must be offered no graphs.
        auto read = [&](int32_t code) {
            auto found = c.values.find(code);
            return found != c.values.end() ? found->second : std::string();
        };
        EXPECT_EQ(OfferedBarGraphs(read), c.offered);
    }
}

TEST(ParameterTables, EveryRowNamesATemplateControlOfItsKind) {
    // The span does not own its rows, so the storage behind Table() has to outlive the loop below.
    struct Dialog {
        std::span<const ControlSpec> table;
        const xvt_res::DialogTemplate& dialogTemplate;
    };
    const Dialog dialogs[] = {
        {ShutdownParametersDialog::Table(), ShutdownParametersDialogTemplate()},
        {OperatingParametersDialog::Table(), OperatingParametersDialogTemplate()},
        {ShutdownWarningDialog::Table(), ShutdownWarningDialogTemplate()},
        {ShutdownNowDialog::Table(), ShutdownNowDialogTemplate()},
        {ApplicationShutdownDialog::Table(), ApplicationShutdownDialogTemplate()},
        {MonitoringPreferencesDialog::Table(), MonitoringPreferencesDialogTemplate()},
        {HeronParametersDialog::Table(), HeronParametersDialogTemplate()},
    };
    for (const Dialog& d : dialogs) {
        SCOPED_TRACE(d.dialogTemplate.title);
        // Comparing the whole list with an empty one makes a failure print the problems
        // themselves, under the dialog title given to SCOPED_TRACE.
        EXPECT_EQ(testing::TableProblems(d.table, d.dialogTemplate), std::vector<std::string>{});
        // One default button, and it is OK or the safe choice.
        int32_t defaults = 0;
        for (const xvt_res::DialogItem& item : d.dialogTemplate.items) {
            defaults += (item.flags & CTL_FLAG_DEFAULT) ? 1 : 0;
        }
        EXPECT_EQ(defaults, 1);
    }
}

TEST(ParameterTables, TheMenuCommandsFindEveryDialog) {
    ConsoleFactories factories = StandardConsoleFactories();
    // Dialog 20 is not looked up here; in the tests below it opens from OK in the warning, dialog
    // 14.
    for (int32_t rid : {8, 11, 12, 14, 15, 101}) {
        auto found = factories.dialogs.find(rid);
        // An entry alone is not enough: the factory stored in it must also be non-empty, or the
        // menu command would find nothing to call.
        EXPECT_TRUE(found != factories.dialogs.end() && found->second) << rid;
    }
}

// --- on the display ----------------------------------------------------------------------------

// Dialog 8 on a UPS with full signalling.
class ShutdownParameters : public ParameterDialogs {
  protected:
    // The dialogs read the owner when they open, so the answers must be in place before Run. A
    // test that needs another UPS replaces single entries after this. Settings come with their
    // choices: 32 holds "180" and 89 the list "20,180,300" that it is picked from.
    void SetUp() override {
        ParameterDialogs::SetUp();
        owner_.values = {{105, "yes"},       {8020, "2"}, {87, "2,5,7"},   {32, "180"},
                         {89, "20,180,300"}, {27, "15"},  {85, "0,15,25"}, {33, "0"},
                         {90, "0,60,120"},   {31, "T"},   {88, "N,L,T,0"}, {107, "7017"},
                         {119, "YES"},       {120, "No"}};
    }
};

// Follows one dialog from its reads to its write. The settings and their choice lists come in one
// group request, the three attributes that decide the enabled controls come singly, and OK sends
// one group with only the changed settings.
TEST_F(ShutdownParameters, ReadsEverythingOnceAndWritesWhatTheUserChanged) {
    ShutdownParametersDialog dialog(&owner_);
    bool leftOpen = Run(dialog, [&](WINDOW d) {
        EXPECT_EQ(xvt_test::ShownTitle(d), "UPS Shutdown Parameters");
        EXPECT_EQ(Texts(Kind::kGetGroup),
                  std::vector<std::string>{
                      "0/0|105~0|8020~0|87~0|32~0|89~0|27~0|85~0|33~0|90~0|31~0|88~0"});
        EXPECT_EQ(Singles(), (std::vector<std::string>{"get 107", "get 119", "get 120"}));
        EXPECT_TRUE(xvt_ctl_is_checked(Ctl(d, 17)));
        EXPECT_EQ(Title(Ctl(d, 12)), "2");
        EXPECT_EQ(Entries(d, 13), (std::vector<std::string>{"20", "180", "300"}));
        EXPECT_EQ(Title(Ctl(d, 13)), "180");
        // The letters of attribute 88, "N,L,T,0", appear as words in the same order, so the stored
        // "T" is shown as "Power Fail + 30". On saving, the choice is turned back into its letter.
        EXPECT_EQ(Entries(d, 16), (std::vector<std::string>{"Never Beep", "At Low Battery",
                                                            "Power Fail + 30", "Power Fail"}));
        EXPECT_EQ(Title(Ctl(d, 16)), "Power Fail + 30");
        // Inactive picks the disabled controls out of the ids it is given, so an empty result
        // means that all fifteen are enabled.
        EXPECT_EQ(Inactive(d, {3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17}), Ids{});
        testing::ExpectTemplateLaidOut(d);
        Save(d, "shutdown_parameters_dialog.png");

        Choose(d, 12, 2);  // 7 minutes
        Choose(d, 16, 0);  // Never Beep
        Click(d, 17);      // no automatic reboot
        EXPECT_FALSE(xvt_ctl_is_checked(Ctl(d, 17)));
        Click(d, 1);
    });
    EXPECT_FALSE(leftOpen);
    // Index 2 of "2,5,7" is 7, index 0 of "N,L,T,0" is N, and the cleared box is No. The pairs
    // follow the order of the group read, not that of the user's actions: control 17 was clicked
    // last, yet 105 comes first. Untouched settings such as 32 are left out.
    EXPECT_EQ(Texts(Kind::kSetGroup), std::vector<std::string>{"1/0|105~No|8020~7|31~N"});
    EXPECT_EQ(notes_, std::vector<std::string>{});
}

// The owner still holds 180 for the turn-off delay, but the list is cut to the fixed 20 and shows
// that. The replacement is not a change by the user, so OK must not send 32 with the value 20.
TEST_F(ShutdownParameters, SimpleSignallingOffersOnlyTheFixedDelayAndWritesNothing) {
    owner_.values[107] = "7015";
    ShutdownParametersDialog dialog(&owner_);
    bool leftOpen = Run(dialog, [&](WINDOW d) {
        EXPECT_EQ(Entries(d, 13), std::vector<std::string>{"20"});
        EXPECT_EQ(Title(Ctl(d, 13)), "20");
        const Ids all{3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17};
        EXPECT_EQ(Inactive(d, all), all);
        Save(d, "shutdown_parameters_simple_signalling.png");
        Click(d, 1);
    });
    EXPECT_FALSE(leftOpen);
    EXPECT_EQ(Texts(Kind::kSetGroup), std::vector<std::string>{});
}

TEST_F(ShutdownParameters, AFailedSaveIsReportedAndKeepsTheDialogOpen) {
    // Only the next group write fails, with status 34. The single and group reads that open the
    // dialog are unaffected, and so is the second OK.
    owner_.FailNext(Kind::kSetGroup, 34);
    ShutdownParametersDialog dialog(&owner_);
    bool leftOpen = Run(dialog, [&](WINDOW d) {
        // Index 0 is "2", the value that 8020 already has. The write expected below shows that
        // making a choice counts as a change even when the value stays the same.
        Choose(d, 12, 0);
        Click(d, 1);
        EXPECT_TRUE(xvt_vobj_is_valid(d));
        // The second OK goes through.
        Click(d, 1);
    });
    EXPECT_FALSE(leftOpen);
    const std::string failure =
        "The settings of \"UPS Shutdown Parameters\" were not saved (status 34: link busy).";
    EXPECT_EQ(notes_, std::vector<std::string>{failure});
    EXPECT_EQ(logger_.Take(), std::vector<std::string>{failure});
    // Both attempts carry the same text: a failed write must leave the change pending, or the
    // second OK would close the dialog without saving anything.
    EXPECT_EQ(Texts(Kind::kSetGroup), (std::vector<std::string>{"1/0|8020~2", "1/0|8020~2"}));
}

TEST_F(ShutdownParameters, CancelWritesNothing) {
    ShutdownParametersDialog dialog(&owner_);
    bool leftOpen = Run(dialog, [&](WINDOW d) {
        // This choice alone makes OK write 8020, as the test above shows, so the empty list below
        // is the work of Cancel and not of a missing change.
        Choose(d, 12, 0);
        Click(d, 2);
    });
    EXPECT_FALSE(leftOpen);
    EXPECT_EQ(Texts(Kind::kSetGroup), std::vector<std::string>{});
}

// Dialog 11 on a UPS with full signalling whose firmware text is attribute 136.
class OperatingParameters : public ParameterDialogs {
  protected:
    // 142 is yes and 141 is no, which makes FirmwareCode choose 136 over 4. The two attributes
    // hold different texts, "Q.12.3" and "Q", so the title of control 14 tells which one was read.
    void SetUp() override {
        ParameterDialogs::SetUp();
        owner_.values = {{142, "Yes"},     {141, "No"},         {136, "Q.12.3"}, {4, "Q"},
                         {25, "132"},      {83, "127,130,132"}, {26, "103"},     {84, "97,100,103"},
                         {29, "M"},        {86, "L,M,H,A"},     {28, "120"},     {82, "100,120"},
                         {21, "UPS_IDEN"}, {24, "12/09/93"},    {134, "2"},      {22, "QS9312"},
                         {23, "11/30/93"}, {107, "7017"},       {119, "YES"},    {135, "Yes"}};
    }
};

TEST_F(OperatingParameters, ReadsEverythingOnceAndWritesWhatTheUserChanged) {
    OperatingParametersDialog dialog(&owner_);
    bool leftOpen = Run(dialog, [&](WINDOW d) {
        EXPECT_EQ(xvt_test::ShownTitle(d), "UPS Operating Parameters");
        EXPECT_EQ(Texts(Kind::kGetGroup),
                  std::vector<std::string>{"0/0|136~0|25~0|83~0|26~0|84~0|29~0|86~0|28~0|82~0|"
                                           "21~0|24~0|134~0|22~0|23~0"});
        // The answers to 142 and 141 are needed before the group request can be built, because
        // they decide whether it asks for 136 or 4. The other three decide which controls are
        // disabled.
        EXPECT_EQ(Singles(), (std::vector<std::string>{"get 142", "get 141", "get 107", "get 119",
                                                       "get 135"}));
        EXPECT_EQ(Title(Ctl(d, 14)), "Q.12.3");
        EXPECT_EQ(Title(Ctl(d, 17)), "132");
        EXPECT_EQ(Entries(d, 19), (std::vector<std::string>{"Low", "Medium", "High", "Auto"}));
        EXPECT_EQ(Title(Ctl(d, 19)), "Medium");
        EXPECT_EQ(Title(Ctl(d, 21)), "UPS_IDEN");
        EXPECT_EQ(Title(Ctl(d, 22)), "12/09/93");
        EXPECT_EQ(Title(Ctl(d, 25)), "2");
        EXPECT_EQ(Title(Ctl(d, 15)), "QS9312");
        EXPECT_EQ(Title(Ctl(d, 16)), "11/30/93");
        EXPECT_EQ(Inactive(d, {14, 15, 16, 17, 18, 19, 20, 21, 22, 25}), Ids{});
        testing::ExpectTemplateLaidOut(d);
        Save(d, "operating_parameters_dialog.png");

        Choose(d, 19, 2);  // High
        Edit(d, 21, "AB");
        Edit(d, 22, "1/2/99");
        Click(d, 1);
    });
    EXPECT_FALSE(leftOpen);
    // The ID is padded to eight; a short date cannot be, and goes as typed.
    EXPECT_EQ(Texts(Kind::kSetGroup), std::vector<std::string>{"1/0|29~H|21~AB      |24~1/2/99"});
    EXPECT_EQ(notes_, std::vector<std::string>{});
}

// Eight is the length at which padding adds nothing and cutting removes nothing, so the ID goes
// out just as typed.
TEST_F(OperatingParameters, AnIdOfEightCharactersIsSavedUnchanged) {
    OperatingParametersDialog dialog(&owner_);
    Run(dialog, [&](WINDOW d) {
        Edit(d, 21, "ABCDEFGH");
        Click(d, 1);
    });
    EXPECT_EQ(Texts(Kind::kSetGroup), std::vector<std::string>{"1/0|21~ABCDEFGH"});
}

TEST_F(OperatingParameters, AFieldThatBreaksItsRulesIsNamedAndNothingIsWritten) {
    struct Case {
        int32_t id;
        const char* text;
        const char* note;
    };
    // The date check knows the length of months: 02/30/99 has the right form but is no day. Empty
    // text gets a note of its own, since there is no value to quote.
    const Case cases[] = {
        {22, "02/30/99", "Last Battery Replacement Date: \"02/30/99\" is not a valid value."},
        {25, "-5", "External Battery Packs: \"-5\" is not a valid value."},
        {25, "", "External Battery Packs: a value is needed."},
        {22, "", "Last Battery Replacement Date: a value is needed."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        // The fixture lives for the whole test, so notes and requests of the previous case would
        // otherwise be counted again in this one.
        notes_.clear();
        owner_.requests.clear();
        OperatingParametersDialog dialog(&owner_);
        bool leftOpen = Run(dialog, [&](WINDOW d) {
            Edit(d, c.id, c.text);
            Click(d, 1);
            // Besides the note, a refused OK puts the focus in the field that broke the rule, so
            // the user can correct it at once.
            EXPECT_EQ(xvt_test::Focused(), Ctl(d, c.id));
        });
        EXPECT_TRUE(leftOpen);
        EXPECT_EQ(notes_, std::vector<std::string>{c.note});
        EXPECT_EQ(Texts(Kind::kSetGroup), std::vector<std::string>{});
    }
}

// A date that is no day does not hold the user on the way out: Cancel closes and writes nothing.
TEST_F(OperatingParameters, ABadDateDoesNotKeepCancelFromClosing) {
    OperatingParametersDialog dialog(&owner_);
    bool leftOpen = Run(dialog, [&](WINDOW d) {
        // The focus goes into the date first, so that the click on Cancel happens while the bad
        // field is the one being left.
        xvt_scr_set_focus_vobj(Ctl(d, 22));
        Edit(d, 22, "13/45/99");
        Click(d, 2);
    });
    EXPECT_FALSE(leftOpen);
    EXPECT_EQ(notes_, std::vector<std::string>{});
    EXPECT_EQ(Texts(Kind::kSetGroup), std::vector<std::string>{});
}

// "~", a tab or a line break in the UPS ID would split the request: refused as typed, named.
TEST_F(OperatingParameters, TheWiresSeparatorsAreRefusedInTheUpsIdAsTyped) {
    const struct {
        const char* typed;
        const char* note;
    } cases[] = {
        {"UP~S", "UPS ID cannot hold \"~\"."},
        {"UP\tS", "UPS ID cannot hold a tab."},
        {"UP\nS", "UPS ID cannot hold a line break."},
        {"UP!S", "UPS ID cannot hold \"!\"."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.typed);
        notes_.clear();
        owner_.requests.clear();
        OperatingParametersDialog dialog(&owner_);
        bool leftOpen = Run(dialog, [&](WINDOW d) {
            // A good ID goes in first, to show what a refusal leaves behind: the bad text is
            // dropped whole, the title stays "UPS", and OK then saves that text padded with five
            // spaces.
            Edit(d, 21, "UPS");
            Edit(d, 21, c.typed);
            EXPECT_EQ(Title(d, 21), "UPS");
            Click(d, 1);
        });
        EXPECT_FALSE(leftOpen);
        // Just one note is expected, although OK is clicked afterwards: the refusal is reported on
        // entry, and the text that remains passes the check on saving.
        EXPECT_EQ(notes_, std::vector<std::string>{c.note});
        EXPECT_EQ(Texts(Kind::kSetGroup), std::vector<std::string>{"1/0|21~UPS     "});
    }
}

// Joins two rules seen apart in the tables above: kind 7018 disables 18, 5 and 23, and a no for
// 135 adds 25 and 24. With 142 set to No the firmware text comes from attribute 4, so the title is
// "Q".
TEST_F(OperatingParameters, FirmwareAndEnablesFollowTheConnection) {
    owner_.values[142] = "No";
    owner_.values[107] = "7018";
    owner_.values[135] = "no";
    OperatingParametersDialog dialog(&owner_);
    Run(dialog, [&](WINDOW d) {
        EXPECT_EQ(Title(Ctl(d, 14)), "Q");
        // Inactive answers in the order of the ids it is given, hence 5, 18, 23, 24, 25 here and
        // not the order in which the rules list them.
        EXPECT_EQ(Inactive(d, {4, 5, 6, 7, 8, 9, 12, 13, 17, 18, 19, 20, 21, 22, 23, 24, 25}),
                  (Ids{5, 18, 23, 24, 25}));
        // A disabled field is neither checked nor written.
        Edit(d, 25, "150");
        Click(d, 1);
    });
    EXPECT_EQ(notes_, std::vector<std::string>{});
    EXPECT_EQ(Texts(Kind::kSetGroup), std::vector<std::string>{});
}

// Dialogs 14 and 20: the warning, then the delays and the shutdown itself.
class ShutdownNow : public ParameterDialogs {
  protected:
    // A UPS with full signalling, so no control of dialog 20 is disabled. 2001 is the server name
    // that the warning shows; 8001 and 32 are the two delays of dialog 20, with the choices for 32
    // in 89.
    void SetUp() override {
        ParameterDialogs::SetUp();
        owner_.values = {{2001, "OSPREY"},   {8001, "1"},   {32, "180"},
                         {89, "20,180,300"}, {107, "7017"}, {119, "YES"}};
    }
};

TEST_F(ShutdownNow, TheWarningNamesTheServerAndCancelSendsNothing) {
    ShutdownWarningDialog warning(&owner_);
    bool nowOpened = false;
    // The hook must be set before Run, since dialog 20 would open from within it. Here it only
    // records that the dialog opened, which must not happen.
    xvt_test::OnDialogOpen(20, [&](WINDOW) { nowOpened = true; });
    bool leftOpen = Run(warning, [&](WINDOW d) {
        EXPECT_EQ(xvt_test::ShownTitle(d), "*** WARNING ***");
        EXPECT_EQ(Texts(Kind::kGetGroup), std::vector<std::string>{"0/0|2001~0"});
        EXPECT_EQ(Title(Ctl(d, 6)), "OSPREY");
        testing::ExpectTemplateLaidOut(d);
        Save(d, "shutdown_warning_dialog.png");
        Click(d, 2);
    });
    EXPECT_FALSE(leftOpen);
    EXPECT_FALSE(nowOpened);
    EXPECT_EQ(Writes(), std::vector<std::string>{});
}

// "Cancel Shutdown" is the default and has the focus: Space there cancels, as Enter does.
TEST_F(ShutdownNow, TheWarningFocusesItsDefaultCancel) {
    ShutdownWarningDialog warning(&owner_);
    bool nowOpened = false;
    xvt_test::OnDialogOpen(20, [&](WINDOW) { nowOpened = true; });
    bool leftOpen = Run(warning, [&](WINDOW d) {
        EXPECT_EQ(xvt_test::Focused(), Ctl(d, 2));
        EXPECT_TRUE(xvt_test::PressKey(' '));
    });
    EXPECT_FALSE(leftOpen);
    EXPECT_FALSE(nowOpened);
    EXPECT_EQ(Writes(), std::vector<std::string>{});
}

// Two dialogs run nested: OK in the warning opens dialog 20, whose hook does the edits and clicks
// its OK, and only then does the warning close. The order of the writes matters: the new delay has
// to be stored before the shutdown that uses it is requested.
TEST_F(ShutdownNow, OkWritesTheChangedDelaysThenSendsTheShutdown) {
    ShutdownWarningDialog warning(&owner_);
    bool nowOpened = false;
    xvt_test::OnDialogOpen(20, [&](WINDOW d) {
        nowOpened = true;
        EXPECT_EQ(xvt_test::ShownTitle(d), "Shut Down Server Now");
        EXPECT_EQ(Title(Ctl(d, 5)), "1");
        EXPECT_EQ(Title(Ctl(d, 6)), "180");
        EXPECT_EQ(Inactive(d, {3, 4, 5, 6, 7, 8}), Ids{});
        testing::ExpectTemplateLaidOut(d);
        Save(d, "shutdown_now_dialog.png");
        Edit(d, 5, "30");
        Click(d, 1);
        // Dialog 20 must be gone as soon as its OK is handled, while the click on the warning's OK
        // is still in progress.
        EXPECT_FALSE(xvt_vobj_is_valid(d));
    });
    bool leftOpen = Run(warning, [&](WINDOW d) { Click(d, 1); });
    // The hook refers to the local nowOpened, so it is removed before that variable goes out of
    // scope.
    xvt_test::OnDialogOpen(20, {});
    EXPECT_TRUE(nowOpened);
    EXPECT_FALSE(leftOpen);
    // Only 8001 was edited, so the group leaves out 32. The shutdown itself is two single writes
    // in this order, the first with an empty value.
    EXPECT_EQ(Writes(),
              (std::vector<std::string>{"group 1/0|8001~30", "set 8409=", "set 8401=8402"}));
}

// Without an edit no group is sent at all, not even an empty one, but the shutdown still goes out.
// Both runs open dialog 20 directly, without the warning before it.
TEST_F(ShutdownNow, UnchangedDelaysSendOnlyTheShutdownAndCancelSendsNothing) {
    {
        ShutdownNowDialog now(&owner_);
        EXPECT_FALSE(Run(now, [&](WINDOW d) { Click(d, 1); }));
        EXPECT_EQ(Writes(), (std::vector<std::string>{"set 8409=", "set 8401=8402"}));
    }
    // Drops the writes of the first run, so the empty list expected at the end speaks for Cancel
    // alone.
    owner_.requests.clear();
    ShutdownNowDialog now(&owner_);
    EXPECT_FALSE(Run(now, [&](WINDOW d) {
        Edit(d, 5, "30");
        Click(d, 2);
    }));
    EXPECT_EQ(Writes(), std::vector<std::string>{});
}

// An emptied delay is no delay: OK names the field and nothing goes out, the shutdown least.
TEST_F(ShutdownNow, AnEmptiedDelayIsRefusedAndNothingIsSent) {
    ShutdownNowDialog now(&owner_);
    bool leftOpen = Run(now, [&](WINDOW d) {
        Edit(d, 5, "");
        Click(d, 1);
        EXPECT_EQ(xvt_test::Focused(), Ctl(d, 5));
    });
    EXPECT_TRUE(leftOpen);
    EXPECT_EQ(notes_, std::vector<std::string>{"Shutdown Delay: a value is needed."});
    EXPECT_EQ(Writes(), std::vector<std::string>{});
}

// Each step depends on the one before. If the delay cannot be stored, no shutdown write may
// follow; if the first shutdown write fails, the second is not sent. In that second case the delay
// has already been saved and stays so.
TEST_F(ShutdownNow, NoShutdownGoesOutAfterAFailedWrite) {
    struct Case {
        const char* name;
        Kind failing;
        // The failed request is listed too, because the owner records it before the dialog learns
        // of the failure; what must be absent is anything after it.
        std::vector<std::string> writes;
        std::string note;
    };
    const Case cases[] = {
        {"delay write",
         Kind::kSetGroup,
         {"group 1/0|8001~30"},
         "The settings of \"Shut Down Server Now\" were not saved (status 34: link busy)."},
        {"first shutdown write",
         Kind::kSet,
         {"group 1/0|8001~30", "set 8409="},
         "The shutdown request failed (status 34: link busy)."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        owner_.requests.clear();
        notes_.clear();
        (void)logger_.Take();  // only this case's lines count
        // Failure is tied to the kind of request: with kSet the group write still succeeds, and
        // the first single write is the one that fails.
        owner_.FailNext(c.failing, 34);
        ShutdownNowDialog now(&owner_);
        bool leftOpen = Run(now, [&](WINDOW d) {
            Edit(d, 5, "30");
            Click(d, 1);
        });
        EXPECT_TRUE(leftOpen);
        EXPECT_EQ(Writes(), c.writes);
        EXPECT_EQ(notes_, std::vector<std::string>{c.note});
        EXPECT_EQ(logger_.Take(), std::vector<std::string>{c.note});
    }
}

// Kind 7017 with 119 set to No counts as simple signalling. The turn-off list shrinks to 20 and is
// disabled with 4 and 8, while 3, 5 and 7 stay enabled.
TEST_F(ShutdownNow, SimpleSignallingFixesTheTurnOffDelay) {
    owner_.values[119] = "No";
    ShutdownNowDialog now(&owner_);
    Run(now, [&](WINDOW d) {
        EXPECT_EQ(Entries(d, 6), std::vector<std::string>{"20"});
        EXPECT_EQ(Title(Ctl(d, 6)), "20");
        EXPECT_EQ(Inactive(d, {3, 4, 5, 6, 7, 8}), (Ids{4, 6, 8}));
        Click(d, 1);
    });
    // The shown 20 differs from the stored 180 but was not chosen by the user, so no group is
    // written; the shutdown goes out all the same.
    EXPECT_EQ(Writes(), (std::vector<std::string>{"set 8409=", "set 8401=8402"}));
}

// Uses the fixture directly, so the owner's two answers are set here. Both settings are read in
// one group; unchecking the box turns Yes into No, and the two changes go out together in the
// order of the read.
TEST_F(ParameterDialogs, ApplicationShutdownReadsBothAndWritesWhatChanged) {
    owner_.values = {{8412, "Yes"}, {8023, "60"}};
    ApplicationShutdownDialog dialog(&owner_);
    bool leftOpen = Run(dialog, [&](WINDOW d) {
        EXPECT_EQ(xvt_test::ShownTitle(d), "Application Shutdown Parameters");
        EXPECT_EQ(Texts(Kind::kGetGroup), std::vector<std::string>{"0/0|8412~0|8023~0"});
        EXPECT_TRUE(xvt_ctl_is_checked(Ctl(d, 6)));
        EXPECT_EQ(Title(Ctl(d, 4)), "60");
        testing::ExpectTemplateLaidOut(d);
        Save(d, "application_shutdown_dialog.png");
        Click(d, 6);
        Edit(d, 4, "120");
        Click(d, 1);
    });
    EXPECT_FALSE(leftOpen);
    EXPECT_EQ(Texts(Kind::kSetGroup), std::vector<std::string>{"1/0|8412~No|8023~120"});
}

}  // namespace
}  // namespace kestrel
