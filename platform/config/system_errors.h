#pragma once

// The Windows error numbers (the list is system_errors.def).

#include <cstdint>
#include <string_view>

namespace kestrel::platform {

#define KESTREL_SYSTEM_ERROR(name, value) inline constexpr int32_t name = value;
#include "platform/config/system_errors.def"

// The constant's name of an error number ("kErrorFileNotFound"), for logs and test failures;
// the empty text for a number the list does not hold.
constexpr std::string_view SystemErrorName(int32_t error) {
    switch (error) {
#define KESTREL_SYSTEM_ERROR(name, value) \
    case value:                           \
        return #name;
#include "platform/config/system_errors.def"
        default:
            return {};
    }
}

}  // namespace kestrel::platform
