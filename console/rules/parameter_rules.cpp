/*
 * Turns a few attribute texts about a UPS's connection into lists of dialog control ids to
 * disable. ReadUpsConnection fills a UpsConnection through the caller's reader, and the three rule
 * functions work from that alone, without reading anything themselves. The firmware, bar graph and
 * padding helpers stand apart from it. No state is kept between calls.
 */
#include "console/rules/parameter_rules.h"

#include <cstdlib>

#include "console/rules/console_codes.h"
#include "foundation/text.h"

namespace kestrel {

namespace {

constexpr size_t kPaddedLength = 8;

void Append(std::vector<int32_t>& to, std::initializer_list<int32_t> ids) {
    to.insert(to.end(), ids.begin(), ids.end());
}

}  // namespace

// Runs ReadUpsConnection with a reader that only records the codes, so the two cannot drift apart.
// This works only while no read there depends on an earlier answer, since each answer here is
// empty.
std::vector<int32_t> UpsConnectionCodes(bool rebootFixed, bool packsCountable) {
    std::vector<int32_t> codes;
    (void)ReadUpsConnection(
        [&codes](int32_t code) {
            codes.push_back(code);
            return std::string();
        },
        rebootFixed, packsCountable);
    return codes;
}

UpsConnection ReadUpsConnection(const TextReader& read, bool rebootFixed, bool packsCountable) {
    UpsConnection connection;
    connection.kind = std::atoi(read(console_code::kConnectionKind).c_str());
    connection.signalling = read(119);
    // When not asked for, the field stays empty, which the rules treat like a failed read: neither
    // "YES" nor "No".
    if (rebootFixed) {
        connection.rebootFixed = read(120);
    }
    if (packsCountable) {
        connection.packsCountable = read(135);
    }
    return connection;
}

bool HasFullSignalling(const UpsConnection& connection) {
    return connection.kind >= console_code::kFullConnection &&
           EqualsNoCase(connection.signalling, "YES");
}

// Kind 7015 disables 17 and the whole long list and fixes the delay list 13. Kind 7018 with 119 at
// "YES" and 120 empty disables only 15, 6 and 11.
EnableRules ShutdownParametersRules(const UpsConnection& connection) {
    EnableRules rules;
    // Below 7016 the UPS cannot reboot by itself.
    if (connection.kind < 7016 || EqualsNoCase(connection.rebootFixed, "YES")) {
        Append(rules.disabled, {17});
    }
    if (!HasFullSignalling(connection)) {
        rules.fixedTurnOffDelay = 13;
        Append(rules.disabled, {13, 12, 14, 15, 16, 3, 9, 5, 10, 6, 11, 7, 4, 8});
    } else if (connection.kind == console_code::kModularConnection) {
        Append(rules.disabled, {15, 6, 11});
    }
    return rules;
}

EnableRules OperatingParametersRules(const UpsConnection& connection) {
    EnableRules rules;
    // Only an explicit "No" disables these two; an empty text leaves them enabled.
    if (EqualsNoCase(connection.packsCountable, "No")) {
        Append(rules.disabled, {25, 24});
    }
    if (!HasFullSignalling(connection)) {
        Append(rules.disabled, {17, 18, 19, 20, 21, 22, 4, 12, 5, 23, 6, 7, 13, 8, 9});
        // A kind of 7017 or more without the "YES" of 119 lands in the outer branch too, but keeps
        // these four enabled.
        if (connection.kind < console_code::kFullConnection) {
            Append(rules.disabled, {15, 16, 10, 11});
        }
    } else if (connection.kind == console_code::kModularConnection) {
        Append(rules.disabled, {18, 5, 23});
    }
    return rules;
}

EnableRules ShutdownNowRules(const UpsConnection& connection) {
    EnableRules rules;
    if (!HasFullSignalling(connection)) {
        rules.fixedTurnOffDelay = 6;
        Append(rules.disabled, {6, 8, 4});
    }
    return rules;
}

int32_t FirmwareCode(const std::string& a142, const std::string& a141) {
    // Empty texts from failed reads give 4, since 142 must read "Yes" for 136.
    return EqualsNoCase(a142, "Yes") && !EqualsNoCase(a141, "Yes") ? 136 : 4;
}

std::vector<std::string> OfferedBarGraphs(const TextReader& read) {
    struct Choice {
        int32_t code;
        const char* text;
    };
    static constexpr Choice kChoices[] = {
        {176, "Battery Capacity"}, {178, "Run Time Remaining"}, {512, "Utility Voltage"},
        {513, "Output Voltage"},   {511, "UPS Load"},           {520, "Battery Voltage"},
    };
    std::vector<std::string> offered;
    // The table's order is the order offered, and each code is read once per call.
    for (const Choice& choice : kChoices) {
        if (EqualsNoCase(read(choice.code), "Yes")) {
            offered.emplace_back(choice.text);
        }
    }
    return offered;
}

std::string PadToEight(const std::string& text) {
    // Cutting comes first, so resize can only add blanks: "ABCDEFGHIJ" gives "ABCDEFGH", and "UPS"
    // gets five blanks.
    std::string padded = text.substr(0, kPaddedLength);
    padded.resize(kPaddedLength, ' ');
    return padded;
}

}  // namespace kestrel
