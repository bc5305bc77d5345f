/*
 * Implements events and mutexes that threads wait on, either private to the process or named and
 * shared between processes through a memory-mapped file. Opening by name goes through
 * SharedSegment::Named, which, under one lock for the whole directory, finds out from file locks
 * whether a live object exists and then sets up the block or joins it. Set, Reset, Pulse, Wait and
 * Release work directly on that block through a robust pthread mutex. WaitAny builds on the
 * objects' own Wait, polling them in order and sleeping on the first. The last handle to a shared
 * object removes its file.
 */
#include "platform/kernel_object.h"

#include <fcntl.h>
#include <pthread.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <new>

#include "platform/settings.h"

namespace kestrel::platform {

namespace {

constexpr uint32_t kMagic = 0x4b4f424a;  // "KOBJ"
// Must advance with any change to the layout of Segment or its blocks: a process that joins an
// existing object compares this number before it uses the block, and two layouts under one number
// would misread each other's fields.
constexpr uint32_t kLayoutVersion = 1;
constexpr uint32_t kKindEvent = 1;
constexpr uint32_t kKindMutex = 2;
constexpr std::size_t kMaxNameLength = 200;
// A wait on several objects looks at the others at least this often.
constexpr int32_t kWaitSliceMs = 50;
// Timed mutex waits run on the wall clock (the only clock pthread_mutex_timedlock knows);
// short slices against a monotonic deadline keep a clock step from stretching a wait.
constexpr int64_t kMutexSliceNs = 200'000'000;

// Guarded by `lock`, except manualReset, which is fixed at initialisation. A wait can end in two
// ways: by `signalled`, which stays until it is taken or reset, or by a changed `generation`,
// which reaches only threads that were already waiting.
struct EventBlock {
    pthread_mutex_t lock;
    pthread_cond_t changed;
    uint32_t signalled;
    uint32_t manualReset;
    // Threads blocked in Wait, each counted once; a wait of 0 ms is not counted.
    uint32_t waiters;
    uint32_t pulseTokens;  // auto-reset pulse: how many current waiters it still releases
    uint64_t generation;   // advanced by each pulse that found waiters
};

// Ownership is kept beside the lock, by kernel thread id (unique across processes), so that
// re-entry and a release by a non-owner are decided without asking the lock to misbehave.
struct MutexBlock {
    pthread_mutex_t lock;
    int32_t owner;  // 0 when free; accessed atomically
    int32_t depth;  // touched by the owner only
};

// Asked for once per thread and cached, because each mutex Wait and Release needs it.
int32_t CurrentTid() {
    thread_local const int32_t tid = static_cast<int32_t>(gettid());
    return tid;
}

// `kind` tells which union member is in use. Named objects fill in magic, version and kind for
// later openers to check; private ones set only the kind, as nobody else maps them.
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

// Splits nanoseconds for the pthread calls: 2'500'000'000 becomes 2 s and 500'000'000 ns. The
// value must not be negative, or tv_nsec would be negative too and the time invalid.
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

// Sets up the lock, then the condition variable, then the plain fields. It must finish before
// another thread or process can reach the block; for named events the namespace lock sees to that.
bool InitEvent(EventBlock* block, bool shared, bool manualReset, bool initiallySet) {
    pthread_mutexattr_t mutexAttr;
    pthread_condattr_t condAttr;
    if (pthread_mutexattr_init(&mutexAttr) != 0) {
        return false;
    }
    bool ok = pthread_mutexattr_setrobust(&mutexAttr, PTHREAD_MUTEX_ROBUST) == 0 &&
              (!shared || pthread_mutexattr_setpshared(&mutexAttr, PTHREAD_PROCESS_SHARED) == 0) &&
              pthread_mutex_init(&block->lock, &mutexAttr) == 0;
    pthread_mutexattr_destroy(&mutexAttr);
    if (!ok || pthread_condattr_init(&condAttr) != 0) {
        return false;
    }
    // The clock has to match the one Wait builds its deadline from; with the default wall clock, a
    // monotonic deadline would lie far in the past and timed waits would end at once.
    ok = pthread_condattr_setclock(&condAttr, CLOCK_MONOTONIC) == 0 &&
         (!shared || pthread_condattr_setpshared(&condAttr, PTHREAD_PROCESS_SHARED) == 0) &&
         pthread_cond_init(&block->changed, &condAttr) == 0;
    pthread_condattr_destroy(&condAttr);
    if (!ok) {
        pthread_mutex_destroy(&block->lock);
        return false;
    }
    block->signalled = initiallySet ? 1 : 0;
    block->manualReset = manualReset ? 1 : 0;
    block->waiters = 0;
    block->pulseTokens = 0;
    block->generation = 0;
    return true;
}

// The lock keeps the default, non-recursive type: re-entry is counted in `depth` and never reaches
// the pthread mutex.
bool InitMutex(MutexBlock* block, bool shared) {
    pthread_mutexattr_t attr;
    if (pthread_mutexattr_init(&attr) != 0) {
        return false;
    }
    bool ok = pthread_mutexattr_setrobust(&attr, PTHREAD_MUTEX_ROBUST) == 0 &&
              (!shared || pthread_mutexattr_setpshared(&attr, PTHREAD_PROCESS_SHARED) == 0) &&
              pthread_mutex_init(&block->lock, &attr) == 0;
    pthread_mutexattr_destroy(&attr);
    block->owner = 0;
    block->depth = 0;
    return ok;
}

// Object names may hold any character; the file name keeps the safe ones and escapes the
// rest, so no name can reach outside the directory.
std::string FileNameFor(const std::string& name) {
    // "Global\Ready" becomes "Global%5CReady.kobj". The percent sign is itself escaped, as %25, so
    // two different names cannot end up with the same file. Dots are escaped as well, which keeps
    // ".." and the ".namespace" lock file out of reach.
    std::string out;
    // Unsigned, so that a byte such as 0xE9 prints as E9; a negative char would widen to FFFFFFE9
    // and be cut off by the four-byte buffer.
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
        // flock belongs to the open file description, and each NamespaceLock opens its own, so
        // this excludes other threads of the same process as well as other processes. It also
        // means a thread that already holds one would block for ever on a second.
        fd_ = open((directory + "/.namespace").c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW,
                   0600);
        if (fd_ >= 0) {
            while (flock(fd_, LOCK_EX) != 0 && errno == EINTR) {
            }
        }
    }
    NamespaceLock(const NamespaceLock&) = delete;
    NamespaceLock& operator=(const NamespaceLock&) = delete;
    ~NamespaceLock() {
        if (fd_ >= 0) {
            flock(fd_, LOCK_UN);
            close(fd_);
        }
    }
    bool Held() const { return fd_ >= 0; }

  private:
    int fd_ = -1;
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
        // Held until this function returns, past the final change to a shared lock, so no other
        // opener sees a half-initialised object or an unlocked file.
        NamespaceLock guard(directory);
        if (!guard.Held()) {
            return nullptr;
        }
        std::string path = directory + "/" + FileNameFor(name);
        int flags =
            O_RDWR | O_CLOEXEC | O_NOFOLLOW | (mode == OpenMode::kCreateOrOpen ? O_CREAT : 0);
        int fd = open(path.c_str(), flags, 0600);
        if (fd < 0) {
            return nullptr;
        }
        auto segment = std::unique_ptr<SharedSegment>(new (std::nothrow) SharedSegment);
        if (!segment) {
            close(fd);
            errno = ENOMEM;
            return nullptr;
        }
        // From here on each failure has to call Abandon before returning. The destructor closes
        // the descriptor only for a mapped segment, and for a mapped one it takes the namespace
        // lock, which `guard` still holds while `segment` is destroyed: the thread would wait for
        // itself.
        segment->fd_ = fd;
        segment->path_ = path;
        struct stat info {};
        // Only a regular file of the effective user is accepted, so a device, a pipe or another
        // user's file under this name is refused before it is truncated or mapped.
        if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) || info.st_uid != geteuid()) {
            segment->Abandon();
            errno = EACCES;
            return nullptr;
        }
        // Nobody else holding the file means no live object: whatever it holds is stale.
        bool fresh = flock(fd, LOCK_EX | LOCK_NB) == 0;
        // Also reached for a file left by a process that crashed, since the kernel drops its lock
        // along with its descriptors. Opening must not revive such an object, so the name is
        // removed and the result is the same ENOENT as for a missing file.
        if (fresh && mode == OpenMode::kOpenExisting) {
            unlink(path.c_str());
            segment->Abandon();
            errno = ENOENT;
            return nullptr;
        }
        // Cutting the file to nothing first discards the stale contents; growing it again yields
        // zeroes.
        if (fresh && (ftruncate(fd, 0) != 0 || ftruncate(fd, sizeof(Segment)) != 0)) {
            segment->Abandon();
            return nullptr;
        }
        // Touching mapped pages beyond the end of a file raises SIGBUS, so a file too short for a
        // Segment is refused before it is mapped.
        if (!fresh && (info.st_size < static_cast<off_t>(sizeof(Segment)))) {
            segment->Abandon();
            errno = EPROTO;
            return nullptr;
        }
        void* memory = mmap(nullptr, sizeof(Segment), PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
        if (memory == MAP_FAILED) {
            segment->Abandon();
            return nullptr;
        }
        segment->memory_ = static_cast<Segment*>(memory);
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
            // The header is read before Abandon unmaps it, and errno is set after, since the
            // clean-up may change it. EEXIST means the name belongs to an object of another kind
            // or layout version, EPROTO that the file is no object.
            int error = s->magic == kMagic ? EEXIST : EPROTO;
            segment->Abandon();
            errno = error;
            return nullptr;
        }
        // Every handle holds the file shared; the namespace lock keeps others out meanwhile.
        flock(fd, LOCK_SH);
        if (created != nullptr) {
            *created = fresh;
        }
        return segment;
    }

    SharedSegment(const SharedSegment&) = delete;
    SharedSegment& operator=(const SharedSegment&) = delete;

    ~SharedSegment() {
        // Private segments come this way, and so do abandoned ones, whose memory_ is null by then,
        // making the delete a no-op.
        if (!mapped_) {
            delete memory_;
            return;
        }
        munmap(memory_, sizeof(Segment));
        std::string directory = path_.substr(0, path_.rfind('/'));
        NamespaceLock guard(directory);
        // Gives up this handle's share, then tries for the exclusive lock: that succeeds only when
        // no other handle has the file. With the namespace lock held, nobody can open the name
        // between that test and the unlink. If the namespace lock cannot be had the file stays,
        // and the next opener finds it stale.
        flock(fd_, LOCK_UN);
        // The last holder removes the name, so the object is gone with it.
        if (guard.Held() && flock(fd_, LOCK_EX | LOCK_NB) == 0) {
            unlink(path_.c_str());
        }
        close(fd_);
    }

    Segment* Memory() const { return memory_; }
    bool Shared() const { return mapped_; }

  private:
    SharedSegment() = default;

    // Undo a half-made named segment without touching the name.
    void Abandon() {
        // Clearing mapped_ and memory_ leaves the destructor nothing to undo.
        if (mapped_) {
            munmap(memory_, sizeof(Segment));
            mapped_ = false;
        }
        memory_ = nullptr;
        if (fd_ >= 0) {
            int saved = errno;
            close(fd_);
            errno = saved;
            fd_ = -1;
        }
    }

    Segment* memory_ = nullptr;
    bool mapped_ = false;
    int fd_ = -1;
    std::string path_;
};

// Returns an empty string when the directory cannot be used. The result of mkdir is ignored
// because the directory usually exists already; lstat, which does not follow a symbolic link, then
// decides.
std::string ObjectsDirectory() {
    std::string directory = RootDirectory() + "/objects";
    mkdir(directory.c_str(), 0700);
    struct stat info {};
    if (lstat(directory.c_str(), &info) != 0 || !S_ISDIR(info.st_mode) ||
        info.st_uid != geteuid()) {
        return {};
    }
    // Any access for group or others is taken away: 0755 & 077 is 055, not zero, so the mode is
    // set back to 0700.
    if ((info.st_mode & 077) != 0 && chmod(directory.c_str(), 0700) != 0) {
        return {};
    }
    return directory;
}

WaitableObject::WaitableObject(std::unique_ptr<SharedSegment> segment, std::string name)
    : segment_(std::move(segment)), name_(std::move(name)) {}

// Defined here because SharedSegment is complete only in this file, and unique_ptr needs the
// complete type to delete it.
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
    // The initialiser runs only for a fresh object. When the event already exists, manualReset and
    // initiallySet are ignored and the creator's choice stands.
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
        // Runs before the base class releases segment_, so the memory is still there.
        pthread_cond_destroy(&segment_->Memory()->event.changed);
        pthread_mutex_destroy(&segment_->Memory()->event.lock);
    }
}

bool KernelEvent::Set() {
    EventBlock& e = segment_->Memory()->event;
    if (LockRobust(&e.lock) != 0) {
        return false;
    }
    // Setting an event that is already set changes nothing: two calls before a wait release an
    // auto-reset waiter once. The broadcast wakes all waiters even then; the first to get the lock
    // clears the flag and the others go back to sleep.
    e.signalled = 1;
    pthread_cond_broadcast(&e.changed);
    pthread_mutex_unlock(&e.lock);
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
    if (e.waiters > 0) {
        // Only waiters that saw the previous generation may leave on this pulse.
        ++e.generation;
        // A manual-reset event needs no tokens, as the new generation alone releases all its
        // current waiters. An auto-reset event lets one of them go.
        e.pulseTokens = e.manualReset ? 0 : 1;
        pthread_cond_broadcast(&e.changed);
    }
    // Whether or not anybody was waiting, the event ends up unsignalled, so a pulse leaves nothing
    // behind for later waits.
    e.signalled = 0;
    pthread_mutex_unlock(&e.lock);
    return true;
}

bool KernelEvent::ManualReset() const {
    // Needs no lock, since the field is not written again after initialisation.
    return segment_->Memory()->event.manualReset != 0;
}

WaitResult KernelEvent::Wait(int32_t milliseconds) {
    EventBlock& e = segment_->Memory()->event;
    // Taken before the lock, so time spent getting the lock counts against the wait. It goes
    // unused when `milliseconds` is negative.
    timespec deadline = FromNs(MonotonicNs() + int64_t{std::max(milliseconds, 0)} * 1'000'000);
    if (LockRobust(&e.lock) != 0) {
        return WaitResult::kFailed;
    }
    // A thread that enters at generation 7 is released by the pulse that makes it 8; one that
    // enters after that pulse remembers 8 and sleeps on.
    const uint64_t generation = e.generation;
    WaitResult result = WaitResult::kTimeout;
    bool counted = false;
    for (;;) {
        if (e.signalled != 0) {
            if (e.manualReset == 0) {
                e.signalled = 0;
            }
            result = WaitResult::kSignalled;
            break;
        }
        // The lock is held from this test to the decrement, so two waiters cannot take the same
        // token.
        if (e.generation != generation && (e.manualReset != 0 || e.pulseTokens > 0)) {
            if (e.manualReset == 0) {
                --e.pulseTokens;
            }
            result = WaitResult::kSignalled;
            break;
        }
        // Leaves before being counted, so that Pulse does not take a mere poll for a waiter.
        if (milliseconds == 0) {
            break;
        }
        if (!counted) {
            ++e.waiters;
            counted = true;
        }
        int rc = milliseconds < 0 ? pthread_cond_wait(&e.changed, &e.lock)
                                  : pthread_cond_timedwait(&e.changed, &e.lock, &deadline);
        if (rc == EOWNERDEAD) {
            pthread_mutex_consistent(&e.lock);
        } else if (rc == ETIMEDOUT) {
            // One last look: a signal may have come with the time-out.
            if (e.signalled != 0 ||
                (e.generation != generation && (e.manualReset != 0 || e.pulseTokens > 0))) {
                // The top of the loop consumes the signal or token. The lock is not released in
                // between, so the condition still holds there and the loop ends.
                continue;
            }
            break;
        } else if (rc != 0) {
            result = WaitResult::kFailed;
            break;
        }
    }
    if (counted) {
        --e.waiters;
    }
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
    auto mutex =
        std::unique_ptr<KernelMutex>(new (std::nothrow) KernelMutex(std::move(segment), {}));
    if (mutex && initiallyOwned) {
        // Cannot block, since nobody else knows the mutex yet.
        mutex->Wait(-1);
    }
    return mutex;
}

std::unique_ptr<KernelMutex> KernelMutex::Open(const std::string& name, bool initiallyOwned,
                                               OpenMode mode, bool* created) {
    bool fresh = false;
    auto segment = SharedSegment::Named(name, kKindMutex, mode, &fresh,
                                        [](Segment* s) { return InitMutex(&s->mutex, true); });
    if (!segment) {
        return nullptr;
    }
    auto mutex =
        std::unique_ptr<KernelMutex>(new (std::nothrow) KernelMutex(std::move(segment), name));
    // Initial ownership applies only to the caller that created the mutex; whoever opens an
    // existing one has to Wait for it. The local `fresh` is needed because `created` may be null.
    if (mutex && fresh && initiallyOwned) {
        mutex->Wait(-1);
    }
    if (created != nullptr) {
        *created = fresh;
    }
    return mutex;
}

KernelMutex::~KernelMutex() {
    if (segment_ && !segment_->Shared()) {
        pthread_mutex_destroy(&segment_->Memory()->mutex.lock);
    }
}

WaitResult KernelMutex::Wait(int32_t milliseconds) {
    MutexBlock& m = segment_->Memory()->mutex;
    const int32_t self = CurrentTid();
    // Re-entry only raises the depth. Going on to pthread_mutex_lock would block the owner on
    // itself, as the lock is not recursive.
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
            // A wait of 500 ms runs as slices of about 200, 200 and 100 ms. What is left is
            // measured anew on the monotonic clock each time, and once nothing is left a single
            // trylock decides.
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
            // The caller does not own the mutex after kAbandoned: it has to Wait again to get it,
            // and a Release at this point returns false.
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
    // Two Waits need two Releases: the first takes the depth from 2 to 1 and keeps the lock, the
    // second reaches 0 and lets it go.
    if (--m.depth > 0) {
        return true;
    }
    // Cleared while the lock is still held. After the unlock another thread may already have
    // stored its id, and this write would wipe it out.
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
        // The lowest index wins when several objects are ready. The scan stops at once because a
        // successful Wait has an effect, clearing an auto-reset event or taking a mutex, and that
        // must happen to one object only. A failed or abandoned object ends the wait too, with its
        // index.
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
            // Rounded down, so less than one millisecond left counts as timed out. A wait of 120
            // ms sleeps in slices of 50, 50 and just under 20 ms; a wait of 0 returns after one
            // pass.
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
