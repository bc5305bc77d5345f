// IPX datagrams over UDP and SPX packets over TCP, on loopback.

#include "platform/net/ipx_emulation.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <sys/socket.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

#include "platform/config/settings.h"

namespace kestrel::platform {
namespace {

using Clock = std::chrono::steady_clock;

// Emulation on, network 0000CAFE, broadcasts to two loopback addresses.
class IpxEmulationTest : public ::testing::Test {
  protected:
    // The settings go in through the environment before a test makes its first socket. The last
    // argument of setenv overwrites a value already there, so a setting from the caller's shell
    // can't leak into a test.
    void SetUp() override {
        setenv("KESTREL_IPXEMULATION", "on", 1);
        setenv("KESTREL_IPXNETWORK", "0000CAFE", 1);
        setenv("KESTREL_BROADCASTTARGETS", "127.0.0.2, 127.0.0.3", 1);
    }
    // Unsetting also undoes what a test body changed, such as the emulation switched off halfway,
    // so the order of the tests doesn't matter.
    void TearDown() override {
        unsetenv("KESTREL_IPXEMULATION");
        unsetenv("KESTREL_IPXNETWORK");
        unsetenv("KESTREL_BROADCASTTARGETS");
    }

    static IpxSockAddr Node(const char* dotted, uint16_t port, uint32_t net = 0) {
        IpxSockAddr block;
        uint32_t bigNet = htonl(net);
        std::memcpy(block.net, &bigNet, 4);
        in_addr address{};
        inet_pton(AF_INET, dotted, &address);
        // s_addr is already in network order, so its bytes are copied as they lie, without a swap.
        std::memcpy(block.node + 2, &address.s_addr, 4);
        block.socket = htons(port);
        return block;
    }
    // Gives the port in host order, which is what Node() takes; code that fills a block's socket
    // field directly must swap it again. The check is an EXPECT because ASSERT can't be used in a
    // function that returns a value.
    static uint16_t PortOf(Socket socket) {
        IpxSockAddr own;
        EXPECT_EQ(IpxGetSockName(socket, own), 0);
        return ntohs(own.socket);
    }
    // A listening SPX socket on 127.0.0.1 and a connected pair through it.
    void Connect(Socket& client, Socket& server) {
        // An ASSERT that fails here only leaves this helper, so callers wrap the call in
        // ASSERT_NO_FATAL_FAILURE to stop as well.
        Socket listener = CreateSocket(kFamilyIpx, kSequencedPackets, kSpxProtocol);
        ASSERT_NE(listener, kInvalidSocket);
        // Port 0 lets the system pick a free port; PortOf then reads it back for the client's
        // target.
        IpxSockAddr local = Node("127.0.0.1", 0);
        ASSERT_EQ(Bind(listener, &local, 14), 0);
        ASSERT_EQ(SpxListen(listener, 4), 0);
        IpxSockAddr target = Node("127.0.0.1", PortOf(listener), 0xCAFE);
        client = CreateSocket(kFamilyIpx, kSequencedPackets, kSpxProtocol);
        // One thread can connect first and accept afterwards, because the listen queue holds the
        // finished connection until SpxAccept takes it.
        ASSERT_EQ(SpxConnect(client, &target, 16), 0);
        IpxSockAddr peer;
        server = SpxAccept(listener, &peer);
        ASSERT_NE(server, kInvalidSocket);
        // Byte 2 of the node is the first octet of the peer's internet address, 127 on loopback.
        EXPECT_EQ(peer.node[2], 127);
        // The accepted connection outlives its listener, so the pair stays usable.
        EXPECT_EQ(0, CloseSocket(listener));
    }
};

TEST_F(IpxEmulationTest, AddressesMapToInternetOnesAndBack) {
    sockaddr_in inet{};
    inet.sin_family = AF_INET;
    inet.sin_port = htons(26549);
    inet_pton(AF_INET, "127.1.2.3", &inet.sin_addr);
    // An internet address carries no network number, so the block must get the configured one,
    // 0000CAFE.
    IpxSockAddr block = IpxFromInet(inet);
    const uint8_t net[4] = {0x00, 0x00, 0xCA, 0xFE};
    const uint8_t node[6] = {0x00, 0x00, 127, 1, 2, 3};
    EXPECT_EQ(block.family, kFamilyIpx);
    EXPECT_EQ(std::memcmp(block.net, net, 4), 0);
    EXPECT_EQ(std::memcmp(block.node, node, 6), 0);
    EXPECT_EQ(block.socket, htons(26549));

    const struct {
        uint32_t net;
        bool everyone;
        bool mapped;
        const char* address;
    } rows[] = {
        {0, false, true, "127.1.2.3"},       // this network
        {0xCAFE, false, true, "127.1.2.3"},  // ours by number
        {0xCAFE, true, true, ""},            // everyone: the limited broadcast, which
                                             // SendTo spreads to the broadcast targets
        {0xBEEF, false, false, ""},          // no routers to other networks
    };
    for (const auto& row : rows) {
        // Each row starts from a fresh copy, so the port and node stay as converted above unless
        // the row asks for everyone.
        IpxSockAddr to = block;
        uint32_t bigNet = htonl(row.net);
        std::memcpy(to.net, &bigNet, 4);
        if (row.everyone) {
            std::memset(to.node, 0xFF, 6);
        }
        sockaddr_in back{};
        bool broadcast = false;
        errno = 0;
        // On failure the network number is printed in decimal: 0xBEEF shows as 48879.
        ASSERT_EQ(IpxToInet(to, back, broadcast), row.mapped) << row.net;
        if (!row.mapped) {
            EXPECT_EQ(errno, ENETUNREACH);
            continue;
        }
        EXPECT_EQ(broadcast, row.everyone);
        if (row.everyone) {
            EXPECT_EQ(back.sin_addr.s_addr, htonl(INADDR_BROADCAST));
        } else {
            // Wrapped in a string so that the text is compared, not two pointers.
            EXPECT_EQ(std::string(inet_ntoa(back.sin_addr)), row.address);
        }
        EXPECT_EQ(back.sin_port, htons(26549));
    }
}

TEST_F(IpxEmulationTest, FamilySixOnlyWhileTheEmulationIsOn) {
    Socket datagram = CreateSocket(kFamilyIpx, SOCK_DGRAM, kIpxProtocol);
    Socket packets = CreateSocket(kFamilyIpx, kSequencedPackets, kSpxProtocol);
    EXPECT_TRUE(IsIpxSocket(datagram));
    EXPECT_FALSE(IsSpxSocket(datagram));
    EXPECT_TRUE(IsSpxSocket(packets));
    EXPECT_EQ(0, CloseSocket(datagram));
    EXPECT_EQ(0, CloseSocket(packets));
    // The system hands out closed descriptor numbers again, so the mark must go with the socket,
    // or a later plain socket could pass for an SPX one.
    EXPECT_FALSE(IsSpxSocket(packets));
    errno = 0;
    EXPECT_EQ(CreateSocket(kFamilyIpx, SOCK_STREAM, 0), kInvalidSocket);
    EXPECT_EQ(errno, EPROTONOSUPPORT);

    // Changed in the middle of the test: the next CreateSocket must already see the new value.
    setenv("KESTREL_IPXEMULATION", "off", 1);
    errno = 0;
    EXPECT_EQ(CreateSocket(kFamilyIpx, SOCK_DGRAM, kIpxProtocol), kInvalidSocket);
    EXPECT_EQ(WsaLastError(), wsa::kFamilyNotSupported);
}

TEST_F(IpxEmulationTest, BoundToAnyAddressASocketNamesThisComputersNode) {
    Socket socket = CreateSocket(kFamilyIpx, SOCK_DGRAM, kIpxProtocol);
    IpxSockAddr any;
    ASSERT_EQ(Bind(socket, &any, 14), 0);
    IpxSockAddr own;
    ASSERT_EQ(IpxGetSockName(socket, own), 0);
    // The address the system sends to the first broadcast target from.
    const uint8_t node[6] = {0, 0, 127, 0, 0, 1};
    const uint8_t net[4] = {0x00, 0x00, 0xCA, 0xFE};
    EXPECT_EQ(std::memcmp(own.node, node, 6), 0);
    EXPECT_EQ(std::memcmp(own.net, net, 4), 0);
    // The bind named no port, so a nonzero one here is the system's choice.
    EXPECT_NE(own.socket, 0);
    EXPECT_EQ(0, CloseSocket(socket));
}

TEST_F(IpxEmulationTest, ADatagramToEveryoneReachesEachBroadcastTarget) {
    // One receiver on any address hears all 127.x targets; replies come back to the sender.
    Socket receiver = CreateSocket(kFamilyIpx, SOCK_DGRAM, kIpxProtocol);
    IpxSockAddr any;
    ASSERT_EQ(Bind(receiver, &any, 16), 0);
    uint16_t port = PortOf(receiver);
    Socket sender = CreateSocket(kFamilyIpx, SOCK_DGRAM, kIpxProtocol);
    ASSERT_EQ(Bind(sender, &any, 14), 0);
    ASSERT_EQ(SetSocketOption(sender, SOL_SOCKET, SO_BROADCAST, 1), 0);

    IpxSockAddr everyone;
    std::memset(everyone.node, 0xFF, 6);
    everyone.socket = htons(port);
    // The result is the length of the one message, 3, not the 6 bytes that two targets add up to.
    ASSERT_EQ(IpxSendTo(sender, "who", 3, &everyone, 16), 3);
    for (int i = 0; i < 2; ++i) {
        ASSERT_EQ(WaitReadable(receiver, 2000), 1);
        // Zeroed anew in each round: the receive reports a length and the string check needs a
        // terminator after "who".
        char buffer[16] = {};
        IpxSockAddr from;
        ASSERT_EQ(IpxRecvFrom(receiver, buffer, sizeof buffer, 0, from), 3);
        EXPECT_STREQ(buffer, "who");
        EXPECT_EQ(from.socket, htons(PortOf(sender)));
        // The answer goes to the sender's own address block.
        ASSERT_EQ(IpxSendTo(receiver, "me", 2, &from, 14), 2);
        ASSERT_EQ(WaitReadable(sender, 2000), 1);
        IpxSockAddr answeredBy;
        ASSERT_EQ(IpxRecvFrom(sender, buffer, sizeof buffer, 0, answeredBy), 2);
        EXPECT_EQ(answeredBy.socket, htons(port));
    }
    // Silence for 200 ms shows that there was no third copy.
    EXPECT_EQ(WaitReadable(receiver, 200), 0);
    EXPECT_EQ(0, CloseSocket(receiver));
    EXPECT_EQ(0, CloseSocket(sender));
}

TEST_F(IpxEmulationTest, EachSendIsOnePacketAndAShortReceiveKeepsTheRest) {
    Socket client = kInvalidSocket;
    Socket server = kInvalidSocket;
    ASSERT_NO_FATAL_FAILURE(Connect(client, server));
    const char first[20] = "035|";  // and sixteen zero bytes
    // sizeof counts the whole array: four characters and sixteen zeros. A length taken from the
    // string would send only 4.
    ASSERT_EQ(SpxSend(client, first, sizeof first), 20);
    ASSERT_EQ(SpxSend(client, "0|ups|3|7|", 10), 10);
    // All three packets are under way before the first receive. TCP alone could run the 56 bytes
    // together, so the boundaries must come from the emulation's length words.
    ASSERT_EQ(SpxSend(client, "abcdefghijklmnopqrstuvwxyz", 26), 26);

    char buffer[64];
    // The padded first packet comes as it was sent, zeros and all, and alone.
    ASSERT_EQ(SpxRecv(server, buffer, sizeof buffer, 0), 20);
    EXPECT_EQ(std::memcmp(buffer, first, 20), 0);
    ASSERT_EQ(SpxRecv(server, buffer, sizeof buffer, 0), 10);
    EXPECT_EQ(std::string(buffer, 10), "0|ups|3|7|");

    // Ten bytes of 26: a full buffer with "message too long", the rest in two more reads.
    errno = 0;
    // The call returns -1 although it filled the buffer, so a caller must look at the error before
    // discarding the data. The 26 bytes leave as 10, 10 and 6, and only the last read counts as a
    // success.
    EXPECT_EQ(SpxRecv(server, buffer, 10, 0), -1);
    EXPECT_EQ(WsaLastError(), wsa::kMessageTooLong);
    EXPECT_EQ(std::string(buffer, 10), "abcdefghij");
    // The rest waits in the emulation, not in the system: readable all the same.
    EXPECT_EQ(WaitReadable(server, 0), 1);
    EXPECT_EQ(SpxRecv(server, buffer, 10, 0), -1);
    EXPECT_EQ(std::string(buffer, 10), "klmnopqrst");
    ASSERT_EQ(SpxRecv(server, buffer, 10, 0), 6);
    EXPECT_EQ(std::string(buffer, 6), "uvwxyz");
    EXPECT_EQ(WaitReadable(server, 0), 0);
    errno = 0;
    // Nothing is left to read and the client is still open, so a receive without this flag would
    // block.
    EXPECT_EQ(SpxRecv(server, buffer, 10, MSG_DONTWAIT), -1);
    EXPECT_EQ(errno, EAGAIN);

    EXPECT_EQ(0, CloseSocket(client));
    // With the peer closed and no bytes left over, the receive reports the end of the stream as 0.
    EXPECT_EQ(SpxRecv(server, buffer, sizeof buffer, 0), 0);
    EXPECT_EQ(0, CloseSocket(server));
}

TEST_F(IpxEmulationTest, APacketArrivingInPiecesIsHandedOutWhole) {
    Socket client = kInvalidSocket;
    Socket server = kInvalidSocket;
    ASSERT_NO_FATAL_FAILURE(Connect(client, server));
    // Written by hand in three pieces: the length word split, then the bytes.
    const unsigned char head[] = {0, 0, 0};
    // Together with head this makes the length word 00 00 00 05, most significant byte first,
    // followed by two of the five bytes.
    const unsigned char rest[] = {5, 'h', 'e'};
    ASSERT_EQ(::send(client, head, sizeof head, 0), 3);
    std::thread late([client, rest] {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        (void)::send(client, rest, sizeof rest, 0);
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        (void)::send(client, "llo", 3, 0);
    });
    char buffer[16];
    errno = 0;
    // At most three of the four length bytes are there. The call must fail without losing them, or
    // the blocking receive below would read the length wrongly.
    EXPECT_EQ(SpxRecv(server, buffer, sizeof buffer, MSG_DONTWAIT), -1);
    EXPECT_EQ(errno, EAGAIN);
    ASSERT_EQ(SpxRecv(server, buffer, sizeof buffer, 0), 5);
    EXPECT_EQ(std::string(buffer, 5), "hello");
    // Joined before the close, since the thread sends on the client's descriptor.
    late.join();
    EXPECT_EQ(0, CloseSocket(client));
    EXPECT_EQ(0, CloseSocket(server));
}

TEST_F(IpxEmulationTest, ALengthWordBeyondTheLimitFailsTheReceive) {
    Socket client = kInvalidSocket;
    Socket server = kInvalidSocket;
    ASSERT_NO_FATAL_FAILURE(Connect(client, server));
    uint32_t huge = htonl(static_cast<uint32_t>(kSpxMaxPacket + 1));
    // Only the length word is sent. The receive must fail on the number alone; waiting for the
    // announced bytes would hang.
    ASSERT_EQ(::send(client, &huge, sizeof huge, 0), 4);
    char buffer[16];
    errno = 0;
    EXPECT_EQ(SpxRecv(server, buffer, sizeof buffer, 0), -1);
    EXPECT_EQ(errno, ECONNABORTED);
    std::string big(kSpxMaxPacket + 1, 'x');
    errno = 0;
    // The sender applies the same limit, so a packet the other side would reject is refused here.
    EXPECT_EQ(SpxSend(client, big.data(), big.size()), -1);
    EXPECT_EQ(errno, EMSGSIZE);
    EXPECT_EQ(0, CloseSocket(client));
    EXPECT_EQ(0, CloseSocket(server));
}

TEST_F(IpxEmulationTest, ConnectingToEveryoneOrAnotherNetworkIsRefused) {
    Socket client = CreateSocket(kFamilyIpx, kSequencedPackets, kSpxProtocol);
    IpxSockAddr everyone;
    std::memset(everyone.node, 0xFF, 6);
    everyone.socket = htons(26547);
    EXPECT_EQ(SpxConnect(client, &everyone, 16), -1);
    // The node itself is reachable loopback; only the foreign network number can bring the
    // "network unreachable" error checked below.
    IpxSockAddr elsewhere = Node("127.0.0.1", 26547, 0xBEEF);
    EXPECT_EQ(SpxConnect(client, &elsewhere, 16), -1);
    EXPECT_EQ(errno, ENETUNREACH);
    EXPECT_EQ(0, CloseSocket(client));
}

}  // namespace
}  // namespace kestrel::platform
