#include "comm/program_entry.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "comm/client_app.h"
#include "foundation/registry_key.h"
#include "foundation/timer_service.h"
#include "platform/config/registry.h"
#include "platform/kernel/console_control.h"
#include "platform/process/prompter.h"
#include "tests/comm/client_fixture.h"
#include "tests/support/child_process.h"
#include "tests/support/foreign_layout.h"
#include "tests/support/installation.h"
#include "tests/support/recording_prompter.h"
#include "tests/support/test_root.h"

namespace kestrel {
namespace {

using testing::AwaitThreadsNamed;
using testing::ChildProcess;
using testing::EventLog;
using testing::Installation;
using testing::InstallationOptions;
using Events = std::vector<std::string>;

// Notes what the program's state is while its interface runs.
class ProbeUi : public UserInterface {
  public:
    ProbeUi(ClientApp& app, EventLog& log) : app_(app), log_(log) {}
    Status Run() override {
        log_.Add(std::string("ui") +
                 (platform::ConsoleInstanceExists() ? " instance" : " no-instance") +
                 (app_.Timer() != nullptr ? " timer" : " no-timer"));
        app_.Shutdown();
        return Status::kOk;
    }

  private:
    ClientApp& app_;
    EventLog& log_;
};

class ProbeUiFactory : public UiFactory {
  public:
    explicit ProbeUiFactory(EventLog& log) : log_(log) {}
    std::unique_ptr<UserInterface> CreateUi(ClientApp& app, int, char**) override {
        return std::make_unique<ProbeUi>(app, log_);
    }

  private:
    EventLog& log_;
};

char* Args() {
    static char name[] = "kestrel";
    return name;
}

TEST(ConsoleProgram, RunsTheInterfaceUnderTheInstanceMutexAndEndsWithIt) {
    Installation install;
    EventLog log;
    ProbeUiFactory factory(log);
    char* argv[] = {Args(), nullptr};
    EXPECT_FALSE(platform::ConsoleInstanceExists());
    EXPECT_EQ(RunConsoleProgram(1, argv, &factory), 1);
    EXPECT_EQ(log.Events(), Events{"ui instance timer"});
    EXPECT_FALSE(platform::ConsoleInstanceExists());
    EXPECT_EQ(AwaitThreadsNamed("NT Timer Loop", 0, 2000), 0);
    EXPECT_EQ(TimerService::Instance(), nullptr);
}

TEST(ConsoleProgram, AMissingConfigurationEndsItBeforeAnythingRuns) {
    InstallationOptions options;
    options.kestrelIni.reset();
    Installation install(options);
    testing::RecordingPrompter prompter;
    platform::ScopedPrompter scope(&prompter);
    EventLog log;
    ProbeUiFactory factory(log);
    char* argv[] = {Args(), nullptr};
    EXPECT_EQ(RunConsoleProgram(1, argv, &factory), 1);
    EXPECT_TRUE(log.Events().empty());
    ASSERT_EQ(prompter.Prompts().size(), 1u);
    EXPECT_EQ(prompter.Prompts()[0].text, "Kestrel exiting.  Cannot find configuration file: " +
                                              install.ServerFile("KESTREL.INI"));
    EXPECT_FALSE(platform::ConsoleInstanceExists());
}

// Without a UPS server installation there is no directory to look in: the notice names the
// missing installation (the registry key, and the registry it was looked for in), not a
// configuration file at the root of the file system.
TEST(ConsoleProgram, WithoutAServerInstallationTheNoticeNamesTheMissingInstallation) {
    Installation install;
    platform::RegHandle key = 0;
    ASSERT_EQ(platform::RegOpenKey(platform::kHkeyLocalMachine, kUpsServerKey,
                                   platform::RegAccess::kWrite, &key),
              0);
    EXPECT_EQ(platform::RegDeleteValue(key, "ImagePath"), 0);
    EXPECT_EQ(platform::RegCloseKey(key), 0);
    testing::RecordingPrompter prompter;
    platform::ScopedPrompter scope(&prompter);
    EventLog log;
    ProbeUiFactory factory(log);
    char* argv[] = {Args(), nullptr};
    EXPECT_EQ(RunConsoleProgram(1, argv, &factory), 1);
    EXPECT_TRUE(log.Events().empty());
    ASSERT_EQ(prompter.Prompts().size(), 1u);
    EXPECT_EQ(prompter.Prompts()[0].title, "Message from Kestrel");
    EXPECT_EQ(prompter.Prompts()[0].icon, platform::PromptIcon::kStop);
    EXPECT_EQ(prompter.Prompts()[0].text,
              "Kestrel exiting.  Cannot find configuration file: KESTREL.INI (no UPS server is "
              "installed: HKEY_LOCAL_MACHINE\\SOFTWARE\\NRV\\UPS Server\\CurrentVersion has no "
              "ImagePath in " +
                  install.RegistryFile() + ")");
}

// The package installed and no UPS server: the package's machine-wide file names the console
// (in the programs' directory) under the second key. That directory holds no server
// installation: the notice names what is missing, and nothing is written beside the programs.
TEST(ConsoleProgram, WithOnlyThePackagesConsoleKeyTheProgramsDirectoryIsNoServerDirectory) {
    Installation install;
    ASSERT_EQ(platform::RegDeleteKey(platform::kHkeyLocalMachine, kUpsServerKey), 0);
    const std::string programs = install.Root() + "/usr/bin";
    std::filesystem::create_directories(programs);
    testing::WriteFile(programs + "/kestrel", "");
    testing::WriteFile(std::getenv("KESTREL_SYSTEMREGISTRY"),
                       "[HKEY_LOCAL_MACHINE\\SOFTWARE\\NRV\\Kestrel plus\\CurrentVersion]\n"
                       "\"ImagePath\"=sz:\"" +
                           programs + "/kestrel\"\n");
    EXPECT_EQ(ServerDirectory(), "");
    testing::RecordingPrompter prompter;
    platform::ScopedPrompter scope(&prompter);
    EventLog log;
    ProbeUiFactory factory(log);
    char* argv[] = {Args(), nullptr};
    EXPECT_EQ(RunConsoleProgram(1, argv, &factory), 1);
    EXPECT_TRUE(log.Events().empty());
    ASSERT_EQ(prompter.Prompts().size(), 1u);
    const std::string expected =
        "Kestrel exiting.  Cannot find configuration file: KESTREL.INI (no UPS server is "
        "installed: HKEY_LOCAL_MACHINE\\SOFTWARE\\NRV\\UPS Server\\CurrentVersion has no "
        "ImagePath in " +
        install.RegistryFile() + ", and " + programs +
        ", the console's directory, holds no KESTREL.INI)";
    EXPECT_EQ(prompter.Prompts()[0].text, expected);
    std::vector<std::string> beside;
    for (const auto& entry : std::filesystem::directory_iterator(programs)) {
        beside.push_back(entry.path().filename().string());
    }
    EXPECT_EQ(beside, std::vector<std::string>{"kestrel"}) << "written beside the programs";
    const std::string logged = testing::ReadFile(install.Root() + "/kestrel.err");
    EXPECT_NE(logged.find("holds no KESTREL.INI"), std::string::npos) << logged;
}

// An instance mutex the console cannot open (here: made by a build with another layout) is
// named with the reason, in the error log and on standard error, and the console does not
// run as though it were alone.
TEST(ConsoleProgram, AnInstanceMutexItCannotOpenIsReportedAndEndsIt) {
    Installation install;
    testing::ForeignLayoutMutex foreign(platform::kConsoleInstanceName);
    ASSERT_TRUE(foreign.Made());
    EventLog log;
    ProbeUiFactory factory(log);
    char* argv[] = {Args(), nullptr};
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(RunConsoleProgram(1, argv, &factory), 1);
    const std::string said = ::testing::internal::GetCapturedStderr();
    EXPECT_TRUE(log.Events().empty()) << "the interface ran";
    for (const std::string& text : {said, testing::ReadFile(install.ServerFile("kestrel.err"))}) {
        EXPECT_NE(text.find(platform::kConsoleInstanceName), std::string::npos) << text;
        EXPECT_NE(text.find(std::strerror(EPROTO)), std::string::npos) << text;
    }
}

class ConsoleProcessTest : public ::testing::Test {
  protected:
    // Starts the helper console and reads its interface's first line; its pid.
    pid_t StartConsole(ChildProcess& child) {
        EXPECT_TRUE(child.Started());
        std::optional<std::string> line = child.ReadLine(20000);
        EXPECT_TRUE(line.has_value());
        if (!line || line->rfind("ui ", 0) != 0) {
            ADD_FAILURE() << line.value_or("(nothing)");
            return -1;
        }
        EXPECT_NE(line->find("instance=1"), std::string::npos) << *line;
        return std::stoi(line->substr(3));
    }

    Installation install_;
};

TEST_F(ConsoleProcessTest, OtherProgramsSeeTheInstanceWhileItRuns) {
    ChildProcess child({CONSOLE_PROGRAM_HELPER});
    ASSERT_GT(StartConsole(child), 0);
    EXPECT_TRUE(platform::ConsoleInstanceExists());

    // A second console starts all the same, and its end leaves the first one's mutex alone.
    EventLog log;
    ProbeUiFactory factory(log);
    char* argv[] = {Args(), nullptr};
    EXPECT_EQ(RunConsoleProgram(1, argv, &factory), 1);
    EXPECT_EQ(log.Events(), Events{"ui instance timer"});
    EXPECT_TRUE(platform::ConsoleInstanceExists());

    child.CloseInput();
    EXPECT_EQ(child.ReadLine(20000), std::optional<std::string>("returned 1"));
    const int status = child.Wait(20000);
    ASSERT_TRUE(WIFEXITED(status)) << status;
    EXPECT_EQ(WEXITSTATUS(status), 1);
    EXPECT_FALSE(platform::ConsoleInstanceExists());
}

TEST_F(ConsoleProcessTest, CtrlCIsRecordedAndTheConsoleGoesOn) {
    ChildProcess child({CONSOLE_PROGRAM_HELPER});
    const pid_t pid = StartConsole(child);
    ASSERT_GT(pid, 0);

    // To the main thread, as the terminal's process group signal would mostly go: under the
    // thread sanitizer a signal taken by a worker blocked in a raw wait is held back until the
    // worker wakes, which may be never in the test's time.
    ASSERT_EQ(syscall(SYS_tgkill, pid, pid, SIGINT), 0);
    EXPECT_EQ(child.ReadLine(20000), std::optional<std::string>("Got The Control C"));
    EXPECT_EQ(child.ReadLine(20000), std::optional<std::string>("ctrl-c seen"));
    EXPECT_TRUE(platform::ConsoleInstanceExists());

    // The program ends with its interface, without waiting for anything else.
    child.CloseInput();
    EXPECT_EQ(child.ReadLine(20000), std::optional<std::string>("returned 1"));
    const int status = child.Wait(20000);
    ASSERT_TRUE(WIFEXITED(status)) << status;
    EXPECT_EQ(WEXITSTATUS(status), 1);
}

}  // namespace
}  // namespace kestrel
