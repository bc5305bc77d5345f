// The link's poll and alert threads on scripted channels: opening, the latched kick, the
// timing of passes, re-entrant requests from observers, shutdown and destruction, and a
// stress run with connections dropped at random.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <type_traits>
#include <vector>

#include "comm/attribute_codes.h"
#include "comm/server_link.h"
#include "foundation/status.h"
#include "foundation/timer_service.h"
#include "tests/comm/server_link_fixture.h"
#include "tests/support/eventually.h"
#include "tests/support/thread_switches.h"

namespace kestrel {
namespace {

using Clock = std::chrono::steady_clock;
using testing::Eventually;
using testing::MillisecondsSince;
using testing::Pushed;
using testing::Recorder;
using testing::ReplyTo;
using testing::RequestCodes;
using testing::RespondingEndpoint;
using testing::ScriptedLink;
using testing::Watchdog;

// Serves fixed values and notes when each poll request (one naming 210) arrived.
struct PollClock {
    void Attach(ScriptedLink& link, int32_t delayMs = 0) {
        link.onChannel = [this, delayMs](RespondingEndpoint& channel, ChannelKind kind) {
            if (kind != ChannelKind::kCommand) {
                return;
            }
            channel.SetResponder([this, delayMs](RespondingEndpoint& c, const std::string& r) {
                std::vector<int32_t> codes = RequestCodes(r);
                if (!codes.empty() && codes[0] == kStatusWord) {
                    std::lock_guard lock(mutex);
                    polls.push_back(Clock::now());
                    if (delayMs > 0) {
                        std::this_thread::sleep_for(std::chrono::milliseconds(delayMs));
                    }
                }
                c.Feed(ReplyTo(r, {{kCommState, "302"}, {kStatusWord, "8"}, {6, "230"}}));
            });
        };
    }
    std::vector<Clock::time_point> Polls() {
        std::lock_guard lock(mutex);
        return polls;
    }
    bool WaitForPolls(std::size_t count, int timeoutMs) {
        auto start = Clock::now();
        while (Polls().size() < count) {
            if (MillisecondsSince(start) > timeoutMs) {
                return false;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return true;
    }

    std::mutex mutex;
    std::vector<Clock::time_point> polls;
};

TEST(ServerLinkThreadTest, OpenReadsTheStateAndStartsTheAlertThread) {
    Watchdog watchdog(30);
    for (const char* state : {"302", "301"}) {
        SCOPED_TRACE(state);
        auto link = std::make_unique<FinalLink<ScriptedLink>>(nullptr, 1);
        link->onChannel = [state](RespondingEndpoint& channel, ChannelKind kind) {
            if (kind == ChannelKind::kCommand) {
                channel.Serve({{kCommState, state}});
            }
        };
        Recorder seen;
        EXPECT_EQ(0, link->Register(kStatusWord, &seen));
        EXPECT_EQ(link->Open(), 0);
        EXPECT_EQ(link->LinkState(),
                  std::string(state) == "302" ? kLinkCommunicating : kLinkNoCommunication);
        ASSERT_EQ(link->command->Writes().size(), 1u);
        EXPECT_EQ(RequestCodes(link->command->Writes()[0]), std::vector<int32_t>{kCommState});

        link->alert->Feed(Pushed(kStatusWord, "16"));
        ASSERT_TRUE(seen.WaitFor(kStatusWord, 1, 5000));
        EXPECT_EQ(seen.ValuesOf(kStatusWord), std::vector<std::string>{"16"});
        EXPECT_NE(seen.All()[0].thread, std::this_thread::get_id());
        EXPECT_EQ(0, link->Unregister(kStatusWord, &seen));
    }

    // A channel that does not connect: its failure, and no thread.
    FinalLink<ScriptedLink> refused(nullptr, 1);
    refused.onChannel = [](RespondingEndpoint& channel, ChannelKind kind) {
        if (kind == ChannelKind::kAlert) {
            channel.SetOpenResult(status::kConnectFailed);
        }
    };
    EXPECT_EQ(refused.Open(), status::kConnectFailed);
    EXPECT_TRUE(refused.command->Writes().empty());
}

class LatePollingThread : public PollingThread {
  public:
    using PollingThread::PollingThread;
    void Run() override {
        std::this_thread::sleep_for(std::chrono::milliseconds(900));
        PollingThread::Run();
    }
};

class LateStartLink : public ScriptedLink {
  public:
    using ScriptedLink::ScriptedLink;
    Status StartPolling() override {
        return StartThread(LinkThread::kPoll, std::make_unique<LatePollingThread>(this));
    }
};

TEST(ServerLinkThreadTest, KickReachesAPollThreadThatStartsLate) {
    Watchdog watchdog(30);
    PollClock clock;
    auto link = std::make_unique<FinalLink<LateStartLink>>(nullptr, 1);
    clock.Attach(*link);
    Recorder seen;
    EXPECT_EQ(0, link->Register(kStatusWord, &seen));
    ASSERT_EQ(link->Open(), 0);
    EXPECT_EQ(link->Kick(), 0);
    // The wake came while the thread was still asleep; polling starts anyway.
    EXPECT_TRUE(seen.WaitFor(kStatusWord, 1, 5000));
    EXPECT_EQ(0, link->Unregister(kStatusWord, &seen));
}

// The program's sleeps, as the kicking thread makes them.
class SleepLog : public TimerService {
  public:
    SleepLog() : TimerService(nullptr), thread_(std::this_thread::get_id()) {}
    void Sleep(int32_t milliseconds) override {
        if (std::this_thread::get_id() == thread_) {
            std::lock_guard lock(mutex_);
            sleeps_.push_back(milliseconds);
        }
    }
    std::vector<int32_t> Sleeps() {
        std::lock_guard lock(mutex_);
        return sleeps_;
    }

  private:
    std::thread::id thread_;
    std::mutex mutex_;
    std::vector<int32_t> sleeps_;
};

// The first poll follows the attach at once: the values have been read by then, so the kick
// waits for nothing.
TEST(ServerLinkThreadTest, TheKickStartsTheFirstPollWithoutAPause) {
    Watchdog watchdog(30);
    SleepLog sleeps;
    ASSERT_EQ(TimerService::Instance(), &sleeps);
    PollClock clock;
    auto link = std::make_unique<FinalLink<ScriptedLink>>(nullptr, 1);
    clock.Attach(*link);
    Recorder seen;
    EXPECT_EQ(0, link->Register(kStatusWord, &seen));
    ASSERT_EQ(link->Open(), 0);
    EXPECT_EQ(0, link->Kick());
    EXPECT_EQ(sleeps.Sleeps(), std::vector<int32_t>{}) << "the kick paused";
    EXPECT_TRUE(clock.WaitForPolls(1, 5000));
    EXPECT_EQ(0, link->Unregister(kStatusWord, &seen));
}

TEST(ServerLinkThreadTest, NoPollsBeforeTheKick) {
    Watchdog watchdog(30);
    PollClock clock;
    auto link = std::make_unique<FinalLink<ScriptedLink>>(nullptr, 1);
    clock.Attach(*link);
    Recorder seen;
    EXPECT_EQ(0, link->Register(kStatusWord, &seen));
    ASSERT_EQ(link->Open(), 0);
    EXPECT_EQ(0, link->StartPolling());
    std::this_thread::sleep_for(std::chrono::milliseconds(700));
    EXPECT_TRUE(clock.Polls().empty());
    EXPECT_EQ(0, link->Kick());
    EXPECT_TRUE(clock.WaitForPolls(1, 5000));
    EXPECT_EQ(0, link->Unregister(kStatusWord, &seen));
}

TEST(ServerLinkThreadTest, PassesStartAnIntervalApart) {
    Watchdog watchdog(60);
    struct Row {
        const char* name;
        int32_t delayMs;  // how long the server takes for a poll
        int64_t minGap, maxGap;
    };
    // A pass longer than the interval is followed by the next at once.
    const Row rows[] = {{"quick server", 0, 950, 2500}, {"slow server", 1600, 1550, 2500}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        PollClock clock;
        auto link = std::make_unique<FinalLink<ScriptedLink>>(nullptr, 1);
        clock.Attach(*link, row.delayMs);
        Recorder seen;
        EXPECT_EQ(0, link->Register(kStatusWord, &seen));
        ASSERT_EQ(link->Open(), 0);
        EXPECT_EQ(0, link->Kick());
        ASSERT_TRUE(clock.WaitForPolls(4, 15000));
        std::vector<Clock::time_point> polls = clock.Polls();
        for (std::size_t i = 1; i < polls.size(); ++i) {
            auto gap =
                std::chrono::duration_cast<std::chrono::milliseconds>(polls[i] - polls[i - 1])
                    .count();
            EXPECT_GE(gap, row.minGap) << i;
            EXPECT_LE(gap, row.maxGap) << i;
        }
        EXPECT_EQ(0, link->Unregister(kStatusWord, &seen));
    }
}

// A link with nothing to poll does not wake each interval: its poll thread sleeps until a
// registration gives it a poll message, polls then at the interval, sleeps again once the last
// code goes, and still ends at once when the link goes.
TEST(ServerLinkThreadTest, WithNothingToPollThePollThreadSleepsUntilARegistration) {
    Watchdog watchdog(60);
    PollClock clock;
    auto link = std::make_unique<FinalLink<ScriptedLink>>(nullptr, 1);
    clock.Attach(*link);
    ASSERT_EQ(link->Open(), 0);
    EXPECT_EQ(0, link->Kick());
    long poller = -1;
    ASSERT_TRUE(Eventually([&] {
        poller = testing::ThreadNamed("NRV UPS Polling");
        return poller > 0;
    }));
    // Two intervals and more (a thread that polls empty passes wakes at least twice a 4 s
    // interval, so 8 or more): the pass under way may end inside it, and on a busy machine a
    // lock held by another thread of the test program may cost a wake or two.
    auto quietWakes = [&] {
        int64_t before = testing::VoluntarySwitchesOf(poller);
        std::this_thread::sleep_for(std::chrono::milliseconds(8500));
        return testing::VoluntarySwitchesOf(poller) - before;
    };
    ASSERT_GE(testing::VoluntarySwitchesOf(poller), 0);
    EXPECT_LE(quietWakes(), 4) << "nothing registered";
    EXPECT_TRUE(clock.Polls().empty());

    Recorder seen;
    EXPECT_EQ(0, link->Register(kStatusWord, &seen));
    ASSERT_TRUE(clock.WaitForPolls(3, 15000));

    EXPECT_EQ(0, link->Unregister(kStatusWord, &seen));
    std::size_t polled = clock.Polls().size();
    EXPECT_LE(quietWakes(), 4) << "the last code unregistered";
    EXPECT_EQ(clock.Polls().size(), polled);

    auto start = Clock::now();
    link.reset();
    EXPECT_LT(MillisecondsSince(start), 1000);
}

// A poll that fails loses the link, and the link keeps its poll message: while it is lost its
// poll thread sleeps and sends nothing, and once the server's word makes it communicate again
// the polls go on at the interval without a new registration. Failing polls used to end
// polling for good.
TEST(ServerLinkThreadTest, AFailedPollIsFollowedByPollsOnceTheLinkIsUpAgain) {
    Watchdog watchdog(120);
    struct Row {
        const char* name;
        std::function<void(RespondingEndpoint&)> fail;  // the one failed poll's answer
    };
    const Row rows[] = {
        {"connection cut", [](RespondingEndpoint& c) { c.FeedStatus(Code(Status::kPeerClosed)); }},
        {"unreadable reply", [](RespondingEndpoint& c) { c.Feed("xx|garbage|"); }},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        std::atomic<int> polls{0};
        auto link = std::make_unique<FinalLink<ScriptedLink>>(nullptr, 1);
        link->onChannel = [&](RespondingEndpoint& channel, ChannelKind kind) {
            if (kind != ChannelKind::kCommand) {
                return;
            }
            channel.SetResponder([&](RespondingEndpoint& c, const std::string& request) {
                std::vector<int32_t> codes = RequestCodes(request);
                if (!codes.empty() && codes[0] == kStatusWord && ++polls == 2) {
                    row.fail(c);
                    return;
                }
                c.Feed(ReplyTo(request, {{kCommState, "302"}, {kStatusWord, "8"}}));
            });
        };
        Recorder seen;
        EXPECT_EQ(0, link->Register(kStatusWord, &seen));
        ASSERT_EQ(link->Open(), 0);
        EXPECT_EQ(0, link->Kick());
        ASSERT_TRUE(Eventually([&] { return link->Busy(); })) << "the failed poll lost nothing";
        long poller = testing::ThreadNamed("NRV UPS Polling");
        ASSERT_GT(poller, 0);

        // Lost: the thread sleeps 5 s at a time (a few wakes over 8.5 s) and does not poll.
        int64_t before = testing::VoluntarySwitchesOf(poller);
        ASSERT_GE(before, 0);
        std::this_thread::sleep_for(std::chrono::milliseconds(8500));
        EXPECT_LE(testing::VoluntarySwitchesOf(poller) - before, 4) << "lost";
        EXPECT_EQ(polls.load(), 2);

        // The server says it communicates: polls follow without a new registration.
        AttributeUpdate back(kCommState, "302");
        EXPECT_EQ(0, link->Notify(&back));
        ASSERT_TRUE(Eventually([&] { return polls.load() >= 5; }))
            << "polling stopped after the failed poll";
        EXPECT_TRUE(seen.WaitFor(kStatusWord, 3, 10000));
        EXPECT_EQ(0, link->Unregister(kStatusWord, &seen));
    }
}

// A registration or an unregistration while a poll waits for a slow reply returns at once, and
// the next poll asks for what it changed. They used to wait for the poll's exchange.
TEST(ServerLinkThreadTest, RegistrationsNeverWaitForAPollUnderWay) {
    Watchdog watchdog(60);
    constexpr int32_t kReplyMs = 5000;
    constexpr int32_t kInputVoltage = 6;
    std::atomic<int> polls{0};
    auto link = std::make_unique<FinalLink<ScriptedLink>>(nullptr, 1);
    link->onChannel = [&](RespondingEndpoint& channel, ChannelKind kind) {
        if (kind != ChannelKind::kCommand) {
            return;
        }
        channel.SetResponder([&](RespondingEndpoint& c, const std::string& request) {
            std::vector<int32_t> codes = RequestCodes(request);
            if (!codes.empty() && codes[0] == kStatusWord) {
                ++polls;
                std::this_thread::sleep_for(std::chrono::milliseconds(kReplyMs));
            }
            c.Feed(ReplyTo(request, {{kCommState, "302"}, {kStatusWord, "8"}, {6, "230"}}));
        });
    };
    auto pollUnderWay = [&] {
        int before = polls.load();
        return Eventually([&] { return polls.load() > before; });
    };
    Recorder status;
    EXPECT_EQ(0, link->Register(kStatusWord, &status));
    ASSERT_EQ(link->Open(), 0);
    EXPECT_EQ(0, link->Kick());
    ASSERT_TRUE(pollUnderWay()) << "no poll";

    Recorder voltage;
    auto start = Clock::now();
    EXPECT_EQ(0, link->Register(kInputVoltage, &voltage));
    EXPECT_LT(MillisecondsSince(start), 1000) << "the registration waited for the poll";
    ASSERT_TRUE(voltage.WaitFor(kInputVoltage, 1, 3 * kReplyMs)) << "the new code is not polled";
    EXPECT_EQ(voltage.ValuesOf(kInputVoltage)[0], "230");

    ASSERT_TRUE(pollUnderWay());
    start = Clock::now();
    EXPECT_EQ(0, link->Unregister(kInputVoltage, &voltage));
    EXPECT_LT(MillisecondsSince(start), 1000) << "the unregistration waited for the poll";
    // The poll under way still names it; the next one no longer does.
    ASSERT_TRUE(Eventually([&] {
        return RequestCodes(link->PollRequestTextForTests()) == std::vector<int32_t>{kStatusWord};
    }));

    link->Shutdown();
    EXPECT_EQ(0, link->Unregister(kStatusWord, &status));
}

TEST(ServerLinkThreadTest, ObserverOnThePollThreadMayAskTheSameLink) {
    Watchdog watchdog(30);
    PollClock clock;
    auto link = std::make_unique<FinalLink<ScriptedLink>>(nullptr, 1);
    clock.Attach(*link);
    Recorder seen;
    std::atomic<int32_t> result{-1};
    std::string value;
    seen.onNotify = [&](const AttributeUpdate&) {
        if (result.load() == -1) {
            result = link->Get(6, value);
        }
    };
    EXPECT_EQ(0, link->Register(kStatusWord, &seen));
    ASSERT_EQ(link->Open(), 0);
    EXPECT_EQ(0, link->Kick());
    ASSERT_TRUE(seen.WaitFor(kStatusWord, 1, 5000));
    EXPECT_EQ(result.load(), 0);
    link->Shutdown();
    EXPECT_EQ(value, "230");
    EXPECT_EQ(0, link->Unregister(kStatusWord, &seen));
}

// Observers of one code on the poll and alert threads that make requests, while another thread
// registers and unregisters for the same code: no lock order can close a cycle.
TEST(ServerLinkThreadTest, ObserversOnEveryThreadMayUseTheLink) {
    Watchdog watchdog(60);
    PollClock clock;
    auto link = std::make_unique<FinalLink<ScriptedLink>>(nullptr, 0);
    clock.Attach(*link);
    Recorder seen;
    std::atomic<int> answered{0};
    seen.onNotify = [&](const AttributeUpdate&) {
        std::string value;
        if (link->Get(6, value) == 0 && value == "230") {
            ++answered;
        }
    };
    EXPECT_EQ(0, link->Register(kStatusWord, &seen));
    ASSERT_EQ(link->Open(), 0);
    EXPECT_EQ(0, link->Kick());
    std::atomic<bool> stop{false};
    std::thread pusher([&] {
        while (!stop.load()) {
            link->alert->Feed(Pushed(kStatusWord, "16"));
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    });
    std::thread registrar([&] {
        Recorder other;
        while (!stop.load()) {
            EXPECT_EQ(0, link->Register(kStatusWord, &other));
            EXPECT_EQ(0, link->Unregister(kStatusWord, &other));
        }
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(2000));
    stop = true;
    pusher.join();
    registrar.join();
    EXPECT_EQ(0, link->Unregister(kStatusWord, &seen));
    EXPECT_GT(answered.load(), 20);
    std::set<std::thread::id> threads;
    for (const Recorder::Seen& update : seen.All()) {
        threads.insert(update.thread);
    }
    EXPECT_EQ(threads.size(), 2u);
    // Its last observer has gone: nothing is polled any more.
    EXPECT_EQ(link->PollRequestTextForTests(), "");
}

TEST(ServerLinkThreadTest, DestructionIsQuickAndSilentWhileReadsWait) {
    Watchdog watchdog(30);
    Recorder owner;
    auto link = std::make_unique<FinalLink<ScriptedLink>>(nullptr, 1);
    std::atomic<bool> answering{true};
    link->onChannel = [&](RespondingEndpoint& channel, ChannelKind kind) {
        if (kind == ChannelKind::kCommand) {
            channel.SetResponder([&](RespondingEndpoint& c, const std::string& r) {
                std::string reply = ReplyTo(r, {{kCommState, "302"}, {kStatusWord, "8"}});
                // Later replies stop half-way: the poll thread waits for the rest.
                c.Feed(answering.exchange(false) ? reply : reply.substr(0, reply.size() / 2));
            });
        }
    };
    EXPECT_EQ(0, link->Register(kCommState, &owner));
    EXPECT_EQ(0, link->Register(kStatusWord, &owner));
    ASSERT_EQ(link->Open(), 0);
    // Half an alert: the alert thread waits for the rest.
    link->alert->Feed(Pushed(kStatusWord, "16").substr(0, 12));
    EXPECT_EQ(0, link->Kick());
    Eventually([&] { return link->command->Writes().size() >= 2 && link->alert->Drained(); },
               std::chrono::seconds(10));
    ASSERT_GE(link->command->Writes().size(), 2u);
    ASSERT_TRUE(link->alert->Drained());
    auto start = Clock::now();
    link.reset();
    EXPECT_LT(MillisecondsSince(start), 2000);
    EXPECT_EQ(owner.CountOf(kCommState, "381"), 0);
}

// An alert thread that keeps the length of its latest sleep.
class SleepWatchingAlertThread : public AlertThread {
  public:
    SleepWatchingAlertThread(ChannelServerLink* link, std::atomic<int32_t>& lastSleep)
        : AlertThread(link), lastSleep_(lastSleep) {}
    int32_t Sleep(int32_t milliseconds) override {
        lastSleep_.store(milliseconds);
        return AlertThread::Sleep(milliseconds);
    }

  private:
    std::atomic<int32_t>& lastSleep_;
};

class SleepWatchingLink : public ScriptedLink {
  public:
    using ScriptedLink::ScriptedLink;
    Status StartAlerts() override {
        if (command->Open() != Status::kOk || alert->Open() != Status::kOk) {
            return Status::kConnectFailed;
        }
        return StartThread(LinkThread::kAlert,
                           std::make_unique<SleepWatchingAlertThread>(this, lastSleep));
    }

    std::atomic<int32_t> lastSleep{0};
};

// Once its channel is given up (and the loss reported), the alert thread has nothing to look at:
// it sleeps until its stop instead of waking each second.
TEST(ServerLinkThreadTest, AGivenUpAlertThreadSleepsUntilItsStop) {
    Watchdog watchdog(120);
    auto link = std::make_unique<FinalLink<SleepWatchingLink>>(nullptr, 1);
    int alertChannels = 0;
    link->onChannel = [&alertChannels](RespondingEndpoint& channel, ChannelKind kind) {
        if (kind == ChannelKind::kCommand) {
            channel.Serve({{kCommState, "302"}});
        } else if (alertChannels++ > 0) {
            channel.SetOpenResult(status::kConnectFailed);
        }
    };
    Recorder owner;
    ASSERT_EQ(link->Register(kCommState, &owner), 0);
    ASSERT_EQ(link->Open(), 0);
    link->alert->FeedStatus(status::kPeerClosed);
    ASSERT_TRUE(owner.WaitFor(kCommState, 1, 20000)) << Describe(owner);
    EXPECT_EQ(owner.CountOf(kCommState, "381"), 1);
    EXPECT_TRUE(testing::Eventually([&] { return link->lastSleep.load() < 0; }))
        << link->lastSleep.load();
    EXPECT_EQ(link->Unregister(kCommState, &owner), 0);
    link.reset();  // the stop ends the sleep
}

TEST(ServerLinkThreadTest, ShutdownEndsTheThreadsWithoutWaiting) {
    Watchdog watchdog(30);
    Recorder owner;
    PollClock clock;
    auto link = std::make_unique<FinalLink<ScriptedLink>>(nullptr, 1);
    clock.Attach(*link);
    EXPECT_EQ(0, link->Register(kCommState, &owner));
    EXPECT_EQ(0, link->Register(kStatusWord, &owner));
    ASSERT_EQ(link->Open(), 0);
    EXPECT_EQ(0, link->Kick());
    ASSERT_TRUE(clock.WaitForPolls(1, 5000));
    auto start = Clock::now();
    link->Shutdown();
    EXPECT_LT(MillisecondsSince(start), 200);
    // A request failing now is no news for anybody.
    link->command->SetResponder(nullptr);
    std::string value;
    EXPECT_EQ(link->Get(kStatusWord, value), status::kReadFailed);
    EXPECT_EQ(owner.CountOf(kCommState, "381"), 0);
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    std::size_t polls = clock.Polls().size();
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    EXPECT_EQ(clock.Polls().size(), polls);
    EXPECT_EQ(0, link->Kick());
    start = Clock::now();
    link->StopThreadsForTest();
    EXPECT_LT(MillisecondsSince(start), 500);
    EXPECT_EQ(0, link->Unregister(kCommState, &owner));
    EXPECT_EQ(0, link->Unregister(kStatusWord, &owner));
}

// What the poll thread saw of a link's own part: its calls, and those made once it was gone.
struct PartWatch {
    std::atomic<bool> gone{false};
    std::atomic<int> calls{0};
    std::atomic<int> callsAfterGone{0};
};

// A member that goes slowly: the window in which a thread still running would call into a
// part already destroyed.
class SlowPart {
  public:
    explicit SlowPart(std::shared_ptr<PartWatch> watch) : watch_(std::move(watch)) {}
    ~SlowPart() {
        watch_->gone = true;
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
    }

  private:
    std::shared_ptr<PartWatch> watch_;
};

// A link with a part of its own below ScriptedLink, as a transport has; the poll thread
// calls its override.
class LayeredLink : public ScriptedLink {
  public:
    explicit LayeredLink(std::shared_ptr<PartWatch> watch)
        : ScriptedLink(nullptr, 0), watch_(watch), part_(watch) {
        onChannel = [](RespondingEndpoint& channel, ChannelKind kind) {
            if (kind == ChannelKind::kCommand) {
                channel.Serve({{kCommState, "302"}});
            }
        };
    }
    Status PollCycle() override {
        ++watch_->calls;
        if (watch_->gone) {
            ++watch_->callsAfterGone;
        }
        return ScriptedLink::PollCycle();
    }

  private:
    std::shared_ptr<PartWatch> watch_;
    SlowPart part_;  // destroyed first
};

using CompleteLayeredLink = FinalLink<LayeredLink>;
// No link object can be made without the step that stops its threads first.
static_assert(std::is_abstract_v<LayeredLink> && std::is_abstract_v<ScriptedLink>);
static_assert(!std::is_abstract_v<CompleteLayeredLink>);

// However the link is owned (the stack included), its threads have ended before its own
// part is destroyed.
TEST(ServerLinkThreadTest, ThreadsEndBeforeAnyPartOfTheLinkGoes) {
    Watchdog watchdog(60);
    auto run = [](ServerLink& link, PartWatch& watch) {
        ASSERT_EQ(link.Open(), 0);
        (void)link.Kick();  // the test waits for the poll thread itself
        for (int i = 0; i < 250 && watch.calls.load() == 0; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    };
    struct Case {
        const char* owner;
        std::function<void(std::shared_ptr<PartWatch>)> live;
    };
    const Case cases[] = {
        {"stack",
         [&](std::shared_ptr<PartWatch> watch) {
             CompleteLayeredLink link(watch);
             run(link, *watch);
         }},
        {"unique_ptr of the base",
         [&](std::shared_ptr<PartWatch> watch) {
             std::unique_ptr<ServerLink> link = std::make_unique<CompleteLayeredLink>(watch);
             run(*link, *watch);
         }},
        {"make_shared",
         [&](std::shared_ptr<PartWatch> watch) {
             auto link = std::make_shared<CompleteLayeredLink>(watch);
             run(*link, *watch);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.owner);
        auto watch = std::make_shared<PartWatch>();
        c.live(watch);
        EXPECT_GT(watch->calls.load(), 0);
        EXPECT_EQ(watch->callsAfterGone.load(), 0);
    }
}

// Requests, registrations, polls and alerts all at once while the server drops the
// connection at a random moment: every link reports its loss exactly once, nothing hangs.
TEST(ServerLinkThreadTest, StressWithRandomDrops) {
    Watchdog watchdog(120, "server link stress");
    constexpr int kLinks = 12;
    std::mt19937 random(20261216);
    for (int round = 0; round < kLinks; ++round) {
        SCOPED_TRACE(round);
        Recorder owner;
        auto link = std::make_unique<FinalLink<ScriptedLink>>(nullptr, 0);
        std::atomic<int> answered{0};
        const int dropAfter = static_cast<int>(random() % 60) + 2;
        link->onChannel = [&](RespondingEndpoint& channel, ChannelKind kind) {
            if (kind != ChannelKind::kCommand) {
                return;
            }
            channel.SetResponder([&, dropAfter](RespondingEndpoint& c, const std::string& r) {
                int n = answered.fetch_add(1);
                if (n < dropAfter) {
                    c.Feed(ReplyTo(r, {{kCommState, "302"}, {kStatusWord, "8"}, {6, "230"}}));
                } else if (n == dropAfter) {
                    c.FeedStatus(status::kPeerClosed);
                }
            });
        };
        EXPECT_EQ(0, link->Register(kCommState, &owner));
        ASSERT_EQ(link->Open(), 0);
        std::atomic<bool> stop{false};
        std::thread pusher([&] {
            while (!stop.load()) {
                link->alert->Feed(Pushed(kStatusWord, "16"));
                std::this_thread::sleep_for(std::chrono::milliseconds(3));
            }
        });
        std::thread kicker([&] { EXPECT_EQ(0, link->Kick()); });
        std::vector<std::thread> callers;
        for (int t = 0; t < 3; ++t) {
            callers.emplace_back([&, t] {
                Recorder mine;
                std::string value;
                // Results are left alone: a code may or may not be held at the moment, and
                // a request may meet a dropped connection; the stress is in the calls.
                for (int i = 0; !stop.load(); ++i) {
                    if (i % 3 == t % 3) {
                        (void)link->Register(kStatusWord, &mine);
                        (void)link->Register(6, &mine);
                    }
                    (void)link->Get(i % 2 == 0 ? kStatusWord : 6, value);
                    if (i % 3 != t % 3) {
                        (void)link->Unregister(kStatusWord, &mine);
                        (void)link->Unregister(6, &mine);
                    }
                }
                (void)link->Unregister(kStatusWord, &mine);
                (void)link->Unregister(6, &mine);
            });
        }
        EXPECT_TRUE(owner.WaitFor(kCommState, 1, 20000));
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        link->Shutdown();
        stop = true;
        for (std::thread& caller : callers) {
            caller.join();
        }
        kicker.join();
        pusher.join();
        link.reset();
        EXPECT_EQ(owner.CountOf(kCommState, "381"), 1);
    }
}

}  // namespace
}  // namespace kestrel
