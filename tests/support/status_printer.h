#pragma once

// Status codes that a failed expectation prints with their names ("34 (kLinkBusy)"):
//   EXPECT_STATUS(link.Get(code, value), status::kLinkBusy);
// Every test sees this header (the test targets include it first), so that results compare
// with the fixed numbers they are pinned to: EXPECT_EQ(link.Get(code, value), 0).

#include <gtest/gtest.h>

#include <cstdint>
#include <ostream>

#include "foundation/status.h"

namespace kestrel {

inline void PrintTo(Status result, std::ostream* out) {
    *out << Code(result);
    if (std::string_view name = status::StatusName(result); !name.empty()) {
        *out << " (" << name << ")";
    }
}

// A test names a result by its number or by its constant; the program itself never compares
// a result with a bare number.
constexpr bool operator==(Status result, int32_t code) {
    return Code(result) == code;
}

namespace testing {

struct StatusNumber {
    int32_t code;
    StatusNumber(int32_t number) : code(number) {}       // NOLINT: either form of a result
    StatusNumber(Status result) : code(Code(result)) {}  // NOLINT
    friend bool operator==(StatusNumber, StatusNumber) = default;
};

inline void PrintTo(StatusNumber status, std::ostream* out) {
    *out << status.code;
    if (std::string_view name = status::StatusName(status.code); !name.empty()) {
        *out << " (" << name << ")";
    }
}

}  // namespace testing
}  // namespace kestrel

#define EXPECT_STATUS(actual, expected) \
    EXPECT_EQ(::kestrel::testing::StatusNumber{actual}, ::kestrel::testing::StatusNumber{expected})
#define ASSERT_STATUS(actual, expected) \
    ASSERT_EQ(::kestrel::testing::StatusNumber{actual}, ::kestrel::testing::StatusNumber{expected})
