#pragma once

// The attribute codes and values the client and its windows act on (the list is
// attribute_codes.def), and the questions asked of the values of kCommState.

#include <cstdint>
#include <string_view>

namespace kestrel {

#define KESTREL_ATTRIBUTE(name, code) inline constexpr int32_t name = code;
#define KESTREL_ATTRIBUTE_VALUE(name, value) \
    inline constexpr int32_t name = value;   \
    inline constexpr char name##Text[] = #value;
#include "foundation/attribute_codes.def"

// The constant's name of an attribute code ("kCommState"), for logs and test failures; the
// empty text for a code the list does not hold.
constexpr std::string_view AttributeName(int32_t code) {
    switch (code) {
#define KESTREL_ATTRIBUTE(name, code) \
    case code:                        \
        return #name;
#include "foundation/attribute_codes.def"
        default:
            return {};
    }
}

// The server has no communication with its UPS: the link's "no communication" state. A lost
// server (kCommLost) is a state of its own, with the link busy until it is back.
constexpr bool IsNoCommunication(int32_t state) {
    return state == kNoCommunication301 || state == kNoCommunication337 ||
           state == kNoCommunication383;
}

// No value can be trusted any more, the UPS's or the server's communication being gone: what
// a value pane and the bar gauges empty themselves on.
constexpr bool IsCommunicationDown(int32_t state) {
    return IsNoCommunication(state) || state == kCommLost;
}

// The console starts over on these two: the status word goes back to 0, the model is forgotten
// and the status pane says "No Comm". A 383 leaves both as they were, and a lost server has
// texts of its own.
constexpr bool IsUpsForgotten(int32_t state) {
    return state == kNoCommunication301 || state == kNoCommunication337;
}

}  // namespace kestrel
