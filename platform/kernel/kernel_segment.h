#pragma once

// The memory of the kernel objects: the layout both placements share, and the segment that
// holds it, private or a named shared file with its presence lock. Used by the objects alone.

#include <pthread.h>
#include <time.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "platform/files/unique_fd.h"
#include "platform/kernel/kernel_object.h"

namespace kestrel::platform {

namespace kobj {

inline constexpr uint32_t kMagic = 0x4b4f424a;  // "KOBJ"
// 3: events count their slotless waiters; a mutex is a robust recursive lock alone.
// Every build writes 3: a server left running by an upgrade shares its objects with programs
// of another build.
inline constexpr uint32_t kLayoutVersion = 3;
// One build wrote 4, with an event's fields from its generation on moved by a waiter count;
// its mutexes are laid out as 3's, so those are read, its events are not.
inline constexpr uint32_t kMutexLayoutAlso = 4;
inline constexpr uint32_t kKindEvent = 1;
inline constexpr uint32_t kKindMutex = 2;
inline constexpr std::size_t kMaxNameLength = 200;
// Waiters an auto-reset pulse can pick by arrival; more may wait: they claim a slot as one
// frees, and a pulse that finds none of the slotted ones waiting is owed to them.
inline constexpr int kWaiterSlots = 64;
// Objects one wait can watch (each is one futex word of the vectored wait).
inline constexpr std::size_t kMaxWaitObjects = 64;

// A waiter holds its slot's robust mutex while it waits, so the kernel tells whether it is
// still there: the slot of a waiter that died reports EOWNERDEAD.
struct WaiterSlot {
    pthread_mutex_t present;
    uint32_t used;      // the fields are under the event's lock
    uint32_t released;  // an auto-reset pulse picked this waiter
    uint64_t arrival;   // a pulse picks the longest waiting
};

// Waiters sleep on a futex word, not a condition variable: a waiter that dies asleep leaves
// nothing behind that a Set could block on. The robust lock guards the state only and is
// never held while sleeping.
struct EventBlock {
    pthread_mutex_t lock;
    uint32_t sequence;  // the futex word: advanced by every change that wakes waiters
    uint32_t signalled;
    uint32_t manualReset;
    uint32_t slotless;    // auto-reset waiters without a slot
    uint64_t generation;  // advanced by each pulse of a manual-reset event
    uint64_t arrivals;
    // Pulses owed to slotless waiters, which any of them that arrived up to `owedTo` takes.
    // A slotless waiter killed in its wait stays counted, so such a pulse may be owed to
    // nobody; it then waits for a waiter that came early enough, or for the count to empty.
    uint64_t owed;
    uint64_t owedTo;
    WaiterSlot slots[kWaiterSlots];
};

// A robust recursive lock: the lock word holds the owner's thread id, which the kernel
// replaces by its owner-died mark when that thread ends, so re-entry, a release by another
// thread and an abandonment are all decided by the lock itself.
struct MutexBlock {
    pthread_mutex_t lock;
};

struct Segment {
    uint32_t magic;
    uint32_t version;
    uint32_t kind;
    // Waits registered with a private event, of either kind, so that a change nobody waits for
    // wakes nobody. A named event may have waiters of another build, which do not count
    // themselves: its changes always wake, and this stays 0.
    uint32_t privateWaiters;
    union {
        EventBlock event;
        MutexBlock mutex;
    };
};

inline timespec Now(clockid_t clock) {
    timespec now{};
    clock_gettime(clock, &now);
    return now;
}

inline int64_t ToNs(const timespec& t) {
    return int64_t{t.tv_sec} * 1'000'000'000 + t.tv_nsec;
}

inline timespec FromNs(int64_t ns) {
    timespec t{};
    t.tv_sec = ns / 1'000'000'000;
    t.tv_nsec = ns % 1'000'000'000;
    return t;
}

inline int64_t MonotonicNs() {
    return ToNs(Now(CLOCK_MONOTONIC));
}

}  // namespace kobj

// The memory an object lives in: private, or a shared file mapping with its presence lock.
class SharedSegment {
  public:
    using Segment = kobj::Segment;

    static std::unique_ptr<SharedSegment> Private();
    // A named segment of `kind`; `init` prepares a fresh segment, and runs only when no live
    // holder exists. Null on failure, with errno set.
    static std::unique_ptr<SharedSegment> Named(const std::string& name, uint32_t kind,
                                                OpenMode mode, bool* created,
                                                const std::function<bool(Segment*)>& init);

    SharedSegment(const SharedSegment&) = delete;
    SharedSegment& operator=(const SharedSegment&) = delete;
    ~SharedSegment();

    Segment* Memory() const { return memory_; }
    bool Shared() const { return mapped_; }
    // No other handle of this process uses the memory.
    bool LastHandle() const;

    // Fork handlers, under the table's lock. A second open file of the same presence file,
    // locked shared; -1 when it cannot be had.
    int MakeSpare() const;
    // In the child: the spare becomes this handle's own file.
    void TakeSpare(int spare);

  private:
    SharedSegment() = default;

    // Undo a half-made named segment without touching the name.
    void Abandon();

    Segment* memory_ = nullptr;
    bool mapped_ = false;
    UniqueFd fd_;
    bool inherited_ = false;
    std::string path_;
};

// Memory of a mutex that a live thread of this process still holds when its last handle
// closes: it is on that thread's list of held robust mutexes, so it stays until the end.
void KeepForever(std::unique_ptr<SharedSegment> segment);

}  // namespace kestrel::platform
