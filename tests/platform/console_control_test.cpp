/*
 * Tests the recording of Ctrl-C, the lookup of named mutexes and the installable prompter. SIGINT
 * is raised in this process and also sent to a helper process, whose output lines are then read in
 * a fixed order. The mutex tests create objects under a name and ask whether a mutex of that name
 * exists. The Ctrl-C record and the current prompter outlive a single call, so the tests clear or
 * restore them around their use.
 */
#include "platform/kernel/console_control.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>

#include <csignal>
#include <string>

#include "platform/kernel/kernel_object.h"
#include "platform/process/prompter.h"
#include "tests/support/child_process.h"
#include "tests/support/foreign_layout.h"
#include "tests/support/recording_prompter.h"

namespace kestrel::platform {
namespace {

TEST(ControlCHandler, RecordsTheKeyAndKeepsTheProcess) {
    ASSERT_EQ(InstallControlCHandler(), 0);
    // The record stays set until it is cleared, so the test starts from a known state.
    ClearControlC();
    EXPECT_FALSE(ControlCRecorded());

    ::testing::internal::CaptureStdout();
    std::raise(SIGINT);
    // The second raise shows that the handler is still installed after its first run; with the
    // default action back in place, SIGINT would end the test process.
    std::raise(SIGINT);
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "Got The Control C\nGot The Control C\n");
    EXPECT_TRUE(ControlCRecorded());

    ClearControlC();
    EXPECT_FALSE(ControlCRecorded());
}

TEST(ControlCHandler, ASigintFromAnotherProcessIsRecorded) {
    testing::ChildProcess child({CONSOLE_CONTROL_HELPER});
    ASSERT_TRUE(child.Started());
    ASSERT_EQ(child.ReadLine(10000), std::optional<std::string>("installed"));
    std::optional<std::string> pidLine = child.ReadLine(10000);
    ASSERT_TRUE(pidLine.has_value());
    ASSERT_EQ(pidLine->rfind("pid ", 0), 0u) << *pidLine;
    // Skips the four characters of "pid ", so "pid 1234" gives 1234.
    const pid_t pid = std::stoi(pidLine->substr(4));

    ASSERT_EQ(kill(pid, SIGINT), 0);
    EXPECT_EQ(child.ReadLine(20000), std::optional<std::string>("Got The Control C"));
    // The helper polls the record up to 2000 times with 10 ms sleeps, about 20 seconds, before it
    // would print "not recorded" instead.
    EXPECT_EQ(child.ReadLine(20000), std::optional<std::string>("recorded"));
    // Its own raise is handled the same way, and it goes on running.
    EXPECT_EQ(child.ReadLine(10000), std::optional<std::string>("Got The Control C"));
    EXPECT_EQ(child.ReadLine(10000), std::optional<std::string>("alive"));

    // The helper's last loop reads stdin until it ends, so closing the input is what lets it
    // return 0.
    child.CloseInput();
    const int status = child.Wait(10000);
    // A helper killed by a signal would fail here, before its exit code is looked at.
    ASSERT_TRUE(WIFEXITED(status)) << status;
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

TEST(NamedMutexExistence, FollowsTheLiveHolders) {
    const std::string name = "KestrelExistenceTest";
    EXPECT_FALSE(NamedMutexExists(name));
    {
        auto held = KernelMutex::Open(name, true, OpenMode::kCreateOrOpen);
        ASSERT_NE(held, nullptr);
        EXPECT_TRUE(NamedMutexExists(name));
        // The test itself opens and closes a handle; the holder's keeps the mutex alive.
        EXPECT_TRUE(NamedMutexExists(name));
        // Holding a mutex of some other name does not count as a running console instance.
        EXPECT_FALSE(ConsoleInstanceExists());
    }
    EXPECT_FALSE(NamedMutexExists(name));
}

TEST(NamedMutexExistence, AnEventOfThatNameIsNoMutex) {
    auto event = KernelEvent::Open("KestrelEventNotMutex", true, false, OpenMode::kCreateOrOpen);
    ASSERT_NE(event, nullptr);
    EXPECT_FALSE(NamedMutexExists("KestrelEventNotMutex"));
}

// A holder the name cannot be read from (another build's layout) is still a holder.
TEST(NamedMutexExistence, AMutexOfAnotherLayoutExists) {
    testing::ForeignLayoutMutex foreign("KestrelForeignLayout");
    ASSERT_TRUE(foreign.Made());
    EXPECT_TRUE(NamedMutexExists("KestrelForeignLayout"));
}

TEST(Prompter, TheDefaultWritesToStderr) {
    ::testing::internal::CaptureStderr();
    ShowPrompt("Message from Kestrel", "Something to say", PromptIcon::kStop);
    Beep();  // stderr is no terminal here: no bell
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "Message from Kestrel: Something to say\n");
}

TEST(Prompter, AnInstalledPrompterGetsEveryCallUntilRemoved) {
    testing::RecordingPrompter recorder;
    {
        ScopedPrompter scope(&recorder);
        EXPECT_EQ(&CurrentPrompter(), &recorder);
        Beep();
        ShowPrompt("T1", "one", PromptIcon::kStop);
        ShowPrompt("T2", "two", PromptIcon::kInformation);
        testing::RecordingPrompter inner;
        {
            ScopedPrompter nested(&inner);
            // The innermost scope takes the call, so "T3" reaches `inner` and is missing from the
            // two prompts counted in `recorder` below.
            ShowPrompt("T3", "three", PromptIcon::kWarning);
        }
        EXPECT_EQ(inner.Prompts().size(), 1u);
        EXPECT_EQ(&CurrentPrompter(), &recorder);
    }
    // SetPrompter returns the prompter installed before the call; null means that the outer scope
    // has removed its own.
    EXPECT_EQ(SetPrompter(nullptr), nullptr);  // the default is back

    EXPECT_EQ(recorder.Beeps(), 1);
    auto prompts = recorder.Prompts();
    ASSERT_EQ(prompts.size(), 2u);
    EXPECT_EQ(prompts[0].title, "T1");
    EXPECT_EQ(prompts[0].text, "one");
    EXPECT_EQ(prompts[0].icon, PromptIcon::kStop);
    EXPECT_EQ(prompts[1].title, "T2");
    EXPECT_EQ(prompts[1].icon, PromptIcon::kInformation);
}

}  // namespace
}  // namespace kestrel::platform
