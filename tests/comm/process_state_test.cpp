// Each test looks at state that a process holds once; ctest runs every test in its own process.
#include <gtest/gtest.h>

#include "comm/message.h"
#include "comm/ups_model.h"
#include "foundation/config_manager.h"
#include "tests/support/test_root.h"

namespace kestrel {
namespace {

TEST(ProcessStateTest, FirstMessageAndItemHaveIdZero) {
    Message first(0);
    Message second(8);
    MessageItem item(0, 210, "8");
    MessageItem next(1, 220, "388");
    EXPECT_EQ(first.Id(), 0);
    EXPECT_EQ(second.Id(), 1);
    EXPECT_EQ(item.Id(), 0);
    EXPECT_EQ(next.Id(), 1);
}

TEST(ProcessStateTest, SignallingTypeIsReadOnce) {
    UpsModel model("2QD");
    std::string buffer;
    EXPECT_FALSE(model.IsSimpleSignalling());  // nothing to read yet: not fixed

    const std::string path = testing::TestRoot() + "/server/KESTREL.INI";
    testing::WriteFile(path, "[Ups]\nSignallingType=simple\n");
    ConfigManager config(path);
    EXPECT_TRUE(model.IsSimpleSignalling());
    EXPECT_EQ(0, model.Capability(78, buffer));
    EXPECT_EQ(buffer, "Linnet");
    EXPECT_EQ(0, model.Capability(500, buffer));
    EXPECT_EQ(buffer, "No");
    buffer = "kept";
    EXPECT_EQ(0, model.Capability(5007, buffer));
    EXPECT_EQ(buffer, "kept");

    ASSERT_EQ(config.SetById(1, "Smart"), 0);
    std::string type;
    EXPECT_EQ(0, config.GetById(1, type));
    ASSERT_EQ(type, "Smart");
    UpsModel later("2QD");
    EXPECT_TRUE(later.IsSimpleSignalling());  // until the next start
    EXPECT_EQ(0, later.Capability(500, buffer));
    EXPECT_EQ(buffer, "No");
}

}  // namespace
}  // namespace kestrel
