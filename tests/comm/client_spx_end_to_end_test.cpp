// The whole client against upssim over the IPX/SPX emulation on loopback: discovery by IPX
// broadcast, attach over SPX, polled and pushed values, a killed server, the attach again.

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>

#include "comm/client_app.h"
#include "foundation/status.h"
#include "platform/config/settings.h"
#include "platform/process/prompter.h"
#include "sim/upssim/server_install.h"
#include "tests/comm/server_link_fixture.h"
#include "tests/comm/spx_fixture.h"
#include "tests/support/client_install.h"
#include "tests/support/recording_prompter.h"
#include "tests/support/upssim_harness.h"

namespace kestrel {
namespace {

using testing::Recorder;

// True once the recorder holds `count` updates of the code with the value, within `ms`.
bool WaitForValue(const Recorder& seen, int32_t code, const std::string& value, int count, int ms) {
    auto start = std::chrono::steady_clock::now();
    while (seen.CountOf(code, value) < count) {
        if (testing::MillisecondsSince(start) > ms) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

class ClientSpxEndToEnd : public testing::ClientInstallTest {
  protected:
    void SetUp() override {
        spx_ = testing::FreeLoopbackPort(SOCK_STREAM);
        spxAlert_ = testing::FreeLoopbackPort(SOCK_STREAM);
        ipx_ = testing::FreeLoopbackPort(SOCK_DGRAM);
        ASSERT_NE(spx_, 0);
        ASSERT_NE(spxAlert_, 0);
        ASSERT_NE(ipx_, 0);
        // Only IPX/SPX: TCP would find the same server and be preferred.
        ASSERT_NO_FATAL_FAILURE(InstallClient(
            "[Communication]\nNetwork=1\nTcpIp=No\nIpxSpx=Yes\nRpc=No\n\n"
            "[NetWork]\nNETSPXSOCKETADDRESSPOLL=" +
            std::to_string(spx_) + "\nNETSPXSOCKETADDRESSALERT=" + std::to_string(spxAlert_) +
            "\nNETSPXSOCKETADDRESSBINDERY=" + std::to_string(ipx_) + "\n\n"));
    }

    testing::IpxWorld world_;
    uint16_t spx_ = 0, spxAlert_ = 0, ipx_ = 0;
};

TEST_F(ClientSpxEndToEnd, DiscoverAttachLoseAndAttachAgain) {
    testing::Watchdog watchdog(90);
    testing::RecordingPrompter prompter;
    platform::ScopedPrompter scope(&prompter);

    // A child on fixed SPX ports, so that a restarted one is where the configuration says; no
    // UDP front. Up before the client, so that the finder's first query finds it: a pass that
    // nobody answers takes 16 seconds.
    testing::UpsSimConfig config;
    config.child = true;
    config.name = "spx-e2e";
    config.udp = false;
    config.spx = true;
    config.spxCommandPort = spx_;
    config.spxAlertPort = spxAlert_;
    config.ipxPort = ipx_;
    config.computerName = "OSPREY";
    testing::UpsSimServer sim(config);
    ASSERT_EQ(sim.Start(), "");
    ASSERT_EQ(sim.Control("set 210 8"), "ok");

    Recorder updates;
    ClientRuntime app;
    ASSERT_EQ(app.StatusWord(), status::kOk);
    ASSERT_EQ(app.Run(0, nullptr), status::kOk);
    for (int32_t code : {kHostAdded, kServerChanged, kCommState, kStatusWord}) {
        ASSERT_EQ(app.Register(code, &updates), status::kOk);
    }

    // Found by the IPX broadcast (perhaps before the registration): then it can be attached.
    auto start = std::chrono::steady_clock::now();
    int32_t attached = status::kUnknownCode;
    while ((attached = app.Set(kSelectedServer, "localhost")) != status::kOk &&
           testing::MillisecondsSince(start) < 10000) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    ASSERT_EQ(attached, status::kOk) << Describe(updates);
    std::string value;
    EXPECT_TRUE(WaitForValue(updates, kServerChanged, "localhost", 1, 1000)) << Describe(updates);
    EXPECT_EQ(app.Get(kStatusWord, value), status::kOk);
    EXPECT_EQ(value, "8");

    // A value the server pushes arrives without a poll asking for it.
    ASSERT_EQ(sim.Control("push 210 77"), "ok");
    EXPECT_TRUE(WaitForValue(updates, kStatusWord, "77", 1, 5000)) << Describe(updates);

    // The server dies: one 207 = 381, and the client is detached.
    sim.Kill();
    ASSERT_TRUE(WaitForValue(updates, kCommState, "381", 1, 20000)) << Describe(updates);
    std::this_thread::sleep_for(std::chrono::seconds(3));  // a second report would come by now
    EXPECT_EQ(updates.CountOf(kCommState, "381"), 1) << Describe(updates);
    EXPECT_EQ(app.Get(kStatusWord, value), status::kNotConnected);

    // Back again on the same ports: attaching works as before.
    ASSERT_EQ(sim.Start(), "");
    ASSERT_EQ(sim.Control("set 210 16"), "ok");
    ASSERT_EQ(app.Set(kSelectedServer, "localhost"), status::kOk);
    EXPECT_TRUE(WaitForValue(updates, kServerChanged, "localhost", 2, 1000)) << Describe(updates);
    EXPECT_EQ(app.Get(kStatusWord, value), status::kOk);
    EXPECT_EQ(value, "16");

    for (int32_t code : {kHostAdded, kServerChanged, kCommState, kStatusWord}) {
        EXPECT_EQ(0, app.Unregister(code, &updates));
    }
    app.Shutdown();
    EXPECT_TRUE(prompter.Prompts().empty());
}

}  // namespace
}  // namespace kestrel
