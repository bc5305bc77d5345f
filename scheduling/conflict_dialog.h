#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "foundation/time.h"

namespace kestrel {

// Where the conflict rules put their notes and questions. The console passes the toolkit's
// message boxes (and marks the box as open while it is shown); tests pass a script.
class ConflictDialog {
  public:
    virtual ~ConflictDialog() = default;
    virtual void Note(const std::string& text) = 0;
    // A warning box; a plain note where no warning box exists.
    virtual void Warn(const std::string& text) { Note(text); }
    // The index of the button chosen; the first button is the default.
    [[nodiscard]] virtual int32_t Ask(const std::string& text,
                                      const std::vector<std::string>& buttons) = 0;
};

// The current wall-clock time, injectable so that "in the past" can be tested.
class WallClock {
  public:
    virtual ~WallClock() = default;
    virtual Time Now() const = 0;
};

class SystemWallClock : public WallClock {
  public:
    Time Now() const override { return Time::Now(); }
};

}  // namespace kestrel
