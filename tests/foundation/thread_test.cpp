/*
 * Runs small Thread bodies through ThreadRunner to check the life of a thread: start, sleep, wake,
 * stop, exit code and a second run. A stop request wakes a sleeping body, which leaves its loop
 * and signals its exit, and that signal is what the stopping side waits for. The runner deletes
 * the thread object, so tests create it with new and use it only while the runner lives. The last
 * test covers pinning a thread to the first CPU.
 */
#include "foundation/thread.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <stdexcept>
#include <thread>

#include "foundation/status.h"

namespace kestrel {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// The usual worker: a pass, then a sleep, until asked to stop.
class Worker : public Thread {
  public:
    // The counter belongs to the caller and must outlive the worker, whose destructor adds to it.
    explicit Worker(int32_t periodMs, std::atomic<int>* destroyed = nullptr)
        : periodMs_(periodMs), destroyed_(destroyed) {
        SetName("NRV UPS Polling");
    }
    ~Worker() override {
        if (destroyed_ != nullptr) {
            ++*destroyed_;
        }
    }
    void Run() override {
        while (!StopRequested()) {
            ++passes;
            lastSleep = Sleep(periodMs_);
        }
        SignalExited();
    }
    std::atomic<int> passes{0};
    std::atomic<int32_t> lastSleep{-1};

  private:
    int32_t periodMs_;
    std::atomic<int>* destroyed_;
};

class Thrower : public Thread {
  public:
    // The exception leaves Run before any SignalExited, so the exit signal has to come from the
    // code that runs the body.
    void Run() override { throw std::runtime_error("broken body"); }
};

// A body that never looks at its stop event.
class Deaf : public Thread {
  public:
    void Run() override {
        while (!release) {
            std::this_thread::sleep_for(1ms);
        }
        SignalExited();
    }
    std::atomic<bool> release{false};
};

TEST(ThreadTest, NameDefaultsToUnknownAndIsCutTo31Characters) {
    Deaf thread;
    EXPECT_STREQ(thread.Name(), "Unknown");
    thread.SetName("0123456789012345678901234567890123456789");
    EXPECT_STREQ(thread.Name(), "0123456789012345678901234567890");
}

TEST(ThreadTest, SleepRunsOutOrIsCutShortByWake) {
    Deaf thread;
    auto start = Clock::now();
    // The lower bound below is 70 ms for a sleep of 80, which leaves some room for timer
    // inaccuracy.
    EXPECT_EQ(thread.Sleep(80), status::kWaitTimeout);
    EXPECT_GE(Clock::now() - start, 70ms);

    EXPECT_EQ(0, thread.Wake());  // nobody waiting: lost
    std::atomic<int32_t> result{-1};
    std::thread sleeper([&] { result = thread.Sleep(4000); });
    // Gives the sleeper time to start waiting. A wake that came too early would be lost, and the
    // sleep would run its full 4 seconds and return kWaitTimeout.
    std::this_thread::sleep_for(100ms);
    start = Clock::now();
    EXPECT_EQ(0, thread.Wake());
    sleeper.join();
    EXPECT_EQ(result, 0);
    EXPECT_LT(Clock::now() - start, 3s);
}

TEST(ThreadTest, StopAndWaitEndsASleepingWorkerAndTheRunnerDeletesIt) {
    std::atomic<int> destroyed{0};
    auto* worker = new Worker(60000, &destroyed);
    {
        ThreadRunner runner(worker);
        ASSERT_EQ(runner.Start(), 0);
        // Waits for the first pass before stopping. A stop that came sooner could end the loop
        // before any sleep and leave lastSleep at -1.
        while (worker->passes == 0) {
            std::this_thread::sleep_for(1ms);
        }
        EXPECT_EQ(worker->StopAndWait(), 0);
        EXPECT_EQ(worker->lastSleep, 0) << "the stop woke it";
        EXPECT_TRUE(worker->StopRequested());
    }
    EXPECT_EQ(destroyed, 1);
}

TEST(ThreadTest, StopGivesUpAfterASecondOnABodyThatDoesNotListen) {
    auto* deaf = new Deaf;
    ThreadRunner runner(deaf);
    ASSERT_EQ(runner.Start(), 0);
    auto start = Clock::now();
    EXPECT_EQ(deaf->Stop(), status::kWaitTimeout);
    auto took = Clock::now() - start;
    EXPECT_GE(took, 950ms);
    // The wide upper bound keeps a loaded machine from failing the test; the lower one shows that
    // Stop really waited.
    EXPECT_LT(took, 10s);
    // Lets the body end, so the second Stop sees its exit and returns 0.
    deaf->release = true;
    EXPECT_EQ(deaf->Stop(), 0);
}

TEST(ThreadTest, AThrowingBodyEndsWith1064AndStillSignalsItsExit) {
    auto* thrower = new Thrower;
    ThreadRunner runner(thrower);
    ASSERT_EQ(runner.Start(), 0);
    EXPECT_EQ(thrower->StopAndWait(), 0);  // would hang if exited stayed clear
    // The exit signal can arrive before the exit code is stored, so the code is polled.
    while (!runner.ExitCode()) {
        std::this_thread::sleep_for(1ms);
    }
    EXPECT_EQ(runner.ExitCode(), status::kExceptionCaught);
}

TEST(ThreadTest, ResetEventsLetsTheObjectRunAgain) {
    auto* worker = new Worker(10);
    ThreadRunner runner(worker);
    ASSERT_EQ(runner.Start(), 0);
    ASSERT_EQ(worker->StopAndWait(), 0);
    // Both events must be cleared: a stop request left over would end the second run before its
    // first pass, and the loop below would never finish.
    EXPECT_EQ(worker->ResetEvents(), 0);
    EXPECT_FALSE(worker->StopRequested());
    EXPECT_EQ(worker->ExitedEvent().IsSet(), 0);
    // Read after the worker has stopped, so the count cannot move until the second start.
    int before = worker->passes;
    ASSERT_EQ(runner.Start(), 0);
    while (worker->passes == before) {
        std::this_thread::sleep_for(1ms);
    }
    EXPECT_EQ(worker->StopAndWait(), 0);
    // An exit code of 0 also ends this loop: the test is whether a code is present, not whether it
    // is nonzero.
    while (!runner.ExitCode()) {
        std::this_thread::sleep_for(1ms);
    }
    EXPECT_EQ(runner.ExitCode(), 0);
}

TEST(ThreadTest, PinningGives115WhenTheFirstCpuIsOutsideTheMask) {
    cpu_set_t saved;
    ASSERT_EQ(sched_getaffinity(0, sizeof saved, &saved), 0);
    // A second CPU is needed because the mask must not be empty once CPU 0 is taken out; the
    // kernel refuses an empty one.
    if (CPU_COUNT(&saved) < 2 || !CPU_ISSET(0, &saved)) {
        GTEST_SKIP() << "needs CPU 0 and another CPU";
    }
    cpu_set_t withoutFirst = saved;
    CPU_CLR(0, &withoutFirst);
    ASSERT_EQ(sched_setaffinity(0, sizeof withoutFirst, &withoutFirst), 0);
    EXPECT_EQ(PinThreadToFirstCpu(pthread_self()), status::kCannotPin);
    sched_setaffinity(0, sizeof saved, &saved);
    EXPECT_EQ(PinThreadToFirstCpu(pthread_self()), 0);
    // Successful pinning narrows this thread's mask, and new threads inherit it, so the saved mask
    // is put back for the tests that follow.
    sched_setaffinity(0, sizeof saved, &saved);
}

}  // namespace
}  // namespace kestrel
