#include "platform/kernel/resume_detector.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <sys/timerfd.h>
#include <time.h>

#include <atomic>
#include <cerrno>

namespace kestrel::platform {

namespace {

// The self-pipe of the signal handler: a handler may only write.
std::atomic<int> gSignalPipe{-1};

void OnSignal(int) {
    int saved = errno;
    int fd = gSignalPipe.load();
    if (fd >= 0) {
        const char byte = 1;
        (void)!write(fd, &byte, 1);
    }
    errno = saved;
}

// A timer on the wall clock that never fires but is cancelled whenever the wall clock moves
// against the monotonic one: when it is set, and when the machine resumes (the time asleep is
// added to the wall clock alone). -1 when it cannot be made.
int ArmClockWatch(int fd) {
    itimerspec never{};
    never.it_value.tv_sec = 253402300799;  // the end of the year 9999
    return timerfd_settime(fd, TFD_TIMER_ABSTIME | TFD_TIMER_CANCEL_ON_SET, &never, nullptr);
}

int64_t Milliseconds(clockid_t clock) {
    timespec now{};
    clock_gettime(clock, &now);
    return static_cast<int64_t>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

}  // namespace

int64_t SuspendedMilliseconds() {
    return Milliseconds(CLOCK_BOOTTIME) - Milliseconds(CLOCK_MONOTONIC);
}

ResumeDetector::ResumeDetector(std::function<void()> onResume, int32_t sampleMs)
    : onResume_(std::move(onResume)), sampleMs_(sampleMs) {}

ResumeDetector::~ResumeDetector() {
    Stop();
}

bool ResumeDetector::Start() {
    if (thread_.Started()) {
        return true;
    }
    stop_.Reset(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
    int pipeEnds[2];
    if (!stop_.Valid() || pipe2(pipeEnds, O_CLOEXEC | O_NONBLOCK) != 0) {
        return false;
    }
    signalRead_.Reset(pipeEnds[0]);
    gSignalPipe.store(pipeEnds[1]);
    struct sigaction action {};
    action.sa_handler = OnSignal;
    action.sa_flags = SA_RESTART;
    sigemptyset(&action.sa_mask);
    handling_ = sigaction(SIGUSR1, &action, nullptr) == 0;
    if (!thread_.Start([this] { return Run(); }, "Resume Watch")) {
        Stop();
        return false;
    }
    return true;
}

void ResumeDetector::Stop() {
    if (thread_.Started() && stop_.Valid()) {
        const uint64_t one = 1;
        (void)!write(stop_.Get(), &one, sizeof one);
        (void)thread_.Join();
    }
    if (handling_) {
        signal(SIGUSR1, SIG_DFL);
        handling_ = false;
    }
    int fd = gSignalPipe.exchange(-1);
    if (fd >= 0) {
        ::close(fd);
    }
    signalRead_.Reset();
    stop_.Reset();
}

int32_t ResumeDetector::Run() {
    // The thread sleeps until the clocks move apart; only where no such timer can be made does
    // it sample them every sampleMs_.
    UniqueFd clockWatch(timerfd_create(CLOCK_REALTIME, TFD_CLOEXEC | TFD_NONBLOCK));
    if (clockWatch.Valid() && ArmClockWatch(clockWatch.Get()) != 0) {
        clockWatch.Reset();
    }
    int64_t last = SuspendedMilliseconds();
    for (;;) {
        pollfd watched[3] = {{stop_.Get(), POLLIN, 0},
                             {signalRead_.Get(), POLLIN, 0},
                             {clockWatch.Valid() ? clockWatch.Get() : -1, POLLIN, 0}};
        int ready = poll(watched, 3, clockWatch.Valid() ? -1 : sampleMs_);
        if (ready < 0 && errno != EINTR) {
            return 1;
        }
        if ((watched[0].revents & POLLIN) != 0) {
            return 0;
        }
        bool resumed = false;
        if ((watched[1].revents & POLLIN) != 0) {
            char bytes[64];
            while (read(signalRead_.Get(), bytes, sizeof bytes) > 0) {
            }
            resumed = true;
        }
        if (watched[2].revents != 0) {
            // The read fails with ECANCELED once the clocks moved; the timer is armed anew.
            uint64_t expirations = 0;
            bool fired = read(clockWatch.Get(), &expirations, sizeof expirations) > 0;
            // A timer that fired (a wall clock set beyond its time) would only fire again.
            if (fired || ArmClockWatch(clockWatch.Get()) != 0) {
                clockWatch.Reset();  // sampling from here on
            }
        }
        const int64_t now = SuspendedMilliseconds();
        resumed = IsResumeJump(last, now, kJumpMs) || resumed;
        last = now;
        if (resumed) {
            onResume_();
        }
    }
}

}  // namespace kestrel::platform
