// The Event Users and Pager Services dialogs: their display-free rules from tables, their binding
// tables against their templates, and each dialog on the display against a fake owner that keeps
// users and services as records: what one OK writes (as the owner receives it), the add, rename
// and delete rules, what is read under which name, what is announced, and the layout.

#include "console/dialogs/event_users_dialog.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "console/dialogs/pager_services_dialog.h"
#include "console/resources/dialogs.h"
#include "foundation/attribute_update.h"
#include "foundation/message.h"
#include "tests/comm/capture_logger.h"
#include "tests/console/dialog_driver.h"
#include "tests/console/dialog_tables.h"
#include "tests/support/fake_owner.h"
#include "tests/support/held_worker.h"
#include "tests/support/template_layout.h"
#include "ui/bound_text.h"
#include "xvt/testing.h"

namespace kestrel {
namespace {

using testing::FakeOwner;
using Kind = FakeOwner::Call::Kind;
using Ids = std::vector<int32_t>;
using Texts = std::vector<std::string>;
using namespace testing::controls;

// --- display-free rules ------------------------------------------------------------------------

TEST(EntryRules, NameButtonsFollowTheTypedName) {
    // "typed" is the text in the name field, "selected" tells whether a list entry is chosen, and
    // "name" is that entry.
    struct Case {
        const char* typed;
        bool selected;
        const char* name;
        // In the order Add, Rename, Delete: the dialog tests below press them as 6, 7 and 8 in
        // Event Users and as 5, 6 and 7 in Pager Services.
        NameButtons buttons;
    };
    // An empty field switches the three off even with an entry selected. Text equal to the
    // selected name leaves only Delete, and different text offers both Add and Rename: "robert"
    // over bob could be a new entry or a new name for bob.
    const Case cases[] = {
        {"", false, "", {false, false, false}},       {"", true, "bob", {false, false, false}},
        {"carol", false, "", {true, false, false}},   {"bob", true, "bob", {false, false, true}},
        {"Bob", true, "bob", {true, true, false}},  // a change of case is offered, then refused
        {"robert", true, "bob", {true, true, false}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.typed) + " / " + c.name);
        EXPECT_EQ(NameButtonsFor(c.typed, c.selected, c.name), c.buttons);
    }
}

TEST(EntryRules, FreeTextRefusalNamesTheFieldAndTheCharacter) {
    // An empty note means that this function has nothing to say about the text, not that the field
    // takes it: "a=b" gets no note here, yet the e-mail field refuses it.
    const std::pair<const char*, const char*> cases[] = {
        {"ws01", ""},
        {"a=b", ""},  // refused by the field's own rule, with a beep only
        {"a|b", "The e-mail address cannot hold \"|\"."},
        {"a~b", "The e-mail address cannot hold \"~\"."},
        {"a\tb", "The e-mail address cannot hold a tab."},
        {"a\nb", "The e-mail address cannot hold a line break."},
        {"a\rb", "The e-mail address cannot hold a line break."},
        {"a\x01"
         "b",
         "The e-mail address cannot hold a control character."},
    };
    for (const auto& [text, note] : cases) {
        EXPECT_EQ(FreeTextRefusal("The e-mail address", text), note) << text;
    }
    // Every list that keeps these out of a field holds them all.
    for (const char* list : {kEntryNameForbidden, kAddressForbidden}) {
        // The loop ends at the list's terminating null, so each forbidden character is looked up
        // by itself and a miss prints its number, since some of them cannot be shown.
        for (const char* c = kFreeTextForbidden; *c; ++c) {
            EXPECT_NE(std::string_view(list).find(*c), std::string_view::npos) << int(*c);
        }
    }
    // A comma has to stay out of names because the lists join them with commas: a user called
    // "a,b" would come back from 10003 as two users.
    EXPECT_FALSE(CharactersAllowed("a,b", nullptr, kEntryNameForbidden));
    EXPECT_FALSE(CharactersAllowed("a[b]", nullptr, kEntryNameForbidden));
    EXPECT_TRUE(CharactersAllowed("Bob Smith", nullptr, kEntryNameForbidden));
}

TEST(EntryTables, EveryRowNamesATemplateControlOfItsKind) {
    EXPECT_EQ(testing::TableProblems(EventUsersDialog::Table(), EventUsersDialogTemplate()),
              Texts{});
    EXPECT_EQ(testing::TableProblems(PagerServicesDialog::Table(), PagerServicesDialogTemplate()),
              Texts{});
    // The access code is a secret: its field shows it masked.
    for (const xvt_res::DialogItem& item : EventUsersDialogTemplate().items) {
        // This compares in both directions: item 16 must carry the password flag, and an item that
        // carries it without being 16 fails too.
        EXPECT_EQ((item.flags & CTL_FLAG_PASSWORD) != 0, item.id == 16) << item.id;
    }
}

// --- on the display ----------------------------------------------------------------------------

// The console as far as these dialogs need it: the users and services kept as records, read by
// name (ignoring case) through group reads, and what is announced through it.
class RecordOwner : public FakeOwner {
  public:
    using Record = std::map<int32_t, std::string>;
    // Keyed by the name as the server spells it; the inner map goes from attribute code to text. A
    // test that changes the users has to keep this in step with the list in values[10003], which
    // is kept apart from it.
    std::map<std::string, Record> users;
    std::map<std::string, Record> services;
    std::vector<std::string> announced;

    // The base class goes first, so the request is recorded and a failure it reports is passed on
    // before anything is filled in. After that the first sub-value of an item names the record,
    // and the ones behind it are the fields to answer.
    Status GetGroup(Message& message) override {
        Status result = FakeOwner::GetGroup(message);
        if (result != 0) {
            return result;
        }
        for (MessageItem* item : Elements<MessageItem>(message.Items())) {
            // 6101 is the item code for a user; whatever else arrives is looked up among the
            // services, which these dialogs ask for as 10032.
            auto& records = item->Code() == 6101 ? users : services;
            auto* first = static_cast<AttributeValue*>(
                item->SubValues().Head() ? item->SubValues().Head()->Element() : nullptr);
            // An item without a name cannot be looked up, so its status and sub-values stay as
            // they came.
            if (!first || !first->Text()) {
                continue;
            }
            // Set before the lookup, so a name without a record still counts as a successful read
            // whose fields are empty. A test that expects real values therefore also proves that
            // the right name was asked for.
            item->SetStatus(0);
            const Record* record = nullptr;
            for (const auto& [name, fields] : records) {
                // The search does not stop at a match, so the last one wins. With both "Bob" and
                // "bob" in the map, a read for either gives the record of "bob", which sorts after
                // "Bob".
                if (SameText(name, first->Text())) {
                    record = &fields;
                }
            }
            // Starts at the second sub-value: the first is the key, and writing over it would lose
            // the name that was asked for.
            for (ObjectListNode* s = first ? item->SubValues().Head()->Next() : nullptr; s;
                 s = s->Next()) {
                auto* sub = s->ElementAs<AttributeValue>();
                // Without a record this is an empty iterator that must not be compared; the next
                // statement tests the record first for that reason.
                auto it = record ? record->find(sub->Code()) : Record::const_iterator();
                // Never a null text: always 0.
                (void)sub->SetText(record && it != record->end() ? it->second.c_str() : "");
            }
        }
        return Status::kOk;
    }
    // Kept as "code=value", with a null value shown as nothing after the "=", and then handed on
    // to the base class so that its own handling still takes place.
    int32_t Notify(AttributeUpdate* update) override {
        announced.push_back(std::to_string(update->Code()) + "=" +
                            (update->GetValue() ? update->GetValue() : ""));
        return FakeOwner::Notify(update);
    }
};

// Shared by the tests of both dialogs: 26 is Event Users and 27 is Pager Services, which the first
// can open on top of itself.
class EventUserDialogs : public testing::ConsoleDialogTest {
  protected:
    EventUserDialogs() : ConsoleDialogTest({26, 27}) {}

    void SetUp() override {
        ConsoleDialogTest::SetUp();
        owner_.values = {{10003, "alice,bob"}, {6010, "Metro,Other"}};
        // alice has paging off and no number or code, bob has paging on and e-mail off, so between
        // them the dependent fields are seen in both states. The codes map to controls: 6002 is
        // box 9, 6003 field 11, 6004 box 12, 6005 field 14, 6006 field 16, 6007 list 18, 6008 box
        // 20 and 6009 field 22.
        owner_.users = {
            {"alice",
             {{6002, "Yes"},
              {6003, "WS01"},
              {6004, "No"},
              {6007, "Metro"},
              {6008, "Yes"},
              {6009, "alice"}}},
            {"bob",
             {{6002, "Yes"},
              {6003, "WS02"},
              {6004, "Yes"},
              {6005, "555-0100"},
              {6006, "1234#"},
              {6007, "Other"},
              {6008, "No"},
              {6009, "bob"}}},
        };
        // For services 10033, 10034 and 10035 fill the fields 8, 9 and 10 of Pager Services.
        owner_.services = {{"Metro", {{10033, "5"}, {10034, "2"}, {10035, "#"}}},
                           {"Other", {{10033, "10"}, {10034, "3"}, {10035, "*"}}}};
    }
    // Runs the dialog as Run does; `work` ends with OK or Cancel, which must close it.
    template <class D>
    void RunToClose(D& dialog, const std::function<void(WINDOW)>& work) {
        // Run returns true when the dialog is still open after the work is done.
        EXPECT_FALSE(Run(dialog, work)) << "the dialog stayed open";
    }
    // Types a name and presses the button.
    static void NameAnd(WINDOW d, const std::string& name, int32_t button, int32_t field = 5) {
        // The text has to come before the click, because the typed name decides which buttons are
        // enabled. The default field 5 is the name in Event Users; Pager Services has its name in
        // 4.
        Edit(d, field, name);
        Click(d, button);
    }
    // The requests of one kind, oldest first. In these texts 8 is a group read and 9 a group
    // write, and the braces after an item hold its sub-values as code~value.
    Texts Sent(Kind kind) const {
        Texts out;
        for (const FakeOwner::Request& r : owner_.RequestsOf(kind)) {
            out.push_back(r.text);
        }
        return out;
    }

    // A dialog takes its registration back in its destructor if it was not closed, so the owner
    // must outlive it: it is a member here, while the dialogs are locals of the tests.
    RecordOwner owner_;
    testing::CaptureLogger logger_;
};

TEST_F(EventUserDialogs, OpensOnTheFirstUserAndOkWithoutChangeWritesTheList) {
    EventUsersDialog dialog(&owner_);
    bool leftOpen = Run(dialog, [&](WINDOW d) {
        EXPECT_EQ(xvt_test::ShownTitle(d), "Event Users");
        EXPECT_EQ(Entries(d, 4), (Texts{"alice", "bob"}));
        EXPECT_EQ(Selection(d, 4), std::vector<int32_t>{0});
        EXPECT_EQ(Title(Ctl(d, 5)), "alice");
        EXPECT_EQ(Title(Ctl(d, 11)), "WS01");
        EXPECT_TRUE(xvt_ctl_is_checked(Ctl(d, 9)));
        EXPECT_FALSE(xvt_ctl_is_checked(Ctl(d, 12)));
        EXPECT_EQ(Entries(d, 18), (Texts{"Metro", "Other"}));
        EXPECT_EQ(Title(Ctl(d, 18)), "Metro");
        // Paging is off: its fields and labels are; the name is alice's own: only Delete.
        EXPECT_EQ(Inactive(d, {6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21, 22}),
                  (Ids{6, 7, 13, 14, 15, 16, 17, 18}));
        // While it is open the dialog observes the service list, 6010, so that a change made
        // elsewhere can refill list 18.
        EXPECT_EQ(owner_.Observers(6010), 1);
        testing::ExpectTemplateLaidOut(d);
        Save(d, "event_users_dialog.png");

        Choose(d, 4, 1);
        EXPECT_EQ(Title(Ctl(d, 14)), "555-0100");
        EXPECT_EQ(Title(Ctl(d, 16)), "1234#");
        EXPECT_EQ(Title(Ctl(d, 18)), "Other");
        // bob has paging on, so 14, 16 and 18 can be edited, but his 6008 is "No" and that
        // switches off the e-mail address in 22.
        EXPECT_EQ(Inactive(d, {11, 14, 16, 18, 22}), (Ids{22}));
        Save(d, "event_users_dialog_bob.png");
        Click(d, 1);
    });
    EXPECT_FALSE(leftOpen);
    // No 6101 item is sent since no setting was touched, but the list of names goes out with every
    // OK.
    EXPECT_EQ(Sent(Kind::kSetGroup), Texts{"9/0|10003~alice,bob"});
    // Each value is read on its own, under the user's name.
    Texts reads = Sent(Kind::kGetGroup);
    ASSERT_FALSE(reads.empty());
    EXPECT_EQ(reads.front(), "8/0|6101~-{6001~alice,6002~}");
    EXPECT_EQ(owner_.announced, Texts{});
    EXPECT_EQ(owner_.Observers(6010), 0);
    EXPECT_EQ(notes_, Texts{});
}

// A user's settings are read on the worker while the dialog says so, and a new selection drops
// the answer for the one before, whenever it comes: here bob's answer comes first, alice's
// after it. The reads were made on the user-interface thread.
TEST_F(EventUserDialogs, AnEarlierSelectionsLateAnswerIsDropped) {
    // It must exist before the dialog runs, so that even the first read is held until the test
    // lets it go.
    testing::HeldWorker worker;
    EventUsersDialog dialog(&owner_);
    RunToClose(dialog, [&](WINDOW d) {
        auto shows = [&](const std::string& title) {
            return xvt_test::RunUntil([&] { return xvt_test::ShownTitle(d) == title; }, 60);
        };
        ASSERT_EQ(worker.Queued(), 1u);  // the lists
        // Filling the list selects alice, and that selection queues the read of her settings.
        worker.RunOne();
        ASSERT_TRUE(xvt_test::RunUntil([&] { return Entries(d, 4).size() == 2; }, 60));
        ASSERT_EQ(worker.Queued(), 1u) << "alice's settings were not read on the worker";
        EXPECT_EQ(xvt_test::ShownTitle(d), "Event Users - reading...");
        // The list answers while the rest waits.
        EXPECT_EQ(Inactive(d, {4, 5, 6, 8, 9, 11, 20, 1, 2}), (Ids{5, 6, 8, 9, 11, 20, 1}));
        Choose(d, 4, 1);
        // The queue now holds alice's read at index 0 and bob's at index 1. Running 1 first leaves
        // alice's behind, still at index 0.
        ASSERT_EQ(worker.Queued(), 2u);
        worker.Run(1);  // bob's
        ASSERT_TRUE(shows("Event Users"));
        EXPECT_EQ(Title(Ctl(d, 11)), "WS02");
        worker.Run(0);  // alice's, late
        // The late answer gets its chance to arrive here. Without this the checks below could pass
        // simply because it had not been delivered yet.
        xvt_test::Pump();
        EXPECT_EQ(xvt_test::ShownTitle(d), "Event Users");
        EXPECT_EQ(Title(Ctl(d, 11)), "WS02");
        EXPECT_EQ(Title(Ctl(d, 14)), "555-0100");
        EXPECT_EQ(Inactive(d, {9, 11, 12, 14, 1}), Ids{});
        Click(d, 2);
    });
    EXPECT_EQ(Sent(Kind::kSetGroup), Texts{});
}

TEST_F(EventUserDialogs, AddAndRenameRefuseANameListedInAnyCase) {
    owner_.values[10003] = "alice,Bob";
    // The record is repeated under the listed spelling; the lookup ignores case, so it finds one
    // either way.
    owner_.users["Bob"] = owner_.users["bob"];
    EventUsersDialog dialog(&owner_);
    RunToClose(dialog, [&](WINDOW d) {
        NameAnd(d, "bob", 6);
        EXPECT_EQ(Entries(d, 4), (Texts{"alice", "Bob"}));
        Choose(d, 4, 1);
        // Even the selected entry counts as taken: changing only the case of Bob's name is refused
        // just like a clash with another user.
        NameAnd(d, "bob", 7);
        EXPECT_EQ(Entries(d, 4), (Texts{"alice", "Bob"}));
        NameAnd(d, "ALICE", 7);
        Click(d, 1);
    });
    EXPECT_EQ(notes_, (Texts{"Error: User bob Already Exists", "Error: User bob Already Exists",
                             "Error: User ALICE Already Exists"}));
    // The three refusals leave no item behind, so the list goes out as it was read.
    EXPECT_EQ(Sent(Kind::kSetGroup), Texts{"9/0|10003~alice,Bob"});
}

TEST_F(EventUserDialogs, TwoRenamesLeaveOneItemThatKeepsTheServersName) {
    EventUsersDialog dialog(&owner_);
    RunToClose(dialog, [&](WINDOW d) {
        Choose(d, 4, 1);
        NameAnd(d, "robert", 7);
        NameAnd(d, "rob", 7);
        EXPECT_EQ(Entries(d, 4), (Texts{"alice", "rob"}));
        EXPECT_EQ(Selection(d, 4), std::vector<int32_t>{1});
        // Shown again, rob's values are asked for under the name the server knows.
        owner_.requests.clear();
        Choose(d, 4, 0);
        Choose(d, 4, 1);
        // Asked for under "rob", the fake owner would find no record and answer with an empty
        // text, so "WS02" already shows that bob's record was read.
        EXPECT_EQ(Title(Ctl(d, 11)), "WS02");
        for (const std::string& read : Sent(Kind::kGetGroup)) {
            // Choosing alice caused reads of her own, which are skipped; the other user reads must
            // carry bob as their first sub-value.
            if (read.find("6101") != std::string::npos && read.find("alice") == std::string::npos) {
                EXPECT_NE(read.find("{6001~bob,"), std::string::npos) << read;
            }
        }
        Click(d, 1);
    });
    // 6001 holds the newest name and 6011 the one the server has on record. The name in between,
    // "robert", is not sent, as the server never heard of it.
    EXPECT_EQ(Sent(Kind::kSetGroup), Texts{"9/0|6101~-{6001~rob,6011~bob}|10003~alice,rob"});
    // A rename touches the name in whatever list may hold it, so the three are announced without
    // regard to bob's own settings: 10024 is among them although his 6008 is "No".
    EXPECT_EQ(owner_.announced, (Texts{"10004=Yes", "10020=Yes", "10024=Yes"}));
}

TEST_F(EventUserDialogs, ANewUserGetsTheDefaultsAndOnlyTheyAreWritten) {
    EventUsersDialog dialog(&owner_);
    const std::string computer = ThisComputerName();
    // With an empty name the address check below would also pass for a default that was never
    // filled in.
    ASSERT_FALSE(computer.empty());
    RunToClose(dialog, [&](WINDOW d) {
        NameAnd(d, "carol", 6);
        EXPECT_EQ(Entries(d, 4), (Texts{"alice", "bob", "carol"}));
        EXPECT_EQ(Selection(d, 4), std::vector<int32_t>{2});
        EXPECT_EQ(Title(Ctl(d, 11)), computer);
        EXPECT_EQ(Title(Ctl(d, 22)), "carol");
        EXPECT_EQ(Title(Ctl(d, 14)), "");
        // The new user starts on Metro, the first entry of the service list.
        EXPECT_EQ(Title(Ctl(d, 18)), "Metro");
        // These three boxes are off without being written: the item below has no 6002, 6004 or
        // 6008. Compare the user who is deleted and added again, where the "No" values have to be
        // sent.
        for (int32_t box : {9, 12, 20}) {
            EXPECT_FALSE(xvt_ctl_is_checked(Ctl(d, box))) << box;
        }
        EXPECT_EQ(xvt_test::Focused(), Ctl(d, 5));
        Click(d, 1);
    });
    EXPECT_EQ(Sent(Kind::kSetGroup), Texts{"9/0|6101~-{6001~carol,6003~" + computer +
                                           ",6007~Metro,6009~carol}|10003~alice,bob,carol"});
    // With the three boxes off, carol's arrival is not announced even though the list of users has
    // grown.
    EXPECT_EQ(owner_.announced, Texts{});
}

TEST_F(EventUserDialogs, DeleteSelectsTheNeighbourAndDropsTheUsersPendingValues) {
    owner_.values[10003] = "alice,bob,carol";
    // A third user makes it possible to delete the first entry and then the last one, which choose
    // their neighbour differently.
    owner_.users["carol"] = {{6003, "WS03"}};
    EventUsersDialog dialog(&owner_);
    RunToClose(dialog, [&](WINDOW d) {
        Edit(d, 22, "alice@example");  // pending for alice, who goes
        Click(d, 8);
        EXPECT_EQ(Entries(d, 4), (Texts{"bob", "carol"}));
        // The entry that moved up into the gap is selected, so the index stays 0 and now means
        // bob.
        EXPECT_EQ(Selection(d, 4), std::vector<int32_t>{0});
        EXPECT_EQ(Title(Ctl(d, 5)), "bob");
        Choose(d, 4, 1);
        Click(d, 8);
        EXPECT_EQ(Entries(d, 4), (Texts{"bob"}));
        // carol was the last entry and nothing follows her, so the selection moves back by one,
        // from 1 to 0.
        EXPECT_EQ(Selection(d, 4), std::vector<int32_t>{0});
        EXPECT_EQ(Title(Ctl(d, 11)), "WS02");
        Click(d, 1);
    });
    // Leaving the names out of 10003 is what deletes them. An item for alice with the pending 6009
    // would write settings for a user who is gone.
    EXPECT_EQ(Sent(Kind::kSetGroup), Texts{"9/0|10003~bob"});
    // Two deletions still give one announcement per code, because they are made once after the
    // write.
    EXPECT_EQ(owner_.announced, (Texts{"10004=Yes", "10020=Yes", "10024=Yes"}));
}

TEST_F(EventUserDialogs, AUserDeletedAndAddedAgainKeepsNoneOfTheOldSettings) {
    EventUsersDialog dialog(&owner_);
    const std::string computer = ThisComputerName();
    RunToClose(dialog, [&](WINDOW d) {
        Choose(d, 4, 1);
        // The rename hides the server's name for a while: the list says rob, but the record there
        // is still bob's when the entry is deleted.
        NameAnd(d, "rob", 7);
        Click(d, 8);
        NameAnd(d, "BOB", 6);  // the name the server still knows, with paging and a code
        // A read under "BOB" would find bob's record, since case is ignored, and bring back paging
        // and the code "1234#". The values shown must come from the defaults instead.
        EXPECT_FALSE(xvt_ctl_is_checked(Ctl(d, 12)));
        EXPECT_EQ(Title(Ctl(d, 16)), "");
        // Unlike a wholly new user, BOB is also sent 6002, 6004 and 6008 as "No" and 6005 and 6006
        // as empty, because the server would otherwise keep what bob had.
        Click(d, 1);
    });
    // What the dialog shows is what the server is told.
    EXPECT_EQ(Sent(Kind::kSetGroup),
              Texts{"9/0|6101~-{6001~BOB,6003~" + computer +
                    ",6007~Metro,6009~BOB,6002~No,6004~No,6005~,6006~,6008~No}|10003~alice,BOB"});
}

TEST_F(EventUserDialogs, KeystrokesReplaceThePendingValueAndSeparatorsAreRefused) {
    EventUsersDialog dialog(&owner_);
    RunToClose(dialog, [&](WINDOW d) {
        // Beeps are compared with the count at this point, so earlier ones do not matter.
        int32_t beeps = xvt_test::BeepCount();
        Edit(d, 22, "a");
        Edit(d, 22, "al");
        Edit(d, 22, "al=");  // the field's own rule: a beep
        // A refused edit puts back the last accepted text, which also stays the pending value.
        EXPECT_EQ(Title(Ctl(d, 22)), "al");
        EXPECT_EQ(xvt_test::BeepCount(), beeps + 1);
        EXPECT_EQ(notes_, Texts{});
        Edit(d, 22, "al|x");  // a separator: a beep and a note naming the field
        EXPECT_EQ(Title(Ctl(d, 22)), "al");
        Edit(d, 11, "WS\t9");
        Edit(d, 5, "ali~ce");
        Click(d, 1);
    });
    EXPECT_EQ(notes_, (Texts{"The e-mail address cannot hold \"|\".",
                             "The notification address cannot hold a tab.",
                             "The user name cannot hold \"~\"."}));
    // Three accepted or refused edits of one field end in a single 6009 holding "al". The refused
    // address and user name leave no trace in the item.
    EXPECT_EQ(Sent(Kind::kSetGroup), Texts{"9/0|6101~-{6001~alice,6009~al}|10003~alice,bob"});
}

TEST_F(EventUserDialogs, AnnouncementsFollowWhatWasToggledAndOnlyAfterTheWrite) {
    // Only the next group write fails, with status 34, so the second OK goes through.
    owner_.FailNext(Kind::kSetGroup, 34);
    EventUsersDialog dialog(&owner_);
    bool leftOpen = Run(dialog, [&](WINDOW d) {
        Click(d, 12);
        EXPECT_TRUE(xvt_ctl_is_checked(Ctl(d, 12)));
        EXPECT_EQ(Inactive(d, {14, 16, 18}), Ids{});
        Click(d, 1);
        // Refused: reported, still open, nothing announced.
        EXPECT_TRUE(xvt_vobj_is_valid(d));
        // Announcing before the server accepted the write would tell other parts of the console
        // about a change that did not happen.
        EXPECT_EQ(owner_.announced, Texts{});
        Click(d, 1);
    });
    EXPECT_FALSE(leftOpen);
    ASSERT_EQ(notes_.size(), 1u);
    EXPECT_NE(notes_[0].find("status 34"), std::string::npos) << notes_[0];
    // The second OK sends the same record: the list is not added twice.
    const std::string record = "9/0|6101~-{6001~alice,6004~Yes}|10003~alice,bob";
    EXPECT_EQ(Sent(Kind::kSetGroup), (Texts{record, record}));
    // Only paging was toggled, so only 10020 is announced; 10004 and 10024 stay quiet.
    EXPECT_EQ(owner_.announced, Texts{"10020=Yes"});
}

TEST_F(EventUserDialogs, AnEmptyListLeavesOnlyTheNameAndAdd) {
    // "No" stands for a list without entries; it must not turn up as a user of that name. A list
    // that cannot be read is another case, tested next.
    owner_.values[10003] = "No";
    EventUsersDialog dialog(&owner_);
    RunToClose(dialog, [&](WINDOW d) {
        EXPECT_EQ(Entries(d, 4), Texts{});
        EXPECT_EQ(xvt_test::Focused(), Ctl(d, 5));
        // 5 and 19 are left out on purpose: a name can still be typed, and the services can be
        // edited without a user.
        const Ids fields{6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 20, 21, 22};
        EXPECT_EQ(Inactive(d, fields), fields);
        EXPECT_TRUE(Active(d, 5));
        EXPECT_TRUE(Active(d, 19));
        Edit(d, 5, "dave");
        EXPECT_EQ(Inactive(d, {6, 7, 8}), (Ids{7, 8}));
        Click(d, 2);
    });
    EXPECT_EQ(Sent(Kind::kSetGroup), Texts{});
    // Nothing was read for a user that is not there.
    EXPECT_EQ(Sent(Kind::kGetGroup), Texts{});
}

TEST_F(EventUserDialogs, AFailedListReadIsReportedAndNothingCanBeSaved) {
    // With the value gone the read itself fails, which must not be taken for an empty list: an OK
    // from that state could write a list that drops the users.
    owner_.values.erase(10003);
    EventUsersDialog dialog(&owner_);
    // Nothing can close it but Cancel: it is still open when the work is done.
    EXPECT_TRUE(Run(dialog, [&](WINDOW d) {
        EXPECT_FALSE(Active(d, 1));
        EXPECT_TRUE(Active(d, 2));
    }));
    ASSERT_EQ(notes_.size(), 1u);
    EXPECT_NE(notes_[0].find("event users could not be read"), std::string::npos) << notes_[0];
    EXPECT_EQ(Sent(Kind::kSetGroup), Texts{});
}

TEST_F(EventUserDialogs, ServiceListRefillKeepsTheSelectedService) {
    EventUsersDialog dialog(&owner_);
    RunToClose(dialog, [&](WINDOW d) {
        Choose(d, 4, 1);  // bob, on Other
        owner_.Push(6010, "Metro,Other,Third");
        EXPECT_EQ(Entries(d, 18), (Texts{"Metro", "Other", "Third"}));
        EXPECT_EQ(Title(Ctl(d, 18)), "Other");
        // The lower-case "no" empties the list as well. bob's service is then no longer offered,
        // but the refill must not count as an edit of 6007.
        owner_.Push(6010, "no");
        EXPECT_EQ(Entries(d, 18), Texts{});
        Click(d, 1);
    });
    // Nothing was chosen in bob's place.
    EXPECT_EQ(Sent(Kind::kSetGroup), Texts{"9/0|10003~alice,bob"});
}

TEST_F(EventUserDialogs, SavedServicesReachTheUsersDialogUnderneath) {
    EventUsersDialog users(&owner_);
    bool servicesOpened = false;
    RunToClose(users, [&](WINDOW d) {
        Choose(d, 4, 1);
        xvt_test::OnDialogOpen(27, [&](WINDOW s) {
            servicesOpened = true;
            EXPECT_EQ(Entries(s, 3), (Texts{"Metro", "Other"}));
            // In Pager Services the name field is 4 and Add is 5.
            NameAnd(s, "Third", 5, 4);
            Click(s, 1);
        });
        Click(d, 19);
        // The handler holds references to locals of this test, so it is removed before they go out
        // of scope.
        xvt_test::OnDialogOpen(27, {});
        EXPECT_EQ(Entries(d, 18), (Texts{"Metro", "Other", "Third"}));
        EXPECT_EQ(Title(Ctl(d, 18)), "Other");
        Click(d, 2);
    });
    EXPECT_TRUE(servicesOpened);
    // Cancel in Event Users takes nothing back here: Pager Services made its own write with its
    // own OK. The new service carries just its name, as no other field was filled in.
    EXPECT_EQ(Sent(Kind::kSetGroup), Texts{"9/0|10032~-{10030~Third}|6010~Metro,Other,Third"});
    EXPECT_EQ(owner_.announced, Texts{"6010=Metro,Other,Third"});
}

TEST_F(EventUserDialogs, EveryWayOutUnregisters) {
    for (int32_t way : {1, 2, 0}) {
        SCOPED_TRACE(way);
        EventUsersDialog dialog(&owner_);
        bool leftOpen = Run(dialog, [&](WINDOW d) {
            EXPECT_EQ(owner_.Observers(6010), 1);
            if (way == 0) {
                return;  // destroyed without a close: the destructor is left
            }
            Click(d, way);
            // Closing already unregisters, before the destructor runs.
            EXPECT_EQ(owner_.Observers(6010), 0);
        });
        EXPECT_EQ(leftOpen, way == 0);
        if (way == 0) {
            // The dialog object still exists at this point; its destructor at the end of this pass
            // is what ends the registration.
            EXPECT_EQ(owner_.Observers(6010), 1);
        }
    }
    EXPECT_EQ(owner_.Observers(6010), 0);
    // One call for each of the three ways: after a close the destructor does not unregister a
    // second time.
    EXPECT_EQ(owner_.CallsOf(Kind::kUnregister).size(), 3u);
}

// --- Pager Services ----------------------------------------------------------------------------

TEST_F(EventUserDialogs, PagerServicesShowsEditsAndWritesItsRecord) {
    PagerServicesDialog dialog(&owner_);
    RunToClose(dialog, [&](WINDOW d) {
        EXPECT_EQ(xvt_test::ShownTitle(d), "Pager Services");
        EXPECT_EQ(Entries(d, 3), (Texts{"Metro", "Other"}));
        EXPECT_EQ(Title(Ctl(d, 4)), "Metro");
        EXPECT_EQ(Title(Ctl(d, 8)), "5");
        EXPECT_EQ(Title(Ctl(d, 10)), "#");
        // The name field shows the selected service's own name, so Add and Rename are off and
        // Delete is on.
        EXPECT_EQ(Inactive(d, {5, 6, 7, 8, 9, 10}), (Ids{5, 6}));
        testing::ExpectTemplateLaidOut(d);
        Save(d, "pager_services_dialog.png");
        Edit(d, 8, "7");
        Edit(d, 10, "#1x");  // only digits, "*" and "#"
        // The whole new text is refused for its one bad character; the "1" that would have been
        // allowed is not kept either.
        EXPECT_EQ(Title(Ctl(d, 10)), "#");
        Choose(d, 3, 1);
        // The refused rename leaves Other selected, so the next one still starts from it and 10031
        // names Other as the server's entry.
        NameAnd(d, "Metro", 6, 4);  // Other to Metro: taken
        NameAnd(d, "Paging Co", 6, 4);
        EXPECT_EQ(Entries(d, 3), (Texts{"Metro", "Paging Co"}));
        Click(d, 1);
    });
    EXPECT_EQ(notes_, Texts{"Error: Service Metro Already Exists"});
    // Only what changed is sent: Metro has its new 10033, and the renamed service has its two
    // names but none of its untouched fields. The list of names comes last.
    EXPECT_EQ(Sent(Kind::kSetGroup),
              Texts{"9/0|10032~-{10030~Metro,10033~7}|10032~-{10030~Paging Co,10031~Other}"
                    "|6010~Metro,Paging Co"});
    EXPECT_EQ(owner_.announced, Texts{"6010=Metro,Paging Co"});
}

TEST_F(EventUserDialogs, PagerServicesDeleteClearsAndDisablesTheFields) {
    PagerServicesDialog dialog(&owner_);
    RunToClose(dialog, [&](WINDOW d) {
        Edit(d, 9, "4");  // pending for Metro, which goes
        Click(d, 7);
        EXPECT_EQ(Entries(d, 3), Texts{"Other"});
        // Here no neighbour is selected after a delete, unlike in Event Users, so there is no
        // service for the fields to belong to.
        EXPECT_EQ(Selection(d, 3), std::vector<int32_t>{});
        for (int32_t id : {4, 8, 9, 10}) {
            EXPECT_EQ(Title(Ctl(d, id)), "") << id;
        }
        // The name in 4 stays enabled so that a new service can be typed.
        EXPECT_EQ(Inactive(d, {4, 5, 6, 7, 8, 9, 10}), (Ids{5, 6, 7, 8, 9, 10}));
        Save(d, "pager_services_after_delete.png");
        Choose(d, 3, 0);
        EXPECT_EQ(Title(Ctl(d, 8)), "10");
        // Choosing an entry again brings the fields back, filled from that service's record.
        EXPECT_EQ(Inactive(d, {8, 9, 10}), Ids{});
        Click(d, 1);
    });
    // The pending 10034 of "4" went with Metro; only the shortened list is written.
    EXPECT_EQ(Sent(Kind::kSetGroup), Texts{"9/0|6010~Other"});
    EXPECT_EQ(owner_.announced, Texts{"6010=Other"});
}

}  // namespace
}  // namespace kestrel
