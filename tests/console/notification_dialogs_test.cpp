// The six action options dialogs against a small fake defaults source (the part of Event
// Actions they use): what each shows (pending values over the server's, "NoDefault" as empty),
// what one OK writes into the source, Notify Users' kinds and enabling, the dual lists' reloads
// and their registrations, the free-text rules, and each dialog's layout and picture.

#include "console/dialogs/notification_dialogs.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "console/resources/dialogs.h"
#include "foundation/message.h"
#include "tests/comm/capture_logger.h"
#include "tests/console/dialog_driver.h"
#include "tests/console/dialog_tables.h"
#include "tests/support/fake_owner.h"
#include "tests/support/template_layout.h"
#include "ui/record_defaults.h"
#include "xvt/testing.h"

namespace kestrel {
namespace {

using testing::FakeOwner;
using namespace testing::controls;
using Ids = std::vector<int32_t>;
using Writes = std::vector<std::pair<int32_t, std::string>>;
using Values = std::map<int32_t, std::string>;

// The code of the record item under which the event's pending values hang as sub-values. Pend
// files them there, and FakeDefaults::MatchesItem leads the dialogs to it.
constexpr int32_t kEvent = 21000;

// --- display-free ------------------------------------------------------------------------------

TEST(NotificationKinds, OnlyTheKnownWordsBecomeButtonsAndChoices) {
    // The offered words are matched without regard to case: All is button 5, Domain 6 and Some 7.
    // Buttons and choices must stay parallel, so that the n-th button stands for the n-th word.
    // Unknown words and repeats are therefore left out of both, and the server's order and
    // spelling are kept.
    struct Case {
        const char* offered;
        Ids buttons;
        const char* choices;
    };
    const Case cases[] = {
        {"All,Some", {5, 7}, "All,Some"},
        {"All,Domain,Some", {5, 6, 7}, "All,Domain,Some"},
        {"All,Foo,Some", {5, 7}, "All,Some"},  // "Foo" would pair with button 7
        {"some,ALL", {7, 5}, "some,ALL"},
        {"Domain,Domain", {6}, "Domain"},
        {"Foo", {}, ""},
        {"", {}, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.offered);
        NotificationKinds kinds = TakeNotificationKinds(c.offered);
        EXPECT_EQ(kinds.buttons, c.buttons);
        EXPECT_EQ(kinds.choices, c.choices);
    }
}

TEST(NotificationTables, EveryRowNamesATemplateControlOfItsKind) {
    // Puts the templates where FindDialog can look them up, so it has to run before the loop.
    RegisterEventActionDialogs();
    const std::pair<int32_t, std::span<const ControlSpec>> dialogs[] = {
        {29, NotifyAdministratorsDialog::Table()},
        {22, NotifyUsersDialog::Table()},
        {23, PageUsersDialog::Table()},
        {28, SendEmailDialog::Table()},
        {25, RunCommandFileDialog::Table()},
        {24, ShutdownServerActionDialog::Table()},
    };
    for (const auto& [rid, table] : dialogs) {
        const xvt_res::DialogTemplate* t = xvt_res::FindDialog(rid);
        // The pointer is used on the next lines, so a missing template must end the test rather
        // than just count as a failure.
        ASSERT_NE(t, nullptr) << rid;
        SCOPED_TRACE(t->title);
        // The helper returns a list of mismatches. Comparing it with an empty list prints what is
        // wrong instead of a bare failure.
        EXPECT_EQ(testing::TableProblems(table, *t), std::vector<std::string>{});
    }
}

// --- on the display ----------------------------------------------------------------------------

// The Event Actions side the dialogs see: per-event values for one event, the writes it takes.
class FakeDefaults : public RecordDefaults {
  public:
    // The code is noted before the lookup, so a read that fails is on record as well. An unknown
    // code gives 32 and leaves the buffer untouched, which lets a test make a value unreadable
    // simply by leaving it out.
    int32_t GetAttribute(int32_t code, std::string& buffer) override {
        reads.push_back(code);
        auto found = values.find(code);
        if (found == values.end()) {
            return 32;
        }
        buffer = found->second;
        return 0;
    }
    // Writes are collected in order but never enter the values. A dialog opened later on the same
    // source therefore sees the old values again.
    int32_t SetAttribute(int32_t code, const std::string& value) override {
        writes.emplace_back(code, value);
        return 0;
    }
    // Codes from 10000 to 10099 belong to the event and match its item: 10013 / 100 is 100, so it
    // is looked for under 21000. Other codes, such as 10201, match an item of their own code. A
    // null item matches nothing.
    int32_t MatchesItem(int32_t code, const MessageItem* item) override {
        return item && item->Code() == (code / 100 == 100 ? kEvent : code) ? 1 : 0;
    }

    Values values;
    std::vector<int32_t> reads;
    Writes writes;
};

using Maker =
    std::function<std::unique_ptr<NotificationDialog>(Observable*, Message*, RecordDefaults*)>;
// Gives six dialog classes one constructor signature, so that a table of cases can hold them side
// by side. The resource number comes from the class, and the event's title is fixed to "Mains
// Failed".
template <class D>
Maker Make() {
    return [](Observable* owner, Message* record, RecordDefaults* defaults) {
        return std::make_unique<D>(owner, D::kResource, "Mains Failed", record, defaults);
    };
}

class NotificationDialogs : public testing::ConsoleDialogTest {
  protected:
    // The numbers are the resource ids of the six dialogs, the same ones the table test above
    // pairs with their classes.
    NotificationDialogs() : ConsoleDialogTest({22, 23, 24, 25, 28, 29}) {}

    // A record holding pending values of the event.
    static void Pend(Message& record, const Values& pending) {
        // The pending values go in as sub-values of a single item with the event's code. The item
        // is added even when there are none, so a dialog also meets an item that holds nothing for
        // it.
        auto item = std::make_unique<MessageItem>(message_type::kGroupWrite, kEvent, nullptr);
        for (const auto& [code, text] : pending) {
            item->AddSubValue(code, text);
        }
        // The record takes over the item. A failure here leaves only this helper, and the calling
        // test goes on.
        ASSERT_EQ(record.AddItem(std::move(item)), 0);
    }

    FakeOwner owner_;
    FakeDefaults defaults_;
    // Stays empty, for the tests that need no pending values; the table test below builds a record
    // of its own for each case.
    Message record_{message_type::kGroupWrite};
    testing::CaptureLogger logger_;
};

// Each dialog: pending values over the server's, "NoDefault" as empty; one typed field gives
// one write (Notify Users' radio groups are written on every OK); its layout and picture.
TEST_F(NotificationDialogs, ShowPendingOverServerValuesAndWriteOnlyTheChangedField) {
    // A case gives the server's values, the pending ones that go over them, the texts and lists
    // expected at opening, one field to edit and the exact writes OK may then make.
    struct Case {
        const char* png;
        Maker make;
        int32_t titleId;
        Values server;
        Values pending;
        std::map<int32_t, std::string> shown;  // edit fields' texts
        std::map<int32_t, std::vector<std::string>> lists;
        std::pair<int32_t, std::string> typed;
        Writes writes;
    };
    // In the first case the server offers ann, bob and cy with bob chosen, so list 10 shows bob
    // and list 14 the other two. The pending 45 hides the server's 120, and the "NoDefault"
    // message shows as an empty field.
    const Case cases[] = {
        {"notify_administrators_dialog.png",
         Make<NotifyAdministratorsDialog>(),
         4,
         {{10004, "ann,bob,cy"}, {10005, "bob"}, {10013, "NoDefault"}, {10007, "120"}},
         {{10007, "45"}},
         {{15, ""}, {16, "45"}},
         {{10, {"bob"}}, {14, {"ann", "cy"}}},
         {15, "Power is out"},
         {{10013, "Power is out"}}},
        {"notify_users_dialog.png",
         Make<NotifyUsersDialog>(),
         3,
         {{10010, "All,Some"},
          {10011, "Some"},
          {10004, "ann,bob"},
          {10012, "ann"},
          {10013, "Hello"},
          {10014, "NoDefault"},
          {10015, "Yes"},
          {10016, "30"}},
         {{10013, "Save your work"}},
         {{14, "Save your work"}, {15, ""}, {18, "30"}},
         {{9, {"ann"}}, {13, {"bob"}}},
         {15, "60"},
         {{10011, "Some"}, {10014, "60"}, {10015, "Yes"}}},
        {"page_users_dialog.png",
         Make<PageUsersDialog>(),
         4,
         {{10020, "ann,bob"}, {10021, "bob"}, {10022, "NoDefault"}, {10023, "*12#"}},
         {{10022, "10"}},
         {{13, "10"}, {15, "*12#"}},
         {{7, {"bob"}}, {11, {"ann"}}},
         {15, "911#"},
         {{10023, "911#"}}},
        {"send_email_dialog.png",
         Make<SendEmailDialog>(),
         4,
         {{10024, "ann"}, {10025, ""}, {10026, "NoDefault"}, {10027, "120"}},
         {},
         {{13, ""}, {15, "120"}},
         {{8, {}}, {12, {"ann"}}},
         {13, "Check the UPS"},
         {{10026, "Check the UPS"}}},
        {"run_command_file_dialog.png",
         Make<RunCommandFileDialog>(),
         9,
         {{10018, "ksstart.cmd"}, {10019, "NoDefault"}},
         {{10018, "shut.cmd"}},
         {{4, "shut.cmd"}, {6, ""}},
         {},
         {6, "5"},
         {{10019, "5"}}},
        {"shutdown_server_action_dialog.png",
         Make<ShutdownServerActionDialog>(),
         7,
         {{10017, "120"}},
         {},
         {{4, "120"}},
         {},
         {4, "300"},
         {{10017, "300"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.png);
        // A new record for each case, so that one dialog's pending values cannot reach the next.
        // It is declared before the dialog, which is given its address, and so outlives it.
        Message record(message_type::kGroupWrite);
        Pend(record, c.pending);
        // Replacing the whole source clears its reads and writes too; the checks below count on
        // both starting empty.
        defaults_ = FakeDefaults();
        defaults_.values = c.server;
        auto dialog = c.make(&owner_, &record, &defaults_);
        bool leftOpen = Run(*dialog, [&](WINDOW d) {
            EXPECT_EQ(Title(d, c.titleId), "Mains Failed");
            for (const auto& [id, text] : c.shown) {
                EXPECT_EQ(Title(d, id), text) << "control " << id;
            }
            for (const auto& [id, entries] : c.lists) {
                EXPECT_EQ(Entries(d, id), entries) << "list " << id;
            }
            // A pending value must replace the server's without asking for it, so its code may not
            // appear among the reads.
            for (const auto& [code, text] : c.pending) {
                EXPECT_EQ(std::count(defaults_.reads.begin(), defaults_.reads.end(), code), 0)
                    << code << " is pending: not read";
            }
            testing::ExpectTemplateLaidOut(d);
            Save(d, c.png);
            Edit(d, c.typed.first, c.typed.second);
            Click(d, 1);
        });
        EXPECT_FALSE(leftOpen);
        // Compared in full and in order. A pending value that was shown but not edited must not be
        // written again, and Notify Users adds its two radio groups, 10011 and 10015.
        EXPECT_EQ(defaults_.writes, c.writes);
        // The dialogs work through the defaults source; no group request of either kind may reach
        // the owner.
        EXPECT_EQ(owner_.RequestsOf(FakeOwner::Call::kSetGroup).size(), 0u);
        EXPECT_EQ(owner_.RequestsOf(FakeOwner::Call::kGetGroup).size(), 0u);
    }
    EXPECT_EQ(notes_, std::vector<std::string>{});
}

TEST_F(NotificationDialogs, CancelWritesNothing) {
    defaults_.values = {{10018, "ksstart.cmd"}, {10019, "120"}};
    RunCommandFileDialog dialog(&owner_, 25, "Mains Failed", &record_, &defaults_);
    EXPECT_FALSE(Run(dialog, [&](WINDOW d) {
        // The edit matters: without it, an empty list of writes would say nothing about Cancel.
        Edit(d, 6, "5");
        Click(d, 2);
    }));
    EXPECT_EQ(defaults_.writes, Writes{});
}

// An emptied wait is no wait: OK names it, stays open and writes nothing into the record.
TEST_F(NotificationDialogs, AnEmptiedWaitIsRefusedAndNamed) {
    defaults_.values = {{10018, "ksstart.cmd"}, {10019, "120"}};
    RunCommandFileDialog dialog(&owner_, 25, "Mains Failed", &record_, &defaults_);
    EXPECT_TRUE(Run(dialog, [&](WINDOW d) {
        Edit(d, 6, "");
        Click(d, 1);
    }));
    // Named by the field's label, so the user can tell which value is missing. The server's 120 is
    // not quietly put back in place of the emptied text.
    EXPECT_EQ(notes_, std::vector<std::string>{"Seconds Before Executing: a value is needed."});
    EXPECT_EQ(defaults_.writes, Writes{});
}

TEST_F(NotificationDialogs, NotifyUsersOffersTheTakenKindsAndEnablesByThem) {
    // "Foo" is no known kind, so buttons 5 and 7 are offered and 6 is hidden. Some is the current
    // kind and 10015 is Yes, so both the user lists and the interval start enabled.
    defaults_.values = {{10010, "All,Foo,Some"}, {10011, "Some"}, {10004, "ann,bob"},
                        {10012, "ann"},          {10015, "Yes"},  {10016, "30"}};
    NotifyUsersDialog dialog(&owner_, 22, "Mains Failed", &record_, &defaults_);
    EXPECT_FALSE(Run(dialog, [&](WINDOW d) {
        EXPECT_TRUE(xvt_test::IsVisible(Ctl(d, 5)));
        EXPECT_FALSE(xvt_test::IsVisible(Ctl(d, 6)));
        EXPECT_TRUE(xvt_test::IsVisible(Ctl(d, 7)));
        EXPECT_TRUE(xvt_ctl_is_checked(Ctl(d, 7)));
        for (int32_t id : {9, 12, 13, 18, 20}) {
            EXPECT_TRUE(Active(d, id)) << id;
        }
        // Choosing all users makes the selection pointless, so both lists and the controls that go
        // with them go off.
        Click(d, 5);  // All Users
        for (int32_t id : {9, 10, 11, 12, 13}) {
            EXPECT_FALSE(Active(d, id)) << id;
        }
        // Notifying once needs no interval, so 18 and 20 go off; on OK this choice is written as
        // 10015 "No".
        Click(d, 16);  // Notify Once
        EXPECT_FALSE(Active(d, 18));
        EXPECT_FALSE(Active(d, 20));
        Edit(d, 14, "Shut down now");
        Click(d, 1);
    }));
    // The radio groups 10011 and 10015 are written along with the edited message. The user list
    // 10012 and the interval 10016 are missing, since their controls are off.
    EXPECT_EQ(defaults_.writes, (Writes{{10011, "All"}, {10013, "Shut down now"}, {10015, "No"}}))
        << "neither the disabled users nor the disabled interval";
}

// "Foo" is no choice: with it as the event's kind no button is checked and none writes it.
TEST_F(NotificationDialogs, NotifyUsersNeverWritesAnUnexpectedKind) {
    defaults_.values = {{10010, "All,Foo,Some"}, {10011, "Foo"}, {10004, "ann"}};
    NotifyUsersDialog dialog(&owner_, 22, "Mains Failed", &record_, &defaults_);
    EXPECT_FALSE(Run(dialog, [&](WINDOW d) {
        EXPECT_FALSE(xvt_ctl_is_checked(Ctl(d, 5)));
        EXPECT_FALSE(xvt_ctl_is_checked(Ctl(d, 7)));
        // Button 7 has to write "Some". Taken by position from the unfiltered "All,Foo,Some", the
        // second visible button would have written "Foo".
        Click(d, 7);
        Click(d, 1);
    }));
    // Must be fatal, because the next line reads the first element.
    ASSERT_FALSE(defaults_.writes.empty());
    EXPECT_EQ(defaults_.writes[0], (std::pair<int32_t, std::string>{10011, "Some"}));
}

// The four dual-list dialogs follow their choices while open, and only then; "Edit Users..."
// writes 10201 "Hit" to the defaults source.
TEST_F(NotificationDialogs, DualListsReloadOnTheirAnnouncementWhileOpen) {
    // The base is the id of the list of chosen names; base + 3 is the "Edit Users..." button and
    // base + 4 the list of names still to choose. For Page Users, base 7 gives 10 and 11.
    struct Case {
        Maker make;
        int32_t choicesCode;
        int32_t chosenCode;
        int32_t base;
    };
    const Case cases[] = {
        {Make<NotifyAdministratorsDialog>(), 10004, 10005, 10},
        {Make<NotifyUsersDialog>(), 10004, 10012, 9},
        {Make<PageUsersDialog>(), 10020, 10021, 7},
        {Make<SendEmailDialog>(), 10024, 10025, 8},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.choicesCode);
        defaults_ = FakeDefaults();
        // One set of values serves the four dialogs: 10010 and 10011 are there for Notify Users,
        // which needs an offered kind for its lists to be enabled.
        defaults_.values = {
            {c.choicesCode, "ann,bob"}, {c.chosenCode, "ann"}, {10010, "Some"}, {10011, "Some"}};
        auto dialog = c.make(&owner_, &record_, &defaults_);
        EXPECT_FALSE(Run(*dialog, [&](WINDOW d) {
            EXPECT_EQ(owner_.Observers(c.choicesCode), 1);
            EXPECT_EQ(Entries(d, c.base + 4), std::vector<std::string>{"bob"});
            // The source changes first and silently. The pushed "Yes" carries no names; it only
            // makes the dialog read its choices again.
            defaults_.values[c.choicesCode] = "ann,bob,cy";
            owner_.Push(c.choicesCode == 10004 ? 10020 : 10004, "Yes");  // not this list's
            // The source already holds cy, so a reload caused by the other list's code would show
            // here.
            EXPECT_EQ(Entries(d, c.base + 4), std::vector<std::string>{"bob"});
            owner_.Push(c.choicesCode, "Yes");
            EXPECT_EQ(Entries(d, c.base + 4), (std::vector<std::string>{"bob", "cy"}));
            // A reload renews what can be chosen and leaves the chosen names as they were.
            EXPECT_EQ(Entries(d, c.base), std::vector<std::string>{"ann"});
            Click(d, c.base + 3);
            Click(d, 1);
        }));
        // Checked while the dialog object still exists: closing the window ends the registration,
        // not the destructor.
        EXPECT_EQ(owner_.Observers(c.choicesCode), 0) << "unregistered once closed";
        owner_.Push(c.choicesCode, "Yes");  // reaches nobody
        Writes expected{{10201, "Hit"}};
        // The code 10012 picks out Notify Users. Its kind follows the button's write, because
        // 10201 is written at the click and the kind at OK.
        if (c.chosenCode == 10012) {
            expected.emplace_back(10011, "Some");  // a radio group is written on every OK
        }
        EXPECT_EQ(defaults_.writes, expected)
            << "an unchanged list and untouched fields are not written";
    }
}

TEST_F(NotificationDialogs, ADialogDestroyedWithoutClosingUnregisters) {
    defaults_.values = {{10020, "ann"}};
    {
        // The script leaves the dialog open, so Run returns true. The registration is gone once
        // Run is back, though the object is still in scope; the check after the block shows that
        // destroying it changes nothing.
        PageUsersDialog dialog(&owner_, 23, "Mains Failed", &record_, &defaults_);
        EXPECT_TRUE(Run(dialog, [&](WINDOW) { EXPECT_EQ(owner_.Observers(10020), 1); }));
        EXPECT_EQ(owner_.Observers(10020), 0);
    }
    EXPECT_EQ(owner_.Observers(10020), 0);
}

// Chosen names that are not choosable now stay chosen, the whole list is kept however long, and
// it is written only after the user moved an entry.
TEST_F(NotificationDialogs, ChosenListsKeepEveryNameAndAreWrittenOnlyWhenMoved) {
    std::string chosen;
    // Names of 16 characters and a comma between them: the twelfth brings the text to 12 * 16 + 11
    // = 203 characters and ends the loop. That is long enough to expose a list cut off at 200.
    for (int32_t i = 0; chosen.size() < 200; ++i) {
        chosen += (chosen.empty() ? "" : ",") + ("administrator" + std::to_string(100 + i));
    }
    // "away" is chosen but missing from the choices, which hold just bob. It stands last, so it
    // would also be the first name lost to a cut.
    defaults_.values = {{10020, "bob"}, {10021, chosen + ",away"}, {10022, "30"}};
    PageUsersDialog dialog(&owner_, 23, "Mains Failed", &record_, &defaults_);
    EXPECT_FALSE(Run(dialog, [&](WINDOW d) {
        EXPECT_EQ(Entries(d, 7).back(), "away") << "not pageable now, still chosen";
        // An edit in another field gives OK something to write, while the chosen list, which
        // nobody moved, must stay out of the writes.
        Edit(d, 13, "45");
        Click(d, 1);
    }));
    EXPECT_EQ(defaults_.writes, (Writes{{10022, "45"}}));

    // Only the writes need clearing: the source never stores them, so the second dialog opens on
    // the same list as the first.
    defaults_.writes.clear();
    PageUsersDialog again(&owner_, 23, "Mains Failed", &record_, &defaults_);
    EXPECT_FALSE(Run(again, [&](WINDOW d) {
        Choose(d, 11, 0);  // bob
        Click(d, 8);       // << Add <<
        Click(d, 1);
    }));
    // The moved name is added at the end, and the list is written whole, with the name that is no
    // longer choosable still in it.
    EXPECT_EQ(defaults_.writes, (Writes{{10021, chosen + ",away,bob"}}));
}

TEST_F(NotificationDialogs, UnreadableChoicesLeaveTheListUnwritten) {
    // With 10004 missing, GetAttribute returns 32 for the choices. The chosen names are still
    // shown, but the lists stay off, as moving names without knowing the choices would write an
    // incomplete picture.
    defaults_.values = {{10010, "Some"}, {10011, "Some"}, {10012, "ann,bob"}};  // no 10004
    NotifyUsersDialog dialog(&owner_, 22, "Mains Failed", &record_, &defaults_);
    EXPECT_FALSE(Run(dialog, [&](WINDOW d) {
        EXPECT_EQ(Entries(d, 9), (std::vector<std::string>{"ann", "bob"}));
        EXPECT_FALSE(Active(d, 9));
        EXPECT_FALSE(Active(d, 10));
        Click(d, 7);
        EXPECT_FALSE(Active(d, 9)) << "choosing Specific Users does not open a half list";
        Click(d, 1);
    }));
    // The kind is still written on OK, so the writes are not empty; what must be missing is the
    // user list.
    for (const auto& write : defaults_.writes) {
        EXPECT_NE(write.first, 10012);
    }
}

// Free texts may not carry the wire's separators or control characters: OK names the field and
// the dialog stays open with nothing written.
TEST_F(NotificationDialogs, FreeTextFieldsRefuseSeparatorsAndControlCharacters) {
    struct Case {
        Maker make;
        int32_t field;
        const char* name;
    };
    const Case cases[] = {
        {Make<RunCommandFileDialog>(), 4, "Command File"},
        {Make<NotifyAdministratorsDialog>(), 15, "Notification Message"},
        {Make<NotifyUsersDialog>(), 14, "Notification Message"},
        {Make<SendEmailDialog>(), 13, "Additional Mail Message To Send"},
    };
    for (const Case& c : cases) {
        // The wire's two separators, then a tab, a line break and another control character. The
        // last escape ends before the "x", which is no hex digit.
        for (const char* bad : {"run|x", "run~x", "run\tx", "run\nx", "run\x01x"}) {
            SCOPED_TRACE(std::string(c.name) + " " + bad);
            notes_.clear();
            defaults_ = FakeDefaults();
            // Just enough for the four dialogs to open. Codes left out fail to read, and the
            // dialogs open all the same.
            defaults_.values = {{10018, "ksstart.cmd"}, {10010, "All"}, {10011, "All"}};
            auto dialog = c.make(&owner_, &record_, &defaults_);
            bool leftOpen = Run(*dialog, [&](WINDOW d) {
                // Setting the title goes past the filter that works on typing, so the check made
                // by OK is the one that has to catch the text.
                xvt_vobj_set_title(Ctl(d, c.field), bad);  // pasted, not typed
                Click(d, 1);
            });
            EXPECT_TRUE(leftOpen);
            EXPECT_EQ(defaults_.writes, Writes{});
            ASSERT_EQ(notes_.size(), 1u);
            // rfind with position 0 can match at the start only, so this asks whether the note
            // begins with the field's name. The wording after it is left open.
            EXPECT_EQ(notes_[0].rfind(std::string(c.name) + ": ", 0), 0u) << notes_[0];
        }
    }
}

TEST_F(NotificationDialogs, ThePageMessageTakesOnlyDigitsStarAndHash) {
    defaults_.values = {{10020, "ann"}, {10023, "12"}};
    PageUsersDialog dialog(&owner_, 23, "Mains Failed", &record_, &defaults_);
    EXPECT_FALSE(Run(dialog, [&](WINDOW d) {
        // The letter is refused on entry and the digits before it stay. The second edit holds the
        // permitted characters alone and reaches the source unchanged.
        Edit(d, 15, "12a");
        EXPECT_EQ(Title(d, 15), "12");
        Edit(d, 15, "12*#0");
        Click(d, 1);
    }));
    EXPECT_EQ(defaults_.writes, (Writes{{10023, "12*#0"}}));
}

}  // namespace
}  // namespace kestrel
