/*
 * Checks how configuration texts become colours, first one text at a time and then for the whole
 * palette. LoadColour takes an index, the status of the read and the text; LoadColours asks a
 * callback for each configuration id and gathers the results by index. The status matters as well
 * as the text, because one index ignores the default it is given.
 */
#include "console/window/colour_palette.h"

#include <gtest/gtest.h>

#include <map>

#include "foundation/status.h"

namespace kestrel {
namespace {

TEST(ColourPaletteTest, ColourFromItsText) {
    struct Case {
        int32_t index;
        int32_t result;
        const char* text;
        COLOR colour;
    };
    // The first number lands in the high byte, so "1,2,3" is 0x010203, and each number keeps its
    // low eight bits: -1 gives 255 and 256 gives 0. Names match in any case but must match whole,
    // so "Blue " with its blank falls back to red, as other unreadable texts do.
    const Case cases[] = {
        {0, 0, "300,0,0", 0x2C0000},  // red 300 AND 255 = 44, palette index 0
        {0, 0, "0,128,255", 0x0080FF},
        {0, 0, "-1,0,256", 0xFF0000},
        {0, 0, " 10, 20, 30", 0x0A141E},
        {0, 0, "1,2,3,4", 0x010203},  // three numbers read; the rest is not looked at
        {0, 0, "1,2", COLOR_RED},     // two numbers are no colour
        {0, 0, "1 ,2,3", COLOR_RED},  // the comma right after the number
        {0, 0, "1,,3", COLOR_RED},
        {0, 0, "+1,2,-0", 0x010200},
        {0, 0, "256,257,-1", 0x0001FF},
        {0, 0, "100000000000000000000,1,2", 0x000102},  // 10^20 AND 255 is 0, never overflows
        {0, 0, "99999999999999999999,1,2", 0xFF0102},
        {5, 0, "Blue", COLOR_BLUE},
        {5, 0, "bLuE", COLOR_BLUE},
        {5, 0, "darkgray", COLOR_DKGRAY},
        {5, 0, "LIGHTGRAY", COLOR_LTGRAY},
        {5, 0, "White", COLOR_WHITE},
        {5, 0, "Black", COLOR_BLACK},
        {5, 0, "Purple", COLOR_RED},
        {5, 0, "", COLOR_RED},
        {5, 0, "Blue ", COLOR_RED},
        // EventPANECOLOR missing from the file is white whatever the default says.
        {12, status::kDefaultUsed, "Black", COLOR_WHITE},
        {12, 0, "Black", COLOR_BLACK},
        {11, status::kDefaultUsed, "Black", COLOR_BLACK},
        {13, status::kDefaultUsed, "Red", COLOR_RED},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(LoadColour(c.index, ToStatus(c.result), c.text), c.colour)
            << c.index << " \"" << c.text << "\" result " << c.result;
    }
}

TEST(ColourPaletteTest, EveryIndexReadFromItsConfigurationId) {
    // Three ids are in the file; for the others the callback supplies "Yellow" and reports
    // kDefaultUsed, as a configuration read with a default would.
    std::map<int32_t, std::string> file = {{300, "Green"}, {308, "1,2,3"}, {313, "Red"}};
    std::vector<int32_t> asked;
    Palette colours = LoadColours([&](int32_t id, std::string& text) {
        asked.push_back(id);
        auto found = file.find(id);
        if (found == file.end()) {
            text = "Yellow";
            return Status::kDefaultUsed;
        }
        text = found->second;
        return Status::kOk;
    });
    // One request per palette entry, from 300 to 314.
    ASSERT_EQ(asked.size(), 15u);
    EXPECT_EQ(asked.front(), 300);
    EXPECT_EQ(asked.back(), 314);
    EXPECT_EQ(colours[palette::kIndicator], COLOR_GREEN);
    EXPECT_EQ(colours[palette::kWindow], 0x010203u);
    EXPECT_EQ(colours[palette::kError], COLOR_RED);
    // Its id is not in the file, and the "Yellow" default is overridden with white. The warning
    // colour below is missing too but takes the default.
    EXPECT_EQ(colours[palette::kEventPane], COLOR_WHITE);
    EXPECT_EQ(colours[palette::kWarning], COLOR_YELLOW);
}

}  // namespace
}  // namespace kestrel
