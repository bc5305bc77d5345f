#pragma once

#include <cstdint>

#include "ui/font_owner.h"

namespace kestrel {

// A font whose cell fits `lines` x `columns` into a box of `height` x `width` pixels; unless
// `exact`, never larger than the system font.
class FittedFont : public FontOwner {
  public:
    FittedFont(int32_t height, int32_t width, int32_t lines, int32_t columns, bool variablePitch,
               bool exact);
};

}  // namespace kestrel
