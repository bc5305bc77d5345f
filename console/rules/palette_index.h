#pragma once

// The indices of the console's palette of 15 colours, configuration ids 300 to 314 of section
// UserInterface; the colours themselves are the window's (console/window/colour_palette.h).

#include <cstdint>

namespace kestrel {

namespace palette {
inline constexpr int32_t kIndicator = 0;    // INDICATORCOLOR: bars
inline constexpr int32_t kBorder = 1;       // BORDERCOLOR
inline constexpr int32_t kTick = 2;         // TICKCOLOR
inline constexpr int32_t kInRange = 3;      // INRANGECOLOR: the band between the markers
inline constexpr int32_t kOutOfRange = 4;   // OUTOFRANGECOLOR
inline constexpr int32_t kData = 5;         // DataCOLOR: value texts
inline constexpr int32_t kLabel = 6;        // LABELCOLOR: captions, pens, text
inline constexpr int32_t kDisabled = 7;     // DISABLEDCOLOR
inline constexpr int32_t kWindow = 8;       // WINDOWCOLOR: window fill
inline constexpr int32_t kLightShadow = 9;  // LIGHTSHADOWCOLOR
inline constexpr int32_t kDarkShadow = 10;  // DARKSHADOWCOLOR
inline constexpr int32_t kStatusPane = 11;  // STATUSPANECOLOR
inline constexpr int32_t kEventPane = 12;   // EventPANECOLOR
inline constexpr int32_t kError = 13;       // ErrorCOLOR: alarm fills
inline constexpr int32_t kWarning = 14;     // WARNINGCOLOR
inline constexpr int32_t kCount = 15;
inline constexpr int32_t kFirstConfigId = 300;
}  // namespace palette

}  // namespace kestrel
