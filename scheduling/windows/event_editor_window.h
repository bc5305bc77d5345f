#pragma once

#include <cstdint>
#include <memory>

#include "scheduling/windows/event_editor_rules.h"
#include "scheduling/windows/schedule_controls.h"
#include "ui/caption_label.h"
#include "ui/date_time_field.h"
#include "ui/form_window.h"
#include "ui/static_text_control.h"
#include "ui/time_field.h"

namespace kestrel {

class PlanwiseSchedulingWindow;

// A drop-down list of the seven weekday names, Sunday first, that takes the place of a date
// field.
class WeekdayList : public ActionList {
  public:
    WeekdayList(Observable* owner, const Rect& rect, WINDOW parent, int32_t controlId,
                int32_t weekDay);
    WINDOW Create() override;
    // 1 Sunday ... 7 Saturday.
    int32_t WeekDay();

  private:
    int32_t initial_;  // weekday - 1
};

class StartWeekdayList : public WeekdayList {
    using WeekdayList::WeekdayList;
};
class EndWeekdayList : public WeekdayList {
    using WeekdayList::WeekdayList;
};
class EventTypeList : public ActionList {
    using ActionList::ActionList;
};
class EventModeList : public ActionList {
    using ActionList::ActionList;
};
class EditorOkButton : public ActionButton {
    using ActionButton::ActionButton;
};
class EditorCancelButton : public ActionButton {
    using ActionButton::ActionButton;
};

// The editor of one scheduled event: a new one ("Add New Event", from a proposal) or one of
// the schedule's ("Edit Event", replaced on OK). OK puts the event into the schedule when the
// conflict rules let it; a warning or a refusal leaves the editor open. The editor deletes
// itself when its window goes.
class EventEditorWindow : public ScheduleForm {
  public:
    static constexpr const char* kAddTitle = "Add New Event";
    static constexpr const char* kEditTitle = "Edit Event";
    enum ControlId : int32_t {
        kTypeLabelId = 2015,
        kTypeListId = 2016,
        kModeLabelId = 2017,
        kModeListId = 2018,
        kStartLabelId = 2020,
        kStartHintId = 2021,
        kStartDateId = 2022,
        kStartWeekdayId = 2023,
        kStartTimeLabelId = 2025,
        kStartTimeId = 2026,
        kEndLabelId = 2030,
        kEndHintId = 2031,
        kEndDateId = 2032,
        kEndWeekdayId = 2033,
        kEndTimeLabelId = 2035,
        kEndTimeId = 2036,
    };

    // Opens an editor with the event's values; `edited` is the schedule's event it replaces,
    // null for a new one. Null when the toolkit refused the window.
    static EventEditorWindow* Open(PlanwiseSchedulingWindow& owner, const char* title,
                                   const ScheduledEvent& initial, ScheduledEvent* edited);

    EventEditorWindow(PlanwiseSchedulingWindow& owner, const char* title,
                      const ScheduledEvent& initial, ScheduledEvent* edited);
    ~EventEditorWindow() override;

    void Draw() override;
    void OnCreate() override;
    // The OK road: true when the event went into the schedule and the editor closed.
    [[nodiscard]] virtual bool OnOk();

    void SetMode(int32_t recurrence);
    void SetType(int32_t type);
    EditorValues Values();

    ScheduledEvent* Edited() const { return edited_; }

  private:
    void Layout();

    PlanwiseSchedulingWindow& owner_;
    ScheduledEvent* edited_;
    // The proposal's values, read once at creation.
    int32_t initialType_;
    int32_t initialMode_;
    Time initialStart_;
    Time initialEnd_;
    int32_t initialWeekDay_;
    int32_t initialEndWeekDay_;
    TimeSpan initialTime_;
    TimeSpan initialEndTime_;
    std::unique_ptr<CaptionLabel> group_;
    EventTypeList* typeList_ = nullptr;
    EventModeList* modeList_ = nullptr;
    StaticTextControl* startHint_ = nullptr;
    StaticTextControl* endHint_ = nullptr;
    DateTimeField* startDate_ = nullptr;
    DateTimeField* endDate_ = nullptr;
    StartWeekdayList* startWeekday_ = nullptr;
    EndWeekdayList* endWeekday_ = nullptr;
    TimeField* startTime_ = nullptr;
    TimeField* endTime_ = nullptr;
};

}  // namespace kestrel
