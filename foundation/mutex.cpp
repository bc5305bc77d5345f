/*
 * Wraps a kernel mutex, private or named, and turns its wait results into Status values. A failed
 * construction leaves the handle empty and keeps the error number; Wait and Release then report
 * kKernelCallFailed until Open succeeds. Lock, TryLock and WaitForever go through Wait and differ
 * in the time limit and in how they map its result.
 */
#include "foundation/mutex.h"

#include <cerrno>

#include "foundation/status.h"

namespace kestrel {

Mutex::Mutex() : handle_(platform::KernelMutex::Create(false)) {
    if (!handle_) {
        createError_ = errno != 0 ? errno : ENOMEM;
        status_ = status::kCannotCreateObject;
    }
}

Mutex::Mutex(const char* name) : name_(name != nullptr ? name : "") {
    bool created = false;
    // Cleared so that an error left by an earlier call is not reported as the reason for a failure
    // here.
    errno = 0;
    handle_ =
        platform::KernelMutex::Open(name_, false, platform::OpenMode::kCreateOrOpen, &created);
    if (!handle_) {
        createError_ = errno != 0 ? errno : ENOMEM;
        status_ = status::kCannotCreateObject;
    } else {
        existed_ = !created;
    }
}

Mutex::~Mutex() = default;

Status Mutex::Lock() {
    return Wait(-1);
}

Status Mutex::Wait(int32_t milliseconds) {
    if (!handle_) {
        return Status::kKernelCallFailed;
    }
    switch (handle_->Wait(milliseconds)) {
        case platform::WaitResult::kSignalled:
            return Status::kOk;
        case platform::WaitResult::kTimeout:
            return Status::kWaitTimeout;
        default:
            return Status::kKernelCallFailed;
    }
}

Status Mutex::TryLock() {
    // A timeout and a failed wait both become kSignalled.
    return Wait(0) == Status::kOk ? Status::kOk : Status::kSignalled;
}

Status Mutex::Release() {
    return handle_ && handle_->Release() ? Status::kOk : Status::kKernelCallFailed;
}

Status Mutex::Open(const char* name) {
    if (name == nullptr) {
        return Status::kKernelCallFailed;
    }
    auto opened = platform::KernelMutex::Open(name, false, platform::OpenMode::kOpenExisting);
    if (!opened) {
        return Status::kKernelCallFailed;
    }
    // Replaced only after the open succeeded: a failed Open leaves the old mutex in use.
    handle_ = std::move(opened);
    name_ = name;
    existed_ = true;
    createError_ = 0;
    status_ = status::kOk;
    return Status::kOk;
}

Status Mutex::WaitForever() {
    return Wait(-1) == Status::kOk ? Status::kOk : Status::kKernelCallFailed;
}

}  // namespace kestrel
