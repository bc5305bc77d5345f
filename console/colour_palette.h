#pragma once

// The console's palette of 15 colours, configuration ids 300 to 314 of section UserInterface.

#include <array>
#include <cstdint>
#include <functional>
#include <string>

#include "xvt/xvt.h"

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
// Every colour until the palette is loaded.
inline constexpr COLOR kUnloaded = COLOR_YELLOW;
}  // namespace palette

using Palette = std::array<COLOR, palette::kCount>;

// Colour `index` from its configuration text and the result of its read: "r,g,b" (each taken
// AND 255, palette index 0), else a standard colour name in any case, else red. An
// EventPANECOLOR that the file does not hold (the default was used, 44) is white.
COLOR LoadColour(int32_t index, int32_t readResult, const std::string& text);

// Reads configuration id, into text; answers the read's result (ConfigManager::GetById).
using ConfigReader = std::function<int32_t(int32_t id, std::string& text)>;
// All 15 colours, each read through `read`.
Palette LoadColours(const ConfigReader& read);

}  // namespace kestrel
