#include "ui/date_time_segments.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <string>
#include <vector>

namespace kestrel {
namespace {

class DateFieldTest : public ::testing::Test {
  protected:
    void SetUp() override { UseZone("UTC0"); }
    void TearDown() override { UseZone("UTC0"); }
    static void UseZone(const char* zone) {
        setenv("TZ", zone, 1);
        tzset();
    }
    static Time D(int32_t y, int32_t m, int32_t d, int32_t h = 0, int32_t mi = 0) {
        return Time(y, m, d, h, mi, 0);
    }
    static std::string Show(Time t) {
        return t.Seconds() == -1 ? "invalid" : t.Format("%Y-%m-%d %H:%M:%S").Text();
    }
};

TEST_F(DateFieldTest, SteppingTable) {
    struct Case {
        Time start;
        DatePart part;
        bool down;
        Time expected;
    } cases[] = {
        {D(2023, 1, 31), DatePart::Month, false, D(2023, 2, 28)},
        {D(2024, 1, 31), DatePart::Month, false, D(2024, 2, 29)},
        {D(2023, 12, 15), DatePart::Month, false, D(2023, 1, 15)},  // same year
        {D(2023, 1, 15), DatePart::Month, true, D(2023, 12, 15)},
        {D(2023, 3, 31), DatePart::Month, true, D(2023, 2, 28)},
        {D(2023, 3, 31), DatePart::Day, false, D(2023, 3, 1)},
        {D(2023, 3, 1), DatePart::Day, true, D(2023, 3, 31)},
        {D(2024, 2, 1), DatePart::Day, true, D(2024, 2, 29)},
        {D(2023, 2, 28), DatePart::Day, false, D(2023, 2, 1)},
        {D(2024, 2, 29), DatePart::Year, false, D(2025, 2, 28)},
        {D(2024, 2, 29), DatePart::Year, true, D(2023, 2, 28)},
        {D(2023, 6, 30), DatePart::Year, false, D(2024, 6, 30)},
        {D(2023, 6, 30), DatePart::Weekday, false, D(2023, 7, 1)},
        {D(2023, 1, 1), DatePart::Weekday, true, D(2022, 12, 31)},
        // The time of day: kept by the weekday, 00:00:00 after every other rule.
        {D(1994, 12, 28, 14, 30), DatePart::Weekday, false, D(1994, 12, 29, 14, 30)},
        {D(1994, 12, 28, 14, 30), DatePart::Day, false, D(1994, 12, 29)},
        {D(1994, 12, 28, 14, 30), DatePart::Year, true, D(1993, 12, 28)},
        // The edges of representable time: the step is dropped ...
        {D(1970, 1, 1), DatePart::Weekday, true, D(1970, 1, 1)},
        {D(2038, 1, 10), DatePart::Month, false, D(2038, 1, 10)},
        {D(2038, 1, 10), DatePart::Year, false, D(2038, 1, 10)},
        {D(1970, 5, 10), DatePart::Year, true, D(1970, 5, 10)},
        {D(2038, 1, 18), DatePart::Weekday, false, D(2038, 1, 19)},
        {D(2038, 1, 19), DatePart::Weekday, false, D(2038, 1, 19)},
        // ... except December of a year that has none, which gives the last second.
        {D(2038, 1, 10), DatePart::Month, true, Time(Time::kMax)},
        {D(2038, 1, 19), DatePart::Day, false, D(2038, 1, 19)},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Show(StepDateSegment(c.start, c.part, c.down)), Show(c.expected))
            << Show(c.start) << " part " << static_cast<int>(c.part) << (c.down ? " down" : " up");
    }
}

// A day of the weekday segment is a calendar day: across the night the clocks go back (25
// hours) an 86,400-second step would land on the same date.
TEST_F(DateFieldTest, WeekdayStepKeepsTheTimeOfDayAcrossAChangeOfTheClocks) {
    UseZone("EST5EDT,M3.2.0,M11.1.0");
    Time up = StepDateSegment(D(2025, 11, 2), DatePart::Weekday, false);
    EXPECT_EQ(Show(up), "2025-11-03 00:00:00");
    Time down = StepDateSegment(D(2025, 3, 10, 1, 30), DatePart::Weekday, true);
    EXPECT_EQ(Show(down), "2025-03-09 01:30:00");
    Time letter = TypeWeekdayLetter(D(2025, 11, 1), 'M');  // Saturday to Monday
    EXPECT_EQ(Show(letter), "2025-11-03 00:00:00");
}

// Digits typed into a part chosen afresh (segments: weekday, month, day, year): the first digit
// stands alone, a second joins it where the two make a number the part can hold.
TEST_F(DateFieldTest, DigitTypingTable) {
    const DateOrderRecord us = DefaultDateOrder();
    constexpr int32_t kWeekday = 0, kMonth = 1, kDay = 2, kYear = 3;
    struct Case {
        Time start;
        int32_t segment;
        const char* digits;
        std::vector<Time> after;  // the value after each digit
    } cases[] = {
        {D(2023, 1, 15), kMonth, "2", {D(2023, 2, 15)}},
        {D(2023, 1, 15), kMonth, "3", {D(2023, 3, 15)}},
        {D(2023, 1, 15), kMonth, "12", {D(2023, 1, 15), D(2023, 12, 15)}},
        {D(2023, 1, 15), kMonth, "0", {D(2023, 1, 15)}},
        {D(2023, 11, 15), kMonth, "0", {D(2023, 11, 15)}},                 // month 0 is no month
        {D(2023, 1, 15), kMonth, "13", {D(2023, 1, 15), D(2023, 3, 15)}},  // 13 is none: 3
        {D(2023, 1, 31), kMonth, "12", {D(2023, 1, 31), D(2023, 12, 31)}},
        {D(2023, 2, 3), kDay, "15", {D(2023, 2, 1), D(2023, 2, 15)}},
        {D(2023, 2, 3), kDay, "0", {D(2023, 2, 3)}},
        {D(2023, 2, 15), kDay, "7", {D(2023, 2, 7)}},
        {D(2024, 2, 2), kDay, "9", {D(2024, 2, 9)}},
        {D(2023, 2, 2), kDay, "29", {D(2023, 2, 2), D(2023, 2, 28)}},  // waits for its year
        {D(2023, 2, 2), kDay, "45", {D(2023, 2, 4), D(2023, 2, 5)}},   // 45 is none: 5
        {D(2005, 6, 10), kYear, "9", {D(2009, 6, 10)}},
        {D(2000, 6, 10), kYear, "75", {D(2007, 6, 10), D(1975, 6, 10)}},
        {D(1975, 6, 10), kYear, "3", {D(2003, 6, 10)}},
        {D(2003, 1, 10), kYear, "38", {D(2003, 1, 10), D(2038, 1, 10)}},
        {D(2003, 6, 10), kYear, "38", {D(2003, 6, 10), D(2008, 6, 10)}},  // 2038 is beyond
        {D(2024, 2, 29), kYear, "5", {D(2005, 2, 28)}},                   // a day not typed is held
        {D(2023, 2, 3, 14, 30), kDay, "1", {D(2023, 2, 1)}},
        {D(2023, 2, 3), kWeekday, "1", {D(2023, 2, 3)}},
        {Time(-1), kDay, "1", {Time(-1)}},
    };
    for (const Case& c : cases) {
        DateFieldState field{c.start, 0};
        ChooseDateSegment(field, c.segment);
        for (std::size_t i = 0; c.digits[i] != '\0'; ++i) {
            EXPECT_TRUE(DateFieldKey(field, us, c.digits[i]).handled);
            EXPECT_EQ(Show(field.value), Show(c.after[i]))
                << Show(c.start) << " segment " << c.segment << " typing " << c.digits << " at "
                << i;
        }
    }
}

// A date typed as the picture shows it: the separator (or a blank) moves on to the next part,
// and so does a part's second digit, a separator right after it then being the one typed. A
// day the month has not got waits for the month or year that has it.
TEST_F(DateFieldTest, DatesTypedAsThePictureShows) {
    const DateOrderRecord us = DefaultDateOrder();  // weekday, month, day, year
    DateOrderRecord european;
    ASSERT_EQ(DateOrder("d/M/yy", &european), 1);
    struct Case {
        const DateOrderRecord& order;
        Time start;
        int32_t segment;
        const char* keys;
        Time typed;
        int32_t segmentAfter;
    } cases[] = {
        {us, D(2026, 12, 17), 1, "3/13/27", D(2027, 3, 13), 3},
        {us, D(2026, 12, 17), 1, "02/29/28", D(2028, 2, 29), 3},
        {us, D(2026, 12, 17), 1, "02 29 28", D(2028, 2, 29), 3},
        {us, D(2026, 12, 17), 1, "12/25/26", D(2026, 12, 25), 3},
        {us, D(2026, 12, 17), 1, "7/4/27", D(2027, 7, 4), 3},
        {us, D(2026, 12, 17), 1, "02/29/27", D(2026, 12, 17), 3},  // no such day: refused
        {us, D(2026, 12, 17), 0, "/7", D(2026, 7, 17), 1},         // from the weekday on
        {us, D(2026, 12, 17), 3, "/", D(2026, 12, 17), 3},         // the last part stays
        {european, D(2026, 12, 17), 1, "13/3/27", D(2027, 3, 13), 3},
        {european, D(2026, 12, 17), 1, "31/4/27", D(2026, 12, 17), 3},
        // The part's first digit stands alone: over January, 1 then 2 is December.
        {us, D(2023, 1, 15), 1, "12", D(2023, 12, 15), 2},
        {us, D(2023, 2, 3), 2, "1", D(2023, 2, 1), 2},
    };
    for (const Case& c : cases) {
        DateFieldState field{c.start, c.segment};
        for (const char* k = c.keys; *k != '\0'; ++k) {
            EXPECT_TRUE(DateFieldKey(field, c.order, *k).handled) << c.keys << " at " << *k;
        }
        EXPECT_EQ(Show(field.value), Show(c.typed)) << c.keys;
        EXPECT_EQ(field.segment, c.segmentAfter) << c.keys;
    }

    // An arrow key or a step ends the typing: the separator after it moves on again.
    DateFieldState field{D(2026, 12, 17), 1};
    ASSERT_TRUE(DateFieldKey(field, us, '1').handled);
    ASSERT_TRUE(DateFieldKey(field, us, '2').handled);
    EXPECT_EQ(field.segment, 2);
    EXPECT_FALSE(DateFieldKey(field, us, 304).handled);
    EXPECT_EQ(field.segment, 1);
    EXPECT_TRUE(DateFieldKey(field, us, '/').handled);
    EXPECT_EQ(field.segment, 2);
}

// A date typed over any date, however its first part became current, is the date typed: each
// part chosen by a click, an arrow key or the separator starts afresh, and a part that moved on
// by itself after its digits does not move again on the next Right ('>') or "/". A date that
// does not exist is refused, and the field keeps the date it showed when the typing began.
TEST_F(DateFieldTest, WhatIsTypedIsTheDateWhateverTheFieldHeld) {
    enum class Reach { kOpened, kClick, kRight, kSlash, kAfterTyping };
    const Reach reaches[] = {Reach::kOpened, Reach::kClick, Reach::kRight, Reach::kSlash,
                             Reach::kAfterTyping};
    const DateOrderRecord us = DefaultDateOrder();  // weekday, month, day, year
    DateOrderRecord european;
    ASSERT_EQ(DateOrder("d/M/yy", &european), 1);
    const Time starts[] = {D(2026, 12, 17), D(2027, 3, 3),   D(2027, 1, 31),
                           D(2027, 2, 28),  D(2026, 10, 10), D(2027, 1, 1),
                           D(2026, 12, 31), D(2028, 2, 29),  D(2026, 11, 30)};
    struct Form {
        const DateOrderRecord& order;
        const char* keys;
        Time typed;  // -1: refused, the field keeps its date
    } forms[] = {
        {us, "3/15/27", D(2027, 3, 15)},
        {us, "03/15/2027", D(2027, 3, 15)},
        {us, "3>15>27", D(2027, 3, 15)},
        {us, "12>28>26", D(2026, 12, 28)},
        {us, "12/28/26", D(2026, 12, 28)},
        {us, "12 28 26", D(2026, 12, 28)},
        {us, "1/5/30", D(2030, 1, 5)},
        {us, "7/4/27", D(2027, 7, 4)},
        {us, "2/29/28", D(2028, 2, 29)},
        {us, "02/29/2028", D(2028, 2, 29)},
        {us, "10>31>27", D(2027, 10, 31)},
        {us, "11/30/99", D(1999, 11, 30)},
        {us, "09/09/09", D(2009, 9, 9)},
        {us, "1/1/1970", D(1970, 1, 1)},
        {us, "2/29/27", Time(-1)},
        {us, "4/31/27", Time(-1)},
        {us, "02/29/2027", Time(-1)},
        {us, "6>31>27", Time(-1)},
        {us, "2/30/28", Time(-1)},
        {european, "15/3/27", D(2027, 3, 15)},
        {european, "31>12>26", D(2026, 12, 31)},
        {european, "29/2/28", D(2028, 2, 29)},
        {european, "13/3/27", D(2027, 3, 13)},
        {european, "31/4/27", Time(-1)},
        {european, "29/2/27", Time(-1)},
    };
    for (const Time start : starts) {
        for (const Reach how : reaches) {
            for (const Form& form : forms) {
                SCOPED_TRACE(::testing::Message() << "over " << Show(start) << ", reached by "
                                                  << static_cast<int>(how) << ", " << form.keys);
                DateFieldState field{start, 1};
                switch (how) {
                    case Reach::kOpened:
                        break;
                    case Reach::kClick:
                        ChooseDateSegment(field, 3);
                        ChooseDateSegment(field, 1);
                        break;
                    case Reach::kRight:
                    case Reach::kSlash:
                        field.segment = 0;
                        (void)DateFieldKey(field, form.order, how == Reach::kRight ? 303 : '/');
                        break;
                    case Reach::kAfterTyping:
                        ASSERT_TRUE(DateFieldKey(field, form.order, '1').handled);
                        ChooseDateSegment(field, 1);
                        break;
                }
                ASSERT_EQ(field.segment, 1);
                const Time shown = field.value;  // what a refusal gives back
                int32_t refusals = 0;
                for (const char* k = form.keys; *k != '\0'; ++k) {
                    const int32_t key = *k == '>' ? 303 : *k;
                    refusals += DateFieldKey(field, form.order, key).refused ? 1 : 0;
                }
                const Time expected = form.typed == Time(-1) ? shown : form.typed;
                EXPECT_EQ(Show(field.value), Show(expected));
                EXPECT_EQ(refusals, form.typed == Time(-1) ? 1 : 0);
                EXPECT_EQ(field.segment, 3);
            }
        }
    }
}

// A refused date is named in the note as it was typed, with the field and the date it keeps;
// typing that stops before the part that would give the day is refused when the date is asked
// for (OK).
TEST_F(DateFieldTest, ARefusedDateIsNamedInItsNote) {
    const DateOrderRecord us = DefaultDateOrder();
    DateOrderRecord european;
    ASSERT_EQ(DateOrder("d/M/yy", &european), 1);
    struct Case {
        const DateOrderRecord& order;
        const char* keys;
        const char* name;
        const char* note;
    } cases[] = {
        {us, "2/29/27", "start date", "There is no 02/29/27. The start date stays 12/17/26."},
        {us, "4/31/2027", "end date", "There is no 04/31/27. The end date stays 12/17/26."},
        {european, "31/4/27", "start date", "There is no 31/4/27. The start date stays 17/12/26."},
    };
    for (const Case& c : cases) {
        DateFieldState field{D(2026, 12, 17), 1};
        FieldKeyResult last;
        for (const char* k = c.keys; *k != '\0'; ++k) {
            last = DateFieldKey(field, c.order, *k);
        }
        EXPECT_TRUE(last.refused) << c.keys;
        EXPECT_EQ(MissingDateNote(field, c.order, c.name), c.note);
        EXPECT_FALSE(RefuseMissingDate(field)) << "refused once";
    }

    // Over 2/3/27 the day 30 is typed and the year never is.
    DateFieldState field{D(2027, 2, 3), 2};
    ASSERT_TRUE(DateFieldKey(field, us, '3').handled);
    ASSERT_TRUE(DateFieldKey(field, us, '0').handled);
    EXPECT_EQ(Show(field.value), Show(D(2027, 2, 28)));  // shown as the month's last day
    EXPECT_TRUE(RefuseMissingDate(field));
    EXPECT_EQ(Show(field.value), Show(D(2027, 2, 3)));
    EXPECT_EQ(MissingDateNote(field, us, "start date"),
              "There is no 02/30/27. The start date stays 02/03/27.");
    // A day the year typed later has: nothing to refuse.
    field = {D(2027, 2, 3), 2};
    for (char k : std::string("29/28")) {
        ASSERT_TRUE(DateFieldKey(field, us, k).handled);
    }
    EXPECT_EQ(Show(field.value), Show(D(2028, 2, 29)));
    EXPECT_FALSE(RefuseMissingDate(field));
    // A step ends the typing: the date shown is the date.
    field = {D(2027, 2, 3), 2};
    ASSERT_TRUE(DateFieldKey(field, us, '3').handled);
    ASSERT_TRUE(DateFieldKey(field, us, '0').handled);
    StepDateField(field, us, false);
    EXPECT_FALSE(RefuseMissingDate(field));
}

// One part chosen and typed over: that part is what was typed, the others stay (a day the new
// month has not got, which the user did not type, is held to the month's last day).
TEST_F(DateFieldTest, APartChosenAndTypedOverIsWhatWasTyped) {
    const DateOrderRecord us = DefaultDateOrder();
    struct Case {
        Time start;
        int32_t segment;
        const char* keys;
        Time typed;
    } cases[] = {
        {D(2027, 3, 3), 2, "15", D(2027, 3, 15)},  {D(2027, 3, 3), 2, "1", D(2027, 3, 1)},
        {D(2027, 3, 23), 2, "05", D(2027, 3, 5)},  {D(2027, 3, 3), 2, "31", D(2027, 3, 31)},
        {D(2027, 3, 3), 1, "11", D(2027, 11, 3)},  {D(2027, 1, 31), 1, "11", D(2027, 11, 30)},
        {D(2027, 1, 31), 1, "2", D(2027, 2, 28)},  {D(2027, 11, 3), 1, "2", D(2027, 2, 3)},
        {D(2027, 11, 3), 1, "02", D(2027, 2, 3)},  {D(2027, 1, 3), 1, "1", D(2027, 1, 3)},
        {D(2027, 3, 3), 3, "31", D(2031, 3, 3)},   {D(2005, 3, 3), 3, "9", D(2009, 3, 3)},
        {D(2027, 3, 3), 3, "1999", D(1999, 3, 3)}, {D(2027, 3, 3), 3, "75", D(1975, 3, 3)},
        {D(2027, 3, 3), 3, "45", D(2005, 3, 3)},  // 2045 is beyond: the digit alone
    };
    for (const Case& c : cases) {
        for (const bool byArrow : {false, true}) {
            SCOPED_TRACE(::testing::Message()
                         << Show(c.start) << " segment " << c.segment << " typing " << c.keys
                         << (byArrow ? " (arrow)" : ""));
            DateFieldState field{c.start, 0};
            if (byArrow) {
                field.segment = c.segment - 1;
                (void)DateFieldKey(field, us, 303);
            } else {
                ChooseDateSegment(field, c.segment);
            }
            for (const char* k = c.keys; *k != '\0'; ++k) {
                EXPECT_TRUE(DateFieldKey(field, us, *k).handled);
            }
            EXPECT_EQ(Show(field.value), Show(c.typed));
        }
    }
}

TEST_F(DateFieldTest, LettersTable) {
    struct Case {
        Time start;
        bool month;
        char letter;
        Time expected;
    } cases[] = {
        {D(1995, 8, 16, 9, 5), false, 'W', D(1995, 8, 23, 9, 5)},  // a Wednesday: a week on
        {D(1995, 8, 16), false, 'w', D(1995, 8, 23)},
        {D(1995, 8, 16), false, 'T', D(1995, 8, 17)},  // the nearer of Tuesday and Thursday
        {D(1995, 8, 16), false, 'S', D(1995, 8, 19)},
        {D(1995, 8, 16), false, 'M', D(1995, 8, 21)},
        {D(1995, 8, 16), false, 'X', D(1995, 8, 16)},
        {D(2038, 1, 18), false, 'T', D(2038, 1, 19)},
        {D(2038, 1, 18), false, 'W', D(2038, 1, 18)},  // beyond the last second
        // The day is held to the target month: never February 31 rolled on to 3 March.
        {D(2023, 1, 31), true, 'M', D(2023, 3, 31)},
        {D(2023, 1, 31), true, 'F', D(2023, 2, 28)},
        {D(2023, 1, 31), true, 'J', D(2023, 6, 30)},
        {D(2023, 1, 31), true, 'd', D(2023, 12, 31)},
        {D(2023, 11, 15, 8, 0), true, 'J', D(2024, 1, 15)},
        {D(2023, 5, 15), true, 'M', D(2024, 3, 15)},  // May itself is not tried
        {D(2023, 5, 15), true, 'Q', D(2023, 5, 15)},
        {D(2037, 12, 10), true, 'F', D(2037, 12, 10)},  // February 2038 is beyond
    };
    for (const Case& c : cases) {
        Time got =
            c.month ? TypeMonthLetter(c.start, c.letter) : TypeWeekdayLetter(c.start, c.letter);
        EXPECT_EQ(Show(got), Show(c.expected))
            << Show(c.start) << (c.month ? " month " : " weekday ") << c.letter;
    }
}

TEST(TimeFieldTest, SteppingAndTyping) {
    auto hm = [](int32_t h, int32_t m) { return TimeSpan(0, h, m, 0); };
    struct Step {
        TimeSpan start;
        int32_t segment;
        bool down;
        TimeSpan expected;
    } steps[] = {
        {hm(23, 10), 0, false, hm(0, 10)},  {hm(0, 10), 0, true, hm(23, 10)},
        {hm(22, 59), 1, false, hm(22, 0)},  {hm(22, 0), 1, true, hm(22, 59)},
        {hm(22, 30), 1, false, hm(22, 31)}, {hm(22, 30), 1, true, hm(22, 29)},
        {hm(5, 0), 0, false, hm(6, 0)},
    };
    for (const Step& s : steps) {
        EXPECT_EQ(StepTimeSegment(s.start, s.segment, s.down).Format("%H:%M").Text(),
                  std::string(s.expected.Format("%H:%M").Text()))
            << s.start.Format("%H:%M").Text() << " segment " << s.segment;
    }

    struct Typing {
        TimeSpan start;
        int32_t segment;
        const char* digits;
        std::vector<TimeSpan> after;
    } typing[] = {
        {hm(0, 0), 0, "25", {hm(2, 0), hm(5, 0)}},  // 25 refused
        {hm(0, 0), 0, "17", {hm(1, 0), hm(17, 0)}},
        {hm(10, 42), 0, "2", {hm(2, 42)}},
        {hm(2, 42), 0, "3", {hm(23, 42)}},
        {hm(0, 0), 1, "593", {hm(0, 5), hm(0, 59), hm(0, 3)}},
        {TimeSpan(0, 1, 2, 30), 1, "7", {TimeSpan(0, 1, 27, 30)}},  // seconds stay
        {TimeSpan(-1), 0, "1", {TimeSpan(-1)}},
    };
    for (const Typing& t : typing) {
        TimeSpan value = t.start;
        for (std::size_t i = 0; t.digits[i] != '\0'; ++i) {
            value = TypeTimeDigit(value, t.segment, t.digits[i]);
            EXPECT_EQ(value, t.after[i]) << t.digits << " at " << i;
        }
    }
}

// A time typed as the picture shows it: the separator moves on to the minutes, whose first digit
// then starts them afresh; the last part stays. Without a separator the digits shift as ever.
TEST(TimeFieldTest, TimesTypedAsThePictureShows) {
    auto hm = [](int32_t h, int32_t m) { return TimeSpan(0, h, m, 0); };
    struct Case {
        TimeSpan start;
        int32_t segment;
        const char* separator;  // the regional one
        const char* keys;
        TimeSpan typed;
        int32_t segmentAfter;
    } cases[] = {
        {hm(0, 0), 0, ":", "22:00", hm(22, 0), 1},
        {hm(10, 42), 0, ":", "22:00", hm(22, 0), 1},
        {hm(10, 3), 0, ":", "9:30", hm(9, 30), 1},  // 03 shifted would give 33, then 0
        {hm(10, 5), 0, ":", "22:45", hm(22, 45), 1},
        {hm(10, 5), 0, ":", "6:7", hm(6, 7), 1},
        {hm(10, 5), 0, ".", "18.30", hm(18, 30), 1},
        {hm(10, 5), 0, ".", "18:30", hm(18, 30), 1},  // ":" whatever the region's
        {hm(10, 5), 0, ":", ":", hm(10, 5), 1},       // nothing typed yet changes nothing
        {hm(10, 5), 1, ":", ":", hm(10, 5), 1},       // the last part stays
        {hm(10, 5), 1, ":", "3:", hm(10, 3), 1},
        {hm(10, 5), 0, ":", "2:594", hm(2, 4), 1},  // past two digits the minutes shift
        {hm(10, 5), 0, ":", "1:5", hm(1, 5), 1},
    };
    for (const Case& c : cases) {
        TimeFieldState field{c.start, c.segment};
        for (const char* k = c.keys; *k != '\0'; ++k) {
            EXPECT_TRUE(TimeFieldKey(field, *k, c.separator).handled) << c.keys << " at " << *k;
        }
        EXPECT_EQ(field.value.Format("%H:%M").Text(), std::string(c.typed.Format("%H:%M").Text()))
            << c.keys;
        EXPECT_EQ(field.segment, c.segmentAfter) << c.keys;
    }

    // A click, an arrow key or a step starts the minutes afresh again.
    for (int32_t end = 0; end < 3; ++end) {
        TimeFieldState field{hm(10, 5), 0};
        ASSERT_TRUE(TimeFieldKey(field, ':', ":").handled);
        if (end == 0) {
            ChooseTimeSegment(field, 1);
        } else if (end == 1) {
            ASSERT_TRUE(TimeFieldKey(field, 304, ":").handled);
            ASSERT_TRUE(TimeFieldKey(field, 303, ":").handled);
        } else {
            StepTimeField(field, false);
            StepTimeField(field, true);
        }
        ASSERT_EQ(field.segment, 1);
        ASSERT_TRUE(TimeFieldKey(field, '3', ":").handled);
        ASSERT_TRUE(TimeFieldKey(field, '2', ":").handled);
        ASSERT_TRUE(TimeFieldKey(field, '4', ":").handled);
        EXPECT_EQ(field.value, hm(10, 4)) << "ended by " << end;
    }
}

// However a part became current (the field just opened, a click, an arrow key, a step), the
// first digit typed starts it afresh: what the user types is the time, whatever the part held.
// Within a part the later digits still shift (2 then 5 is 05: 25 is no hour).
TEST(TimeFieldTest, TheFirstDigitStartsThePartAfreshWhateverItHeld) {
    auto Text = [](TimeSpan t) { return std::string(t.Format("%H:%M").Text()); };
    auto hm = [](int32_t h, int32_t m) { return TimeSpan(0, h, m, 0); };
    enum class Reach { kOpened, kClick, kArrow, kStep };
    const Reach reaches[] = {Reach::kOpened, Reach::kClick, Reach::kArrow, Reach::kStep};
    auto reach = [](TimeFieldState& field, int32_t segment, Reach how) {
        switch (how) {
            case Reach::kOpened:
                break;
            case Reach::kClick:
                ChooseTimeSegment(field, 1 - segment);
                ChooseTimeSegment(field, segment);
                break;
            case Reach::kArrow:
                field.segment = 1 - segment;
                ASSERT_TRUE(TimeFieldKey(field, 303, ":").handled);
                break;
            case Reach::kStep:
                StepTimeField(field, false);
                StepTimeField(field, true);
                break;
        }
        ASSERT_EQ(field.segment, segment);
    };

    struct HourForm {
        const char* keys;
        int32_t hours;
        int32_t minutes;  // -1: the minutes stay
    } hourForms[] = {
        {"1", 1, -1},      {"13", 13, -1}, {"22:30", 22, 30}, {"15:45", 15, 45},
        {"7", 7, -1},      {"0", 0, -1},   {"09", 9, -1},     {"25", 5, -1},
        {"23:59", 23, 59}, {"2:05", 2, 5}, {"00:00", 0, 0},   {"19", 19, -1},
    };
    for (int32_t hours : {0, 1, 2, 9, 10, 12, 19, 20, 23}) {
        for (Reach how : reaches) {
            for (const HourForm& form : hourForms) {
                SCOPED_TRACE(::testing::Message() << "over " << hours << ":05, reached by "
                                                  << static_cast<int>(how) << ", " << form.keys);
                TimeFieldState field{hm(hours, 5), 0};
                reach(field, 0, how);
                for (const char* k = form.keys; *k != '\0'; ++k) {
                    ASSERT_TRUE(TimeFieldKey(field, *k, ":").handled);
                }
                EXPECT_EQ(Text(field.value),
                          Text(hm(form.hours, form.minutes < 0 ? 5 : form.minutes)));
            }
        }
    }

    // The minutes, reached by the separator as well.
    struct MinuteForm {
        const char* keys;
        int32_t minutes;
    } minuteForms[] = {{"7", 7}, {"45", 45}, {"593", 3}, {"0", 0}, {"06", 6}, {"5", 5}};
    for (int32_t minutes : {0, 1, 5, 6, 30, 59}) {
        for (int32_t how = 0; how <= 4; ++how) {
            for (const MinuteForm& form : minuteForms) {
                SCOPED_TRACE(::testing::Message() << "over 14:" << minutes << ", reached by " << how
                                                  << ", " << form.keys);
                TimeFieldState field{hm(14, minutes), 1};
                if (how == 4) {
                    field.segment = 0;
                    ASSERT_TRUE(TimeFieldKey(field, ':', ":").handled);
                } else {
                    reach(field, 1, reaches[how]);
                }
                for (const char* k = form.keys; *k != '\0'; ++k) {
                    ASSERT_TRUE(TimeFieldKey(field, *k, ":").handled);
                }
                EXPECT_EQ(Text(field.value), Text(hm(14, form.minutes)));
            }
        }
    }
}

TEST_F(DateFieldTest, SegmentsMapThroughThePicture) {
    DateOrderRecord us = DefaultDateOrder();
    EXPECT_EQ(DatePartOf(0, us), DatePart::Weekday);
    EXPECT_EQ(DatePartOf(1, us), DatePart::Month);
    EXPECT_EQ(DatePartOf(2, us), DatePart::Day);
    EXPECT_EQ(DatePartOf(3, us), DatePart::Year);
    EXPECT_STREQ(us.separator, "/");

    DateOrderRecord european;
    ASSERT_EQ(DateOrder("d/M/yyyy", &european), 1);
    EXPECT_EQ(DatePartOf(1, european), DatePart::Day);
    EXPECT_EQ(DatePartOf(2, european), DatePart::Month);
    EXPECT_EQ(DatePartOf(3, european), DatePart::Year);

    // Typing into the second segment edits the day under d/M/y and the month under M/d/y.
    DateFieldState field{D(2023, 1, 2), 2};
    EXPECT_TRUE(DateFieldKey(field, european, '5').handled);
    EXPECT_EQ(Show(field.value), Show(D(2023, 5, 2)));
    field = {D(2023, 1, 2), 2};
    EXPECT_TRUE(DateFieldKey(field, us, '5').handled);
    EXPECT_EQ(Show(field.value), Show(D(2023, 1, 5)));

    // Texts as drawn: a one-character part right-aligned in two.
    Time sample = D(2023, 2, 7);
    EXPECT_STREQ(DatePartText(sample, "%#m").Text(), " 2");
    EXPECT_STREQ(DatePartText(sample, "%m").Text(), "02");
    EXPECT_STREQ(DatePartText(sample, "%Y").Text(), "2023");
    EXPECT_STREQ(DatePartText(DateSample(), "%b").Text(), "Dec");
    EXPECT_STREQ(DateSample().Format("%a").Text(), kWeekdaySample);
}

TEST(DateFieldBoxesTest, BoxesAndClicks) {
    DateSegmentWidths widths{30, {14, 14, 28}, 5};
    auto boxes = DateSegmentBoxes(widths);
    EXPECT_EQ(boxes[0].left, 4);
    EXPECT_EQ(boxes[0].right, 34);
    EXPECT_EQ(boxes[1].left, 36);
    EXPECT_EQ(boxes[1].right, 50);
    EXPECT_EQ(boxes[2].left, 57);
    EXPECT_EQ(boxes[2].right, 71);
    EXPECT_EQ(boxes[3].left, 78);
    EXPECT_EQ(boxes[3].right, 106);
    EXPECT_EQ(FieldWidth(boxes[3]), 128);
    struct Click {
        int32_t x;
        int32_t segment;
    } clicks[] = {{0, 0}, {34, 0}, {35, 1}, {50, 1}, {51, 2}, {71, 2}, {72, 3}, {500, 3}};
    for (const Click& c : clicks) {
        EXPECT_EQ(DateSegmentAt(boxes, c.x), c.segment) << "x " << c.x;
    }

    auto time = TimeSegmentBoxes({14, 14, 4});
    EXPECT_EQ(time[0].left, 4);
    EXPECT_EQ(time[0].right, 18);
    EXPECT_EQ(time[1].left, 24);
    EXPECT_EQ(time[1].right, 38);
    EXPECT_EQ(TimeSegmentAt(time, 18), 0);
    EXPECT_EQ(TimeSegmentAt(time, 19), 1);
    EXPECT_EQ(TextBaseline(21, 13), 17);
}

TEST_F(DateFieldTest, KeysTable) {
    const DateOrderRecord order = DefaultDateOrder();  // segments: weekday, month, day, year
    const Time wednesday = D(1995, 8, 16);
    struct Case {
        int32_t segment;
        int32_t key;
        FieldKeyResult result;
        Time value;
        int32_t segmentAfter;
    } cases[] = {
        {0, 'W', {true, true}, D(1995, 8, 23), 0},
        {0, 'X', {true, false}, wednesday, 0},
        {1, 'D', {false, true}, D(1995, 12, 16), 1},  // a month letter still goes on
        {2, 'D', {false, false}, wednesday, 2},
        {3, '7', {true, true}, D(2007, 8, 16), 3},
        {0, '7', {true, false}, wednesday, 0},
        {3, 303, {false, true}, wednesday, 0},
        {0, 304, {false, true}, wednesday, 3},
        {1, 303, {false, true}, wednesday, 2},
        {1, 301, {false, false}, wednesday, 1},  // up and down are the spin control's
        {1, 9, {false, false}, wednesday, 1},
        {1, 0x144, {false, false}, wednesday, 1},  // beyond the characters: not a letter
    };
    for (const Case& c : cases) {
        DateFieldState field{wednesday, c.segment};
        EXPECT_EQ(DateFieldKey(field, order, c.key), c.result)
            << "segment " << c.segment << " key " << c.key;
        EXPECT_EQ(Show(field.value), Show(c.value)) << "segment " << c.segment << " key " << c.key;
        EXPECT_EQ(field.segment, c.segmentAfter) << "segment " << c.segment << " key " << c.key;
    }

    DateFieldState field{D(2023, 1, 31), 1};
    StepDateField(field, order, false);
    EXPECT_EQ(Show(field.value), Show(D(2023, 2, 28)));

    TimeFieldState time{TimeSpan(0, 10, 0, 0), 0};
    EXPECT_EQ(TimeFieldKey(time, 304), (FieldKeyResult{true, true}));
    EXPECT_EQ(time.segment, 1);
    EXPECT_EQ(TimeFieldKey(time, 303), (FieldKeyResult{true, true}));
    EXPECT_EQ(time.segment, 0);
    EXPECT_EQ(TimeFieldKey(time, '1'), (FieldKeyResult{true, true}));
    EXPECT_EQ(time.value, TimeSpan(0, 1, 0, 0));
    EXPECT_EQ(TimeFieldKey(time, 'a'), (FieldKeyResult{false, false}));
    EXPECT_EQ(TimeFieldKey(time, 302), (FieldKeyResult{false, false}));
    StepTimeField(time, true);
    EXPECT_EQ(time.value, TimeSpan(0, 0, 0, 0));
}

}  // namespace
}  // namespace kestrel
