/*
 * Works out in plain integers how rectangles meet, where pixels go when an area is scrolled and
 * which font a descriptor names. Nothing here draws or keeps state, so the functions can be called
 * in any order. Intersect and PlanScroll share IsEmpty's rule for an area without pixels.
 */
#include "xvt/layout.h"

#include <algorithm>
#include <charconv>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/config/text.h"

namespace kestrel::xvt_layout {
namespace {

// The number must fill the whole text: "12" passes, while "12px", a leading space or an empty
// field fails.
bool ParseInt(std::string_view text, int32_t* out) {
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), *out);
    return ec == std::errc() && end == text.data() + text.size();
}

}  // namespace

bool IsEmpty(const RCT& r) {
    return r.right <= r.left || r.bottom <= r.top;
}

RCT Intersect(const RCT& a, const RCT& b) {
    RCT r = MakeRect(std::max(a.top, b.top), std::max(a.left, b.left), std::min(a.bottom, b.bottom),
                     std::min(a.right, b.right));
    // Rectangles that only share an edge do not meet.
    return IsEmpty(r) ? RCT{} : r;
}

ScrollPlan PlanScroll(const RCT& area, int32_t dh, int32_t dv) {
    ScrollPlan plan;
    if (IsEmpty(area)) {
        return plan;
    }
    int32_t width = area.right - area.left;
    int32_t height = area.bottom - area.top;
    // 64-bit: the magnitude of INT32_MIN has no 32-bit value.
    if (std::abs(int64_t{dh}) >= width || std::abs(int64_t{dv}) >= height) {
        plan.exposedCount = 1;
        plan.exposed[0] = area;
        return plan;
    }
    if (dh == 0 && dv == 0) {
        return plan;
    }
    plan.copy = true;
    // Source: the part that stays inside the area after the shift.
    plan.from = MakeRect(area.top + std::max(0, -dv), area.left + std::max(0, -dh),
                         area.bottom - std::max(0, dv), area.right - std::max(0, dh));
    // For an area of 100 by 50 at the origin, dh 10 and dv -5 move rows 5 to 50, columns 0 to 90,
    // to rows 0 to 45, columns 10 to 100.
    plan.to = MakeRect(plan.from.top + dv, plan.from.left + dh, plan.from.bottom + dv,
                       plan.from.right + dh);
    // Uncovered: a horizontal band for dv, then a vertical band beside the copy for dh.
    if (dv > 0) {
        plan.exposed[plan.exposedCount++] =
            MakeRect(area.top, area.left, area.top + dv, area.right);
    } else if (dv < 0) {
        plan.exposed[plan.exposedCount++] =
            MakeRect(area.bottom + dv, area.left, area.bottom, area.right);
    }
    // This band spans only the copied rows, so the corner is not exposed twice: in that example it
    // is columns 0 to 10 of rows 0 to 45.
    if (dh > 0) {
        plan.exposed[plan.exposedCount++] =
            MakeRect(plan.to.top, area.left, plan.to.bottom, area.left + dh);
    } else if (dh < 0) {
        plan.exposed[plan.exposedCount++] =
            MakeRect(plan.to.top, area.right + dh, plan.to.bottom, area.right);
    }
    return plan;
}

bool ParseNativeFontDesc(std::string_view desc, FontSpec* out) {
    std::vector<std::string_view> fields;
    size_t start = 0;
    while (start < desc.size()) {
        size_t slash = desc.find('/', start);
        if (slash == std::string_view::npos) {
            slash = desc.size();
        }
        // Empty fields between slashes are kept, so positions stay fixed; a slash at the end adds
        // none.
        fields.push_back(desc.substr(start, slash - start));
        start = slash + 1;
    }
    // NT_01, height, width, escapement, orientation, weight, italic, underline, strike-out,
    // character set, output precision, clip precision, quality, pitch and family.
    if (fields.size() < 14 || fields[0] != "NT_01") {
        return false;
    }
    int32_t height = 0;
    if (!ParseInt(fields[1], &height) || height <= 0) {
        return false;
    }
    FontSpec face;
    face.pixels = height;
    int32_t weight = 0;
    face.bold = platform::EqualsNoCase(fields[5], "FW_BOLD") ||
                (ParseInt(fields[5], &weight) && weight >= 700);
    // Only the beginning is compared, since a family may follow the pitch.
    std::string_view pitch = fields[13];
    face.family =
        pitch.substr(0, 11) == "FIXED_PITCH" ? FontFamily::kCourier : FontFamily::kHelvetica;
    *out = face;
    return true;
}

FontFamily FamilyFromName(std::string_view name) {
    if (platform::EqualsNoCase(name, "courier") || platform::EqualsNoCase(name, "fixed")) {
        return FontFamily::kCourier;
    }
    if (platform::EqualsNoCase(name, "times")) {
        return FontFamily::kTimes;
    }
    return FontFamily::kHelvetica;
}

int32_t PointsToPixels(int32_t points) {
    // Adding 36, half the divisor, rounds to nearest: 11 points give 1092 / 72 = 15, not 14.
    return (points * 96 + 36) / 72;
}

}  // namespace kestrel::xvt_layout
