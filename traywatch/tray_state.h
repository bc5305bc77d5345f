#pragma once

// The tray's states: what the UPS status word and category show, as tooltip and picture.

#include <cstdint>
#include <optional>
#include <string>

namespace kestrel {

inline constexpr const char* kTrayTitle = "Kestrel plus Server";

enum TrayState : int32_t {
    kTrayNoServer = 0,
    kTrayNoCommunication = 1,
    kTrayOnLine = 2,
    kTrayOnBattery = 3,
    kTrayOnUpshift = 4,
    kTrayOnDownshift = 5,
    kTrayOverload = 6,
    kTrayLowBattery = 7,
    kTrayExiting = 8,
};

// The state for a status word (attribute 210) and a category (attribute 201: 307 battery
// fine, 308 battery low). Low battery comes first, whatever the status word; then the first of
// no communication, upshift, downshift, on battery and overload; else on line.
int32_t TrayStateFor(int32_t status, int32_t category);

// "Kestrel plus Server" and the state's suffix; the title alone for a state outside the table.
std::string TrayTooltip(int32_t state);
// The state's picture (BATTICON, ...); empty for a state outside the table.
std::string TrayIconName(int32_t state);

// A value text read as a decimal number; nothing for an empty or non-numeric text, which is a
// failed read rather than a zero.
std::optional<int32_t> ReadDecimal(const std::string& text);

}  // namespace kestrel
