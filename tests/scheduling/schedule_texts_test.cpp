/*
 * Checks that the shutdown (8022), calibration (150) and self-test (149) texts held by a gateway
 * become events and go back as text without losing what the server had. The usual path is to put a
 * text into the fake gateway, read it into an EventSchedule, perhaps add events, write, and
 * compare the writes the gateway recorded. The parameterized tests run once in UTC and once with
 * daylight saving. Loops that share the fixture's gateway and schedule reset them between cases.
 * Reads and writes return 1 for success and 0 for failure; an entry that is not understood does
 * not make a read fail.
 */
#include "scheduling/schedule_texts.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "foundation/error_logger.h"
#include "foundation/status.h"
#include "tests/scheduling/fake_gateway.h"
#include "tests/scheduling/schedule_test_support.h"

namespace kestrel {
namespace {

using testing::At;
using testing::FakeGateway;
using testing::Hm;
using testing::ScopedZone;

// Numbered from 1 to match WeekDay(), so a value is one higher than the C library's tm_wday, where
// Sunday is 0.
enum Day { kSun = 1, kMon, kTue, kWed, kThu, kFri, kSat };

// Keeps the text of each report and drops the other arguments. No test hands the logger to
// ScheduleTexts, yet reports are expected here, so one must exist before the read or write under
// test runs.
class RecordingLogger : public ErrorLogger {
  public:
    Status Report(const char* text, const char*, int32_t, int32_t) override {
        reports.emplace_back(text);
        return Status::kOk;
    }
    std::vector<std::string> reports;
};

class ScheduleTextTest : public ::testing::TestWithParam<const char*> {
  protected:
    // Returns the first write recorded for the code, so a test that writes twice must clear sets
    // in between. The marker text keeps "no write happened" apart from an empty text that was
    // written.
    std::string WrittenFor(int32_t code) const {
        for (const auto& [c, text] : gateway_.sets) {
            if (c == code) {
                return text;
            }
        }
        return "<not written>";
    }

    // Declared first so that the zone is set before the other members are built and is put back
    // after they are destroyed.
    ScopedZone zone_{GetParam()};
    RecordingLogger logger_;
    FakeGateway gateway_;
    // Holds the address of gateway_, which must therefore be declared earlier. Assigning a new
    // FakeGateway to gateway_ resets its contents but keeps that address valid.
    ScheduleTexts texts_{&gateway_};
    EventSchedule schedule_;
};

INSTANTIATE_TEST_SUITE_P(Zones, ScheduleTextTest,
                         ::testing::Values(testing::kUtcZone, testing::kDstZone));

// Returns the schedule's event when there is exactly one in both lists together, and null for none
// or several. A test that expects one event thus also fails on a stray second one.
ScheduledEvent* OnlyEvent(EventSchedule& schedule) {
    uint32_t total = schedule.OneTimeEvents().Count() + schedule.RecurringEvents().Count();
    if (total != 1) {
        return nullptr;
    }
    return schedule.OneTimeEvents().Count() == 1 ? EventAt(schedule.OneTimeEvents(), 0)
                                                 : EventAt(schedule.RecurringEvents(), 0);
}

TEST_P(ScheduleTextTest, RecordsRoundTrip) {
    struct Case {
        int32_t code;
        const char* text;
        EventType type;
        int32_t recurrence;
        int32_t weekDay;
        TimeSpan timeOfDay;
        Time start;  // one-time events
        TimeSpan duration;
        // Differs from text where the input was spelled loosely: "m,FRIDAY" comes back as
        // "Monthly,Friday", and "3/5/24" as "03/05/24".
        const char* written;
    };
    // The 24:00 rows differ on purpose. A weekly Saturday 24:00 becomes Sunday 00:00, which is the
    // same moment each week. A monthly Friday 24:00 stays on Friday, because the day after the
    // first Friday need not be the first Saturday: in a month that begins on a Saturday, the first
    // Saturday is the 1st and the first Friday the 7th. For shutdowns the end field becomes a
    // duration, so Friday 24:00 to Saturday 06:00 is 6 hours.
    const Case cases[] = {
        {8022,
         "Specific,12/31/99,23:00,01/01/00,06:00#",
         kShutdownType,
         kSpecificDate,
         0,
         {},
         At(1999, 12, 31, 23),
         Hm(7),
         "Specific,12/31/99,23:00,01/01/00,06:00#"},
        {8022,
         "daily,mon,22:00,tue,06:00#",
         kShutdownType,
         kWeekly,
         kMon,
         Hm(22),
         {},
         Hm(8),
         "Daily,Monday,22:00,Tuesday,06:00#"},
        {150,
         "Monthly,Friday,18:00#",
         kCalibrationType,
         kMonthly,
         kFri,
         Hm(18),
         {},
         TimeSpan(1),
         "Monthly,Friday,18:00#"},
        {150,
         "Monthly,Friday,24:00#",
         kCalibrationType,
         kMonthly,
         kFri,
         TimeSpan::Day,
         {},
         TimeSpan(1),
         "Monthly,Friday,24:00#"},
        {8022,
         "m,FRIDAY,24:00,sat,06:00#",
         kShutdownType,
         kMonthly,
         kFri,
         TimeSpan::Day,
         {},
         Hm(6),
         "Monthly,Friday,24:00,Saturday,06:00#"},
        {149,
         "Daily,Sat,24:00#",
         kSelfTestType,
         kWeekly,
         kSun,
         Hm(0),
         {},
         TimeSpan(1),
         "Daily,Sunday,00:00#"},
        {149,
         "Specific, 3/5/24 , 9:05 ,ignored#",
         kSelfTestType,
         kSpecificDate,
         0,
         {},
         At(2024, 3, 5, 9, 5),
         TimeSpan(1),
         "Specific,03/05/24,09:05#"},
        {150,
         "Specific,01/01/2005,00:00#",
         kCalibrationType,
         kSpecificDate,
         0,
         {},
         At(2005, 1, 1),
         TimeSpan(1),
         "Specific,01/01/05,00:00#"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        // A new gateway also forgets the previous case's writes, which WrittenFor would otherwise
        // find first when two cases share a code.
        gateway_ = FakeGateway();
        schedule_.DeleteAll();
        gateway_.texts[c.code] = c.text;
        ASSERT_EQ(texts_.ReadScheduleAttributes(schedule_), 1);
        EXPECT_TRUE(logger_.reports.empty());
        ScheduledEvent* event = OnlyEvent(schedule_);
        ASSERT_NE(event, nullptr);
        EXPECT_EQ(event->Type(), c.type);
        EXPECT_EQ(event->Recurrence(), c.recurrence);
        EXPECT_EQ(event->Duration(), c.duration);
        // A one-time event is compared by its start; a recurring one has no single date and is
        // compared by weekday, time of day and ordinal.
        if (c.recurrence == kSpecificDate) {
            EXPECT_EQ(event->Start(), c.start);
        } else {
            EXPECT_EQ(event->WeekDay(), c.weekDay);
            EXPECT_EQ(event->TimeOfDay(), c.timeOfDay);
            EXPECT_EQ(event->WeekOrdinal(), c.recurrence == kMonthly ? 1 : 0);
        }
        // Nothing was changed since the read, so the write shows how the reader's result is
        // spelled, not the text as it came in.
        ASSERT_EQ(texts_.WriteScheduleAttributes(schedule_), 1);
        EXPECT_EQ(WrittenFor(c.code), c.written);
    }
}

TEST_P(ScheduleTextTest, BadEntriesAreReportedAndWrittenBackUnchanged) {
    struct Case {
        int32_t code;
        const char* section;
        const char* kind;
        std::string fields;
    };
    // Shutdown records need an end that differs from the start. Saturday 24:00 is the same moment
    // of the week as Sunday 00:00, so that pair is refused just like Monday 10:00 to Monday 10:00.
    // For the other two kinds the rows cover times past 24:00, short weekday names, missing or
    // malformed fields, dates outside the accepted years or the calendar, 24:00 on a one-time
    // date, an unknown kind and an overlong field.
    const Case cases[] = {
        {8022, "PlanwiseShutdownSchedule", "Specific", "12/31/99,23:00,12/31/99,22:00"},
        {8022, "PlanwiseShutdownSchedule", "Specific", "12/31/99,23:00,01/01/00"},
        {8022, "PlanwiseShutdownSchedule", "Daily", "Mon,10:00"},
        {8022, "PlanwiseShutdownSchedule", "Daily", "Mon,10:00,Mon,10:00"},
        {8022, "PlanwiseShutdownSchedule", "Daily", "Sun,00:00,Sat,24:00"},
        {149, "PlanwiseSelfTestSchedule", "Daily", "Mon,25:00"},
        {149, "PlanwiseSelfTestSchedule", "Daily", "Mon,24:01"},
        {149, "PlanwiseSelfTestSchedule", "Daily", "Mo,10:00"},
        {149, "PlanwiseSelfTestSchedule", "Daily", "Mon"},
        {149, "PlanwiseSelfTestSchedule", "Daily", "Mon,10h"},
        {150, "PlanwiseBatteryCalibrationSchedule", "Specific", "01/01/50,10:00"},
        {150, "PlanwiseBatteryCalibrationSchedule", "Specific", "01/01/69,10:00"},
        {150, "PlanwiseBatteryCalibrationSchedule", "Specific", "01/01/1950,10:00"},
        {150, "PlanwiseBatteryCalibrationSchedule", "Specific", "02/30/99,10:00"},
        {150, "PlanwiseBatteryCalibrationSchedule", "Specific", "12/31/99,24:00"},
        {150, "PlanwiseBatteryCalibrationSchedule", "Specific", "12-31-99,10:00"},
        {150, "PlanwiseBatteryCalibrationSchedule", "Xmas", "Mon,10:00"},
        {150, "PlanwiseBatteryCalibrationSchedule", "Daily", "Mon," + std::string(300, '1')},
    };
    for (const Case& c : cases) {
        std::string record = std::string(c.kind) + "," + c.fields + "#";
        SCOPED_TRACE(record);
        gateway_ = FakeGateway();
        logger_.reports.clear();
        schedule_.DeleteAll();
        // Only shutdown records carry an end, so the good record that follows the bad one needs
        // two more fields for 8022.
        bool shutdowns = c.code == 8022;
        gateway_.texts[c.code] =
            record + (shutdowns ? "Daily,Tue,05:00,Tue,06:00#" : "Daily,Tue,05:00#");
        ASSERT_EQ(texts_.ReadScheduleAttributes(schedule_), 1);
        // The report says what becomes of the record: it is kept, not dropped.
        EXPECT_EQ(logger_.reports,
                  std::vector<std::string>{
                      "Entry not understood in the server's [" + std::string(c.section) +
                      "] schedule (attribute " + std::to_string(c.code) +
                      "); it is not shown and is kept on the server as it stands: \"" + c.kind +
                      " = " + c.fields + "\""});
        EXPECT_NE(OnlyEvent(schedule_), nullptr);  // the good record is still read
        EXPECT_EQ(texts_.WriteScheduleAttributes(schedule_), 1);
        // The good record is written as usual; the bad one stays as the server had it.
        std::string good =
            shutdowns ? "Daily,Tuesday,05:00,Tuesday,06:00#" : "Daily,Tuesday,05:00#";
        // The kept record moves behind the good one, although the server had it in front. The
        // exact comparison also shows that no record kept in an earlier case lingers.
        EXPECT_EQ(WrittenFor(c.code), good + record);
    }
}

TEST_P(ScheduleTextTest, SplitterTakesOnlyWholeRecords) {
    struct Case {
        const char* text;
        std::vector<std::pair<std::string, std::string>> records;
    };
    // A name runs to the next comma, after any leading commas; its value then runs to the next
    // "#", after any leading "#". That is why "x#Daily" is one name: the search for the comma
    // passes over the "#". In "10:00###Daily" the first "#" ends the value and the other two fall
    // to the next name.
    const Case cases[] = {
        {"", {}},
        {"Daily,Mon,10:00", {}},                                  // no "#"
        {"Specific#", {}},                                        // no fields
        {"Daily,Mon,10:00#Daily,Tue", {{"Daily", "Mon,10:00"}}},  // trailing part
        {",,,Daily,Mon,10:00###Daily,Tue,11:00#",
         {{"Daily", "Mon,10:00"}, {"##Daily", "Tue,11:00"}}},  // only commas skipped
        {"Daily,##Mon,10:00#", {{"Daily", "Mon,10:00"}}},
        {"x#Daily,Mon,10:00#", {{"x#Daily", "Mon,10:00"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        std::vector<ScheduleRecord> records;
        SplitScheduleAttribute(c.text, records);
        ASSERT_EQ(records.size(), c.records.size());
        for (std::size_t i = 0; i < records.size(); ++i) {
            EXPECT_STREQ(records[i].pair.Name(), c.records[i].first.c_str());
            EXPECT_STREQ(records[i].pair.Value(), c.records[i].second.c_str());
        }
    }
    std::vector<ScheduleRecord> records;
    std::string tail;
    // The pair's value drops the extra "#" signs, but raw keeps them, so the record can still be
    // given back exactly as it came. The tail is empty because nothing follows the last "#".
    SplitScheduleAttribute("Daily,##Mon,10:00#", records, &tail);
    EXPECT_EQ(records.at(0).raw, "Daily,##Mon,10:00#");
    EXPECT_EQ(tail, "");

    // A trailing part without "#" is no record: it is not read, and a schedule text holds
    // records only, so a save does not write it back either.
    struct Trailing {
        const char* text;
        const char* written;
    } trailing[] = {
        {"daily,mon,10:00#Daily,Tue,11:00", "Daily,Monday,10:00#"},
        {"Specific,12/17/26,18:00#No", "Specific,12/17/26,18:00#"},
        {"No", ""},
    };
    for (const Trailing& t : trailing) {
        SCOPED_TRACE(t.text);
        gateway_.texts[149] = t.text;
        ASSERT_EQ(texts_.ReadScheduleAttributes(schedule_), 1);
        ASSERT_EQ(texts_.WriteScheduleAttributes(schedule_), 1);
        EXPECT_EQ(WrittenFor(149), t.written);
        // Resetting after each case, not before it, also leaves a clean state for the empty-text
        // check below the loop.
        schedule_.DeleteAll();
        gateway_ = FakeGateway();
        logger_.reports.clear();
    }

    // An empty text: no events and no report.
    ASSERT_EQ(texts_.ReadScheduleAttributes(schedule_), 1);
    // Null here means no event at all, since the loop's last pass emptied the schedule.
    EXPECT_EQ(OnlyEvent(schedule_), nullptr);
    EXPECT_TRUE(logger_.reports.empty());
}

// Lists go out in the order 8022, 150, 149, whatever order the events were added in. Within a
// list, one-time events come first by date, followed by weekly ones by weekday.
TEST_P(ScheduleTextTest, WriterSortsAndWritesEveryAttributeInOrder) {
    schedule_.Add(std::make_unique<SelfTestEvent>(kTue, Hm(5)));
    ASSERT_EQ(texts_.WriteScheduleAttributes(schedule_), 1);
    // Lists without events are still sent, as empty texts. Skipping them would leave deleted
    // events on the server.
    EXPECT_EQ(gateway_.sets, (std::vector<std::pair<int32_t, std::string>>{
                                 {8022, ""}, {150, ""}, {149, "Daily,Tuesday,05:00#"}}));

    // Without this, WrittenFor would return the texts of the first write.
    gateway_.sets.clear();
    schedule_.Add(std::make_unique<SelfTestEvent>(At(2024, 7, 2, 8)));
    schedule_.Add(std::make_unique<SelfTestEvent>(kMon, Hm(5)));
    schedule_.Add(std::make_unique<SelfTestEvent>(At(2024, 7, 1, 8)));
    schedule_.Add(std::make_unique<ShutdownEvent>(At(2024, 7, 1, 22), Hm(8)));
    ASSERT_EQ(texts_.WriteScheduleAttributes(schedule_), 1);
    // The end is worked out from the duration: 22:00 on 1 July plus 8 hours is 06:00 on 2 July.
    EXPECT_EQ(WrittenFor(8022), "Specific,07/01/24,22:00,07/02/24,06:00#");
    EXPECT_EQ(WrittenFor(149),
              "Specific,07/01/24,08:00#Specific,07/02/24,08:00#Daily,Monday,05:00#"
              "Daily,Tuesday,05:00#");
}

TEST_P(ScheduleTextTest, AttributeThatCouldNotBeReadIsNotWritten) {
    gateway_.texts[8022] = "Specific,12/31/99,23:00,01/01/00,06:00#";
    // The text is there, but fetching it fails, so the reader cannot know that the server holds a
    // shutdown.
    gateway_.getFailures[8022] = status::kTimeout;
    gateway_.texts[149] = "Daily,Tue,05:00#";
    ASSERT_EQ(texts_.ReadScheduleAttributes(schedule_), 1);
    // ReadFailed takes a list index, not an attribute code: 0 is 8022, 1 is 150 and 2 is 149.
    EXPECT_TRUE(texts_.ReadFailed(0));
    EXPECT_FALSE(texts_.ReadFailed(2));
    ASSERT_EQ(logger_.reports.size(), 1u);
    EXPECT_NE(logger_.reports[0].find("8022"), std::string::npos);

    // Nothing of the user's is lost: the write succeeds, and says what it left alone.
    ScheduleSaveOutcome outcome;
    EXPECT_EQ(texts_.WriteScheduleAttributes(schedule_, &outcome), 1);
    // 8022 is left out altogether. An empty text for it would erase the shutdown the server still
    // holds. 150 was read as empty, so it may be written as empty.
    EXPECT_EQ(gateway_.sets, (std::vector<std::pair<int32_t, std::string>>{
                                 {150, ""}, {149, "Daily,Tuesday,05:00#"}}));
    EXPECT_EQ(outcome.list[0], ListSaved::kNotSent);
    EXPECT_EQ(outcome.list[1], ListSaved::kSaved);
    EXPECT_EQ(outcome.list[2], ListSaved::kSaved);

    // A text past the limit is not cut: it is neither read nor written.
    gateway_ = FakeGateway();
    schedule_.DeleteAll();
    std::string longText;
    // Whole records of 16 characters are added until the limit is passed, so length is the only
    // reason to refuse the text.
    while (longText.size() <= kMaxScheduleText) {
        longText += "Daily,Tue,05:00#";
    }
    gateway_.texts[150] = longText;
    ASSERT_EQ(texts_.ReadScheduleAttributes(schedule_), 1);
    EXPECT_TRUE(texts_.ReadFailed(1));
    // The failure noted for 8022 by the earlier read is gone: each read sets the flags anew.
    EXPECT_FALSE(texts_.ReadFailed(0));
    EXPECT_EQ(OnlyEvent(schedule_), nullptr);
    EXPECT_EQ(texts_.WriteScheduleAttributes(schedule_), 1);
    EXPECT_EQ(WrittenFor(150), "<not written>");
    // The 8022 list was read this time, so it is written even though it is empty.
    EXPECT_EQ(WrittenFor(8022), "");
}

// The user adds an event to a schedule that could not be read: it cannot be written (that would
// overwrite what the server holds), and then nothing is written, so that the user is not left
// with part of the changes on the server.
TEST_P(ScheduleTextTest, NewEventOfAnUnreadScheduleStopsTheWholeSave) {
    struct Case {
        int32_t failedCode;
        int32_t readStatus;
        std::string text;  // the failed attribute's text on the server
        // Each call builds a new event, which can then be moved into the schedule; the cases
        // themselves are const and could not give one up.
        std::unique_ptr<ScheduledEvent> (*make)();
    };
    const Case cases[] = {
        {8022, status::kTimeout, "Daily,Mon,22:00,Tue,06:00#",
         []() -> std::unique_ptr<ScheduledEvent> {
             return std::make_unique<ShutdownEvent>(kWed, Hm(22), kThu, Hm(6));
         }},
        {150, status::kReadFailed, "Monthly,Friday,18:00#",
         []() -> std::unique_ptr<ScheduledEvent> {
             return std::make_unique<CalibrationEvent>(1, kSat, Hm(9));
         }},
        // Past the length limit the text is not read either.
        {149, status::kReadFailed, std::string(kMaxScheduleText + 1, ','),
         []() -> std::unique_ptr<ScheduledEvent> {
             return std::make_unique<SelfTestEvent>(At(2030, 1, 2, 3));
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.failedCode);
        gateway_ = FakeGateway();
        schedule_.DeleteAll();
        // Translates the attribute code into the list index that ReadFailed, the plan and the
        // outcome use.
        int32_t failed = 0;
        for (int32_t list = 0; list < 3; ++list) {
            failed = kScheduleAttributes[list] == c.failedCode ? list : failed;
        }
        gateway_.texts[c.failedCode] = c.text;
        // The overlong text gets no scripted failure, so that its length alone must make the read
        // fail.
        if (c.text.size() <= kMaxScheduleText) {
            gateway_.getFailures[c.failedCode] = c.readStatus;
        }
        ASSERT_EQ(texts_.ReadScheduleAttributes(schedule_), 1);
        ASSERT_TRUE(texts_.ReadFailed(failed));
        schedule_.Add(c.make());
        // And one of a list that was read.
        schedule_.Add(std::make_unique<SelfTestEvent>(At(2030, 1, 3, 3)));
        schedule_.Add(std::make_unique<ShutdownEvent>(At(2030, 1, 3, 4), Hm(1)));

        ScheduleSaveOutcome outcome;
        // The other lists could have been sent, so an empty sets shows that the whole save is
        // checked before the first write goes out.
        EXPECT_EQ(texts_.WriteScheduleAttributes(schedule_, &outcome), 0);
        EXPECT_TRUE(gateway_.sets.empty());
        const ScheduleWritePlan plan = texts_.Plan(schedule_, false);
        for (int32_t list = 0; list < 3; ++list) {
            SCOPED_TRACE(list);
            // The plan marks just the unread list as the obstacle, while the outcome reports all
            // three as not sent. A list without events, such as calibration in the first case, is
            // planned as a write too.
            EXPECT_EQ(plan.list[list], list == failed ? ListPlan::kUnread : ListPlan::kWrite);
            EXPECT_EQ(outcome.list[list], ListSaved::kNotSent);
        }
    }
}

// No read comes first, and so no list counts as unread: all three empty lists are attempted, and
// the one failure in the middle turns the result into 0.
TEST_P(ScheduleTextTest, WriteFailuresAreReturned) {
    gateway_.setFailures[150] = status::kWriteFailed;
    ScheduleSaveOutcome outcome;
    EXPECT_EQ(texts_.WriteScheduleAttributes(schedule_, &outcome), 0);
    EXPECT_EQ(gateway_.sets.size(), 3u) << "a failed write does not stop the next";
    EXPECT_EQ(outcome.list[0], ListSaved::kSaved);
    EXPECT_EQ(outcome.list[1], ListSaved::kFailed);
    // The gateway's own status is passed on, so a caller can tell why this list failed.
    EXPECT_EQ(outcome.status[1], status::kWriteFailed);
    EXPECT_EQ(outcome.list[2], ListSaved::kSaved);
}

TEST(ScheduleTextZoneTest, LocalTimesAroundClockChangesAreReadTheSameWayEveryTime) {
    ScopedZone zone(testing::kDstZone);
    RecordingLogger logger;
    struct Case {
        const char* text;
        int32_t utcStart;  // seconds since 1970
    };
    // Worked out in UTC, 01:30 EDT is 05:30, which gives 1730611800; the second 01:30, in EST,
    // would be 3600 more. Likewise 03:30 EDT on 10 March is 07:30 UTC, or 1710055800.
    const Case cases[] = {
        // 01:30 happens twice on 3 November 2024: the first one (EDT) is taken.
        {"Specific,11/03/24,01:30#", 1730611800},
        // 02:30 does not exist on 10 March 2024: it is 03:30 EDT.
        {"Specific,03/10/24,02:30#", 1710055800},
    };
    for (const Case& c : cases) {
        // The first round builds a January time and the second a July one, so the C library last
        // worked with standard time in one and daylight time in the other. Both must give the same
        // start.
        for (int round = 0; round < 2; ++round) {
            // Disturb what mktime remembers from its last call.
            Time(2024, round == 0 ? 1 : 7, 1, 12, 0, 0);
            FakeGateway gateway;
            gateway.texts[149] = c.text;
            ScheduleTexts texts(&gateway);
            EventSchedule schedule;
            ASSERT_EQ(texts.ReadScheduleAttributes(schedule), 1);
            ScheduledEvent* event = OnlyEvent(schedule);
            ASSERT_NE(event, nullptr) << c.text;
            EXPECT_EQ(event->Start().Seconds(), c.utcStart) << c.text;
        }
    }
}

// A record whose time the clocks skip here (the hour they go forward) is written back as the
// server sent it while the user leaves it alone, whatever else is added to its list; once its
// time is set anew it is written as it now stands.
TEST(ScheduleTextZoneTest, RecordsInTheSkippedHourAreWrittenBackAsTheServerSentThem) {
    RecordingLogger logger;
    // Each row puts a skipped time into a shutdown, as its start or its end, and into a self test.
    // Lord Howe moves its clocks by only half an hour, so 02:15 is skipped there but 02:30 exists.
    // The second row's loose spelling must survive as well. These are named zones, so unlike
    // kDstZone they need the system's zone data.
    struct Case {
        const char* zone;
        const char* shutdowns;
        const char* selfTests;
        const char* setAnew;  // the self test at 04:00
    } cases[] = {
        {"America/New_York", "Specific,03/14/27,01:00,03/14/27,02:30#", "Specific,03/14/27,02:30#",
         "Specific,03/14/27,04:00#"},
        {"America/New_York", "Specific,03/14/27,02:15,03/14/27,06:00#", "specific,3/14/27, 2:00#",
         "Specific,03/14/27,04:00#"},
        {"Europe/Berlin", "Specific,03/27/27,23:00,03/28/27,02:30#", "Specific,03/28/27,02:30#",
         "Specific,03/28/27,04:00#"},
        {"Australia/Lord_Howe", "Specific,10/03/27,02:15,10/03/27,05:00#",
         "Specific,10/03/27,02:15#", "Specific,10/03/27,04:00#"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.zone) + " " + c.shutdowns + " " + c.selfTests);
        ScopedZone zone(c.zone);
        FakeGateway gateway;
        gateway.texts[8022] = c.shutdowns;
        gateway.texts[149] = c.selfTests;
        ScheduleTexts texts(&gateway);
        EventSchedule schedule;
        ASSERT_EQ(texts.ReadScheduleAttributes(schedule), 1);
        // One shutdown and one self test: a skipped time is accepted as an event, not refused as a
        // bad entry.
        ASSERT_EQ(schedule.OneTimeEvents().Count(), 2u);
        EXPECT_TRUE(logger.reports.empty());
        // Adding to both lists makes their texts change, so the old records must be kept one by
        // one, not by resending the whole text.
        schedule.Add(std::make_unique<SelfTestEvent>(At(2027, 6, 1, 10)));
        schedule.Add(std::make_unique<ShutdownEvent>(At(2027, 6, 2, 22), Hm(8)));
        // Written from the event's own time, a skipped 02:30 would come out as 03:30 in New York.
        // The server's spelling has to be used for as long as the event is untouched.
        EXPECT_EQ(SaveScheduleList(schedule, kShutdownType),
                  std::string(c.shutdowns) + "Specific,06/02/27,22:00,06/03/27,06:00#");
        EXPECT_EQ(SaveScheduleList(schedule, kSelfTestType),
                  std::string(c.selfTests) + "Specific,06/01/27,10:00#");

        // Set anew, the time is the event's own.
        for (ScheduledEvent* event : Events(schedule.OneTimeEvents())) {
            // Picks the self test that came from the server by leaving out the one added above.
            if (event->Type() == kSelfTestType && !(event->Start() == At(2027, 6, 1, 10))) {
                event->SetTimeOfDay(Hm(4));
            }
        }
        // Once changed, the record gets the standard spelling, even where the server's was loose,
        // and the new time replaces the skipped one.
        EXPECT_EQ(SaveScheduleList(schedule, kSelfTestType),
                  std::string(c.setAnew) + "Specific,06/01/27,10:00#");
    }
}

TEST(ScheduleTextGatewayTest, NoGatewayIsReported) {
    RecordingLogger logger;
    EventSchedule schedule;
    schedule.Add(std::make_unique<SelfTestEvent>(kTue, Hm(5)));
    ScheduleTexts texts(nullptr);
    EXPECT_EQ(texts.ReadScheduleAttributes(schedule), 0);
    EXPECT_EQ(texts.WriteScheduleAttributes(schedule), 0);
    // The read and the write each report the missing gateway, hence the same text twice.
    EXPECT_EQ(logger.reports,
              (std::vector<std::string>{
                  "Planwise Scheduling dialog cannot locate Planwise Scheduling data...",
                  "Planwise Scheduling dialog cannot locate Planwise Scheduling data..."}));
    // The failed read leaves the events already in the schedule alone.
    EXPECT_EQ(schedule.RecurringEvents().Count(), 1u);
}

TEST(ScheduleTextFieldTest, FieldReaders) {
    int32_t y = 0, m = 0, d = 0;
    EXPECT_EQ(ParseScheduleDate(" 12 / 31 / 99", y, m, d), 1);
    // Packs the three parts into one number, so a single comparison checks them all: 1999 * 10000
    // + 12 * 100 + 31.
    EXPECT_EQ(y * 10000 + m * 100 + d, 19991231);
    EXPECT_EQ(ParseScheduleDate("2/29/00", y, m, d), 1);
    EXPECT_EQ(y, 2000);
    // 2001 is no leap year, whereas the 2000 read from "00" above is one.
    EXPECT_EQ(ParseScheduleDate("2/29/01", y, m, d), 0);
    // Still inside a signed 32-bit count of seconds, which runs out on 19 January 2038.
    EXPECT_EQ(ParseScheduleDate("1/1/2038", y, m, d), 1);
    EXPECT_EQ(ParseScheduleDate("13/1/99", y, m, d), 0);
    // The year does not fit in 32 bits; it must be refused, not wrapped round to some other year.
    EXPECT_EQ(ParseScheduleDate("1/1/9999999999", y, m, d), 0);

    TimeSpan t;
    EXPECT_EQ(ParseScheduleTime(" 7 : 05 ", false, t), 1);
    EXPECT_EQ(t, Hm(7, 5));
    // The flag decides whether 24:00 is taken, and it then means a full day, not 00:00. Minutes
    // past 59 and negative hours are refused even with the flag set.
    EXPECT_EQ(ParseScheduleTime("24:00", false, t), 0);
    EXPECT_EQ(ParseScheduleTime("24:00", true, t), 1);
    EXPECT_EQ(t, TimeSpan::Day);
    EXPECT_EQ(ParseScheduleTime("10:60", true, t), 0);
    EXPECT_EQ(ParseScheduleTime("-1:00", true, t), 0);

    int32_t day = 0;
    EXPECT_EQ(ParseScheduleWeekday("SUNDAY", day), 1);
    EXPECT_EQ(day, kSun);
    EXPECT_EQ(ParseScheduleWeekday("sat", day), 1);
    EXPECT_EQ(day, kSat);
    EXPECT_EQ(ParseScheduleWeekday("Thu ", day), 1);
    EXPECT_EQ(day, kThu);
    // Three letters are the least that is accepted, and they must match a day's name.
    EXPECT_EQ(ParseScheduleWeekday("Tu", day), 0);
    EXPECT_EQ(ParseScheduleWeekday("Tux", day), 0);
    EXPECT_EQ(ParseScheduleWeekday("", day), 0);
}

}  // namespace
}  // namespace kestrel
