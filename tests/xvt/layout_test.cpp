/*
 * Tests the layout helpers with plain values and no fixture: rectangle arithmetic, clamping to
 * 16-bit coordinates, scroll planning and font descriptors. Rectangles are given as top, left,
 * bottom, right, with the bottom and right edges exclusive, and the scroll cases rely on both
 * conventions. Tables of cases feed a shared loop in which SCOPED_TRACE names the failing row. The
 * tests share no state, so they can run in any order.
 */
#include "xvt/layout.h"

#include <gtest/gtest.h>

namespace kestrel::xvt_layout {
namespace {

// Compares field by field and yields only a bool, so a failing EXPECT_TRUE around it does not
// print the coordinates that differ.
bool Same(const RCT& a, const RCT& b) {
    return a.top == b.top && a.left == b.left && a.bottom == b.bottom && a.right == b.right;
}

TEST(LayoutTest, IntersectAndEmptiness) {
    RCT a = MakeRect(0, 0, 10, 10);
    EXPECT_TRUE(Same(Intersect(a, MakeRect(5, 5, 20, 20)), MakeRect(5, 5, 10, 10)));
    // The first rectangle ends at row 10 and the second starts there. Since bottom is exclusive,
    // they share no row.
    EXPECT_TRUE(IsEmpty(Intersect(a, MakeRect(10, 0, 20, 10)))) << "touching edges do not meet";
    EXPECT_TRUE(IsEmpty(RCT{}));
    // One collapsed dimension is enough: this one is 4 wide but 0 high.
    EXPECT_TRUE(IsEmpty(MakeRect(5, 5, 5, 9)));
    EXPECT_FALSE(IsEmpty(MakeRect(5, 5, 6, 6)));
}

// RCT and PNT hold 16-bit coordinates: wider values clamp to the range instead of wrapping
// (70000 would wrap to 4464, 65541 to 5).
TEST(LayoutTest, CoordinatesBeyondSixteenBitsClamp) {
    struct Case {
        // 64 bits wide, so that a case can hold a sum that no longer fits in 32 bits.
        int64_t in;
        int16_t out;
    } cases[] = {
        {0, 0},
        {1234, 1234},
        {-1234, -1234},
        {32767, 32767},
        {-32768, -32768},
        {32768, 32767},
        {-32769, -32768},
        {40000, 32767},
        {-40000, -32768},
        {65541, 32767},
        {70000, 32767},
        {-70000, -32768},
        {INT32_MAX, 32767},
        {INT32_MIN, -32768},
        {int64_t{INT32_MAX} + 100, 32767},  // a sum that left the 32-bit range
        {int64_t{INT32_MIN} - 100, -32768},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.in);
        EXPECT_EQ(ClampCoordinate(c.in), c.out);
        // Passing the negated value as left tests both ends of the range in one rectangle: for
        // -32768, top stays -32768 while left becomes 32768 and clamps to 32767.
        RCT r = MakeRect(c.in, -c.in, c.in, 7);
        EXPECT_EQ(r.top, c.out);
        EXPECT_EQ(r.left, ClampCoordinate(-c.in));
        EXPECT_EQ(r.bottom, c.out);
        EXPECT_EQ(r.right, 7);
        // MakePoint takes the horizontal value first, whereas MakeRect starts with top, a vertical
        // one.
        PNT p = MakePoint(c.in, 3);
        EXPECT_EQ(p.h, c.out);
        EXPECT_EQ(p.v, 3);
        EXPECT_EQ(MakePoint(-5, c.in).v, c.out);
    }
    // A wide rectangle keeps its order: it is cut to the range, never turned inside out.
    RCT wide = MakeRect(-50000, -50000, 50000, 50000);
    // Wrapping would turn -50000 into 15536 and 50000 into -15536, putting top below bottom and
    // making the rectangle empty.
    EXPECT_TRUE(Same(wide, RCT{INT16_MIN, INT16_MIN, INT16_MAX, INT16_MAX}));
    EXPECT_FALSE(IsEmpty(wide));
}

TEST(LayoutTest, ScrollPlans) {
    const RCT area = MakeRect(10, 20, 110, 220);  // 100 high, 200 wide
    struct Case {
        // Positive dh moves the content right and positive dv moves it down.
        int32_t dh, dv;
        bool copy;
        // Both have the same size: to is from shifted by the offset, and both lie inside the area.
        // For dh 5 and dv 10, rows 10..100 go to 20..110 and columns 20..215 to 25..220.
        RCT from, to;
        int32_t exposed;
        RCT first, second;
    } cases[] = {
        // Content moves up 10: rows 20..110 go to 10..100, the bottom strip is uncovered.
        {0, -10, true, MakeRect(20, 20, 110, 220), MakeRect(10, 20, 100, 220), 1,
         MakeRect(100, 20, 110, 220), RCT{}},
        {0, 10, true, MakeRect(10, 20, 100, 220), MakeRect(20, 20, 110, 220), 1,
         MakeRect(10, 20, 20, 220), RCT{}},
        {-5, 0, true, MakeRect(10, 25, 110, 220), MakeRect(10, 20, 110, 215), 1,
         MakeRect(10, 215, 110, 220), RCT{}},
        {5, 10, true, MakeRect(10, 20, 100, 215), MakeRect(20, 25, 110, 220), 2,
         MakeRect(10, 20, 20, 220), MakeRect(20, 20, 110, 25)},
        // An offset of the whole height or more (a far thumb jump): repaint only.
        {0, -100, false, RCT{}, RCT{}, 1, area, RCT{}},
        {0, 24471, false, RCT{}, RCT{}, 1, area, RCT{}},
        {0, 0, false, RCT{}, RCT{}, 0, RCT{}, RCT{}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "dh " << c.dh << " dv " << c.dv);
        ScrollPlan plan = PlanScroll(area, c.dh, c.dv);
        EXPECT_EQ(plan.copy, c.copy);
        if (c.copy) {
            EXPECT_TRUE(Same(plan.from, c.from));
            EXPECT_TRUE(Same(plan.to, c.to));
        }
        // Fatal on a mismatch, because the count decides which strips are read below.
        ASSERT_EQ(plan.exposedCount, c.exposed);
        if (c.exposed > 0) {
            EXPECT_TRUE(Same(plan.exposed[0], c.first));
        }
        // A diagonal move uncovers two strips. The first spans the full width; the second starts
        // below it, at row 20 rather than 10, so the corner is not repainted twice.
        if (c.exposed > 1) {
            EXPECT_TRUE(Same(plan.exposed[1], c.second));
        }
    }
    EXPECT_EQ(PlanScroll(RCT{}, 0, 5).exposedCount, 0) << "nothing to scroll";
    // Offsets at the ends of the 32-bit range only repaint.
    for (int32_t far : {INT32_MIN, INT32_MAX}) {
        // Each extreme is tried on each axis. INT32_MIN has no positive counterpart in 32 bits, so
        // its distance cannot be found by plain negation in that type.
        for (ScrollPlan plan : {PlanScroll(area, far, 0), PlanScroll(area, 0, far)}) {
            EXPECT_FALSE(plan.copy) << far;
            ASSERT_EQ(plan.exposedCount, 1) << far;
            EXPECT_TRUE(Same(plan.exposed[0], area)) << far;
        }
    }
}

// The number after the NT_01 tag becomes the size, and the one after that (8, 7 or 0 here) does
// not show up in the result. FF_SWISS gives Helvetica, FIXED_PITCH gives Courier.
TEST(LayoutTest, NativeFontDescriptors) {
    FontSpec face;
    ASSERT_TRUE(
        ParseNativeFontDesc("NT_01/18/8/0/0/FW_NORMAL/0/0/0/ANSI_CHARSET/"
                            "OUT_TT_ONLY_PRECIS/CLIP_DEFAULT_PRECIS/DEFAULT_QUALITY/"
                            "VARIABLE_PITCH-FF_SWISS/",
                            &face));
    EXPECT_EQ(face, (FontSpec{FontFamily::kHelvetica, 18, false}));
    ASSERT_TRUE(
        ParseNativeFontDesc("NT_01/12/7/0/0/FW_NORMAL/0/0/0/SHIFTJIS_CHARSET/"
                            "OUT_TT_ONLY_PRECIS/CLIP_DEFAULT_PRECIS/DEFAULT_QUALITY/"
                            "FIXED_PITCH-FF_DONTCARE/",
                            &face));
    EXPECT_EQ(face, (FontSpec{FontFamily::kCourier, 12, false}));
    // Placeholder words in the last four fields do not make the parse fail.
    ASSERT_TRUE(ParseNativeFontDesc("NT_01/10/0/0/0/FW_BOLD/0/0/0/ANSI_CHARSET/a/b/c/d/", &face));
    EXPECT_TRUE(face.bold);

    // Parsing must leave the output alone on failure, so it starts with recognisable values.
    FontSpec untouched{FontFamily::kTimes, 9, true};
    // In turn: empty text, zero height, negative height, too few fields, a wrong tag, and a height
    // with a trailing letter.
    for (const char* bad : {"", "NT_01/0/8/0/0/FW_NORMAL/0/0/0/A/B/C/D/E/",
                            "NT_01/-3/8/0/0/FW_NORMAL/0/0/0/A/B/C/D/E/", "NT_01/12/7/0/0",
                            "XX_01/12/7/0/0/FW_NORMAL/0/0/0/A/B/C/D/E/",
                            "NT_01/1x/7/0/0/FW_NORMAL/0/0/0/A/B/C/D/E/"}) {
        FontSpec out = untouched;
        EXPECT_FALSE(ParseNativeFontDesc(bad, &out)) << bad;
        EXPECT_EQ(out, untouched) << bad;
    }
}

TEST(LayoutTest, FamiliesAndPoints) {
    EXPECT_EQ(FamilyFromName("helvetica"), FontFamily::kHelvetica);
    EXPECT_EQ(FamilyFromName("Courier"), FontFamily::kCourier);
    EXPECT_EQ(FamilyFromName("times"), FontFamily::kTimes);
    // An unknown name falls back to Helvetica instead of failing.
    EXPECT_EQ(FamilyFromName("unknown"), FontFamily::kHelvetica);
    // The values match 96 pixels per 72 points, rounded to nearest: 7 points give 9.33 and so 9, 8
    // give 10.67 and so 11.
    EXPECT_EQ(PointsToPixels(7), 9);
    EXPECT_EQ(PointsToPixels(8), 11);
    EXPECT_EQ(PointsToPixels(12), 16);
}

}  // namespace
}  // namespace kestrel::xvt_layout
