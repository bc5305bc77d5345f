#pragma once

// Kernel objects: events and mutexes with the semantics the programs were written for.
//
// One implementation, two placements. An unnamed object lives in private memory and serves
// the threads of one process. A named object lives in a small shared file under
// RootDirectory()/objects and works across processes: every open handle holds a shared flock
// on that file, so the kernel tells whether any holder is alive, and an object whose last
// holder has gone (closed or died) no longer exists. The state inside is guarded by
// process-shared robust mutexes and event waiters sleep on a futex word, so a holder that
// dies, also in the middle of a wait, never leaves a stuck lock.
//
// A handle inherited through fork() is the child's own as well: the child does not own what
// the parent owns, and the name stays while either of them holds the object.

#include <time.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>

namespace kestrel::platform {

enum class WaitResult {
    kSignalled,  // the event was signalled, or the mutex is now owned by the caller
    kTimeout,
    kAbandoned,  // the mutex's owner ended without releasing it; it is now consistent and free
    kFailed,
};

enum class OpenMode {
    kCreateOrOpen,  // create the object when no live one has the name
    kOpenExisting,  // fail (errno ENOENT) when no live one has the name
};

class SharedSegment;

// Anything a thread can wait on.
class WaitableObject {
  public:
    WaitableObject(const WaitableObject&) = delete;
    WaitableObject& operator=(const WaitableObject&) = delete;
    virtual ~WaitableObject();

    // A negative time waits without limit; 0 only tests.
    virtual WaitResult Wait(int32_t milliseconds) = 0;

    // Empty for an unnamed object.
    const std::string& Name() const { return name_; }

    // For the waits on several objects: fills `watches` (an array of the wait's own kind)
    // with the objects' memory; false for none or too many objects.
    static bool Watched(std::span<WaitableObject* const> objects, void* watches);

  protected:
    WaitableObject(std::unique_ptr<SharedSegment> segment, std::string name);
    std::unique_ptr<SharedSegment> segment_;
    std::string name_;
};

class KernelEvent : public WaitableObject {
  public:
    ~KernelEvent() override;

    // A private event; null only when memory runs out.
    static std::unique_ptr<KernelEvent> Create(bool manualReset, bool initiallySet);
    // A named event. An existing one is opened as it is (its kind and state are kept);
    // `created` tells which happened. Null on failure, with errno set (ENOENT for a missing
    // object with kOpenExisting, EEXIST when the name belongs to a mutex, EPROTO when it
    // belongs to an object of another layout, made by another build).
    static std::unique_ptr<KernelEvent> Open(const std::string& name, bool manualReset,
                                             bool initiallySet, OpenMode mode,
                                             bool* created = nullptr);

    [[nodiscard]] bool Set();
    [[nodiscard]] bool Reset();
    // Releases the threads waiting at this moment (all of them for a manual-reset event, one
    // for an auto-reset event: the longest waiting, as far as the first 64 to come tell) and
    // leaves the event clear; nobody waiting means nothing happens.
    [[nodiscard]] bool Pulse();
    // An auto-reset event is consumed by the wait that sees it.
    WaitResult Wait(int32_t milliseconds) override;
    bool ManualReset() const;
    // For waits that watch descriptors (poll) beside the event: a descriptor, owned by the event,
    // that is readable exactly while the event is set. Made on the first call; a pulse, which
    // leaves the event clear, does not show on it. -1 for a named or auto-reset event, whose
    // state other processes or the waits themselves change, or when none can be made.
    int ReadinessFd();

  private:
    using WaitableObject::WaitableObject;
    // Event lock held: the descriptor follows the event's state.
    void ShowState(bool wasSet, bool isSet);
    // Event lock held: whether a change must wake anybody.
    bool Waited() const;

    int readyFd_ = -1;
};

// A re-entrant mutex that knows its owner: the owning thread may take it again and must
// release it as often; a release by any other thread fails. Ownership is the lock's own
// (a robust recursive lock), so a new thread that gets a dead owner's id owns nothing.
class KernelMutex : public WaitableObject {
  public:
    // Closing the process's last handle on the owning thread releases the mutex first; while
    // another thread of the process holds it, its memory stays until the process ends.
    ~KernelMutex() override;

    static std::unique_ptr<KernelMutex> Create(bool initiallyOwned);
    // As KernelEvent::Open; `initiallyOwned` applies only when the mutex is created.
    static std::unique_ptr<KernelMutex> Open(const std::string& name, bool initiallyOwned,
                                             OpenMode mode, bool* created = nullptr);

    // kAbandoned: the previous owner died holding it; the caller does not own it then.
    WaitResult Wait(int32_t milliseconds) override;
    // False when the calling thread does not own the mutex.
    [[nodiscard]] bool Release();

  private:
    using WaitableObject::WaitableObject;
};

// Waits until one of the objects (at most 64) is signalled; `index` receives its position.
// Objects are tested in order, so the first has priority. The waiter is registered with every
// object and sleeps until one of them changes or the time runs out, so cross-process and
// in-process objects mix freely and a pulse on any of them releases it.
WaitResult WaitAny(std::span<WaitableObject* const> objects, int32_t milliseconds,
                   std::size_t* index);

// As WaitAny, until a time of the wall clock: a clock step or a suspended machine moves the
// end of the wait with the clock.
WaitResult WaitAnyUntil(std::span<WaitableObject* const> objects, const timespec& wallClock,
                        std::size_t* index);

// The directory that holds the named objects (created with mode 0700 when missing); empty
// when it exists but is not a private directory of ours.
std::string ObjectsDirectory();

// Removes the files of named objects that no process holds any more: a holder that was killed
// (or ended without closing) leaves its file behind, which only costs a name in the directory.
// A process's first named object in a directory does this before it is opened.
void RemoveStaleObjects();

}  // namespace kestrel::platform
