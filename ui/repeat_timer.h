#pragma once

#include <cstdint>

#include "xvt/xvt.h"

namespace kestrel {

// The toolkit timer of a held repeat button: the window gets E_TIMER only while one runs.
class RepeatTimer {
  public:
    // Lets timer events through the window's mask and starts a periodic timer.
    void Start(WINDOW win, int32_t intervalMs);
    // Closes the mask to timer events again, so that a tick already queued is not delivered.
    void Stop();
    bool IsRunning() const { return id_ != -1; }
    long Id() const { return id_; }

  private:
    long id_ = -1;
    WINDOW window_ = NULL_WIN;
};

}  // namespace kestrel
