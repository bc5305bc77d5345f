#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "foundation/base_object.h"
#include "foundation/string.h"
#include "foundation/time.h"

namespace kestrel {

enum EventType : int32_t { kShutdownType = 0, kCalibrationType = 1, kSelfTestType = 2 };

enum Recurrence : int32_t { kSpecificDate = 0, kWeekly = 1, kMonthly = 2 };

// Week ordinal 5 stands for the last such weekday of the month.
inline constexpr int32_t kLastWeek = 5;

// Type and recurrence folded into one rank: lower numbers rank higher.
enum EventKind : int32_t {
    kShutdownOnce = 0,
    kShutdownWeekly = 1,
    kShutdownMonthly = 2,
    kCalibrationOnce = 3,
    kSelfTestOnce = 4,
    kCalibrationWeekly = 5,
    kSelfTestWeekly = 6,
    kCalibrationMonthly = 7,
    kSelfTestMonthly = 8,
};

// One planned UPS event: once at a date and time, weekly on a weekday, or monthly on the
// first ... fourth or last such weekday. Recurring events live in a reference week (see
// WeekPosition) so that they compare and overlap by weekday and time.
class ScheduledEvent : public BaseObject {
  public:
    ~ScheduledEvent() override = default;

    virtual const char* Preposition() const = 0;
    virtual String TimeText() const = 0;
    virtual EventType Type() const = 0;
    virtual const char* Name() const = 0;
    virtual TimeSpan Duration() const = 0;

    int32_t Recurrence() const { return recurrence_; }
    int32_t WeekOrdinal() const { return weekOrdinal_; }
    Time Start() const;
    Time End() const;
    // 1 = Sunday ... 7 = Saturday.
    int32_t WeekDay() const;
    int32_t EndWeekDay() const;
    TimeSpan TimeOfDay() const;
    TimeSpan EndTimeOfDay() const;
    void SetTimeOfDay(const TimeSpan& timeOfDay);

    String TimeOfDayText() const;
    String EndTimeText() const;
    String WeekdayName() const;
    String EndWeekdayName() const;
    String DayText() const;
    const char* RecurrencePrefix() const;
    String Describe() const;

    EventKind Priority() const;
    // 1 when this event ranks first, -1 when the other one does, 0 when they rank equal.
    int32_t CompareEvents(const ScheduledEvent& other) const;
    bool RanksEqual(const ScheduledEvent& other) const { return CompareEvents(other) == 0; }
    bool RanksBelow(const ScheduledEvent& other) const { return CompareEvents(other) == -1; }

    // 1 when an occurrence [start, end) overlaps the window [windowStart, windowEnd); `from`
    // and `to` are the times of day that delimit the part of it shown in a one-day window.
    // Without an occurrence the outputs hold the window and 0 (a one-time event still gives
    // its own start and end).
    [[nodiscard]] int32_t Occurrence(Time windowStart, Time windowEnd, Time& start, Time& end,
                                     TimeSpan& from, TimeSpan& to) const;
    // 1 when the two events can happen at the same time.
    int32_t Overlaps(const ScheduledEvent& other) const;

    // The server's record of an event whose times the clocks here cannot show as it gives them
    // (in the hour skipped when they go forward), kind word and fields as they came: written
    // back so while the event's times are not set anew. Empty for every other event.
    const std::string& KindAsRead() const { return kindAsRead_; }
    const std::string& FieldsAsRead() const { return fieldsAsRead_; }
    void KeepRecordAsRead(std::string kind, std::string fields) {
        kindAsRead_ = std::move(kind);
        fieldsAsRead_ = std::move(fields);
    }

  protected:
    // One-time.
    explicit ScheduledEvent(Time start);
    // Weekly: 24:00 becomes 00:00 of the next weekday.
    ScheduledEvent(int32_t weekDay, const TimeSpan& timeOfDay);
    // Monthly: kept as given, 24:00 included.
    ScheduledEvent(int32_t ordinal, int32_t weekDay, const TimeSpan& timeOfDay);
    ScheduledEvent(const ScheduledEvent&) = default;
    ScheduledEvent& operator=(const ScheduledEvent&) = default;
    void ForgetRecordAsRead() {
        kindAsRead_.clear();
        fieldsAsRead_.clear();
    }

  private:
    [[nodiscard]] bool OccursInMonth(int32_t year, int32_t month, Time windowStart, Time windowEnd,
                                     Time& start, Time& end) const;
    [[nodiscard]] bool OccursInWeekOf(Time reference, Time windowStart, Time windowEnd, Time& start,
                                      Time& end) const;
    bool WeeklyOverlap(const ScheduledEvent& other) const;
    bool MonthlyOverlap(const ScheduledEvent& other) const;

    int32_t recurrence_ = kSpecificDate;
    Time start_;
    int32_t weekOrdinal_ = 0;
    int32_t weekDay_ = 0;
    TimeSpan timeOfDay_;
    std::string kindAsRead_;
    std::string fieldsAsRead_;
};

class ShutdownEvent : public ScheduledEvent {
  public:
    ShutdownEvent(Time start, const TimeSpan& duration);
    ShutdownEvent(int32_t weekDay, const TimeSpan& timeOfDay, int32_t restartWeekDay,
                  const TimeSpan& restartTime);
    ShutdownEvent(int32_t ordinal, int32_t weekDay, const TimeSpan& timeOfDay,
                  int32_t restartWeekDay, const TimeSpan& restartTime);
    ShutdownEvent(const ShutdownEvent&) = default;

    const char* Preposition() const override { return "from"; }
    String TimeText() const override;
    EventType Type() const override { return kShutdownType; }
    const char* Name() const override { return "Shutdown"; }
    TimeSpan Duration() const override { return duration_; }
    virtual void SetDuration(const TimeSpan& duration) {
        duration_ = duration;
        ForgetRecordAsRead();
    }

    bool Matches(const ScheduledEvent& other) const;

  private:
    TimeSpan duration_;
};

class CalibrationEvent : public ScheduledEvent {
  public:
    explicit CalibrationEvent(Time start) : ScheduledEvent(start) {}
    CalibrationEvent(int32_t weekDay, const TimeSpan& timeOfDay)
        : ScheduledEvent(weekDay, timeOfDay) {}
    CalibrationEvent(int32_t ordinal, int32_t weekDay, const TimeSpan& timeOfDay)
        : ScheduledEvent(ordinal, weekDay, timeOfDay) {}
    CalibrationEvent(const CalibrationEvent&) = default;

    const char* Preposition() const override { return "on"; }
    String TimeText() const override { return TimeOfDayText(); }
    EventType Type() const override { return kCalibrationType; }
    const char* Name() const override { return "Calibration"; }
    TimeSpan Duration() const override { return TimeSpan(1); }
};

class SelfTestEvent : public ScheduledEvent {
  public:
    explicit SelfTestEvent(Time start) : ScheduledEvent(start) {}
    SelfTestEvent(int32_t weekDay, const TimeSpan& timeOfDay)
        : ScheduledEvent(weekDay, timeOfDay) {}
    SelfTestEvent(int32_t ordinal, int32_t weekDay, const TimeSpan& timeOfDay)
        : ScheduledEvent(ordinal, weekDay, timeOfDay) {}
    SelfTestEvent(const SelfTestEvent&) = default;

    const char* Preposition() const override { return "on"; }
    String TimeText() const override { return TimeOfDayText(); }
    EventType Type() const override { return kSelfTestType; }
    const char* Name() const override { return "Self Test"; }
    TimeSpan Duration() const override { return TimeSpan(1); }
};

// The time of a weekday and time of day in the reference week that begins on Sunday 1 August
// 1993 at 00:00 local time.
Time WeekPosition(int32_t weekDay, const TimeSpan& timeOfDay);
// Half-open ranges: touching ends do not overlap, an empty range overlaps nothing.
int32_t RangesOverlap(Time start1, Time end1, Time start2, Time end2);
// 1 when `a` starts earlier (or at the same time and lasts longer), -1 the other way round, 0
// when both start and last the same.
int32_t CompareByStart(const ScheduledEvent& a, const ScheduledEvent& b);
// The events parted into groups, each in the order given, so that no event overlaps one of
// another group (as Overlaps tells); an overlap found within a group is found among all of
// them. Told from where the events lie in the week: one-time events are widened by more than
// any change of the clocks moves them, so the groups may hold more than they must.
std::vector<std::vector<ScheduledEvent*>> OverlapGroups(const std::vector<ScheduledEvent*>& events);

}  // namespace kestrel
