/*
 * Checks the main window's layout arithmetic and visibility rules as plain functions, without
 * creating a window. The layout tests pass cell, screen and frame sizes in and compare whole
 * rectangles through Parts. Several take their input from MainPaneRectsOf or MinimumSizeOf, so a
 * change to the base layout shows up in the centring, enlarging and resizing tests too. The
 * remaining tests pin down which codes and values refresh the panes, signal a break or show the
 * fault panes.
 */
#include "console/window/main_window_layout.h"

#include <gtest/gtest.h>

#include <vector>

#include "foundation/status.h"

namespace kestrel {
namespace {

// Every expected list below follows this order: top, left, bottom, right. A vector lets one
// assertion compare and print all four edges.
std::vector<int32_t> Parts(const RCT& r) {
    return {r.top, r.left, r.bottom, r.right};
}

TEST(MainWindowLayoutTest, PanesInCharacterCells) {
    struct Case {
        int32_t w;
        int32_t h;
    };
    // Cells of 1 x 1 expose the bare multipliers, while 8 x 16 puts the status strip at 32, 16,
    // 80, 328.
    for (Case c : {Case{8, 16}, Case{7, 15}, Case{1, 1}}) {
        SCOPED_TRACE(::testing::Message() << c.w << " x " << c.h);
        MainPaneRects rects = MainPaneRectsOf(c.w, c.h);
        int32_t w = c.w;
        int32_t h = c.h;
        EXPECT_EQ(Parts(rects.statusStrip), (std::vector<int32_t>{2 * h, 2 * w, 5 * h, 41 * w}));
        EXPECT_EQ(Parts(rects.infoStrip), (std::vector<int32_t>{6 * h, 2 * w, 9 * h, 41 * w}));
        EXPECT_EQ(Parts(rects.readingsPanel),
                  (std::vector<int32_t>{10 * h, 2 * w, 17 * h, 41 * w}));
        EXPECT_EQ(Parts(rects.barGraphPanel), (std::vector<int32_t>{h, 42 * w, 19 * h, 94 * w}));
        EXPECT_EQ(Parts(rects.modelCaption), (std::vector<int32_t>{19 * h, 2 * w, 20 * h, 19 * w}));
    }
    // 21.5 lines are truncated.
    EXPECT_EQ(Parts(MainPaneRectsOf(8, 15).lastEvents), (std::vector<int32_t>{322, 16, 360, 752}));
    EXPECT_EQ(Parts(MainPaneRectsOf(8, 16).lastEvents), (std::vector<int32_t>{344, 16, 384, 752}));
    // The minimum is 96 columns by 25 lines: 96 * 8 = 768 and 25 * 16 = 400.
    EXPECT_EQ(MinimumSizeOf(8, 16).width, 768);
    EXPECT_EQ(MinimumSizeOf(8, 16).height, 400);
}

TEST(MainWindowLayoutTest, FirstSizeChangeCentres) {
    FrameSize frame = FrameSizeOf(4, 4, 20, 22);
    EXPECT_EQ(frame.horizontal, 8);
    EXPECT_EQ(frame.vertical, 50);
    MinimumSize minimum = MinimumSizeOf(8, 16);
    // Half the free space plus half the frame gives the corner: left is (1024 - 768) / 2 + 8 / 2 =
    // 132, top is (768 - 400) / 2 + 50 / 2 = 209. Adding the minimum size gives right 900 and
    // bottom 609.
    EXPECT_EQ(Parts(CentredRect(1024, 768, frame, minimum)),
              (std::vector<int32_t>{209, 132, 609, 900}));
    // Without a window manager the frame is 0; the formula still holds.
    EXPECT_EQ(Parts(CentredRect(1024, 768, FrameSizeOf(0, 0, 0, 0), minimum)),
              (std::vector<int32_t>{184, 128, 584, 896}));
    // A screen smaller than the minimum: halves truncate toward zero.
    EXPECT_EQ(Parts(CentredRect(640, 399, FrameSizeOf(0, 0, 0, 0), minimum)),
              (std::vector<int32_t>{0, -64, 400, 704}));
}

TEST(MainWindowLayoutTest, BelowTheMinimumIsEnlarged) {
    FrameSize frame = FrameSizeOf(4, 4, 20, 22);
    MinimumSize minimum = MinimumSizeOf(8, 16);  // 768 x 400
    RCT client = MakeRect(100, 50, 400, 700);
    // Outer 708 wide is 700 of client: too narrow; 450 high is 400: enough.
    EXPECT_EQ(Parts(*EnlargedRect(client, 708, 450, frame, minimum)),
              (std::vector<int32_t>{100, 50, 400, 818}));
    // One pixel short: 449 - 50 = 399, so only the bottom moves, to 100 + 400. The top left corner
    // stays put and the sufficient width is left alone.
    EXPECT_EQ(Parts(*EnlargedRect(client, 800, 449, frame, minimum)),
              (std::vector<int32_t>{100, 50, 500, 700}));
    EXPECT_EQ(Parts(*EnlargedRect(client, 10, 10, frame, minimum)),
              (std::vector<int32_t>{100, 50, 500, 818}));
    // Exactly the minimum, 776 - 8 = 768 by 450 - 50 = 400, is enough and yields no rectangle.
    EXPECT_FALSE(EnlargedRect(client, 776, 450, frame, minimum));
    EXPECT_FALSE(EnlargedRect(client, 2000, 2000, frame, minimum));
}

TEST(MainWindowLayoutTest, ResizeMovesTheLowerPanes) {
    MainPaneRects rects = MainPaneRectsOf(8, 16);
    // The old rectangles use lines of 16 and the resize lines of 15, which shows what is kept and
    // what is recomputed. The graph panel keeps top 16 and left 336; its right edge becomes 1000 -
    // 2 * 8 = 984 and its bottom 600 - 6 * 15 = 510, where the model caption now starts.
    ResizedPanes moved =
        ResizedPanesOf(600, 1000, 8, 15, rects.barGraphPanel, rects.lastEvents, rects.modelCaption);
    EXPECT_EQ(Parts(moved.barGraphPanel), (std::vector<int32_t>{16, 336, 510, 984}));
    // 3.5 lines of 15 are 52.
    EXPECT_EQ(Parts(moved.lastEvents), (std::vector<int32_t>{548, 16, 585, 984}));
    EXPECT_EQ(Parts(moved.modelCaption), (std::vector<int32_t>{510, 16, 525, 152}));
    LabelPosition label = LastEventsLabelPosition(600, 8, 15);
    EXPECT_EQ(label.x, 16);
    EXPECT_EQ(label.baseline, 540);
    EXPECT_STREQ(kLastEventsLabel, "Last Two Events:");
}

TEST(MainWindowLayoutTest, StackedLines) {
    EXPECT_EQ(Parts(StackedLine(0, 8, 320, 16, 0)), (std::vector<int32_t>{0, 8, 16, 320}));
    // The first argument is the starting top and the last the line index: 3 + 2 * 16 = 35.
    EXPECT_EQ(Parts(StackedLine(3, 8, 320, 16, 2)), (std::vector<int32_t>{35, 8, 51, 320}));
}

TEST(MainWindowVisibilityTest, SmartPanesBy2022) {
    struct Case {
        int32_t code;
        const char* value;
        bool decides;
    };
    // Code 7008 decides even with an empty value. Code 207 does not for 381, 337, 301 or null, and
    // 210 does not even with 302.
    const Case updates[] = {
        {7008, "UPSHOST", true}, {7008, "", true},    {207, "302", true},  {207, "381", false},
        {207, "337", false},     {207, "301", false}, {210, "302", false}, {207, nullptr, false},
    };
    for (const Case& c : updates) {
        EXPECT_EQ(IsServerRefresh(c.code, c.value), c.decides)
            << c.code << " " << (c.value ? c.value : "(null)");
    }
    // The comparison ignores case but takes the whole value, so a trailing blank fails. A status
    // of kNotResolved hides the panes whatever the value says.
    EXPECT_TRUE(SmartPanesVisible(0, "SMART"));
    EXPECT_TRUE(SmartPanesVisible(0, "smart"));
    EXPECT_TRUE(SmartPanesVisible(0, "Smart"));
    EXPECT_FALSE(SmartPanesVisible(0, "Simple"));
    EXPECT_FALSE(SmartPanesVisible(0, ""));
    EXPECT_FALSE(SmartPanesVisible(0, "SMART "));
    EXPECT_FALSE(SmartPanesVisible(status::kNotResolved, "SMART"));

    EXPECT_TRUE(IsCommunicationBreak(207, "381"));
    EXPECT_TRUE(IsCommunicationBreak(207, "301"));
    // An empty value is a break for 207 but not for 7008.
    EXPECT_TRUE(IsCommunicationBreak(207, ""));
    EXPECT_FALSE(IsCommunicationBreak(207, "302"));
    EXPECT_FALSE(IsCommunicationBreak(7008, ""));
}

TEST(InfoStripTest, FaultPanesByConnectionKind) {
    EXPECT_EQ(FaultPanesOnServer(7015, 4), (FaultPanesShown{false, false}));
    EXPECT_EQ(FaultPanesOnServer(7017, 4), (FaultPanesShown{false, false}));
    // The first flag follows from 7018 alone; the second also needs a positive count, so 0 and -1
    // both leave it off.
    EXPECT_EQ(FaultPanesOnServer(7018, 0), (FaultPanesShown{true, false}));
    EXPECT_EQ(FaultPanesOnServer(7018, 4), (FaultPanesShown{true, true}));
    EXPECT_EQ(FaultPanesOnServer(7018, -1), (FaultPanesShown{true, false}));
}

}  // namespace
}  // namespace kestrel
