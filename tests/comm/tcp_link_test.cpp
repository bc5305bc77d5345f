// Host addresses, the stream socket and the TCP link's channels, over loopback.

#include "comm/tcp_link.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>

#include "foundation/status.h"
#include "tests/comm/server_link_fixture.h"
#include "tests/comm/tcp_fixture.h"

namespace kestrel {
namespace {

using Clock = std::chrono::steady_clock;
using testing::Listener;
using testing::MillisecondsSince;
using testing::TestGate;

TEST(TcpAddressTest, ResolveHonoursTheSettingAndTheNetwork) {
    struct Row {
        const char* name;
        const char* tcpIp;
        bool network;
        int32_t result;
        const char* address;  // after the look-up; the earlier "127.0.0.3" stays on failure
    };
    // Only "No", in either letter case shown, turns look-ups off; an unknown word such as
    // "anything" leaves them on. An empty name fails even with the gate open.
    const Row rows[] = {
        {"localhost", "Yes", true, 0, "127.0.0.1"},
        {"127.0.0.9", "yes", true, 0, "127.0.0.9"},
        {"127.0.0.9", "anything", true, 0, "127.0.0.9"},
        {"127.0.0.9", "No", true, status::kNotResolved, "127.0.0.3"},
        {"127.0.0.9", "nO", true, status::kNotResolved, "127.0.0.3"},
        {"127.0.0.9", "Yes", false, status::kNotResolved, "127.0.0.3"},
        {"", "Yes", true, status::kNotResolved, "127.0.0.3"},
    };
    TestGate gate;
    for (const Row& row : rows) {
        SCOPED_TRACE(std::string(row.name) + " " + row.tcpIp);
        gate.tcpIp = "Yes";
        gate.network = true;
        TcpAddress address("127.0.0.3");
        ASSERT_EQ(address.StatusWord(), 0);
        gate.tcpIp = row.tcpIp;
        gate.network = row.network;
        EXPECT_EQ(address.Resolve(row.name), row.result);
        EXPECT_STREQ(address.GetAddressText(), row.address);
        EXPECT_STREQ(address.Host(), row.name);
    }

    gate.tcpIp = "NO";
    TcpAddress refused("127.0.0.1");
    EXPECT_EQ(refused.StatusWord(), status::kNotResolved);
    // This look-up failed in the constructor, so there is no earlier address to keep and the text
    // is null, not empty.
    EXPECT_EQ(refused.GetAddressText(), nullptr);
    TcpAddress empty;
    EXPECT_EQ(empty.Host(), nullptr);
    EXPECT_EQ(empty.Resolve(), status::kNotResolved);
}

TEST(TcpAddressTest, Comparisons) {
    TcpAddress a, b;
    a.SetAddressText("127.0.0.10");
    b.SetAddressText("127.0.0.9");
    EXPECT_EQ(a.SameAddress(b), 0);
    EXPECT_EQ(a.CompareAddress(b), -1);
    EXPECT_EQ(b.CompareAddress(a), 1);
    b.SetAddressText("127.0.0.10");
    EXPECT_EQ(a.SameAddress(b), 1);
    EXPECT_EQ(a.CompareAddress(b), 0);
}

// Gives each test two loopback listeners, one for polls and one for alerts, and a configuration
// naming their ports. The configuration must exist before a TcpSocket needs its port, so SetUp
// makes it.
class TcpSocketTest : public ::testing::Test {
  protected:
    void SetUp() override {
        config_ = testing::UseTcpPorts(listener_.port(), alertListener_.port());
    }

    // A connected channel and the server's end of it.
    std::unique_ptr<TcpSocket> Connect(SocketEndpoint::ServiceIndex service, int& peer) {
        // The steps run in the order a channel needs: create, bind, then open. Failures are
        // EXPECTs because gtest's ASSERT macros cannot be used in a function that returns a value.
        // The caller owns the descriptor left in peer and closes it.
        auto channel = std::make_unique<TcpSocket>(SocketEndpoint::kClient, service, "127.0.0.1");
        EXPECT_EQ(channel->Create(), 0);
        EXPECT_EQ(channel->BindOwnAddress(), 0);
        EXPECT_EQ(channel->Open(), 0);
        // Accepting after Open on the same thread does not block, because the kernel completes the
        // connection from the listen queue.
        peer = (service == SocketEndpoint::kTcpPoll ? listener_ : alertListener_).Accept();
        EXPECT_GE(peer, 0);
        return channel;
    }

    Listener listener_;
    Listener alertListener_;
    std::unique_ptr<ConfigManager> config_;
};

TEST_F(TcpSocketTest, OpenConnectsToTheServicePort) {
    TcpSocket channel(SocketEndpoint::kClient, SocketEndpoint::kTcpPoll, "127.0.0.1");
    EXPECT_EQ(channel.SocketType(), SOCK_STREAM);
    // The port is kept in network byte order, hence the htons.
    EXPECT_EQ(channel.Port(), htons(listener_.port()));
    EXPECT_EQ(channel.Open(), status::kConnectFailed);  // no socket yet
    ASSERT_EQ(channel.Create(), 0);
    ASSERT_EQ(channel.BindOwnAddress(), 0);
    // The state is already kOpen after creating and binding, before any connection. It therefore
    // does not tell that a server is there.
    EXPECT_EQ(channel.State(), Endpoint::kOpen);
    EXPECT_EQ(channel.Open(), 0);
    EXPECT_GE(listener_.Accept(), 0);
    // A request leaves at once, not held back for a segment to fill.
    int noDelay = 0;
    socklen_t size = sizeof noDelay;
    ASSERT_EQ(::getsockopt(channel.Handle(), IPPROTO_TCP, TCP_NODELAY, &noDelay, &size), 0);
    EXPECT_NE(noDelay, 0);

    // Nobody listening.
    listener_.Close();
    TcpSocket refused(SocketEndpoint::kClient, SocketEndpoint::kTcpPoll, "127.0.0.1");
    ASSERT_EQ(refused.Create(), 0);
    ASSERT_EQ(refused.BindOwnAddress(), 0);
    EXPECT_EQ(refused.Open(), status::kConnectFailed);

    // A host whose name was not resolved.
    TestGate gate;
    // Create still succeeds with look-ups off, and the failure shows only in Open. The alert
    // listener is still listening, so a refused connection cannot be the cause.
    gate.network = false;
    TcpSocket unnamed(SocketEndpoint::kClient, SocketEndpoint::kTcpAlert, "127.0.0.1");
    ASSERT_EQ(unnamed.Create(), 0);
    EXPECT_EQ(unnamed.Open(), status::kConnectFailed);
}

TEST_F(TcpSocketTest, WriteSendsTheWholeText) {
    int peer = -1;
    auto channel = Connect(SocketEndpoint::kTcpPoll, peer);
    // Far more than the socket buffers hold: the send is taken in parts.
    std::string text(4 << 20, 'w');
    // One odd byte in 4194304 equal ones shows up a part that was sent twice, dropped or put in
    // the wrong place.
    text[12345] = 'x';
    std::string received;
    // The reader needs a thread of its own. Write returns only when the whole text has been taken,
    // so reading after it would leave both sides waiting.
    std::thread reader([&] {
        char chunk[65536];
        while (received.size() < text.size()) {
            ssize_t n = ::recv(peer, chunk, sizeof chunk, 0);
            if (n <= 0) {
                break;
            }
            received.append(chunk, static_cast<std::size_t>(n));
        }
    });
    EXPECT_EQ(channel->Write(text.c_str()), 0);
    reader.join();
    // Compared inside EXPECT_TRUE so that a mismatch does not print two texts of 4 MB.
    EXPECT_TRUE(received == text);

    ::close(peer);
    Status result = Status::kOk;
    // The kernel can accept a write after the peer has closed, and the error shows only once the
    // peer's reset has arrived. Up to 50 tries, 10 ms apart, allow for that.
    for (int i = 0; i < 50 && result == Status::kOk; ++i) {
        result = channel->Write("after the close");
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_EQ(result, status::kSendFailed);
}

TEST_F(TcpSocketTest, ReadTable) {
    int peer = -1;
    auto alert = Connect(SocketEndpoint::kTcpAlert, peer);
    char buffer[16];
    // The length goes in as the room in the buffer and comes out as the number of bytes read, so
    // it is set again before each Read.
    uint16_t length = sizeof buffer;

    // The alert channel only looks.
    auto start = Clock::now();
    // A time-out of -1 selects the channel's own wait, which is none for alerts. Result 0 with
    // length 0 means that nothing has come, not that the peer has closed.
    EXPECT_EQ(alert->Read(buffer, length, -1), 0);
    EXPECT_EQ(length, 0);
    EXPECT_LT(MillisecondsSince(start), 500);

    ASSERT_EQ(::send(peer, "hello", 5, 0), 5);
    // The alert read does not wait, so the bytes need this moment to arrive first.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    // With room for 3 bytes, the read takes "hel" and leaves "lo" for the next one.
    length = 3;
    EXPECT_EQ(alert->Read(buffer, length, -1), 0);
    EXPECT_EQ(std::string(buffer, length), "hel");
    length = sizeof buffer;
    EXPECT_EQ(alert->Read(buffer, length, -1), 0);
    EXPECT_EQ(std::string(buffer, length), "lo");

    // A time-out of its own is honoured on either channel.
    int poller = -1;
    auto poll = Connect(SocketEndpoint::kTcpPoll, poller);
    start = Clock::now();
    length = sizeof buffer;
    EXPECT_EQ(poll->Read(buffer, length, 300), 0);
    EXPECT_EQ(length, 0);
    // The lower limit is a little under the 300 ms asked for, to allow for timer rounding.
    EXPECT_GE(MillisecondsSince(start), 250);
    EXPECT_LT(MillisecondsSince(start), 2000);
    // The byte arrives after about 200 ms, well within the 3000 ms, so this read must return data
    // where the one before ran out empty.
    std::thread late([poller] {
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        ::send(poller, "x", 1, 0);
    });
    length = sizeof buffer;
    EXPECT_EQ(poll->Read(buffer, length, 3000), 0);
    EXPECT_EQ(length, 1);
    late.join();

    // The peer closing.
    ::close(peer);
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    length = sizeof buffer;
    // A closed connection has its own status, which a caller can tell from the quiet result of 0
    // with no bytes.
    EXPECT_EQ(alert->Read(buffer, length, -1), status::kPeerClosed);
    ::close(poller);

    TcpSocket unopened(SocketEndpoint::kClient, SocketEndpoint::kTcpAlert, "127.0.0.1");
    length = sizeof buffer;
    // A socket that was never created reports a failed receive, even with a time-out of 0.
    EXPECT_EQ(unopened.Read(buffer, length, 0), status::kReceiveFailed);
}

TEST_F(TcpSocketTest, LinkChannelsAndOpen) {
    testing::Recorder owner;
    // The link picks the service itself: the command channel goes to the poll port and the alert
    // channel to the alert port, both as client.
    FinalLink<TcpLink> link(&owner, "127.0.0.1");
    EXPECT_EQ(link.ServerHostName(), "127.0.0.1");
    EXPECT_EQ(link.OpenChannel(ChannelKind::kCommand), 0);
    EXPECT_EQ(link.OpenChannel(ChannelKind::kAlert), 0);
    auto* command = dynamic_cast<TcpSocket*>(link.CommandChannel());
    auto* alert = dynamic_cast<TcpSocket*>(link.AlertChannel());
    ASSERT_NE(command, nullptr);
    ASSERT_NE(alert, nullptr);
    EXPECT_EQ(command->Service(), SocketEndpoint::kTcpPoll);
    EXPECT_EQ(alert->Service(), SocketEndpoint::kTcpAlert);
    EXPECT_EQ(command->Mode(), SocketEndpoint::kClient);
    EXPECT_EQ(alert->Mode(), SocketEndpoint::kClient);
    EXPECT_EQ(command->State(), Endpoint::kOpen);
    EXPECT_STREQ(command->ServerAddress()->GetAddressText(), "127.0.0.1");

    // No server behind the ports: the command channel's connect failure.
    listener_.Close();
    auto refused = std::make_unique<FinalLink<TcpLink>>(&owner, "127.0.0.1");
    // The alert listener still accepts, so this result can only come from the command channel.
    EXPECT_EQ(refused->Open(), status::kConnectFailed);
    // A failed Open is told to its caller through the result alone; the owner receives no event.
    EXPECT_TRUE(owner.All().empty());
}

}  // namespace
}  // namespace kestrel
