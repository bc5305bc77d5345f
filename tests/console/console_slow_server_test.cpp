// The kestrel program on an X display of its own against upssim made slow (`fault slow N`: N ms
// for every reply, as a server across a WAN gives): the windows answer while a log viewer reads
// a long log and while the windows take up a status change, the program ends on SIGTERM, and
// the console asks the server for each code once.

#include <X11/keysym.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "comm/attribute_codes.h"
#include "console/rules/console_codes.h"
#include "tests/console/x_top_level.h"
#include "tests/support/child_process.h"
#include "tests/support/eventually.h"
#include "tests/support/installation.h"
#include "tests/support/upssim_harness.h"
#include "tests/support/watchdog.h"
#include "tests/support/x_session.h"

namespace kestrel {
namespace {

constexpr const char* kTitle = "Kestrel plus";
constexpr unsigned long kGreen = 0x00FF00;   // INRANGECOLOR: the gauges' bands
constexpr unsigned long kYellow = 0xFFFF00;  // WARNINGCOLOR: "On Battery"
constexpr unsigned long kWhite = 0xFFFFFF;   // a list's background

// The code of a Get request of one item ("prefix|version|community|0|id|status|group|code~|"),
// 0 for any other request.
int32_t SingleReadCode(const std::string& request) {
    std::vector<std::string> fields;
    for (size_t start = 0, end; (end = request.find('|', start)) != std::string::npos;
         start = end + 1) {
        fields.push_back(request.substr(start, end - start));
    }
    if (fields.size() != 8 || fields[3] != "0") {
        return 0;
    }
    return std::atoi(fields[7].c_str());
}

// The console attached to upssim, its main window showing the server's values.
class SlowServer : public ::testing::Test {
  protected:
    void SetUp() override {
        session_ = std::make_unique<testing::XSession>(false);
        if (session_->Display().empty()) {
            if (testing::XSession::Required()) {
                FAIL() << "no private X session: " << session_->Problem();
            }
            GTEST_SKIP() << "no private X session: " << session_->Problem();
        }
        config_.computerName = "OSPREY";
        sim_ = std::make_unique<testing::UpsSimServer>(config_);
        ASSERT_EQ(sim_->Start(), "");
        testing::InstallationOptions options;
        options.kestrelIni = testing::TcpOnlyKestrelIni(*sim_, "SignallingType=Smart\n");
        install_ = std::make_unique<testing::Installation>(options);
        setenv("KESTREL_BROADCASTTARGETS", "127.0.0.1", 1);
        kestrel_ = std::make_unique<testing::ChildProcess>(
            std::vector<std::string>{KESTREL_PROGRAM, "-CONNECT", "127.0.0.1"});
        ASSERT_TRUE(kestrel_->Started());
        pid_ = kestrel_->Pid();
        ASSERT_TRUE(testing::WaitOnDisplay(
            [&] { return testing::CountInWindow(pid_, kTitle, kGreen) > 5000; }, 120))
            << "the main window never showed the server's values";
    }
    void TearDown() override {
        if (kestrel_) {
            kestrel_->Kill();
        }
        unsetenv("KESTREL_BROADCASTTARGETS");
    }

    // SIGTERM ends the program, whatever it was doing.
    void ExpectEndsOnSigterm() {
        ASSERT_EQ(kill(pid_, SIGTERM), 0);
        const int status = kestrel_->Wait(60000);
        ASSERT_NE(status, -1) << "still running 60 s after SIGTERM";
        EXPECT_TRUE(WIFEXITED(status)) << "signal " << (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
        EXPECT_EQ(WEXITSTATUS(status), 1);
    }

    // How often the console read each code by a request of its own. The link's own read of 207
    // when it opens, the first request of all, is not the console's.
    std::map<int32_t, int> SingleReads() const {
        std::map<int32_t, int> reads;
        bool linkProbe = true;
        for (const std::string& request : sim_->Requests()) {
            if (int32_t code = SingleReadCode(request); code != 0) {
                if (linkProbe && code == kCommState) {
                    linkProbe = false;
                    continue;
                }
                ++reads[code];
            }
        }
        return reads;
    }

    std::unique_ptr<testing::XSession> session_;
    testing::Watchdog watchdog_{600, "the kestrel program"};
    testing::UpsSimConfig config_;
    std::unique_ptr<testing::UpsSimServer> sim_;
    std::unique_ptr<testing::Installation> install_;
    std::unique_ptr<testing::ChildProcess> kestrel_;
    pid_t pid_ = 0;
};

// A viewer of a long log from a slow server: the viewer paints and fills while the pages come,
// and SIGTERM ends the program. The pages were read on the user-interface thread: the viewer
// mapped unpainted, and the program ended only once the whole log was read (here 1,000 replies
// of half a second).
TEST_F(SlowServer, AViewerReadingALongLogPaintsAndTheProgramEndsOnSigterm) {
    ASSERT_EQ(sim_->Control("filllog event 4995"), "ok 5000");
    ASSERT_EQ(sim_->Control("fault slow 500"), "ok");
    ASSERT_TRUE(testing::PressKeysOnScreen(XK_Alt_L, XK_l)) << "no XTEST";  // "Logging"
    ASSERT_TRUE(testing::WaitOnDisplay([] { return testing::MappedPopups() > 0; }, 60));
    ASSERT_TRUE(testing::PressKeysOnScreen(0, XK_e));  // "Open Event Log..."
    // Painted, and its title tells how far the reading is. The viewer's list is white: before
    // the viewer paints, its area shows the main window beneath (grey, little white). The title
    // changes with every page read: the window is found by its beginning.
    std::string title;
    EXPECT_TRUE(testing::WaitOnDisplay(
        [&] {
            title = testing::TopLevelTitleStarting(pid_, "Event Log");
            return title.find(" - reading, ") != std::string::npos &&
                   testing::CountInWindow(pid_, "Event Log", kWhite, false) > 150000;
        },
        60))
        << "no painted viewer that is reading; its title: " << title;
    ExpectEndsOnSigterm();
}

// A read under way when the program ends is cut short: the program used to wait for its reply,
// up to the link's reply time-out (ten seconds) on a server that has gone silent. Here the
// viewer's page request is the read; the server takes it and never answers.
TEST_F(SlowServer, SigtermEndsTheProgramWhileAReadWaitsOnASilentServer) {
    ASSERT_EQ(sim_->Control("filllog event 4995"), "ok 5000");
    ASSERT_EQ(sim_->Control("fault slow 200"), "ok");
    ASSERT_TRUE(testing::PressKeysOnScreen(XK_Alt_L, XK_l)) << "no XTEST";  // "Logging"
    ASSERT_TRUE(testing::WaitOnDisplay([] { return testing::MappedPopups() > 0; }, 60));
    ASSERT_TRUE(testing::PressKeysOnScreen(0, XK_e));  // "Open Event Log..."
    ASSERT_TRUE(testing::WaitOnDisplay(
        [&] {
            return testing::TopLevelTitleStarting(pid_, "Event Log").find(" - reading, ") !=
                   std::string::npos;
        },
        60))
        << "the viewer is not reading";
    ASSERT_EQ(sim_->Control("fault silence"), "ok");
    const size_t answered = sim_->Requests().size();
    ASSERT_TRUE(testing::Eventually([&] { return sim_->Requests().size() > answered; }))
        << "no request after the server went silent";
    ASSERT_EQ(kill(pid_, SIGTERM), 0);
    // Far less than the reply time-out, and generous for a program that ends at once.
    const int status = kestrel_->Wait(5000);
    ASSERT_NE(status, -1) << "the program waited for the unanswered read";
    EXPECT_TRUE(WIFEXITED(status)) << "signal " << (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
    EXPECT_EQ(WEXITSTATUS(status), 1);
}

// A status change makes the windows and the menu rules read the server, and the readings panel
// poll other codes: the menu opens while those reads would still be waiting on the slow server.
// The reads used to be made on the user-interface thread, five seconds each here, and the
// panel's new poll registrations waited for the poll request under way.
TEST_F(SlowServer, TheMenuOpensRightAfterAStatusChange) {
    ASSERT_EQ(sim_->Control("fault slow 5000"), "ok");
    // The change comes while a poll waits for its reply.
    const size_t asked = sim_->Requests().size();
    ASSERT_TRUE(testing::Eventually([&] { return sim_->Requests().size() > asked; }))
        << "no poll after the server was made slow";
    ASSERT_EQ(sim_->Control("set 210 1"), "ok");  // on battery
    // Far less than one reply of the server: nothing the window and the click wait for may be
    // a reply.
    EXPECT_TRUE(testing::WaitOnDisplay(
        [&] { return testing::CountInWindow(pid_, kTitle, kYellow) > 500; }, 1))
        << "the status change was not shown within a second";
    ASSERT_TRUE(testing::WaitOnDisplay(
        [&] { return testing::CountInWindow(pid_, kTitle, kYellow) > 500; }, 60))
        << "the status change was not shown";
    testing::ScreenRect rect;
    ASSERT_TRUE(testing::TopLevelRect(pid_, kTitle, rect));
    ASSERT_TRUE(testing::ClickOnScreen(rect.x + 20, rect.y + 12)) << "no XTEST";  // "System"
    EXPECT_TRUE(testing::WaitOnDisplay([] { return testing::MappedPopups() > 0; }, 1))
        << "the menu did not open within a second";
    ASSERT_TRUE(testing::PressKeysOnScreen(0, XK_Escape));
    ExpectEndsOnSigterm();
}

// Start-up and each update ask the server for a code at most once: the menu rules read the same
// codes for every command and every update (2022 26 times at start-up).
TEST_F(SlowServer, StartUpAndStatusChangesReadEachCodeOnce) {
    for (const char* word : {"1", "0", "1"}) {
        ASSERT_EQ(sim_->Control(std::string("set 210 ") + word), "ok");
        const bool battery = std::string(word) == "1";
        ASSERT_TRUE(testing::WaitOnDisplay(
            [&] { return (testing::CountInWindow(pid_, kTitle, kYellow) > 500) == battery; }, 60))
            << "the status change was not shown";
    }
    const std::map<int32_t, int> reads = SingleReads();
    // The codes nobody polls are read by requests of their own.
    EXPECT_EQ(reads.count(console_code::kSignallingKind), 1u);
    for (const auto& [code, count] : reads) {
        EXPECT_EQ(count, 1) << "code " << code;
    }
    ExpectEndsOnSigterm();
}

}  // namespace
}  // namespace kestrel
