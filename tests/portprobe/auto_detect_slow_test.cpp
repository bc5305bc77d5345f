// The probe at its real timings, through libportprobe.so: a UPS that keeps quiet in the first
// line mode costs one full time-out before the second finds it.

#include <gtest/gtest.h>

#include <chrono>

#include "foundation/status.h"
#include "portprobe/auto_detect.h"
#include "tests/portprobe/serial_ups_process.h"

namespace kestrel {
namespace {

TEST(AutoDetectSlowTest, AnswerOnlyInSecondLineModeIsPnPAfterOneTimeOut) {
    testing::SerialUpsProcess ups(
        {"--session", "1", "--kind", "none", "--session", "2", "--kind", "smart"});
    ASSERT_FALSE(ups.Path().empty());
    char model[33] = "";
    char lineMode[7] = "";
    char signalling[7] = "";
    auto start = std::chrono::steady_clock::now();
    int32_t result = AutoDetect(ups.Path().c_str(), model, lineMode, signalling);
    double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    EXPECT_EQ(result, status::kOk);
    EXPECT_STREQ(model, "Linnet 700");
    EXPECT_STREQ(lineMode, "PnP");
    EXPECT_STREQ(signalling, "Smart");
    // The silent "Y" alone sleeps 100 idle steps of 40 ms.
    EXPECT_GE(seconds, 4.0);
    EXPECT_LT(seconds, 60.0);
    EXPECT_EQ(ups.Received(1), "Y") << ups.Log();
    EXPECT_EQ(ups.Received(2), std::string("YV\x01", 3)) << ups.Log();
}

}  // namespace
}  // namespace kestrel
