#pragma once

// The program-wide status codes (the list is status.def): the result type of this program's
// operations, the same numbers as named constants for what travels as a number (message
// headers, the exported C functions, observers' answers), and their names.

#include <cstdint>
#include <string_view>

namespace kestrel {

// The result of an operation: kOk, or the failure's number. A result that is dropped is a
// compile error; a `(void)` cast says why it does not matter.
enum class [[nodiscard]] Status : int32_t{
#define KESTREL_STATUS(name, value) name = value,
#define KESTREL_STATUS_ALIAS(name, other) name = other,
#include "foundation/status.def"
};

// A result's number, where it leaves as a number.
constexpr int32_t Code(Status status) {
    return static_cast<int32_t>(status);
}
// A number that came in as one (a peer's answer, an int interface), as a result.
constexpr Status ToStatus(int32_t code) {
    return static_cast<Status>(code);
}

namespace status {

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
constexpr std::string_view StatusName(Status result) {
    return StatusName(Code(result));
}

}  // namespace status
}  // namespace kestrel
