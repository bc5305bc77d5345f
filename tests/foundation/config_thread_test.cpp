// The configuration cache read from link and finder threads while the interface thread writes.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "foundation/config_manager.h"
#include "foundation/status.h"
#include "tests/support/test_root.h"

namespace kestrel {
namespace {

using testing::TestRoot;
using testing::WriteFile;

std::string IniPath() {
    return TestRoot() + "/server/KESTREL.INI";
}

TEST(ConfigManagerTest, ReadersWhileTheInterfaceThreadWrites) {
    WriteFile(IniPath(), "[Ups]\nUpsServerResponseTimeout = 60\n");
    ConfigManager config(IniPath());
    std::atomic<bool> done{false};
    std::atomic<int> bad{0};
    std::thread reader([&] {
        std::string value;
        while (!done.load()) {
            Status result = config.GetById(215, value);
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

// Another thread that finds the process-wide store finds it whole: loaded, its status set.
TEST(ConfigManagerTest, PublishedOnlyOnceLoaded) {
    WriteFile(IniPath(), "[Ups]\nUpsServerResponseTimeout = 61\n");
    std::atomic<int> round{0};
    std::atomic<int> looked{0};
    std::atomic<bool> done{false};
    std::atomic<int> bad{0};
    std::thread watcher([&] {
        while (!done.load()) {
            int now = round.load();
            ConfigManager* config = now == looked.load() ? nullptr : ConfigManager::Instance();
            if (config == nullptr) {
                continue;
            }
            // Looked at as soon as it is there: nothing else orders this after the constructor.
            bool missing = now % 2 == 0;
            std::string value;
            if (config->StatusWord() != (missing ? status::kConfigMissing : 0) ||
                config->GetCached("Ups", "UpsServerResponseTimeout", value) !=
                    (missing ? status::kDefaultUsed : status::kOk) ||
                value != (missing ? "60" : "61")) {
                ++bad;
            }
            looked = now;
        }
    });
    for (int i = 1; i <= 200; ++i) {
        round = i;
        ConfigManager config(i % 2 == 0 ? TestRoot() + "/none/KESTREL.INI" : IniPath());
        // Not gone before the watcher has looked at it.
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (looked.load() != i && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::yield();
        }
        ASSERT_EQ(looked.load(), i);
    }
    done = true;
    watcher.join();
    EXPECT_EQ(bad.load(), 0);
}

// A store whose cache update takes its time: a second Set in that time must not leave the
// cache holding another value than the file.
class SlowCache : public ConfigManager {
  public:
    using ConfigManager::ConfigManager;
    Status SetCached(const char* section, const char* key, const char* value,
                     const char* defaultValue) override {
        if (value != nullptr && std::string(value) == "slow") {
            updating = true;
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        return ConfigManager::SetCached(section, key, value, defaultValue);
    }
    std::atomic<bool> updating{false};
};

TEST(ConfigManagerTest, SetWritesTheFileAndTheCacheInOneStep) {
    WriteFile(IniPath(), "[Ups]\nUpsServerResponseTimeout = 60\n");
    SlowCache config(IniPath());
    std::thread first([&] { EXPECT_EQ(config.Set("Ups", "UpsServerResponseTimeout", "slow"), 0); });
    while (!config.updating.load()) {
        std::this_thread::yield();
    }
    EXPECT_EQ(config.Set("Ups", "UpsServerResponseTimeout", "fast"), 0);
    first.join();
    std::string cached;
    std::string inFile;
    EXPECT_EQ(config.Get("Ups", "UpsServerResponseTimeout", cached), 0);
    EXPECT_EQ(IniFile(IniPath()).ReadKey("Ups", "UpsServerResponseTimeout", inFile), 0);
    EXPECT_EQ(cached, inFile);
}

}  // namespace
}  // namespace kestrel
