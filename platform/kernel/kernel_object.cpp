#include "platform/kernel/kernel_object.h"

#include <fcntl.h>
#include <linux/futex.h>
#include <pthread.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <new>
#include <vector>

#include "platform/config/settings.h"
#include "platform/files/unique_fd.h"

namespace kestrel::platform {

namespace {

constexpr uint32_t kMagic = 0x4b4f424a;  // "KOBJ"
constexpr uint32_t kLayoutVersion = 2;
constexpr uint32_t kKindEvent = 1;
constexpr uint32_t kKindMutex = 2;
constexpr std::size_t kMaxNameLength = 200;
// A wait on several objects looks at the others at least this often.
constexpr int32_t kWaitSliceMs = 50;
// Timed mutex waits run on the wall clock (the only clock pthread_mutex_timedlock knows);
// short slices against a monotonic deadline keep a clock step from stretching a wait.
constexpr int64_t kMutexSliceNs = 200'000'000;
// Waiters an auto-reset pulse can pick from; more may wait, and Set and a manual-reset pulse
// reach them all.
constexpr int kWaiterSlots = 64;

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
    uint32_t reserved;
    uint64_t generation;  // advanced by each pulse of a manual-reset event
    uint64_t arrivals;
    WaiterSlot slots[kWaiterSlots];
};

// Ownership is kept beside the lock, by kernel thread id (unique across processes), so that
// re-entry and a release by a non-owner are decided without asking the lock to misbehave.
struct MutexBlock {
    pthread_mutex_t lock;
    int32_t owner;  // 0 when free; accessed atomically
    int32_t depth;  // touched by the owner only
};

thread_local int32_t cachedTid = 0;

void ForgetTidInChild() {
    cachedTid = 0;
}

int32_t CurrentTid() {
    // A child made by fork() runs on a thread of its own; its copy of the parent's cache would
    // make it the owner of whatever the parent's thread owns.
    static const bool registered = pthread_atfork(nullptr, nullptr, ForgetTidInChild) == 0;
    static_cast<void>(registered);
    if (cachedTid == 0) {
        cachedTid = static_cast<int32_t>(gettid());
    }
    return cachedTid;
}

// A live thread of this process (a dead one's id may be reused, which only keeps memory).
bool IsThreadOfThisProcess(int32_t tid) {
    return syscall(SYS_tgkill, getpid(), tid, 0) == 0 || errno == EPERM;
}

struct Segment {
    uint32_t magic;
    uint32_t version;
    uint32_t kind;
    uint32_t reserved;
    union {
        EventBlock event;
        MutexBlock mutex;
    };
};

timespec Now(clockid_t clock) {
    timespec now{};
    clock_gettime(clock, &now);
    return now;
}

int64_t ToNs(const timespec& t) {
    return int64_t{t.tv_sec} * 1'000'000'000 + t.tv_nsec;
}

timespec FromNs(int64_t ns) {
    timespec t{};
    t.tv_sec = ns / 1'000'000'000;
    t.tv_nsec = ns % 1'000'000'000;
    return t;
}

int64_t MonotonicNs() {
    return ToNs(Now(CLOCK_MONOTONIC));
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

bool InitRobust(pthread_mutex_t* lock, bool shared) {
    pthread_mutexattr_t attr;
    if (pthread_mutexattr_init(&attr) != 0) {
        return false;
    }
    bool ok = pthread_mutexattr_setrobust(&attr, PTHREAD_MUTEX_ROBUST) == 0 &&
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

// Sleeps while the word holds `expected`, until the monotonic `deadline` (null: no limit).
// 0 when woken; otherwise the errno (EAGAIN: it had changed already).
int FutexWait(uint32_t* word, uint32_t expected, const timespec* deadline, bool shared) {
    int op = FUTEX_WAIT_BITSET | (shared ? 0 : FUTEX_PRIVATE_FLAG);
    if (syscall(SYS_futex, word, op, expected, deadline, nullptr, FUTEX_BITSET_MATCH_ANY) == 0) {
        return 0;
    }
    return errno;
}

void FutexWakeAll(uint32_t* word, bool shared) {
    int op = FUTEX_WAKE | (shared ? 0 : FUTEX_PRIVATE_FLAG);
    syscall(SYS_futex, word, op, INT_MAX, nullptr, nullptr, 0);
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

// Event lock held. A free slot, now held by the caller; null when all are taken.
WaiterSlot* ClaimSlot(EventBlock& e) {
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
            slot.arrival = ++e.arrivals;
            return &slot;
        }
        SweepSlots(e);
    }
    return nullptr;
}

// Event lock held.
void LeaveSlot(WaiterSlot* slot) {
    if (slot != nullptr) {
        slot->used = 0;
        slot->released = 0;
        pthread_mutex_unlock(&slot->present);
    }
}

bool InitMutex(MutexBlock* block, bool shared) {
    block->owner = 0;
    block->depth = 0;
    return InitRobust(&block->lock, shared);
}

// Releases the calling thread's hold whatever its depth; false when it holds none.
bool ReleaseHeld(MutexBlock& m) {
    if (__atomic_load_n(&m.owner, __ATOMIC_ACQUIRE) != CurrentTid()) {
        return false;
    }
    m.depth = 0;
    __atomic_store_n(&m.owner, 0, __ATOMIC_RELEASE);
    pthread_mutex_unlock(&m.lock);
    return true;
}

// Takes a mutex that nobody else can see yet.
bool TakeFreshMutex(MutexBlock* block) {
    if (pthread_mutex_trylock(&block->lock) != 0) {
        return false;
    }
    __atomic_store_n(&block->owner, CurrentTid(), __ATOMIC_RELEASE);
    block->depth = 1;
    return true;
}

// Object names may hold any character; the file name keeps the safe ones and escapes the
// rest, so no name can reach outside the directory.
std::string FileNameFor(const std::string& name) {
    std::string out;
    for (unsigned char c : name) {
        if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
            c == '_' || c == '-') {
            out += static_cast<char>(c);
        } else {
            char escaped[4];
            std::snprintf(escaped, sizeof escaped, "%%%02X", c);
            out += escaped;
        }
    }
    return out + ".kobj";
}

// Held while an object is looked up, created or closed, so that the existence test and the
// (re)initialisation of a name are one step for every process.
class NamespaceLock {
  public:
    explicit NamespaceLock(const std::string& directory) {
        fd_.Reset(open((directory + "/.namespace").c_str(),
                       O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600));
        if (!fd_.Valid()) {
            return;
        }
        int rc;
        while ((rc = flock(fd_.Get(), LOCK_EX)) != 0 && errno == EINTR) {
        }
        if (rc != 0) {
            fd_.Reset();  // keeps errno
        }
    }
    NamespaceLock(const NamespaceLock&) = delete;
    NamespaceLock& operator=(const NamespaceLock&) = delete;
    ~NamespaceLock() {
        if (fd_.Valid()) {
            flock(fd_.Get(), LOCK_UN);
        }
    }
    bool Held() const { return fd_.Valid(); }

  private:
    UniqueFd fd_;
};

// Every handle of a named object in this process uses one mapping of it: a held robust mutex
// is known to its owner's thread by its address, which must stay valid while any handle of
// the process is open.
class Mappings {
  public:
    // The mapping of the file, made when this process has none yet; null on failure.
    static Segment* Acquire(int fd, const struct stat& info) {
        Mappings& self = Instance();
        std::lock_guard guard(self.lock_);
        for (Entry& entry : self.entries_) {
            if (entry.device == info.st_dev && entry.inode == info.st_ino) {
                ++entry.handles;
                return entry.memory;
            }
        }
        void* memory = mmap(nullptr, sizeof(Segment), PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
        if (memory == MAP_FAILED) {
            return nullptr;
        }
        self.entries_.push_back({info.st_dev, info.st_ino, static_cast<Segment*>(memory), 1});
        return static_cast<Segment*>(memory);
    }

    // Unmaps when the last handle goes.
    static void Release(Segment* memory) {
        Mappings& self = Instance();
        std::lock_guard guard(self.lock_);
        for (auto it = self.entries_.begin(); it != self.entries_.end(); ++it) {
            if (it->memory == memory) {
                if (--it->handles == 0) {
                    munmap(memory, sizeof(Segment));
                    self.entries_.erase(it);
                }
                return;
            }
        }
    }

    static int Handles(const Segment* memory) {
        Mappings& self = Instance();
        std::lock_guard guard(self.lock_);
        for (const Entry& entry : self.entries_) {
            if (entry.memory == memory) {
                return entry.handles;
            }
        }
        return 0;
    }

  private:
    struct Entry {
        dev_t device;
        ino_t inode;
        Segment* memory;
        int handles;
    };

    static Mappings& Instance() {
        // Never destroyed: handles may outlive static destruction. A child made by fork()
        // gets the table unlocked.
        static Mappings* table = [] {
            auto* made = new Mappings;
            pthread_atfork([] { Instance().lock_.lock(); }, [] { Instance().lock_.unlock(); },
                           [] { Instance().lock_.unlock(); });
            return made;
        }();
        return *table;
    }

    std::mutex lock_;
    std::vector<Entry> entries_;
};

}  // namespace

// The memory an object lives in: private, or a shared file mapping with its presence lock.
class SharedSegment {
  public:
    static std::unique_ptr<SharedSegment> Private() {
        auto segment = std::unique_ptr<SharedSegment>(new (std::nothrow) SharedSegment);
        if (segment) {
            segment->memory_ = new (std::nothrow) Segment{};
            if (segment->memory_ == nullptr) {
                segment.reset();
            }
        }
        return segment;
    }

    // `init` prepares a fresh segment; it runs only when no live holder exists.
    template <typename Init>
    static std::unique_ptr<SharedSegment> Named(const std::string& name, uint32_t kind,
                                                OpenMode mode, bool* created, Init init) {
        if (name.empty() || name.size() > kMaxNameLength) {
            errno = EINVAL;
            return nullptr;
        }
        std::string directory = ObjectsDirectory();
        if (directory.empty()) {
            errno = EACCES;
            return nullptr;
        }
        NamespaceLock guard(directory);
        if (!guard.Held()) {
            return nullptr;
        }
        std::string path = directory + "/" + FileNameFor(name);
        int flags =
            O_RDWR | O_CLOEXEC | O_NOFOLLOW | (mode == OpenMode::kCreateOrOpen ? O_CREAT : 0);
        UniqueFd opened(open(path.c_str(), flags, 0600));
        if (!opened.Valid()) {
            return nullptr;
        }
        auto segment = std::unique_ptr<SharedSegment>(new (std::nothrow) SharedSegment);
        if (!segment) {
            errno = ENOMEM;
            return nullptr;
        }
        int fd = opened.Get();
        segment->fd_ = std::move(opened);
        segment->path_ = path;
        struct stat info {};
        if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) || info.st_uid != geteuid()) {
            segment->Abandon();
            errno = EACCES;
            return nullptr;
        }
        // Nobody else holding the file means no live object: whatever it holds is stale.
        bool fresh = flock(fd, LOCK_EX | LOCK_NB) == 0;
        if (!fresh && errno != EWOULDBLOCK) {
            segment->Abandon();
            return nullptr;
        }
        if (fresh && mode == OpenMode::kOpenExisting) {
            unlink(path.c_str());
            segment->Abandon();
            errno = ENOENT;
            return nullptr;
        }
        if (fresh && (ftruncate(fd, 0) != 0 || ftruncate(fd, sizeof(Segment)) != 0)) {
            segment->Abandon();
            return nullptr;
        }
        if (!fresh && (info.st_size < static_cast<off_t>(sizeof(Segment)))) {
            segment->Abandon();
            errno = EPROTO;
            return nullptr;
        }
        // Every handle holds the file shared; the namespace lock keeps others out meanwhile.
        // Taken before `init`, which may leave the object owned: nothing can fail after it.
        if (flock(fd, LOCK_SH) != 0) {
            segment->Abandon();
            return nullptr;
        }
        segment->memory_ = Mappings::Acquire(fd, info);
        if (segment->memory_ == nullptr) {
            segment->Abandon();
            return nullptr;
        }
        segment->mapped_ = true;
        Segment* s = segment->memory_;
        if (fresh) {
            std::memset(static_cast<void*>(s), 0, sizeof(Segment));
            if (!init(s)) {
                segment->Abandon();
                errno = ENOMEM;
                return nullptr;
            }
            s->kind = kind;
            s->version = kLayoutVersion;
            s->magic = kMagic;
        } else if (s->magic != kMagic || s->version != kLayoutVersion || s->kind != kind) {
            int error = s->magic == kMagic ? EEXIST : EPROTO;
            segment->Abandon();
            errno = error;
            return nullptr;
        }
        if (created != nullptr) {
            *created = fresh;
        }
        return segment;
    }

    SharedSegment(const SharedSegment&) = delete;
    SharedSegment& operator=(const SharedSegment&) = delete;

    ~SharedSegment() {
        if (!mapped_) {
            delete memory_;
            return;
        }
        Mappings::Release(memory_);
        if (getpid() != opener_) {
            // Inherited through fork(): the file's lock belongs to the parent's handle too.
            fd_.Reset();
            return;
        }
        std::string directory = path_.substr(0, path_.rfind('/'));
        NamespaceLock guard(directory);
        flock(fd_.Get(), LOCK_UN);
        // The last holder removes the name, so the object is gone with it.
        if (guard.Held() && flock(fd_.Get(), LOCK_EX | LOCK_NB) == 0) {
            unlink(path_.c_str());
        }
        // Closed under the namespace lock.
        fd_.Reset();
    }

    Segment* Memory() const { return memory_; }
    bool Shared() const { return mapped_; }
    // No other handle of this process uses the memory.
    bool LastHandle() const { return !mapped_ || Mappings::Handles(memory_) <= 1; }

  private:
    SharedSegment() = default;

    // Undo a half-made named segment without touching the name.
    void Abandon() {
        if (mapped_) {
            Mappings::Release(memory_);
            mapped_ = false;
        }
        memory_ = nullptr;
        fd_.Reset();  // keeps errno
    }

    Segment* memory_ = nullptr;
    bool mapped_ = false;
    UniqueFd fd_;
    pid_t opener_ = getpid();
    std::string path_;
};

namespace {

// Memory of a mutex that a live thread of this process still holds when its last handle
// closes: it is on that thread's list of held robust mutexes, so it stays until the end.
void KeepForever(std::unique_ptr<SharedSegment> segment) {
    static std::mutex lock;
    static auto* kept = new std::vector<std::unique_ptr<SharedSegment>>;
    std::lock_guard guard(lock);
    kept->push_back(std::move(segment));
}

}  // namespace

std::string ObjectsDirectory() {
    std::string directory = RootDirectory() + "/objects";
    return MakePrivateDirectory(directory) ? directory : std::string();
}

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
}

bool KernelEvent::Set() {
    EventBlock& e = segment_->Memory()->event;
    if (LockRobust(&e.lock) != 0) {
        return false;
    }
    e.signalled = 1;
    __atomic_add_fetch(&e.sequence, 1, __ATOMIC_RELEASE);
    pthread_mutex_unlock(&e.lock);
    FutexWakeAll(&e.sequence, segment_->Shared());
    return true;
}

bool KernelEvent::Reset() {
    EventBlock& e = segment_->Memory()->event;
    if (LockRobust(&e.lock) != 0) {
        return false;
    }
    e.signalled = 0;
    pthread_mutex_unlock(&e.lock);
    return true;
}

bool KernelEvent::Pulse() {
    EventBlock& e = segment_->Memory()->event;
    if (LockRobust(&e.lock) != 0) {
        return false;
    }
    bool wake = true;
    if (e.manualReset != 0) {
        // Only waiters that saw the previous generation may leave on this pulse.
        ++e.generation;
    } else if (WaiterSlot* waiter = SweepSlots(e)) {
        waiter->released = 1;
    } else {
        wake = false;
    }
    if (wake) {
        __atomic_add_fetch(&e.sequence, 1, __ATOMIC_RELEASE);
    }
    e.signalled = 0;
    pthread_mutex_unlock(&e.lock);
    if (wake) {
        FutexWakeAll(&e.sequence, segment_->Shared());
    }
    return true;
}

bool KernelEvent::ManualReset() const {
    return segment_->Memory()->event.manualReset != 0;
}

WaitResult KernelEvent::Wait(int32_t milliseconds) {
    EventBlock& e = segment_->Memory()->event;
    const bool shared = segment_->Shared();
    const timespec deadline =
        FromNs(MonotonicNs() + int64_t{std::max(milliseconds, 0)} * 1'000'000);
    if (LockRobust(&e.lock) != 0) {
        return WaitResult::kFailed;
    }
    const uint64_t generation = e.generation;
    WaiterSlot* slot = nullptr;
    WaitResult result = WaitResult::kTimeout;
    for (bool first = true;; first = false) {
        if (slot != nullptr && slot->released != 0) {
            result = WaitResult::kSignalled;
            break;
        }
        if (e.signalled != 0) {
            if (e.manualReset == 0) {
                e.signalled = 0;
            }
            result = WaitResult::kSignalled;
            break;
        }
        if (e.manualReset != 0 && e.generation != generation) {
            result = WaitResult::kSignalled;
            break;
        }
        if (milliseconds == 0) {
            break;
        }
        if (first && e.manualReset == 0) {
            // Without a free slot the wait still sees Set.
            slot = ClaimSlot(e);
        } else if (milliseconds > 0 && MonotonicNs() >= ToNs(deadline)) {
            break;
        }
        const uint32_t seen = __atomic_load_n(&e.sequence, __ATOMIC_ACQUIRE);
        pthread_mutex_unlock(&e.lock);
        int rc = FutexWait(&e.sequence, seen, milliseconds < 0 ? nullptr : &deadline, shared);
        if (LockRobust(&e.lock) != 0) {
            // The slot's lock alone goes; the next sweep frees the slot.
            if (slot != nullptr) {
                pthread_mutex_unlock(&slot->present);
            }
            return WaitResult::kFailed;
        }
        if (rc != 0 && rc != EAGAIN && rc != EINTR && rc != ETIMEDOUT) {
            result = WaitResult::kFailed;
            break;
        }
    }
    LeaveSlot(slot);
    pthread_mutex_unlock(&e.lock);
    return result;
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
    const int32_t owner = __atomic_load_n(&m.owner, __ATOMIC_ACQUIRE);
    if (!ReleaseHeld(m) && owner != 0 && IsThreadOfThisProcess(owner)) {
        KeepForever(std::move(segment_));
        return;
    }
    if (!segment_->Shared()) {
        pthread_mutex_destroy(&m.lock);
    }
}

WaitResult KernelMutex::Wait(int32_t milliseconds) {
    MutexBlock& m = segment_->Memory()->mutex;
    const int32_t self = CurrentTid();
    if (__atomic_load_n(&m.owner, __ATOMIC_ACQUIRE) == self) {
        ++m.depth;
        return WaitResult::kSignalled;
    }
    pthread_mutex_t* lock = &m.lock;
    int rc;
    if (milliseconds == 0) {
        rc = pthread_mutex_trylock(lock);
    } else if (milliseconds < 0) {
        rc = pthread_mutex_lock(lock);
    } else {
        const int64_t deadline = MonotonicNs() + int64_t{milliseconds} * 1'000'000;
        for (;;) {
            int64_t left = deadline - MonotonicNs();
            if (left <= 0) {
                rc = pthread_mutex_trylock(lock);
                break;
            }
            timespec until = FromNs(ToNs(Now(CLOCK_REALTIME)) + std::min(left, kMutexSliceNs));
            rc = pthread_mutex_timedlock(lock, &until);
            if (rc != ETIMEDOUT) {
                break;
            }
        }
    }
    switch (rc) {
        case 0:
            __atomic_store_n(&m.owner, self, __ATOMIC_RELEASE);
            m.depth = 1;
            return WaitResult::kSignalled;
        case EBUSY:
        case ETIMEDOUT:
            return WaitResult::kTimeout;
        case EOWNERDEAD:
            // Hand the mutex on consistent and free, so that no later waiter hangs on it.
            pthread_mutex_consistent(lock);
            __atomic_store_n(&m.owner, 0, __ATOMIC_RELEASE);
            m.depth = 0;
            pthread_mutex_unlock(lock);
            return WaitResult::kAbandoned;
        default:
            return WaitResult::kFailed;
    }
}

bool KernelMutex::Release() {
    MutexBlock& m = segment_->Memory()->mutex;
    if (__atomic_load_n(&m.owner, __ATOMIC_ACQUIRE) != CurrentTid()) {
        return false;
    }
    if (--m.depth > 0) {
        return true;
    }
    __atomic_store_n(&m.owner, 0, __ATOMIC_RELEASE);
    return pthread_mutex_unlock(&m.lock) == 0;
}

// ---- waits on several objects

WaitResult WaitAny(std::span<WaitableObject* const> objects, int32_t milliseconds,
                   std::size_t* index) {
    if (objects.empty()) {
        return WaitResult::kFailed;
    }
    const int64_t deadline = MonotonicNs() + int64_t{std::max(milliseconds, 0)} * 1'000'000;
    for (;;) {
        for (std::size_t i = 0; i < objects.size(); ++i) {
            WaitResult result = objects[i]->Wait(0);
            if (result != WaitResult::kTimeout) {
                if (index != nullptr) {
                    *index = i;
                }
                return result;
            }
        }
        int32_t slice = kWaitSliceMs;
        if (milliseconds >= 0) {
            int64_t leftMs = (deadline - MonotonicNs()) / 1'000'000;
            if (leftMs <= 0) {
                return WaitResult::kTimeout;
            }
            slice = static_cast<int32_t>(std::min<int64_t>(leftMs, kWaitSliceMs));
        }
        // Sleep on the first object; the others are looked at between slices.
        WaitResult result = objects[0]->Wait(slice);
        if (result != WaitResult::kTimeout) {
            if (index != nullptr) {
                *index = 0;
            }
            return result;
        }
    }
}

}  // namespace kestrel::platform
