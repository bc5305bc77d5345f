#pragma once

// What the server link's source files share: the exchange that holds the link mutex.

#include <chrono>
#include <cstdint>

#include "comm/server_link.h"
#include "foundation/thread_role.h"

namespace kestrel {

namespace server_link_internal {

using Clock = std::chrono::steady_clock;

inline int64_t MillisecondsUntil(Clock::time_point deadline) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
}

}  // namespace server_link_internal

// Holds the link mutex for one exchange, when it can: the exchange runs only when Held(). The
// 207=381 report of a failure inside it goes out when the outermost exchange has released the
// mutex, so that no observer runs under it.
class ServerLink::Exchange {
  public:
    explicit Exchange(ServerLink& link)
        : link_(link), lock_((CheckOffUserInterfaceThread("A server exchange"), link.LinkMutex())) {
        if (lock_.Held()) {
            ++link_.exchangeDepth_;
        }
    }
    ~Exchange() {
        if (!lock_.Held()) {
            return;
        }
        bool report = --link_.exchangeDepth_ == 0 && link_.lostPending_.exchange(false);
        lock_.Unlock();
        // A link shut down meanwhile says nothing any more.
        if (report && link_.pollWait_.IsSet() == 0) {
            link_.NotifyLost();
        }
    }
    Exchange(const Exchange&) = delete;
    Exchange& operator=(const Exchange&) = delete;
    bool Held() const { return lock_.Held(); }

  private:
    ServerLink& link_;
    MutexLock lock_;
};

}  // namespace kestrel
