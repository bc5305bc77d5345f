/*
 * Checks the ASCII text helpers: comparison without case, hex digits, upper case and trimming. The
 * inputs sit on the borders where such code tends to slip: characters next to the letter and digit
 * ranges, bytes past ASCII, embedded zeros, and absent or empty texts.
 */
#include "foundation/text.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

namespace kestrel {
namespace {

using namespace std::string_view_literals;

TEST(TextTest, EqualsNoCaseFoldsOnlyAsciiLettersAndTakesNullAsEmpty) {
    const std::string yes = "Yes";
    struct Case {
        TextArg a;
        TextArg b;
        bool equal;
        const char* what;
    } cases[] = {
        {"Granted", "gRANTED", true, "letters in either case"},
        {"COM", "COM1", false, "a prefix is not equal"},
        {"", "", true, "empty texts"},
        {nullptr, "", true, "absent counts as empty"},
        {nullptr, nullptr, true, "two absent texts"},
        {nullptr, "x", false, "absent is not a text"},
        // Pairs 0x20 apart that are not letters: a bit trick would take them as equal.
        {"@[\\]^_", "`{|}~\x7f", false, "punctuation 0x20 apart"},
        {"\xc9", "\xe9", false, "bytes past ASCII compare as they are"},
        {"a\0b"sv, "A\0b"sv, true, "embedded zeros compare too"},
        {"a\0b"sv, "a\0c"sv, false, "and the text goes on past them"},
        {yes, "YES", true, "a std::string"},
    };
    // Each pair is compared both ways round, so an absent or shorter text is tried on either side.
    for (const Case& c : cases) {
        EXPECT_EQ(EqualsNoCase(c.a, c.b), c.equal) << c.what;
        EXPECT_EQ(EqualsNoCase(c.b, c.a), c.equal) << c.what << " (swapped)";
    }
}

TEST(TextTest, HexDigitsUpperAndTrim) {
    // These include the direct neighbours of the three valid ranges, such as '/' and ':' around
    // the digits. '\xff' is negative where char is signed, which would upset a table indexed by
    // it.
    for (char c : {'/', ':', '@', 'G', '`', 'g', ' ', '\0', '\xff'}) {
        EXPECT_EQ(HexDigit(c), -1) << static_cast<int>(c);
    }
    const std::string_view digits = "0123456789abcdef";
    for (std::size_t i = 0; i < digits.size(); ++i) {
        EXPECT_EQ(HexDigit(digits[i]), static_cast<int>(i));
        EXPECT_EQ(HexDigit(UpperAscii(digits[i])), static_cast<int>(i));
    }

    EXPECT_EQ(Upper("ups-1.local{z}@`\xe9"), "UPS-1.LOCAL{Z}@`\xe9");
    EXPECT_EQ(Upper(""), "");

    struct Case {
        std::string_view text, left, right, both;
    } cases[] = {
        {" \t key = v \r\n", "key = v \r\n", " \t key = v", "key = v"},
        {"\v\f", "", "", ""},
        {"", "", "", ""},
        {"a", "a", "a", "a"},
    };
    // Blanks inside the text stay. A text made only of blanks gives an empty result from each of
    // the three calls.
    for (const Case& c : cases) {
        EXPECT_EQ(TrimLeft(c.text), c.left);
        EXPECT_EQ(TrimRight(c.text), c.right);
        EXPECT_EQ(Trim(c.text), c.both);
    }
}

}  // namespace
}  // namespace kestrel
