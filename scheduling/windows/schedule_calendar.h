#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "scheduling/event_schedule.h"
#include "scheduling/windows/calendar_plan.h"
#include "ui/grid_view.h"

namespace kestrel {

// What the calendar asks of the window it sits in.
class CalendarHost {
  public:
    virtual ~CalendarHost() = default;
    virtual const EventSchedule& Schedule() const = 0;
    virtual int32_t View() const = 0;
    virtual const CalendarModel& Model() const = 0;
    virtual Time Now() const = 0;
    // The events inside the selection, for the event list.
    virtual void FillEventList(const std::vector<ScheduledEvent*>& events) = 0;
    // A double click on a cell: the event list's current event, in its editor.
    virtual void OpenListedEvent() = 0;
};

// The symbols, in the window's current brush colour.
void DrawShutdownBar(WINDOW win, PNT from, PNT to, int32_t size);
void DrawCalibrationCircle(WINDOW win, PNT at, int32_t size);
void DrawSelfTestTriangle(WINDOW win, PNT at, int32_t size);
// A symbol of the plan in its colour, or grey.
void DrawCalendarSymbol(WINDOW win, const CalendarSymbol& symbol, COLOR colour);

// One row per local day since 1 January 1970, one column per hour, seven days visible; the
// view's events in colour, the others greyed, and only the winner where one overrides another.
class ScheduleCalendar : public GridView {
  public:
    ScheduleCalendar(CalendarHost& host, Observable* owner, WINDOW parent);

    // Before Create: the geometry of the toolkit's metrics, the grid's top left at `origin`.
    void Place(PNT origin, int32_t idBase);

    int32_t EventHandler(WINDOW win, EVENT* ev) override;
    void OnSelectionChanged() override;
    void RowLabel(std::string& out, int32_t row) override;
    void ColumnLabel(std::string& out, int32_t column) override;
    void DrawRowContent(int32_t row, const RCT& rowRect) override;
    void DrawCell(int32_t row, int32_t column, const RCT& cellRect) override;
    void OnRowLabelClick(int32_t row, const RCT& rect) override;
    void OnColumnLabelClick(int32_t column, const RCT& rect) override;
    void SetInitialRows() override;
    void OnDoubleClick(PNT where, bool shift, bool control, int32_t button) override;
    // The arrows and page keys move the keyboard's cell and select it (with Shift, the range
    // from where the keyboard's selection began); Space opens the listed event, as a double
    // click does.
    bool OnKey(int32_t key, bool shift, bool control) override;
    void OnPaneFocus(bool focused) override;

    // The cell the keyboard is at: the end of the last range selected, or, before any
    // selection, the current hour in the first row shown.
    GridCell KeyboardCell() const;

    void SetView(int32_t view);
    void RecomputeListed();
    // Selects and shows an event an editor put into the schedule.
    void ScrollToEvent(const ScheduledEvent& event);
    void RepaintCells();

    COLOR SymbolColour() const { return symbolColour_; }
    int32_t ColumnHeadHeight() const { return columnHeadHeight_; }
    int32_t RowHeight() const { return rowHeight_; }
    int32_t ColumnWidth() const { return columnWidth_; }
    int32_t RowLabelWidth() const { return rowLabelWidth_; }

  private:
    bool HasKeyboard() const;
    void InvalidateCell(const GridCell& cell);

    CalendarHost& host_;
    COLOR symbolColour_ = COLOR_BLUE;
    bool keyed_ = false;  // a key has placed the keyboard's cell and its anchor
    GridCell keyCell_;
    GridCell keyAnchor_;
    int32_t rowHeight_ = 0;
    int32_t columnWidth_ = 0;
    int32_t rowLabelWidth_ = 0;
    int32_t columnHeadHeight_ = 0;
};

// The hours above the calendar: ticks, "Midnight", "6", "Midday", "18" and the hour numbers.
class CalendarTimeAxis {
  public:
    CalendarTimeAxis(WINDOW window, const ScheduleCalendar& calendar);
    ~CalendarTimeAxis();
    CalendarTimeAxis(const CalendarTimeAxis&) = delete;
    CalendarTimeAxis& operator=(const CalendarTimeAxis&) = delete;

    // After the calendar is placed.
    void Layout();
    void Draw();

  private:
    WINDOW window_;
    const ScheduleCalendar& calendar_;
    int32_t originX_ = 0;
    int32_t base_ = 0;
    int32_t columnWidth_ = 0;
    FONT_OBJ hourFont_ = nullptr;
    FONT_OBJ boldFont_ = nullptr;
};

}  // namespace kestrel
