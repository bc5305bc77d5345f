/*
 * Lets the user go over a batch of proposed events before they join the schedule, and change the
 * time or duration of one or all of them. The list window owns the candidates in an EventSchedule
 * of its own, and the edit window works on them by reference, so it must never outlive the list.
 * Each change to the candidates ends in FillList, which rebuilds the lines and the button states.
 * A line number is a position in Lines() and holds only until the next change. On OK the
 * candidates are checked and cloned into the owner's schedule.
 */
#include "scheduling/windows/multiple_event_windows.h"

#include <algorithm>
#include <string>
#include <utility>

#include "scheduling/windows/planwise_rules.h"
#include "scheduling/windows/planwise_scheduling_window.h"
#include "ui/child_windows.h"
#include "ui/static_text_control.h"

namespace kestrel {

namespace {

constexpr uint32_t kWindowFlags = 0x812;
// These samples are measured and never shown; the wider of the two in the current font sets the
// width of the list.
const char* const kWideSample = "WWWWWWWW WWWW WW WWW WW WW WWWWW WW WW WWW WW WW WWWWW";
const char* const kNarrowSample = "XXXXXXXX XXXX XX XXX XX XX XXXXX XX XX XXX XX XX XXXXX";

// NULL_WIN asks for an attribute of the toolkit as a whole, not of one window.
int32_t Attribute(int32_t attr) {
    return static_cast<int32_t>(xvt_vobj_get_attr(NULL_WIN, attr));
}

}  // namespace

CreateMultipleEventsWindow* CreateMultipleEventsWindow::Open(
    PlanwiseSchedulingWindow& owner, std::vector<std::unique_ptr<ScheduledEvent>> proposals) {
    // If Create fails the window is deleted here, together with the proposals it has taken over.
    auto window = std::make_unique<CreateMultipleEventsWindow>(owner, std::move(proposals));
    if (window->Create() == NULL_WIN) {
        return nullptr;
    }
    // The window deletes itself when its toolkit window goes.
    return window.release();
}

CreateMultipleEventsWindow::CreateMultipleEventsWindow(
    PlanwiseSchedulingWindow& owner, std::vector<std::unique_ptr<ScheduledEvent>> proposals)
    : ScheduleForm(&owner, Rect{0, 0, 10, 10}, owner.Window(), W_DOC, kTitle, 0, kWindowFlags,
                   EM_ALL),
      owner_(owner) {
    // Ownership moves to candidates_. Conflicts are not tested here but on OK, in Commit.
    for (auto& proposal : proposals) {
        candidates_.Add(std::move(proposal));
    }
    owner_.AddEditor(this);
}

CreateMultipleEventsWindow::~CreateMultipleEventsWindow() {
    // Destroying the edit window runs its destructor, which calls EditClosed on this object. That
    // works because the members are still alive in the destructor's body.
    if (openEdit_ != nullptr) {
        xvt_vobj_destroy(openEdit_->Window());  // it holds our candidates
    }
    owner_.RemoveEditor(this);
}

// The index in the result is the line number in the list box. The pointers still belong to
// candidates_ and are valid until their event is removed, so callers fetch a new list each time.
std::vector<ScheduledEvent*> CreateMultipleEventsWindow::Lines() const {
    std::vector<ScheduledEvent*> lines;
    PointerList all = candidates_.WorkingList();
    for (uint32_t i = 0; i < all.Count(); ++i) {
        lines.push_back(EventAt(all, i));
    }
    return lines;
}

void CreateMultipleEventsWindow::OnCreate() {
    WINDOW win = Window();
    const int32_t listWidth = std::max(TextWidth(win, kWideSample), TextWidth(win, kNarrowSample)) +
                              Attribute(ATTR_CTL_VERT_SBAR_WIDTH);
    const Rect list{15, 15, 15 + 7 * Attribute(ATTR_CTL_ROW_HEIGHT), 15 + listWidth};
    list_ = &AddControl<CandidateListBox>(
        WC_LBOX, this, list, win, kListId, CTL_FLAG_MULTIPLE, [this](int32_t) { UpdateButtons(); },
        [this](int32_t line) { EditCandidate(line); });
    const char* titles[4] = {"OK", "Cancel", "Edit...", "Remove"};
    int32_t buttonWidth = 0;
    for (const char* title : titles) {
        buttonWidth = std::max(buttonWidth, TextWidth(win, title) + 14);
    }
    const int32_t height = WindowControl::StandardButtonHeight();
    const int32_t left = list.right + 15;
    // Spread over the list's height: the first at its top, the last at its bottom.
    const int32_t step = (list.Height() - height) / 3;
    // With a list 140 high and buttons 26 high the step is 38: the tops lie 0, 38, 76 and 114
    // below the list's top, and the last button ends at 140.
    auto at = [&](int32_t i) {
        return Rect{list.top + i * step, left, list.top + i * step + height, left + buttonWidth};
    };
    auto& ok =
        // a refusal was shown; the window stays
        AddControl<CandidatesOkButton>("OK", this, at(0), win, 1, [this] { (void)Commit(); });
    ok.SetDefault(true);
    AddControl<CandidatesCancelButton>("Cancel", this, at(1), win, 0,
                                       [win] { xvt_vobj_destroy(win); });
    // The selection is read at the click. The edit window takes a single candidate, so the first
    // selected line counts, and an empty selection does nothing.
    edit_ = &AddControl<EditCandidateButton>("Edit...", this, at(2), win, kEditId, [this] {
        std::vector<int32_t> lines = list_->SelectedLines();
        if (!lines.empty()) {
            EditCandidate(lines.front());
        }
    });
    remove_ = &AddControl<RemoveCandidatesButton>("Remove", this, at(3), win, kRemoveId,
                                                  [this] { RemoveSelected(); });
    // The list and the buttons must exist before FillList can fill and enable them, and filling
    // comes before Show so that the window appears complete.
    CreateChildren();
    FitToChildren(15);
    CentreOver(&owner_);
    FillList();
    Show();
}

// The selected line is read before Fill replaces the lines; FillSelection then picks the selection
// from it and the new line count. UpdateButtons is called directly, so the buttons match whether
// or not the list reports its new selection.
void CreateMultipleEventsWindow::FillList() {
    const int32_t remembered = list_->SelIndex();
    std::vector<std::string> lines;
    for (const ScheduledEvent* event : Lines()) {
        lines.emplace_back(event->Describe().Text());
    }
    list_->Fill(lines, FillSelection(remembered, static_cast<int32_t>(lines.size())).select);
    UpdateButtons();
}

void CreateMultipleEventsWindow::UpdateButtons() {
    // Only the number of selected lines matters here, not which ones they are.
    CandidateButtons buttons = CandidateButtonStates(list_->SelectedCount());
    (void)edit_->SetEnabled(buttons.edit);      // the earlier state is not wanted
    (void)remove_->SetEnabled(buttons.remove);  // the earlier state is not wanted
}

void CreateMultipleEventsWindow::EditCandidate(int32_t line) {
    std::vector<ScheduledEvent*> lines = Lines();
    // One edit window at a time: a second request is ignored while openEdit_ is set, and so is a
    // line that has no candidate.
    if (openEdit_ != nullptr || line < 0 || static_cast<size_t>(line) >= lines.size()) {
        return;
    }
    // openEdit_ is set only after Create has succeeded. When it fails the unique_ptr deletes the
    // edit window, and openEdit_ stays null so that the user can try again.
    auto edit = std::make_unique<MultipleEventEditWindow>(
        candidates_, *lines[static_cast<size_t>(line)], owner_, *this);
    if (edit->Create() == NULL_WIN) {
        return;
    }
    // The edit window deletes itself when its window goes, and tells this window.
    openEdit_ = edit.release();
}

// An edit window that could not be created also reports here from its destructor. The comparison
// lets a window clear only the pointer to itself.
void CreateMultipleEventsWindow::EditClosed(MultipleEventEditWindow* edit) {
    if (openEdit_ == edit) {
        openEdit_ = nullptr;
    }
}

void CreateMultipleEventsWindow::RemoveSelected() {
    std::vector<ScheduledEvent*> lines = Lines();
    std::vector<ScheduledEvent*> doomed;
    for (int32_t line : list_->SelectedLines()) {
        if (static_cast<size_t>(line) < lines.size()) {
            doomed.push_back(lines[static_cast<size_t>(line)]);
        }
    }
    for (ScheduledEvent* event : doomed) {
        (void)candidates_.Remove(event, true);  // the event was taken from this list
    }
    FillList();
    owner_.ScheduleChanged();
}

bool CreateMultipleEventsWindow::Commit() {
    // The schedule receives clones, so the candidates stay with this window and go when it does.
    if (!CommitCandidates(owner_.Checker(), candidates_, owner_.MutableSchedule())) {
        return false;  // the messages said why; the window stays
    }
    // owner_ is a member and is gone once the window is destroyed, so the reference is copied to a
    // local first.
    PlanwiseSchedulingWindow& owner = owner_;
    xvt_vobj_destroy(Window());  // deletes this object
    owner.ScheduleChanged();
    return true;
}

// The toolkit parent is the list's window, while the main window is the owner that keeps track of
// it. Candidates, candidate and list are held by reference and have to outlive this object; the
// list's destructor sees to that by closing it first.
MultipleEventEditWindow::MultipleEventEditWindow(EventSchedule& candidates,
                                                 ScheduledEvent& candidate,
                                                 PlanwiseSchedulingWindow& owner,
                                                 CreateMultipleEventsWindow& list)
    : ScheduleForm(&owner, Rect{0, 0, 10, 10}, list.Window(), W_DOC, kTitle, 0, kWindowFlags,
                   EM_ALL),
      candidates_(candidates),
      candidate_(candidate),
      owner_(owner),
      list_(list) {
    owner_.AddEditor(this);
}

// The list is still alive here, even when its own destructor is what closes this window.
MultipleEventEditWindow::~MultipleEventEditWindow() {
    list_.EditClosed(this);
    owner_.RemoveEditor(this);
}

void MultipleEventEditWindow::OnCreate() {
    WINDOW win = Window();
    const int32_t h = WindowControl::StandardControlHeight();
    const int32_t labelWidth =
        std::max(TextWidth(win, "Start At:"), TextWidth(win, "Event lasts:")) + 6;
    const int32_t fieldWidth = TextWidth(win, "00:00") + SpinControl::ArrowStripWidth + 16;
    const int32_t left = 10;
    // The frames lie inside the 10-pixel margin that fitting leaves right of the fields, and
    // are wide enough for the window's title; the rows stand in their middle.
    const int32_t rowWidth = labelWidth + fieldWidth + 26;
    // The 26 in rowWidth is 10 before the label, 4 between label and field, and 12 after the
    // field.
    const int32_t groupWidth =
        std::max(rowWidth, TextWidth(win, kTitle) + kTitleBarAllowance - 2 * left);
    // If a row needs 150 and the title 210, the frames become 210 wide and the rows are moved 30
    // to the right.
    const int32_t indent = (groupWidth - rowWidth) / 2;
    const Rect occurs{10, left, 10 + h + 40, left + groupWidth};
    const Rect lasts{occurs.bottom + 15, left, occurs.bottom + 15 + h + 40, left + groupWidth};
    occurs_ = std::make_unique<CaptionLabel>("Event Occurs", this, occurs, win);
    lasts_ = std::make_unique<CaptionLabel>("Duration", this, lasts, win);
    // Adds a label and a time field inside the given frame and returns the field, so the caller
    // can keep a pointer to it.
    auto row = [&](const Rect& group, const char* label, int32_t labelId, int32_t fieldId,
                   TimeSpan value) -> TimeField& {
        const int32_t y = group.top + 22;
        AddControl<StaticTextControl>(
            label, this,
            Rect{y + 3, group.left + indent + 10, y + h, group.left + indent + 10 + labelWidth},
            win, labelId, CTL_FLAG_JUST_RIGHT);
        const int32_t x = group.left + indent + 10 + labelWidth + 4;
        return AddControl<TimeField>(this, Rect{y, x, y + h, x + fieldWidth}, win, fieldId, value);
    };
    // A duration that may not be edited is shown as zero in a disabled field, since the field
    // cannot hold a day or more and only shutdowns have an editable one.
    const bool durationEditable = GroupDurationEditable(candidate_);
    start_ = &row(occurs, "Start At:", kStartLabelId, kStartTimeId, candidate_.TimeOfDay());
    duration_ = &row(lasts, "Event lasts:", kDurationLabelId, kDurationId,
                     durationEditable ? candidate_.Duration() : TimeSpan());
    const int32_t buttonHeight = WindowControl::StandardButtonHeight();
    const int32_t buttonWidth = TextWidth(win, "Cancel") + 14;
    const int32_t top = lasts.bottom + 15;
    const int32_t okLeft = left + groupWidth / 2 - buttonWidth - 8;
    auto& ok = AddControl<ActionButton>("OK", this,
                                        Rect{top, okLeft, top + buttonHeight, okLeft + buttonWidth},
                                        // a refusal was shown; the window stays
                                        win, 1, [this] { (void)ApplyGroupEdit(); });
    ok.SetDefault(true);
    AddControl<ActionButton>(
        "Cancel", this,
        Rect{top, okLeft + buttonWidth + 16, top + buttonHeight, okLeft + 2 * buttonWidth + 16},
        win, 0, [win] { xvt_vobj_destroy(win); });
    CreateChildren();
    // Disabling waits until CreateChildren has made the controls. The label is looked up by its id
    // because `row` returns only the field.
    if (!durationEditable) {
        (void)duration_->SetEnabled(false);  // the earlier state is not wanted
        ForEachChild(Children(), [](WindowBase* child) {
            auto* control = dynamic_cast<NativeControl*>(child);
            if (control != nullptr && control->ControlId() == kDurationLabelId) {
                (void)control->SetEnabled(false);  // the earlier state is not wanted
            }
        });
    }
    FitToChildren(10);
    // The frames are no children: the window takes their width (the title's) itself.
    RCT client{};
    xvt_vobj_get_client_rect(win, &client);
    // With left at 10 and frames 210 wide the client area must be 230. If it is 200, the outer
    // rectangle grows by the missing 30, which leaves the borders as they are.
    if (client.right - client.left < left + groupWidth + 10) {
        RCT outer{};
        xvt_vobj_get_outer_rect(win, &outer);
        outer.right += left + groupWidth + 10 - (client.right - client.left);
        xvt_vobj_move(win, &outer);
        // The window was moved through the toolkit directly, so the recorded rectangle is set to
        // match, and the client area is read again for the frames below.
        SetCreationRect(RectFromRct(outer));
        xvt_vobj_get_client_rect(win, &client);
    }
    // The frames take the width the window has, less a small margin.
    for (CaptionLabel* group : {occurs_.get(), lasts_.get()}) {
        Rect r;
        group->GetRect(&r);
        r.right = client.right - 6;
        group->SetRect(nullptr, r);
    }
    // The frames are painted by Draw and not by controls, so their new rectangles show only after
    // a repaint. Centring comes last, when the width is final.
    InvalidateAll();
    CentreOver(&owner_);
    Show();
}

bool MultipleEventEditWindow::ApplyGroupEdit() {
    // The qualifier is needed: inside the class the plain name means this method, which hides the
    // free function.
    GroupEditOutcome outcome = kestrel::ApplyGroupEdit(candidates_, candidate_, start_->Value(),
                                                       duration_->Value(), owner_.Prompter());
    if (outcome == GroupEditOutcome::kStayOpen) {
        return false;
    }
    // The list is copied to a local before the window, and this object with it, goes. By the time
    // FillList runs, EditClosed has cleared the list's pointer, so another edit can be opened. An
    // unchanged close skips the refill but still returns true.
    CreateMultipleEventsWindow& list = list_;
    xvt_vobj_destroy(Window());  // deletes this object
    if (outcome == GroupEditOutcome::kApplied) {
        list.FillList();
    }
    return true;
}

void MultipleEventEditWindow::Draw() {
    FormWindow::Draw();
    // Both frames are made together in OnCreate, so testing the first covers the second.
    if (IsCreated() && occurs_ != nullptr) {
        DrawGroupFrame(*occurs_);
        DrawGroupFrame(*lasts_);
    }
}

}  // namespace kestrel
