#include "platform/process/process.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <thread>

#include "tests/support/eventually.h"
#include "tests/support/test_root.h"

namespace kestrel::platform {
namespace {

namespace fs = std::filesystem;
using kestrel::testing::ReadFile;
using kestrel::testing::TestRoot;

// A copy of sleep(1) under a chosen path: the process list shows it by that path.
std::string InstallSleeper(const std::string& relative) {
    fs::path target = fs::path(TestRoot()) / relative;
    fs::create_directories(target.parent_path());
    fs::remove(target);  // a copy still running from an earlier test stays busy
    fs::copy_file("/bin/sleep", target);
    return target.string();
}

// Starts a program and keeps it killed at the end of the test.
class Started {
  public:
    Started(const std::string& program, std::vector<std::string> arguments) {
        EXPECT_EQ(StartProgram(program, arguments, {}, &pid_), 0);
        handle_ = ProcessHandle::Open(pid_);
    }
    ~Started() { (void)handle_.Terminate(); }  // it may have ended already
    pid_t Pid() const { return pid_; }
    const ProcessHandle& Handle() const { return handle_; }

  private:
    pid_t pid_ = 0;
    ProcessHandle handle_;
};

// The process list is read from /proc, which may lag a just-started exec by a moment.
pid_t FindSoon(const std::string& path, pid_t skip = 0) {
    for (int i = 0; i < 100; ++i) {
        if (pid_t pid = FindProcessByExePath(path, skip)) {
            return pid;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return 0;
}

TEST(ProcessTest, FoundByFullPathIgnoringCaseNotByName) {
    const std::string tray = InstallSleeper("server/traywatch");
    const std::string other = InstallSleeper("elsewhere/traywatch");
    Started running(tray, {"30"});
    EXPECT_EQ(FindSoon(tray), running.Pid());
    std::string upper = tray;
    upper.replace(upper.rfind("traywatch"), 9, "TRAYWATCH");
    EXPECT_EQ(FindProcessByExePath(upper), running.Pid());
    EXPECT_EQ(FindProcessByExePath(other), 0);                // same name, other directory
    EXPECT_EQ(FindProcessByExePath(tray, running.Pid()), 0);  // the only one is skipped
    EXPECT_EQ(FindProcessByExePath(""), 0);
}

TEST(ProcessTest, EveryProcessOfAProgramIsFoundWithItsStartTime) {
    const std::string tray = InstallSleeper("server/traywatch");
    Started first(tray, {"30"});
    ASSERT_EQ(FindSoon(tray), first.Pid());
    // Apart by more than the start time's resolution.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    Started second(tray, {"30"});
    ASSERT_EQ(FindSoon(tray, first.Pid()), second.Pid());
    std::vector<pid_t> found = FindProcessesByExePath(tray);
    std::sort(found.begin(), found.end());
    std::vector<pid_t> started{first.Pid(), second.Pid()};
    std::sort(started.begin(), started.end());
    EXPECT_EQ(found, started);
    EXPECT_TRUE(FindProcessesByExePath(InstallSleeper("elsewhere/traywatch")).empty());

    uint64_t firstStart = ProcessStartTicks(first.Pid());
    EXPECT_GT(firstStart, 0u);
    EXPECT_LT(firstStart, ProcessStartTicks(second.Pid()));
    EXPECT_LE(ProcessStartTicks(getpid()), firstStart);
    EXPECT_EQ(ProcessStartTicks(INT_MAX), 0u);  // above any pid_max
}

// A sleeper started with `changes` to the environment (an empty value unsets), as `user` when
// that is not -1; it is killed at the end.
class SessionSleeper {
  public:
    SessionSleeper(const std::string& program,
                   const std::vector<std::pair<std::string, std::string>>& changes, int user) {
        std::fflush(nullptr);
        pid_ = fork();
        if (pid_ == 0) {
            for (const auto& [name, value] : changes) {
                value.empty() ? unsetenv(name.c_str()) : setenv(name.c_str(), value.c_str(), 1);
            }
            if (user != -1 &&
                (setresgid(user, user, user) != 0 || setresuid(user, user, user) != 0)) {
                _exit(126);
            }
            execl(program.c_str(), program.c_str(), "30", static_cast<char*>(nullptr));
            _exit(127);
        }
    }
    ~SessionSleeper() {
        kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
    }
    pid_t Pid() const { return pid_; }

  private:
    pid_t pid_ = -1;
};

// Another user's, another Root's or another display's copy of a program is not this session's:
// the programs that look for one another by path must not count it.
TEST(ProcessTest, OnlyProcessesOfThisUserRootAndDisplayAreThisSessions) {
    // Every user may run the copy: one of the cases runs it as another user.
    char shared[] = "/tmp/kestrel-session-XXXXXX";
    ASSERT_NE(mkdtemp(shared), nullptr);
    ASSERT_EQ(chmod(shared, 0755), 0);
    const std::string program = std::string(shared) + "/traywatch";
    fs::copy_file("/bin/sleep", program);
    const char* display = std::getenv("DISPLAY");
    const struct Case {
        const char* what;
        std::vector<std::pair<std::string, std::string>> changes;
        int user;
        bool ours;
    } cases[] = {
        {"the same session", {}, -1, true},
        {"another display", {{"DISPLAY", display != nullptr ? ":97" : ":96"}}, -1, false},
        {"another Root", {{"KESTREL_ROOT", "/nonexistent/elsewhere"}}, -1, false},
        {"another state home", {{"XDG_STATE_HOME", "/nonexistent/state"}}, -1, false},
        {"another settings file", {{"KESTREL_PLATFORM", "/nonexistent/platform.ini"}}, -1, false},
        {"another user", {}, getuid() == 0 ? 65534 : -1, getuid() != 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SessionSleeper sleeper(program, c.changes, c.user);
        ASSERT_EQ(FindSoon(program), sleeper.Pid());
        EXPECT_EQ(InThisSession(sleeper.Pid()), c.ours);
        EXPECT_EQ(FindProcessByExePath(program, 0, ProcessScope::kThisSession),
                  c.ours ? sleeper.Pid() : 0);
        EXPECT_EQ(FindProcessesByExePath(program, ProcessScope::kThisSession).size(),
                  c.ours ? 1U : 0U);
    }
    EXPECT_TRUE(InThisSession(getpid()));
    fs::remove_all(shared);
}

// A process stopped by a signal (or a tracer) handles nothing until it is continued.
TEST(ProcessTest, AStoppedProcessCannotAnswer) {
    const std::string program = InstallSleeper("app/editor");
    Started running(program, {"30"});
    ASSERT_EQ(FindSoon(program), running.Pid());
    EXPECT_TRUE(ProcessCanAnswer(running.Pid()));
    ASSERT_EQ(kill(running.Pid(), SIGSTOP), 0);
    EXPECT_TRUE(testing::Eventually([&] { return !ProcessCanAnswer(running.Pid()); }));
    ASSERT_EQ(kill(running.Pid(), SIGCONT), 0);
    EXPECT_TRUE(testing::Eventually([&] { return ProcessCanAnswer(running.Pid()); }));
    ASSERT_TRUE(running.Handle().Terminate());
    EXPECT_TRUE(running.Handle().Wait(10000));
    EXPECT_TRUE(testing::Eventually([&] { return !ProcessCanAnswer(running.Pid()); }))
        << "a process that is gone answers nothing";
    EXPECT_TRUE(ProcessCanAnswer(0)) << "no process known: nothing says it cannot";
}

// A socket is held by the process that has it open, not by another (a child started without
// it: the sockets are close-on-exec) nor by a process that is gone.
TEST(ProcessTest, ASocketIsHeldOnlyByTheProcessThatHasItOpen) {
    const int socket = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(socket, 0);
    struct stat info {};
    ASSERT_EQ(fstat(socket, &info), 0);
    EXPECT_TRUE(ProcessHoldsSocket(getpid(), info.st_ino));
    EXPECT_FALSE(ProcessHoldsSocket(getpid(), info.st_ino + 1));
    const std::string program = InstallSleeper("app/holder");
    Started other(program, {"30"});
    ASSERT_EQ(FindSoon(program), other.Pid());
    EXPECT_FALSE(ProcessHoldsSocket(other.Pid(), info.st_ino));
    ASSERT_TRUE(other.Handle().Terminate());
    EXPECT_TRUE(other.Handle().Wait(10000));
    close(socket);
    EXPECT_FALSE(ProcessHoldsSocket(getpid(), info.st_ino));
    EXPECT_FALSE(ProcessHoldsSocket(0, info.st_ino));
}

TEST(ProcessTest, AProgramWhoseFileWasDeletedIsStillFound) {
    const std::string tray = InstallSleeper("server/traywatch");
    Started running(tray, {"30"});
    ASSERT_EQ(FindSoon(tray), running.Pid());
    fs::remove(tray);
    EXPECT_EQ(FindProcessByExePath(tray), running.Pid());
}

TEST(ProcessTest, WaitAndTerminate) {
    const std::string tray = InstallSleeper("server/traywatch");
    Started quick(tray, {"0.2"});
    ASSERT_TRUE(quick.Handle().IsOpen());
    EXPECT_TRUE(quick.Handle().Wait(10000));

    Started stubborn(tray, {"30"});
    EXPECT_FALSE(stubborn.Handle().Wait(100));
    EXPECT_TRUE(stubborn.Handle().Terminate());
    EXPECT_TRUE(stubborn.Handle().Wait(10000));
    // Started detached: never our zombie to reap.
    EXPECT_EQ(waitpid(stubborn.Pid(), nullptr, WNOHANG), -1);
    EXPECT_EQ(errno, ECHILD);
}

TEST(ProcessTest, OpenRefusesAPidRunningAnotherProgram) {
    const std::string tray = InstallSleeper("server/traywatch");
    Started running(tray, {"30"});
    ASSERT_EQ(FindSoon(tray), running.Pid());
    EXPECT_TRUE(ProcessHandle::Open(running.Pid(), tray).IsOpen());
    EXPECT_FALSE(ProcessHandle::Open(running.Pid(), TestRoot() + "/server/kickoff").IsOpen());
}

TEST(ProcessTest, ArgumentsAndDirectoryArePassedUnchanged) {
    const std::string dir = TestRoot() + "/work";
    fs::create_directories(dir);
    pid_t pid = 0;
    ASSERT_EQ(
        StartProgram("/bin/sh",
                     {"-c", "printf '%s|' \"$@\" > out.txt", "sh", "a b", "", "*", "-CONNECT"}, dir,
                     &pid),
        0);
    ProcessHandle handle = ProcessHandle::Open(pid);
    EXPECT_TRUE(handle.Wait(10000));
    for (int i = 0; i < 100 && ReadFile(dir + "/out.txt").empty(); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    EXPECT_EQ(ReadFile(dir + "/out.txt"), "a b||*|-CONNECT|");
    EXPECT_NE(fs::current_path().string(), dir);  // the caller stayed where it was
}

TEST(ProcessTest, StartFailuresAreReported) {
    EXPECT_EQ(StartProgram(TestRoot() + "/no/such/program", {}, {}), ENOENT);
    EXPECT_EQ(StartProgram("/bin/true", {}, TestRoot() + "/no/such/dir"), ENOENT);
}

TEST(ProcessTest, OwnExePathIsThisTestProgram) {
    EXPECT_EQ(fs::path(OwnExePath()).filename(), "platform_process_tests");
}

}  // namespace
}  // namespace kestrel::platform
