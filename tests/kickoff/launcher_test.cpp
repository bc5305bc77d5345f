#include "kickoff/launcher.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "foundation/registry_key.h"
#include "platform/kernel_object.h"
#include "platform/path.h"
#include "platform/registry.h"
#include "tests/support/installation.h"
#include "tests/support/test_root.h"

namespace kestrel {
namespace {

namespace fs = std::filesystem;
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
        WaitUntil([&] { return platform::FindProcessByExePath(path) == pid; });
        return pid;
    }

    // A traywatch that writes its arguments to a file and ends.
    std::string ScriptedTraywatch() {
        std::string out = install_.ServerFile("arguments.txt");
        WriteFile(Program(kTraywatchProgram),
                  "#!/bin/sh\nprintf '%s|' \"$@\" > '" + out + "'\n");
        chmod(Program(kTraywatchProgram).c_str(), 0755);
        return out;
    }

    template <typename Condition>
    static bool WaitUntil(Condition done) {
        for (int i = 0; i < 250; ++i) {
            if (done()) {
                return true;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return false;
    }

    void TearDown() override {
        for (auto& process : running_) {
            process.Terminate();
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
    ASSERT_EQ(platform::StartProgram(install_.Root() + "/elsewhere/kickoff", {"30"}, "/", &pid),
              0);
    running_.push_back(platform::ProcessHandle::Open(pid));
    EXPECT_EQ(IsKickoffRunning(), 0);
}

TEST_F(LauncherTest, WithoutPathnameNothingRunsAndNothingStarts) {
    platform::RegHandle key = 0;
    ASSERT_EQ(platform::RegOpenKey(platform::kHkeyLocalMachine, kUpsServerKey,
                                   platform::RegAccess::kWrite, &key),
              0);
    platform::RegDeleteValue(key, "Pathname");
    platform::RegCloseKey(key);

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
    ASSERT_TRUE(WaitUntil([&] { return !ReadFile(out).empty(); }));
    EXPECT_EQ(ReadFile(out), "-CONNECT|OSPREY 2||");
}

TEST_F(LauncherTest, KickoffStartsNothingWhileTraywatchRuns) {
    RunSleeper(kTraywatchProgram, "30");
    platform::ProcessHandle kickoff =
        platform::ProcessHandle::Open(RunKickoff(Program(kKickoffProgram), {}));
    EXPECT_TRUE(kickoff.Wait(10000));
    int count = 0;
    for (const auto& process : platform::ListProcesses()) {
        count += process.exePath == Program(kTraywatchProgram) ? 1 : 0;
    }
    EXPECT_EQ(count, 1);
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
    EXPECT_EQ(RequestServerStop(0, {}, {}, 0), 0);
    EXPECT_EQ(server->Wait(0), platform::WaitResult::kSignalled);
}

TEST_F(LauncherTest, WaitOrTerminate) {
    EXPECT_EQ(WaitOrTerminate("", 100), 0);
    EXPECT_EQ(WaitOrTerminate(Program("nothing"), 100), 0);

    RunSleeper("upssim", "0.3");
    EXPECT_EQ(WaitOrTerminate(Program("upssim"), 5000), 0);

    pid_t stubborn = RunSleeper(kTraywatchProgram, "30");
    auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(WaitForPrograms(Program(kTraywatchProgram), {}, 400), kErrorTimeout);
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(350));
    EXPECT_TRUE(WaitUntil([&] { return platform::FindProcessByExePath(
                                           Program(kTraywatchProgram)) != stubborn; }));
}

}  // namespace
}  // namespace kestrel
