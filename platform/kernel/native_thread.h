#pragma once

// Operating-system threads: pthreads with a roomy stack, an OS name and optional pinning.

#include <pthread.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace kestrel::platform {

// Linux refuses tiny stacks, and stdio and name lookups need more than a few pages.
inline constexpr std::size_t kThreadStackSize = 1024 * 1024;

// One started thread. The body's return value is kept as the exit code.
class NativeThread {
  public:
    NativeThread() = default;
    NativeThread(const NativeThread&) = delete;
    NativeThread& operator=(const NativeThread&) = delete;
    // Joins a thread that was never joined (from the thread itself it detaches instead).
    ~NativeThread();

    // Starts `body` on a new thread named `name` (the OS keeps the first 15 characters),
    // bound to the first processor when the setting PinThreads is on (default on). An earlier
    // run is waited for first. False when the thread cannot be started or the caller is the
    // thread itself.
    [[nodiscard]] bool Start(std::function<int32_t()> body, const std::string& name,
                             std::size_t stackSize = kThreadStackSize);
    // Waits for the end of the thread; false when there is none or it is the caller.
    [[nodiscard]] bool Join();
    bool Started() const { return state_ != nullptr; }
    bool IsCurrent() const;
    pthread_t Handle() const { return handle_; }
    // The body's result once it has returned.
    std::optional<int32_t> ExitCode() const;

    struct State;

  private:
    std::shared_ptr<State> state_;
    pthread_t handle_{};
    bool joinable_ = false;
};

// The setting PinThreads (default on).
bool PinThreadsEnabled();

// Binds the thread to processor 0 when that processor is in the process's affinity mask;
// false (and the affinity unchanged) when it is not or the call fails.
[[nodiscard]] bool PinToFirstCpu(pthread_t thread);

// Names the calling thread for the OS (first 15 characters).
void SetCurrentThreadName(const std::string& name);

}  // namespace kestrel::platform
