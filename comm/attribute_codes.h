#pragma once

// The attribute codes and values the client itself acts on (the list is attribute_codes.def).

#include <cstdint>
#include <string_view>

namespace kestrel {

#define KESTREL_ATTRIBUTE(name, code) inline constexpr int32_t name = code;
#define KESTREL_ATTRIBUTE_VALUE(name, value) \
    inline constexpr int32_t name = value;   \
    inline constexpr char name##Text[] = #value;
#include "comm/attribute_codes.def"

// The constant's name of an attribute code ("kCommState"), for logs and test failures; the
// empty text for a code the list does not hold.
constexpr std::string_view AttributeName(int32_t code) {
    switch (code) {
#define KESTREL_ATTRIBUTE(name, code) \
    case code:                        \
        return #name;
#include "comm/attribute_codes.def"
        default:
            return {};
    }
}

}  // namespace kestrel
