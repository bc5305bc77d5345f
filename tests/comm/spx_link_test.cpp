// IPX addresses, the SPX socket's packets and waits, the IPX datagram socket's options, the SPX
// link against a server that pads its first packets, and the factories' SPX makers; over the
// emulation on loopback.

#include "comm/spx_link.h"

#include <gtest/gtest.h>
#include <sys/socket.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "comm/finder_factory.h"
#include "comm/ipx_finder.h"
#include "comm/link_factory.h"
#include "foundation/status.h"
#include "sim/upssim/ups_sim.h"
#include "tests/comm/capture_logger.h"
#include "tests/comm/server_link_fixture.h"
#include "tests/comm/spx_fixture.h"

namespace kestrel {
namespace {

using Clock = std::chrono::steady_clock;
using testing::IpxWorld;
using testing::kLoopbackIpxText;
using testing::MillisecondsSince;
using testing::SpxListener;

std::string Hex(const uint8_t* bytes, std::size_t size) {
    std::string text;
    char two[3];
    for (std::size_t i = 0; i < size; ++i) {
        std::snprintf(two, sizeof two, "%02x", bytes[i]);
        text += two;
    }
    return text;
}

TEST(IpxAddressTest, TextsAndBytes) {
    const struct {
        const char* text;
        const char* net;
        const char* node;
        const char* back;
    } rows[] = {
        {"00000001:00a0c9112233", "00000001", "00a0c9112233", "00000001:00a0c9112233"},
        {"0000ABCD:0080C7123456", "0000abcd", "0080c7123456", "0000abcd:0080c7123456"},
        // "%8s" reads up to white space, so a short network part takes the colon with it; the
        // texts only ever come from SetFromSockAddr, which writes all 16+4 digits.
        {"1:00a0c9112233", "1000a0c9", "000000000000", "1000a0c9:000000000000"},
    };
    for (const auto& row : rows) {
        // A text given here is parsed and the host name is dropped. In the third row the first
        // eight characters are "1:00a0c9"; the colon is not a hex digit and counts as 0, which
        // makes the bytes 10 00 a0 c9, and the node comes out as zeros.
        IpxAddress address("ignored", row.text);
        EXPECT_EQ(address.Host(), nullptr) << row.text;
        EXPECT_EQ(Hex(address.SockAddr().net, 4), row.net) << row.text;
        EXPECT_EQ(Hex(address.SockAddr().node, 6), row.node) << row.text;
        EXPECT_EQ(address.SockAddr().family, platform::kFamilyIpx);
        EXPECT_EQ(IpxAddress::TextOf(address.SockAddr()), row.back) << row.text;
        IpxAddress again;
        again.SetFromSockAddr(address.SockAddr());
        EXPECT_STREQ(again.Address(), row.back);
    }

    const struct {
        const char* digits;
        std::size_t size;
        const char* bytes;  // of a field that was aa..aa before
    } hex[] = {
        {"0a0B", 4, "0a0baaaa"},
        {"abc", 4, "ab0caaaa"},         // an odd last digit makes one more byte
        {"0102030405", 4, "01020304"},  // longer than the field: cut off
        {"", 4, "aaaaaaaa"},
        {"zz12", 2, "0012"},  // not a digit counts as 0
    };
    for (const auto& row : hex) {
        uint8_t field[4];
        // The aa filling shows which bytes HexToBytes leaves alone. With "abc" the pair ab gives
        // one byte and the lone c gives 0c, so two bytes stay aa; an empty text changes nothing.
        std::memset(field, 0xaa, sizeof field);
        IpxAddress::HexToBytes(row.digits, field, row.size);
        EXPECT_EQ(Hex(field, row.size == 2 ? 2 : 4), row.bytes) << row.digits;
    }
}

TEST(IpxAddressTest, ResolveLearnsThisComputersOwnAddress) {
    {
        IpxWorld world;
        setenv("KESTREL_IPXNETWORK", "00C0FFEE", 1);
        IpxAddress address("ANYHOST");
        EXPECT_EQ(address.StatusWord(), 0);
        EXPECT_STREQ(address.Host(), "ANYHOST");
        EXPECT_STREQ(address.Address(), "00c0ffee:00007f000001");
        unsetenv("KESTREL_IPXNETWORK");
    }
    // The block above has ended and IpxWorld's destructor switched the emulation off, so the
    // lookup fails; the constructor reports that through StatusWord and leaves the address null.
    IpxAddress without("ANYHOST");
    EXPECT_EQ(without.StatusWord(), status::kSocketNotCreated);
    EXPECT_EQ(without.Address(), nullptr);
}

// Gives each test a listener for the poll service, one for the alert service, and a configuration
// that leads the client's channels to them. Connect returns the client side and hands the server's
// raw socket to the caller, who has to close it.
class SpxSocketTest : public ::testing::Test {
  protected:
    // The ports are known only once the listeners are bound, so the configuration is written here
    // and kept in config_ while the test runs.
    void SetUp() override { config_ = testing::UseSpxPorts(poll_.port(), alert_.port()); }

    // A connected channel of the service and the server's end of it.
    std::unique_ptr<SpxSocket> Connect(SocketEndpoint::ServiceIndex service,
                                       platform::Socket& server) {
        auto channel =
            std::make_unique<SpxSocket>(SocketEndpoint::kClient, service, "UPS1", kLoopbackIpxText);
        EXPECT_EQ(channel->Create(), 0);
        EXPECT_EQ(channel->BindOwnAddress(), 0);
        EXPECT_EQ(channel->Open(), 0);
        // Open returns before anything accepts: the connection waits in the listener's queue until
        // this call takes it from the listener of the same service.
        server = (service == SocketEndpoint::kSpxPoll ? poll_ : alert_).Accept();
        EXPECT_NE(server, platform::kInvalidSocket);
        return channel;
    }
    static std::string Packet(platform::Socket socket) {
        char buffer[256];
        // Failures come back as text, so a comparison in the test shows them; a closed peer gives
        // an empty string. Zero bytes stay in the result because its length is passed.
        if (platform::WaitReadable(socket, 3000) != 1) {
            return "(nothing)";
        }
        ssize_t got = platform::SpxRecv(socket, buffer, sizeof buffer, 0);
        return got < 0 ? "(failed)" : std::string(buffer, static_cast<std::size_t>(got));
    }

    // Must stay the first member: the listeners open emulated sockets in their constructors, so
    // the emulation has to be on before them, and it is switched off after they are gone.
    IpxWorld world_;
    SpxListener poll_;
    SpxListener alert_;
    std::unique_ptr<ConfigManager> config_;
};

TEST_F(SpxSocketTest, WriteSendsOnePacketWithTheLengthPrefixInItsFirstTwentyBytes) {
    platform::Socket server = platform::kInvalidSocket;
    auto channel = Connect(SocketEndpoint::kSpxPoll, server);
    const std::string text = "035|1|meadow|3|17|0|0|6|";
    // A prefix of 4 bytes plus 16 zeros makes 20. The zeros are added by count, as a literal would
    // end at the first one.
    const std::string padded = std::string("035|") + std::string(16, '\0');
    ASSERT_EQ(channel->Write(text.c_str()), 0);
    EXPECT_EQ(Packet(server), padded + "1|meadow|3|17|0|0|6|");

    // A reader that takes the first 20 bytes on their own finds the padded prefix, and the
    // rest of the text in the same packet's remainder.
    ASSERT_EQ(channel->Write(text.c_str()), 0);
    ASSERT_EQ(platform::WaitReadable(server, 3000), 1);
    char first[SpxSocket::kFirstPacket];
    // The failure means that the packet did not fit, not that nothing was read: its first 20 bytes
    // are in the buffer and the rest waits for the next receive.
    EXPECT_EQ(platform::SpxRecv(server, first, sizeof first, 0), -1);
    EXPECT_EQ(errno, EMSGSIZE);
    EXPECT_EQ(std::string(first, sizeof first), padded);
    EXPECT_EQ(Packet(server), "1|meadow|3|17|0|0|6|");

    // No "|" within the first 20 bytes: nothing fits the first packet, nothing is sent.
    EXPECT_EQ(channel->Write("0123456789012345678901|"), status::kSendFailed);
    // The bar of that text is its 23rd character, three past the limit. 200 ms of silence shows
    // that no part of it went out.
    EXPECT_EQ(platform::WaitReadable(server, 200), 0);
    EXPECT_EQ(0, platform::CloseSocket(server));
}

TEST_F(SpxSocketTest, ReadsHandOutOnePacketWithoutItsPaddingAndKeepTheRest) {
    platform::Socket server = platform::kInvalidSocket;
    auto channel = Connect(SocketEndpoint::kSpxPoll, server);
    char buffer[64];
    uint16_t length = 0;

    // A padded first packet is its text alone.
    const char first[20] = "035|";
    ASSERT_EQ(platform::SpxSend(server, first, sizeof first), 20);
    // length is the buffer's room on the way in and the number of bytes handed out on the way
    // back, so it is set again before each read.
    length = sizeof buffer;
    ASSERT_EQ(channel->Read(buffer, length, -1), 0);
    EXPECT_EQ(std::string(buffer, length), "035|");

    // A short read of a longer packet: a full buffer, the remainder on the next reads.
    const std::string packet = "abcdefghijklmnopqrstuvwxyz0123";
    ASSERT_EQ(platform::SpxSend(server, packet.data(), packet.size()), 30);
    std::string joined;
    // 30 bytes through a 12-byte buffer come as 12, 12 and 6: the last read returns the remainder
    // without waiting to fill the buffer.
    for (int i = 0; i < 3; ++i) {
        length = 12;
        ASSERT_EQ(channel->Read(buffer, length, -1), 0);
        EXPECT_EQ(length, i < 2 ? 12 : 6);
        joined.append(buffer, length);
    }
    EXPECT_EQ(joined, packet);

    // Two packets waiting: one read takes one of them.
    ASSERT_EQ(platform::SpxSend(server, "one|", 4), 4);
    ASSERT_EQ(platform::SpxSend(server, "two|", 4), 4);
    // Lets both packets arrive before the first read; with just one there, the test could not tell
    // whether a read merges packets.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    length = sizeof buffer;
    ASSERT_EQ(channel->Read(buffer, length, -1), 0);
    EXPECT_EQ(std::string(buffer, length), "one|");
    length = sizeof buffer;
    ASSERT_EQ(channel->Read(buffer, length, -1), 0);
    EXPECT_EQ(std::string(buffer, length), "two|");

    EXPECT_EQ(0, platform::CloseSocket(server));
    length = sizeof buffer;
    EXPECT_EQ(channel->Read(buffer, length, -1), status::kPeerClosed);
}

TEST_F(SpxSocketTest, SilentChannelsWaitTwoSecondsOnPollAndNotAtAllOnAlerts) {
    platform::Socket pollServer = platform::kInvalidSocket;
    platform::Socket alertServer = platform::kInvalidSocket;
    auto poll = Connect(SocketEndpoint::kSpxPoll, pollServer);
    auto alert = Connect(SocketEndpoint::kSpxAlert, alertServer);
    char buffer[64];
    uint16_t length = sizeof buffer;
    auto start = Clock::now();
    EXPECT_EQ(poll->Read(buffer, length, -1), 0);
    EXPECT_EQ(length, 0);
    EXPECT_GE(MillisecondsSince(start), 1900);
    EXPECT_LT(MillisecondsSince(start), 4000);

    length = sizeof buffer;
    start = Clock::now();
    EXPECT_EQ(alert->Read(buffer, length, -1), 0);
    EXPECT_EQ(length, 0);
    EXPECT_LT(MillisecondsSince(start), 500);

    // Only padding is nothing to hand out either.
    const char zeros[20] = {};
    ASSERT_EQ(platform::SpxSend(alertServer, zeros, sizeof zeros), 20);
    // An alert read does not wait, so the zeros must already be here; otherwise the read would
    // just find an empty channel.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    length = sizeof buffer;
    EXPECT_EQ(alert->Read(buffer, length, -1), 0);
    EXPECT_EQ(length, 0);
    EXPECT_EQ(0, platform::CloseSocket(pollServer));
    EXPECT_EQ(0, platform::CloseSocket(alertServer));
}

// A server that frames its replies in two packets: each reply's length prefix alone in a first
// packet of 20 bytes filled with zeros, then the rest. Its answers come
// from the simulated server's core.
class PaddingServer {
  public:
    PaddingServer() : sim_(sim::SimOptions{}) {
        std::string error;
        EXPECT_EQ(sim_.Start(&error), 0) << error;
        thread_ = std::thread([this] { Loop(); });
    }
    ~PaddingServer() {
        // Loop mostly waits in steps of 50 ms and so sees the flag soon. The sockets are closed
        // and the simulation is shut down after the join, since the thread uses both until then.
        stop_ = true;
        thread_.join();
        for (platform::Socket socket : open_) {
            EXPECT_EQ(0, platform::CloseSocket(socket));
        }
        sim_.Shutdown();
    }
    uint16_t poll_port() const { return poll_.port(); }
    uint16_t alert_port() const { return alert_.port(); }
    int answered() const { return answered_.load(); }

  private:
    // Serves one client: takes its command connection, then its alert connection, and collects
    // command bytes until a whole message is there. The answer goes out as two packets, split
    // behind the reply's first bar. The short waits let the loop look at stop_ between them.
    void Loop() {
        platform::Socket commands = platform::kInvalidSocket;
        std::string pending;
        while (!stop_) {
            if (commands == platform::kInvalidSocket) {
                commands = poll_.Accept(50);
                if (commands != platform::kInvalidSocket) {
                    open_.push_back(commands);
                    open_.push_back(alert_.Accept(2000));  // held open, never written to
                }
                continue;
            }
            if (platform::WaitReadable(commands, 50) != 1) {
                continue;
            }
            char buffer[4096];
            ssize_t got = platform::SpxRecv(commands, buffer, sizeof buffer, 0);
            if (got <= 0) {
                return;
            }
            // The client pads too: a prefix such as "035|" arrives with 16 zeros behind it. With
            // the zeros dropped, pending is the plain text again, which is what the length counts.
            for (ssize_t i = 0; i < got; ++i) {
                if (buffer[i] != '\0') {
                    pending.push_back(buffer[i]);
                }
            }
            std::size_t bar = pending.find('|');
            // Until the bar has arrived the total is 0, which means wait for more. With "035|" the
            // message is complete at 35 characters, those four included.
            std::size_t total = bar == std::string::npos ? 0 : std::stoul(pending.substr(0, bar));
            if (total == 0 || pending.size() < total) {
                continue;
            }
            std::string reply = sim_.Answer(pending.substr(0, total));
            pending.erase(0, total);
            std::size_t replyBar = reply.find('|');
            char first[20] = {};
            // Copies the prefix with its bar, which has to fit the 20 bytes; the array starts
            // zeroed, so what follows is the padding.
            std::memcpy(first, reply.data(), replyBar + 1);
            ++answered_;  // before the client can see the reply
            (void)platform::SpxSend(commands, first, sizeof first);
            (void)platform::SpxSend(commands, reply.data() + replyBar + 1,
                                    reply.size() - replyBar - 1);
        }
    }

    sim::UpsSim sim_;
    SpxListener poll_;
    SpxListener alert_;
    // Filled by the thread and read by the destructor after the join, so it has no lock.
    std::vector<platform::Socket> open_;
    std::atomic<bool> stop_{false};
    std::atomic<int> answered_{0};
    std::thread thread_;
};

TEST(SpxLinkTest, RepliesWhoseFirstPacketIsPaddedReadAsTheirText) {
    IpxWorld world;
    PaddingServer server;
    auto config = testing::UseSpxPorts(server.poll_port(), server.alert_port());
    testing::Recorder owner;
    {
        FinalLink<SpxLink> link(&owner, "UPS1", kLoopbackIpxText);
        EXPECT_EQ(link.ServerAddressText(), kLoopbackIpxText);
        // Opening reads 207 from the server: the padded reply must decode to 302.
        ASSERT_EQ(link.Open(), 0);
        EXPECT_EQ(link.LinkState(), kLinkCommunicating);
        std::string value;
        EXPECT_EQ(link.Get(78, value), 0);
        EXPECT_EQ(value, "Osprey 1400");
        EXPECT_GE(server.answered(), 2);
    }
}

TEST(SpxFactoriesTest, SpxHostsGetAnSpxLinkAndTheSpxFinderIsMade) {
    HostInfo host("UPS1");
    host.SetTransport("SPX");
    host.SetAddress(kLoopbackIpxText);
    testing::Recorder owner;
    std::shared_ptr<ServerLink> link;
    {
        IpxWorld world;
        ASSERT_EQ(LinkFactory::Default().CreateLink(&host, &owner, link), 0);
        auto* spx = dynamic_cast<SpxLink*>(link.get());
        ASSERT_NE(spx, nullptr);
        EXPECT_EQ(spx->ServerHostName(), "UPS1");
        EXPECT_EQ(spx->ServerAddressText(), kLoopbackIpxText);
        // Empties the pointer, so that the check after the refused CreateLink below finds nothing
        // left from this one.
        link.reset();

        for (const char* name : {"SPX", "spx"}) {
            std::unique_ptr<UpsServerFinder> finder = DefaultFinderFactory().Make(name);
            auto* ipx = dynamic_cast<IpxFinder*>(finder.get());
            ASSERT_NE(ipx, nullptr) << name;
            EXPECT_NE(ipx->Socket(), nullptr);
        }
    }
    // Without the emulation SPX is not installed: no link.
    EXPECT_EQ(LinkFactory::Default().CreateLink(&host, &owner, link), status::kUnknownCode);
    EXPECT_EQ(link, nullptr);
}

// A finder whose thread can be waited for.
class WatchedIpxFinder : public IpxFinder {
  public:
    Thread* Running() const { return RunningThread(); }
};

TEST(IpxFinderTest, WithoutTheEmulationTheThreadReportsItsSocketAndEnds) {
    auto config = testing::UseSpxPorts(26547, 26548, 26549);
    testing::CaptureLogger logger;
    WatchedIpxFinder finder;
    // No IpxWorld here, so no IPX socket can be made. Nothing is reported at this point: Start
    // still succeeds, and the finder's thread logs the failure and ends.
    finder.CreateSocket();
    ASSERT_EQ(finder.Start(), 0);
    ASSERT_NE(finder.Running(), nullptr);
    // The wait for the thread's end comes before reading the log, as its message might not be
    // written yet otherwise.
    EXPECT_EQ(finder.Running()->ExitedEvent().Wait(3000), 0);
    EXPECT_EQ(logger.Take(), std::vector<std::string>{"Ipx Finder failed to create socket."});
    EXPECT_EQ(finder.HostCount(), 0);
}

TEST(IpxDatagramSocketTest, BroadcastingIsOnForTheSenderAndForReceiversOnlyOn95) {
    IpxWorld world;
    const struct {
        int32_t mode;
        const char* osKind;
        int broadcast;
    } rows[] = {
        {SocketEndpoint::kBroadcastSender, "2", 1},
        {SocketEndpoint::kAnyReceiver, "2", 0},
        {SocketEndpoint::kAnyReceiver, "3", 1},
    };
    for (const auto& row : rows) {
        // Set for each row before the socket is made, as the outcome for a receiver depends on it:
        // 0 with "2", 1 with "3".
        setenv("KESTREL_OSKIND", row.osKind, 1);
        IpxDatagramSocket socket(row.mode);
        ASSERT_EQ(socket.Create(), 0);
        ASSERT_EQ(socket.BindOwnAddress(), 0);
        ASSERT_EQ(socket.PrepareAddress(), 0);
        ASSERT_EQ(socket.SetOptions(), 0);
        // Starts at -1, so a value that getsockopt did not write cannot pass for off or on.
        int on = -1;
        socklen_t size = sizeof on;
        ASSERT_EQ(getsockopt(socket.Handle(), SOL_SOCKET, SO_BROADCAST, &on, &size), 0);
        EXPECT_EQ(on, row.broadcast) << row.mode << " " << row.osKind;
        EXPECT_EQ(socket.Block().socket, socket.Port());
    }
    unsetenv("KESTREL_OSKIND");
}

}  // namespace
}  // namespace kestrel
