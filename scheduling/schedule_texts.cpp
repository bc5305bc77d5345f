/*
 * Turns the server's three schedule texts into events and back again. On loading, each text is
 * split into records, the records are parsed into the schedule, and a record that cannot be parsed
 * is kept in its raw form. On saving, the sorted events are formatted, joined and followed by
 * those raw records. ScheduleTexts keeps, for each list, the server's text, the text composed
 * after loading, the raw records and whether the read failed; Plan decides from these what to
 * write. Plan therefore needs a Load first, and Saved has to follow a save, or the next comparison
 * uses stale texts.
 */
#include "scheduling/schedule_texts.h"

#include <cctype>
#include <cstdio>
#include <ctime>
#include <memory>

#include "foundation/calendar.h"
#include "foundation/error_logger.h"
#include "foundation/status.h"
#include "foundation/status_text.h"
#include "foundation/text.h"

namespace kestrel {

namespace {

// Sunday comes first because an event's weekday runs from 1 to 7: index 0 is weekday 1. Reading
// compares the first three letters only, while writing uses the whole name.
constexpr const char* kWeekdayNames[7] = {"Sunday",   "Monday", "Tuesday", "Wednesday",
                                          "Thursday", "Friday", "Saturday"};
// Indexed by recurrence. Reading goes by the first letter alone, so the words have to begin with
// s, d and m; d is read as kWeekly, whatever the word says.
constexpr const char* kKindWords[3] = {"Specific", "Daily", "Monthly"};
// Nine digits give at most 999999999, which fits an int32_t; a tenth could overflow it.
constexpr int32_t kMaxDigits = 9;

bool IsSpace(char c) {
    return std::isspace(static_cast<unsigned char>(c)) != 0;
}

void SkipBlanks(const char*& p) {
    while (IsSpace(*p)) {
        ++p;
    }
}

// A run of decimal digits, blanks allowed before and after it.
bool ReadNumber(const char*& p, int32_t& value) {
    // On failure value is untouched but p may have moved, so a caller has to give up instead of
    // trying another reading from there.
    SkipBlanks(p);
    int32_t digits = 0;
    int32_t result = 0;
    while (std::isdigit(static_cast<unsigned char>(*p))) {
        if (++digits > kMaxDigits) {
            return false;
        }
        result = result * 10 + (*p++ - '0');
    }
    if (digits == 0) {
        return false;
    }
    SkipBlanks(p);
    value = result;
    return true;
}

// The fields of a record value as " %[^,\n] , %[^,\n] , %[^,\n] , %[^,\n]" reads them: at most
// four, each ending at a comma or a line end. False when a field is too long to be read.
bool SplitFields(const char* value, std::vector<std::string>& fields) {
    // An empty field ends the reading without an error: "a,,b" yields just "a". Anything after the
    // fourth field is ignored, and blanks before a comma stay in the field. Callers judge the
    // record by how many fields came out.
    const char* p = value;
    for (int32_t i = 0; i < 4; ++i) {
        if (i > 0) {
            SkipBlanks(p);
            if (*p != ',') {
                break;
            }
            ++p;
        }
        SkipBlanks(p);
        const char* start = p;
        while (*p != '\0' && *p != ',' && *p != '\n') {
            ++p;
        }
        if (p == start) {
            break;
        }
        if (static_cast<std::size_t>(p - start) > kMaxScheduleField) {
            return false;
        }
        fields.emplace_back(start, p);
    }
    return true;
}

// `shown` is cleared when the clocks here skip that wall-clock time (the hour they go
// forward): the moment read is then not the time the record gives.
bool ReadDateTime(const std::string& date, const std::string& time, Time& out, bool& shown) {
    int32_t year = 0, month = 0, day = 0;
    TimeSpan timeOfDay;
    if (!ParseScheduleDate(date.c_str(), year, month, day) ||
        !ParseScheduleTime(time.c_str(), false, timeOfDay)) {
        return false;
    }
    Time value(year, month, day, timeOfDay.TotalHours(), timeOfDay.Minutes(), 0);
    if (value == Time(-1)) {
        return false;
    }
    // The flag is only ever cleared here, so one flag can gather the answer for both the start and
    // the end of a shutdown.
    if (!LocalTimeExists(year, month, day, timeOfDay.TotalHours(), timeOfDay.Minutes(), 0)) {
        shown = false;
    }
    out = value;
    return true;
}

std::string TimeOfDayField(const TimeSpan& timeOfDay) {
    char text[32];
    // Total hours are used so that a span of a whole day is written as 24:00 and not as 00:00.
    std::snprintf(text, sizeof text, "%02d:%02d", timeOfDay.TotalHours(), timeOfDay.Minutes());
    return text;
}

std::string WeekdayField(int32_t weekDay) {
    return weekDay >= 1 && weekDay <= 7 ? kWeekdayNames[weekDay - 1] : "";
}

}  // namespace

// ---- splitting

void SplitScheduleAttribute(std::string_view text, std::vector<ScheduleRecord>& out,
                            std::string* tail) {
    // The text ends at its first zero, as a server text always does.
    text = text.substr(0, text.find('\0'));
    // For "Daily,Mon,10:00#" the comma at index 5 ends the kind, the # ends the fields
    // "Mon,10:00", and raw keeps the whole piece with its #. The next round starts just after it.
    std::size_t pos = 0;
    const std::size_t n = text.size();
    for (;;) {
        // Set at the start of each round, so on return it holds what follows the last complete
        // record, such as one cut off before its #.
        if (tail != nullptr) {
            *tail = std::string(text.substr(pos));
        }
        while (pos < n && text[pos] == ',') {
            ++pos;
        }
        std::size_t comma = text.find(',', pos);
        if (pos >= n || comma == std::string_view::npos) {
            return;
        }
        std::size_t kindStart = pos;
        pos = comma + 1;
        // Any # directly after the kind's comma is skipped, so empty fields never make a record;
        // the raw text still contains those signs.
        while (pos < n && text[pos] == '#') {
            ++pos;
        }
        std::size_t hash = text.find('#', pos);
        if (pos >= n || hash == std::string_view::npos) {
            return;
        }
        std::string kind(text.substr(kindStart, comma - kindStart));
        std::string fields(text.substr(pos, hash - pos));
        out.push_back(ScheduleRecord{NamePair(kind.c_str(), fields.c_str()),
                                     std::string(text.substr(kindStart, hash + 1 - kindStart))});
        pos = hash + 1;
    }
}

// ---- field readers

int32_t ParseScheduleDate(const char* text, int32_t& year, int32_t& month, int32_t& day) {
    const char* p = text != nullptr ? text : "";
    int32_t m = 0, d = 0, y = 0;
    // The tests run left to right and the first failure returns, so p is not read again after it
    // may have stepped past the terminating zero. Text after the year is ignored.
    if (!ReadNumber(p, m) || *p++ != '/' || !ReadNumber(p, d) || *p++ != '/' || !ReadNumber(p, y)) {
        return 0;
    }
    // Two-digit years land in 1970 to 2069: 24 becomes 1924 and then 2024, 95 becomes 1995, 69
    // becomes 1969 and then 2069.
    if (y < 1900) {
        y += 1900;
    }
    if (y < 1970) {
        y += 100;
    }
    // A date that does not exist is refused rather than rolled into the next month.
    if (m < 1 || m > 12 || d < 1 || d > DaysInMonth(y, m)) {
        return 0;
    }
    year = y;
    month = m;
    day = d;
    return 1;
}

int32_t ParseScheduleTime(const char* text, bool upTo24, TimeSpan& time) {
    const char* p = text != nullptr ? text : "";
    int32_t hours = 0, minutes = 0;
    if (!ReadNumber(p, hours) || *p++ != ':' || !ReadNumber(p, minutes)) {
        return 0;
    }
    // 24:00 passes only with upTo24, and 24:01 does not pass at all. No lower bound is needed,
    // because ReadNumber takes no minus sign.
    bool valid = minutes <= 59 && (hours <= 23 || (upTo24 && hours == 24 && minutes == 0));
    if (!valid) {
        return 0;
    }
    time = TimeSpan(0, hours, minutes, 0);
    return 1;
}

int32_t ParseScheduleWeekday(const char* text, int32_t& weekDay) {
    if (text == nullptr) {
        return 0;
    }
    // Stops at the first character that is no letter, the terminating zero included, so a shorter
    // text is not read past its end by the three-letter comparison.
    for (int32_t i = 0; i < 3; ++i) {
        if (!std::isalpha(static_cast<unsigned char>(text[i]))) {
            return 0;
        }
    }
    for (int32_t day = 0; day < 7; ++day) {
        if (EqualsNoCase(std::string_view(text, 3), std::string_view(kWeekdayNames[day], 3))) {
            weekDay = day + 1;
            return 1;
        }
    }
    return 0;
}

// ---- entries

int32_t ParseSpecificEntry(EventSchedule& schedule, const std::vector<std::string>& fields,
                           int32_t list, const NamePair* asSent) {
    Time start;
    bool shown = true;
    std::unique_ptr<ScheduledEvent> event;
    if (list == kShutdownType) {
        Time end;
        if (fields.size() != 4 || !ReadDateTime(fields[2], fields[3], end, shown) ||
            !ReadDateTime(fields[0], fields[1], start, shown) || !(start < end)) {
            return 0;
        }
        event = std::make_unique<ShutdownEvent>(start, end - start);
    } else {
        if (fields.size() < 2 || !ReadDateTime(fields[0], fields[1], start, shown)) {
            return 0;
        }
        if (list == kCalibrationType) {
            event = std::make_unique<CalibrationEvent>(start);
        } else {
            event = std::make_unique<SelfTestEvent>(start);
        }
    }
    if (!shown && asSent != nullptr) {
        // Written from the moment read, the record would name another time of that day.
        event->KeepRecordAsRead(asSent->Name() != nullptr ? asSent->Name() : "",
                                asSent->Value() != nullptr ? asSent->Value() : "");
    }
    schedule.Add(std::move(event));
    return 1;
}

int32_t ParseRecurringEntry(EventSchedule& schedule, const std::vector<std::string>& fields,
                            int32_t list, int32_t recurrence) {
    int32_t weekDay = 0;
    TimeSpan time;
    std::unique_ptr<ScheduledEvent> event;
    bool monthly = recurrence == kMonthly;
    // Times are read with upTo24, so both 00:00 and 24:00 are valid here, and they differ: Monday
    // 24:00 is kept as Monday with a span of 24 hours.
    if (list == kShutdownType) {
        int32_t restartDay = 0;
        TimeSpan restartTime;
        if (fields.size() != 4 || !ParseScheduleWeekday(fields[2].c_str(), restartDay) ||
            !ParseScheduleTime(fields[3].c_str(), true, restartTime) ||
            !ParseScheduleWeekday(fields[0].c_str(), weekDay) ||
            !ParseScheduleTime(fields[1].c_str(), true, time)) {
            return 0;
        }
        event = monthly ? std::make_unique<ShutdownEvent>(1, weekDay, time, restartDay, restartTime)
                        : std::make_unique<ShutdownEvent>(weekDay, time, restartDay, restartTime);
    } else {
        if (fields.size() < 2 || !ParseScheduleWeekday(fields[0].c_str(), weekDay) ||
            !ParseScheduleTime(fields[1].c_str(), true, time)) {
            return 0;
        }
        if (list == kCalibrationType) {
            event = monthly ? std::make_unique<CalibrationEvent>(1, weekDay, time)
                            : std::make_unique<CalibrationEvent>(weekDay, time);
        } else {
            event = monthly ? std::make_unique<SelfTestEvent>(1, weekDay, time)
                            : std::make_unique<SelfTestEvent>(weekDay, time);
        }
    }
    // A restart on the start itself (Sunday 00:00 to Saturday 24:00 included) is no shutdown.
    if (event->Duration() <= TimeSpan() || event->Duration() >= TimeSpan::Week) {
        return 0;
    }
    schedule.Add(std::move(event));
    return 1;
}

// Returns 1 when an event was added, else 0 after reporting the entry. A missing kind, a list
// number outside 0 to 2, an overlong field and an unknown first letter all end in that report.
int32_t ParseScheduleEntry(EventSchedule& schedule, const NamePair& pair, int32_t list) {
    const char* kind = pair.Name() != nullptr ? pair.Name() : "";
    std::vector<std::string> fields;
    int32_t result = 0;
    if (*kind != '\0' && list >= 0 && list <= 2 &&
        SplitFields(pair.Value() != nullptr ? pair.Value() : "", fields)) {
        switch (std::tolower(static_cast<unsigned char>(*kind))) {
            case 's':
                result = ParseSpecificEntry(schedule, fields, list, &pair);
                break;
            case 'd':
                result = ParseRecurringEntry(schedule, fields, list, kWeekly);
                break;
            case 'm':
                result = ParseRecurringEntry(schedule, fields, list, kMonthly);
                break;
            default:
                break;
        }
    }
    if (result == 0) {
        ReportInvalidIniEntry(ScheduleSectionName(list), pair);
    }
    return result;
}

void ParseScheduleList(EventSchedule& schedule, const std::vector<ScheduleRecord>& records,
                       int32_t list, std::vector<std::string>& kept) {
    // ComposeTexts appends what is put in kept to the next text it builds, so an entry this code
    // cannot read survives a save.
    for (const ScheduleRecord& record : records) {
        if (!ParseScheduleEntry(schedule, record.pair, list)) {
            kept.push_back(record.raw);
        }
    }
}

void LoadSchedules(EventSchedule& schedule, const std::vector<ScheduleRecord>& list0,
                   const std::vector<ScheduleRecord>& list1,
                   const std::vector<ScheduleRecord>& list2, std::vector<std::string> kept[3]) {
    ParseScheduleList(schedule, list0, 0, kept[0]);
    ParseScheduleList(schedule, list1, 1, kept[1]);
    ParseScheduleList(schedule, list2, 2, kept[2]);
}

const char* ScheduleSectionName(int32_t list) {
    switch (list) {
        case 0:
            return "PlanwiseShutdownSchedule";
        case 1:
            return "PlanwiseBatteryCalibrationSchedule";
        case 2:
            return "PlanwiseSelfTestSchedule";
        default:
            return "";
    }
}

// Two digits of the year are written, which ParseScheduleDate turns back into the same year for
// 1970 to 2069.
const char* ScheduleDateFormat() {
    return "%m/%d/%y";
}

void ReportInvalidIniEntry(const char* section, const NamePair& pair) {
    // The logger blanks control characters, so a server text cannot forge log lines. The
    // entry is the server's, read from its schedule attribute, not from a file here.
    // The window does not show such a record, and a save writes it back as it stood.
    std::string text = "Entry not understood in the server's [";
    text += section != nullptr ? section : "";
    text += "] schedule";
    for (int32_t list = 0; list < 3; ++list) {
        if (section != nullptr && std::string_view(section) == ScheduleSectionName(list)) {
            text += " (attribute " + std::to_string(kScheduleAttributes[list]) + ")";
        }
    }
    text += "; it is not shown and is kept on the server as it stands: \"";
    text += pair.Name() != nullptr ? pair.Name() : "";
    text += " = ";
    text += pair.Value() != nullptr ? pair.Value() : "";
    text += "\"";
    ReportError(text);
}

// ---- writing

std::string FormatScheduleFields(const ScheduledEvent& event) {
    // Fields kept from reading win over the event's own moments; FormatScheduleEntry takes the
    // kind from the same record, so that the two match.
    if (!event.FieldsAsRead().empty()) {
        return event.FieldsAsRead();
    }
    std::string fields;
    if (event.Recurrence() == kSpecificDate) {
        fields = std::string(event.Start().Format(ScheduleDateFormat()).Text()) + "," +
                 event.Start().Format("%H:%M").Text();
        if (event.Type() == kShutdownType) {
            fields += std::string(",") + event.End().Format(ScheduleDateFormat()).Text() + "," +
                      event.End().Format("%H:%M").Text();
        }
        return fields;
    }
    // The stored weekday and time of day, so that a monthly event at 24:00 stays "the day
    // after the first such weekday" instead of becoming the first of the next weekday.
    fields = WeekdayField(event.WeekDay()) + "," + TimeOfDayField(event.TimeOfDay());
    if (event.Type() == kShutdownType) {
        // The end is written from a moment, so a restart at 24:00 appears as 00:00 of the
        // following day, the same instant. %A follows the locale, which is one reason ComposeTexts
        // sets the C locale.
        fields += std::string(",") + event.End().Format("%A").Text() + "," +
                  event.End().Format("%H:%M").Text();
    }
    return fields;
}

NamePair FormatScheduleEntry(const ScheduledEvent& event) {
    int32_t recurrence = event.Recurrence();
    const char* kind = recurrence >= 0 && recurrence <= 2 ? kKindWords[recurrence] : "";
    if (!event.FieldsAsRead().empty()) {
        kind = event.KindAsRead().c_str();
    }
    return NamePair(kind, FormatScheduleFields(event).c_str());
}

void SaveSchedules(const EventSchedule& schedule, EventType type, std::vector<NamePair>& out) {
    for (const PointerList* list : {&schedule.OneTimeEvents(), &schedule.RecurringEvents()}) {
        for (const ScheduledEvent* event : Events(*list)) {
            if (event->Type() == type) {
                out.push_back(FormatScheduleEntry(*event));
            }
        }
    }
}

std::string JoinScheduleEntries(const std::vector<NamePair>& records) {
    std::string text;
    for (const NamePair& record : records) {
        text += record.Name() != nullptr ? record.Name() : "";
        text += ",";
        text += record.Value() != nullptr ? record.Value() : "";
        // The closing # follows the last record too, which lets raw records be appended without a
        // separator.
        text += "#";
    }
    return text;
}

std::string SaveScheduleList(const EventSchedule& schedule, EventType type) {
    std::vector<NamePair> records;
    SaveSchedules(schedule, type, records);
    return JoinScheduleEntries(records);
}

// ---- ScheduleTexts

bool ScheduleTexts::Accept(int32_t list, Status status, const std::string& text) {
    // The state of an earlier read is cleared first, since ReloadList calls this for a list that
    // may have been loaded before. A false result means the text must not be parsed.
    readFailed_[list] = false;
    kept_[list].clear();
    read_[list] = text;
    const int32_t code = kScheduleAttributes[list];
    if (status != Status::kOk) {
        readFailed_[list] = true;
        ReportError("Planwise Scheduling could not read attribute " + std::to_string(code) + " (" +
                    StatusText(status) + "); it will not be written back.");
        return false;
    }
    if (text.size() > kMaxScheduleText) {
        // Cutting it and writing it back would lose the rest.
        readFailed_[list] = true;
        ReportError("Planwise Scheduling data of attribute " + std::to_string(code) +
                    " is longer than " + std::to_string(kMaxScheduleText) +
                    " characters; it will not be written back.");
        return false;
    }
    return true;
}

void ScheduleTexts::Hold(EventSchedule& schedule, int32_t list) {
    // Composes all three texts but stores one, so unsaved edits in the other lists still count as
    // changes in Plan.
    std::string texts[3];
    ComposeTexts(schedule, texts);
    held_[list] = readFailed_[list] ? std::string() : texts[list];
}

int32_t ScheduleTexts::ReadScheduleAttributes(EventSchedule& schedule) {
    if (gateway_ == nullptr) {
        ReportError(kNoDataReport);
        return 0;
    }
    Load(schedule, ReadScheduleTexts(*gateway_));
    return 1;
}

void ScheduleTexts::Load(EventSchedule& schedule, const ScheduleReads& reads) {
    std::vector<ScheduleRecord> records[3];
    for (int32_t list = 0; list < 3; ++list) {
        if (Accept(list, reads.status[list], reads.text[list])) {
            SplitScheduleAttribute(reads.text[list], records[list]);
        }
    }
    {
        ScopedLocale locale("C");
        LoadSchedules(schedule, records[0], records[1], records[2], kept_);
    }
    // held_ is composed from the loaded events and not copied from the server. A record sent with
    // "Mon" is written as "Monday", and sorting may change the order, so against the server's text
    // an untouched list could look changed.
    std::string texts[3];
    ComposeTexts(schedule, texts);
    for (int32_t list = 0; list < 3; ++list) {
        held_[list] = readFailed_[list] ? std::string() : texts[list];
    }
}

void ScheduleTexts::ReloadList(EventSchedule& schedule, int32_t list, const std::string& text) {
    for (PointerList* events : {&schedule.OneTimeEvents(), &schedule.RecurringEvents()}) {
        // Events returns a copy of the pointers, so removing from the list does not disturb this
        // walk.
        for (ScheduledEvent* event : Events(*events)) {
            if (event->Type() == list) {
                (void)schedule.Remove(event, true);  // taken from the schedule's own list
            }
        }
    }
    // An overlong text leaves the list without events and marked as unread, so Plan will not write
    // over it.
    if (Accept(list, Status::kOk, text)) {
        std::vector<ScheduleRecord> records;
        SplitScheduleAttribute(text, records);
        ScopedLocale locale("C");
        ParseScheduleList(schedule, records, list, kept_[list]);
    }
    Hold(schedule, list);
}

void ScheduleTexts::ComposeTexts(EventSchedule& schedule, std::string texts[3]) const {
    // Sorting makes the text follow the events' times and not the order of editing, so an edit
    // that is taken back normally composes the held text again. It reorders the caller's lists,
    // which is why the schedule is not const.
    schedule.Sort();
    ScopedLocale locale("C");
    for (int32_t list = 0; list < 3; ++list) {
        texts[list] = SaveScheduleList(schedule, static_cast<EventType>(list));
        for (const std::string& raw : kept_[list]) {
            texts[list] += raw;
        }
    }
}

// The order of the tests matters: an unread list is never written, and with onlyChanged an
// unchanged one is left even when its composed text is over the limit. With onlyChanged false, a
// list equal to held_ is written as well.
ScheduleWritePlan ScheduleTexts::Plan(EventSchedule& schedule, bool onlyChanged) const {
    ScheduleWritePlan plan;
    ComposeTexts(schedule, plan.text);
    for (int32_t list = 0; list < 3; ++list) {
        plan.read[list] = read_[list];
        if (readFailed_[list]) {
            // Writing would overwrite what could not be read; nothing else is in its text.
            plan.list[list] = plan.text[list].empty() ? ListPlan::kLeave : ListPlan::kUnread;
        } else if (onlyChanged && plan.text[list] == held_[list]) {
            plan.list[list] = ListPlan::kLeave;
        } else if (plan.text[list].size() > kMaxScheduleText) {
            // The next read would refuse it, and the list could not be edited any more.
            plan.list[list] = ListPlan::kTooLong;
        } else {
            plan.list[list] = ListPlan::kWrite;
        }
    }
    return plan;
}

void ScheduleTexts::Saved(const ScheduleWritePlan& plan, const ScheduleSaveOutcome& outcome) {
    for (int32_t list = 0; list < 3; ++list) {
        if (plan.list[list] == ListPlan::kWrite && outcome.list[list] == ListSaved::kSaved) {
            // Both texts move on together: read_ for the next comparison with the server, held_
            // for the next test for changes. A list whose write failed keeps its old ones, so its
            // changes are planned again.
            read_[list] = plan.text[list];
            held_[list] = plan.text[list];
        }
    }
}

void ScheduleTexts::TakeServerText(int32_t list, const std::string& text) {
    // held_ is left alone, so the user's edits still count as changes, while the next save no
    // longer stops because the server holds this text.
    read_[list] = text;
}

int32_t ScheduleTexts::WriteScheduleAttributes(EventSchedule& schedule,
                                               ScheduleSaveOutcome* outcome) {
    ScheduleSaveOutcome result;
    if (gateway_ == nullptr) {
        ReportError(kNoDataReport);
        if (outcome != nullptr) {
            *outcome = result;
        }
        return 0;
    }
    const ScheduleWritePlan plan = Plan(schedule, false);
    if (!plan.Refused()) {
        result = SaveScheduleTexts(*gateway_, plan);
        Saved(plan, result);
    }
    if (outcome != nullptr) {
        *outcome = result;
    }
    // Refused is asked as well because Complete looks only at lists planned for writing, and would
    // accept a refused plan that has none.
    return !plan.Refused() && result.Complete(plan) ? 1 : 0;
}

}  // namespace kestrel
