/*
 * Runs tables of text and expected value through IntegerValue and FloatValue, then checks how
 * FixedText and Cut turn values back into text of a set width.
 */
#include "console/rules/number_text.h"

#include <gtest/gtest.h>

#include <string>

namespace kestrel {
namespace {

TEST(NumberTextTest, IntegersAsAtoiReadsThem) {
    struct Case {
        const char* text;
        int32_t value;
    };
    // Values beyond int32_t stop at its limits instead of wrapping, while leading zeros do not
    // count towards overflow.
    const Case cases[] = {
        {"302", 302},
        {"  42x", 42},
        {"-7", -7},
        {"+8", 8},
        {"", 0},
        {"abc", 0},
        {"3.9", 3},
        {"0x10", 0},
        {"- 5", 0},
        {"\t\n12", 12},
        {"99999999999", INT32_MAX},
        {"-99999999999", INT32_MIN},
        {"000000000000000000000000000000001", 1},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(IntegerValue(c.text), c.value) << '"' << c.text << '"';
    }
}

TEST(NumberTextTest, NumbersAsAtofReadsThemInTheCForm) {
    struct Case {
        const char* text;
        double value;
    };
    // 1e400 is beyond double and must give 0, where atof itself would give infinity; inf and nan
    // give 0 too.
    const Case cases[] = {
        {"27.60", 27.6}, {" -3.5", -3.5}, {"+2", 2},    {".5", 0.5}, {"12abc", 12}, {"", 0},
        {"x", 0},        {"--5", 0},      {"1e400", 0}, {"inf", 0},  {"nan", 0},    {"1e3", 1000},
    };
    for (const Case& c : cases) {
        EXPECT_DOUBLE_EQ(FloatValue(c.text), c.value) << '"' << c.text << '"';
    }
}

TEST(NumberTextTest, FixedWidthAndPlaces) {
    EXPECT_EQ(FixedText(25, 2, 0), "25");
    EXPECT_EQ(FixedText(5, 2, 0), " 5");
    EXPECT_EQ(FixedText(0.4, 2, 0), " 0");
    EXPECT_EQ(FixedText(90.5, 3, 1), "90.5");
    EXPECT_EQ(FixedText(-0.25, 0, 1), "-0.2");  // round half to even, as printf
    // The width is a minimum and never cuts: 301 integer digits, the point and one decimal make
    // 303.
    EXPECT_EQ(FixedText(1e300, 3, 1).size(), 303u);
    EXPECT_EQ(Cut("abcdef", 3), "abc");
    EXPECT_EQ(Cut("ab", 3), "ab");
}

}  // namespace
}  // namespace kestrel
