#pragma once

#include <cstdint>

#include "xvt/xvt.h"

namespace kestrel {

// The program's rectangle: pixels as 32-bit values, in the toolkit's order (top, left, bottom,
// right).
struct Rect {
    int32_t top = 0;
    int32_t left = 0;
    int32_t bottom = 0;
    int32_t right = 0;

    int32_t Height() const { return bottom - top; }
    int32_t Width() const { return right - left; }
    bool operator==(const Rect&) const = default;
};

inline Rect RectFromRct(const RCT& r) {
    return Rect{r.top, r.left, r.bottom, r.right};
}

// The toolkit's 16-bit form of a program rectangle.
inline RCT RctFromRect(const Rect& r) {
    return MakeRect(r.top, r.left, r.bottom, r.right);
}

// Places the toolkit window `win` at `to`, in its parent's coordinates.
inline void MoveTo(WINDOW win, const Rect& to) {
    RCT r = RctFromRect(to);
    xvt_vobj_move(win, &r);
}

// The outer rectangle of the toolkit window `win`, in its parent's coordinates.
inline Rect OuterRectOf(WINDOW win) {
    RCT r{};
    xvt_vobj_get_outer_rect(win, &r);
    return RectFromRct(r);
}

}  // namespace kestrel
