/*
 * Joins the date-editing rules to a spin control window. Clicks, focus, keys and arrow steps
 * change state_ through the segment functions, and the window is then invalidated so that
 * DrawContent shows the result. OnCreate has to run before drawing or hit-testing, as it measures
 * the texts and fills boxes_. The date order and the measured widths are shared by all fields,
 * while each field keeps its own boxes.
 */
#include "ui/date_time_field.h"

#include <algorithm>
#include <cstring>
#include <string>

namespace kestrel {

namespace {

// Measured in the window of the last date field made, for all of them.
DateSegmentWidths& SharedWidths() {
    static DateSegmentWidths widths;
    return widths;
}

int32_t TextWidth(WINDOW win, const char* text) {
    return xvt_dwin_get_text_width(win, text, -1);
}

}  // namespace

DateOrderRecord& DateTimeField::SharedOrder() {
    static DateOrderRecord order = DefaultDateOrder();
    return order;
}

DateTimeField::DateTimeField(Observable* owner, const Rect& rect, WINDOW parent, int32_t controlId,
                             const char* picture, Time initial)
    : SpinControl(owner, rect, parent, controlId, 0) {
    state_.value = initial;
    // A refused picture leaves the record as DateOrder sets it for that case.
    (void)DateOrder(picture, &SharedOrder());
}

void DateTimeField::OnCreate() {
    WINDOW win = Window();
    const DateOrderRecord& order = SharedOrder();
    DateSegmentWidths& widths = SharedWidths();
    widths.weekday = TextWidth(win, kWeekdaySample) + kWeekdayPadding;
    for (std::size_t i = 0; i < 3; ++i) {
        // Measured on a fixed sample date rather than the current value, so the boxes do not move
        // as the date changes.
        widths.parts[i] = TextWidth(win, DatePartText(DateSample(), order.codes[i]).Text());
    }
    widths.separator = TextWidth(win, order.separator);
    boxes_ = DateSegmentBoxes(widths);
    Rect rect = RectFromRct(CreationRect());
    rect.right = rect.left + FieldWidth(boxes_[3]);
    MoveTo(rect);
    UpdateClientRect();
    SpinControl::OnCreate();
}

int32_t DateTimeField::EventHandler(WINDOW win, EVENT* ev) {
    if (ev->type == E_MOUSE_DOWN) {
        ChooseDateSegment(state_, DateSegmentAt(boxes_, ev->v.mouse.where.h));
        InvalidateAll();
        return 0;
    }
    // Gaining focus drops half-typed digits. There is no return here, so the base class still gets
    // the event.
    if (ev->type == E_FOCUS && ev->v.active) {
        FocusDateField(state_);
    }
    if (ev->type == E_CHAR) {
        FieldKeyResult result = DateFieldKey(state_, SharedOrder(), ev->v.chr.ch);
        if (result.redraw) {
            InvalidateAll();
        }
        // By now the field has gone back to its last good date, and state_ remembers the refused
        // one, so the note can name both.
        if (result.refused) {
            ShowNote(MissingDateNote(state_, SharedOrder(), name_.c_str()));
        }
        // A key can change the current part and still be unhandled, as 303 and 304 do, so
        // redrawing does not end its path to SpinControl.
        if (result.handled) {
            return 0;
        }
    }
    return SpinControl::EventHandler(win, ev);
}

void DateTimeField::Step(bool down) {
    StepDateField(state_, SharedOrder(), down);
    InvalidateAll();
}

void DateTimeField::DrawContent(const RCT& client) {
    if (!IsCreated()) {
        return;
    }
    WINDOW win = Window();
    bool focused = false;
    int32_t baseline = BeginContent(client, focused);
    const DateOrderRecord& order = SharedOrder();
    xvt_dwin_draw_text(win, boxes_[0].left, baseline, state_.value.Format("%a").Text(), -1);
    for (std::size_t i = 0; i < 3; ++i) {
        const SegmentBox& box = boxes_[i + 1];
        // Right-aligned in its box: the blank before a one-digit part is narrower than a
        // digit in the field's font, so the text is placed by its width instead.
        std::string text = DatePartText(state_.value, order.codes[i]).Text();
        // A text of blanks only is left as it is, since npos as the count would erase it all.
        text.erase(
            0, text.find_first_not_of(' ') == std::string::npos ? 0 : text.find_first_not_of(' '));
        // A text wider than its box starts at the left edge instead of running back over the
        // separator before it.
        xvt_dwin_draw_text(win, std::max(box.left, box.right - TextWidth(win, text.c_str())),
                           baseline, text.c_str(), -1);
        if (i < 2) {
            xvt_dwin_draw_text(win, box.right, baseline, order.separator, -1);
        }
    }
    if (focused) {
        // The segment is used directly as an index: 0 is the weekday, 1 to 3 the date parts in
        // picture order.
        const SegmentBox& current = boxes_[static_cast<std::size_t>(state_.segment)];
        InvertColumns(current.left, current.right);
    }
    RestoreTools();
}

bool DateTimeField::CheckDate() {
    // This call also changes the state: if the typed day is missing from its month, say 31 in a
    // 30-day month, it restores the last good date. A second CheckDate therefore returns true.
    if (!RefuseMissingDate(state_)) {
        return true;
    }
    InvalidateAll();
    ShowNote(MissingDateNote(state_, SharedOrder(), name_.c_str()));
    return false;
}

void DateTimeField::ShowNote(const std::string& text) {
    if (notes_) {
        notes_(text);
    } else {
        // The text goes in as an argument, so a percent sign in the field's name is not read as a
        // format.
        xvt_dm_post_note("%s", text.c_str());
    }
}

Time DateTimeField::Date() const {
    const Time& value = state_.value;
    return Time(value.Year(), value.Month(), value.Day(), 0, 0, 0);
}

}  // namespace kestrel
