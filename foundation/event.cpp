/*
 * Wraps a platform kernel event behind Status codes. A constructor either obtains the handle or
 * records kCannotCreateObject with an error number; the object still exists then, and Set, Reset,
 * Pulse and the waits answer kKernelCallFailed. IsSet and WaitForever both go through Wait, which
 * maps the kernel's result.
 */
#include "foundation/event.h"

#include <pthread.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>

#include "foundation/status.h"

namespace kestrel {

namespace {

std::atomic<int32_t> unnamedCounter{0};

Status ToStatus(platform::WaitResult result) {
    switch (result) {
        case platform::WaitResult::kSignalled:
            return Status::kOk;
        case platform::WaitResult::kTimeout:
            return Status::kWaitTimeout;
        default:
            return Status::kKernelCallFailed;
    }
}

}  // namespace

Event::Event() : handle_(platform::KernelEvent::Create(true, false)) {
    if (!handle_) {
        // Saved before the name is built, since the calls below may change errno; ENOMEM stands in
        // for 0, so a failure never leaves createError_ at 0.
        createError_ = errno != 0 ? errno : ENOMEM;
    }
    char name[96];
    std::snprintf(name, sizeof name, "%ld%ld_%d_%ld", static_cast<long>(getpid()),
                  static_cast<long>(gettid()), unnamedCounter.fetch_add(1),
                  static_cast<long>(reinterpret_cast<intptr_t>(this)));
    name_ = name;
    if (!handle_) {
        status_ = status::kCannotCreateObject;
    }
}

Event::Event(const char* name) : name_(name != nullptr ? name : "") {
    bool created = false;
    // Cleared so that a nonzero errno after a failed Open was set during that call.
    errno = 0;
    handle_ = platform::KernelEvent::Open(name_, false, false, platform::OpenMode::kCreateOrOpen,
                                          &created);
    if (!handle_) {
        createError_ = errno != 0 ? errno : ENOMEM;
        status_ = status::kCannotCreateObject;
    } else {
        existed_ = !created;
    }
}

Event::~Event() = default;

Status Event::Set() {
    return handle_ && handle_->Set() ? Status::kOk : Status::kKernelCallFailed;
}

Status Event::Reset() {
    return handle_ && handle_->Reset() ? Status::kOk : Status::kKernelCallFailed;
}

Status Event::Pulse() {
    return handle_ && handle_->Pulse() ? Status::kOk : Status::kKernelCallFailed;
}

int32_t Event::IsSet() {
    // A timeout and a missing handle give the same answer here.
    return Wait(0) == Status::kOk ? status::kSignalled : status::kOk;
}

Status Event::WaitForever() {
    return Wait(-1);
}

Status Event::Wait(int32_t milliseconds) {
    if (!handle_) {
        return Status::kKernelCallFailed;
    }
    return ToStatus(handle_->Wait(milliseconds));
}

}  // namespace kestrel
