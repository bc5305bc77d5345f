#pragma once

#include <cstdint>

#include "xvt/xvt.h"

namespace kestrel {

// What an owner of windows answers beyond Observable's registrations and attribute requests:
// colours by index and paint locks. Windows are owners of their children; the console object
// at the top of every chain is one too.
class WindowOwner {
  public:
    virtual ~WindowOwner() = default;
    virtual COLOR Colour(int32_t n) = 0;
    virtual void LockPaint(int32_t lock) = 0;
};

}  // namespace kestrel
