/*
 * Checks a shown dialog in two passes over its template. The first looks up each control, tests
 * its rectangle against the client area and collects it; the second compares the collected
 * rectangles pair by pair. Failures are expectations, not assertions, so one run reports every
 * misplaced control.
 */
#include "tests/console/dialog_layout_check.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kestrel::testing {

namespace {

// Shared edges count as inside, so a control may fill its container exactly.
bool Inside(const RCT& inner, const RCT& outer) {
    return inner.left >= outer.left && inner.right <= outer.right && inner.top >= outer.top &&
           inner.bottom <= outer.bottom;
}

// Strict comparisons let neighbours touch: (0,0)-(10,10) and (10,0)-(20,10) do not overlap.
bool Overlap(const RCT& a, const RCT& b) {
    return a.left < b.right && b.left < a.right && a.top < b.bottom && b.top < a.bottom;
}

std::string Describe(const RCT& r) {
    return "(" + std::to_string(r.left) + "," + std::to_string(r.top) + ")-(" +
           std::to_string(r.right) + "," + std::to_string(r.bottom) + ")";
}

}  // namespace

void ExpectLaidOut(WINDOW dialog, const xvt_res::DialogTemplate& layout) {
    RCT client{};
    xvt_vobj_get_client_rect(dialog, &client);
    struct Placed {
        int32_t id;
        int32_t kind;
        RCT rect;
    };
    std::vector<Placed> placed;
    for (const xvt_res::DialogItem& item : layout.items) {
        WINDOW ctl = xvt_win_get_ctl(dialog, item.id);
        EXPECT_NE(ctl, NULL_WIN) << "control " << item.id;
        if (ctl == NULL_WIN) {
            continue;
        }
        RCT r{};
        xvt_vobj_get_outer_rect(ctl, &r);
        EXPECT_TRUE(Inside(r, client))
            << "control " << item.id << " at " << Describe(r) << " outside " << Describe(client);
        // An empty or inverted rectangle could pass the Inside test, so its size is checked
        // separately.
        EXPECT_GT(r.right, r.left) << "control " << item.id;
        EXPECT_GT(r.bottom, r.top) << "control " << item.id;
        placed.push_back({item.id, item.kind, r});
    }
    for (size_t i = 0; i < placed.size(); ++i) {
        for (size_t j = i + 1; j < placed.size(); ++j) {
            const Placed& a = placed[i];
            const Placed& b = placed[j];
            // Only full containment in a group box is excused; a control that crosses the box's
            // border is still reported.
            if ((a.kind == WC_GROUPBOX && Inside(b.rect, a.rect)) ||
                (b.kind == WC_GROUPBOX && Inside(a.rect, b.rect))) {
                continue;
            }
            EXPECT_FALSE(Overlap(a.rect, b.rect))
                << "controls " << a.id << " " << Describe(a.rect) << " and " << b.id << " "
                << Describe(b.rect) << " overlap";
        }
    }
}

}  // namespace kestrel::testing
