/*
 * Runs queued reads one at a time on a single thread, which starts with the first Run and ends
 * through Stop, called by the destructor too. One lock guards the queue and the stop flag.
 */
#include "console/rules/background_reads.h"

#include <utility>

namespace kestrel {

BackgroundReads::~BackgroundReads() {
    Stop();
}

void BackgroundReads::Run(std::function<void()> read) {
    std::lock_guard hold(lock_);
    if (stopping_) {
        return;
    }
    reads_.push_back(std::move(read));
    if (!thread_.joinable()) {
        thread_ = std::thread([this] { Loop(); });
    }
    queued_.notify_one();
}

void BackgroundReads::Stop() {
    {
        std::lock_guard hold(lock_);
        stopping_ = true;
        reads_.clear();
    }
    queued_.notify_one();
    // Joined with the lock released, since the loop must take it again to see stopping_.
    if (thread_.joinable()) {
        thread_.join();
    }
}

void BackgroundReads::Loop() {
    std::unique_lock hold(lock_);
    for (;;) {
        queued_.wait(hold, [this] { return stopping_ || !reads_.empty(); });
        if (stopping_) {
            return;
        }
        std::function<void()> read = std::move(reads_.front());
        reads_.pop_front();
        // Unlocked during the read, so a slow one does not block Run.
        hold.unlock();
        read();
        hold.lock();
    }
}

}  // namespace kestrel
