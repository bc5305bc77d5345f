// The single-event editor's rules: the event its values describe with the duration limits and
// the range of dates, and the controls each mode and type show or enable.

#include "scheduling/windows/event_editor_rules.h"

#include <gtest/gtest.h>

#include <initializer_list>
#include <memory>
#include <string>

#include "tests/scheduling/schedule_test_support.h"

namespace kestrel {
namespace {

using testing::At;
using testing::Hm;
using testing::ScopedZone;
using testing::ScriptedDialog;

// Sunday is 1 and Saturday 7, the numbering that the weekday fields of EditorValues and the
// events' WeekDay() share.
enum Day { kSun = 1, kMon, kTue, kWed, kThu, kFri, kSat };

// The parameter is a time zone, so each TEST_P runs once in UTC and once in a zone with clock
// changes. zone_ is set in the constructor, before a test body builds its first date.
class Editor : public ::testing::TestWithParam<const char*> {
  protected:
    Editor() : zone_(GetParam()) {}

    // Gives a test a valid starting point, so that it sets just the fields it is about. 4 June
    // 2030 is a Tuesday, which lets a one-time event be compared with weekly ones on kTue. The
    // times are left as EditorValues sets them.
    static EditorValues Values(int32_t type, int32_t mode) {
        EditorValues v;
        v.type = type;
        v.mode = mode;
        v.startDate = At(2030, 6, 4);
        v.endDate = At(2030, 6, 4);
        return v;
    }

    ScopedZone zone_;
    ScriptedDialog dialog_;
};

INSTANTIATE_TEST_SUITE_P(Zones, Editor, ::testing::Values(testing::kUtcZone, testing::kDstZone));

// The upper limit is 4 days, 3 hours and 54 minutes, or 99:54 hours. Four days (96 hours) pass and
// five (120 hours) don't, whether the days come from dates or from weekdays. An end before the
// start gives a negative duration, here minus 24 hours, and is caught by the lower limit.
TEST_P(Editor, ShutdownsLastMoreThanTheMinimumAndNoLongerThanTheUpsSleeps) {
    struct Case {
        const char* name;
        int32_t mode;
        int32_t startDay, endDay;  // weekdays, or days of June for specific dates
        TimeSpan start, end;
        const char* warning;  // null: accepted
    } cases[] = {
        {"exactly 6 minutes", kSpecificDate, 4, 4, Hm(10), Hm(10, 6), nullptr},
        {"5 minutes", kSpecificDate, 4, 4, Hm(10), Hm(10, 5), "greater than 6 minutes."},
        {"ends before it starts", kSpecificDate, 5, 4, Hm(10), Hm(10), "greater than 6 minutes."},
        {"weekly 5 minutes", kWeekly, kMon, kMon, Hm(10), Hm(10, 5), "greater than 6 minutes."},
        {"weekly 4 days", kWeekly, kMon, kFri, Hm(22), Hm(22), nullptr},
        {"weekly 5 days", kWeekly, kMon, kSat, Hm(22), Hm(22), "4 days, 3 hours, 54 minutes."},
        {"one-time 5 days", kSpecificDate, 4, 9, Hm(22), Hm(22), "4 days, 3 hours, 54 minutes."},
        {"monthly 4 days", kMonthly, kMon, kFri, Hm(22), Hm(22), nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        dialog_.shown.clear();
        EditorValues v = Values(kShutdownType, c.mode);
        // The same two columns serve both kinds of mode: 4 and 9 become 4 and 9 June for a
        // specific date, while kMon and kSat go in as weekdays. The fields of the other kind keep
        // their starting values.
        if (c.mode == kSpecificDate) {
            v.startDate = At(2030, 6, c.startDay);
            v.endDate = At(2030, 6, c.endDay);
        } else {
            v.startWeekDay = c.startDay;
            v.endWeekDay = c.endDay;
        }
        v.startTime = c.start;
        v.endTime = c.end;
        std::unique_ptr<ScheduledEvent> event = ValidateEvent(v, dialog_);
        if (c.warning == nullptr) {
            ASSERT_NE(event, nullptr);
            EXPECT_TRUE(dialog_.shown.empty());
            EXPECT_EQ(event->Recurrence(), c.mode);
            continue;
        }
        EXPECT_EQ(event, nullptr);
        ASSERT_EQ(dialog_.shown.size(), 1u);
        EXPECT_TRUE(dialog_.shown[0].warning);
        // The tables hold just the tail of the warning, which is enough to tell the short one from
        // the long one. The full texts are compared once, after the loop.
        EXPECT_NE(dialog_.shown[0].text.find(c.warning), std::string::npos)
            << dialog_.shown[0].text;
    }
    EXPECT_EQ(ShortShutdownWarning(),
              "The duration of a shutdown event must be greater than 6 minutes.");
    EXPECT_EQ(LongSleepWarning(),
              "The UPS can only sleep a maximum of 4 days, 3 hours, 54 minutes. The shutdown "
              "duration you have specified must be reduced.");
}

// The end at 07:00 matters to shutdowns alone: they get two hours, while calibrations and self
// tests come out with the fixed TimeSpan(1). A monthly event is built from a weekday without a
// choice of week, so its ordinal must be 1.
TEST_P(Editor, BuildsEachTypeAndModeAndMonthlyIsTheFirstSuchWeekday) {
    for (int32_t type : {kShutdownType, kCalibrationType, kSelfTestType}) {
        for (int32_t mode : {kSpecificDate, kWeekly, kMonthly}) {
            EditorValues v = Values(type, mode);
            v.startWeekDay = kTue;
            v.endWeekDay = kTue;
            v.startTime = Hm(5);
            v.endTime = Hm(7);
            v.endDate = At(2030, 6, 4);
            std::unique_ptr<ScheduledEvent> event = ValidateEvent(v, dialog_);
            ASSERT_NE(event, nullptr) << type << " " << mode;
            EXPECT_EQ(event->Type(), type);
            EXPECT_EQ(event->Recurrence(), mode);
            EXPECT_EQ(event->TimeOfDay(), Hm(5));
            // Holds for the one-time events too, because their date, 4 June 2030, is a Tuesday.
            EXPECT_EQ(event->WeekDay(), kTue);
            EXPECT_EQ(event->Duration(), type == kShutdownType ? Hm(2) : TimeSpan(1));
            if (mode == kSpecificDate) {
                EXPECT_EQ(event->Start(), At(2030, 6, 4, 5));
            }
            if (mode == kMonthly) {
                EXPECT_EQ(event->WeekOrdinal(), 1);
            }
        }
    }
    EXPECT_TRUE(dialog_.shown.empty());
}

TEST_P(Editor, AStartOrEndPastTheLastTimeIsOutOfRange) {
    // The local date of the last time there is, at midnight; 23:00 that day is beyond it.
    const Time last(Time::kMax);
    // Built from the local year, month and day, so it is midnight in the zone under test. A signed
    // 32-bit time ends on 19 January 2038 at 03:14:07 UTC, which is still the 18th in zones far
    // enough west; hence the two dates accepted below.
    const Time lastDate(last.Year(), last.Month(), last.Day(), 0, 0, 0);
    const std::string date = lastDate.Format("%x").Text();
    EditorValues v = Values(kSelfTestType, kSpecificDate);
    v.startDate = lastDate;
    v.startTime = Hm(23);
    EXPECT_EQ(ValidateEvent(v, dialog_), nullptr);
    ASSERT_EQ(dialog_.shown.size(), 1u);
    EXPECT_EQ(dialog_.shown[0].text,
              date + " at 23:00:00 is out of range of supported dates and times.");
    EXPECT_TRUE(date == "01/19/38" || date == "01/18/38") << date;

    // Here the start is fine and the end is not, so the note must quote the end's date and time.
    // The shutdown would also last more than seven years, yet the range note is what appears: the
    // range is checked before the longest sleep.
    v = Values(kShutdownType, kSpecificDate);
    v.startTime = Hm(10);
    v.endDate = lastDate;
    v.endTime = Hm(23, 30);
    EXPECT_EQ(ValidateEvent(v, dialog_), nullptr);
    ASSERT_EQ(dialog_.shown.size(), 2u);
    EXPECT_EQ(dialog_.shown[1].text,
              date + " at 23:30:00 is out of range of supported dates and times.");
}

// The times typed are the wall-clock times the event gets, also on the days the clocks change
// (New York: 14 March and 7 November 2027, an hour; Lord Howe: 4 April and 3 October 2027,
// half an hour).
TEST(EditorClockChanges, TheEventHappensAtTheTimesTyped) {
    // Adding the typed time to midnight as elapsed seconds would miss these. On 14 March in New
    // York, six hours after midnight the clock reads 07:00; on 7 November, 23:30 hours after
    // midnight it reads 22:30. Lord Howe's half hour catches code that corrects by a full hour.
    struct Case {
        const char* zone;
        int32_t type;
        int32_t startMonth, startDay;
        TimeSpan start;
        int32_t endMonth, endDay;
        TimeSpan end;
    } cases[] = {
        {"America/New_York", kShutdownType, 11, 6, Hm(22), 11, 7, Hm(6)},
        {"America/New_York", kShutdownType, 3, 13, Hm(22), 3, 14, Hm(6)},
        {"America/New_York", kSelfTestType, 3, 14, Hm(6), 3, 14, Hm(6)},
        {"America/New_York", kCalibrationType, 11, 7, Hm(23, 30), 11, 7, Hm(23, 30)},
        {"Australia/Lord_Howe", kShutdownType, 4, 4, Hm(5, 30), 4, 4, Hm(6, 30)},
        {"Australia/Lord_Howe", kShutdownType, 10, 3, Hm(5, 30), 10, 3, Hm(6, 30)},
        {"Australia/Lord_Howe", kSelfTestType, 10, 3, Hm(6, 30), 10, 3, Hm(6, 30)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.zone) + " " + std::to_string(c.startMonth) + "/" +
                     std::to_string(c.startDay));
        // Must come before the At() calls, which build local dates.
        ScopedZone zone(c.zone);
        ScriptedDialog dialog;
        EditorValues v;
        v.type = c.type;
        v.mode = kSpecificDate;
        v.startDate = At(2027, c.startMonth, c.startDay);
        v.endDate = At(2027, c.endMonth, c.endDay);
        v.startTime = c.start;
        v.endTime = c.end;
        std::unique_ptr<ScheduledEvent> event = ValidateEvent(v, dialog);
        ASSERT_NE(event, nullptr);
        EXPECT_TRUE(dialog.shown.empty());
        // The expected start is made from year, month, day, hour and minute in one go, so it
        // doesn't depend on adding a time to a date, the very step under test.
        EXPECT_EQ(event->Start(),
                  At(2027, c.startMonth, c.startDay, c.start.TotalHours(), c.start.Minutes()));
        EXPECT_EQ(event->TimeOfDay(), c.start);
        // The end is compared for shutdowns alone, since the other types take no end from the
        // editor.
        if (c.type == kShutdownType) {
            EXPECT_EQ(event->End(),
                      At(2027, c.endMonth, c.endDay, c.end.TotalHours(), c.end.Minutes()));
            EXPECT_EQ(event->EndTimeOfDay(), c.end);
        }
    }
}

// A time the clocks skip when they go forward (New York 14 March 2027 and Berlin 28 March 2027,
// 02:00 to 03:00; Lord Howe 3 October 2027, 02:00 to 02:30) is refused with a note naming the
// field, never moved to another time. A weekly or monthly time is the wall clock of every such
// day, and a repeated time (the clocks going back) happens: both are taken.
TEST(EditorClockChanges, ATimeTheClocksSkipIsRefusedNotMoved) {
    // The rows walk the edges of the gap: in New York 01:59 and 03:00 are taken but 02:00 is
    // refused, so its first minute belongs to it and its end does not. On Lord Howe the gap closes
    // at 02:30, which is therefore taken. Where start and end are both skipped, as in the self
    // test rows, a single note names the start. The times on 7 November and 4 April occur twice
    // and are taken.
    struct Case {
        const char* zone;
        int32_t type;
        int32_t mode;
        int32_t startMonth, startDay;
        TimeSpan start;
        int32_t endMonth, endDay;
        TimeSpan end;
        const char* refused;  // the field named, or null: taken
    } cases[] = {
        {"America/New_York", kSelfTestType, kSpecificDate, 3, 14, Hm(2, 30), 3, 14, Hm(2, 30),
         "start"},
        {"America/New_York", kCalibrationType, kSpecificDate, 3, 14, Hm(2), 3, 14, Hm(2), "start"},
        {"America/New_York", kSelfTestType, kSpecificDate, 3, 14, Hm(3), 3, 14, Hm(3), nullptr},
        {"America/New_York", kSelfTestType, kSpecificDate, 3, 14, Hm(1, 59), 3, 14, Hm(1, 59),
         nullptr},
        {"America/New_York", kShutdownType, kSpecificDate, 3, 14, Hm(1), 3, 14, Hm(2, 30), "end"},
        {"America/New_York", kShutdownType, kSpecificDate, 3, 13, Hm(22), 3, 14, Hm(2, 15), "end"},
        {"America/New_York", kShutdownType, kSpecificDate, 3, 14, Hm(2, 30), 3, 14, Hm(6), "start"},
        {"America/New_York", kSelfTestType, kWeekly, 3, 14, Hm(2, 30), 3, 14, Hm(2, 30), nullptr},
        {"America/New_York", kShutdownType, kMonthly, 3, 14, Hm(2, 30), 3, 14, Hm(4), nullptr},
        {"America/New_York", kSelfTestType, kSpecificDate, 11, 7, Hm(1, 30), 11, 7, Hm(1, 30),
         nullptr},
        {"Europe/Berlin", kSelfTestType, kSpecificDate, 3, 28, Hm(2, 30), 3, 28, Hm(2, 30),
         "start"},
        {"Europe/Berlin", kCalibrationType, kSpecificDate, 3, 28, Hm(3, 30), 3, 28, Hm(3, 30),
         nullptr},
        {"Europe/Berlin", kShutdownType, kSpecificDate, 3, 27, Hm(23), 3, 28, Hm(2, 59), "end"},
        {"Australia/Lord_Howe", kSelfTestType, kSpecificDate, 10, 3, Hm(2, 15), 10, 3, Hm(2, 15),
         "start"},
        {"Australia/Lord_Howe", kSelfTestType, kSpecificDate, 10, 3, Hm(2), 10, 3, Hm(2), "start"},
        {"Australia/Lord_Howe", kSelfTestType, kSpecificDate, 10, 3, Hm(2, 30), 10, 3, Hm(2, 30),
         nullptr},
        {"Australia/Lord_Howe", kSelfTestType, kSpecificDate, 4, 4, Hm(1, 45), 4, 4, Hm(1, 45),
         nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message()
                     << c.zone << " " << c.startMonth << "/" << c.startDay << " "
                     << c.start.Format("%H:%M").Text() << " to " << c.end.Format("%H:%M").Text());
        ScopedZone zone(c.zone);
        ScriptedDialog dialog;
        EditorValues v;
        v.type = c.type;
        v.mode = c.mode;
        v.startDate = At(2027, c.startMonth, c.startDay);
        v.endDate = At(2027, c.endMonth, c.endDay);
        v.startTime = c.start;
        v.endTime = c.end;
        // Used by the weekly and monthly rows. 14 March 2027 is itself a Sunday, so those rows
        // would be refused if the editor looked at the date for them.
        v.startWeekDay = kSun;
        v.endWeekDay = kSun;
        std::unique_ptr<ScheduledEvent> event = ValidateEvent(v, dialog);
        if (c.refused == nullptr) {
            ASSERT_NE(event, nullptr);
            EXPECT_TRUE(dialog.shown.empty());
            EXPECT_EQ(event->TimeOfDay(), c.start);
            continue;
        }
        EXPECT_EQ(event, nullptr);
        ASSERT_EQ(dialog.shown.size(), 1u);
        EXPECT_TRUE(dialog.shown[0].warning);
        const bool start = std::string(c.refused) == "start";
        // The note has to quote the date and time of the field it names. For the shutdown from 13
        // March 22:00 to 14 March 02:15, that is 02:15 on the 14th, not the evening before.
        const Time date = start ? v.startDate : v.endDate;
        const TimeSpan time = start ? c.start : c.end;
        EXPECT_EQ(dialog.shown[0].text, std::string("There is no ") + time.Format("%H:%M").Text() +
                                            " on " + date.Format("%x").Text() +
                                            ": the clocks go forward over it. Choose another " +
                                            c.refused + " time.");
    }
}

// The server's record goes on to an event rebuilt unchanged, and to no other.
TEST(EditorClockChanges, AnEventRebuiltUnchangedKeepsTheServersRecord) {
    ScopedZone zone("America/New_York");
    // New York has no 02:30 on this day, so the event's start can't hold what the record says. The
    // kept text is the one place where 02:30 survives, and losing it would write a different time
    // back to the server.
    SelfTestEvent read(At(2027, 3, 14, 2, 30));
    read.KeepRecordAsRead("Specific", "03/14/27,02:30");
    SelfTestEvent same(read.Start());
    KeepRecordWhenUnchanged(read, same);
    EXPECT_EQ(same.FieldsAsRead(), "03/14/27,02:30");
    EXPECT_EQ(same.KindAsRead(), "Specific");
    // Three ways to differ from the event that was read: another type at the same start, another
    // start, and a weekly event at the same time of day. One difference is enough to drop the
    // record.
    CalibrationEvent otherType(read.Start());
    SelfTestEvent later(At(2027, 3, 14, 4));
    SelfTestEvent weekly(kSun, read.TimeOfDay());
    // The element type is spelled out because the addresses have different types, from which a
    // bare braced list could not deduce one.
    for (ScheduledEvent* changed :
         std::initializer_list<ScheduledEvent*>{&otherType, &later, &weekly}) {
        KeepRecordWhenUnchanged(read, *changed);
        EXPECT_TRUE(changed->FieldsAsRead().empty()) << changed->Describe().Text();
    }
}

// The calendar's last row is 30 December 2036: a one-time event past it could never be shown,
// selected or deleted there.
TEST_P(Editor, AOneTimeEventPastTheCalendarsLastDayIsOutOfRange) {
    // The limit is the whole of 30 December: 23:59 that day passes and 10:00 the next day does
    // not.
    EditorValues v = Values(kSelfTestType, kSpecificDate);
    v.startDate = At(2036, 12, 30);
    v.startTime = Hm(23, 59);
    EXPECT_NE(ValidateEvent(v, dialog_), nullptr);
    v.startDate = At(2036, 12, 31);
    v.startTime = Hm(10);
    EXPECT_EQ(ValidateEvent(v, dialog_), nullptr);
    ASSERT_EQ(dialog_.shown.size(), 1u);
    EXPECT_EQ(dialog_.shown[0].text,
              std::string(At(2036, 12, 31).Format("%x").Text()) +
                  " at 10:00:00 is out of range of supported dates and times.");

    // The start lies within the calendar but the end, eight hours later, falls on the 31st. Both
    // ends are checked, and moving the end back to 23:30 on the 30th makes the same shutdown
    // acceptable.
    v = Values(kShutdownType, kSpecificDate);
    v.startDate = At(2036, 12, 30);
    v.startTime = Hm(22);
    v.endDate = At(2036, 12, 31);
    v.endTime = Hm(6);
    EXPECT_EQ(ValidateEvent(v, dialog_), nullptr);
    ASSERT_EQ(dialog_.shown.size(), 2u);
    EXPECT_NE(dialog_.shown[1].text.find(" at 06:00:00 is out of range"), std::string::npos);
    v.endDate = At(2036, 12, 30);
    v.endTime = Hm(23, 30);
    EXPECT_NE(ValidateEvent(v, dialog_), nullptr);

    // Recurring events have no date.
    v = Values(kSelfTestType, kWeekly);
    // The date is past the limit and still in the values, but a weekly event ignores it.
    v.startDate = At(2036, 12, 31);
    EXPECT_NE(ValidateEvent(v, dialog_), nullptr);
}

// The first two flags are opposites: dates for a specific date, weekdays for weekly and monthly.
// The third follows the type and is true for shutdowns alone, whatever the mode.
TEST(EditorControls, ModeShowsDatesOrWeekdaysAndTypeEnablesTheEnd) {
    struct Case {
        int32_t mode, type;
        EditorControls controls;
    } cases[] = {
        {kSpecificDate, kShutdownType, {true, false, true}},
        {kWeekly, kShutdownType, {false, true, true}},
        {kMonthly, kShutdownType, {false, true, true}},
        {kSpecificDate, kCalibrationType, {true, false, false}},
        {kWeekly, kSelfTestType, {false, true, false}},
        {kMonthly, kCalibrationType, {false, true, false}},
    };
    for (const Case& c : cases) {
        // The mode goes first here, unlike in Values() above. Both are int32_t, so swapping them
        // would still compile.
        EXPECT_EQ(EditorControlStates(c.mode, c.type), c.controls) << c.mode << " " << c.type;
    }
}

}  // namespace
}  // namespace kestrel
