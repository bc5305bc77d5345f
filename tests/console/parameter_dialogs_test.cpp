// The UPS and monitoring parameter dialogs: their display-free rules from tables, their binding
// tables against their templates, and each dialog on the display against a fake owner: what it
// reads when it opens, what one OK writes (as the owner receives it), its own rules, and its
// layout.

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "console/parameter_rules.h"
#include "console/resources/dialogs.h"
#include "console/shutdown_parameters_dialog.h"
#include "tests/comm/capture_logger.h"
#include "tests/console/dialog_tables.h"
#include "tests/support/fake_owner.h"
#include "tests/support/template_layout.h"
#include "tests/support/test_root.h"
#include "tests/xvt/ui_fixture.h"
#include "xvt/testing.h"

namespace kestrel {
namespace {

using testing::FakeOwner;
using Kind = FakeOwner::Call::Kind;
using Ids = std::vector<int32_t>;

// --- display-free rules ------------------------------------------------------------------------

TEST(ParameterRules, ConnectionDecidesTheDisabledControls) {
    struct Case {
        const char* name;
        UpsConnection connection;
        Ids shutdown;  // dialog 8
        int32_t fixedShutdown;
        Ids operating;  // dialog 11
        Ids now;        // dialog 20
    };
    const Ids simpleShutdown{17, 13, 12, 14, 15, 16, 3, 9, 5, 10, 6, 11, 7, 4, 8};
    const Ids partialOperating{17, 18, 19, 20, 21, 22, 4, 12, 5, 23, 6, 7, 13, 8, 9};
    Ids simpleOperating = partialOperating;
    simpleOperating.insert(simpleOperating.end(), {15, 16, 10, 11});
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
        EXPECT_EQ(now.fixedTurnOffDelay, c.now.empty() ? 0 : 6);
    }
}

TEST(ParameterRules, FirmwareTextAndPadding) {
    EXPECT_EQ(FirmwareCode("Yes", "No"), 136);
    EXPECT_EQ(FirmwareCode("YES", ""), 136);
    EXPECT_EQ(FirmwareCode("Yes", "yes"), 4);
    EXPECT_EQ(FirmwareCode("No", "No"), 4);
    EXPECT_EQ(FirmwareCode("", ""), 4);

    EXPECT_EQ(PadToEight("AB"), "AB      ");
    EXPECT_EQ(PadToEight("ABCDEFGH"), "ABCDEFGH");
    EXPECT_EQ(PadToEight("ABCDEFGHIJ"), "ABCDEFGH");
    EXPECT_EQ(PadToEight(""), "        ");
}

TEST(ParameterTables, EveryRowNamesATemplateControlOfItsKind) {
    struct Dialog {
        std::span<const ControlSpec> table;
        const xvt_res::DialogTemplate& dialogTemplate;
    };
    const Dialog dialogs[] = {
        {ShutdownParametersDialog::Table(), ShutdownParametersDialogTemplate()},
    };
    for (const Dialog& d : dialogs) {
        SCOPED_TRACE(d.dialogTemplate.title);
        EXPECT_EQ(testing::TableProblems(d.table, d.dialogTemplate), std::vector<std::string>{});
        // One default button, and it is OK or the safe choice.
        int32_t defaults = 0;
        for (const xvt_res::DialogItem& item : d.dialogTemplate.items) {
            defaults += (item.flags & CTL_FLAG_DEFAULT) ? 1 : 0;
        }
        EXPECT_EQ(defaults, 1);
    }
}

// --- on the display ----------------------------------------------------------------------------

std::string Title(WINDOW win) {
    char buffer[512] = {0};
    return xvt_vobj_get_title(win, buffer, sizeof buffer) ? buffer : "";
}

class ParameterDialogs : public ::testing::Test {
  protected:
    static constexpr int32_t kDialogs[] = {8, 11, 12, 14, 15, 20, 101};

    void SetUp() override {
        KESTREL_NEED_DISPLAY();
        ASSERT_TRUE(xvt_test::Open());
        RegisterConsoleDialogs();
        xvt_test::SetBoxResponder(
            [this](int32_t, const std::string& text, const std::vector<std::string>&) {
                notes_.push_back(text);
                return 0;
            });
    }
    void TearDown() override {
        for (int32_t rid : kDialogs) {
            xvt_test::OnDialogOpen(rid, {});
        }
        xvt_test::SetBoxResponder({});
        if (xvt_test::IsOpen()) {
            xvt_test::Close();
        }
    }

    // Runs the dialog; `work` gets it once it is open. A dialog still open afterwards is
    // cancelled; the result tells whether `work` left it open.
    template <class D>
    bool Run(D& dialog, const std::function<void(WINDOW)>& work) {
        bool opened = false;
        bool leftOpen = false;
        xvt_test::OnDialogOpen(dialog.ResourceId(), [&](WINDOW d) {
            opened = true;
            work(d);
            leftOpen = xvt_vobj_is_valid(d);
            if (leftOpen) {
                xvt_vobj_destroy(d);
            }
        });
        EXPECT_EQ(dialog.Run(), 0);
        EXPECT_TRUE(opened);
        xvt_test::OnDialogOpen(dialog.ResourceId(), {});
        return leftOpen;
    }
    void Save(WINDOW dialog, const std::string& name) {
        xvt_test::Pump();
        const std::string path = testing::TestRoot() + "/" + name;
        EXPECT_TRUE(xvt_test::SavePng(xvt_test::Capture(dialog), path)) << path;
    }
    static WINDOW Ctl(WINDOW d, int32_t id) { return xvt_win_get_ctl(d, id); }
    static bool Active(WINDOW d, int32_t id) { return xvt_test::IsWidgetActive(Ctl(d, id)); }
    static std::vector<std::string> Entries(WINDOW d, int32_t id) {
        return xvt_test::ShownEntries(Ctl(d, id));
    }
    static void Click(WINDOW d, int32_t id) { EXPECT_TRUE(xvt_test::ClickControl(Ctl(d, id))); }
    static void Choose(WINDOW d, int32_t id, int32_t index) {
        EXPECT_TRUE(xvt_test::ChooseEntry(Ctl(d, id), index));
    }
    // The user changes an edit's text (one event, as one keystroke gives).
    static void Edit(WINDOW d, int32_t id, const std::string& text) {
        xvt_vobj_set_title(Ctl(d, id), text.c_str());
        EVENT ev{};
        ev.type = E_CONTROL;
        ev.v.ctl.id = id;
        ev.v.ctl.ci.type = WC_EDIT;
        ev.v.ctl.ci.win = Ctl(d, id);
        xvt_win_dispatch_event(d, &ev);
    }
    // The disabled controls among `ids`.
    static Ids Inactive(WINDOW d, const Ids& ids) {
        Ids out;
        for (int32_t id : ids) {
            if (!Active(d, id)) {
                out.push_back(id);
            }
        }
        return out;
    }
    std::vector<std::string> Texts(Kind kind) const {
        std::vector<std::string> out;
        for (const FakeOwner::Request& r : owner_.RequestsOf(kind)) {
            out.push_back(r.text);
        }
        return out;
    }
    // The single requests (reads and writes) in order, as "get 107" and "set 8409=".
    std::vector<std::string> Singles() const {
        std::vector<std::string> out;
        for (const FakeOwner::Call& c : owner_.calls) {
            if (c.kind == Kind::kGet) {
                out.push_back("get " + std::to_string(c.code));
            } else if (c.kind == Kind::kSet) {
                out.push_back("set " + std::to_string(c.code) + "=" + c.value);
            }
        }
        return out;
    }

    FakeOwner owner_;
    testing::CaptureLogger logger_;
    std::vector<std::string> notes_;
};

// Dialog 8 on a UPS with full signalling.
class ShutdownParameters : public ParameterDialogs {
  protected:
    void SetUp() override {
        ParameterDialogs::SetUp();
        owner_.values = {{105, "yes"},       {8020, "2"}, {87, "2,5,7"},   {32, "180"},
                         {89, "20,180,300"}, {27, "15"},  {85, "0,15,25"}, {33, "0"},
                         {90, "0,60,120"},   {31, "T"},   {88, "N,L,T,0"}, {107, "7017"},
                         {119, "YES"},       {120, "No"}};
    }
};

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
        EXPECT_EQ(Entries(d, 16), (std::vector<std::string>{"Never Beep", "At Low Battery",
                                                            "Power Fail + 30", "Power Fail"}));
        EXPECT_EQ(Title(Ctl(d, 16)), "Power Fail + 30");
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
    EXPECT_EQ(Texts(Kind::kSetGroup), std::vector<std::string>{"1/0|105~No|8020~7|31~N"});
    EXPECT_EQ(notes_, std::vector<std::string>{});
}

TEST_F(ShutdownParameters, SimpleSignallingOffersOnlyTheFixedDelayAndWritesNothing) {
    owner_.values[107] = "7015";
    ShutdownParametersDialog dialog(&owner_);
    bool leftOpen = Run(dialog, [&](WINDOW d) {
        EXPECT_EQ(Entries(d, 13), std::vector<std::string>{"20"});
        EXPECT_EQ(Title(Ctl(d, 13)), "20");
        const Ids all{3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17};
        EXPECT_EQ(Inactive(d, all), all);
        Click(d, 1);
    });
    EXPECT_FALSE(leftOpen);
    EXPECT_EQ(Texts(Kind::kSetGroup), std::vector<std::string>{});
}

TEST_F(ShutdownParameters, AFailedSaveIsReportedAndKeepsTheDialogOpen) {
    owner_.FailNext(Kind::kSetGroup, 34);
    ShutdownParametersDialog dialog(&owner_);
    bool leftOpen = Run(dialog, [&](WINDOW d) {
        Choose(d, 12, 0);
        Click(d, 1);
        EXPECT_TRUE(xvt_vobj_is_valid(d));
        // The second OK goes through.
        Click(d, 1);
    });
    EXPECT_FALSE(leftOpen);
    const std::string failure =
        "The settings of \"UPS Shutdown Parameters\" were not saved (status 34).";
    EXPECT_EQ(notes_, std::vector<std::string>{failure});
    EXPECT_EQ(logger_.Take(), std::vector<std::string>{failure});
    EXPECT_EQ(Texts(Kind::kSetGroup), (std::vector<std::string>{"1/0|8020~2", "1/0|8020~2"}));
}

TEST_F(ShutdownParameters, CancelWritesNothing) {
    ShutdownParametersDialog dialog(&owner_);
    bool leftOpen = Run(dialog, [&](WINDOW d) {
        Choose(d, 12, 0);
        Click(d, 2);
    });
    EXPECT_FALSE(leftOpen);
    EXPECT_EQ(Texts(Kind::kSetGroup), std::vector<std::string>{});
}

}  // namespace
}  // namespace kestrel
