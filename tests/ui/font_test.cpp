// Fonts on the toolkit: the screen scale, descriptors given to windows, the helper window,
// fitted fonts, font handles and the dialog layout shrinking.

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "tests/support/test_root.h"
#include "tests/xvt/ui_fixture.h"
#include "ui/dialog_font.h"
#include "ui/fitted_font.h"
#include "ui/font_handle.h"
#include "ui/rect.h"
#include "ui/screen_scale.h"
#include "xvt/resource.h"

namespace kestrel {
namespace {

using xvt_tests::Rect;
using xvt_tests::UiTest;

// Several expected sizes below are worked out from this font, read from the screen window, so that
// they follow the font the display has.
native::TEXTMETRIC SystemFont() {
    auto screen = reinterpret_cast<native::NativeWnd>(
        xvt_vobj_get_attr(xvt_win_get_screen(), ATTR_NATIVE_WINDOW));
    native::TEXTMETRIC tm{};
    EXPECT_TRUE(native::GetTextMetrics(screen, &tm));
    return tm;
}

// The destructor sets 0 x 0, which brings back the default size, also when an ASSERT ends the test
// early. Copying is ruled out so that the size is reset once.
struct ScreenSizeScope {
    ScreenSizeScope(int32_t width, int32_t height) { xvt_test::SetScreenSize(width, height); }
    ~ScreenSizeScope() { xvt_test::SetScreenSize(0, 0); }
    ScreenSizeScope(const ScreenSizeScope&) = delete;
    ScreenSizeScope& operator=(const ScreenSizeScope&) = delete;
};

using Fonts = UiTest;

TEST_F(Fonts, TheScreenScaleReadsTheToolkitsScreen) {
    native::TEXTMETRIC tm = SystemFont();
    ScreenMetrics now = ScreenScale::CurrentScreen();
    EXPECT_EQ(now.screenWidth, 1024);
    EXPECT_EQ(now.screenHeight, 768);
    EXPECT_EQ(now.menuHeight, 25);
    EXPECT_EQ(now.dpiX, 96);
    EXPECT_EQ(now.systemFontHeight, tm.tmHeight);
    EXPECT_EQ(now.systemFontWidth, tm.tmAveCharWidth);

    ScreenScale large(450, 725, 25, 96, true);
    EXPECT_EQ(large.FontHeight(), std::min(18, tm.tmHeight)) << "the design cell, capped";
    EXPECT_EQ(large.FontWidth(), std::min(8, tm.tmAveCharWidth));
    EXPECT_TRUE(large.VariablePitch());
    EXPECT_NE(large.NativeFont(), nullptr);

    ScreenSizeScope small(640, 480);
    ScreenScale shrunk(450, 725, 25, 96, false);
    const int32_t narrowed = std::min(7, tm.tmAveCharWidth);
    // The small screen narrows the cell to 7, and the height falls in the same ratio. With a
    // system font of 17 x 8 that is 16 * 7 / 8 = 14; with one of 16 x 7 nothing is narrowed and 16
    // stays.
    EXPECT_EQ(shrunk.FontHeight(),
              std::min(16, tm.tmHeight) * narrowed / std::min(8, tm.tmAveCharWidth))
        << "lowered with the narrowed cell";
    EXPECT_EQ(shrunk.FontWidth(), narrowed);
}

TEST_F(Fonts, AppliedFontsReachTheWindowAndAZeroHeightLeavesItAlone) {
    xvt_tests::Probe* p = P("w");
    WINDOW win = xvt_tests::MakeTop(p);
    int32_t before = xvt_dwin_get_font_size(win);
    FittedFont big(300, 400, 10, 40, true, true);  // 30 x 10, larger than the system font
    ASSERT_EQ(big.FontHeight(), 30);
    // If the window started at 30, the check after ApplyNativeFont would prove nothing.
    ASSERT_NE(before, 30);
    big.ApplyNativeFont(win);
    EXPECT_TRUE(big.NativeFontApplied());
    EXPECT_EQ(xvt_dwin_get_font_size(win), 30);

    xvt_tests::Probe* q = P("q");
    WINDOW other = xvt_tests::MakeTop(q);
    DialogFont none;  // no font until a dialog is shrunk
    none.ApplyNativeFont(other);
    EXPECT_TRUE(none.NativeFontApplied());
    EXPECT_EQ(xvt_dwin_get_font_size(other), before);
}

// 300 / 10 and 400 / 40 ask for 30 x 10. Without exact, height and width are each held to the
// system font: one of 17 x 8 gives 17 x 8. The last argument is exact, the one before it the
// variable pitch.
TEST_F(Fonts, FittedFontsAreCappedAtTheSystemFontUnlessExact) {
    native::TEXTMETRIC tm = SystemFont();
    FittedFont capped(300, 400, 10, 40, false, false);
    EXPECT_EQ(capped.FontHeight(), std::min(30, tm.tmHeight));
    EXPECT_EQ(capped.FontWidth(), std::min(10, tm.tmAveCharWidth));
    EXPECT_FALSE(capped.VariablePitch());
    FittedFont exact(300, 400, 10, 40, false, true);
    EXPECT_EQ(exact.FontHeight(), 30);
    EXPECT_EQ(exact.FontWidth(), 10);
}

TEST_F(Fonts, TheHelperWindowMeasuresInTheOwnersFontAndGoesWithIt) {
    WINDOW helper = NULL_WIN;
    {
        FittedFont font(300, 400, 10, 40, true, true);
        // Made on this first call, as a hidden child of the task window that receives no events;
        // the next call returns the same one.
        helper = font.HelperWindow();
        ASSERT_NE(helper, NULL_WIN);
        EXPECT_EQ(font.HelperWindow(), helper) << "made once";
        EXPECT_EQ(xvt_vobj_get_parent(helper), xvt_win_get_task());
        EXPECT_EQ(xvt_win_get_event_mask(helper), EM_NONE);
        EXPECT_FALSE(xvt_test::IsVisible(helper));
        // -1 measures the whole string. The plain width is taken before the 30 x 10 font is
        // applied, so the later one has to be larger.
        int32_t plain = xvt_dwin_get_text_width(helper, "Battery", -1);
        font.ApplyNativeFont(helper);
        EXPECT_GT(xvt_dwin_get_text_width(helper, "Battery", -1), plain);
    }
    EXPECT_FALSE(xvt_vobj_is_valid(helper));
}

TEST_F(Fonts, AnOwnerDeletedAfterTheTaskWindowDestroysAStaleHelper) {
    auto font = std::make_unique<FittedFont>(100, 100, 5, 10, true, false);
    WINDOW helper = font->HelperWindow();
    ASSERT_NE(helper, NULL_WIN);
    xvt_test::Close();  // the helper went with the task window
    EXPECT_FALSE(xvt_vobj_is_valid(helper));
    font.reset();  // its destructor destroys a handle that is gone: nothing happens
    ASSERT_TRUE(xvt_test::Open(xvt_tests::ProbeHandler, nullptr));
}

TEST_F(Fonts, ControlsGetTheNativeFontAndHandlesHoldACopy) {
    xvt_tests::Probe* p = P("w");
    WINDOW win = xvt_tests::MakeTop(p);
    RCT r = Rect(10, 10, 40, 100);
    WINDOW button = xvt_ctl_create(WC_PUSHBUTTON, &r, "OK", win, 0, 0, 1);
    ASSERT_NE(button, NULL_WIN);
    DialogFont none;
    none.SetControlFont(button);  // no font: nothing changes
    int32_t before = xvt_dwin_get_font_size(button);
    FittedFont big(300, 400, 10, 40, true, true);
    ASSERT_NE(before, 30);
    big.SetControlFont(button);
    EXPECT_EQ(xvt_dwin_get_font_size(button), 30);

    big.ApplyNativeFont(win);
    // Takes the window's font as it is now, 30 high; the window's change to 12 below does not
    // reach the copy.
    FontHandle handle(win);
    ASSERT_NE(handle.Font(), nullptr);
    xvt_dwin_set_font_native_desc(win, FontOwner::Descriptor(12, 5, 0, true).c_str());
    xvt_dwin_set_font(win, handle.Font());  // the copy still has the old font
    EXPECT_EQ(xvt_dwin_get_font_size(win), 30);
    handle.Destroy();
    EXPECT_EQ(handle.Font(), nullptr);
    handle.Destroy();  // once only
}

// --- dialog layout -----------------------------------------------------------------------------

constexpr int32_t kFits = 951;
constexpr int32_t kTooBig = 952;
constexpr int32_t kModeless = 953;

// The dialog of 140 x 70 units lies well inside the default screen, so nothing has to shrink. The
// list button's height of 60 includes its opened list.
constexpr xvt_res::DialogItem kFitsItems[] = {
    {WC_PUSHBUTTON, 1, "OK", CTL_FLAG_DEFAULT, 10, 40, 40, 14},
    {WC_TEXT, 2, "Port", 0, 10, 10, 30, 8},
    {WC_LISTBUTTON, 3, "", 0, 50, 10, 60, 60},
};
constexpr xvt_res::DialogTemplate kFitsTemplate{kFits, W_MODAL, "Fits", 140, 70, kFitsItems};

constexpr xvt_res::DialogItem kBigItems[] = {
    {WC_PUSHBUTTON, 1, "OK", CTL_FLAG_DEFAULT, 200, 250, 50, 14},
    {WC_TEXT, 2, "Low", 0, 300, 40, 60, 6},  // lower than any font once shrunk
    {WC_LISTBUTTON, 3, "", 0, 20, 20, 80, 60},
    {WC_EDIT, 4, "", 0, 20, 100, 150, 12},
};
// 420 x 280 units come to 945 x 595 pixels in the test display's font, which fits 1024 x 768 but
// not 640 x 480.
constexpr xvt_res::DialogTemplate kBigTemplate{kTooBig, W_MODAL, "Big", 420, 280, kBigItems};

// Same size and items as kBigTemplate; W_MODELESS is the difference that counts, so an unchanged
// layout must come from it.
constexpr xvt_res::DialogTemplate kModelessTemplate{kModeless, W_MODELESS, "Modeless",
                                                    420,       280,        kBigItems};

// A control as found before scaling: outer is the toolkit's rectangle, the shown sizes come from
// the native window. For a list button they differ, as outer includes the opened list.
struct Placed {
    int32_t id;
    int32_t type;
    kestrel::Rect outer;
    int32_t shownHeight;
    int32_t shownWidth;
};

// A dialog's test object: shrinks the layout on E_CREATE and notes what was there before.
struct ScaledDialog {
    int32_t rid;
    DialogFont font;
    kestrel::Rect client;
    std::vector<Placed> before;
};

kestrel::Rect OuterOf(WINDOW win) {
    RCT r{};
    xvt_vobj_get_outer_rect(win, &r);
    return RectFromRct(r);
}

// d is dereferenced on E_CREATE alone. The tests leave their dialogs open, so a later event can
// arrive when the ScaledDialog on the test's stack is gone.
long ScaledDialogHandler(WINDOW win, EVENT* ev) {
    auto* d = reinterpret_cast<ScaledDialog*>(xvt_vobj_get_data(win));
    if (d && ev->type == E_CREATE) {
        RCT c{};
        xvt_vobj_get_client_rect(win, &c);
        d->client = RectFromRct(c);
        // Ids 1 to 4 cover both item tables; kFitsItems has no 4, which is skipped.
        for (int32_t id = 1; id <= 4; ++id) {
            if (WINDOW ctl = xvt_win_get_ctl(win, id)) {
                native::RECT shown{};
                EXPECT_TRUE(native::GetWindowRect(
                    reinterpret_cast<native::NativeWnd>(xvt_vobj_get_attr(ctl, ATTR_NATIVE_WINDOW)),
                    &shown));
                d->before.push_back({id, xvt_vobj_get_type(ctl), OuterOf(ctl),
                                     shown.bottom - shown.top, shown.right - shown.left});
            }
        }
        // Comes last: before and client have to hold the layout as it was.
        d->font.ScaleDialogLayout(win, d->rid);
    }
    return 0;
}

class DialogLayout : public UiTest {
  protected:
    void SetUp() override {
        UiTest::SetUp();
        if (IsSkipped()) {
            return;
        }
        xvt_res::RegisterDialog(&kFitsTemplate);
        xvt_res::RegisterDialog(&kBigTemplate);
        xvt_res::RegisterDialog(&kModelessTemplate);
    }
    void TearDown() override {
        xvt_test::SetScreenSize(0, 0);
        UiTest::TearDown();
    }

    // Creates with W_MODELESS whatever the template says, so the call returns with the dialog
    // open. Scaling goes by the kind in the template: the W_MODAL ones are laid out,
    // kModelessTemplate is left alone.
    WINDOW Open(ScaledDialog* d) {
        return xvt_dlg_create_res(W_MODELESS, d->rid, EM_ALL, ScaledDialogHandler,
                                  reinterpret_cast<long>(d));
    }

    RCT Client(WINDOW win) {
        RCT c{};
        xvt_vobj_get_client_rect(win, &c);
        return c;
    }
};

TEST_F(DialogLayout, AFittingDialogIsCentredWithNoNewFontAndItsControlsInPlace) {
    ScaledDialog d{kFits, {}, {}, {}};
    WINDOW win = Open(&d);
    ASSERT_NE(win, NULL_WIN);
    EXPECT_EQ(d.font.NativeFont(), nullptr);
    EXPECT_TRUE(d.font.NativeFontApplied());
    kestrel::Rect outer = OuterOf(win);
    EXPECT_EQ(outer.Height(), d.client.Height());
    EXPECT_EQ(outer.Width(), d.client.Width());
    EXPECT_EQ(outer.top, (768 - d.client.Height()) / 2);
    EXPECT_EQ(outer.left, (1024 - d.client.Width()) / 2);
    ASSERT_EQ(d.before.size(), 3u);
    for (const Placed& p : d.before) {
        kestrel::Rect now = OuterOf(xvt_win_get_ctl(win, p.id));
        EXPECT_EQ(now.top, p.outer.top) << p.id;
        EXPECT_EQ(now.left, p.outer.left) << p.id;
        // The layout gives a list button its shown height, so the toolkit's rectangle no longer
        // includes the opened list.
        if (p.type == WC_LISTBUTTON) {
            ASSERT_GT(p.outer.Height(), p.shownHeight) << "the outer rectangle holds the list";
            EXPECT_EQ(now.Height(), p.shownHeight) << "sized from the native rectangle";
            EXPECT_EQ(now.Width(), p.shownWidth);
        } else {
            EXPECT_EQ(now, p.outer) << p.id;
        }
    }
}

TEST_F(DialogLayout, ATooBigDialogShrinksItsFontPositionsAndSizes) {
    // Set before Open, because the layout is scaled during E_CREATE.
    xvt_test::SetScreenSize(640, 480);
    native::TEXTMETRIC tm{};
    ScaledDialog d{kTooBig, {}, {}, {}};
    WINDOW win = Open(&d);
    ASSERT_NE(win, NULL_WIN);
    ASSERT_TRUE(native::GetTextMetrics(
        reinterpret_cast<native::NativeWnd>(xvt_vobj_get_attr(win, ATTR_NATIVE_WINDOW)), &tm));
    // The numbers below follow from the test display's dialog font, 17 pixels high and 8 wide
    // on average, which makes the template 945 x 595 pixels.
    ASSERT_EQ(tm.tmHeight, 17);
    ASSERT_EQ(tm.tmAveCharWidth, 8);
    ASSERT_EQ(d.client, (kestrel::Rect{0, 0, 595, 945}));
    // The room of the small screen (99 %: 634 x 475) gives 67 % by the width; the font
    // shrinks with it.
    ASSERT_NE(d.font.NativeFont(), nullptr);
    // 634 / 945 gives 67 % and 475 / 595 gives 79 %; the smaller counts. The font is truncated: 17
    // * 67 / 100 = 11 and 8 * 67 / 100 = 5.
    EXPECT_EQ(d.font.FontHeight(), 11);
    EXPECT_EQ(d.font.FontWidth(), 5);
    // 633 x 399, centred on the screen.
    EXPECT_EQ(OuterOf(win), (kestrel::Rect{40, 3, 439, 636}));

    // Rectangles are top, left, bottom, right, and positions and sizes are rounded after scaling.
    // For OK, 450 * 0.67 = 301.5 gives left 302, 531 gives top 356, and 113 x 30 gives 76 x 20, so
    // right is 378 and bottom 376.
    struct Row {
        int32_t id;
        kestrel::Rect placed;  // as shrunk, from the template's 450,531 113 x 30 and so on
    };
    const Row rows[] = {
        {1, {356, 302, 376, 378}},  // OK: 76 x 20
        {2, {57, 452, 68, 542}},    // 9 high once shrunk: raised to the font's 11
        {3, {29, 30, 46, 151}},     // the list button keeps the layer's shown height
        {4, {143, 30, 160, 256}},   // the edit field: 226 x 17
    };
    for (const Row& row : rows) {
        WINDOW ctl = xvt_win_get_ctl(win, row.id);
        EXPECT_EQ(OuterOf(ctl), row.placed) << row.id;
        EXPECT_EQ(xvt_dwin_get_font_size(ctl), 11) << row.id << " has the font";
    }
    EXPECT_TRUE(xvt_test::SavePng(xvt_test::Capture(win),
                                  kestrel::testing::TestRoot() + "/shrunk_dialog.png"));
}

TEST_F(DialogLayout, AModelessTemplateIsLeftAsItIs) {
    xvt_test::SetScreenSize(640, 480);
    ScaledDialog d{kModeless, {}, {}, {}};
    WINDOW win = Open(&d);
    ASSERT_NE(win, NULL_WIN);
    // Stays false here, unlike for a dialog that fits or a template that is missing, where
    // ScaleDialogLayout still marks its empty font as applied.
    EXPECT_FALSE(d.font.NativeFontApplied());
    EXPECT_EQ(d.font.NativeFont(), nullptr);
    for (const Placed& p : d.before) {
        EXPECT_EQ(OuterOf(xvt_win_get_ctl(win, p.id)), p.outer) << p.id;
    }
    EXPECT_EQ(RectFromRct(Client(win)), d.client);
}

TEST_F(DialogLayout, AnEmptyClientOrAMissingTemplateDoesNotFail) {
    // The layer gives windows at least a pixel; a control may have none.
    xvt_tests::Probe* p = P("w");
    WINDOW parent = xvt_tests::MakeTop(p);
    RCT nothing = Rect(50, 50, 50, 50);
    WINDOW win = xvt_ctl_create(WC_TEXT, &nothing, "", parent, 0, 0, 7);
    ASSERT_NE(win, NULL_WIN);
    RCT c = Client(win);
    // The test means nothing unless one side is really 0, so this is asserted before scaling.
    ASSERT_TRUE(c.bottom == c.top || c.right == c.left) << "an empty client";
    DialogFont font;
    font.ScaleDialogLayout(win, kTooBig);  // scale stays 100: no division by zero
    EXPECT_EQ(font.NativeFont(), nullptr);
    EXPECT_TRUE(font.NativeFontApplied());

    DialogFont missing;
    // The fixture registers 951 to 953, so 9999 finds no template; the call still marks the font
    // as applied.
    missing.ScaleDialogLayout(win, 9999);
    EXPECT_TRUE(missing.NativeFontApplied());
}

}  // namespace
}  // namespace kestrel
