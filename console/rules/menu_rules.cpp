/*
 * Decides for a menu command whether the server offers it and whether an update leaves it enabled.
 * The command definitions are expanded at compile time into an availability table and a group
 * table. CheckAvailability searches the first and, where a group decides, takes that group's codes
 * from the second; its answer has the form MenuItemEnabled takes as `available`, to be combined
 * with the command's mask and the status word. Server values come in through the reader callbacks,
 * and only ShutdownAnnouncement keeps state between updates.
 */
#include "console/rules/menu_rules.h"

#include <strings.h>

#include <array>
#include <charconv>
#include <cstddef>
#include <cstring>

#include "comm/attribute_codes.h"
#include "console/rules/console_codes.h"

namespace kestrel {

namespace {

// Every command's row, kNoAvailabilityRow ones included.
constexpr AvailabilityRow kCommandRows[] = {
#define KESTREL_MENU_COMMAND(command, tag, number, mask, available, group) \
    {number, available, group},
#define KESTREL_MENU_DIALOG(command, tag, number, mask, available, group, ...) \
    {number, available, group},
#include "console/rules/console_dialogs.def"
};

// Gives the array size for AvailabilityRows, so both must skip rows by the same test: a smaller
// count would make the copy run past the array, a larger one would leave zeroed rows at its end.
constexpr std::size_t CountRows() {
    std::size_t count = 0;
    for (const AvailabilityRow& row : kCommandRows) {
        count += row.attribute != kNoAvailabilityRow ? 1 : 0;
    }
    return count;
}

constexpr std::array<AvailabilityRow, CountRows()> AvailabilityRows() {
    std::array<AvailabilityRow, CountRows()> rows{};
    std::size_t next = 0;
    for (const AvailabilityRow& row : kCommandRows) {
        if (row.attribute != kNoAvailabilityRow) {
            rows[next++] = row;
        }
    }
    return rows;
}

constexpr std::array<AvailabilityRow, CountRows()> kAvailability = AvailabilityRows();

// Each group's codes, from console_dialogs.def; a group written twice does not compile.
#define KESTREL_MENU_GROUP(group, ...) constexpr int32_t kGroup##group##Codes[] = {__VA_ARGS__};
#include "console/rules/console_dialogs.def"

// The span only points at a group's code array; those arrays are namespace constants, so it stays
// valid for the whole run.
struct GroupRow {
    int32_t group;
    std::span<const int32_t> codes;
};
constexpr GroupRow kGroups[] = {
#define KESTREL_MENU_GROUP(group, ...) {group, kGroup##group##Codes},
#include "console/rules/console_dialogs.def"
};

// The mask bits that need more than the link probe; without one of them MenuItemEnabled never
// derives a status word.
constexpr int32_t kCommunicationBits = enable_mask::kNotWhileNoCommunication |
                                       enable_mask::kNotOnBattery |
                                       enable_mask::kNeedsSmartSignalling;
constexpr int32_t kNoCommunicationWord = 0x8000;
constexpr int32_t kOnBattery = 0x1;

bool EqualsIgnoringCase(const std::string& text, const char* word) {
    return strcasecmp(text.c_str(), word) == 0;
}

// A failed read counts the same as a different word, so whatever depends on it is refused.
bool ReadsWord(const AttributeReader& read, int32_t code, const char* word) {
    std::string text;
    return read(code, text) == 0 && EqualsIgnoringCase(text, word);
}

}  // namespace

std::span<const AvailabilityRow> MenuAvailabilityTable() {
    return kAvailability;
}

std::vector<int32_t> MenuGroupCodes(int32_t group) {
    for (const GroupRow& row : kGroups) {
        if (row.group == group) {
            return {row.codes.begin(), row.codes.end()};
        }
    }
    return {};
}

// The first row with the menu id decides. A missing row gives nullopt rather than false, so the
// caller can tell "not offered" from "no rule".
std::optional<bool> CheckAvailability(int32_t menuId, const AttributeReader& read,
                                      const GroupReader& readGroup) {
    for (const AvailabilityRow& row : kAvailability) {
        if (row.menuId != menuId) {
            continue;
        }
        if (row.attribute == kAlwaysAvailable) {
            return true;
        }
        if (row.attribute == kGroupDecides) {
            // One "Yes" among the group's values is enough; when no values come back the item is
            // not offered.
            for (const std::string& value : readGroup(MenuGroupCodes(row.group))) {
                if (EqualsIgnoringCase(value, "Yes")) {
                    return true;
                }
            }
            return false;
        }
        return ReadsWord(read, row.attribute, "YES");
    }
    return std::nullopt;
}

int32_t StatusWordValue(const char* text) {
    if (text == nullptr) {
        return 0;
    }
    int32_t value = 0;
    const char* end = text + std::strlen(text);
    // from_chars stops at the first character that is not a digit, so "8 x" gives 8, but it skips
    // no leading blank or "+", so " 8" gives 0. A number beyond 32 bits gives 0 too, unlike
    // IntegerValue, which clamps.
    auto [ptr, error] = std::from_chars(text, end, value);
    return error == std::errc() ? value : 0;
}

int32_t StatusWordForRule(int32_t code, const char* value, const AttributeReader& read) {
    if (code == kStatusWord) {
        return StatusWordValue(value);
    }
    if (code != kCommState) {
        return 0;
    }
    int32_t state = StatusWordValue(value);
    if (state == kNoCommunication301 || state == kNoCommunication337) {
        return kNoCommunicationWord;
    }
    if (state == kCommunicating) {
        std::string word;
        (void)read(kStatusWord, word);  // unread, the word is 0: nothing disables
        return StatusWordValue(word.c_str());
    }
    return 0;
}

// Starts from disabled, so a mask with neither 0 nor the link bit stays disabled unless the
// permission bit below decides. With mask 0x7, a live link and status word 0x1, the battery test
// turns the item off; with mask 0x5 the same word leaves it on.
bool MenuItemEnabled(int32_t mask, bool available, int32_t code, const char* value,
                     const AttributeReader& read) {
    bool enabled = false;
    if (available) {
        if (mask == 0) {
            enabled = true;
        } else if (mask & enable_mask::kNeedsLink) {
            std::string ignored;
            enabled = read(kLocalEmpty, ignored) == 0;
            if (enabled && (mask & kCommunicationBits)) {
                // Updates other than a status word or communication state give 0 here, so they
                // never disable through the 0x1 and 0x2 bits.
                int32_t s = StatusWordForRule(code, value, read);
                if (mask & enable_mask::kNotWhileNoCommunication) {
                    if (s & kNoCommunicationWord) {
                        enabled = false;
                    }
                    if ((mask & enable_mask::kNotOnBattery) && (s & kOnBattery)) {
                        enabled = false;
                    }
                }
                // Testing `enabled` first spares the read when the item is already off.
                if (enabled && (mask & enable_mask::kNeedsSmartSignalling) &&
                    !ReadsWord(read, console_code::kSignallingKind, "Smart")) {
                    enabled = false;
                }
            }
        }
    }
    // Comes last because it replaces the result so far in both directions: a granted permission
    // enables the item whatever the tests above found.
    if (mask & enable_mask::kNeedsAttachPermission) {
        enabled = ReadsWord(read, console_code::kAttachPermission, "YES");
    }
    return enabled;
}

ItemState ShutdownItemState(int32_t status) {
    return (status & 0x400) ? ItemState{8403, 1} : ItemState{8407, 0};
}

ItemState CalibrationItemState(int32_t status) {
    return (status & 0x8) ? ItemState{411, 1} : ItemState{410, 0};
}

ItemState BypassItemState(int32_t status) {
    return (status & 0x800) ? ItemState{389, 1} : ItemState{388, 0};
}

bool BypassBlocked(int32_t status) {
    // Blocks on any one of the bits 0x10000, 0x2000, 0x1000, 0x40, 0x4 and 0x1. Status 0x9 blocks
    // through 0x1, while 0x8 alone does not.
    return (status & 0x13045) != 0;
}

// Other codes leave the state alone. A status word that is null or not a number reads as 0, lacks
// the 0x400 bit and so ends the announcement.
bool ShutdownAnnouncement::Follow(int32_t code, const char* value) {
    if (code == console_code::kServerShutdownAnnounced) {
        active_ = true;
    } else if (code == kServerChanged) {
        active_ = false;
    } else if (code == kStatusWord && (StatusWordValue(value) & 0x400) == 0) {
        active_ = false;
    }
    return active_;
}

// Every "~" goes, wherever it stands, but dots go only from the end: "~Run v1.2..." becomes "Run
// v1.2".
std::string CommandName(const std::string& title) {
    std::string name;
    for (char c : title) {
        if (c != '~') {
            name += c;
        }
    }
    while (!name.empty() && name.back() == '.') {
        name.pop_back();
    }
    return name;
}

}  // namespace kestrel
