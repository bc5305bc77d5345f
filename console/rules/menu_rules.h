#pragma once

// The display-free rules of the menu commands: which items the server offers (the availability
// and group tables), when an item is enabled, and the titles and command values that follow the
// UPS status word.

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "console/rules/attribute_reader.h"

namespace kestrel {

// Bits of a command's enable mask.
namespace enable_mask {
inline constexpr int32_t kNotWhileNoCommunication = 0x1;
inline constexpr int32_t kNotOnBattery = 0x2;  // with 0x1
inline constexpr int32_t kNeedsLink = 0x4;
inline constexpr int32_t kNeedsAttachPermission = 0x8;
inline constexpr int32_t kNeedsSmartSignalling = 0x10;
}  // namespace enable_mask

// A row of the availability table: attribute 0 is always available, 99 leaves it to the group,
// any other must read "YES".
struct AvailabilityRow {
    int32_t menuId;
    int32_t attribute;
    int32_t group;
};
inline constexpr int32_t kAlwaysAvailable = 0;
inline constexpr int32_t kGroupDecides = 99;
// In console_dialogs.def: the item has no row.
inline constexpr int32_t kNoAvailabilityRow = -1;
// The rows of console_dialogs.def's commands that have one, in its order.
std::span<const AvailabilityRow> MenuAvailabilityTable();
// The attribute codes of a group, in console_dialogs.def's order; empty for an unknown group.
std::vector<int32_t> MenuGroupCodes(int32_t group);

// Whether the server offers the item; nothing when the table has no row for it (the item keeps
// what it had).
std::optional<bool> CheckAvailability(int32_t menuId, const AttributeReader& read,
                                      const GroupReader& readGroup);

// The status word the mask's 0x1 and 0x2 bits test, derived from the update: for the
// communication state, 0x8000 while there is no communication (301, and 337 alike) and the
// server's status word when communication is back (302); for a status word its value; else 0.
int32_t StatusWordForRule(int32_t code, const char* value, const AttributeReader& read);

// The enable rule: whether an item of the mask is enabled after the update, given whether the
// server offers it. Reads 382 (a live link), 210, 2022 and 7019 as the mask needs them.
bool MenuItemEnabled(int32_t mask, bool available, int32_t code, const char* value,
                     const AttributeReader& read);

// The value of a status word text; 0 when it is not a number.
int32_t StatusWordValue(const char* text);

// The command value and the title (item data index) that follow the status word.
struct ItemState {
    int32_t commandValue;
    int32_t titleIndex;
    bool operator==(const ItemState&) const = default;
};
ItemState ShutdownItemState(int32_t status);     // 0x400: cancel the server's shutdown
ItemState CalibrationItemState(int32_t status);  // 0x8: calibrating
ItemState BypassItemState(int32_t status);       // 0x800: on bypass by maintenance
// The bypass item is off on battery, upshift, downshift and the bypass kinds it cannot undo.
bool BypassBlocked(int32_t status);

// While the server announces its shutdown (8406) the shutdown item keeps its state: set by the
// announcement, cleared by a server change or a status word without the shutdown bit.
class ShutdownAnnouncement {
  public:
    // Follows the update; true while the announcement holds.
    bool Follow(int32_t code, const char* value);
    bool Active() const { return active_; }

  private:
    bool active_ = false;
};

// The item's title as the menu shows it without the mnemonic mark and the trailing dots, as
// notes name the command.
std::string CommandName(const std::string& title);

}  // namespace kestrel
