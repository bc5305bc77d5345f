// Event Actions: its display-free rules from tables, and the dialog against a fake server that
// answers per-event reads: the event list, the letter edits and the record they build (down to
// the wire text of the one group write OK sends), the display-only rules, the resets, Cancel,
// a refused write, an empty list, and its layout and picture.

#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "comm/wren_codec.h"
#include "console/dialogs/event_actions_dialog.h"
#include "console/resources/dialogs.h"
#include "foundation/config_manager.h"
#include "foundation/message.h"
#include "foundation/status.h"
#include "tests/comm/capture_logger.h"
#include "tests/console/dialog_driver.h"
#include "tests/support/fake_owner.h"
#include "tests/support/held_worker.h"
#include "tests/support/template_layout.h"
#include "tests/support/test_root.h"
#include "xvt/testing.h"

namespace kestrel {
namespace {

using testing::FakeOwner;
using Kind = FakeOwner::Call::Kind;
using Ids = std::vector<int32_t>;
using namespace testing::controls;

// --- display-free ------------------------------------------------------------------------------

TEST(EventActionRules, LettersAreSwitchedOnAtTheEndAndOffWhereTheyStand) {
    struct Case {
        const char* letters;
        char letter;
        bool on;
        const char* result;
    };
    const Case cases[] = {
        {"LA", 'P', true, "LAP"}, {"LAP", 'L', false, "AP"}, {"LA", 'A', true, "LA"},
        {"", 'S', true, "S"},     {"", 'L', false, ""},      {"LAL", 'L', false, "AL"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.letters) + (c.on ? " + " : " - ") + c.letter);
        EXPECT_EQ(EditLetters(c.letters, c.letter, c.on), c.result);
    }
    EXPECT_EQ(EventActionsDialog::ActionLetter(10106), 'P');
    EXPECT_EQ(EventActionsDialog::ActionLetter(10104), 'S');
    EXPECT_EQ(EventActionsDialog::ActionLetter(10108), '-');
}

// Boxes in template order: Log, Administrators, Users, Command, E-Mail, Page, Shut Down.
TEST(EventActionRules, SomeEventsForceWhatTheBoxesShowAndSayWhy) {
    struct Case {
        int32_t event;
        const char* letters;
        const char* checked;  // one 1 or 0 per box
        const char* enabled;
        const char* options;
        bool reason;
    };
    const Case cases[] = {
        {1234, "LAS", "1100001", "1111111", "1100001", false},
        {2001, "LAUCMPS", "1000000", "1000000", "1000000", true},
        {1000, "LS", "1000000", "1111110", "1000000", true},
        {1005, "S", "0000000", "1111110", "0000000", true},
        {2003, "L", "1000001", "1111110", "1000001", true},
        {1016, "LS", "1000000", "1111110", "1000001", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.event);
        ActionDisplay display = ShowActions(c.event, c.letters);
        std::string checked;
        std::string enabled;
        std::string options;
        for (const BoxState& box : display.boxes) {
            checked += box.checked ? '1' : '0';
            enabled += box.enabled ? '1' : '0';
            options += box.options ? '1' : '0';
        }
        EXPECT_EQ(checked, c.checked);
        EXPECT_EQ(enabled, c.enabled);
        EXPECT_EQ(options, c.options);
        EXPECT_EQ(!display.reason.empty(), c.reason);
    }
}

TEST(EventActionRules, EventEntriesKeepEveryEventApart) {
    const std::map<std::string, std::string> names{
        {"1000", "Mains Failed"}, {"1005", "mains failed"}, {"1006", "Battery Low"}};
    auto name = [&names](const std::string& event) {
        auto found = names.find(event);
        return found != names.end() ? found->second : std::string("Unknown");
    };
    struct Case {
        const char* events;
        std::vector<std::string> codes;
        std::vector<std::string> shown;
    };
    const Case cases[] = {
        {"1000,2001", {"21000", "22001"}, {"Mains Failed", "Unknown"}},
        {"1000,1005", {"21000", "21005"}, {"Mains Failed", "mains failed (1005)"}},
        {"2001,2002", {"22001", "22002"}, {"Unknown", "Unknown (2002)"}},
        {"1006,1006", {"21006"}, {"Battery Low"}},
        {"", {}, {}},
        // A number no record code can carry is left out; the largest that can is kept.
        {"1000,2147483647,2147463647,99999999999999999999",
         {"21000", "2147483647"},
         {"Mains Failed", "Unknown"}},
        // So is one that is no number: no record 20000 or 19995 is read for it.
        {"abc,1000,-5,,+7,10x,1.5, 1005 ",
         {"21000", "21005"},
         {"Mains Failed", "mains failed (1005)"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.events);
        std::vector<std::string> codes;
        std::vector<std::string> shown;
        for (const EventEntry& e : EventEntries(c.events, name)) {
            codes.push_back(e.recordCode);
            shown.push_back(e.name);
        }
        EXPECT_EQ(codes, c.codes);
        EXPECT_EQ(shown, c.shown);
    }
    // A long list is split at its commas only: the last event keeps its whole number.
    std::string many;
    for (int32_t i = 0; i < 120; ++i) {
        many += std::to_string(1000 + i) + ",";
    }
    many += "1016";
    std::vector<EventEntry> entries = EventEntries(many, name);
    ASSERT_EQ(entries.size(), 120u) << "1016 is already listed";
    EXPECT_EQ(entries.back().recordCode, "21119");
}

// --- on the display ----------------------------------------------------------------------------

// A server that answers per-event group reads from its records: record code, then code.
class EventServer : public FakeOwner {
  public:
    Status GetGroup(Message& message) override {
        if (Status result = FakeOwner::GetGroup(message); result != 0) {
            return result;
        }
        for (MessageItem* item : Elements<MessageItem>(message.Items())) {
            auto record = records.find(item->Code());
            if (record == records.end()) {
                continue;
            }
            item->SetStatus(0);
            for (AttributeValue* sub : Elements<AttributeValue>(item->SubValues())) {
                auto value = record->second.find(sub->Code());
                if (value != record->second.end()) {
                    (void)sub->SetText(value->second.c_str());  // never null: always 0
                }
            }
        }
        return Status::kOk;
    }
    // The per-event reads so far, as "21000:10002".
    std::vector<std::string> EventReads() const {
        std::vector<std::string> out;
        for (const Request& r : RequestsOf(Kind::kGetGroup)) {
            out.push_back(r.text);
        }
        return out;
    }

    std::map<int32_t, std::map<int32_t, std::string>> records;
};

class EventActions : public testing::ConsoleDialogTest {
  protected:
    EventActions() : ConsoleDialogTest({21, 24}) {}

    void SetUp() override {
        ConsoleDialogTest::SetUp();
        if (IsSkipped() || HasFatalFailure()) {
            return;
        }
        const std::string ini = testing::TestRoot() + "/server/KESTREL.INI";
        testing::WriteFile(ini,
                           "[FlexEventNames]\n1000=Mains Failed\n1005=Mains Failed\n"
                           "2003=Battery Exhausted\n1234=Self-Test Failed\n");
        config_ = std::make_unique<ConfigManager>(ini);
        // A question of three buttons gets the next of the test's answers.
        xvt_test::SetBoxResponder(
            [this](int32_t, const std::string& text, const std::vector<std::string>& buttons) {
                notes_.push_back(text);
                if (buttons.size() == 3 && !answers_.empty()) {
                    int32_t answer = answers_.front();
                    answers_.erase(answers_.begin());
                    return answer;
                }
                return 0;
            });
        server_.values = {{10001, "1000,2001,1005,2003,1234"}};
        server_.records = {
            {21000, {{10002, "LA"}, {10040, "LS"}}},
            {22001, {{10002, "LA"}, {10040, "L"}}},
            {21005, {{10002, "L"}, {10040, "LU"}}},
            {22003, {{10002, "L"}, {10040, "LS"}}},
            {21234, {{10002, "LAS"}, {10040, "LA"}, {10017, "120"}}},
        };
    }
    void TearDown() override {
        ConsoleDialogTest::TearDown();
        config_.reset();
    }

    static bool Checked(WINDOW d, int32_t id) { return xvt_ctl_is_checked(Ctl(d, id)) != 0; }
    static void Choose(WINDOW d, int32_t index) {
        EXPECT_TRUE(xvt_test::ChooseEntry(Ctl(d, EventActionsDialog::kEventList), index));
    }
    // The boxes' checks, one 1 or 0 per box in template order.
    static std::string Boxes(WINDOW d) {
        std::string out;
        for (const ActionBox& box : kActionBoxes) {
            out += Checked(d, box.box) ? '1' : '0';
        }
        return out;
    }
    std::vector<std::string> Writes() const {
        std::vector<std::string> out;
        for (const FakeOwner::Request& r : server_.RequestsOf(Kind::kSetGroup)) {
            out.push_back(r.text);
        }
        return out;
    }

    std::unique_ptr<ConfigManager> config_;
    EventServer server_;
    testing::CaptureLogger logger_;
    std::vector<int32_t> answers_;
};

TEST_F(EventActions, ListsTheEventsByNameAndShowsTheFirst) {
    EventActionsDialog dialog(&server_);
    EXPECT_FALSE(Run(dialog, [&](WINDOW d) {
        EXPECT_EQ(xvt_test::ShownTitle(d), "Event Actions");
        EXPECT_EQ(xvt_test::ShownEntries(Ctl(d, 4)),
                  (std::vector<std::string>{"Mains Failed", "Unknown", "Mains Failed (1005)",
                                            "Battery Exhausted", "Self-Test Failed"}));
        EXPECT_EQ(server_.EventReads(), std::vector<std::string>{"8/0|21000~-{10002~-}"});
        EXPECT_EQ(Boxes(d), "1100000");
        EXPECT_TRUE(Active(d, 7)) << "Log Event checked: its button too, which opens nothing";
        EXPECT_TRUE(Active(d, 9));
        EXPECT_FALSE(Active(d, 11));
        EXPECT_FALSE(Active(d, 18)) << "1000 never shuts down";
        EXPECT_EQ(Title(d, EventActionsDialog::kReason),
                  "The server never shuts down on this event.");
        testing::ExpectTemplateLaidOut(d);
        xvt_test::Pump();
        EXPECT_TRUE(xvt_test::SavePng(xvt_test::Capture(d),
                                      testing::TestRoot() + "/event_actions_dialog.png"));
        Click(d, 7);
        Click(d, 2);
    }));
    EXPECT_EQ(Writes(), std::vector<std::string>{});
}

// Two events with the same name are both reachable, and each box edit lands on its own event;
// the record holds one item per event with one 10002, and OK sends it in one group write.
TEST_F(EventActions, BoxEditsBuildOneItemPerEventAndOkSendsThemInOneWrite) {
    EventActionsDialog dialog(&server_);
    EXPECT_FALSE(Run(dialog, [&](WINDOW d) {
        Click(d, 16);  // Page Users on Mains Failed: LA + P
        Click(d, 6);   // Log Event off: AP
        Choose(d, 2);  // the second Mains Failed (1005)
        EXPECT_EQ(Boxes(d), "1000000");
        Click(d, 10);  // Notify Users: LU
        Click(d, 10);  // and off again: L
        Click(d, 10);  // on: LU
        Choose(d, 0);
        EXPECT_EQ(Boxes(d), "0100010") << "pending letters over the server's";
        Click(d, 8);  // Administrators off: P
        Click(d, 1);
    }));
    ASSERT_EQ(Writes().size(), 1u);
    EXPECT_EQ(Writes()[0], "9/0|21000~-{10002~P}|21005~-{10002~LU}");
    EXPECT_EQ(dialog.Record().ItemCount(), 2);
}

TEST_F(EventActions, TheWireTextOfTheGroupWrite) {
    EventActionsDialog dialog(&server_);
    EXPECT_FALSE(Run(dialog, [&](WINDOW d) {
        Click(d, 16);
        Choose(d, 4);  // Self-Test Failed
        Click(d, 14);  // Send E-Mail: LASM
        Click(d, 1);
    }));
    // Length, version, community, type, id, status, group; each event's sub-values after a tab.
    std::string rest = "|1|meadow|9|" + std::to_string(dialog.Record().Id()) +
                       "|0|0|21000\t10002~LAP~|21234\t10002~LASM~|";
    char length[8];
    std::snprintf(length, sizeof length, "%03zu", rest.size() + 3);
    EXPECT_EQ(WrenCodec::EncodeText(dialog.Record()), length + rest);
}

// 2003 shows Shut Down Server checked though its letters lack S; nothing is written for it.
TEST_F(EventActions, ForcedBoxesChangeOnlyWhatIsShown) {
    EventActionsDialog dialog(&server_);
    EXPECT_FALSE(Run(dialog, [&](WINDOW d) {
        Choose(d, 3);
        EXPECT_EQ(Boxes(d), "1000001");
        EXPECT_FALSE(Active(d, 18));
        EXPECT_TRUE(Active(d, 19));
        EXPECT_EQ(Title(d, EventActionsDialog::kReason),
                  "The server always shuts down on this event.");
        Choose(d, 1);  // 2001: only logged
        EXPECT_EQ(Boxes(d), "1000000");
        for (int32_t id = 8; id <= 19; ++id) {
            EXPECT_FALSE(Active(d, id)) << id;
        }
        Choose(d, 4);  // an event without a rule
        EXPECT_EQ(Title(d, EventActionsDialog::kReason), "");
        EXPECT_EQ(Boxes(d), "1100001");
        Click(d, 1);
    }));
    EXPECT_EQ(Writes(), std::vector<std::string>{"9/0"}) << "the record stays empty";
}

TEST_F(EventActions, ResetThisOneAndAllReadTheDefaultsAndSendOnlyOnOk) {
    answers_ = {0, 1};             // This One, then All
    server_.records.erase(22003);  // its default cannot be read
    server_.records[21234][10040] = "LS";
    EventActionsDialog dialog(&server_);
    EXPECT_FALSE(Run(dialog, [&](WINDOW d) {
        Choose(d, 4);
        Click(d, 20);
        EXPECT_EQ(notes_.back(), EventActionsDialog::kResetQuestion);
        EXPECT_EQ(Boxes(d), "1000001") << "LS: Log Event and Shut Down Server";
        EXPECT_EQ(Writes(), std::vector<std::string>{});
        server_.requests.clear();
        Click(d, 20);
        EXPECT_EQ(server_.EventReads(),
                  (std::vector<std::string>{"8/0|21000~-{10040~-}", "8/0|22001~-{10040~-}",
                                            "8/0|21005~-{10040~-}", "8/0|22003~-{10040~-}",
                                            "8/0|21234~-{10040~-}"}))
            << "one read per event; the shown letters are pending by now";
        Click(d, 1);
    }));
    EXPECT_EQ(Writes(), std::vector<std::string>{
                            "9/0|21234~-{10002~LS}|21000~-{10002~LS}|22001~-{10002~L}|21005~-{"
                            "10002~LU}"});
}

// Esc in the reset question changes nothing: the user's ticks stay and go out on OK.
TEST_F(EventActions, EscapeInTheResetQuestionKeepsTheTicks) {
    answers_ = {xvt_test::kBoxEscape};
    EventActionsDialog dialog(&server_);
    EXPECT_FALSE(Run(dialog, [&](WINDOW d) {
        Click(d, 10);  // Notify Users: LAU
        Click(d, 16);  // Page Users: LAUP
        Click(d, 20);
        EXPECT_EQ(notes_.back(), EventActionsDialog::kResetQuestion);
        EXPECT_EQ(Boxes(d), "1110010");
        Click(d, 1);
    }));
    EXPECT_EQ(Writes(), std::vector<std::string>{"9/0|21000~-{10002~LAUP}"});
}

// A read that leaves the event's letters out gave nothing to show or edit: the boxes are off and
// unticked, the dialog says why, and no write is made from it. The other events stay editable.
TEST_F(EventActions, AnEventWhoseActionsWereNotReadCannotBeChanged) {
    server_.records[21000].erase(10002);
    EventActionsDialog dialog(&server_);
    EXPECT_FALSE(Run(dialog, [&](WINDOW d) {
        const std::string why =
            "The actions of this event could not be read (status 4: not resolved).";
        EXPECT_EQ(Boxes(d), "0000000");
        for (int32_t id = 6; id <= 19; ++id) {
            EXPECT_FALSE(Active(d, id)) << id;
        }
        EXPECT_EQ(Title(d, EventActionsDialog::kReason), why);
        EXPECT_TRUE(xvt_test::TextFits(Ctl(d, EventActionsDialog::kReason)));
        xvt_test::Pump();
        EXPECT_TRUE(xvt_test::SavePng(xvt_test::Capture(d),
                                      testing::TestRoot() + "/event_actions_unread.png"));
        EXPECT_EQ(notes_, std::vector<std::string>{why});
        EXPECT_EQ(dialog.SetAttribute(10106, "Yes"), status::kNotResolved);
        Choose(d, 4);  // Self-Test Failed: read and editable
        EXPECT_EQ(Boxes(d), "1100001");
        Click(d, 14);
        Click(d, 1);
    }));
    EXPECT_EQ(Writes(), std::vector<std::string>{"9/0|21234~-{10002~LASM}"});
}

// The event list and an event's letters are read on the worker while the dialog says so; a new
// selection drops the answer for the one before, whenever it comes: here the second event's
// comes first, the first's after it. The reads were made on the user-interface thread.
TEST_F(EventActions, AnEarlierSelectionsLateAnswerIsDropped) {
    testing::HeldWorker worker;
    EventActionsDialog dialog(&server_);
    EXPECT_FALSE(Run(dialog, [&](WINDOW d) {
        ASSERT_EQ(worker.Queued(), 1u) << "the event list was not read on the worker";
        EXPECT_EQ(xvt_test::ShownTitle(d), "Event Actions - reading...");
        worker.RunOne();
        ASSERT_TRUE(xvt_test::RunUntil(
            [&] {
                return xvt_test::ShownEntries(Ctl(d, EventActionsDialog::kEventList)).size() == 5;
            },
            60));
        ASSERT_EQ(worker.Queued(), 1u);  // the first event's letters
        // The list answers while the rest waits.
        EXPECT_EQ(Inactive(d, {4, 6, 8, 20, 1, 2}), (Ids{6, 8, 20, 1}));
        Choose(d, 2);  // the second Mains Failed (1005): L
        ASSERT_EQ(worker.Queued(), 2u);
        worker.Run(1);
        ASSERT_TRUE(
            xvt_test::RunUntil([&] { return xvt_test::ShownTitle(d) == "Event Actions"; }, 60));
        EXPECT_EQ(Boxes(d), "1000000");
        worker.Run(0);  // Mains Failed's LA, late
        xvt_test::Pump();
        EXPECT_EQ(xvt_test::ShownTitle(d), "Event Actions");
        EXPECT_EQ(Boxes(d), "1000000");
        EXPECT_EQ(Inactive(d, {4, 6, 8, 20, 1, 2}), Ids{});
        Click(d, 2);
    }));
    EXPECT_EQ(Writes(), std::vector<std::string>{});
}

TEST_F(EventActions, CancelSendsNothing) {
    EventActionsDialog dialog(&server_);
    EXPECT_FALSE(Run(dialog, [&](WINDOW d) {
        Click(d, 16);
        Choose(d, 4);
        Click(d, 6);
        Click(d, 2);
    }));
    EXPECT_EQ(Writes(), std::vector<std::string>{});
}

TEST_F(EventActions, ARefusedWriteIsReportedAndTheDialogStaysOpen) {
    server_.FailNext(Kind::kSetGroup, 34);
    EventActionsDialog dialog(&server_);
    EXPECT_FALSE(Run(dialog, [&](WINDOW d) {
        Click(d, 16);
        Click(d, 1);
        EXPECT_TRUE(xvt_vobj_is_valid(d));
        Click(d, 1);
    }));
    const std::string failure = "The event actions were not saved (status 34: link busy).";
    EXPECT_EQ(notes_, std::vector<std::string>{failure});
    EXPECT_EQ(logger_.Take(), std::vector<std::string>{failure});
    EXPECT_EQ(Writes().size(), 2u);
    EXPECT_EQ(Writes()[0], Writes()[1]);
}

TEST_F(EventActions, WithoutEventsNothingCanBeChanged) {
    server_.values[10001] = "";
    EventActionsDialog dialog(&server_);
    EXPECT_FALSE(Run(dialog, [&](WINDOW d) {
        for (int32_t id = 6; id <= 20; ++id) {
            EXPECT_FALSE(Active(d, id)) << id;
        }
        EXPECT_EQ(dialog.SetAttribute(10013, "text"), status::kNotResolved);
        Click(d, 1);
    }));
    EXPECT_EQ(Writes(), std::vector<std::string>{"9/0"});
}

// An options dialog edits the event's record: its OK adds the event's sub-value, a second OK
// replaces it, and what it shows next time is the pending value.
TEST_F(EventActions, OptionsDialogsWriteIntoTheRecord) {
    std::vector<std::string> shown;
    xvt_test::OnDialogOpen(24, [&](WINDOW o) {
        char buffer[64] = {0};
        shown.push_back(xvt_vobj_get_title(xvt_win_get_ctl(o, 4), buffer, sizeof buffer));
        xvt_vobj_set_title(xvt_win_get_ctl(o, 4), shown.size() == 1 ? "300" : "30");
        EVENT ev{};
        ev.type = E_CONTROL;
        ev.v.ctl.id = 4;
        ev.v.ctl.ci.type = WC_EDIT;
        ev.v.ctl.ci.win = xvt_win_get_ctl(o, 4);
        xvt_win_dispatch_event(o, &ev);
        EXPECT_TRUE(xvt_test::ClickControl(xvt_win_get_ctl(o, 1)));
    });
    EventActionsDialog dialog(&server_);
    EXPECT_FALSE(Run(dialog, [&](WINDOW d) {
        Choose(d, 4);
        Click(d, 19);
        Click(d, 19);
        Click(d, 1);
    }));
    EXPECT_EQ(shown, (std::vector<std::string>{"120", "300"}));
    EXPECT_EQ(Writes(), std::vector<std::string>{"9/0|21234~-{10017~30}"});
}

// "Edit Users..." in an options dialog writes 10201 to Event Actions, which opens Event Users.
TEST_F(EventActions, EditUsersInAnOptionsDialogOpensEventUsers) {
    server_.records[21000][10004] = "ann,bob";
    int32_t opened = 0;
    xvt_test::OnDialogOpen(29, [](WINDOW o) {
        EXPECT_TRUE(xvt_test::ClickControl(xvt_win_get_ctl(o, 13)));
        EXPECT_TRUE(xvt_test::ClickControl(xvt_win_get_ctl(o, 2)));
    });
    EventActionsDialog dialog(&server_);
    dialog.SetEditUsers([&opened] { ++opened; });
    EXPECT_FALSE(Run(dialog, [&](WINDOW d) {
        Click(d, 9);
        Click(d, 1);
    }));
    xvt_test::OnDialogOpen(29, {});
    EXPECT_EQ(opened, 1);
    EXPECT_EQ(Writes(), std::vector<std::string>{"9/0"}) << "10201 is no attribute";
}

TEST_F(EventActions, EditUsersRunsTheHookOnly) {
    int32_t opened = 0;
    EventActionsDialog dialog(&server_);
    dialog.SetEditUsers([&opened] { ++opened; });
    EXPECT_EQ(dialog.SetAttribute(EventActionsDialog::kEditUsers, "Hit"), 0);
    EXPECT_EQ(opened, 1);
    EXPECT_EQ(dialog.Record().ItemCount(), 0);
}

}  // namespace
}  // namespace kestrel
