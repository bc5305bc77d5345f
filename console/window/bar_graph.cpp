/*
 * Works out what a bar gauge shows and where, as plain values, without drawing or touching a
 * window. PlanGauge turns a type name and a few reads into a GaugeSetup. GaugeGeometryOf then
 * turns the client rectangle, font and scale ends into a GaugeGeometry, on which the labels,
 * ticks, band and bars are placed; it is a snapshot, so a changed size or scale needs a new one.
 * SetGaugeValue compares the old and new bar to tell the caller how much to draw again. The tables
 * here are constant, and AddValueCode alone changes an array of its caller's.
 */
#include "console/window/bar_graph.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdio>

#include "comm/attribute_codes.h"
#include "console/rules/console_codes.h"
#include "console/rules/number_text.h"
#include "console/window/colour_palette.h"
#include "foundation/status.h"
#include "foundation/text.h"

namespace kestrel {

namespace {

using console_code::kNoLimit;

// The empty gauge's row must stay last, as BarGraphTypeRow falls back on it. The scale ends of the
// battery and the two voltage rows are not what PlanGauge ends up with: it works those scales out
// from reads.
const std::array<BarGraphType, kBarGraphTypeCount> kTypes = {{
    {gauge_type::kRunTime, 9, "Run Time", "25", "0", kNoLimit, 30, SecondsToMinutesText,
     convert::kValue, "min", true},
    {gauge_type::kBatteryCapacity, 6, "Battery Capacity", "100", "0", kNoLimit, kNoLimit, nullptr,
     0, " % ", true},
    {gauge_type::kUpsLoad, 18, "UPS Load", "125", "0", 63, kNoLimit, nullptr, 0, " % ", true},
    {gauge_type::kBatteryVolts, 11, "Battery Volts", "30", "0", 43, 42, nullptr, 0, "VDC", true},
    {gauge_type::kUtilityVoltage, 14, "Utility Voltage", "100", "0", 25, 26, nullptr, 0, "VAC",
     true},
    {gauge_type::kOutputVoltage, 17, "Output Voltage", "100", "0", kNoLimit, kNoLimit, nullptr, 0,
     "VAC", true},
    {gauge_type::kEmpty, 0, "", "100", "0", kNoLimit, kNoLimit, nullptr, 0, "", false},
}};

struct TypeName {
    const char* name;
    int32_t type;
};
// Battery Volts has no entry, since BarGraphTypeOfName returns it for whatever is not found here.
// The names are matched against the configuration and differ from the titles in kTypes ("Run Time
// Remaining" against "Run Time").
constexpr TypeName kTypeNames[] = {
    {"Run Time Remaining", gauge_type::kRunTime},
    {"Battery Capacity", gauge_type::kBatteryCapacity},
    {"UPS Load", gauge_type::kUpsLoad},
    {"Utility Voltage", gauge_type::kUtilityVoltage},
    {"Output Voltage", gauge_type::kOutputVoltage},
};

constexpr int32_t kThreePhase = 3;
constexpr uint8_t kBottomMarkerBit = 1;
constexpr uint8_t kTopMarkerBit = 2;
constexpr uint8_t kValueBit = 4;

// Truncated towards zero, held to the int range (server numbers can be anything).
int32_t Trunc(double value) {
    // The clamp has to come before the cast, because converting a double outside the int range is
    // undefined. Both 2.7 and -2.7 lose their fraction, giving 2 and -2.
    return static_cast<int32_t>(
        std::clamp(std::trunc(value), double{INT32_MIN}, double{INT32_MAX}));
}

// A failed read and a read of 0 look the same to the caller. PlanGauge relies on this: an
// unreadable connection kind gives the empty gauge, and an unreadable nominal voltage gives a
// scale of 0 to 0, on which no bar is placed.
int32_t ReadInteger(const PaneReader& read, int32_t code) {
    std::string text;
    int32_t result = read(code, text);
    return result == status::kOk ? IntegerValue(text) : 0;
}

}  // namespace

const std::array<BarGraphType, kBarGraphTypeCount>& BarGraphTypeTable() {
    return kTypes;
}

const BarGraphType& BarGraphTypeRow(int32_t type) {
    for (const BarGraphType& row : kTypes) {
        if (row.type == type) {
            return row;
        }
    }
    return kTypes.back();
}

int32_t BarGraphTypeOfName(const std::string& name) {
    for (const TypeName& entry : kTypeNames) {
        if (EqualsNoCase(name, entry.name)) {
            return entry.type;
        }
    }
    return gauge_type::kBatteryVolts;
}

bool IsNoMarker(int32_t code) {
    return code == kNoLimit || code == console_code::kNoMarker;
}

GaugeScale BatteryVoltsScale(int32_t nominal) {
    if (nominal == 12) {
        return {20, 0};
    }
    if (nominal == 18) {
        return {30, 5};
    }
    // A nominal 48 gives 80 and 30. The factor as a double lies just above 5/3, so a product that
    // should be whole does not drop to the number below when truncated. By this formula 12 and 18
    // would get bottoms of 7 and 11, hence their own cases.
    return {Trunc(nominal * 1.6666666666666667), Trunc(nominal * 0.625)};
}

GaugeScale VoltageScale(int32_t type, int32_t topResult, const std::string& top,
                        int32_t bottomResult, const std::string& bottom) {
    bool utility = type == gauge_type::kUtilityVoltage;
    // Each end falls back by itself: a utility top read as 150 with a failed bottom gives 150 and
    // 90.
    return {topResult == status::kOk ? IntegerValue(top) : (utility ? 140 : 280),
            bottomResult == status::kOk ? IntegerValue(bottom) : (utility ? 90 : 180)};
}

GaugeSetup PlanGauge(const std::string& name, const PaneReader& read) {
    int32_t type = BarGraphTypeOfName(name);
    int32_t kind = ReadInteger(read, console_code::kConnectionKind);
    // This must precede the row lookup, so that title, unit, codes and scale all come from the
    // empty row.
    if (kind == 0 || kind == console_code::kSimpleConnection) {
        type = gauge_type::kEmpty;
    }
    const BarGraphType& row = BarGraphTypeRow(type);
    GaugeSetup setup;
    setup.type = type;
    setup.title = row.title;
    setup.converter = row.converter;
    setup.selection = row.selection;
    if (type == gauge_type::kBatteryVolts) {
        setup.scale = BatteryVoltsScale(ReadInteger(read, console_code::kNominalBatteryVolts));
    } else {
        setup.scale = {IntegerValue(row.top), IntegerValue(row.bottom)};
    }
    setup.topMarkerCode = row.topMarker;
    // Replaces the scale just taken from the table, for one phase and three alike.
    if (type == gauge_type::kUtilityVoltage || type == gauge_type::kOutputVoltage) {
        std::string top;
        std::string bottom;
        int32_t topResult = read(console_code::kVoltageScaleTop, top);
        int32_t bottomResult = read(console_code::kVoltageScaleBottom, bottom);
        setup.scale = VoltageScale(type, topResult, top, bottomResult, bottom);
        if (ReadInteger(read, console_code::kPhases) == kThreePhase) {
            // For the voltage gauges the type doubles as the first of three consecutive codes:
            // 161, 162 and 163 for the utility, 165, 166 and 167 for the output. The row's own
            // value code serves only the other case. The top marker code was set before this
            // branch and is kept.
            setup.valueCodes = {type, type + 1, type + 2};
            setup.bottomMarkerCode = kNoLimit;
            return setup;  // reading code 0, no unit, hidden
        }
    }
    setup.bottomMarkerCode = row.bottomMarker;
    // Code 0 marks a free slot in AddValueCode, so it must not get into the list; the empty gauge
    // ends up with no codes.
    if (row.valueCode != 0) {
        setup.valueCodes = {row.valueCode};
    }
    setup.readingCode = row.valueCode;
    setup.readingUnit = row.unit;
    setup.readingVisible = row.readingVisible;
    return setup;
}

ValueCodeSlot AddValueCode(std::array<int32_t, 3>& slots, int32_t code) {
    ValueCodeSlot added;
    if (std::find(slots.begin(), slots.end(), code) != slots.end()) {
        return added;
    }
    // With {9, 0, 0}, code 6 goes into slot 1 and replaces 0. With {161, 162, 163}, code 9 goes
    // into slot 0 and reports 161 as replaced, which is saved before the slot is overwritten.
    auto empty = std::find(slots.begin(), slots.end(), 0);
    added.slot = empty == slots.end() ? 0 : static_cast<int32_t>(empty - slots.begin());
    int32_t& slot = slots[static_cast<std::size_t>(added.slot)];
    added.replaced = slot;
    added.changed = true;
    slot = code;
    return added;
}

// Counting stops at the first free slot, so {161, 0, 163} counts as 1. Two codes also count as 1,
// because BarRect has places only for one centred bar or for three.
int32_t ValueCount(std::span<const int32_t> valueCodes) {
    int32_t leading = 0;
    while (leading < static_cast<int32_t>(valueCodes.size()) && leading < 3 &&
           valueCodes[static_cast<std::size_t>(leading)] != 0) {
        ++leading;
    }
    return leading == 2 ? 1 : leading;
}

GaugeGeometry GaugeGeometryOf(const RCT& client, const GaugeMetrics& font, int32_t scaleBottom,
                              int32_t scaleTop) {
    GaugeGeometry g{};
    g.client = client;
    g.font = font;
    g.scaleTop = scaleTop;
    g.scaleBottom = scaleBottom;
    // The title line and half a line more stay free above the scale, half a line below. A client
    // 100 wide and 200 high at 0, 0 with characters of 8 by 16 has its scale from y 24 to 192 and
    // x 40 to 98, a span of 168; the examples below use this gauge with a scale of 0 to 100.
    g.scaleTopY = client.top + Trunc(1.5 * font.lineHeight);
    g.scaleBottomY = client.bottom - font.lineHeight / 2;
    g.scaleLeftX = client.left + 5 * font.charWidth;
    g.scaleRightX = client.right - 2;
    g.span = g.scaleBottomY - g.scaleTopY;
    // Subtracted in 64 bits, since scale ends that were read can lie far enough apart to overflow
    // an int.
    g.range = static_cast<int32_t>(
        std::clamp<int64_t>(int64_t{scaleTop} - scaleBottom, INT32_MIN, INT32_MAX));
    return g;
}

std::optional<int32_t> ValueY(const GaugeGeometry& gauge, double value) {
    if (gauge.range == 0) {
        return std::nullopt;
    }
    // Larger values lie higher up: 50 gives 24 + 84 = 108. The result is not held to the scale:
    // 125 gives -18, above the client, so callers must limit it themselves.
    return Trunc(gauge.scaleTopY + std::trunc((gauge.scaleTop - value) * gauge.span / gauge.range));
}

RCT ScaleRect(const GaugeGeometry& gauge) {
    return MakeRect(gauge.scaleTopY, gauge.scaleLeftX, gauge.scaleBottomY, gauge.scaleRightX);
}

TitlePlacement TitlePlacementOf(const GaugeGeometry& gauge, int32_t titleWidth) {
    const RCT& c = gauge.client;
    RCT rect =
        MakeRect(c.top, c.left + 4 * gauge.font.charWidth, c.top + gauge.font.lineHeight, c.right);
    return {rect, titleWidth > rect.right - rect.left ? 1 : 2};
}

std::array<ScaleLabel, 6> ScaleLabels(const GaugeGeometry& gauge) {
    const RCT& c = gauge.client;
    int32_t lh = gauge.font.lineHeight;
    int32_t pixels = c.bottom - Trunc(2.5 * lh) - c.top;
    // Without a range the labels step by the pixel height, as the scale cannot.
    int32_t step = (gauge.range != 0 ? gauge.range : pixels) / 5;
    // Half the text height is added so that the labels' boxes, which end at y, sit around the
    // scale positions. With a descent of 4 this is 6 + 160 = 166, so the boxes end at 200 for the
    // lowest label and 34 for the highest.
    int32_t height = (lh - gauge.font.descent) / 2 + pixels;
    std::array<ScaleLabel, 6> labels;
    for (int32_t k = 0; k < 6; ++k) {
        int32_t y = c.bottom - Trunc(k * height * 0.2);
        // The sum is made in 64 bits because a wide range on top of a large scale bottom can pass
        // the int limit.
        labels[static_cast<std::size_t>(k)] = {
            std::to_string(int64_t{k} * step + gauge.scaleBottom),
            MakeRect(y - lh, c.left, y, c.left + 4 * gauge.font.charWidth)};
    }
    return labels;
}

int32_t ScaleLabelX(const ScaleLabel& label, int32_t textWidth) {
    const int32_t right = label.rect.right - textWidth;
    return right < label.rect.left ? label.rect.left : right;
}

std::optional<RCT> BandRect(const GaugeGeometry& gauge, int32_t topMarkerCode,
                            const std::string& topMarker, int32_t bottomMarkerCode,
                            const std::string& bottomMarker) {
    if (gauge.range == 0) {
        return std::nullopt;
    }
    int32_t top = gauge.scaleTopY;
    int32_t bottom = gauge.scaleBottomY;
    if (!IsNoMarker(topMarkerCode)) {
        // The range was checked above, so ValueY has a result to dereference. The max keeps a
        // marker beyond the scale top from stretching the band into the title. Markers of 80 and
        // 20 give a band from y 57 to 158.
        top = std::max(top, *ValueY(gauge, FloatValue(topMarker)));
    }
    double bottomValue = FloatValue(bottomMarker);
    // A marker at or below the scale bottom leaves the band ending at the scale's edge.
    if (!IsNoMarker(bottomMarkerCode) && bottomValue > gauge.scaleBottom) {
        bottom = *ValueY(gauge, bottomValue);
    }
    if (top >= bottom) {
        return std::nullopt;
    }
    return MakeRect(top, gauge.scaleLeftX, bottom, gauge.scaleRightX);
}

std::array<TickLine, 4> TickLines(const GaugeGeometry& gauge) {
    const RCT& c = gauge.client;
    double lh = gauge.font.lineHeight;
    // Equals the scale's pixel height, cut into fifths; the two ends get no tick. For a height of
    // 168 the lines are at y 57, 91, 124 and 158.
    double height = c.bottom - c.top - Trunc(1.5 * lh) - 0.5 * lh;
    std::array<TickLine, 4> ticks{};
    for (int32_t k = 1; k <= 4; ++k) {
        ticks[static_cast<std::size_t>(k - 1)] = {gauge.scaleTopY + Trunc(k * height * 0.2),
                                                  gauge.scaleLeftX - 1, c.right - 1};
    }
    return ticks;
}

std::optional<RCT> BarRect(const GaugeGeometry& gauge, const char* text, int32_t index,
                           int32_t valueCount) {
    if (text == nullptr || gauge.range == 0) {
        return std::nullopt;
    }
    const RCT& c = gauge.client;
    int32_t innerLeft = c.left + 5 * gauge.font.charWidth;
    // A single bar takes the middle half of the space right of the labels: here quarter is 15 and
    // the bar runs from x 55 to 83.
    int32_t quarter = ((c.right - innerLeft + 1) / 2) / 2;
    int32_t left = innerLeft + quarter;
    int32_t right = c.right - quarter;
    if (valueCount == 3 && index != 1) {
        // The outer bars move until they are 3 pixels from the edges of that space, the left to 43
        // to 71 and the right to 67 to 95. Neighbouring bars therefore overlap, and the order in
        // which they are drawn shows.
        int32_t shift = index == 0 ? 3 - quarter : quarter - 3;
        left += shift;
        right += shift;
    }
    right -= 2;
    int32_t bottom = c.bottom - gauge.font.lineHeight / 2;
    double value = FloatValue(text);
    int32_t top;
    if (value == gauge.scaleTop) {
        top = gauge.scaleTopY;
    } else if (value == gauge.scaleBottom) {
        top = bottom;
    } else {
        // Far beyond the scale the product leaves the int range: clamp it as a double first.
        double y =
            gauge.scaleTopY + std::trunc((gauge.scaleTop - value) * gauge.span / gauge.range);
        top = static_cast<int32_t>(
            std::clamp(y, static_cast<double>(gauge.scaleTopY), static_cast<double>(bottom)));
    }
    return MakeRect(top, left, bottom, right);
}

std::vector<RCT> BarsToDraw(const GaugeGeometry& gauge,
                            const std::array<std::optional<std::string>, 3>& values,
                            int32_t valueCount) {
    std::vector<RCT> bars;
    for (int32_t i = 0; i < valueCount && i < 3; ++i) {
        const std::optional<std::string>& value = values[static_cast<std::size_t>(i)];
        if (!value) {
            continue;
        }
        std::optional<RCT> bar = BarRect(gauge, value->c_str(), i, valueCount);
        // BarRect gives a bar of no height for a value at or below the bottom. SetGaugeValue needs
        // that rectangle for its comparison, but there is nothing to fill, so it is left out here.
        if (bar && FloatValue(*value) > gauge.scaleBottom) {
            bars.push_back(*bar);
        }
    }
    return bars;
}

GaugeValueChange SetGaugeValue(const GaugeGeometry& gauge, const std::optional<std::string>& held,
                               const char* text, int32_t index, int32_t valueCount,
                               TextConverter converter, uint8_t selection, bool frozen) {
    GaugeValueChange change;
    // Comes before the frozen test, so clearing takes effect on a frozen gauge too; the change
    // carries no value.
    if (text == nullptr) {
        change.action = GaugeValueAction::kRedraw;
        return change;
    }
    // Cut again after converting, as the converter may lengthen the text.
    std::string value = Cut(text, kGaugeTextLength);
    if (converter != nullptr && (selection & kValueBit) != 0) {
        converter(value);
        value = Cut(value, kGaugeTextLength);
    }
    // Compared after conversion because the held text is already converted. Handing back the held
    // value lets the caller store the result without losing anything.
    if ((held && *held == value) || frozen) {
        change.action = GaugeValueAction::kNothing;
        change.value = held;
        return change;
    }
    change.value = value;
    std::optional<RCT> before =
        held ? BarRect(gauge, held->c_str(), index, valueCount) : std::nullopt;
    std::optional<RCT> after = BarRect(gauge, value.c_str(), index, valueCount);
    // Both bars share a slot and so the same left and right; the area runs from the higher top.
    // Going from 50 to 75 invalidates y 66 to 192. Without an earlier bar there is nothing to
    // compare, and the whole gauge is drawn.
    if (before && after) {
        change.action = GaugeValueAction::kInvalidate;
        change.invalidate = MakeRect(std::min(before->top, after->top), after->left,
                                     std::max(before->bottom, after->bottom), after->right);
    } else {
        change.action = GaugeValueAction::kRedraw;
    }
    return change;
}

std::string GaugeMarkerText(const std::string& text, TextConverter converter, uint8_t selection,
                            uint8_t bit) {
    std::string marker = Cut(text, kGaugeTextLength);
    // The extra mask keeps the values' bit from ever converting a marker.
    if (converter != nullptr && (selection & bit & (kBottomMarkerBit | kTopMarkerBit)) != 0) {
        converter(marker);
        marker = Cut(marker, kGaugeTextLength);
    }
    return marker;
}

bool ClearsGaugeValues(int32_t code, const char* value) {
    if (code != kCommState) {
        return false;
    }
    // A null value becomes an empty text first, since a std::string must not be built from a null
    // pointer.
    return IsCommunicationDown(IntegerValue(value != nullptr ? value : ""));
}

RCT GaugeRect(const RCT& client, int32_t charWidth, int32_t lineHeight, int32_t index) {
    // Three equal widths with a character's gap between them. A client 496 wide with characters of
    // 8 gives widths of 160 at x 0, 168 and 336; pixels left over by the division stay unused at
    // the right. The last line is kept for the readings.
    int32_t width = (client.right - 2 * charWidth - client.left) / 3;
    int32_t left = (width + charWidth) * index + client.left;
    return MakeRect(client.top, left, client.bottom - lineHeight, left + width);
}

RCT ReadingRect(const RCT& client, int32_t charWidth, int32_t lineHeight, int32_t index) {
    RCT gauge = GaugeRect(client, charWidth, lineHeight, index);
    int32_t width = gauge.right - gauge.left;
    // Centres a block of 15 characters under the gauge and skips its first 5, leaving 10 for the
    // reading. Under the first gauge of 160 pixels the offset is 20 and the reading runs from x 60
    // to 140.
    int32_t offset = (width - 15 * charWidth) / 2;
    return MakeRect(client.bottom - lineHeight, gauge.left + offset + 5 * charWidth, client.bottom,
                    gauge.right - offset);
}

PaneText FaultCountText(int32_t bad, int32_t total) {
    char text[32];
    // Two digits is a minimum, so 2 of 134 shows as "02 of 134". Two ints of 11 characters each
    // still fit the buffer.
    std::snprintf(text, sizeof text, "%02d of %02d", bad, total);
    // A total of 0 counts as an error even with none bad, so a pane without counts shows "00 of
    // 00" on the error colour.
    return {text, bad < 1 && total != 0 ? kOwnFill : palette::kError};
}

}  // namespace kestrel
