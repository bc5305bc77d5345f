#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "foundation/base_object.h"
#include "foundation/status.h"
#include "platform/kernel/kernel_object.h"

namespace kestrel {

// A re-entrant mutex that knows its owner: the owning thread may lock it again and must
// release it as often. A named mutex is shared with every process that opens the name.
class Mutex : public BaseObject {
  public:
    // Unowned, private to the process.
    Mutex();
    // Unowned; an existing mutex of that name is opened.
    explicit Mutex(const char* name);
    Mutex(const Mutex&) = delete;
    Mutex& operator=(const Mutex&) = delete;
    ~Mutex() override;

    // Wait without limit.
    virtual Status Lock();
    // A negative time waits without limit: 0 acquired, kWaitTimeout timed out, kKernelCallFailed
    // otherwise (also when the previous owner ended without releasing it; the mutex is free again
    // then).
    virtual Status Wait(int32_t milliseconds);
    // 0 when acquired, kSignalled otherwise.
    virtual Status TryLock();
    // 0, or kKernelCallFailed when the calling thread does not own the mutex.
    virtual Status Release();
    // Replaces this object's mutex by the existing named one: 0, or kKernelCallFailed when there is
    // none.
    virtual Status Open(const char* name);
    // 0 when acquired, kKernelCallFailed otherwise.
    virtual Status WaitForever();

    const std::string& Name() const { return name_; }
    // A named mutex that was open in another holder already.
    bool AlreadyExisted() const { return existed_; }
    // Why the mutex could not be made (the system's error number, as errno has it; EPROTO:
    // a live one of that name was made by a build with another layout); 0 once made.
    int CreateError() const { return createError_; }
    platform::KernelMutex* Handle() const { return handle_.get(); }

  private:
    std::unique_ptr<platform::KernelMutex> handle_;
    std::string name_;
    bool existed_ = false;
    int createError_ = 0;
};

// Holds a Mutex for a scope, when it can: the section runs only when Held(). A mutex whose
// previous owner ended holding it is free again and is taken on a second try.
class MutexLock {
  public:
    explicit MutexLock(Mutex& mutex) : mutex_(mutex) { (void)Relock(); }  // Held() tells
    MutexLock(const MutexLock&) = delete;
    MutexLock& operator=(const MutexLock&) = delete;
    ~MutexLock() { Unlock(); }

    bool Held() const { return held_; }
    // For a wait inside the section; the guard releases only what it holds.
    void Unlock() {
        if (held_) {
            (void)mutex_.Release();  // the holder's release cannot fail
            held_ = false;
        }
    }
    [[nodiscard]] bool Relock() {
        if (!held_) {
            held_ = mutex_.Lock() == Status::kOk || mutex_.Lock() == Status::kOk;
        }
        return held_;
    }

  private:
    Mutex& mutex_;
    bool held_ = false;
};

}  // namespace kestrel
