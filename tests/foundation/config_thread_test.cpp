// The configuration cache read from link and finder threads while the interface thread writes.

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "foundation/config_manager.h"
#include "foundation/status.h"
#include "tests/support/test_root.h"

namespace kestrel {
namespace {

using testing::TestRoot;
using testing::WriteFile;

std::string IniPath() { return TestRoot() + "/server/KESTREL.INI"; }

TEST(ConfigManagerTest, ReadersWhileTheInterfaceThreadWrites) {
    WriteFile(IniPath(), "[Ups]\nUpsServerResponseTimeout = 60\n");
    ConfigManager config(IniPath());
    std::atomic<bool> done{false};
    std::atomic<int> bad{0};
    std::thread reader([&] {
        std::string value;
        while (!done.load()) {
            int32_t result = config.GetById(215, value);
            if (result != status::kOk || (value != "60" && value != "61")) {
                ++bad;
            }
        }
    });
    for (int i = 0; i < 50; ++i) {
        EXPECT_EQ(0, config.SetById(215, i % 2 == 0 ? "61" : "60"));
    }
    done = true;
    reader.join();
    EXPECT_EQ(bad.load(), 0);
}

}  // namespace
}  // namespace kestrel
