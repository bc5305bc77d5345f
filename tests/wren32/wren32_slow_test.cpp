// libwren32.so when the server does not answer: InitClient's four attempts a second apart, the
// client left running unattached, and a later attach through NrvSet of 7037.

#include <gtest/gtest.h>

#include <chrono>

#include "foundation/status.h"
#include "tests/wren32/wren32_client_fixture.h"

namespace kestrel {
namespace {

using testing::RecordingObserver;
using testing::Wren32ServerTest;

// The server takes up a fault switch within a moment; waits until its command port answers
// connections as `listening` says.
bool CommandPortIs(bool listening, uint16_t port) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (std::chrono::steady_clock::now() < deadline) {
        testing::WireConnection probe;
        if (probe.Connect(port) == listening) {
            return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
}

TEST_F(Wren32ServerTest, UnansweredInitClientGives87ThenRequestsGive46UntilAttached) {
    ASSERT_EQ(server_.Control("fault refuse"), "ok");
    ASSERT_TRUE(CommandPortIs(false, server_.command_port()));
    auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(InitClient(kHost), status::kRpcOpenRefused);
    auto elapsed = std::chrono::steady_clock::now() - start;
    // Three one-second pauses between the four attempts.
    EXPECT_GE(elapsed, std::chrono::milliseconds(2900));
    EXPECT_LT(elapsed, std::chrono::seconds(60));

    // The client exists but has no link.
    char value[WREN32_VALUE_MAX] = "untouched";
    EXPECT_EQ(NrvGet(210, value), status::kNotConnected);
    EXPECT_STREQ(value, "untouched");
    Message read(message_type::kGroupRead);
    EXPECT_EQ(0, read.AddItem(new MessageItem(message_type::kGet, 210, "0")));
    EXPECT_EQ(NrvGetGroup(&read), status::kNotConnected);
    RecordingObserver observer;
    EXPECT_EQ(NrvRegisterEventCallBack(210, &observer), status::kOk);

    ASSERT_EQ(server_.Control("fault refuse off"), "ok");
    ASSERT_TRUE(CommandPortIs(true, server_.command_port()));
    EXPECT_EQ(NrvSet(7037, kHost), status::kOk);
    EXPECT_EQ(NrvGet(210, value), status::kOk);
    EXPECT_STREQ(value, "0");
    // The observer registered before the attach follows the new link.
    auto any = [](const std::string&) { return true; };
    EXPECT_TRUE(observer.WaitFor(210, any, std::chrono::seconds(30)).has_value());
    EXPECT_EQ(NrvUnRegisterEventCallBack(210, &observer), status::kOk);
}

}  // namespace
}  // namespace kestrel
