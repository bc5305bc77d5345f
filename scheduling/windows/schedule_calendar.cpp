/*
 * Draws the calendar grid and its hour axis, and turns mouse and key input into a selection of
 * cells. The host supplies the schedule, the current view, the model and the clock. After a
 * selection changes, the calendar asks the model for the events inside it and hands them to the
 * host's event list. Painting goes by cell for the background and by row for symbols and the focus
 * frame. The grid has to be placed before it is created, and the axis takes its position and
 * column width from the placed grid.
 */
#include "scheduling/windows/schedule_calendar.h"

#include <algorithm>

#include "ui/grid_scroll_pane.h"

namespace kestrel {

namespace {

constexpr COLOR kGridLine = COLOR_LTGRAY;
constexpr COLOR kSixHourLine = COLOR_GRAY;

int32_t ScreenWidth() {
    return static_cast<int32_t>(xvt_vobj_get_attr(NULL_WIN, ATTR_SCREEN_WIDTH));
}

void SolidBrush(WINDOW win, COLOR colour) {
    CBRUSH brush{PAT_SOLID, colour};
    xvt_dwin_set_cbrush(win, &brush);
    xvt_dwin_set_std_cpen(win, TL_PEN_HOLLOW);
}

void Line(WINDOW win, PNT from, PNT to, COLOR colour) {
    CPEN pen{1, PAT_SOLID, P_SOLID, colour};
    xvt_dwin_set_cpen(win, &pen);
    xvt_dwin_draw_set_pos(win, from);
    xvt_dwin_draw_line(win, to);
}

}  // namespace

// Subtracting half the size and then adding the whole keeps the full height for odd sizes: size 7
// at v = 20 gives 17 to 24. The extra 1 on the right takes in the end point's own pixel column.
void DrawShutdownBar(WINDOW win, PNT from, PNT to, int32_t size) {
    RCT bar = MakeRect(from.v - size / 2, from.h, from.v - size / 2 + size, to.h + 1);
    xvt_dwin_draw_rect(win, &bar);
}

void DrawCalibrationCircle(WINDOW win, PNT at, int32_t size) {
    RCT box =
        MakeRect(at.v - size / 2, at.h - size / 2, at.v - size / 2 + size, at.h - size / 2 + size);
    xvt_dwin_draw_oval(win, &box);
}

// The apex is half the size above the point and the base half below, so size 8 reaches 4 pixels
// each way.
void DrawSelfTestTriangle(WINDOW win, PNT at, int32_t size) {
    const PNT corners[3] = {MakePoint(at.h, at.v - size / 2),
                            MakePoint(at.h + size / 2, at.v + size / 2),
                            MakePoint(at.h - size / 2, at.v + size / 2)};
    xvt_dwin_draw_polygon(win, corners, 3);
}

void DrawCalendarSymbol(WINDOW win, const CalendarSymbol& symbol, COLOR colour) {
    // The shape helpers paint with whatever brush is current, so it is set first; the hollow pen
    // that comes with it leaves them without an outline.
    SolidBrush(win, symbol.greyed ? kGreyedSymbolColour : colour);
    switch (symbol.shape) {
        case CalendarSymbol::kBar:
            DrawShutdownBar(win, symbol.from, symbol.to, symbol.size);
            break;
        case CalendarSymbol::kCircle:
            DrawCalibrationCircle(win, symbol.from, symbol.size);
            break;
        case CalendarSymbol::kTriangle:
            DrawSelfTestTriangle(win, symbol.from, symbol.size);
            break;
    }
}

// The empty rectangle stands until Place gives the grid its geometry.
ScheduleCalendar::ScheduleCalendar(CalendarHost& host, Observable* owner, WINDOW parent)
    : GridView(owner, Rect{}, parent), host_(host) {}

void ScheduleCalendar::Place(PNT origin, int32_t idBase) {
    const int32_t width = ScreenWidth();
    const int32_t factor = std::max(1, width / 640);
    // The column width follows the screen in whole multiples of 640: 640 pixels give 12, 800 or
    // 1024 give 17, 1280 gives 24 and 1920 gives 36. The 17 applies where the screen is wider than
    // 640 but not yet twice that.
    columnWidth_ = width > 640 && factor == 1 ? 17 : 12 * factor;
    rowHeight_ = StandardButtonHeight();
    auto* owner = dynamic_cast<WindowBase*>(Owner());
    const int32_t charWidth = owner ? owner->CharWidth() : 8;
    // Wide enough for the longest label in the font the labels are drawn in.
    const int32_t widest = owner && owner->IsCreated()
                               ? xvt_dwin_get_text_width(owner->Window(), "Wed 30 Sep '36", -1) + 12
                               : 0;
    // The label text is 14 characters long, so a character width of 8 reserves 126 pixels. The
    // measured width needs a created owner; before that it is 0 and this estimate decides.
    rowLabelWidth_ = std::max((charWidth + 1) * 14, widest);
    columnHeadHeight_ = (owner ? owner->LineHeight() : 16) + 6;
    SetLayout(origin, idBase, kCalendarVisibleRows, kCalendarColumns, rowHeight_, columnWidth_,
              rowLabelWidth_, columnHeadHeight_);
}

int32_t ScheduleCalendar::EventHandler(WINDOW win, EVENT* ev) {
    switch (ev->type) {
        case E_UPDATE:
            // Clearing has to come before the text objects draw, or it would wipe them out. The
            // base handler does not see this event.
            xvt_dwin_clear(win, COLOR_LTGRAY);
            (void)xvt_tx_process_event(win, ev);  // only whether the text took it; drawn either way
            return 0;
        default:
            return GridView::EventHandler(win, ev);
    }
}

void ScheduleCalendar::OnSelectionChanged() {
    // A selection made with the mouse moves the keyboard's cell to its end.
    keyed_ = false;
    RecomputeListed();
}

GridCell ScheduleCalendar::KeyboardCell() const {
    // A cell placed by a key takes precedence over the selection's last range, until
    // OnSelectionChanged drops it.
    if (keyed_) {
        return keyCell_;
    }
    const GridRangeList& selection = Selection();
    if (selection.Count() > 0) {
        return selection.PeekAt(selection.Count() - 1).end;
    }
    return GridCell(FirstRow(), std::clamp(host_.Now().Hour(), 0, kCalendarColumns - 1));
}

bool ScheduleCalendar::HasKeyboard() const {
    WINDOW focus = xvt_scr_get_focus_vobj();
    return CellPane() != nullptr && focus != NULL_WIN && focus == CellPane()->Window();
}

void ScheduleCalendar::InvalidateCell(const GridCell& cell) {
    // A row scrolled out of sight has no pixels to repaint, so it is skipped.
    const int32_t line = LineOf(cell.row);
    if (CellPane() == nullptr || line < 0 || line >= Geometry().Layout().visibleRows) {
        return;
    }
    RCT rect = Geometry().PaintCellRect(line, cell.column);
    xvt_dwin_invalidate_rect(CellPane()->Window(), &rect);
}

bool ScheduleCalendar::OnKey(int32_t key, bool shift, bool control) {
    if (key == ' ') {
        host_.OpenListedEvent();
        return true;
    }
    // Taken before the selection is cleared, because KeyboardCell may read it from there; the old
    // cell must also be repainted to lose its frame.
    const GridCell from = KeyboardCell();
    GridCell anchor = from;
    if (keyed_) {
        // The anchor is the fixed end of a Shift selection. After a mouse range from column 5 to
        // column 8, the first key starts from column 8 with its anchor at column 5; with no
        // selection both are the same cell.
        anchor = keyAnchor_;
    } else if (Selection().Count() > 0) {
        anchor = Selection().PeekAt(Selection().Count() - 1).start;
    }
    CalendarKeyMove move =
        CalendarKey(key, shift, from, anchor, FirstRow(), Geometry().Layout().visibleRows);
    if (!move.handled) {
        return GridView::OnKey(key, shift, control);
    }
    // Scrolling comes before the two cells are invalidated, since InvalidateCell finds a cell's
    // line from the rows now shown.
    if (move.firstRow != FirstRow()) {
        (void)ScrollToRow(move.firstRow);  // within the rows: it moves
    }
    ClearSelection();
    AddSelection(GridRange(move.anchor, move.cell));
    InvalidateCell(from);
    InvalidateCell(move.cell);
    RecomputeListed();
    // Set after the selection calls, so that a reset by OnSelectionChanged could not undo it.
    keyed_ = true;
    keyCell_ = move.cell;
    keyAnchor_ = move.anchor;
    return true;
}

// DrawRowContent draws the frame only while the pane has the focus, so gaining or losing it means
// painting that cell again.
void ScheduleCalendar::OnPaneFocus(bool /*focused*/) {
    InvalidateCell(KeyboardCell());
}

// Row 0 reads "Thu 01 Jan '70". Place measures a sample in this format, so a longer format needs a
// longer sample there.
void ScheduleCalendar::RowLabel(std::string& out, int32_t row) {
    out = CellTime(row, 0).Format("%a %d %b '%y").Text();
}

// Blank because CalendarTimeAxis draws the hours above the grid.
void ScheduleCalendar::ColumnLabel(std::string& out, int32_t /*column*/) {
    out = " ";
}

// Symbols are drawn for a whole row at once because a bar can run across several cells. The pane's
// drawing tools are saved and put back around this.
void ScheduleCalendar::DrawRowContent(int32_t row, const RCT& rowRect) {
    WINDOW pane = CellPane() ? CellPane()->Window() : NULL_WIN;
    if (pane == NULL_WIN) {
        return;
    }
    DRAW_CTOOLS saved{};
    xvt_dwin_get_draw_ctools(pane, &saved);
    xvt_dwin_set_draw_mode(pane, M_COPY);
    for (const CalendarSymbol& symbol :
         RowDrawPlan(host_.Model(), host_.Schedule(), host_.View(), row, rowRect)) {
        DrawCalendarSymbol(pane, symbol, symbolColour_);
    }
    // The focus cue: a black frame just inside the keyboard's cell.
    const GridCell cell = KeyboardCell();
    if (cell.row == row && HasKeyboard()) {
        const int32_t width = Geometry().Layout().columnWidth;
        // With columns 17 wide, column 3 spans 51 to 68 and its frame 52 to 66, which keeps off
        // the grid lines. It is drawn after the symbols so they cannot cover it.
        RCT frame = MakeRect(rowRect.top + 1, int64_t{cell.column} * width + 1,
                             rowRect.top + Geometry().Layout().rowHeight - 2,
                             int64_t{cell.column + 1} * width - 2);
        CPEN pen{1, PAT_SOLID, P_SOLID, COLOR_BLACK};
        CBRUSH hollow{PAT_HOLLOW, COLOR_WHITE};
        xvt_dwin_set_cpen(pane, &pen);
        xvt_dwin_set_cbrush(pane, &hollow);
        xvt_dwin_draw_rect(pane, &frame);
    }
    xvt_dwin_set_draw_ctools(pane, &saved);
}

void ScheduleCalendar::DrawCell(int32_t /*row*/, int32_t column, const RCT& cellRect) {
    WINDOW pane = CellPane() ? CellPane()->Window() : NULL_WIN;
    if (pane == NULL_WIN) {
        return;
    }
    xvt_dwin_set_draw_mode(pane, M_COPY);
    xvt_dwin_set_std_cpen(pane, TL_PEN_HOLLOW);
    xvt_dwin_set_std_cbrush(pane, TL_BRUSH_WHITE);
    // One pixel larger than the cell each way, to cover the strip where the two lines go.
    RCT fill = MakeRect(cellRect.top, cellRect.left, cellRect.bottom + 1, cellRect.right + 1);
    xvt_dwin_draw_rect(pane, &fill);
    // The line below the cell, and the one at its right: darker after every sixth hour.
    Line(pane, MakePoint(cellRect.left, cellRect.bottom),
         MakePoint(cellRect.right + 1, cellRect.bottom), kGridLine);
    // Columns 5, 11, 17 and 23 get the darker line. Drawn last, it runs unbroken through the
    // horizontal lines.
    Line(pane, MakePoint(cellRect.right, cellRect.top),
         MakePoint(cellRect.right, cellRect.bottom + 1),
         (column + 1) % 6 == 0 ? kSixHourLine : kGridLine);
}

void ScheduleCalendar::OnRowLabelClick(int32_t row, const RCT& /*rect*/) {
    ClearSelection();
    AddSelection(GridRange(GridCell(row, 0), GridCell(row, kCalendarColumns - 1)));
    RecomputeListed();
}

void ScheduleCalendar::OnColumnLabelClick(int32_t column, const RCT& /*rect*/) {
    ClearSelection();
    for (int32_t line = 0; line < Geometry().Layout().visibleRows; ++line) {
        const int32_t row = RowAt(line);
        // A line whose row maps back to a different line is skipped, so one row is not added
        // twice. The selection covers the rows on screen, one single-cell range for each.
        if (LineOf(row) == line) {
            AddSelection(GridRange(GridCell(row, column), GridCell(row, column)));
        }
    }
    RecomputeListed();
}

void ScheduleCalendar::SetInitialRows() {
    // The clamp keeps the first row valid when the clock's week starts outside the calendar's
    // range.
    SetRowRange(kCalendarRows, std::clamp(FirstRowOfWeek(host_.Now()), 0, kCalendarRows - 1));
}

void ScheduleCalendar::OnDoubleClick(PNT /*where*/, bool /*shift*/, bool /*control*/,
                                     int32_t /*button*/) {
    host_.OpenListedEvent();
}

// The argument sets just the colour. Painting and listing ask the host for its view, so the host
// must have switched to the new view before calling this.
void ScheduleCalendar::SetView(int32_t view) {
    symbolColour_ = RecurrenceColour(view);
    RepaintCells();
    RecomputeListed();
}

void ScheduleCalendar::RecomputeListed() {
    host_.FillEventList(host_.Model().ListedEvents(host_.View(), Selection()));
}

void ScheduleCalendar::ScrollToEvent(const ScheduledEvent& event) {
    CalendarScroll scroll =
        kestrel::ScrollToEvent(event, FirstRow(), Geometry().Layout().visibleRows);
    if (scroll.firstRow >= 0) {
        (void)ScrollToRow(scroll.firstRow);  // a row out of reach leaves the view as it is
    }
    if (scroll.select) {
        ClearSelection();
        AddSelection(scroll.range);
        RecomputeListed();
    }
}

void ScheduleCalendar::RepaintCells() {
    if (CellPane() != nullptr) {
        (void)CellPane()->InvalidateAll();  // a redraw request: nothing to report
    }
}

CalendarTimeAxis::CalendarTimeAxis(WINDOW window, const ScheduleCalendar& calendar)
    : window_(window),
      calendar_(calendar),
      hourFont_(xvt_font_create()),
      boldFont_(xvt_font_create()) {
    // The hours in the small plain face: they must fit a column.
    xvt_font_set_family(hourFont_, "helvetica");
    xvt_font_set_size(hourFont_, 7);
    xvt_font_set_family(boldFont_, "helvetica");
    xvt_font_set_size(boldFont_, 8);
    xvt_font_set_style(boldFont_, XVT_FS_BOLD);
}

// Both fonts belong to this object; copying is deleted, so neither can be destroyed twice.
CalendarTimeAxis::~CalendarTimeAxis() {
    xvt_font_destroy(hourFont_);
    xvt_font_destroy(boldFont_);
}

// Without a cell pane the pane offset stays 0. Run this again if the calendar moves, since Draw
// uses the stored values.
void CalendarTimeAxis::Layout() {
    Rect grid = RectFromRct(calendar_.CreationRect());
    RCT pane{};
    if (calendar_.CellPane() != nullptr) {
        xvt_vobj_get_outer_rect(calendar_.CellPane()->Window(), &pane);
    }
    originX_ = pane.left + grid.left + 1;
    base_ = grid.top;
    columnWidth_ = calendar_.ColumnWidth();
}

void CalendarTimeAxis::Draw() {
    // The column width is 0 until Layout has run, so an early paint draws nothing.
    if (window_ == NULL_WIN || columnWidth_ == 0) {
        return;
    }
    FONT_OBJ previous = xvt_dwin_get_font(window_);
    DRAW_CTOOLS saved{};
    xvt_dwin_get_draw_ctools(window_, &saved);
    xvt_dwin_set_std_cpen(window_, TL_PEN_BLACK);
    xvt_dwin_set_fore_color(window_, COLOR_BLACK);
    static const char* const kLabels[5] = {"Midnight", "6", "Midday", "18", "Midnight"};
    // Hour 24 is the right edge of the last column. With the origin at 100 and columns 17 wide,
    // hour 6 falls at x = 202 and hour 24 at 508.
    for (int32_t hour = 0; hour <= 24; ++hour) {
        const int32_t x = originX_ + hour * columnWidth_;
        const bool major = hour % 6 == 0;
        if (hour < 24 || major) {
            xvt_dwin_draw_set_pos(window_, MakePoint(x, base_));
            xvt_dwin_draw_line(window_, MakePoint(x, base_ - (major ? 25 : 6)));
        }
        if (major) {
            xvt_dwin_set_font(window_, boldFont_);
            // Hour 18 gives index 3, "18", and hour 24 gives index 4, the second "Midnight".
            const char* label = kLabels[hour / 6];
            // Measured after the font is set, because the width depends on the window's current
            // font; half of it centres the label on its tick.
            const int32_t width = xvt_dwin_get_text_width(window_, label, -1);
            xvt_dwin_draw_text(window_, x - width / 2, base_ - 26, label, -1);
        } else {
            xvt_dwin_set_font(window_, hourFont_);
            const std::string number = std::to_string(hour);
            const int32_t width = xvt_dwin_get_text_width(window_, number.c_str(), -1);
            xvt_dwin_draw_text(window_, x - width / 2, base_ - 7, number.c_str(), -1);
        }
    }
    // The font object fetched at the start is the caller's to destroy, which must wait until the
    // window has been given it back.
    xvt_dwin_set_font(window_, previous);
    xvt_font_destroy(previous);
    xvt_dwin_set_draw_ctools(window_, &saved);
}

}  // namespace kestrel
