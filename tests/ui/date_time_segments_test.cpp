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

TEST_F(DateFieldTest, DigitTypingTable) {
    struct Case {
        Time start;
        DatePart part;
        const char* digits;
        std::vector<Time> after;  // the value after each digit
    } cases[] = {
        {D(2023, 1, 15), DatePart::Month, "2", {D(2023, 12, 15)}},
        {D(2023, 1, 15), DatePart::Month, "3", {D(2023, 3, 15)}},  // 13 refused
        {D(2023, 1, 15), DatePart::Month, "12", {D(2023, 11, 15), D(2023, 2, 15)}},
        {D(2023, 1, 15), DatePart::Month, "0", {D(2023, 10, 15)}},
        {D(2023, 11, 15), DatePart::Month, "0", {D(2023, 11, 15)}},  // month 0 is no month
        {D(2023, 1, 31), DatePart::Month, "12", {D(2023, 11, 30), D(2023, 2, 28)}},
        {D(2023, 2, 3), DatePart::Day, "15", {D(2023, 2, 1), D(2023, 2, 15)}},  // 31 refused
        {D(2023, 2, 3), DatePart::Day, "0", {D(2023, 2, 3)}},
        {D(2023, 2, 15), DatePart::Day, "7", {D(2023, 2, 7)}},
        {D(2024, 2, 2), DatePart::Day, "9", {D(2024, 2, 29)}},
        {D(2023, 2, 2), DatePart::Day, "9", {D(2023, 2, 9)}},
        {D(2005, 6, 10), DatePart::Year, "9", {D(2009, 6, 10)}},  // 2059 cannot be shown
        {D(2000, 6, 10), DatePart::Year, "75", {D(2007, 6, 10), D(1975, 6, 10)}},
        {D(1975, 6, 10), DatePart::Year, "3", {D(2003, 6, 10)}},
        {D(2003, 1, 10), DatePart::Year, "8", {D(2038, 1, 10)}},
        {D(2003, 6, 10), DatePart::Year, "8", {D(2008, 6, 10)}},
        {D(2024, 2, 29), DatePart::Year, "5", {D(2005, 2, 28)}},
        {D(2023, 2, 3, 14, 30), DatePart::Day, "1", {D(2023, 2, 1)}},
        {D(2023, 2, 3), DatePart::Weekday, "1", {D(2023, 2, 3)}},
        {Time(-1), DatePart::Day, "1", {Time(-1)}},
    };
    for (const Case& c : cases) {
        Time value = c.start;
        for (std::size_t i = 0; c.digits[i] != '\0'; ++i) {
            value = TypeDateDigit(value, c.part, c.digits[i]);
            EXPECT_EQ(Show(value), Show(c.after[i]))
                << Show(c.start) << " part " << static_cast<int>(c.part) << " typing " << c.digits
                << " at " << i;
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
        {us, D(2026, 12, 17), 1, "02/29/27", D(2027, 2, 9), 3},  // 2027 has no 29 February
        {us, D(2026, 12, 17), 0, "/7", D(2026, 7, 17), 1},       // from the weekday on
        {us, D(2026, 12, 17), 3, "/", D(2026, 12, 17), 3},       // the last part stays
        {european, D(2026, 12, 17), 1, "13/3/27", D(2027, 3, 13), 3},
        {european, D(2026, 12, 17), 1, "31/4/27", D(2027, 4, 30), 3},
        // Within a part the digits still shift: January, 1 then 2 is February.
        {us, D(2023, 1, 15), 1, "12", D(2023, 2, 15), 2},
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
        {hm(10, 5), 1, ":", "3:", hm(10, 53), 1},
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

    // A click, an arrow key or a step ends the typing: the minutes' digits shift again.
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
        EXPECT_EQ(field.value, hm(10, 53)) << "ended by " << end;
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
    EXPECT_EQ(Show(field.value), Show(D(2023, 1, 25)));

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
