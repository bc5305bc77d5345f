#pragma once

// What the status pane shows for a status word: every bit that has a text, and words whose bits
// compete for it. The rule's own tests and the pane's on the display both go through them.

#include <cstdint>

#include "console/rules/pane_text.h"

namespace kestrel::testing {

struct StatusWordRow {
    int32_t word;
    const char* text;
    int32_t fill;  // a palette index, or kOwnFill
};

inline constexpr int32_t kErrorFill = 13;
inline constexpr int32_t kWarningFill = 14;

inline constexpr StatusWordRow kSingleBitRows[] = {
    {0x1, "On Battery", kWarningFill},
    {0x2, "Battery Disch", kErrorFill},
    {0x4, "Upshift", kWarningFill},
    {0x8, "Calibrating", kWarningFill},
    {0x10, "Repl Battery", kErrorFill},
    {0x100, "UPS Overloaded", kErrorFill},
    {0x200, "Abnormal Cond", kErrorFill},
    {0x800, "Bypass, Maint", kWarningFill},
    {0x1000, "Bypass, Module", kErrorFill},
    {0x2000, "Bypass, Supply", kErrorFill},
    {0x8000, "No Comm", kErrorFill},
    {0x10000, "Downshift", kWarningFill},
    {0x20000, "Byp Cont Failure", kErrorFill},
    {0x40000, "Redundancy Lost", kErrorFill},
    {0x80000, "RIM In Control", kErrorFill},
    {0x100000, "RIM Failed", kErrorFill},
};

// Bits without a text of their own: "On Line" on the pane's own fill.
inline constexpr int32_t kBitsWithoutText[] = {
    0x20, 0x40, 0x80, 0x400, 0x4000, 0x200000, INT32_MIN,
};

// The first bit of the priority order wins.
inline constexpr StatusWordRow kCompetingBitRows[] = {
    {0, "On Line", kOwnFill},
    {0x3, "Low Battery", kErrorFill},
    {0x2, "Battery Disch", kErrorFill},
    {0x9, "Calibrating", kWarningFill},    // 0x8 before 0x1
    {0x8010, "Repl Battery", kErrorFill},  // 0x10 before 0x8000
    {0x201, "Abnormal Cond", kErrorFill},
    {0x101, "On Battery", kWarningFill},
    {0x1004, "Upshift", kWarningFill},
    {0x10800, "Downshift", kWarningFill},
    {0x1800, "Bypass, Maint", kWarningFill},
    {-1, "Calibrating", kWarningFill},
};

}  // namespace kestrel::testing
