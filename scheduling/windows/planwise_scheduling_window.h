#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "scheduling/attribute_gateway.h"
#include "scheduling/event_schedule.h"
#include "scheduling/schedule_texts.h"
#include "scheduling/windows/calendar_plan.h"
#include "scheduling/windows/schedule_calendar.h"
#include "scheduling/windows/schedule_controls.h"
#include "ui/caption_label.h"
#include "ui/form_window.h"
#include "ui/window_exchange.h"

namespace kestrel {

class PlanwiseSchedulingWindow;

// The schedule attributes through the top of the window's owner chain. The reads and writes run
// on the program's worker with a copy of it, so it names the window's owner, which outlives the
// worker, never the window.
class ScheduleGateway : public AttributeGateway {
  public:
    explicit ScheduleGateway(Observable& owner) : owner_(owner) {}
    Status GetAttribute(int32_t code, std::string& value) override;
    Status SetAttribute(int32_t code, const std::string& value) override;

  private:
    Observable& owner_;
};

// The names of the recurrence kinds, drawn above the calendar in the current view's colour.
class ScheduleLegend {
  public:
    explicit ScheduleLegend(WINDOW window) : window_(window) {}
    void SetRect(const Rect& rect) { rect_ = rect; }
    void Draw(int32_t view) const;
    // A line in its place: what the window waits for.
    void DrawLine(const char* text) const;

  private:
    WINDOW window_;
    Rect rect_;
};

// The symbols of the three event types beside the add buttons.
class EventTypeKey : public WindowControl {
  public:
    EventTypeKey(PlanwiseSchedulingWindow& window, const Rect& rect, WINDOW parent);
    int32_t EventHandler(WINDOW win, EVENT* ev) override;

  private:
    PlanwiseSchedulingWindow& window_;
};

// The window's controls, named by the part each plays; what one does is the call the window
// gives it.
using AddShutdownButton = ActionButton;
using AddCalibrationButton = ActionButton;
using AddSelfTestButton = ActionButton;
using DeleteEventsButton = ActionButton;
using ScheduleOkButton = ActionButton;
using ScheduleCancelButton = ActionButton;
using RecurrenceFilterList = ActionList;
using EventListBox = ActionList;

// What the scheduling window and its editors are given: where questions go and the clock.
struct ScheduleServices {
    ConflictDialog* prompter = nullptr;  // null: the toolkit's message boxes
    const WallClock* clock = nullptr;    // null: the system clock
};

// The editor of the server's scheduled shutdowns, calibrations and self tests: a calendar of
// one recurrence kind, the events of its selection, add and delete buttons; OK writes the
// schedule, Cancel and Esc discard it. The window deletes itself when its toolkit window goes,
// and closes the editors opened from it.
class PlanwiseSchedulingWindow : public ScheduleForm, public CalendarHost {
  public:
    static constexpr const char* kTitle = "Planwise Scheduling";
    static constexpr int32_t kEventListId = 2000;
    static constexpr int32_t kFilterId = 2005;
    static constexpr int32_t kAddShutdownId = 2006;
    static constexpr int32_t kAddCalibrationId = 2007;
    static constexpr int32_t kAddSelfTestId = 2008;
    static constexpr int32_t kDeleteId = 2009;
    static constexpr int32_t kOkId = 1;
    static constexpr int32_t kCancelId = 0;
    static constexpr int32_t kCalendarIdBase = 1000;

    // Makes, shows and reads the window; it is its own from then on. Null when the toolkit
    // refused the window.
    static PlanwiseSchedulingWindow* Open(Observable* owner, WINDOW windowToDisable,
                                          ScheduleServices services = {});

    PlanwiseSchedulingWindow(Observable* owner, WINDOW windowToDisable, const Rect& rect,
                             ScheduleServices services);
    ~PlanwiseSchedulingWindow() override;

    void Draw() override;
    void OnCreate() override;

    void Refresh(int32_t view);
    // CalendarHost
    const EventSchedule& Schedule() const override { return schedule_; }
    int32_t View() const override { return view_; }
    const CalendarModel& Model() const override { return model_; }
    Time Now() const override;
    void FillEventList(const std::vector<ScheduledEvent*>& events) override;
    void OpenListedEvent() override;

    const std::vector<ScheduledEvent*>& ListedEvents() const { return listed_; }
    void AddEditor(FormWindow* editor);
    void RemoveEditor(FormWindow* editor);
    const std::vector<FormWindow*>& Editors() const { return editors_; }

    std::unique_ptr<ScheduledEvent> MakeEventFromSelection(int32_t type, uint32_t index) const;
    void AddNewEvent(int32_t type);
    void DeleteSelectedEvents();
    // OK: the lists the user changed written, once each is checked against the server's; a
    // failure is reported and the window stays open. True when the window was closed.
    [[nodiscard]] bool WriteAndClose();
    // The events after a change by an editor: the calendar's marks and list again.
    void ScheduleChanged();
    void ShowEvent(const ScheduledEvent& event);

    EventSchedule& MutableSchedule() { return schedule_; }
    ConflictChecker& Checker() { return checker_; }
    ConflictDialog& Prompter() { return *prompter_; }
    const WallClock& Clock() const { return *clock_; }
    ScheduleCalendar* Calendar() const { return calendar_; }
    EventListBox* EventList() const { return eventList_; }
    ActionButton* DeleteButton() const { return deleteButton_; }
    const ScheduleTexts& Texts() const { return texts_; }
    // The add buttons, top to bottom, for the type key.
    std::vector<const ActionButton*> AddButtons() const;

    // Tells the user which schedules could not be read (they are not shown and not written).
    void TellUnreadSchedules();
    // Whether OK would send the server anything, or would have events it cannot send.
    bool HasChanges();
    // Esc and the close box: with changes, only when the user agrees to discard them.
    bool MayClose() override;
    // Delete... that went off hands the keyboard to the event list.
    WindowControl* FocusHeir(const WindowControl& disabled) override;

    static constexpr const char* kDiscardQuestion =
        "Your changes to the schedules have not been saved. Close the window and discard them?";
    static constexpr const char* kReadingLine = "Reading the schedules from the server...";
    static constexpr const char* kSavingLine = "Saving the schedules on the server...";

    // What the window waits for from the server, if anything.
    WindowExchange::Phase Waiting() const { return exchange_.Current(); }

  private:
    void Layout();
    // The schedules are read off the user-interface thread; the window shows it meanwhile,
    // and fills when they come.
    void StartRead();
    void ReadArrived(const ScheduleReads& reads);
    void ShowPhase(WindowExchange::Phase phase);
    // The save's answer: the window closes, or the user is told or asked what to do.
    [[nodiscard]] bool SaveAnswered(const ScheduleWritePlan& plan,
                                    const ScheduleSaveOutcome& outcome);
    // A note to the user and the error log.
    void Tell(const std::string& text);
    void CloseEditors();

    EventSchedule schedule_;
    ToolkitPrompter toolkitPrompter_;
    SystemWallClock systemClock_;
    ConflictDialog* prompter_;
    const WallClock* clock_;
    ConflictChecker checker_;
    CalendarModel model_;
    ScheduleGateway gateway_;
    ScheduleTexts texts_;
    std::unique_ptr<ScheduleLegend> legend_;
    RecurrenceFilterList* filter_ = nullptr;
    int32_t view_ = kSpecificDate;
    ScheduleCalendar* calendar_ = nullptr;
    EventListBox* eventList_ = nullptr;
    std::unique_ptr<CalendarTimeAxis> axis_;
    std::unique_ptr<CaptionLabel> group_;
    ActionButton* addShutdown_ = nullptr;
    ActionButton* addCalibration_ = nullptr;
    ActionButton* addSelfTest_ = nullptr;
    ActionButton* deleteButton_ = nullptr;
    ActionButton* okButton_ = nullptr;
    ActionButton* cancelButton_ = nullptr;
    EventTypeKey* typeKey_ = nullptr;
    std::vector<ScheduledEvent*> listed_;
    std::vector<FormWindow*> editors_;
    const char* busyLine_ = "";
    WINDOW refocus_ = NULL_WIN;
    // Last: an answer on its way finds the window gone before anything it would use.
    WindowExchange exchange_{[this](WindowExchange::Phase phase) { ShowPhase(phase); }};
};

}  // namespace kestrel
