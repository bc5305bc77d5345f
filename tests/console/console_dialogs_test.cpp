// The console's own dialogs against a fake owner: the About box, and the Monitor Server dialog
// with its rows, the live host list, the attach and its failures, and the AutoConnect box.

#include <gtest/gtest.h>

#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "comm/host_info.h"
#include "console/dialogs/about_dialog.h"
#include "console/dialogs/monitor_server_dialog.h"
#include "console/resources/dialogs.h"
#include "console/rules/server_rows.h"
#include "tests/console/dialog_driver.h"
#include "tests/support/fake_owner.h"
#include "ui/attribute_list_box.h"
#include "xvt/testing.h"

namespace kestrel {
namespace {

using testing::FakeOwner;
using namespace testing::controls;

// Runs the About and Monitor Server dialogs on a fake owner, and checks the rules for server rows
// and attach failures without a window. The MonitorServer fixture gives its dialog service
// functions that use the fixture's own members, so a test sets the hosts and the box's value
// before Run() and reads the recorded writes afterwards. Work on an open dialog happens in a
// callback registered before Run(), which returns once the dialog has ended. An attach runs on its
// own thread, so the tests wait for its outcome instead of expecting it right after the click.
class ConsoleDialogs : public testing::ConsoleDialogTest {
  protected:
    ConsoleDialogs() : ConsoleDialogTest({6, 16}) {}

    // Used by the tests whose writes may return at once. The test of a waiting attach makes its
    // own WaitingOwner instead.
    FakeOwner owner_;
};

// The two ways a user ends a dialog: its button 2 (OK, or Cancel) and its close box.
struct Ending {
    const char* name;
    // A plain function pointer is enough because the lambdas in the table capture nothing.
    bool (*end)(WINDOW dialog);
};
const Ending kEndings[] = {
    {"button 2", [](WINDOW d) { return xvt_test::ClickControl(xvt_win_get_ctl(d, 2)); }},
    {"close box", [](WINDOW d) { return xvt_test::PressCloseBox(d); }},
};

TEST_F(ConsoleDialogs, AboutShowsTheProductLineAndEndsByOkOrTheCloseBox) {
    // Each ending gets a dialog of its own, since the first one is gone once it has been ended.
    // The loop variable is a reference, which the address comparison below relies on.
    for (const Ending& ending : kEndings) {
        SCOPED_TRACE(ending.name);
        bool opened = false;
        xvt_test::OnDialogOpen(16, [&](WINDOW d) {
            opened = true;
            EXPECT_EQ(xvt_test::ShownTitle(d), "About Kestrel PLUS");
            EXPECT_EQ(Title(xvt_win_get_ctl(d, 1)), "Kestrel plus for Linux");
            // The suite's one version, the project's.
            EXPECT_EQ(Title(xvt_win_get_ctl(d, 3)), std::string("Release ") + KESTREL_VERSION);
            for (int32_t id : {1, 3, 4, 5, 6, 2}) {
                EXPECT_TRUE(xvt_test::TextFits(xvt_win_get_ctl(d, id))) << id;
            }
            // Compares addresses, so the picture is saved in the first round only. With a copy of
            // the entry as loop variable this would never be true.
            if (&ending == &kEndings[0]) {
                Save(d, "about_dialog.png");
            }
            EXPECT_TRUE(ending.end(d));
        });
        AboutDialog about(&owner_);
        EXPECT_EQ(about.Run(), 0);
        EXPECT_TRUE(opened);
        // Run() returning is not enough: no window of this resource may be left behind.
        EXPECT_EQ(xvt_test::FindByResource(16), NULL_WIN);
    }
}

TEST(ServerRows, PaddedToTheColumnsAndCutToLeaveABlankBetweenThem) {
    struct Case {
        ServerRowFields fields;
        std::string row;
        std::string name;
    };
    // The columns are 16, 22, 28 and 10 wide. The first three cut their text one short, at 15, 21
    // and 27 characters, so a blank always follows. The texts thus start at 0, 16, 38 and 66, and
    // a full row ends at 76. The last column is not padded: without an access text the row is 66
    // long, here "ups 2" and 61 blanks.
    const Case cases[] = {
        {{"OSPREY", "Heron 1400", "On Line", "Granted"},
         "OSPREY          Heron 1400            On Line                     Granted",
         "OSPREY"},
        {{"A-NAME-OF-20-CHARS!!", "A MODEL TEXT OF 30 CHARACTERS!",
          "A STATUS TEXT LONGER THAN ITS COLUMN", "Granted but longer"},
         "A-NAME-OF-20-CH A MODEL TEXT OF 30 CH A STATUS TEXT LONGER THAN I Granted bu",
         "A-NAME-OF-20-CH"},
        {{"ups 2", "", "", ""}, "ups 2" + std::string(66 - 5, ' '), "ups 2"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fields.name);
        std::string row = FormatServerRow(c.fields);
        EXPECT_EQ(row, c.row);
        EXPECT_LE(row.size(), 76u);
        // Reading the name back drops the padding but keeps a blank inside it, as in "ups 2". It
        // cannot bring back what was cut: the 20 characters of the second name return as 15.
        EXPECT_EQ(ServerNameOfRow(row), c.name);
    }
    // The placeholder row names no server, and its text must not pass as a name either. Blank
    // names are refused, but a leading blank in front of a real name is accepted.
    EXPECT_EQ(ServerNameOfRow(kSearchingRow), "");
    EXPECT_FALSE(IsAttachableName(kSearchingRow));
    EXPECT_FALSE(IsAttachableName("   "));
    EXPECT_FALSE(IsAttachableName(""));
    EXPECT_TRUE(IsAttachableName(" ups1"));
}

TEST(ServerRows, AttachFailuresTellTheUserAndSomeReattachTheServerBefore) {
    struct Case {
        int32_t result;
        AttachFailure failure;
    };
    // The flag says whether the server before is attached again. Of these results only 128 and 144
    // to 146 ask for it; a refused permission or a missing name does not. 34 stands for a result
    // without a text of its own, which gives an empty note and no re-attach.
    const Case cases[] = {
        {46,
         {"\nYou do not have permission to access server ups9.\nSee the User's Manual for detail "
          "on access Permissions.",
          false}},
        {100, {"\nNo server name entered.", false}},
        {128, {"\nKestrel was unable to connect to server ups9", true}},
        {144, {"\nKestrel was unable to connect to server ups9", true}},
        {145, {"\nUnable to find a server named ups9", true}},
        {146, {"\nUnable to authenticate access across IP domains for ups9", true}},
        {34, {"", false}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.result);
        EXPECT_EQ(AttachFailureFor(ToStatus(c.result), "ups9"), c.failure);
    }
}

class MonitorServer : public ConsoleDialogs {
  protected:
    // The functions read the members at each call, so a test may change a member before the dialog
    // asks for it. cancelAttach is not assigned here; the test of a waiting attach adds its own.
    MonitorServerServices Services() {
        MonitorServerServices services;
        services.hosts = [this] { return hosts_; };
        services.serverInstalled = [this] { return installed_; };
        services.readAutoConnect = [this](std::string& text) {
            text = autoConnect_;
            return Status::kOk;
        };
        // Only records the text and leaves autoConnect_ as it is, so a second dialog in the same
        // test reads the same opening value.
        services.writeAutoConnect = [this](const std::string& text) {
            writes_.push_back(text);
            return Status::kOk;
        };
        services.attachedName = [this] { return attached_; };
        return services;
    }
    // Runs the dialog; `work` gets it once it is open.
    void Run(const std::function<void(MonitorServerDialog&, WINDOW)>& work) {
        MonitorServerDialog dialog(&owner_, Services());
        bool opened = false;
        xvt_test::OnDialogOpen(6, [&](WINDOW d) {
            opened = true;
            work(dialog, d);
            // A successful attach has already closed the dialog, and then there is nothing to
            // cancel. Otherwise the click lets Run() return.
            if (xvt_vobj_is_valid(d)) {
                EXPECT_TRUE(xvt_test::ClickControl(xvt_win_get_ctl(d, 2)));  // Cancel
            }
        });
        EXPECT_EQ(dialog.Run(), 0);
        EXPECT_TRUE(opened);
    }
    // These are the rows as the list shows them, padded and cut to their columns, so they are
    // compared with FormatServerRow and not with bare names.
    static std::vector<std::string> Entries(WINDOW d) {
        return xvt_test::ShownEntries(xvt_win_get_ctl(d, 4));
    }
    static std::vector<int32_t> Selection(WINDOW d) {
        return xvt_test::ShownSelection(xvt_win_get_ctl(d, 4));
    }
    // Plays one message of the host discovery: 7025 for a host found, 7026 for one gone, 7027 for
    // one changed. The update still belongs to this function and is freed on return, so the dialog
    // has to take what it needs during Notify().
    static void Deliver(MonitorServerDialog& dialog, int32_t code, const ServerRowFields& f) {
        // The record is gone before its update arrives, as a finder's may be.
        std::unique_ptr<AttributeUpdate> update;
        {
            auto host = std::make_unique<HostInfo>(f.name.c_str());
            host->SetModel(f.model.c_str());
            host->SetStatus(f.status.c_str());
            // The record holds "grant" or "deny" while the row shows words such as "Granted", so
            // the dialog must translate the access before the rows can match. Any text but
            // "Granted" becomes "deny" here.
            host->SetAccess(f.access == "Granted" ? "grant" : "deny");
            update = MakeHostUpdate(code, *host);
        }
        EXPECT_EQ(dialog.Notify(update.get()), 0);
        xvt_test::Pump();
    }
    // Filtered by code because the dialog also makes other single writes, such as the one for 7009
    // when it closes.
    std::vector<std::string> Sets(int32_t code) const {
        std::vector<std::string> out;
        for (const FakeOwner::Call& call : owner_.CallsOf(FakeOwner::Call::kSet)) {
            if (call.code == code) {
                out.push_back(call.value);
            }
        }
        return out;
    }

    // Tests rely on this order: row 0 is selected when the dialog opens, and they choose row 1,
    // "UPS-B", to get a different name.
    std::vector<ServerRowFields> hosts_{{"OSPREY", "Heron 1400", "On Line", "Granted"},
                                        {"UPS-B", "Heron 700", "On Battery", "Denied"}};
    // Decides whether the AutoConnect box can be used at all; whether it is checked comes from
    // autoConnect_.
    bool installed_ = true;
    std::string autoConnect_ = "YES";
    std::vector<std::string> writes_;
    std::string attached_;  // what the console attached last
};

TEST_F(MonitorServer, ShowsTheFoundServersUnderTheirHeadersAndAttachesTheChosenOne) {
    Run([&](MonitorServerDialog& dialog, WINDOW d) {
        EXPECT_EQ(xvt_test::ShownTitle(d), "Monitor Server");
        EXPECT_EQ(Entries(d), (std::vector<std::string>{FormatServerRow(hosts_[0]),
                                                        FormatServerRow(hosts_[1])}));
        EXPECT_EQ(Selection(d), std::vector<int32_t>{0});
        EXPECT_EQ(Title(xvt_win_get_ctl(d, 3)), "OSPREY");
        EXPECT_TRUE(xvt_ctl_is_checked(xvt_win_get_ctl(d, 11)));
        EXPECT_TRUE(xvt_test::IsWidgetActive(xvt_win_get_ctl(d, 11)));
        // The headers sit side by side over the list, the last one up to its right edge.
        RCT list{};
        xvt_vobj_get_outer_rect(xvt_win_get_ctl(d, 4), &list);
        // Carries the right edge of one header to the next. Starting at the list's left and ending
        // at its right, the chain leaves room for neither a gap nor an overlap.
        int32_t left = list.left;
        for (int32_t id = 5; id <= 8; ++id) {
            RCT header{};
            xvt_vobj_get_outer_rect(xvt_win_get_ctl(d, id), &header);
            EXPECT_EQ(header.left, left) << id;
            EXPECT_GT(header.right, header.left) << id;
            left = header.right;
        }
        EXPECT_EQ(left, list.right);
        for (int32_t id = 1; id <= 11; ++id) {
            EXPECT_TRUE(xvt_test::TextFits(xvt_win_get_ctl(d, id))) << id;
        }
        // One registration for each code, neither missing nor doubled. All three must be back at 0
        // after the dialog has closed.
        EXPECT_EQ(owner_.Observers(7025), 1);
        EXPECT_EQ(owner_.Observers(7026), 1);
        EXPECT_EQ(owner_.Observers(7027), 1);
        Save(d, "monitor_server_dialog.png");
        // A click on the second row names it; Attach attaches it and closes the dialog.
        ASSERT_TRUE(xvt_test::ChooseEntry(xvt_win_get_ctl(d, 4), 1));
        EXPECT_EQ(dialog.ServerName(), "UPS-B");
        EXPECT_EQ(Title(xvt_win_get_ctl(d, 3)), "UPS-B");
        ASSERT_TRUE(xvt_test::ClickControl(xvt_win_get_ctl(d, 1)));
        // The click only starts the attach, and the dialog closes after it succeeds, so the events
        // have to run until the window is gone. The dialog object outlives its window and can
        // still be asked.
        EXPECT_TRUE(xvt_test::RunUntil([&] { return !xvt_vobj_is_valid(d); }, 60));
        EXPECT_FALSE(dialog.Attaching());
    });
    EXPECT_EQ(Sets(7037), std::vector<std::string>{"UPS-B"});
    // The box was not touched, yet Attach writes its state back.
    EXPECT_EQ(writes_, std::vector<std::string>{"YES"});
    // Closed: the registrations are withdrawn and the host list released.
    EXPECT_EQ(owner_.Observers(7025), 0);
    EXPECT_EQ(owner_.Observers(7026), 0);
    EXPECT_EQ(owner_.Observers(7027), 0);
    // Giving up the host list is a single write of an empty value to 7009. It is recorded only
    // when the dialog closes, so it is checked after Run().
    EXPECT_EQ(Sets(7009), std::vector<std::string>{""});
}

// The server before is the one the console attached, by the name it attached it with: the name
// the server reports of itself (2001) may lead nowhere.
TEST_F(MonitorServer, AFailedAttachIsExplainedTheServerBeforeReattachedAndTheDialogStays) {
    attached_ = "OSPREY";
    owner_.values[2001] = "UPSHOST";
    // `attached` lists the writes of 7037 in order: first the chosen server, then the one before
    // where the result asks for it. `noted` tells whether the user gets a text.
    struct Case {
        int32_t result;
        std::vector<std::string> attached;
        bool noted;
    };
    const Case cases[] = {
        {46, {"UPS-B"}, true},
        {100, {"UPS-B"}, true},
        {128, {"UPS-B", "OSPREY"}, true},
        {144, {"UPS-B", "OSPREY"}, true},
        {145, {"UPS-B", "OSPREY"}, true},
        {146, {"UPS-B", "OSPREY"}, true},
        {34, {"UPS-B"}, false},
    };
    // All results run through one open dialog, so each failure must leave it fit for the next
    // attempt. The choice of row 1 and the unchecked box have to survive from case to case as
    // well.
    Run([&](MonitorServerDialog& dialog, WINDOW d) {
        ASSERT_TRUE(xvt_test::ChooseEntry(xvt_win_get_ctl(d, 4), 1));
        // The box unchecked: every attach writes "NO", failed or not.
        ASSERT_TRUE(xvt_test::ClickControl(xvt_win_get_ctl(d, 11)));
        EXPECT_FALSE(xvt_ctl_is_checked(xvt_win_get_ctl(d, 11)));
        for (const Case& c : cases) {
            SCOPED_TRACE(c.result);
            owner_.calls.clear();
            notes_.clear();
            writes_.clear();
            int32_t beeps = xvt_test::BeepCount();
            // Only the next single write fails. That is the attach of UPS-B, so the re-attach of
            // OSPREY after it goes through.
            owner_.FailNext(FakeOwner::Call::kSet, c.result);
            ASSERT_TRUE(xvt_test::ClickControl(xvt_win_get_ctl(d, 1)));
            // The attach and the re-attach run on a thread of their own.
            ASSERT_TRUE(xvt_test::RunUntil([&] { return !dialog.Attaching(); }, 60));
            EXPECT_TRUE(xvt_vobj_is_valid(d));
            // The button is inactive while an attach runs, so the failure has to turn it on again
            // for the next case to press it.
            EXPECT_TRUE(xvt_test::IsWidgetActive(xvt_win_get_ctl(d, 1)));
            EXPECT_EQ(Sets(7037), c.attached);
            EXPECT_EQ(
                notes_,
                c.noted
                    ? std::vector<std::string>{AttachFailureFor(ToStatus(c.result), "UPS-B").note}
                    : std::vector<std::string>{});
            // One beep for each failed attach, also for result 34, which has no note, and no
            // second one for the re-attach.
            EXPECT_EQ(xvt_test::BeepCount(), beeps + 1);
            EXPECT_EQ(writes_, std::vector<std::string>{"NO"});
        }
        // Drops the "NO" of the last case, so that the check after Run() sees only what Cancel
        // would write.
        writes_.clear();
    });
    // Cancel writes nothing.
    EXPECT_TRUE(writes_.empty());
}

TEST_F(MonitorServer, TheHostListFollowsDiscoveryKeepingTheSelection) {
    hosts_.clear();
    const ServerRowFields a{"OSPREY", "Heron 1400", "On Line", "Granted"};
    const ServerRowFields b{"UPS-B", "Heron 700", "On Line", "Granted"};
    ServerRowFields aOnBattery = a;
    // The same host with only its status changed, so the update has to find the existing row and
    // not add another.
    aOnBattery.status = "On Battery";
    Run([&](MonitorServerDialog& dialog, WINDOW d) {
        EXPECT_EQ(Entries(d), std::vector<std::string>{kSearchingRow});
        // Attach with nothing found: nothing attached, the box saved.
        ASSERT_TRUE(xvt_test::ClickControl(xvt_win_get_ctl(d, 1)));
        EXPECT_TRUE(Sets(7037).empty());
        EXPECT_EQ(writes_, std::vector<std::string>{"YES"});

        // The first host takes the place of the searching row, which must not stay in the list
        // above it.
        Deliver(dialog, 7025, a);
        EXPECT_EQ(Entries(d), std::vector<std::string>{FormatServerRow(a)});
        Deliver(dialog, 7025, b);
        EXPECT_EQ(Entries(d), (std::vector<std::string>{FormatServerRow(a), FormatServerRow(b)}));
        ASSERT_TRUE(xvt_test::ChooseEntry(xvt_win_get_ctl(d, 4), 1));
        // A change of the other host keeps the selection.
        Deliver(dialog, 7027, aOnBattery);
        EXPECT_EQ(Entries(d),
                  (std::vector<std::string>{FormatServerRow(aOnBattery), FormatServerRow(b)}));
        EXPECT_EQ(Selection(d), std::vector<int32_t>{1});
        // The selected host goes: the first is selected, and named, so that Attach attaches
        // the row that is highlighted.
        Deliver(dialog, 7026, b);
        EXPECT_EQ(Entries(d), std::vector<std::string>{FormatServerRow(aOnBattery)});
        EXPECT_EQ(Selection(d), std::vector<int32_t>{0});
        EXPECT_EQ(Title(xvt_win_get_ctl(d, 3)), "OSPREY");
        EXPECT_EQ(dialog.ServerName(), "OSPREY");
        // The last host goes: searching again, the name emptied.
        Deliver(dialog, 7026, a);
        // The removal carried "On Line" while the row showed "On Battery", so a changed status
        // does not keep the row from being found.
        EXPECT_EQ(Entries(d), std::vector<std::string>{kSearchingRow});
        EXPECT_EQ(Title(xvt_win_get_ctl(d, 3)), "");
        Save(d, "monitor_server_searching.png");
    });
}

// A name longer than its column is cut where it is drawn only: the row attaches the whole name,
// and the host's change and removal find its row.
TEST_F(MonitorServer, AServerNameLongerThanItsColumnIsAttachedWholeAndItsRowFollowsIt) {
    // The name has 21 characters and its column shows 15, so a dialog that read the name back from
    // the row would attach "UPS-IN-THE-BASE".
    const ServerRowFields lengthy{"UPS-IN-THE-BASEMENT-2", "Heron 700", "On Line", "Granted"};
    ServerRowFields lengthyOnBattery = lengthy;
    lengthyOnBattery.status = "On Battery";
    // The new list is built before the assignment, so hosts_[0] is copied while it still exists.
    // The second Run() below opens with these two hosts again.
    hosts_ = {hosts_[0], lengthy};
    Run([&](MonitorServerDialog& dialog, WINDOW d) {
        EXPECT_EQ(Entries(d)[1].substr(0, 16), "UPS-IN-THE-BASE ") << "cut to its column";
        ASSERT_TRUE(xvt_test::ChooseEntry(xvt_win_get_ctl(d, 4), 1));
        EXPECT_EQ(dialog.ServerName(), lengthy.name);
        EXPECT_EQ(Title(xvt_win_get_ctl(d, 3)), lengthy.name);
        Save(d, "monitor_server_long_name.png");
        Deliver(dialog, 7027, lengthyOnBattery);
        EXPECT_EQ(Entries(d), (std::vector<std::string>{FormatServerRow(hosts_[0]),
                                                        FormatServerRow(lengthyOnBattery)}))
            << "changed in place, not piled up";
        Deliver(dialog, 7025, lengthy);
        // A host that is reported as found while already listed gets no second row.
        EXPECT_EQ(Entries(d).size(), 2u);
        // Chosen again after the updates: the row must still stand for the whole name, although
        // its text was replaced.
        ASSERT_TRUE(xvt_test::ChooseEntry(xvt_win_get_ctl(d, 4), 1));
        ASSERT_TRUE(xvt_test::ClickControl(xvt_win_get_ctl(d, 1)));
        EXPECT_TRUE(xvt_test::RunUntil([&] { return !xvt_vobj_is_valid(d); }, 60));
    });
    EXPECT_EQ(Sets(7037), std::vector<std::string>{lengthy.name});

    // Its removal takes its row.
    Run([&](MonitorServerDialog& dialog, WINDOW d) {
        // A fresh dialog with the same two hosts. The removal must match on the full name, as the
        // cut text of the row would not equal it.
        Deliver(dialog, 7026, lengthy);
        EXPECT_EQ(Entries(d), std::vector<std::string>{FormatServerRow(hosts_[0])});
    });
}

TEST_F(MonitorServer, ATypedNameTakesTheListsSpellingAndABlankOneAttachesNothing) {
    Run([&](MonitorServerDialog& dialog, WINDOW d) {
        WINDOW name = xvt_win_get_ctl(d, 3);
        // Emptied first, so that the keys make up the whole name and are not added to "OSPREY",
        // the name shown on opening.
        xvt_vobj_set_title(name, "");
        xvt_scr_set_focus_vobj(name);
        ASSERT_TRUE(xvt_test::Type("ups-b"));
        // The comparison ignores case: "ups-b" finds the row "UPS-B", selects it, and the name
        // takes the spelling of the list.
        EXPECT_EQ(dialog.ServerName(), "UPS-B");
        EXPECT_EQ(Selection(d), std::vector<int32_t>{1});
        xvt_vobj_set_title(name, "");
        ASSERT_TRUE(xvt_test::Type("   "));
        // Blanks match no row, so the selection is cleared but the typed text stays as the name.
        // Attach then writes nothing to 7037, yet it still saves the box.
        EXPECT_EQ(dialog.ServerName(), "   ");
        EXPECT_TRUE(Selection(d).empty());
        ASSERT_TRUE(xvt_test::ClickControl(xvt_win_get_ctl(d, 1)));
        EXPECT_TRUE(Sets(7037).empty());
        EXPECT_EQ(writes_, std::vector<std::string>{"YES"});
    });
}

// An attach that waits until it is cancelled, as one on a server that never answers.
class WaitingOwner : public FakeOwner {
  public:
    // Called on the attach's own thread, which it holds until Cancel(). The wait gives up the
    // lock, so the dialog's thread can ask Waiting() and call Cancel() meanwhile. An attach does
    // not reach FakeOwner::Set and so is not recorded; other codes pass straight through.
    int32_t Set(int32_t code, const std::string& value) override {
        if (code == 7037) {
            std::unique_lock<std::mutex> guard(lock_);
            waiting_ = true;
            changed_.notify_all();
            changed_.wait(guard, [this] { return cancelled_; });
            // Both flags are put back, so that a later attach on the same owner waits for a cancel
            // of its own.
            cancelled_ = false;
            waiting_ = false;
            return 1223;  // cut short
        }
        return FakeOwner::Set(code, value);
    }
    void Cancel() {
        std::lock_guard<std::mutex> guard(lock_);
        // A cancel with nothing waiting is dropped. If it were kept, the next attach would end at
        // once.
        if (waiting_) {
            cancelled_ = true;
            changed_.notify_all();
        }
    }
    bool Waiting() {
        std::lock_guard<std::mutex> guard(lock_);
        return waiting_;
    }

  private:
    // Guards the two flags below, which the attach's thread and the dialog's thread both use.
    std::mutex lock_;
    std::condition_variable changed_;
    bool waiting_ = false;
    bool cancelled_ = false;
};

TEST_F(MonitorServer, TheDialogAnswersWhileItsAttachWaitsAndItsEndCutsTheAttachShort) {
    for (const Ending& ending : kEndings) {
        SCOPED_TRACE(ending.name);
        WaitingOwner owner;
        MonitorServerServices services = Services();
        int32_t cancels = 0;
        // Counts the calls besides waking the waiting thread, so the test can tell that the dialog
        // itself asked for the end of the attach.
        services.cancelAttach = [&] {
            ++cancels;
            owner.Cancel();
        };
        MonitorServerDialog dialog(&owner, services);
        xvt_test::OnDialogOpen(6, [&](WINDOW d) {
            ASSERT_TRUE(xvt_test::ClickControl(xvt_win_get_ctl(d, 1)));
            // Waits until the attach's thread is really inside Set(). Ending the dialog earlier
            // would not test the cutting short of a waiting attach.
            ASSERT_TRUE(xvt_test::RunUntil([&] { return owner.Waiting(); }, 60));
            EXPECT_TRUE(dialog.Attaching());
            EXPECT_FALSE(xvt_test::IsWidgetActive(xvt_win_get_ctl(d, 1)));
            // A second press starts no second attach.
            EXPECT_TRUE(xvt_test::ClickControl(xvt_win_get_ctl(d, 1)));
            // Input is taken meanwhile.
            ASSERT_TRUE(xvt_test::ChooseEntry(xvt_win_get_ctl(d, 4), 1));
            EXPECT_EQ(dialog.ServerName(), "UPS-B");
            EXPECT_TRUE(ending.end(d));
            // The window must be gone as soon as the ending has been carried out, without waiting
            // for further events.
            EXPECT_FALSE(xvt_vobj_is_valid(d));
        });
        EXPECT_EQ(dialog.Run(), 0);
        // No attach may be left running here: the owner and the counter it uses are destroyed at
        // the end of this round.
        EXPECT_FALSE(dialog.Attaching());
        EXPECT_GE(cancels, 1);
        EXPECT_TRUE(notes_.empty()) << "a cancelled attach is no failure to explain";
    }
}

TEST_F(MonitorServer, TheLocalBoxIsOffWithoutTheServerProgram) {
    // Both members are set before Run() because the dialog reads them as it opens. The two checks
    // are separate: the missing program makes the box inactive, and the stored "NO" leaves it
    // unchecked.
    installed_ = false;
    autoConnect_ = "NO";
    Run([&](MonitorServerDialog&, WINDOW d) {
        EXPECT_FALSE(xvt_test::IsWidgetActive(xvt_win_get_ctl(d, 11)));
        EXPECT_FALSE(xvt_ctl_is_checked(xvt_win_get_ctl(d, 11)));
    });
}

}  // namespace
}  // namespace kestrel
