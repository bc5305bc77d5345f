/*
 * Runs events, mutexes and waits on several objects through GoogleTest, checking what a caller
 * observes: wait results, release results, reported indexes, errno and descriptor readiness. The
 * parameterised suites repeat their cases for private and named placement through the fixture's
 * factories, while the remaining tests create or open objects directly. Most tests that block
 * start helper threads and use atomics with Eventually to learn how far those threads have come
 * before acting on the object. The named-object tests also look at the backing file and directory,
 * and the full-disk test does its work in a forked child that reports through its exit code.
 */
#include "platform/kernel/kernel_object.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "platform/config/settings.h"
#include "platform/kernel/console_control.h"
#include "tests/platform/kernel_object_fixture.h"
#include "tests/support/eventually.h"
#include "tests/support/test_root.h"

namespace kestrel::platform {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using kernel_tests::MakeEvent;
using kernel_tests::MakeMutex;
using kernel_tests::Placement;
using kernel_tests::PlacementName;
using testing::Eventually;

// The parameter is the placement, so each TEST_P body runs once per value listed in the
// instantiation below and must hold for both.
class EventTest : public ::testing::TestWithParam<Placement> {};

TEST_P(EventTest, ManualStaysSetWhileAutoIsConsumedByOneWait) {
    auto manual = MakeEvent(GetParam(), true);
    auto automatic = MakeEvent(GetParam(), false);
    ASSERT_TRUE(manual && automatic);
    // A wait of 0 polls without blocking, so this timeout shows that the fixture hands out events
    // that start clear.
    EXPECT_EQ(manual->Wait(0), WaitResult::kTimeout);
    ASSERT_TRUE(manual->Set());
    ASSERT_TRUE(automatic->Set());
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(manual->Wait(0), WaitResult::kSignalled);
    }
    // The first wait takes the signal and clears the event, which is why an identical second wait
    // times out.
    EXPECT_EQ(automatic->Wait(0), WaitResult::kSignalled);
    EXPECT_EQ(automatic->Wait(0), WaitResult::kTimeout);
    ASSERT_TRUE(manual->Reset());
    EXPECT_EQ(manual->Wait(0), WaitResult::kTimeout);
}

TEST_P(EventTest, TimedWaitRunsOutAfterRoughlyItsTime) {
    auto event = MakeEvent(GetParam(), true);
    auto start = Clock::now();
    EXPECT_EQ(event->Wait(120), WaitResult::kTimeout);
    auto took = Clock::now() - start;
    // The lower bound lies 10 ms under the requested 120 ms to absorb timer rounding. The upper
    // bound is far looser, since a loaded machine may wake the thread late.
    EXPECT_GE(took, 110ms);
    EXPECT_LT(took, 5s);
}

TEST_P(EventTest, SetReleasesAThreadWaitingWithoutLimit) {
    auto event = MakeEvent(GetParam(), false);
    std::atomic<int> result{-1};
    std::thread waiter([&] { result = static_cast<int>(event->Wait(-1)); });
    // The pause makes it likely that the waiter is already blocked, but the outcome does not
    // depend on it: a Set that comes first stays pending until the waiter's Wait consumes it.
    std::this_thread::sleep_for(50ms);
    EXPECT_TRUE(event->Set());
    waiter.join();
    EXPECT_EQ(result, static_cast<int>(WaitResult::kSignalled));
    EXPECT_EQ(event->Wait(0), WaitResult::kTimeout) << "the waiter consumed the signal";
}

TEST_P(EventTest, PulseWithoutWaitersIsLost) {
    for (bool manual : {true, false}) {
        auto event = MakeEvent(GetParam(), manual);
        ASSERT_TRUE(event->Pulse());
        EXPECT_EQ(event->Wait(0), WaitResult::kTimeout);
        // Set followed by Pulse with nobody waiting must end clear, so a pulse also cancels a
        // signal that was already there.
        EXPECT_TRUE(event->Set());
        EXPECT_TRUE(event->Pulse());
        EXPECT_EQ(event->Wait(0), WaitResult::kTimeout) << "a pulse leaves the event clear";
    }
}

// Threads that wait on an event with a long limit and count how they came back.
class Waiters {
  public:
    // Returns once the threads have announced themselves and had time to block, so a pulse sent
    // right after construction should find them waiting. The threads keep references to this
    // object and to the event, so the event has to be declared before the Waiters and outlive it.
    Waiters(KernelEvent& event, int count) {
        for (int i = 0; i < count; ++i) {
            threads_.emplace_back([this, &event] {
                // Counted before the call to Wait, so a full count does not prove that the threads
                // are blocked yet; the sleep at the end of the constructor covers that gap.
                ++entered_;
                // The limit of 30 s also bounds the destructor, which would otherwise hang on a
                // thread that no signal reaches.
                WaitResult result = event.Wait(30000);
                (result == WaitResult::kSignalled ? released_ : other_)++;
            });
        }
        Eventually([&] { return entered_ == count; });
        // Give them time to be inside the wait itself.
        std::this_thread::sleep_for(300ms);
    }
    // Blocks until each thread has returned from its wait. The threads write to the counters, so
    // they must be finished before the members are destroyed.
    ~Waiters() {
        for (auto& t : threads_) {
            t.join();
        }
    }
    std::atomic<int> released_{0};
    // Holds timeouts and failures, so a waiter that came back without a signal cannot pass as
    // released.
    std::atomic<int> other_{0};

  private:
    std::atomic<int> entered_{0};
    std::vector<std::thread> threads_;
};

TEST_P(EventTest, ManualPulseReleasesEveryCurrentWaiterAndNoLaterOne) {
    auto event = MakeEvent(GetParam(), true);
    {
        // The inner scope ends with the destructor joining all three threads, so the wait after it
        // is certainly a later one and has no rivals.
        Waiters waiters(*event, 3);
        auto start = Clock::now();
        EXPECT_TRUE(event->Pulse());
        EXPECT_TRUE(Eventually([&] { return waiters.released_ == 3; }));
        EXPECT_LT(Clock::now() - start, 10s);
    }
    EXPECT_EQ(event->Wait(50), WaitResult::kTimeout) << "a later waiter is not released";
}

TEST_P(EventTest, AutoPulseReleasesExactlyOneCurrentWaiter) {
    auto event = MakeEvent(GetParam(), false);
    Waiters waiters(*event, 2);
    EXPECT_TRUE(event->Pulse());
    ASSERT_TRUE(Eventually([&] { return waiters.released_ == 1; }));
    // Leaves time for a wrongly released second waiter to show up; checking at once could miss it.
    std::this_thread::sleep_for(200ms);
    EXPECT_EQ(waiters.released_, 1);
    EXPECT_EQ(event->Wait(0), WaitResult::kTimeout);
    EXPECT_TRUE(event->Set());  // lets the second one go
    EXPECT_TRUE(Eventually([&] { return waiters.released_ == 2; }));
    // With two releases counted both threads are back, so this counter can no longer change.
    EXPECT_EQ(waiters.other_, 0);
}

TEST_P(EventTest, BackToBackAutoPulsesReleaseOneWaiterEach) {
    auto event = MakeEvent(GetParam(), false);
    for (int round = 0; round < 10; ++round) {
        SCOPED_TRACE(round);
        {
            Waiters waiters(*event, 3);
            // The two pulses follow each other without a pause, so the second can arrive before
            // the first released thread has run. They must not merge into one: of 3 waiters
            // exactly 2 come out and 1 stays.
            EXPECT_TRUE(event->Pulse());
            EXPECT_TRUE(event->Pulse());
            EXPECT_TRUE(Eventually([&] { return waiters.released_ == 2; }, 5s))
                << "released " << waiters.released_;
            std::this_thread::sleep_for(100ms);
            EXPECT_EQ(waiters.released_, 2) << "each pulse releases one waiter";
            // Lets the rest go.
            Eventually([&] {
                // Set is repeated on each poll because signals on an auto-reset event do not add
                // up: two sets before a waiter wakes release one thread only.
                EXPECT_TRUE(event->Set());
                return waiters.released_ + waiters.other_ == 3;
            });
        }
        // The polling above may set the event once more after the last waiter has gone. The event
        // is reused in the next round, where a leftover signal would release a thread without a
        // pulse and spoil the count.
        EXPECT_TRUE(event->Reset());
    }
}

// More threads wait than an auto-reset pulse has places to pick from: every pulse still
// releases somebody as long as anybody waits.
TEST_P(EventTest, AutoPulsesReachEveryWaiterBeyondTheFirstSixtyFour) {
    auto event = MakeEvent(GetParam(), false);
    constexpr int kWaiters = 100;
    std::atomic<int> released{0};
    std::atomic<int> other{0};
    std::vector<std::thread> threads;
    for (int i = 0; i < kWaiters; ++i) {
        // The limit of 120 s is twice the 60 s given to the pulsing loop, so a waiter that the
        // pulses miss is still waiting when the loop gives up, and is not counted as a timeout.
        threads.emplace_back(
            [&] { (event->Wait(120000) == WaitResult::kSignalled ? released : other)++; });
    }
    // A pulse reaches only those inside the wait: pulse until each next one is out.
    int pulses = 0;
    bool all = Eventually(
        [&] {
            // Checked before pulsing, so no pulse is sent once all 100 threads are accounted for.
            // Counting the other results too lets the loop end if some waits fail.
            if (released + other == kWaiters) {
                return true;
            }
            EXPECT_TRUE(event->Pulse());
            ++pulses;
            return false;
        },
        60s);
    EXPECT_TRUE(all) << released << " released by " << pulses << " pulses";
    if (!all) {
        // Lets the rest go.
        Eventually([&] {
            EXPECT_TRUE(event->Set());
            return released + other == kWaiters;
        });
    }
    for (auto& t : threads) {
        t.join();
    }
    EXPECT_EQ(other, 0);
    // A pulse may find nobody inside the wait and be lost, so more pulses than releases are fine.
    // Releasing all 100 threads with 99 pulses would mean that one pulse let two go.
    EXPECT_LE(released, pulses) << "a pulse released more than one";
}

INSTANTIATE_TEST_SUITE_P(Placements, EventTest,
                         ::testing::Values(Placement::kPrivate, Placement::kNamed), PlacementName);

// Asks without blocking, through a poll timeout of 0. Testing POLLIN separately matters because
// poll also returns 1 when it has just an error or hang-up to report.
bool Readable(int fd) {
    pollfd entry{fd, POLLIN, 0};
    return ::poll(&entry, 1, 0) == 1 && (entry.revents & POLLIN) != 0;
}

// A poll beside a private manual event sees the event's state, whatever led to it.
TEST(EventReadinessTest, TheDescriptorIsReadableExactlyWhileTheEventIsSet) {
    // The first argument selects manual reset and the second the initial state, so this event is
    // readable without any call to Set.
    auto initiallySet = KernelEvent::Create(true, true);
    ASSERT_NE(initiallySet, nullptr);
    ASSERT_GE(initiallySet->ReadinessFd(), 0);
    EXPECT_TRUE(Readable(initiallySet->ReadinessFd()));

    auto event = KernelEvent::Create(true, false);
    ASSERT_NE(event, nullptr);
    const int fd = event->ReadinessFd();
    ASSERT_GE(fd, 0);
    EXPECT_EQ(event->ReadinessFd(), fd);  // one descriptor for the event's life
    // One row of the sequence below: act changes or waits on the event and reports success, and
    // readable is the state the descriptor must show straight afterwards.
    struct Step {
        const char* what;
        std::function<bool()> act;
        bool readable;
    };
    // The rows share one event and run in order, each starting from the state the previous one
    // left, so inserting or moving a row changes what the later ones test. For example, two sets
    // followed by a single reset must leave the descriptor unreadable, which fails if it counts
    // sets instead of mirroring the state.
    const Step steps[] = {
        {"made clear", [] { return true; }, false},
        {"set", [&] { return event->Set(); }, true},
        {"set again", [&] { return event->Set(); }, true},
        {"a wait leaves a manual event set",
         [&] { return event->Wait(0) == WaitResult::kSignalled; }, true},
        {"one reset after two sets", [&] { return event->Reset(); }, false},
        {"reset again", [&] { return event->Reset(); }, false},
        {"pulse of a clear event", [&] { return event->Pulse(); }, false},
        {"set once more", [&] { return event->Set(); }, true},
        {"pulse of a set event", [&] { return event->Pulse(); }, false},
    };
    for (const Step& step : steps) {
        EXPECT_TRUE(step.act()) << step.what;
        EXPECT_EQ(Readable(fd), step.readable) << step.what;
    }

    // A set from another thread wakes a poll that waits on the descriptor without limit.
    std::thread setter([&] { EXPECT_TRUE(event->Set()); });
    pollfd entry{fd, POLLIN, 0};
    EXPECT_EQ(::poll(&entry, 1, -1), 1);
    setter.join();

    // Not for events whose state changes where the descriptor cannot follow.
    EXPECT_EQ(KernelEvent::Create(false, false)->ReadinessFd(), -1);
    EXPECT_EQ(MakeEvent(Placement::kNamed, true)->ReadinessFd(), -1);
}

class MutexTest : public ::testing::TestWithParam<Placement> {
  protected:
    // The result of a zero wait from another thread (which releases again on success).
    static WaitResult TryFromOtherThread(KernelMutex& mutex) {
        WaitResult result = WaitResult::kFailed;
        // Needs a thread of its own: ownership belongs to a thread, and a zero wait by the current
        // owner would simply re-enter. Joining before the return makes the plain local variable
        // safe to read.
        std::thread([&] {
            result = mutex.Wait(0);
            // Without this release the helper would end as the owner, and the next waiter would
            // find an abandoned mutex.
            if (result == WaitResult::kSignalled) {
                EXPECT_TRUE(mutex.Release());
            }
        }).join();
        return result;
    }
};

TEST_P(MutexTest, OwnerReentersAndMustReleaseAsOften) {
    auto mutex = MakeMutex(GetParam());
    ASSERT_TRUE(mutex);
    for (int i = 0; i < 3; ++i) {
        // The first wait takes the free mutex and the two zero waits re-enter it, which leaves it
        // held three deep.
        ASSERT_EQ(mutex->Wait(i == 0 ? -1 : 0), WaitResult::kSignalled);
    }
    EXPECT_EQ(TryFromOtherThread(*mutex), WaitResult::kTimeout);
    EXPECT_TRUE(mutex->Release());
    EXPECT_TRUE(mutex->Release());
    // Two of three releases are done, so the mutex is still owned; the third one frees it for the
    // other thread.
    EXPECT_EQ(TryFromOtherThread(*mutex), WaitResult::kTimeout);
    EXPECT_TRUE(mutex->Release());
    EXPECT_EQ(TryFromOtherThread(*mutex), WaitResult::kSignalled);
    EXPECT_FALSE(mutex->Release()) << "one release too many";
}

TEST_P(MutexTest, ReleaseByAnotherThreadFails) {
    auto mutex = MakeMutex(GetParam());
    ASSERT_EQ(mutex->Wait(-1), WaitResult::kSignalled);
    // Starts as true so that the false expected below can only come from Release.
    bool released = true;
    std::thread([&] { released = mutex->Release(); }).join();
    EXPECT_FALSE(released);
    EXPECT_TRUE(mutex->Release());
}

TEST_P(MutexTest, TimedWaitOnAHeldMutexRunsOut) {
    auto mutex = MakeMutex(GetParam());
    std::atomic<bool> held{false};
    std::atomic<bool> finish{false};
    std::thread holder([&] {
        mutex->Wait(-1);
        held = true;
        // Keeps the mutex held until the timed wait has run out. The cap of 30 s lets the holder
        // finish even if the flag is never raised.
        Eventually([&] { return finish.load(); }, 30s);
        EXPECT_TRUE(mutex->Release());
    });
    ASSERT_TRUE(Eventually([&] { return held.load(); }));
    auto start = Clock::now();
    EXPECT_EQ(mutex->Wait(150), WaitResult::kTimeout);
    EXPECT_GE(Clock::now() - start, 140ms);
    finish = true;
    // Raising the flag makes the holder release, so this longer wait must now obtain the same
    // mutex that just timed out.
    EXPECT_EQ(mutex->Wait(10000), WaitResult::kSignalled);
    EXPECT_TRUE(mutex->Release());
    holder.join();
}

TEST_P(MutexTest, AbandonedMutexIsReportedOnceAndLeftFree) {
    SKIP_UNDER_TSAN();
    auto mutex = MakeMutex(GetParam());
    std::thread([&] { mutex->Wait(-1); }).join();  // ends while owning it
    // The abandoned result is a report and not an acquisition: the Release that follows fails, and
    // the mutex has to be waited for again before it is owned.
    EXPECT_EQ(mutex->Wait(1000), WaitResult::kAbandoned);
    EXPECT_FALSE(mutex->Release()) << "an abandoned wait does not make the caller the owner";
    EXPECT_EQ(TryFromOtherThread(*mutex), WaitResult::kSignalled);
    EXPECT_EQ(mutex->Wait(0), WaitResult::kSignalled);
    EXPECT_TRUE(mutex->Release());
}

INSTANTIATE_TEST_SUITE_P(Placements, MutexTest,
                         ::testing::Values(Placement::kPrivate, Placement::kNamed), PlacementName);

TEST(WaitAnyTest, ReportsTheObjectThatCameFirstOrTimesOut) {
    auto first = KernelEvent::Create(true, false);
    auto second = KernelEvent::Create(true, false);
    WaitableObject* objects[] = {first.get(), second.get()};
    // Starts outside the array, so a later match with 0 or 1 must have been written by WaitAny.
    std::size_t index = 99;
    EXPECT_EQ(WaitAny(objects, 80, &index), WaitResult::kTimeout);

    std::thread setter([&] {
        std::this_thread::sleep_for(100ms);
        EXPECT_TRUE(second->Set());
    });
    EXPECT_EQ(WaitAny(objects, 10000, &index), WaitResult::kSignalled);
    EXPECT_EQ(index, 1u);
    setter.join();

    // The second event is manual and still set from the step before, so both are signalled now and
    // the lower index has to win.
    EXPECT_TRUE(first->Set());
    EXPECT_EQ(WaitAny(objects, 0, &index), WaitResult::kSignalled);
    EXPECT_EQ(index, 0u) << "the first object has priority";
}

// A pulse on any of the objects releases a thread waiting on all of them, whatever its place.
TEST(WaitAnyTest, APulseOnAnyObjectReleasesTheWaiter) {
    struct Case {
        Placement placement;
        bool manual;
        std::size_t pulsed;
    };
    // Covers each mix of placement and reset kind, and pulses objects at the start, middle and end
    // of the array, so a wait that watches just its first object fails.
    const Case cases[] = {{Placement::kPrivate, true, 1},  {Placement::kPrivate, false, 1},
                          {Placement::kNamed, true, 1},    {Placement::kNamed, false, 2},
                          {Placement::kPrivate, false, 0}, {Placement::kNamed, true, 2}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.placement == Placement::kNamed ? "named" : "private") +
                     (c.manual ? " manual" : " auto") + " object " + std::to_string(c.pulsed));
        std::unique_ptr<KernelEvent> events[3];
        for (auto& event : events) {
            event = MakeEvent(c.placement, c.manual);
            ASSERT_TRUE(event);
        }
        WaitableObject* objects[] = {events[0].get(), events[1].get(), events[2].get()};
        std::atomic<bool> done{false};
        std::size_t index = 99;
        WaitResult result = WaitResult::kFailed;
        std::thread waiter([&] {
            result = WaitAny(objects, 60000, &index);
            done = true;
        });
        // A pulse sent before the waiter is inside WaitAny is lost, so it is repeated until the
        // waiter reports back.
        EXPECT_TRUE(Eventually(
            [&] {
                EXPECT_TRUE(events[c.pulsed]->Pulse());
                return done.load();
            },
            30s));
        // If no pulse got through, a lasting Set frees the waiter, so the join need not sit out
        // the 60 s limit.
        if (!done) {
            EXPECT_TRUE(events[c.pulsed]->Set());
        }
        // The result and index are plain variables written by the waiter, so they may be read only
        // after this join.
        waiter.join();
        EXPECT_EQ(result, WaitResult::kSignalled);
        EXPECT_EQ(index, c.pulsed);
        EXPECT_EQ(events[c.pulsed]->Wait(0), WaitResult::kTimeout) << "a pulse leaves it clear";
    }
}

// A mutex among the objects is taken by the wait, when its owner lets it go or dies.
TEST(WaitAnyTest, AMutexAmongTheObjectsIsTakenWhenItsOwnerLetsGo) {
    for (bool dies : {false, true}) {
        SCOPED_TRACE(dies ? "the owner dies" : "the owner releases");
#if defined(__SANITIZE_THREAD__)
        // Under ThreadSanitizer just the releasing owner is tested, since the other round ends a
        // thread that still holds the mutex.
        if (dies) {
            continue;
        }
#endif
        // This event is never set. It occupies index 0, so the mutex must be reported as index 1.
        auto event = KernelEvent::Create(false, false);
        auto mutex = MakeMutex(Placement::kNamed);
        // Sequences the threads: 1 means that the owner holds the mutex, 2 tells it to let go.
        std::atomic<int> step{0};
        std::thread owner([&] {
            EXPECT_EQ(mutex->Wait(-1), WaitResult::kSignalled);
            step = 1;
            Eventually([&] { return step == 2; }, 30s);
            if (!dies) {
                EXPECT_TRUE(mutex->Release());
            }
        });
        ASSERT_TRUE(Eventually([&] { return step == 1; }));
        WaitableObject* objects[] = {event.get(), mutex.get()};
        std::size_t index = 99;
        EXPECT_EQ(WaitAny(objects, 0, &index), WaitResult::kTimeout);
        // Joining the owner from a second thread leaves this one free to enter WaitAny while the
        // owner is still letting go. The owner is joined there and must not be joined again here.
        std::thread letGo([&] {
            step = 2;
            owner.join();
        });
        WaitResult result = WaitAny(objects, 60000, &index);
        letGo.join();
        EXPECT_EQ(result, dies ? WaitResult::kAbandoned : WaitResult::kSignalled);
        EXPECT_EQ(index, 1u);
        // After an abandoned result the caller does not own the mutex yet, so a further wait takes
        // it. Had WaitAny already taken it, this would be a re-entry and the second Release below
        // would succeed.
        if (dies) {
            EXPECT_EQ(mutex->Wait(0), WaitResult::kSignalled);
        }
        EXPECT_TRUE(mutex->Release()) << "the wait took the mutex";
        EXPECT_FALSE(mutex->Release());
    }
}

// ---- names

TEST(NamedObjectTest, SecondOpenFindsTheObjectAndTheLastCloseRemovesIt) {
    bool created = false;
    // The second argument asks for initial ownership, which is why Release succeeds further down
    // without a Wait.
    auto one = KernelMutex::Open("NRVKestrelInstance", true, OpenMode::kCreateOrOpen, &created);
    ASSERT_TRUE(one);
    EXPECT_TRUE(created);
    auto two = KernelMutex::Open("NRVKestrelInstance", true, OpenMode::kCreateOrOpen, &created);
    ASSERT_TRUE(two);
    EXPECT_FALSE(created);
    EXPECT_TRUE(one->Release());
    EXPECT_FALSE(two->Release()) << "an existing mutex is not taken by opening it";
    one.reset();
    // The second handle keeps the name alive after the first is closed. The handle opened here is
    // a temporary and closes at the end of the statement, so the next reset really is the last
    // close.
    EXPECT_TRUE(KernelMutex::Open("NRVKestrelInstance", false, OpenMode::kOpenExisting));
    two.reset();
    // Cleared first so that an errno left by an earlier call cannot satisfy the check.
    errno = 0;
    EXPECT_FALSE(KernelMutex::Open("NRVKestrelInstance", false, OpenMode::kOpenExisting));
    EXPECT_EQ(errno, ENOENT);
    KernelMutex::Open("NRVKestrelInstance", false, OpenMode::kCreateOrOpen, &created);
    EXPECT_TRUE(created);
}

TEST(NamedObjectTest, AnOpenedEventKeepsItsOwnKindAndState) {
    auto made = KernelEvent::Open("Stop", true, true, OpenMode::kCreateOrOpen);
    // Asks for an auto-reset, clear event although the existing one is manual and set. Two
    // successful zero waits in a row show that the object's own kind and state win over these
    // arguments.
    auto opened = KernelEvent::Open("Stop", false, false, OpenMode::kOpenExisting);
    ASSERT_TRUE(made && opened);
    EXPECT_TRUE(opened->ManualReset());
    EXPECT_EQ(opened->Wait(0), WaitResult::kSignalled);
    EXPECT_EQ(opened->Wait(0), WaitResult::kSignalled);
    EXPECT_TRUE(made->Reset());
    EXPECT_EQ(opened->Wait(0), WaitResult::kTimeout);
}

TEST(NamedObjectTest, ANameHoldsOneKindOnly) {
    auto event = KernelEvent::Open("Shared", false, false, OpenMode::kCreateOrOpen);
    ASSERT_TRUE(event);
    errno = 0;
    // Even a create-or-open request fails here: the name is taken by an event, and the mutex
    // neither replaces it nor gets a separate object.
    EXPECT_FALSE(KernelMutex::Open("Shared", false, OpenMode::kCreateOrOpen));
    EXPECT_EQ(errno, EEXIST);
}

// Programs of two builds meet at a server that an upgrade left running: the layouts they
// share are read, and a live object of a layout this build cannot read is refused as such,
// not as another kind.
TEST(NamedObjectTest, TheLayoutsOfOtherBuildsThatMatchAreReadAndTheOthersAreProtocolErrors) {
    // Pairs two ways to reach the same name: make creates the object and keeps it alive in held,
    // while open tries a second handle and drops it at once, returning whether it worked.
    struct Kind {
        const char* what;
        std::function<bool()> make;
        std::function<bool()> open;
    };
    const std::string name = "NRVLayoutClash";
    const std::string path = ObjectsDirectory() + "/" + name + ".kobj";
    std::unique_ptr<WaitableObject> held;
    const Kind event{
        "event",
        [&] {
            return (held = KernelEvent::Open(name, true, false, OpenMode::kCreateOrOpen)) !=
                   nullptr;
        },
        [&] { return KernelEvent::Open(name, true, false, OpenMode::kCreateOrOpen) != nullptr; }};
    const Kind mutex{
        "mutex",
        [&] { return (held = KernelMutex::Open(name, false, OpenMode::kCreateOrOpen)) != nullptr; },
        [&] { return KernelMutex::Open(name, false, OpenMode::kOpenExisting) != nullptr; }};
    // The layout version follows the magic number at the start of the file.
    const struct Case {
        const Kind& kind;
        uint32_t version;
        bool opens;
    } cases[] = {
        {event, 3, true},  {mutex, 3, true},  // what this build and the older packages write
        {event, 4, false}, {mutex, 4, true},  // one build's: its events' fields lie elsewhere
        {event, 2, false}, {mutex, 2, false}, {event, 99, false}, {mutex, 99, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.kind.what) + " of layout " + std::to_string(c.version));
        ASSERT_TRUE(c.kind.make());
        // Opened with r+ because the live object's file has to be changed in place; a mode such as
        // w+ would truncate it.
        FILE* file = std::fopen(path.c_str(), "r+");
        ASSERT_NE(file, nullptr);
        uint32_t header[2] = {};
        ASSERT_EQ(std::fread(header, sizeof header, 1, file), 1u);
        EXPECT_EQ(header[1], 3u) << "this build writes the layout the older packages read";
        const uint32_t version = header[1];
        header[1] = c.version;
        // Returns to the start so the write replaces the header. C also requires a repositioning
        // call between reading and writing on the same update stream.
        std::rewind(file);
        ASSERT_EQ(std::fwrite(header, sizeof header, 1, file), 1u);
        // Pushes the changed version out of the stdio buffer; otherwise the open below would still
        // find version 3. For an event row with 4, the file then holds 4, and the open must fail
        // with EPROTO.
        std::fflush(file);
        errno = 0;
        EXPECT_EQ(c.kind.open(), c.opens);
        if (!c.opens) {
            EXPECT_EQ(errno, EPROTO);
        }
        // Puts the original version back while the object is still held, so it can be opened again
        // and then closed under the layout it was made with.
        header[1] = version;
        std::rewind(file);
        ASSERT_EQ(std::fwrite(header, sizeof header, 1, file), 1u);
        std::fclose(file);
        EXPECT_TRUE(c.kind.open()) << "its own layout opens again";
        // Closes the last handle and so removes the name. The next row may need the other kind,
        // which could not be created while this object lived.
        held.reset();
    }
}

TEST(NamedObjectTest, NamesStayInsideThePrivateDirectory) {
    auto odd = KernelEvent::Open("../../escape/..\\x y", false, false, OpenMode::kCreateOrOpen);
    ASSERT_TRUE(odd);
    std::string directory = ObjectsDirectory();
    ASSERT_FALSE(directory.empty());
    struct stat info {};
    ASSERT_EQ(stat(directory.c_str(), &info), 0);
    // The mask drops the file type bits, leaving the permissions: full access for the owner and
    // none for group or others.
    EXPECT_EQ(info.st_mode & 0777, 0700u);
    EXPECT_NE(stat((RootDirectory() + "/escape").c_str(), &info), 0);
    EXPECT_FALSE(KernelEvent::Open("", false, false, OpenMode::kCreateOrOpen));
    // At 300 characters the name exceeds the 255 bytes that Linux file systems commonly allow for
    // one file name.
    EXPECT_FALSE(KernelEvent::Open(std::string(300, 'n'), false, false, OpenMode::kCreateOrOpen));
}

// In a child with a mount of its own: the Root on a small tmpfs that is then filled. A named
// object made there is told (ENOSPC) instead of ending the process with SIGBUS at its first
// write, at start and later; an object made before the disk filled goes on working.
// Answers: 0 as it should, 77 when no mount namespace can be had, another code for the step
// that went wrong.
int NamedObjectsOnAFullDisk(const std::string& root) {
    // The order matters: after unshare, the mounts are made private recursively so that the tmpfs
    // mounted next does not propagate back to the parent's namespace.
    if (unshare(CLONE_NEWNS) != 0 ||
        mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
        mount("tmpfs", root.c_str(), "tmpfs", 0, "size=64k,mode=0700") != 0) {
        return 77;
    }
    // Both steps come before the first Open, so the settings are read again with the small tmpfs
    // as the root.
    setenv("KESTREL_ROOT", root.c_str(), 1);
    ReloadSettings();
    auto before =
        KernelEvent::Open("MadeBeforeTheDiskFilled", true, false, OpenMode::kCreateOrOpen);
    if (!before) {
        return 2;
    }
    const int filler = open((root + "/filler").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
    char block[4096] = {};
    // Short writes still count as progress, so the loop goes on until not a single byte fits. A
    // filler that failed to open also ends it, but with an errno other than ENOSPC, which gives
    // code 3.
    while (write(filler, block, sizeof block) > 0) {
    }
    if (errno != ENOSPC) {
        return 3;
    }
    close(filler);
    errno = 0;
    // Two things must hold: no object is returned, and errno names the full disk. An object that
    // opens despite it counts as a failure too.
    if (KernelMutex::Open(kConsoleInstanceName, true, OpenMode::kCreateOrOpen) || errno != ENOSPC) {
        return 4;
    }
    errno = 0;
    if (KernelEvent::Open("MadeLater", false, false, OpenMode::kCreateOrOpen) || errno != ENOSPC) {
        return 5;
    }
    if (!before->Set() || before->Wait(0) != WaitResult::kSignalled) {
        return 6;
    }
    return 0;
}

TEST(NamedObjectFullDiskTest, AFullDiskIsToldNotASignal) {
    if (geteuid() != 0) {
        GTEST_SKIP() << "a tmpfs of its own needs root";
    }
    const std::string root = testing::TestRoot() + "/full";
    ASSERT_EQ(mkdir(root.c_str(), 0700), 0);
    // The mount namespace, the changed environment and a possible SIGBUS stay confined to the
    // child, and the tmpfs goes away with its namespace when the child ends.
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // Leaves without running exit handlers or returning into the test runner, which would
        // otherwise carry on a second time in the child.
        _exit(NamedObjectsOnAFullDisk(root));
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    // Tested before the exit code, because WEXITSTATUS has a meaning only for a child that exited
    // normally.
    ASSERT_FALSE(WIFSIGNALED(status)) << "ended by signal " << WTERMSIG(status);
    ASSERT_TRUE(WIFEXITED(status));
    if (WEXITSTATUS(status) == 77) {
        GTEST_SKIP() << "no mount namespace here";
    }
    EXPECT_EQ(WEXITSTATUS(status), 0) << "the step that failed";
}

}  // namespace
}  // namespace kestrel::platform
