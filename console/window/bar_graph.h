#pragma once

// The bar graphs: the quantity table, what UpdateGauge makes of a type name, the scales, the
// gauge geometry with BarRect, the panel's layout and the fault-tolerance panes' texts.

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "console/rules/console_codes.h"
#include "console/rules/pane_text.h"
#include "console/window/reading_rules.h"
#include "xvt/xvt.h"

namespace kestrel {

namespace gauge_type {
inline constexpr int32_t kEmpty = 0;
inline constexpr int32_t kRunTime = 9;
inline constexpr int32_t kBatteryCapacity = 6;
inline constexpr int32_t kUpsLoad = 18;
inline constexpr int32_t kBatteryVolts = 11;
inline constexpr int32_t kUtilityVoltage = 161;
inline constexpr int32_t kOutputVoltage = 165;
}  // namespace gauge_type

// One row of BarGraphTypeTable.
struct BarGraphType {
    int32_t type;
    int32_t valueCode;
    const char* title;
    const char* top;
    const char* bottom;
    int32_t topMarker;     // 7010: none
    int32_t bottomMarker;  // 7010: none
    TextConverter converter;
    uint8_t selection;  // 1 bottom marker, 2 top marker, 4 values
    const char* unit;
    bool readingVisible;
};
inline constexpr std::size_t kBarGraphTypeCount = 7;
const std::array<BarGraphType, kBarGraphTypeCount>& BarGraphTypeTable();
// The first row of the type; the empty gauge's row for a type not in the table.
const BarGraphType& BarGraphTypeRow(int32_t type);
// The type of a configured name (any case); any other name is Battery Volts.
int32_t BarGraphTypeOfName(const std::string& name);

// Marker and value texts are held in 128 characters.
inline constexpr std::size_t kGaugeTextLength = 127;
// A marker code that shows no marker (7010 or 7030).
bool IsNoMarker(int32_t code);

struct GaugeScale {
    int32_t top;
    int32_t bottom;

    bool operator==(const GaugeScale&) const = default;
};
// From the nominal battery voltage (the integer value of 5).
GaugeScale BatteryVoltsScale(int32_t nominal);
// From the reads of 139 (top) and 140 (bottom), each replaced by its default when it fails:
// 140 and 90 for the utility voltage, 280 and 180 for the output voltage.
GaugeScale VoltageScale(int32_t type, int32_t topResult, const std::string& top,
                        int32_t bottomResult, const std::string& bottom);

// What UpdateGauge sets up for gauge i.
struct GaugeSetup {
    int32_t type = gauge_type::kEmpty;
    std::string title;
    TextConverter converter = nullptr;
    uint8_t selection = 0;
    GaugeScale scale{};
    std::vector<int32_t> valueCodes;  // non-zero codes, slot order
    int32_t topMarkerCode = console_code::kNoLimit;
    int32_t bottomMarkerCode = console_code::kNoLimit;
    int32_t readingCode = 0;
    std::string readingUnit;
    bool readingVisible = false;
};
// UpdateGauge for a type name, reading 107 (connection kind), 5, 139, 140 and 168 through
// `read` as it needs them: kind 0 or 7015 gives the empty gauge, a three-phase UPS (168 = 3)
// three bars and a hidden reading on the voltage gauges.
GaugeSetup PlanGauge(const std::string& name, const PaneReader& read);

// BarGauge::AddValueCode on the gauge's three value code slots: a code already in a slot
// changes nothing; otherwise it takes the first empty slot, or slot 0 when all are used.
struct ValueCodeSlot {
    bool changed = false;
    int32_t slot = 0;
    int32_t replaced = 0;  // the code the slot held (to unregister), 0 for none
};
ValueCodeSlot AddValueCode(std::array<int32_t, 3>& slots, int32_t code);

// The bars a gauge draws for its value code slots: 0, 1 (also for two codes) or 3.
int32_t ValueCount(std::span<const int32_t> valueCodes);

// A gauge's font measures.
struct GaugeMetrics {
    int32_t charWidth;
    int32_t lineHeight;
    int32_t descent;
};
// The gauge's scale in pixels for its client rectangle and scale ends.
struct GaugeGeometry {
    RCT client;
    GaugeMetrics font;
    int32_t scaleTop;  // the numbers
    int32_t scaleBottom;
    int32_t scaleTopY;  // the pixels
    int32_t scaleBottomY;
    int32_t scaleLeftX;
    int32_t scaleRightX;
    int32_t span;   // scaleBottomY - scaleTopY
    int32_t range;  // scaleTop - scaleBottom; 0: nothing can be placed on the scale
};
GaugeGeometry GaugeGeometryOf(const RCT& client, const GaugeMetrics& font, int32_t scaleBottom,
                              int32_t scaleTop);
// The y of a value; nothing when the range is 0.
std::optional<int32_t> ValueY(const GaugeGeometry& gauge, double value);
RCT ScaleRect(const GaugeGeometry& gauge);

// The title's box and alignment: centred (2), or from the left edge (1) when wider than it.
struct TitlePlacement {
    RCT rect;
    int32_t alignment;
};
TitlePlacement TitlePlacementOf(const GaugeGeometry& gauge, int32_t titleWidth);

// The six scale labels, from the bottom up, each right-aligned in its box.
struct ScaleLabel {
    std::string text;
    RCT rect;
};
std::array<ScaleLabel, 6> ScaleLabels(const GaugeGeometry& gauge);
// Where a scale label of this width starts: right-aligned in its box, or from the gauge's left
// edge when it is wider than the box (the gap before the scale takes the rest).
int32_t ScaleLabelX(const ScaleLabel& label, int32_t textWidth);

// The in-range band between the markers (a marker code of 7010 or 7030 is none); nothing
// when it is empty or the range is 0.
std::optional<RCT> BandRect(const GaugeGeometry& gauge, int32_t topMarkerCode,
                            const std::string& topMarker, int32_t bottomMarkerCode,
                            const std::string& bottomMarker);

// The four tick lines: a dark line at y from x0 to x1 and a light one a pixel lower.
struct TickLine {
    int32_t y;
    int32_t x0;
    int32_t x1;
};
std::array<TickLine, 4> TickLines(const GaugeGeometry& gauge);

// BarGauge::BarRect: the bar of a value text in slot `index` of `valueCount`; nothing for no
// text or a range of 0. A value above the top is a full bar, one at or below the bottom an
// empty one.
std::optional<RCT> BarRect(const GaugeGeometry& gauge, const char* text, int32_t index,
                           int32_t valueCount);
// The bars DrawScale fills: a bar for each of the first `valueCount` values that has a bar and
// lies above the scale bottom.
std::vector<RCT> BarsToDraw(const GaugeGeometry& gauge,
                            const std::array<std::optional<std::string>, 3>& values,
                            int32_t valueCount);

// What BarGauge::SetValue does with a value for slot `index`.
enum class GaugeValueAction {
    kNothing,     // the same value, or dropped while frozen
    kInvalidate,  // stored; only `invalidate` (both bars' span) is drawn again
    kRedraw,      // stored; the gauge is drawn again
};
struct GaugeValueChange {
    GaugeValueAction action = GaugeValueAction::kNothing;
    std::optional<std::string> value;  // the value to store
    RCT invalidate{};
};
GaugeValueChange SetGaugeValue(const GaugeGeometry& gauge, const std::optional<std::string>& held,
                               const char* text, int32_t index, int32_t valueCount,
                               TextConverter converter, uint8_t selection, bool frozen);
// A marker text as SetBottomMarkerText / SetTopMarkerText store it: cut, and converted when the
// selection has `bit` (1 bottom, 2 top).
std::string GaugeMarkerText(const std::string& text, TextConverter converter, uint8_t selection,
                            uint8_t bit);
// kCommState with a value for which IsCommunicationDown holds empties every bar.
bool ClearsGaugeValues(int32_t code, const char* value);

// The panel's layout of gauge i and the reading under it, in its client rectangle.
RCT GaugeRect(const RCT& client, int32_t charWidth, int32_t lineHeight, int32_t index);
RCT ReadingRect(const RCT& client, int32_t charWidth, int32_t lineHeight, int32_t index);

// BadBatteryPacksPane / BadModulesPane: "bad of total", on ErrorCOLOR unless none is bad and
// there are some.
PaneText FaultCountText(int32_t bad, int32_t total);

}  // namespace kestrel
