#include "platform/kernel/kernel_segment.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <new>
#include <optional>
#include <vector>

#include "platform/config/settings.h"

namespace kestrel::platform {

using namespace kobj;

namespace {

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

// Checks the opened file of a named segment and takes its locks. The answer is whether the file
// is fresh (no live handle held it, so whatever it held is stale: it is sized anew), or nothing
// on failure, errno saying why.
std::optional<bool> ClaimSegmentFile(int fd, const std::string& path, OpenMode mode,
                                     struct stat& info) {
    if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) || info.st_uid != geteuid()) {
        errno = EACCES;
        return std::nullopt;
    }
    bool fresh = flock(fd, LOCK_EX | LOCK_NB) == 0;
    if (!fresh && errno != EWOULDBLOCK) {
        return std::nullopt;
    }
    if (fresh && mode == OpenMode::kOpenExisting) {
        unlink(path.c_str());
        errno = ENOENT;
        return std::nullopt;
    }
    if (fresh && ftruncate(fd, 0) != 0) {
        return std::nullopt;
    }
    // The blocks are taken now: a file grown as a hole on a full file system would end the
    // process with SIGBUS at its first write through the mapping.
    if (fresh) {
        if (int error = posix_fallocate(fd, 0, sizeof(Segment)); error != 0) {
            errno = error;
            return std::nullopt;
        }
    }
    if (!fresh && (info.st_size < static_cast<off_t>(sizeof(Segment)))) {
        errno = EPROTO;
        return std::nullopt;
    }
    // Every handle holds the file shared; the namespace lock keeps others out meanwhile.
    // Taken before the layout's `init`, which may leave the object owned: nothing can fail
    // after it.
    if (flock(fd, LOCK_SH) != 0) {
        return std::nullopt;
    }
    return fresh;
}

// A fresh segment is laid out (`init` fills the object's part); another's is checked to be
// this build's layout of the same kind. False on failure, errno saying why.
bool TakeLayout(Segment* s, bool fresh, uint32_t kind, const std::function<bool(Segment*)>& init) {
    if (fresh) {
        std::memset(static_cast<void*>(s), 0, sizeof(Segment));
        if (!init(s)) {
            errno = ENOMEM;
            return false;
        }
        s->kind = kind;
        s->version = kLayoutVersion;
        s->magic = kMagic;
        return true;
    }
    const bool readable =
        s->magic == kMagic &&
        (s->version == kLayoutVersion || (s->version == kMutexLayoutAlso && s->kind == kKindMutex));
    if (!readable || s->kind != kind) {
        // Another layout (another build of the programs) cannot be read at all; a readable
        // layout with another kind is a name in use.
        const bool otherKind = s->magic == kMagic && s->version == kMutexLayoutAlso;
        errno = readable || (otherKind && s->kind != kind) ? EEXIST : EPROTO;
        return false;
    }
    return true;
}

// A program that ends without closing its objects (killed, say) leaves their files: the first
// use of a directory in a process removes those that nobody holds. The lock on a file, not the
// pid in its name, tells whether anybody does, so a reused pid changes nothing.
void SweepOnFirstUse(const std::string& directory) {
    static std::mutex lock;
    static auto* swept = new std::string;  // never destroyed: objects are closed during exit
    {
        std::lock_guard guard(lock);
        if (*swept == directory) {
            return;
        }
        *swept = directory;
    }
    const int error = errno;
    RemoveStaleObjects();
    errno = error;
}

}  // namespace

std::unique_ptr<SharedSegment> SharedSegment::Private() {
    auto segment = std::unique_ptr<SharedSegment>(new (std::nothrow) SharedSegment);
    if (segment) {
        segment->memory_ = new (std::nothrow) Segment{};
        if (segment->memory_ == nullptr) {
            segment.reset();
        }
    }
    return segment;
}

std::unique_ptr<SharedSegment> SharedSegment::Named(const std::string& name, uint32_t kind,
                                                    OpenMode mode, bool* created,
                                                    const std::function<bool(Segment*)>& init) {
    if (name.empty() || name.size() > kMaxNameLength) {
        errno = EINVAL;
        return nullptr;
    }
    std::string directory = ObjectsDirectory();
    if (directory.empty()) {
        errno = EACCES;
        return nullptr;
    }
    SweepOnFirstUse(directory);
    NamespaceLock guard(directory);
    if (!guard.Held()) {
        return nullptr;
    }
    std::string path = directory + "/" + FileNameFor(name);
    int flags = O_RDWR | O_CLOEXEC | O_NOFOLLOW | (mode == OpenMode::kCreateOrOpen ? O_CREAT : 0);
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
    std::optional<bool> claimed = ClaimSegmentFile(fd, path, mode, info);
    if (!claimed) {
        int error = errno;
        segment->Abandon();
        errno = error;
        return nullptr;
    }
    bool fresh = *claimed;
    segment->memory_ = Mappings::Acquire(fd, info);
    if (segment->memory_ == nullptr) {
        segment->Abandon();
        return nullptr;
    }
    segment->mapped_ = true;
    if (!TakeLayout(segment->memory_, fresh, kind, init)) {
        int error = errno;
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

SharedSegment::~SharedSegment() {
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

bool SharedSegment::LastHandle() const {
    return !mapped_ || Mappings::Handles(memory_) <= 1;
}

int SharedSegment::MakeSpare() const {
    int spare = open(path_.c_str(), O_RDWR | O_CLOEXEC | O_NOFOLLOW);
    struct stat mine {};
    struct stat other {};
    if (spare >= 0 &&
        (fstat(fd_.Get(), &mine) != 0 || fstat(spare, &other) != 0 || mine.st_dev != other.st_dev ||
         mine.st_ino != other.st_ino || flock(spare, LOCK_SH | LOCK_NB) != 0)) {
        close(spare);
        spare = -1;
    }
    return spare;
}
void SharedSegment::TakeSpare(int spare) {
    if (spare < 0 || dup3(spare, fd_.Get(), O_CLOEXEC) < 0) {
        inherited_ = true;
    }
    if (spare >= 0) {
        close(spare);
    }
}

void SharedSegment::Abandon() {
    if (mapped_) {
        Mappings::Release(memory_);
        mapped_ = false;
    }
    memory_ = nullptr;
    fd_.Reset();  // keeps errno
}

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

void KeepForever(std::unique_ptr<SharedSegment> segment) {
    static std::mutex lock;
    static auto* kept = new std::vector<std::unique_ptr<SharedSegment>>;
    std::lock_guard guard(lock);
    kept->push_back(std::move(segment));
}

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
}  // namespace kestrel::platform
