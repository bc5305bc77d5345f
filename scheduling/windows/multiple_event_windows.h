#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "scheduling/event_schedule.h"
#include "scheduling/windows/candidate_rules.h"
#include "scheduling/windows/schedule_controls.h"
#include "ui/caption_label.h"
#include "ui/form_window.h"
#include "ui/time_field.h"

namespace kestrel {

class PlanwiseSchedulingWindow;
class MultipleEventEditWindow;

class CandidateListBox : public ActionList {
    using ActionList::ActionList;
};
class CandidatesOkButton : public ActionButton {
    using ActionButton::ActionButton;
};
class CandidatesCancelButton : public ActionButton {
    using ActionButton::ActionButton;
};
class EditCandidateButton : public ActionButton {
    using ActionButton::ActionButton;
};
class RemoveCandidatesButton : public ActionButton {
    using ActionButton::ActionButton;
};

// The events proposed from several calendar ranges, to review, edit and remove before OK
// checks them against each other and the schedule and adds copies of them. The window owns
// the proposals and deletes itself when its window goes.
class CreateMultipleEventsWindow : public ScheduleForm {
  public:
    static constexpr const char* kTitle = "Create Multiple Events";
    static constexpr int32_t kListId = 2040;
    static constexpr int32_t kEditId = 2041;
    static constexpr int32_t kRemoveId = 2042;

    static CreateMultipleEventsWindow* Open(PlanwiseSchedulingWindow& owner,
                                            std::vector<std::unique_ptr<ScheduledEvent>> proposals);

    CreateMultipleEventsWindow(PlanwiseSchedulingWindow& owner,
                               std::vector<std::unique_ptr<ScheduledEvent>> proposals);
    ~CreateMultipleEventsWindow() override;

    void OnCreate() override;

    void FillList();
    void EditCandidate(int32_t line);
    void RemoveSelected();
    // OK: true when the candidates went into the schedule and the window closed.
    [[nodiscard]] bool Commit();
    void EditClosed(MultipleEventEditWindow* edit);

    EventSchedule& Candidates() { return candidates_; }
    CandidateListBox* List() const { return list_; }
    ActionButton* EditButton() const { return edit_; }
    ActionButton* RemoveButton() const { return remove_; }

  private:
    void UpdateButtons();
    std::vector<ScheduledEvent*> Lines() const;

    PlanwiseSchedulingWindow& owner_;
    EventSchedule candidates_;
    CandidateListBox* list_ = nullptr;
    ActionButton* edit_ = nullptr;
    ActionButton* remove_ = nullptr;
    MultipleEventEditWindow* openEdit_ = nullptr;
};

// The start time, and for shutdowns below a day the duration, of one candidate or of all of
// them. Deletes itself when its window goes.
class MultipleEventEditWindow : public ScheduleForm {
  public:
    static constexpr const char* kTitle = "Multiple Event Edit";
    // What a title bar takes beside the title's text (the window's icon and buttons), so
    // that the narrow window shows its whole title.
    static constexpr int32_t kTitleBarAllowance = 110;
    static constexpr int32_t kStartLabelId = 2025;
    static constexpr int32_t kStartTimeId = 2026;
    static constexpr int32_t kDurationLabelId = 2035;
    static constexpr int32_t kDurationId = 2036;

    MultipleEventEditWindow(EventSchedule& candidates, ScheduledEvent& candidate,
                            PlanwiseSchedulingWindow& owner, CreateMultipleEventsWindow& list);
    ~MultipleEventEditWindow() override;

    void Draw() override;
    void OnCreate() override;
    // OK: true when the window closed.
    [[nodiscard]] bool ApplyGroupEdit();

    TimeField* StartField() const { return start_; }
    TimeField* DurationField() const { return duration_; }

  private:
    EventSchedule& candidates_;
    ScheduledEvent& candidate_;
    PlanwiseSchedulingWindow& owner_;
    CreateMultipleEventsWindow& list_;
    std::unique_ptr<CaptionLabel> occurs_;
    std::unique_ptr<CaptionLabel> lasts_;
    TimeField* start_ = nullptr;
    TimeField* duration_ = nullptr;
};

}  // namespace kestrel
