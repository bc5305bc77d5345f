#include "kickoff/launcher.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/ptrace.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <thread>

#include "foundation/registry_key.h"
#include "platform/config/path.h"
#include "platform/config/registry.h"
#include "platform/kernel/kernel_object.h"
#include "tests/support/eventually.h"
#include "tests/support/installation.h"
#include "tests/support/test_root.h"

namespace kestrel {
namespace {

namespace fs = std::filesystem;
using testing::Eventually;
using testing::Installation;
using testing::ReadFile;
using testing::WriteFile;

// The kickoff program itself, installed in the server directory: a test program running
// KickoffMain would see its parallel siblings as "another kickoff".
pid_t RunKickoff(const std::string& path, const std::vector<std::string>& arguments) {
    if (!fs::exists(path)) {
        fs::copy_file(KICKOFF_PROGRAM, path);
    }
    pid_t pid = 0;
    EXPECT_EQ(platform::StartProgram(path, arguments, "/", &pid), 0);
    return pid;
}

// A kickoff held just after it started its program file: it runs kickoff, for every look-up,
// but has not looked at anything yet. Resume lets it go on.
class HeldKickoff {
  public:
    HeldKickoff(const std::string& path, const std::vector<std::string>& arguments) {
        if (!fs::exists(path)) {
            fs::copy_file(KICKOFF_PROGRAM, path);
        }
        std::vector<char*> argv{const_cast<char*>(path.c_str())};
        for (const std::string& argument : arguments) {
            argv.push_back(const_cast<char*>(argument.c_str()));
        }
        argv.push_back(nullptr);
        pid_ = fork();
        if (pid_ == 0) {
            // Traced, the child stops at its exec before kickoff's first instruction.
            if (ptrace(PTRACE_TRACEME, 0, nullptr, nullptr) != 0) {
                _exit(126);
            }
            execv(argv[0], argv.data());
            _exit(127);
        }
        int status = 0;
        held_ = pid_ > 0 && waitpid(pid_, &status, 0) == pid_ && WIFSTOPPED(status);
    }
    ~HeldKickoff() {
        if (pid_ > 0 && !ended_) {
            kill(pid_, SIGKILL);
            if (held_) {
                ptrace(PTRACE_DETACH, pid_, nullptr, nullptr);
            }
            waitpid(pid_, nullptr, 0);
        }
    }
    HeldKickoff(const HeldKickoff&) = delete;
    HeldKickoff& operator=(const HeldKickoff&) = delete;

    bool Held() const { return held_; }
    pid_t Pid() const { return pid_; }

    // Lets it run to its end; true when it ended within the time.
    bool RunToEnd(int32_t milliseconds) {
        if (!held_ || ptrace(PTRACE_DETACH, pid_, nullptr, nullptr) != 0) {
            return false;
        }
        held_ = false;
        for (int32_t waited = 0; waited < milliseconds; waited += 10) {
            if (waitpid(pid_, nullptr, WNOHANG) == pid_) {
                ended_ = true;
                return true;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return false;
    }

  private:
    pid_t pid_ = -1;
    bool held_ = false;
    bool ended_ = false;
};

// Programs of the server directory, and processes that are killed when the test ends.
class LauncherTest : public ::testing::Test {
  protected:
    std::string Program(const char* name) {
        return platform::JoinPath(install_.ServerDirectory(), name);
    }

    // A copy of sleep(1) as the server directory's `name`, started for `seconds`.
    pid_t RunSleeper(const char* name, const char* seconds) {
        std::string path = Program(name);
        if (!fs::exists(path)) {
            fs::copy_file("/bin/sleep", path);
        }
        pid_t pid = 0;
        EXPECT_EQ(platform::StartProgram(path, {seconds}, "/", &pid), 0);
        running_.push_back(platform::ProcessHandle::Open(pid));
        Eventually([&] { return platform::FindProcessByExePath(path) == pid; });
        return pid;
    }

    // A traywatch that writes its arguments to a file and ends.
    std::string ScriptedTraywatch() {
        std::string out = install_.ServerFile("arguments.txt");
        WriteFile(Program(kTraywatchProgram), "#!/bin/sh\nprintf '%s|' \"$@\" > '" + out + "'\n");
        chmod(Program(kTraywatchProgram).c_str(), 0755);
        return out;
    }

    // The processes that run the server directory's `name`.
    std::vector<pid_t> Running(const char* name) {
        std::vector<pid_t> pids;
        for (const auto& process : platform::ListProcesses()) {
            if (process.exePath == Program(name)) {
                pids.push_back(process.pid);
            }
        }
        return pids;
    }

    // A traywatch that stays alive for its first argument's seconds: one that should not have
    // been started is still there to be counted.
    void SleepingTraywatch() {
        if (!fs::exists(Program(kTraywatchProgram))) {
            fs::copy_file("/bin/sleep", Program(kTraywatchProgram));
        }
    }

    void SetPathname(const std::string& value) {
        platform::RegHandle key = 0;
        ASSERT_EQ(platform::RegOpenKey(platform::kHkeyLocalMachine, kUpsServerKey,
                                       platform::RegAccess::kWrite, &key),
                  0);
        EXPECT_EQ(platform::RegSetValue(key, "Pathname", platform::kRegSz, value.c_str(),
                                        static_cast<uint32_t>(value.size() + 1)),
                  0);
        EXPECT_EQ(0, platform::RegCloseKey(key));
    }

    void TearDown() override {
        // Those still running; one that ended (a short sleeper, or one a test terminated) may
        // already be gone, and cannot be signalled then.
        for (auto& process : running_) {
            if (!process.Wait(0)) {
                EXPECT_TRUE(process.Terminate());
            }
        }
        // Whatever a kickoff started.
        for (pid_t pid : Running(kTraywatchProgram)) {
            EXPECT_TRUE(platform::ProcessHandle::Open(pid).Terminate());
        }
    }

    Installation install_;
    std::vector<platform::ProcessHandle> running_;
};

TEST_F(LauncherTest, ProgramsOfTheServerDirectoryAreFoundByPath) {
    EXPECT_EQ(IsTraywatchRunning(), 0);
    RunSleeper(kTraywatchProgram, "30");
    EXPECT_EQ(IsTraywatchRunning(), 1);
    EXPECT_EQ(IsKickoffRunning(), 0);

    // The same program name elsewhere is not the server's.
    fs::create_directories(install_.Root() + "/elsewhere");
    fs::copy_file("/bin/sleep", install_.Root() + "/elsewhere/kickoff");
    pid_t pid = 0;
    ASSERT_EQ(platform::StartProgram(install_.Root() + "/elsewhere/kickoff", {"30"}, "/", &pid), 0);
    running_.push_back(platform::ProcessHandle::Open(pid));
    EXPECT_EQ(IsKickoffRunning(), 0);
}

TEST_F(LauncherTest, WithoutPathnameNothingRunsAndNothingStarts) {
    platform::RegHandle key = 0;
    ASSERT_EQ(platform::RegOpenKey(platform::kHkeyLocalMachine, kUpsServerKey,
                                   platform::RegAccess::kWrite, &key),
              0);
    EXPECT_EQ(0, platform::RegDeleteValue(key, "Pathname"));
    EXPECT_EQ(0, platform::RegCloseKey(key));

    std::string out = ScriptedTraywatch();
    EXPECT_EQ(IsKickoffRunning(), 0);
    EXPECT_EQ(IsTraywatchRunning(), 0);
    EXPECT_EQ(LaunchTraywatch({"x"}), kErrorFileNotFound);
    platform::ProcessHandle kickoff =
        platform::ProcessHandle::Open(RunKickoff(Program(kKickoffProgram), {"x"}));
    EXPECT_TRUE(kickoff.Wait(10000));
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_FALSE(fs::exists(out));
}

TEST_F(LauncherTest, KickoffStartsTraywatchWithItsArgumentsUnchanged) {
    std::string out = ScriptedTraywatch();
    RunKickoff(Program(kKickoffProgram), {"-CONNECT", "OSPREY 2", ""});
    ASSERT_TRUE(Eventually([&] { return !ReadFile(out).empty(); }));
    EXPECT_EQ(ReadFile(out), "-CONNECT|OSPREY 2||");
}

TEST_F(LauncherTest, KickoffStartsNothingWhileTraywatchRuns) {
    pid_t traywatch = RunSleeper(kTraywatchProgram, "30");
    platform::ProcessHandle kickoff =
        platform::ProcessHandle::Open(RunKickoff(Program(kKickoffProgram), {"30"}));
    EXPECT_TRUE(kickoff.Wait(10000));
    EXPECT_EQ(Running(kTraywatchProgram), std::vector<pid_t>{traywatch});
}

// A traywatch and a kickoff of another login on another display (the same program files,
// another session) are theirs: this session's kickoff starts a traywatch of its own, and
// this session's traywatch offers its menu.
TEST_F(LauncherTest, AnotherSessionsProgramsAreNotThisSessions) {
    const char* own = std::getenv("DISPLAY");
    const std::string saved = own != nullptr ? own : "";
    setenv("DISPLAY", own != nullptr && saved == ":97" ? ":96" : ":97", 1);
    RunSleeper(kTraywatchProgram, "30");
    RunSleeper(kKickoffProgram, "30");
    own != nullptr ? setenv("DISPLAY", saved.c_str(), 1) : unsetenv("DISPLAY");
    EXPECT_EQ(IsTraywatchRunning(), 0);
    EXPECT_EQ(IsKickoffRunning(), 0);
    pid_t pid = 0;
    EXPECT_EQ(OpenProcessByExePath(Program(kTraywatchProgram), pid).IsOpen(), false);
    RunKickoff(Program("kickoff-of-this-session"), {"30"});
    EXPECT_TRUE(Eventually([&] { return Running(kTraywatchProgram).size() == 2; }))
        << "this session got no traywatch";
}

// Two kickoffs that see each other: the older one starts traywatch, the newer one gives way,
// whichever looks first.
TEST_F(LauncherTest, OfTwoKickoffsTheOlderStartsTraywatch) {
    SleepingTraywatch();
    for (bool olderFirst : {true, false}) {
        SCOPED_TRACE(olderFirst ? "older looks first" : "newer looks first");
        HeldKickoff older(Program(kKickoffProgram), {"30"});
        // Apart by more than the start time's resolution (10 ms), so that the pid does not
        // decide.
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        HeldKickoff newer(Program(kKickoffProgram), {"30"});
        ASSERT_TRUE(older.Held() && newer.Held()) << "cannot hold a kickoff (ptrace)";

        HeldKickoff& first = olderFirst ? older : newer;
        HeldKickoff& second = olderFirst ? newer : older;
        ASSERT_TRUE(first.RunToEnd(10000));
        // While the other still runs, only the older one has started traywatch.
        EXPECT_EQ(Running(kTraywatchProgram).size(), olderFirst ? 1u : 0u);
        ASSERT_TRUE(second.RunToEnd(10000));
        EXPECT_EQ(Running(kTraywatchProgram).size(), 1u);
        for (pid_t pid : Running(kTraywatchProgram)) {
            platform::ProcessHandle process = platform::ProcessHandle::Open(pid);
            EXPECT_TRUE(process.Terminate());
            EXPECT_TRUE(process.Wait(5000));
        }
    }
}

// "kickoff & kickoff &" from a shell, as a desktop's autostart may do it.
TEST_F(LauncherTest, KickoffsStartedTogetherStartTraywatchOnce) {
    SleepingTraywatch();
    fs::copy_file(KICKOFF_PROGRAM, Program(kKickoffProgram));
    const std::string both =
        "'" + Program(kKickoffProgram) + "' 30 & '" + Program(kKickoffProgram) + "' 30 & wait";
    for (int round = 0; round < 10; ++round) {
        SCOPED_TRACE(round);
        pid_t shell = 0;
        ASSERT_EQ(platform::StartProgram("/bin/sh", {"-c", both}, "/", &shell), 0);
        EXPECT_TRUE(platform::ProcessHandle::Open(shell).Wait(10000));
        std::vector<pid_t> started = Running(kTraywatchProgram);
        EXPECT_EQ(started.size(), 1u);
        for (pid_t pid : started) {
            platform::ProcessHandle process = platform::ProcessHandle::Open(pid);
            EXPECT_TRUE(process.Terminate());
            EXPECT_TRUE(process.Wait(5000));
        }
    }
}

// Looked up and started from the same directory, wherever the caller stands.
TEST_F(LauncherTest, RelativePathnameIsResolvedOnceForLookupAndStart) {
    SleepingTraywatch();
    SetPathname(fs::path(install_.ServerDirectory()).filename().string());
    const fs::path here = fs::current_path();
    fs::current_path(install_.Root());
    EXPECT_EQ(LaunchTraywatch({"30"}), 0);
    bool started = Eventually([&] { return !Running(kTraywatchProgram).empty(); });
    EXPECT_TRUE(started);
    EXPECT_EQ(IsTraywatchRunning(), started ? 1 : 0);
    for (pid_t pid : Running(kTraywatchProgram)) {
        platform::ProcessHandle process = platform::ProcessHandle::Open(pid);
        EXPECT_TRUE(process.Terminate());
        EXPECT_TRUE(process.Wait(5000));
    }
    fs::current_path(here);

    // kickoff itself, started in the installation root.
    fs::copy_file(KICKOFF_PROGRAM, Program(kKickoffProgram));
    pid_t pid = 0;
    ASSERT_EQ(platform::StartProgram(Program(kKickoffProgram), {"30"}, install_.Root(), &pid), 0);
    EXPECT_TRUE(platform::ProcessHandle::Open(pid).Wait(10000));
    EXPECT_TRUE(Eventually([&] { return Running(kTraywatchProgram).size() == 1; }));
}

TEST_F(LauncherTest, AFailedStartIsLogged) {
    // No traywatch in the server directory.
    platform::ProcessHandle kickoff =
        platform::ProcessHandle::Open(RunKickoff(Program(kKickoffProgram), {}));
    EXPECT_TRUE(kickoff.Wait(10000));
    std::string log = ReadFile(install_.ServerFile("kestrel.err"));
    EXPECT_NE(log.find(Program(kTraywatchProgram)), std::string::npos) << log;
    EXPECT_NE(log.find(std::strerror(ENOENT)), std::string::npos) << log;
}

TEST_F(LauncherTest, SignalStopNeedsARunningServer) {
    EXPECT_EQ(SignalStop(), kErrorFileNotFound);
    // Asking did not make the event either.
    EXPECT_EQ(platform::KernelEvent::Open(kServerStopEvent, true, false,
                                          platform::OpenMode::kOpenExisting),
              nullptr);

    auto server = platform::KernelEvent::Open(kServerStopEvent, true, false,
                                              platform::OpenMode::kCreateOrOpen);
    ASSERT_NE(server, nullptr);
    EXPECT_EQ(RequestServerStop(false, {}, {}, 0), 0);
    EXPECT_EQ(server->Wait(0), platform::WaitResult::kSignalled);
}

TEST_F(LauncherTest, WaitOrTerminate) {
    EXPECT_EQ(WaitOrTerminate("", 100), 0);
    EXPECT_EQ(WaitOrTerminate(Program("nothing"), 100), 0);

    RunSleeper("upssim", "0.3");
    EXPECT_EQ(WaitOrTerminate(Program("upssim"), 60000), 0);

    pid_t stubborn = RunSleeper(kTraywatchProgram, "30");
    auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(WaitForPrograms(Program(kTraywatchProgram), {}, 400), kErrorTimeout);
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(350));
    EXPECT_TRUE(Eventually(
        [&] { return platform::FindProcessByExePath(Program(kTraywatchProgram)) != stubborn; }));
}

}  // namespace
}  // namespace kestrel
