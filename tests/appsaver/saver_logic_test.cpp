// The saving run against a scripted desktop on a simulated clock: grouping, the order of saves,
// the budget and its caps, save dialogs.

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <map>
#include <set>

#include "appsaver/app_saver.h"
#include "tests/appsaver/saver_settings.h"

namespace kestrel::saver_tests {
namespace {

using platform::DesktopWindow;
using platform::DesktopWindowInfo;
using platform::PingAnswer;

// One scripted window. The saver sees only info, through Windows(); the other fields decide how
// FakeDesktop reacts to calls on it, so a test changes them through Find() to make a window refuse
// the focus, hang or open a dialog.
struct FakeWindow {
    DesktopWindowInfo info;
    bool takesFocus = true;
    bool hung = false;        // never answers a ping
    bool asksSaveAs = false;  // the save chord opens a "Save As" dialog
    // The dialog is listed this long after the chord, as a window manager takes it on.
    int32_t dialogDelayMs = 0;
    // This is a time on the simulated clock. The default 0 lists the window from the start;
    // SendKeyChord sets a later time for a dialog that is slow to appear.
    int64_t listedFrom = 0;  // when Windows() lists it
};

// Stands in for the desktop without real waiting: each operation that would take time moves now
// forward instead. The same now is the clock of the application budget (see SaverRun::SetUp), so a
// simulated wait uses up budget exactly as a real one would.
class FakeDesktop : public SaverDesktop {
  public:
    int64_t now = 0;
    std::vector<FakeWindow> windows;
    // Kept in call order, so tests can compare positions. WatchNewWindows adds a plain "watch"
    // entry as well.
    std::vector<std::string> calls;  // "activate T", "chord T", "close T"
    // Every wait the run asked for, with what the budget had left at that moment.
    std::vector<std::pair<int32_t, int32_t>> waits;
    DesktopWindow focus = 0;
    // Add increments before use, so the first window is 101 and 0 stays free to mean no window, as
    // in focus and transientFor.
    DesktopWindow nextId = 100;

    // Lists a visible window that can be closed and answers pings. Passing an owner in
    // transientFor also makes it a dialog. It returns the id, not a reference, because a later Add
    // may move the vector's elements.
    DesktopWindow Add(pid_t pid, const std::string& title, DesktopWindow transientFor = 0) {
        FakeWindow w;
        w.info.id = ++nextId;
        w.info.pid = pid;
        w.info.title = title;
        w.info.visible = true;
        w.info.transientFor = transientFor;
        w.info.dialog = transientFor != 0;
        w.info.takesDelete = w.info.takesPing = true;
        windows.push_back(w);
        return w.info.id;
    }
    // The id must be that of a window still in the list, since the search result is dereferenced
    // directly. The reference holds only until the next Add or Close changes the vector.
    FakeWindow& Find(DesktopWindow id) {
        return *std::find_if(windows.begin(), windows.end(),
                             [&](const FakeWindow& w) { return w.info.id == id; });
    }
    // All simulated waiting that a timeout governs goes through here. The time left is read before
    // the clock moves, so each recorded pair shows what the budget allowed when the wait was
    // requested; the budget tests then require wait <= remaining.
    void Wait(int32_t ms) {
        int32_t remaining = 0;
        (void)CheckAppTimeout(&remaining);  // only the time left is recorded
        waits.emplace_back(ms, remaining);
        now += ms;
    }

    std::vector<DesktopWindowInfo> Windows() override {
        std::vector<DesktopWindowInfo> out;
        for (const FakeWindow& w : windows) {
            // A dialog still on its way is in the vector but hidden from the saver until the clock
            // reaches its time.
            if (w.listedFrom <= now) {
                out.push_back(w.info);
            }
        }
        return out;
    }
    void WatchNewWindows() override { calls.push_back("watch"); }
    // Jumps to the moment the last pending window of this process gets listed, or to the timeout
    // if that comes first. With a dialog due in 1900 ms and a timeout of 2000, it waits 1900 and
    // returns true. With nothing pending, until equals now, so it waits 0 and also returns true.
    [[nodiscard]] bool AwaitNewWindows(pid_t pid, int32_t timeoutMs) override {
        int64_t until = now;
        for (const FakeWindow& w : windows) {
            if (w.info.pid == pid && w.listedFrom > now) {
                until = std::max(until, w.listedFrom);
            }
        }
        // Must be worked out before Wait moves now: afterwards the difference would have shrunk
        // and a late window would look as if it had come in time.
        const bool inTime = until - now <= timeoutMs;
        Wait(static_cast<int32_t>(std::min<int64_t>(until - now, timeoutMs)));
        return inTime;
    }
    // The attempt is recorded even when it fails. A window that refuses the focus costs the whole
    // timeout, which is how the tests see whether the caller cut that timeout to the remaining
    // budget.
    [[nodiscard]] bool Activate(DesktopWindow window, int32_t timeoutMs) override {
        FakeWindow& w = Find(window);
        calls.push_back("activate " + w.info.title);
        if (!w.takesFocus) {
            Wait(timeoutMs);
            return false;
        }
        w.info.iconic = false;
        focus = window;
        // A successful activation costs 1 ms, added without Wait and so missing from waits.
        // NoSaveGoesOutWithNoTimeLeft counts on this exact cost.
        now += 1;
        return true;
    }
    // Delivers only to the window that the last successful Activate focused. A refused chord is
    // not recorded, so Chords() lists just the saves that really reached a window.
    [[nodiscard]] bool SendKeyChord(DesktopWindow window, uint32_t) override {
        if (focus != window) {
            return false;
        }
        FakeWindow& w = Find(window);
        calls.push_back("chord " + w.info.title);
        if (w.asksSaveAs) {
            // Copied first because Add pushes onto the vector, which may reallocate and leave w
            // dangling.
            const pid_t pid = w.info.pid;
            const int32_t delay = w.dialogDelayMs;
            // The dialog belongs to the same process and names the saved window as its owner. With
            // a delay of 0 it is listed at once.
            Find(Add(pid, "Save As", window)).listedFrom = now + delay;
        }
        return true;
    }
    // Support is checked before hung, so a window without pings costs no time and never times out.
    // A hung one uses up the whole timeout, and an answer takes 1 ms.
    PingAnswer Ping(DesktopWindow window, int32_t timeoutMs) override {
        if (!Find(window).info.takesPing) {
            return PingAnswer::kNotSupported;
        }
        if (Find(window).hung) {
            Wait(timeoutMs);
            return PingAnswer::kTimedOut;
        }
        now += 1;
        return PingAnswer::kAnswered;
    }
    // Removes the window, so it is gone from the next Windows() call. The title is recorded first,
    // while the window can still be found.
    [[nodiscard]] bool Close(DesktopWindow window) override {
        calls.push_back("close " + Find(window).info.title);
        windows.erase(std::find_if(windows.begin(), windows.end(),
                                   [&](const FakeWindow& w) { return w.info.id == window; }));
        return true;
    }
    void Sleep(int32_t ms) override { Wait(ms); }
    // Independent of hung: a hung window's process still answers here and shows its state only
    // through Ping.
    [[nodiscard]] bool ProcessAnswers(pid_t pid) override { return stopped.count(pid) == 0; }

    std::set<pid_t> stopped;  // processes stopped (or blocked) from the start
};

// Fixture that ties the scripted desktop, the budget clock and the captured log together. A test
// adds windows, makes a saver, runs FindApplications and then SaveAllDocuments, and checks calls
// and log_.
class SaverRun : public ::testing::Test {
  protected:
    void SetUp() override {
        // The budget reads the desktop's clock from here on. The function holds this fixture's
        // pointer, which is why TearDown resets the timeout again before the fixture goes away.
        ResetAppTimeout([this] { return desktop_.now; });
    }
    void TearDown() override { ResetAppTimeout(); }

    // Sets the names and Known entries directly, so no registry lists are needed; every entry gets
    // the Ctrl+S chord. The saver's log function writes into log_, so the saver must not outlive
    // the fixture.
    CAppSaver MakeSaver(std::vector<std::string> known) {
        CAppSaver saver(desktop_, [this](const std::string& line) { log_.push_back(line); });
        saver.SetNames({"&File"}, {"Save"});
        std::vector<CKnownApp> entries;
        for (const std::string& k : known) {
            entries.push_back({k, static_cast<int32_t>(kCtrlS)});
        }
        saver.SetKnownApps(entries);
        return saver;
    }
    // Titles of the windows that received a save, in order. The prefix test rfind(..., 0) == 0
    // means "starts with", and 6 is the length of "chord ".
    std::vector<std::string> Chords() const {
        std::vector<std::string> out;
        for (const std::string& c : desktop_.calls) {
            if (c.rfind("chord ", 0) == 0) {
                out.push_back(c.substr(6));
            }
        }
        return out;
    }
    // Matches part of any line since log_ was last cleared, so tests that loop over cases clear it
    // first.
    bool Logged(const std::string& part) const {
        return std::any_of(log_.begin(), log_.end(),
                           [&](const std::string& l) { return l.find(part) != std::string::npos; });
    }

    FakeDesktop desktop_;
    std::vector<std::string> log_;
};

// Three processes are interleaved on purpose: the editor's windows must come together in one entry
// although the terminal lies between them, and the terminal, matching no entry, must be left
// alone.
TEST_F(SaverRun, ApplicationsAreGroupedByProcessAndSavedInTheOrderFound) {
    const pid_t editor = 5001, viewer = 5002, shell = 5003;
    desktop_.Add(editor, "Report 1 - Editor");
    desktop_.Add(shell, "Terminal");
    desktop_.Add(editor, "");  // untitled: no document
    const DesktopWindow second = desktop_.Add(editor, "Report 2 - Editor");
    desktop_.Add(editor, "Find", second);  // a dialog: no document
    desktop_.Add(viewer, "Picture");       // matched through its second window's title
    desktop_.Add(viewer, "Notes - Viewer");
    desktop_.Add(getpid(), "Editor of our own");  // never our own windows

    CAppSaver saver = MakeSaver({"Editor", "Viewer"});
    saver.FindApplications();
    ASSERT_EQ(saver.Applications().size(), 2u);
    const CAppWindow& first = saver.Applications()[0];
    EXPECT_EQ(first.title, "Report 1 - Editor");
    ASSERT_EQ(first.documents.size(), 2u);
    EXPECT_EQ(first.documents[1].title, "Report 2 - Editor");
    // Only "Notes - Viewer" contains the Known text, yet both windows count: one match brings in
    // the whole process.
    EXPECT_EQ(saver.Applications()[1].documents.size(), 2u);
    EXPECT_TRUE(Logged("left alone (no Known entry): Terminal"));

    // 1 means that everything found was saved, 0 that something was not.
    EXPECT_EQ(saver.SaveAllDocuments(), 1);
    EXPECT_EQ(Chords(), (std::vector<std::string>{"Report 1 - Editor", "Report 2 - Editor",
                                                  "Picture", "Notes - Viewer"}));
    EXPECT_TRUE(saver.NotSaved().empty());
}

TEST_F(SaverRun, AnApplicationWithOnlyItsMainWindowHasThatAsItsDocument) {
    desktop_.Add(6001, "Sketch - Editor");
    CAppSaver saver = MakeSaver({"Editor"});
    saver.FindApplications();
    ASSERT_EQ(saver.Applications().size(), 1u);
    ASSERT_EQ(saver.Applications()[0].documents.size(), 1u);
    EXPECT_EQ(saver.Applications()[0].documents[0].window, saver.Applications()[0].window);
}

// One document that cannot be saved must not stop the rest: the dialog is closed, its owner is
// reported, and the second document still gets its chord.
TEST_F(SaverRun, ADocumentThatAsksSaveAsIsReportedNotSaved) {
    const DesktopWindow untitled = desktop_.Add(7001, "Untitled - Editor");
    desktop_.Add(7001, "Letter - Editor");
    desktop_.Find(untitled).asksSaveAs = true;
    CAppSaver saver = MakeSaver({"Editor"});
    saver.FindApplications();
    EXPECT_EQ(saver.SaveAllDocuments(), 0) << "not everything was saved";
    EXPECT_EQ(saver.NotSaved(), (std::vector<std::string>{"Untitled - Editor"}));
    EXPECT_EQ(Chords(), (std::vector<std::string>{"Untitled - Editor", "Letter - Editor"}));
    EXPECT_NE(std::find(desktop_.calls.begin(), desktop_.calls.end(), "close Save As"),
              desktop_.calls.end());
    EXPECT_TRUE(Logged("not saved (it asked \"Save As\"): Untitled - Editor"));
}

TEST_F(SaverRun, ASaveDialogListedOnlyAWhileAfterTheAnswerStillCounts) {
    // The window manager takes the dialog on a while after the application answered.
    for (int32_t delay : {0, 150, 400, 1900}) {
        // The rounds share one desktop, so old windows must go. The clock is not set back; dialog
        // times are relative to now, so each delay still means the same. The longest, 1900 ms,
        // lies just inside the 2000 ms save timeout.
        desktop_.windows.clear();
        const DesktopWindow untitled = desktop_.Add(7201, "Untitled - Editor");
        desktop_.Find(untitled).asksSaveAs = true;
        desktop_.Find(untitled).dialogDelayMs = delay;
        CAppSaver saver = MakeSaver({"Editor"});
        saver.FindApplications();
        EXPECT_EQ(saver.SaveAllDocuments(), 0) << delay << " ms";
        EXPECT_EQ(saver.NotSaved(), (std::vector<std::string>{"Untitled - Editor"}))
            << delay << " ms";
    }
}

TEST_F(SaverRun, TheResultSaysWhatCouldNotBeReached) {
    // Documents behind another tab of a window are the application's own drawing: the run
    // says which applications may hold such documents, whatever it saved.
    const struct {
        bool asksSaveAs;
        const char* result;
    } cases[] = {
        {false, "result: every document shown was saved; other tabs not reached"},
        {true, "result: not saved: Draft - Editor; other tabs not reached"},
    };
    for (const auto& c : cases) {
        desktop_.windows.clear();
        // Otherwise a line from the first case could satisfy Logged in the second.
        log_.clear();
        desktop_.Find(desktop_.Add(7401, "Draft - Editor")).asksSaveAs = c.asksSaveAs;
        desktop_.Add(7402, "Atlas - Viewer");
        CAppSaver saver = MakeSaver({"Editor", "Viewer"});
        saver.FindApplications();
        (void)saver.SaveAllDocuments();  // what it tells is in the log, checked below
        EXPECT_TRUE(
            Logged("documents in other tabs of Draft - Editor, Atlas - Viewer cannot be "
                   "reached"));
        ASSERT_FALSE(log_.empty());
        // The result must be the very last line, after all lines about single documents.
        EXPECT_EQ(log_.back(), c.result);
    }
}

// A window whose program cannot be found (no _NET_WM_PID, and none the X server knows, as for a
// client over the network) cannot be grouped or told apart: it is named, never silently passed
// over, and with a Known entry the run cannot say that everything was saved.
TEST_F(SaverRun, AWindowWhoseProgramCannotBeFoundIsNamedInTheLogAndTheResult) {
    desktop_.Add(7501, "Memo - Editor");
    // Process id 0 stands for a program that could not be found. These two windows differ only in
    // whether a Known entry matches their title, and that decides how each is reported.
    desktop_.Add(0, "Ledger - Editor");
    desktop_.Add(0, "xclock");
    CAppSaver saver = MakeSaver({"Editor"});
    saver.FindApplications();
    ASSERT_EQ(saver.Applications().size(), 1u);
    EXPECT_TRUE(Logged("not saved (its program cannot be found): Ledger - Editor"));
    EXPECT_TRUE(Logged("left alone (its program cannot be found, no Known entry): xclock"));
    // The one application found is saved, yet the result is 0 because of the Ledger window. The
    // clock window does not count, as no Known entry asks for it to be saved.
    EXPECT_EQ(saver.SaveAllDocuments(), 0);
    EXPECT_EQ(Chords(), (std::vector<std::string>{"Memo - Editor"}));
    EXPECT_EQ(saver.NotSaved(), (std::vector<std::string>{"Ledger - Editor"}));
    ASSERT_FALSE(log_.empty());
    EXPECT_EQ(log_.back(), "result: not saved: Ledger - Editor; other tabs not reached");
}

TEST_F(SaverRun, AnApplicationThatDoesNotAnswerHasNotSaved) {
    const DesktopWindow hung = desktop_.Add(7301, "Ledger - Editor");
    desktop_.Add(7302, "Memo - Editor");
    desktop_.Find(hung).hung = true;
    CAppSaver saver = MakeSaver({"Editor"});
    saver.FindApplications();
    EXPECT_EQ(saver.SaveAllDocuments(), 0);
    EXPECT_EQ(saver.NotSaved(), (std::vector<std::string>{"Ledger - Editor"}));
    // The chord goes out before the ping, so the hung window is in this list too; what marks it as
    // not saved is the missing answer. The run then goes on to the next application.
    EXPECT_EQ(Chords(), (std::vector<std::string>{"Ledger - Editor", "Memo - Editor"}));
    EXPECT_TRUE(Logged("not saved (no answer within 2000 ms): Ledger - Editor"));
}

// An application without _NET_WM_PING cannot say that it handled its save: the save is sent
// but reported as not confirmed, never as saved; one whose process is stopped (or blocked in
// the kernel) is not answering, and is not saved.
TEST_F(SaverRun, WhatCannotBeConfirmedIsNotCountedAsSaved) {
    // Crosses ping support with a stopped process. Being stopped decides first: both stopped rows
    // give the same log line and result, whether the window takes pings or not.
    const struct {
        const char* what;
        bool pings;
        bool stopped;
        int32_t result;
        const char* logged;
        const char* last;
    } cases[] = {
        {"answers pings", true, false, 1, "sent the save to Ledger - Editor",
         "result: every document shown was saved; other tabs not reached"},
        {"no pings", false, false, 0, "not confirmed (it does not answer pings): Ledger - Editor",
         "result: not confirmed: Ledger - Editor; other tabs not reached"},
        {"no pings, stopped", false, true, 0,
         "not saved (not answering: its process is stopped): Ledger - Editor",
         "result: not saved: Ledger - Editor; other tabs not reached"},
        {"pings, stopped", true, true, 0,
         "not saved (not answering: its process is stopped): Ledger - Editor",
         "result: not saved: Ledger - Editor; other tabs not reached"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Everything a case leaves behind is cleared, the stopped set included, or process 7601
        // would stay stopped in later cases.
        desktop_.windows.clear();
        desktop_.stopped.clear();
        desktop_.calls.clear();
        log_.clear();
        const DesktopWindow ledger = desktop_.Add(7601, "Ledger - Editor");
        desktop_.Find(ledger).info.takesPing = c.pings;
        if (c.stopped) {
            desktop_.stopped.insert(7601);
        }
        CAppSaver saver = MakeSaver({"Editor"});
        saver.FindApplications();
        EXPECT_EQ(saver.SaveAllDocuments(), c.result);
        EXPECT_TRUE(Logged(c.logged)) << ::testing::PrintToString(log_);
        ASSERT_FALSE(log_.empty());
        EXPECT_EQ(log_.back(), c.last);
        // The window without pings does get its chord although its result is 0; only a stopped
        // process is passed over before anything is sent.
        EXPECT_EQ(Chords().empty(), c.stopped) << "a stopped process gets no save";
    }
}

// A leftover dialog is closed when its title contains one of the save names, here "Save".
// "Properties" is a dialog without that text, and "Save Draft" has the text but is no dialog and
// belongs to another process, so both must stay.
TEST_F(SaverRun, ADialogLeftOpenIsClosedBeforeSavingAndOthersStay) {
    const DesktopWindow main = desktop_.Add(7101, "Plan - Editor");
    desktop_.Add(7101, "Save Changes?", main);
    desktop_.Add(7101, "Properties", main);
    desktop_.Add(7102, "Save Draft", 0);  // another application's, not a dialog
    CAppSaver saver = MakeSaver({"Editor"});
    saver.FindApplications();
    EXPECT_EQ(saver.SaveAllDocuments(), 1);
    std::vector<std::string> closes;
    for (const std::string& c : desktop_.calls) {
        if (c.rfind("close ", 0) == 0) {
            closes.push_back(c);
        }
    }
    EXPECT_EQ(closes, (std::vector<std::string>{"close Save Changes?"}));
    // Closed before the chord went out.
    EXPECT_LT(std::find(desktop_.calls.begin(), desktop_.calls.end(), "close Save Changes?"),
              std::find(desktop_.calls.begin(), desktop_.calls.end(), "chord Plan - Editor"));
}

// With a 30000 ms budget and a 20000 ms save timeout, the first hung window uses about 20000 ms.
// The second gets only the rest, under 10000, and spends it, so the third is named in the log and
// never receives a chord.
TEST_F(SaverRun, HungApplicationsStopTheRunWhenTheBudgetIsSpent) {
    SetNumber(kSavingKey, "AppTimeout", 30000);
    for (int i = 1; i <= 3; ++i) {
        const DesktopWindow w = desktop_.Add(8000 + i, "Hung " + std::to_string(i) + " - Editor");
        desktop_.Find(w).hung = true;
    }
    CAppSaver saver = MakeSaver({"Editor"});
    // The first value is the wait for a save's answer, the second the wait for an activation.
    saver.SetTimeouts(20000, 500);
    saver.FindApplications();
    // The budget is running by the time this check returns, so time measured from here can be held
    // against the full 30000 ms.
    ASSERT_EQ(CheckAppTimeout(), 0);
    const int64_t start = desktop_.now;
    EXPECT_EQ(saver.SaveAllDocuments(), 0);
    EXPECT_EQ(Chords(), (std::vector<std::string>{"Hung 1 - Editor", "Hung 2 - Editor"}));
    EXPECT_TRUE(Logged("the time budget of 30000 ms is spent, before Hung 3 - Editor"));
    // The 5 ms leave room for activations and answered pings, which move the clock by 1 ms each
    // outside Wait.
    EXPECT_LE(desktop_.now - start, 30000 + 5) << "no wait outlasts the budget";
    for (const auto& [wait, remaining] : desktop_.waits) {
        EXPECT_LE(wait, remaining);
    }
}

// The activation timeout of 100000 ms is far longer than the budget, so the limits below hold only
// if the saver passes on the time left instead. No activation succeeds here, so no 1 ms steps
// occur and the bound needs no slack.
TEST_F(SaverRun, TheActivationWaitIsCappedByTheRemainingBudget) {
    SetNumber(kSavingKey, "AppTimeout", 30000);
    for (int i = 1; i <= 2; ++i) {
        const DesktopWindow w = desktop_.Add(9000 + i, "Stuck " + std::to_string(i) + " - Editor");
        desktop_.Find(w).takesFocus = false;
    }
    CAppSaver saver = MakeSaver({"Editor"});
    saver.SetTimeouts(2000, 100000);
    saver.FindApplications();
    ASSERT_EQ(CheckAppTimeout(), 0);
    const int64_t start = desktop_.now;
    EXPECT_EQ(saver.SaveAllDocuments(), 0);
    EXPECT_LE(desktop_.now - start, 30000);
    EXPECT_TRUE(Chords().empty()) << "nothing is typed into a window that has no focus";
    for (const auto& [wait, remaining] : desktop_.waits) {
        EXPECT_LE(wait, remaining);
    }
}

TEST_F(SaverRun, NoSaveGoesOutWithNoTimeLeft) {
    // The budget runs out exactly during the pause before the save.
    SetNumber(kSavingKey, "AppTimeout", 30000);
    desktop_.Add(9101, "Last - Editor");
    CAppSaver saver = MakeSaver({"Editor"});
    saver.FindApplications();
    ASSERT_EQ(CheckAppTimeout(), 0);
    // Two activations (1 ms each) and a 100 ms settle leave 50 ms for the pause before the
    // save, which then ends exactly at the budget.
    desktop_.now += 30000 - 1 - 100 - 1 - 50;
    // The run starts 29848 ms into the budget. Activation takes it to 29849, the settle to 29949,
    // the second activation to 29950, and the 50 ms pause to 30000. A budget is spent at equality,
    // so the check after the pause must hold the chord back.
    EXPECT_EQ(saver.SaveAllDocuments(), 0);
    EXPECT_TRUE(Chords().empty());
}

}  // namespace
}  // namespace kestrel::saver_tests
