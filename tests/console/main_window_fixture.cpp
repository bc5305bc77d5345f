/*
 * Builds the main window against a fake console and measures whether its texts fit where they are
 * drawn. SetUp fills the console's values, and Open then creates, shows and pumps the window, so a
 * test calls Open before it inspects main_. ShowEveryPane can follow to load values for more
 * panes. TextsNotShownWhole passes the window's panes, gauges, caption and event lines through one
 * Measure, which appends a CutText for a text that is too wide and for a pane or gauge that is
 * missing. An empty result means that nothing measured was cut or absent.
 */
#include "tests/console/main_window_fixture.h"

#include <algorithm>

#include "console/resources/menu_bar.h"
#include "console/window/bar_graph.h"
#include "console/window/reading_rules.h"

namespace kestrel::testing {

void MainWindows::SetUp() {
    xvt_tests::UiTest::SetUp();
    // The base SetUp returns normally even after a skip or a fatal assertion, so its outcome has
    // to be tested before going on.
    if (IsSkipped() || HasFatalFailure()) {
        return;
    }
    RegisterMainMenuBar();
    // Centring state belongs to the class, not to one window, and would otherwise carry over from
    // one test to the next.
    MainWindow::ResetCentring();
    console_.values = {{2022, "SMART"}, {107, "7017"},    {207, "302"},  {78, "Linnet 600"},
                       {210, "0"},      {14, "230.4"},    {17, "230.4"}, {6, "100.0"},
                       {139, "280"},    {140, "180"},     {25, "253"},   {26, "196"},
                       {168, "1"},      {12, "32.4"},     {15, "234.0"}, {16, "226.0"},
                       {41, "313"},     {39, "12/16/26"}, {521, "YES"},  {13, "50.00"}};
}

void MainWindows::TearDown() {
    // The window goes first, while what the base fixture set up still stands; its host also holds
    // references to console_ and commands_.
    main_.reset();
    xvt_test::SetScreenSize(0, 0);
    xvt_tests::UiTest::TearDown();
}

void MainWindows::Open(const Rect& rect) {
    main_ = std::make_unique<MainWindow>(std::make_unique<FakeHost>(console_, commands_), rect,
                                         xvt_win_get_screen());
    // A fatal assertion leaves only this function. The calling test runs on unless it checks
    // HasFatalFailure itself.
    ASSERT_NE(main_->Create(), NULL_WIN);
    main_->Show();
    xvt_test::Pump();
    ASSERT_TRUE(main_->HasPanes());
}

Rect MainWindows::Outer(const WindowBase& w) {
    Rect r;
    w.OuterRect(r);
    return r;
}

std::ostream& operator<<(std::ostream& out, const CutText& cut) {
    return out << cut.where << " \"" << cut.text << "\" needs " << cut.width << " px, has "
               << cut.room;
}

namespace {

// What of a text shows: blanks on the side it is aligned away from fall outside its box
// unseen.
std::string Ink(const std::string& text, int32_t alignment) {
    if (alignment == kAlignRight) {
        // For an all-blank text the search gives npos, and the clamp to size() makes substr return
        // "" instead of throwing. "  7 " becomes "7 ".
        return text.substr(std::min(text.find_first_not_of(' '), text.size()));
    }
    if (alignment == kAlignLeft) {
        // With nothing but blanks, npos + 1 wraps to 0 and the result is "". " 7  " becomes " 7".
        return text.substr(0, text.find_last_not_of(' ') + 1);
    }
    return text;
}

class Measure {
  public:
    explicit Measure(std::vector<CutText>& out) : out_(out) {}

    // The text needs at most `room` pixels in the window's font.
    void Within(const char* where, WINDOW win, const std::string& text, int32_t room) {
        const int32_t width = Width(win, text);
        // A text exactly as wide as its room still fits.
        if (width > room) {
            out_.push_back({where, text, width, room});
        }
    }
    void Pane(const char* where, const ValuePane* pane) {
        if (pane == nullptr) {
            // A missing pane counts as a finding with zero sizes, so a test expecting an empty
            // list fails instead of passing unmeasured.
            out_.push_back({where, "", 0, 0});
            return;
        }
        const WINDOW win = pane->Window();
        const ValuePaneBoxes& boxes = pane->Boxes();
        if (pane->Caption() != nullptr) {
            Within(where, win, Ink(pane->Caption(), kAlignRight), boxes.caption.Width());
        }
        if (pane->Value() != nullptr) {
            Within(where, win, Ink(pane->Value(), pane->ValueAlignment()),
                   pane->ValueArea().Width());
        }
        // A unit is drawn from its box's left edge on, as far as the pane reaches.
        if (pane->Unit() != nullptr && pane->UnitChars() > 0) {
            Within(where, win, Ink(pane->Unit(), kAlignLeft),
                   pane->ClientRect().right - boxes.unit.left);
        }
    }
    void Gauge(const BarGauge* gauge) {
        if (gauge == nullptr) {
            out_.push_back({"gauge", "", 0, 0});
            return;
        }
        // A label goes between the gauge's left edge and the scale's frame.
        const GaugeGeometry geometry = gauge->Geometry();
        for (const ScaleLabel& label : ScaleLabels(geometry)) {
            const int32_t width = Width(gauge->Window(), label.text);
            const int32_t x = ScaleLabelX(label, width);
            // Position decides here, not width against room: the label may touch the scale's frame
            // but not cross it. The label rect's width is only reported.
            if (x < geometry.client.left || x + width > geometry.scaleLeftX) {
                out_.push_back(
                    {"scale label", label.text, width, label.rect.right - label.rect.left});
            }
        }
    }

  private:
    static int32_t Width(WINDOW win, const std::string& text) {
        // A length of -1 measures up to the terminating null.
        return xvt_dwin_get_text_width(win, text.c_str(), -1);
    }

    std::vector<CutText>& out_;
};

}  // namespace

std::vector<CutText> TextsNotShownWhole(const MainWindow& main) {
    std::vector<CutText> out;
    Measure measure(out);
    for (int32_t i = 0; i < 3; ++i) {
        measure.Pane("status strip", main.Status().Pane(i));
        measure.Pane("information strip", main.Info().Pane(i));
        measure.Gauge(main.BarGraphs().Gauge(i));
        measure.Pane("gauge reading", main.BarGraphs().Reading(i));
    }
    for (std::size_t row = 0; row < kReadingRowCount; ++row) {
        measure.Pane("readings", main.Readings().Pane(row));
    }
    const ModelCaption& caption = main.Caption();
    // A caption without text is skipped, not reported as a missing pane is.
    if (caption.Text()) {
        measure.Within("model caption", caption.Window(), *caption.Text(),
                       caption.ClientRect().right - caption.ClientRect().left);
    }
    const LastEventsPane& events = main.LastEvents();
    for (const std::string& line : events.State().Lines()) {
        measure.Within("last events", events.Window(), Ink(line, kAlignLeft),
                       events.ClientRect().right - events.ClientRect().left);
    }
    return out;
}

void ShowEveryPane(FakeOwner& console) {
    // A modular UPS with modules, and an environment monitor.
    console.values[107] = "7018";
    // These values are stored before the pushes below, so whatever reacts to a push already finds
    // the complete set.
    console.values[155] = "4";
    console.values[156] = "0";
    console.values[134] = "4";
    console.values[2] = "0";
    console.values[1101] = "YES";
    console.values[1001] = "24.5";
    console.values[1002] = "45.0";
    console.Push(7008, "UPSHOST");
    console.Push(207, "302");
    console.Push(2026, "Linnet 600 XL");
    console.Push(5007,
                 "000042 12/16/26 10:15:02 Mains failed\n"
                 "000043 12/16/26 10:15:40 On battery\n");
    xvt_test::Pump();
}

}  // namespace kestrel::testing
