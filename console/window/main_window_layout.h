#pragma once

// The main window's layout in character cells (width w, line height h of its font), its size
// rules, and which panes the server's updates show or hide.

#include <cstdint>
#include <optional>
#include <string>

#include "xvt/xvt.h"

namespace kestrel {

inline constexpr int32_t kMinimumColumns = 96;
inline constexpr int32_t kMinimumLines = 25;

// The six panes' rectangles, as MainWindow::OnCreate places them.
struct MainPaneRects {
    RCT statusStrip;
    RCT infoStrip;
    RCT readingsPanel;
    RCT barGraphPanel;
    RCT lastEvents;
    RCT modelCaption;
};
MainPaneRects MainPaneRectsOf(int32_t w, int32_t h);

// The minimum client size in pixels.
struct MinimumSize {
    int32_t width;
    int32_t height;
};
MinimumSize MinimumSizeOf(int32_t w, int32_t h);

// The frame around the client area, from toolkit attributes 500, 501, 506 and 507.
struct FrameSize {
    int32_t horizontal;  // 2 x 500
    int32_t vertical;    // 2 x 501 + 506 + 507
};
FrameSize FrameSizeOf(int32_t frameWidth500, int32_t frameHeight501, int32_t title506,
                      int32_t menuBar507);

// The first size change: the window moved so that a minimum client area is centred on the
// screen.
RCT CentredRect(int32_t screenWidth, int32_t screenHeight, const FrameSize& frame,
                const MinimumSize& minimum);
// Later size changes: the rectangle to move the window to when it is below the minimum (its
// client top-left in the parent's coordinates, and its outer size); nothing when it is not.
std::optional<RCT> EnlargedRect(const RCT& clientInParent, int32_t outerWidth, int32_t outerHeight,
                                const FrameSize& frame, const MinimumSize& minimum);

// What a resize moves (B, R: the client rectangle's bottom and right); the strips and the
// readings panel keep their places.
struct ResizedPanes {
    RCT barGraphPanel;
    RCT lastEvents;
    RCT modelCaption;
};
ResizedPanes ResizedPanesOf(int32_t clientBottom, int32_t clientRight, int32_t w, int32_t h,
                            const RCT& barGraphPanel, const RCT& lastEvents,
                            const RCT& modelCaption);

// Where "Last Two Events:" is drawn: x and the baseline, one line above the last-events pane.
struct LabelPosition {
    int32_t x;
    int32_t baseline;
};
inline constexpr const char* kLastEventsLabel = "Last Two Events:";
LabelPosition LastEventsLabelPosition(int32_t clientBottom, int32_t w, int32_t h);

// The panes of a strip or panel, one line each, stacked from its client top T: the first at
// (T, left, T + h, right).
RCT StackedLine(int32_t clientTop, int32_t left, int32_t right, int32_t h, int32_t row);

// Whether an update makes the panes look at the server again: 7008, or 207 = 302.
bool IsServerRefresh(int32_t code, const char* value);
// A 207 with any value but 302: the strips and the panel hide what only a communicating
// server fills.
bool IsCommunicationBreak(int32_t code, const char* value);
// The information strip, readings panel and bar graphs are shown exactly when 2022 reads
// "SMART" (any case).
bool SmartPanesVisible(int32_t readResult, const std::string& signallingKind);

// What the information strip shows of its fault-tolerance panes.
struct FaultPanesShown {
    bool badPacks;
    bool badModules;

    bool operator==(const FaultPanesShown&) const = default;
};
// For 7008 or 207 = 302, by the connection kind and the total of UPS modules (155): a modular
// UPS (7018) shows its bad packs, and its bad modules when it has modules.
FaultPanesShown FaultPanesOnServer(int32_t kind, int32_t totalModules);
}  // namespace kestrel
