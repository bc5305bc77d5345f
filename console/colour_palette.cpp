/*
 * Turns the configuration texts of the palette into toolkit colours. LoadColours reads the entries
 * in index order, and LoadColour makes a colour of each text and read result, so no entry is left
 * unset.
 */
#include "console/colour_palette.h"

#include <cstdio>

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

}  // namespace

COLOR LoadColour(int32_t index, int32_t readResult, const std::string& text) {
    // Tested before the text is parsed, so that a default text filled in by the read cannot win
    // over white.
    if (index == palette::kEventPane && readResult == status::kDefaultUsed) {
        return COLOR_WHITE;
    }
    int red = 0;
    int green = 0;
    int blue = 0;
    // "255,128,0" gives 0xFF8000; 256 wraps to 0. Anything after the third number is ignored.
    if (std::sscanf(text.c_str(), "%d,%d,%d", &red, &green, &blue) == 3) {
        return (static_cast<COLOR>(red) & 255) << 16 | (static_cast<COLOR>(green) & 255) << 8 |
               (static_cast<COLOR>(blue) & 255);
    }
    for (const NamedColour& named : kNamedColours) {
        if (EqualsNoCase(text, named.name)) {
            return named.colour;
        }
    }
    // An empty text ends here too, whatever the read's result.
    return COLOR_RED;
}

Palette LoadColours(const ConfigReader& read) {
    Palette colours{};
    for (int32_t i = 0; i < palette::kCount; ++i) {
        std::string text;
        int32_t result = read(palette::kFirstConfigId + i, text);
        colours[static_cast<std::size_t>(i)] = LoadColour(i, result, text);
    }
    return colours;
}

}  // namespace kestrel
