#pragma once

// A thread-safe message queue for one program's main loop, in place of a window's message
// queue: any thread posts, the main thread takes them in order. Its descriptor is readable
// while messages wait, so a loop can watch it together with others (poll, Fl::add_fd).

#include <cstdint>
#include <deque>
#include <mutex>
#include <optional>

#include "platform/files/unique_fd.h"

namespace kestrel::platform {

struct WindowMessage {
    uint32_t id = 0;
    uint64_t wParam = 0;
    int64_t lParam = 0;
};

// The message numbers the programs use, as the window system numbers them.
inline constexpr uint32_t kMessageDestroy = 0x0002;
inline constexpr uint32_t kMessageQuit = 0x0012;
inline constexpr uint32_t kMessageCommand = 0x0111;
inline constexpr uint32_t kMessagePowerBroadcast = 0x0218;
inline constexpr uint64_t kPowerResumeSuspend = 7;

class MessageQueue {
  public:
    MessageQueue();
    MessageQueue(const MessageQueue&) = delete;
    MessageQueue& operator=(const MessageQueue&) = delete;

    void Post(const WindowMessage& message);
    // The oldest message, without waiting.
    std::optional<WindowMessage> TryGet();
    // Waits up to `milliseconds` (negative: without limit) for a message.
    std::optional<WindowMessage> Get(int32_t milliseconds);
    // Readable while a message waits.
    int Fd() const { return signal_.Get(); }

  private:
    std::mutex lock_;
    std::deque<WindowMessage> messages_;
    UniqueFd signal_;  // eventfd
};

}  // namespace kestrel::platform
