/*
 * Runs the scheduling window from reading the server's schedules to writing them back. Open
 * creates the window and starts the read; its answer fills the shared schedule, which the calendar
 * and event list then show. Adding goes through editor windows and deleting acts on the schedule
 * directly, with ScheduleChanged bringing the display up to date. OK turns the schedule into a
 * write plan and starts a save, whose answer closes the window, reports a failure or asks about
 * lists changed on the server. While a read or save is under way, the controls that could alter
 * the schedule are disabled.
 */
#include "scheduling/windows/planwise_scheduling_window.h"

#include <algorithm>
#include <utility>

#include "foundation/error_logger.h"
#include "foundation/status.h"
#include "scheduling/windows/event_editor_window.h"
#include "scheduling/windows/multiple_event_windows.h"
#include "scheduling/windows/planwise_rules.h"
#include "ui/grid_column_header.h"
#include "ui/grid_row_header.h"
#include "ui/grid_scroll_pane.h"

namespace kestrel {

namespace {

constexpr uint32_t kWindowFlags = 0x812;
constexpr COLOR kFillColour = COLOR_LTGRAY;
constexpr int32_t kMargin = 20;
// Indexed by view number. The filter list is filled in this order and its line index is passed on
// as the view, so the order must match the view constants.
const char* const kViewNames[3] = {"Specific Date", "Weekly Recurring", "Monthly Recurring"};

int32_t ButtonHeight() {
    return static_cast<int32_t>(xvt_vobj_get_attr(NULL_WIN, ATTR_CTL_BUTTON_HEIGHT));
}

int32_t ListLineHeight() {
    return static_cast<int32_t>(xvt_vobj_get_attr(NULL_WIN, ATTR_CTL_LIST_LINE_HEIGHT));
}

}  // namespace

// The owner answers as an attribute read or write does: a status by its number.
Status ScheduleGateway::GetAttribute(int32_t code, std::string& value) {
    return ToStatus(owner_.Get(code, value));
}

Status ScheduleGateway::SetAttribute(int32_t code, const std::string& value) {
    return ToStatus(owner_.Set(code, value));
}

// The text is placed by its baseline, hence the ascent added to the top. The drawing tools are put
// back so that the black colour does not leak into later drawing.
void ScheduleLegend::DrawLine(const char* text) const {
    if (window_ == NULL_WIN) {
        return;
    }
    int32_t leading = 0, ascent = 0, descent = 0;
    xvt_dwin_get_font_metrics(window_, &leading, &ascent, &descent);
    DRAW_CTOOLS saved{};
    xvt_dwin_get_draw_ctools(window_, &saved);
    xvt_dwin_set_fore_color(window_, COLOR_BLACK);
    xvt_dwin_draw_text(window_, rect_.left, rect_.top + ascent, text, -1);
    xvt_dwin_set_draw_ctools(window_, &saved);
}

void ScheduleLegend::Draw(int32_t view) const {
    if (window_ == NULL_WIN) {
        return;
    }
    int32_t leading = 0, ascent = 0, descent = 0;
    xvt_dwin_get_font_metrics(window_, &leading, &ascent, &descent);
    // Each name starts where the text before it ends, with four spaces as the gap. Measuring the
    // joined text keeps the names in place whichever one is highlighted.
    const int32_t starts[3] = {0, TextWidth(window_, "Specific Date    "),
                               TextWidth(window_, "Specific Date    Weekly Recurring    ")};
    DRAW_CTOOLS saved{};
    xvt_dwin_get_draw_ctools(window_, &saved);
    for (int32_t i = 0; i < 3; ++i) {
        xvt_dwin_set_fore_color(window_, i == view ? RecurrenceColour(i) : COLOR_GRAY);
        xvt_dwin_draw_text(window_, rect_.left + starts[i], rect_.top + ascent, kViewNames[i], -1);
    }
    xvt_dwin_set_draw_ctools(window_, &saved);
}

EventTypeKey::EventTypeKey(PlanwiseSchedulingWindow& window, const Rect& rect, WINDOW parent)
    : WindowControl(&window, rect, parent, W_CHILD, nullptr, 0, 0x810, 0x8045B), window_(window) {}

int32_t EventTypeKey::EventHandler(WINDOW win, EVENT* ev) {
    if (ev->type == E_UPDATE) {
        xvt_dwin_clear(win, COLOR_WHITE);
        RCT client{};
        xvt_vobj_get_client_rect(win, &client);
        const int32_t x = (client.left + client.right) / 2;
        const int32_t size = ButtonHeight() * 2 / 5;
        const int32_t top = CreationRect().top;
        // Shapes are matched to buttons by position, so this order must follow AddButtons:
        // shutdown, calibration, self test.
        const CalendarSymbol::Shape shapes[3] = {CalendarSymbol::kBar, CalendarSymbol::kCircle,
                                                 CalendarSymbol::kTriangle};
        std::vector<const ActionButton*> buttons = window_.AddButtons();
        for (size_t i = 0; i < buttons.size() && i < 3; ++i) {
            Rect button = RectFromRct(buttons[i]->CreationRect());
            // Button rectangles are in the parent's coordinates, so the key's own top is taken
            // off: a button from 100 to 130 beside a key at 98 gets its symbol at 17.
            const int32_t y = (button.top + button.bottom) / 2 - top;
            CalendarSymbol symbol;
            symbol.shape = shapes[i];
            symbol.size = size;
            // A bar reaches `size` to both sides of the middle; the circle and the triangle start
            // from the middle itself.
            symbol.from = MakePoint(shapes[i] == CalendarSymbol::kBar ? x - size : x, y);
            symbol.to = MakePoint(x + size, y);
            DrawCalendarSymbol(
                win, symbol, window_.Calendar() ? window_.Calendar()->SymbolColour() : COLOR_BLUE);
        }
        (void)xvt_tx_process_event(win, ev);  // only whether the text took it; drawn either way
        return 0;
    }
    return WindowControl::EventHandler(win, ev);
}

PlanwiseSchedulingWindow* PlanwiseSchedulingWindow::Open(Observable* owner, WINDOW windowToDisable,
                                                         ScheduleServices services) {
    // Until the toolkit window exists the pointer owns the object, so a failed Create frees it on
    // return.
    auto window = std::make_unique<PlanwiseSchedulingWindow>(owner, windowToDisable,
                                                             Rect{100, 100, 600, 800}, services);
    if (window->Create() == NULL_WIN) {
        return nullptr;
    }
    window->Refresh(kSpecificDate);
    // From here on the window deletes itself when its toolkit window goes.
    PlanwiseSchedulingWindow* opened = window.release();
    // Started last, once the view is set and ownership is released, because a server may answer at
    // once and ReadArrived then runs inside this call.
    opened->StartRead();
    return opened;
}

// Services left null fall back to the window's own prompter and clock; those passed in are kept by
// pointer and must outlive the window. Without an owner the window itself answers the gateway's
// attribute calls. Members are initialised in the order the class declares them, so prompter_ and
// clock_ must stand before checker_, which dereferences both, and schedule_ and checker_ before
// model_.
PlanwiseSchedulingWindow::PlanwiseSchedulingWindow(Observable* owner, WINDOW windowToDisable,
                                                   const Rect& rect, ScheduleServices services)
    : ScheduleForm(owner, rect, windowToDisable, W_DOC, kTitle, 0, kWindowFlags, EM_ALL),
      prompter_(services.prompter ? services.prompter : &toolkitPrompter_),
      clock_(services.clock ? services.clock : &systemClock_),
      checker_(*prompter_, *clock_),
      model_(schedule_, checker_),
      gateway_(owner != nullptr ? *owner : static_cast<Observable&>(*this)),
      texts_(&gateway_) {
    MutableTools().back_color = kFillColour;
    MutableTools().brush.color = kFillColour;
}

// Editor windows hold references to this window, so they have to go while its members still exist.
PlanwiseSchedulingWindow::~PlanwiseSchedulingWindow() {
    CloseEditors();
}

Time PlanwiseSchedulingWindow::Now() const {
    return clock_->Now();
}

std::vector<const ActionButton*> PlanwiseSchedulingWindow::AddButtons() const {
    std::vector<const ActionButton*> buttons;
    for (const ActionButton* b : {addShutdown_, addCalibration_, addSelfTest_}) {
        if (b != nullptr) {
            buttons.push_back(b);
        }
    }
    return buttons;
}

// Controls are added with empty rectangles, placed by Layout and then created by CreateChildren.
// Filling the filter, disabling Delete and fitting the window to its children come after that, so
// a new control belongs before Layout and needs a place there.
void PlanwiseSchedulingWindow::OnCreate() {
    WINDOW win = Window();
    legend_ = std::make_unique<ScheduleLegend>(win);
    filter_ = &AddControl<RecurrenceFilterList>(WC_LISTBUTTON, this, Rect{}, win, kFilterId, 0,
                                                [this](int32_t index) {
                                                    if (index >= 0 && index != view_) {
                                                        Refresh(index);
                                                    }
                                                });
    calendar_ = &AddControl<ScheduleCalendar>(*this, this, win);
    // The callbacks read deleteButton_ and eventList_ through `this` when they run, so it does not
    // matter that the Delete button is made further down.
    eventList_ = &AddControl<EventListBox>(
        WC_LBOX, this, Rect{}, win, kEventListId, CTL_FLAG_MULTIPLE,
        [this](int32_t) {
            // the earlier state is not wanted
            (void)deleteButton_->SetEnabled(eventList_->SelectedCount() > 0);
        },
        [this](int32_t) { OpenListedEvent(); });
    group_ = std::make_unique<CaptionLabel>("Create Event", this, Rect{}, win);
    addShutdown_ = &AddControl<AddShutdownButton>("Shutdown...", this, Rect{}, win, kAddShutdownId,
                                                  [this] { AddNewEvent(kShutdownType); });
    addCalibration_ =
        &AddControl<AddCalibrationButton>("Calibration...", this, Rect{}, win, kAddCalibrationId,
                                          [this] { AddNewEvent(kCalibrationType); });
    addSelfTest_ = &AddControl<AddSelfTestButton>("Self Test...", this, Rect{}, win, kAddSelfTestId,
                                                  [this] { AddNewEvent(kSelfTestType); });
    deleteButton_ = &AddControl<DeleteEventsButton>("Delete...", this, Rect{}, win, kDeleteId,
                                                    [this] { DeleteSelectedEvents(); });
    okButton_ = &AddControl<ScheduleOkButton>("OK", this, Rect{}, win, kOkId,
                                              // a refusal was shown; the window stays
                                              [this] { (void)WriteAndClose(); });
    okButton_->SetDefault(true);
    cancelButton_ = &AddControl<ScheduleCancelButton>("Cancel", this, Rect{}, win, kCancelId,
                                                      [win] { xvt_vobj_destroy(win); });
    typeKey_ = &AddControl<EventTypeKey>(*this, Rect{}, win);
    Layout();
    CreateChildren();
    for (const char* name : kViewNames) {
        (void)filter_->Add(name);  // a refused line leaves the view unreachable, not broken
    }
    filter_->FitWidth();
    (void)deleteButton_->SetEnabled(false);  // the earlier state is not wanted
    axis_ = std::make_unique<CalendarTimeAxis>(win, *calendar_);
    axis_->Layout();
    FitToChildren(kMargin);
    CentreOver(nullptr);
    Show();
}

void PlanwiseSchedulingWindow::Layout() {
    WINDOW win = Window();
    const int32_t buttonHeight = ButtonHeight();
    int32_t filterWidth = 0;
    for (const char* name : kViewNames) {
        filterWidth = std::max(filterWidth, TextWidth(win, name));
    }
    const Rect filter{kMargin, kMargin, kMargin + WindowControl::StandardControlHeight(),
                      kMargin + filterWidth + 28};
    // The control gets a rectangle 120 high, while everything below is placed from the one-line
    // height in `filter`.
    filter_->MoveTo(Rect{filter.top, filter.left, filter.top + 4 * 30, filter.right});

    calendar_->Place(MakePoint(filter.left, filter.bottom + 50), kCalendarIdBase);
    const Rect calendar = RectFromRct(calendar_->CreationRect());
    legend_->SetRect(
        Rect{filter.top, filter.right + 50, filter.top + filter.Height() / 2, calendar.right});

    int32_t addWidth = 0;
    for (const char* title : {"Shutdown...", "Calibration...", "Self Test..."}) {
        addWidth = std::max(addWidth, TextWidth(win, title) + 14);
    }
    const int32_t header = calendar_->ColumnHeadHeight();
    // The height holds four buttons with three gaps of 10 and 15 left below the last: 30 + 15 =
    // 45. The width adds 69 to a button: 15 before it, 15 after it, 24 for the type key and 15 to
    // the frame. Changing the spacing below means changing these sums.
    const Rect group{calendar.top, calendar.right + 20,
                     calendar.top + header + 4 * buttonHeight + 45,
                     calendar.right + 20 + addWidth + 69};
    group_->SetRect(nullptr, group);

    int32_t top = group.top + header;
    const int32_t left = group.left + 15;
    for (ActionButton* button : {addShutdown_, addCalibration_, addSelfTest_, deleteButton_}) {
        button->MoveTo(Rect{top, left, top + buttonHeight, left + addWidth});
        top += buttonHeight + 10;
    }
    const Rect shutdown = RectFromRct(addShutdown_->CreationRect());
    const Rect selfTest = RectFromRct(addSelfTest_->CreationRect());
    // Placed from the buttons' final rectangles, so it must follow the loop that moves them.
    typeKey_->MoveTo(
        Rect{shutdown.top - 2, shutdown.right + 15, selfTest.bottom + 2, shutdown.right + 15 + 24});

    const Rect list{calendar.bottom + 20, calendar.left,
                    calendar.bottom + 20 + 4 * ListLineHeight(), group.right};
    eventList_->MoveTo(list);

    const int32_t okWidth = TextWidth(win, "Cancel") + 14;
    // Centres the OK row between the group and the list: with the group ending at 400, the list
    // starting at 460 and buttons 30 high, the row starts at 415 and leaves 15 on each side.
    const int32_t okTop = (group.bottom + list.top - buttonHeight) / 2;
    okButton_->MoveTo(Rect{okTop, left, okTop + buttonHeight, left + okWidth});
    cancelButton_->MoveTo(
        Rect{okTop, left + okWidth + 15, okTop + buttonHeight, left + 2 * okWidth + 15});
}

// The read works on its own copy of the gateway and touches no member of the window; the schedule
// is filled when the answer reaches ReadArrived.
void PlanwiseSchedulingWindow::StartRead() {
    exchange_.Start<ScheduleReads>(
        Window(), WindowExchange::Phase::kLoading,
        [gateway = gateway_]() mutable { return ReadScheduleTexts(gateway); },
        [this](ScheduleReads reads) { ReadArrived(reads); });
}

// The display is refreshed before the note about unread lists, so the user sees what did arrive
// behind it.
void PlanwiseSchedulingWindow::ReadArrived(const ScheduleReads& reads) {
    texts_.Load(schedule_, reads);  // a failed read was reported inside
    ScheduleChanged();
    TellUnreadSchedules();
}

void PlanwiseSchedulingWindow::ShowPhase(WindowExchange::Phase phase) {
    WINDOW win = Window();
    const bool busy = phase != WindowExchange::Phase::kIdle;
    if (busy) {
        // The window's own pane keeps Esc while the controls that could change the schedule
        // are off; the keyboard goes back once the answer is in, if it was in this window.
        refocus_ = NULL_WIN;
        // Climbs from the focused object through its parents to find out whether the focus lies in
        // this window. If it does not, refocus_ stays null and nothing is restored later.
        for (WINDOW w = xvt_scr_get_focus_vobj(); w != NULL_WIN; w = xvt_vobj_get_parent(w)) {
            if (w == win) {
                refocus_ = xvt_scr_get_focus_vobj();
                break;
            }
        }
        xvt_scr_set_focus_vobj(win);
    }
    // Cancel is left out on purpose of this list: it stays usable during a read or save.
    for (const WindowControl* control : std::initializer_list<const WindowControl*>{
             filter_, eventList_, addShutdown_, addCalibration_, addSelfTest_, okButton_}) {
        xvt_vobj_set_enabled(control->Window(), !busy);
    }
    // Going idle must not enable Delete by itself; it also needs a selected line.
    xvt_vobj_set_enabled(deleteButton_->Window(), !busy && eventList_->SelectedCount() > 0);
    if (calendar_->CellPane() != nullptr) {
        for (WINDOW pane : {calendar_->CellPane()->Window(), calendar_->RowHeader()->Window(),
                            calendar_->ColumnHeader()->Window()}) {
            xvt_vobj_set_enabled(pane, !busy);
        }
    }
    xvt_win_set_cursor(win, busy ? CURSOR_WAIT : CURSOR_ARROW);
    // An empty line makes Draw show the legend again, which is why the window is invalidated right
    // after.
    busyLine_ = phase == WindowExchange::Phase::kLoading  ? kReadingLine
                : phase == WindowExchange::Phase::kSaving ? kSavingLine
                                                          : "";
    InvalidateAll();
    if (!busy) {
        // Where the keyboard was; as the window opened, that is its first control.
        if (refocus_ != NULL_WIN && xvt_vobj_is_valid(refocus_)) {
            xvt_scr_set_focus_vobj(refocus_);
        } else if (xvt_scr_get_focus_vobj() == win) {
            // Reached when there is no control to go back to. Focus that has meanwhile moved to
            // another object is left alone.
            xvt_scr_set_focus_vobj(filter_->Window());
        }
        refocus_ = NULL_WIN;
    }
}

// Lists that failed to read share one note. A single failure reads "It is not shown here, and OK
// will not write it."; several are joined and put in the plural.
void PlanwiseSchedulingWindow::TellUnreadSchedules() {
    std::vector<int32_t> unread;
    for (int32_t list = 0; list < 3; ++list) {
        if (texts_.ReadFailed(list)) {
            unread.push_back(list);
        }
    }
    if (unread.empty()) {
        return;
    }
    const bool one = unread.size() == 1;
    prompter_->Note("The server's " + ScheduleNames(unread) + (one ? " schedule" : " schedules") +
                    " could not be read. " + (one ? "It is" : "They are") +
                    " not shown here, and OK will not write " + (one ? "it." : "them."));
}

// A refused plan counts as a change too: it stands for edits that cannot be written as they are,
// and closing would lose them without a question.
bool PlanwiseSchedulingWindow::HasChanges() {
    const ScheduleWritePlan plan = texts_.Plan(schedule_, true);
    return plan.Writes() || plan.Refused();
}

// The busy test comes first, so no plan is built from the schedule in the middle of an exchange.
bool PlanwiseSchedulingWindow::MayClose() {
    // Reading, nothing can have changed; saving, the user has already said what to keep.
    if (exchange_.Busy() || !HasChanges()) {
        return true;
    }
    // "No" first: the default keeps the edits.
    return prompter_->Ask(kDiscardQuestion, {"No", "Yes"}) == 1;
}

void PlanwiseSchedulingWindow::Draw() {
    WINDOW win = Window();
    // The axis, group and legend used below are made in OnCreate and are not checked for null, so
    // an earlier paint just asks for another one.
    if (!IsCreated()) {
        InvalidateAll();
        return;
    }
    xvt_dwin_clear(win, kFillColour);
    DrawFrameAround(typeKey_, false);
    DrawGroupFrame(*group_);
    axis_->Draw();
    if (busyLine_ != nullptr && *busyLine_ != '\0') {
        legend_->DrawLine(busyLine_);
    } else {
        legend_->Draw(view_);
    }
}

// view_ is set before the filter's selection. Should the toolkit report that selection back, the
// filter's callback finds the view unchanged and does not call Refresh again.
void PlanwiseSchedulingWindow::Refresh(int32_t view) {
    view_ = view;
    calendar_->SetView(view);
    typeKey_->InvalidateAll();
    InvalidateAll();
    if (filter_->SelIndex() != view) {
        xvt_list_set_sel(filter_->Window(), view, TRUE);
    }
}

// Line i of the list box stands for listed_[i], and opening and deleting rely on that, so both are
// replaced together. The old selection is read first because Fill replaces it. The pointers are
// not owned and are valid only as long as the schedule keeps the events.
void PlanwiseSchedulingWindow::FillEventList(const std::vector<ScheduledEvent*>& events) {
    const int32_t remembered = eventList_->SelIndex();
    listed_ = events;
    std::vector<std::string> lines;
    for (const ScheduledEvent* event : events) {
        lines.emplace_back(event->Describe().Text());
    }
    ListFill fill = FillSelection(remembered, static_cast<int32_t>(lines.size()));
    eventList_->Fill(lines, fill.select);
    // Nothing is deleted while the schedule is read or saved.
    (void)deleteButton_->SetEnabled(fill.deleteEnabled &&
                                    !exchange_.Busy());  // the earlier state is not wanted
}

void PlanwiseSchedulingWindow::OpenListedEvent() {
    const int32_t index = eventList_->SelIndex();
    if (index < 0 || static_cast<size_t>(index) >= listed_.size()) {
        return;
    }
    // The event is passed both as the values to show and as the entry being edited; AddNewEvent
    // passes null for the latter, as its proposal is not in the schedule.
    ScheduledEvent* event = listed_[static_cast<size_t>(index)];
    // the window owns itself
    (void)EventEditorWindow::Open(*this, EventEditorWindow::kEditTitle, *event, event);
}

// The list does not own the editors. It keeps them in opening order, which CloseEditors uses to
// close the newest first.
void PlanwiseSchedulingWindow::AddEditor(FormWindow* editor) {
    editors_.push_back(editor);
}

void PlanwiseSchedulingWindow::RemoveEditor(FormWindow* editor) {
    editors_.erase(std::remove(editors_.begin(), editors_.end(), editor), editors_.end());
}

void PlanwiseSchedulingWindow::CloseEditors() {
    // Each editor removes itself from the list as it goes (and may take others with it): walk
    // a copy, newest first, and close only those still listed.
    std::vector<FormWindow*> open = editors_;
    for (auto it = open.rbegin(); it != open.rend(); ++it) {
        // The search compares pointer values alone. An editor that went along with another may
        // already be deleted, so it is dereferenced only after it was found in the live list.
        if (std::find(editors_.begin(), editors_.end(), *it) != editors_.end()) {
            xvt_vobj_destroy((*it)->Window());
        }
    }
    editors_.clear();
}

// An index past the selection gives a null range, and the event is then proposed from the clock.
std::unique_ptr<ScheduledEvent> PlanwiseSchedulingWindow::MakeEventFromSelection(
    int32_t type, uint32_t index) const {
    const GridRangeList& selection = calendar_->Selection();
    const GridRange* range = index < selection.Count() ? &selection.PeekAt(index) : nullptr;
    return kestrel::MakeEventFromSelection(type, view_, range, clock_->Now());
}

// With no range or one, a single editor opens, proposing from the clock or from that range. From
// two ranges on, the proposals go to the list window for review.
void PlanwiseSchedulingWindow::AddNewEvent(int32_t type) {
    const GridRangeList& selection = calendar_->Selection();
    if (selection.Count() <= 1) {
        std::unique_ptr<ScheduledEvent> proposal = MakeEventFromSelection(type, 0);
        if (proposal != nullptr) {
            // the window owns itself
            (void)EventEditorWindow::Open(*this, EventEditorWindow::kAddTitle, *proposal, nullptr);
        }
        return;
    }
    // the window owns itself
    (void)CreateMultipleEventsWindow::Open(*this,
                                           ProposeEvents(type, view_, selection, clock_->Now()));
}

void PlanwiseSchedulingWindow::DeleteSelectedEvents() {
    std::vector<int32_t> lines = eventList_->SelectedLines();
    if (lines.empty()) {
        return;
    }
    if (prompter_->Ask(DeleteQuestion(static_cast<uint32_t>(lines.size())), DeleteButtons()) !=
        kDeleteYes) {
        return;
    }
    // Line numbers refer to listed_ as it stands now, so all of them are turned into pointers
    // before anything is removed.
    std::vector<ScheduledEvent*> doomed;
    for (int32_t line : lines) {
        if (static_cast<size_t>(line) < listed_.size()) {
            doomed.push_back(listed_[static_cast<size_t>(line)]);
        }
    }
    // Emptied before the removals so that it holds no pointer to a removed event; until it is
    // refilled, OpenListedEvent finds no entry and returns.
    listed_.clear();
    for (ScheduledEvent* event : doomed) {
        (void)schedule_.Remove(event, true);  // the event was taken from this list
    }
    ScheduleChanged();
}

// Delete is disabled when the selection becomes empty. If it had the keyboard, the event list
// takes over as long as it can receive it; other cases follow the base class.
WindowControl* PlanwiseSchedulingWindow::FocusHeir(const WindowControl& disabled) {
    if (&disabled == deleteButton_ && eventList_ && eventList_->IsTabStop() &&
        eventList_->IsVisible() && eventList_->IsEnabled()) {
        return eventList_;
    }
    return ScheduleForm::FocusHeir(disabled);
}

// To be called after each change to schedule_; otherwise the calendar goes on showing the earlier
// events. The listed events are worked out before the cells are repainted.
void PlanwiseSchedulingWindow::ScheduleChanged() {
    calendar_->RecomputeListed();
    calendar_->RepaintCells();
}

// The view is switched to the event's recurrence first, so that the scrolling happens in the view
// the event belongs to.
void PlanwiseSchedulingWindow::ShowEvent(const ScheduledEvent& event) {
    Refresh(event.Recurrence());
    calendar_->ScrollToEvent(event);
    ScheduleChanged();
}

// True means that the window, and with it this object, is gone, so the caller must not touch
// members afterwards. False covers a busy exchange, a refused plan and also a save still under
// way, which SaveAnswered finishes later. With nothing to write the window closes without
// contacting the server.
bool PlanwiseSchedulingWindow::WriteAndClose() {
    if (exchange_.Busy()) {
        return false;
    }
    const ScheduleWritePlan plan = texts_.Plan(schedule_, true);
    ScheduleChanged();  // the plan sorted the schedule
    if (plan.Refused()) {
        Tell(RefusedSaveText(plan));
        return false;
    }
    if (!plan.Writes()) {
        xvt_vobj_destroy(Window());
        return true;
    }
    WINDOW win = Window();
    // The plan is captured by value twice: the save works from one copy, and the answer is judged
    // against the other after this function has returned.
    exchange_.Start<ScheduleSaveOutcome>(
        win, WindowExchange::Phase::kSaving,
        [gateway = gateway_, plan]() mutable { return SaveScheduleTexts(gateway, plan); },
        [this, plan](ScheduleSaveOutcome outcome) { (void)SaveAnswered(plan, outcome); });
    // A server that answers at once may have closed the window, and this object with it.
    return !xvt_vobj_is_valid(win);
}

bool PlanwiseSchedulingWindow::SaveAnswered(const ScheduleWritePlan& plan,
                                            const ScheduleSaveOutcome& outcome) {
    // Recorded before any branch, so that a partly successful save is taken into account by the
    // next plan.
    texts_.Saved(plan, outcome);
    if (outcome.Complete(plan)) {
        xvt_vobj_destroy(Window());
        return true;
    }
    bool unchecked = false;
    std::vector<int32_t> changed;
    for (int32_t list = 0; list < 3; ++list) {
        unchecked = unchecked || outcome.list[list] == ListSaved::kUnchecked;
        if (outcome.list[list] == ListSaved::kChanged) {
            changed.push_back(list);
        }
    }
    // The question is asked only if every list was checked and at least one had changed. With one
    // list changed and another unchecked, the user gets the failure text and the window stays
    // open.
    if (unchecked || changed.empty()) {
        Tell(SaveFailureText(plan, outcome));
        return false;
    }
    switch (prompter_->Ask(ChangedOnServerQuestion(outcome), ChangedOnServerButtons())) {
        // The server's text is taken as the new starting point of each changed list while the
        // schedule keeps the user's events, and the save is planned afresh. If the server has
        // changed again by then, the same question can return. The exchange must be idle here, or
        // WriteAndClose gives up at its first test.
        case kChangedKeepMine:
            for (int32_t list : changed) {
                texts_.TakeServerText(list, outcome.server[list]);
            }
            return WriteAndClose();
        // Reloads just the changed lists from the server's text; edits in the other lists stay in
        // the schedule. The window remains open, so the user can look at the result before
        // pressing OK again.
        case kChangedReload:
            for (int32_t list : changed) {
                texts_.ReloadList(schedule_, list, outcome.server[list]);
            }
            ScheduleChanged();
            return false;
        // Any other answer leaves the schedule as it is, and a later OK starts with a new plan.
        default:
            return false;
    }
}

// The text goes to the error log as well as to the user, so a refused or failed save leaves a
// trace after the note is dismissed.
void PlanwiseSchedulingWindow::Tell(const std::string& text) {
    ReportError(text);
    prompter_->Note(text);
}

}  // namespace kestrel
