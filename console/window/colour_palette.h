#pragma once

// The console's palette of 15 colours, configuration ids 300 to 314 of section UserInterface:
// the colours, loaded from their configuration texts.

#include <array>
#include <cstdint>
#include <functional>
#include <string>

#include "console/rules/palette_index.h"
#include "foundation/status.h"
#include "xvt/xvt.h"

namespace kestrel {

namespace palette {
// Every colour until the palette is loaded.
inline constexpr COLOR kUnloaded = COLOR_YELLOW;
}  // namespace palette

using Palette = std::array<COLOR, palette::kCount>;

// Colour `index` from its configuration text and the result of its read: "r,g,b" (each taken
// AND 255, palette index 0), else a standard colour name in any case, else red. An
// EventPANECOLOR that the file does not hold (the default was used, 44) is white.
COLOR LoadColour(int32_t index, Status readResult, const std::string& text);

// Reads configuration id, into text; answers the read's result (ConfigManager::GetById).
using ConfigReader = std::function<Status(int32_t id, std::string& text)>;
// All 15 colours, each read through `read`.
Palette LoadColours(const ConfigReader& read);

}  // namespace kestrel
