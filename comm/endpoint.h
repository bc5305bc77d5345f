#pragma once

#include <cstdint>

#include "foundation/observable.h"
#include "foundation/status.h"

namespace kestrel {

// One channel over which a server link or a finder exchanges WREN texts with a server.
class Endpoint : public Observable {
  public:
    static constexpr int32_t kOpen = 0;
    static constexpr int32_t kClosed = 1;

    // Fills the address the channel sends to or binds to, from its mode.
    virtual Status PrepareAddress() = 0;
    // Opens or connects the channel.
    virtual Status Open() = 0;
    // Sends one zero-terminated text.
    virtual Status Write(const char* text) = 0;
    virtual Status Close() = 0;
    // `length` holds the buffer's capacity on entry and the number of bytes read on return.
    virtual Status Read(char* buffer, uint16_t& length, int32_t timeoutMs) = 0;

    int32_t State() const { return state_; }
    void SetState(int32_t state) { state_ = state; }

  private:
    int32_t state_ = kClosed;
};

}  // namespace kestrel
