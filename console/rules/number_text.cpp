/*
 * Reads integers and decimals from text and writes decimals back, without consulting the locale.
 * Both readers first pass through NumberStart, which takes off blanks and one sign, and apply the
 * sign to the parsed magnitude at the end. Nothing here throws on bad text: it reads as 0.
 */
#include "console/rules/number_text.h"

#include <charconv>
#include <cmath>
#include <limits>

namespace kestrel {

namespace {

// The text after leading blanks and a "+" (from_chars takes neither).
std::string_view NumberStart(std::string_view text, bool& negative) {
    std::size_t at = 0;
    // The range from tab to carriage return also covers line feed, vertical tab and form feed.
    while (at < text.size() && (text[at] == ' ' || (text[at] >= '\t' && text[at] <= '\r'))) {
        ++at;
    }
    negative = false;
    if (at < text.size() && (text[at] == '+' || text[at] == '-')) {
        negative = text[at] == '-';
        ++at;
    }
    return text.substr(at);
}

}  // namespace

int32_t IntegerValue(std::string_view text) {
    bool negative = false;
    std::string_view digits = NumberStart(text, negative);
    int64_t value = 0;
    for (char c : digits) {
        if (c < '0' || c > '9') {
            break;
        }
        value = value * 10 + (c - '0');
        // Stopping here keeps the 64-bit value from overflowing on long digit strings. The limit
        // is one above the maximum because "-2147483648" needs that magnitude.
        if (value > int64_t{std::numeric_limits<int32_t>::max()} + 1) {
            break;  // already beyond the clamp
        }
    }
    value = negative ? -value : value;
    if (value > std::numeric_limits<int32_t>::max()) {
        return std::numeric_limits<int32_t>::max();
    }
    if (value < std::numeric_limits<int32_t>::min()) {
        return std::numeric_limits<int32_t>::min();
    }
    return static_cast<int32_t>(value);
}

double FloatValue(std::string_view text) {
    bool negative = false;
    std::string_view number = NumberStart(text, negative);
    // from_chars would accept this minus itself, so "+-5" would otherwise read as -5.
    if (!number.empty() && number[0] == '-') {
        return 0;  // a second sign
    }
    double value = 0;
    auto [end, error] = std::from_chars(number.data(), number.data() + number.size(), value);
    // Beyond a double's range, "inf" and "nan" are no reading either.
    if (error != std::errc() || !std::isfinite(value)) {
        return 0;
    }
    return negative ? -value : value;
}

std::string FixedText(double value, int32_t width, int32_t decimals) {
    // The largest double has 309 digits before the point, so the buffer also leaves room for
    // dozens of decimals; a result that does not fit becomes "0".
    char buffer[400];
    auto [end, error] =
        std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, decimals);
    std::string out = error == std::errc() ? std::string(buffer, end) : std::string("0");
    // Text wider than `width` is kept whole. 27.6 with width 6 and 2 decimals gives " 27.60".
    if (out.size() < static_cast<std::size_t>(width)) {
        out.insert(0, static_cast<std::size_t>(width) - out.size(), ' ');
    }
    return out;
}

std::string Cut(std::string_view text, std::size_t count) {
    return std::string(text.substr(0, count));
}

}  // namespace kestrel
