/*
 * Pairs a locked deque with an eventfd that stays readable while messages wait; Get sleeps on it
 * and leaves the taking to TryGet.
 */
#include "platform/kernel/message_queue.h"

#include <poll.h>
#include <sys/eventfd.h>

#include <cerrno>

namespace kestrel::platform {

MessageQueue::MessageQueue() : signal_(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}

void MessageQueue::Post(const WindowMessage& message) {
    std::lock_guard<std::mutex> hold(lock_);
    messages_.push_back(message);
    // Written under the lock: after it, the write could follow TryGet's drain and leave the
    // descriptor readable with nothing queued.
    const uint64_t one = 1;
    (void)!write(signal_.Get(), &one, sizeof one);
}

std::optional<WindowMessage> MessageQueue::TryGet() {
    std::lock_guard<std::mutex> hold(lock_);
    if (messages_.empty()) {
        return std::nullopt;
    }
    WindowMessage message = messages_.front();
    messages_.pop_front();
    // One read zeroes the counter: after three posts it holds 3, and only the third TryGet reads
    // it.
    if (messages_.empty()) {
        uint64_t count = 0;
        (void)!read(signal_.Get(), &count, sizeof count);  // not readable until the next post
    }
    return message;
}

std::optional<WindowMessage> MessageQueue::Get(int32_t milliseconds) {
    if (auto message = TryGet()) {
        return message;
    }
    pollfd entry{signal_.Get(), POLLIN, 0};
    int ready = 0;
    do {
        ready = poll(&entry, 1, milliseconds < 0 ? -1 : milliseconds);
    } while (ready < 0 && errno == EINTR);
    // Empty after a timeout, or when another thread took the message first.
    return TryGet();
}

}  // namespace kestrel::platform
