// Date and time fields on the toolkit: their width from the segment texts, segment choice by
// click and arrow keys, stepping through arrows and keys (disabled too), typing, and the
// inverted current segment on the backing store.

#include "ui/date_time_field.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <memory>
#include <string>
#include <vector>

#include "tests/support/fake_owner.h"
#include "tests/support/test_root.h"
#include "tests/ui/field_pictures.h"
#include "tests/xvt/ui_fixture.h"
#include "ui/down_arrow_button.h"
#include "ui/time_field.h"
#include "ui/up_arrow_button.h"
#include "ui/window_control.h"

namespace kestrel::ui_tests {
namespace {

using testing::FakeOwner;

// Black and white read the same in any channel order, so the pixel counts do not depend on how the
// backing store lays out its colours.
constexpr uint32_t kWhite = 0xFFFFFF;
constexpr uint32_t kBlack = 0x000000;

// A plain top-level window to hold the fields. Rect runs top, left, bottom, right, so the form is
// 100 high and 400 wide, which leaves room for a 24-pixel row at 20 and another at 60.
class Form : public WindowControl {
  public:
    explicit Form(Observable* owner)
        : WindowControl(owner, Rect{100, 100, 200, 500}, xvt_win_get_screen(), W_PLAIN, "form", 0,
                        0, EM_ALL) {}
};

// Each test gets a new form under a fixed time zone. The fields belong to the form as its
// children, so the pointers that AddDate and AddTime return are good until TearDown resets it.
class DateTimeFields : public xvt_tests::UiTest {
  protected:
    void SetUp() override {
        // Calendar dates come out the same on every machine only under a fixed zone, and it has to
        // be set before any Time is made or formatted.
        setenv("TZ", "UTC0", 1);
        tzset();
        xvt_tests::UiTest::SetUp();
        // A skip or a fatal failure in the base SetUp ends only that function, so it has to be
        // looked at here, before a window is asked for.
        if (IsSkipped() || HasFatalFailure()) {
            return;
        }
        form_ = std::make_unique<Form>(&console_);
        ASSERT_NE(form_->Create(), NULL_WIN);
    }
    void TearDown() override {
        // The form's window has to go while the toolkit fixture is still up, hence before the base
        // TearDown.
        form_.reset();
        xvt_tests::UiTest::TearDown();
    }
    // The 380 pixels asked for are only a start: the field narrows itself to its segments. Pumping
    // afterwards lets the pending events run before a test measures, clicks or reads pixels.
    DateTimeField* AddDate(const char* picture, Time value, int32_t top = 20) {
        auto* field = &form_->AddChild<DateTimeField>(form_.get(), Rect{top, 20, top + 24, 400},
                                                      form_->Window(), 9, picture, value);
        field->Create();
        xvt_test::Pump();
        return field;
    }
    TimeField* AddTime(TimeSpan value) {
        auto* field = &form_->AddChild<TimeField>(form_.get(), Rect{60, 20, 84, 400},
                                                  form_->Window(), 10, value);
        field->Create();
        xvt_test::Pump();
        return field;
    }
    static std::string Show(Time t) { return t.Format("%Y-%m-%d %H:%M:%S").Text(); }
    // Half of the 24-pixel height, so that only x decides which segment a click meets.
    static PNT At(int32_t x) { return MakePoint(x, 12); }
    static int32_t Middle(const SegmentBox& box) { return (box.left + box.right) / 2; }
    // The point is in the arrow button's own coordinates. A failed assertion here leaves this
    // helper only; the calling test goes on.
    static void Click(WINDOW win) { ASSERT_TRUE(xvt_test::Click(win, MakePoint(9, 5))); }
    // Black pixels of the segment's columns in the text band.
    static int32_t BlackIn(const xvt_test::Pixels& px, const SpinControl& field,
                           const SegmentBox& box) {
        int32_t top = 0;
        int32_t bottom = 0;
        field.TextBand(top, bottom);
        return px.Count(MakeRect(top, box.left, bottom, box.right), kBlack);
    }
    // Measures the same rectangle as BlackIn, so the two can be compared: plain text blackens less
    // than half of it, an inverted segment more than half.
    static int32_t Area(const SpinControl& field, const SegmentBox& box) {
        int32_t top = 0;
        int32_t bottom = 0;
        field.TextBand(top, bottom);
        return (bottom - top) * (box.right - box.left);
    }

    // Declared before the form, which holds a pointer to it, so that it is destroyed after the
    // form.
    FakeOwner console_;
    std::unique_ptr<Form> form_;
};

TEST_F(DateTimeFields, TheFieldFitsItsSegmentsAndTheArrowStripAndTheOrderFollowsThePicture) {
    DateTimeField* field = AddDate("M/d/yy", Time(2026, 1, 31, 10, 30, 0));
    WINDOW win = field->Window();
    const auto& boxes = field->Boxes();
    EXPECT_EQ(boxes[0].left, 4);
    // The weekday box is sized by a sample text and not by the day shown: 31 January 2026 is a
    // Saturday, yet "Wed" sets the width. The month likewise gets room for "12" while it shows 1.
    EXPECT_EQ(boxes[0].right, 4 + xvt_dwin_get_text_width(win, "Wed", -1) + 3);
    EXPECT_EQ(boxes[1].right - boxes[1].left, xvt_dwin_get_text_width(win, "12", -1));
    EXPECT_EQ(boxes[3].left, boxes[2].right + xvt_dwin_get_text_width(win, "/", -1) + 2);
    RCT outer{};
    xvt_vobj_get_outer_rect(win, &outer);
    // Past the last box come 18 pixels for the arrows and 4 more: a year box ending at 106 would
    // make the field 106 + 18 + 4 = 128 wide.
    EXPECT_EQ(outer.right - outer.left, boxes[3].right + 18 + 4);
    EXPECT_EQ(outer.bottom - outer.top, 24) << "the height stays";
    RCT up{};
    xvt_vobj_get_outer_rect(field->UpButton()->Window(), &up);
    // The button's rectangle is relative to the field, so its right edge is compared with the
    // field's width and not with the field's right edge on the form.
    EXPECT_EQ(up.right, outer.right - outer.left);
    // The 10:30 passed in is gone: the date field holds midnight.
    EXPECT_EQ(Show(field->Date()), "2026-01-31 00:00:00");

    // A reference to the one record all date fields share, so the checks after the second field is
    // made see the new order without fetching it again.
    const DateOrderRecord& order = DateTimeField::SharedOrder();
    EXPECT_EQ((std::vector<int32_t>{order.monthPosition, order.dayPosition, order.yearPosition}),
              (std::vector<int32_t>{0, 1, 2}));
    // Placed at 60 to stay clear of the first field, which takes 20 to 44.
    DateTimeField* european = AddDate("dd/MM/yyyy", Time(2026, 1, 31, 0, 0, 0), 60);
    EXPECT_EQ((std::vector<int32_t>{order.dayPosition, order.monthPosition, order.yearPosition}),
              (std::vector<int32_t>{0, 1, 2}))
        << "the last field made fills the shared record";
    // The codes are counted without the weekday, so index 2 is the third part of the picture, and
    // "yyyy" gives the four-digit year.
    EXPECT_STREQ(order.codes[2], "%Y");
    xvt_scr_set_focus_vobj(european->Window());
    // The focus is set without a click, so the field is still on its weekday and one step to the
    // right reaches the first part of the picture.
    ASSERT_TRUE(xvt_test::PressKey(K_RIGHT));  // the day under d/m/y
    ASSERT_TRUE(xvt_test::PressKey(K_UP));
    EXPECT_EQ(Show(european->Date()), "2026-01-01 00:00:00") << "after the 31st the 1st";
}

TEST_F(DateTimeFields, ClicksAndArrowKeysChooseTheSegment) {
    DateTimeField* field = AddDate("M/d/yy", Time(2026, 1, 31, 0, 0, 0));
    const auto& boxes = field->Boxes();
    WINDOW win = field->Window();
    // A segment's reach includes the right edge of its box, and the next pixel already belongs to
    // the following segment. Left of the first box, x 1 counts as the weekday, and past the last
    // box the year is chosen.
    struct Case {
        int32_t x;
        int32_t segment;
    } cases[] = {
        {Middle(boxes[2]), 2},
        {1, 0},
        {boxes[0].right, 0},
        {boxes[0].right + 1, 1},
        {Middle(boxes[1]), 1},
        {boxes[3].left, 3},
        {boxes[3].right + 10, 3},
        {boxes[2].right + 1, 3},  // right of the last separator: the last part
    };
    for (const Case& c : cases) {
        ASSERT_TRUE(xvt_test::Click(win, At(c.x)));
        EXPECT_EQ(field->Segment(), c.segment) << c.x;
    }
    EXPECT_EQ(xvt_test::Focused(), win) << "a click gives the field the keyboard";
    // The last case left the year current; this goes back to the weekday, from where Left has to
    // wrap.
    ASSERT_TRUE(xvt_test::Click(win, At(1)));
    ASSERT_TRUE(xvt_test::PressKey(K_LEFT));
    EXPECT_EQ(field->Segment(), 3) << "left of the weekday: the last part";
    ASSERT_TRUE(xvt_test::PressKey(K_RIGHT));
    EXPECT_EQ(field->Segment(), 0);
    ASSERT_TRUE(xvt_test::PressKey(K_RIGHT));
    EXPECT_EQ(field->Segment(), 1);
}

TEST_F(DateTimeFields, ArrowsAndKeysStepTheCurrentSegmentAndADisabledFieldStepsToo) {
    DateTimeField* field = AddDate("M/d/yy", Time(2026, 1, 31, 10, 30, 0));
    WINDOW win = field->Window();
    ASSERT_TRUE(xvt_test::Click(win, At(Middle(field->Boxes()[1]))));  // the month
    Click(field->UpButton()->Window());
    // February 2026 has 28 days, so the 31st is held to the 28th.
    EXPECT_EQ(Show(field->Date()), "2026-02-28 00:00:00") << "31 January, a month on";
    EXPECT_EQ(xvt_test::Focused(), win) << "back to the field after the release";
    ASSERT_TRUE(xvt_test::PressKey(K_DOWN));
    // Stepping back does not bring the 31st back: the day lost in February stays lost.
    EXPECT_EQ(Show(field->Date()), "2026-01-28 00:00:00");

    (void)field->SetEnabled(false);
    xvt_test::Pump();
    // January steps down to December without borrowing from the year, so the date moves eleven
    // months forward.
    Click(field->DownButton()->Window());
    EXPECT_EQ(Show(field->Date()), "2026-12-28 00:00:00")
        << "before January: December of the same year";
}

TEST_F(DateTimeFields, DigitsAndLettersGoToTheCurrentSegment) {
    DateTimeField* field = AddDate("M/d/yy", Time(2026, 1, 31, 0, 0, 0));
    WINDOW win = field->Window();
    const auto& boxes = field->Boxes();
    ASSERT_TRUE(xvt_test::Click(win, At(Middle(boxes[1]))));  // the month
    // The search for a month starts after the current one: from January, M finds March before May.
    ASSERT_TRUE(xvt_test::PressKey('M'));
    EXPECT_EQ(Show(field->Date()), "2026-03-31 00:00:00") << "the day held, not 3 March";
    ASSERT_TRUE(xvt_test::PressKey('1'));
    ASSERT_TRUE(xvt_test::PressKey('2'));
    // The 1 replaces March and gives January, then the 2 joins it to 12. The 31st survives because
    // both months have it.
    EXPECT_EQ(Show(field->Date()), "2026-12-31 00:00:00") << "1 then 2 make 12";

    ASSERT_TRUE(xvt_test::Click(win, At(Middle(boxes[2]))));  // the day
    ASSERT_TRUE(xvt_test::PressKey('M'));
    // PressKey succeeds for a key the segment ignores too, so only the date shows whether the
    // letter was taken.
    EXPECT_EQ(Show(field->Date()), "2026-12-31 00:00:00") << "no month letters in the day";
    ASSERT_TRUE(xvt_test::PressKey('3'));
    // The first digit stands alone, giving the 3rd; the 0 then joins it to 30.
    EXPECT_EQ(Show(field->Date()), "2026-12-03 00:00:00");
    ASSERT_TRUE(xvt_test::PressKey('0'));
    EXPECT_EQ(Show(field->Date()), "2026-12-30 00:00:00");

    ASSERT_TRUE(xvt_test::Click(win, At(Middle(boxes[0]))));  // the weekday: a Wednesday
    ASSERT_TRUE(xvt_test::PressKey('W'));
    // The current weekday is not matched itself, so W on Wednesday 30 December goes seven days on,
    // across the year's end.
    EXPECT_EQ(Show(field->Date()), "2027-01-06 00:00:00") << "a week on";
    ASSERT_TRUE(xvt_test::PressKey('Q'));
    ASSERT_TRUE(xvt_test::PressKey('5'));
    EXPECT_EQ(Show(field->Date()), "2027-01-06 00:00:00") << "an unknown letter, a digit";
}

// A one-digit part stands at the right of its box, as "%2s" means, whatever the width of the
// blank in the field's font.
TEST_F(DateTimeFields, OneDigitPartsAreRightAligned) {
    // Both the month and the day have one digit, so each box must have a blank left part.
    DateTimeField* field = AddDate("M/d/yy", Time(2024, 6, 5, 0, 0, 0));
    WINDOW win = field->Window();
    const xvt_test::Pixels px = xvt_test::ReadPixels(win);
    int32_t top = 0;
    int32_t bottom = 0;
    field->TextBand(top, bottom);
    for (std::size_t part : {1u, 2u}) {
        const SegmentBox& box = field->Boxes()[part];
        const int32_t digit = xvt_dwin_get_text_width(win, part == 1 ? "6" : "5", -1);
        // The strip ends one pixel short of where the digit's advance begins, so the digit itself
        // is not counted.
        EXPECT_EQ(px.Count(MakeRect(top, box.left, bottom, box.right - digit - 1), kBlack), 0)
            << "part " << part << ": nothing left of the digit";
        // Without this an empty box would pass the check above.
        EXPECT_GT(BlackIn(px, *field, box), 0) << "part " << part;
    }
    EXPECT_TRUE(
        xvt_test::SavePng(PictureOf(*field), kestrel::testing::TestRoot() + "/date_field_6_5.png"));
}

TEST_F(DateTimeFields, TheFocusedCurrentSegmentIsInvertedAndADisabledFieldShowsNoText) {
    DateTimeField* field = AddDate("M/d/yy", Time(2026, 1, 31, 0, 0, 0));
    WINDOW win = field->Window();
    const auto& boxes = field->Boxes();
    // Taken before the field has the focus, as the baseline for the segments that must not change.
    xvt_test::Pixels plain = xvt_test::ReadPixels(win);
    for (const SegmentBox& box : boxes) {
        EXPECT_GT(BlackIn(plain, *field, box), 0) << "black text";
        EXPECT_LT(BlackIn(plain, *field, box), Area(*field, box) / 2) << "on white";
    }
    ASSERT_TRUE(xvt_test::Click(win, At(Middle(boxes[2]))));
    xvt_test::Pump();
    xvt_test::Pixels focused = xvt_test::ReadPixels(win);
    EXPECT_GT(BlackIn(focused, *field, boxes[2]), Area(*field, boxes[2]) / 2) << "inverted";
    EXPECT_GT(focused.Count(MakeRect(0, boxes[2].left, 24, boxes[2].right), kWhite), 0)
        << "the text shows white on it";
    // Equal counts show that the inversion stays within the day's box and leaves its neighbours as
    // they were.
    for (std::size_t i : {0u, 1u, 3u}) {
        EXPECT_EQ(BlackIn(focused, *field, boxes[i]), BlackIn(plain, *field, boxes[i])) << i;
    }
    EXPECT_TRUE(
        xvt_test::SavePng(PictureOf(*field), kestrel::testing::TestRoot() + "/date_field.png"));

    // Focus on an arrow counts as the field's.
    xvt_test::Pixels held;
    // The button is kept down while the pixels are read, because the release hands the focus back
    // to the field and the case would be over.
    ASSERT_TRUE(xvt_test::MouseDown(field->UpButton()->Window(), MakePoint(9, 5)));
    xvt_test::Pump();
    held = xvt_test::ReadPixels(win);
    ASSERT_TRUE(xvt_test::MouseUp(field->UpButton()->Window(), MakePoint(9, 5)));
    EXPECT_GT(BlackIn(held, *field, boxes[2]), Area(*field, boxes[2]) / 2);

    // The focus leaves first, so no inverted segment can put black into the count below.
    xvt_scr_set_focus_vobj(form_->Window());
    (void)field->SetEnabled(false);
    xvt_test::Pump();
    xvt_test::Pixels disabled = xvt_test::ReadPixels(win);
    // Ends at the year's box to keep the arrow buttons out. Right and bottom are exclusive, so a
    // wholly white rectangle counts exactly height times width.
    RCT text = MakeRect(0, 0, 24, boxes[3].right);
    EXPECT_EQ(disabled.Count(text, kWhite), 24 * boxes[3].right) << "white on white";
}

TEST_F(DateTimeFields, TimeFieldTypesStepsAndShowsHoursAndMinutes) {
    TimeField* field = AddTime(TimeSpan(0, 23, 59, 30));
    WINDOW win = field->Window();
    const auto& boxes = field->Boxes();
    EXPECT_EQ(boxes[0].right - boxes[0].left, xvt_dwin_get_text_width(win, "22", -1));
    RCT outer{};
    xvt_vobj_get_outer_rect(win, &outer);
    EXPECT_EQ(outer.right - outer.left, boxes[1].right + 18 + 4);
    // The 30 seconds passed in are dropped when the field is made.
    EXPECT_EQ(field->Value(), TimeSpan(0, 23, 59, 0)) << "seconds 0";

    ASSERT_TRUE(xvt_test::Click(win, At(boxes[0].right + 1)));
    EXPECT_EQ(field->Segment(), 1);
    Click(field->UpButton()->Window());
    // The minutes wrap without carrying into the hours.
    EXPECT_EQ(field->Value(), TimeSpan(0, 23, 0, 0)) << "59 minutes up: 00 in the same hour";
    ASSERT_TRUE(xvt_test::PressKey(K_RIGHT));
    EXPECT_EQ(field->Segment(), 0) << "wrapping";
    ASSERT_TRUE(xvt_test::PressKey(K_UP));
    EXPECT_EQ(field->Value(), TimeSpan(0, 0, 0, 0)) << "23 up: 0";
    for (char digit : {'1', '7'}) {
        ASSERT_TRUE(xvt_test::PressKey(digit));
    }
    // Two digits do not move a time field on to the minutes: the next pair typed still goes to the
    // hours.
    EXPECT_EQ(field->Value(), TimeSpan(0, 17, 0, 0));
    for (char digit : {'2', '5'}) {
        ASSERT_TRUE(xvt_test::PressKey(digit));
    }
    // After 17 the 2 cannot make 72, so it stands alone; then 25 is no hour and the 5 stands
    // alone.
    EXPECT_EQ(field->Value(), TimeSpan(0, 5, 0, 0)) << "25 refused";
    // With two segments, Left from the hours wraps round to the minutes.
    ASSERT_TRUE(xvt_test::PressKey(K_LEFT));
    for (char digit : {'4', '5'}) {
        ASSERT_TRUE(xvt_test::PressKey(digit));
    }
    EXPECT_EQ(field->Value(), TimeSpan(0, 5, 45, 0));

    xvt_test::Pump();
    xvt_test::Pixels px = xvt_test::ReadPixels(win);
    EXPECT_GT(BlackIn(px, *field, boxes[1]), Area(*field, boxes[1]) / 2) << "minutes inverted";
    EXPECT_GT(BlackIn(px, *field, boxes[0]), 0);
    EXPECT_LT(BlackIn(px, *field, boxes[0]), Area(*field, boxes[0]) / 2);
    // The gap between the two boxes, dressed up as a box so that BlackIn can measure the separator
    // drawn there.
    SegmentBox separator{boxes[0].right, boxes[1].left};
    EXPECT_GT(BlackIn(px, *field, separator), 0) << "the separator";
}

// "22:30" typed as it reads: the separator's key moves on to the minutes, which it then starts
// afresh (shifted in, 05 would give 53 and then 0).
TEST_F(DateTimeFields, TheTimeSeparatorTypedMovesOnToTheMinutes) {
    TimeField* field = AddTime(TimeSpan(0, 10, 5, 0));
    ASSERT_TRUE(xvt_test::Click(field->Window(), At(field->Boxes()[0].left + 1)));
    ASSERT_EQ(field->Segment(), 0);
    for (char key : {'2', '2', ':', '3', '0'}) {
        ASSERT_TRUE(xvt_test::PressKey(key));
    }
    // Over 10:05 the hours go to 2 and 22, the separator moves on, and the minutes go to 3 and 30.
    EXPECT_EQ(field->Value(), TimeSpan(0, 22, 30, 0));
    EXPECT_EQ(field->Segment(), 1);
}

// A click on a part, or the keyboard coming back to the field (Tab), starts the current part
// afresh: over 01:05 the hours typed are the hours, not their last digit after the 1 held.
TEST_F(DateTimeFields, AClickOrTheKeyboardComingBackStartsThePartAfresh) {
    DateTimeField* date = AddDate("M/d/yy", Time(2027, 3, 3, 0, 0, 0), 20);
    TimeField* time = AddTime(TimeSpan(0, 1, 5, 0));
    ASSERT_TRUE(xvt_test::Click(time->Window(), At(Middle(time->Boxes()[0]))));
    for (char key : {'2', '2', ':', '3', '0'}) {
        ASSERT_TRUE(xvt_test::PressKey(key));
    }
    EXPECT_EQ(time->Value(), TimeSpan(0, 22, 30, 0));
    ASSERT_TRUE(xvt_test::Click(time->Window(), At(Middle(time->Boxes()[0]))));
    ASSERT_TRUE(xvt_test::PressKey('1'));
    // Shifted in after the 22 held, the 1 would have made 21.
    EXPECT_EQ(time->Value(), TimeSpan(0, 1, 30, 0));
    // The keyboard away to the date field and back (as Tab moves it): the hours start afresh.
    xvt_scr_set_focus_vobj(date->Window());
    xvt_test::Pump();
    // Asserted because the check below means nothing unless the keyboard really left; until then
    // the 1 just typed could still take a second digit.
    ASSERT_EQ(xvt_test::Focused(), date->Window());
    xvt_scr_set_focus_vobj(time->Window());
    xvt_test::Pump();
    ASSERT_EQ(xvt_test::Focused(), time->Window());
    ASSERT_TRUE(xvt_test::PressKey('3'));
    EXPECT_EQ(time->Value(), TimeSpan(0, 3, 30, 0)) << "not 13";

    // The date: over 3/3/27 the day clicked and typed is the day.
    ASSERT_TRUE(xvt_test::Click(date->Window(), At(Middle(date->Boxes()[2]))));
    for (char key : {'1', '5'}) {
        ASSERT_TRUE(xvt_test::PressKey(key));
    }
    EXPECT_EQ(Show(date->Date()), "2027-03-15 00:00:00") << "not 03/05";
    // A date that does not exist: a note names the field, which keeps its date.
    date->SetNoteName("start date");
    std::vector<std::string> notes;
    date->SetNoteSink([&notes](const std::string& note) { notes.push_back(note); });
    ASSERT_TRUE(xvt_test::Click(date->Window(), At(Middle(date->Boxes()[1]))));
    // The month becomes 2 and the day 29, which waits for a year that has it. Two digits move the
    // day on by themselves, so the separator after them must not move again. The 27 settles it:
    // 2027 has no 29 February.
    for (char key : {'2', '/', '2', '9', '/', '2', '7'}) {
        ASSERT_TRUE(xvt_test::PressKey(key));
    }
    // Comparing the whole list also proves that the refusal is noted once and not at each key.
    EXPECT_EQ(notes,
              std::vector<std::string>{"There is no 2/29/27. The start date stays 3/15/27."});
    EXPECT_EQ(Show(date->Date()), "2027-03-15 00:00:00");
    // The refusal has already put the old date back, so nothing typed is left waiting to be
    // refused.
    EXPECT_TRUE(date->CheckDate());
}

}  // namespace
}  // namespace kestrel::ui_tests
