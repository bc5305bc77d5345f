// The console's panes and bar graphs on the toolkit, against a fake owner: what each shows for
// the server's updates, in texts, fills and pixels.

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "console/resources/menu_bar.h"
#include "console/window/bar_gauge.h"
#include "console/window/event_panes.h"
#include "console/window/reading_panes.h"
#include "console/window/status_panes.h"
#include "console/window/strips.h"
#include "foundation/attribute_update.h"
#include "tests/console/status_word_rows.h"
#include "tests/support/fake_owner.h"
#include "tests/support/test_root.h"
#include "tests/xvt/ui_fixture.h"
#include "ui/window_base.h"

namespace kestrel {
namespace {

using testing::FakeOwner;

COLOR Palette(int32_t n) {
    return FakeOwner::PaletteColour(n);
}
uint32_t Rgb(int32_t n) {
    return Palette(n) & 0xFFFFFF;
}
// Saved in the test's Root for a person to look at.
void Save(const xvt_test::Pixels& px, const std::string& name) {
    EXPECT_TRUE(xvt_test::SavePng(px, kestrel::testing::TestRoot() + "/" + name));
}

// The window the panes live in; it notes the commands it is sent.
class Base : public WindowBase {
  public:
    // The sides of a Rect go top, left, bottom, right, as in Line below, so this window is 800
    // wide and 520 high.
    explicit Base(Observable* owner)
        : WindowBase(owner, Rect{40, 40, 560, 840}, xvt_win_get_screen(), W_PLAIN, "base", 0,
                     WSF_INVISIBLE, EM_ALL) {}
    int32_t EventHandler(WINDOW win, EVENT* ev) override {
        if (ev->type == E_COMMAND) {
            commands.push_back(ev->v.cmd.tag);
        }
        return WindowBase::EventHandler(win, ev);
    }
    std::vector<int32_t> commands;
};

// Puts a base window on the display with console_ as its owner, and lets tests push updates into
// that owner and look at the panes' texts and pixels. The panes are children of base_ and are
// deleted with it, so the raw pointers from Make and Adopt hold until TearDown.
class ConsoleWindows : public xvt_tests::UiTest {
  protected:
    void SetUp() override {
        xvt_tests::UiTest::SetUp();
        // A skip or a fatal failure in the parent's SetUp ends that function alone, so it is asked
        // for here before a window is made.
        if (IsSkipped() || HasFatalFailure()) {
            return;
        }
        base_ = std::make_unique<Base>(&console_);
        ASSERT_NE(base_->Create(), NULL_WIN);
        w_ = base_->CharWidth();
        h_ = base_->LineHeight();
        ASSERT_GT(w_, 0);
        ASSERT_GT(h_, 0);
    }
    void TearDown() override {
        base_.reset();
        xvt_tests::UiTest::TearDown();
    }

    // Makes, creates and shows a child of the base window (owned by it).
    template <typename T, typename... Args>
    T* Make(Args&&... args) {
        // Fits panes whose constructor takes the owner first and the parent window last, with the
        // varying arguments between; Adopt serves those in another order. Draw is called outright,
        // so the pane's pixels can be read without waiting for a paint event.
        auto* pane = &base_->AddChild<T>(base_.get(), std::forward<Args>(args)..., base_->Window());
        pane->Create();
        pane->Show();
        pane->Draw();
        return pane;
    }
    // Makes (from all its arguments: the base as owner and parent among them), creates and shows
    // a child of the base window (owned by it).
    template <typename T, typename... Args>
    T* Adopt(Args&&... args) {
        auto* pane = &base_->AddChild<T>(std::forward<Args>(args)...);
        pane->Create();
        pane->Show();
        pane->Draw();
        return pane;
    }
    // Places a pane on a text line of the base window. With w_ 8 and h_ 16, Line(30, 1) is top 26,
    // left 10, bottom 42, right 250.
    Rect Line(int32_t columns, int32_t row = 0) const {
        return Rect{10 + row * h_, 10, 10 + (row + 1) * h_, 10 + columns * w_};
    }
    void Push(int32_t code, const char* text) { console_.Push(code, text); }
    // Counts the pixels of one colour. The box is in the pane's own coordinates, as the pixels are
    // those of the pane's window. The tests mostly compare the count with a threshold, as an exact
    // number would hang on the font.
    static int32_t In(const xvt_test::Pixels& px, const Rect& box, uint32_t rgb) {
        return px.Count(RctFromRect(box), rgb);
    }

    FakeOwner console_;
    std::unique_ptr<Base> base_;
    int32_t w_ = 0;
    int32_t h_ = 0;
};

// --- status strip panes ---------------------------------------------------------------------

TEST_F(ConsoleWindows, StatusPaneTextAndFillForEveryUpdate) {
    StatusPane* pane = Make<StatusPane>(Line(45));
    EXPECT_STREQ(pane->Value(), "No Server");
    EXPECT_EQ(pane->ValueFillColour(), Palette(13));
    // The pane's own background, which is the fill of a state that is no alarm. It is read from
    // the pane and not from the palette, so the test holds for whatever colour the pane was given.
    const COLOR own = pane->Tools().back_color;

    struct Case {
        int32_t code;
        const char* value;
        const char* text;
        COLOR fill;
    };
    // Every status word of the rule's table, as the pane shows it.
    auto fill = [&own](int32_t index) { return index == kOwnFill ? own : Palette(index); };
    using Rows = std::span<const testing::StatusWordRow>;
    for (Rows rows : {Rows(testing::kSingleBitRows), Rows(testing::kCompetingBitRows)}) {
        for (const testing::StatusWordRow& row : rows) {
            Push(210, std::to_string(row.word).c_str());
            EXPECT_STREQ(pane->Value(), row.text) << row.word;
            EXPECT_EQ(pane->ValueFillColour(), fill(row.fill)) << row.word;
            EXPECT_EQ(pane->ValueTextColour(), Palette(5));
        }
    }
    // Then the communication states, after a word without a text.
    const Case cases[] = {
        {210, "1024", "On Line", own},  // no row for 0x400
        {207, "301", "No Comm", Palette(13)},    {207, "302", "On Line", own},
        {207, "337", "No Comm", Palette(13)},  // as 301
        {207, "381", "No Server", Palette(13)},  {210, "1", "On Battery", Palette(14)},
        {207, "302", "On Battery", Palette(14)},  // the last status word, not a plain "On Line"
    };
    // The steps build on one another. After 381 has shown "No Server", the word 1 gives "On
    // Battery", and the 302 after it must repeat that text and its fill, because the pane keeps
    // the last status word apart from the communication state.
    for (const Case& c : cases) {
        Push(c.code, c.value);
        EXPECT_STREQ(pane->Value(), c.text) << c.code << " = " << c.value;
        EXPECT_EQ(pane->ValueFillColour(), c.fill) << c.code << " = " << c.value;
        EXPECT_EQ(pane->ValueTextColour(), Palette(5));
    }

    // An over-long word is read within its buffer (its number is whatever that gives).
    Push(210, std::string(200, '9').c_str());
    EXPECT_GT(std::string(pane->Value()).size(), 0u);

    // A server change: "No Comm" unless 207 reads 302; a failed read counts as not.
    Push(210, "3");
    // 207 has no value in the fake at this point, so the read fails and counts as no
    // communication. Once it reads 302, the same push shows "Low Battery", the text for the word 3
    // sent before it.
    Push(7008, "OTHER");
    EXPECT_STREQ(pane->Value(), "No Comm");
    Push(210, "3");
    console_.values[207] = "302";
    Push(7008, "OTHER");
    EXPECT_STREQ(pane->Value(), "Low Battery");
    console_.values[207] = "301";
    Push(7008, "OTHER");
    EXPECT_STREQ(pane->Value(), "No Comm");

    Push(210, "3");
    xvt_test::Pixels px = xvt_test::ReadPixels(pane->Window());
    const Rect value = pane->Boxes().value;
    EXPECT_GT(In(px, value, Rgb(13)), value.Height() * value.Width() / 2) << "the error fill";
    EXPECT_GT(In(px, value, Rgb(5)), 10) << "the text";
    EXPECT_GT(In(px, pane->Boxes().caption, Rgb(6)), 10) << "\"Status:\"";
}

TEST_F(ConsoleWindows, StripPanesCutOverLongServerTexts) {
    console_.values[78] = std::string(200, 'M');
    console_.values[39] = std::string(100, '1');
    StatusStrip* strip = Make<StatusStrip>(Rect{10, 10, 10 + 3 * h_, 10 + 40 * w_});
    ASSERT_NE(strip->Pane(2), nullptr);
    Push(7008, std::string(300, 'S').c_str());
    EXPECT_EQ(std::string(strip->Pane(0)->Value()), std::string(30, 'S'));
    Push(207, "302");
    EXPECT_EQ(std::string(strip->Pane(1)->Value()), std::string(30, 'M'));
    // An empty server name is shown as the local system. 337 then leaves the name in place while
    // 381 clears it, so the two kinds of loss are told apart.
    Push(7008, "");
    EXPECT_STREQ(strip->Pane(0)->Value(), "Local System");
    Push(207, "337");
    EXPECT_STREQ(strip->Pane(0)->Value(), "Local System") << "the name stays";
    Push(207, "381");
    EXPECT_STREQ(strip->Pane(0)->Value(), "");

    SelfTestResultPane* selfTest = Make<SelfTestResultPane>(Line(40, 4));
    Push(41, "313");
    // "Passed on " takes 10 of the pane's 20 characters, so 10 of the date's 11 remain.
    EXPECT_EQ(std::string(selfTest->Value()), "Passed on " + std::string(10, '1'))
        << "the date cut to 11 characters, the text to the pane's 20";
}

TEST_F(ConsoleWindows, SelfTestResults) {
    console_.values[39] = "12/16/26";
    SelfTestResultPane* pane = Make<SelfTestResultPane>(Line(40));
    const COLOR own = pane->Tools().back_color;
    struct Case {
        const char* result;
        const char* text;
        COLOR fill;
    };
    // 313 and 314 carry the date, 315 shows its text alone. Other results, a text that is no
    // number included, end as "Unknown" in colour 14, so an unexpected code is not mistaken for a
    // failed test in colour 13.
    const Case cases[] = {{"313", "Passed on 12/16/26", own},
                          {"314", "Failed on 12/16/26", Palette(13)},
                          {"315", "Invalid Test", Palette(13)},
                          {"0", "Unknown", Palette(14)},
                          {"abc", "Unknown", Palette(14)}};
    for (const Case& c : cases) {
        Push(41, c.result);
        EXPECT_STREQ(pane->Value(), c.text) << c.result;
        EXPECT_EQ(pane->ValueFillColour(), c.fill) << c.result;
    }
}

// The date comes with the server's updates of 39, polled beside 41: an update of 41 does not
// ask the server for it again, and a new date shows with the result already shown.
TEST_F(ConsoleWindows, SelfTestDateFollowsItsUpdatesWithoutARequestPerResult) {
    console_.values[39] = "12/16/26";
    SelfTestResultPane* pane = Make<SelfTestResultPane>(Line(40));
    EXPECT_EQ(console_.Observers(39), 1);
    // Counts the reads of code 39 that the owner has been asked for. The pane's text cannot show a
    // needless read, since the fake would answer it with the right date.
    auto dateReads = [&] {
        int32_t reads = 0;
        for (const FakeOwner::Call& call : console_.CallsOf(FakeOwner::Call::kGet)) {
            reads += call.code == 39 ? 1 : 0;
        }
        return reads;
    };
    Push(41, "313");
    EXPECT_STREQ(pane->Value(), "Passed on 12/16/26") << "read once while no 39 came";
    const int32_t readsBefore = dateReads();

    struct Step {
        int32_t code;
        const char* value;
        const char* shown;
    };
    // The date is kept even when it is not shown: 12/19/26 arrives while "Invalid Test" stands,
    // changes nothing on the pane, and appears with the next 313.
    const Step steps[] = {
        {39, "12/17/26", "Passed on 12/17/26"},  // a later test that passed too
        {41, "313", "Passed on 12/17/26"},       // every poll brings both again
        {39, "12/17/26", "Passed on 12/17/26"}, {41, "314", "Failed on 12/17/26"},
        {39, "12/18/26", "Failed on 12/18/26"}, {41, "315", "Invalid Test"},
        {39, "12/19/26", "Invalid Test"},       {41, "313", "Passed on 12/19/26"},
    };
    for (const Step& step : steps) {
        console_.values[step.code] = step.value;  // what the server holds now
        Push(step.code, step.value);
        EXPECT_STREQ(pane->Value(), step.shown) << step.code << " " << step.value;
    }
    EXPECT_EQ(dateReads(), readsBefore);
    Save(xvt_test::ReadPixels(pane->Window()), "self_test_pane.png");
}

// --- readings -------------------------------------------------------------------------------

TEST_F(ConsoleWindows, ReadingPaneAlarmAtOrBeyondALimitWithItsSwitchOn) {
    console_.values[1003] = "10";
    console_.values[1004] = "40";
    // In order: low limit, high limit, low switch, high switch, as the cases below use them.
    ReadingLimitCodes codes{1003, 1004, 1010, 1011};
    ReadingPane* pane =
        Adopt<ReadingPane>(base_.get(), Line(30), 17, 6, 4, base_->Window(), 1001,
                           "Ambient Temp:", "", "C", codes, "0", "0", nullptr, uint8_t{0});
    (void)pane->SetConverter(nullptr, 0);  // reads the limits
    ASSERT_EQ(pane->LowLimit(), "10");
    ASSERT_EQ(pane->HighLimit(), "40");
    const Rect box = pane->Boxes().value;
    const int32_t area = box.Height() * box.Width();

    struct Case {
        const char* value;
        const char* lowSwitch;   // null: unreadable
        const char* highSwitch;  // null: unreadable
        bool alarm;
    };
    // A limit counts as reached when the value equals it: 40 against 40 and 10 against 10 are
    // alarms, 39.9 is not. The two switches work apart, so 10 with the low one off stays quiet.
    // "YES", "Yes", "yes" and "1" switch on; "No", "NO", "0" and a failed read do not.
    const Case cases[] = {
        {"40", "No", "YES", true},      {"40", "No", "yes", true},     {"40", "No", "1", true},
        {"40", "No", "No", false},      {"40", "No", "0", false},      {"40", "No", nullptr, false},
        {"41.5", nullptr, "Yes", true}, {"39.9", "Yes", "Yes", false}, {"10", "YES", "No", true},
        {"9.5", "1", nullptr, true},    {"10", "NO", "NO", false},     {"25", "YES", "YES", false},
    };
    for (const Case& c : cases) {
        for (auto [code, text] : {std::pair{1010, c.lowSwitch}, std::pair{1011, c.highSwitch}}) {
            if (text) {
                console_.values[code] = text;
            } else {
                console_.values.erase(code);
            }
        }
        Push(1001, "0");  // a different value first, so that the case's one is drawn
        Push(1001, c.value);
        ASSERT_STREQ(pane->Value(), c.value);
        xvt_test::Pixels px = xvt_test::ReadPixels(pane->Window());
        const char* what = c.alarm ? "in alarm" : "not in alarm";
        EXPECT_EQ(In(px, box, Rgb(13)) > area / 2, c.alarm)
            << c.value << " " << (c.lowSwitch ? c.lowSwitch : "-") << " "
            << (c.highSwitch ? c.highSwitch : "-") << ": " << what;
    }

    // A limit update moves the alarm at once.
    console_.values[1011] = "YES";
    Push(1001, "35");
    // No new reading follows: 35 lay under the high limit of 40, and the new limit of 30 has to
    // bring the alarm fill by itself.
    Push(1004, "30");
    EXPECT_EQ(pane->HighLimit(), "30");
    EXPECT_GT(In(xvt_test::ReadPixels(pane->Window()), box, Rgb(13)), area / 2);
}

// A reading too long for its box never reaches past it (and the gap beside it): nothing is drawn
// over the caption, where it would stay when a shorter value is drawn later (-1234.5, then
// 120.0, read "-1120.0"). The same for the readings under the gauges and the line extremes.
TEST_F(ConsoleWindows, LongReadingsStayInsideTheirValueBox) {
    ReadingLimitCodes none{7010, 7010, 0, 0};
    // One pane with a caption, one without and one line extreme, on rows 0, 2 and 4, so the value
    // box is tried beside a caption, alone, and in the other class.
    ValuePane* panes[] = {
        Adopt<ReadingPane>(base_.get(), Line(30, 0), 17, 6, 4, base_->Window(), 17,
                           "UPS Output:", "", "VAC", none, "0", "0", nullptr, uint8_t{7}),
        Adopt<ReadingPane>(base_.get(), Line(12, 2), 0, 8, 2, base_->Window(), 6, nullptr, "", "%",
                           none, "0", "0", nullptr, uint8_t{7}),
        Adopt<LineExtremePane>(base_.get(), Line(30, 4), 17, 6, 4, base_->Window(), 15,
                               "Line Maximum:", "", "VAC", kHighestExtreme),
    };
    for (ValuePane* pane : panes) {
        const int32_t code = pane->AttributeCode();
        SCOPED_TRACE(code);
        // The value box and the gap beside it, on the side the text grows to.
        const Rect box = pane->ValueArea();
        const xvt_test::Pixels before = xvt_test::ReadPixels(pane->Window());
        // Every pixel outside the value's area is as it was before any value came.
        auto outsideUnchanged = [&](const char* what) {
            xvt_test::Pixels after = xvt_test::ReadPixels(pane->Window());
            ASSERT_EQ(after.width, before.width);
            int32_t changed = 0;
            for (int32_t y = 0; y < after.height; ++y) {
                for (int32_t x = 0; x < after.width; ++x) {
                    bool inBox = x >= box.left && x < box.right && y >= box.top && y < box.bottom;
                    // The conditional takes the whole && expression as its test, so one is added
                    // for a pixel that lies outside the box and has changed.
                    changed += !inBox && after.At(x, y) != before.At(x, y) ? 1 : 0;
                }
            }
            EXPECT_EQ(changed, 0) << "pixels drawn outside the value's area after " << what;
        };
        // A short text follows a long one twice, because what a long one leaves behind shows once
        // a shorter one is drawn. The comparison is made after each value, so the message names
        // the one that spilled.
        for (const char* value : {"-1234.5", "120.0", "99999999999", "12345678901", "1.0"}) {
            Push(code, value);
            outsideUnchanged(value);
        }
        Save(xvt_test::ReadPixels(pane->Window()), "long_reading_" + std::to_string(code) + ".png");
    }
}

TEST_F(ConsoleWindows, OverRangeIsShownAsStarsAndNeverConverted) {
    ReadingLimitCodes none{7010, 7010, 0, 0};
    ReadingPane* pane =
        Adopt<ReadingPane>(base_.get(), Line(30), 17, 6, 4, base_->Window(), 12, "UPS Temp:", "",
                           "F", none, "0", "0", CelsiusToFahrenheitText, uint8_t{7});
    // Converted, 9999 would read 18030.2; it has to stay as it came, since it marks an over-range
    // and is no temperature. 100 goes through the formula, 100 * 9 / 5 + 32, and reads 212.0.
    Push(12, "9999");
    EXPECT_STREQ(pane->Value(), "9999");
    Push(12, "100");
    EXPECT_STREQ(pane->Value(), "212.0");
    Push(12, std::string(300, '7').c_str());  // converted and cut, never past a buffer
    EXPECT_LE(std::string(pane->Value()).size(), 127u);
}

TEST_F(ConsoleWindows, TemperatureUnitsAndTheServersReadings) {
    console_.values = {{12, "32.4"},   {17, "230.4"}, {13, "50.00"}, {1001, "24.56"},
                       {1002, "45.0"}, {1003, "10"},  {1004, "40"},  {1005, "20"},
                       {1006, "80"},   {1101, "Yes"}, {521, "YES"},  {107, "7017"}};
    std::string units = "Celsius";
    auto* panel =
        &base_->AddChild<ReadingsPanel>(base_.get(), Rect{10, 10, 10 + 8 * h_, 10 + 39 * w_},
                                        base_->Window(), [&units](int32_t id, std::string& text) {
                                            EXPECT_EQ(id, 51);
                                            text = units;
                                            return Status::kOk;
                                        });
    panel->Create();
    panel->Show();
    ASSERT_NE(panel->Pane(6), nullptr);
    EXPECT_FALSE(panel->Pane(4)->ContentVisible());
    EXPECT_FALSE(panel->Pane(5)->ContentVisible());
    EXPECT_FALSE(panel->Pane(6)->ContentVisible());

    Push(7008, "SERVER");
    ReadingPane* ups = panel->Reading(kUpsTemperatureRow);
    ReadingPane* ambient = panel->Reading(kAmbientRow);
    ReadingPane* humidity = panel->Reading(kHumidityRow);
    ReadingPane* frequency = panel->Reading(kFrequencyRow);
    EXPECT_TRUE(ups->Enabled());
    EXPECT_TRUE(frequency->ContentVisible());
    EXPECT_EQ(frequency->AttributeCode(), 13);
    EXPECT_TRUE(ambient->ContentVisible());
    EXPECT_EQ(ambient->AttributeCode(), 1001);
    EXPECT_EQ(humidity->AttributeCode(), 1002);

    EXPECT_STREQ(ups->Value(), "32.4") << "Celsius: unconverted";
    EXPECT_STREQ(ups->Unit(),
                 "\xB0"
                 "C");
    // 24.56 is cut, not rounded, to fit four characters. The frequency below differs: 49.987 is
    // formatted and rounds up to 50.0.
    EXPECT_STREQ(ambient->Value(), "24.5") << "cut to four characters";
    EXPECT_EQ(ambient->LowLimit(), "10");
    EXPECT_STREQ(humidity->Value(), "45.0");
    EXPECT_EQ(humidity->LowLimit(), "20");
    EXPECT_EQ(humidity->HighLimit(), "80");
    Push(13, "49.987");
    EXPECT_STREQ(frequency->Value(), "50.0") << "precision 2";

    // units still says Celsius here, so the unit has to come from the update's own text. 32.4
    // becomes 90.32, shown as 90.3. The ambient 76.2 is worked out from the whole reading, 24.56 *
    // 1.8 + 32 = 76.208; the cut 24.5 would give 76.1. The limits 10 and 40 become 50.0 and 104.0
    // along with it, so reading and limits stay comparable.
    Push(7020, "Fahrenheit");
    EXPECT_STREQ(ups->Value(), "90.3");
    EXPECT_STREQ(ups->Unit(),
                 "\xB0"
                 "F");
    EXPECT_STREQ(ambient->Value(), "76.2");
    EXPECT_EQ(ambient->LowLimit(), "50.0");
    EXPECT_EQ(ambient->HighLimit(), "104.0");
    EXPECT_EQ(humidity->LowLimit(), "20") << "humidity is never converted";
    EXPECT_EQ(humidity->HighLimit(), "80");
    Push(1002, "50.0");
    EXPECT_STREQ(humidity->Value(), "50.0");
    Push(1001, "30");
    EXPECT_STREQ(ambient->Value(), "86.0");

    // A server without them.
    console_.values[521] = "No";
    // Three answers change together and take effect with the next 7008. The panes are not deleted:
    // they are disabled or hidden, and a code of 0 leaves frequency and humidity tied to no
    // attribute until a later update brings them back.
    console_.values[107] = "7015";
    console_.values[1101] = "No";
    Push(7008, "SIMPLE");
    EXPECT_FALSE(ups->Enabled());
    EXPECT_FALSE(frequency->ContentVisible());
    EXPECT_EQ(frequency->AttributeCode(), 0);
    EXPECT_FALSE(ambient->ContentVisible());
    EXPECT_EQ(humidity->AttributeCode(), 0);

    console_.values[1101] = "YES";
    // 302 makes the panel look at 1101 again without a server change, which brings humidity back;
    // 337 hides it although 1101 still says yes.
    Push(207, "302");
    EXPECT_TRUE(humidity->ContentVisible());
    Push(207, "337");
    EXPECT_FALSE(humidity->ContentVisible()) << "no communication hides them";
}

TEST_F(ConsoleWindows, LineExtremesRatchet) {
    auto* lowest = Adopt<LineExtremePane>(base_.get(), Line(30, 0), 17, 6, 4, base_->Window(), 16,
                                          "Line Minimum:", nullptr, "VAC", kLowestExtreme);
    auto* highest = Adopt<LineExtremePane>(base_.get(), Line(30, 1), 17, 6, 4, base_->Window(), 15,
                                           "Line Maximum:", "  0.0", "VAC", kHighestExtreme);
    EXPECT_EQ(highest->ValueAlignment(), kAlignRight);
    struct Step {
        int32_t code;
        const char* value;
        const char* shown;
    };
    // The lowest pane gives way to smaller numbers, compared as numbers and shown without leading
    // zeros: "0224.5" beats 226.0 and reads 224.5. A text that is no number is shown as it is and
    // ends the series, so 231.0 is taken after "No" although 224.5 was lower. The highest pane
    // works the other way round; there 9999 shows as stars, and the larger 10000 then replaces it.
    const Step steps[] = {
        {16, "226.0", "226.0"}, {16, "228.0", "226.0"}, {16, "0224.5", "224.5"},
        {16, "224.5", "224.5"}, {16, "No", "No"},       {16, "231.0", "231.0"},
        {15, "234.0", "234.0"}, {15, "233.0", "234.0"}, {15, "9999", "*****"},
        {15, "9999", "*****"},  {15, "10000", "10000"}, {15, "no", "no"},
        {15, "120", "120"},
    };
    for (const Step& s : steps) {
        Push(s.code, s.value);
        EXPECT_STREQ((s.code == 16 ? lowest : highest)->Value(), s.shown)
            << s.code << " = " << s.value;
    }
}

// --- last events and caption ------------------------------------------------------------------

TEST_F(ConsoleWindows, LastEventsTwoLinesAndTheLoss) {
    auto* pane = Make<LastEventsPane>(Rect{10, 10, 10 + 3 * h_, 10 + 90 * w_});
    const Rect top{0, 0, h_ + 2, 90 * w_};
    // Two bands share the height less a gap of 2: with h_ 16 they are (48 - 2) / 2 = 23 high and
    // the second starts at 25. top ends at 18 then, so the two areas do not overlap.
    const int32_t band = (3 * h_ - 2) / 2;
    const Rect bottom{band + 2, 0, 3 * h_, 90 * w_};
    auto textIn = [&](const Rect& r) {
        return In(xvt_test::ReadPixels(pane->Window()), r, Rgb(6));
    };
    pane->SetTextColour(Palette(6));
    // A line is a number of six digits, a space and the text, closed by a line feed; the pane
    // drops the first seven characters.
    Push(5007, "000042 12/16/26 10:15:02 Mains failed\n000043 12/16/26 10:16:00 Mains returned\n");
    EXPECT_EQ(pane->State().Lines(),
              (std::vector<std::string>{"12/16/26 10:15:02 Mains failed",
                                        "12/16/26 10:16:00 Mains returned"}));
    EXPECT_GT(textIn(top), 20);
    EXPECT_GT(textIn(bottom), 20);
    Save(xvt_test::ReadPixels(pane->Window()), "last_events.png");

    // "abc" is shorter than the seven characters to drop and becomes an empty line, and the second
    // line goes unused for want of its line feed. Hence one empty entry and no pixels of text,
    // with the earlier lines gone as well.
    Push(5007, "abc\n000044 12/16/26 10:17:00 Low battery");  // short line; no LF at the end
    EXPECT_EQ(pane->State().Lines(), (std::vector<std::string>{""}));
    EXPECT_EQ(textIn(top) + textIn(bottom), 0);

    AttributeUpdate one(5007, "0");
    EXPECT_EQ(pane->Notify(&one), 69) << "a one-character text is the end of the log";
    Push(5007, "000045 x\n");
    EXPECT_EQ(pane->State().Lines(), (std::vector<std::string>{"x"}));
    Push(207, "381");
    EXPECT_TRUE(pane->State().Lost());
    EXPECT_EQ(textIn(top) + textIn(bottom), 0);
    Push(207, "302");
    EXPECT_FALSE(pane->State().Lost());
    Push(5007, "000046 12/16/26 10:18:00 Communication established\n");
    EXPECT_GT(textIn(top), 20);

    ASSERT_TRUE(xvt_test::DoubleClick(pane->Window(), MakePoint(20, 5)));
    xvt_test::Pump();
    EXPECT_EQ(base_->commands, (std::vector<int32_t>{menu_tag::kOpenEventLog}));
}

TEST_F(ConsoleWindows, ModelCaptionCentredUntilTheStateChanges) {
    auto* caption = Make<ModelCaption>(Rect{10, 10, 10 + h_, 10 + 40 * w_});
    caption->SetTextColour(Palette(6));
    Push(2026, "Linnet 600");
    xvt_test::Pixels px = xvt_test::ReadPixels(caption->Window());
    const int32_t width = 40 * w_;
    // Ten characters centred in 40 columns fall into the middle half, so both outer quarters must
    // hold no text pixel. Text drawn from the left edge would fail this first check.
    EXPECT_EQ(In(px, Rect{0, 0, h_, width / 4}, Rgb(6)), 0) << "centred";
    EXPECT_GT(In(px, Rect{0, width / 4, h_, 3 * width / 4}, Rgb(6)), 20);
    EXPECT_EQ(In(px, Rect{0, 3 * width / 4, h_, width}, Rgb(6)), 0);
    Push(207, "302");
    EXPECT_FALSE(caption->Text().has_value());
    EXPECT_EQ(In(xvt_test::ReadPixels(caption->Window()), Rect{0, 0, h_, width}, Rgb(6)), 0);
}

// --- bar graphs -------------------------------------------------------------------------------

class BarGraphs : public ConsoleWindows {
  protected:
    void SetUp() override {
        ConsoleWindows::SetUp();
        if (IsSkipped() || HasFatalFailure()) {
            return;
        }
        console_.values = {{107, "7017"}, {14, "230"},  {17, "229"}, {6, "100.0"}, {139, "280"},
                           {140, "180"},  {25, "253"},  {26, "196"}, {168, "1"},   {9, "1500"},
                           {30, "2"},     {11, "27.6"}, {5, "24"},   {43, "28.2"}, {42, "21.6"}};
        // The settings reader answers kNotConnected, so the panel gets no stored choice of
        // quantities and shows its default three. base_ owns the panel; panel_ is a plain pointer
        // to it and must not be used once base_ is gone.
        panel_ = &base_->AddChild<BarGraphPanel>(
            base_.get(), Rect{10, 10, 10 + 18 * h_, 10 + 52 * w_}, base_->Window(),
            [](int32_t, std::string&) { return Status::kNotConnected; });
        panel_->Create();
        panel_->Show();
        ASSERT_NE(panel_->Gauge(2), nullptr);
        Push(7008, "SERVER");
    }
    // Pixels of the indicator colour in gauge i.
    int32_t BarPixels(int32_t i) {
        BarGauge* g = panel_->Gauge(i);
        return In(xvt_test::ReadPixels(g->Window()), RectFromRct(g->ClientRect()), Rgb(0));
    }
    int32_t ColourIn(int32_t i, int32_t colour) {
        BarGauge* g = panel_->Gauge(i);
        return In(xvt_test::ReadPixels(g->Window()), RectFromRct(g->ClientRect()), Rgb(colour));
    }

    BarGraphPanel* panel_ = nullptr;
};

// Each title shows whole inside its gauge: no glyph cut at either edge, and no smaller than
// three quarters of its width in the gauge's font. "Battery Capacity" is wider than the whole
// gauge in that font.
TEST_F(BarGraphs, EveryTitleShowsWholeInsideItsGauge) {
    const char* titles[] = {"Utility Voltage", "Output Voltage", "Battery Capacity",
                            "Run Time Remaining", "UPS Load"};
    for (int32_t n = 0; n < 5; ++n) {
        // Five titles on three gauges: the fourth and fifth go back to gauges 0 and 1, which also
        // tests one title replacing another.
        const int32_t i = n % 3;
        Push(7050 + i, titles[n]);
        xvt_test::Pump();
        BarGauge* g = panel_->Gauge(i);
        const std::string title = g->TitleText().value_or("");
        ASSERT_FALSE(title.empty()) << titles[n];
        const RCT client = g->ClientRect();
        const xvt_test::Pixels px = xvt_test::ReadPixels(g->Window());
        const uint32_t ink = Rgb(6);
        int32_t first = -1, last = -1;
        // Walks the title line column by column and leaves a column at its first text pixel. first
        // and last become the outer inked columns; first stays -1 when nothing was drawn, which
        // the check below catches.
        for (int32_t x = client.left; x < client.right; ++x) {
            for (int32_t y = client.top; y < client.top + g->LineHeight(); ++y) {
                if (px.At(x, y) == ink) {
                    first = first < 0 ? x : first;
                    last = x;
                    break;
                }
            }
        }
        const int32_t needed = xvt_dwin_get_text_width(g->Window(), title.c_str(), -1);
        ASSERT_GE(first, 0) << title << ": drawn";
        EXPECT_GT(first, client.left) << title << ": not cut on the left";
        EXPECT_LT(last, client.right - 1) << title << ": not cut on the right";
        // In whole numbers: a title 100 wide in the gauge's font has to be drawn at least 75 wide.
        EXPECT_GE(4 * (last - first + 1), 3 * needed) << title << ": legible";
        Save(px, "gauge_" + std::to_string(n) + ".png");
    }
}

TEST_F(BarGraphs, TheDefaultGaugesDrawTitleScaleBandAndBars) {
    BarGauge* utility = panel_->Gauge(0);
    EXPECT_EQ(utility->TitleText(), "Utility Voltage");
    // The figures come from the values in SetUp: 280 and 180 from 139 and 140, and the markers 253
    // and 196 from 25 and 26.
    EXPECT_EQ(utility->Scale(), (GaugeScale{280, 180}));
    EXPECT_EQ(utility->ValueText(0), "230");
    EXPECT_EQ(utility->TopMarker(), "253");
    EXPECT_EQ(utility->BottomMarker(), "196");
    EXPECT_STREQ(panel_->Reading(0)->Value(), "230");
    EXPECT_STREQ(panel_->Reading(0)->Unit(), "VAC");
    EXPECT_EQ(panel_->Gauge(1)->TitleText(), "Output Voltage");
    EXPECT_EQ(panel_->Gauge(2)->TitleText(), "Battery Capacity");
    EXPECT_EQ(panel_->Gauge(2)->ValueText(0), "100.0");
    for (int32_t i = 0; i < 3; ++i) {
        EXPECT_GT(BarPixels(i), 50) << "gauge " << i;
        EXPECT_GT(ColourIn(i, 6), 30) << "title and labels of gauge " << i;
        EXPECT_GT(ColourIn(i, 3), 50) << "the band of gauge " << i;
    }
    EXPECT_GT(ColourIn(0, 4), 50) << "out of range, beyond the transfer points";

    // A higher value: a taller bar.
    int32_t before = BarPixels(0);
    // On the scale from 180 to 280, 230 stands at half the height and 270 at nine tenths.
    Push(14, "270");
    xvt_test::Pump();
    EXPECT_GT(BarPixels(0), before);
    Save(xvt_test::ReadPixels(panel_->Window()), "bar_graph_panel.png");

    // Loss of communication empties every bar.
    Push(207, "337");
    xvt_test::Pump();
    for (int32_t i = 0; i < 3; ++i) {
        EXPECT_FALSE(panel_->Gauge(i)->ValueText(0).has_value());
        EXPECT_EQ(BarPixels(i), 0) << "gauge " << i;
    }
}

TEST_F(BarGraphs, RunTimeInMinutesAndAZeroRangeBatteryVoltsGauge) {
    Push(7051, "Run Time Remaining");
    BarGauge* runTime = panel_->Gauge(1);
    // The 1500 of code 9 is shown as 25, divided by 60, and the scale's top is the same 25, so the
    // bar computed below reaches the top. The marker's 2 is the value of code 30 just as it was
    // read.
    EXPECT_EQ(runTime->Scale(), (GaugeScale{25, 0}));
    EXPECT_EQ(runTime->ValueText(0), "25");
    EXPECT_STREQ(panel_->Reading(1)->Value(), "25");
    EXPECT_STREQ(panel_->Reading(1)->Unit(), "min");
    EXPECT_EQ(runTime->BottomMarker(), "2") << "the marker is not converted";
    GaugeGeometry g = runTime->Geometry();
    std::optional<RCT> bar = BarRect(g, "25", 0, 1);
    ASSERT_TRUE(bar.has_value());
    EXPECT_EQ(bar->top, g.scaleTopY) << "a full bar";

    console_.values.erase(5);  // unreadable nominal voltage: range 0
    Push(7052, "Battery Volts");
    BarGauge* volts = panel_->Gauge(2);
    EXPECT_EQ(volts->TitleText(), "Battery Volts");
    // With top and bottom equal there is no height to work out for a value, so neither bar nor
    // band is drawn, and a new reading does not change that.
    EXPECT_EQ(volts->Scale(), (GaugeScale{0, 0}));
    xvt_test::Pump();
    EXPECT_EQ(BarPixels(2), 0) << "no bar";
    EXPECT_EQ(ColourIn(2, 3), 0) << "no band";
    Push(11, "26.0");
    xvt_test::Pump();
    EXPECT_EQ(BarPixels(2), 0);

    console_.values[5] = "12";
    // An unknown name leaves the title, but the scale is read afresh: with 5 back at "12" its top
    // goes from 0 to 20.
    Push(7052, "no such quantity");
    EXPECT_EQ(volts->TitleText(), "Battery Volts");
    EXPECT_EQ(volts->Scale(), (GaugeScale{20, 0}));
}

TEST_F(BarGraphs, ThreePhasesSimpleSignallingAndFreezing) {
    console_.values[168] = "3";
    console_.values[161] = "230.1";
    console_.values[162] = "231.0";
    console_.values[163] = "229.0";
    Push(7050, "Utility Voltage");
    BarGauge* utility = panel_->Gauge(0);
    // With three phases the one value code gives way to three. The single reading under the gauge
    // then has no one value to show, so it is hidden and tied to code 0.
    EXPECT_EQ(utility->ValueCodes(), (std::array<int32_t, 3>{161, 162, 163}));
    EXPECT_EQ(utility->ValueCount(), 3);
    EXPECT_EQ(utility->BottomMarkerCode(), 7010);
    EXPECT_FALSE(panel_->Reading(0)->ContentVisible());
    EXPECT_EQ(panel_->Reading(0)->AttributeCode(), 0);
    Push(162, "240");
    EXPECT_EQ(utility->ValueText(1), "240");

    utility->Freeze();
    Push(161, "250");
    EXPECT_EQ(utility->ValueText(0), "230.1") << "a frozen gauge drops values";
    utility->Thaw(true);
    Push(161, "250");
    EXPECT_EQ(utility->ValueText(0), "250");

    console_.values[107] = "7015";
    Push(7008, "SIMPLE");
    for (int32_t i = 0; i < 3; ++i) {
        BarGauge* g = panel_->Gauge(i);
        EXPECT_EQ(g->TitleText(), "") << i;
        EXPECT_EQ(g->ValueCount(), 0) << i;
        EXPECT_FALSE(panel_->Reading(i)->ContentVisible()) << i;
    }
    xvt_test::Pump();
    EXPECT_EQ(BarPixels(0) + BarPixels(1) + BarPixels(2), 0);
}

TEST_F(ConsoleWindows, AGaugeWithdrawsItsCodesWhenDeleted) {
    // Held by the test and not by base_, so that it can be deleted by itself while the base window
    // lives on. 26 is the bottom marker's code and 25 the top one's, which SetTopMarkerCode
    // replaces.
    auto gauge = std::make_unique<BarGauge>(base_.get(), Rect{10, 10, 300, 200}, base_->Window(),
                                            14, "Volts", 26, 25, 180, 280, nullptr, uint8_t{0});
    gauge->Create();
    EXPECT_EQ(console_.Observers(14), 1);
    EXPECT_EQ(console_.Observers(25), 1);
    EXPECT_EQ(console_.Observers(26), 1);
    EXPECT_EQ(gauge->AddValueCode(17), 0);
    EXPECT_EQ(gauge->SetTopMarkerCode(63), 0);
    EXPECT_EQ(console_.Observers(25), 0) << "the replaced marker code";
    EXPECT_EQ(console_.Observers(63), 1);
    // Deleting the gauge takes it, and the base above it that nobody else needs for them, off
    // every code.
    gauge.reset();
    for (int32_t code : {14, 17, 63, 26}) {
        EXPECT_EQ(console_.Observers(code), 0) << code;
    }
}

TEST_F(ConsoleWindows, FaultTolerancePanes) {
    auto* packs = Make<BadBatteryPacksPane>(Line(30, 0));
    auto* modules = Make<BadModulesPane>(Line(30, 1));
    const COLOR own = packs->Tools().back_color;
    struct Step {
        int32_t code;
        const char* value;
        ValuePane* pane;
        const char* text;
        COLOR fill;
    };
    // The steps build on the counts left by those before: 134 sets how many packs there are and 2
    // how many are bad, both padded to two digits. A pack total of 0 also brings the alarm fill,
    // though nothing is bad: "00 of 00". 155 and 156 play the same two parts for the modules.
    const Step steps[] = {
        {134, "4", packs, "00 of 04", own},   {2, "1", packs, "01 of 04", Palette(13)},
        {2, "0", packs, "00 of 04", own},     {134, "0", packs, "00 of 00", Palette(13)},
        {155, "4", modules, "00 of 04", own}, {156, "2", modules, "02 of 04", Palette(13)},
    };
    for (const Step& s : steps) {
        Push(s.code, s.value);
        EXPECT_STREQ(s.pane->Value(), s.text) << s.code << " = " << s.value;
        EXPECT_EQ(s.pane->ValueFillColour(), s.fill) << s.code << " = " << s.value;
    }
    EXPECT_STREQ(packs->Caption(), "Bad Battery Packs:");
    EXPECT_STREQ(modules->Caption(), "Bad UPS Modules:");
}

TEST_F(ConsoleWindows, InfoStripShowsTheFaultPanesByConnectionKind) {
    console_.values[41] = "313";
    console_.values[39] = "12/16/26";
    auto* strip = Make<InfoStrip>(Rect{10, 10, 10 + 3 * h_, 10 + 40 * w_});
    ASSERT_NE(strip->Pane(2), nullptr);
    // No update has been pushed yet: the strip reads the result and its date while it is made, so
    // 41 and 39 are set before Make.
    EXPECT_STREQ(strip->Pane(0)->Value(), "Passed on 12/16/26");
    struct Case {
        int32_t code;
        const char* value;
        const char* kind;     // 107
        const char* modules;  // 155; null: unreadable
        bool packs;
        bool badModules;
    };
    // The packs pane needs the kind 7018 and communication; the modules pane needs, on top of
    // that, a 155 that can be read and is not 0. 301 and 337 hide both, and 302 brings the packs
    // pane back without a server change.
    const Case cases[] = {
        {7008, "S", "7017", "4", false, false},  {7008, "S", "7018", "4", true, true},
        {207, "301", "7018", "4", false, false}, {207, "302", "7018", "0", true, false},
        {207, "337", "7018", "4", false, false}, {207, "302", "7018", nullptr, true, false},
        {7008, "S", "7015", "4", false, false},
    };
    for (const Case& c : cases) {
        // Set before the push, as the strip reads these codes while it handles the update.
        console_.values[107] = c.kind;
        if (c.modules) {
            console_.values[155] = c.modules;
        } else {
            console_.values.erase(155);
        }
        Push(c.code, c.value);
        EXPECT_EQ(strip->Pane(1)->ContentVisible(), c.packs) << c.code << " " << c.value;
        EXPECT_EQ(strip->Pane(2)->ContentVisible(), c.badModules) << c.code << " " << c.value;
    }
}

}  // namespace
}  // namespace kestrel
