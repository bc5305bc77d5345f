#pragma once

// The display-free rules of the UPS parameter dialogs: which controls a UPS's connection
// supports, which firmware text is shown, and the padding of eight-character fields.

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace kestrel {

// What the rules read from the console; a failed read leaves the text empty (kind 0).
struct UpsConnection {
    int32_t kind = 0;            // 107: 7015 simple, 7017 full, 7018 modular
    std::string signalling;      // 119: "YES" for full signalling
    std::string rebootFixed;     // 120: "YES" when the reboot cannot be chosen
    std::string packsCountable;  // 135: "No" when external packs cannot be set
};

// Reads the kind and 119, then 120 and 135 when asked (in that order); `read` gives the empty
// text for a failed read.
using TextReader = std::function<std::string(int32_t code)>;
UpsConnection ReadUpsConnection(const TextReader& read, bool rebootFixed, bool packsCountable);
// The codes ReadUpsConnection reads, in its order.
std::vector<int32_t> UpsConnectionCodes(bool rebootFixed, bool packsCountable);

// A kind of at least 7017 and 119 reading "YES".
bool HasFullSignalling(const UpsConnection& connection);

struct EnableRules {
    std::vector<int32_t> disabled;  // bound controls and labels, by id
    // The list that then offers only the turn-off delay "20" (0: none).
    int32_t fixedTurnOffDelay = 0;
};
inline constexpr const char* kFixedTurnOffDelay = "20";

EnableRules ShutdownParametersRules(const UpsConnection& connection);
EnableRules OperatingParametersRules(const UpsConnection& connection);
EnableRules ShutdownNowRules(const UpsConnection& connection);

// The firmware text's attribute: 136 when 142 reads "Yes" and 141 does not, else 4.
int32_t FirmwareCode(const std::string& a142, const std::string& a141);

// The bar graph types offered, in their order: those whose availability attribute reads "Yes"
// (a failed read gives the empty text: not offered).
std::vector<std::string> OfferedBarGraphs(const TextReader& read);

// Cut to eight characters and padded on the right with blanks.
std::string PadToEight(const std::string& text);

}  // namespace kestrel
