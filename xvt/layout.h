#pragma once

// Display-free arithmetic of the toolkit layer: rectangles, scrolling, font descriptors.

#include <cstdint>
#include <string_view>

#include "xvt/xvt.h"

namespace kestrel::xvt_layout {

bool IsEmpty(const RCT& r);
// The common part of two rectangles; empty (all zero) when they do not meet.
RCT Intersect(const RCT& a, const RCT& b);
using kestrel::ClampCoordinate;
using kestrel::MakePoint;
using kestrel::MakeRect;

// How scrolling the pixels inside `area` by (dh, dv) is done: the part of the area that is
// copied (`from`, moved to `to`) and the strips left uncovered, which must be repainted. When
// an offset reaches the area's size nothing is copied and the whole area is uncovered.
struct ScrollPlan {
    bool copy = false;
    RCT from{};
    RCT to{};
    int32_t exposedCount = 0;
    RCT exposed[2]{};
};
ScrollPlan PlanScroll(const RCT& area, int32_t dh, int32_t dv);

enum class FontFamily { kHelvetica, kCourier, kTimes };
struct FontSpec {
    FontFamily family = FontFamily::kHelvetica;
    int32_t pixels = 14;
    bool bold = false;
    bool operator==(const FontSpec&) const = default;
};

// The system font of the screen window.
inline constexpr FontSpec kSystemFont{};

// "NT_01/height/width/.../PITCH-FAMILY/": the height is the pixel size, a FIXED_PITCH family
// gives the fixed-pitch face; a weight of FW_BOLD (or 700 and above) makes it bold. False for a
// text that is not such a descriptor or has no height above 0.
bool ParseNativeFontDesc(std::string_view desc, FontSpec* out);

// Family names as the window classes give them ("helvetica", "courier", "times", "fixed").
FontFamily FamilyFromName(std::string_view name);

// Points to pixels at the layer's fixed 96 dpi, rounded.
int32_t PointsToPixels(int32_t points);

}  // namespace kestrel::xvt_layout
