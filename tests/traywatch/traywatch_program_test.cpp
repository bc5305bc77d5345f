// traywatch itself, with the recording tray, against the simulated UPS server installed as the
// server program: the states it shows, the console it opens, the stop command, the server's
// stop event, a resume and a second copy.

#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "kickoff/launcher.h"
#include "platform/config/path.h"
#include "platform/config/registry.h"
#include "platform/desktop/desktop.h"
#include "platform/kernel/kernel_object.h"
#include "platform/process/process.h"
#include "sim/upssim/control_channel.h"
#include "tests/support/child_process.h"
#include "tests/support/client_install.h"
#include "tests/support/eventually.h"
#include "tests/support/foreign_layout.h"
#include "tests/support/installation.h"
#include "tests/support/test_root.h"
#include "tests/support/upssim_harness.h"
#include "tests/support/x_session.h"

namespace kestrel {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using testing::Eventually;

const std::string kTitle = "Kestrel plus Server";

std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        lines.push_back(line);
    }
    return lines;
}

// One installation with the simulated server as its server program, traywatch in the server
// directory and a fake console, each a copy of its own so that only this test's processes are
// found by their paths.
class TraywatchProgramTest : public ::testing::Test {
  protected:
    void SetUp() override {
        const uint16_t command = testing::FreeLoopbackPort(SOCK_STREAM);
        const uint16_t alert = testing::FreeLoopbackPort(SOCK_STREAM);
        ASSERT_NE(command, 0);
        ASSERT_NE(alert, 0);
        testing::InstallationOptions options;
        options.computerName = "localhost";  // what traywatch attaches to
        options.kestrelIni = "[NetWork]\nNETTCPSOCKETADDRESSPOLL=" + std::to_string(command) +
                             "\nNETTCPSOCKETADDRESSALERT=" + std::to_string(alert) +
                             "\n[Communication]\nRpc=No\nIpxSpx=No\n";
        install_ = std::make_unique<testing::Installation>(options);
        fs::copy_file(testing::UpsSimProgram(), install_->ServerProgram());
        traywatch_ = install_->ServerFile("traywatch");
        fs::copy_file(TRAYWATCH_PROGRAM, traywatch_);
        console_ = platform::JoinPath(install_->Root(), "kestrel");
        fs::copy_file(FAKE_CONSOLE_PROGRAM, console_);
        ASSERT_EQ(platform::RegSetValueInFile(install_->RegistryFile(), platform::kHkeyLocalMachine,
                                              "SOFTWARE\\NRV\\Kestrel plus\\CurrentVersion",
                                              "ImagePath", platform::kRegSz, console_.c_str(),
                                              static_cast<uint32_t>(console_.size() + 1)),
                  0);
        record_ = platform::JoinPath(install_->Root(), "tray.log");
        fifo_ = platform::JoinPath(install_->Root(), "tray.in");
        consoleLog_ = platform::JoinPath(install_->Root(), "console.log");
        ASSERT_EQ(mkfifo(fifo_.c_str(), 0600), 0);
        serverOptions_ = "--command-port " + std::to_string(command) + " --alert-port " +
                         std::to_string(alert) + " --udp-port -1 --steady --no-stdin";
        SetEnv("UPSSIM_OPTIONS", serverOptions_);
        SetEnv("KESTREL_TRAY_RECORD", record_);
        SetEnv("KESTREL_TRAY_INPUT", fifo_);
        SetEnv("KESTREL_TRAYWATCH_POLL_MS", "200");
        SetEnv("FAKE_CONSOLE_LOG", consoleLog_);
    }

    void TearDown() override {
        for (const std::string& path : {traywatch_, install_->ServerProgram(), console_}) {
            for (pid_t pid : platform::FindProcessesByExePath(path)) {
                kill(pid, SIGKILL);
            }
        }
        for (const char* name : set_) {
            unsetenv(name);
        }
    }

    void SetEnv(const char* name, const std::string& value) {
        setenv(name, value.c_str(), 1);
        set_.push_back(name);
    }

    std::unique_ptr<testing::ChildProcess> StartTraywatch(std::vector<std::string> arguments = {}) {
        arguments.insert(arguments.begin(), traywatch_);
        return std::make_unique<testing::ChildProcess>(arguments);
    }

    std::vector<std::string> Records() const { return Lines(testing::ReadFile(record_)); }
    std::string Shown() const { return testing::ReadFile(record_); }
    // Waits for a record line (from line `from` on); its index, or -1.
    int WaitForRecord(const std::string& line, std::size_t from = 0,
                      std::chrono::milliseconds limit = 60s) const {
        int found = -1;
        Eventually(
            [&] {
                const auto records = Records();
                for (std::size_t i = from; i < records.size(); ++i) {
                    if (records[i] == line) {
                        found = static_cast<int>(i);
                        return true;
                    }
                }
                return false;
            },
            limit);
        return found;
    }
    static std::string State(const char* operation, const char* icon, const char* suffix) {
        return std::string(operation) + "\t" + icon + "\t" + kTitle + suffix;
    }
    void Inject(const std::string& lines) const {
        int fd = open(fifo_.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
        ASSERT_GE(fd, 0);
        EXPECT_EQ(write(fd, lines.data(), lines.size()), static_cast<ssize_t>(lines.size()));
        close(fd);
    }
    // A line to the server traywatch started. The server answers clients before its control
    // socket listens; its ports file, written last, tells that everything does.
    std::string Control(const std::string& line) const {
        const std::string state = platform::JoinPath(install_->Root(), "upssim");
        if (!Eventually([&] { return fs::exists(platform::JoinPath(state, "ports")); })) {
            return "error the server never wrote its ports file";
        }
        return sim::SendControl(platform::JoinPath(state, "control"), line);
    }
    bool ServerRuns() const {
        return platform::FindProcessByExePath(install_->ServerProgram()) != 0;
    }
    // Whether the processes have let their files go: a process that is ending has no program
    // file any more (it no longer counts as running) a while before its open files, its
    // objects' locks among them, are closed.
    static bool Gone(const std::vector<pid_t>& pids) {
        for (pid_t pid : pids) {
            const std::string stat = testing::ReadFile("/proc/" + std::to_string(pid) + "/stat");
            const std::size_t close = stat.rfind(')');
            if (close != std::string::npos && close + 2 < stat.size() && stat[close + 2] != 'Z') {
                return false;
            }
        }
        return true;
    }
    std::vector<pid_t> Servers() const {
        return platform::FindProcessesByExePath(install_->ServerProgram());
    }
    // Kills every server of the installation and waits until each is gone.
    bool KillServers() const {
        const std::vector<pid_t> killed = Servers();
        for (pid_t pid : killed) {
            kill(pid, SIGKILL);
        }
        return Eventually([&] { return Gone(killed) && !ServerRuns(); }, 60s);
    }

    std::unique_ptr<testing::Installation> install_;
    std::string traywatch_;
    std::string console_;
    std::string record_;
    std::string fifo_;
    std::string consoleLog_;
    std::string serverOptions_;
    std::vector<const char*> set_;
};

const std::string kNoServer = "\t" + kTitle + " No Server";

TEST_F(TraywatchProgramTest, FollowsTheServerItStartedOpensTheConsoleAndStopsMonitoring) {
    auto traywatch = StartTraywatch({"-CONNECT", "OSPREY two"});
    ASSERT_EQ(WaitForRecord(State("ADD", "BATTICON", " No Server")), 0) << Shown();
    // It started the server, attached, and shows what the server says: a normal UPS on line,
    // then each change.
    const int online = WaitForRecord(State("MODIFY", "COMMICON", " On Line"));
    ASSERT_GE(online, 0) << Shown();
    EXPECT_TRUE(ServerRuns());
    EXPECT_EQ(Records().at(1), State("MODIFY", "A_NOCOMMICON", " No Communication"));
    EXPECT_EQ(Shown().find("Low Battery"), std::string::npos) << Shown();
    ASSERT_EQ(Control("set 201 308"), "ok");  // the battery is low
    const int low = WaitForRecord(State("MODIFY", "LOWBATTICON", " Low Battery"), online);
    ASSERT_GE(low, 0) << Shown();
    ASSERT_EQ(Control("set 201 307"), "ok");
    ASSERT_EQ(Control("set 210 1"), "ok");
    const int battery = WaitForRecord(State("MODIFY", "BATTICON", " On Battery"), low);
    ASSERT_GE(battery, 0) << Shown();

    // A double click starts the console with traywatch's arguments unchanged.
    Inject("DOUBLECLICK\n");
    ASSERT_TRUE(Eventually([&] { return !testing::ReadFile(consoleLog_).empty(); }, 60s));
    EXPECT_EQ(testing::ReadFile(consoleLog_), "start [-CONNECT] [OSPREY two]\n");

    // Stop UPS Monitoring: the server ends, and so does traywatch.
    Inject("RIGHTDOWN\nMENU 101\n");
    EXPECT_EQ(traywatch->Wait(60000), 0) << Shown();
    const auto records = Records();
    ASSERT_GE(records.size(), 3U);
    EXPECT_EQ(records.back(), "DELETE\t\t");
    EXPECT_NE(WaitForRecord("MENU\t101=Stop &UPS Monitoring", battery, 0ms), -1) << Shown();
    EXPECT_NE(WaitForRecord("CHOSE\t101", battery, 0ms), -1) << Shown();
    EXPECT_TRUE(Eventually([&] { return !ServerRuns(); }, 5s));
    const std::string told = testing::ReadFile(install_->ServerFile("kestrel.err"));
    EXPECT_NE(told.find("Stop UPS Monitoring was chosen"), std::string::npos) << told;
}

// Another user (here: another Root) already serves the ports this installation names: the
// server traywatch starts ends at once, which it tells, and the other user's UPS that answers
// on those ports is never shown as this user's.
TEST_F(TraywatchProgramTest, AServerThatDiesAtItsStartIsToldAndAnotherUsersIsNeverShown) {
    const std::string otherRoot = platform::JoinPath(install_->Root(), "other-user");
    ASSERT_TRUE(fs::create_directory(otherRoot));
    fs::permissions(otherRoot, fs::perms::owner_all);
    const std::string otherServer = platform::JoinPath(install_->Root(), "other-upssim");
    fs::copy_file(testing::UpsSimProgram(), otherServer);
    const std::string ownRoot = std::getenv("KESTREL_ROOT");
    setenv("KESTREL_ROOT", otherRoot.c_str(), 1);
    testing::ChildProcess other({otherServer});
    setenv("KESTREL_ROOT", ownRoot.c_str(), 1);
    ASSERT_TRUE(Eventually([&] { return fs::exists(otherRoot + "/upssim/ports"); }, 60s));

    // The own server holds its instance objects for a long while before it tries the ports:
    // all that while the other user's server answers, and it is still not this user's.
    SetEnv("UPSSIM_OPTIONS", serverOptions_ + " --start-delay 5000");
    auto traywatch = StartTraywatch();
    const std::string errors = install_->ServerFile("kestrel.err");
    ASSERT_TRUE(Eventually(
        [&] { return testing::ReadFile(errors).find("ended") != std::string::npos; }, 60s))
        << "the server's end was not told: " << Shown();
    EXPECT_NE(testing::ReadFile(errors).find(install_->ServerProgram()), std::string::npos)
        << testing::ReadFile(errors);
    // The other server's answers were never its own.
    EXPECT_NE(testing::ReadFile(errors).find("ended as it started"), std::string::npos)
        << testing::ReadFile(errors);
    // Polls after the end still find the other user's server answering (its request log
    // grows by two passes), and the icon stays as it was told: no server of this user.
    const std::string otherState = platform::JoinPath(otherRoot, "upssim");
    auto otherRequests = [&] {
        (void)sim::SendControl(platform::JoinPath(otherState, "control"), "requests");
        const std::string log = testing::ReadFile(platform::JoinPath(otherState, "requests.log"));
        return static_cast<std::size_t>(std::count(log.begin(), log.end(), '\n'));
    };
    const std::size_t requestsBefore = otherRequests();
    ASSERT_TRUE(Eventually([&] { return otherRequests() >= requestsBefore + 4; }, 60s))
        << "no more polls";
    EXPECT_EQ(Records().back(), State("MODIFY", "BATTICON", " No Server")) << Shown();
    EXPECT_EQ(Shown().find("On Line"), std::string::npos) << Shown();
    EXPECT_EQ(traywatch->Wait(0), -1) << "it carries on without a server";
}

// A server of a build whose objects this one cannot read (left running by an upgrade): the
// program says so in the error log (and a box) instead of ending in silence.
TEST_F(TraywatchProgramTest, AServerOfAnUnreadableLayoutIsToldNotASilentEnd) {
    testing::ForeignLayoutMutex server("NRVUPSInstance");
    ASSERT_TRUE(server.Made());
    auto traywatch = StartTraywatch();
    const int status = traywatch->Wait(60000);
    ASSERT_TRUE(WIFEXITED(status)) << status;
    EXPECT_EQ(WEXITSTATUS(status), 3);
    const std::string log = testing::ReadFile(install_->ServerFile("kestrel.err"));
    EXPECT_NE(log.find("NRVUPSInstance was made by another build"), std::string::npos) << log;
    EXPECT_NE(log.find(std::strerror(EPROTO)), std::string::npos) << log;
    EXPECT_FALSE(ServerRuns()) << "a second server was started beside it";
}

TEST_F(TraywatchProgramTest, AServerThatIgnoresTheStopEventIsKilledAfterTheWait) {
    SetEnv("UPSSIM_OPTIONS", serverOptions_ + " --ignore-stop-event");
    SetEnv("KESTREL_TRAYWATCH_EXIT_WAIT_MS", "1500");  // the program's own wait is 9 seconds
    auto traywatch = StartTraywatch();
    ASSERT_GE(WaitForRecord(State("MODIFY", "COMMICON", " On Line")), 0) << Shown();
    const auto start = Clock::now();
    Inject("RIGHTDOWN\nMENU 101\n");
    EXPECT_EQ(traywatch->Wait(15000), 0) << Shown();
    EXPECT_GT(Clock::now() - start, 1400ms);  // the server had its time
    EXPECT_TRUE(Eventually([&] { return !ServerRuns(); }, 5s));
}

// While it waits for a server that does not end, the icon says "Exiting" and still answers: a
// double click opens the console during the wait.
TEST_F(TraywatchProgramTest, WhileStoppingAHungServerTheIconShowsExitingAndAnswers) {
    SetEnv("UPSSIM_OPTIONS", serverOptions_ + " --ignore-stop-event");
    SetEnv("KESTREL_TRAYWATCH_EXIT_WAIT_MS", "60000");
    auto traywatch = StartTraywatch();
    const int online = WaitForRecord(State("MODIFY", "COMMICON", " On Line"));
    ASSERT_GE(online, 0) << Shown();
    Inject("RIGHTDOWN\nMENU 101\n");
    ASSERT_GE(WaitForRecord(State("MODIFY", "EXITICON", " Exiting"), online, 30s), 0) << Shown();
    EXPECT_TRUE(ServerRuns()) << "the wait for the server is over already";
    Inject("DOUBLECLICK\n");
    EXPECT_TRUE(Eventually([&] { return !testing::ReadFile(consoleLog_).empty(); }, 30s))
        << "the double click was not handled during the wait: " << Shown();
    EXPECT_TRUE(ServerRuns()) << "the wait ran out before the double click was handled";
    for (pid_t pid : platform::FindProcessesByExePath(install_->ServerProgram())) {
        kill(pid, SIGKILL);  // the end of the wait
    }
    EXPECT_EQ(traywatch->Wait(60000), 0) << Shown();
    const auto records = Records();
    ASSERT_FALSE(records.empty());
    EXPECT_EQ(records.back(), "DELETE\t\t");
    // Nothing showed over "Exiting".
    const std::string exiting = State("MODIFY", "EXITICON", " Exiting");
    const int first = WaitForRecord(exiting, online, 0ms);
    for (std::size_t i = static_cast<std::size_t>(first) + 1; i + 1 < records.size(); ++i) {
        EXPECT_TRUE(records[i] == exiting || records[i].rfind("MODIFY", 0) != 0) << records[i];
    }
}

// A copy that stops monitoring is no longer the one that runs: a copy started meanwhile is not
// taken for told, it waits for that end (and says so).
TEST_F(TraywatchProgramTest, ASecondCopyStartedWhileTheFirstStopsWaitsForItsEnd) {
    SetEnv("UPSSIM_OPTIONS", serverOptions_ + " --ignore-stop-event");
    SetEnv("KESTREL_TRAYWATCH_EXIT_WAIT_MS", "60000");
    auto first = StartTraywatch();
    const int online = WaitForRecord(State("MODIFY", "COMMICON", " On Line"));
    ASSERT_GE(online, 0) << Shown();
    Inject("RIGHTDOWN\nMENU 101\n");
    const int exiting = WaitForRecord(State("MODIFY", "EXITICON", " Exiting"), online, 30s);
    ASSERT_GE(exiting, 0) << Shown();
    const std::string secondRecord = platform::JoinPath(install_->Root(), "tray2.log");
    SetEnv("KESTREL_TRAY_RECORD", secondRecord);
    auto second = StartTraywatch();
    const std::string log = install_->ServerFile("kestrel.err");
    EXPECT_TRUE(Eventually(
        [&] {
            return testing::ReadFile(log).find("traywatch waits for the end") != std::string::npos;
        },
        30s))
        << "the second copy did not wait: " << testing::ReadFile(log);
    EXPECT_EQ(second->Wait(0), -1) << "the second copy ended while the first one ran";
    for (pid_t pid : platform::FindProcessesByExePath(install_->ServerProgram())) {
        kill(pid, SIGKILL);  // the end of the first one's wait
    }
    EXPECT_EQ(first->Wait(60000), 0) << Shown();
    // Nothing was shown again over "Exiting".
    const auto records = Records();
    for (std::size_t i = static_cast<std::size_t>(exiting) + 1; i < records.size(); ++i) {
        EXPECT_NE(records[i].rfind("ADD", 0), 0U) << records[i];
    }
}

TEST_F(TraywatchProgramTest, TheStopEventSetByAnotherProgramShowsExitingThenEnds) {
    auto traywatch = StartTraywatch();
    ASSERT_GE(WaitForRecord(State("MODIFY", "COMMICON", " On Line")), 0) << Shown();
    ASSERT_EQ(SignalStop(), 0);
    EXPECT_EQ(traywatch->Wait(15000), 0) << Shown();
    const auto records = Records();
    ASSERT_GE(records.size(), 2U);
    EXPECT_EQ(records[records.size() - 2], State("MODIFY", "EXITICON", " Exiting")) << Shown();
    EXPECT_EQ(records.back(), "DELETE\t\t");
    EXPECT_TRUE(Eventually([&] { return !ServerRuns(); }, 5s));
}

// A stop asked through the server's stop event ends traywatch, which says why; the stop is
// over with that server and never reaches the next one. Each case starts from a state the
// stop can leave: the server ended, one that ignored the stop killed, one that ignores it
// still running.
TEST_F(TraywatchProgramTest, AStopThroughTheStopEventIsToldAndNeverOutlivesItsServer) {
    enum class After { kServerEnds, kServerKilled, kServerRunsOn };
    struct Case {
        const char* name;
        After after;
    };
    const Case cases[] = {
        {"the server ended", After::kServerEnds},
        {"a server that ignored it killed", After::kServerKilled},
        {"a server that ignores it runs on", After::kServerRunsOn},
    };
    const std::string errors = install_->ServerFile("kestrel.err");
    const std::string online = State("MODIFY", "COMMICON", " On Line");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove(record_);
        fs::remove(errors);
        fs::remove(platform::JoinPath(install_->Root(), "upssim/ports"));
        const bool ignores = c.after != After::kServerEnds;
        SetEnv("UPSSIM_OPTIONS", serverOptions_ + (ignores ? " --ignore-stop-event" : ""));
        auto first = StartTraywatch();
        ASSERT_GE(WaitForRecord(online), 0) << Shown();
        const std::vector<pid_t> servers = Servers();
        ASSERT_EQ(SignalStop(), 0);
        EXPECT_EQ(first->Wait(60000), 0) << Shown();
        std::string told = testing::ReadFile(errors);
        EXPECT_NE(told.find("asked to stop"), std::string::npos)
            << "the end was not told: [" << told << "]";
        if (c.after == After::kServerEnds) {
            ASSERT_TRUE(Eventually([&] { return Gone(servers) && !ServerRuns(); }, 60s));
        } else if (c.after == After::kServerKilled) {
            ASSERT_TRUE(KillServers());
        }

        // The next traywatch, and the server it finds or starts, carry on.
        fs::remove(errors);
        SetEnv("UPSSIM_OPTIONS", serverOptions_);
        const std::size_t from = Records().size();
        auto next = StartTraywatch();
        if (c.after == After::kServerRunsOn) {
            // The server was asked to stop and has not: the stop holds for the next copy too,
            // which ends at once and says why.
            EXPECT_EQ(next->Wait(60000), 0) << Shown();
            told = testing::ReadFile(errors);
            EXPECT_NE(told.find("asked to stop"), std::string::npos)
                << "the end was not told: [" << told << "]";
            ASSERT_TRUE(KillServers());
            continue;
        }
        const int shown = WaitForRecord(online, from);
        ASSERT_GE(shown, 0) << Shown();
        const auto requests = [&] {
            const std::string answer = Control("requests");
            return answer.rfind("ok ", 0) == 0 ? std::stol(answer.substr(3)) : -1L;
        };
        const long before = requests();
        ASSERT_GE(before, 0);
        EXPECT_TRUE(Eventually([&] { return requests() >= before + 4 || next->Wait(0) != -1; }));
        EXPECT_EQ(next->Wait(0), -1) << "it ended: [" << testing::ReadFile(errors) << "]\n"
                                     << Shown();
        EXPECT_TRUE(ServerRuns());
        next->Kill();
        (void)next->Wait(60000);  // killed: only reaped
        ASSERT_TRUE(KillServers());
    }
}

TEST_F(TraywatchProgramTest, AResumeHandsOverToANewCopyWithoutArguments) {
    auto traywatch = StartTraywatch({"-CONNECT", "HERON"});
    const int online = WaitForRecord(State("MODIFY", "COMMICON", " On Line"));
    ASSERT_GE(online, 0) << Shown();
    pid_t old = platform::FindProcessByExePath(traywatch_);
    ASSERT_NE(old, 0);
    ASSERT_EQ(kill(old, SIGUSR1), 0);
    const int status = traywatch->Wait(10000);
    ASSERT_TRUE(WIFEXITED(status)) << status;
    EXPECT_EQ(WEXITSTATUS(status), 1);
    const int deleted = WaitForRecord("DELETE\t\t", online);
    ASSERT_GE(deleted, 0) << Shown();
    // The new copy waited for the old one's end, then shows the running server again.
    const int added = WaitForRecord(State("ADD", "A_NOCOMMICON", " No Communication"), deleted);
    ASSERT_GT(added, deleted) << Shown();
    ASSERT_GE(WaitForRecord(State("MODIFY", "COMMICON", " On Line"), added), 0) << Shown();
    pid_t fresh = platform::FindProcessByExePath(traywatch_);
    ASSERT_NE(fresh, 0);
    EXPECT_NE(fresh, old);
    std::string commandLine = testing::ReadFile("/proc/" + std::to_string(fresh) + "/cmdline");
    EXPECT_EQ(commandLine, traywatch_ + std::string(1, '\0'));  // no arguments
    const std::string told = testing::ReadFile(install_->ServerFile("kestrel.err"));
    EXPECT_NE(told.find("resumed from a suspension"), std::string::npos) << told;
}

TEST_F(TraywatchProgramTest, ASlowServerIsPickedUpAndTheConsoleOpensOnceItAnswers) {
    // The server must still be silent when the client library's attempts at the start are
    // over; on a busy machine those take longer, so a run where the server answered them is
    // made again with a longer delay.
    std::unique_ptr<testing::ChildProcess> traywatch;
    int nobody = -1;
    for (const char* delay : {"4500", "12000", "30000"}) {
        SetEnv("UPSSIM_OPTIONS", serverOptions_ + " --start-delay " + delay);
        traywatch = StartTraywatch();
        const std::string noServer = State("MODIFY", "BATTICON", " No Server");
        const std::string online = State("MODIFY", "COMMICON", " On Line");
        ASSERT_TRUE(Eventually(
            [&] {
                const std::string shown = Shown();
                return shown.find(noServer) != std::string::npos ||
                       shown.find(online) != std::string::npos;
            },
            60s))
            << Shown();
        nobody = WaitForRecord(noServer, 1, 0ms);
        if (nobody >= 0) {
            break;  // the attach at the start found no server
        }
        traywatch->Kill();
        (void)traywatch->Wait(15000);  // killed: this only reaps it
        ASSERT_TRUE(KillServers());
        fs::remove(record_);
    }
    ASSERT_GE(nobody, 0) << "the server answered the first attach every time";
    ASSERT_GE(WaitForRecord(State("MODIFY", "COMMICON", " On Line"), nobody, 60s), 0) << Shown();
    Inject("DOUBLECLICK\n");
    ASSERT_TRUE(Eventually([&] { return !testing::ReadFile(consoleLog_).empty(); }, 30s));
    EXPECT_EQ(testing::ReadFile(consoleLog_), "start\n");
    // A console that runs is not started again. The menu after the clicks answers once they
    // were handled, and a console started by them runs by then.
    Inject("DOUBLECLICK\nDOUBLECLICK\nRIGHTDOWN\nMENU 0\n");
    ASSERT_GE(WaitForRecord("CHOSE\t0", 0, 30s), 0) << Shown();
    EXPECT_EQ(platform::FindProcessesByExePath(console_).size(), 1U);
    EXPECT_EQ(testing::ReadFile(consoleLog_), "start\n");
}

// The title of the first top-level window on the display that has it; 0 when there is none.
platform::DesktopWindow WindowTitled(platform::X11Desktop& desktop, const std::string& title) {
    for (const platform::DesktopWindowInfo& w : desktop.TopLevelWindows()) {
        if (w.visible && w.title == title) {
            return w.id;
        }
    }
    return 0;
}

TEST_F(TraywatchProgramTest, OnADesktopAFailedServerStartIsABoxThere) {
    KESTREL_X_SESSION(session, true);
    unsetenv("KESTREL_TRAY_RECORD");  // the tray on the display
    fs::remove(install_->ServerProgram());
    auto traywatch = StartTraywatch();
    std::unique_ptr<platform::X11Desktop> desktop = platform::X11Desktop::Open();
    ASSERT_TRUE(desktop);
    platform::DesktopWindow box = 0;
    ASSERT_TRUE(
        Eventually([&] { return (box = WindowTitled(*desktop, "Kestrel plus Error")) != 0; }, 30s))
        << "no box on the display";
    const std::string picture = platform::JoinPath(install_->Root(), "server-start-box.png");
    testing::ChildProcess shot({SCREENSHOT_PROGRAM, picture});
    EXPECT_EQ(shot.Wait(30000), 0) << picture;
    // Dismissed, it lets the program go on without a server.
    ASSERT_TRUE(desktop->Close(box));
    EXPECT_TRUE(Eventually([&] { return WindowTitled(*desktop, "Kestrel plus Error") == 0; }, 30s));
    EXPECT_EQ(traywatch->Wait(0), -1) << "it carries on";
}

// Where a user sees it, a stop asked by another program is a box, and the program ends once
// it has been read.
TEST_F(TraywatchProgramTest, OnADesktopAStopThroughTheStopEventIsABoxThere) {
    KESTREL_X_SESSION(session, true);
    unsetenv("KESTREL_TRAY_RECORD");  // the tray on the display
    auto traywatch = StartTraywatch();
    const auto requests = [&] {
        const std::string answer = Control("requests");
        return answer.rfind("ok ", 0) == 0 ? std::stol(answer.substr(3)) : -1L;
    };
    ASSERT_TRUE(Eventually([&] { return requests() >= 4; }, 60s)) << "traywatch never polled";
    ASSERT_EQ(SignalStop(), 0);
    std::unique_ptr<platform::X11Desktop> desktop = platform::X11Desktop::Open();
    ASSERT_TRUE(desktop);
    platform::DesktopWindow box = 0;
    ASSERT_TRUE(
        Eventually([&] { return (box = WindowTitled(*desktop, "Kestrel plus")) != 0; }, 30s))
        << "no box on the display";
    const std::string picture = platform::JoinPath(install_->Root(), "server-stop-box.png");
    testing::ChildProcess shot({SCREENSHOT_PROGRAM, picture});
    EXPECT_EQ(shot.Wait(30000), 0) << picture;
    EXPECT_EQ(traywatch->Wait(0), -1) << "it ended under the box";
    ASSERT_TRUE(desktop->Close(box));
    EXPECT_EQ(traywatch->Wait(60000), 0);
}

// A second copy in the same session asks the running one to show its icon and ends at once;
// the first runs on. (One started while the first ends waits for it: see the resume.)
TEST_F(TraywatchProgramTest, ASecondCopyShowsTheRunningOneAndEnds) {
    auto first = StartTraywatch();
    const int online = WaitForRecord(State("MODIFY", "COMMICON", " On Line"));
    ASSERT_GE(online, 0) << Shown();
    const std::string secondRecord = platform::JoinPath(install_->Root(), "tray2.log");
    SetEnv("KESTREL_TRAY_RECORD", secondRecord);
    auto second = StartTraywatch({"-CONNECT", "HERON"});
    EXPECT_EQ(second->Wait(30000), 0) << "the second copy did not end";
    EXPECT_EQ(testing::ReadFile(secondRecord), "") << "the second copy showed an icon";
    EXPECT_GE(WaitForRecord(State("ADD", "COMMICON", " On Line"), online + 1, 30s), 0)
        << "the first copy was not told: " << Shown();
    EXPECT_EQ(first->Wait(0), -1) << "the first copy ended";
    EXPECT_TRUE(ServerRuns());
    // It goes on as before: a third copy is told too.
    const int told = WaitForRecord(State("ADD", "COMMICON", " On Line"), online + 1, 0ms);
    auto third = StartTraywatch();
    EXPECT_EQ(third->Wait(30000), 0) << "the third copy did not end";
    EXPECT_GE(WaitForRecord(State("ADD", "COMMICON", " On Line"), told + 1, 30s), 0) << Shown();
    EXPECT_EQ(first->Wait(0), -1) << "the first copy ended";
}

// On a desktop (no tray: the icon is a window of its own) the second copy shows nothing and
// ends, and the first one's icon stays on the screen.
TEST_F(TraywatchProgramTest, OnADesktopASecondCopyLeavesTheRunningIconAlone) {
    KESTREL_X_SESSION(session, true);
    unsetenv("KESTREL_TRAY_RECORD");  // the tray on the display
    auto first = StartTraywatch();
    std::unique_ptr<platform::X11Desktop> desktop = platform::X11Desktop::Open();
    ASSERT_TRUE(desktop);
    auto icons = [&](pid_t pid) {
        int count = 0;
        for (const platform::DesktopWindowInfo& w : desktop->TopLevelWindows()) {
            count += w.visible && w.pid == pid && w.title.rfind(kTitle, 0) == 0 ? 1 : 0;
        }
        return count;
    };
    ASSERT_TRUE(Eventually([&] { return icons(first->Pid()) == 1; }, 30s)) << "no icon";
    auto second = StartTraywatch();
    EXPECT_EQ(second->Wait(30000), 0) << "the second copy did not end";
    EXPECT_EQ(icons(second->Pid()), 0);
    EXPECT_EQ(icons(first->Pid()), 1) << "the running icon went";
    const std::string picture = platform::JoinPath(install_->Root(), "second-copy-icon.png");
    testing::ChildProcess shot({SCREENSHOT_PROGRAM, picture});
    EXPECT_EQ(shot.Wait(30000), 0) << picture;
    EXPECT_EQ(first->Wait(0), -1) << "the first copy ended";
}

// A copy started while the first one waits for its server to end (here: one that ignores the
// stop, killed after the wait) outlives a wait for it: it ends with the first, with no icon,
// and says so. It had ended by itself with 0 and not a word of why.
TEST_F(TraywatchProgramTest, ACopyStartedWhileTheFirstStopsEndsWithItAndSaysSo) {
    SetEnv("UPSSIM_OPTIONS", serverOptions_ + " --ignore-stop-event");
    // Longer than the second copy's first wait for the first, however late it starts.
    SetEnv("KESTREL_TRAYWATCH_EXIT_WAIT_MS", "15000");
    auto first = StartTraywatch();
    ASSERT_GE(WaitForRecord(State("MODIFY", "COMMICON", " On Line")), 0) << Shown();
    Inject("RIGHTDOWN\nMENU 101\n");
    ASSERT_GE(WaitForRecord(State("MODIFY", "EXITICON", " Exiting")), 0) << Shown();
    const std::string secondRecord = platform::JoinPath(install_->Root(), "tray2.log");
    SetEnv("KESTREL_TRAY_RECORD", secondRecord);
    auto second = StartTraywatch();
    EXPECT_EQ(first->Wait(60000), 0) << Shown();
    EXPECT_EQ(second->Wait(60000), 0);
    EXPECT_EQ(testing::ReadFile(secondRecord), "") << "the second copy showed an icon";
    const std::string told = testing::ReadFile(install_->ServerFile("kestrel.err"));
    EXPECT_NE(told.find("this one ends too"), std::string::npos) << told;
}

// The same user logged in on another display runs the same program file: that login gets an
// icon of its own at once, and does not end with the first.
TEST_F(TraywatchProgramTest, ACopyOnAnotherDisplayShowsItsOwnIconAtOnce) {
    auto first = StartTraywatch();
    ASSERT_GE(WaitForRecord(State("MODIFY", "COMMICON", " On Line")), 0) << Shown();
    const std::string secondRecord = platform::JoinPath(install_->Root(), "tray2.log");
    SetEnv("KESTREL_TRAY_RECORD", secondRecord);
    const char* display = std::getenv("DISPLAY");
    SetEnv("DISPLAY", display != nullptr && std::string(display) == ":97" ? ":96" : ":97");
    auto second = StartTraywatch();
    ASSERT_TRUE(Eventually(
        [&] { return testing::ReadFile(secondRecord).find("On Line") != std::string::npos; }, 60s))
        << testing::ReadFile(secondRecord);
    EXPECT_EQ(first->Wait(0), -1) << "the first one ended";
}

}  // namespace
}  // namespace kestrel
