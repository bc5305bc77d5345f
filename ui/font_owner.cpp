/*
 * Makes one native font, owns it, and hands it out in two forms: a descriptor string for toolkit
 * windows and a native handle for controls. ChoiceFor supplies the character set and pitch for
 * both forms, so they describe the same kind of font. MakeFont records the cell, character set and
 * pitch that ApplyNativeFont later reads, but ownership begins with SetNativeFont. The measuring
 * window is made on demand and goes with the object.
 */
#include "ui/font_owner.h"

#include <cstdio>

namespace kestrel {

namespace {

long IgnoreEvents(WINDOW, EVENT*) {
    return 0;
}

}  // namespace

FontOwner::Choice FontOwner::ChoiceFor(int32_t codePage, bool variablePitch) {
    if (codePage == kJapaneseCodePage) {
        return variablePitch
                   ? Choice{kShiftJisCharSet, 0x00, native::SYSTEM_FONT, "SHIFTJIS_CHARSET",
                            "DEFAULT_PITCH-FF_DONTCARE"}
                   : Choice{kShiftJisCharSet, native::FIXED_PITCH, native::SYSTEM_FIXED_FONT,
                            "SHIFTJIS_CHARSET", "FIXED_PITCH-FF_DONTCARE"};
    }
    return variablePitch ? Choice{kAnsiCharSet, 0x22, native::ANSI_VAR_FONT, "ANSI_CHARSET",
                                  "VARIABLE_PITCH-FF_SWISS"}
                         : Choice{kAnsiCharSet, native::FIXED_PITCH, native::ANSI_FIXED_FONT,
                                  "ANSI_CHARSET", "FIXED_PITCH-FF_DONTCARE"};
}

std::string FontOwner::Descriptor(int32_t height, int32_t width, int32_t charSet,
                                  bool variablePitch) {
    // Maps the character set back to a code page: 128 becomes 932, and any other value becomes 0,
    // which selects the ANSI names. Height 16, width 8, set 0 and fixed pitch start the text with
    // NT_01/16/8/ and end it with FIXED_PITCH-FF_DONTCARE/.
    Choice choice = ChoiceFor(charSet == kShiftJisCharSet ? kJapaneseCodePage : 0, variablePitch);
    char text[200];
    std::snprintf(text, sizeof text,
                  "NT_01/%d/%d/0/0/FW_NORMAL/0/0/0/%s/OUT_TT_ONLY_PRECIS/CLIP_DEFAULT_PRECIS/"
                  "DEFAULT_QUALITY/%s/",
                  height, width, choice.charSetName, choice.pitchName);
    return text;
}

FontOwner::~FontOwner() {
    // The helper's parent, the task window, may be gone already: the layer ignores the call.
    if (helperWindow_ != NULL_WIN) {
        xvt_vobj_destroy(helperWindow_);
    }
    SetNativeFont(nullptr);
}

native::NativeFont FontOwner::CreateNativeFont(int32_t height, int32_t width,
                                               int32_t pitchAndFamily, int32_t charSet,
                                               int32_t stockFallback) {
    native::LOGFONT logfont{height, width, 400, charSet, pitchAndFamily};
    native::NativeFont font = native::CreateFontIndirect(&logfont);
    return font ? font : native::GetStockFont(stockFallback);
}

native::NativeFont FontOwner::MakeFont(int32_t height, int32_t width, bool variablePitch) {
    fontHeight_ = height;
    fontWidth_ = width;
    variablePitch_ = variablePitch;
    Choice choice = ChoiceFor(native::GetKBCodePage(), variablePitch);
    charSet_ = choice.charSet;
    return CreateNativeFont(height, width, choice.pitchAndFamily, choice.charSet,
                            choice.stockFallback);
}

void FontOwner::ApplyNativeFont(WINDOW win) {
    // The height stays 0 until MakeFont has run, so a window passed in before that keeps the font
    // it has.
    if (fontHeight_ > 0) {
        xvt_dwin_set_font_native_desc(
            win, Descriptor(fontHeight_, fontWidth_, charSet_, variablePitch_).c_str());
    }
    nativeFontApplied_ = true;
}

void FontOwner::SetControlFont(WINDOW control) {
    if (nativeFont_) {
        native::SetWindowFont(
            reinterpret_cast<native::NativeWnd>(xvt_vobj_get_attr(control, ATTR_NATIVE_WINDOW)),
            nativeFont_);
    }
}

WINDOW FontOwner::HelperWindow() {
    // If creation yields NULL_WIN, nothing is cached and the next call tries again.
    if (helperWindow_ == NULL_WIN) {
        RCT one = MakeRect(0, 0, 1, 1);
        WINDOW task = reinterpret_cast<WINDOW>(xvt_vobj_get_attr(NULL_WIN, ATTR_TASK_WINDOW));
        helperWindow_ =
            xvt_win_create(W_PLAIN, &one, nullptr, 0, task, 0x810, EM_NONE, IgnoreEvents, 0);
    }
    return helperWindow_;
}

void FontOwner::SetNativeFont(native::NativeFont font) {
    // Setting the handle already held must not delete it, since it stays in use. Null deletes the
    // current font and leaves none, which is how the destructor releases it.
    if (nativeFont_ && nativeFont_ != font) {
        native::DeleteFont(nativeFont_);
    }
    nativeFont_ = font;
}

}  // namespace kestrel
