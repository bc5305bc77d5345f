// The whole client against the local upssim over local RPC: the local server found, attached,
// polled, written to and pushing; killed, lost once; restarted and attached again.

#include <gtest/gtest.h>
#include <strings.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>

#include "comm/client_app.h"
#include "comm/host_info.h"
#include "comm/rpc_link.h"
#include "foundation/status.h"
#include "platform/config/settings.h"
#include "platform/process/prompter.h"
#include "sim/upssim/server_install.h"
#include "tests/comm/server_link_fixture.h"
#include "tests/support/client_install.h"
#include "tests/support/recording_prompter.h"
#include "tests/support/test_root.h"
#include "tests/support/upssim_harness.h"
#include "tests/support/watchdog.h"

namespace kestrel {
namespace {

using Clock = std::chrono::steady_clock;
using testing::MillisecondsSince;
using testing::Recorder;

// Waits for an update of the code with the value (any case) after the first `from` updates.
bool WaitForValue(const Recorder& updates, int32_t code, const std::string& value, std::size_t from,
                  int timeoutMs) {
    auto start = Clock::now();
    do {
        std::vector<Recorder::Seen> seen = updates.All();
        for (std::size_t i = from; i < seen.size(); ++i) {
            if (seen[i].code == code && strcasecmp(seen[i].value.c_str(), value.c_str()) == 0) {
                return true;
            }
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    } while (MillisecondsSince(start) < timeoutMs);
    return false;
}

// Whether the client's merged host list has a host of the name (any case).
bool Listed(ClientApp& app, const std::string& name) {
    std::shared_ptr<const HostList> hosts = app.HostListSnapshot();
    for (ObjectListNode* node = hosts ? hosts->Head() : nullptr; node != nullptr;
         node = node->Next()) {
        const auto* host = dynamic_cast<const HostInfo*>(node->Element());
        if (host != nullptr && strcasecmp(host->GetName(), name.c_str()) == 0) {
            return true;
        }
    }
    return false;
}

class ClientRpcEndToEnd : public testing::ClientInstallTest {
  protected:
    void SetUp() override {
        // Only the local server: no network transport looks for others.
        ASSERT_NO_FATAL_FAILURE(
            InstallClient("[Communication]\nNetwork=1\nTcpIp=No\nIpxSpx=No\nRpc=Yes\n\n"));
    }
};

TEST_F(ClientRpcEndToEnd, FindAttachLoseAndAttachAgain) {
    testing::Watchdog watchdog(90);
    testing::UpsSimConfig config;
    config.child = true;
    config.name = "local";
    config.rpc = true;
    config.udp = false;
    config.hostName = "osprey";
    config.computerName = "OSPREY";
    testing::UpsSimServer sim(config);
    ASSERT_EQ(sim.Start(), "");
    ASSERT_EQ(sim.Control("set 210 8"), "ok");

    testing::RecordingPrompter prompter;
    platform::ScopedPrompter scope(&prompter);
    Recorder updates;
    ClientRuntime app;
    ASSERT_EQ(app.StatusWord(), status::kOk);
    ASSERT_EQ(app.Run(0, nullptr), status::kOk);
    for (int32_t code : {kHostAdded, kServerChanged, kCommState, kStatusWord}) {
        ASSERT_EQ(app.Register(code, &updates), status::kOk);
    }

    // The local server is found over RPC and attached. The finder's first query may be
    // answered before the registration, and a host is added only once: as the server dialog
    // does, the list read after registering shows what came before.
    ASSERT_TRUE(Listed(app, "osprey") || WaitForValue(updates, kHostAdded, "osprey", 0, 10000))
        << Describe(updates);
    std::size_t mark = updates.All().size();
    ASSERT_EQ(app.Set(kSelectedServer, "osprey"), status::kOk);
    EXPECT_TRUE(WaitForValue(updates, kServerChanged, "osprey", mark, 1000)) << Describe(updates);
    EXPECT_TRUE(WaitForValue(updates, kStatusWord, "8", mark, 10000)) << Describe(updates);
    std::string value;
    EXPECT_EQ(app.Get(kStatusWord, value), status::kOk);
    EXPECT_EQ(value, "8");

    // A write reaches the server; a pushed value arrives without a poll.
    EXPECT_EQ(app.Set(9, "123.4"), status::kOk);
    EXPECT_EQ(sim.Control("get 9"), "ok 123.4");
    mark = updates.All().size();
    ASSERT_EQ(sim.Control("push 210 77"), "ok");
    EXPECT_TRUE(WaitForValue(updates, kStatusWord, "77", mark, 3000)) << Describe(updates);

    // The server dies: one 207 = 381, and the client is detached.
    const int lostBefore = updates.CountOf(kCommState, "381");
    mark = updates.All().size();
    sim.Kill();
    ASSERT_TRUE(WaitForValue(updates, kCommState, "381", mark, 15000)) << Describe(updates);
    // A second report would come with the next poll.
    std::this_thread::sleep_for(std::chrono::milliseconds(4500));
    EXPECT_EQ(updates.CountOf(kCommState, "381") - lostBefore, 1) << Describe(updates);
    EXPECT_EQ(app.Get(kStatusWord, value), status::kNotConnected);

    // Back again, on the socket the dead one left: attaching works as before.
    ASSERT_EQ(sim.Start(), "");
    ASSERT_EQ(sim.Control("set 210 16"), "ok");
    mark = updates.All().size();
    ASSERT_EQ(app.Set(kSelectedServer, "osprey"), status::kOk);
    EXPECT_TRUE(WaitForValue(updates, kServerChanged, "osprey", mark, 1000)) << Describe(updates);
    EXPECT_TRUE(WaitForValue(updates, kStatusWord, "16", mark, 10000)) << Describe(updates);
    EXPECT_EQ(app.Get(kStatusWord, value), status::kOk);
    EXPECT_EQ(value, "16");

    for (int32_t code : {kHostAdded, kServerChanged, kCommState, kStatusWord}) {
        EXPECT_EQ(0, app.Unregister(code, &updates));
    }
    app.Shutdown();
    EXPECT_TRUE(prompter.Prompts().empty());
}

// The real waits: a server that never answers is given up on after ten seconds.
TEST(RpcLinkRealTime, SilentServerIsGivenUpAfterTenSeconds) {
    testing::Watchdog watchdog(60);
    testing::UpsSimConfig config;
    config.rpc = true;
    config.udp = false;
    testing::UpsSimServer sim(config);
    ASSERT_EQ(sim.Start(), "");
    Recorder owner;
    auto link =
        std::make_unique<FinalLink<RpcLink>>(&owner, "LOCALHOST", std::make_shared<RpcBinding>());
    ASSERT_EQ(link->Register(kCommState, &owner), 0);
    ASSERT_EQ(link->Open(), 0);
    ASSERT_EQ(sim.Control("fault silence"), "ok");
    std::string value;
    auto start = Clock::now();
    EXPECT_EQ(link->Get(kStatusWord, value), status::kReadFailed);
    int64_t took = MillisecondsSince(start);
    EXPECT_GE(took, 9900);
    EXPECT_LT(took, 14000);
    EXPECT_EQ(owner.CountOf(kCommState, "381"), 1);
    (void)link->Unregister(kCommState, &owner);
}

}  // namespace
}  // namespace kestrel
