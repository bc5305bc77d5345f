// The communication dialogs against a fake owner: what OK decides in the Communication
// Parameters dialog (the port change told to the server, the boot file, the port messages),
// what the AIO dialog writes, the initialisation fields' filters, and both layouts.

#include "console/dialogs/communication_dialogs.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "console/resources/dialogs.h"
#include "foundation/attribute_codes.h"
#include "tests/comm/capture_logger.h"
#include "tests/console/dialog_driver.h"
#include "tests/console/dialog_tables.h"
#include "tests/support/fake_owner.h"
#include "tests/support/template_layout.h"
#include "tests/support/test_root.h"
#include "ui/attribute_value_list.h"
#include "xvt/testing.h"

namespace kestrel {
namespace {

using testing::FakeOwner;
using Kind = FakeOwner::Call::Kind;
using namespace testing::controls;

// Drives the two communication dialogs while a FakeOwner answers their reads from a map and
// records their writes. The plain tests check the OK decision and the control tables without
// opening a window. The fixture tests act on a dialog from its open callback, then compare the
// recorded group writes, single sets, notes and log lines with what is expected. A group write
// changes the owner's values, so the looping tests that save put Served() back and clear the
// records they count before each case.
TEST(CommunicationOkRule, TheResultAndTheUsersChangesDecide) {
    struct Case {
        CommunicationOkFacts facts;
        CommunicationOk decided;
    };
    // saveResult, portChanged, signallingChanged, portDiffers, signallingDiffers
    const Case cases[] = {
        {{ToStatus(0), false, false, false, false}, CommunicationOk::kClose},
        {{ToStatus(0), true, false, true, false}, CommunicationOk::kMovePort},
        {{ToStatus(0), true, false, false, false}, CommunicationOk::kClose},  // changed and back
        {{ToStatus(0), true, true, false, true}, CommunicationOk::kMovePort},
        {{ToStatus(0), false, true, false, true}, CommunicationOk::kClose},  // signalling alone
        {{ToStatus(0), true, true, true, true}, CommunicationOk::kMovePort},
        {{ToStatus(7), true, false, true, false}, CommunicationOk::kOpenFailed},
        {{ToStatus(7), false, false, false, false}, CommunicationOk::kOpenFailed},
        {{ToStatus(9), true, false, true, false}, CommunicationOk::kNotConfigured},
        {{ToStatus(34), true, false, true, false}, CommunicationOk::kSaveFailed},
        {{ToStatus(46), false, false, false, false}, CommunicationOk::kSaveFailed},
    };
    // A failed save decides before the change flags: status 7 gives kOpenFailed and 9
    // kNotConfigured whether or not the port was touched, while 34 and 46 fall to kSaveFailed.
    // With status 0 a move needs portChanged plus at least one difference at the end. So a port
    // changed and put back closes, the same port with new signalling moves, and new signalling
    // alone closes.
    for (const Case& c : cases) {
        const CommunicationOkFacts& f = c.facts;
        // The status and the four flags run together without separators, and gtest writes a bool
        // as a word: status 7 with a changed and differing port reads "7truefalsetruefalse".
        SCOPED_TRACE(::testing::Message()
                     << Code(f.saveResult) << f.portChanged << f.signallingChanged << f.portDiffers
                     << f.signallingDiffers);
        EXPECT_EQ(DecideCommunicationOk(f), c.decided);
    }
}

TEST(CommunicationTables, EveryRowNamesATemplateControlOfItsKind) {
    // Holds a view and a reference and copies nothing, so the tables and templates have to live as
    // long as the loop that reads them.
    struct Dialog {
        std::span<const ControlSpec> table;
        const xvt_res::DialogTemplate& dialogTemplate;
    };
    const Dialog dialogs[] = {
        {CommunicationParametersDialog::Table(), CommunicationDialogTemplate()},
        {AioCommunicationsDialog::Table(), AioCommunicationsDialogTemplate()},
    };
    for (const Dialog& d : dialogs) {
        SCOPED_TRACE(d.dialogTemplate.title);
        // Comparing with an empty vector, instead of asking for empty(), makes a failure print the
        // problems that were found.
        EXPECT_EQ(testing::TableProblems(d.table, d.dialogTemplate), std::vector<std::string>{});
        // OK has to be the one default button: a second one, or none, changes the vector.
        EXPECT_EQ(testing::DefaultButtons(d.dialogTemplate),
                  std::vector<int32_t>{ResourceDialog::kOkId});
    }
}

// Both dialogs are tested through this fixture. It resets the owner's values before each test and
// has the helpers that run a dialog, work its controls and turn the owner's records into short
// "code=value" strings.
class CommunicationDialogs : public testing::ConsoleDialogTest {
  protected:
    CommunicationDialogs() : ConsoleDialogTest({kCommunicationDialog, kAioCommunicationsDialog}) {}

    void SetUp() override {
        ConsoleDialogTest::SetUp();
        // The name equals the one Served() gives for 2001, so unless a case changes it the server
        // calls itself by this computer's name. The last argument replaces a value that is already
        // in the environment.
        setenv("KESTREL_COMPUTERNAME", "OSPREY", 1);
        owner_.values = Served();
    }
    void TearDown() override {
        // The environment belongs to the whole process, so a name left here would still be set for
        // the tests that run later in it.
        unsetenv("KESTREL_COMPUTERNAME");
        ConsoleDialogTest::TearDown();
    }

    // What the server holds when a dialog opens (a group write changes the owner's values).
    static std::map<int32_t, std::string> Served() {
        // The values hang together. 2020 and 9018 name ports listed in 2021. 2028 and 9011 are
        // positions in the list of 2029 counted from one: "5" is shown as "Fujitsu COMx Port" and
        // "4" as "NEC COMx Port". A changed order in 2029 therefore changes the names the AIO test
        // expects.
        return {
            {kLinkIsLocal, "1"},  // the session's own link: to this computer
            {2001, "OSPREY"},
            {2020, "COM1"},
            {2021, "COM1,COM2,COM3"},
            {2022, "Smart"},
            {9014, "Tone"},
            {9018, "COM2"},
            {9001, "ATZ"},
            {9016, "2400"},
            {9017, "1200,2400,9600"},
            {2028, "5"},
            {2030, "0"},
            {2031, "1"},
            {9011, "4"},
            {9012, "2"},
            {9013, "0"},
            {2029,
             "COM Port,Artic Card,WNIM Card,NEC COMx Port,Fujitsu COMx Port,Panasonic "
             "COMx Port,Toshiba COMx Port"},
        };
    }
    // Runs the dialog with `work` while it is open; true when the dialog was still open after
    // it (then it is cancelled).
    bool RunOpen(ResourceDialog& dialog, int32_t rid, const std::function<void(WINDOW)>& work) {
        // The work is registered before Run(), which returns only after the dialog has ended. That
        // is why these locals can be captured by reference and read afterwards.
        bool stayed = false;
        bool opened = false;
        xvt_test::OnDialogOpen(rid, [&](WINDOW d) {
            opened = true;
            work(d);
            // A click in `work` may have asked the dialog to close. Its events are handled first,
            // so that the validity test below sees the final state.
            xvt_test::Pump();
            stayed = xvt_vobj_is_valid(d);
            if (stayed) {
                // Without this click a dialog that stayed open would keep Run() from returning.
                EXPECT_TRUE(xvt_test::ClickControl(xvt_win_get_ctl(d, 2)));
            }
        });
        EXPECT_EQ(dialog.Run(), 0);
        // A dialog that never opened would also leave `stayed` false, just like one closed by OK,
        // so the opening is checked separately.
        EXPECT_TRUE(opened);
        return stayed;
    }
    // Dialog 13 (with a boot file that always takes the port) or dialog 30.
    std::unique_ptr<ResourceDialog> MakeDialog(int32_t rid) {
        // The dialog keeps a pointer to owner_, so it must not outlive the fixture. An id other
        // than kCommunicationDialog gives the AIO dialog.
        if (rid == kCommunicationDialog) {
            return std::make_unique<CommunicationParametersDialog>(
                &owner_,
                [](const std::string&, const std::string&) { return BootResult::kRewritten; });
        }
        return std::make_unique<AioCommunicationsDialog>(&owner_);
    }
    // The group writes, each as its items "code=value".
    std::vector<std::vector<std::string>> GroupWrites() const {
        std::vector<std::vector<std::string>> writes;
        // Codes and values run in parallel within a request. The items keep the order in which
        // they were sent, so a test that compares whole writes also pins that order.
        for (const FakeOwner::Request& r : owner_.RequestsOf(Kind::kSetGroup)) {
            std::vector<std::string> items;
            for (size_t i = 0; i < r.codes.size(); ++i) {
                items.push_back(std::to_string(r.codes[i]) + "=" + r.values[i]);
            }
            writes.push_back(items);
        }
        return writes;
    }
    // The single writes, kept apart from the group writes: telling the server of a moved port
    // shows up here as "2318=Yes", never in GroupWrites().
    std::vector<std::string> Sets() const {
        std::vector<std::string> out;
        for (const FakeOwner::Call& call : owner_.CallsOf(Kind::kSet)) {
            out.push_back(std::to_string(call.code) + "=" + call.value);
        }
        return out;
    }
    // The index counts from zero, so 1 in the port list is COM2. The events are handled before
    // returning, so the caller sees the dialog after it has reacted.
    static void Choose(WINDOW d, int32_t id, int32_t index) {
        EXPECT_TRUE(xvt_test::ChooseEntry(xvt_win_get_ctl(d, id), index)) << id;
        xvt_test::Pump();
    }
    // The control is looked up in the dialog by its id, so the dialog must still be open. It may
    // be gone on return, when the click was one that closes it.
    static void Click(WINDOW d, int32_t id) {
        EXPECT_TRUE(xvt_test::ClickControl(xvt_win_get_ctl(d, id))) << id;
        xvt_test::Pump();
    }
    // Types `text` into the edit at its end, or over its text.
    static void TypeInto(WINDOW d, int32_t id, const std::string& text, bool over = false) {
        WINDOW edit = xvt_win_get_ctl(d, id);
        xvt_scr_set_focus_vobj(edit);
        xvt_test::Pump();
        // A window of another program that maps under the pointer of the display the tests
        // share takes its keyboard, and the dialog's focus with it: the field has it again
        // right before the keys, with no event handled in between.
        xvt_scr_set_focus_vobj(edit);
        // Where the selection starts decides between adding and replacing. With "ATZ" in the field
        // `end` is 3: the range 3 to 3 is just the caret behind the text, while 0 to 3 selects all
        // of it, so the first key typed replaces it.
        auto end = static_cast<int32_t>(Title(edit).size());
        xvt_ctl_set_text_sel(edit, over ? 0 : end, end);
        EXPECT_TRUE(xvt_test::Type(text)) << id;
        xvt_test::Pump();
    }

    // One owner serves each dialog a test opens. Its requests and calls pile up across them until
    // the test clears them.
    FakeOwner owner_;
};

TEST_F(CommunicationDialogs, OkMovesThePortOnlyWhenThePortEndsDifferent) {
    using Dialog = CommunicationParametersDialog;
    // An empty optional means that the thing must not happen: no failing save, no call of the boot
    // function, no note. An empty `written` means no group write at all.
    struct Case {
        const char* name;
        std::function<void(WINDOW)> user;
        std::optional<int32_t> saveFails;  // the group write's result
        std::vector<std::string> written;  // the group write's items
        bool told;                         // 2318 "Yes"
        std::optional<std::string> booted;
        std::optional<std::string> note;
        bool staysOpen;
    };
    // Both texts name COM2, the port just chosen, not COM1, which the server held when the dialog
    // opened.
    const std::string opening =
        "Error Occurred Opening Port [COM2]Check That This Is A Valid Serial Port";
    const std::string configuring =
        "Port [COM2] Is Not Configured Properly Refer To Kestrel plus Manual For Proper Settings";
    const Case cases[] = {
        {"nothing changed",
         [](WINDOW) {},
         std::nullopt,
         {},
         false,
         std::nullopt,
         std::nullopt,
         false},
        {"only the dialling",
         [](WINDOW d) { Click(d, Dialog::kPulseButton); },
         std::nullopt,
         {"9014=Pulse"},
         false,
         std::nullopt,
         std::nullopt,
         false},
        {"a new port",
         [](WINDOW d) { Choose(d, Dialog::kPortList, 1); },
         std::nullopt,
         {"2020=COM2"},
         true,
         "COM2",
         std::nullopt,
         false},
        {"a new port and back",
         [](WINDOW d) {
             // The port ends as it began, yet "2020=COM1" is still written because the list was
             // changed. The server is not told of a move and the boot function is not called,
             // since neither port nor signalling differs from the opening.
             Choose(d, Dialog::kPortList, 1);
             Choose(d, Dialog::kPortList, 0);
         },
         std::nullopt,
         {"2020=COM1"},
         false,
         std::nullopt,
         std::nullopt,
         false},
        {"a new port and back with new signalling",
         [](WINDOW d) {
             // Goes to COM3 and back to COM1, then changes the signalling. Since the port list was
             // touched and the signalling differs, this counts as a move to COM1. The write has
             // 2022 before 2020 although the port was chosen first, so the items do not follow the
             // order of the clicks.
             Choose(d, Dialog::kPortList, 2);
             Choose(d, Dialog::kPortList, 0);
             Click(d, Dialog::kSimpleButton);
         },
         std::nullopt,
         {"2022=Simple", "2020=COM1"},
         true,
         "COM1",
         std::nullopt,
         false},
        {"only the signalling",
         [](WINDOW d) { Click(d, Dialog::kSimpleButton); },
         std::nullopt,
         {"2022=Simple"},
         false,
         std::nullopt,
         std::nullopt,
         false},
        {"the port cannot be opened",
         [](WINDOW d) { Choose(d, Dialog::kPortList, 1); },
         7,
         {"2020=COM2"},
         false,
         std::nullopt,
         opening,
         true},
        {"the port is not set up",
         [](WINDOW d) { Choose(d, Dialog::kPortList, 1); },
         9,
         {"2020=COM2"},
         false,
         std::nullopt,
         configuring,
         true},
        {"another failure",
         [](WINDOW d) { Choose(d, Dialog::kPortList, 1); },
         34,
         {"2020=COM2"},
         false,
         std::nullopt,
         "The settings of \"Communication Parameters\" were not saved (status 34: link busy).",
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The write of the case before may have changed the port or the signalling, and each case
        // is judged against the same opening values.
        owner_.values = Served();
        owner_.requests.clear();
        owner_.calls.clear();
        notes_.clear();
        // The failure is meant for this case's own group write. The cases without a write set
        // none, so nothing is left over for the case that follows.
        if (c.saveFails) {
            owner_.FailNext(Kind::kSetGroup, *c.saveFails);
        }
        std::optional<std::string> booted;
        // Stands in for the rewriting of the boot file. It keeps the port it was given and checks
        // that the second argument is the server's port list, the text of 2021 unchanged.
        Dialog dialog(&owner_, [&](const std::string& port, const std::string& known) {
            booted = port;
            EXPECT_EQ(known, "COM1,COM2,COM3");
            return BootResult::kRewritten;
        });
        // Made anew for each case, so that Take() gives the lines of this case alone.
        testing::CaptureLogger logger;
        // Both windows are taken inside the callback because RunOpen cancels a dialog that is
        // still open before it returns. They are compared only for statuses 7 and 9, where OK
        // leaves the dialog open.
        WINDOW focused = NULL_WIN;
        WINDOW portList = NULL_WIN;
        bool stayed = RunOpen(dialog, kCommunicationDialog, [&](WINDOW d) {
            EXPECT_EQ(Title(xvt_win_get_ctl(d, Dialog::kPortList)), "COM1");
            c.user(d);
            Click(d, ResourceDialog::kOkId);
            focused = xvt_test::Focused();
            portList = xvt_win_get_ctl(d, Dialog::kPortList);
        });
        std::vector<std::vector<std::string>> writes = GroupWrites();
        if (c.written.empty()) {
            EXPECT_TRUE(writes.empty());
        } else {
            // Exactly one write is expected, holding every changed value: OK sends the changes
            // together, not one by one.
            EXPECT_EQ(writes, std::vector<std::vector<std::string>>{c.written});
        }
        EXPECT_EQ(Sets(),
                  c.told ? std::vector<std::string>{"2318=Yes"} : std::vector<std::string>{});
        EXPECT_EQ(booted, c.booted);
        EXPECT_EQ(stayed, c.staysOpen);
        if (c.note) {
            // The same sentence must reach the user as a note and the log as a line, once each.
            EXPECT_EQ(notes_, std::vector<std::string>{*c.note});
            EXPECT_EQ(logger.Take(), std::vector<std::string>{*c.note});
        } else {
            // front() is not reached with an empty vector: gtest evaluates the streamed part only
            // when the check fails, and then there is a note to show.
            EXPECT_TRUE(notes_.empty()) << notes_.front();
        }
        // An empty optional equals neither number, so the cases with a successful save skip this.
        // After these two failures the focus must be in the port list, where another port can be
        // chosen.
        if (c.saveFails == 7 || c.saveFails == 9) {
            EXPECT_EQ(focused, portList);
        }
    }
}

// The boot file is this computer's own only when the session's link reaches this computer (the
// link says so, 7060); what the server calls itself (2001) has no say.
TEST_F(CommunicationDialogs, TheBootFileIsThisComputersOnlyAndItsTroubleIsSaid) {
    using Dialog = CommunicationParametersDialog;
    struct Case {
        const char* name;
        const char* link;    // 7060; null: the read fails
        const char* server;  // 2001
        std::optional<int32_t> tellFails;
        BootResult result;
        bool booted;
        bool staysOpen;
        bool noted;
    };
    // Every case moves the port to COM3 and saves it, so the server is told in each. Only then
    // does the boot file have its turn. If telling fails, the boot function is not called and the
    // dialog stays open. A refused boot file leaves a note but the dialog closes, and kNoBootFile
    // passes without a note.
    const Case cases[] = {
        {"a link to this computer", "1", "HERON", std::nullopt, BootResult::kRewritten, true, false,
         false},
        {"another computer that calls itself this one", "0", "OSPREY", std::nullopt,
         BootResult::kRewritten, false, false, false},
        {"a link that cannot tell", nullptr, "OSPREY", std::nullopt, BootResult::kRewritten, false,
         false, false},
        {"no boot file", "1", "OSPREY", std::nullopt, BootResult::kNoBootFile, true, false, false},
        {"the boot file refused", "1", "OSPREY", std::nullopt, BootResult::kLineTooLong, true,
         false, true},
        {"the server not told", "1", "OSPREY", 34, BootResult::kRewritten, false, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        notes_.clear();
        owner_.values = Served();
        owner_.calls.clear();
        owner_.values[2001] = c.server;
        if (c.link) {
            owner_.values[kLinkIsLocal] = c.link;
        } else {
            // A missing value differs from "0": one is no answer, the other a clear no. Both must
            // leave the boot file alone.
            owner_.values.erase(kLinkIsLocal);
        }
        // The failure is set for a single write, so the group write that saves the port still
        // succeeds and the failure strikes 2318.
        if (c.tellFails) {
            owner_.FailNext(Kind::kSet, *c.tellFails);
        }
        bool booted = false;
        Dialog dialog(&owner_, [&](const std::string&, const std::string&) {
            booted = true;
            return c.result;
        });
        bool stayed = RunOpen(dialog, kCommunicationDialog, [&](WINDOW d) {
            Choose(d, Dialog::kPortList, 2);
            Click(d, ResourceDialog::kOkId);
        });
        EXPECT_EQ(booted, c.booted);
        EXPECT_EQ(stayed, c.staysOpen);
        EXPECT_EQ(notes_.size(), c.noted ? 1u : 0u);
        // The attempt is recorded even when it fails, so the case of the server not told expects
        // the same entry as the others.
        EXPECT_EQ(Sets(), std::vector<std::string>{"2318=Yes"});
    }
    // Reads the note left by the last row of the table, as notes_ is cleared only at the start of
    // a case. A row added behind "the server not told" would change what is found here.
    EXPECT_EQ(notes_.front(),
              "Telling the server of the new UPS port failed (status 34: link busy).");
}

TEST_F(CommunicationDialogs, AioOkWritesBothGroupsAndTheStoredHardwareValues) {
    // The first run presses OK without touching anything, the second changes both lists and one
    // button. Together they show which values are written regardless and which only after a
    // change.
    AioCommunicationsDialog dialog(&owner_);
    bool stayed = RunOpen(dialog, kAioCommunicationsDialog, [&](WINDOW d) {
        EXPECT_EQ(Title(xvt_win_get_ctl(d, AioCommunicationsDialog::kHardwareList)),
                  "Fujitsu COMx Port");
        EXPECT_EQ(Title(xvt_win_get_ctl(d, AioCommunicationsDialog::kModemHardwareList)),
                  "NEC COMx Port");
        EXPECT_EQ(
            xvt_test::ShownEntries(xvt_win_get_ctl(d, AioCommunicationsDialog::kHardwareList)),
            (std::vector<std::string>{"COM Port", "Artic Card", "WNIM Card", "NEC COMx Port",
                                      "Fujitsu COMx Port", "Panasonic COMx Port",
                                      "Toshiba COMx Port"}));
        Click(d, ResourceDialog::kOkId);
    });
    EXPECT_FALSE(stayed);
    // Loading checked a button of each group: both are written, nothing else is.
    EXPECT_EQ(GroupWrites(), (std::vector<std::vector<std::string>>{{"2022=Smart", "9014=Tone"}}));

    // The requests are cleared so that the last check sees the second dialog's write only, and the
    // opening values are put back.
    owner_.values = Served();
    owner_.requests.clear();
    AioCommunicationsDialog second(&owner_);
    stayed = RunOpen(second, kAioCommunicationsDialog, [&](WINDOW d) {
        // The lists count from zero but the server's values from one: entry 2, "WNIM Card", is
        // sent as 2028=3, and entry 6, "Toshiba COMx Port", as 9011=7. The dialling was not
        // touched, yet 9014=Tone goes along.
        Choose(d, AioCommunicationsDialog::kHardwareList, 2);
        Choose(d, AioCommunicationsDialog::kModemHardwareList, 6);
        Click(d, AioCommunicationsDialog::kSimpleButton);
        Click(d, ResourceDialog::kOkId);
    });
    EXPECT_FALSE(stayed);
    EXPECT_EQ(
        GroupWrites(),
        (std::vector<std::vector<std::string>>{{"2022=Simple", "2028=3", "9014=Tone", "9011=7"}}));
}

TEST_F(CommunicationDialogs, AFailedAioSaveIsSaidAndTheDialogStaysOpen) {
    testing::CaptureLogger logger;
    // Only the next group write fails, so the first OK fails and the second one goes through.
    owner_.FailNext(Kind::kSetGroup, 46);
    AioCommunicationsDialog dialog(&owner_);
    bool closedBySecondOk = false;
    bool stayed = RunOpen(dialog, kAioCommunicationsDialog, [&](WINDOW d) {
        Click(d, ResourceDialog::kOkId);
        // Tells the two presses apart: a dialog closed by the first OK would also end with
        // `stayed` false.
        EXPECT_TRUE(xvt_vobj_is_valid(d));
        Click(d, ResourceDialog::kOkId);
        closedBySecondOk = !xvt_vobj_is_valid(d);
    });
    EXPECT_FALSE(stayed);
    EXPECT_TRUE(closedBySecondOk);
    const std::string note =
        "The settings of \"AIO Communications Parameters\" were not saved (status 46: not "
        "connected).";
    EXPECT_EQ(notes_, std::vector<std::string>{note});
    EXPECT_EQ(logger.Take(), std::vector<std::string>{note});
    // The failed write is recorded as well. The second OK must send again, and not take the values
    // as saved after the first attempt.
    EXPECT_EQ(GroupWrites().size(), 2u);
}

TEST_F(CommunicationDialogs, ABoardNumberBelowZeroIsNotSaved) {
    AioCommunicationsDialog dialog(&owner_);
    bool stayed = RunOpen(dialog, kAioCommunicationsDialog, [&](WINDOW d) {
        // Typed over the old text, as adding "-5" behind it would test a different value. The
        // field takes the text as it is; the judgement comes with OK.
        TypeInto(d, AioCommunicationsDialog::kBoardField, "-5", true);
        EXPECT_EQ(Title(xvt_win_get_ctl(d, AioCommunicationsDialog::kBoardField)), "-5");
        Click(d, ResourceDialog::kOkId);
    });
    EXPECT_TRUE(stayed);
    // One bad field holds back the whole save, including the two button groups that this dialog's
    // OK otherwise writes untouched.
    EXPECT_TRUE(GroupWrites().empty());
    // One note, OK's: the click that took the focus from the field is no leave to judge.
    EXPECT_EQ(notes_, std::vector<std::string>{"Board #: \"-5\" is not a valid value."});
}

TEST_F(CommunicationDialogs, TheInitialisationFieldsKeepTheWiresSeparatorsOut) {
    struct Case {
        int32_t rid;
        int32_t field;
        std::string typed;
        std::string shown;
    };
    // The text is added behind "ATZ", and the two dialogs filter differently. The AIO field drops
    // "|" and "~" but keeps "!" and "#". The other field drops "!" and "=" too, so "~!=1" leaves
    // only the "1".
    const Case cases[] = {
        {kAioCommunicationsDialog, AioCommunicationsDialog::kInitField, "&F|", "ATZ&F"},
        {kAioCommunicationsDialog, AioCommunicationsDialog::kInitField, "~1", "ATZ1"},
        {kAioCommunicationsDialog, AioCommunicationsDialog::kInitField, "!#", "ATZ!#"},
        {kCommunicationDialog, CommunicationParametersDialog::kInitField, "&F|", "ATZ&F"},
        {kCommunicationDialog, CommunicationParametersDialog::kInitField, "~!=1", "ATZ1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        owner_.values = Served();
        owner_.requests.clear();
        std::unique_ptr<ResourceDialog> dialog = MakeDialog(c.rid);
        bool stayed = RunOpen(*dialog, c.rid, [&](WINDOW d) {
            TypeInto(d, c.field, c.typed);
            EXPECT_EQ(Title(xvt_win_get_ctl(d, c.field)), c.shown);
            Click(d, ResourceDialog::kOkId);
        });
        EXPECT_FALSE(stayed);
        bool sent = false;
        for (const auto& write : GroupWrites()) {
            for (const std::string& item : write) {
                if (item.starts_with("9001=")) {
                    EXPECT_EQ(item, "9001=" + c.shown);
                    sent = true;
                }
            }
        }
        // A row whose typed characters were all dropped would still show "ATZ", and then 9001 must
        // not be sent. Each present row adds something, so each expects the write.
        EXPECT_EQ(sent, c.shown != "ATZ");
    }
}

// The port and hardware-type lists take typed names that go to the wire as they stand: "~", a
// tab or a line break is refused as typed, with a note naming the field, and the rest is kept.
TEST_F(CommunicationDialogs, TheTypedPortAndHardwareNamesKeepTheWiresSeparatorsOut) {
    struct Case {
        int32_t rid;
        int32_t list;
        std::string typed;
        std::string kept;
        std::string note;
        std::string sent;
    };
    // The kept names are in neither list, so they go out as text. "Card8" is sent as 9011=Card8,
    // whereas an entry chosen from the list goes out as its number.
    const Case cases[] = {
        {kCommunicationDialog, CommunicationParametersDialog::kModemPortList, "COM~4", "COM4",
         "Communications Port cannot hold \"~\".", "9018=COM4"},
        {kCommunicationDialog, CommunicationParametersDialog::kModemPortList, "COM4\n", "COM4",
         "Communications Port cannot hold a line break.", "9018=COM4"},
        {kAioCommunicationsDialog, AioCommunicationsDialog::kModemHardwareList, "Card\t8", "Card8",
         "Hardware Type cannot hold a tab.", "9011=Card8"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        owner_.values = Served();
        owner_.requests.clear();
        notes_.clear();
        std::unique_ptr<ResourceDialog> dialog = MakeDialog(c.rid);
        bool stayed = RunOpen(*dialog, c.rid, [&](WINDOW d) {
            Edit(d, c.list, c.typed);
            EXPECT_EQ(Title(xvt_win_get_ctl(d, c.list)), c.kept);
            Click(d, ResourceDialog::kOkId);
        });
        EXPECT_FALSE(stayed);
        EXPECT_EQ(notes_, std::vector<std::string>{c.note});
        ASSERT_EQ(GroupWrites().size(), 1u);
        EXPECT_NE(std::find(GroupWrites()[0].begin(), GroupWrites()[0].end(), c.sent),
                  GroupWrites()[0].end());
    }
}

TEST_F(CommunicationDialogs, EachLayoutHoldsEveryControlInsideWithoutOverlaps) {
    struct Case {
        int32_t rid;
        const char* png;
    };
    for (const Case& c : {Case{kCommunicationDialog, "communication_parameters.png"},
                          Case{kAioCommunicationsDialog, "aio_communications.png"}}) {
        SCOPED_TRACE(c.png);
        std::unique_ptr<ResourceDialog> dialog = MakeDialog(c.rid);
        // Only looked at: RunOpen cancels it.
        (void)RunOpen(*dialog, c.rid, [&](WINDOW d) {
            // Handles the outstanding events first, so that the picture shows the dialog as laid
            // out and drawn.
            xvt_test::Pump();
            // The picture is for a person to look at. Only the saving is checked here; the
            // geometry is judged by the next call.
            EXPECT_TRUE(xvt_test::SavePng(xvt_test::Capture(d), testing::TestRoot() + "/" + c.png));
            testing::ExpectTemplateLaidOut(d);
        });
    }
}

}  // namespace
}  // namespace kestrel
