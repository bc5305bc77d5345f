#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "foundation/event.h"
#include "foundation/status.h"
#include "tests/comm/socket_endpoint_fixture.h"
#include "tests/support/eventually.h"
#include "tests/support/thread_switches.h"

namespace kestrel {
namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;
using testing::LoopbackEndpoint;

// Real one-second slices: a quiet socket waits about 4 s, a cancel ends the wait after the
// slice in which it was set.
TEST(SocketEndpointSlowTest, WaitReadableTimings) {
    LoopbackEndpoint endpoint;
    ASSERT_EQ(endpoint.Create(), 0);
    ASSERT_EQ(endpoint.BindOwnAddress(), 0);

    auto start = Clock::now();
    EXPECT_EQ(endpoint.WaitReadable(), status::kReceiveFailed);
    auto waited = Clock::now() - start;
    EXPECT_GE(waited, milliseconds(3900));
    EXPECT_LT(waited, milliseconds(8000));

    Event cancel;
    endpoint.SetCancelEvent(&cancel);
    EXPECT_EQ(0, cancel.Set());
    start = Clock::now();
    EXPECT_EQ(endpoint.WaitReadable(), status::kReceiveFailed);
    waited = Clock::now() - start;
    EXPECT_GE(waited, milliseconds(900));
    EXPECT_LT(waited, milliseconds(2500));

    EXPECT_EQ(0, cancel.Reset());
    std::thread stopper([&] {
        std::this_thread::sleep_for(milliseconds(1500));
        EXPECT_EQ(0, cancel.Set());
    });
    start = Clock::now();
    EXPECT_EQ(endpoint.WaitReadable(), status::kReceiveFailed);
    waited = Clock::now() - start;
    stopper.join();
    EXPECT_GE(waited, milliseconds(1400));
    EXPECT_LT(waited, milliseconds(3500));
}

// A wait sleeps until the socket is readable, its end or the cancel event: a quiet one does not
// wake each second, and a cancel set while it sleeps ends it at once.
TEST(SocketEndpointSlowTest, AWaitSleepsUntilDataItsEndOrTheCancel) {
    LoopbackEndpoint endpoint;
    ASSERT_EQ(endpoint.Create(), 0);
    ASSERT_EQ(endpoint.BindOwnAddress(), 0);
    Event cancel;
    endpoint.SetCancelEvent(&cancel);
    ASSERT_GE(testing::VoluntarySwitches(), 0);

    int64_t before = testing::VoluntarySwitches();
    EXPECT_EQ(endpoint.WaitReadable(), status::kReceiveFailed);
    // Once for its end; another thread of the test program may cost one more.
    EXPECT_LE(testing::VoluntarySwitches() - before, 2);

    const long waiter = gettid();
    Clock::time_point setAt;
    std::thread stopper([&] {
        EXPECT_TRUE(testing::Eventually([&] { return testing::ThreadWaitsInPoll(waiter); }));
        setAt = Clock::now();
        EXPECT_EQ(0, cancel.Set());
    });
    EXPECT_EQ(endpoint.WaitReadable(), status::kReceiveFailed);
    auto returnedAt = Clock::now();
    stopper.join();
    // Not the end of a one-second slice.
    EXPECT_LT(returnedAt - setAt, milliseconds(700));
}

}  // namespace
}  // namespace kestrel
