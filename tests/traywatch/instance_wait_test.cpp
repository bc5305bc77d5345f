// traywatch's waits on other processes: an older copy of itself, and the server it stopped.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <thread>

#include "foundation/registry_key.h"
#include "platform/kernel/kernel_object.h"
#include "platform/process/process.h"
#include "tests/support/installation.h"
#include "tests/support/test_root.h"
#include "traywatch/tray_services.h"

namespace kestrel {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// Processes that run a program file of their own (a copy of sleep), so that only this test's
// processes match it.
class ProgramCopy {
  public:
    explicit ProgramCopy(const std::string& name) : path_(testing::TestRoot() + "/" + name) {
        fs::copy_file("/bin/sleep", path_);
    }
    ~ProgramCopy() {
        for (pid_t pid : pids_) {
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
        }
    }
    // A child that sleeps for `seconds`, once it runs the copy.
    pid_t Run(const char* seconds) {
        pid_t pid = fork();
        if (pid == 0) {
            execl(path_.c_str(), path_.c_str(), seconds, static_cast<char*>(nullptr));
            _exit(127);
        }
        pids_.push_back(pid);
        const auto deadline = Clock::now() + 5s;
        while (platform::FindProcessByExePath(path_) == 0 && Clock::now() < deadline) {
            std::this_thread::sleep_for(2ms);
        }
        // Start times count in clock ticks: the next one is surely newer.
        std::this_thread::sleep_for(30ms);
        return pid;
    }
    // Reaps an ended child, so it no longer counts as running.
    void ReapWhenEnded() {
        std::thread([pids = pids_] {
            for (pid_t pid : pids) {
                waitpid(pid, nullptr, 0);
            }
        }).detach();
        pids_.clear();
    }
    const std::string& Path() const { return path_; }

  private:
    std::string path_;
    std::vector<pid_t> pids_;
};

double SecondsSince(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

TEST(InstanceWaitTest, ANewerCopyWaitsInStepsWhileTheOlderRunsAndSaysWhenAStepRanOut) {
    ProgramCopy traywatch("traywatch");
    // The older one outlives a 200 ms step however long the two starts took on a busy machine.
    traywatch.Run("3");
    const pid_t newer = traywatch.Run("30");  // this one asks
    traywatch.ReapWhenEnded();
    const auto start = Clock::now();
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(WaitForOlderInstance(traywatch.Path(), newer, 200, ShowRequestsEventName()), 1);
    // It says what it waits for.
    const std::string said = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(said.find("waits for the end of the Kestrel plus tray icon"), std::string::npos)
        << said;
    // It waited for the older one's end, and not much longer.
    EXPECT_EQ(platform::OlderProcessByExePath(traywatch.Path(), newer), 0);
    EXPECT_LT(SecondsSince(start), 30.0);
    kill(newer, SIGKILL);
}

// Another login's or another user's traywatch of the same program file shows their icon for
// their Root: this one neither waits for it nor ends with it.
TEST(InstanceWaitTest, AnOlderCopyOfAnotherSessionIsNotWaitedFor) {
    ProgramCopy traywatch("traywatch");
    const char* own = std::getenv("KESTREL_ROOT");
    const std::string saved = own != nullptr ? own : "";
    setenv("KESTREL_ROOT", (testing::TestRoot() + "/another-login").c_str(), 1);
    traywatch.Run("30");
    own != nullptr ? setenv("KESTREL_ROOT", saved.c_str(), 1) : unsetenv("KESTREL_ROOT");
    const pid_t newer = traywatch.Run("30");
    ::testing::internal::CaptureStderr();
    const auto start = Clock::now();
    EXPECT_EQ(WaitForOlderInstance(traywatch.Path(), newer, 5000, ShowRequestsEventName()), 0);
    EXPECT_LT(SecondsSince(start), 4.0);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "") << "it says it waits";
}

// A copy that runs holds the event and is asked through it; the newer one does not wait.
TEST(InstanceWaitTest, AnOlderCopyThatListensIsAskedToShowItselfAndNotWaitedFor) {
    ProgramCopy traywatch("traywatch");
    traywatch.Run("30");
    const pid_t newer = traywatch.Run("30");
    std::unique_ptr<platform::KernelEvent> listening = platform::KernelEvent::Open(
        ShowRequestsEventName(), false, false, platform::OpenMode::kCreateOrOpen);
    ASSERT_TRUE(listening);
    ::testing::internal::CaptureStderr();
    const auto start = Clock::now();
    EXPECT_EQ(WaitForOlderInstance(traywatch.Path(), newer, 5000, ShowRequestsEventName()),
              kToldRunning);
    EXPECT_LT(SecondsSince(start), 4.0);
    const std::string said = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(said.find("it shows itself"), std::string::npos) << said;
    EXPECT_EQ(said.find("waits for the end"), std::string::npos) << said;
    EXPECT_EQ(listening->Wait(0), platform::WaitResult::kSignalled);
    // Without an older copy nobody is asked, even while the event is there.
    const pid_t older = platform::OlderProcessByExePath(traywatch.Path(), newer);
    ASSERT_NE(older, 0);
    EXPECT_EQ(WaitForOlderInstance(traywatch.Path(), older, 5000, ShowRequestsEventName()),
              kCarryOn);
    EXPECT_EQ(listening->Wait(0), platform::WaitResult::kTimeout);
}

TEST(InstanceWaitTest, AnOlderCopyThatEndsWithinTheFirstStepLetsTheNewerGoOn) {
    ProgramCopy traywatch("traywatch");
    traywatch.Run("0.3");
    const pid_t newer = traywatch.Run("30");
    traywatch.ReapWhenEnded();
    const auto start = Clock::now();
    EXPECT_EQ(WaitForOlderInstance(traywatch.Path(), newer, 5000, ShowRequestsEventName()), 0);
    EXPECT_LT(SecondsSince(start), 4.0);
    kill(newer, SIGKILL);
}

TEST(InstanceWaitTest, TheOlderCopyNeverWaitsForANewerOne) {
    ProgramCopy traywatch("traywatch");
    const pid_t older = traywatch.Run("30");
    traywatch.Run("30");
    const auto start = Clock::now();
    EXPECT_EQ(WaitForOlderInstance(traywatch.Path(), older, 5000, ShowRequestsEventName()), 0);
    EXPECT_LT(SecondsSince(start), 1.0);
}

TEST(ServerExitWaitTest, AServerThatDoesNotEndInTimeIsKilled) {
    ProgramCopy server("upssim");
    const pid_t stubborn = server.Run("30");
    const auto start = Clock::now();
    EXPECT_FALSE(WaitOrKill(server.Path(), 300));
    EXPECT_GT(SecondsSince(start), 0.25);
    int status = 0;
    ASSERT_EQ(waitpid(stubborn, &status, 0), stubborn);
    EXPECT_TRUE(WIFSIGNALED(status));
    EXPECT_EQ(WTERMSIG(status), SIGKILL);
}

TEST(ServerExitWaitTest, AServerThatEndsInTimeIsLeftAlone) {
    ProgramCopy server("upssim");
    const pid_t prompt = server.Run("0.2");
    server.ReapWhenEnded();
    EXPECT_TRUE(WaitOrKill(server.Path(), 5000));
    (void)prompt;  // its end, not its id, is what the wait sees
    // No server at all: nothing to wait for.
    EXPECT_TRUE(WaitOrKill(testing::TestRoot() + "/nothing", 5000));
}

// traywatch starts what the registry names: neither the registry file nor the program may be
// open to changes by other users.
TEST(TrustedFileTest, OnlyFilesThatOthersCannotChangeAreStartedOrBelieved) {
    testing::Installation install;
    SystemTrayServices services(nullptr);
    std::string path;
    ASSERT_EQ(services.ReadImagePath(kUpsServerKey, path), 0);
    EXPECT_EQ(path, install.ServerProgram());
    ASSERT_EQ(chmod(install.RegistryFile().c_str(), 0646), 0);
    EXPECT_EQ(services.ReadImagePath(kUpsServerKey, path), 45);
    EXPECT_EQ(path, "");
    ASSERT_EQ(chmod(install.RegistryFile().c_str(), 0644), 0);
    EXPECT_EQ(services.ReadImagePath(kUpsServerKey, path), 0);

    const std::string program = testing::TestRoot() + "/true";
    fs::copy_file("/bin/true", program);
    EXPECT_EQ(services.Launch(program, {}), 0);
    ASSERT_EQ(chmod(program.c_str(), 0757), 0);
    EXPECT_EQ(services.Launch(program, {}), EPERM);
    ASSERT_EQ(chmod(program.c_str(), 0755), 0);
    // Another user's program (only where this process may give files away: not in a user
    // namespace that maps no other user).
    if (geteuid() == 0 && chown(program.c_str(), 65534, 65534) == 0) {
        EXPECT_EQ(services.Launch(program, {}), EPERM);
    }
    // A program that is not there fails as its start fails.
    EXPECT_EQ(services.Launch(testing::TestRoot() + "/missing", {}), ENOENT);
}

}  // namespace
}  // namespace kestrel
