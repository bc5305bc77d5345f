#include "console/window/colour_palette.h"

#include "foundation/status.h"
#include "foundation/text.h"

namespace kestrel {

namespace {

struct NamedColour {
    const char* name;
    COLOR colour;
};

constexpr NamedColour kNamedColours[] = {
    {"Red", COLOR_RED},          {"Green", COLOR_GREEN},     {"Blue", COLOR_BLUE},
    {"Cyan", COLOR_CYAN},        {"Magenta", COLOR_MAGENTA}, {"Yellow", COLOR_YELLOW},
    {"Black", COLOR_BLACK},      {"DarkGray", COLOR_DKGRAY}, {"Gray", COLOR_GRAY},
    {"LightGray", COLOR_LTGRAY}, {"White", COLOR_WHITE},
};

// One "%d" of "%d,%d,%d" at `at`: blanks, a sign and at least one digit. Only the low byte
// is used, so the number is kept modulo 2^32 (no overflow for any length).
bool ReadNumber(const std::string& text, std::size_t& at, uint32_t& value) {
    while (at < text.size() && (text[at] == ' ' || (text[at] >= '\t' && text[at] <= '\r'))) {
        ++at;
    }
    bool negative = at < text.size() && text[at] == '-';
    if (at < text.size() && (text[at] == '-' || text[at] == '+')) {
        ++at;
    }
    std::size_t first = at;
    value = 0;
    while (at < text.size() && text[at] >= '0' && text[at] <= '9') {
        value = value * 10 + static_cast<uint32_t>(text[at] - '0');
        ++at;
    }
    if (negative) {
        value = 0u - value;
    }
    return at > first;
}

// "r,g,b" as scanf's "%d,%d,%d" reads it: what follows the third number is not looked at.
bool ReadRgb(const std::string& text, uint32_t (&rgb)[3]) {
    std::size_t at = 0;
    for (int i = 0; i < 3; ++i) {
        if (i > 0) {
            if (at >= text.size() || text[at] != ',') {
                return false;
            }
            ++at;
        }
        if (!ReadNumber(text, at, rgb[i])) {
            return false;
        }
    }
    return true;
}

}  // namespace

COLOR LoadColour(int32_t index, Status readResult, const std::string& text) {
    if (index == palette::kEventPane && readResult == Status::kDefaultUsed) {
        return COLOR_WHITE;
    }
    uint32_t rgb[3] = {};
    if (ReadRgb(text, rgb)) {
        return (rgb[0] & 255) << 16 | (rgb[1] & 255) << 8 | (rgb[2] & 255);
    }
    for (const NamedColour& named : kNamedColours) {
        if (EqualsNoCase(text, named.name)) {
            return named.colour;
        }
    }
    return COLOR_RED;
}

Palette LoadColours(const ConfigReader& read) {
    Palette colours{};
    for (int32_t i = 0; i < palette::kCount; ++i) {
        std::string text;
        Status result = read(palette::kFirstConfigId + i, text);
        colours[static_cast<std::size_t>(i)] = LoadColour(i, result, text);
    }
    return colours;
}

}  // namespace kestrel
