/*
 * Edits hours and minutes as two segments of a SpinControl. OnCreate measures the texts, lays out
 * the segment boxes and fits the field's width to them. Mouse, focus and key events change state_
 * through the segment functions and invalidate the window, and DrawContent paints from state_
 * later. The separator and the measured widths are shared by all time fields, while each field
 * keeps its own boxes.
 */
#include "ui/time_field.h"

namespace kestrel {

namespace {

// Measured in the window of the last time field made, for all of them.
TimeSegmentWidths& SharedWidths() {
    static TimeSegmentWidths widths;
    return widths;
}

// The regional time separator, read again whenever a time field is made.
char* SharedSeparator() {
    // Room for one character and the terminating zero.
    static char separator[2] = ":";
    return separator;
}

}  // namespace

TimeField::TimeField(Observable* owner, const Rect& rect, WINDOW parent, int32_t controlId,
                     TimeSpan initial)
    : SpinControl(owner, rect, parent, controlId, 0) {
    state_.value = initial;
}

void TimeField::OnCreate() {
    WINDOW win = Window();
    // Always 1: the setting, or ":" without one.
    (void)GetTimeSeparator(SharedSeparator());
    TimeSegmentWidths& widths = SharedWidths();
    // Hours and minutes share the width of one sample text, so the boxes do not depend on the
    // digits shown.
    widths.hours = xvt_dwin_get_text_width(win, kTimePartSample, -1);
    widths.minutes = widths.hours;
    widths.separator = xvt_dwin_get_text_width(win, SharedSeparator(), -1);
    boxes_ = TimeSegmentBoxes(widths);
    Rect rect = RectFromRct(CreationRect());
    rect.right = rect.left + FieldWidth(boxes_[1]);
    // The move and the new client rectangle must come before the base's OnCreate, which places the
    // arrows from ClientRect; otherwise they would be laid out for the old width.
    MoveTo(rect);
    UpdateClientRect();
    SpinControl::OnCreate();
}

int32_t TimeField::EventHandler(WINDOW win, EVENT* ev) {
    if (ev->type == E_MOUSE_DOWN) {
        ChooseTimeSegment(state_, TimeSegmentAt(boxes_, ev->v.mouse.where.h));
        InvalidateAll();
        return 0;
    }
    // Does not return, so that the base still handles the event and repaints.
    if (ev->type == E_FOCUS && ev->v.active) {
        FocusTimeField(state_);
    }
    if (ev->type == E_CHAR) {
        // The field's own keys are tried first; unhandled ones go on to SpinControl, which looks
        // for the step keys.
        FieldKeyResult result = TimeFieldKey(state_, ev->v.chr.ch, SharedSeparator());
        if (result.redraw) {
            InvalidateAll();
        }
        if (result.handled) {
            return 0;
        }
    }
    return SpinControl::EventHandler(win, ev);
}

void TimeField::Step(bool down) {
    StepTimeField(state_, down);
    InvalidateAll();
}

void TimeField::DrawContent(const RCT& client) {
    if (!IsCreated()) {
        return;
    }
    WINDOW win = Window();
    bool focused = false;
    int32_t baseline = BeginContent(client, focused);
    xvt_dwin_draw_text(win, boxes_[0].left, baseline, state_.value.Format("%H").Text(), -1);
    xvt_dwin_draw_text(win, boxes_[0].right, baseline, SharedSeparator(), -1);
    xvt_dwin_draw_text(win, boxes_[1].left, baseline, state_.value.Format("%M").Text(), -1);
    if (focused) {
        // The segment is used as an index here and must be 0 or 1.
        const SegmentBox& current = boxes_[static_cast<std::size_t>(state_.segment)];
        InvertColumns(current.left, current.right);
    }
    RestoreTools();
}

TimeSpan TimeField::Value() const {
    // Built anew from two parts, so seconds in the initial value stay in state_ and do not reach
    // the caller.
    return TimeSpan(0, state_.value.Hours(), state_.value.Minutes(), 0);
}

}  // namespace kestrel
