/*
 * Reads the screen's metrics from the toolkit and the native layer and makes the font for a
 * layout's character cell. The constructor measures once, through CurrentScreen, and hands the
 * resulting font to SetNativeFont.
 */
#include "ui/screen_scale.h"

namespace kestrel {

namespace {

int32_t Attr(int32_t attr) {
    return static_cast<int32_t>(xvt_vobj_get_attr(NULL_WIN, attr));
}

}  // namespace

ScreenMetrics ScreenScale::CurrentScreen() {
    ScreenMetrics s;
    WINDOW screen = reinterpret_cast<WINDOW>(xvt_vobj_get_attr(NULL_WIN, ATTR_SCREEN_WINDOW));
    auto hwnd = reinterpret_cast<native::NativeWnd>(xvt_vobj_get_attr(screen, ATTR_NATIVE_WINDOW));
    native::TEXTMETRIC tm{};
    // If there is no native window or the call fails, the font cell stays 0, and
    // ComputeScreenCell's caps then bring the character cell to 0 too.
    if (hwnd && native::GetTextMetrics(hwnd, &tm)) {
        s.systemFontHeight = tm.tmHeight;
        s.systemFontWidth = tm.tmAveCharWidth;
    }
    s.dpiX = native::GetDeviceCaps(hwnd, native::LOGPIXELSX);
    s.dpiY = native::GetDeviceCaps(hwnd, native::LOGPIXELSY);
    s.screenHeight = Attr(ATTR_SCREEN_HEIGHT);
    s.screenWidth = Attr(ATTR_SCREEN_WIDTH);
    s.frameWidth = Attr(ATTR_DOCFRAME_WIDTH);
    s.frameHeight = Attr(ATTR_DOCFRAME_HEIGHT);
    s.menuHeight = Attr(ATTR_MENU_HEIGHT);
    s.titleHeight = Attr(ATTR_TITLE_HEIGHT);
    return s;
}

ScreenScale::ScreenScale(int32_t designHeight, int32_t designWidth, int32_t lines, int32_t columns,
                         bool variablePitch) {
    ScreenCell cell =
        ComputeScreenCell(CurrentScreen(), DesignSize{designHeight, designWidth, lines, columns});
    // Takes fontHeight, not the cell's height: it is the lower one when the cell was narrowed.
    SetNativeFont(MakeFont(cell.fontHeight, cell.width, variablePitch));
}

}  // namespace kestrel
