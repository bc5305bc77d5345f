// Two simulated computers on one machine, each an upssim process with its own computer name:
// found over mailslots next to the UDP finder's host, listed as the host-list manager merges
// them, and reached over their named pipes.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "comm/attribute_codes.h"
#include "comm/host_list_manager.h"
#include "comm/link_factory.h"
#include "comm/named_pipe_link.h"
#include "foundation/system_query.h"
#include "tests/comm/discovery_fixture.h"
#include "tests/comm/server_link_fixture.h"
#include "tests/support/mailslot_port.h"
#include "tests/support/upssim_harness.h"
#include "tests/support/watchdog.h"

namespace kestrel {
namespace {

using Clock = std::chrono::steady_clock;
using testing::MillisecondsSince;
using testing::Recorder;
using testing::ScopedPlatformKey;

// Runs a host-list manager against two simulators, then opens a link to each pipe host it lists.
// Discovery comes first: the test polls the merged count, builds the list once and checks it
// through two helpers, which skip elements that are not hosts or lack a name or transport. Host
// entries from that list are then handed to the link factory, and each link registers an observer,
// opens, reads the state and receives a push. Last, the requests recorded by each simulator are
// searched for the alert registration.
std::vector<std::string> Names(const HostList& list) {
    std::vector<std::string> names;
    for (ObjectListNode* node = list.Head(); node != nullptr; node = node->Next()) {
        const auto* host = dynamic_cast<const HostInfo*>(node->Element());
        if (host == nullptr || host->GetName() == nullptr || host->GetTransport() == nullptr) {
            continue;
        }
        names.push_back(std::string(host->GetName()) + "/" + host->GetTransport());
    }
    return names;
}

// Both name and transport must match exactly, since one computer can be listed once per transport.
// The result points into the list, so it is valid only while the list lives; null means no match.
const HostInfo* Find(const HostList& list, const char* name, const char* transport) {
    for (ObjectListNode* node = list.Head(); node != nullptr; node = node->Next()) {
        const auto* host = dynamic_cast<const HostInfo*>(node->Element());
        if (host == nullptr || host->GetName() == nullptr || host->GetTransport() == nullptr) {
            continue;
        }
        if (std::string(host->GetName()) == name &&
            std::string(host->GetTransport()) == transport) {
            return host;
        }
    }
    return nullptr;
}

// One name serves as simulator, computer and UDP host name, so the same computer appears as
// SIMSERVER1/TCP and SIMSERVER1/NMP.
testing::UpsSimConfig Computer(const char* name, bool udp) {
    testing::UpsSimConfig config;
    config.child = true;
    config.name = name;
    config.computerName = name;
    config.hostName = name;  // what the UDP finder lists
    config.pipes = true;
    config.udp = udp;
    return config;
}

TEST(NamedPipeEndToEndTest, TwoSimulatedComputersAreFoundMergedAndReachedOverPipes) {
    testing::Watchdog watchdog(90);
    testing::UsePrivateMailslotPort();
    // The client's name differs from both servers', so their pipes count as remote although
    // everything runs on one machine; the kLinkIsLocal check below relies on it.
    ScopedPlatformKey computer("COMPUTERNAME", "CLIENTPC");
    // These two settings give the three entries awaited below: SIMSERVER1 over UDP and pipes,
    // SIMSERVER2 over pipes only.
    testing::UpsSimServer first(Computer("SIMSERVER1", true));
    testing::UpsSimServer second(Computer("SIMSERVER2", false));
    ASSERT_EQ(first.Start(), "");
    ASSERT_EQ(second.Start(), "");
    // Set before the manager starts, so the discovered entry can already show "On Battery" and the
    // link later reads "1".
    ASSERT_EQ(second.Control("set 210 1"), "ok");  // on battery
    auto config =
        testing::DiscoveryConfig(first.udp_port(), "[Communication]\nRpc=No\nIpxSpx=No\n");

    HostListManager::Environment usable;
    usable.networkUsable = [] { return 1; };
    usable.startWinsock = [] { return Status::kOk; };
    usable.protocolMask = [] { return kProtocolTcp | kProtocolUdp; };
    HostListManager manager(nullptr, DefaultFinderFactory(), usable);
    ASSERT_EQ(manager.Start(), 0);
    ASSERT_NE(manager.Finder(HostListManager::kNamedPipe), nullptr);
    auto start = Clock::now();
    // Running out of time does not fail here; the size check on the names does.
    while (manager.MergedCount() < 3 && MillisecondsSince(start) < 15000) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    // Keeps the host entries found below alive until the test ends.
    std::shared_ptr<const HostList> list = manager.BuildHostList();
    ASSERT_NE(list, nullptr);
    // The UDP host first; named-pipe hosts are all listed, one of the same name included.
    std::vector<std::string> names = Names(*list);
    ASSERT_EQ(names.size(), 3u);
    // Only the first place is fixed; the two pipe hosts may follow in either order.
    EXPECT_EQ(names[0], "SIMSERVER1/TCP");
    EXPECT_NE(std::find(names.begin(), names.end(), "SIMSERVER1/NMP"), names.end());
    EXPECT_NE(std::find(names.begin(), names.end(), "SIMSERVER2/NMP"), names.end());
    const HostInfo* piped = Find(*list, "SIMSERVER2", "NMP");
    ASSERT_NE(piped, nullptr);
    EXPECT_STREQ(piped->GetAddress(), R"(\\SIMSERVER2)");
    EXPECT_STREQ(piped->GetMachine(), "SIMSERVER2");
    EXPECT_STREQ(piped->GetStatus(), "On Battery");

    // Each computer is reached over its own pipes.
    for (testing::UpsSimServer* server : {&first, &second}) {
        const HostInfo* host = Find(*list, server == &first ? "SIMSERVER1" : "SIMSERVER2", "NMP");
        ASSERT_NE(host, nullptr);
        Recorder owner;
        // Declared after the observer it points to, so a failed assertion that leaves the loop
        // early still destroys the link first.
        std::shared_ptr<ServerLink> link;
        ASSERT_EQ(LinkFactory::Default().CreateLink(host, &owner, link), 0);
        ASSERT_NE(dynamic_cast<NamedPipeLink*>(link.get()), nullptr);
        ASSERT_EQ(link->Register(kStatusWord, &owner), 0);
        ASSERT_EQ(link->Open(), 0);
        EXPECT_EQ(link->LinkState(), kLinkCommunicating);
        std::string word;
        EXPECT_EQ(link->Get(kStatusWord, word), 0);
        // The first server was never changed and reads "0"; the second was set to "1" above.
        EXPECT_EQ(word, server == &first ? "0" : "1");
        // Another computer's pipes, whatever name the server gives itself.
        EXPECT_EQ(link->Get(kLinkIsLocal, word), 0);
        EXPECT_EQ(word, "0");
        // Only the first two characters of the answer are compared. The value 16 differs from the
        // 0 and 1 read before, so an earlier delivery cannot be counted as this one.
        ASSERT_EQ(server->Control("push 210 16").substr(0, 2), "ok");
        auto pushed = Clock::now();
        while (owner.CountOf(kStatusWord, "16") == 0 && MillisecondsSince(pushed) < 8000) {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        EXPECT_EQ(owner.CountOf(kStatusWord, "16"), 1);
        (void)link->Unregister(kStatusWord, &owner);
        link.reset();
    }
    // The servers saw each link register for alerts on its command pipe.
    for (testing::UpsSimServer* server : {&first, &second}) {
        std::vector<std::string> requests = server->Requests();
        bool registered = false;
        for (const std::string& request : requests) {
            // The registration may stand anywhere among the requests, so one match is kept. The
            // closing bar makes the field's value match to its end.
            registered = registered || request.find("2007~GetSetAlert|") != std::string::npos;
        }
        EXPECT_TRUE(registered);
    }
}

}  // namespace
}  // namespace kestrel
