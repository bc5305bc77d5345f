#include "sim/upssim/tcp_front.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <thread>

#include "sim/upssim/wire_message.h"
#include "tests/support/upssim_harness.h"

namespace kestrel::testing {
namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

const std::string kGet = "032|1|meadow|0|12|0|0|207~|210~|";
const std::string kReply = "036|1|meadow|0|12|0|0|207~302|210~0|";
const std::string kQuery = "031|1|meadow|8|5|0|0|2010~MYPC|";

int64_t MsSince(Clock::time_point start) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
}

class TcpFrontTest : public ::testing::Test {
  protected:
    void SetUp() override { ASSERT_EQ(server_.Start(), ""); }
    WireConnection& Command() {
        if (command_.fd() < 0) {
            EXPECT_TRUE(command_.Connect(server_.command_port()));
        }
        return command_;
    }

    UpsSimServer server_;
    WireConnection command_;
};

TEST_F(TcpFrontTest, AnswersAHandWrittenGetAndLogsIt) {
    EXPECT_EQ(Command().Exchange(kGet), kReply);
    EXPECT_EQ(server_.Requests(), std::vector<std::string>{kGet});
    EXPECT_EQ(server_.Control("requests"), "ok 1");
}

// The log file as it stands, without asking the server to write it out.
std::string LogFile(const UpsSimServer& server) {
    std::ifstream in(server.state_dir() + "/requests.log");
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// A request costs no write of its own: the log reaches its file within a second by itself, and
// whatever is left when the server stops.
TEST(TcpFrontLog, RequestLogReachesItsFileWithinASecondAndAtTheEnd) {
    const std::string line = "tcp " + kGet + "\n";
    // No discovery port: a query meant for another test's server that had the port before would
    // land in this log.
    UpsSimConfig config;
    config.udp = false;
    {
        UpsSimServer server(config);
        ASSERT_EQ(server.Start(), "");
        WireConnection command;
        ASSERT_TRUE(command.Connect(server.command_port()));
        ASSERT_EQ(command.Exchange(kGet), kReply);
        auto start = Clock::now();
        while (LogFile(server) != line && MsSince(start) < 5000) {
            std::this_thread::sleep_for(20ms);
        }
        EXPECT_EQ(LogFile(server), line);
    }
    config.child = true;
    config.name = "child";
    UpsSimServer server(config);
    ASSERT_EQ(server.Start(), "");
    WireConnection command;
    ASSERT_TRUE(command.Connect(server.command_port()));
    // A text with a tab is written escaped, one line still.
    const std::string tabbed = sim::WithLengthPrefix("|1|meadow|8|6|0|0|20001\t5001~|");
    for (const std::string* request : {&kGet, &tabbed, &kGet}) {
        ASSERT_FALSE(command.Exchange(*request).empty());
    }
    EXPECT_TRUE(server.Stop());
    EXPECT_EQ(LogFile(server), line + "tcp " + sim::EscapeText(tabbed) + "\n" + line);
    EXPECT_EQ(server.Requests(), (std::vector<std::string>{kGet, tabbed, kGet}));
}

TEST_F(TcpFrontTest, FramesRequestsByTheirLengthPrefix) {
    // Two requests in one send get two replies; a request in two sends gets one.
    ASSERT_TRUE(Command().Send(kGet + kGet));
    std::string both;
    auto deadline = Clock::now() + 5s;
    while (both.size() < 2 * kReply.size() && Clock::now() < deadline) {
        both += Command().ReadOnce(1000);
    }
    EXPECT_EQ(both, kReply + kReply);

    ASSERT_TRUE(Command().Send(kGet.substr(0, 10)));
    std::this_thread::sleep_for(100ms);
    EXPECT_EQ(Command().Exchange(kGet.substr(10)), kReply);
    // A prefix that promises too much: the request is taken as it came, after a short wait.
    EXPECT_EQ(Command().Exchange("099|1|meadow|0|12|0|0|207~|210~|"), kReply);
    EXPECT_EQ(server_.Requests().size(), 4u);
}

TEST_F(TcpFrontTest, PushesAlertsWholeAndPaced) {
    WireConnection alerts;
    ASSERT_TRUE(alerts.Connect(server_.alert_port()));
    ASSERT_EQ(server_.Control("duration alerts 300"), "ok");
    std::this_thread::sleep_for(100ms);  // the connection is accepted
    // Times count from before the first push: a reader that runs late sees the gaps between
    // arrivals shrink, but the later messages can never arrive before the pacing lets them go.
    auto start = Clock::now();
    for (const char* push : {"push 210 1", "push 210 3", "set 207 301"}) {
        ASSERT_EQ(server_.Control(push), "ok");
    }
    std::vector<std::string> got;
    std::vector<int64_t> at;
    for (int i = 0; i < 3; ++i) {
        got.push_back(alerts.ReadOnce(5000));  // one send, one whole message
        at.push_back(MsSince(start));
    }
    EXPECT_EQ(
        got, (std::vector<std::string>{"027|1|meadow|0|1|0|0|210~1|", "027|1|meadow|0|2|0|0|210~3|",
                                       "029|1|meadow|0|3|0|0|207~301|"}));
    EXPECT_GE(at[1], 250);
    EXPECT_GE(at[2], 550);

    // Merged: what waits goes out in one send.
    std::this_thread::sleep_for(350ms);
    ASSERT_EQ(server_.Control("push 210 0"), "ok");
    EXPECT_EQ(alerts.ReadOnce(5000), "027|1|meadow|0|4|0|0|210~0|");
    ASSERT_EQ(server_.Control("duration alerts 60000"), "ok");  // the next ones wait
    ASSERT_EQ(server_.Control("push 41 313"), "ok");
    ASSERT_EQ(server_.Control("push 8406 1"), "ok");
    ASSERT_EQ(server_.Control("fault merged"), "ok");
    ASSERT_EQ(server_.Control("duration alerts 0"), "ok");
    EXPECT_EQ(alerts.ReadOnce(5000), "028|1|meadow|0|5|0|0|41~313|028|1|meadow|0|6|0|0|8406~1|");
}

TEST_F(TcpFrontTest, DiscoveryAnswersUnicastToTheSource) {
    auto replies = UdpQuery("127.0.0.1", server_.udp_port(), kQuery, 1);
    ASSERT_EQ(replies.size(), 1u);
    EXPECT_EQ(replies[0].from, "127.0.0.1");
    EXPECT_EQ(
        replies[0].text,
        "081|1|meadow|8|5|0|0|2011\t207~302\t78~Osprey 1400\t210~0\t2036~SIMSERVER1~localhost|");
    EXPECT_EQ(server_.Requests(), std::vector<std::string>{kQuery});
}

TEST(TcpFrontBroadcast, EveryServerOnThePortAnswersABroadcast) {
    UpsSimConfig config;
    config.name = "first";
    UpsSimServer first(config);
    ASSERT_EQ(first.Start(), "");
    config.name = "second";
    config.address = "127.0.0.2";
    config.computerName = "SIMSERVER2";
    config.udpPort = first.udp_port();
    UpsSimServer second(config);
    ASSERT_EQ(second.Start(), "");
    ASSERT_EQ(second.udp_port(), first.udp_port());

    auto replies = UdpQuery("127.255.255.255", first.udp_port(), kQuery, 2);
    ASSERT_EQ(replies.size(), 2u);
    std::vector<std::string> from = {replies[0].from, replies[1].from};
    std::sort(from.begin(), from.end());
    EXPECT_EQ(from, (std::vector<std::string>{"127.0.0.1", "127.0.0.2"}));
    for (const Datagram& reply : replies) {
        const char* name = reply.from == "127.0.0.2" ? "SIMSERVER2" : "SIMSERVER1";
        EXPECT_NE(reply.text.find(std::string("\t2036~") + name + "~"), std::string::npos);
    }
    // The TCP side of the second server is on its own address.
    WireConnection connection;
    ASSERT_TRUE(connection.Connect(second.command_port(), "127.0.0.2"));
    EXPECT_EQ(connection.Exchange(kGet), kReply);
}

TEST_F(TcpFrontTest, SlowRepliesHoldUpOnlyTheirOwnConnection) {
    ASSERT_EQ(server_.Control("fault slow 800"), "ok");
    auto start = Clock::now();
    ASSERT_TRUE(Command().Send(kGet));
    while (server_.Control("requests") != "ok 1" && MsSince(start) < 5000) {
        std::this_thread::sleep_for(5ms);
    }
    ASSERT_EQ(server_.Control("fault slow off"), "ok");
    WireConnection other;
    ASSERT_TRUE(other.Connect(server_.command_port()));
    EXPECT_EQ(other.Exchange(kGet), kReply);
    EXPECT_LT(MsSince(start), 700);
    EXPECT_EQ(Command().ReadMessage(5000), kReply);
    EXPECT_GE(MsSince(start), 750);
}

TEST_F(TcpFrontTest, ARequestAnsweredAtOnceWaitsForTheDelayedOneBeforeIt) {
    ASSERT_EQ(server_.Control("fault slow 300"), "ok");
    ASSERT_TRUE(Command().Send(kGet));
    auto start = Clock::now();
    while (server_.Control("requests") != "ok 1" && MsSince(start) < 5000) {
        std::this_thread::sleep_for(5ms);
    }
    ASSERT_EQ(server_.Control("fault slow off"), "ok");
    ASSERT_TRUE(Command().Send("032|1|meadow|0|13|0|0|207~|210~|"));
    std::string both;
    while (both.size() < 2 * kReply.size() && MsSince(start) < 5000) {
        both += Command().ReadOnce(1000);
    }
    EXPECT_EQ(both, kReply + "036|1|meadow|0|13|0|0|207~302|210~0|");
}

TEST_F(TcpFrontTest, SplitTruncatedAndSilentReplies) {
    ASSERT_EQ(server_.Control("fault split"), "ok");
    ASSERT_TRUE(Command().Send(kGet));
    std::string part = Command().ReadOnce(5000);
    EXPECT_EQ(part, kReply.substr(0, kReply.size() / 2));
    EXPECT_EQ(part + Command().ReadOnce(5000), kReply);

    ASSERT_EQ(server_.Control("fault clear"), "ok");
    ASSERT_EQ(server_.Control("fault truncate 12"), "ok");
    EXPECT_EQ(Command().Exchange(kGet, 1000), kReply.substr(0, 12));

    ASSERT_EQ(server_.Control("fault clear"), "ok");
    ASSERT_EQ(server_.Control("fault silence"), "ok");
    EXPECT_EQ(Command().Exchange(kGet, 500), "");
    ASSERT_EQ(server_.Control("fault clear"), "ok");
    EXPECT_EQ(Command().Exchange(kGet), kReply);

    ASSERT_EQ(server_.Control("fault oversize"), "ok");
    std::string big = Command().Exchange(kGet);
    EXPECT_GT(big.size(), 65534u);
    EXPECT_EQ(static_cast<std::size_t>(sim::PeekLength(big)), big.size());
}

TEST_F(TcpFrontTest, ClosesEitherChannelAndRefusesConnections) {
    WireConnection alerts;
    ASSERT_TRUE(alerts.Connect(server_.alert_port()));
    ASSERT_EQ(server_.Control("fault closecmd"), "ok");
    ASSERT_TRUE(Command().Send(kGet));
    EXPECT_TRUE(Command().WaitForClose(5000));
    ASSERT_EQ(server_.Control("fault closealert"), "ok");
    EXPECT_TRUE(alerts.WaitForClose(5000));

    ASSERT_EQ(server_.Control("fault refuse"), "ok");
    WireConnection refused;
    bool connected = true;
    for (auto deadline = Clock::now() + 5s; connected && Clock::now() < deadline;) {
        connected = refused.Connect(server_.command_port());
        std::this_thread::sleep_for(50ms);
    }
    EXPECT_FALSE(connected);
    ASSERT_EQ(server_.Control("fault refuse off"), "ok");
    for (auto deadline = Clock::now() + 5s; !connected && Clock::now() < deadline;) {
        connected = refused.Connect(server_.command_port());
        std::this_thread::sleep_for(50ms);
    }
    ASSERT_TRUE(connected);
    EXPECT_EQ(refused.Exchange(kGet), kReply);
}

// While the server refuses, its ports stay its own: a connection is refused, but no other socket
// can take either port (a client elsewhere picking it as its own end would keep the listener
// from coming back), and once the refusal ends the server answers there again.
TEST_F(TcpFrontTest, WhileRefusingThePortsStayTheServersAndComeBackAfter) {
    ASSERT_EQ(server_.Control("fault refuse"), "ok");
    WireConnection probe;
    bool connected = true;
    for (auto deadline = Clock::now() + 5s; connected && Clock::now() < deadline;) {
        connected = probe.Connect(server_.command_port());
        std::this_thread::sleep_for(50ms);
    }
    ASSERT_FALSE(connected);
    for (uint16_t port : {server_.command_port(), server_.alert_port()}) {
        int squatter = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        ASSERT_GE(squatter, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(port);
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        const int bound = bind(squatter, reinterpret_cast<sockaddr*>(&address), sizeof address);
        close(squatter);
        EXPECT_NE(bound, 0) << "another socket took port " << port << " while the server refused";
    }
    ASSERT_EQ(server_.Control("fault refuse off"), "ok");
    for (auto deadline = Clock::now() + 10s; !connected && Clock::now() < deadline;) {
        connected = probe.Connect(server_.command_port());
        std::this_thread::sleep_for(50ms);
    }
    ASSERT_TRUE(connected) << "the port was not listened on again";
    EXPECT_EQ(probe.Exchange(kGet), kReply);
}

}  // namespace
}  // namespace kestrel::testing
