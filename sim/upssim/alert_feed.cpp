/*
 * Queues simulator alerts under a mutex and wakes a waiting thread through a non-blocking pipe.
 * The thread should call Drain before Take, so that an alert arriving in between leaves a fresh
 * wake-up.
 */
#include "sim/upssim/alert_feed.h"

#include <fcntl.h>
#include <unistd.h>

#include "sim/upssim/socket_util.h"

namespace kestrel::sim {

AlertFeed::~AlertFeed() {
    Stop();
    Close();
}

bool AlertFeed::Start() {
    if (pipe2(wake_, O_CLOEXEC | O_NONBLOCK) != 0) {
        return false;
    }
    sink_ = sim_.AddAlertSink([this](const std::string& alert) {
        {
            std::lock_guard lock(mutex_);
            alerts_.push_back(alert);
        }
        // Outside the lock, so the woken thread does not run straight into it.
        Wake();
    });
    changeSink_ = sim_.AddChangeSink([this] { Wake(); });
    return true;
}

void AlertFeed::Stop() {
    // The sinks hold this object's address and must go before it does.
    if (sink_ != 0) {
        sim_.RemoveAlertSink(sink_);
        sink_ = 0;
    }
    if (changeSink_ != 0) {
        sim_.RemoveChangeSink(changeSink_);
        changeSink_ = 0;
    }
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    Wake();
}

void AlertFeed::Close() {
    CloseFd(wake_[0]);
    CloseFd(wake_[1]);
}

bool AlertFeed::Take(std::vector<std::string>& alerts) {
    std::lock_guard lock(mutex_);
    if (stopping_) {
        return false;
    }
    alerts.swap(alerts_);
    return true;
}

void AlertFeed::Drain() {
    char drain[64];
    while (read(wake_[0], drain, sizeof drain) > 0) {
    }
}

void AlertFeed::Wake() {
    if (wake_[1] >= 0) {
        char one = 1;
        // A full pipe refuses the byte harmlessly: those already in it wake the thread.
        ssize_t ignored = write(wake_[1], &one, 1);
        (void)ignored;
    }
}

}  // namespace kestrel::sim
