// Value panes on the toolkit: what each box shows in pixels, drawing at once and only for a
// changed value, disabled and hidden contents, and the lost connection.

#include "ui/value_pane.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "tests/support/fake_owner.h"
#include "tests/support/test_root.h"
#include "tests/xvt/ui_fixture.h"
#include "ui/window_base.h"

namespace kestrel::ui_tests {
namespace {

using testing::FakeOwner;

// Reads back the pixels of a real pane to check what its three boxes show in each state. The
// fixture puts the pane into an invisible main window that relays between it and the fake console,
// so pushing a value at the console ends in drawing in the pane. The tests read the pixels without
// pumping events, so what they see was drawn directly by the call before. Palette entries tell the
// parts apart: 8 is the background, 6 the caption and unit, 7 their disabled grey and 5 the
// value's text.
constexpr int32_t kCode = 3;

uint32_t Palette(int32_t n) {
    // Cut to 24 bits so that it can be compared with the colours counted in the pixels.
    return FakeOwner::PaletteColour(n) & 0xFFFFFF;
}

class CountingPane : public ValuePane {
  public:
    // 30 pixels high and 400 wide. With no initial value given, the pane shows what it reads
    // through its owner.
    CountingPane(Observable* owner, WINDOW parent)
        : ValuePane(owner, Rect{10, 10, 40, 410}, 10, 12, 4, parent, kCode, "Voltage", nullptr,
                    "V") {}
    void DrawValue() override {
        ++valueDraws;
        ValuePane::DrawValue();
    }
    int32_t valueDraws = 0;
};

class ValuePanes : public xvt_tests::UiTest {
  protected:
    // The console's value comes first because the pane's constructor reads it. The white fill sets
    // the value box apart from the background, and the Draw puts everything on the window before a
    // test reads it.
    void SetUp() override {
        xvt_tests::UiTest::SetUp();
        if (IsSkipped() || HasFatalFailure()) {
            return;
        }
        console_.values[kCode] = "230";
        main_ =
            std::make_unique<WindowBase>(&console_, Rect{100, 100, 150, 520}, xvt_win_get_screen(),
                                         W_PLAIN, "main", 0, WSF_INVISIBLE, EM_ALL);
        ASSERT_NE(main_->Create(), NULL_WIN);
        pane_ = std::make_unique<CountingPane>(main_.get(), main_->Window());
        ASSERT_NE(pane_->Create(), NULL_WIN);
        pane_->Show();
        pane_->SetValueFillColour(COLOR_WHITE);
        pane_->Draw();
    }
    void TearDown() override {
        // The pane goes before the main window, which is its owner and its parent.
        pane_.reset();
        main_.reset();
        xvt_tests::UiTest::TearDown();
    }
    xvt_test::Pixels Pixels() { return xvt_test::ReadPixels(pane_->Window()); }
    void SavePicture(const xvt_test::Pixels& px, const std::string& name) {
        EXPECT_TRUE(xvt_test::SavePng(px, kestrel::testing::TestRoot() + "/" + name));
    }
    static int32_t In(const xvt_test::Pixels& px, const Rect& box, uint32_t rgb) {
        return px.Count(RctFromRect(box), rgb);
    }
    // Pixels of the box that are not the window's background (text edges blend into it).
    static int32_t Painted(const xvt_test::Pixels& px, const Rect& box) {
        return box.Height() * box.Width() - In(px, box, Palette(8));
    }
    // The rightmost column of the box holding the colour; -1 when none.
    static int32_t Rightmost(const xvt_test::Pixels& px, const Rect& box, uint32_t rgb) {
        // Goes column by column from the right and stops at the first hit.
        for (int32_t x = box.right - 1; x >= box.left; --x) {
            if (px.Count(MakeRect(box.top, x, box.bottom, x + 1), rgb) > 0) {
                return x;
            }
        }
        return -1;
    }

    FakeOwner console_;
    std::unique_ptr<WindowBase> main_;
    std::unique_ptr<CountingPane> pane_;
};

TEST_F(ValuePanes, ShowTheCaptionRightAlignedTheValueOnItsFillAndTheUnit) {
    const ValuePaneBoxes& b = pane_->Boxes();
    const int32_t w = pane_->CharWidth();
    ASSERT_GT(w, 0);
    EXPECT_EQ(b.caption, (Rect{0, 0, 30, 10 * w}));
    // The gap is taken from the box's own characters: the caption ends at 10w, so the value of 12
    // runs from 11w to 22w and the unit of 4 from 23w to 26w.
    EXPECT_EQ(b.value, (Rect{0, 11 * w, 30, 22 * w}));
    EXPECT_EQ(b.unit, (Rect{0, 23 * w, 30, 26 * w}));
    xvt_test::Pixels px = Pixels();
    EXPECT_GT(In(px, b.caption, Palette(6)), 20);
    // Allows for a few blank columns beside the last letter.
    EXPECT_GE(Rightmost(px, b.caption, Palette(6)), b.caption.right - 3) << "right-aligned";
    EXPECT_EQ(In(px, b.value, Palette(8)), 0) << "the whole value box is its fill and its text";
    EXPECT_GT(In(px, b.value, 0xFFFFFF), 30 * 11 * w / 2);
    EXPECT_GT(In(px, b.value, Palette(5)), 20);
    EXPECT_GT(In(px, b.unit, Palette(6)), 5);
    EXPECT_EQ(In(px, b.unit, Palette(7)), 0);
    SavePicture(px, "value_pane.png");
}

TEST_F(ValuePanes, DrawAChangedValueAtOnceAndTheSameOneNotAtAll) {
    const Rect value = pane_->Boxes().value;
    pane_->valueDraws = 0;
    // Any redraw of the value would cover some of the red, so a box that is still all red has not
    // been drawn, whatever the counter says.
    pane_->FillRect(value, COLOR_RED);  // stands for what a redraw would paint over
    ASSERT_EQ(In(Pixels(), value, 0xFF0000), value.Height() * value.Width());

    pane_->SetValue("230");
    console_.Push(kCode, "230");
    EXPECT_EQ(pane_->valueDraws, 0);
    EXPECT_EQ(In(Pixels(), value, 0xFF0000), value.Height() * value.Width()) << "untouched";

    console_.Push(kCode, "231");
    EXPECT_EQ(pane_->valueDraws, 1);
    xvt_test::Pixels px = Pixels();  // no event was pumped: drawn at once
    // No red left means that the whole box was repainted, not just the changed digit.
    EXPECT_EQ(In(px, value, 0xFF0000), 0);
    EXPECT_GT(In(px, value, Palette(5)), 20);
    EXPECT_STREQ(pane_->Value(), "231");
}

TEST_F(ValuePanes, ADisabledPaneGreysCaptionAndUnitAndShowsNoValue) {
    const ValuePaneBoxes& b = pane_->Boxes();
    pane_->Disable();
    xvt_test::Pixels px = Pixels();
    EXPECT_GT(In(px, b.caption, Palette(7)), 20);
    EXPECT_GT(In(px, b.unit, Palette(7)), 5);
    EXPECT_EQ(In(px, b.caption, Palette(6)) + In(px, b.unit, Palette(6)), 0);
    // The fixture's fill is white, so a box that is all background shows that the fill is left out
    // as well.
    EXPECT_EQ(In(px, b.value, Palette(8)), b.value.Height() * b.value.Width())
        << "no value pixels, not even its fill";
    (void)pane_->SetValue("232");
    EXPECT_EQ(In(Pixels(), b.value, Palette(5)), 0) << "nor for a new value";

    pane_->Enable();
    EXPECT_GT(In(Pixels(), b.value, Palette(5)), 20);
    pane_->SetContentVisible(false);
    // Covers the whole pane, gaps included: 12000 pixels.
    EXPECT_EQ(In(Pixels(), Rect{0, 0, 30, 400}, Palette(8)), 30 * 400) << "background only";
}

TEST_F(ValuePanes, ALostConnectionClearsTheValueAndItsFill) {
    const Rect value = pane_->Boxes().value;
    console_.Push(207, "302");
    // The box still has its white fill, so none of its pixels has the background colour.
    EXPECT_EQ(In(Pixels(), value, Palette(8)), 0) << "302 changes nothing";
    EXPECT_GT(In(Pixels(), value, Palette(5)), 20);
    console_.Push(207, "381");
    EXPECT_STREQ(pane_->Value(), "");
    EXPECT_EQ(In(Pixels(), value, Palette(8)), value.Height() * value.Width());
    EXPECT_GT(In(Pixels(), pane_->Boxes().caption, Palette(6)), 20) << "the rest is drawn again";
}

TEST_F(ValuePanes, MovingLaysTheBoxesOutAgainAndNewTextsDrawTheirBox) {
    // The setter raises 0 to 1, so the caption is one character wide after the move and the value
    // runs from 2w to w + 12w = 13w.
    pane_->SetCaptionChars(0);
    pane_->MoveTo(Rect{10, 10, 30, 300});
    const int32_t w = pane_->CharWidth();
    EXPECT_EQ(pane_->Boxes().caption, (Rect{0, 0, 20, w}));
    EXPECT_EQ(pane_->Boxes().value, (Rect{0, 2 * w, 20, 13 * w}));
    pane_->Draw();
    pane_->SetUnit("kV");
    pane_->SetCaption("U");
    xvt_test::Pixels px = Pixels();
    // Counts everything that differs from the background, because a thin letter may have hardly
    // any pixel in the pure text colour.
    EXPECT_GT(Painted(px, pane_->Boxes().unit), 5);
    EXPECT_GT(Painted(px, pane_->Boxes().caption), 5);
}

}  // namespace
}  // namespace kestrel::ui_tests
