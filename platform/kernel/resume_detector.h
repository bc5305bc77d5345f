#pragma once

// Tells when the machine has come back from a suspension. CLOCK_BOOTTIME counts the time
// spent suspended and CLOCK_MONOTONIC does not, so a jump in their difference between two
// samples means the machine slept. The samples are taken when the wall clock moves against
// the monotonic one (a timerfd cancelled on a clock change, which a resume is), or every
// `sampleMs` where no such timer can be made. SIGUSR1 is taken as a resume too, so tests can
// ask for one.

#include <cstdint>
#include <functional>

#include "platform/files/unique_fd.h"
#include "platform/kernel/native_thread.h"

namespace kestrel::platform {

// CLOCK_BOOTTIME - CLOCK_MONOTONIC in milliseconds: the time spent suspended since boot.
int64_t SuspendedMilliseconds();

// Whether the machine slept between two samples of SuspendedMilliseconds.
inline bool IsResumeJump(int64_t before, int64_t after, int64_t limitMs) {
    return after - before > limitMs;
}

class ResumeDetector {
  public:
    static constexpr int32_t kSampleMs = 2000;
    static constexpr int64_t kJumpMs = 2000;

    // `onResume` runs on the detector's thread.
    explicit ResumeDetector(std::function<void()> onResume, int32_t sampleMs = kSampleMs);
    ResumeDetector(const ResumeDetector&) = delete;
    ResumeDetector& operator=(const ResumeDetector&) = delete;
    ~ResumeDetector();

    // Starts the thread and takes SIGUSR1 for the process (one detector at a time). False when
    // the thread cannot start.
    [[nodiscard]] bool Start();
    // Stops the thread and gives SIGUSR1 its default handling back.
    void Stop();

  private:
    int32_t Run();

    std::function<void()> onResume_;
    int32_t sampleMs_;
    UniqueFd stop_;        // eventfd
    UniqueFd signalRead_;  // the handler's self-pipe
    NativeThread thread_;
    bool handling_ = false;
};

}  // namespace kestrel::platform
