// The lost-connection path with the real timer thread: who tears the link down, and that
// nothing hangs, races or reports twice when reports, re-attaches and destruction overlap.

#include <gtest/gtest.h>
#include <pthread.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "comm/connection_manager.h"
#include "comm/session.h"
#include "foundation/config_manager.h"
#include "foundation/status.h"
#include "foundation/timer_service.h"
#include "tests/comm/session_fixture.h"
#include "tests/support/eventually.h"
#include "tests/support/installation.h"

namespace kestrel {
namespace {

using namespace std::chrono_literals;
using testing::Eventually;
using testing::FakeLink;
using testing::Recorder;
using testing::SessionRig;
using testing::Watchdog;

// Well inside the watchdog's minute, so that a wait that runs out fails at its own line.
constexpr std::chrono::seconds kLimit = 10s;

// A thread that plays one of the link's own threads.
std::thread LinkThread(std::function<void()> body) {
    return std::thread([body = std::move(body)] {
        pthread_setname_np(pthread_self(), "NRV UPS Polling");
        body();
    });
}

// One of the link's threads reporting a lost connection; like the real ones, it keeps its
// link alive while it runs.
std::thread Reporter(std::shared_ptr<ServerLink> link, int times = 1,
                     const std::atomic<bool>* go = nullptr) {
    return LinkThread([link = std::move(link), times, go]() mutable {
        while (go != nullptr && !go->load()) {
        }
        for (int n = 0; n < times; ++n) {
            static_cast<FakeLink*>(link.get())->ReportLost();
        }
        link.reset();
    });
}

// Holds every Get of the fake links inside the link until released, so a request stays in
// flight on its thread.
class HeldRequests {
  public:
    explicit HeldRequests(testing::LinkLog& log) : log_(log) {
        log_.getHook = [this] {
            std::unique_lock<std::mutex> lock(mutex_);
            inside_ = true;
            changed_.notify_all();
            changed_.wait(lock, [this] { return released_; });
        };
    }
    ~HeldRequests() {
        Release();
        log_.getHook = nullptr;
    }
    bool WaitInside() {
        std::unique_lock<std::mutex> lock(mutex_);
        return changed_.wait_for(lock, 10s, [this] { return inside_; });
    }
    void Release() {
        {
            std::lock_guard<std::mutex> guard(mutex_);
            released_ = true;
        }
        changed_.notify_all();
    }

  private:
    testing::LinkLog& log_;
    std::mutex mutex_;
    std::condition_variable changed_;
    bool inside_ = false;
    bool released_ = false;
};

class SessionTimerThreadTest : public ::testing::Test {
  protected:
    void SetUp() override {
        rig_.hosts.Add("ALPHA", "grant", "TCP");
        rig_.hosts.Add("BETA", "grant", "TCP");
        session_ = rig_.Make(&timer_);
        EXPECT_EQ(0, session_->Register(207, &observer_));
        EXPECT_EQ(0, session_->Register(210, &observer_));
    }
    void TearDown() override {
        if (session_) {
            EXPECT_EQ(0, session_->Unregister(207, &observer_));
            EXPECT_EQ(0, session_->Unregister(210, &observer_));
            session_.reset();
        }
    }
    FakeLink* Attach(const char* name) {
        std::string text = name;
        EXPECT_EQ(session_->Connect(text), 0);
        return SessionRig::Current(*session_);
    }
    // Nothing more is on its way: no deferral pending and the timer queue empty.
    bool Settled() { return session_->PendingDeferral() == 0 && timer_.Count() == 0; }

    Watchdog watchdog_{60s};
    NtTimerService timer_{nullptr};
    SessionRig rig_;
    Recorder observer_;
    std::unique_ptr<Session> session_;
};

TEST_F(SessionTimerThreadTest, LostConnectionReachesObserversOnceAndTheTimerThreadDropsTheLink) {
    Attach("ALPHA");
    std::thread reporter = Reporter(session_->Link());
    reporter.join();
    ASSERT_TRUE(observer_.WaitFor(207, "381"));
    ASSERT_TRUE(Eventually([&] { return Settled(); }, kLimit));
    std::this_thread::sleep_for(100ms);
    EXPECT_EQ(observer_.CountOf(207, "381"), 1);
    auto record = rig_.log->Get(0);
    EXPECT_TRUE(record.shutDown);
    EXPECT_TRUE(record.destroyed);
    EXPECT_EQ(record.destroyedOnName, "NT Timer Loop");
    // The observers learn of the loss after the link is gone: requests already fail.
    std::string value;
    EXPECT_EQ(session_->Get(210, value), status::kNotConnected);
    for (const auto& seen : observer_.All()) {
        if (seen.code == 207) {
            EXPECT_EQ(seen.thread, "NT Timer Loop");
        }
    }
}

TEST_F(SessionTimerThreadTest, ManyReportsAtOnceGiveOneLoss) {
    constexpr int kRounds = 20;
    for (int round = 0; round < kRounds; ++round) {
        SCOPED_TRACE(round);
        Attach(round % 2 == 0 ? "ALPHA" : "BETA");
        std::atomic<bool> go{false};
        std::vector<std::thread> reporters;
        for (int i = 0; i < 4; ++i) {
            reporters.push_back(Reporter(session_->Link(), 25, &go));
        }
        go.store(true);
        if (std::shared_ptr<ServerLink> link = session_->Link()) {
            static_cast<FakeLink*>(link.get())->ReportLost();  // the caller's thread as well
        }
        for (auto& reporter : reporters) {
            reporter.join();
        }
        ASSERT_TRUE(observer_.WaitFor(207, "381", round + 1));
        ASSERT_TRUE(Eventually([&] { return Settled(); }, kLimit));
        EXPECT_EQ(observer_.CountOf(207, "381"), round + 1);
        auto record = rig_.log->Get(static_cast<std::size_t>(round));
        EXPECT_TRUE(record.destroyed);
        EXPECT_EQ(record.destroyedOnName, "NT Timer Loop");
    }
    std::this_thread::sleep_for(100ms);
    EXPECT_EQ(observer_.CountOf(207, "381"), kRounds);
}

TEST_F(SessionTimerThreadTest, ReattachingDuringTheWindowKeepsTheNewLink) {
    constexpr int kRounds = 30;
    int32_t losses = 0;
    for (int round = 0; round < kRounds; ++round) {
        SCOPED_TRACE(round);
        Attach("ALPHA");
        std::thread reporter = Reporter(session_->Link());
        if (round % 3 == 1) {
            std::this_thread::sleep_for(std::chrono::microseconds(200 * round));
        }
        std::string name = "BETA";
        ASSERT_EQ(session_->Connect(name), 0);
        reporter.join();
        ASSERT_TRUE(Eventually([&] { return Settled(); }, kLimit));
        std::this_thread::sleep_for(5ms);
        ASSERT_TRUE(Eventually([&] { return Settled(); }, kLimit));

        std::shared_ptr<ServerLink> current = session_->Link();
        ASSERT_NE(current, nullptr);
        std::size_t newest = rig_.log->Count() - 1;
        EXPECT_EQ(current->HostName(), "BETA");
        EXPECT_FALSE(rig_.log->Get(newest).destroyed);
        EXPECT_FALSE(rig_.log->Get(newest).shutDown);
        EXPECT_TRUE(rig_.log->Get(newest - 1).destroyed);
        current.reset();
        losses = observer_.CountOf(207, "381");
        EXPECT_LE(losses, round + 1);
        // B still reports values.
        SessionRig::Current(*session_)->Push(210, std::to_string(round));
        EXPECT_EQ(observer_.CountOf(210, std::to_string(round)), 1);
        session_->Disconnect();
    }
}

TEST_F(SessionTimerThreadTest, DestroyingTheSessionWithADeferralOnItsWayIsSafe) {
    for (int round = 0; round < 30; ++round) {
        SCOPED_TRACE(round);
        SessionRig rig;
        rig.hosts.Add("ALPHA", "grant", "TCP");
        Recorder observer;
        auto session = rig.Make(&timer_);
        EXPECT_EQ(0, session->Register(207, &observer));
        std::string name = "ALPHA";
        ASSERT_EQ(session->Connect(name), 0);
        std::thread reporter = Reporter(session->Link());
        reporter.join();
        if (round % 2 == 1) {
            std::this_thread::sleep_for(std::chrono::microseconds(100 * round));
        }
        EXPECT_EQ(0, session->Unregister(207, &observer));
        session.reset();
        EXPECT_EQ(timer_.Count(), 0);
        EXPECT_TRUE(rig.log->Get(0).destroyed);
        EXPECT_LE(observer.CountOf(207, "381"), 1);
    }
}

// A request made from a link thread still holds the link when the deferral comes due: the
// timer thread waits for it, so the link never ends on the thread of that request.
TEST_F(SessionTimerThreadTest, ARequestInFlightKeepsTheLinkUntilItReturns) {
    HeldRequests held(*rig_.log);
    FakeLink* alpha = Attach("ALPHA");
    std::string answer;
    int32_t result = -1;
    std::thread requester = LinkThread([&] { result = session_->Get(210, answer); });
    ASSERT_TRUE(held.WaitInside());
    alpha->ReportLost();
    // The link is detached at once; its end waits for the request.
    ASSERT_TRUE(Eventually([&] { return session_->Link() == nullptr; }, kLimit));
    std::this_thread::sleep_for(100ms);
    EXPECT_FALSE(rig_.log->Get(0).destroyed);
    held.Release();
    requester.join();
    EXPECT_EQ(result, 0);
    ASSERT_TRUE(observer_.WaitFor(207, "381"));
    auto record = rig_.log->Get(0);
    EXPECT_TRUE(record.destroyed);
    EXPECT_EQ(record.destroyedOnName, "NT Timer Loop");
}

// The user re-attaches while the lost link is still being torn down: the loss of the old
// server is not reported over the new attachment.
TEST_F(SessionTimerThreadTest, ALossOvertakenByAReattachIsNotReported) {
    HeldRequests held(*rig_.log);
    FakeLink* alpha = Attach("ALPHA");
    std::string answer;
    // The request only holds the old link; its answer is not what this test is about.
    std::thread requester = LinkThread([&] { (void)session_->Get(210, answer); });
    ASSERT_TRUE(held.WaitInside());
    alpha->ReportLost();
    ASSERT_TRUE(Eventually([&] { return session_->Link() == nullptr; }, kLimit));
    std::string name = "BETA";
    ASSERT_EQ(session_->Connect(name), 0);
    held.Release();
    requester.join();
    ASSERT_TRUE(Eventually([&] { return rig_.log->Get(0).destroyed; }, kLimit));
    ASSERT_TRUE(Eventually([&] { return Settled(); }, kLimit));
    std::this_thread::sleep_for(100ms);
    EXPECT_EQ(observer_.CountOf(207, "381"), 0);
    EXPECT_FALSE(rig_.log->Get(1).destroyed);
    ASSERT_NE(session_->Link(), nullptr);
    EXPECT_EQ(session_->Link()->HostName(), "BETA");
}

// The production makers: discovery starts, the session exists, and everything stops again.
TEST(ConnectionManagerThreadTest, DefaultInitStartsDiscoveryAndStopsCleanly) {
    Watchdog watchdog(60s);
    testing::InstallationOptions options;
    options.kestrelIni = "[Communication]\nRpc=No\nIpxSpx=No\nTcpIp=Yes\n";
    testing::Installation install(options);
    ConfigManager config(install.ServerFile("KESTREL.INI"));
    NtTimerService timer(nullptr);
    for (int round = 0; round < 2; ++round) {
        Observable owner;
        ConnectionManager manager(&owner);
        ASSERT_EQ(manager.Init(), 0);
        EXPECT_NE(manager.HostListManager(), nullptr);
        ASSERT_NE(dynamic_cast<Session*>(manager.GetSession()), nullptr);
        Recorder observer;
        EXPECT_EQ(manager.Register(7025, &observer), 0);
        EXPECT_EQ(manager.Register(210, &observer), 0);
        std::string name = "nosuch..host";
        EXPECT_EQ(manager.Connect(name), status::kHostLookupFailed);
        EXPECT_EQ(0, manager.Unregister(7025, &observer));
        EXPECT_EQ(0, manager.Unregister(210, &observer));
    }
}

}  // namespace
}  // namespace kestrel
