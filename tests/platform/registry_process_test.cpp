/*
 * Checks that registry writes from several threads in two processes all reach one shared key. The
 * test forks, both processes write their own set of names at the same time, and the child reports
 * success through its exit status. Once the child has ended, the parent opens the key again and
 * checks the number of values and the size of each.
 */
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <string>
#include <thread>

#include "platform/config/registry.h"
#include "tests/support/test_root.h"

namespace kestrel::platform {
namespace {

// The terminating null becomes part of the string's size, so Write stores it with the text.
std::string Sz(const std::string& text) {
    return text + '\0';
}

int32_t Write(RegHandle key, const char* name, const std::string& data) {
    return RegSetValue(key, name, kRegSz, data.data(), static_cast<uint32_t>(data.size()));
}

// Writes `count` values named prefix0.. into one shared key; false on any failure.
bool WriteValues(const std::string& prefix, int count) {
    RegHandle key = 0;
    if (RegCreateKey(kHkeyLocalMachine, "SOFTWARE\\Shared", &key) != kErrorSuccess) {
        return false;
    }
    bool ok = true;
    for (int i = 0; i < count; ++i) {
        std::string name = prefix + std::to_string(i);
        // The write stands before `&& ok`, so the remaining values are still attempted after a
        // failure. Lengths differ by index, which lets the reader spot a value stored under the
        // wrong name.
        ok = Write(key, name.c_str(), Sz(std::string(100 + i, 'x'))) == kErrorSuccess && ok;
    }
    // The close comes first for the same reason: the key is closed even when a write has failed.
    return RegCloseKey(key) == kErrorSuccess && ok;
}

// Two processes with two writing threads each: every value arrives and the file stays whole.
TEST(RegistryProcessTest, ConcurrentWritersLoseNothing) {
    constexpr int kEach = 40;
    auto pair = [](const std::string& who) {
        std::atomic<bool> ok{true};
        std::thread second([&] { ok = WriteValues(who + "b", kEach) && ok; });
        ok = WriteValues(who + "a", kEach) && ok;
        second.join();
        return ok.load();
    };
    // Forked before either process starts its second writer, because a child receives only the
    // thread that called fork.
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // Leaves without running the exit handlers and stream flushes that belong to the parent's
        // test run.
        _exit(pair("child") ? 0 : 1);
    }
    bool ok = pair("parent");
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(ok);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);

    RegHandle key = 0;
    ASSERT_EQ(RegOpenKey(kHkeyLocalMachine, "SOFTWARE\\Shared", RegAccess::kRead, &key), 0);
    uint32_t values = 0;
    ASSERT_EQ(RegQueryInfoKey(key, nullptr, nullptr, &values, nullptr, nullptr), 0);
    // Two processes with two threads of 40 names each make 160 distinct values; a smaller number
    // means one writer overwrote another's work.
    EXPECT_EQ(values, 4u * kEach);
    for (const char* prefix : {"childa", "childb", "parenta", "parentb"}) {
        for (int i = 0; i < kEach; ++i) {
            std::string name = prefix + std::to_string(i);
            uint32_t size = 0;
            ASSERT_EQ(RegQueryValue(key, name.c_str(), nullptr, nullptr, &size), 0) << name;
            // Value i holds 100 + i characters and the null, so the last one, i = 39, has 140
            // bytes.
            EXPECT_EQ(size, 101u + i) << name;
        }
    }
    EXPECT_EQ(0, RegCloseKey(key));
}

}  // namespace
}  // namespace kestrel::platform
