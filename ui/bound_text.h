#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace kestrel {

// The display-free rules of the bound dialog controls: choice lists, check-box texts, the
// character, form and range tests of the text fields, and the height of an opened drop list.

// The entries of a comma-separated list, spaces kept; an empty text gives none.
std::vector<std::string> SplitChoices(std::string_view list);
std::string JoinChoices(const std::vector<std::string>& entries);
// Equal ignoring case (ASCII letters, as the lists compare).
bool SameText(std::string_view a, std::string_view b);

// "YES" in any case, or a text whose integer value is 1, reads as on.
bool ReadsAsOn(std::string_view text);

// Every character allowed (null: any) and none forbidden (null: none).
bool CharactersAllowed(std::string_view text, const char* allowed, const char* forbidden);
// Signs only first and at most one, and at most one point: what typing may lead to a number.
bool HasDecimalForm(std::string_view text);
// A whole number of that form: besides the sign and the point at least one digit ("+", "." and
// "-." are none).
bool IsDecimalNumber(std::string_view text);
// The range test of the decimal fields: a '-' is refused when the minimum is 0 or more, a text
// without a leading '-' when the maximum is below 0; else the number read from the text's start
// must lie within the bounds.
bool InDecimalRange(std::string_view text, double minimum, double maximum);

// A date m/d/yy or m/d/yyyy (one or two digits for the month and the day) whose month is 1-12
// and whose day exists in that month; the empty text (no date) passes. A two-digit year is in
// 2000-2099 for the leap-year test, as 00 is a leap year either way.
bool IsRealDate(std::string_view text);

// Height of an opened drop list: one line per entry, at least one line, and never taller than
// the room from its top to the bottom of the screen (whole lines).
int32_t FittedListHeight(int32_t entries, int32_t lineHeight, int32_t listTop,
                         int32_t screenHeight);

}  // namespace kestrel
