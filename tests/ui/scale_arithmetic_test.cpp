// Screen and dialog scaling as plain arithmetic.

#include "ui/scale_arithmetic.h"

#include <gtest/gtest.h>

namespace kestrel {
namespace {

// The rows with 87 are steps of the 640 x 480 case below: 99 % of 640 is 634, that is 87 % of the
// design width 725, and the design is then shrunk to 392 x 631.
TEST(MulDiv, RoundsToNearestAndRefusesWhatItCannotAnswer) {
    struct Case {
        int32_t a, b, c, want;
    } cases[] = {
        {10, 3, 4, 8},    // 7.5 rounds up
        {-10, 3, 4, -8},  // halves away from zero
        {7, 1, 2, 4},
        {450, 87, 100, 392},       // 391.5
        {725, 87, 100, 631},       // 630.75
        {634, 100, 725, 87},       // 87.4
        {5, 1, 0, -1},             // no divisor
        {1 << 30, 4, 1, -1},       // leaves 32 bits
        {1 << 30, 4, 8, 1 << 29},  // the product alone may exceed 32 bits
    };
    for (const Case& c : cases) {
        EXPECT_EQ(MulDiv(c.a, c.b, c.c), c.want) << c.a << " * " << c.b << " / " << c.c;
    }
}

// The console's layout: 450 x 725 pixels at 96 dpi, 25 lines of 96 columns.
constexpr DesignSize kDesign{450, 725, 25, 96};

// Frame and title sizes stay at their defaults, and the expected cells count on those being zero.
ScreenMetrics Screen(int32_t width, int32_t height, int32_t dpi = 96, int32_t fontHeight = 20,
                     int32_t fontWidth = 10) {
    ScreenMetrics s;
    s.screenWidth = width;
    s.screenHeight = height;
    s.menuHeight = 25;
    s.dpiX = s.dpiY = dpi;
    s.systemFontHeight = fontHeight;
    s.systemFontWidth = fontWidth;
    return s;
}

// Works on its own copy and applies one frame thickness to both directions.
ScreenMetrics Framed(ScreenMetrics s, int32_t frame, int32_t title) {
    s.frameWidth = s.frameHeight = frame;
    s.titleHeight = title;
    return s;
}

// At 800 x 600, 90 % of the width is 720, or 99 % of 725. The height, 540 less 25 for the menu,
// would allow more than 100 %. The smaller value, capped at 100, is the scale. The cell is then
// 446 / 25 lines, rounded to 18, by 718 / 96 columns, rounded to 7.
TEST(ScreenCell, FollowsTheScreenTheDpiAndTheSystemFont) {
    struct Case {
        const char* what;
        ScreenMetrics screen;
        ScreenCell want;
    } cases[] = {
        {"640 x 480 takes 99 % of the screen", Screen(640, 480), {99, 87, 16, 7}},
        {"641 wide is no longer the small screen", Screen(641, 480), {90, 80, 14, 6}},
        {"800 x 600", Screen(800, 600), {90, 99, 18, 7}},
        {"1024 x 768: the design cell", Screen(1024, 768), {90, 100, 18, 8}},
        {"a large screen never grows past the design", Screen(1920, 1080), {90, 100, 18, 8}},
        {"120 dpi on a large screen", Screen(1024, 768, 120, 30, 12), {90, 100, 23, 9}},
        {"120 dpi on 800 x 600", Screen(800, 600, 120, 30, 12), {90, 79, 18, 7}},
        {"capped at the system font", Screen(1024, 768, 96, 16, 7), {90, 100, 16, 7}},
        {"a low screen is limited by its height", Screen(1600, 500), {90, 94, 17, 7}},
        {"frames count twice, title and menu once",
         Framed(Screen(1600, 500), 4, 20),
         {90, 88, 16, 7}},
        {"frames narrow the room", Framed(Screen(800, 600), 4, 20), {90, 98, 18, 7}},
        {"no screen gives no cell", Screen(0, 0, 0, 0, 0), {90, -1, 0, 0}},
    };
    for (const Case& c : cases) {
        // A higher dpi enlarges the design before it is fitted: at 120 dpi it becomes 563 x 906,
        // so 720 / 906 gives the 79 % for 800 x 600.
        ScreenCell got = ComputeScreenCell(c.screen, kDesign);
        EXPECT_EQ(got.percent, c.want.percent) << c.what;
        EXPECT_EQ(got.scale, c.want.scale) << c.what;
        EXPECT_EQ(got.height, c.want.height) << c.what;
        EXPECT_EQ(got.width, c.want.width) << c.what;
    }
}

// The toolkit makes a font from its height alone: when the cell is narrowed below the one
// the screen would give unscaled, the font is lowered by as much, or the texts would overrun
// the cells they are laid out in.
TEST(ScreenCell, TheFontHeightFollowsANarrowedWidth) {
    struct Case {
        const char* what;
        ScreenMetrics screen;
        int32_t height, width, fontHeight;
    } cases[] = {
        {"640 x 480", Screen(640, 480, 96, 17, 8), 16, 7, 14},
        {"800 x 600: 17 x 7/8", Screen(800, 600, 96, 17, 8), 17, 7, 14},
        {"1024 x 768: unscaled", Screen(1024, 768, 96, 17, 8), 17, 8, 17},
        {"1280 x 1024: unscaled", Screen(1280, 1024, 96, 17, 8), 17, 8, 17},
        {"a low screen narrows the cell too", Screen(1600, 500, 96, 17, 8), 17, 7, 14},
        {"the system font's width caps both cells alike", Screen(800, 600, 96, 17, 7), 17, 7, 17},
        {"120 dpi: against its own unscaled width", Screen(800, 600, 120, 30, 12), 18, 7, 14},
        {"641 x 480", Screen(641, 480), 14, 6, 10},
        {"no screen", Screen(0, 0, 0, 0, 0), 0, 0, 0},
    };
    for (const Case& c : cases) {
        ScreenCell got = ComputeScreenCell(c.screen, kDesign);
        EXPECT_EQ(got.height, c.height) << c.what;
        EXPECT_EQ(got.width, c.width) << c.what;
        // The lowering truncates: 17 * 7 / 8 = 14.875 gives 14, where MulDiv would round to 15. At
        // 120 dpi the unscaled width is 9, hence 18 * 7 / 9 = 14.
        EXPECT_EQ(got.fontHeight, c.fontHeight) << c.what;
    }
}

// Heights come before widths, in the frame as in the arguments. A client 700 high gets 90 % of
// 768, which is 691, and 691 / 700 rounds to 99. The screen 640 wide allows 99 % instead: 475 less
// two frames and the title leaves 449, and 449 / 500 rounds to 90. The tighter direction decides.
TEST(DialogScale, ShrinksToTheRoomAndKeeps100ForAnEmptyClient) {
    DialogFrame large{768, 1024, 0, 0, 0};
    DialogFrame small{480, 640, 3, 3, 20};
    struct Case {
        const char* what;
        DialogFrame frame;
        int32_t height, width, want;
    } cases[] = {
        {"fits", large, 300, 400, 100},
        {"too high", large, 700, 500, 99},
        {"640 x 480 with frames and title", small, 500, 500, 90},
        {"too wide", small, 200, 800, 79},
        {"empty height", large, 0, 400, 100},
        {"empty width", large, 300, 0, 100},
        {"inverted", large, -5, 400, 100},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(DialogScale(c.frame, c.height, c.width), c.want) << c.what;
    }
}

TEST(DialogScale, ResizesAndCentresWithTheDialogFrame) {
    DialogFrame f{768, 1024, 3, 3, 20};
    Rect client{0, 0, 300, 400};
    // Two frames and the title are added to the screen before halving: top is (768 + 26 - 300) / 2
    // = 247, left is (1024 + 6 - 400) / 2 = 315.
    EXPECT_EQ(ResizeAndCentre(f, client, kScaleSize | kScaleCentre, 100, 100),
              (Rect{247, 315, 547, 715}));
    EXPECT_EQ(ResizeAndCentre(f, client, kScaleSize | kScaleCentre, 90, 90),
              (Rect{262, 335, 532, 695}));
    // 246.5 and 314.5 lose their halves, while the far edges still follow from the full size: 246
    // + 301 = 547.
    EXPECT_EQ(ResizeAndCentre(f, Rect{0, 0, 301, 401}, kScaleSize | kScaleCentre, 100, 100),
              (Rect{246, 314, 547, 715}))
        << "halves truncate";
    // The first percentage is horizontal, the second vertical: 400 at 50 % is 200 wide, 300 at 25
    // % is 75 high.
    EXPECT_EQ(ResizeAndCentre(f, client, kScaleSize, 50, 25), (Rect{0, 0, 75, 200}))
        << "horizontal and vertical apart; no centring without its flag";
}

// The far edges are built from the scaled position plus the scaled size: at 80 %, top 16 plus
// height 20 gives bottom 36. A font of 22 lifts that height to 22 and the bottom to 38, leaving
// the width alone.
TEST(DialogScale, ScalesControlsAndRaisesThemToTheFontHeight) {
    Rect outer{20, 30, 45, 130};
    struct Case {
        const char* what;
        uint32_t flags;
        int32_t percent, font;
        Rect want;
    } cases[] = {
        {"position and size", kScalePosition | kScaleSize, 80, 0, {16, 24, 36, 104}},
        {"raised to the font", kScalePosition | kScaleSize, 80, 22, {16, 24, 38, 104}},
        {"a smaller font changes nothing", kScalePosition | kScaleSize, 80, 12, {16, 24, 36, 104}},
        {"at 100 % its own place", kScalePosition | kScaleSize, 100, 0, {20, 30, 45, 130}},
        {"no flags, no change", 0, 50, 40, {20, 30, 45, 130}},
    };
    for (const Case& c : cases) {
        // 25 and 100 are the height and width to scale. They agree with `outer` here, but in the
        // list button case they win over it: the bottom is 20 + 25 = 45, not 145.
        EXPECT_EQ(ScaleControl(outer, 25, 100, c.flags, c.percent, c.percent, c.font), c.want)
            << c.what;
    }
    // A list button's outer rectangle holds its dropped list; the size comes from elsewhere.
    EXPECT_EQ(
        ScaleControl(Rect{20, 30, 145, 130}, 25, 100, kScalePosition | kScaleSize, 100, 100, 0),
        (Rect{20, 30, 45, 130}));
}

}  // namespace
}  // namespace kestrel
