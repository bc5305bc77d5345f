#pragma once

// What the date and time fields do with their value and segments, apart from the window: the
// field classes measure, draw and route events, and call these for every decision.

#include <array>
#include <cstdint>
#include <string>

#include "foundation/string.h"
#include "foundation/time.h"

namespace kestrel {

// What a date field segment edits. Segment 0 is the weekday; 1 to 3 are the date parts in
// picture order.
enum class DatePart { Weekday, Day, Month, Year };

// The shared record before any date field has filled it: month, day, year with "/".
DateOrderRecord DefaultDateOrder();
DatePart DatePartOf(int32_t segment, const DateOrderRecord& order);

// One date part as the field shows it: the part's code, a one-character result right-aligned
// in two.
String DatePartText(Time value, const char* code);

// Stepping one segment (up, or down when `down`); a result the library cannot represent is
// dropped and the value stays.
Time StepDateSegment(Time value, DatePart part, bool down);
TimeSpan StepTimeSegment(TimeSpan value, int32_t segment, bool down);

// Two-digit shifting entry of '0' to '9' into the hours (segment 0) or the minutes: a digit
// joins the part's one digit where the two make a number it can hold, else stands alone.
TimeSpan TypeTimeDigit(TimeSpan value, int32_t segment, char digit);

// The next later day, or month, whose name begins with the letter; a letter no name begins
// with, or no such day or month that can be represented, leaves the value.
Time TypeWeekdayLetter(Time value, char letter);
Time TypeMonthLetter(Time value, char letter);

// Horizontal extent of a segment box, from the client's left edge.
struct SegmentBox {
    int32_t left = 0;
    int32_t right = 0;
};

// Widths measured in the field's window.
struct DateSegmentWidths {
    int32_t weekday = 0;  // "Wed" + 3
    std::array<int32_t, 3> parts{};
    int32_t separator = 0;
};
struct TimeSegmentWidths {
    int32_t hours = 0;
    int32_t minutes = 0;
    int32_t separator = 0;
};

inline constexpr const char* kWeekdaySample = "Wed";
inline constexpr int32_t kWeekdayPadding = 3;
inline constexpr const char* kTimePartSample = "22";
// The date whose parts size the date boxes.
Time DateSample();

std::array<SegmentBox, 4> DateSegmentBoxes(const DateSegmentWidths& widths);
std::array<SegmentBox, 2> TimeSegmentBoxes(const TimeSegmentWidths& widths);
// The segment a click at x chooses.
int32_t DateSegmentAt(const std::array<SegmentBox, 4>& boxes, int32_t x);
int32_t TimeSegmentAt(const std::array<SegmentBox, 2>& boxes, int32_t x);
// The field's width: the last box, the arrow strip and a margin.
int32_t FieldWidth(const SegmentBox& last);
// Where the segment texts stand: halfway down the client area, by the font's pixel height.
int32_t TextBaseline(int32_t clientBottom, int32_t fontSize);

// The segment after (303) or before (304) the current one, wrapping over `count` segments.
int32_t NeighbourSegment(int32_t segment, int32_t count, int32_t key);

// A date as typed, which may not exist (29 February 2027).
struct TypedDate {
    int32_t year = 0;
    int32_t month = 0;
    int32_t day = 0;
};

struct DateFieldState {
    Time value;
    int32_t segment = 0;
    // Typing: the digits typed into the current part since it became current (the first starts
    // it afresh) and their number; whether the part's last digit moved on to this part (a
    // separator or Right typed next is then the one already taken).
    int32_t typedDigits = 0;
    int32_t typedNumber = 0;
    bool movedOn = false;
    // The day the user typed (0: none); `dayMissing` while the month and year have not got it
    // (29 February before the year is typed), the field then showing the month's last day.
    int32_t typedDay = 0;
    bool dayMissing = false;
    // The date the field showed when the typing began (after the last click, or the keyboard
    // coming back, with no day waiting), which a refused date gives back.
    bool typing = false;
    Time lastGood{};
    // The date last refused, for its note.
    TypedDate refused{};
};
struct TimeFieldState {
    TimeSpan value;
    int32_t segment = 0;
    // Digits typed into the current part since it became current: the first starts it afresh.
    int32_t typedDigits = 0;
};

// What a key did: `handled` ends the field's own handling (otherwise the key goes on to the
// spin control); `redraw` asks for InvalidateAll; `refused`: the date typed does not exist,
// and the field is back at its earlier date (MissingDateNote says so).
struct FieldKeyResult {
    bool handled = false;
    bool redraw = false;
    bool refused = false;
    friend bool operator==(const FieldKeyResult&, const FieldKeyResult&) = default;
};

// Digits, letters, the arrow keys, and the picture's separator or a blank, which move on to
// the next part as a part's second digit does.
FieldKeyResult DateFieldKey(DateFieldState& field, const DateOrderRecord& order, int32_t key);
// Makes `segment` current (a click): its first digit starts it afresh.
void ChooseDateSegment(DateFieldState& field, int32_t segment);
// The keyboard came to the field (Tab, a click): the current part starts afresh.
void FocusDateField(DateFieldState& field);
// A typed day the date has not got, when the typing stops short of the last part (OK pressed):
// the field goes back to the date it had and true; false when there is nothing to refuse.
[[nodiscard]] bool RefuseMissingDate(DateFieldState& field);
// The note of the date last refused: the date as typed, the field by `name` and the date it
// keeps, in the order of the picture.
std::string MissingDateNote(const DateFieldState& field, const DateOrderRecord& order,
                            const char* name);
// Digits, the arrow keys, and the time separator (the regional one, or ":"), which moves on to
// the minutes.
FieldKeyResult TimeFieldKey(TimeFieldState& field, int32_t key, const char* separator = ":");
// Makes `segment` current (a click): its first digit starts it afresh.
void ChooseTimeSegment(TimeFieldState& field, int32_t segment);
// The keyboard came to the field: the current part starts afresh.
void FocusTimeField(TimeFieldState& field);

// SpinControl::Step of each field.
void StepDateField(DateFieldState& field, const DateOrderRecord& order, bool down);
void StepTimeField(TimeFieldState& field, bool down);

}  // namespace kestrel
