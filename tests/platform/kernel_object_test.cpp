#include "platform/kernel/kernel_object.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <functional>
#include <thread>
#include <vector>

#include "platform/config/settings.h"
#include "tests/support/child_process.h"
#include "tests/support/eventually.h"

// ThreadSanitizer does not follow a robust mutex through its owner's death and reports the
// recovery as a bad unlock; the abandonment paths run in the other builds.
#if defined(__SANITIZE_THREAD__)
#define SKIP_UNDER_TSAN() GTEST_SKIP() << "ThreadSanitizer does not model robust mutexes"
#else
#define SKIP_UNDER_TSAN() static_cast<void>(0)
#endif

namespace kestrel::platform {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using testing::Eventually;

// The same behaviour is asked of both placements.
enum class Placement { kPrivate, kNamed };

std::string PlacementName(const ::testing::TestParamInfo<Placement>& info) {
    return info.param == Placement::kPrivate ? "Private" : "Named";
}

std::unique_ptr<KernelEvent> MakeEvent(Placement placement, bool manual, bool set = false) {
    static std::atomic<int> serial{0};
    if (placement == Placement::kPrivate) {
        return KernelEvent::Create(manual, set);
    }
    return KernelEvent::Open("TestEvent" + std::to_string(serial++), manual, set,
                             OpenMode::kCreateOrOpen);
}

std::unique_ptr<KernelMutex> MakeMutex(Placement placement) {
    static std::atomic<int> serial{0};
    if (placement == Placement::kPrivate) {
        return KernelMutex::Create(false);
    }
    return KernelMutex::Open("TestMutex" + std::to_string(serial++), false,
                             OpenMode::kCreateOrOpen);
}

// Runs `body` in a child made by fork() alone, as a program that forks without exec would. The
// child ends with body's result; a crash in it shows as a signal instead of ending the suite.
std::string InForkedChild(const std::function<int()>& body) {
    std::fflush(nullptr);
    pid_t pid = fork();
    if (pid == 0) {
        _exit(body());
    }
    if (pid < 0) {
        return "fork failed";
    }
    int status = 0;
    auto until = Clock::now() + 30s;
    while (waitpid(pid, &status, WNOHANG) == 0) {
        if (Clock::now() > until) {
            kill(pid, SIGKILL);
            waitpid(pid, &status, 0);
            return "the child hung";
        }
        std::this_thread::sleep_for(2ms);
    }
    if (WIFSIGNALED(status)) {
        return "the child died of signal " + std::to_string(WTERMSIG(status));
    }
    return WEXITSTATUS(status) == 0
               ? ""
               : "the child failed check " + std::to_string(WEXITSTATUS(status));
}

class EventTest : public ::testing::TestWithParam<Placement> {};

TEST_P(EventTest, ManualStaysSetWhileAutoIsConsumedByOneWait) {
    auto manual = MakeEvent(GetParam(), true);
    auto automatic = MakeEvent(GetParam(), false);
    ASSERT_TRUE(manual && automatic);
    EXPECT_EQ(manual->Wait(0), WaitResult::kTimeout);
    ASSERT_TRUE(manual->Set());
    ASSERT_TRUE(automatic->Set());
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(manual->Wait(0), WaitResult::kSignalled);
    }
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
    EXPECT_GE(took, 110ms);
    EXPECT_LT(took, 5s);
}

TEST_P(EventTest, SetReleasesAThreadWaitingWithoutLimit) {
    auto event = MakeEvent(GetParam(), false);
    std::atomic<int> result{-1};
    std::thread waiter([&] { result = static_cast<int>(event->Wait(-1)); });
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
        EXPECT_TRUE(event->Set());
        EXPECT_TRUE(event->Pulse());
        EXPECT_EQ(event->Wait(0), WaitResult::kTimeout) << "a pulse leaves the event clear";
    }
}

// Threads that wait on an event with a long limit and count how they came back.
class Waiters {
  public:
    Waiters(KernelEvent& event, int count) {
        for (int i = 0; i < count; ++i) {
            threads_.emplace_back([this, &event] {
                ++entered_;
                WaitResult result = event.Wait(30000);
                (result == WaitResult::kSignalled ? released_ : other_)++;
            });
        }
        Eventually([&] { return entered_ == count; });
        // Give them time to be inside the wait itself.
        std::this_thread::sleep_for(300ms);
    }
    ~Waiters() {
        for (auto& t : threads_) {
            t.join();
        }
    }
    std::atomic<int> released_{0};
    std::atomic<int> other_{0};

  private:
    std::atomic<int> entered_{0};
    std::vector<std::thread> threads_;
};

TEST_P(EventTest, ManualPulseReleasesEveryCurrentWaiterAndNoLaterOne) {
    auto event = MakeEvent(GetParam(), true);
    {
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
    std::this_thread::sleep_for(200ms);
    EXPECT_EQ(waiters.released_, 1);
    EXPECT_EQ(event->Wait(0), WaitResult::kTimeout);
    EXPECT_TRUE(event->Set());  // lets the second one go
    EXPECT_TRUE(Eventually([&] { return waiters.released_ == 2; }));
    EXPECT_EQ(waiters.other_, 0);
}

TEST_P(EventTest, BackToBackAutoPulsesReleaseOneWaiterEach) {
    auto event = MakeEvent(GetParam(), false);
    for (int round = 0; round < 10; ++round) {
        SCOPED_TRACE(round);
        {
            Waiters waiters(*event, 3);
            EXPECT_TRUE(event->Pulse());
            EXPECT_TRUE(event->Pulse());
            EXPECT_TRUE(Eventually([&] { return waiters.released_ == 2; }, 5s))
                << "released " << waiters.released_;
            std::this_thread::sleep_for(100ms);
            EXPECT_EQ(waiters.released_, 2) << "each pulse releases one waiter";
            // Lets the rest go.
            Eventually([&] {
                EXPECT_TRUE(event->Set());
                return waiters.released_ + waiters.other_ == 3;
            });
        }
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
        threads.emplace_back(
            [&] { (event->Wait(120000) == WaitResult::kSignalled ? released : other)++; });
    }
    // A pulse reaches only those inside the wait: pulse until each next one is out.
    int pulses = 0;
    bool all = Eventually(
        [&] {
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
    EXPECT_LE(released, pulses) << "a pulse released more than one";
}

INSTANTIATE_TEST_SUITE_P(Placements, EventTest,
                         ::testing::Values(Placement::kPrivate, Placement::kNamed), PlacementName);

class MutexTest : public ::testing::TestWithParam<Placement> {
  protected:
    // The result of a zero wait from another thread (which releases again on success).
    static WaitResult TryFromOtherThread(KernelMutex& mutex) {
        WaitResult result = WaitResult::kFailed;
        std::thread([&] {
            result = mutex.Wait(0);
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
        ASSERT_EQ(mutex->Wait(i == 0 ? -1 : 0), WaitResult::kSignalled);
    }
    EXPECT_EQ(TryFromOtherThread(*mutex), WaitResult::kTimeout);
    EXPECT_TRUE(mutex->Release());
    EXPECT_TRUE(mutex->Release());
    EXPECT_EQ(TryFromOtherThread(*mutex), WaitResult::kTimeout);
    EXPECT_TRUE(mutex->Release());
    EXPECT_EQ(TryFromOtherThread(*mutex), WaitResult::kSignalled);
    EXPECT_FALSE(mutex->Release()) << "one release too many";
}

TEST_P(MutexTest, ReleaseByAnotherThreadFails) {
    auto mutex = MakeMutex(GetParam());
    ASSERT_EQ(mutex->Wait(-1), WaitResult::kSignalled);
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
        Eventually([&] { return finish.load(); }, 30s);
        EXPECT_TRUE(mutex->Release());
    });
    ASSERT_TRUE(Eventually([&] { return held.load(); }));
    auto start = Clock::now();
    EXPECT_EQ(mutex->Wait(150), WaitResult::kTimeout);
    EXPECT_GE(Clock::now() - start, 140ms);
    finish = true;
    EXPECT_EQ(mutex->Wait(10000), WaitResult::kSignalled);
    EXPECT_TRUE(mutex->Release());
    holder.join();
}

TEST_P(MutexTest, AbandonedMutexIsReportedOnceAndLeftFree) {
    SKIP_UNDER_TSAN();
    auto mutex = MakeMutex(GetParam());
    std::thread([&] { mutex->Wait(-1); }).join();  // ends while owning it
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
    std::size_t index = 99;
    EXPECT_EQ(WaitAny(objects, 80, &index), WaitResult::kTimeout);

    std::thread setter([&] {
        std::this_thread::sleep_for(100ms);
        EXPECT_TRUE(second->Set());
    });
    EXPECT_EQ(WaitAny(objects, 10000, &index), WaitResult::kSignalled);
    EXPECT_EQ(index, 1u);
    setter.join();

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
        EXPECT_TRUE(Eventually(
            [&] {
                EXPECT_TRUE(events[c.pulsed]->Pulse());
                return done.load();
            },
            30s));
        if (!done) {
            EXPECT_TRUE(events[c.pulsed]->Set());
        }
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
        if (dies) {
            continue;
        }
#endif
        auto event = KernelEvent::Create(false, false);
        auto mutex = MakeMutex(Placement::kNamed);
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
        std::thread letGo([&] {
            step = 2;
            owner.join();
        });
        WaitResult result = WaitAny(objects, 60000, &index);
        letGo.join();
        EXPECT_EQ(result, dies ? WaitResult::kAbandoned : WaitResult::kSignalled);
        EXPECT_EQ(index, 1u);
        if (dies) {
            EXPECT_EQ(mutex->Wait(0), WaitResult::kSignalled);
        }
        EXPECT_TRUE(mutex->Release()) << "the wait took the mutex";
        EXPECT_FALSE(mutex->Release());
    }
}

std::vector<std::string> Helper(std::initializer_list<const char*> args) {
    std::vector<std::string> argv{KOBJ_HELPER};
    for (const char* arg : args) {
        argv.emplace_back(arg);
    }
    return argv;
}

// What another process finds in the named mutex.
std::optional<std::string> Probe(const std::string& name) {
    testing::ChildProcess probe(Helper({"probe-mutex", name.c_str()}));
    return probe.ReadLine(10000);
}

// Closing the last handle of an owned mutex must leave the owning thread's list of held robust
// mutexes intact; the next lock on that thread would otherwise write through the closed
// memory. Each case runs in a child, so that a crash does not end the suite.
TEST(ClosingAnOwnedMutexTest, TheOwnersLaterLocksWorkAndOthersSeeTheRightState) {
    struct Case {
        Placement placement;
        bool closedByOwner;
    };
    for (Case c : {Case{Placement::kPrivate, true}, Case{Placement::kPrivate, false},
                   Case{Placement::kNamed, true}, Case{Placement::kNamed, false}}) {
        SCOPED_TRACE(std::string(c.placement == Placement::kNamed ? "named" : "private") +
                     (c.closedByOwner ? ", closed by its owner" : ", closed by another thread"));
        std::string failure = InForkedChild([c] {
            auto mutex = MakeMutex(c.placement);
            const std::string name = mutex->Name();
            std::atomic<int> step{0};
            std::atomic<int> failed{0};
            std::thread owner([&] {
                if (mutex->Wait(-1) != WaitResult::kSignalled ||
                    mutex->Wait(0) != WaitResult::kSignalled) {
                    failed = 1;
                }
                if (c.closedByOwner) {
                    mutex.reset();
                }
                step = 1;
                Eventually([&] { return step == 2; });
                // Locks after the close, private and named, on top of the old one's entry.
                for (Placement later : {Placement::kPrivate, Placement::kNamed}) {
                    auto next = MakeMutex(later);
                    if (!next || next->Wait(-1) != WaitResult::kSignalled || !next->Release()) {
                        failed = 2;
                    }
                }
            });
            Eventually([&] { return step == 1; });
            if (!c.closedByOwner) {
                mutex.reset();
            }
            if (!name.empty()) {
                // Released and gone with its last handle, or still held by the live owner.
                if (Probe(name) != (c.closedByOwner ? "missing" : "held")) {
                    failed = 3;
                }
            }
            step = 2;
            owner.join();
            // The owner ended holding it: its memory was kept, so that is seen too.
            if (!name.empty() && !c.closedByOwner && Probe(name) != "abandoned") {
                failed = 4;
            }
            return failed.load();
        });
        EXPECT_EQ(failure, "");
    }
}

TEST(ClosingAnOwnedMutexTest, ClosingAnotherHandleKeepsTheHold) {
    auto owned = KernelMutex::Open("NRVKestrelInstance", true, OpenMode::kCreateOrOpen);
    ASSERT_TRUE(owned);
    EXPECT_TRUE(KernelMutex::Open("NRVKestrelInstance", false, OpenMode::kOpenExisting));
    EXPECT_EQ(Probe("NRVKestrelInstance"), "held");
    EXPECT_TRUE(owned->Release());
    EXPECT_EQ(Probe("NRVKestrelInstance"), "taken");
}

// A child made by fork() has a thread of its own: it does not own what its parent owns, and
// closing the handles it inherited leaves the parent's objects alone.
TEST(ForkTest, AForkedChildNeitherOwnsNorRemovesItsParentsMutex) {
    auto mutex = KernelMutex::Open("NRVForkedInstance", true, OpenMode::kCreateOrOpen);
    ASSERT_TRUE(mutex);
    ASSERT_EQ(mutex->Wait(0), WaitResult::kSignalled);
    std::string failure = InForkedChild([&] {
        if (mutex->Wait(0) != WaitResult::kTimeout) {
            return 1;
        }
        if (mutex->Release()) {
            return 2;
        }
        mutex.reset();
        return 0;
    });
    EXPECT_EQ(failure, "");
    EXPECT_TRUE(KernelMutex::Open("NRVForkedInstance", false, OpenMode::kOpenExisting))
        << "the child's close took the parent's object away";
    EXPECT_TRUE(mutex->Release());
    EXPECT_TRUE(mutex->Release());
}

// The child's one thread has an id of its own, though its parent's thread had already taken
// and released mutexes before the fork: it owns what it takes and nothing its parent holds.
TEST(ForkTest, AForkedChildOwnsByItsOwnThreadId) {
    auto before = KernelMutex::Create(false);
    ASSERT_TRUE(before);
    ASSERT_EQ(before->Wait(-1), WaitResult::kSignalled);
    ASSERT_TRUE(before->Release());
    auto held = KernelMutex::Create(false);
    ASSERT_TRUE(held);
    ASSERT_EQ(held->Wait(-1), WaitResult::kSignalled);
    std::string failure = InForkedChild([&] {
        if (held->Release()) {
            return 1;  // the parent's hold is not the child's
        }
        auto fresh = KernelMutex::Create(false);
        if (!fresh || fresh->Wait(-1) != WaitResult::kSignalled) {
            return 2;
        }
        if (!fresh->Release()) {
            return 3;  // what the child took, it can give back
        }
        return fresh->Release() ? 4 : 0;
    });
    EXPECT_EQ(failure, "");
    EXPECT_TRUE(held->Release());
}

// After fork() each process holds the object for itself: the parent's close leaves the name to
// the child, and a third process finds the child's object instead of making a second one.
TEST(ForkTest, TheNameStaysWhileAForkedChildHoldsTheObject) {
    auto event =
        KernelEvent::Open("Kestrel4_Alert_List_Event", true, false, OpenMode::kCreateOrOpen);
    ASSERT_TRUE(event);
    int go[2];
    ASSERT_EQ(pipe(go), 0);
    std::fflush(nullptr);
    pid_t child = fork();
    if (child == 0) {
        close(go[1]);
        char c;
        while (read(go[0], &c, 1) > 0) {
        }
        // The third process set this very object.
        _exit(event->Wait(0) == WaitResult::kSignalled ? 0 : 1);
    }
    ASSERT_GT(child, 0);
    close(go[0]);
    event.reset();
    {
        testing::ChildProcess setter(Helper({"set-event", "Kestrel4_Alert_List_Event"}));
        EXPECT_EQ(setter.ReadLine(10000), "set") << "the parent's close took the child's name";
    }
    bool created = true;
    EXPECT_TRUE(KernelEvent::Open("Kestrel4_Alert_List_Event", true, false, OpenMode::kCreateOrOpen,
                                  &created));
    EXPECT_FALSE(created) << "a second object under the same name";
    close(go[1]);
    int status = -1;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
}

// The first process of a private pid namespace runs `argv` there; empty when namespaces are
// refused here.
std::vector<std::string> InPidNamespace(std::vector<std::string> argv) {
    for (bool ownUsers : {false, true}) {
        std::vector<std::string> prefix{"/usr/bin/unshare"};
        if (ownUsers) {
            prefix.emplace_back("-r");
        }
        for (const char* option : {"--pid", "--fork", "--mount-proc"}) {
            prefix.emplace_back(option);
        }
        std::vector<std::string> probe = prefix;
        probe.emplace_back("/bin/true");
        testing::ChildProcess trial(probe);
        int status = trial.Wait(30000);
        if (WIFEXITED(status) && WEXITSTATUS(status) == 0) {
            prefix.insert(prefix.end(), argv.begin(), argv.end());
            return prefix;
        }
    }
    return {};
}

// The owner of a mutex is killed and its pid (its thread's id) goes to a new process: that
// process must wait for the mutex like anybody else, or two processes hold it at once.
TEST(CrossProcessTest, AProcessWithAKilledOwnersPidDoesNotHoldItsMutex) {
    SKIP_UNDER_TSAN();
    std::vector<std::string> argv = InPidNamespace(Helper({"reuse-owner-pid", "NRVPidReuse"}));
    if (argv.empty()) {
        GTEST_SKIP() << "private pid namespaces are refused here (unshare --pid failed)";
    }
    testing::ChildProcess run(argv);
    std::optional<std::string> line = run.ReadLine(30000);
    ASSERT_TRUE(line.has_value()) << "no answer from the pid namespace";
    ASSERT_EQ(line->rfind("no-pid-control", 0), std::string::npos)
        << "the namespace's pids cannot be steered: " << *line;
    // The heir took the mutex for real, so the other process finds it held.
    EXPECT_EQ(*line, "reused taken held");
}

// ---- names

TEST(NamedObjectTest, SecondOpenFindsTheObjectAndTheLastCloseRemovesIt) {
    bool created = false;
    auto one = KernelMutex::Open("NRVKestrelInstance", true, OpenMode::kCreateOrOpen, &created);
    ASSERT_TRUE(one);
    EXPECT_TRUE(created);
    auto two = KernelMutex::Open("NRVKestrelInstance", true, OpenMode::kCreateOrOpen, &created);
    ASSERT_TRUE(two);
    EXPECT_FALSE(created);
    EXPECT_TRUE(one->Release());
    EXPECT_FALSE(two->Release()) << "an existing mutex is not taken by opening it";
    one.reset();
    EXPECT_TRUE(KernelMutex::Open("NRVKestrelInstance", false, OpenMode::kOpenExisting));
    two.reset();
    errno = 0;
    EXPECT_FALSE(KernelMutex::Open("NRVKestrelInstance", false, OpenMode::kOpenExisting));
    EXPECT_EQ(errno, ENOENT);
    KernelMutex::Open("NRVKestrelInstance", false, OpenMode::kCreateOrOpen, &created);
    EXPECT_TRUE(created);
}

TEST(NamedObjectTest, AnOpenedEventKeepsItsOwnKindAndState) {
    auto made = KernelEvent::Open("Stop", true, true, OpenMode::kCreateOrOpen);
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
    EXPECT_FALSE(KernelMutex::Open("Shared", false, OpenMode::kCreateOrOpen));
    EXPECT_EQ(errno, EEXIST);
}

// A live object made by a build with another layout is refused as such, not as another kind.
TEST(NamedObjectTest, AnObjectOfAnotherLayoutIsAProtocolError) {
    struct Case {
        const char* what;
        std::function<bool()> make;
        std::function<bool()> open;
    };
    const std::string name = "NRVLayoutClash";
    const std::string path = ObjectsDirectory() + "/" + name + ".kobj";
    std::unique_ptr<WaitableObject> held;
    const Case cases[] = {
        {"event",
         [&] {
             return (held = KernelEvent::Open(name, true, false, OpenMode::kCreateOrOpen)) !=
                    nullptr;
         },
         [&] { return KernelEvent::Open(name, true, false, OpenMode::kCreateOrOpen) != nullptr; }},
        {"mutex",
         [&] {
             return (held = KernelMutex::Open(name, false, OpenMode::kCreateOrOpen)) != nullptr;
         },
         [&] { return KernelMutex::Open(name, false, OpenMode::kOpenExisting) != nullptr; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(c.make());
        // The layout version follows the magic number at the start of the file.
        FILE* file = std::fopen(path.c_str(), "r+");
        ASSERT_NE(file, nullptr);
        uint32_t header[2] = {};
        ASSERT_EQ(std::fread(header, sizeof header, 1, file), 1u);
        const uint32_t version = header[1];
        header[1] = version + 1;
        std::rewind(file);
        ASSERT_EQ(std::fwrite(header, sizeof header, 1, file), 1u);
        std::fflush(file);
        errno = 0;
        EXPECT_FALSE(c.open());
        EXPECT_EQ(errno, EPROTO);
        header[1] = version;
        std::rewind(file);
        ASSERT_EQ(std::fwrite(header, sizeof header, 1, file), 1u);
        std::fclose(file);
        EXPECT_TRUE(c.open()) << "its own layout opens again";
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
    EXPECT_EQ(info.st_mode & 0777, 0700u);
    EXPECT_NE(stat((RootDirectory() + "/escape").c_str(), &info), 0);
    EXPECT_FALSE(KernelEvent::Open("", false, false, OpenMode::kCreateOrOpen));
    EXPECT_FALSE(KernelEvent::Open(std::string(300, 'n'), false, false, OpenMode::kCreateOrOpen));
}

// ---- two processes

TEST(CrossProcessTest, MutexHeldByAChildExistsAndIsAbandonedWhenTheChildIsKilled) {
    SKIP_UNDER_TSAN();
    testing::ChildProcess child(Helper({"hold-mutex", "NRVUPSInstance"}));
    ASSERT_EQ(child.ReadLine(10000), "created");
    bool created = true;
    auto mutex = KernelMutex::Open("NRVUPSInstance", false, OpenMode::kCreateOrOpen, &created);
    ASSERT_TRUE(mutex);
    EXPECT_FALSE(created);
    EXPECT_EQ(mutex->Wait(100), WaitResult::kTimeout);
    child.Kill();
    EXPECT_EQ(mutex->Wait(5000), WaitResult::kAbandoned);
    EXPECT_EQ(mutex->Wait(0), WaitResult::kSignalled);
    EXPECT_TRUE(mutex->Release());
}

TEST(CrossProcessTest, AKilledHolderLeavesNoObjectBehind) {
    {
        testing::ChildProcess child(Helper({"hold-mutex", "NRVUPSInstance"}));
        ASSERT_EQ(child.ReadLine(10000), "created");
        EXPECT_TRUE(KernelMutex::Open("NRVUPSInstance", false, OpenMode::kOpenExisting));
        child.Kill();
    }
    EXPECT_FALSE(KernelMutex::Open("NRVUPSInstance", false, OpenMode::kOpenExisting));
    bool created = false;
    auto mutex = KernelMutex::Open("NRVUPSInstance", true, OpenMode::kCreateOrOpen, &created);
    ASSERT_TRUE(mutex);
    EXPECT_TRUE(created);
    EXPECT_TRUE(mutex->Release()) << "the stale state was replaced by a fresh, owned mutex";
}

TEST(CrossProcessTest, ChildSeesTheParentsMutexAsExisting) {
    auto mutex = KernelMutex::Open("NRVKestrelInstance", true, OpenMode::kCreateOrOpen);
    testing::ChildProcess child(Helper({"hold-mutex", "NRVKestrelInstance"}));
    EXPECT_EQ(child.ReadLine(10000), "existed");
    child.CloseInput();
    EXPECT_EQ(child.Wait(10000), 0);
}

TEST(CrossProcessTest, AutoResetEventSetOnceReleasesExactlyOneWaitingProcess) {
    auto event =
        KernelEvent::Open("Kestrel1_Request_List_Event", false, false, OpenMode::kCreateOrOpen);
    testing::ChildProcess a(Helper({"wait-event", "Kestrel1_Request_List_Event", "30000"}));
    testing::ChildProcess b(Helper({"wait-event", "Kestrel1_Request_List_Event", "30000"}));
    ASSERT_EQ(a.ReadLine(10000), "ready");
    ASSERT_EQ(b.ReadLine(10000), "ready");
    std::this_thread::sleep_for(300ms);
    EXPECT_TRUE(event->Set());
    // Whichever woke, the other must still be waiting.
    std::optional<std::string> first;
    testing::ChildProcess* rest = nullptr;
    auto until = Clock::now() + 10s;
    while (!first && Clock::now() < until) {
        if ((first = a.ReadLine(20))) {
            rest = &b;
        } else if ((first = b.ReadLine(20))) {
            rest = &a;
        }
    }
    ASSERT_EQ(first, "signalled");
    ASSERT_NE(rest, nullptr);
    EXPECT_EQ(rest->ReadLine(300), std::nullopt);
    EXPECT_TRUE(event->Set());
    EXPECT_EQ(rest->ReadLine(10000), "signalled");
    EXPECT_EQ(event->Wait(0), WaitResult::kTimeout);
}

TEST(CrossProcessTest, TimedWaitsAndOpenExistingAcrossProcesses) {
    {
        testing::ChildProcess setter(Helper({"set-event", "STOP_UPS_EVENT"}));
        EXPECT_EQ(setter.ReadLine(10000), "missing");
    }
    {
        testing::ChildProcess waiter(Helper({"wait-event", "Kestrel2_Alert_List_Event", "200"}));
        EXPECT_EQ(waiter.ReadLine(10000), "ready");
        EXPECT_EQ(waiter.ReadLine(10000), "timeout");
    }
    auto stop = KernelEvent::Open("STOP_UPS_EVENT", true, false, OpenMode::kCreateOrOpen);
    auto own = KernelEvent::Create(true, false);
    WaitableObject* objects[] = {own.get(), stop.get()};
    testing::ChildProcess setter(Helper({"set-event", "STOP_UPS_EVENT"}));
    std::size_t index = 9;
    EXPECT_EQ(WaitAny(objects, 10000, &index), WaitResult::kSignalled);
    EXPECT_EQ(index, 1u);
    EXPECT_EQ(setter.ReadLine(10000), "set");
}

// Whether the process's main thread sleeps in the vectored futex wait that event waits use: it
// is then inside the wait, registered with the event.
bool AsleepInAWait(pid_t pid) {
    std::FILE* file = std::fopen(("/proc/" + std::to_string(pid) + "/syscall").c_str(), "r");
    if (file == nullptr) {
        return false;
    }
    long number = -1;
    bool read = std::fscanf(file, "%ld", &number) == 1;
    std::fclose(file);
    return read && number == SYS_futex_waitv;
}

// A waiter killed inside its wait must not wedge the event: every later signal comes from
// another process, so a blocked Set or Pulse shows as a missing answer instead of a hung suite.
// Each waiter is known to be inside its wait (asleep on the event) before anything is done to
// it, so one signal must reach the live one.
TEST(CrossProcessTest, WaitersKilledInTheWaitLeaveTheEventWorking) {
    const char* name = "Kestrel3_Request_List_Event";
    auto event = KernelEvent::Open(name, false, false, OpenMode::kCreateOrOpen);
    ASSERT_TRUE(event);
    // The live waiter and the signaller stay for every round; the doomed are new each time.
    testing::ChildProcess live(Helper({"wait-events", name, "120000"}));
    testing::ChildProcess signaller(Helper({"signal-events", name}));
    struct Signal {
        const char* command;
        const char* answer;
    };
    for (Signal signal : {Signal{"set", "set"}, Signal{"pulse", "pulsed"}}) {
        for (int round = 0; round < 20; ++round) {
            SCOPED_TRACE(std::string(signal.command) + " round " + std::to_string(round));
            std::vector<std::unique_ptr<testing::ChildProcess>> doomed;
            for (int i = 0; i < 3; ++i) {
                doomed.push_back(std::make_unique<testing::ChildProcess>(
                    Helper({"wait-event", name, "120000"})));
            }
            for (auto& child : doomed) {
                ASSERT_EQ(child->ReadLine(60000), "ready");
                ASSERT_TRUE(Eventually([&] { return AsleepInAWait(child->Pid()); }, 60s));
                child->Kill();
            }
            ASSERT_TRUE(live.WriteLine("wait"));
            ASSERT_EQ(live.ReadLine(60000), "ready");
            ASSERT_TRUE(Eventually([&] { return AsleepInAWait(live.Pid()); }, 60s));
            ASSERT_TRUE(signaller.WriteLine(signal.command));
            ASSERT_EQ(signaller.ReadLine(60000), signal.answer) << "the signal blocked";
            ASSERT_EQ(live.ReadLine(60000), "signalled");
        }
    }
    EXPECT_EQ(event->Wait(0), WaitResult::kTimeout) << "each signal was consumed once";
}

}  // namespace
}  // namespace kestrel::platform
