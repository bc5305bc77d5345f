#pragma once

// Numbers in attribute texts. The server writes them in the C form ("27.60"), so they are read
// and written that way whatever locale the console runs in.

#include <cstdint>
#include <string>
#include <string_view>

namespace kestrel {

// The leading integer of a text as atoi reads it (blanks, a sign, digits); 0 when there is
// none. Clamped to the 32-bit range.
int32_t IntegerValue(std::string_view text);
// The leading number of a text as atof reads it; 0 when there is none.
double FloatValue(std::string_view text);
// The number with `decimals` places, padded on the left with blanks to `width` ("%W.Df").
std::string FixedText(double value, int32_t width, int32_t decimals);
// The text cut to at most `count` characters.
std::string Cut(std::string_view text, std::size_t count);

}  // namespace kestrel
