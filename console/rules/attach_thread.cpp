#include "console/rules/attach_thread.h"

#include <chrono>
#include <utility>

namespace kestrel {

namespace {

// How long a cancel waits for the attach to end before it cancels again.
constexpr auto kCancelRepeat = std::chrono::milliseconds(100);

}  // namespace

AttachThread::~AttachThread() {
    (void)Join();  // nobody is left to hear the result
}

void AttachThread::Start(std::function<Status()> attach, std::function<void()> done) {
    {
        std::lock_guard<std::mutex> guard(lock_);
        finished_ = false;
    }
    thread_ = std::thread([this, attach = std::move(attach), done = std::move(done)] {
        Status result = attach();
        {
            std::lock_guard<std::mutex> guard(lock_);
            result_ = result;
            finished_ = true;
        }
        ended_.notify_all();
        if (done) {
            done();
        }
    });
}

Status AttachThread::Join() {
    if (thread_.joinable()) {
        thread_.join();
    }
    std::lock_guard<std::mutex> guard(lock_);
    return result_;
}

Status AttachThread::Cancel(const std::function<void()>& cancel) {
    if (!thread_.joinable()) {
        return Join();
    }
    std::unique_lock<std::mutex> guard(lock_);
    while (!finished_) {
        guard.unlock();
        if (cancel) {
            cancel();
        }
        guard.lock();
        // Ended or not, the loop looks at finished_ itself.
        (void)ended_.wait_for(guard, kCancelRepeat, [this] { return finished_; });
    }
    guard.unlock();
    return Join();
}

}  // namespace kestrel
