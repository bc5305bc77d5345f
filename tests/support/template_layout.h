/*
 * Finds the template of an open dialog, looks up the live control of each template item and checks
 * the real rectangles. The first pass checks controls one by one and collects their rectangles;
 * the second compares them in pairs. Misplaced or cut controls are reported without stopping,
 * while a missing dialog, template or control ends the check at once.
 */
#pragma once

// The check every dialog's display test makes of its open dialog: each control of its template
// exists, lies inside the dialog's client area, shows its text uncut and overlaps no other
// control (a group box may hold controls, never cut through one).

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "xvt/resource.h"
#include "xvt/testing.h"
#include "xvt/xvt.h"

namespace kestrel::testing {

// Edges may touch: a rectangle equal to the outer one counts as inside.
inline bool Inside(const RCT& inner, const RCT& outer) {
    return inner.left >= outer.left && inner.right <= outer.right && inner.top >= outer.top &&
           inner.bottom <= outer.bottom;
}

// Strict comparisons, so neighbours that share an edge do not overlap: with a.right = 50 and
// b.left = 50, 50 < 50 is false.
inline bool Overlap(const RCT& a, const RCT& b) {
    return a.left < b.right && b.left < a.right && a.top < b.bottom && b.top < a.bottom;
}

inline std::string Describe(const RCT& r) {
    return "(" + std::to_string(r.left) + "," + std::to_string(r.top) + ")-(" +
           std::to_string(r.right) + "," + std::to_string(r.bottom) + ")";
}

inline void ExpectTemplateLaidOut(WINDOW dialog) {
    ASSERT_NE(dialog, NULL_WIN);
    int32_t rid = 0;
    // Searches backwards, from each template's id to its open window, until the window is this
    // dialog.
    for (const xvt_res::DialogTemplate* t : xvt_res::Dialogs()) {
        if (xvt_test::FindByResource(t->rid) == dialog) {
            rid = t->rid;
        }
    }
    const xvt_res::DialogTemplate* dialogTemplate = xvt_res::FindDialog(rid);
    ASSERT_NE(dialogTemplate, nullptr) << "no template for the dialog";
    RCT client{};
    xvt_vobj_get_client_rect(dialog, &client);
    struct Placed {
        const xvt_res::DialogItem* item;
        RCT rect;
    };
    std::vector<Placed> placed;
    for (const xvt_res::DialogItem& item : dialogTemplate->items) {
        SCOPED_TRACE("control " + std::to_string(item.id));
        WINDOW ctl = xvt_win_get_ctl(dialog, item.id);
        // A fatal assertion returns from this function, so after a missing control no pair is
        // compared.
        ASSERT_NE(ctl, NULL_WIN) << "missing";
        RCT rect{};
        xvt_vobj_get_outer_rect(ctl, &rect);
        EXPECT_TRUE(Inside(rect, client)) << Describe(rect) << " outside " << Describe(client);
        EXPECT_TRUE(xvt_test::TextFits(ctl)) << "its text is cut";
        placed.push_back({&item, rect});
    }
    for (size_t i = 0; i < placed.size(); ++i) {
        for (size_t j = i + 1; j < placed.size(); ++j) {
            const Placed& a = placed[i];
            const Placed& b = placed[j];
            if (!Overlap(a.rect, b.rect)) {
                continue;
            }
            // Either of the two may be the group box. A box (0,0)-(100,50) may hold a button
            // (10,10)-(40,30), but a button reaching to x = 110 cuts its edge and fails.
            bool held = (a.item->kind == WC_GROUPBOX && Inside(b.rect, a.rect)) ||
                        (b.item->kind == WC_GROUPBOX && Inside(a.rect, b.rect));
            EXPECT_TRUE(held) << "controls " << a.item->id << " " << Describe(a.rect) << " and "
                              << b.item->id << " " << Describe(b.rect) << " overlap";
        }
    }
}

}  // namespace kestrel::testing
