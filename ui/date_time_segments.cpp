#include "ui/date_time_segments.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <ctime>

#include "foundation/calendar.h"
#include "ui/repeat_press.h"

namespace kestrel {

namespace {

constexpr int32_t kFieldMargin = 4;
constexpr int32_t kSecondsPerDay = 86400;

bool Valid(Time t) {
    return t.Seconds() != -1;
}

int32_t Upper(char c) {
    return std::toupper(static_cast<unsigned char>(c));
}

// The initial of a name the run-time library gives for the calendar record.
int32_t Initial(const char* format, const struct tm& parts) {
    char name[64];
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
    std::size_t length = std::strftime(name, sizeof name, format, &parts);
#pragma GCC diagnostic pop
    return length > 0 ? Upper(name[0]) : -1;
}

int32_t WeekdayInitial(int32_t weekday) {  // 0 = Sunday
    struct tm parts {};
    parts.tm_wday = weekday;
    return Initial("%a", parts);
}

int32_t MonthInitial(int32_t month) {  // 1 to 12
    struct tm parts {};
    parts.tm_mon = month - 1;
    return Initial("%b", parts);
}

// The date with the day held to the month's last day, at 00:00:00.
Time ClampedDate(int32_t year, int32_t month, int32_t day) {
    return Time(year, month, std::min(day, DaysInMonth(year, month)), 0, 0, 0);
}

// Calendar days rather than 86,400-second spans, so that the time of day survives a change
// of the clocks.
Time DaysLater(Time value, int32_t days) {
    struct tm p = value.LocalParts();
    return Time(p.tm_year + 1900, p.tm_mon + 1, p.tm_mday + days, p.tm_hour, p.tm_min, p.tm_sec);
}

Time Or(Time candidate, Time fallback) {
    return Valid(candidate) ? candidate : fallback;
}

}  // namespace

DateOrderRecord DefaultDateOrder() {
    DateOrderRecord order;
    order.dayPosition = 1;
    order.monthPosition = 0;
    order.yearPosition = 2;
    std::strcpy(order.codes[0], "%m");
    std::strcpy(order.codes[1], "%d");
    std::strcpy(order.codes[2], "%y");
    std::strcpy(order.separator, "/");
    return order;
}

DatePart DatePartOf(int32_t segment, const DateOrderRecord& order) {
    int32_t position = segment - 1;
    if (segment < 1 || segment > 3) {
        return DatePart::Weekday;
    }
    if (position == order.dayPosition) {
        return DatePart::Day;
    }
    if (position == order.monthPosition) {
        return DatePart::Month;
    }
    if (position == order.yearPosition) {
        return DatePart::Year;
    }
    return DatePart::Weekday;
}

String DatePartText(Time value, const char* code) {
    String text = value.Format(code);
    if (text.Length() == 1) {
        String padded;
        padded.Format("%2s", text.Text());
        return padded;
    }
    return text;
}

Time StepDateSegment(Time value, DatePart part, bool down) {
    struct tm p = value.LocalParts();
    int32_t year = p.tm_year + 1900;
    int32_t month = p.tm_mon + 1;
    int32_t day = p.tm_mday;
    switch (part) {
        case DatePart::Weekday:
            return Or(DaysLater(value, down ? -1 : 1), value);
        case DatePart::Day: {
            int32_t last = DaysInMonth(year, month);
            int32_t next = down ? (day > 1 ? day - 1 : last) : (day < last ? day + 1 : 1);
            return Or(Time(year, month, next, 0, 0, 0), value);
        }
        case DatePart::Month: {
            int32_t next = down ? (month > 1 ? month - 1 : 12) : (month < 12 ? month + 1 : 1);
            Time result = ClampedDate(year, next, day);
            if (!Valid(result) && next == 12) {
                return Time(Time::kMax);
            }
            return Or(result, value);
        }
        case DatePart::Year:
            return Or(ClampedDate(year + (down ? -1 : 1), month, day), value);
    }
    return value;
}

TimeSpan StepTimeSegment(TimeSpan value, int32_t segment, bool down) {
    int32_t seconds = value.TotalSeconds();
    if (segment == 0) {
        seconds += down ? -3600 : 3600;
        if (seconds >= kSecondsPerDay) {
            seconds -= kSecondsPerDay;
        } else if (seconds < 0) {
            seconds += kSecondsPerDay;
        }
    } else if (down) {
        seconds += value.Minutes() == 0 ? 59 * 60 : -60;
    } else {
        seconds += value.Minutes() == 59 ? -59 * 60 : 60;
    }
    return TimeSpan(seconds);
}

TimeSpan TypeTimeDigit(TimeSpan value, int32_t segment, char digit) {
    if (value == TimeSpan(-1) || digit < '0' || digit > '9') {
        return value;
    }
    int32_t d = digit - '0';
    if (segment == 0) {
        int32_t hour = value.Hours();
        int32_t n = hour * 10 + d;
        int32_t typed = hour < 3 && n < 24 ? n : d;
        return value + TimeSpan::Hour * (typed - hour);
    }
    int32_t minute = value.Minutes();
    int32_t typed = minute < 6 ? minute * 10 + d : d;
    return value + TimeSpan::Minute * (typed - minute);
}

Time TypeWeekdayLetter(Time value, char letter) {
    int32_t wanted = Upper(letter);
    bool known = false;
    for (int32_t weekday = 0; weekday < 7; ++weekday) {
        known = known || WeekdayInitial(weekday) == wanted;
    }
    if (!known) {
        return value;
    }
    for (int32_t days = 1; days <= 7; ++days) {
        Time candidate = DaysLater(value, days);
        if (!Valid(candidate)) {
            break;  // the end of representable time
        }
        if (WeekdayInitial(candidate.WeekDay() - 1) == wanted) {
            return candidate;
        }
    }
    return value;
}

Time TypeMonthLetter(Time value, char letter) {
    int32_t wanted = Upper(letter);
    bool known = false;
    for (int32_t month = 1; month <= 12; ++month) {
        known = known || MonthInitial(month) == wanted;
    }
    if (!known) {
        return value;
    }
    struct tm p = value.LocalParts();
    for (int32_t ahead = 1; ahead <= 11; ++ahead) {
        int32_t index = p.tm_mon + ahead;
        int32_t month = index % 12 + 1;
        // The day is held to the target month, as month stepping does: 31 January with "M"
        // is 31 March, not February 31 rolled on to 3 March.
        Time candidate = ClampedDate(p.tm_year + 1900 + index / 12, month, p.tm_mday);
        if (Valid(candidate) && MonthInitial(month) == wanted) {
            return candidate;
        }
    }
    return value;
}

Time DateSample() {
    return Time(1994, 12, 28, 0, 0, 0);
}

std::array<SegmentBox, 4> DateSegmentBoxes(const DateSegmentWidths& widths) {
    std::array<SegmentBox, 4> boxes;
    boxes[0] = {4, 4 + widths.weekday};
    int32_t left = widths.weekday + 6;
    for (std::size_t i = 0; i < 3; ++i) {
        boxes[i + 1] = {left, left + widths.parts[i]};
        left = boxes[i + 1].right + widths.separator + 2;
    }
    return boxes;
}

std::array<SegmentBox, 2> TimeSegmentBoxes(const TimeSegmentWidths& widths) {
    SegmentBox hours{4, 4 + widths.hours};
    int32_t left = hours.right + widths.separator + 2;
    return {hours, SegmentBox{left, left + widths.minutes}};
}

int32_t DateSegmentAt(const std::array<SegmentBox, 4>& boxes, int32_t x) {
    for (int32_t segment = 0; segment < 3; ++segment) {
        if (boxes[static_cast<std::size_t>(segment)].right >= x) {
            return segment;
        }
    }
    return 3;
}

int32_t TimeSegmentAt(const std::array<SegmentBox, 2>& boxes, int32_t x) {
    return x <= boxes[0].right ? 0 : 1;
}

int32_t FieldWidth(const SegmentBox& last) {
    return last.right + kArrowStripWidth + kFieldMargin;
}

int32_t TextBaseline(int32_t clientBottom, int32_t fontSize) {
    return (clientBottom + fontSize) / 2;
}

int32_t NeighbourSegment(int32_t segment, int32_t count, int32_t key) {
    if (key == 303) {
        return (segment + 1) % count;
    }
    if (key == 304) {
        return (segment + count - 1) % count;
    }
    return segment;
}

namespace {

bool IsLetter(int32_t key) {
    return key >= 1 && key <= 255 && std::isalpha(key) != 0;
}

bool IsDigit(int32_t key) {
    return key >= '0' && key <= '9';
}

}  // namespace

namespace {

// The current part starts afresh.
void EndPart(DateFieldState& field) {
    field.typedDigits = 0;
    field.typedNumber = 0;
    field.movedOn = false;
}

// The date changed otherwise than by digits: nothing typed is left to keep or refuse.
void EndTyping(DateFieldState& field) {
    EndPart(field);
    field.typedDay = 0;
    field.dayMissing = false;
    field.typing = false;
}

// The next part becomes current; the last one stays.
bool MoveOn(DateFieldState& field) {
    EndPart(field);
    if (field.segment >= 3) {
        return false;
    }
    ++field.segment;
    return true;
}

bool IsDateSeparator(int32_t key, const DateOrderRecord& order) {
    return key == ' ' || key == '/' || (order.separator[0] != '\0' && key == order.separator[0]);
}

// The date of the year and month with the day the user typed, or else the day given held to
// the month's last day; `missing` when the month has not got the typed day.
Time DateWithDay(const DateFieldState& field, int32_t year, int32_t month, int32_t day,
                 bool& missing) {
    const int32_t last = DaysInMonth(year, month);
    if (field.typedDay != 0) {
        day = field.typedDay;
    }
    missing = field.typedDay != 0 && field.typedDay > last;
    return Time(year, month, std::min(day, last), 0, 0, 0);
}

struct Typed {
    Time value;
    bool missing = false;
    int32_t number = 0;     // what the part's digits now stand for
    bool complete = false;  // the part has all its digits
};

// One digit into a date part: the part's digits so far (`typedNumber`, `typedDigits`) and d.
Typed TypeIntoPart(DateFieldState& field, DatePart part, int32_t d) {
    const int32_t digits = field.typedDigits + 1;
    const int32_t number = field.typedDigits == 0 ? d : field.typedNumber * 10 + d;
    struct tm p = field.value.LocalParts();
    const int32_t year = p.tm_year + 1900;
    const int32_t month = p.tm_mon + 1;
    Typed typed{field.value, field.dayMissing, number, digits >= 2};
    auto take = [&](int32_t y, int32_t m, int32_t day) {
        bool missing = false;
        Time t = DateWithDay(field, y, m, day, missing);
        if (Valid(t)) {
            typed.value = t;
            typed.missing = missing;
        }
        return Valid(t);
    };
    switch (part) {
        case DatePart::Day:
            // Two digits that make no day: the second alone.
            typed.number = number <= 31 ? number : d;
            if (typed.number != 0) {
                const int32_t before = field.typedDay;
                field.typedDay = typed.number;
                if (!take(year, month, typed.number)) {
                    field.typedDay = before;
                }
            }
            break;
        case DatePart::Month:
            typed.number = number <= 12 ? number : d;
            if (typed.number != 0) {
                take(year, typed.number, p.tm_mday);
            }
            break;
        case DatePart::Year:
            if (digits <= 2) {
                // Two-digit years are 1970-2069; one that cannot be shown is the digit alone.
                if (!take(number >= 70 ? 1900 + number : 2000 + number, month, p.tm_mday)) {
                    typed.number = d;
                    take(2000 + d, month, p.tm_mday);
                }
                // 19 and 20 may begin a year in full.
                typed.complete = digits == 2 && number != 19 && number != 20;
            } else {
                if (digits == 4 && number >= 1970) {
                    take(number, month, p.tm_mday);
                }
                typed.complete = digits >= 4;
            }
            break;
        case DatePart::Weekday:
            break;
    }
    return typed;
}

}  // namespace

namespace {

// A click or the keyboard coming back begins a new entry, whose refusal gives back the date
// shown now; a day still waiting for its month or year keeps the entry it began.
void BeginAfresh(DateFieldState& field) {
    EndPart(field);
    if (!field.dayMissing) {
        field.typing = false;
    }
}

}  // namespace

void ChooseDateSegment(DateFieldState& field, int32_t segment) {
    BeginAfresh(field);
    field.segment = segment;
}

void FocusDateField(DateFieldState& field) {
    BeginAfresh(field);
}

bool RefuseMissingDate(DateFieldState& field) {
    if (!field.dayMissing) {
        return false;
    }
    struct tm p = field.value.LocalParts();
    field.refused = {p.tm_year + 1900, p.tm_mon + 1, field.typedDay};
    field.value = field.lastGood;
    EndTyping(field);
    return true;
}

namespace {

// One part of a date as the picture writes it; the parts need not make a date that exists.
std::string DatePartAsWritten(const char* code, const TypedDate& date) {
    struct tm parts {};
    parts.tm_year = date.year - 1900;
    parts.tm_mon = date.month - 1;
    parts.tm_mday = date.day;
    std::string format;
    for (const char* c = code; *c != '\0'; ++c) {
        // "%#d" is "no leading zero", which glibc spells "%-d".
        format += (*c == '#' && c > code && c[-1] == '%') ? '-' : *c;
    }
    char text[64];
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
    const std::size_t length = std::strftime(text, sizeof text, format.c_str(), &parts);
#pragma GCC diagnostic pop
    return std::string(text, length);
}

std::string DateAsWritten(const DateOrderRecord& order, const TypedDate& date) {
    std::string text;
    for (int32_t i = 0; i < 3; ++i) {
        if (i > 0) {
            text += order.separator;
        }
        text += DatePartAsWritten(order.codes[i], date);
    }
    return text;
}

}  // namespace

std::string MissingDateNote(const DateFieldState& field, const DateOrderRecord& order,
                            const char* name) {
    struct tm p = field.value.LocalParts();
    const TypedDate kept{p.tm_year + 1900, p.tm_mon + 1, p.tm_mday};
    return "There is no " + DateAsWritten(order, field.refused) + ". The " +
           (name != nullptr ? name : "date") + " stays " + DateAsWritten(order, kept) + ".";
}

FieldKeyResult DateFieldKey(DateFieldState& field, const DateOrderRecord& order, int32_t key) {
    if (IsLetter(key)) {
        DatePart part = DatePartOf(field.segment, order);
        Time before = field.value;
        EndTyping(field);
        if (part == DatePart::Weekday) {
            field.value = TypeWeekdayLetter(field.value, static_cast<char>(key));
            return {true, field.value != before};
        }
        if (part == DatePart::Month) {
            field.value = TypeMonthLetter(field.value, static_cast<char>(key));
        }
        // A letter is neither arrow key: on to the spin control.
        return {false, field.value != before};
    }
    if (IsDigit(key)) {
        const Time before = field.value;
        const DatePart part = DatePartOf(field.segment, order);
        if (part == DatePart::Weekday || !Valid(field.value)) {
            return {true, false};
        }
        if (!field.typing) {
            field.typing = true;
            if (!field.dayMissing) {
                field.lastGood = field.value;
            }
        }
        const Typed typed = TypeIntoPart(field, part, key - '0');
        field.value = typed.value;
        field.dayMissing = typed.missing;
        field.typedNumber = typed.number;
        ++field.typedDigits;
        if (!typed.complete) {
            field.movedOn = false;
            return {true, field.value != before};
        }
        if (field.segment < 3) {
            const bool moved = MoveOn(field);
            field.movedOn = moved;
            return {true, true};
        }
        // The last part is typed: the date is whole, and stands or is refused.
        EndPart(field);
        if (RefuseMissingDate(field)) {
            return {true, true, true};
        }
        field.typing = false;
        return {true, field.value != before};
    }
    if (IsDateSeparator(key, order)) {
        if (field.movedOn) {
            field.movedOn = false;  // the part's last digit moved on already
            return {true, false};
        }
        return {true, MoveOn(field)};
    }
    if (key == 303 && field.movedOn) {
        // The part's last digit moved on already: this is the part the user moves to.
        field.movedOn = false;
        return {true, false};
    }
    if (key == 303 || key == 304) {
        EndPart(field);
        field.segment = NeighbourSegment(field.segment, 4, key);
        return {false, true};
    }
    return {};
}

namespace {

bool IsTimeSeparator(int32_t key, const char* separator) {
    return key == ':' || (separator && separator[0] != '\0' && key == separator[0]);
}

}  // namespace

void ChooseTimeSegment(TimeFieldState& field, int32_t segment) {
    field.typedDigits = 0;
    field.segment = segment;
}

void FocusTimeField(TimeFieldState& field) {
    field.typedDigits = 0;
}

FieldKeyResult TimeFieldKey(TimeFieldState& field, int32_t key, const char* separator) {
    if (IsDigit(key)) {
        const TimeSpan before = field.value;
        if (field.value == TimeSpan(-1)) {
            return {true, false};
        }
        if (field.typedDigits == 0) {
            // The part's first digit stands alone: nothing of what the part held is kept.
            const int32_t d = key - '0';
            field.value = field.segment == 0
                              ? field.value + TimeSpan::Hour * (d - field.value.Hours())
                              : field.value + TimeSpan::Minute * (d - field.value.Minutes());
        } else {
            field.value = TypeTimeDigit(field.value, field.segment, static_cast<char>(key));
        }
        ++field.typedDigits;
        return {true, field.value != before};
    }
    if (IsTimeSeparator(key, separator)) {
        if (field.segment != 0) {
            return {true, false};  // the last part stays
        }
        field.segment = 1;
        field.typedDigits = 0;
        return {true, true};
    }
    if (key == 303 || key == 304) {
        field.typedDigits = 0;
        field.segment = NeighbourSegment(field.segment, 2, key);
        return {true, true};
    }
    return {};
}

void StepDateField(DateFieldState& field, const DateOrderRecord& order, bool down) {
    EndTyping(field);
    field.value = StepDateSegment(field.value, DatePartOf(field.segment, order), down);
}

void StepTimeField(TimeFieldState& field, bool down) {
    field.typedDigits = 0;
    field.value = StepTimeSegment(field.value, field.segment, down);
}

}  // namespace kestrel
