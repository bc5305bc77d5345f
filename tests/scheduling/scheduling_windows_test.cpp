// The scheduling windows on the toolkit, against the fake owner: what OK, Cancel and Esc write,
// a failed read or write, the delete question, the editors and the multiple-event windows
// (which delete themselves), and pictures of each window.

#include <gtest/gtest.h>

#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "scheduling/windows/event_editor_window.h"
#include "scheduling/windows/multiple_event_windows.h"
#include "scheduling/windows/planwise_rules.h"
#include "scheduling/windows/planwise_scheduling_window.h"
#include "tests/scheduling/schedule_test_support.h"
#include "tests/support/fake_owner.h"
#include "tests/support/test_root.h"
#include "tests/xvt/ui_fixture.h"
#include "ui/grid_column_header.h"
#include "ui/grid_row_header.h"
#include "ui/grid_scroll_pane.h"
#include "ui/window_exchange.h"
#include "xvt/testing.h"

namespace kestrel {
namespace {

using testing::At;
using testing::FakeOwner;
using testing::FixedClock;
using testing::Hm;
using testing::ScriptedDialog;

// Calendar rows are numbered by day, one row for each date, so 2 June + 2 is 4 June and a week
// later is the row + 7. The tests add small offsets to these two rows to reach other days.
constexpr int32_t kSun2June2024 = 19876;
constexpr int32_t kTue4June2024 = 19878;
// Answers are positions in the list of buttons of a question. The yes-or-no questions list No
// first, so 0 is No and 1 is Yes.
constexpr int32_t kYes = 1;

// Each record ends in # and its fields are parted by commas; a record that begins with Daily names
// a weekday and repeats weekly. These texts use short weekday names, while the window writes full
// ones, so Tue comes back as Tuesday once a list is saved.
const char* const kShutdowns = "Specific,06/04/24,09:00,06/04/24,11:00#Daily,Tue,22:00,Wed,02:00#";
const char* const kCalibrations = "Monthly,Sat,03:00#";
const char* const kSelfTests = "Daily,Tue,05:00#Daily,Thu,05:00#";

// Runs the scheduling window against a fake server that holds one text per schedule, with scripted
// answers to its questions and a clock that stands still. A test opens the window, changes its
// schedule through the controls or directly, and then looks at the calls the server received, the
// questions shown and the windows still open.
class SchedulingWindows : public xvt_tests::UiTest {
  protected:
    void SetUp() override {
        xvt_tests::UiTest::SetUp();
        // A skip or a fatal failure in the base set-up returns to this method and does not stop
        // it, so it has to be asked for here before going on.
        if (IsSkipped() || HasFatalFailure()) {
            return;
        }
        // The server's three schedules by attribute code: 8022 holds the shutdowns, 150 the
        // calibrations and 149 the self tests. A test that needs other contents changes them
        // before it opens the window.
        console_.values[8022] = kShutdowns;
        console_.values[150] = kCalibrations;
        console_.values[149] = kSelfTests;
    }
    // Pumping the events lets the answer to the first reads arrive, so the caller gets a window
    // that is already filled. A method that returns a value cannot use a fatal assertion, so each
    // caller checks the pointer itself. The pointer is good only until the window closes.
    PlanwiseSchedulingWindow* OpenWindow() {
        PlanwiseSchedulingWindow* window =
            PlanwiseSchedulingWindow::Open(&console_, NULL_WIN, {&dialog_, &clock_});
        EXPECT_NE(window, nullptr);
        xvt_test::Pump();
        return window;
    }
    static bool WindowOpen(const char* title) { return xvt_test::FindByTitle(title) != NULL_WIN; }
    // Lists single attribute writes, including those the server refused. A test that cares about
    // which attributes travelled together asks for the requests instead, since one request can
    // carry several codes.
    std::vector<FakeOwner::Call> Sets() const { return console_.CallsOf(FakeOwner::Call::kSet); }
    void Save(WINDOW win, const std::string& name) {
        xvt_test::Pump();
        EXPECT_TRUE(
            xvt_test::SavePng(xvt_test::Capture(win), kestrel::testing::TestRoot() + "/" + name));
    }
    // Goes through the handler for a click on the row's label, so the list of events is filled
    // just as it is for a user who picks a day.
    static void SelectDay(ScheduleCalendar& calendar, int32_t row) {
        calendar.OnRowLabelClick(row, RCT{});
    }
    template <class Editor>
    static Editor* OpenEditorOf(PlanwiseSchedulingWindow& window) {
        for (FormWindow* editor : window.Editors()) {
            if (auto* wanted = dynamic_cast<Editor*>(editor)) {
                return wanted;
            }
        }
        return nullptr;
    }

    // The windows receive the addresses of these three members, so a test must be done with its
    // windows before the fixture goes away.
    FakeOwner console_;
    ScriptedDialog dialog_;
    // The time decides what the window proposes: the calendar begins on Sunday 2 June, the
    // keyboard starts in the 10 o'clock cell, and a new event is offered from 11:00, the next full
    // hour.
    FixedClock clock_{At(2024, 6, 5, 10, 25)};  // a Wednesday
};

TEST_F(SchedulingWindows, EmptyAttributesShowAnEmptyCalendarOnThisWeeksSunday) {
    console_.values[8022] = "";
    console_.values[150] = "";
    console_.values[149] = "";
    PlanwiseSchedulingWindow* window = OpenWindow();
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(xvt_test::ShownTitle(window->Window()), "Planwise Scheduling");
    EXPECT_EQ(window->Calendar()->FirstRow(), kSun2June2024);
    EXPECT_EQ(window->EventList()->Count(), 0);
    EXPECT_FALSE(xvt_test::IsEnabled(window->DeleteButton()->Window()));
    // One read for each of the three schedules, even when all are empty. An empty text is a
    // schedule without events and not a failed read, so no note is expected for it.
    EXPECT_EQ(console_.CallsOf(FakeOwner::Call::kGet).size(), 3u);
    Save(window->Window(), "planwise_empty.png");
    // Destroying the window directly passes by the question about unsaved changes, which makes it
    // a plain way for a test to clean up.
    xvt_vobj_destroy(window->Window());
    xvt_test::Pump();
    EXPECT_TRUE(Sets().empty());
}

TEST_F(SchedulingWindows, EscAndCancelLeaveTheServerUntouched) {
    for (bool esc : {true, false}) {
        PlanwiseSchedulingWindow* window = OpenWindow();
        ASSERT_NE(window, nullptr);
        SelectDay(*window->Calendar(), kTue4June2024);
        ASSERT_TRUE(xvt_test::ChooseEntry(window->EventList()->Window(), 0));
        // This answers the question that DeleteSelectedEvents() asks. The deletion makes the
        // schedule differ from the server's, without which the test would not show that closing
        // drops a change.
        dialog_.answers = {kYes};
        window->DeleteSelectedEvents();
        if (esc) {
            dialog_.answers = {kYes};  // discard the deletion
            xvt_scr_set_focus_vobj(window->Window());
            ASSERT_TRUE(xvt_test::PressKey(K_ESC));
        } else {
            // Control 0 is Cancel and control 1 is OK. Cancel discards the deletion without
            // asking, so no second answer is prepared on this path, unlike for Esc.
            ASSERT_TRUE(xvt_test::ClickControl(xvt_win_get_ctl(window->Window(), 0)));
        }
        ASSERT_TRUE(xvt_test::RunUntil([] { return !WindowOpen("Planwise Scheduling"); }, 30));
        EXPECT_TRUE(Sets().empty()) << (esc ? "Esc" : "Cancel");
    }
}

// Esc and the close box ask before they discard changes (No, the default, keeps the window);
// with nothing changed they close at once.
TEST_F(SchedulingWindows, EscAndTheCloseBoxAskBeforeDiscardingChanges) {
    for (bool closeBox : {false, true}) {
        SCOPED_TRACE(closeBox ? "close box" : "Esc");
        // A fatal assertion inside this lambda leaves only the lambda, not the test. The window
        // pointer must not be used after a call that closed the window, which is why the test
        // opens a new one before the next part.
        auto close = [&](PlanwiseSchedulingWindow* window) {
            if (closeBox) {
                ASSERT_TRUE(xvt_test::PressCloseBox(window->Window()));
            } else {
                xvt_scr_set_focus_vobj(window->Window());
                ASSERT_TRUE(xvt_test::PressKey(K_ESC));
            }
            xvt_test::Pump();
        };
        dialog_.shown.clear();
        PlanwiseSchedulingWindow* window = OpenWindow();
        ASSERT_NE(window, nullptr);
        close(window);
        EXPECT_FALSE(WindowOpen("Planwise Scheduling")) << "nothing changed: no question";
        EXPECT_TRUE(dialog_.shown.empty());

        window = OpenWindow();
        ASSERT_NE(window, nullptr);
        // Adding to the schedule directly is enough to count as a change; no editor needs to be
        // used. Day 4 is Wednesday.
        window->MutableSchedule().Add(std::make_unique<SelfTestEvent>(4, Hm(7)));
        dialog_.answers = {0};  // No
        close(window);
        ASSERT_EQ(dialog_.shown.size(), 1u);
        EXPECT_TRUE(dialog_.shown[0].question);
        EXPECT_EQ(dialog_.shown[0].text, PlanwiseSchedulingWindow::kDiscardQuestion);
        EXPECT_EQ(dialog_.shown[0].buttons, (std::vector<std::string>{"No", "Yes"}));
        EXPECT_TRUE(WindowOpen("Planwise Scheduling"));
        dialog_.answers = {kYes};
        close(window);
        EXPECT_FALSE(WindowOpen("Planwise Scheduling"));
        EXPECT_TRUE(Sets().empty());
    }
}

TEST_F(SchedulingWindows, OkWritesOnlyTheSchedulesThatChanged) {
    PlanwiseSchedulingWindow* window = OpenWindow();
    ASSERT_NE(window, nullptr);
    // Unchanged: OK closes without a write.
    ASSERT_TRUE(xvt_test::ClickControl(xvt_win_get_ctl(window->Window(), 1)));
    ASSERT_TRUE(xvt_test::RunUntil([] { return !WindowOpen("Planwise Scheduling"); }, 30));
    EXPECT_TRUE(Sets().empty());

    // The Thursday self test deleted: only 149 goes to the server, as its wire text.
    window = OpenWindow();
    ASSERT_NE(window, nullptr);
    // The Thursday self test recurs weekly and is listed in the weekly view, so the view is
    // switched before the day is picked. Tuesday's row + 2 is Thursday.
    window->Refresh(kWeekly);
    SelectDay(*window->Calendar(), kTue4June2024 + 2);
    ASSERT_EQ(window->ListedEvents().size(), 1u);
    ASSERT_TRUE(xvt_test::ChooseEntry(window->EventList()->Window(), 0));
    dialog_.answers = {kYes};
    window->DeleteSelectedEvents();
    ASSERT_EQ(dialog_.shown.size(), 1u);
    EXPECT_EQ(dialog_.shown[0].text, "Are you sure you want to delete this event?");
    EXPECT_TRUE(window->ListedEvents().empty());
    ASSERT_TRUE(xvt_test::ClickControl(xvt_win_get_ctl(window->Window(), 1)));
    ASSERT_TRUE(xvt_test::RunUntil([] { return !WindowOpen("Planwise Scheduling"); }, 30));
    std::vector<FakeOwner::Request> sets = console_.RequestsOf(FakeOwner::Call::kSet);
    ASSERT_EQ(sets.size(), 1u);
    EXPECT_EQ(sets[0].codes, (std::vector<int32_t>{149}));
    // A write replaces the whole list, so it carries the Tuesday event that was left and not just
    // the change. Its weekday is now spelled out.
    EXPECT_EQ(sets[0].values, (std::vector<std::string>{"Daily,Tuesday,05:00#"}));
}

TEST_F(SchedulingWindows, OkWritesTheThreeSchedulesInTheirOrder) {
    PlanwiseSchedulingWindow* window = OpenWindow();
    ASSERT_NE(window, nullptr);
    EventSchedule& schedule = window->MutableSchedule();
    // The events are added in the reverse of the expected order of writing. That order is fixed as
    // shutdowns, calibrations, self tests, whatever was changed first.
    schedule.Add(std::make_unique<SelfTestEvent>(At(2024, 6, 7, 4)));
    schedule.Add(std::make_unique<CalibrationEvent>(At(2024, 6, 7, 3)));
    schedule.Add(std::make_unique<ShutdownEvent>(At(2024, 6, 7, 9), Hm(1)));
    ASSERT_TRUE(window->WriteAndClose());
    xvt_test::Pump();
    std::vector<FakeOwner::Request> sets = console_.RequestsOf(FakeOwner::Call::kSet);
    ASSERT_EQ(sets.size(), 3u);
    EXPECT_EQ(sets[0].codes, (std::vector<int32_t>{8022}));
    EXPECT_EQ(sets[1].codes, (std::vector<int32_t>{150}));
    EXPECT_EQ(sets[2].codes, (std::vector<int32_t>{149}));
    // One-time events first, each list in its own text.
    EXPECT_EQ(sets[1].values,
              (std::vector<std::string>{"Specific,06/07/24,03:00#Monthly,Saturday,03:00#"}));
    EXPECT_EQ(sets[2].values,
              (std::vector<std::string>{
                  "Specific,06/07/24,04:00#Daily,Tuesday,05:00#Daily,Thursday,05:00#"}));
}

TEST_F(SchedulingWindows, AScheduleThatCouldNotBeReadIsToldAtOpenAndNeverWrittenBack) {
    // A code with no value makes the read fail, which must be kept apart from an empty schedule.
    // Writing back a list that was never read would wipe the server's events.
    console_.values.erase(150);  // the read fails (32)
    PlanwiseSchedulingWindow* window = OpenWindow();
    ASSERT_NE(window, nullptr);
    ASSERT_EQ(dialog_.shown.size(), 1u);
    EXPECT_FALSE(dialog_.shown[0].question);
    EXPECT_EQ(dialog_.shown[0].text,
              "The server's battery calibration schedule could not be read. It is not shown "
              "here, and OK will not write it.");
    dialog_.shown.clear();
    // The shutdown gives OK something to write, so the test shows that the readable list is still
    // saved while 150 is left out.
    window->MutableSchedule().Add(std::make_unique<ShutdownEvent>(At(2024, 6, 6, 9), Hm(1)));
    ASSERT_TRUE(window->WriteAndClose());
    xvt_test::Pump();
    std::vector<FakeOwner::Call> sets = Sets();
    ASSERT_EQ(sets.size(), 1u);
    EXPECT_EQ(sets[0].code, 8022);
    EXPECT_FALSE(WindowOpen("Planwise Scheduling"));
}

// Events added to a schedule that could not be read can never be saved: OK says so (not "try
// again") and keeps the window open; without them OK writes the rest and closes.
TEST_F(SchedulingWindows, EventsOfAnUnreadScheduleAreNotOfferedAnotherTry) {
    console_.values.erase(149);
    console_.values.erase(150);
    PlanwiseSchedulingWindow* window = OpenWindow();
    ASSERT_NE(window, nullptr);
    ASSERT_EQ(dialog_.shown.size(), 1u);
    EXPECT_EQ(dialog_.shown[0].text,
              "The server's battery calibration and self test schedules could not be read. They "
              "are not shown here, and OK will not write them.");
    dialog_.shown.clear();
    // The schedule owns the event once it is added. The raw pointer is kept to name that event for
    // Remove() later and must not be used after that.
    auto* test = new SelfTestEvent(At(2024, 6, 6, 9));
    window->MutableSchedule().Add(std::unique_ptr<ScheduledEvent>(test));
    EXPECT_FALSE(window->WriteAndClose());
    ASSERT_EQ(dialog_.shown.size(), 1u);
    const std::string& text = dialog_.shown[0].text;
    EXPECT_EQ(text,
              "The events added to the self test schedule cannot be saved: that schedule could "
              "not be read from the server when this window opened. Nothing has been saved. "
              "Delete those events and press OK again, or press Cancel to discard your changes.");
    EXPECT_TRUE(WindowOpen("Planwise Scheduling"));

    // Taking the event out brings the self tests back to having nothing to save. The same window
    // can then be closed with OK, without being opened again.
    ASSERT_EQ(window->MutableSchedule().Remove(test, true), 1);
    ASSERT_TRUE(window->WriteAndClose());
    xvt_test::Pump();
    EXPECT_FALSE(WindowOpen("Planwise Scheduling"));
    for (const FakeOwner::Call& set : Sets()) {
        EXPECT_EQ(set.code, 8022) << "only what was read is written";
    }
}

// From the keyboard: the arrows move the calendar's cell and select it (the events there are
// listed), Shift widens the selection, Space opens the listed event; the cell shows where the
// keyboard is while the calendar has it.
TEST_F(SchedulingWindows, TheCalendarIsWorkedFromTheKeyboard) {
    PlanwiseSchedulingWindow* window = OpenWindow();
    ASSERT_NE(window, nullptr);
    ScheduleCalendar& calendar = *window->Calendar();
    WINDOW cells = calendar.CellPane()->Window();
    xvt_scr_set_focus_vobj(cells);
    xvt_test::Pump();
    ASSERT_EQ(xvt_test::Focused(), cells);
    // Before any selection the cell is the current hour in the first row (Sunday 2 June).
    EXPECT_EQ(calendar.KeyboardCell(), GridCell(kSun2June2024, 10));
    ASSERT_TRUE(xvt_test::PressKey(K_DOWN));
    ASSERT_TRUE(xvt_test::PressKey(K_DOWN));
    xvt_test::Pump();
    EXPECT_EQ(calendar.KeyboardCell(), GridCell(kTue4June2024, 10));
    ASSERT_EQ(calendar.Selection().Count(), 1u);
    EXPECT_EQ(calendar.Selection().PeekAt(0).start, GridCell(kTue4June2024, 10));
    EXPECT_EQ(calendar.Selection().PeekAt(0).end, GridCell(kTue4June2024, 10));
    // The shutdown began at 09:00, before the selected cell, and is listed because it is still
    // running between 10:00 and 11:00. Events are matched by overlap and not by the hour they
    // start in.
    ASSERT_EQ(window->ListedEvents().size(), 1u);  // the shutdown from 09:00 to 11:00
    EXPECT_EQ(window->ListedEvents()[0]->Type(), kShutdownType);
    Save(window->Window(), "planwise_keyboard.png");

    ASSERT_TRUE(xvt_test::PressKey(K_LEFT, true));
    ASSERT_TRUE(xvt_test::PressKey(K_LEFT, true));
    xvt_test::Pump();
    ASSERT_EQ(calendar.Selection().Count(), 1u);
    // Widening to the left leaves the anchor at hour 10 and moves the other end to 8, so the
    // stored range may run backwards. OrderedRange() puts the smaller cell first before the ends
    // are compared.
    EXPECT_EQ(OrderedRange(calendar.Selection().PeekAt(0)).start, GridCell(kTue4June2024, 8));
    EXPECT_EQ(OrderedRange(calendar.Selection().PeekAt(0)).end, GridCell(kTue4June2024, 10));
    EXPECT_EQ(xvt_test::Focused(), cells);

    ASSERT_TRUE(xvt_test::PressKey(' '));
    ASSERT_TRUE(xvt_test::RunUntil([] { return WindowOpen("Edit Event"); }, 30));
    EventEditorWindow* editor = OpenEditorOf<EventEditorWindow>(*window);
    ASSERT_NE(editor, nullptr);
    // The editor is destroyed without saving, and the keyboard has to return to the cells for the
    // arrow keys below to work, which the next assertion checks.
    xvt_vobj_destroy(editor->Window());
    xvt_test::Pump();

    // The arrows no longer only scroll: the rows follow the cell.
    ASSERT_EQ(xvt_test::Focused(), cells);
    // Six steps down from 4 June lead to 10 June. The first row moves from 2 June to 4 June, just
    // far enough to show the new row as the seventh and last one, so the calendar scrolls no more
    // than it must.
    for (int32_t i = 0; i < 6; ++i) {
        ASSERT_TRUE(xvt_test::PressKey(K_DOWN));
    }
    xvt_test::Pump();
    EXPECT_EQ(calendar.KeyboardCell().row, kTue4June2024 + 6);
    EXPECT_EQ(calendar.FirstRow(), kTue4June2024 + 6 - 6);
}

// Esc and Enter are the window's wherever its keyboard is, the calendar's panes included: Esc
// closes the window (nothing was changed), Enter presses OK, which writes nothing and closes it.
TEST_F(SchedulingWindows, EscAndEnterReachTheWindowFromTheCalendar) {
    // Two keys in three panes make six rounds, each with a new window. The cells, the row labels
    // and the hour labels are windows of their own, and each can hold the keyboard.
    for (const int32_t key : {K_ESC, K_ENTER}) {
        for (int32_t pane = 0; pane < 3; ++pane) {
            SCOPED_TRACE(::testing::Message() << "key " << key << ", pane " << pane);
            PlanwiseSchedulingWindow* window = OpenWindow();
            ASSERT_NE(window, nullptr);
            ScheduleCalendar& calendar = *window->Calendar();
            WINDOW focused = pane == 0   ? calendar.CellPane()->Window()
                             : pane == 1 ? calendar.RowHeader()->Window()
                                         : calendar.ColumnHeader()->Window();
            xvt_scr_set_focus_vobj(focused);
            xvt_test::Pump();
            ASSERT_EQ(xvt_test::Focused(), focused);
            ASSERT_TRUE(xvt_test::PressKey(key));
            xvt_test::Pump();
            EXPECT_FALSE(WindowOpen(PlanwiseSchedulingWindow::kTitle)) << "the key went nowhere";
            // If a key had no effect the window would stay open, and the next round would find it
            // by its title and fail as well. Closing it keeps the failure to the round that caused
            // it.
            if (WindowOpen(PlanwiseSchedulingWindow::kTitle)) {
                xvt_vobj_destroy(window->Window());
                xvt_test::Pump();
            }
        }
    }
    EXPECT_TRUE(Sets().empty());
}

TEST_F(SchedulingWindows, TheMouseWheelScrollsTheCalendar) {
    PlanwiseSchedulingWindow* window = OpenWindow();
    ASSERT_NE(window, nullptr);
    ScheduleCalendar& calendar = *window->Calendar();
    WINDOW cells = calendar.CellPane()->Window();
    ASSERT_TRUE(xvt_test::Wheel(cells, MakePoint(40, 30), 3));
    xvt_test::Pump();
    // One step of the wheel moves one row, and a positive count moves to later days. Three forward
    // and two back leave the calendar one row past its start.
    EXPECT_EQ(calendar.FirstRow(), kSun2June2024 + 3);
    ASSERT_TRUE(xvt_test::Wheel(cells, MakePoint(40, 30), -2));
    xvt_test::Pump();
    EXPECT_EQ(calendar.FirstRow(), kSun2June2024 + 1);
    EXPECT_TRUE(calendar.Selection().Count() == 0) << "scrolling selects nothing";
}

TEST_F(SchedulingWindows, AFailedWriteIsReportedAndTheEditsStay) {
    PlanwiseSchedulingWindow* window = OpenWindow();
    ASSERT_NE(window, nullptr);
    window->MutableSchedule().Add(std::make_unique<ShutdownEvent>(At(2024, 6, 6, 9), Hm(1)));
    // The failure applies to the next write only, so the second attempt further down reaches the
    // server without anything being reset.
    console_.FailNext(FakeOwner::Call::kSet, 34);
    EXPECT_FALSE(window->WriteAndClose());
    ASSERT_EQ(dialog_.shown.size(), 1u);
    EXPECT_EQ(dialog_.shown[0].text,
              "The schedule could not be saved: the shutdown schedule (status 34: link busy). Your "
              "changes "
              "are kept: press OK to try again, or Cancel to discard them.");
    EXPECT_TRUE(WindowOpen("Planwise Scheduling"));
    // The new shutdown and the one from the server are both still there, so the failed save
    // neither dropped the edit nor reloaded the list.
    EXPECT_EQ(window->Schedule().OneTimeEvents().Count(), 2u);
    // Again: now the server takes it.
    ASSERT_TRUE(window->WriteAndClose());
    xvt_test::Pump();
    std::vector<FakeOwner::Call> sets = Sets();
    // The refused write is recorded too, so the count is one failure and one success. Both must
    // carry the same text, as nothing was edited in between.
    ASSERT_EQ(sets.size(), 2u);
    EXPECT_EQ(sets[1].code, 8022);
    EXPECT_EQ(sets[1].value, sets[0].value);
    // The one-time events come first in order of their start, 4 June before 6 June, and the
    // recurring ones follow. The end of the new shutdown is written as its own date and time,
    // 09:00 plus one hour.
    EXPECT_EQ(console_.values[8022],
              "Specific,06/04/24,09:00,06/04/24,11:00#Specific,06/06/24,09:00,06/06/24,10:00#"
              "Daily,Tuesday,22:00,Wednesday,02:00#");
}

// A save that cannot send every changed list sends none: with the self tests unreadable, a new
// shutdown and a new self test, OK used to write the shutdown and then offer Cancel to
// "discard" it, though the server had it already.
TEST_F(SchedulingWindows, ASaveThatCannotSendEveryListSendsNothing) {
    console_.values.erase(149);
    PlanwiseSchedulingWindow* window = OpenWindow();
    ASSERT_NE(window, nullptr);
    dialog_.shown.clear();  // the note of the unread list
    // The shutdown alone could be saved, since its list was read. It stays unsent because the self
    // test below cannot be saved, and both belong to the same press of OK.
    window->MutableSchedule().Add(std::make_unique<ShutdownEvent>(At(2024, 6, 6, 9), Hm(1)));
    auto* test = new SelfTestEvent(At(2024, 6, 6, 9));
    window->MutableSchedule().Add(std::unique_ptr<ScheduledEvent>(test));
    EXPECT_FALSE(window->WriteAndClose());
    ASSERT_EQ(dialog_.shown.size(), 1u);
    EXPECT_NE(dialog_.shown[0].text.find("Nothing has been saved."), std::string::npos)
        << dialog_.shown[0].text;
    // The text after the check is put together only if the check fails, so the first element is
    // not read from an empty list.
    EXPECT_TRUE(Sets().empty()) << "the shutdown was sent: " << Sets()[0].value;
    EXPECT_TRUE(WindowOpen(PlanwiseSchedulingWindow::kTitle));

    // Without the event that cannot be saved, the rest is.
    ASSERT_EQ(window->MutableSchedule().Remove(test, true), 1);
    ASSERT_TRUE(window->WriteAndClose());
    xvt_test::Pump();
    std::vector<FakeOwner::Call> sets = Sets();
    ASSERT_EQ(sets.size(), 1u);
    EXPECT_EQ(sets[0].code, 8022);
}

// A write that fails after another succeeded: the note names what was saved and what was not,
// and offers no discarding of what the server holds now; OK sends only what is still unsaved.
TEST_F(SchedulingWindows, WhenAWriteFailsAfterAnotherTheNoteSaysWhatWasSaved) {
    PlanwiseSchedulingWindow* window = OpenWindow();
    ASSERT_NE(window, nullptr);
    window->MutableSchedule().Add(std::make_unique<CalibrationEvent>(At(2024, 6, 7, 3)));
    window->MutableSchedule().Add(std::make_unique<SelfTestEvent>(At(2024, 6, 7, 4)));
    // The shutdowns are unchanged and are skipped, which makes the calibrations the first write.
    // Status 34 therefore hits 150, and 149 follows normally.
    console_.FailNext(FakeOwner::Call::kSet, 34);  // the calibrations (150), written first
    EXPECT_FALSE(window->WriteAndClose());
    ASSERT_EQ(dialog_.shown.size(), 1u);
    EXPECT_EQ(
        dialog_.shown[0].text,
        "The self test schedule was saved. The battery calibration schedule (status 34: link busy) "
        "was not saved. Press OK to try again. Cancel closes the window: the self test "
        "schedule stays as saved, and your changes to the battery calibration schedule "
        "are lost.");
    EXPECT_TRUE(WindowOpen(PlanwiseSchedulingWindow::kTitle));
    // Two attempts are recorded, the refused 150 and the accepted 149. A refused write does not
    // stop the lists after it from being sent.
    ASSERT_EQ(Sets().size(), 2u);
    EXPECT_EQ(console_.values[149],
              "Specific,06/07/24,04:00#Daily,Tuesday,05:00#Daily,Thursday,05:00#");

    ASSERT_TRUE(window->WriteAndClose());
    xvt_test::Pump();
    std::vector<FakeOwner::Call> sets = Sets();
    // The second OK adds one attempt to the two before it. The self tests now count as saved, so
    // they no longer differ from what the server holds.
    ASSERT_EQ(sets.size(), 3u);
    EXPECT_EQ(sets[2].code, 150) << "the saved list is not sent again";
    EXPECT_EQ(console_.values[150], "Specific,06/07/24,03:00#Monthly,Saturday,03:00#");
}

// The self tests changed on the server while the window was open (another console), and the
// user added one: OK reads the list again, and asks before it writes over the server's. Each
// answer from the question: Cancel leaves both, Keep Mine writes the user's, Reload shows the
// server's. The user's version used to be written over the other console's without a word.
TEST_F(SchedulingWindows, AListTheServerChangedMeanwhileIsNotWrittenOverUnasked) {
    // This is a list the window has not seen, in the short form the server may use. The user's
    // list below is in the form the window writes: the new event first, then the two that were
    // read.
    const std::string theirs = "Daily,Tue,09:00#";
    const std::string mine = "Specific,06/07/24,04:00#Daily,Tuesday,05:00#Daily,Thursday,05:00#";
    struct Case {
        int32_t answer;
        bool closes;
        std::vector<std::string> written;  // to 149
        uint32_t selfTests;                // in the window afterwards
    };
    // The order of the buttons gives the numbers of the answers, so the constants below must
    // follow it. Cancel comes first and changes nothing.
    const std::vector<std::string> buttons{"Cancel", "Keep Mine", "Reload"};
    constexpr int32_t kCancel = 0, kKeepMine = 1, kReload = 2;
    // After Cancel the window still holds the user's three self tests, two weekly and the new one.
    // After Reload it holds the one that the server has now.
    const Case cases[] = {
        {kCancel, false, {}, 3},
        {kKeepMine, true, {mine}, 3},
        {kReload, false, {}, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(buttons[static_cast<size_t>(c.answer)]);
        // All rounds share one fixture, so the record of calls, the server's list and the dialog
        // are put back first. Otherwise the writes and questions of an earlier round would be
        // counted again.
        console_.calls.clear();
        console_.requests.clear();
        console_.values[149] = kSelfTests;
        dialog_ = ScriptedDialog();
        PlanwiseSchedulingWindow* window = OpenWindow();
        ASSERT_NE(window, nullptr);
        // The change has to come after the window has read its lists and before OK, for that is
        // what makes the second read differ from the first.
        console_.values[149] = theirs;
        window->MutableSchedule().Add(std::make_unique<SelfTestEvent>(At(2024, 6, 7, 4)));
        dialog_.answers = {c.answer};
        EXPECT_EQ(window->WriteAndClose(), c.closes);
        xvt_test::Pump();
        ASSERT_EQ(dialog_.shown.size(), 1u);
        EXPECT_TRUE(dialog_.shown[0].question);
        EXPECT_EQ(dialog_.shown[0].text,
                  "The server's self test schedule has changed since this window read it "
                  "(another console may have changed it). Nothing has been saved yet.\n\nKeep "
                  "Mine writes your schedule over the server's; Reload shows the server's in "
                  "place of your changes to it.");
        EXPECT_EQ(dialog_.shown[0].buttons, buttons);
        std::vector<std::string> written;
        for (const FakeOwner::Call& set : Sets()) {
            EXPECT_EQ(set.code, 149) << "only the list the user changed";
            written.push_back(set.value);
        }
        EXPECT_EQ(written, c.written);
        EXPECT_EQ(WindowOpen(PlanwiseSchedulingWindow::kTitle), !c.closes);
        // The window is gone after Keep Mine, so its schedule can no longer be looked at.
        if (c.closes) {
            continue;
        }
        uint32_t selfTests = 0;
        // A schedule keeps one-time and recurring events in separate lists. The added self test is
        // in the first and the server's weekly ones are in the second, so both have to be counted.
        for (const PointerList* list :
             {&window->Schedule().OneTimeEvents(), &window->Schedule().RecurringEvents()}) {
            for (const ScheduledEvent* event : Events(*list)) {
                selfTests += event->Type() == kSelfTestType ? 1 : 0;
            }
        }
        EXPECT_EQ(selfTests, c.selfTests);
        // Once reloaded, the list is the server's: OK has nothing to write and closes.
        if (c.answer == kReload) {
            EXPECT_TRUE(window->WriteAndClose());
            xvt_test::Pump();
            EXPECT_TRUE(Sets().empty());
        } else {
            xvt_vobj_destroy(window->Window());
            xvt_test::Pump();
        }
        EXPECT_EQ(console_.values[149], c.answer == kKeepMine ? mine : theirs);
    }
}

// A change on the server to a list the user did not touch is kept without a question, and a list
// that cannot be read again before the write is not written.
TEST_F(SchedulingWindows, OnlyTheListsToBeWrittenAreComparedWithTheServers) {
    PlanwiseSchedulingWindow* window = OpenWindow();
    ASSERT_NE(window, nullptr);
    console_.values[8022] = "Daily,Fri,22:00,Sat,02:00#";
    window->MutableSchedule().Add(std::make_unique<SelfTestEvent>(At(2024, 6, 7, 4)));
    // The window has already been filled, so the next read is the one OK makes to compare the self
    // tests. It stands for a server that becomes unreachable between opening and saving.
    console_.FailNext(FakeOwner::Call::kGet, 34);
    EXPECT_FALSE(window->WriteAndClose());
    ASSERT_EQ(dialog_.shown.size(), 1u);
    EXPECT_EQ(
        dialog_.shown[0].text,
        "The schedules could not be compared with the server's before saving: the self "
        "test schedule (status 34: link busy) could not be read. Nothing has been written. Your "
        "changes are kept: press OK to try again, or Cancel to discard them.");
    EXPECT_TRUE(Sets().empty());

    ASSERT_TRUE(window->WriteAndClose());
    xvt_test::Pump();
    // Still the one note from the failed attempt. The shutdowns also differ from what the window
    // read, but the user left them alone, so they are neither asked about nor written.
    ASSERT_EQ(dialog_.shown.size(), 1u) << "asked about a list the user did not change";
    std::vector<FakeOwner::Call> sets = Sets();
    ASSERT_EQ(sets.size(), 1u);
    EXPECT_EQ(sets[0].code, 149);
    EXPECT_EQ(console_.values[8022], "Daily,Fri,22:00,Sat,02:00#");
}

// A worker that keeps its jobs until the test runs them (on this thread): the window waits as it
// does on a slow server, and the test says when the server answers.
class HeldWorker {
  public:
    // The runner is shared by all exchanges and not tied to one window, so the worker must exist
    // before a window is opened for its reads to be held. The destructor takes the runner away
    // again, as it points to this object; for the same reason the object cannot be copied.
    HeldWorker() {
        WindowExchange::SetRunner([this](std::function<void()> job) { jobs.push_back(job); });
    }
    ~HeldWorker() { WindowExchange::SetRunner({}); }
    HeldWorker(const HeldWorker&) = delete;
    HeldWorker& operator=(const HeldWorker&) = delete;
    // The job done; its answer comes with the next pump.
    bool Answer() {
        if (jobs.empty()) {
            return false;
        }
        // The job is taken off the queue before it runs, so a job that starts another one adds it
        // behind those still waiting and the queue stays in order. False means that nothing was
        // waiting, which tells a test that the window had not asked for anything.
        std::function<void()> job = std::move(jobs.front());
        jobs.pop_front();
        job();
        xvt_test::Pump();
        return true;
    }
    std::deque<std::function<void()>> jobs;
};

// While the schedules are read or saved, the window says so, keeps its controls off but Cancel,
// and shows the wait cursor; it fills or closes when the answer comes.
TEST_F(SchedulingWindows, TheWindowShowsWhileItReadsAndSaves) {
    HeldWorker worker;
    console_.values.erase(150);  // and one list cannot be read
    PlanwiseSchedulingWindow* window =
        PlanwiseSchedulingWindow::Open(&console_, NULL_WIN, {&dialog_, &clock_});
    ASSERT_NE(window, nullptr);
    xvt_test::Pump();
    WINDOW win = window->Window();
    // Used in both waiting phases, which must look the same: the controls and the calendar are
    // off, Cancel stays on so that the user can leave, and the cursor shows the wait.
    auto controlsOff = [&] {
        for (int32_t id :
             {PlanwiseSchedulingWindow::kFilterId, PlanwiseSchedulingWindow::kEventListId,
              PlanwiseSchedulingWindow::kAddShutdownId, PlanwiseSchedulingWindow::kAddSelfTestId,
              PlanwiseSchedulingWindow::kDeleteId, PlanwiseSchedulingWindow::kOkId}) {
            EXPECT_FALSE(xvt_test::IsEnabled(xvt_win_get_ctl(win, id))) << "control " << id;
        }
        EXPECT_FALSE(xvt_test::IsEnabled(window->Calendar()->CellPane()->Window()));
        EXPECT_TRUE(xvt_test::IsEnabled(xvt_win_get_ctl(win, PlanwiseSchedulingWindow::kCancelId)));
        EXPECT_EQ(xvt_test::KeptCursor(win), CURSOR_WAIT);
    };
    EXPECT_EQ(window->Waiting(), WindowExchange::Phase::kLoading);
    // No read may have reached the server yet, because the job holding the reads has not run. A
    // read made directly on the window's thread would already show up here.
    EXPECT_TRUE(console_.CallsOf(FakeOwner::Call::kGet).empty()) << "read on this thread";
    controlsOff();
    Save(win, "planwise_reading.png");

    ASSERT_TRUE(worker.Answer());
    EXPECT_EQ(window->Waiting(), WindowExchange::Phase::kIdle);
    EXPECT_EQ(xvt_test::KeptCursor(win), CURSOR_ARROW);
    EXPECT_TRUE(xvt_test::IsEnabled(xvt_win_get_ctl(win, PlanwiseSchedulingWindow::kOkId)));
    // The weekly shutdown and the two weekly self tests. The monthly calibration is not among them
    // because its list could not be read.
    EXPECT_EQ(window->Schedule().RecurringEvents().Count(), 3u) << "filled once the reads came";
    ASSERT_EQ(dialog_.shown.size(), 1u) << "the unread list is told once it is known";

    window->MutableSchedule().Add(std::make_unique<SelfTestEvent>(At(2024, 6, 7, 4)));
    // False means here that the window has not closed yet, not that the save failed. With a held
    // worker the result is known only once the answer arrives.
    EXPECT_FALSE(window->WriteAndClose());
    EXPECT_EQ(window->Waiting(), WindowExchange::Phase::kSaving);
    controlsOff();
    EXPECT_FALSE(window->WriteAndClose()) << "a second OK while saving";
    Save(win, "planwise_saving.png");
    ASSERT_TRUE(worker.Answer());
    // The second OK during the save must not have queued another job. One answer was enough to
    // empty the queue, and the server received a single write.
    EXPECT_TRUE(worker.jobs.empty());
    EXPECT_FALSE(WindowOpen(PlanwiseSchedulingWindow::kTitle)) << "saved: the window closes";
    ASSERT_EQ(Sets().size(), 1u);
    EXPECT_EQ(Sets()[0].code, 149);
}

// Cancel, Esc and the close box close the window at once while it reads or saves, with no
// question; the answer that comes later is dropped. A save under way still reaches the server
// (the user asked for it).
TEST_F(SchedulingWindows, TheWindowClosesAtOnceWhateverIsUnderWay) {
    enum class Closing { kCancel, kEsc, kCloseBox };
    for (const bool saving : {false, true}) {
        for (const Closing closing : {Closing::kCancel, Closing::kEsc, Closing::kCloseBox}) {
            SCOPED_TRACE(::testing::Message()
                         << (saving ? "saving, " : "reading, ") << static_cast<int>(closing));
            console_.calls.clear();
            console_.values[149] = kSelfTests;
            // The failed read makes a note due when its answer is handled. That gives the test
            // something to see if the answer reached a window that has closed.
            console_.values.erase(150);  // a note would come with the read's answer
            dialog_ = ScriptedDialog();
            HeldWorker worker;
            PlanwiseSchedulingWindow* window =
                PlanwiseSchedulingWindow::Open(&console_, NULL_WIN, {&dialog_, &clock_});
            ASSERT_NE(window, nullptr);
            xvt_test::Pump();
            WINDOW win = window->Window();
            if (saving) {
                // To test closing during a save, the reads must be finished first. Their note
                // about the calibrations is cleared so that it is not taken for a question at
                // closing.
                ASSERT_TRUE(worker.Answer());
                dialog_.shown.clear();
                window->MutableSchedule().Add(std::make_unique<SelfTestEvent>(At(2024, 6, 7, 4)));
                EXPECT_FALSE(window->WriteAndClose());
            }
            switch (closing) {
                case Closing::kCancel:
                    ASSERT_TRUE(xvt_test::ClickControl(
                        xvt_win_get_ctl(win, PlanwiseSchedulingWindow::kCancelId)));
                    break;
                case Closing::kEsc:
                    // While the window waits its controls are off, so the focus has to be on the
                    // window itself for Esc to arrive. In the other rounds the focus does not
                    // matter.
                    ASSERT_EQ(xvt_test::Focused(), win) << "Esc would go to a control that is off";
                    ASSERT_TRUE(xvt_test::PressKey(K_ESC));
                    break;
                case Closing::kCloseBox:
                    ASSERT_TRUE(xvt_test::PressCloseBox(win));
                    break;
            }
            xvt_test::Pump();
            EXPECT_FALSE(WindowOpen(PlanwiseSchedulingWindow::kTitle));
            EXPECT_TRUE(dialog_.shown.empty()) << "a question before closing";
            // The held job runs after the window has gone, so it must not depend on it. A save
            // still makes its one write, and a read makes none.
            ASSERT_TRUE(worker.Answer());
            EXPECT_TRUE(dialog_.shown.empty()) << "the late answer was taken";
            EXPECT_EQ(Sets().size(), saving ? 1u : 0u);
        }
    }
}

TEST_F(SchedulingWindows, DeletingSeveralLinesAsksWithTheCount) {
    PlanwiseSchedulingWindow* window = OpenWindow();
    ASSERT_NE(window, nullptr);
    window->Refresh(kWeekly);
    SelectDay(*window->Calendar(), kTue4June2024);
    // The weekly view lists Tuesday's self test at 05:00 and the shutdown that starts at 22:00.
    // The one-time shutdown on the same date is not in this view.
    ASSERT_EQ(window->ListedEvents().size(), 2u);
    // Both lines are selected, so the question must use the plural with the count. Answering No
    // has to leave both events in place.
    xvt_list_set_sel(window->EventList()->Window(), 0, TRUE);
    xvt_list_set_sel(window->EventList()->Window(), 1, TRUE);
    dialog_.answers = {0};  // No
    window->DeleteSelectedEvents();
    ASSERT_EQ(dialog_.shown.size(), 1u);
    EXPECT_EQ(dialog_.shown[0].text, "Are you sure you want to delete these 2 events?");
    EXPECT_EQ(dialog_.shown[0].buttons, (std::vector<std::string>{"No", "Yes"}));
    EXPECT_EQ(window->ListedEvents().size(), 2u);
    Save(window->Window(), "planwise_weekly.png");
    // Thursday's row (line 4): the weekly self test in dark green, nothing in another view's
    // colour.
    xvt_test::Pixels cells = xvt_test::ReadPixels(window->Calendar()->CellPane()->Window());
    // Rows are counted from Sunday at 0, so Thursday lies between four and five row heights from
    // the top. The rectangle is given as top, left, bottom, right and spans all 24 hours.
    const int32_t h = window->Calendar()->RowHeight();
    const RCT thursday = MakeRect(4 * h, 0, 5 * h, 24 * window->Calendar()->ColumnWidth());
    EXPECT_GT(cells.Count(thursday, 0x008000), 0);
    EXPECT_EQ(cells.Count(thursday, 0x0000FF), 0);
    EXPECT_EQ(cells.Count(thursday, 0xFF0000), 0);
    window->Refresh(kMonthly);
    Save(window->Window(), "planwise_monthly.png");
    xvt_vobj_destroy(window->Window());
    xvt_test::Pump();
}

TEST_F(SchedulingWindows, TheEditorAddsAnEventAndShowsItInTheCalendar) {
    PlanwiseSchedulingWindow* window = OpenWindow();
    ASSERT_NE(window, nullptr);
    window->AddNewEvent(kShutdownType);
    auto* editor = OpenEditorOf<EventEditorWindow>(*window);
    ASSERT_NE(editor, nullptr);
    // The main window is off while the editor is open, so the schedule cannot be changed or the
    // window closed by hand beneath it. It must be on again once the editor has gone.
    EXPECT_FALSE(xvt_test::IsEnabled(window->Window()));
    EXPECT_EQ(xvt_test::ShownTitle(editor->Window()), "Add New Event");
    // With nothing selected in the calendar, the proposal comes from the clock: today's date, the
    // next full hour after 10:25, and an end one hour later.
    EditorValues values = editor->Values();
    EXPECT_EQ(values.startDate, At(2024, 6, 5));
    EXPECT_EQ(values.startTime, Hm(11));
    EXPECT_EQ(values.endTime, Hm(12));
    Save(editor->Window(), "event_editor_add.png");
    EXPECT_TRUE(editor->OnOk());
    xvt_test::Pump();
    EXPECT_TRUE(window->Editors().empty());
    EXPECT_TRUE(xvt_test::IsEnabled(window->Window()));
    ASSERT_EQ(window->Schedule().OneTimeEvents().Count(), 2u);
    // The list shows the new event although no day was selected before, so adding an event also
    // moves the calendar's choice to it.
    ASSERT_EQ(window->ListedEvents().size(), 1u);
    EXPECT_EQ(window->ListedEvents()[0]->Start(), At(2024, 6, 5, 11));
    xvt_vobj_destroy(window->Window());
    xvt_test::Pump();
}

TEST_F(SchedulingWindows, CancelOrEscClosesAnEditorAndChangesNothing) {
    PlanwiseSchedulingWindow* window = OpenWindow();
    ASSERT_NE(window, nullptr);
    // The count is taken once, before the loop, so the second round would also notice an event
    // left behind by the first.
    const uint32_t before = window->Schedule().OneTimeEvents().Count();
    for (bool esc : {true, false}) {
        window->AddNewEvent(kSelfTestType);
        auto* editor = OpenEditorOf<EventEditorWindow>(*window);
        ASSERT_NE(editor, nullptr);
        if (esc) {
            xvt_scr_set_focus_vobj(editor->Window());
            ASSERT_TRUE(xvt_test::PressKey(K_ESC));
        } else {
            ASSERT_TRUE(xvt_test::ClickControl(xvt_win_get_ctl(editor->Window(), 0)));
        }
        ASSERT_TRUE(xvt_test::RunUntil([window] { return window->Editors().empty(); }, 30));
        EXPECT_FALSE(WindowOpen("Add New Event"));
        EXPECT_TRUE(xvt_test::IsEnabled(window->Window()));
        EXPECT_EQ(window->Schedule().OneTimeEvents().Count(), before);
    }
    xvt_vobj_destroy(window->Window());
    xvt_test::Pump();
    EXPECT_TRUE(Sets().empty());
}

TEST_F(SchedulingWindows, ARefusedEditKeepsTheEditorAndAnAcceptedOneReplacesInPlace) {
    PlanwiseSchedulingWindow* window = OpenWindow();
    ASSERT_NE(window, nullptr);
    window->Refresh(kWeekly);
    SelectDay(*window->Calendar(), kTue4June2024);
    ASSERT_EQ(window->ListedEvents().size(), 2u);
    // The self test at 05:00 is listed before the shutdown at 22:00. The pointer is used to find
    // its place in the schedule and must be dropped once the edit is accepted.
    ScheduledEvent* test = window->ListedEvents()[0];
    ASSERT_EQ(test->Type(), kSelfTestType);
    xvt_list_set_sel(window->EventList()->Window(), 0, TRUE);
    window->OpenListedEvent();
    auto* editor = OpenEditorOf<EventEditorWindow>(*window);
    ASSERT_NE(editor, nullptr);
    EXPECT_EQ(xvt_test::ShownTitle(editor->Window()), "Edit Event");
    // Weekly mode: weekday lists in place of the dates; a self test has no end.
    EXPECT_TRUE(
        xvt_test::IsVisible(xvt_win_get_ctl(editor->Window(), EventEditorWindow::kStartWeekdayId)));
    EXPECT_FALSE(
        xvt_test::IsVisible(xvt_win_get_ctl(editor->Window(), EventEditorWindow::kStartHintId)));
    EXPECT_FALSE(
        xvt_test::IsEnabled(xvt_win_get_ctl(editor->Window(), EventEditorWindow::kEndWeekdayId)));
    Save(editor->Window(), "event_editor_weekly.png");
    // The monthly mode is shown only for its picture. The editor has to go back to weekly before
    // the checks below, which choose weekdays for a weekly event.
    editor->SetMode(kMonthly);
    Save(editor->Window(), "event_editor_monthly.png");
    editor->SetMode(kWeekly);

    // Thursday 05:00 exists already: refused, the editor stays with its values.
    ASSERT_TRUE(xvt_test::ChooseEntry(
        xvt_win_get_ctl(editor->Window(), EventEditorWindow::kStartWeekdayId), 4));
    EXPECT_FALSE(editor->OnOk());
    ASSERT_EQ(dialog_.shown.size(), 1u);
    EXPECT_FALSE(dialog_.shown[0].question);
    EXPECT_EQ(editor->Values().startWeekDay, 5);
    ASSERT_EQ(window->Editors().size(), 1u);

    // Wednesday is free: the event is replaced where it stood in its list.
    uint32_t before = 0;
    // IndexOf() returns 1 when it finds the event and gives the position in its second argument.
    // The position is noted before the edit so that it can be compared with the place of the new
    // event.
    ASSERT_EQ(window->Schedule().RecurringEvents().IndexOf(test, before), 1);
    ASSERT_TRUE(xvt_test::ChooseEntry(
        xvt_win_get_ctl(editor->Window(), EventEditorWindow::kStartWeekdayId), 3));
    EXPECT_TRUE(editor->OnOk());
    xvt_test::Pump();
    ScheduledEvent* replaced = EventAt(window->Schedule().RecurringEvents(), before);
    EXPECT_EQ(replaced->Type(), kSelfTestType);
    EXPECT_EQ(replaced->WeekDay(), 4);
    // The count is unchanged at one shutdown, one calibration and two self tests, so the edit
    // replaced an event and did not add one.
    EXPECT_EQ(window->Schedule().RecurringEvents().Count(), 4u);
    xvt_vobj_destroy(window->Window());
    xvt_test::Pump();
}

// A server record at a time the clocks skip here (02:30 on 14 March 2027 in New York): opened
// in the editor and OK pressed without a change, it is still the server's record, written back
// as it came beside a new event.
TEST_F(SchedulingWindows, AnEventOpenedAndLeftAsItWasKeepsTheServersRecord) {
    // The zone must be set before the window reads the record, for whether 02:30 exists on that
    // day depends on it. On 14 March 2027 the clocks go from 02:00 straight to 03:00.
    testing::ScopedZone zone("America/New_York");
    console_.values[149] = "Specific,03/14/27,02:30#";
    PlanwiseSchedulingWindow* window = OpenWindow();
    ASSERT_NE(window, nullptr);
    // The row is looked up by noon of that day, well away from the skipped hour.
    SelectDay(*window->Calendar(), CellOf(At(2027, 3, 14, 12)).row);
    ASSERT_EQ(window->ListedEvents().size(), 1u);
    xvt_list_set_sel(window->EventList()->Window(), 0, TRUE);
    window->OpenListedEvent();
    auto* editor = OpenEditorOf<EventEditorWindow>(*window);
    ASSERT_NE(editor, nullptr);
    EXPECT_TRUE(editor->OnOk());
    xvt_test::Pump();
    EXPECT_TRUE(dialog_.shown.empty());
    // A second event makes the list differ from the server's, since an unchanged list is not
    // written at all. The write then shows what became of the first record.
    window->MutableSchedule().Add(std::make_unique<SelfTestEvent>(At(2027, 6, 1, 10)));
    ASSERT_TRUE(xvt_test::ClickControl(xvt_win_get_ctl(window->Window(), 1)));
    ASSERT_TRUE(xvt_test::RunUntil([] { return !WindowOpen("Planwise Scheduling"); }, 30));
    std::string written;
    for (const FakeOwner::Request& set : console_.RequestsOf(FakeOwner::Call::kSet)) {
        for (std::size_t i = 0; i < set.codes.size(); ++i) {
            if (set.codes[i] == 149) {
                written = set.values[i];
            }
        }
    }
    // The time must still read 02:30. Rebuilding the event from the editor's fields would have
    // moved it to an hour that exists.
    EXPECT_EQ(written, "Specific,03/14/27,02:30#Specific,06/01/27,10:00#");
}

TEST_F(SchedulingWindows, ClosingTheWindowClosesItsEditors) {
    PlanwiseSchedulingWindow* window = OpenWindow();
    ASSERT_NE(window, nullptr);
    window->AddNewEvent(kCalibrationType);
    ASSERT_EQ(window->Editors().size(), 1u);
    window->Calendar()->AddSelection(
        GridRange(GridCell(kTue4June2024, 5), GridCell(kTue4June2024, 5)));
    window->Calendar()->AddSelection(
        GridRange(GridCell(kTue4June2024 + 1, 5), GridCell(kTue4June2024 + 1, 5)));
    // With two separate cells selected, a new event opens the window with several candidates and
    // not the plain editor. The editor opened earlier stays, so the two kinds are open side by
    // side.
    window->AddNewEvent(kSelfTestType);
    auto* candidates = OpenEditorOf<CreateMultipleEventsWindow>(*window);
    ASSERT_NE(candidates, nullptr);
    candidates->EditCandidate(0);
    ASSERT_EQ(window->Editors().size(), 3u);
    // Destroying the main window has to take all three with it: the editor, the candidates and the
    // editor opened from the candidates. The candidates are dropped and not committed.
    xvt_vobj_destroy(window->Window());
    xvt_test::Pump();
    EXPECT_FALSE(WindowOpen("Planwise Scheduling"));
    EXPECT_FALSE(WindowOpen("Add New Event"));
    EXPECT_FALSE(WindowOpen("Create Multiple Events"));
    EXPECT_FALSE(WindowOpen("Multiple Event Edit"));
    EXPECT_TRUE(Sets().empty());
}

TEST_F(SchedulingWindows, CandidatesAreReviewedEditedAndCommitted) {
    PlanwiseSchedulingWindow* window = OpenWindow();
    ASSERT_NE(window, nullptr);
    window->Refresh(kWeekly);
    ScheduleCalendar& calendar = *window->Calendar();
    // Monday and Friday 07:00, and the next Monday 07:00 again: proposed once.
    for (int32_t row : {kSun2June2024 + 1, kSun2June2024 + 5, kSun2June2024 + 8}) {
        calendar.AddSelection(GridRange(GridCell(row, 7), GridCell(row, 7)));
    }
    window->AddNewEvent(kSelfTestType);
    auto* candidates = OpenEditorOf<CreateMultipleEventsWindow>(*window);
    ASSERT_NE(candidates, nullptr);
    EXPECT_EQ(candidates->List()->Count(), 2);
    EXPECT_TRUE(xvt_test::IsEnabled(candidates->EditButton()->Window()));
    Save(candidates->Window(), "create_multiple_events.png");

    // Both at 08:00.
    candidates->EditCandidate(0);
    auto* edit = OpenEditorOf<MultipleEventEditWindow>(*window);
    ASSERT_NE(edit, nullptr);
    // A self test has no length for the user to set, so the field is off.
    EXPECT_FALSE(xvt_test::IsEnabled(edit->DurationField()->Window()));
    // Wide enough for its title beside the title bar's buttons.
    RCT client{};
    xvt_vobj_get_client_rect(edit->Window(), &client);
    EXPECT_GE(client.right - client.left,
              xvt_dwin_get_text_width(edit->Window(), MultipleEventEditWindow::kTitle, -1) +
                  MultipleEventEditWindow::kTitleBarAllowance);
    Save(edit->Window(), "multiple_event_edit.png");
    for (int32_t i = 0; i < 4; ++i) {
        edit->StartField()->Step(false);  // the hour goes up
    }
    // The answer chooses to apply the new time to all candidates and not just to the one that was
    // opened.
    dialog_.answers = {1};  // All
    EXPECT_TRUE(edit->ApplyGroupEdit());
    xvt_test::Pump();
    EXPECT_EQ(candidates->Candidates().RecurringEvents().Count(), 2u);
    for (uint32_t i = 0; i < 2; ++i) {
        EXPECT_EQ(EventAt(candidates->Candidates().RecurringEvents(), i)->TimeOfDay(),
                  EventAt(candidates->Candidates().RecurringEvents(), 0)->TimeOfDay());
    }
    const TimeSpan moved = EventAt(candidates->Candidates().RecurringEvents(), 0)->TimeOfDay();
    // The test asks that both candidates share one time and that it is no longer 07:00. It does
    // not depend on how far each step moves the field.
    EXPECT_NE(moved, Hm(7));

    const uint32_t before = window->Schedule().RecurringEvents().Count();
    EXPECT_TRUE(candidates->Commit());
    xvt_test::Pump();
    EXPECT_TRUE(window->Editors().empty());
    // The candidates reach the schedule only through Commit(), so both new events appear at once
    // and the count grows by two.
    EXPECT_EQ(window->Schedule().RecurringEvents().Count(), before + 2);
    xvt_vobj_destroy(window->Window());
    xvt_test::Pump();
}

TEST_F(SchedulingWindows, RemovingEveryCandidateLeavesNothingToAdd) {
    PlanwiseSchedulingWindow* window = OpenWindow();
    ASSERT_NE(window, nullptr);
    ScheduleCalendar& calendar = *window->Calendar();
    // Each range covers the hours 7 and 8 on one day, Wednesday and Thursday. Two ranges on
    // different days give two shutdowns to choose from.
    calendar.AddSelection(
        GridRange(GridCell(kTue4June2024 + 1, 7), GridCell(kTue4June2024 + 1, 8)));
    calendar.AddSelection(
        GridRange(GridCell(kTue4June2024 + 2, 7), GridCell(kTue4June2024 + 2, 8)));
    window->AddNewEvent(kShutdownType);
    auto* candidates = OpenEditorOf<CreateMultipleEventsWindow>(*window);
    ASSERT_NE(candidates, nullptr);
    xvt_list_set_sel(candidates->List()->Window(), 0, TRUE);
    xvt_list_set_sel(candidates->List()->Window(), 1, TRUE);
    candidates->RemoveSelected();
    EXPECT_EQ(candidates->List()->Count(), 0);
    // With no candidates left there is nothing to edit or remove, so both buttons go off.
    EXPECT_FALSE(xvt_test::IsEnabled(candidates->EditButton()->Window()));
    EXPECT_FALSE(xvt_test::IsEnabled(candidates->RemoveButton()->Window()));
    const uint32_t before = window->Schedule().OneTimeEvents().Count();
    // Committing an empty list counts as a success: it closes the window and leaves the schedule
    // as it was.
    EXPECT_TRUE(candidates->Commit());
    xvt_test::Pump();
    EXPECT_EQ(window->Schedule().OneTimeEvents().Count(), before);
    EXPECT_FALSE(WindowOpen("Create Multiple Events"));
    xvt_vobj_destroy(window->Window());
    xvt_test::Pump();
}

}  // namespace
}  // namespace kestrel
