#pragma once

// Wake-ups held back while a thread hands out several results in a row (the values of one poll
// reply): whoever would wake another thread for each of them registers one flush instead, run
// once when the outermost batch of the thread ends. Per thread; nothing is shared.

namespace kestrel::platform {

class WakeBatch {
  public:
    using Flush = void (*)();

    WakeBatch();
    ~WakeBatch();
    WakeBatch(const WakeBatch&) = delete;
    WakeBatch& operator=(const WakeBatch&) = delete;

    // True, and `flush` noted once (the same function twice runs once), while a batch is open
    // on the calling thread; false otherwise, and the caller wakes at once.
    [[nodiscard]] static bool Defer(Flush flush);
};

}  // namespace kestrel::platform
