#include "platform/kernel/native_thread.h"

#include <sched.h>
#include <unistd.h>

#include <atomic>
#include <new>

#include "platform/config/settings.h"

namespace kestrel::platform {

struct NativeThread::State {
    std::function<int32_t()> body;
    std::string name;
    bool pin = false;
    std::atomic<bool> ended{false};
    int32_t exitCode = 0;
};

namespace {

void* ThreadMain(void* argument) {
    // The thread keeps its own reference: the owner may forget it once the thread is joined.
    auto* held = static_cast<std::shared_ptr<NativeThread::State>*>(argument);
    std::shared_ptr<NativeThread::State> state = std::move(*held);
    delete held;
    SetCurrentThreadName(state->name);
    if (state->pin) {
        // A processor outside the mask leaves the thread unbound.
        (void)PinToFirstCpu(pthread_self());
    }
    state->exitCode = state->body();
    state->ended.store(true, std::memory_order_release);
    return nullptr;
}

}  // namespace

NativeThread::~NativeThread() {
    if (joinable_) {
        if (IsCurrent()) {
            pthread_detach(handle_);
        } else {
            pthread_join(handle_, nullptr);
        }
    }
}

bool NativeThread::Start(std::function<int32_t()> body, const std::string& name,
                         std::size_t stackSize) {
    if (IsCurrent()) {
        return false;
    }
    // One run at a time: an earlier run has been stopped by its owner and is ending.
    (void)Join();  // false when there was none
    auto state = std::make_shared<State>();
    state->body = std::move(body);
    state->name = name;
    state->pin = PinThreadsEnabled();
    pthread_attr_t attr;
    if (pthread_attr_init(&attr) != 0) {
        return false;
    }
    bool ok = pthread_attr_setstacksize(&attr, stackSize) == 0;
    auto* handoff = new (std::nothrow) std::shared_ptr<State>(state);
    ok = ok && handoff != nullptr && pthread_create(&handle_, &attr, ThreadMain, handoff) == 0;
    pthread_attr_destroy(&attr);
    if (!ok) {
        delete handoff;
        return false;
    }
    // Named here too, so that whoever looks at the process's threads once Start has returned
    // finds the thread under its name, whether it has run yet or not.
    pthread_setname_np(handle_, name.substr(0, 15).c_str());
    state_ = std::move(state);
    joinable_ = true;
    return true;
}

bool NativeThread::Join() {
    if (!joinable_ || IsCurrent()) {
        return false;
    }
    joinable_ = false;
    return pthread_join(handle_, nullptr) == 0;
}

bool NativeThread::IsCurrent() const {
    return state_ != nullptr && pthread_equal(handle_, pthread_self()) != 0;
}

std::optional<int32_t> NativeThread::ExitCode() const {
    if (!state_ || !state_->ended.load(std::memory_order_acquire)) {
        return std::nullopt;
    }
    return state_->exitCode;
}

bool PinThreadsEnabled() {
    return SettingBool("PinThreads", true);
}

bool PinToFirstCpu(pthread_t thread) {
    cpu_set_t allowed;
    CPU_ZERO(&allowed);
    // The process's mask is the main thread's, whose id is the process id.
    if (sched_getaffinity(getpid(), sizeof allowed, &allowed) != 0 || !CPU_ISSET(0, &allowed)) {
        return false;
    }
    cpu_set_t first;
    CPU_ZERO(&first);
    CPU_SET(0, &first);
    return pthread_setaffinity_np(thread, sizeof first, &first) == 0;
}

void SetCurrentThreadName(const std::string& name) {
    pthread_setname_np(pthread_self(), name.substr(0, 15).c_str());
}

}  // namespace kestrel::platform
