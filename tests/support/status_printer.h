#pragma once

// Status codes that a failed expectation prints with their names ("34 (kLinkBusy)"):
//   EXPECT_STATUS(link.Get(code, value), status::kLinkBusy);

#include <gtest/gtest.h>

#include <cstdint>
#include <ostream>

#include "foundation/status.h"

namespace kestrel::testing {

struct Status {
    int32_t code;
    friend bool operator==(Status, Status) = default;
};

inline void PrintTo(Status status, std::ostream* out) {
    *out << status.code;
    if (std::string_view name = status::StatusName(status.code); !name.empty()) {
        *out << " (" << name << ")";
    }
}

}  // namespace kestrel::testing

#define EXPECT_STATUS(actual, expected) \
    EXPECT_EQ(::kestrel::testing::Status{actual}, ::kestrel::testing::Status{expected})
#define ASSERT_STATUS(actual, expected) \
    ASSERT_EQ(::kestrel::testing::Status{actual}, ::kestrel::testing::Status{expected})
