// The simulated server's SPX listeners and IPX responder, spoken to through the client's
// emulation: requests joined from a padded first packet and the rest, each reply and each push
// one packet without padding, discovery answered to the sender.

#include <arpa/inet.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "platform/config/settings.h"
#include "platform/net/ipx_emulation.h"
#include "tests/support/upssim_harness.h"

namespace kestrel::testing {
namespace {

// The leading number is the length of the whole message in characters, its own three digits and
// bar included. This request is 32 characters long, and the reply below is 36 because the values
// 302 and 0 are filled in.
const std::string kGet = "032|1|meadow|0|12|0|0|207~|210~|";
const std::string kReply = "036|1|meadow|0|12|0|0|207~302|210~0|";
const std::string kQuery = "031|1|meadow|8|5|0|0|2010~MYPC|";

// The bool parameter goes into config.child, so each test body runs once with it off and once with
// it on.
class SpxFrontTest : public ::testing::TestWithParam<bool> {
  protected:
    void SetUp() override {
        // Both variables are set before the server starts and before a test creates its first
        // socket. The last argument, 1, overwrites a value left over in the environment.
        setenv("KESTREL_IPXEMULATION", "on", 1);
        // This is the broadcast address of the loopback network, so the discovery query stays on
        // this host.
        setenv("KESTREL_BROADCASTTARGETS", "127.255.255.255", 1);
        UpsSimConfig config;
        config.child = GetParam();
        config.spx = true;
        server_ = std::make_unique<UpsSimServer>(config);
        // Start reports failure as text, and an empty string means success. A failed assertion
        // here skips the test body, but TearDown still runs.
        ASSERT_EQ(server_->Start(), "");
        ASSERT_NE(server_->spx_command_port(), 0);
        ASSERT_NE(server_->ipx_port(), 0);
    }
    void TearDown() override {
        // The server goes first, so it does not outlive the settings it was started with.
        server_.reset();
        unsetenv("KESTREL_IPXEMULATION");
        unsetenv("KESTREL_BROADCASTTARGETS");
    }

    static platform::IpxSockAddr Loopback(uint16_t port) {
        platform::IpxSockAddr block;
        block.node[2] = 127;
        block.node[5] = 1;
        block.socket = htons(port);
        return block;
    }
    platform::Socket Connect(uint16_t port) {
        platform::Socket socket = platform::CreateSocket(
            platform::kFamilyIpx, platform::kSequencedPackets, platform::kSpxProtocol);
        platform::IpxSockAddr server = Loopback(port);
        // ASSERT macros need a function that returns void, so a failed connect is recorded here
        // and the test goes on with the socket.
        EXPECT_EQ(platform::SpxConnect(socket, &server, 16), 0);
        return socket;
    }
    // One packet as it came; empty when none came within 3 seconds.
    static std::string Packet(platform::Socket socket) {
        char buffer[8192];
        if (platform::WaitReadable(socket, 3000) != 1) {
            return {};
        }
        ssize_t got = platform::SpxRecv(socket, buffer, sizeof buffer, 0);
        // An error and a closed connection also come back as an empty string, the same as a
        // timeout.
        return got <= 0 ? std::string() : std::string(buffer, static_cast<std::size_t>(got));
    }

    std::unique_ptr<UpsSimServer> server_;
};

TEST_P(SpxFrontTest, RequestFromAPaddedFirstPacketAndTheRestGetsOneUnpaddedReply) {
    platform::Socket command = Connect(server_->spx_command_port());
    // The array is zero-filled, so the four bytes copied in are followed by 16 bytes of padding.
    char first[20] = {};
    std::memcpy(first, kGet.data(), 4);  // "032|"
    ASSERT_EQ(platform::SpxSend(command, first, sizeof first), 20);
    // The remaining 28 characters follow without padding. The joined request must equal kGet
    // exactly, as the log check below shows, so the server has to drop the 16 zeros.
    ASSERT_EQ(platform::SpxSend(command, kGet.data() + 4, kGet.size() - 4),
              static_cast<ssize_t>(kGet.size() - 4));
    EXPECT_EQ(Packet(command), kReply);
    EXPECT_EQ(platform::WaitReadable(command, 200), 0);  // nothing more: the reply was whole
    // Two packets count as one request.
    EXPECT_EQ(server_->Control("requests"), "ok 1");
    EXPECT_EQ(server_->Requests(), std::vector<std::string>{kGet});
    EXPECT_EQ(0, platform::CloseSocket(command));
}

TEST_P(SpxFrontTest, PushesComeOneAPacketOnTheAlertConnection) {
    platform::Socket alert = Connect(server_->spx_alert_port());
    std::this_thread::sleep_for(std::chrono::milliseconds(300));  // the server has taken it
    ASSERT_EQ(server_->Control("push 210 16"), "ok");
    std::string pushed = Packet(alert);
    ASSERT_FALSE(pushed.empty());
    EXPECT_EQ(pushed.find('\0'), std::string::npos);
    EXPECT_NE(pushed.find("210~16|"), std::string::npos) << pushed;
    // The prefix must match the packet size, so a padded or cut packet fails here. stoul reads
    // base 10, so a leading zero does not make the number octal.
    EXPECT_EQ(std::stoul(pushed.substr(0, pushed.find('|'))), pushed.size());
    EXPECT_EQ(0, platform::CloseSocket(alert));
}

TEST_P(SpxFrontTest, AnIpxBroadcastQueryIsAnsweredToItsSender) {
    platform::Socket socket =
        platform::CreateSocket(platform::kFamilyIpx, SOCK_DGRAM, platform::kIpxProtocol);
    platform::IpxSockAddr any;
    ASSERT_EQ(platform::Bind(socket, &any, 14), 0);
    ASSERT_EQ(platform::SetSocketOption(socket, SOL_SOCKET, SO_BROADCAST, 1), 0);
    platform::IpxSockAddr everyone;
    // A node of six 0xFF bytes is the IPX broadcast address.
    std::memset(everyone.node, 0xFF, sizeof everyone.node);
    everyone.socket = htons(server_->ipx_port());
    ASSERT_EQ(platform::IpxSendTo(socket, kQuery.data(), kQuery.size(), &everyone, 16),
              static_cast<ssize_t>(kQuery.size()));
    ASSERT_EQ(platform::WaitReadable(socket, 3000), 1);
    char buffer[4096];
    platform::IpxSockAddr from;
    ssize_t got = platform::IpxRecvFrom(socket, buffer, sizeof buffer, 0, from);
    ASSERT_GT(got, 0);
    std::string reply(buffer, static_cast<std::size_t>(got));
    EXPECT_NE(reply.find("|2011"), std::string::npos) << reply;
    EXPECT_EQ(ntohs(from.socket), server_->ipx_port());
    EXPECT_EQ(from.node[2], 127);
    EXPECT_EQ(from.node[5], 1);
    EXPECT_EQ(0, platform::CloseSocket(socket));
}

// The name function gives each run a readable suffix. Test names must be unique within the suite
// and hold no spaces or punctuation.
INSTANTIATE_TEST_SUITE_P(InProcessAndChild, SpxFrontTest, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& each) {
                             return each.param ? "Child" : "InProcess";
                         });

}  // namespace
}  // namespace kestrel::testing
