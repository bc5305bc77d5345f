/*
 * Runs FinderSocket over real UDP on the local machine, with a plain socket playing the server.
 * SetUp binds that peer first, learns its port and writes it to the configuration, so that a
 * finder socket's PrepareAddress picks it up. The exchange tests then run on one thread: SendTo,
 * AnswerOne on the peer, and RecvFrom, with the kernel holding each datagram between the steps.
 * The remaining tests look at addresses, options, cancelling and failed sends.
 */
#include "comm/finder_socket.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <sys/socket.h>

#include <chrono>
#include <cstdlib>
#include <memory>
#include <string>

#include "foundation/config_manager.h"
#include "foundation/event.h"
#include "foundation/status.h"
#include "tests/support/test_root.h"

namespace kestrel {
namespace {

using Clock = std::chrono::steady_clock;

// Does no lookup, since the tests read only the address text that RecvFrom stores.
struct PlainAddress : NetAddress {
    Status Resolve() override { return Status::kNotResolved; }
};

// A UDP socket on any local address and a fresh port, which the configuration then names as
// the discovery port; it hears the broadcast target 127.255.255.255.
class FinderSocketTest : public ::testing::Test {
  protected:
    void SetUp() override {
        peer_ = platform::CreateSocket(platform::kFamilyInet, SOCK_DGRAM, 0);
        sockaddr_in any{};
        any.sin_family = AF_INET;
        // The zeroed port makes the system choose a free one, so it has to be read back with
        // getsockname before the configuration can name it.
        ASSERT_EQ(platform::Bind(peer_, &any, 16), 0);
        sockaddr_in bound{};
        socklen_t length = sizeof bound;
        getsockname(peer_, reinterpret_cast<sockaddr*>(&bound), &length);
        peerPort_ = ntohs(bound.sin_port);
        std::string ini = testing::TestRoot() + "/KESTREL.INI";
        testing::WriteFile(
            ini, "[NetWork]\nNETTCPSOCKETADDRESSBINDERY=" + std::to_string(peerPort_) + "\n");
        // No test hands this object to a socket, yet PrepareAddress is expected to yield its port.
        // It must therefore be built after the file is written and live until the test ends.
        config_ = std::make_unique<ConfigManager>(ini);
    }
    void TearDown() override { EXPECT_EQ(0, platform::CloseSocket(peer_)); }

    // An open broadcasting finder socket.
    std::unique_ptr<FinderSocket> Broadcaster() {
        // Create comes before SetOptions, which returns kSocketOptionRefused while there is no
        // socket.
        auto socket = std::make_unique<FinderSocket>(SocketEndpoint::kBroadcastSender);
        EXPECT_EQ(socket->Create(), 0);
        EXPECT_EQ(socket->SetOptions(), 0);
        EXPECT_EQ(socket->PrepareAddress(), 0);
        return socket;
    }

    // The next datagram the peer receives, answered with `reply` to its sender.
    std::string AnswerOne(const std::string& reply) {
        char buffer[8192];
        sockaddr_in from{};
        // The three-second limit turns a lost query into an empty string, which fails the caller's
        // comparison instead of hanging the test.
        if (platform::WaitReadable(peer_, 3000) != 1) {
            return "";
        }
        ssize_t n = platform::RecvFrom(peer_, buffer, sizeof buffer, 0, from);
        if (n < 0) {
            return "";
        }
        if (!reply.empty()) {
            sendto(peer_, reply.data(), reply.size(), 0, reinterpret_cast<sockaddr*>(&from),
                   sizeof from);
        }
        return std::string(buffer, static_cast<std::size_t>(n));
    }

    platform::Socket peer_ = platform::kInvalidSocket;
    uint16_t peerPort_ = 0;
    std::unique_ptr<ConfigManager> config_;
};

TEST_F(FinderSocketTest, DestinationFollowsTheMode) {
    struct Case {
        int32_t mode;
        uint32_t address;
    };
    const Case cases[] = {{SocketEndpoint::kBroadcastSender, INADDR_BROADCAST},
                          {SocketEndpoint::kAnyReceiver, INADDR_ANY},
                          {SocketEndpoint::kClient, 0}};
    for (const Case& c : cases) {
        FinderSocket socket(c.mode);
        EXPECT_EQ(socket.Service(), SocketEndpoint::kUdpFinder);
        EXPECT_EQ(socket.SocketType(), SOCK_DGRAM);
        EXPECT_EQ(socket.PrepareAddress(), 0);
        EXPECT_EQ(socket.Destination().sin_family, AF_INET) << c.mode;
        EXPECT_EQ(ntohs(socket.Destination().sin_port), peerPort_) << c.mode;
        // The stored address is in network byte order, as is the port, so the expected value is
        // converted with htonl. Only the broadcast case is non-zero: INADDR_BROADCAST is all ones,
        // and both other modes give 0.
        EXPECT_EQ(socket.Destination().sin_addr.s_addr, htonl(c.address)) << c.mode;
    }
}

TEST_F(FinderSocketTest, OptionsBroadcastOnlyInBroadcastMode) {
    for (int32_t mode : {SocketEndpoint::kBroadcastSender, SocketEndpoint::kAnyReceiver}) {
        FinderSocket socket(mode);
        EXPECT_EQ(socket.SetOptions(), status::kSocketOptionRefused) << "no socket yet";
        ASSERT_EQ(socket.Create(), 0);
        ASSERT_EQ(socket.SetOptions(), 0);
        int value = 0;
        socklen_t length = sizeof value;
        getsockopt(socket.Handle(), SOL_SOCKET, SO_BROADCAST, &value, &length);
        // Compared as a truth value because the system may report a set option as any non-zero
        // number.
        EXPECT_EQ(value != 0, mode == SocketEndpoint::kBroadcastSender);
        getsockopt(socket.Handle(), SOL_SOCKET, SO_REUSEADDR, &value, &length);
        EXPECT_NE(value, 0);
        timeval limit{};
        // getsockopt overwrites length with the size it returned, that of an int, so it must be
        // set again before reading the larger timeval.
        length = sizeof limit;
        getsockopt(socket.Handle(), SOL_SOCKET, SO_RCVTIMEO, &limit, &length);
        // Receiving blocks for at most one second at a time, which bounds how long a wait can go
        // on without noticing a cancel.
        EXPECT_EQ(limit.tv_sec, 1);
        EXPECT_EQ(limit.tv_usec, 0);
    }
}

TEST_F(FinderSocketTest, QueryReachesTheBroadcastTargetAndTheAnswerNamesItsSender) {
    auto socket = Broadcaster();
    // The count decides what is sent, not the terminating null: 5 bytes of "query and more" reach
    // the peer as "query".
    ASSERT_EQ(socket->SendTo(5, "query and more"), 0);
    EXPECT_EQ(AnswerOne("answer"), "query");

    PlainAddress sender;
    uint16_t port = 0;
    // Starts at a value no successful receive gives, so the 6 below must have been written by
    // RecvFrom.
    int32_t received = -1;
    char buffer[64] = {};
    ASSERT_EQ(socket->RecvFrom(sender, port, received, buffer, 64), 0);
    EXPECT_EQ(received, 6);
    EXPECT_EQ(std::string(buffer, 6), "answer");
    ASSERT_NE(sender.Address(), nullptr);
    EXPECT_STREQ(sender.Address(), "127.0.0.1");
    // The port comes back in network byte order, hence the ntohs.
    EXPECT_EQ(ntohs(port), peerPort_);
}

TEST_F(FinderSocketTest, DatagramLongerThanTheBufferFails) {
    auto socket = Broadcaster();
    ASSERT_EQ(socket->SendTo(1, "q"), 0);
    // 65 bytes are one more than the buffer holds. The call must fail rather than hand over the
    // first 64, and must leave sender and received as they were.
    AnswerOne(std::string(65, 'x'));
    PlainAddress sender;
    uint16_t port = 0;
    int32_t received = -1;
    char buffer[64];
    EXPECT_EQ(socket->RecvFrom(sender, port, received, buffer, 64), status::kReceiveFailed);
    EXPECT_EQ(sender.Address(), nullptr);
    EXPECT_EQ(received, -1);
}

TEST_F(FinderSocketTest, CancelledWaitIsATimeOutWithinASecondOrSo) {
    auto socket = Broadcaster();
    Event stop;
    // The event is set before the wait begins and nothing is sent, so no datagram can end the
    // wait. Cancelling has no status of its own: the caller sees kTimeout.
    EXPECT_EQ(0, stop.Set());
    socket->SetCancelEvent(&stop);
    PlainAddress sender;
    uint16_t port = 0;
    int32_t received = 0;
    char buffer[16];
    auto start = Clock::now();
    EXPECT_EQ(socket->RecvFrom(sender, port, received, buffer, 16), status::kTimeout);
    EXPECT_LT(Clock::now() - start, std::chrono::milliseconds(3000));
}

TEST_F(FinderSocketTest, SendWithoutAnyBroadcastTargetFails) {
    setenv("KESTREL_BROADCASTTARGETS", "none", 1);
    auto socket = Broadcaster();
    EXPECT_EQ(socket->SendTo(1, "q"), status::kSendFailed);
    // The variable belongs to the whole process, so the loopback target is put back for the tests
    // that run afterwards. The check above is an EXPECT, which lets this line run even when it
    // fails.
    setenv("KESTREL_BROADCASTTARGETS", "127.255.255.255", 1);
    // No socket at all.
    FinderSocket closed(SocketEndpoint::kBroadcastSender);
    // With the destination prepared, the missing socket is what is left to make SendTo fail.
    EXPECT_EQ(0, closed.PrepareAddress());
    EXPECT_EQ(closed.SendTo(1, "q"), status::kSendFailed);
}

}  // namespace
}  // namespace kestrel
