// The named-pipe link: pipe paths, the length prefix it sends, the pipe channel against a raw
// pipe server, and the link against the simulated server's pipes (registration, polls, alerts,
// a silent server, destruction while its threads are blocked).

#include "comm/named_pipe_link.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "comm/attribute_codes.h"
#include "comm/link_factory.h"
#include "foundation/status.h"
#include "platform/lan/named_pipe.h"
#include "sim/upssim/ups_sim.h"
#include "tests/comm/capture_logger.h"
#include "tests/comm/fake_pipe_server.h"
#include "tests/comm/server_link_fixture.h"
#include "tests/support/eventually.h"
#include "tests/support/mailslot_port.h"
#include "tests/support/thread_switches.h"
#include "tests/support/upssim_harness.h"

namespace kestrel {
namespace {

using Clock = std::chrono::steady_clock;
using testing::FakePipeServer;
using testing::MillisecondsSince;
using testing::Recorder;
using testing::ReplyTo;
using testing::ScopedPlatformKey;
using testing::Watchdog;

TEST(PipeAddressTest, LocalHostsGetADotAndTheComputerNameComparesByteForByte) {
    ScopedPlatformKey computer("COMPUTERNAME", "MYPC");
    struct Case {
        const char* host;
        const char* command;
        const char* alert;
    };
    const Case cases[] = {
        {"", R"(\\.\PIPE\SERVRCON)", R"(\\.\PIPE\ALERTS)"},
        {"MYPC", R"(\\.\PIPE\SERVRCON)", R"(\\.\PIPE\ALERTS)"},
        {"mypc", R"(\\mypc\PIPE\SERVRCON)", R"(\\mypc\PIPE\ALERTS)"},
        {"SERVER1", R"(\\SERVER1\PIPE\SERVRCON)", R"(\\SERVER1\PIPE\ALERTS)"},
    };
    for (const Case& c : cases) {
        PipeAddress address(c.host);
        EXPECT_STREQ(address.Address(), c.command) << c.host;
        EXPECT_STREQ(address.Host(), c.host);
        FinalLink<NamedPipeLink> link(nullptr, c.host);
        ASSERT_EQ(link.OpenChannel(ChannelKind::kCommand), 0);
        ASSERT_EQ(link.OpenChannel(ChannelKind::kAlert), 0);
        EXPECT_EQ(link.CommandPipe()->Path(), c.command) << c.host;
        EXPECT_EQ(link.AlertPipe()->Path(), c.alert) << c.host;
        // Nothing is opened by making the channels.
        EXPECT_EQ(link.CommandPipe()->State(), Endpoint::kClosed);
    }
}

TEST(PipeAddressTest, FitPrefixKeepsExactlyThreeDigits) {
    struct Case {
        const char* text;
        const char* fitted;
    };
    const Case cases[] = {
        {"051|1|meadow|0|", "051|1|meadow|0|"},
        {"1234|1|x|", "234|1|x|"},
        {"12|1|x|", "012|1|x|"},
        {"", "000"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(NamedPipeLink::FitPrefix(c.text), c.fitted) << c.text;
    }
}

TEST(LinkFactoryPipeTest, MakesNamedPipeLinksForNmpHosts) {
    HostInfo host("SERVER1");
    host.SetTransport("NMP");
    std::shared_ptr<ServerLink> link;
    ASSERT_EQ(LinkFactory::Default().CreateLink(&host, nullptr, link), 0);
    auto* pipe = dynamic_cast<NamedPipeLink*>(link.get());
    ASSERT_NE(pipe, nullptr);
    EXPECT_STREQ(pipe->Address()->Address(), R"(\\SERVER1\PIPE\SERVRCON)");
}

// ---- the channel against a raw pipe server

class PipeChannelTest : public ::testing::Test {
  protected:
    void SetUp() override { ASSERT_EQ(listener_.Create(R"(\\.\PIPE\SERVRCON)"), 0); }
    // A connected channel and the server's side of it.
    void Connect() {
        ASSERT_EQ(channel_.Connect(), 0);
        served_ = listener_.Accept(2000);
        ASSERT_TRUE(served_.Valid());
    }
    void Serve(const std::string& message) {
        ASSERT_EQ(platform::PipeWrite(served_.Get(), message.data(), message.size()), 0);
    }

    platform::PipeListener listener_;
    platform::UniqueFd served_;
    PipeChannel channel_{R"(\\.\PIPE\SERVRCON)"};
};

TEST_F(PipeChannelTest, MissingPipeGivesSevenAndBusyPipeIsWaitedFor) {
    Watchdog watchdog(30);
    PipeChannel missing(R"(\\.\PIPE\NOBODY)");
    EXPECT_EQ(missing.Connect(), status::kCannotOpen);
    EXPECT_EQ(missing.State(), Endpoint::kClosed);

    listener_.SetBusy(true);
    std::thread freeing([this] {
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        listener_.SetBusy(false);
    });
    auto start = Clock::now();
    EXPECT_EQ(channel_.Connect(), 0);
    EXPECT_GE(MillisecondsSince(start), 400);
    EXPECT_EQ(channel_.State(), Endpoint::kOpen);
    freeing.join();
}

TEST_F(PipeChannelTest, ReadTakesOneMessageWithinTheCallersLength) {
    Connect();
    std::string exact(PipeChannel::kMaxRead, 'x');
    Serve(exact);
    Serve(std::string(PipeChannel::kMaxRead + 1, 'y'));
    Serve("0123456789");
    Serve("after");

    std::vector<char> buffer(PipeChannel::kMaxRead + 1, '#');
    auto length = static_cast<uint16_t>(buffer.size());
    ASSERT_EQ(channel_.Read(buffer.data(), length, 0), 0);
    EXPECT_EQ(length, PipeChannel::kMaxRead);
    EXPECT_EQ(std::string(buffer.data()), exact);  // terminated

    length = static_cast<uint16_t>(buffer.size());
    EXPECT_EQ(channel_.Read(buffer.data(), length, 0), status::kReadFailed);
    EXPECT_EQ(length, 0);

    // A buffer of 8 bytes: the 10-byte message fails, and nothing past the 8 bytes is written.
    char small[12];
    std::memset(small, '#', sizeof small);
    length = 8;
    EXPECT_EQ(channel_.Read(small, length, 0), status::kReadFailed);
    EXPECT_EQ(std::string(small + 8, 4), "####");

    // Still in step.
    length = static_cast<uint16_t>(buffer.size());
    ASSERT_EQ(channel_.Read(buffer.data(), length, 0), 0);
    EXPECT_EQ(std::string(buffer.data(), length), "after");
}

TEST_F(PipeChannelTest, CommandPipeReadGivesUpAfterItsTimeOut) {
    Watchdog watchdog(30);
    Connect();
    FinalLink<NamedPipeLink> link(nullptr, "");
    ASSERT_EQ(link.OpenChannel(ChannelKind::kCommand), 0);
    EXPECT_EQ(link.CommandPipe()->ReadTimeout(), NamedPipeLink::kCommandReadTimeoutMs);
    EXPECT_EQ(NamedPipeLink::kCommandReadTimeoutMs, 10000);

    channel_.SetReadTimeout(300);
    char buffer[64];
    uint16_t length = sizeof buffer;
    auto start = Clock::now();
    EXPECT_EQ(channel_.Read(buffer, length, -1), status::kReadFailed);
    EXPECT_GE(MillisecondsSince(start), 250);
    EXPECT_LT(MillisecondsSince(start), 5000);
}

// ---- the link against the simulated server's pipes

// The link with a shorter command read time-out, so that a silent server shows quickly.
class QuickPipeLink : public NamedPipeLink {
  public:
    // `alertWaitMs` replaces the alert thread's pace when not negative.
    QuickPipeLink(Observable* owner, std::string_view host, int32_t readTimeoutMs,
                  int32_t alertWaitMs = -1)
        : NamedPipeLink(owner, host) {
        commandReadTimeoutMs_ = readTimeoutMs;
        if (alertWaitMs >= 0) {
            alertWaitMs_ = alertWaitMs;
        }
    }
};

class NamedPipeLinkTest : public ::testing::Test {
  protected:
    void SetUp() override {
        testing::UsePrivateMailslotPort();
        testing::UpsSimConfig config;
        config.pipes = true;
        config.udp = false;
        config.computerName = "SIMSERVER1";
        server_ = std::make_unique<testing::UpsSimServer>(config);
        ASSERT_EQ(server_->Start(), "");
    }
    void TearDown() override {
        if (link_ != nullptr) {
            (void)link_->Unregister(kCommState, &owner_);
            (void)link_->Unregister(kStatusWord, &owner_);
            link_.reset();
        }
    }
    void OpenLink(int32_t readTimeoutMs = 2000) {
        link_ = std::make_unique<FinalLink<QuickPipeLink>>(&owner_, "SIMSERVER1", readTimeoutMs);
        ASSERT_EQ(link_->Register(kCommState, &owner_), 0);
        ASSERT_EQ(link_->Register(kStatusWord, &owner_), 0);
        ASSERT_EQ(link_->Open(), 0);
    }
    int Lost() const { return owner_.CountOf(kCommState, "381"); }

    ScopedPlatformKey computer_{"COMPUTERNAME", "CLIENTPC"};
    std::unique_ptr<testing::UpsSimServer> server_;
    Recorder owner_;
    std::unique_ptr<QuickPipeLink> link_;
};

TEST_F(NamedPipeLinkTest, RegistersFirstThenPollsAnswersAndDeliversAlerts) {
    Watchdog watchdog(60);
    OpenLink();
    EXPECT_EQ(link_->LinkState(), kLinkCommunicating);
    std::vector<std::string> requests = server_->Requests();
    ASSERT_GE(requests.size(), 2u);
    // The registration comes first, with this computer's name; then 207 is read.
    EXPECT_NE(requests[0].find("2006~CLIENTPC|"), std::string::npos) << requests[0];
    EXPECT_NE(requests[0].find("2007~GetSetAlert|2008~N/A|"), std::string::npos);
    EXPECT_NE(requests[0].find("|0|1|"), std::string::npos) << requests[0];  // type 0, id 1
    EXPECT_NE(requests[1].find("207~"), std::string::npos) << requests[1];

    std::string model;
    EXPECT_EQ(link_->Get(78, model), 0);
    EXPECT_EQ(model, server_->core()->Value(78));

    (void)link_->Kick();
    ASSERT_TRUE(owner_.WaitFor(kStatusWord, 1, 10000));

    // A push reaches the observer over the alert pipe.
    EXPECT_EQ(server_->Control("push 210 8").substr(0, 2), "ok");
    auto pushed = Clock::now();
    while (owner_.CountOf(kStatusWord, "8") == 0 && MillisecondsSince(pushed) < 8000) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    EXPECT_EQ(owner_.CountOf(kStatusWord, "8"), 1);
    EXPECT_EQ(Lost(), 0);
}

// A quiet alert pipe lets its thread sleep until a push comes or the link stops: no wake-up per
// second while the server has nothing to say.
TEST_F(NamedPipeLinkTest, TheAlertThreadSleepsUntilAPushOrTheStop) {
    Watchdog watchdog(60);
    OpenLink();
    long alerts = -1;
    ASSERT_TRUE(testing::Eventually([&] {
        alerts = testing::ThreadNamed("NRV NP Alert");
        return alerts > 0;
    }));
    int64_t before = testing::VoluntarySwitchesOf(alerts);
    ASSERT_GE(before, 0);
    // Nine seconds: a thread woken each second would switch nine times. Another thread of the
    // test program (or a sanitizer's own) may cost a few.
    std::this_thread::sleep_for(std::chrono::milliseconds(9000));
    EXPECT_LE(testing::VoluntarySwitchesOf(alerts) - before, 3);

    EXPECT_EQ(server_->Control("push 210 8").substr(0, 2), "ok");
    ASSERT_TRUE(owner_.WaitFor(kStatusWord, 1, 10000));
    EXPECT_EQ(owner_.CountOf(kStatusWord, "8"), 1);

    (void)link_->Unregister(kCommState, &owner_);
    (void)link_->Unregister(kStatusWord, &owner_);
    auto start = Clock::now();
    link_.reset();
    EXPECT_LT(MillisecondsSince(start), 1000);
}

TEST_F(NamedPipeLinkTest, SilentServerFailsTheRequestAndTheLinkIsLost) {
    Watchdog watchdog(60);
    OpenLink(300);
    EXPECT_EQ(server_->Control("fault silence"), "ok");
    std::string value;
    auto start = Clock::now();
    EXPECT_EQ(link_->Get(78, value), status::kReadFailed);
    EXPECT_GE(MillisecondsSince(start), 250);
    EXPECT_EQ(Lost(), 1);
    EXPECT_EQ(link_->LinkState(), kLinkLost);
}

TEST_F(NamedPipeLinkTest, DestructionWithThreadsBlockedOnASilentServerEndsAtOnce) {
    Watchdog watchdog(60);
    // The default time-out: only the end of the reads lets the threads go in time.
    link_ = std::make_unique<FinalLink<QuickPipeLink>>(&owner_, "SIMSERVER1",
                                                       NamedPipeLink::kCommandReadTimeoutMs);
    ASSERT_EQ(link_->Register(kStatusWord, &owner_), 0);
    ASSERT_EQ(link_->Open(), 0);
    EXPECT_EQ(server_->Control("fault silence"), "ok");
    (void)link_->Kick();  // the poll thread's request now waits for a reply that never comes
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    // (An unregistration would wait for the link's mutex, which the blocked request holds.)
    auto start = Clock::now();
    link_.reset();  // the alert thread is blocked in its read too
    EXPECT_LT(MillisecondsSince(start), 3000);
    EXPECT_EQ(Lost(), 0);  // a link being destroyed reports nothing
}

TEST_F(NamedPipeLinkTest, BusyServerIsWaitedForAndAMissingOneLogged) {
    Watchdog watchdog(60);
    EXPECT_EQ(server_->Control("fault busy"), "ok");
    std::thread freeing([this] {
        std::this_thread::sleep_for(std::chrono::milliseconds(700));
        (void)server_->Control("fault busy off");
    });
    OpenLink();
    freeing.join();
    EXPECT_EQ(link_->LinkState(), kLinkCommunicating);

    testing::CaptureLogger log;
    FinalLink<NamedPipeLink> nowhere(nullptr, "NOSUCHPC");
    EXPECT_EQ(nowhere.Open(), status::kCannotOpen);
    std::vector<std::string> reports = log.Take();
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports[0], "Unable to open connection with server");
    // A name from outside that is no host name reaches no path.
    FinalLink<NamedPipeLink> refused(nullptr, "..");
    EXPECT_EQ(refused.Open(), status::kCannotOpen);
}

// ---- the link against a server of the test's own

// Answers the registration and the state as a server that works does.
std::vector<std::string> Working(const std::string& request) {
    return {ReplyTo(request, {{kCommState, "302"}, {kStatusWord, "0"}})};
}

class HostilePipeServerTest : public ::testing::Test {
  protected:
    void SetUp() override { ASSERT_TRUE(server_.Start(Working)); }
    void TearDown() override {
        if (link_ != nullptr) {
            (void)link_->Unregister(kCommState, &owner_);
            (void)link_->Unregister(kStatusWord, &owner_);
            link_.reset();
        }
    }
    // A link to the server, open, its alert pipe connected.
    void OpenLink(int32_t readTimeoutMs = 2000, int32_t alertWaitMs = -1) {
        link_ = std::make_unique<FinalLink<QuickPipeLink>>(&owner_, "HOSTILE", readTimeoutMs,
                                                           alertWaitMs);
        int before = server_.AlertConnections();
        ASSERT_EQ(link_->Register(kCommState, &owner_), 0);
        ASSERT_EQ(link_->Register(kStatusWord, &owner_), 0);
        ASSERT_EQ(link_->Open(), 0);
        ASSERT_EQ(link_->LinkState(), kLinkCommunicating);
        ASSERT_TRUE(
            server_.WaitUntil([&] { return server_.alertConnections == before + 1; }, 10000));
    }
    int Lost() const { return owner_.CountOf(kCommState, "381"); }

    ScopedPlatformKey computer_{"COMPUTERNAME", "CLIENTPC"};
    FakePipeServer server_{"HOSTILE"};
    Recorder owner_;
    std::unique_ptr<QuickPipeLink> link_;
};

// A reply is the answer to its request only when its header says so; one whose header cannot
// be read fails the exchange and loses the link, once.
TEST_F(HostilePipeServerTest, RepliesThatAnswerNothingAreNotTakenAsTheAnswer) {
    Watchdog watchdog(60);
    struct Case {
        const char* what;
        FakePipeServer::Responder answer;
        int32_t result;
        const char* value;  // after a success
    };
    const Case cases[] = {
        {"an answer to an earlier request first",
         [](const std::string& request) {
             return std::vector<std::string>{ReplyTo(request, {{kStatusWord, "stale"}}, 0, -1),
                                             ReplyTo(request, {{kStatusWord, "8"}})};
         },
         0, "8"},
        {"answers to other requests only",
         [](const std::string& request) {
             return std::vector<std::string>{ReplyTo(request, {{kStatusWord, "foreign"}}, 0, 5)};
         },
         status::kReadFailed, nullptr},
        {"text that is no message",
         [](const std::string&) { return std::vector<std::string>{"hello, client"}; },
         status::kReadFailed, nullptr},
        {"a header whose id is no number",
         [](const std::string&) { return std::vector<std::string>{"024|1|meadow|0|one|0|0|"}; },
         status::kReadFailed, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        owner_.Clear();
        server_.SetResponder(Working);
        OpenLink(3000);  // long enough for a busy machine, short for the foreign case
        server_.SetResponder(c.answer);
        std::string value = "before";
        EXPECT_EQ(link_->Get(kStatusWord, value), c.result);
        if (c.result == 0) {
            EXPECT_EQ(value, c.value);
            EXPECT_EQ(Lost(), 0);
            EXPECT_EQ(link_->LinkState(), kLinkCommunicating);
        } else {
            EXPECT_EQ(Lost(), 1);
            EXPECT_EQ(link_->LinkState(), kLinkLost);
            // The lost link refuses what follows and says nothing more.
            EXPECT_NE(link_->Get(kStatusWord, value), 0);
            EXPECT_EQ(Lost(), 1);
        }
        (void)link_->Unregister(kCommState, &owner_);
        (void)link_->Unregister(kStatusWord, &owner_);
        link_.reset();
    }
}

TEST_F(HostilePipeServerTest, AClosedAlertPipeIsOpenedAgainElseTheLossIsReportedOnce) {
    Watchdog watchdog(60);
    testing::CaptureLogger log;
    OpenLink();
    server_.Push({testing::Pushed(kStatusWord, "1")});
    ASSERT_TRUE(owner_.WaitFor(kStatusWord, 1, 10000));

    // Closed by the server: opened again, and the pushes come on.
    server_.CloseAlertPipes(false);
    ASSERT_TRUE(server_.WaitUntil([this] { return server_.alertConnections == 2; }, 10000));
    server_.Push({testing::Pushed(kStatusWord, "2")});
    ASSERT_TRUE(owner_.WaitFor(kStatusWord, 2, 10000));
    EXPECT_EQ(owner_.ValuesOf(kStatusWord), (std::vector<std::string>{"1", "2"}));
    EXPECT_EQ(Lost(), 0);
    EXPECT_EQ(link_->LinkState(), kLinkCommunicating);

    // Closed, and no longer served: pushes would be lost unseen, so the link is lost.
    server_.CloseAlertPipes(true);
    ASSERT_TRUE(owner_.WaitFor(kCommState, 1, 10000)) << testing::Describe(owner_);
    EXPECT_EQ(Lost(), 1);
    EXPECT_EQ(link_->LinkState(), kLinkLost);
    EXPECT_FALSE(log.Take().empty());
}

TEST_F(HostilePipeServerTest, PushesThatComeTogetherAreHandedOutTogether) {
    Watchdog watchdog(60);
    // A pace far longer than the test's deadlines: only a wait that ends when the pipe
    // becomes readable delivers within them.
    OpenLink(2000, 600000);
    server_.Push({testing::Pushed(kStatusWord, "1")});
    ASSERT_TRUE(owner_.WaitFor(kStatusWord, 1, 20000));
    server_.Push({testing::Pushed(kStatusWord, "2"), testing::Pushed(kStatusWord, "3")});
    ASSERT_TRUE(owner_.WaitFor(kStatusWord, 3, 20000)) << testing::Describe(owner_);
    EXPECT_EQ(owner_.ValuesOf(kStatusWord), (std::vector<std::string>{"1", "2", "3"}));

    // The stop cuts the wait short.
    (void)link_->Unregister(kCommState, &owner_);
    (void)link_->Unregister(kStatusWord, &owner_);
    auto start = Clock::now();
    link_.reset();
    EXPECT_LT(MillisecondsSince(start), 20000);
}

}  // namespace
}  // namespace kestrel
