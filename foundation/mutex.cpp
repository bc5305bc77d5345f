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

int32_t Mutex::Lock() {
    return Wait(-1);
}

int32_t Mutex::Wait(int32_t milliseconds) {
    if (!handle_) {
        return status::kKernelCallFailed;
    }
    switch (handle_->Wait(milliseconds)) {
        case platform::WaitResult::kSignalled:
            return status::kOk;
        case platform::WaitResult::kTimeout:
            return status::kWaitTimeout;
        default:
            return status::kKernelCallFailed;
    }
}

int32_t Mutex::TryLock() {
    return Wait(0) == status::kOk ? status::kOk : status::kSignalled;
}

int32_t Mutex::Release() {
    return handle_ && handle_->Release() ? status::kOk : status::kKernelCallFailed;
}

int32_t Mutex::Open(const char* name) {
    if (name == nullptr) {
        return status::kKernelCallFailed;
    }
    auto opened = platform::KernelMutex::Open(name, false, platform::OpenMode::kOpenExisting);
    if (!opened) {
        return status::kKernelCallFailed;
    }
    handle_ = std::move(opened);
    name_ = name;
    existed_ = true;
    createError_ = 0;
    status_ = status::kOk;
    return status::kOk;
}

int32_t Mutex::WaitForever() {
    return Wait(-1) == status::kOk ? status::kOk : status::kKernelCallFailed;
}

}  // namespace kestrel
