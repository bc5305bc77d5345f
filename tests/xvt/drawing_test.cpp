// Pixels of the drawing primitives in the backing pixmap, xor mode, clipped updates, scrolling.

#include <gtest/gtest.h>

#include <fstream>
#include <vector>

#include "tests/support/test_root.h"
#include "tests/xvt/ui_fixture.h"

namespace kestrel::xvt_tests {
namespace {

// Draws into a window, reads its pixels back as 0xRRGGBB and checks single points and exact counts
// against sums worked out by hand. The fixture gives each test a fresh white canvas 200 wide and
// 100 high, and tests that need their own paint handler, event mask or child windows make further
// windows through MakeTop and MakeChild. Drawing changes the pixels at once, while invalidated
// areas wait for the event loop or an explicit update, so the order of drawing, pumping and
// reading matters. Rect takes top, left, bottom, right, but PNT and At take the horizontal
// coordinate first.
constexpr uint32_t kWhite = 0xFFFFFF;
constexpr uint32_t kBlack = 0x000000;
constexpr uint32_t kRed = 0xFF0000;
constexpr uint32_t kBlue = 0x0000FF;

// Bottom and right are exclusive, so no one is added: Rect(10, 20, 40, 70) gives 30 * 50 = 1500.
// The result is signed and goes negative when just one pair of edges is swapped, so pass ordered
// edges.
int32_t Area(const RCT& r) {
    return (r.bottom - r.top) * (r.right - r.left);
}

class Drawing : public UiTest {
  protected:
    void SetUp() override {
        UiTest::SetUp();
        // A skip raised in the base SetUp only returns from that function, so without this check
        // the code below would go on to make a window in a skipped test.
        if (IsSkipped()) {
            return;
        }
        win_ = MakeTop(P("canvas"), Rect(0, 0, 100, 200));
        ASSERT_NE(win_, NULL_WIN);
        // Pending events are handled before the clear, so that the tests start from a canvas that
        // is white throughout; several of them count white pixels.
        xvt_test::Pump();
        xvt_dwin_clear(win_, COLOR_WHITE);
    }

    // Starts from the window's current tools, so fields not named here, such as the text colours,
    // keep their values. The mode is always written: a call without one puts the window back to
    // M_COPY, which is why the xor test sets its mode after calling this.
    void Tools(CPEN pen, CBRUSH brush, int32_t mode = M_COPY) {
        DRAW_CTOOLS t{};
        xvt_dwin_get_draw_ctools(win_, &t);
        t.pen = pen;
        t.brush = brush;
        t.mode = mode;
        xvt_dwin_set_draw_ctools(win_, &t);
    }

    // Gives the pixels as they are at the call. Tests read again after each drawing step they want
    // to check.
    xvt_test::Pixels Read() { return xvt_test::ReadPixels(win_); }

    WINDOW win_ = NULL_WIN;
};

TEST_F(Drawing, RectanglesOutlineWithThePenAndFillWithTheBrush) {
    Tools(CPEN{2, PAT_SOLID, P_SOLID, COLOR_RED}, CBRUSH{PAT_SOLID, COLOR_BLUE});
    RCT r = Rect(10, 20, 40, 70);  // 30 high, 50 wide
    xvt_dwin_draw_rect(win_, &r);
    xvt_test::Pixels px = Read();
    ASSERT_EQ(px.width, 200);
    ASSERT_EQ(px.height, 100);
    EXPECT_EQ(px.At(20, 10), kRed) << "the pen lies inside the rectangle";
    EXPECT_EQ(px.At(21, 11), kRed) << "two pixels wide";
    EXPECT_EQ(px.At(22, 12), kBlue);
    EXPECT_EQ(px.At(69, 39), kRed);
    EXPECT_EQ(px.At(70, 40), kWhite) << "right and bottom are exclusive";
    EXPECT_EQ(px.At(19, 9), kWhite);
    // The two-pixel pen takes 4 from each dimension: 30 - 4 = 26 high and 50 - 4 = 46 wide. The
    // next check gives the pen the rest, 1500 - 1196 = 304, so no pixel in the rectangle has a
    // third colour.
    EXPECT_EQ(px.Count(r, kBlue), 26 * 46);
    EXPECT_EQ(px.Count(r, kRed), Area(r) - 26 * 46);

    // Hollow pen: fill only. Hollow brush: outline only.
    xvt_dwin_clear(win_, COLOR_WHITE);
    xvt_dwin_set_std_cpen(win_, TL_PEN_HOLLOW);
    xvt_dwin_set_std_cbrush(win_, TL_BRUSH_BLACK);
    xvt_dwin_draw_rect(win_, &r);
    // With no outline the fill must reach the edges, covering all 1500 pixels rather than stopping
    // where a pen would have been.
    EXPECT_EQ(Read().Count(r, kBlack), Area(r));
    xvt_dwin_clear(win_, COLOR_WHITE);
    Tools(CPEN{1, PAT_SOLID, P_SOLID, COLOR_BLACK}, CBRUSH{PAT_HOLLOW, COLOR_BLUE});
    xvt_dwin_draw_rect(win_, &r);
    px = Read();
    // Top and bottom rows are 50 pixels each, and the sides add 28 each because their corners are
    // already counted: 156 in all. The 28 * 48 = 1344 pixels inside stay white, which makes up the
    // 1500.
    EXPECT_EQ(px.Count(r, kBlack), 2 * 50 + 2 * 28);
    EXPECT_EQ(px.Count(r, kWhite), 28 * 48);
}

TEST_F(Drawing, AnEmptyRectangleDrawsNothing) {
    xvt_dwin_set_std_cpen(win_, TL_PEN_BLACK);
    xvt_dwin_set_std_cbrush(win_, TL_BRUSH_BLACK);
    // In order: all zero, no height, no width, and a top below its bottom. The last must not be
    // put the right way round and drawn.
    for (RCT r : {RCT{}, Rect(10, 10, 10, 50), Rect(10, 50, 40, 50), Rect(40, 10, 10, 50)}) {
        xvt_dwin_draw_rect(win_, &r);
    }
    EXPECT_EQ(Read().Count(Rect(0, 0, 100, 200), kWhite), 200 * 100);
}

TEST_F(Drawing, LinesContinueFromTheirEndPoint) {
    Tools(CPEN{1, PAT_SOLID, P_SOLID, COLOR_BLACK}, CBRUSH{PAT_SOLID, COLOR_WHITE});
    xvt_dwin_draw_set_pos(win_, PNT{10, 10});
    xvt_dwin_draw_line(win_, PNT{50, 10});  // then down
    xvt_dwin_draw_line(win_, PNT{50, 60});
    PNT pos = xvt_dwin_get_pos(win_);
    EXPECT_EQ(pos.h, 50);
    EXPECT_EQ(pos.v, 60);
    xvt_test::Pixels px = Read();
    // Columns 10 to 49 of row 10. The corner at column 50 is counted with the vertical line below,
    // so the two counts do not overlap.
    EXPECT_EQ(px.Count(Rect(10, 10, 11, 50), kBlack), 40);
    // Rows 10 to 59 of column 50. Row 60, the end point, is left out, so this count does not
    // settle whether a line paints its last pixel.
    EXPECT_EQ(px.Count(Rect(10, 50, 60, 51), kBlack), 50);
    EXPECT_EQ(px.At(30, 11), kWhite);

    // A hollow pen draws nothing but still moves on.
    xvt_dwin_set_std_cpen(win_, TL_PEN_HOLLOW);
    xvt_dwin_draw_line(win_, PNT{50, 90});
    // Starts at row 61 so that a last pixel of the earlier line at row 60 could not upset the
    // count.
    EXPECT_EQ(Read().Count(Rect(61, 50, 90, 51), kBlack), 0);
    EXPECT_EQ(xvt_dwin_get_pos(win_).v, 90);
}

TEST_F(Drawing, ClearOvalAndPolygon) {
    xvt_dwin_clear(win_, COLOR_BLUE);
    EXPECT_EQ(Read().Count(Rect(0, 0, 100, 200), kBlue), 200 * 100);
    xvt_dwin_clear(win_, COLOR_WHITE);

    xvt_dwin_set_std_cpen(win_, TL_PEN_HOLLOW);
    Tools(CPEN{1, PAT_HOLLOW, P_SOLID, 0}, CBRUSH{PAT_SOLID, COLOR_RED});
    RCT circle = Rect(10, 10, 50, 50);
    xvt_dwin_draw_oval(win_, &circle);
    PNT triangle[] = {{100, 10}, {140, 60}, {60, 60}};
    xvt_dwin_draw_polygon(win_, triangle, 3);
    xvt_test::Pixels px = Read();
    EXPECT_EQ(px.At(30, 30), kRed) << "the circle's centre";
    // The point is about 27 pixels from the centre at (30, 30), beyond the radius of 20, so a fill
    // of the whole box would show here.
    EXPECT_EQ(px.At(11, 11), kWhite) << "outside the circle, inside its box";
    EXPECT_EQ(px.At(100, 45), kRed) << "inside the triangle";
    EXPECT_EQ(px.At(65, 15), kWhite);
}

TEST_F(Drawing, XorModeInvertsWithBlackAndLeavesPixelsWithWhite) {
    // A colour with three different bytes shows up a swapped channel or a partial inversion, which
    // white or black alone would hide.
    xvt_dwin_clear(win_, 0x004080C0);
    RCT left = Rect(0, 0, 100, 100);
    xvt_dwin_set_std_cbrush(win_, TL_BRUSH_WHITE);
    Tools(CPEN{1, PAT_SOLID, P_SOLID, COLOR_WHITE}, CBRUSH{PAT_SOLID, COLOR_WHITE});
    xvt_dwin_draw_rect(win_, &left);  // fill white in copy mode
    xvt_dwin_draw_set_pos(win_, PNT{0, 0});

    // Mode 2 with the hollow pen and the black brush, as the grid inverts its cells.
    xvt_dwin_set_draw_mode(win_, M_XOR);
    // Changing the pen and brush from here on must leave the xor mode in force, since the mode is
    // not set again in this test.
    xvt_dwin_set_std_cpen(win_, TL_PEN_HOLLOW);
    xvt_dwin_set_std_cbrush(win_, TL_BRUSH_BLACK);
    RCT cell = Rect(20, 50, 60, 150);  // half on white, half on the blue-grey
    xvt_dwin_draw_rect(win_, &cell);
    xvt_test::Pixels px = Read();
    EXPECT_EQ(px.At(60, 30), kBlack) << "white inverted";
    // Each byte is taken from FF: 40 gives BF, 80 gives 7F and C0 gives 3F.
    EXPECT_EQ(px.At(120, 30), 0xBF7F3Fu) << "4080C0 inverted";
    EXPECT_EQ(px.At(120, 70), 0x4080C0u) << "outside untouched";

    xvt_dwin_draw_rect(win_, &cell);  // the second inversion restores
    px = Read();
    EXPECT_EQ(px.At(60, 30), kWhite);
    EXPECT_EQ(px.At(120, 30), 0x4080C0u);

    // A white source leaves every pixel as it is; so does white text in mode 2 on white.
    xvt_dwin_set_std_cbrush(win_, TL_BRUSH_WHITE);
    xvt_dwin_draw_rect(win_, &cell);
    px = Read();
    EXPECT_EQ(px.At(60, 30), kWhite);
    EXPECT_EQ(px.At(120, 30), 0x4080C0u);

    // Lines invert too, and a polyline's joints are not inverted twice.
    xvt_dwin_set_std_cpen(win_, TL_PEN_BLACK);
    xvt_dwin_draw_set_pos(win_, PNT{10, 80});
    xvt_dwin_draw_line(win_, PNT{40, 80});
    xvt_dwin_draw_line(win_, PNT{40, 95});
    px = Read();
    EXPECT_EQ(px.At(20, 80), kBlack);
    // On white, one inversion gives black and a second would give white again, so a joint drawn by
    // both lines would show as white. Row 80 lies below the cell inverted earlier, so the ground
    // here is still plain white.
    EXPECT_EQ(px.At(40, 80), kBlack) << "the joint";
}

TEST_F(Drawing, TextSitsOnItsBaselineAndOpaqueTextFillsItsCell) {
    DRAW_CTOOLS t{};
    xvt_dwin_get_draw_ctools(win_, &t);
    t.fore_color = COLOR_BLACK;
    t.back_color = COLOR_BLUE;
    t.opaque_text = false;
    xvt_dwin_set_draw_ctools(win_, &t);
    int32_t leading = 0, ascent = 0, descent = 0;
    xvt_dwin_get_font_metrics(win_, &leading, &ascent, &descent);
    ASSERT_GT(ascent, 0);
    int32_t width = xvt_dwin_get_text_width(win_, "HHHH", -1);
    xvt_dwin_draw_text(win_, 10, 40, "HHHH", -1);
    xvt_test::Pixels px = Read();
    // The text position is the left end of the baseline, so the cell reaches from ascent above row
    // 40 to descent below it.
    RCT cell = Rect(40 - ascent, 10, 40 + descent, 10 + width);
    EXPECT_GT(Area(cell) - px.Count(cell, kWhite), 20) << "ink inside the text cell";
    EXPECT_EQ(px.Count(Rect(0, 0, 40 - ascent, 200), kWhite), 200 * (40 - ascent))
        << "nothing above the cell";
    // Row 40 itself is not checked, only the 59 rows from 41 to 99.
    EXPECT_EQ(px.Count(Rect(41, 0, 100, 200), kWhite), 200 * 59) << "H has no descender";

    t.opaque_text = true;
    xvt_dwin_set_draw_ctools(win_, &t);
    xvt_dwin_draw_text(win_, 10, 80, "HHHH", 2);
    px = Read();
    // The letters' own ink covers part of the blue and depends on the font, so the check asks for
    // some blue and not for an exact count.
    EXPECT_GT(px.Count(Rect(80 - ascent, 10, 80 + descent, 10 + width / 2), kBlue), 0);
    // This is the last column the four-letter string would have reached. It stays white only if
    // the background is sized by the two letters drawn.
    EXPECT_EQ(px.At(10 + width - 1, 80 - ascent + 1), kWhite) << "only the two drawn letters";
}

TEST_F(Drawing, UpdatesAreCoalescedAndClippedToTheInvalidRegion) {
    Probe* probe = P("painter");
    int32_t updates = 0;
    // Each flag starts at the opposite of what is expected, so the checks fail if the handler
    // never runs.
    bool needed_inside = false, needed_outside = true;
    RCT bounds{};
    probe->on = [&](WINDOW w, EVENT* ev) {
        if (ev->type == E_UPDATE) {
            ++updates;
            bounds = ev->v.update.rct;
            RCT inside = Rect(12, 12, 14, 14), outside = Rect(50, 150, 60, 160);
            needed_inside = xvt_dwin_is_update_needed(w, &inside);
            needed_outside = xvt_dwin_is_update_needed(w, &outside);
            xvt_dwin_clear(w, COLOR_RED);  // the whole client, clipped
        }
    };
    WINDOW win = MakeTop(probe, Rect(0, 0, 100, 200));
    xvt_test::Pump();
    xvt_dwin_clear(win, COLOR_WHITE);
    // Drops the paints from the window's creation. The clear above also removes the red they left,
    // which would otherwise be counted below.
    updates = 0;

    RCT a = Rect(10, 10, 20, 30), b = Rect(40, 60, 50, 80);
    xvt_dwin_invalidate_rect(win, &a);
    xvt_dwin_invalidate_rect(win, &b);
    // The same rectangle again must add neither a second update nor any area.
    xvt_dwin_invalidate_rect(win, &a);
    EXPECT_EQ(updates, 0) << "painting waits for the loop";
    xvt_test::Pump();
    EXPECT_EQ(updates, 1);
    EXPECT_TRUE(needed_inside);
    EXPECT_FALSE(needed_outside);
    EXPECT_EQ(bounds.top, 10);
    EXPECT_EQ(bounds.left, 10);
    // The event carries the box around both rectangles, rows 10 to 50 and columns 10 to 80.
    EXPECT_EQ(bounds.bottom, 50);
    EXPECT_EQ(bounds.right, 80);
    xvt_test::Pixels px = xvt_test::ReadPixels(win);
    // Clipping follows the rectangles and not their bounding box: 200 + 200 = 400 red pixels,
    // where the box would give 40 * 70 = 2800.
    EXPECT_EQ(px.Count(Rect(0, 0, 100, 200), kRed), Area(a) + Area(b));
    EXPECT_EQ(px.Count(a, kRed), Area(a));
    EXPECT_EQ(px.Count(b, kRed), Area(b));

    // Outside E_UPDATE drawing is not clipped; xvt_dwin_update paints at once.
    xvt_dwin_clear(win, COLOR_WHITE);
    EXPECT_EQ(xvt_test::ReadPixels(win).Count(a, kWhite), Area(a));
    xvt_dwin_invalidate_rect(win, &b);
    xvt_dwin_update(win);
    EXPECT_EQ(updates, 2);
    EXPECT_EQ(xvt_test::ReadPixels(win).Count(Rect(0, 0, 100, 200), kRed), Area(b));
    xvt_test::Pump();
    EXPECT_EQ(updates, 2) << "nothing left to paint";
}

TEST_F(Drawing, ScrollMovesPixelsAndInvalidatesTheUncoveredStrip) {
    Probe* probe = P("grid");
    // E_UPDATE is masked out so that no handler repaints the window, and the pixels read below
    // come from the test's own drawing and scrolling.
    WINDOW win = MakeTop(probe, Rect(0, 0, 100, 200), false, EM_ALL & ~EventBit(E_UPDATE));
    xvt_test::Pump();
    xvt_dwin_clear(win, COLOR_WHITE);
    xvt_dwin_set_std_cpen(win, TL_PEN_HOLLOW);
    xvt_dwin_set_std_cbrush(win, TL_BRUSH_BLACK);
    RCT row = Rect(30, 0, 40, 200);
    xvt_dwin_draw_rect(win, &row);

    RCT area = Rect(10, 0, 90, 200);
    xvt_dwin_scroll_rect(win, &area, 0, -10);  // content up one row of 10
    xvt_test::Pixels px = xvt_test::ReadPixels(win);
    // Rows 30 to 39 land on 20 to 29, 10 * 200 = 2000 pixels, and white from the rows below takes
    // their old place.
    EXPECT_EQ(px.Count(Rect(20, 0, 30, 200), kBlack), 2000) << "the row moved up";
    EXPECT_EQ(px.Count(Rect(30, 0, 40, 200), kWhite), 2000);
    RCT pending = xvt_test::PendingUpdate(win);
    // Content moving up by 10 within rows 10 to 90 leaves the last ten without a source, so 80 to
    // 90 must be painted.
    EXPECT_EQ(pending.top, 80);
    EXPECT_EQ(pending.bottom, 90);
    EXPECT_EQ(pending.left, 0);
    EXPECT_EQ(pending.right, 200);

    // A jump past the area's height repaints instead of copying.
    xvt_test::Pump();
    // The area is 80 high, so nothing in it could survive the move. The black row stays where it
    // was and the whole area becomes pending.
    xvt_dwin_scroll_rect(win, &area, 0, -24471);
    px = xvt_test::ReadPixels(win);
    EXPECT_EQ(px.Count(Rect(20, 0, 30, 200), kBlack), 2000) << "pixels left alone";
    pending = xvt_test::PendingUpdate(win);
    EXPECT_EQ(pending.top, 10);
    EXPECT_EQ(pending.bottom, 90);
}

TEST_F(Drawing, PendingUpdatesTravelWithScrolledPixels) {
    Probe* probe = P("grid");
    WINDOW win = MakeTop(probe, Rect(0, 0, 100, 200), false, EM_ALL & ~EventBit(E_UPDATE));
    xvt_test::Pump();
    RCT spot = Rect(50, 10, 60, 20);
    xvt_dwin_invalidate_rect(win, &spot);
    // A null area scrolls the whole client.
    xvt_dwin_scroll_rect(win, nullptr, 0, -20);
    RCT pending = xvt_test::PendingUpdate(win);
    // The spot's top goes from 50 to 30. The uncovered strip is rows 80 to 100, and the pending
    // box spans both, hence 30 to 100.
    EXPECT_EQ(pending.top, 30) << "the invalid spot moved up with its pixels";
    EXPECT_EQ(pending.bottom, 100) << "down to the uncovered strip";
}

TEST_F(Drawing, ADemoWindowSavedAsPng) {
    Probe* demo = P("Kestrel demo");
    demo->on = [](WINDOW w, EVENT* ev) {
        if (ev->type != E_UPDATE) {
            return;
        }
        xvt_dwin_clear(w, COLOR_LTGRAY);
        DRAW_CTOOLS t{};
        xvt_dwin_get_draw_ctools(w, &t);
        t.pen = CPEN{2, PAT_SOLID, P_SOLID, COLOR_BLACK};
        t.brush = CBRUSH{PAT_SOLID, 0x00008000};
        t.fore_color = COLOR_BLACK;
        xvt_dwin_set_draw_ctools(w, &t);
        RCT bar = Rect(20, 20, 40, 180);
        xvt_dwin_draw_rect(w, &bar);
        xvt_dwin_draw_text(w, 20, 70, "Osprey 1400 on line", -1);
        xvt_dwin_set_std_cpen(w, TL_PEN_HOLLOW);
        CBRUSH red{PAT_SOLID, COLOR_RED};
        xvt_dwin_set_cbrush(w, &red);
        RCT dot = Rect(90, 20, 110, 40);
        xvt_dwin_draw_oval(w, &dot);
    };
    WINDOW win = MakeTop(demo, Rect(100, 100, 220, 320), true);
    ASSERT_TRUE(xvt_test::RunUntil([&] { return xvt_test::IsShown(win); }, 10));
    xvt_test::Pump();
    xvt_test::Pixels backing = xvt_test::ReadPixels(win);
    // The point is inside the bar and clear of its two-pixel outline, so it shows the brush.
    EXPECT_EQ(backing.At(100, 30), 0x008000u);
    EXPECT_EQ(backing.At(5, 5), 0xC0C0C0u);

    std::string path = testing::TestRoot() + "/demo.png";
    ASSERT_TRUE(xvt_test::SavePng(backing, path));
    std::string png = testing::ReadFile(path);
    // A PNG's signature alone takes 8 bytes, the first of them not a letter, so the name is looked
    // for from the second.
    ASSERT_GT(png.size(), 8u);
    EXPECT_EQ(png.substr(1, 3), "PNG");

    // The window as shown on the display, through FLTK's own drawing.
    bool same = xvt_test::RunUntil(
        [&] {
            xvt_test::Pixels shot = xvt_test::Capture(win);
            // The width is tested first, so no pixel is asked of a capture that has not reached
            // the window's size.
            return shot.width == 220 && shot.At(100, 30) == 0x008000u;
        },
        10);
    EXPECT_TRUE(same);
    EXPECT_TRUE(xvt_test::SavePng(xvt_test::Capture(win), testing::TestRoot() + "/shown.png"));
}

// A top-level full of child panes captured as it shows: each pane's colour where the pane is,
// the top-level's own around them, a pane reaching past its parent's edge cut there. Captured again
// and again, as a test waiting for a window to settle does, with nothing left behind (the sanitizer
// build's leak check sees it at exit).
TEST_F(Drawing, CaptureOfATopLevelShowsItsChildPanes) {
    struct Pane {
        const char* name;
        int parent;  // index into panes, -1: the top-level
        RCT rct;     // in the parent's client area
        COLOR colour;
    };
    // A parent must come before its children, because the loop below looks it up among the windows
    // already made.
    const Pane panes[] = {
        {"left", -1, Rect(10, 10, 90, 110), COLOR_RED},
        {"right", -1, Rect(10, 130, 150, 290), COLOR_BLUE},
        {"inner", 1, Rect(20, 20, 60, 200), COLOR_GREEN},  // 40 past the right edge
    };
    Probe* top_probe = P("panes");
    top_probe->on = [](WINDOW w, EVENT* ev) {
        if (ev->type == E_UPDATE) {
            xvt_dwin_clear(w, COLOR_YELLOW);
        }
    };
    WINDOW top = MakeTop(top_probe, Rect(120, 140, 280, 480), true);
    ASSERT_NE(top, NULL_WIN);
    std::vector<WINDOW> made;
    for (const Pane& pane : panes) {
        Probe* probe = P(pane.name);
        COLOR colour = pane.colour;
        // The colour is captured by value because the handler runs from the event loop, after this
        // pass of the loop and its locals are gone.
        probe->on = [colour](WINDOW w, EVENT* ev) {
            if (ev->type == E_UPDATE) {
                xvt_dwin_clear(w, colour);
            }
        };
        WINDOW child = MakeChild(pane.parent < 0 ? top : made[pane.parent], probe, pane.rct);
        ASSERT_NE(child, NULL_WIN) << pane.name;
        made.push_back(child);
    }
    ASSERT_TRUE(xvt_test::RunUntil([&] { return xvt_test::IsShown(top); }, 10));
    xvt_test::Pump();

    // Keeps the low 24 bits, the part that can be compared with a pixel.
    auto rgb = [](COLOR c) { return static_cast<uint32_t>(c & 0xFFFFFF); };
    xvt_test::Pixels shot;
    for (int round = 0; round < 5; ++round) {
        shot = xvt_test::Capture(top);
    }
    ASSERT_EQ(shot.width, 340);
    ASSERT_EQ(shot.height, 160);
    EXPECT_EQ(shot.At(5, 5), rgb(COLOR_YELLOW));
    EXPECT_EQ(shot.At(335, 155), rgb(COLOR_YELLOW));
    EXPECT_EQ(shot.At(120, 50), rgb(COLOR_YELLOW)) << "between the panes";
    // Every pixel of a pane (the inner one's taken from its parent's count).
    EXPECT_EQ(shot.Count(Rect(10, 10, 90, 110), rgb(COLOR_RED)), 80 * 100);
    // In the top-level's coordinates the inner pane starts at 10 + 20 = 30 down and 130 + 20 = 150
    // across. It would run to column 330 but stops at its parent's edge, 290, leaving 140 of its
    // 180 columns.
    EXPECT_EQ(shot.Count(Rect(30, 150, 70, 290), rgb(COLOR_GREEN)), 40 * 140);
    EXPECT_EQ(shot.Count(Rect(10, 130, 150, 290), rgb(COLOR_BLUE)), 140 * 160 - 40 * 140);
    // Columns 290 to 330 are where the cut part would have shown.
    EXPECT_EQ(shot.Count(Rect(30, 290, 70, 340), rgb(COLOR_YELLOW)), 40 * 50)
        << "the inner pane is cut at its parent's edge";
    EXPECT_TRUE(xvt_test::SavePng(shot, testing::TestRoot() + "/panes.png"));
}

}  // namespace
}  // namespace kestrel::xvt_tests
