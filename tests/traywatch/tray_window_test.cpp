// traywatch's flows with fake services and a fake tray: start-up, polling, the tray's input,
// the stop command, the server's stop event and a resume.

#include "traywatch/tray_window.h"

#include <gtest/gtest.h>
#include <signal.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstring>
#include <thread>

#include "foundation/registry_key.h"
#include "foundation/status.h"
#include "kickoff/launcher.h"
#include "platform/kernel/kernel_object.h"
#include "platform/kernel/resume_detector.h"
#include "platform/process/prompter.h"
#include "tests/support/eventually.h"
#include "tests/support/recording_prompter.h"
#include "tests/traywatch/tray_fakes.h"
#include "traywatch/tray_state.h"

namespace kestrel {
namespace {

using namespace std::chrono_literals;
using platform::TrayOperation;
using testing::Eventually;
using testing::FakeServices;

const std::string kNoServer = "Kestrel plus Server No Server";
const std::string kNoCommunication = "Kestrel plus Server No Communication";
const std::string kOnLine = "Kestrel plus Server On Line";
const std::string kOnBattery = "Kestrel plus Server On Battery";
const std::string kLowBattery = "Kestrel plus Server Low Battery";
const std::string kExiting = "Kestrel plus Server Exiting";

class TrayFlowTest : public ::testing::Test {
  protected:
    TrayFlowTest() { timings_.pollMs = 20; }  // the program's 9 seconds for the server stay

    ~TrayFlowTest() override {
        if (program_.joinable()) {
            queue_.Post({platform::kMessageDestroy, 0, 0});
            program_.join();
        }
    }

    void Start(std::vector<std::string> commandLine = {}) {
        program_ = std::thread([this, commandLine] {
            result_ = TraywatchMain(commandLine, services_, tray_, queue_, timings_);
            ended_ = true;
        });
    }
    // Waits for the program's end: its result, or -100 when it did not end.
    int32_t Finish(std::chrono::milliseconds limit = 60s) {
        if (!Eventually([this] { return ended_.load(); }, limit)) {
            return -100;
        }
        program_.join();
        return result_;
    }
    int32_t Destroy() {
        queue_.Post({platform::kMessageDestroy, 0, 0});
        return Finish();
    }
    void Click(int64_t what) { queue_.Post({platform::kTrayCallbackMessage, 0, what}); }
    // Waits until the poll thread read `passes` more times.
    bool WaitForPolls(int passes) {
        const int32_t target = services_.Gets() + 2 * passes;
        return Eventually([&] { return services_.Gets() >= target; });
    }
    bool Shows(const std::string& tooltip) { return tray_.WaitForTooltip(tooltip) >= 0; }

    FakeServices services_;
    testing::FakeTray tray_;
    platform::MessageQueue queue_;
    TrayTimings timings_;
    testing::RecordingPrompter prompts_;
    platform::ScopedPrompter promptScope_{&prompts_};
    std::thread program_;
    std::atomic<bool> ended_{false};
    int32_t result_ = -1;
};

TEST_F(TrayFlowTest, WithTheServerRunningItShowsNoCommunicationThenWhatEachPollReads) {
    services_.SetMutex(kServerInstanceMutex, ObjectPresence::kExists);
    services_.SetAnswer("0", "0");
    Start();
    ASSERT_TRUE(Shows(kOnLine)) << tray_.Tooltips();
    services_.SetAnswer("1", "0");
    ASSERT_TRUE(Shows(kOnBattery)) << tray_.Tooltips();
    services_.SetAnswer("1", "4");
    ASSERT_TRUE(Shows(kLowBattery)) << tray_.Tooltips();
    EXPECT_EQ(Destroy(), 0);

    const auto calls = tray_.Calls();
    ASSERT_GE(calls.size(), 4U);
    EXPECT_EQ(calls[0].operation, TrayOperation::kAdd);
    EXPECT_EQ(calls[0].tooltip, kNoCommunication);
    EXPECT_EQ(calls[0].icon, "A_NOCOMMICON");
    EXPECT_EQ(calls[1].operation, TrayOperation::kModify);
    EXPECT_EQ(calls[1].tooltip, kOnLine);  // the attach's own "No Communication" changed nothing
    EXPECT_EQ(calls.back().operation, TrayOperation::kDelete);
    EXPECT_EQ(calls.back().tooltip, "");
    EXPECT_TRUE(services_.Launches().empty());  // a running server is not started again
    EXPECT_EQ(services_.InitNames(), std::vector<std::string>{"OSPREY"});
    EXPECT_TRUE(services_.Attaches().empty());  // no poll failed
}

// The icon is told of changes only: a poll that reads what is shown leaves the tray (and the
// desktop's copy of the title) alone, whatever the state, a failed read's included.
TEST_F(TrayFlowTest, OnlyAChangeOfStateReachesTheIcon) {
    services_.SetMutex(kServerInstanceMutex, ObjectPresence::kExists);
    services_.SetAnswer("0", "0");
    Start();
    ASSERT_TRUE(Shows(kOnLine)) << tray_.Tooltips();
    struct Step {
        const char* status;
        const char* category;
        int32_t result;
        const std::string& shown;
    };
    const Step steps[] = {
        {"0", "0", 0, kOnLine},     {"1", "0", 0, kOnBattery},
        {"1", "4", 0, kLowBattery}, {"", "", status::kLinkBusy, kNoCommunication},
        {"0", "0", 0, kOnLine},
    };
    std::vector<std::string> expected = {kNoCommunication, kOnLine};
    for (const Step& step : steps) {
        SCOPED_TRACE(step.shown);
        services_.SetAnswer(step.status, step.category, step.result);
        if (expected.back() != step.shown) {
            expected.push_back(step.shown);
            ASSERT_GE(tray_.WaitForTooltip(step.shown, expected.size() - 1), 0) << tray_.Tooltips();
        }
        ASSERT_TRUE(WaitForPolls(3));  // the same answer, read again and again
        EXPECT_EQ(tray_.Calls().size(), expected.size()) << tray_.Tooltips();
    }
    EXPECT_EQ(Destroy(), 0);
    const auto calls = tray_.Calls();
    ASSERT_EQ(calls.size(), expected.size() + 1) << tray_.Tooltips();
    for (std::size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(calls[i].tooltip, expected[i]);
        EXPECT_EQ(calls[i].operation, i == 0 ? TrayOperation::kAdd : TrayOperation::kModify);
    }
    EXPECT_EQ(calls.back().operation, TrayOperation::kDelete);
}

TEST_F(TrayFlowTest, WithoutAServerItStartsTheServerOnceAndPicksItUpOnceItRuns) {
    Start();
    ASSERT_TRUE(WaitForPolls(4));
    const auto launches = services_.Launches();
    ASSERT_EQ(launches.size(), 1U);
    EXPECT_EQ(launches[0].path, FakeServices::kServerPath);
    EXPECT_TRUE(launches[0].arguments.empty());
    EXPECT_EQ(tray_.Calls().front().operation, TrayOperation::kAdd);
    EXPECT_EQ(tray_.Calls().front().tooltip, kNoServer);
    EXPECT_EQ(tray_.Calls().back().tooltip, kNoServer);  // failed polls, and no server
    EXPECT_TRUE(services_.Attaches().empty());           // nothing to attach to

    // The server's instance object appears: failed polls attach again.
    services_.SetMutex(kServerInstanceMutex, ObjectPresence::kExists);
    const std::size_t before = tray_.Calls().size();
    ASSERT_GE(tray_.WaitForTooltip(kNoCommunication, before), 0) << tray_.Tooltips();
    ASSERT_TRUE(Eventually([&] { return !services_.Attaches().empty(); }));
    EXPECT_EQ(services_.Attaches().front(), "7037=OSPREY");
    services_.SetAnswer("0", "0");
    ASSERT_TRUE(Shows(kOnLine)) << tray_.Tooltips();
    EXPECT_EQ(Destroy(), 0);
    EXPECT_EQ(services_.Launches().size(), 1U);
}

TEST_F(TrayFlowTest, AMissingServerKeyShowsTheMessageAndEndsWithTwo) {
    services_.RemoveImagePath(kUpsServerKey);
    EXPECT_EQ(TraywatchMain({}, services_, tray_, queue_, timings_), 2);
    const auto prompts = prompts_.Prompts();
    ASSERT_EQ(prompts.size(), 1U);
    EXPECT_EQ(prompts[0].title, "Kestrel plus Error");
    // The key missing is the server's: installing Kestrel again would not bring it.
    EXPECT_EQ(prompts[0].text, "Required registry key missing. Please install the UPS server.");
    EXPECT_EQ(prompts[0].icon, platform::PromptIcon::kStop);
    const auto calls = tray_.Calls();
    ASSERT_EQ(calls.size(), 2U) << tray_.Tooltips();
    EXPECT_EQ(calls[0].tooltip, kNoServer);
    EXPECT_EQ(calls[1].operation, TrayOperation::kDelete);
    EXPECT_EQ(services_.Gets(), 0);  // no poll loop
    EXPECT_TRUE(services_.Launches().empty());
}

TEST_F(TrayFlowTest, AFailedServerStartShowsTheSystemTextAndPollingGoesOn) {
    services_.SetLaunchResult(ENOENT);
    Start();
    ASSERT_TRUE(WaitForPolls(2));
    const auto prompts = prompts_.Prompts();
    ASSERT_EQ(prompts.size(), 1U);
    EXPECT_EQ(prompts[0].title, "Kestrel plus Error");
    EXPECT_EQ(prompts[0].text, std::strerror(ENOENT));
    // A server started by someone else later is picked up.
    services_.SetMutex(kServerInstanceMutex, ObjectPresence::kExists);
    services_.SetAnswer("0", "0");
    ASSERT_TRUE(Shows(kOnLine)) << tray_.Tooltips();
    EXPECT_EQ(Destroy(), 0);
}

// The server's instance object cannot be looked at (made by another build, or the objects'
// directory is not usable): the program cannot follow nor stop the server, and says why
// before it ends.
TEST_F(TrayFlowTest, AServerObjectThatCannotBeReadIsToldBeforeTheEnd) {
    const struct {
        int error;
        const char* said;
    } cases[] = {
        {EPROTO, "was made by another build of Kestrel plus"},
        {EACCES, "cannot be looked at"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::strerror(c.error));
        FakeServices services;
        testing::FakeTray tray;
        testing::RecordingPrompter prompts;
        platform::ScopedPrompter scope(&prompts);
        services.SetMutex(kServerInstanceMutex, ObjectPresence::kFailed, c.error);
        EXPECT_EQ(TraywatchMain({}, services, tray, queue_, timings_), kExitUnreadableServer);
        const auto shown = prompts.Prompts();
        ASSERT_EQ(shown.size(), 1U);
        EXPECT_EQ(shown[0].title, "Kestrel plus Error");
        EXPECT_NE(shown[0].text.find(kServerInstanceMutex), std::string::npos) << shown[0].text;
        EXPECT_NE(shown[0].text.find(c.said), std::string::npos) << shown[0].text;
        EXPECT_NE(shown[0].text.find(std::strerror(c.error)), std::string::npos) << shown[0].text;
        EXPECT_TRUE(services.Launches().empty()) << "a server of its own is started";
        EXPECT_EQ(services.Gets(), 0);
    }
}

// Answers on this computer while no server of this user's runs come from another user's
// server: never shown as this user's UPS.
TEST_F(TrayFlowTest, AnswersWithoutThisUsersServerShowNoServer) {
    services_.SetLaunchResult(ENOENT);  // no server of its own ever runs
    services_.SetAnswer("1", "0");
    Start();
    ASSERT_TRUE(WaitForPolls(3));
    EXPECT_EQ(tray_.Calls().back().tooltip, kNoServer) << tray_.Tooltips();
    EXPECT_EQ(tray_.Tooltips().find("On Battery"), std::string::npos) << tray_.Tooltips();
    services_.SetMutex(kServerInstanceMutex, ObjectPresence::kExists);  // its own server now
    ASSERT_TRUE(Shows(kOnBattery)) << tray_.Tooltips();
    EXPECT_EQ(Destroy(), 0);
}

// The server it started holds its objects before it holds the port, and one that cannot bind
// ends: meanwhile what answers is another user's, never shown, and the end is told as one at
// the start.
TEST_F(TrayFlowTest, AnswersFromAPortThisUsersServerDoesNotHoldAreNotShown) {
    services_.SetPortServer(PortServer::kForeign);
    services_.SetAnswer("0", "0");
    Start();
    ASSERT_TRUE(Eventually([&] { return !services_.Launches().empty(); }));
    services_.SetMutex(kServerInstanceMutex, ObjectPresence::kExists);
    ASSERT_TRUE(Eventually([&] { return !services_.PortServerAsks().empty(); }));
    ASSERT_TRUE(WaitForPolls(3));
    EXPECT_EQ(tray_.Calls().back().tooltip, kNoCommunication) << tray_.Tooltips();
    EXPECT_EQ(tray_.Tooltips().find("On Line"), std::string::npos) << tray_.Tooltips();
    // The port is judged against the process it started.
    EXPECT_NE(services_.PortServerAsks().front(), 0);
    // Once the port is its server's, what it says is shown.
    services_.SetPortServer(PortServer::kOwn);
    ASSERT_TRUE(Shows(kOnLine)) << tray_.Tooltips();
    services_.SetPortServer(PortServer::kForeign);
    ASSERT_TRUE(Shows(kNoCommunication)) << tray_.Tooltips();
    // It answered once: its end is told as a later one.
    services_.SetMutex(kServerInstanceMutex, ObjectPresence::kMissing);
    services_.EndLaunched();
    ASSERT_TRUE(Eventually([&] { return !prompts_.Prompts().empty(); })) << tray_.Tooltips();
    EXPECT_NE(prompts_.Prompts()[0].text.find("has ended"), std::string::npos)
        << prompts_.Prompts()[0].text;
    EXPECT_EQ(Destroy(), 0);
}

// The server it started ends by itself: told once, as ended at its start when it never
// answered, else as ended; the stop command's own end of the server is not told.
TEST_F(TrayFlowTest, AStartedServerThatEndsIsToldOnce) {
    const struct {
        const char* what;
        bool answeredFirst;
        const char* said;
    } cases[] = {{"dies at its start", false, "ended as it started"},
                 {"dies later", true, "has ended"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        FakeServices services;
        testing::FakeTray tray;
        platform::MessageQueue queue;
        testing::RecordingPrompter prompts;
        platform::ScopedPrompter scope(&prompts);
        std::atomic<int32_t> result{-1};
        std::thread program([&] { result = TraywatchMain({}, services, tray, queue, timings_); });
        ASSERT_TRUE(Eventually([&] { return !services.Launches().empty(); }));
        if (c.answeredFirst) {
            services.SetMutex(kServerInstanceMutex, ObjectPresence::kExists);
            services.SetAnswer("0", "0");
            ASSERT_GE(tray.WaitForTooltip(kOnLine), 0) << tray.Tooltips();
            services.SetMutex(kServerInstanceMutex, ObjectPresence::kMissing);
        }
        services.EndLaunched();
        ASSERT_TRUE(Eventually([&] { return !prompts.Prompts().empty(); })) << tray.Tooltips();
        const int32_t gets = services.Gets();
        ASSERT_TRUE(Eventually([&] { return services.Gets() >= gets + 6; }));
        const auto shown = prompts.Prompts();
        ASSERT_EQ(shown.size(), 1U) << "told more than once";
        EXPECT_EQ(shown[0].title, "Kestrel plus Error");
        EXPECT_NE(shown[0].text.find(FakeServices::kServerPath), std::string::npos);
        EXPECT_NE(shown[0].text.find(c.said), std::string::npos) << shown[0].text;
        queue.Post({platform::kMessageDestroy, 0, 0});
        program.join();
        EXPECT_EQ(result.load(), 0);
    }
    // Stopped from the menu, the server's end is the command's own doing.
    Start();
    ASSERT_TRUE(Eventually([&] { return !services_.Launches().empty(); }));
    services_.SetMutex(kServerInstanceMutex, ObjectPresence::kExists);
    services_.SetAnswer("0", "0");
    ASSERT_TRUE(Shows(kOnLine)) << tray_.Tooltips();
    queue_.Post({platform::kMessageCommand, kStopMonitoringCommand, 0});
    services_.SetMutex(kServerInstanceMutex, ObjectPresence::kMissing);
    services_.EndLaunched();
    EXPECT_EQ(Finish(), 0);
    EXPECT_TRUE(prompts_.Prompts().empty()) << prompts_.Prompts()[0].text;
}

TEST_F(TrayFlowTest, AClockPast2038EndsAtOnceWithOne) {
    services_.SetNow(static_cast<std::time_t>(INT32_MAX) + 1);
    EXPECT_EQ(TraywatchMain({}, services_, tray_, queue_, timings_), 1);
    const auto prompts = prompts_.Prompts();
    ASSERT_EQ(prompts.size(), 1U);
    EXPECT_EQ(prompts[0].title, "Kestrel");
    EXPECT_EQ(prompts[0].text,
              "Kestrel plus does not support dates > the year 2036. Kestrel plus exiting...");
    EXPECT_TRUE(tray_.Calls().empty());
}

TEST_F(TrayFlowTest, AnOlderCopyThatOutlivedAWaitLeavesNoIconAndTellsTheEnd) {
    services_.SetOtherInstance(1);
    EXPECT_EQ(TraywatchMain({}, services_, tray_, queue_, timings_), 0);
    EXPECT_TRUE(tray_.Calls().empty());
    EXPECT_TRUE(services_.Launches().empty());
    const auto prompts = prompts_.Prompts();
    ASSERT_EQ(prompts.size(), 1U);
    EXPECT_EQ(prompts[0].title, "Kestrel plus");
    EXPECT_NE(prompts[0].text.find("this one ends too"), std::string::npos) << prompts[0].text;
}

TEST_F(TrayFlowTest, EmptyOrNonNumericTextsAreFailedPollsNotOnLine) {
    services_.SetMutex(kServerInstanceMutex, ObjectPresence::kExists);
    Start();
    for (auto [status, category] : {std::pair{"", "0"}, {"abc", "0"}, {"0", ""}, {"0", "x1"}}) {
        services_.SetAnswer(status, category);
        ASSERT_TRUE(WaitForPolls(3));
    }
    EXPECT_EQ(tray_.WaitForTooltip(kOnLine, 0, 0ms), -1) << tray_.Tooltips();
    EXPECT_EQ(tray_.Calls().back().tooltip, kNoCommunication);
    EXPECT_FALSE(services_.Attaches().empty());  // failed polls attach again
    EXPECT_EQ(Destroy(), 0);
}

TEST_F(TrayFlowTest, ARightClickWhileKickoffRunsShowsNoMenu) {
    services_.SetMutex(kServerInstanceMutex, ObjectPresence::kExists);
    services_.SetKickoffRunning(true);
    Start();
    Click(platform::kTrayRightDown);
    ASSERT_TRUE(WaitForPolls(2));
    EXPECT_TRUE(tray_.Menus().empty());

    services_.SetKickoffRunning(false);
    Click(platform::kTrayRightDown);  // dismissed: nothing happens
    ASSERT_TRUE(Eventually([&] { return tray_.Menus().size() == 1; }));
    const auto items = tray_.Menus().front();
    ASSERT_EQ(items.size(), 1U);
    EXPECT_EQ(items[0].command, 101);
    EXPECT_EQ(items[0].text, "Stop &UPS Monitoring");
    ASSERT_TRUE(WaitForPolls(2));
    EXPECT_FALSE(ended_.load());
    EXPECT_EQ(services_.StopRequests(), 0);
    EXPECT_EQ(Destroy(), 0);
}

TEST_F(TrayFlowTest, TheConsoleStaysShutWhileNoServerAnsweredAndOpensOnceOneDoes) {
    services_.SetMutex(kServerInstanceMutex, ObjectPresence::kExists);
    services_.SetInitResult(status::kNoServerAnswered);
    services_.SetSetResult(status::kNoServerAnswered);
    Start();
    ASSERT_TRUE(WaitForPolls(2));
    EXPECT_EQ(tray_.Calls().at(1).tooltip, kNoServer);  // what the 87 shows
    Click(platform::kTrayDoubleClick);
    ASSERT_TRUE(WaitForPolls(2));
    EXPECT_TRUE(services_.Launches().empty());

    // A server that was slow to start answers an attach later.
    services_.SetSetResult(0);
    ASSERT_TRUE(WaitForPolls(2));
    Click(platform::kTrayDoubleClick);
    ASSERT_TRUE(Eventually([&] { return services_.Launches().size() == 1; }));
    EXPECT_EQ(services_.Launches()[0].path, FakeServices::kConsolePath);
    EXPECT_EQ(Destroy(), 0);
}

TEST_F(TrayFlowTest, ADoubleClickActivatesARunningConsoleOrStartsOneWithTheArguments) {
    services_.SetMutex(kServerInstanceMutex, ObjectPresence::kExists);
    const std::vector<std::string> arguments = {"-CONNECT", "heron 2", "", "a\"b"};
    Start(arguments);
    services_.SetMutex(kConsoleInstanceMutex, ObjectPresence::kExists);
    Click(platform::kTrayDoubleClick);
    ASSERT_TRUE(Eventually([&] { return services_.Activated().size() == 1; }));
    EXPECT_EQ(services_.Activated()[0], FakeServices::kConsolePath);
    EXPECT_TRUE(services_.Launches().empty());

    services_.SetMutex(kConsoleInstanceMutex, ObjectPresence::kMissing);
    Click(platform::kTrayDoubleClick);
    ASSERT_TRUE(Eventually([&] { return services_.Launches().size() == 1; }));
    EXPECT_EQ(services_.Launches()[0].path, FakeServices::kConsolePath);
    EXPECT_EQ(services_.Launches()[0].arguments, arguments);
    EXPECT_EQ(services_.Activated().size(), 1U);

    // Without the console's registry value nothing happens.
    services_.RemoveImagePath(kKestrelPlusKey);
    Click(platform::kTrayDoubleClick);
    ASSERT_TRUE(WaitForPolls(2));
    EXPECT_EQ(services_.Launches().size(), 1U);
    EXPECT_EQ(Destroy(), 0);
}

TEST_F(TrayFlowTest, QuickDoubleClicksStartOneConsoleUntilItEnds) {
    services_.SetMutex(kServerInstanceMutex, ObjectPresence::kExists);
    Start();
    ASSERT_TRUE(WaitForPolls(1));
    // The console started by the first click has not taken its instance mutex yet.
    for (int i = 0; i < 4; ++i) {
        Click(platform::kTrayDoubleClick);
    }
    ASSERT_TRUE(Eventually([&] { return services_.Activated().size() == 3; }));
    EXPECT_EQ(services_.Launches().size(), 1U);

    // Once it has ended, the next double click starts a new one.
    services_.EndLaunched();
    Click(platform::kTrayDoubleClick);
    ASSERT_TRUE(Eventually([&] { return services_.Launches().size() == 2; }));
    EXPECT_EQ(services_.Activated().size(), 3U);
    EXPECT_EQ(Destroy(), 0);
}

TEST_F(TrayFlowTest, StopMonitoringSetsTheStopEventWaitsForTheServerAndEnds) {
    services_.SetMutex(kServerInstanceMutex, ObjectPresence::kExists);
    services_.SetAnswer("0", "0");
    tray_.SetMenuChoice(kStopMonitoringCommand);
    Start();
    ASSERT_TRUE(Shows(kOnLine));
    Click(platform::kTrayRightDown);
    EXPECT_EQ(Finish(), 0);
    EXPECT_EQ(services_.StopRequests(), 1);
    const auto waits = services_.ServerWaits();
    ASSERT_EQ(waits.size(), 1U);
    EXPECT_EQ(waits[0].first, FakeServices::kServerPath);
    EXPECT_EQ(waits[0].second, 9000);
    EXPECT_EQ(tray_.Calls().back().operation, TrayOperation::kDelete);
}

TEST_F(TrayFlowTest, TheServersStopEventShowsExitingIsToldThenEndsWithoutConsumingIt) {
    auto stop = platform::KernelEvent::Open(kServerStopEvent, true, false,
                                            platform::OpenMode::kCreateOrOpen);
    ASSERT_NE(stop, nullptr);
    services_.SetMutex(kServerInstanceMutex, ObjectPresence::kExists);
    services_.SetAnswer("0", "0");
    Start();
    ASSERT_TRUE(Shows(kOnLine));
    ASSERT_TRUE(stop->Set());
    EXPECT_EQ(Finish(), 0);
    const auto calls = tray_.Calls();
    ASSERT_GE(calls.size(), 2U);
    EXPECT_EQ(calls[calls.size() - 2].tooltip, kExiting);
    EXPECT_EQ(calls[calls.size() - 2].icon, "EXITICON");
    EXPECT_EQ(calls.back().operation, TrayOperation::kDelete);
    EXPECT_EQ(stop->Wait(0), platform::WaitResult::kSignalled);  // still set for the server
    EXPECT_EQ(services_.StopRequests(), 0);
    // The icon going away is told.
    const auto prompts = prompts_.Prompts();
    ASSERT_EQ(prompts.size(), 1U);
    EXPECT_EQ(prompts[0].title, "Kestrel plus");
    EXPECT_NE(prompts[0].text.find("asked to stop"), std::string::npos) << prompts[0].text;
    EXPECT_EQ(prompts[0].icon, platform::PromptIcon::kInformation);
}

TEST_F(TrayFlowTest, AResumeStartsANewCopyWithoutArgumentsAndEndsWithOne) {
    services_.SetMutex(kServerInstanceMutex, ObjectPresence::kExists);
    services_.SetAnswer("0", "0");
    Start({"-CONNECT", "HERON"});
    ASSERT_TRUE(Shows(kOnLine));
    // Not a resume from suspension, or one the system marks as automatic (data 1).
    queue_.Post({platform::kMessagePowerBroadcast, 8, 0});
    queue_.Post({platform::kMessagePowerBroadcast, platform::kPowerResumeSuspend, 1});
    ASSERT_TRUE(WaitForPolls(2));
    EXPECT_FALSE(ended_.load());
    queue_.Post({platform::kMessagePowerBroadcast, platform::kPowerResumeSuspend, 0});
    EXPECT_EQ(Finish(), 1);
    const auto launches = services_.Launches();
    ASSERT_EQ(launches.size(), 1U);
    EXPECT_EQ(launches[0].path, FakeServices::kOwnPath);
    EXPECT_TRUE(launches[0].arguments.empty());
    EXPECT_EQ(services_.Exits(), std::vector<int32_t>{1});
    EXPECT_TRUE(prompts_.Prompts().empty());
    // The icon went first, and the old copy never touched it again.
    EXPECT_EQ(tray_.Calls().back().operation, TrayOperation::kDelete);
    const std::size_t count = tray_.Calls().size();
    std::this_thread::sleep_for(100ms);
    EXPECT_EQ(tray_.Calls().size(), count);
}

TEST_F(TrayFlowTest, ANewCopyThatFailsToStartAfterAResumeIsShownBeforeTheEnd) {
    services_.SetMutex(kServerInstanceMutex, ObjectPresence::kExists);
    services_.SetAnswer("0", "0");
    Start();
    ASSERT_TRUE(Shows(kOnLine));
    services_.SetLaunchResult(EACCES);
    queue_.Post({platform::kMessagePowerBroadcast, platform::kPowerResumeSuspend, 0});
    EXPECT_EQ(Finish(), 1);
    // No copy carries on, so the user must hear why the icon went.
    const auto prompts = prompts_.Prompts();
    ASSERT_EQ(prompts.size(), 1U);
    EXPECT_EQ(prompts[0].title, "Kestrel plus Error");
    EXPECT_EQ(prompts[0].text, std::strerror(EACCES));
    EXPECT_EQ(prompts[0].icon, platform::PromptIcon::kStop);
    EXPECT_EQ(tray_.Calls().back().operation, TrayOperation::kDelete);
    EXPECT_EQ(services_.Exits(), std::vector<int32_t>{1});
}

TEST(ResumeDetectorTest, SigusrOneCountsAsAResume) {
    std::atomic<int> resumes{0};
    platform::ResumeDetector detector([&resumes] { ++resumes; }, 50);
    ASSERT_TRUE(detector.Start());
    ASSERT_EQ(kill(getpid(), SIGUSR1), 0);
    EXPECT_TRUE(Eventually([&] { return resumes.load() == 1; }));
    std::this_thread::sleep_for(200ms);
    EXPECT_EQ(resumes.load(), 1);  // samples without a jump are no resume
    detector.Stop();
}

}  // namespace
}  // namespace kestrel
