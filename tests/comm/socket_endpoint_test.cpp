/*
 * Checks a socket endpoint over loopback: how a service index becomes a port number, how state and
 * handle change from create to close, what a refused socket or bind leaves behind, and when a wait
 * reports data. The tests call Create before BindOwnAddress and ask for BoundPort after that,
 * because a client binds port 0 and the system picks the number. Port lookups pick up a
 * ConfigManager once one has been constructed, without being handed it.
 */
#include "comm/socket_endpoint.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>

#include "foundation/config_manager.h"
#include "foundation/event.h"
#include "foundation/status.h"
#include "tests/comm/socket_endpoint_fixture.h"
#include "tests/support/test_root.h"

namespace kestrel {
namespace {

using testing::LoopbackEndpoint;

void SendTo(uint16_t port, const char* text) {
    platform::Socket sender = platform::CreateSocket(platform::kFamilyInet, SOCK_DGRAM, 0);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(port);
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    platform::SendTo(sender, text, std::strlen(text), 0, to);
    EXPECT_EQ(0, platform::CloseSocket(sender));
}

TEST(SocketEndpointTest, PortsFallBackToTheConfiguredNumbers) {
    // The services database lists none of our names.
    const uint16_t defaults[] = {6667, 6668, 6666, 26547, 26548, 26549};
    // No ConfigManager has been made in this test yet, so the built-in numbers come back, already
    // in network byte order.
    for (int32_t i = 0; i < 6; ++i) {
        EXPECT_EQ(SocketEndpoint::LookupServicePort(i), htons(defaults[i])) << i;
    }
    // Valid indexes run from 0 to 5; one step past either end gives port 0.
    EXPECT_EQ(SocketEndpoint::LookupServicePort(6), 0);
    EXPECT_EQ(SocketEndpoint::LookupServicePort(-1), 0);

    std::string ini = kestrel::testing::TestRoot() + "/KESTREL.INI";
    kestrel::testing::WriteFile(ini,
                                "[NetWork]\nNETTCPSOCKETADDRESSPOLL=7001\n"
                                "NETTCPSOCKETADDRESSALERT=abc\n"
                                "NETTCPSOCKETADDRESSBINDERY=70000\n"
                                "NETSPXSOCKETADDRESSPOLL=12x\n");
    ConfigManager config(ini);
    // 7001 is taken as written. The values abc, 12x and 70000, which is above the 16-bit limit of
    // 65535, give 0 and not the default; the last two services have no key and keep 26548 and
    // 26549.
    const uint16_t configured[] = {7001, 0, 0, 0, 26548, 26549};
    for (int32_t i = 0; i < 6; ++i) {
        EXPECT_EQ(SocketEndpoint::LookupServicePort(i), htons(configured[i])) << i;
    }
    LoopbackEndpoint endpoint;
    EXPECT_EQ(endpoint.Port(), htons(7001));
}

TEST(SocketEndpointTest, Lifecycle) {
    LoopbackEndpoint endpoint;
    EXPECT_EQ(endpoint.State(), Endpoint::kClosed);
    EXPECT_EQ(endpoint.Handle(), platform::kInvalidSocket);
    EXPECT_EQ(endpoint.CancelEvent(), nullptr);
    EXPECT_EQ(endpoint.Close(), status::kNoSocket);

    ASSERT_EQ(endpoint.Create(), 0);
    ASSERT_EQ(endpoint.BindOwnAddress(), 0);
    EXPECT_EQ(endpoint.State(), Endpoint::kOpen);
    EXPECT_NE(endpoint.BoundPort(), 0);
    EXPECT_EQ(endpoint.Close(), 0);
    EXPECT_EQ(endpoint.State(), Endpoint::kClosed);
    EXPECT_EQ(endpoint.Handle(), platform::kInvalidSocket);
    EXPECT_EQ(endpoint.Close(), status::kNoSocket);
}

TEST(SocketEndpointTest, RefusedSocketAndBind) {
    struct IpxEndpoint : LoopbackEndpoint {
        // Set before Create runs, since the family is used there; no IpxWorld switches the
        // emulation on here, so IPX is refused.
        IpxEndpoint() { family_ = platform::kFamilyIpx; }
    } ipx;
    EXPECT_EQ(ipx.Create(), status::kSocketNotCreated);
    EXPECT_EQ(ipx.Bind(&ipx.own), status::kBindRefused);

    LoopbackEndpoint first(LoopbackEndpoint::kClient, SOCK_STREAM);
    ASSERT_EQ(first.Create(), 0);
    ASSERT_EQ(first.BindOwnAddress(), 0);
    LoopbackEndpoint second(LoopbackEndpoint::kClient, SOCK_STREAM);
    ASSERT_EQ(second.Create(), 0);
    // first.own still holds port 0, so the port to collide on has to come from the bound socket.
    sockaddr_in taken = first.own;
    taken.sin_port = htons(first.BoundPort());
    EXPECT_EQ(second.Bind(&taken), status::kBindRefused);
    // A refused bind closes the socket itself, so the later Close finds none.
    EXPECT_EQ(second.State(), Endpoint::kClosed);
    EXPECT_EQ(second.Handle(), platform::kInvalidSocket);
    EXPECT_EQ(second.Close(), status::kNoSocket);
}

TEST(SocketEndpointTest, WaitReadableSeesData) {
    LoopbackEndpoint endpoint;
    ASSERT_EQ(endpoint.Create(), 0);
    ASSERT_EQ(endpoint.BindOwnAddress(), 0);
    Event cancel;
    endpoint.SetCancelEvent(&cancel);
    SendTo(endpoint.BoundPort(), "hello");
    EXPECT_EQ(endpoint.WaitReadable(), 0);
    // Still readable, but a stopping thread must not take it.
    EXPECT_EQ(0, cancel.Set());
    EXPECT_EQ(endpoint.WaitReadable(), status::kReceiveFailed);
    EXPECT_EQ(endpoint.Close(), 0);
    EXPECT_EQ(endpoint.WaitReadable(), status::kReceiveFailed);
}

}  // namespace
}  // namespace kestrel
