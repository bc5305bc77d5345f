// Discovery passes in real time: a pass with no answer lasts four 4-second waits.

#include <gtest/gtest.h>

#include <chrono>

#include "comm/host_list_manager_base.h"
#include "comm/tcp_finder.h"
#include "tests/comm/discovery_fixture.h"
#include "tests/support/upssim_harness.h"

namespace kestrel {
namespace {

using Clock = std::chrono::steady_clock;
using testing::UpdateRecorder;

// The constructor registers the recorder for the three finder codes. The destructor does the
// cleaning up in its body, while both members still exist, because the recorder is declared last
// and so is destroyed before the finder.
struct ObservedFinder {
    ObservedFinder() {
        for (int32_t code : {kFinderHostFound, kFinderHostChanged, kFinderHostLost}) {
            EXPECT_EQ(0, finder.Register(code, &recorder));
        }
    }
    ~ObservedFinder() {
        // Stopping comes first, so that the finder is no longer running when its observer is taken
        // away.
        EXPECT_EQ(0, finder.Stop());
        for (int32_t code : {kFinderHostFound, kFinderHostChanged, kFinderHostLost}) {
            EXPECT_EQ(0, finder.Unregister(code, &recorder));
        }
    }
    TcpFinder finder;
    UpdateRecorder recorder;
};

TEST(TcpFinderSlowTest, FindsTheSimulatedServerAndListsItOnce) {
    testing::UpsSimServer server;
    ASSERT_EQ(server.Start(), "");
    // The configuration is declared before the finder, so it is destroyed after it and outlives
    // the finder's thread.
    auto config = testing::DiscoveryConfig(server.udp_port());

    ObservedFinder observed;
    observed.finder.CreateSocket();
    ASSERT_EQ(observed.finder.Start(), 0);
    ASSERT_TRUE(observed.recorder.WaitFor(kFinderHostFound, 1, 5000));
    auto seen = observed.recorder.Seen();
    ASSERT_NE(seen[0].host, nullptr);
    const HostInfo& host = *seen[0].host;
    EXPECT_STREQ(host.GetName(), "LOCALHOST");
    EXPECT_STREQ(host.GetTransport(), "TCP");
    EXPECT_STREQ(host.GetAddress(), "127.0.0.1");
    EXPECT_STREQ(host.GetMachine(), "SIMSERVER1");
    EXPECT_STREQ(host.GetStatus(), "On Line");

    // The second pass finds the same server with the same texts: nothing to tell.
    auto requests = [&] { return server.Requests().size(); };
    // The deadline only bounds the loop. If it runs out, the assertion below reports the missing
    // second request.
    auto end = Clock::now() + std::chrono::seconds(15);
    while (requests() < 2 && Clock::now() < end) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    ASSERT_GE(requests(), 2u);
    // No event is expected from the second answer, so there is nothing to wait for. Half a second
    // gives a wrong one time to appear.
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    EXPECT_EQ(observed.recorder.Count(kFinderHostFound), 1u);
    EXPECT_EQ(observed.recorder.Count(kFinderHostChanged), 0u);
    EXPECT_EQ(observed.recorder.Count(kFinderHostLost), 0u);
    EXPECT_EQ(observed.finder.HostCount(), 1);
}

TEST(TcpFinderSlowTest, SilentPassWaitsFourTimesThenAgesTheHost) {
    std::string answer = testing::IdentificationText("ups-room-2", "Osprey 1400", "SIMSERVER1");
    // Queries are numbered from 1, so the first is answered and each later one meets silence.
    testing::DiscoveryResponder responder([&](int query) {
        return query == 1 ? std::vector<std::string>{answer} : std::vector<std::string>{};
    });
    // Six seconds outlive the end of the answered pass (about 4 s after the answer), not the
    // silent one.
    auto config = testing::DiscoveryConfig(responder.port(), "[Ups]\nUpsServerResponseTimeout=6\n");
    ObservedFinder observed;
    observed.finder.CreateSocket();
    ASSERT_EQ(observed.finder.Start(), 0);
    ASSERT_TRUE(observed.recorder.WaitFor(kFinderHostFound, 1, 5000));
    ASSERT_TRUE(responder.WaitForQueries(2, 15000));
    auto second = responder.QueryTimes()[1];
    ASSERT_TRUE(observed.recorder.WaitFor(kFinderHostLost, 1, 30000));
    auto waited = Clock::now() - second;
    // Four waits of 4 seconds make 16, counted from the second query. The limits of 14 and 25
    // leave room for timer error and a loaded machine.
    EXPECT_GT(waited, std::chrono::seconds(14));
    EXPECT_LT(waited, std::chrono::seconds(25));
    EXPECT_EQ(observed.finder.HostCount(), 0);
    auto seen = observed.recorder.Seen();
    // The loss is the latest event, and it carries the host's name in upper case although the
    // answer spelled it "ups-room-2".
    EXPECT_EQ(seen.back().value, "UPS-ROOM-2");
}

}  // namespace
}  // namespace kestrel
