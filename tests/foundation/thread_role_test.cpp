// The debug check that the user-interface thread never starts a server exchange.

#include "foundation/thread_role.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <thread>

namespace kestrel {
namespace {

TEST(ThreadRoleDeathTest, AnExchangeOnTheUserInterfaceThreadEndsTheProcessWhenChecked) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The check is read once per process: each case runs in a child of its own.
    setenv("KESTREL_CHECK_THREAD_ROLES", "1", 1);
    EXPECT_DEATH(
        {
            MarkUserInterfaceThread(true);
            CheckOffUserInterfaceThread("A server exchange");
        },
        "A server exchange started on the user-interface thread");
    EXPECT_EXIT(
        {
            MarkUserInterfaceThread(true);
            std::thread([] { CheckOffUserInterfaceThread("A server exchange"); }).join();
            MarkUserInterfaceThread(false);
            CheckOffUserInterfaceThread("A server exchange");
            std::exit(0);
        },
        ::testing::ExitedWithCode(0), "");
    setenv("KESTREL_CHECK_THREAD_ROLES", "0", 1);
    EXPECT_EXIT(
        {
            MarkUserInterfaceThread(true);
            CheckOffUserInterfaceThread("A server exchange");  // unchecked: only marked
            std::exit(OnUserInterfaceThread() ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace kestrel
