#include "platform/kernel/kernel_object.h"

#include <dirent.h>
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
// 3: events count their slotless waiters; a mutex is a robust recursive lock alone.
constexpr uint32_t kLayoutVersion = 3;
constexpr uint32_t kKindEvent = 1;
constexpr uint32_t kKindMutex = 2;
constexpr std::size_t kMaxNameLength = 200;
// Waiters an auto-reset pulse can pick by arrival; more may wait: they claim a slot as one
// frees, and a pulse that finds none of the slotted ones waiting is owed to them.
constexpr int kWaiterSlots = 64;
// Objects one wait can watch (each is one futex word of the vectored wait).
constexpr std::size_t kMaxWaitObjects = 64;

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

// Releases the calling thread's hold whatever its depth; false when it holds none.
bool ReleaseHeld(MutexBlock& m) {
    if (pthread_mutex_unlock(&m.lock) != 0) {
        return false;
    }
    while (pthread_mutex_unlock(&m.lock) == 0) {
    }
    return true;
}

// Takes a mutex that nobody else can see yet.
bool TakeFreshMutex(MutexBlock* block) {
    return pthread_mutex_trylock(&block->lock) == 0;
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

    // The named handles of this process, for the fork handlers.
    static void Register(SharedSegment* segment) {
        Mappings& self = Instance();
        std::lock_guard guard(self.lock_);
        self.named_.push_back(segment);
    }

    static void Unregister(SharedSegment* segment) {
        Mappings& self = Instance();
        std::lock_guard guard(self.lock_);
        std::erase(self.named_, segment);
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
        // gets the table unlocked, and presence locks of its own.
        static Mappings* table = [] {
            auto* made = new Mappings;
            pthread_atfork(PrepareFork, ParentAfterFork, ChildAfterFork);
            return made;
        }();
        return *table;
    }

    // A file descriptor inherited through fork() shares its open file, and with it its flock,
    // with the parent: a close by either would drop the other's presence. So every presence
    // file gets a second open file, locked before the fork, which only the child keeps.
    static void PrepareFork();
    static void ParentAfterFork();
    static void ChildAfterFork();

    std::mutex lock_;
    std::vector<Entry> entries_;
    std::vector<SharedSegment*> named_;
    std::vector<int> spares_;  // one per named_ entry while a fork is under way; -1 for none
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
            // Another layout (another build of the programs) cannot be read at all; the same
            // layout with another kind is a name in use.
            int error = s->magic == kMagic && s->version == kLayoutVersion ? EEXIST : EPROTO;
            segment->Abandon();
            errno = error;
            return nullptr;
        }
        if (created != nullptr) {
            *created = fresh;
        }
        Mappings::Register(segment.get());
        return segment;
    }

    SharedSegment(const SharedSegment&) = delete;
    SharedSegment& operator=(const SharedSegment&) = delete;

    ~SharedSegment() {
        if (!mapped_) {
            delete memory_;
            return;
        }
        Mappings::Unregister(this);
        Mappings::Release(memory_);
        if (inherited_) {
            // Inherited through fork() without a presence of its own: the file's lock belongs
            // to the parent's handle too.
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

    // Fork handlers, under the table's lock. A second open file of the same presence file,
    // locked shared; -1 when it cannot be had.
    int MakeSpare() const {
        int spare = open(path_.c_str(), O_RDWR | O_CLOEXEC | O_NOFOLLOW);
        struct stat mine {};
        struct stat other {};
        if (spare >= 0 && (fstat(fd_.Get(), &mine) != 0 || fstat(spare, &other) != 0 ||
                           mine.st_dev != other.st_dev || mine.st_ino != other.st_ino ||
                           flock(spare, LOCK_SH | LOCK_NB) != 0)) {
            close(spare);
            spare = -1;
        }
        return spare;
    }
    // In the child: the spare becomes this handle's own file.
    void TakeSpare(int spare) {
        if (spare < 0 || dup3(spare, fd_.Get(), O_CLOEXEC) < 0) {
            inherited_ = true;
        }
        if (spare >= 0) {
            close(spare);
        }
    }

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
    bool inherited_ = false;
    std::string path_;
};

void Mappings::PrepareFork() {
    Mappings& self = Instance();
    self.lock_.lock();
    self.spares_.clear();
    for (SharedSegment* segment : self.named_) {
        self.spares_.push_back(segment->MakeSpare());
    }
}

void Mappings::ParentAfterFork() {
    Mappings& self = Instance();
    for (int spare : self.spares_) {
        if (spare >= 0) {
            close(spare);  // the child's copy keeps its lock
        }
    }
    self.spares_.clear();
    self.lock_.unlock();
}

void Mappings::ChildAfterFork() {
    Mappings& self = Instance();
    for (std::size_t i = 0; i < self.named_.size(); ++i) {
        self.named_[i]->TakeSpare(i < self.spares_.size() ? self.spares_[i] : -1);
    }
    self.spares_.clear();
    self.lock_.unlock();
}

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

void RemoveStaleObjects() {
    std::string directory = ObjectsDirectory();
    if (directory.empty()) {
        return;
    }
    NamespaceLock guard(directory);
    DIR* listing = guard.Held() ? opendir(directory.c_str()) : nullptr;
    if (listing == nullptr) {
        return;
    }
    const std::string suffix = ".kobj";
    while (dirent* entry = readdir(listing)) {
        std::string file = entry->d_name;
        if (file.size() <= suffix.size() ||
            file.compare(file.size() - suffix.size(), suffix.size(), suffix) != 0) {
            continue;
        }
        std::string path = directory + "/" + file;
        UniqueFd fd(open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK));
        // Every live handle holds the file shared; the namespace lock keeps new ones out.
        if (fd.Valid() && flock(fd.Get(), LOCK_EX | LOCK_NB) == 0) {
            unlink(path.c_str());
        }
    }
    closedir(listing);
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
    __atomic_add_fetch(&e.sequence, 1, __ATOMIC_SEQ_CST);
    pthread_mutex_unlock(&e.lock);
    FutexWake(&e.sequence, INT_MAX, segment_->Shared());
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
        __atomic_add_fetch(&e.sequence, 1, __ATOMIC_SEQ_CST);
    } else {
        wake = ReleaseOne(e);
    }
    e.signalled = 0;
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
        rc = pthread_mutex_clocklock(lock, CLOCK_MONOTONIC, &until);
    }
    return Taken(lock, rc);
}

bool KernelMutex::Release() {
    return pthread_mutex_unlock(&segment_->Memory()->mutex.lock) == 0;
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
            e.signalled = 0;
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
