#pragma once

#include <cstdint>

namespace kestrel {

// The attribute codes and values the client itself acts on.
inline constexpr int32_t kCommState = 207;      // the server's communication with its UPS
inline constexpr int32_t kCommunicating = 302;
inline constexpr int32_t kCommLost = 381;       // the client lost the server
inline constexpr int32_t kStatusWord = 210;
inline constexpr int32_t kLocalEmpty = 382;     // answered inside the link, never sent
inline constexpr int32_t kStateWrite = 401;     // written even while the link is busy
inline constexpr int32_t kServerChanged = 7008;

}  // namespace kestrel
