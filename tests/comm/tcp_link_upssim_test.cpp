// The TCP link against the simulated UPS server on loopback, in real time: opening, polls
// every 4 seconds, pushed alerts, user requests, lost connections; and the stream socket's
// own waits.

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "comm/attribute_codes.h"
#include "comm/tcp_link.h"
#include "foundation/status.h"
#include "sim/upssim/ups_sim.h"
#include "tests/comm/server_link_fixture.h"
#include "tests/comm/tcp_fixture.h"
#include "tests/support/thread_switches.h"
#include "tests/support/upssim_harness.h"

namespace kestrel {
namespace {

using Clock = std::chrono::steady_clock;
using testing::Listener;
using testing::MillisecondsSince;
using testing::Recorder;
using testing::UpsSimServer;
using testing::Watchdog;

class TcpLinkUpsSimTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_EQ(server_.Start(), "");
        config_ = testing::UseTcpPorts(server_.command_port(), server_.alert_port());
    }
    void TearDown() override {
        if (link_ != nullptr) {
            EXPECT_EQ(link_->Unregister(kCommState, &owner_), 0);
            EXPECT_EQ(link_->Unregister(kStatusWord, &owner_), 0);
            link_.reset();
        }
    }

    // A link to the server, opened, its owner observing 207 and 210.
    void OpenLink(int32_t expectedState = kLinkCommunicating) {
        link_ = std::make_unique<FinalLink<TcpLink>>(&owner_, "localhost");
        EXPECT_EQ(link_->Register(kCommState, &owner_), 0);
        EXPECT_EQ(link_->Register(kStatusWord, &owner_), 0);
        ASSERT_EQ(link_->Open(), 0);
        EXPECT_EQ(link_->LinkState(), expectedState);
    }
    std::string Control(const std::string& line) { return server_.Control(line); }
    int Lost() const { return owner_.CountOf(kCommState, "381"); }
    // Waits until the owner saw 207=381.
    bool WaitForLoss(int timeoutMs) {
        auto start = Clock::now();
        while (Lost() == 0 && MillisecondsSince(start) < timeoutMs) {
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return Lost() > 0;
    }

    UpsSimServer server_;
    std::unique_ptr<ConfigManager> config_;
    Recorder owner_;
    std::unique_ptr<TcpLink> link_;
};

TEST_F(TcpLinkUpsSimTest, PollsPushesAnswersAndReportsTheLoss) {
    Watchdog watchdog(90);
    OpenLink();
    auto kicked = Clock::now();
    ASSERT_EQ(link_->Kick(), 0);

    ASSERT_TRUE(owner_.WaitFor(kStatusWord, 1, 5000));
    auto first = Clock::now();
    EXPECT_LT(MillisecondsSince(kicked), 3000);
    ASSERT_TRUE(owner_.WaitFor(kStatusWord, 2, 9000));
    int64_t gap =
        std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - first).count();
    EXPECT_GE(gap, 3500);
    EXPECT_LE(gap, 6500);
    std::vector<Recorder::Seen> polled = owner_.All();
    std::thread::id pollThread = polled.back().thread;
    EXPECT_EQ(polled.back().value, server_.core()->Value(kStatusWord));

    // Just after a poll, so the change comes as a pushed alert well before the next one.
    server_.Control("set 210 16");
    auto pushed = Clock::now();
    bool arrived = false;
    while (!arrived && MillisecondsSince(pushed) < 3500) {
        for (const Recorder::Seen& seen : owner_.All()) {
            if (seen.code == kStatusWord && seen.value == "16") {
                arrived = true;
                EXPECT_NE(seen.thread, pollThread);
            }
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    EXPECT_TRUE(arrived);

    // The user's requests.
    std::string value;
    EXPECT_EQ(link_->Get(6, value), 0);
    EXPECT_EQ(value, server_.core()->Value(6));
    EXPECT_FALSE(value.empty());
    // The link itself tells that the server is on this computer.
    EXPECT_EQ(link_->Get(kLinkIsLocal, value), 0);
    EXPECT_EQ(value, "1");
    EXPECT_EQ(link_->Set(9, "123.4"), 0);
    EXPECT_EQ(server_.core()->Value(9), "123.4");
    Message group(message_type::kGroupRead);
    EXPECT_EQ(0, group.AddItem(std::make_unique<MessageItem>(message_type::kGet, 9, "")));
    EXPECT_EQ(0, group.AddItem(std::make_unique<MessageItem>(message_type::kGet, 2, "")));
    EXPECT_EQ(link_->SendGroup(&group), 0);
    EXPECT_EQ(group.FindItem(9)->ValueText(), "123.4");
    EXPECT_EQ(group.FindItem(2)->ValueText(), server_.core()->Value(2));
    EXPECT_EQ(Lost(), 0);

    // The server goes away: one report, on the next poll.
    server_.Stop();
    EXPECT_TRUE(WaitForLoss(12000));
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    EXPECT_EQ(Lost(), 1);
    EXPECT_TRUE(link_->Busy());
    EXPECT_EQ(link_->Get(6, value), status::kLinkBusy);
    auto start = Clock::now();
    EXPECT_EQ(link_->Unregister(kCommState, &owner_), 0);
    EXPECT_EQ(link_->Unregister(kStatusWord, &owner_), 0);
    link_.reset();
    EXPECT_LT(MillisecondsSince(start), 2500);
}

// A caller that reads the same group again with the same message: the values of the first read
// are in its items then, and the last events (5007) hold line breaks, which no request may
// carry. A read asks for values and sends none back.
TEST_F(TcpLinkUpsSimTest, AGroupReadMessageCanBeSentAgain) {
    OpenLink();
    for (int32_t type : {message_type::kGet, message_type::kGroupRead}) {
        Message group(type);
        for (int32_t code : {2, 5007, 9}) {
            ASSERT_EQ(0,
                      group.AddItem(std::make_unique<MessageItem>(message_type::kGet, code, "")));
        }
        for (int round = 0; round < 3; ++round) {
            EXPECT_EQ(link_->SendGroup(&group), 0) << "type " << type << ", read " << round;
            EXPECT_EQ(group.FindItem(5007)->ValueText(), server_.core()->Value(5007));
            EXPECT_EQ(group.FindItem(2)->ValueText(), server_.core()->Value(2));
            // Each read asks as the first did, with no value of its own.
            EXPECT_EQ(server_.Requests().back().find("Mains"), std::string::npos);
        }
        EXPECT_NE(group.FindItem(5007)->ValueText().find('\n'), std::string::npos);
    }
    EXPECT_EQ(Lost(), 0);
}

// A log's page is read by the number of its first record, carried as the read's value; the page
// that comes back (records with line breaks) is not sent again by the next read.
TEST_F(TcpLinkUpsSimTest, APageReadCarriesTheRecordNumberItStartsFrom) {
    OpenLink();
    ASSERT_EQ(Control("filllog event 20"), "ok 25");
    Message page(message_type::kGet);
    ASSERT_EQ(0, page.AddItem(std::make_unique<MessageItem>(message_type::kGet, 5005, "20")));
    ASSERT_EQ(link_->SendGroup(&page), 0);
    EXPECT_EQ(page.FindItem(5005)->ValueText().substr(0, 7), "000020 ");
    EXPECT_EQ(std::count(page.FindItem(5005)->ValueText().begin(),
                         page.FindItem(5005)->ValueText().end(), '\n'),
              5);
    EXPECT_EQ(link_->SendGroup(&page), 0);  // the page itself is not sent back
    EXPECT_EQ(page.FindItem(5005)->ValueText(), "0");
    page.FindItem(5005)->SetValue("25");
    EXPECT_EQ(link_->SendGroup(&page), 0);
    EXPECT_EQ(page.FindItem(5005)->ValueText(), "0");
    EXPECT_EQ(Lost(), 0);
}

TEST_F(TcpLinkUpsSimTest, SilentServerIsLost) {
    Watchdog watchdog(90);
    OpenLink();
    ASSERT_EQ(link_->Kick(), 0);
    ASSERT_TRUE(owner_.WaitFor(kStatusWord, 1, 5000));
    EXPECT_EQ(Control("fault silence"), "ok");
    // The next poll waits its 10 seconds for a reply.
    EXPECT_TRUE(WaitForLoss(20000));
    std::this_thread::sleep_for(std::chrono::milliseconds(1000));
    EXPECT_EQ(Lost(), 1);
}

TEST_F(TcpLinkUpsSimTest, NoCommunicationAtOpenIsLeftWhenTheServerHasItsUpsAgain) {
    Watchdog watchdog(90);
    EXPECT_EQ(Control("set 207 301"), "ok");
    OpenLink(kLinkNoCommunication);
    ASSERT_EQ(link_->Kick(), 0);
    std::this_thread::sleep_for(std::chrono::milliseconds(2500));
    EXPECT_TRUE(owner_.ValuesOf(kStatusWord).empty());
    std::string value;
    EXPECT_EQ(link_->Get(6, value), 0);

    EXPECT_EQ(Control("set 207 302"), "ok");
    EXPECT_TRUE(owner_.WaitFor(kStatusWord, 1, 9000));
    EXPECT_EQ(link_->LinkState(), kLinkCommunicating);
    EXPECT_EQ(Lost(), 0);
}

TEST_F(TcpLinkUpsSimTest, SplitRepliesAndMergedAlerts) {
    Watchdog watchdog(60);
    OpenLink();
    EXPECT_EQ(Control("fault split"), "ok");
    std::string value;
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(link_->Get(6, value), 0);
        EXPECT_EQ(value, server_.core()->Value(6));
    }
    EXPECT_EQ(Control("fault split off"), "ok");

    // Alerts that arrive together, and a split one: each whole, none lost, in order.
    EXPECT_EQ(Control("fault merged"), "ok");
    EXPECT_EQ(Control("set 210 16"), "ok");
    EXPECT_EQ(Control("set 210 8"), "ok");
    EXPECT_EQ(Control("set 210 24"), "ok");
    ASSERT_TRUE(owner_.WaitFor(kStatusWord, 3, 5000));
    EXPECT_EQ(owner_.ValuesOf(kStatusWord), (std::vector<std::string>{"16", "8", "24"}));
    EXPECT_EQ(Control("fault merged off"), "ok");
    EXPECT_EQ(Control("fault split"), "ok");
    EXPECT_EQ(Control("set 210 18"), "ok");
    ASSERT_TRUE(owner_.WaitFor(kStatusWord, 4, 5000));
    EXPECT_EQ(owner_.ValuesOf(kStatusWord).back(), "18");
    EXPECT_EQ(Lost(), 0);
}

// More pushes at once than one look at the alert channel takes: every one arrives, in order,
// though nothing comes after them to wake the alert thread again.
TEST_F(TcpLinkUpsSimTest, ABurstLargerThanOneCheckArrivesWhole) {
    Watchdog watchdog(60);
    OpenLink();
    EXPECT_EQ(Control("fault merged"), "ok");
    std::vector<std::string> sent;
    for (int i = 1; i <= 150; ++i) {
        sent.push_back(std::to_string(i));
        EXPECT_EQ(Control("set 210 " + sent.back()), "ok");
    }
    EXPECT_TRUE(owner_.WaitFor(kStatusWord, sent.size(), 20000));
    EXPECT_EQ(owner_.ValuesOf(kStatusWord), sent);
    EXPECT_EQ(Lost(), 0);
}

// Garbage on the alert connection costs nothing that follows it.
TEST_F(TcpLinkUpsSimTest, GarbageOnTheAlertChannelLosesNoLaterPush) {
    Watchdog watchdog(60);
    OpenLink();
    EXPECT_EQ(Control("duration alerts 20"), "ok");
    EXPECT_EQ(Control("pushraw " + std::string(2000, 'x')), "ok");
    std::vector<std::string> sent;
    for (int i = 1; i <= 20; ++i) {
        sent.push_back(std::to_string(i));
        EXPECT_EQ(Control("set 210 " + sent.back()), "ok");
    }
    EXPECT_TRUE(owner_.WaitFor(kStatusWord, sent.size(), 15000));
    EXPECT_EQ(owner_.ValuesOf(kStatusWord), sent);
    EXPECT_EQ(Lost(), 0);
}

// The server closes the alert connection: the link connects again and pushes arrive; when it
// cannot, the loss is reported once.
TEST_F(TcpLinkUpsSimTest, ClosedAlertConnectionIsOpenedAgainElseReportedLost) {
    Watchdog watchdog(90);
    OpenLink();
    EXPECT_EQ(Control("fault closealert"), "ok");
    // The alert thread looks once a second.
    std::this_thread::sleep_for(std::chrono::milliseconds(3000));
    EXPECT_EQ(Control("set 210 16"), "ok");
    EXPECT_TRUE(owner_.WaitFor(kStatusWord, 1, 8000));
    EXPECT_EQ(owner_.ValuesOf(kStatusWord), std::vector<std::string>{"16"});
    EXPECT_EQ(Lost(), 0);

    EXPECT_EQ(Control("fault refuse"), "ok");
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    EXPECT_EQ(Control("fault closealert"), "ok");
    EXPECT_TRUE(WaitForLoss(10000));
    std::this_thread::sleep_for(std::chrono::milliseconds(2500));
    EXPECT_EQ(Lost(), 1);
    EXPECT_TRUE(link_->Busy());
}

TEST_F(TcpLinkUpsSimTest, RefusedConnection) {
    EXPECT_EQ(Control("fault refuse"), "ok");
    // The server closes its listeners on its loop's next turn, which a loaded machine delays.
    auto start = Clock::now();
    bool refused = false;
    while (!refused && MillisecondsSince(start) < 10000) {
        testing::WireConnection probe;
        refused = !probe.Connect(server_.command_port());
        if (!refused) {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    }
    ASSERT_TRUE(refused) << "the server still takes connections";
    auto link = std::make_unique<FinalLink<TcpLink>>(&owner_, "localhost");
    EXPECT_EQ(link->Open(), status::kConnectFailed);
    EXPECT_EQ(Lost(), 0);
}

// Requests and registrations from several threads while the server drops the connection at
// a random moment; each link reports exactly once and ends promptly.
TEST_F(TcpLinkUpsSimTest, DroppedConnectionsUnderLoad) {
    Watchdog watchdog(150, "TCP link stress");
    std::mt19937 random(1216);
    for (int round = 0; round < 4; ++round) {
        SCOPED_TRACE(round);
        Recorder owner;
        auto link = std::make_unique<FinalLink<TcpLink>>(&owner, "localhost");
        ASSERT_EQ(link->Register(kCommState, &owner), 0);
        ASSERT_EQ(link->Open(), 0);
        std::atomic<bool> stop{false};
        std::thread kicker([&] { (void)link->Kick(); });  // fails once the server is gone
        std::vector<std::thread> callers;
        for (int t = 0; t < 3; ++t) {
            callers.emplace_back([&, t] {
                Recorder mine;
                std::string value;
                // Load only: the results change as the connections are cut.
                for (int i = 0; !stop.load(); ++i) {
                    (void)link->Register(i % 2 == 0 ? kStatusWord : 6, &mine);
                    (void)link->Get(t == 0 ? kStatusWord : 6, value);
                    (void)link->Unregister(i % 2 == 0 ? 6 : kStatusWord, &mine);
                    if (link->Busy()) {
                        std::this_thread::sleep_for(std::chrono::milliseconds(1));
                    }
                }
                (void)link->Unregister(kStatusWord, &mine);
                (void)link->Unregister(6, &mine);
            });
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(100 + random() % 700));
        EXPECT_EQ(Control(round % 2 == 0 ? "fault closecmd" : "fault closealert"), "ok");
        if (round % 2 == 1) {
            // A closed alert connection alone is opened again; the command one follows.
            std::this_thread::sleep_for(std::chrono::milliseconds(random() % 300));
            EXPECT_EQ(Control("fault closecmd"), "ok");
        }
        auto start = Clock::now();
        while (owner.CountOf(kCommState, "381") == 0 && MillisecondsSince(start) < 15000) {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        link->Shutdown();
        stop = true;
        for (std::thread& caller : callers) {
            caller.join();
        }
        kicker.join();
        start = Clock::now();
        EXPECT_EQ(link->Unregister(kCommState, &owner), 0);
        link.reset();
        EXPECT_LT(MillisecondsSince(start), 2500);
        EXPECT_EQ(owner.CountOf(kCommState, "381"), 1);
    }
}

// Kicks from two threads at once (two attaches of one client): one poll thread starts, and the
// command channel keeps a live cancel event, so that requests and polls go on. The thread a
// losing kick made was dropped with its stop event still on the channel.
TEST_F(TcpLinkUpsSimTest, KicksAtOnceStartOnePollThread) {
    Watchdog watchdog(120);
    for (int round = 0; round < 20; ++round) {
        SCOPED_TRACE(round);
        OpenLink();
        std::atomic<int> ready{0};
        std::vector<std::thread> kickers;
        for (int k = 0; k < 2; ++k) {
            kickers.emplace_back([&] {
                ++ready;
                while (ready.load() < 2) {
                }
                EXPECT_EQ(link_->Kick(), 0);
            });
        }
        for (std::thread& kicker : kickers) {
            kicker.join();
        }
        std::string value;
        EXPECT_EQ(link_->Get(6, value), 0);
        EXPECT_GT(testing::ThreadNamed("NRV UPS Polling"), 0) << "not exactly one poll thread";
        EXPECT_EQ(link_->Unregister(kCommState, &owner_), 0);
        EXPECT_EQ(link_->Unregister(kStatusWord, &owner_), 0);
        link_.reset();
    }
}

// The stream socket's waits, in real time.
TEST(TcpSocketWaitTest, PollChannelWaitsTenSecondsAndCancelEndsItSooner) {
    Watchdog watchdog(60);
    Listener poll, alert;
    auto config = testing::UseTcpPorts(poll.port(), alert.port());
    TcpSocket channel(SocketEndpoint::kClient, SocketEndpoint::kTcpPoll, "127.0.0.1");
    ASSERT_EQ(channel.Create(), 0);
    ASSERT_EQ(channel.BindOwnAddress(), 0);
    ASSERT_EQ(channel.Open(), 0);
    int peer = poll.Accept();
    ASSERT_GE(peer, 0);
    char buffer[8];

    auto start = Clock::now();
    uint16_t length = sizeof buffer;
    EXPECT_EQ(channel.Read(buffer, length, -1), 0);
    EXPECT_EQ(length, 0);
    EXPECT_GE(MillisecondsSince(start), 9500);
    EXPECT_LT(MillisecondsSince(start), 13000);

    Event cancel;
    channel.SetCancelEvent(&cancel);
    std::thread setter([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        EXPECT_EQ(cancel.Set(), 0);
    });
    start = Clock::now();
    length = sizeof buffer;
    EXPECT_EQ(channel.Read(buffer, length, -1), 0);
    EXPECT_EQ(length, 0);
    EXPECT_LT(MillisecondsSince(start), 2500);
    setter.join();

    // Data waiting while cancelled still counts as nothing.
    ::send(peer, "x", 1, 0);
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    length = sizeof buffer;
    EXPECT_EQ(channel.Read(buffer, length, -1), 0);
    EXPECT_EQ(length, 0);
    channel.SetCancelEvent(nullptr);
    ::close(peer);
}

}  // namespace
}  // namespace kestrel
