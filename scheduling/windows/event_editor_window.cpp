/*
 * Shows the editor for one scheduled event and hands the result to the owner's schedule. The
 * constructor copies the event's values, OnCreate builds and places the controls from them, and
 * SetMode and SetType then bring the controls into line, as they do again whenever the user picks
 * a line. OnOk reads everything back through Values, has it validated and passes the new event to
 * the owner's conflict checker. The window is destroyed only when the event was placed, and the
 * editor object goes with it. The constructor and destructor enter and remove the editor in the
 * owner's list.
 */
#include "scheduling/windows/event_editor_window.h"

#include <algorithm>
#include <string>

#include "scheduling/windows/planwise_scheduling_window.h"
#include "ui/child_windows.h"

namespace kestrel {

namespace {

constexpr uint32_t kWindowFlags = 0x812;
constexpr int32_t kMargin = 40;
// The order of both name tables is the numbering of types and modes: Values takes the selected
// line as the number, and SetType and SetMode select a line by it.
const char* const kTypeNames[3] = {"Shutdown", "Calibration", "Self Test"};
const char* const kModeNames[3] = {"Specific Date", "Weekly Recurring", "Monthly Recurring"};

int32_t ControlHeight() {
    return WindowControl::StandardControlHeight();
}

std::string DateHint() {
    char picture[125] = {};
    // Without a format the hint is an empty pair of brackets.
    if (GetShortDateFormat(picture, sizeof picture) == 0) {
        picture[0] = '\0';
    }
    return std::string("    (") + picture + ")";
}

// Built from the calendar fields rather than by subtracting hours, so the result is midnight even
// on a day when the clocks change.
Time Midnight(Time t) {
    return Time(t.Year(), t.Month(), t.Day(), 0, 0, 0);
}

}  // namespace

WeekdayList::WeekdayList(Observable* owner, const Rect& rect, WINDOW parent, int32_t controlId,
                         int32_t weekDay)
    : ActionList(WC_LISTBUTTON, owner, rect, parent, controlId, 0, {}),
      initial_(std::clamp(weekDay, 1, 7) - 1) {}

WINDOW WeekdayList::Create() {
    WINDOW win = ActionList::Create();
    if (win == NULL_WIN) {
        return win;
    }
    // Sunday 1 October 1995 and the six days after it.
    const Time sunday(1995, 10, 1, 12, 0, 0);
    // Starting at noon keeps steps of 24 hours on the right day even if the clocks move by an
    // hour. The names come from the formatting, so they follow its locale.
    for (int32_t day = 0; day < 7; ++day) {
        // a line the list refuses is left out
        (void)Add((sunday + TimeSpan::Day * day).Format("%A").Text());
    }
    // The selection has to follow the filling, as the line must exist first.
    xvt_list_set_sel(win, initial_, TRUE);
    return win;
}

int32_t WeekdayList::WeekDay() {
    return std::max(SelIndex(), 0) + 1;
}

EventEditorWindow* EventEditorWindow::Open(PlanwiseSchedulingWindow& owner, const char* title,
                                           const ScheduledEvent& initial, ScheduledEvent* edited) {
    // The unique_ptr owns the editor until its window exists. If Create fails the editor is
    // deleted here, and its destructor takes it off the owner's list again.
    auto editor = std::make_unique<EventEditorWindow>(owner, title, initial, edited);
    if (editor->Create() == NULL_WIN) {
        return nullptr;
    }
    // The editor deletes itself when its window goes.
    return editor.release();
}

// `initial` is only read here and may go once the constructor returns. `edited` is kept and used
// on OK, so that event must stay alive while the editor is open. The 10 by 10 rectangle is a
// placeholder until OnCreate fits the window to its children.
EventEditorWindow::EventEditorWindow(PlanwiseSchedulingWindow& owner, const char* title,
                                     const ScheduledEvent& initial, ScheduledEvent* edited)
    : ScheduleForm(&owner, Rect{0, 0, 10, 10}, owner.Window(), W_DOC, title, 0, kWindowFlags,
                   EM_ALL),
      owner_(owner),
      edited_(edited),
      initialType_(initial.Type()),
      initialMode_(initial.Recurrence()),
      initialWeekDay_(initial.WeekDay()),
      initialEndWeekDay_(initial.EndWeekDay()),
      initialTime_(initial.TimeOfDay()),
      initialEndTime_(initial.EndTimeOfDay()) {
    // A recurring event has no single date, so its date fields start at today, ready for a switch
    // to the specific date.
    const Time today = Midnight(owner.Now());
    const bool once = initial.Recurrence() == kSpecificDate;
    initialStart_ = once ? initial.Start() : today;
    initialEnd_ = once ? initial.End() : today;
    owner_.AddEditor(this);
}

EventEditorWindow::~EventEditorWindow() {
    owner_.RemoveEditor(this);
}

// The controls are added with empty rectangles because their places depend on measured text;
// Layout moves them by id before CreateChildren makes them.
void EventEditorWindow::OnCreate() {
    WINDOW win = Window();
    auto text = [&](const char* title, int32_t id, uint32_t flags = 0) -> StaticTextControl& {
        return AddControl<StaticTextControl>(title, this, Rect{}, win, id, flags);
    };
    text("Type:", kTypeLabelId, CTL_FLAG_JUST_RIGHT);
    typeList_ = &AddControl<EventTypeList>(WC_LISTBUTTON, this, Rect{}, win, kTypeListId, 0,
                                           [this](int32_t line) { SetType(line); });
    text("Mode:", kModeLabelId, CTL_FLAG_JUST_RIGHT);
    modeList_ = &AddControl<EventModeList>(WC_LISTBUTTON, this, Rect{}, win, kModeListId, 0,
                                           [this](int32_t line) { SetMode(line); });
    // The frame is not added as a control: Layout sets its rectangle and Draw paints it.
    group_ = std::make_unique<CaptionLabel>("Event Occurs", this, Rect{}, win);
    const std::string hint = DateHint();
    char picture[125] = {};
    if (GetShortDateFormat(picture, sizeof picture) == 0) {
        picture[0] = '\0';
    }
    text("On:", kStartLabelId, CTL_FLAG_JUST_RIGHT);
    startHint_ = &text(hint.c_str(), kStartHintId);
    startDate_ = &AddControl<DateTimeField>(this, Rect{}, win, kStartDateId, picture,
                                            Midnight(initialStart_));
    startWeekday_ =
        &AddControl<StartWeekdayList>(this, Rect{}, win, kStartWeekdayId, initialWeekDay_);
    text("At:", kStartTimeLabelId, CTL_FLAG_JUST_RIGHT);
    startTime_ = &AddControl<TimeField>(this, Rect{}, win, kStartTimeId, initialTime_);
    text("To:", kEndLabelId, CTL_FLAG_JUST_RIGHT);
    endHint_ = &text(hint.c_str(), kEndHintId);
    endDate_ =
        &AddControl<DateTimeField>(this, Rect{}, win, kEndDateId, picture, Midnight(initialEnd_));
    endWeekday_ = &AddControl<EndWeekdayList>(this, Rect{}, win, kEndWeekdayId, initialEndWeekDay_);
    text("At:", kEndTimeLabelId, CTL_FLAG_JUST_RIGHT);
    endTime_ = &AddControl<TimeField>(this, Rect{}, win, kEndTimeId, initialEndTime_);
    startDate_->SetNoteName("start date");
    endDate_->SetNoteName("end date");
    // Notes from the date fields reach the user through the same prompter as the validation
    // warnings.
    for (DateTimeField* field : {startDate_, endDate_}) {
        field->SetNoteSink([this](const std::string& note) { owner_.Prompter().Warn(note); });
    }
    // a refusal was shown; the window stays
    auto& ok = AddControl<EditorOkButton>("OK", this, Rect{}, win, 1, [this] { (void)OnOk(); });
    ok.SetDefault(true);
    // The handler captures the window handle and not the editor, which is deleted along with the
    // window.
    AddControl<EditorCancelButton>("Cancel", this, Rect{}, win, 0,
                                   [win] { xvt_vobj_destroy(win); });
    Layout();
    CreateChildren();
    // The lists can take lines only once CreateChildren has made them, and both must be filled
    // before SetMode and SetType select a line below.
    for (const char* name : kTypeNames) {
        (void)typeList_->Add(name);  // a refused line leaves that type out, nothing worse
    }
    for (const char* name : kModeNames) {
        (void)modeList_->Add(name);  // a line the list refuses is left out
    }
    // The size must be final before the window is centred over its owner.
    FitToChildren(kMargin);
    CentreOver(&owner_);
    Show();
    // SetMode changes only what is shown and SetType only what is enabled, so neither undoes the
    // other's work.
    SetMode(initialMode_);
    SetType(initialType_);
}

// Sizes follow the text as the window's font measures it, so labels and fields fit other fonts.
// Every rectangle is given as top, left, bottom, right.
void EventEditorWindow::Layout() {
    WINDOW win = Window();
    const int32_t h = ControlHeight();
    auto width = [win](const char* t) { return xvt_dwin_get_text_width(win, t, -1); };
    // Finds the control by its id among the children; an id that no child has is passed over
    // silently.
    auto place = [this](int32_t id, const Rect& r) {
        for (WindowBase* child : Elements<WindowBase>(*Children())) {
            auto* control = dynamic_cast<NativeControl*>(child);
            if (control != nullptr && control->ControlId() == id) {
                control->MoveTo(r);
            }
        }
    };
    const int32_t labelWidth =
        std::max({width("Type:"), width("Mode:"), width("On:"), width("To:")}) + 6;
    const int32_t atWidth = width("At:") + 6;
    // The type and mode lists share one width, that of the longest mode name.
    int32_t listWidth = 0;
    for (const char* name : kModeNames) {
        // The text's margins and the drop-down's arrow (up to 20 pixels).
        listWidth = std::max(listWidth, width(name) + 28 + 20);
    }
    // The date field and the weekday list share this column, so it is at least as wide as a
    // drop-down.
    const int32_t dateWidth =
        std::max(width("Wed 12/31/2036") + SpinControl::ArrowStripWidth + 16, listWidth);
    const int32_t timeWidth = width("00:00") + SpinControl::ArrowStripWidth + 16;
    const int32_t hintWidth = width(DateHint().c_str()) + 4;
    const int32_t left = kMargin;
    const int32_t top = kMargin;
    const int32_t drop = 8 * h;  // room for a list button's dropped list

    place(kTypeLabelId, Rect{top + 3, left, top + h, left + labelWidth});
    place(kTypeListId,
          Rect{top, left + labelWidth + 4, top + drop, left + labelWidth + 4 + listWidth});
    const int32_t modeLeft = left + labelWidth + 4 + listWidth + 20;
    place(kModeLabelId, Rect{top + 3, modeLeft, top + h, modeLeft + labelWidth});
    place(kModeListId,
          Rect{top, modeLeft + labelWidth + 4, top + drop, modeLeft + labelWidth + 4 + listWidth});

    const int32_t groupTop = top + h + 25;
    const int32_t fieldLeft = left + 15 + labelWidth + 4;
    const int32_t atLeft = fieldLeft + dateWidth + hintWidth + 10;
    const int32_t timeLeft = atLeft + atWidth + 4;
    // Places one line of the form. The date field and the weekday list get the same top left
    // corner, since SetMode shows only one of them; the list is taller to leave room for its
    // dropped part.
    auto row = [&](int32_t y, int32_t label, int32_t hintId, int32_t date, int32_t weekday,
                   int32_t atLabel, int32_t time) {
        place(label, Rect{y + 3, left + 15, y + h, left + 15 + labelWidth});
        place(date, Rect{y, fieldLeft, y + h, fieldLeft + dateWidth});
        place(weekday, Rect{y, fieldLeft, y + drop, fieldLeft + dateWidth});
        place(hintId, Rect{y + 3, fieldLeft + dateWidth, y + h, fieldLeft + dateWidth + hintWidth});
        place(atLabel, Rect{y + 3, atLeft, y + h, atLeft + atWidth});
        place(time, Rect{y, timeLeft, y + h, timeLeft + timeWidth});
    };
    const int32_t startTop = groupTop + 20;
    const int32_t endTop = startTop + h + 12;
    row(startTop, kStartLabelId, kStartHintId, kStartDateId, kStartWeekdayId, kStartTimeLabelId,
        kStartTimeId);
    row(endTop, kEndLabelId, kEndHintId, kEndDateId, kEndWeekdayId, kEndTimeLabelId, kEndTimeId);
    // The frame reaches as far right as the time fields with their padding or the mode list above,
    // whichever goes further.
    const int32_t groupRight =
        std::max(timeLeft + timeWidth + 15, modeLeft + labelWidth + 4 + listWidth);
    group_->SetRect(nullptr, Rect{groupTop, left, endTop + h + 15, groupRight});

    const int32_t buttonHeight = WindowControl::StandardButtonHeight();
    const int32_t buttonWidth = width("Cancel") + 14;
    const int32_t buttonsTop = endTop + h + 15 + 20;
    // The gap between the buttons is centred on the frame. With the centre at 300 and buttons 60
    // wide, OK runs from 232 to 292 and Cancel starts at 308.
    const int32_t okLeft = (left + groupRight) / 2 - buttonWidth - 8;
    place(1, Rect{buttonsTop, okLeft, buttonsTop + buttonHeight, okLeft + buttonWidth});
    place(0, Rect{buttonsTop, okLeft + buttonWidth + 16, buttonsTop + buttonHeight,
                  okLeft + 2 * buttonWidth + 16});
}

void EventEditorWindow::SetMode(int32_t recurrence) {
    recurrence = std::clamp(recurrence, 0, 2);
    if (modeList_->SelIndex() != recurrence) {
        xvt_list_set_sel(modeList_->Window(), recurrence, TRUE);
    }
    EditorControls controls = EditorControlStates(recurrence, typeList_->SelIndex());
    for (WindowControl* c :
         {static_cast<WindowControl*>(startHint_), static_cast<WindowControl*>(endHint_),
          static_cast<WindowControl*>(startDate_), static_cast<WindowControl*>(endDate_)}) {
        // showing a made control cannot fail
        (void)(controls.dateFieldsShown ? c->Show() : c->Hide());
    }
    for (WindowControl* c :
         {static_cast<WindowControl*>(startWeekday_), static_cast<WindowControl*>(endWeekday_)}) {
        // showing a made control cannot fail
        (void)(controls.weekdayListsShown ? c->Show() : c->Hide());
    }
}

// The end date and the end weekday are both switched, including the one now hidden, so a later
// change of mode needs no enabling of its own.
void EventEditorWindow::SetType(int32_t type) {
    type = std::clamp(type, 0, 2);
    if (typeList_->SelIndex() != type) {
        xvt_list_set_sel(typeList_->Window(), type, TRUE);
    }
    EditorControls controls = EditorControlStates(modeList_->SelIndex(), type);
    (void)endWeekday_->SetEnabled(controls.endEnabled);  // the earlier state is not wanted
    (void)endDate_->SetEnabled(controls.endEnabled);     // the earlier state is not wanted
    (void)endTime_->SetEnabled(controls.endEnabled);     // the earlier state is not wanted
}

// Reads hidden and disabled controls too; ValidateEvent and Build decide by mode and type which
// values count. The controls must exist, so this works only after OnCreate.
EditorValues EventEditorWindow::Values() {
    EditorValues v;
    v.type = typeList_->SelIndex();
    v.mode = modeList_->SelIndex();
    v.startDate = startDate_->Date();
    v.endDate = endDate_->Date();
    v.startWeekDay = startWeekday_->WeekDay();
    v.endWeekDay = endWeekday_->WeekDay();
    v.startTime = startTime_->Value();
    v.endTime = endTime_->Value();
    return v;
}

bool EventEditorWindow::OnOk() {
    // A day typed that its date has not got is refused before anything is built from it.
    if (modeList_->SelIndex() == kSpecificDate &&
        (!startDate_->CheckDate() || !endDate_->CheckDate())) {
        return false;
    }
    std::unique_ptr<ScheduledEvent> event = ValidateEvent(Values(), owner_.Prompter());
    if (event == nullptr) {
        return false;
    }
    // Must come before the next call, which takes the new event away and may replace the edited
    // one.
    if (edited_ != nullptr) {
        KeepRecordWhenUnchanged(*edited_, *event);
    }
    // A null edited_ adds an event, any other is the one to replace. The event is given away even
    // if it is refused, so the next OK builds a fresh one from the controls.
    ScheduledEvent* placed =
        owner_.Checker().AddEventChecked(owner_.MutableSchedule(), edited_, std::move(event));
    if (placed == nullptr) {
        return false;  // refused or declined: the editor stays with its values
    }
    // The owner is told first, because destroying the window deletes this object; no member may be
    // used after that.
    owner_.ShowEvent(*placed);
    xvt_vobj_destroy(Window());
    return true;
}

// The frame is no control and has to be painted here, after the form's own drawing. The test
// covers a draw that comes before OnCreate has made the frame.
void EventEditorWindow::Draw() {
    FormWindow::Draw();
    if (IsCreated() && group_ != nullptr) {
        DrawGroupFrame(*group_);
    }
}

}  // namespace kestrel
