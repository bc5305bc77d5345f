/*
 * Checks what a started thread looks like from inside and outside: its stack, name, exit code and
 * processor affinity. Thread bodies record what they see in captured locals, and the tests read
 * these after Join. Some tests hold the thread alive with an atomic flag while they examine it
 * from outside. The affinity tests change the calling thread's mask, which new threads inherit,
 * and put it back afterwards.
 */
#include "platform/kernel/native_thread.h"

#include <gtest/gtest.h>
#include <sched.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <string>

#include "platform/config/settings.h"

namespace kestrel::platform {
namespace {

// Linux keeps 15 characters of a thread name, so the 24 given here are cut to "NRV UPS Polling"
// instead of being refused. The exit code 1064 does not fit in 8 bits; cut to a byte as a process
// status is, it would come back as 40.
TEST(NativeThreadTest, RunsWithARoomyStackAnOsNameAndKeepsItsExitCode) {
    std::size_t stack = 0;
    char name[32] = {};
    NativeThread thread;
    ASSERT_TRUE(thread.Start(
        [&] {
            pthread_attr_t attr;
            // Fills `attr` with the running thread's real values, and may allocate memory that the
            // destroy call below releases.
            pthread_getattr_np(pthread_self(), &attr);
            pthread_attr_getstacksize(&attr, &stack);
            pthread_attr_destroy(&attr);
            pthread_getname_np(pthread_self(), name, sizeof name);
            return 1064;
        },
        "NRV UPS Polling and more"));
    ASSERT_TRUE(thread.Join());
    EXPECT_GE(stack, 256u * 1024);
    EXPECT_STREQ(name, "NRV UPS Polling");
    EXPECT_EQ(thread.ExitCode(), 1064);
}

// Whoever looks at the process's threads right after a start sees the thread under its name,
// even before it has run: here the started threads share the starter's one processor.
TEST(NativeThreadTest, AStartedThreadBearsItsNameBeforeItRuns) {
    cpu_set_t saved;
    ASSERT_EQ(pthread_getaffinity_np(pthread_self(), sizeof saved, &saved), 0);
    cpu_set_t one;
    CPU_ZERO(&one);
    // Takes the first processor this thread may use, which need not be CPU 0, since the process
    // may be confined to others.
    for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu) {
        if (CPU_ISSET(cpu, &saved)) {
            CPU_SET(cpu, &one);
            break;
        }
    }
    ASSERT_EQ(pthread_setaffinity_np(pthread_self(), sizeof one, &one), 0);
    int unnamed = 0;
    // Whether the name is late depends on scheduling, so one good round would prove little; the
    // rounds are repeated and failures counted.
    for (int round = 0; round < 50; ++round) {
        std::atomic<bool> looked{false};
        NativeThread thread;
        ASSERT_TRUE(thread.Start(
            [&looked] {
                // Returns at once if the flag is already true, so a thread that first runs after
                // the notify below does not hang.
                looked.wait(false);  // alive until the name was looked at
                return 0;
            },
            "NT Timer Loop"));
        char name[32] = {};
        if (pthread_getname_np(thread.Handle(), name, sizeof name) != 0 ||
            std::string(name) != "NT Timer Loop") {
            ++unnamed;
        }
        looked = true;
        looked.notify_one();
        ASSERT_TRUE(thread.Join());
    }
    // Restored before the result is checked, so the tests that follow do not inherit the single
    // processor.
    ASSERT_EQ(pthread_setaffinity_np(pthread_self(), sizeof saved, &saved), 0);
    EXPECT_EQ(unnamed, 0) << "threads seen without their name right after the start";
}

TEST(NativeThreadTest, ExitCodeIsUnknownWhileRunning) {
    std::atomic<bool> finish{false};
    NativeThread thread;
    ASSERT_TRUE(thread.Start(
        [&] {
            while (!finish) {
                usleep(1000);
            }
            return 0;
        },
        "t"));
    // A thread still running has no exit code at all, which keeps it apart from one that returned
    // 0, as this one does later.
    EXPECT_EQ(thread.ExitCode(), std::nullopt);
    finish = true;
    EXPECT_TRUE(thread.Join());
    EXPECT_EQ(thread.ExitCode(), 0);
}

// The affinity mask and the environment variable outlive a test, so the fixture saves the mask
// first and resets both afterwards, also when a test fails or is skipped.
class PinTest : public ::testing::Test {
  protected:
    void SetUp() override { ASSERT_EQ(sched_getaffinity(0, sizeof saved_, &saved_), 0); }
    void TearDown() override {
        sched_setaffinity(0, sizeof saved_, &saved_);
        setenv("KESTREL_PINTHREADS", "0", 1);
    }
    cpu_set_t saved_;
};

TEST_F(PinTest, ThreadsArePinnedToTheFirstCpuOnlyWhenTheSettingIsOn) {
    if (!CPU_ISSET(0, &saved_)) {
        GTEST_SKIP() << "CPU 0 is not available to this process";
    }
    // Off comes after on deliberately: with more than one CPU available, a setting read once and
    // remembered would leave the second thread pinned too.
    for (bool on : {true, false}) {
        setenv("KESTREL_PINTHREADS", on ? "1" : "0", 1);
        cpu_set_t seen;
        NativeThread thread;
        ASSERT_TRUE(thread.Start(
            [&] {
                // The id 0 means the calling thread, so this must run inside the new thread to see
                // its mask.
                sched_getaffinity(0, sizeof seen, &seen);
                return 0;
            },
            "pinned"));
        EXPECT_TRUE(thread.Join());
        if (on) {
            EXPECT_EQ(CPU_COUNT(&seen), 1);
            EXPECT_TRUE(CPU_ISSET(0, &seen));
        } else {
            EXPECT_EQ(CPU_COUNT(&seen), CPU_COUNT(&saved_));
        }
    }
}

TEST_F(PinTest, PinningFailsWhenTheFirstCpuIsOutsideTheProcessMask) {
    // With CPU 0 as the sole processor, removing it would leave an empty mask, which the kernel
    // rejects.
    if (CPU_COUNT(&saved_) < 2 || !CPU_ISSET(0, &saved_)) {
        GTEST_SKIP() << "needs CPU 0 and another CPU";
    }
    cpu_set_t withoutFirst = saved_;
    CPU_CLR(0, &withoutFirst);
    ASSERT_EQ(sched_setaffinity(0, sizeof withoutFirst, &withoutFirst), 0);
    // The kernel itself would let the thread widen its mask back to CPU 0, so the refusal has to
    // come from PinToFirstCpu comparing against the current mask.
    EXPECT_FALSE(PinToFirstCpu(pthread_self()));
    cpu_set_t now;
    sched_getaffinity(0, sizeof now, &now);
    EXPECT_TRUE(CPU_EQUAL(&now, &withoutFirst)) << "a failed pin keeps the affinity";
}

}  // namespace
}  // namespace kestrel::platform
