#pragma once

#include <cstdint>
#include <string>

#include "foundation/observable.h"
#include "xvt/native.h"
#include "xvt/xvt.h"

namespace kestrel {

// An object with one native font of its own, made for its code page and pitch, which it gives
// to toolkit windows (a font descriptor) and controls (WM_SETFONT). It keeps a hidden 1 x 1
// window for measuring text in that font.
class FontOwner : public Observable {
  public:
    static constexpr int32_t kAnsiCharSet = 0;
    static constexpr int32_t kShiftJisCharSet = 128;
    static constexpr int32_t kJapaneseCodePage = 932;

    // What a font is made of for a code page and pitch.
    struct Choice {
        int32_t charSet;
        int32_t pitchAndFamily;
        int32_t stockFallback;
        const char* charSetName;  // as the font descriptor names them
        const char* pitchName;
    };
    static Choice ChoiceFor(int32_t codePage, bool variablePitch);
    // The toolkit's native font descriptor of a font.
    static std::string Descriptor(int32_t height, int32_t width, int32_t charSet,
                                  bool variablePitch);

    FontOwner() = default;
    ~FontOwner() override;

    // A native font of the cell; the stock font given as fallback when it cannot be made.
    static native::NativeFont CreateNativeFont(int32_t height, int32_t width,
                                               int32_t pitchAndFamily, int32_t charSet,
                                               int32_t stockFallback);
    // Stores the cell and the pitch, chooses the rest by the keyboard code page and makes the
    // font; the caller keeps it as the native font (SetNativeFont).
    native::NativeFont MakeFont(int32_t height, int32_t width, bool variablePitch);
    // Gives the window this owner's font (when there is one of a height above 0) and records
    // that it was applied either way.
    void ApplyNativeFont(WINDOW win);
    // Gives a control this owner's native font, when there is one.
    void SetControlFont(WINDOW control);
    // The hidden window to measure text on, made on first use.
    WINDOW HelperWindow();

    bool VariablePitch() const { return variablePitch_; }
    int32_t CharSet() const { return charSet_; }
    int32_t FontHeight() const { return fontHeight_; }
    int32_t FontWidth() const { return fontWidth_; }
    bool NativeFontApplied() const { return nativeFontApplied_; }
    native::NativeFont NativeFont() const { return nativeFont_; }

  protected:
    // Takes ownership of the font; a previous one is deleted.
    void SetNativeFont(native::NativeFont font);
    void SetNativeFontApplied(bool applied) { nativeFontApplied_ = applied; }

  private:
    bool variablePitch_ = false;
    int32_t charSet_ = 0;
    int32_t fontHeight_ = 0;
    int32_t fontWidth_ = 0;
    WINDOW helperWindow_ = NULL_WIN;
    bool nativeFontApplied_ = false;
    native::NativeFont nativeFont_ = nullptr;
};

}  // namespace kestrel
