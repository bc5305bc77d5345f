#include "foundation/thread.h"

#include <sched.h>

#include <cstring>

#include "foundation/status.h"

namespace kestrel {

namespace {

constexpr int32_t kStopWaitMs = 1000;

}  // namespace

Thread::Thread() {
    SetName("Unknown");
}

Thread::~Thread() {
    sched_yield();
}

void Thread::SetName(const char* name) {
    std::strncpy(name_, name != nullptr ? name : "", kMaxNameLength);
    name_[kMaxNameLength] = '\0';
}

const char* Thread::Name() const {
    return name_;
}

int32_t Thread::WaitForWake() {
    return wake_.WaitForever();
}

int32_t Thread::Wake() {
    return wake_.Pulse();
}

int32_t Thread::Stop() {
    // Stop first: a wake that came before the flag would let the worker sleep a full period.
    stop_.Set();
    wake_.Pulse();
    return exited_.Wait(kStopWaitMs);
}

int32_t Thread::StopAndWait() {
    stop_.Set();
    wake_.Set();
    return exited_.WaitForever();
}

int32_t Thread::Sleep(int32_t milliseconds) {
    return wake_.Wait(milliseconds);
}

int32_t Thread::ResetEvents() {
    for (Event* event : {&stop_, &wake_, &exited_}) {
        if (event->IsSet() == status::kSignalled) {
            event->Reset();
        }
    }
    return status::kOk;
}

bool Thread::StopRequested() {
    return stop_.Handle() == nullptr || stop_.IsSet() == status::kSignalled;
}

void Thread::SignalExited() {
    exited_.Set();
}

ThreadRunner::ThreadRunner(std::unique_ptr<Thread> thread) : thread_(std::move(thread)) {}

ThreadRunner::~ThreadRunner() {
    // The body may still be in its epilogue after SignalExited: never delete under it.
    native_.Join();
    thread_.reset();
}

int32_t ThreadRunner::Start() {
    if (thread_ == nullptr) {
        return status::kThreadNotStarted;
    }
    Thread* thread = thread_.get();
    // Workers were sized for an 8192-byte stack; the platform's default is far roomier, as
    // Linux and its name lookups need.
    bool started = native_.Start(
        [thread]() -> int32_t {
            try {
                thread->Run();
                return status::kOk;
            } catch (...) {
                // Owners wait for exited without limit: a failed body must still say so.
                thread->SignalExited();
                return status::kExceptionCaught;
            }
        },
        thread->Name());
    return started ? status::kOk : status::kThreadNotStarted;
}

int32_t PinThreadToFirstCpu(pthread_t thread) {
    return platform::PinToFirstCpu(thread) ? status::kOk : status::kCannotPin;
}

}  // namespace kestrel
