// IPX discovery and the SPX link against the simulated server over the emulation, and the host
// list keeping one entry, over TCP, for a server that answers on both transports.

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>

#include "comm/attribute_codes.h"
#include "comm/finder_factory.h"
#include "comm/host_list_manager.h"
#include "comm/ipx_finder.h"
#include "comm/spx_link.h"
#include "comm/tcp_finder.h"
#include "foundation/system_query.h"
#include "sim/upssim/ups_sim.h"
#include "tests/comm/discovery_fixture.h"
#include "tests/comm/server_link_fixture.h"
#include "tests/comm/spx_fixture.h"
#include "tests/support/upssim_harness.h"

namespace kestrel {
namespace {

using testing::IpxWorld;
using testing::kLoopbackIpxText;
using testing::UpsSimServer;
using testing::Watchdog;

// A server with the SPX front as well as the TCP one, on free ports.
testing::UpsSimConfig BothFronts() {
    testing::UpsSimConfig config;
    config.spx = true;
    return config;
}

TEST(SpxUpsSimTest, FoundByIpxBroadcastThenPolledAndPushedToOverSpx) {
    Watchdog watchdog(60);
    // The emulation has to be on before the server opens its IPX and SPX sockets.
    IpxWorld world;
    UpsSimServer server(BothFronts());
    ASSERT_EQ(server.Start(), "");
    // Written after Start, because the server runs on free ports whose numbers are read from it
    // once it is up.
    auto config = testing::UseSpxPorts(server.spx_command_port(), server.spx_alert_port(),
                                       server.ipx_port(), "[Ups]\nUpsServerResponseTimeout=60\n");

    std::string name;
    std::string address;
    {
        IpxFinder finder;
        testing::UpdateRecorder found;
        // Registered before Start: the first query leaves at once, and an answer could arrive
        // before a later registration.
        ASSERT_EQ(finder.Register(kFinderHostFound, &found), 0);
        finder.CreateSocket();
        ASSERT_EQ(finder.Start(), 0);
        // The first query goes out at once.
        ASSERT_TRUE(found.WaitFor(kFinderHostFound, 1, 5000));
        std::shared_ptr<HostList> hosts = finder.Hosts();
        ASSERT_EQ(hosts->Count(), 1);
        // The entry is listed under the name LOCALHOST, while SIMSERVER1 is kept apart as the
        // machine.
        HostInfo* host = hosts->FindByName("LOCALHOST");
        ASSERT_NE(host, nullptr);
        EXPECT_STREQ(host->GetTransport(), "SPX");
        // The sender's node and network: the server's 127.0.0.1 on network 1.
        EXPECT_STREQ(host->GetAddress(), kLoopbackIpxText);
        EXPECT_STREQ(host->GetMachine(), "SIMSERVER1");
        // Copied into strings of the outer scope, so that the link below does not depend on the
        // finder and its list, which end with this block.
        name = host->GetName();
        address = host->GetAddress();
        // found was declared after the finder and is destroyed before it, so it is unregistered
        // first; otherwise the finder could be left with a pointer to a dead recorder.
        EXPECT_EQ(finder.Unregister(kFinderHostFound, &found), 0);
    }

    testing::Recorder owner;
    FinalLink<SpxLink> link(&owner, name, address);
    ASSERT_EQ(link.Register(kStatusWord, &owner), 0);
    ASSERT_EQ(link.Open(), 0);
    EXPECT_EQ(link.LinkState(), kLinkCommunicating);
    std::string value;
    EXPECT_EQ(link.Get(6, value), 0);
    EXPECT_EQ(value, server.core()->Value(6));
    // Without this, two empty strings would pass the comparison above.
    EXPECT_FALSE(value.empty());
    EXPECT_EQ(link.Set(9, "123.4"), 0);
    // Read from the server's core and not through the link, which shows that the value really
    // crossed the connection.
    EXPECT_EQ(server.core()->Value(9), "123.4");

    // A push comes over the alert channel without a poll.
    ASSERT_EQ(server.Control("set 210 16"), "ok");
    EXPECT_TRUE(owner.WaitFor(kStatusWord, 1, 5000));
    EXPECT_EQ(owner.ValuesOf(kStatusWord).back(), "16");
    EXPECT_EQ(link.Unregister(kStatusWord, &owner), 0);
}

TEST(SpxUpsSimTest, AServerFoundOverTcpAndSpxIsListedOnceOverTcp) {
    Watchdog watchdog(60);
    IpxWorld world;
    UpsSimServer server(BothFronts());
    ASSERT_EQ(server.Start(), "");
    std::string path = testing::TestRoot() + "/both/KESTREL.INI";
    testing::WriteFile(path,
                       "[Ups]\nUpsServerResponseTimeout=60\n"
                       "[Communication]\nRpc=No\nTcpIp=Yes\nIpxSpx=Yes\n"
                       "[NetWork]\nNETTCPSOCKETADDRESSBINDERY=" +
                           std::to_string(server.udp_port()) + "\nNETSPXSOCKETADDRESSBINDERY=" +
                           std::to_string(server.ipx_port()) + "\n");
    ConfigManager config(path);

    // The two real finders, nothing else.
    FinderFactory factory;
    for (const char* transport : {TcpFinder::kTransport, IpxFinder::kTransport}) {
        // transport is captured by value, because a maker may run after the loop variable is gone.
        // Each maker creates its finder's socket before handing the finder over, so the manager
        // gets one that is ready to start.
        factory.Register(transport, [transport]() -> std::unique_ptr<UpsServerFinder> {
            if (std::string(transport) == TcpFinder::kTransport) {
                auto tcp = std::make_unique<TcpFinder>();
                tcp->CreateSocket();
                return tcp;
            }
            auto ipx = std::make_unique<IpxFinder>();
            ipx->CreateSocket();
            return ipx;
        });
    }
    testing::UpdateRecorder heard;
    HostListManager::Environment usable{[] { return 1; }, [] { return Status::kOk; },
                                        [] { return ProtocolMask(); }};
    HostListManager manager(nullptr, factory, usable);
    // Done before Start, so that the very first addition is counted.
    for (int32_t code : {kHostAdded, kHostRemoved, kHostChanged}) {
        ASSERT_EQ(manager.Register(code, &heard), 0);
    }
    ASSERT_EQ(manager.Start(), 0);
    ASSERT_NE(manager.Finder(HostListManager::kTcp), nullptr);
    ASSERT_NE(manager.Finder(HostListManager::kIpx), nullptr);

    // Both finders list the server, whichever came first.
    auto start = std::chrono::steady_clock::now();
    // Goes on while either finder is still empty, for about 8 s at most; running out of time shows
    // in the two checks behind the loop, not here.
    while ((manager.Finder(HostListManager::kTcp)->HostCount() == 0 ||
            manager.Finder(HostListManager::kIpx)->HostCount() == 0) &&
           testing::MillisecondsSince(start) < 8000) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    ASSERT_EQ(manager.Finder(HostListManager::kTcp)->HostCount(), 1);
    ASSERT_EQ(manager.Finder(HostListManager::kIpx)->HostCount(), 1);

    // The second finder's report joins the entry of the first instead of adding another, which
    // leaves one addition and one merged host. Changes are not counted here, as which finder
    // reports first is open.
    EXPECT_EQ(heard.Count(kHostAdded), 1u);
    EXPECT_EQ(manager.MergedCount(), 1);
    std::shared_ptr<const HostList> list = manager.BuildHostList();
    ASSERT_NE(list, nullptr);
    ASSERT_EQ(list->Count(), 1);
    HostInfo* entry = list->FindByName("LOCALHOST");
    ASSERT_NE(entry, nullptr);
    // TCP wins in whichever order the two answered, and the address is then the dotted one, not
    // the IPX text.
    EXPECT_STREQ(entry->GetTransport(), "TCP");
    EXPECT_STREQ(entry->GetAddress(), "127.0.0.1");
    for (int32_t code : {kHostAdded, kHostRemoved, kHostChanged}) {
        EXPECT_EQ(manager.Unregister(code, &heard), 0);
    }
}

}  // namespace
}  // namespace kestrel
