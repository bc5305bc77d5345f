// The display-free rules of the bound controls: choice lists, check-box texts, character, form
// and range tests, value-text pairs and the height of an opened drop list.

#include "ui/bound_text.h"

#include <gtest/gtest.h>

#include <string>

#include "ui/value_text_table.h"

namespace kestrel {
namespace {

// Entries are cut at the commas and not trimmed, so "A,,B," gives four entries, the second and the
// last of them empty. An empty list text gives no entries at all, not one empty entry.
TEST(BoundText, ChoiceListsKeepSpacesAndEmptyEntries) {
    struct Case {
        const char* list;
        std::vector<std::string> entries;
    };
    for (const Case& c : {Case{"", {}}, Case{"A", {"A"}}, Case{"A,B,C", {"A", "B", "C"}},
                          Case{" A , B", {" A ", " B"}}, Case{"A,,B,", {"A", "", "B", ""}}}) {
        EXPECT_EQ(SplitChoices(c.list), c.entries) << c.list;
        // For a list with entries, joining must give back the very text that was split. The join
        // of no entries is checked on its own after the loop.
        if (!c.entries.empty()) {
            EXPECT_EQ(JoinChoices(c.entries), c.list);
        }
    }
    EXPECT_EQ(JoinChoices({}), "");
}

TEST(BoundText, CheckBoxTexts) {
    for (const char* on : {"1", "yes", "YES", "Yes", "yEs"}) {
        EXPECT_TRUE(ReadsAsOn(on)) << on;
    }
    // The whole text must match, so "yes please" reads as off, and so do "TRUE" and "on", which
    // might be expected to count.
    for (const char* off : {"No", "NO", "0", "TRUE", "", "2", "yes please", "on"}) {
        EXPECT_FALSE(ReadsAsOn(off)) << off;
    }
}

// The second argument is the set of allowed characters and the third the set of forbidden ones. A
// null pointer switches that test off.
TEST(BoundText, AllowedAndForbiddenCharacters) {
    const char* forbidden = "!#$%&+=?|";
    EXPECT_TRUE(CharactersAllowed("Back office-2 (east)", nullptr, forbidden));
    for (char c : std::string(forbidden)) {
        EXPECT_FALSE(CharactersAllowed(std::string("name") + c, nullptr, forbidden)) << c;
    }
    EXPECT_TRUE(CharactersAllowed("12/31/99", "01234567890/", nullptr));
    EXPECT_FALSE(CharactersAllowed("12/31/9a", "01234567890/", nullptr));
    // An empty text passes even with both sets given, since it has no character to refuse.
    EXPECT_TRUE(CharactersAllowed("", "0", "!"));
}

// Month and day take one or two digits, the year two or four. Year 00 has a 29 February while 1900
// has none, so a two-digit 00 can't be read as 1900. An empty text passes as no date entered.
TEST(BoundText, OnlyRealDatesPass) {
    for (const char* good :
         {"12/31/99", "1/2/99", "02/29/00", "2/29/96", "02/29/2000", "9/30/05", "01/01/1999", ""}) {
        EXPECT_TRUE(IsRealDate(good)) << good;
    }
    for (const char* bad :
         {"99/99/99", "////////", "13/01/99", "00/10/99", "02/30/00", "2/29/99", "02/29/1900",
          "4/31/99", "12/00/99", "12/31", "12/31/9", "12/31/999", "/1/99", "1//99", "123/1/99"}) {
        EXPECT_FALSE(IsRealDate(bad)) << bad;
    }
}

// This form test also passes texts that aren't numbers yet: "" and a lone "-". A sign may stand
// only in front, and one point at most is taken.
TEST(BoundText, DecimalForm) {
    for (const char* good : {"5", "-5", "+5", "1.5", ".5", "-0.25", "", "-"}) {
        EXPECT_TRUE(HasDecimalForm(good)) << good;
    }
    for (const char* bad : {"1-2", "+-3", "--3", "1.2.3", "5+", "..", "-1.2.3"}) {
        EXPECT_FALSE(HasDecimalForm(bad)) << bad;
    }
}

// Stricter than the form test above: "" and "-" pass there but fail here for want of a digit.
// Blanks in front are refused too.
TEST(BoundText, ADecimalNumberHasADigit) {
    for (const char* number : {"5", "-5", "+5", "1.5", ".5", "5.", "-0.25", "+.5"}) {
        EXPECT_TRUE(IsDecimalNumber(number)) << number;
    }
    for (const char* none : {"", "+", "-", ".", "+.", "-.", "1.2.3", "5+", "1-2", " 5", "5x"}) {
        EXPECT_FALSE(IsDecimalNumber(none)) << none;
    }
}

// Both limits belong to the range: 100 is in 0..100, 100.01 is not. The sign is judged on the text
// as well as the value, which is why "-0" fails at a minimum of 0 although it equals 0.
TEST(BoundText, DecimalRange) {
    struct Case {
        const char* text;
        double minimum;
        double maximum;
        bool in;
    };
    for (const Case& c : {
             Case{"-5", 0, 100, false},  // a minimum of 0 refuses any sign of a negative
             Case{"-0", 0, 100, false},
             Case{"0", 0, 100, true},
             Case{"100", 0, 100, true},
             Case{"100.01", 0, 100, false},
             Case{"150", 0, 99, false},
             Case{"5", -10, -1, false},  // a negative maximum needs a leading '-'
             Case{"-5", -10, -1, true},
             Case{"-11", -10, -1, false},
             Case{"abc", 0, 10, true},  // no number reads as 0
             Case{"abc", 1, 10, false},
             Case{"  7", 0, 10, true},
         }) {
        EXPECT_EQ(InDecimalRange(c.text, c.minimum, c.maximum), c.in)
            << c.text << " in " << c.minimum << ".." << c.maximum;
    }
}

// The arguments are the entry count, the line height, the top of the list and the screen height.
TEST(BoundText, OpenedDropListHeight) {
    // One line per entry, at least one, never past the bottom of the screen.
    EXPECT_EQ(FittedListHeight(5, 16, 100, 768), 80);
    EXPECT_EQ(FittedListHeight(0, 16, 100, 768), 16);
    // Below the top 768 - 100 = 668 pixels are left, which hold 41 whole lines of 16, so the
    // height is 656 and no line is cut.
    EXPECT_EQ(FittedListHeight(100, 16, 100, 768), (668 / 16) * 16);
    EXPECT_LE(FittedListHeight(100, 16, 100, 768), 668);
    EXPECT_EQ(FittedListHeight(3, 16, 760, 768), 16);  // no room: still one line
    // A line height of 0 counts as 1, so three entries give 3 and nothing is divided by zero.
    EXPECT_EQ(FittedListHeight(3, 0, 0, 768), 3);
}

TEST(ValueTextTable, MapsBothWaysAndStopsAtOneHundredPairs) {
    ValueTextTable table;
    EXPECT_EQ(table.Add("N", "Never Beep"), 0);
    EXPECT_EQ(table.Add("L", "Low Battery"), 0);
    EXPECT_EQ(table.Map("N"), "Never Beep");
    EXPECT_EQ(table.Map("Low Battery"), "L");
    EXPECT_EQ(table.Map("X"), "X");
    EXPECT_EQ(table.Map("n"), "n") << "case-sensitive";
    // Two pairs are in already, so the loop adds v2 to v99 and the table ends with exactly
    // kMaxPairs entries.
    for (int32_t i = table.Count(); i < ValueTextTable::kMaxPairs; ++i) {
        ASSERT_EQ(table.Add("v" + std::to_string(i), "t" + std::to_string(i)), 0);
    }
    EXPECT_EQ(table.Add("full", "Full"), ValueTextTable::kTableFull);
    // The refused pair must leave no trace: "full" comes back unchanged, as an unknown text does.
    EXPECT_EQ(table.Map("full"), "full");
    EXPECT_EQ(table.Map("v99"), "t99");
}

// Entries of 128 characters and more are whole entries, not cut or run together with the next.
TEST(ValueTextTable, LongEntriesMapWhole) {
    ValueTextTable table;
    std::string value128(128, 'v');
    std::string text128(128, 't');
    // The longer value begins with the whole of the shorter one, so comparing just the first 128
    // characters would mix the two up.
    std::string value300 = value128 + std::string(172, 'w');
    ASSERT_EQ(table.Add(value128, text128), 0);
    ASSERT_EQ(table.Add(value300, "long one"), 0);
    EXPECT_EQ(table.Map(value128), text128);
    EXPECT_EQ(table.Map(text128), value128);
    EXPECT_EQ(table.Map(value300), "long one");
    EXPECT_EQ(table.Map(value128 + "x"), value128 + "x") << "a longer text is another text";
}

}  // namespace
}  // namespace kestrel
