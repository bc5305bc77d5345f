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

Status Thread::WaitForWake() {
    return wake_.WaitForever();
}

Status Thread::Wake() {
    return wake_.Pulse();
}

Status Thread::Stop() {
    // Stop first: a wake that came before the flag would let the worker sleep a full period.
    (void)stop_.Set();    // an event never made reads as set
    (void)wake_.Pulse();  // fails only for an event that was never made
    return exited_.Wait(kStopWaitMs);
}

Status Thread::StopAndWait() {
    (void)stop_.Set();  // an event never made reads as set
    (void)wake_.Set();  // fails only for an event that was never made
    return exited_.WaitForever();
}

int32_t Thread::Sleep(int32_t milliseconds) {
    return Code(wake_.Wait(milliseconds));
}

Status Thread::ResetEvents() {
    for (Event* event : {&stop_, &wake_, &exited_}) {
        if (event->IsSet() == status::kSignalled) {
            (void)event->Reset();  // fails only for an event that was never made
        }
    }
    return Status::kOk;
}

bool Thread::StopRequested() {
    return stop_.Handle() == nullptr || stop_.IsSet() == status::kSignalled;
}

void Thread::SignalExited() {
    (void)exited_.Set();  // fails only for an event that was never made
}

ThreadRunner::ThreadRunner(std::unique_ptr<Thread> thread) : thread_(std::move(thread)) {}

ThreadRunner::~ThreadRunner() {
    // The body may still be in its epilogue after SignalExited: never delete under it.
    (void)native_.Join();  // false only when never started, or on the thread itself (it detaches)
    thread_.reset();
}

Status ThreadRunner::Start() {
    if (thread_ == nullptr) {
        return Status::kThreadNotStarted;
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
    return started ? Status::kOk : Status::kThreadNotStarted;
}

Status PinThreadToFirstCpu(pthread_t thread) {
    return platform::PinToFirstCpu(thread) ? Status::kOk : Status::kCannotPin;
}

}  // namespace kestrel
