#include "platform/kernel/kernel_object.h"

#include <fcntl.h>
#include <linux/futex.h>
#include <pthread.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>
#if defined(__SANITIZE_THREAD__)
#include <sanitizer/tsan_interface.h>
#endif

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <new>
#include <vector>

#include "platform/kernel/kernel_segment.h"
namespace kestrel::platform {

using namespace kobj;

namespace {

// A live thread of this process (a dead one's id may be reused, which only keeps memory).
bool IsThreadOfThisProcess(int32_t tid) {
    return syscall(SYS_tgkill, getpid(), tid, 0) == 0 || errno == EPERM;
}

// Locks a robust mutex; a previous owner's death only matters to the event's plain flags,
// which stay valid, so the lock is made consistent and used.
int LockRobust(pthread_mutex_t* lock) {
    int rc = pthread_mutex_lock(lock);
    if (rc == EOWNERDEAD) {
        pthread_mutex_consistent(lock);
        rc = 0;
    }
    return rc;
}

bool InitRobust(pthread_mutex_t* lock, bool shared, bool recursive = false) {
    pthread_mutexattr_t attr;
    if (pthread_mutexattr_init(&attr) != 0) {
        return false;
    }
    bool ok = pthread_mutexattr_setrobust(&attr, PTHREAD_MUTEX_ROBUST) == 0 &&
              (!recursive || pthread_mutexattr_settype(&attr, PTHREAD_MUTEX_RECURSIVE) == 0) &&
              (!shared || pthread_mutexattr_setpshared(&attr, PTHREAD_PROCESS_SHARED) == 0) &&
              pthread_mutex_init(lock, &attr) == 0;
    pthread_mutexattr_destroy(&attr);
    return ok;
}

bool InitEvent(EventBlock* block, bool shared, bool manualReset, bool initiallySet) {
    if (!InitRobust(&block->lock, shared)) {
        return false;
    }
    for (int i = 0; i < kWaiterSlots; ++i) {
        if (!InitRobust(&block->slots[i].present, shared)) {
            while (--i >= 0) {
                pthread_mutex_destroy(&block->slots[i].present);
            }
            pthread_mutex_destroy(&block->lock);
            return false;
        }
    }
    block->signalled = initiallySet ? 1 : 0;
    block->manualReset = manualReset ? 1 : 0;
    return true;
}

void DestroyEvent(EventBlock* block) {
    for (WaiterSlot& slot : block->slots) {
        pthread_mutex_destroy(&slot.present);
    }
    pthread_mutex_destroy(&block->lock);
}

int FutexFlags(bool shared) {
    return shared ? 0 : FUTEX_PRIVATE_FLAG;
}

void FutexWake(uint32_t* word, int count, bool shared) {
    syscall(SYS_futex, word, FUTEX_WAKE | FutexFlags(shared), count, nullptr, nullptr, 0);
}

// Sleeps while every word holds its expected value, until one is woken or `deadline` on
// `clock` passes (null: no limit). 0 when woken; otherwise the errno (EAGAIN: a word had
// changed already).
int FutexWaitAny(const futex_waitv* words, std::size_t count, clockid_t clock,
                 const timespec* deadline) {
    long rc = syscall(SYS_futex_waitv, words, count, 0, deadline, clock);
    if (rc >= 0) {
        return 0;
    }
    if (errno == ENOSYS && count == 1) {
        // A kernel without vectored waits still serves a wait on one object.
        int op = FUTEX_WAIT_BITSET | (words[0].flags & FUTEX_PRIVATE_FLAG) |
                 (clock == CLOCK_REALTIME ? FUTEX_CLOCK_REALTIME : 0);
        if (syscall(SYS_futex, reinterpret_cast<uint32_t*>(words[0].uaddr), op,
                    static_cast<uint32_t>(words[0].val), deadline, nullptr,
                    FUTEX_BITSET_MATCH_ANY) == 0) {
            return 0;
        }
    }
    return errno;
}

// Event lock held. Frees the slots of waiters that are gone (died in the wait, or left it
// without their slot's lock); answers the longest-waiting live waiter not yet released.
WaiterSlot* SweepSlots(EventBlock& e) {
    WaiterSlot* first = nullptr;
    for (WaiterSlot& slot : e.slots) {
        if (slot.used == 0) {
            continue;
        }
        int rc = pthread_mutex_trylock(&slot.present);
        if (rc == EBUSY) {
            if (slot.released == 0 && (first == nullptr || slot.arrival < first->arrival)) {
                first = &slot;
            }
            continue;
        }
        if (rc == EOWNERDEAD) {
            pthread_mutex_consistent(&slot.present);
        }
        if (rc == 0 || rc == EOWNERDEAD) {
            slot.used = 0;
            slot.released = 0;
            pthread_mutex_unlock(&slot.present);
        }
    }
    return first;
}

// Event lock held. A free slot for the waiter that arrived as `arrival`, now held by the
// caller; null when all are taken.
WaiterSlot* ClaimSlot(EventBlock& e, uint64_t arrival) {
    for (int pass = 0; pass < 2; ++pass) {
        for (WaiterSlot& slot : e.slots) {
            if (slot.used != 0) {
                continue;
            }
            int rc = pthread_mutex_trylock(&slot.present);
            if (rc == EOWNERDEAD) {
                pthread_mutex_consistent(&slot.present);
            } else if (rc != 0) {
                continue;
            }
            slot.used = 1;
            slot.released = 0;
            slot.arrival = arrival;
            return &slot;
        }
        SweepSlots(e);
    }
    return nullptr;
}

// Event lock held. Picks the waiter an auto-reset pulse releases: the longest waiting with a
// slot, else one of the slotless. False when nobody waits; otherwise the caller wakes them.
bool ReleaseOne(EventBlock& e) {
    if (WaiterSlot* waiter = SweepSlots(e)) {
        waiter->released = 1;
    } else if (e.slotless > 0) {
        ++e.owed;
        e.owedTo = e.arrivals;
    } else {
        return false;
    }
    __atomic_add_fetch(&e.sequence, 1, __ATOMIC_SEQ_CST);
    return true;
}

bool InitMutex(MutexBlock* block, bool shared) {
    return InitRobust(&block->lock, shared, true);
}

// The lock word of a robust mutex, as the kernel's robust futex protocol has it: the
// owner's thread id, a waiters bit and the owner-died bit.
uint32_t* LockWord(pthread_mutex_t* lock) {
    return reinterpret_cast<uint32_t*>(&lock->__data.__lock);
}

int32_t OwnerOf(pthread_mutex_t* lock) {
    return static_cast<int32_t>(__atomic_load_n(LockWord(lock), __ATOMIC_ACQUIRE) & FUTEX_TID_MASK);
}

// The calling thread's id, asked of the system once per thread: every release compares it. A
// child made by fork() runs on a thread with an id of its own, so it asks again.
thread_local int32_t tCallerTid = 0;

void ForgetCallerTid() {
    tCallerTid = 0;
}

int32_t CallerTid() {
    if (tCallerTid == 0) {
        static std::once_flag registered;
        std::call_once(registered, [] { (void)pthread_atfork(nullptr, nullptr, ForgetCallerTid); });
        tCallerTid = static_cast<int32_t>(gettid());
    }
    return tCallerTid;
}

// Whether the calling thread holds the lock, as its lock word says. Asked before an unlock
// rather than learnt from its failure: ThreadSanitizer takes the unlock of a mutex the thread
// does not hold for a fault, even where the lock answers EPERM.
bool HeldByCaller(pthread_mutex_t* lock) {
    return OwnerOf(lock) == CallerTid();
}

// Releases the calling thread's hold whatever its depth; false when it holds none.
bool ReleaseHeld(MutexBlock& m) {
    if (!HeldByCaller(&m.lock)) {
        return false;
    }
    while (HeldByCaller(&m.lock) && pthread_mutex_unlock(&m.lock) == 0) {
    }
    return true;
}

// Takes a mutex that nobody else can see yet.
bool TakeFreshMutex(MutexBlock* block) {
    return pthread_mutex_trylock(&block->lock) == 0;
}
}  // namespace

WaitableObject::WaitableObject(std::unique_ptr<SharedSegment> segment, std::string name)
    : segment_(std::move(segment)), name_(std::move(name)) {}

WaitableObject::~WaitableObject() = default;

// ---- events

std::unique_ptr<KernelEvent> KernelEvent::Create(bool manualReset, bool initiallySet) {
    auto segment = SharedSegment::Private();
    if (!segment || !InitEvent(&segment->Memory()->event, false, manualReset, initiallySet)) {
        return nullptr;
    }
    segment->Memory()->kind = kKindEvent;
    return std::unique_ptr<KernelEvent>(new (std::nothrow) KernelEvent(std::move(segment), {}));
}

std::unique_ptr<KernelEvent> KernelEvent::Open(const std::string& name, bool manualReset,
                                               bool initiallySet, OpenMode mode, bool* created) {
    auto segment = SharedSegment::Named(name, kKindEvent, mode, created, [&](Segment* s) {
        return InitEvent(&s->event, true, manualReset, initiallySet);
    });
    if (!segment) {
        return nullptr;
    }
    return std::unique_ptr<KernelEvent>(new (std::nothrow) KernelEvent(std::move(segment), name));
}

KernelEvent::~KernelEvent() {
    // A shared event may still be used by other processes; only private state is destroyed.
    if (segment_ && !segment_->Shared()) {
        DestroyEvent(&segment_->Memory()->event);
    }
    if (readyFd_ >= 0) {
        close(readyFd_);
    }
}

int KernelEvent::ReadinessFd() {
    if (segment_->Shared() || !ManualReset()) {
        return -1;
    }
    EventBlock& e = segment_->Memory()->event;
    if (LockRobust(&e.lock) != 0) {
        return -1;
    }
    if (readyFd_ < 0) {
        readyFd_ = eventfd(e.signalled != 0 ? 1 : 0, EFD_CLOEXEC | EFD_NONBLOCK);
    }
    const int fd = readyFd_;
    pthread_mutex_unlock(&e.lock);
    return fd;
}

void KernelEvent::ShowState(bool wasSet, bool isSet) {
    if (readyFd_ < 0 || wasSet == isSet) {
        return;
    }
    uint64_t count = 1;
    // The counter holds 1 while the event is set and 0 while it is clear, so neither the write
    // (far from full) nor the read (of a set counter) can fail.
    if (isSet) {
        (void)!write(readyFd_, &count, sizeof count);
    } else {
        (void)!read(readyFd_, &count, sizeof count);
    }
}

bool KernelEvent::Waited() const {
    return segment_->Shared() || segment_->Memory()->privateWaiters > 0;
}

bool KernelEvent::Set() {
    EventBlock& e = segment_->Memory()->event;
    if (LockRobust(&e.lock) != 0) {
        return false;
    }
    ShowState(e.signalled != 0, true);
    __atomic_store_n(&e.signalled, 1, __ATOMIC_RELEASE);
    __atomic_add_fetch(&e.sequence, 1, __ATOMIC_SEQ_CST);
    // A waiter that registers after the lock is let go finds the event set.
    const bool waited = Waited();
    pthread_mutex_unlock(&e.lock);
    if (waited) {
        FutexWake(&e.sequence, INT_MAX, segment_->Shared());
    }
    return true;
}

bool KernelEvent::Reset() {
    EventBlock& e = segment_->Memory()->event;
    if (LockRobust(&e.lock) != 0) {
        return false;
    }
    ShowState(e.signalled != 0, false);
    __atomic_store_n(&e.signalled, 0, __ATOMIC_RELEASE);
    pthread_mutex_unlock(&e.lock);
    return true;
}

bool KernelEvent::Pulse() {
    EventBlock& e = segment_->Memory()->event;
    if (LockRobust(&e.lock) != 0) {
        return false;
    }
    bool wake = Waited();
    if (e.manualReset != 0) {
        // Only waiters that saw the previous generation may leave on this pulse.
        ++e.generation;
        __atomic_add_fetch(&e.sequence, 1, __ATOMIC_SEQ_CST);
    } else {
        wake = wake && ReleaseOne(e);
    }
    ShowState(e.signalled != 0, false);
    __atomic_store_n(&e.signalled, 0, __ATOMIC_RELEASE);
    pthread_mutex_unlock(&e.lock);
    if (wake) {
        FutexWake(&e.sequence, INT_MAX, segment_->Shared());
    }
    return true;
}

bool KernelEvent::ManualReset() const {
    return segment_->Memory()->event.manualReset != 0;
}

WaitResult KernelEvent::Wait(int32_t milliseconds) {
    if (milliseconds == 0) {
        // A look alone, as the general wait's test makes it: no waiter to register and nothing
        // to sleep on, so none of that wait's bookkeeping is made.
        EventBlock& e = segment_->Memory()->event;
        if (e.manualReset != 0) {
            // Nothing to consume: the flag alone answers, and every change of it is atomic.
            return __atomic_load_n(&e.signalled, __ATOMIC_ACQUIRE) != 0 ? WaitResult::kSignalled
                                                                        : WaitResult::kTimeout;
        }
        if (LockRobust(&e.lock) != 0) {
            return WaitResult::kFailed;
        }
        const bool set = e.signalled != 0;
        if (set) {
            __atomic_store_n(&e.signalled, 0, __ATOMIC_RELEASE);
        }
        pthread_mutex_unlock(&e.lock);
        return set ? WaitResult::kSignalled : WaitResult::kTimeout;
    }
    WaitableObject* self = this;
    return WaitAny(std::span<WaitableObject* const>(&self, 1), milliseconds, nullptr);
}

// ---- mutexes

std::unique_ptr<KernelMutex> KernelMutex::Create(bool initiallyOwned) {
    auto segment = SharedSegment::Private();
    if (!segment || !InitMutex(&segment->Memory()->mutex, false)) {
        return nullptr;
    }
    segment->Memory()->kind = kKindMutex;
    if (initiallyOwned && !TakeFreshMutex(&segment->Memory()->mutex)) {
        pthread_mutex_destroy(&segment->Memory()->mutex.lock);
        return nullptr;
    }
    // A failed allocation leaves `segment` untouched; it must not be freed held.
    auto mutex =
        std::unique_ptr<KernelMutex>(new (std::nothrow) KernelMutex(std::move(segment), {}));
    if (!mutex) {
        ReleaseHeld(segment->Memory()->mutex);
        pthread_mutex_destroy(&segment->Memory()->mutex.lock);
    }
    return mutex;
}

std::unique_ptr<KernelMutex> KernelMutex::Open(const std::string& name, bool initiallyOwned,
                                               OpenMode mode, bool* created) {
    // A mutex created owned is taken while the name is still locked, so nobody comes first.
    auto segment = SharedSegment::Named(name, kKindMutex, mode, created, [&](Segment* s) {
        return InitMutex(&s->mutex, true) && (!initiallyOwned || TakeFreshMutex(&s->mutex));
    });
    if (!segment) {
        return nullptr;
    }
    auto mutex =
        std::unique_ptr<KernelMutex>(new (std::nothrow) KernelMutex(std::move(segment), name));
    if (!mutex) {
        ReleaseHeld(segment->Memory()->mutex);
    }
    return mutex;
}

KernelMutex::~KernelMutex() {
    if (!segment_) {
        return;
    }
    // A held robust mutex is on its owner's list of held mutexes, which unmapping or freeing
    // the memory would corrupt. While another handle of this process is open, the memory
    // stays and so does the hold.
    if (!segment_->LastHandle()) {
        return;
    }
    MutexBlock& m = segment_->Memory()->mutex;
    if (!ReleaseHeld(m)) {
        const int32_t owner = OwnerOf(&m.lock);
        if (owner != 0 && IsThreadOfThisProcess(owner)) {
            KeepForever(std::move(segment_));
            return;
        }
    }
    if (!segment_->Shared()) {
        pthread_mutex_destroy(&m.lock);
    }
}

namespace {

// The end of a successful lock: a lock whose owner died is handed on consistent and free,
// so that no later waiter hangs on it.
WaitResult Taken(pthread_mutex_t* lock, int rc) {
    switch (rc) {
        case 0:
            return WaitResult::kSignalled;
        case EBUSY:
        case ETIMEDOUT:
            return WaitResult::kTimeout;
        case EOWNERDEAD:
            pthread_mutex_consistent(lock);
            pthread_mutex_unlock(lock);
            return WaitResult::kAbandoned;
        default:
            return WaitResult::kFailed;
    }
}

// A timed lock on the monotonic clock. ThreadSanitizer's run time has no interceptor for
// pthread_mutex_clocklock, so it is told of the lock here; else every later unlock would look
// like the unlock of a mutex nobody holds.
int ClockLock(pthread_mutex_t* lock, const timespec& until) {
#if defined(__SANITIZE_THREAD__)
    __tsan_mutex_pre_lock(lock, __tsan_mutex_try_lock);
#endif
    const int rc = pthread_mutex_clocklock(lock, CLOCK_MONOTONIC, &until);
#if defined(__SANITIZE_THREAD__)
    const bool taken = rc == 0 || rc == EOWNERDEAD;
    __tsan_mutex_post_lock(lock, taken ? 0 : __tsan_mutex_try_lock_failed, 0);
#endif
    return rc;
}

}  // namespace

WaitResult KernelMutex::Wait(int32_t milliseconds) {
    pthread_mutex_t* lock = &segment_->Memory()->mutex.lock;
    int rc;
    if (milliseconds == 0) {
        rc = pthread_mutex_trylock(lock);
    } else if (milliseconds < 0) {
        rc = pthread_mutex_lock(lock);
    } else {
        const timespec until = FromNs(MonotonicNs() + int64_t{milliseconds} * 1'000'000);
        rc = ClockLock(lock, until);
    }
    return Taken(lock, rc);
}

bool KernelMutex::Release() {
    pthread_mutex_t* lock = &segment_->Memory()->mutex.lock;
    return HeldByCaller(lock) && pthread_mutex_unlock(lock) == 0;
}

// ---- waits on one or several objects

namespace {

// One object of a wait. The waiter is registered with each of its events (a slot, or the
// slotless count) and sleeps on all their futex words at once, and on the lock word of each
// mutex it waits for.
struct Watch {
    Segment* memory = nullptr;
    bool shared = false;
    bool entered = false;
    // events
    WaiterSlot* slot = nullptr;
    bool slotless = false;
    uint64_t arrival = 0;
    uint64_t generation = 0;
    // mutexes: the waiter slept on the lock word, where a wake meant for a locker may have
    // come to it instead
    bool slept = false;
    uint32_t* word = nullptr;
    uint32_t seen = 0;
};

// Event lock held. Whether the event lets this waiter go; registers it on its first look.
bool EventReleases(EventBlock& e, Watch& w, bool enter) {
    if (enter && !w.entered) {
        w.entered = true;
        if (!w.shared) {
            ++w.memory->privateWaiters;
        }
        w.generation = e.generation;
        w.arrival = ++e.arrivals;
        if (e.manualReset == 0) {
            w.slot = ClaimSlot(e, w.arrival);
            if (w.slot == nullptr) {
                w.slotless = true;
                ++e.slotless;
            }
        }
    }
    if (w.slot != nullptr && w.slot->released != 0) {
        w.slot->released = 0;  // taken: nothing to hand on when leaving
        return true;
    }
    if (e.signalled != 0) {
        if (e.manualReset == 0) {
            __atomic_store_n(&e.signalled, 0, __ATOMIC_RELEASE);
        }
        return true;
    }
    if (w.entered && e.manualReset != 0 && e.generation != w.generation) {
        return true;
    }
    if (w.slotless) {
        if (e.owed > 0 && w.arrival <= e.owedTo) {
            --e.owed;
            return true;
        }
        // A slot freed since: the waiter keeps its place in the order of arrival.
        w.slot = ClaimSlot(e, w.arrival);
        if (w.slot != nullptr) {
            w.slotless = false;
            if (--e.slotless == 0) {
                e.owed = 0;
            }
        }
    }
    return false;
}

// Event lock held. Unregisters the waiter; a pulse that picked it for nothing (it left on
// another object, or at its deadline) goes to the next waiter. True when they need a wake.
bool LeaveEvent(EventBlock& e, Watch& w) {
    if (!w.shared && w.entered && w.memory->privateWaiters > 0) {
        --w.memory->privateWaiters;
    }
    bool handOn = false;
    if (w.slot != nullptr) {
        handOn = w.slot->released != 0;
        w.slot->used = 0;
        w.slot->released = 0;
        pthread_mutex_unlock(&w.slot->present);
        w.slot = nullptr;
    }
    if (w.slotless) {
        w.slotless = false;
        if (--e.slotless == 0) {
            e.owed = 0;
        }
    }
    return handOn && ReleaseOne(e);
}

// A look at one object: kTimeout when it does not let the waiter go yet (then `w.word` and
// `w.seen` say what to sleep on).
WaitResult Look(Watch& w, bool enter) {
    if (w.memory->kind == kKindEvent) {
        EventBlock& e = w.memory->event;
        if (LockRobust(&e.lock) != 0) {
            return WaitResult::kFailed;
        }
        bool released = EventReleases(e, w, enter);
        w.word = &e.sequence;
        w.seen = __atomic_load_n(&e.sequence, __ATOMIC_SEQ_CST);
        pthread_mutex_unlock(&e.lock);
        return released ? WaitResult::kSignalled : WaitResult::kTimeout;
    }
    pthread_mutex_t* lock = &w.memory->mutex.lock;
    uint32_t* word = LockWord(lock);
    for (;;) {
        int rc = pthread_mutex_trylock(lock);
        if (rc != EBUSY) {
            if (w.slept && (rc == 0 || rc == EOWNERDEAD)) {
                // Others may still sleep on the word: the release must wake them.
                __atomic_fetch_or(word, FUTEX_WAITERS, __ATOMIC_SEQ_CST);
                w.slept = false;
            }
            return Taken(lock, rc);
        }
        uint32_t value = __atomic_load_n(word, __ATOMIC_SEQ_CST);
        if (value == 0 || (value & FUTEX_OWNER_DIED) != 0) {
            continue;  // free again, or its owner is gone: try it once more
        }
        // With the waiters bit set, the owner's release (or the kernel, at its death) wakes
        // a sleeper on the word.
        if ((value & FUTEX_WAITERS) == 0 &&
            !__atomic_compare_exchange_n(word, &value, value | FUTEX_WAITERS, false,
                                         __ATOMIC_SEQ_CST, __ATOMIC_SEQ_CST)) {
            continue;
        }
        w.word = word;
        w.seen = value | FUTEX_WAITERS;
        return WaitResult::kTimeout;
    }
}

void Leave(Watch& w) {
    if (w.memory->kind == kKindEvent) {
        if (!w.entered) {
            return;
        }
        EventBlock& e = w.memory->event;
        if (LockRobust(&e.lock) != 0) {
            // The slot's lock alone goes; the next sweep frees the slot.
            if (w.slot != nullptr) {
                pthread_mutex_unlock(&w.slot->present);
            }
            return;
        }
        bool wake = LeaveEvent(e, w);
        pthread_mutex_unlock(&e.lock);
        if (wake) {
            FutexWake(&e.sequence, INT_MAX, w.shared);
        }
    } else if (w.slept) {
        // Robust mutexes wake on shared futexes whatever their placement.
        FutexWake(LockWord(&w.memory->mutex.lock), 1, true);
    }
}

}  // namespace

namespace {

// The wait of WaitAny: until `deadline` on `clock`; null waits without limit, and `test`
// only looks.
WaitResult WaitOn(Watch* watches, std::size_t count, clockid_t clock, const timespec* deadline,
                  bool test, std::size_t* index) {
    futex_waitv words[kMaxWaitObjects] = {};
    auto leaveAll = [&] {
        for (std::size_t i = 0; i < count; ++i) {
            Leave(watches[i]);
        }
    };
    for (;;) {
        // In order, so the first object has priority.
        for (std::size_t i = 0; i < count; ++i) {
            WaitResult result = Look(watches[i], !test);
            if (result != WaitResult::kTimeout) {
                leaveAll();
                if (index != nullptr) {
                    *index = i;
                }
                return result;
            }
            const bool lockWord = watches[i].memory->kind == kKindMutex;
            words[i].uaddr = reinterpret_cast<uintptr_t>(watches[i].word);
            words[i].val = watches[i].seen;
            words[i].flags = FUTEX_32 | (lockWord ? 0 : FutexFlags(watches[i].shared));
        }
        if (test || (deadline != nullptr && ToNs(Now(clock)) >= ToNs(*deadline))) {
            leaveAll();
            return WaitResult::kTimeout;
        }
        for (std::size_t i = 0; i < count; ++i) {
            if (watches[i].memory->kind == kKindMutex) {
                watches[i].slept = true;
            }
        }
        int rc = FutexWaitAny(words, count, clock, deadline);
        if (rc != 0 && rc != EAGAIN && rc != EINTR && rc != ETIMEDOUT) {
            leaveAll();
            return WaitResult::kFailed;
        }
    }
}

}  // namespace

// The objects' memory, for the wait.
bool WaitableObject::Watched(std::span<WaitableObject* const> objects, void* watches) {
    if (objects.empty() || objects.size() > kMaxWaitObjects) {
        return false;
    }
    auto* watch = static_cast<Watch*>(watches);
    for (WaitableObject* object : objects) {
        watch->memory = object->segment_->Memory();
        watch->shared = object->segment_->Shared();
        ++watch;
    }
    return true;
}

WaitResult WaitAny(std::span<WaitableObject* const> objects, int32_t milliseconds,
                   std::size_t* index) {
    Watch watches[kMaxWaitObjects];
    if (!WaitableObject::Watched(objects, watches)) {
        return WaitResult::kFailed;
    }
    const timespec deadline =
        FromNs(MonotonicNs() + int64_t{std::max(milliseconds, 0)} * 1'000'000);
    return WaitOn(watches, objects.size(), CLOCK_MONOTONIC, milliseconds < 0 ? nullptr : &deadline,
                  milliseconds == 0, index);
}

WaitResult WaitAnyUntil(std::span<WaitableObject* const> objects, const timespec& wallClock,
                        std::size_t* index) {
    Watch watches[kMaxWaitObjects];
    if (!WaitableObject::Watched(objects, watches)) {
        return WaitResult::kFailed;
    }
    return WaitOn(watches, objects.size(), CLOCK_REALTIME, &wallClock, false, index);
}

}  // namespace kestrel::platform
