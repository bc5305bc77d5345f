/*
 * Holds the arithmetic and the decisions behind the main window, as functions that keep no state
 * and touch no window. Positions come from the font's cell width and line height, so the layout
 * scales with the font. MainWindow takes its starting rectangles and minimum size from here on
 * creation, and asks again on each later size change. The remaining functions turn update codes
 * and values into yes or no answers about what to show.
 */
#include "console/window/main_window_layout.h"

#include <cmath>

#include "comm/attribute_codes.h"
#include "console/rules/console_codes.h"
#include "console/rules/number_text.h"
#include "foundation/status.h"
#include "foundation/text.h"

namespace kestrel {

namespace {

// Rounds toward zero: 3.5 lines of 15 pixels are 52.5 and give 52.
int32_t Lines(double count, int32_t h) {
    return static_cast<int32_t>(std::trunc(count * h));
}

}  // namespace

// The rectangles must stand in the order of the struct's members, as they are matched by position.
// MakeRect takes top, left, bottom, right.
MainPaneRects MainPaneRectsOf(int32_t w, int32_t h) {
    return {
        MakeRect(2 * h, 2 * w, 5 * h, 41 * w),           MakeRect(6 * h, 2 * w, 9 * h, 41 * w),
        MakeRect(10 * h, 2 * w, 17 * h, 41 * w),         MakeRect(h, 42 * w, 19 * h, 94 * w),
        MakeRect(Lines(21.5, h), 2 * w, 24 * h, 94 * w), MakeRect(19 * h, 2 * w, 20 * h, 19 * w),
    };
}

MinimumSize MinimumSizeOf(int32_t w, int32_t h) {
    return {kMinimumColumns * w, kMinimumLines * h};
}

FrameSize FrameSizeOf(int32_t frameWidth500, int32_t frameHeight501, int32_t title506,
                      int32_t menuBar507) {
    return {2 * frameWidth500, 2 * frameHeight501 + title506 + menuBar507};
}

// The result always has the minimum size; the frame only shifts it by half its extent. For a 1024
// by 768 screen, a frame of 8 and 48 and a minimum of 768 by 400, left is (1024 + 8 - 768) / 2 =
// 132 and top is (768 + 48 - 400) / 2 = 208.
RCT CentredRect(int32_t screenWidth, int32_t screenHeight, const FrameSize& frame,
                const MinimumSize& minimum) {
    int32_t top = (screenHeight + frame.vertical - minimum.height) / 2;
    int32_t left = (screenWidth + frame.horizontal - minimum.width) / 2;
    return MakeRect(top, left, top + minimum.height, left + minimum.width);
}

// Width and height are judged separately, and the top-left corner stays put. An outer width of 700
// with a frame of 8 leaves 692; below a minimum of 768, so the right edge becomes left + 768. A
// size equal to the minimum is enough.
std::optional<RCT> EnlargedRect(const RCT& clientInParent, int32_t outerWidth, int32_t outerHeight,
                                const FrameSize& frame, const MinimumSize& minimum) {
    RCT rect = clientInParent;
    bool enlarged = false;
    if (outerWidth - frame.horizontal < minimum.width) {
        rect = MakeRect(rect.top, rect.left, rect.bottom, rect.left + minimum.width);
        enlarged = true;
    }
    if (outerHeight - frame.vertical < minimum.height) {
        rect = MakeRect(rect.top, rect.left, rect.top + minimum.height, rect.right);
        enlarged = true;
    }
    if (!enlarged) {
        return std::nullopt;
    }
    return rect;
}

// Agrees with MainPaneRectsOf at the minimum size: with 25 lines the events start at 25 - 3.5 =
// 21.5 lines and the bar graphs end at 19. A change to one function needs the same change in the
// other.
ResizedPanes ResizedPanesOf(int32_t clientBottom, int32_t clientRight, int32_t w, int32_t h,
                            const RCT& barGraphPanel, const RCT& lastEvents,
                            const RCT& modelCaption) {
    return {
        MakeRect(barGraphPanel.top, barGraphPanel.left, clientBottom - Lines(6, h),
                 clientRight - 2 * w),
        MakeRect(clientBottom - Lines(3.5, h), lastEvents.left, clientBottom - h,
                 clientRight - 2 * w),
        MakeRect(clientBottom - Lines(6, h), modelCaption.left, clientBottom - Lines(5, h),
                 modelCaption.right),
    };
}

// The baseline is four lines above the bottom, half a line over the events pane. With a bottom of
// 400 and lines of 16 it is 336, and the pane starts at 344.
LabelPosition LastEventsLabelPosition(int32_t clientBottom, int32_t w, int32_t h) {
    return {2 * w, clientBottom - Lines(5, h) + h};
}

RCT StackedLine(int32_t clientTop, int32_t left, int32_t right, int32_t h, int32_t row) {
    int32_t top = clientTop + row * h;
    return MakeRect(top, left, top + h, right);
}

// A server change counts whatever its value; a communication state counts only when it reads as
// communicating. A null value is read as empty text.
bool IsServerRefresh(int32_t code, const char* value) {
    return code == kServerChanged ||
           (code == kCommState && IntegerValue(value != nullptr ? value : "") == kCommunicating);
}

bool IsCommunicationBreak(int32_t code, const char* value) {
    return code == kCommState && IntegerValue(value != nullptr ? value : "") != kCommunicating;
}

// A failed read hides the panes, whatever text the buffer holds.
bool SmartPanesVisible(int32_t readResult, const std::string& signallingKind) {
    return readResult == status::kOk && EqualsNoCase(signallingKind, "SMART");
}

// A module total alone shows nothing: a kind that is not modular gives false for both, even with 3
// modules.
FaultPanesShown FaultPanesOnServer(int32_t kind, int32_t totalModules) {
    bool modular = kind == console_code::kModularConnection;
    return {modular, modular && totalModules > 0};
}

}  // namespace kestrel
