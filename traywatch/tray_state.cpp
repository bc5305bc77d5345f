#include "traywatch/tray_state.h"

#include <cerrno>
#include <cstdlib>
#include <limits>

namespace kestrel {

namespace {

struct StateLook {
    const char* suffix;
    const char* icon;
};

constexpr StateLook kStates[] = {
    {" No Server", "BATTICON"},       {" No Communication", "A_NOCOMMICON"},
    {" On Line", "COMMICON"},         {" On Battery", "BATTICON"},
    {" On Upshift", "BOOSTTRIMICON"}, {" On Downshift", "BOOSTTRIMICON"},
    {" Overload", "OVERLOADICON"},    {" Low Battery", "LOWBATTICON"},
    {" Exiting", "EXITICON"},
};
constexpr int32_t kStateCount = static_cast<int32_t>(std::size(kStates));

// The server answers the category as one of two codes: 307 while the battery is fine, 308
// when it is low. Bit 0x4 is the one bit that tells them apart (0x133 and 0x134: the others are
// set in both or only in the good one).
constexpr int32_t kLowBatteryCategoryBit = 0x4;

}  // namespace

int32_t TrayStateFor(int32_t status, int32_t category) {
    if ((category & kLowBatteryCategoryBit) != 0) {
        return kTrayLowBattery;
    }
    struct Bit {
        int32_t mask;
        int32_t state;
    };
    constexpr Bit kOrder[] = {
        {0x8000, kTrayNoCommunication}, {0x4, kTrayOnUpshift},  {0x10000, kTrayOnDownshift},
        {0x1, kTrayOnBattery},          {0x100, kTrayOverload},
    };
    for (const Bit& bit : kOrder) {
        if ((status & bit.mask) != 0) {
            return bit.state;
        }
    }
    return kTrayOnLine;
}

std::string TrayTooltip(int32_t state) {
    std::string tooltip = kTrayTitle;
    if (state >= 0 && state < kStateCount) {
        tooltip += kStates[state].suffix;
    }
    return tooltip;
}

std::string TrayIconName(int32_t state) {
    return state >= 0 && state < kStateCount ? kStates[state].icon : "";
}

std::optional<int32_t> ReadDecimal(const std::string& text) {
    if (text.empty()) {
        return std::nullopt;
    }
    errno = 0;
    char* end = nullptr;
    const long long value = std::strtoll(text.c_str(), &end, 10);
    if (end == text.c_str() || *end != '\0' || errno == ERANGE ||
        value < std::numeric_limits<int32_t>::min() ||
        value > std::numeric_limits<uint32_t>::max()) {
        return std::nullopt;
    }
    // A status word of 32 bits may come as an unsigned text.
    return static_cast<int32_t>(static_cast<uint32_t>(value));
}

}  // namespace kestrel
