#pragma once

// What the simulated UPS's source files share: its status word bits and text helpers.

#include <cstdint>
#include <string>
#include <string_view>

namespace kestrel::sim::ups_sim_internal {

// Status word bits the simulated UPS sets.
constexpr int32_t kOnBattery = 0x1;
constexpr int32_t kLowBattery = 0x2;
constexpr int32_t kCalibrating = 0x8;
constexpr int32_t kSelfTest = 0x20;
constexpr int32_t kLightsTest = 0x80;
constexpr int32_t kShuttingDown = 0x400;
constexpr int32_t kBypass = 0x800;
constexpr int32_t kSimulatingFailure = 0x4000;

// The local time as `format` (strftime) puts it.
std::string LocalTime(const char* format);
// The whole text as a number; false for anything else.
bool ToInt(std::string_view text, int32_t& out);
// The text as a number; 0 when it is none.
double ToDouble(const std::string& text);

}  // namespace kestrel::sim::ups_sim_internal
