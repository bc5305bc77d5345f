// Fonts, metrics and text widths; timers.

#include <gtest/gtest.h>

#include <chrono>

#include "tests/xvt/ui_fixture.h"
#include "xvt/native.h"

namespace kestrel::xvt_tests {
namespace {

using Fonts = UiTest;

// Measures text and fonts through window handles, then counts what timers and the event loop
// deliver. The font tests set a font on a window, by descriptor, font object or native font, and
// read it back as a size or a text width. Widths are compared with one another, not with fixed
// pixel counts, which depend on the fonts installed. The timer tests hang a handler on a Probe and
// run the loop until enough events have come. A timer belongs to a window and ends with it.
TEST_F(Fonts, WidthsAndMetricsWorkOnAWindowNeverShown) {
    // The 1 x 1 helper of the font owners: hidden, under the task window, mask 0.
    RCT one = Rect(0, 0, 1, 1);
    WINDOW helper = xvt_win_create(
        W_PLAIN, &one, nullptr, 0, Task(), 0x810, 0, [](WINDOW, EVENT*) -> long { return 0; }, 0);
    ASSERT_NE(helper, NULL_WIN);
    int32_t w1 = xvt_dwin_get_text_width(helper, "Kestrel", -1);
    int32_t w2 = xvt_dwin_get_text_width(helper, "Kestrel plus", -1);
    EXPECT_GT(w1, 0);
    EXPECT_GT(w2, w1);
    EXPECT_EQ(xvt_dwin_get_text_width(helper, "Kestrel plus", 7), w1) << "a length counts bytes";
    EXPECT_EQ(xvt_dwin_get_text_width(helper, "", -1), 0);

    // The number after NT_01, here 24, comes back unconverted as the font size, unlike the point
    // sizes of font objects.
    xvt_dwin_set_font_native_desc(helper,
                                  "NT_01/24/10/0/0/FW_NORMAL/0/0/0/ANSI_CHARSET/OUT_TT_ONLY_PRECIS/"
                                  "CLIP_DEFAULT_PRECIS/DEFAULT_QUALITY/VARIABLE_PITCH-FF_SWISS/");
    EXPECT_EQ(xvt_dwin_get_font_size(helper), 24);
    EXPECT_GT(xvt_dwin_get_text_width(helper, "Kestrel", -1), w1) << "a bigger font";
    // Leading starts at -1 so that the 0 expected below proves the call wrote it. Ascent and
    // descent start at 0, which would fail their checks.
    int32_t leading = -1, ascent = 0, descent = 0;
    xvt_dwin_get_font_metrics(helper, &leading, &ascent, &descent);
    EXPECT_EQ(leading, 0);
    EXPECT_GT(descent, 0);
    EXPECT_GT(ascent, descent);
    EXPECT_GE(ascent + descent, 24);

    xvt_dwin_set_font_native_desc(helper,
                                  "NT_01/14/8/0/0/FW_NORMAL/0/0/0/ANSI_CHARSET/OUT_TT_ONLY_PRECIS/"
                                  "CLIP_DEFAULT_PRECIS/DEFAULT_QUALITY/FIXED_PITCH-FF_DONTCARE/");
    EXPECT_EQ(xvt_dwin_get_text_width(helper, "iiii", -1),
              xvt_dwin_get_text_width(helper, "WWWW", -1))
        << "fixed pitch";
}

TEST_F(Fonts, FontObjectsAreCopiesTheCallerOwns) {
    Probe* p = P("calendar");
    WINDOW win = MakeTop(p);
    FONT_OBJ previous = xvt_dwin_get_font(win);
    ASSERT_NE(previous, nullptr);
    int32_t normal = xvt_dwin_get_text_width(win, "Midnight", -1);

    FONT_OBJ bold = xvt_font_create();
    xvt_font_set_family(bold, "helvetica");
    xvt_font_set_size(bold, 8);
    xvt_font_set_style(bold, XVT_FS_BOLD);
    xvt_dwin_set_font(win, bold);
    xvt_font_destroy(bold);  // the window keeps its own copy
    // 8 * 96 / 72 is 10.67, which rounds to 11.
    EXPECT_EQ(xvt_dwin_get_font_size(win), 11) << "8 points at 96 dpi";
    int32_t small_bold = xvt_dwin_get_text_width(win, "Midnight", -1);
    EXPECT_GT(small_bold, 0);
    // The new font differs in size, weight and family, so the width may go either way; the test
    // asks for a change, not a direction.
    EXPECT_NE(small_bold, normal);

    // previous is a separate copy, so it still describes the first font after the window was given
    // another one.
    xvt_dwin_set_font(win, previous);
    EXPECT_EQ(xvt_dwin_get_text_width(win, "Midnight", -1), normal);
    xvt_font_destroy(previous);
}

TEST_F(Fonts, NativeMetricsAndFixedDpi) {
    native::NativeWnd screen =
        reinterpret_cast<native::NativeWnd>(xvt_vobj_get_attr(Screen(), ATTR_NATIVE_WINDOW));
    ASSERT_NE(screen, nullptr);
    native::TEXTMETRIC tm{};
    ASSERT_TRUE(native::GetTextMetrics(screen, &tm));
    EXPECT_GT(tm.tmHeight, 10);
    EXPECT_EQ(tm.tmHeight, tm.tmAscent + tm.tmDescent);
    EXPECT_GT(tm.tmAveCharWidth, 0);
    EXPECT_GE(tm.tmMaxCharWidth, tm.tmAveCharWidth);
    // Point sizes become pixels at the resolution the layer reports.
    int32_t dpi = native::GetDeviceCaps(screen, native::LOGPIXELSY);
    EXPECT_EQ(native::GetDeviceCaps(screen, native::LOGPIXELSX), dpi);
    Probe* sized = P("sized");
    WINDOW sized_win = MakeTop(sized);
    FONT_OBJ twelve = xvt_font_create();
    xvt_font_set_size(twelve, 12);
    xvt_dwin_set_font(sized_win, twelve);
    xvt_font_destroy(twelve);
    // Adding 36, half of 72, rounds to the nearest pixel: at 96 dpi, (1152 + 36) / 72 gives 16.
    EXPECT_EQ(xvt_dwin_get_font_size(sized_win), (12 * dpi + 36) / 72);
    // The keyboard code page is the CodePage setting.
    setenv("KESTREL_CODEPAGE", "1250", 1);
    EXPECT_EQ(native::GetKBCodePage(), 1250);
    unsetenv("KESTREL_CODEPAGE");

    // A native font given to a window (WM_SETFONT) becomes its font.
    Probe* p = P("p");
    WINDOW win = MakeTop(p);
    // The first field, 20, is the height that the window reports as its font size below.
    native::LOGFONT lf{20, 9, 400, 0, 0x22};
    native::NativeFont font = native::CreateFontIndirect(&lf);
    native::SetWindowFont(native::FromWindow(win), font);
    EXPECT_EQ(xvt_dwin_get_font_size(win), 20);
    native::DeleteFont(font);
    native::DeleteFont(native::GetStockFont(native::ANSI_VAR_FONT));  // stock: kept
    EXPECT_NE(native::GetStockFont(native::ANSI_VAR_FONT), nullptr);
}

using Timers = UiTest;

TEST_F(Timers, RepeatUntilDestroyedAndGoWithTheirWindow) {
    Probe* spin = P("spin");
    WINDOW win = MakeTop(spin);
    int32_t fired = 0;
    long seen = 0;
    // The handler refers to fired and seen by reference, so the window must go before they do; it
    // is destroyed at the end of the test.
    spin->on = [&](WINDOW, EVENT* ev) {
        if (ev->type == E_TIMER) {
            ++fired;
            seen = ev->v.timer.id;
        }
    };
    // Taken before the timer is made, so the elapsed time covers all three periods, 120 ms; the
    // bound of 0.1 s leaves some slack.
    auto start = std::chrono::steady_clock::now();
    long id = xvt_timer_create(win, 40);
    ASSERT_NE(id, 0);
    ASSERT_TRUE(xvt_test::RunUntil([&] { return fired >= 3; }, 20));
    double elapsed =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    EXPECT_GE(elapsed, 0.1) << "three periods of 40 ms";
    EXPECT_EQ(seen, id);

    xvt_timer_destroy(id);
    int32_t after = fired;
    EXPECT_FALSE(xvt_test::RunUntil([&] { return fired != after; }, 0.15))
        << "a destroyed timer is silent";
    EXPECT_FALSE(xvt_test::FireTimer(id));

    // A period of 100 seconds cannot run out during the test, so this timer can go with its window
    // alone.
    long other = xvt_timer_create(win, 100000);
    EXPECT_EQ(xvt_test::Timers(win), (std::vector<long>{other}));
    xvt_vobj_destroy(win);
    EXPECT_TRUE(xvt_test::Timers().empty());
}

TEST_F(Timers, BusyCursorLastsUntilTheLoopWaitsAndBeepsAreCounted) {
    xvt_scr_set_busy_cursor();
    EXPECT_TRUE(xvt_test::IsBusyCursor());
    xvt_test::Pump();
    EXPECT_FALSE(xvt_test::IsBusyCursor());
    // The count may already include beeps of earlier tests in this process, so the test looks at
    // the difference.
    int32_t beeps = xvt_test::BeepCount();
    xvt_scr_beep();
    EXPECT_EQ(xvt_test::BeepCount(), beeps + 1);
}

}  // namespace
}  // namespace kestrel::xvt_tests
