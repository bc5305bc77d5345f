#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "foundation/event.h"
#include "foundation/status.h"
#include "tests/comm/socket_endpoint_fixture.h"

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

}  // namespace
}  // namespace kestrel
