// Kernel objects across processes: children made by fork() alone, killed owners and waiters,
// and a second process that opens what the first made.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/futex.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/files/unique_fd.h"
#include "platform/kernel/kernel_object.h"
#include "platform/kernel/kernel_segment.h"
#include "tests/platform/kernel_object_fixture.h"
#include "tests/support/child_process.h"
#include "tests/support/eventually.h"
#include "tests/support/syscall_filter.h"
#include "tests/support/test_root.h"

namespace kestrel::platform {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using kernel_tests::MakeEvent;
using kernel_tests::MakeMutex;
using kernel_tests::Placement;
using testing::Eventually;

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

// Nobody waiting, nobody to wake: a private event's changes make no wake call then, of either
// kind (a child that makes one dies of its filter). A named event's waiters may be of another
// build, which does not count them: its changes always wake (below).
TEST(EventWakeTest, APrivateEventThatNobodyWaitsForIsChangedWithoutAWakeCall) {
    for (bool manual : {true, false}) {
        SCOPED_TRACE(manual ? "manual" : "auto");
        auto event = MakeEvent(Placement::kPrivate, manual);
        ASSERT_NE(event, nullptr);
        std::string failure = InForkedChild([&] {
            if (!testing::FilterSystemCall(SYS_futex, testing::Filtered::kKills)) {
                return 1;
            }
            if (!event->Set() || !event->Set() || !event->Reset() || !event->Pulse()) {
                return 2;
            }
            // A wait that finds the event set leaves without waking anybody either.
            if (!event->Set() || event->Wait(0) != WaitResult::kSignalled) {
                return 3;
            }
            return event->Reset() ? 0 : 4;
        });
        EXPECT_EQ(failure, "");
    }
}

// A server of the older packages waits on its stop event by sleeping on the event's futex word
// without counting itself anywhere: the Set of a program of this build must wake it.
TEST(EventWakeTest, ANamedEventWakesAWaiterThatDidNotCountItself) {
    const std::string name = "KestrelUncountedWaiter";
    auto event = KernelEvent::Open(name, true, false, OpenMode::kCreateOrOpen);
    ASSERT_NE(event, nullptr);
    UniqueFd file(open((ObjectsDirectory() + "/" + name + ".kobj").c_str(), O_RDWR | O_CLOEXEC));
    ASSERT_TRUE(file.Valid());
    void* mapped =
        mmap(nullptr, sizeof(kobj::Segment), PROT_READ | PROT_WRITE, MAP_SHARED, file.Get(), 0);
    ASSERT_NE(mapped, MAP_FAILED);
    uint32_t* word = &static_cast<kobj::Segment*>(mapped)->event.sequence;
    std::fflush(nullptr);
    const pid_t waiter = fork();
    if (waiter == 0) {
        const uint32_t seen = __atomic_load_n(word, __ATOMIC_SEQ_CST);
        timespec limit{60, 0};
        const long rc = syscall(SYS_futex, word, FUTEX_WAIT, seen, &limit, nullptr, 0);
        _exit(rc == 0 || errno == EAGAIN ? 0 : 1);
    }
    ASSERT_GT(waiter, 0);
    // Asleep in the futex call (202 on this machine's system call table).
    const std::string syscallFile = "/proc/" + std::to_string(waiter) + "/syscall";
    EXPECT_TRUE(Eventually([&] {
        return testing::ReadFile(syscallFile).rfind(std::to_string(SYS_futex) + " ", 0) == 0;
    }));
    ASSERT_TRUE(event->Set());
    int status = 0;
    ASSERT_EQ(waitpid(waiter, &status, 0), waiter);
    munmap(mapped, sizeof(kobj::Segment));
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "the waiter slept until its own limit";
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
