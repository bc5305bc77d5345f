// The scheduling window of the kestrel program under openbox, against upssim made slow (`fault
// slow 5000`: five seconds for every reply) or silent (`fault silence`: no reply at all) while
// the window reads or saves the schedules: the program answers, the window shows what it waits
// for, its close box closes it at once, and SIGTERM ends the program at once. The window used to
// read and write on the user-interface thread: the program froze for each reply.

#include <X11/keysym.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "tests/console/kestrel_program.h"
#include "tests/console/scheduling_window_state.h"
#include "tests/console/x_top_level.h"
#include "tests/support/child_process.h"
#include "tests/support/eventually.h"
#include "tests/support/test_root.h"
#include "tests/support/upssim_harness.h"
#include "tests/support/watchdog.h"

namespace kestrel {
namespace {

using testing::Eventually;

constexpr const char* kTitle = testing::kKestrelTitle;
constexpr const char* kScheduling = testing::kSchedulingTitle;
constexpr unsigned long kDarkGreen = 0x008000;  // weekly events

// The middle of the "Shutdown..." button, in window coordinates.
constexpr testing::ScreenRect kShutdownButton{652, 130, 0, 0};

// Whether the server was asked to read (`set` false) or write the code since request `from`.
// A request is "prefix|version|community|type|id|status|group|code~value|...".
bool Asked(const testing::UpsSimServer& sim, size_t from, int code, bool set = false) {
    const std::vector<std::string> requests = sim.Requests();
    const std::string item = std::to_string(code) + "~";
    for (size_t i = from; i < requests.size(); ++i) {
        std::vector<std::string> fields;
        for (size_t start = 0, end; (end = requests[i].find('|', start)) != std::string::npos;
             start = end + 1) {
            fields.push_back(requests[i].substr(start, end - start));
        }
        if (fields.size() < 8 || fields[3] != (set ? "1" : "0")) {
            continue;
        }
        for (size_t f = 7; f < fields.size(); ++f) {
            if (fields[f].rfind(item, 0) == 0) {
                return true;
            }
        }
    }
    return false;
}

// The kestrel program attached to upssim, its main window painted.
class SchedulingProgram : public ::testing::Test {
  protected:
    void SetUp() override {
        if (!program_.OpenSession(true) || !program_.StartServer()) {
            return;
        }
        // Empty lists: no proposal of the window's conflicts with them, whatever the day.
        for (const char* code : {"8022", "150", "149"}) {
            ASSERT_EQ(program_.Sim().Control(std::string("set ") + code), "ok");
        }
        ASSERT_TRUE(program_.Install());
    }

    void StartProgram() {
        ASSERT_EQ(program_.Sim().Control("fault clear"), "ok");
        // A program started before is killed; a step that fails has failed the test.
        (void)(program_.Start() && program_.AwaitMainWindow() && program_.TakeKeyboard());
    }

    // Configuration, Scheduled Tests and Shutdowns.
    void OpenSchedulingWindow() {
        ASSERT_TRUE(testing::PressKeysOnScreen(XK_Alt_L, XK_c)) << "no XTEST";
        ASSERT_TRUE(testing::WaitOnDisplay([] { return testing::MappedPopups() > 0; }, 30));
        ASSERT_TRUE(testing::PressKeysOnScreen(0, XK_s));
        ASSERT_TRUE(testing::WaitOnDisplay(
            [&] { return testing::TopLevelExists(program_.Pid(), kScheduling); }, 30))
            << "no scheduling window";
    }

    // The window open and its schedules read.
    void OpenLoadedSchedulingWindow() {
        const size_t opened = program_.Sim().Requests().size();
        OpenSchedulingWindow();
        ASSERT_TRUE(testing::WaitOnDisplay(
            [&] {
                return Asked(program_.Sim(), opened, 149) &&
                       testing::SchedulingWindowRead(program_.Pid());
            },
            60))
            << "the window did not read its schedules";
    }

    // Through the keyboard and the mouse, as the user does it: a weekly shutdown added.
    void AddWeeklyShutdown() {
        ASSERT_TRUE(
            Eventually([&] { return testing::TopLevelHasKeyboard(program_.Pid(), kScheduling); }));
        ASSERT_TRUE(testing::TopLevelAnswersPing(program_.Pid(), kScheduling, 60));
        // The weekly view (the type list has the keyboard as the window opens), then a click on
        // "Shutdown...": a weekly shutdown of the current hour, added by the editor's OK.
        ASSERT_TRUE(testing::PressKeysOnScreen(0, XK_space));
        ASSERT_TRUE(testing::WaitOnDisplay([] { return testing::MappedPopups() > 0; }, 30))
            << "the type list did not open";
        ASSERT_TRUE(testing::PressKeysOnScreen(0, XK_Down));
        ASSERT_TRUE(testing::PressKeysOnScreen(0, XK_Return));
        ASSERT_TRUE(testing::WaitOnDisplay([] { return testing::MappedPopups() == 0; }, 30));
        ASSERT_TRUE(testing::TopLevelAnswersPing(program_.Pid(), kScheduling, 60));
        testing::ScreenRect window;
        ASSERT_TRUE(testing::TopLevelRect(program_.Pid(), kScheduling, window));
        ASSERT_TRUE(
            testing::ClickOnScreen(window.x + kShutdownButton.x, window.y + kShutdownButton.y));
        ASSERT_TRUE(testing::WaitOnDisplay(
            [&] { return testing::TopLevelExists(program_.Pid(), "Add New Event"); }, 30))
            << "no editor";
        ASSERT_TRUE(Eventually(
            [&] { return testing::TopLevelHasKeyboard(program_.Pid(), "Add New Event"); }));
        ASSERT_TRUE(testing::TopLevelAnswersPing(program_.Pid(), "Add New Event", 60));
        const int green = testing::CountInWindow(program_.Pid(), kScheduling, kDarkGreen);
        ASSERT_TRUE(testing::PressKeysOnScreen(0, XK_Return));
        ASSERT_TRUE(testing::WaitOnDisplay(
            [&] { return !testing::TopLevelExists(program_.Pid(), "Add New Event"); }, 30))
            << "the editor did not close";
        // Its bar in the calendar.
        ASSERT_TRUE(testing::WaitOnDisplay(
            [&] {
                return testing::CountInWindow(program_.Pid(), kScheduling, kDarkGreen) > green + 50;
            },
            30))
            << "the editor did not add the event";
        ASSERT_TRUE(
            Eventually([&] { return testing::TopLevelHasKeyboard(program_.Pid(), kScheduling); }));
        ASSERT_TRUE(testing::TopLevelAnswersPing(program_.Pid(), kScheduling, 60));
    }

    int BusyLinePixels() { return testing::SchedulingBusyLinePixels(program_.Pid()); }

    void SavePicture(const std::string& name) {
        const std::string picture = testing::TestRoot() + "/" + name;
        testing::ChildProcess shot({SCREENSHOT_PROGRAM, picture});
        EXPECT_EQ(shot.Wait(60000), 0) << picture;
    }

    // The window closed by its close box at once, and the program still answers.
    void ExpectCloseBoxClosesAtOnce() {
        ASSERT_TRUE(testing::CloseTopLevel(program_.Pid(), kScheduling));
        EXPECT_TRUE(testing::WaitOnDisplay(
            [&] { return !testing::TopLevelExists(program_.Pid(), kScheduling); }, 30))
            << "the close box did not act";
        EXPECT_TRUE(testing::TopLevelAnswersPing(program_.Pid(), kTitle, 30));
    }

    // SIGTERM ends the program at once: far less than the replies it would wait for.
    void ExpectEndsOnSigterm(const char* what) {
        const auto sent = std::chrono::steady_clock::now();
        ASSERT_EQ(kill(program_.Pid(), SIGTERM), 0);
        const int status = program_.Child().Wait(4000);
        const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                            std::chrono::steady_clock::now() - sent)
                            .count();
        std::printf("%s: ended %lld ms after SIGTERM\n", what, static_cast<long long>(ms));
        ASSERT_NE(status, -1) << "the program waited for the server";
        EXPECT_TRUE(WIFEXITED(status)) << "signal " << (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
        EXPECT_EQ(WEXITSTATUS(status), 1);
        program_.Forget();
    }

    testing::Watchdog watchdog_{900, "the kestrel program"};
    testing::KestrelProgram program_;
};

// Each wait the window meets, on a slow and on a silent server, ended by its close box or by
// SIGTERM.
struct WaitCase {
    const char* fault;
    bool closeBox;
};
constexpr WaitCase kWaitCases[] = {
    {"fault slow 5000", true},
    {"fault slow 5000", false},
    {"fault silence", true},
    {"fault silence", false},
};

// The window opens while the server takes its time: the program answers, the window says it is
// reading, its close box closes it before the reads are done, and SIGTERM ends the program.
TEST_F(SchedulingProgram, TheWindowOpensAndClosesWhileItsReadsWait) {
    bool pictured = false;
    for (const WaitCase& c : kWaitCases) {
        SCOPED_TRACE(::testing::Message() << c.fault << (c.closeBox ? ", close box" : ", SIGTERM"));
        StartProgram();
        ASSERT_EQ(program_.Sim().Control(c.fault), "ok");
        const size_t from = program_.Sim().Requests().size();
        OpenSchedulingWindow();
        ASSERT_TRUE(Eventually([&] { return Asked(program_.Sim(), from, 8022); }))
            << "the window did not read its schedules";
        // The reads wait on the server; the program does not.
        EXPECT_TRUE(testing::TopLevelAnswersPing(program_.Pid(), kTitle, 30))
            << "the main window froze";
        EXPECT_TRUE(testing::TopLevelAnswersPing(program_.Pid(), kScheduling, 30));
        EXPECT_TRUE(testing::WaitOnDisplay([&] { return BusyLinePixels() > 20; }, 30))
            << "the window does not say it is reading";
        if (!pictured) {
            SavePicture("scheduling-reading.png");
            pictured = true;
        }
        if (c.closeBox) {
            ExpectCloseBoxClosesAtOnce();
            // Before the server had even been asked for the last list.
            EXPECT_FALSE(Asked(program_.Sim(), from, 149))
                << "closed only once the reads were done";
        }
        ExpectEndsOnSigterm(c.fault);
    }
}

// OK saves while the server takes its time: the program answers, the window says it is saving,
// its close box closes it at once, and SIGTERM ends the program.
TEST_F(SchedulingProgram, TheWindowSavesAndClosesWhileItsWritesWait) {
    bool pictured = false;
    for (const WaitCase& c : kWaitCases) {
        SCOPED_TRACE(::testing::Message() << c.fault << (c.closeBox ? ", close box" : ", SIGTERM"));
        StartProgram();
        ASSERT_NO_FATAL_FAILURE(OpenLoadedSchedulingWindow());
        ASSERT_NO_FATAL_FAILURE(AddWeeklyShutdown());

        ASSERT_EQ(program_.Sim().Control(c.fault), "ok");
        const size_t from = program_.Sim().Requests().size();
        ASSERT_TRUE(testing::PressKeysOnScreen(0, XK_Return));  // OK
        // The save waits on the server: for the read before the write, or for the write.
        ASSERT_TRUE(Eventually([&] {
            return Asked(program_.Sim(), from, 8022) || Asked(program_.Sim(), from, 8022, true);
        })) << "the save sent nothing";
        EXPECT_TRUE(testing::TopLevelAnswersPing(program_.Pid(), kTitle, 30))
            << "the main window froze";
        EXPECT_TRUE(testing::TopLevelAnswersPing(program_.Pid(), kScheduling, 30));
        EXPECT_TRUE(testing::WaitOnDisplay([&] { return BusyLinePixels() > 20; }, 30))
            << "the window does not say it is saving";
        if (!pictured) {
            SavePicture("scheduling-saving.png");
            pictured = true;
        }
        if (c.closeBox) {
            ExpectCloseBoxClosesAtOnce();
            EXPECT_FALSE(Asked(program_.Sim(), from, 8022, true))
                << "closed only once the write was made";
        }
        ExpectEndsOnSigterm(c.fault);
    }
}

// Another console changed the shutdowns while the window was open, and the user added one: OK
// asks before it writes over theirs. Cancel (the default, and Esc) writes nothing and leaves the
// window open; Keep Mine writes the user's list. The user's list used to be written over the
// other console's without a word.
TEST_F(SchedulingProgram, ASaveAsksBeforeItWritesOverAListChangedMeanwhile) {
    StartProgram();
    ASSERT_NO_FATAL_FAILURE(OpenLoadedSchedulingWindow());
    ASSERT_NO_FATAL_FAILURE(AddWeeklyShutdown());
    ASSERT_EQ(program_.Sim().Control("set 8022 Specific,01/04/27,09:00,01/04/27,10:00#"), "ok");
    const size_t from = program_.Sim().Requests().size();
    auto pressOk = [&] {
        ASSERT_TRUE(testing::PressKeysOnScreen(0, XK_Return));
        // The question comes in a box titled as the program is.
        ASSERT_TRUE(testing::WaitOnDisplay(
            [&] { return testing::TopLevelCount(program_.Pid(), kTitle) == 2; }, 60))
            << "no question";
        // Its keyboard, once the window manager has given it.
        ASSERT_TRUE(
            Eventually([&] { return !testing::TopLevelHasKeyboard(program_.Pid(), kScheduling); }));
        ASSERT_TRUE(testing::TopLevelAnswersPing(program_.Pid(), kTitle, 60));
    };
    ASSERT_NO_FATAL_FAILURE(pressOk());
    SavePicture("scheduling-changed-question.png");
    ASSERT_TRUE(testing::PressKeysOnScreen(0, XK_Escape));  // Cancel
    ASSERT_TRUE(testing::WaitOnDisplay(
        [&] { return testing::TopLevelCount(program_.Pid(), kTitle) == 1; }, 60));
    ASSERT_TRUE(
        Eventually([&] { return testing::TopLevelHasKeyboard(program_.Pid(), kScheduling); }));
    ASSERT_TRUE(testing::TopLevelAnswersPing(program_.Pid(), kScheduling, 60));
    EXPECT_TRUE(testing::TopLevelExists(program_.Pid(), kScheduling));
    EXPECT_TRUE(Asked(program_.Sim(), from, 8022)) << "the list was not read again";
    EXPECT_FALSE(Asked(program_.Sim(), from, 8022, true)) << "written over the other console's";

    ASSERT_NO_FATAL_FAILURE(pressOk());
    ASSERT_TRUE(testing::PressKeysOnScreen(0, XK_Tab));  // from Cancel to Keep Mine
    ASSERT_TRUE(testing::PressKeysOnScreen(0, XK_space));
    EXPECT_TRUE(testing::WaitOnDisplay(
        [&] { return !testing::TopLevelExists(program_.Pid(), kScheduling); }, 60))
        << "Keep Mine did not save";
    EXPECT_TRUE(Asked(program_.Sim(), from, 8022, true));
    ExpectEndsOnSigterm("after the save");
}

}  // namespace
}  // namespace kestrel
