// The tray's pictures: a battery on its side whose fill and mark tell the state. They are
// drawn from proportions, so every size a tray asks for is sharp.

#include "platform/tray/tray_pictures.h"

#include <FL/fl_draw.H>

#include <algorithm>

namespace kestrel::platform {

namespace {

// Turns an icon name into a picture: the name is looked up in a fixed table, whose row gives the
// fill colour, the fill level and the mark. The drawing function then paints back to front with
// FLTK calls: white body, fill, black outline and terminal, and the mark last. Nothing is kept
// between calls except the toolkit's current colour and line style.
struct Look {
    const char* name;
    Fl_Color fill;
    int fillPercent;
    enum Mark { kNone, kCross, kBolt, kArrows, kBang, kDoor } mark;
};

constexpr Look kLooks[] = {
    {"COMMICON", FL_DARK_GREEN, 100, Look::kNone},
    {"BATTICON", FL_DARK_YELLOW, 60, Look::kBolt},
    {"A_NOCOMMICON", FL_GRAY, 0, Look::kCross},
    {"BOOSTTRIMICON", FL_DARK_CYAN, 100, Look::kArrows},
    {"OVERLOADICON", FL_RED, 100, Look::kBang},
    {"LOWBATTICON", FL_RED, 15, Look::kBolt},
    {"EXITICON", FL_DARK3, 0, Look::kDoor},
};

}  // namespace

// The match is exact, case included. An unknown name draws nothing, so what the caller painted
// beneath stays.
void DrawTrayIcon(const std::string& icon, int x, int y, int size) {
    const Look* look = nullptr;
    for (const Look& candidate : kLooks) {
        if (icon == candidate.name) {
            look = &candidate;
        }
    }
    // At size 7 the body is 3 pixels high and the fill's height would be 3 - 4 = -1; at 8 it is 0.
    if (look == nullptr || size < 8) {
        return;
    }
    // The body, with the terminal on the right.
    const int line = std::max(1, size / 16);
    const int bodyX = x + size / 16;
    const int bodyW = size * 13 / 16;
    const int bodyY = y + size / 4;
    const int bodyH = size / 2;
    fl_color(FL_WHITE);
    fl_rectf(bodyX, bodyY, bodyW, bodyH);
    fl_color(look->fill);
    const int inner = bodyW - 4 * line;
    // Inset by two line widths, so white shows between outline and fill. At size 22, inner is 17 -
    // 4 = 13, and 60 percent gives 7 pixels; multiplying before dividing keeps the integer result
    // from dropping to 0.
    fl_rectf(bodyX + 2 * line, bodyY + 2 * line, inner * look->fillPercent / 100, bodyH - 4 * line);
    fl_color(FL_BLACK);
    fl_line_style(FL_SOLID, line);
    fl_rect(bodyX, bodyY, bodyW, bodyH);
    fl_rectf(bodyX + bodyW, y + size * 3 / 8, size / 10 + 1, size / 4);

    const int cx = bodyX + bodyW / 2;
    const int cy = bodyY + bodyH / 2;
    const int r = bodyH / 3;
    fl_line_style(FL_SOLID, std::max(1, size / 10));
    switch (look->mark) {
        case Look::kNone:
            break;
        case Look::kCross:
            fl_color(FL_RED);
            fl_line(cx - r, cy - r, cx + r, cy + r);
            fl_line(cx - r, cy + r, cx + r, cy - r);
            break;
        case Look::kBolt:
            fl_color(FL_BLACK);
            fl_line(cx + r / 2, cy - r, cx - r / 2, cy);
            fl_line(cx - r / 2, cy, cx + r / 2, cy);
            fl_line(cx + r / 2, cy, cx - r / 2, cy + r);
            break;
        case Look::kArrows:
            fl_color(FL_WHITE);
            fl_line(cx - r, cy, cx - r / 2, cy - r);
            fl_line(cx - r / 2, cy - r, cx, cy);
            fl_line(cx, cy, cx + r / 2, cy + r);
            fl_line(cx + r / 2, cy + r, cx + r, cy);
            break;
        case Look::kBang:
            fl_color(FL_WHITE);
            fl_line(cx, cy - r, cx, cy + r / 3);
            fl_rectf(cx - line, cy + r * 2 / 3, 2 * line, 2 * line);
            break;
        case Look::kDoor:
            fl_color(FL_WHITE);
            fl_line(cx - r, cy, cx + r, cy);
            fl_line(cx + r / 2, cy - r / 2, cx + r, cy);
            fl_line(cx + r / 2, cy + r / 2, cx + r, cy);
            break;
    }
    // The line style outlives this call in the toolkit, so without the reset later drawing would
    // inherit the thick pen.
    fl_line_style(0);
}

}  // namespace kestrel::platform
