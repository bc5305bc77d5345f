#pragma once

// The program-wide status codes as named constants (the list is status.def), and their names.

#include <cstdint>
#include <string_view>

namespace kestrel::status {

#define KESTREL_STATUS(name, value) inline constexpr int32_t name = value;
#define KESTREL_STATUS_ALIAS(name, other) inline constexpr int32_t name = other;
#include "foundation/status.def"

// The constant's name ("kLinkBusy"), for logs and test failures; the empty text for a number
// without a name.
constexpr std::string_view StatusName(int32_t code) {
    switch (code) {
#define KESTREL_STATUS(name, value) \
    case value:                     \
        return #name;
#include "foundation/status.def"
        default:
            return {};
    }
}

}  // namespace kestrel::status
