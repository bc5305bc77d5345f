#pragma once

// A failure's status as a note shows it to a user.

#include <cstdint>
#include <string>

#include "foundation/status.h"

namespace kestrel {

// "status 11: read failed" (the number alone when it has no name).
std::string StatusText(int32_t result);
inline std::string StatusText(Status result) {
    return StatusText(Code(result));
}

}  // namespace kestrel
