#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/status.h"
#include "foundation/string.h"
#include "foundation/time.h"
#include "scheduling/attribute_gateway.h"
#include "scheduling/event_schedule.h"
#include "scheduling/schedule_save.h"

namespace kestrel {

// The server attributes that hold the schedules, by list number (0 shutdowns, 1 battery
// calibrations, 2 self tests).
inline constexpr int32_t kScheduleAttributes[3] = {8022, 150, 149};
inline constexpr std::size_t kMaxScheduleText = 20479;
inline constexpr std::size_t kMaxScheduleField = 255;

// One record of an attribute text: the kind word and the fields as a NamePair, and the record
// exactly as it stood (kind through the closing "#"), so that a record that cannot be read can
// be written back unchanged.
struct ScheduleRecord {
    NamePair pair;
    std::string raw;
};

// Cuts a text into its "kind,fields#" records; a trailing part without "#" is no record, and
// goes to `tail` as it stood when one is given.
void SplitScheduleAttribute(std::string_view text, std::vector<ScheduleRecord>& out,
                            std::string* tail = nullptr);

// Field readers (under the "C" locale). 1 on success, else 0 and the outputs unchanged.
// "%m/%d/%y" with blanks allowed; two-digit years are 1970-2069. The date must exist.
[[nodiscard]] int32_t ParseScheduleDate(const char* text, int32_t& year, int32_t& month,
                                        int32_t& day);
// "%H:%M" with blanks allowed, at most 24:00 when `upTo24` is set, else at most 23:59.
[[nodiscard]] int32_t ParseScheduleTime(const char* text, bool upTo24, TimeSpan& time);
// A word whose first three letters name a day: 1 Sunday ... 7 Saturday.
[[nodiscard]] int32_t ParseScheduleWeekday(const char* text, int32_t& weekDay);

// The record as an event of list `list` added to the schedule: 1, else 0.
// With `asSent`, an event whose times the clocks here skip keeps that record (KeepRecordAsRead).
[[nodiscard]] int32_t ParseSpecificEntry(EventSchedule& schedule,
                                         const std::vector<std::string>& fields, int32_t list,
                                         const NamePair* asSent = nullptr);
[[nodiscard]] int32_t ParseRecurringEntry(EventSchedule& schedule,
                                          const std::vector<std::string>& fields, int32_t list,
                                          int32_t recurrence);
[[nodiscard]] int32_t ParseScheduleEntry(EventSchedule& schedule, const NamePair& pair,
                                         int32_t list);
// Every record of one list (under the "C" locale); the records that could not be read are
// appended to `kept` as they stood (the report of each says they are kept).
void ParseScheduleList(EventSchedule& schedule, const std::vector<ScheduleRecord>& records,
                       int32_t list, std::vector<std::string>& kept);
void LoadSchedules(EventSchedule& schedule, const std::vector<ScheduleRecord>& list0,
                   const std::vector<ScheduleRecord>& list1,
                   const std::vector<ScheduleRecord>& list2, std::vector<std::string> kept[3]);

const char* ScheduleSectionName(int32_t list);
const char* ScheduleDateFormat();
void ReportInvalidIniEntry(const char* section, const NamePair& pair);

// The fields of an event's record ("Specific" ones with dates, recurring ones with weekday
// names), and the whole "kind,fields" pair.
std::string FormatScheduleFields(const ScheduledEvent& event);
NamePair FormatScheduleEntry(const ScheduledEvent& event);
// The records of every event of `type`: one-time events first, then recurring ones.
void SaveSchedules(const EventSchedule& schedule, EventType type, std::vector<NamePair>& out);
std::string JoinScheduleEntries(const std::vector<NamePair>& records);
// The attribute text of one type (under the "C" locale).
std::string SaveScheduleList(const EventSchedule& schedule, EventType type);

// Reads the three schedule attributes into a schedule and writes them back. It remembers
// what it could not use, so that a write never destroys what the server holds: an attribute
// that could not be read is not written, and records that could not be read are written back
// as they stood. A text holds records only: a trailing part that is no record is not. It also
// remembers what each list held when it was read, so that a save can tell whether the server's
// list changed meanwhile, and what the list as read writes, so that a save can leave alone
// what the user did not change.
class ScheduleTexts {
  public:
    explicit ScheduleTexts(AttributeGateway* gateway) : gateway_(gateway) {}

    // 1, or 0 without a gateway.
    [[nodiscard]] int32_t ReadScheduleAttributes(EventSchedule& schedule);
    // Sorts the schedule and writes every attribute that was read, once the plan allows it
    // and each is still what was read. 1 when the server got the whole schedule; 0 without a
    // gateway, when the plan refused (nothing is written then), or when a list was not saved.
    [[nodiscard]] int32_t WriteScheduleAttributes(EventSchedule& schedule,
                                                  ScheduleSaveOutcome* outcome = nullptr);

    // The reads taken into the schedule (its events added), failures reported.
    void Load(EventSchedule& schedule, const ScheduleReads& reads);
    // What a save of the schedule would do with each list; `onlyChanged` leaves the lists
    // whose text is what they wrote as read.
    ScheduleWritePlan Plan(EventSchedule& schedule, bool onlyChanged) const;
    // The lists the server now holds as planned become what was read.
    void Saved(const ScheduleWritePlan& plan, const ScheduleSaveOutcome& outcome);
    // The user keeps their list over the server's `text`: a save compares with that now.
    void TakeServerText(int32_t list, const std::string& text);
    // The list's events replaced by those of the server's `text`, read anew.
    void ReloadList(EventSchedule& schedule, int32_t list, const std::string& text);

    // Sorts the schedule and gives the three texts a write would send (an attribute that
    // could not be read: its events' records, which are not sent).
    void ComposeTexts(EventSchedule& schedule, std::string texts[3]) const;

    bool ReadFailed(int32_t list) const { return readFailed_[list]; }
    const std::vector<std::string>& KeptRecords(int32_t list) const { return kept_[list]; }

    static constexpr const char* kNoDataReport =
        "Planwise Scheduling dialog cannot locate Planwise Scheduling data...";

  private:
    // Whether the list's text can be read; reports what cannot.
    bool Accept(int32_t list, Status status, const std::string& text);
    void Hold(EventSchedule& schedule, int32_t list);

    AttributeGateway* gateway_;
    bool readFailed_[3] = {false, false, false};
    std::vector<std::string> kept_[3];
    std::string read_[3];  // the server's texts as last read or saved
    std::string held_[3];  // what the lists as read write
};

}  // namespace kestrel
