/*
 * Exercises the scripted channel on its own: a feed read with too small a buffer, a status code as
 * a read result, an empty script, and a read fed from a second thread.
 */
#include "tests/comm/scripted_endpoint.h"

#include <gtest/gtest.h>

#include <thread>

#include "foundation/status.h"

namespace kestrel {
namespace {

using testing::ScriptedEndpoint;

// The fake must behave like a stream, or the link's framing tests prove nothing.
TEST(ScriptedEndpointTest, HandsOutFedBytesLikeAStream) {
    ScriptedEndpoint endpoint;
    EXPECT_EQ(endpoint.State(), Endpoint::kClosed);
    EXPECT_EQ(endpoint.Open(), 0);
    EXPECT_EQ(endpoint.State(), Endpoint::kOpen);
    EXPECT_EQ(endpoint.Write("0012|1|2|0|"), 0);
    EXPECT_EQ(endpoint.Writes(), std::vector<std::string>{"0012|1|2|0|"});

    endpoint.Feed("abcdef");
    endpoint.FeedStatus(status::kPeerClosed);
    char buffer[8] = {};
    uint16_t length = 4;
    EXPECT_EQ(endpoint.Read(buffer, length, 0), 0);
    EXPECT_EQ(std::string(buffer, length), "abcd");
    // Read overwrites length with the byte count, so the capacity is set again before the next
    // call; that call gets the two bytes left over and stops short of the status queued behind
    // them.
    length = 8;
    EXPECT_EQ(endpoint.Read(buffer, length, 0), 0);
    EXPECT_EQ(std::string(buffer, length), "ef");
    EXPECT_EQ(endpoint.Read(buffer, length, 0), status::kPeerClosed);
    EXPECT_EQ(length, 0);
    length = 8;
    EXPECT_EQ(endpoint.Read(buffer, length, 0), 0);
    EXPECT_EQ(length, 0);
    EXPECT_TRUE(endpoint.Drained());
}

TEST(ScriptedEndpointTest, AWaitingReadTakesWhatIsFedLater) {
    ScriptedEndpoint endpoint;
    (void)endpoint.Open();  // a scripted endpoint opens unless told otherwise
    // Either thread may get there first: the wait tests the script before sleeping, so 10000 is
    // only an upper limit.
    std::thread feeder([&] { endpoint.Feed("late"); });
    char buffer[8];
    uint16_t length = 8;
    EXPECT_EQ(endpoint.Read(buffer, length, 10000), 0);
    feeder.join();
    EXPECT_EQ(std::string(buffer, length), "late");
}

}  // namespace
}  // namespace kestrel
