/*
 * Fits a modal dialog to the screen by walking its template's entries in order. The dialog's own
 * entry sets a percentage and, below 100, a smaller font; the control entries after it are then
 * moved, sized and given their font by that percentage. The order matters, because a control met
 * before the dialog entry would be scaled at 100.
 */
#include "ui/dialog_font.h"

#include "ui/rect.h"

namespace kestrel {

namespace {

int32_t Attr(int32_t attr) {
    return static_cast<int32_t>(xvt_vobj_get_attr(NULL_WIN, attr));
}

native::NativeWnd NativeOf(WINDOW win) {
    return reinterpret_cast<native::NativeWnd>(xvt_vobj_get_attr(win, ATTR_NATIVE_WINDOW));
}

}  // namespace

DialogFrame DialogFont::CurrentDialogFrame() {
    return DialogFrame{Attr(ATTR_SCREEN_HEIGHT), Attr(ATTR_SCREEN_WIDTH), Attr(ATTR_DLGFRAME_WIDTH),
                       Attr(ATTR_DLGFRAME_HEIGHT), Attr(ATTR_TITLE_HEIGHT)};
}

void DialogFont::ScaleDialogLayout(WINDOW dialog, int32_t rid) {
    WIN_DEF* def = xvt_res_get_dlg_def(rid);
    // With no entries to scale, the font still counts as applied.
    if (!def || def[0].wtype == W_NONE) {
        xvt_res_free_win_def(def);
        SetNativeFontApplied(true);
        return;
    }
    DialogFrame frame = CurrentDialogFrame();
    int32_t scale = 100;
    for (const WIN_DEF* entry = def; entry->wtype != W_NONE; ++entry) {
        switch (entry->wtype) {
            case W_MODAL: {
                native::TEXTMETRIC tm{};
                // Failed metrics are zeroed, so both font sizes below come out as 0.
                if (!native::GetTextMetrics(NativeOf(dialog), &tm)) {
                    tm = native::TEXTMETRIC{};
                }
                RCT c{};
                xvt_vobj_get_client_rect(dialog, &c);
                Rect client = RectFromRct(c);
                scale = DialogScale(frame, client.Height(), client.Width());
                // At 80, a text height of 20 becomes 16; at 100 or more no font is made here, but
                // the dialog is still centred.
                if (scale < 100) {
                    SetNativeFont(MakeFont(MulDiv(tm.tmHeight, scale, 100),
                                           MulDiv(tm.tmAveCharWidth, scale, 100), true));
                }
                MoveTo(dialog,
                       ResizeAndCentre(frame, client, kScaleSize | kScaleCentre, scale, scale));
                break;
            }
            case W_MODELESS:
                // This return skips the free at the end, so the template is released here, and the
                // font is not marked as applied.
                xvt_res_free_win_def(def);
                return;
            case WC_PUSHBUTTON:
            case WC_RADIOBUTTON:
            case WC_CHECKBOX:
            case WC_EDIT:
            case WC_TEXT:
            case WC_LBOX:
            case WC_GROUPBOX:
            case WC_LISTBUTTON:
            case WC_LISTEDIT: {
                WINDOW ctl = xvt_win_get_ctl(dialog, entry->ctl_id);
                // A template entry without a live control is skipped.
                if (ctl == NULL_WIN) {
                    break;
                }
                Rect outer = OuterRectOf(ctl);
                int32_t height = outer.Height();
                int32_t width = outer.Width();
                // The toolkit's rectangle of these holds the dropped list; the shown size is
                // the native one.
                native::RECT shown{};
                if ((entry->wtype == WC_LISTBUTTON || entry->wtype == WC_LISTEDIT) &&
                    native::GetWindowRect(NativeOf(ctl), &shown)) {
                    // Only differences are taken, so the native rectangle's screen origin does not
                    // matter; the position still comes from `outer`.
                    height = shown.bottom - shown.top;
                    width = shown.right - shown.left;
                }
                MoveTo(ctl, ScaleControl(outer, height, width, kScalePosition | kScaleSize, scale,
                                         scale, FontHeight()));
                SetControlFont(ctl);
                break;
            }
            default:  // scroll bars and the rest keep their place
                break;
        }
    }
    xvt_res_free_win_def(def);
    SetNativeFontApplied(true);
}

}  // namespace kestrel
