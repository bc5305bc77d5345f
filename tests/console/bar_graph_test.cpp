/*
 * Checks the bar graph window's calculations without drawing anything: which gauge a name stands
 * for, what it reads and on what scale, where its parts lie in pixels, and what a new value causes
 * to be redrawn. PlanGauge turns a name and the server's attributes into a setup, with FakeServer
 * answering the reads. GaugeGeometryOf turns a rectangle, font metrics and scale ends into a
 * geometry, from which labels, ticks, bars and the marker band are derived. SetGaugeValue compares
 * a held text with a new one on that geometry.
 */
#include "console/window/bar_graph.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "foundation/status.h"

namespace kestrel {
namespace {

// Gives the edges as top, left, bottom, right, the order in which the expected lists below are
// written and which MakeRect takes too. A vector can be compared and printed by gtest.
std::vector<int32_t> Parts(const RCT& r) {
    return {r.top, r.left, r.bottom, r.right};
}
// A missing rectangle becomes an empty list, so a comparison with four edges fails cleanly instead
// of reading an empty optional.
std::vector<int32_t> Parts(const std::optional<RCT>& r) {
    return r ? Parts(*r) : std::vector<int32_t>{};
}

// A server for the reads of UpdateGauge; a code it does not hold fails.
struct FakeServer {
    std::map<int32_t, std::string> values;
    std::vector<int32_t> asked;

    // The returned reader holds a pointer to this server, so the server must outlive it and stay
    // where it is.
    PaneReader Reader() {
        return [this](int32_t code, std::string& text) {
            asked.push_back(code);
            auto found = values.find(code);
            if (found == values.end()) {
                // Empties the caller's text so that a value from an earlier read cannot be taken
                // for the answer to a failed one.
                text.clear();
                return status::kNotResolved;
            }
            text = found->second;
            return status::kOk;
        };
    }
};

TEST(BarGraphTypeTableTest, RowsAndNames) {
    const auto& table = BarGraphTypeTable();
    std::vector<int32_t> types;
    for (const BarGraphType& row : table) {
        types.push_back(row.type);
    }
    // The order of the rows is fixed as well, with the empty gauge's type 0 last.
    EXPECT_EQ(types, (std::vector<int32_t>{9, 6, 18, 11, 161, 165, 0}));
    EXPECT_STREQ(BarGraphTypeRow(9).title, "Run Time");
    EXPECT_STREQ(BarGraphTypeRow(9).unit, "min");
    EXPECT_EQ(BarGraphTypeRow(9).bottomMarker, 30);
    EXPECT_EQ(BarGraphTypeRow(161).valueCode, 14);
    EXPECT_EQ(BarGraphTypeRow(165).valueCode, 17);
    EXPECT_EQ(BarGraphTypeRow(12345).type, 0);  // no row: the empty gauge

    struct Name {
        const char* name;
        int32_t type;
    };
    const Name names[] = {
        {"Run Time Remaining", 9}, {"run time remaining", 9}, {"Battery Capacity", 6},
        {"UPS LOAD", 18},          {"Utility Voltage", 161},  {"Output Voltage", 165},
        {"Battery Volts", 11},     {"Run Time", 11},          {"", 11},
        {"Anything", 11},
    };
    // Case is ignored, and an unknown or empty name gives 11. Names are not the titles of the
    // table: "Run Time" is the title of row 9, yet as a name it is unknown and gives 11.
    for (const Name& n : names) {
        EXPECT_EQ(BarGraphTypeOfName(n.name), n.type) << n.name;
    }
}

// The tops are five thirds of the nominal voltage: 24 gives 40. The bottoms for 24, 48 and -12 fit
// five eighths cut toward zero, so -7.5 becomes -7. 12 and 18 depart from that with bottoms of 0
// and 5.
TEST(BarGraphScaleTest, BatteryVoltsFromTheNominalVoltage) {
    EXPECT_EQ(BatteryVoltsScale(12), (GaugeScale{20, 0}));
    EXPECT_EQ(BatteryVoltsScale(18), (GaugeScale{30, 5}));
    EXPECT_EQ(BatteryVoltsScale(24), (GaugeScale{40, 15}));
    EXPECT_EQ(BatteryVoltsScale(48), (GaugeScale{80, 30}));
    EXPECT_EQ(BatteryVoltsScale(0), (GaugeScale{0, 0}));
    EXPECT_EQ(BatteryVoltsScale(-12), (GaugeScale{-20, -7}));
    EXPECT_EQ(BatteryVoltsScale(INT32_MAX).top, INT32_MAX);  // held to the int range
}

// Each end is judged by its own result: a nonzero one puts in the default for that gauge type, 140
// and 90 for 161 or 280 and 180 for 165. The last case mixes a top of 250 that was read with a
// default bottom of 180.
TEST(BarGraphScaleTest, VoltageScalesWithTheirDefaults) {
    EXPECT_EQ(VoltageScale(161, 0, "280", 0, "180"), (GaugeScale{280, 180}));
    EXPECT_EQ(VoltageScale(161, 4, "", 4, ""), (GaugeScale{140, 90}));
    EXPECT_EQ(VoltageScale(165, 4, "", 4, ""), (GaugeScale{280, 180}));
    EXPECT_EQ(VoltageScale(165, 0, "250", 4, ""), (GaugeScale{250, 180}));
}

TEST(UpdateGaugeTest, ByNameKindAndPhases) {
    struct Case {
        const char* name;
        const char* kind;
        const char* phases;
        int32_t type;
        const char* title;
        GaugeScale scale;
        std::vector<int32_t> codes;
        // 7010 in a marker field means that there is no marker at that end; BandRect then leaves
        // the band at the end of the scale.
        int32_t topMarker;
        int32_t bottomMarker;
        // Code 0, an empty unit and a hidden reading go together in these cases: a gauge with
        // three bars, or with none, has no single number to show.
        int32_t readingCode;
        const char* unit;
        bool visible;
    };
    // With three phases the voltage gauges take three codes in place of one, such as 165, 166 and
    // 167 for 17. Battery Capacity keeps its one code and its reading even with phases "3".
    const Case cases[] = {
        {"Utility Voltage",
         "7017",
         "1",
         161,
         "Utility Voltage",
         {280, 180},
         {14},
         25,
         26,
         14,
         "VAC",
         true},
        {"Utility Voltage",
         "7018",
         "3",
         161,
         "Utility Voltage",
         {280, 180},
         {161, 162, 163},
         25,
         7010,
         0,
         "",
         false},
        {"Output Voltage",
         "7017",
         "3",
         165,
         "Output Voltage",
         {280, 180},
         {165, 166, 167},
         7010,
         7010,
         0,
         "",
         false},
        {"Output Voltage",
         "7017",
         "1",
         165,
         "Output Voltage",
         {280, 180},
         {17},
         7010,
         7010,
         17,
         "VAC",
         true},
        {"Battery Capacity",
         "7017",
         "3",
         6,
         "Battery Capacity",
         {100, 0},
         {6},
         7010,
         7010,
         6,
         " % ",
         true},
        {"Run Time Remaining", "7017", "1", 9, "Run Time", {25, 0}, {9}, 7010, 30, 9, "min", true},
        {"UPS Load", "7018", "1", 18, "UPS Load", {125, 0}, {18}, 63, 7010, 18, " % ", true},
        {"Nonsense", "7017", "1", 11, "Battery Volts", {40, 15}, {11}, 43, 42, 11, "VDC", true},
        // A simple connection, or none, empties every gauge.
        {"Utility Voltage", "7015", "3", 0, "", {100, 0}, {}, 7010, 7010, 0, "", false},
        {"Battery Capacity", "0", "1", 0, "", {100, 0}, {}, 7010, 7010, 0, "", false},
    };
    for (const Case& c : cases) {
        // Names the case in every failure message of the nine checks below, which would otherwise
        // show bare numbers.
        SCOPED_TRACE(::testing::Message()
                     << c.name << " kind " << c.kind << " phases " << c.phases);
        FakeServer server;
        // Every attribute the plan may need is present, so the cases differ by name, kind and
        // phases alone. The "24" under 5 gives the battery volts gauge its scale of 40 to 15.
        server.values = {{107, c.kind}, {168, c.phases}, {139, "280"}, {140, "180"}, {5, "24"}};
        GaugeSetup setup = PlanGauge(c.name, server.Reader());
        EXPECT_EQ(setup.type, c.type);
        EXPECT_EQ(setup.title, c.title);
        EXPECT_EQ(setup.scale, c.scale);
        EXPECT_EQ(setup.valueCodes, c.codes);
        EXPECT_EQ(setup.topMarkerCode, c.topMarker);
        EXPECT_EQ(setup.bottomMarkerCode, c.bottomMarker);
        EXPECT_EQ(setup.readingCode, c.readingCode);
        EXPECT_EQ(setup.readingUnit, c.unit);
        EXPECT_EQ(setup.readingVisible, c.visible);
    }
}

TEST(UpdateGaugeTest, UnreadableAttributes) {
    // No kind at all: empty. Missing 5: a zero scale. Missing 139/140 and 168: the defaults,
    // one phase.
    FakeServer none;
    // The name alone would give type 11, but without a connection kind the gauge is emptied.
    EXPECT_EQ(PlanGauge("Battery Volts", none.Reader()).type, 0);

    FakeServer server;
    server.values = {{107, "7017"}};
    GaugeSetup battery = PlanGauge("Battery Volts", server.Reader());
    // A zero scale has a range of 0, for which the geometry gives neither bar nor band.
    EXPECT_EQ(battery.scale, (GaugeScale{0, 0}));
    GaugeSetup utility = PlanGauge("Utility Voltage", server.Reader());
    EXPECT_EQ(utility.scale, (GaugeScale{140, 90}));
    EXPECT_EQ(utility.valueCodes, (std::vector<int32_t>{14}));
    GaugeSetup output = PlanGauge("Output Voltage", server.Reader());
    EXPECT_EQ(output.scale, (GaugeScale{280, 180}));
    EXPECT_EQ(output.valueCodes, (std::vector<int32_t>{17}));

    // The converter travels with the run-time gauge.
    GaugeSetup runTime = PlanGauge("Run Time Remaining", server.Reader());
    ASSERT_NE(runTime.converter, nullptr);
    // Selection 4 converts values but leaves marker texts as they are, as RunTimeInMinutes shows.
    EXPECT_EQ(runTime.selection, 4);
}

// The count is 0, 1 or 3 and never 2. An empty first slot gives 0 even if the others are used, and
// three bars need all three slots filled.
TEST(BarGaugeTest, ValueCount) {
    EXPECT_EQ(ValueCount(std::vector<int32_t>{0, 0, 0}), 0);
    EXPECT_EQ(ValueCount(std::vector<int32_t>{14, 0, 0}), 1);
    EXPECT_EQ(ValueCount(std::vector<int32_t>{14, 15, 0}), 1);  // two codes draw one bar
    EXPECT_EQ(ValueCount(std::vector<int32_t>{161, 162, 163}), 3);
    EXPECT_EQ(ValueCount(std::vector<int32_t>{0, 162, 163}), 0);
    EXPECT_EQ(ValueCount(std::vector<int32_t>{}), 0);
}

// A code already held changes nothing, so it is not entered twice. Otherwise it takes the first
// empty slot, and a replaced code of 0 tells the caller that there is nothing to unregister.
TEST(BarGaugeTest, AddValueCodeTakesTheFirstEmptySlot) {
    std::array<int32_t, 3> slots = {0, 0, 0};
    ValueCodeSlot added = AddValueCode(slots, 0);  // 0 is "in" an empty slot
    EXPECT_FALSE(added.changed);
    added = AddValueCode(slots, 161);
    EXPECT_TRUE(added.changed);
    EXPECT_EQ(added.slot, 0);
    EXPECT_EQ(added.replaced, 0);
    EXPECT_FALSE(AddValueCode(slots, 161).changed);
    EXPECT_EQ(AddValueCode(slots, 162).slot, 1);
    EXPECT_EQ(AddValueCode(slots, 163).slot, 2);
    EXPECT_EQ(slots, (std::array<int32_t, 3>{161, 162, 163}));
    // All used: slot 0 is replaced and its code comes back to be unregistered.
    added = AddValueCode(slots, 14);
    EXPECT_TRUE(added.changed);
    EXPECT_EQ(added.slot, 0);
    EXPECT_EQ(added.replaced, 161);
    EXPECT_EQ(slots, (std::array<int32_t, 3>{14, 162, 163}));
}

// A gauge of 100 x 200 pixels, 8 x 16 characters with a descent of 4.
class GaugeGeometryTest : public ::testing::Test {
  protected:
    // Takes the bottom before the top, the reverse of GaugeScale, which lists the top first.
    // Swapped arguments would still compile.
    GaugeGeometry Gauge(int32_t bottom, int32_t top) const {
        return GaugeGeometryOf(MakeRect(0, 0, 200, 100), GaugeMetrics{8, 16, 4}, bottom, top);
    }
};

// On this scale 100 units cover 168 pixels, from y 192 up to 24. A value of 50 lies 84 pixels
// above the bottom, at 108.
TEST_F(GaugeGeometryTest, ScaleInPixels) {
    GaugeGeometry g = Gauge(0, 100);
    EXPECT_EQ(g.scaleTopY, 24);
    EXPECT_EQ(g.scaleBottomY, 192);
    EXPECT_EQ(g.scaleLeftX, 40);
    EXPECT_EQ(g.scaleRightX, 98);
    EXPECT_EQ(g.span, 168);
    EXPECT_EQ(g.range, 100);
    EXPECT_EQ(ValueY(g, 50), 108);
    EXPECT_EQ(Parts(ScaleRect(g)), (std::vector<int32_t>{24, 40, 192, 98}));

    std::vector<int32_t> ticks;
    for (const TickLine& tick : TickLines(g)) {
        ticks.push_back(tick.y);
        EXPECT_EQ(tick.x0, 39);
        EXPECT_EQ(tick.x1, 99);
    }
    // Four ticks divide the scale into fifths of 33.6 pixels, cut to whole pixels: 24 + 33.6 gives
    // 57 and 24 + 67.2 gives 91. The two ends get no tick.
    EXPECT_EQ(ticks, (std::vector<int32_t>{57, 91, 124, 158}));

    // The title box runs from 32 to 100 and is 68 pixels wide. A title of 60 fits and gets
    // alignment 2; one of 69 does not and gets 1.
    TitlePlacement fits = TitlePlacementOf(g, 60);
    EXPECT_EQ(Parts(fits.rect), (std::vector<int32_t>{0, 32, 16, 100}));
    EXPECT_EQ(fits.alignment, 2);
    EXPECT_EQ(TitlePlacementOf(g, 69).alignment, 1);
}

TEST_F(GaugeGeometryTest, SixLabelsAFifthOfTheRangeApart) {
    auto texts = [](const GaugeGeometry& g) {
        std::vector<std::string> out;
        for (const ScaleLabel& label : ScaleLabels(g)) {
            out.push_back(label.text);
        }
        return out;
    };
    // The labels run from the bottom of the scale upward, with both ends included: 5 to 30 has a
    // range of 25 and so steps of 5.
    EXPECT_EQ(texts(Gauge(0, 20)), (std::vector<std::string>{"0", "4", "8", "12", "16", "20"}));
    EXPECT_EQ(texts(Gauge(5, 30)), (std::vector<std::string>{"5", "10", "15", "20", "25", "30"}));
    EXPECT_EQ(texts(Gauge(15, 40)), (std::vector<std::string>{"15", "20", "25", "30", "35", "40"}));
    EXPECT_EQ(texts(Gauge(30, 80)), (std::vector<std::string>{"30", "40", "50", "60", "70", "80"}));
    std::vector<int32_t> bottoms;
    for (const ScaleLabel& label : ScaleLabels(Gauge(0, 100))) {
        EXPECT_EQ(label.rect.top, label.rect.bottom - 16);
        EXPECT_EQ(label.rect.left, 0);
        EXPECT_EQ(label.rect.right, 32);
        bottoms.push_back(label.rect.bottom);
    }
    // The labels spread over 166 pixels, slightly less than the scale's 168. The offsets are cut
    // to whole pixels: the second label lies 33.2 up, which gives 200 - 33 = 167.
    EXPECT_EQ(bottoms, (std::vector<int32_t>{200, 167, 134, 101, 68, 34}));
}

// A label is right-aligned beside the scale; one wider than its box (a three-digit voltage in
// a narrow font cell) would lose its first digit past the gauge's edge, so it starts there.
TEST_F(GaugeGeometryTest, ALabelWiderThanItsBoxStartsAtTheGaugesEdge) {
    // The same size as the other gauge but 10 pixels further right, which shows that the limit is
    // the gauge's own left edge and not x = 0.
    const GaugeGeometry moved =
        GaugeGeometryOf(MakeRect(0, 10, 200, 110), GaugeMetrics{8, 16, 4}, 180, 280);
    struct Case {
        // A reference, so both geometries are declared before the table and must live as long as
        // it does.
        const GaugeGeometry& gauge;
        int32_t width;
        int32_t x;
    };
    const GaugeGeometry at0 = Gauge(180, 280);
    // The box ends 32 pixels from the gauge's left edge, so a text 20 wide starts at 12, or at 22
    // in the moved gauge. A width of 33 would give -1 and is held at 0.
    const Case cases[] = {
        {at0, 20, 12},   {at0, 32, 0},    {at0, 33, 0},    {at0, 60, 0},
        {moved, 20, 22}, {moved, 32, 10}, {moved, 33, 10},
    };
    for (const Case& c : cases) {
        for (const ScaleLabel& label : ScaleLabels(c.gauge)) {
            EXPECT_EQ(ScaleLabelX(label, c.width), c.x)
                << label.text << " " << c.width << " px wide, gauge from " << c.gauge.client.left;
        }
    }
}

TEST_F(GaugeGeometryTest, BarRectEdges) {
    GaugeGeometry g = Gauge(0, 100);
    // The bar is 28 pixels wide and centred in the scale's 58: 40 + 15 gives the left edge 55. Its
    // top is the y of the value and its bottom stays at 192.
    EXPECT_EQ(Parts(BarRect(g, "50", 0, 1)), (std::vector<int32_t>{108, 55, 192, 83}));
    EXPECT_EQ(Parts(BarRect(g, "100", 0, 1)), (std::vector<int32_t>{24, 55, 192, 83}));
    EXPECT_EQ(Parts(BarRect(g, "150", 0, 1)), (std::vector<int32_t>{24, 55, 192, 83}));
    // 1e300 does not fit an int, so the value must be held to the scale before it becomes a pixel
    // position.
    EXPECT_EQ(Parts(BarRect(g, "1e300", 0, 1)), (std::vector<int32_t>{24, 55, 192, 83}));
    // At or below the bottom the rectangle still exists but has no height, with its top and bottom
    // both at 192.
    EXPECT_EQ(Parts(BarRect(g, "0", 0, 1)), (std::vector<int32_t>{192, 55, 192, 83}));
    EXPECT_EQ(Parts(BarRect(g, "-5", 0, 1)), (std::vector<int32_t>{192, 55, 192, 83}));
    EXPECT_EQ(Parts(BarRect(g, "-1e300", 0, 1)), (std::vector<int32_t>{192, 55, 192, 83}));
    // Three bars side by side.
    EXPECT_EQ(Parts(BarRect(g, "50", 0, 3)), (std::vector<int32_t>{108, 43, 192, 71}));
    EXPECT_EQ(Parts(BarRect(g, "50", 1, 3)), (std::vector<int32_t>{108, 55, 192, 83}));
    EXPECT_EQ(Parts(BarRect(g, "50", 2, 3)), (std::vector<int32_t>{108, 67, 192, 95}));
    // No value gives no rectangle, unlike "0", which gives a flat one.
    EXPECT_FALSE(BarRect(g, nullptr, 0, 1));

    // Only values above the bottom are filled.
    std::array<std::optional<std::string>, 3> values = {std::string("50"), std::string("0"),
                                                        std::string("120")};
    EXPECT_EQ(BarsToDraw(g, values, 3).size(), 2u);
    // The last argument limits how many slots are looked at: with 1, the "120" in the third slot
    // is not counted.
    EXPECT_EQ(BarsToDraw(g, values, 1).size(), 1u);
    EXPECT_EQ(BarsToDraw(g, {std::nullopt, std::nullopt, std::nullopt}, 3).size(), 0u);
}

// On the scale from 180 to 280 one unit is 1.68 pixels. 253 lies 122.64 above the bottom, and 192
// - 122.64 is cut to 69; 196 lies 26.88 above it and gives 165.
TEST_F(GaugeGeometryTest, BandBetweenTheMarkers) {
    GaugeGeometry g = Gauge(180, 280);
    EXPECT_EQ(Parts(BandRect(g, 25, "253", 26, "196")), (std::vector<int32_t>{69, 40, 165, 98}));
    // Neither 7010 nor 7030 counts as a marker, so the texts beside them are ignored and the band
    // covers the whole scale.
    EXPECT_EQ(Parts(BandRect(g, 7010, "253", 7030, "196")),
              (std::vector<int32_t>{24, 40, 192, 98}));
    // A bottom marker at or below the scale bottom leaves the band's bottom there; a top
    // marker above the scale top leaves its top there.
    EXPECT_EQ(Parts(BandRect(g, 25, "300", 26, "170")), (std::vector<int32_t>{24, 40, 192, 98}));
    EXPECT_EQ(Parts(BandRect(g, 25, "1e300", 26, "-1e300")),
              (std::vector<int32_t>{24, 40, 192, 98}));
    // Markers the wrong way round give no band.
    EXPECT_FALSE(BandRect(g, 25, "150", 7010, ""));
    EXPECT_FALSE(BandRect(g, 25, "200", 26, "250"));
}

// With equal ends a pixel position would need a division by zero, so the results that depend on
// one come back empty. The labels do not, and all six remain.
TEST_F(GaugeGeometryTest, ZeroRangeDrawsNoBarAndNoMarkers) {
    for (GaugeGeometry g : {Gauge(0, 0), Gauge(180, 180), Gauge(-5, -5)}) {
        EXPECT_EQ(g.range, 0);
        EXPECT_FALSE(ValueY(g, 10));
        EXPECT_FALSE(BarRect(g, "10", 0, 1));
        EXPECT_FALSE(BarRect(g, "0", 2, 3));
        EXPECT_FALSE(BandRect(g, 43, "28.2", 42, "21.6"));
        EXPECT_FALSE(BandRect(g, 7010, "", 7010, ""));
        EXPECT_TRUE(BarsToDraw(g, {std::string("10"), std::nullopt, std::nullopt}, 1).empty());
        EXPECT_EQ(ScaleLabels(g).size(), 6u);
        GaugeValueChange change = SetGaugeValue(g, std::string("5"), "10", 0, 1, nullptr, 0, false);
        // Without bar rectangles there is no span to invalidate, so a changed value redraws the
        // whole gauge.
        EXPECT_EQ(change.action, GaugeValueAction::kRedraw);
    }
    // Scale ends at the ends of the int range do not overflow the range.
    GaugeGeometry wide = Gauge(INT32_MIN, INT32_MAX);
    // The true difference is 4294967295, beyond the int range; it is held at INT32_MAX, and bars
    // can still be computed.
    EXPECT_EQ(wide.range, INT32_MAX);
    EXPECT_TRUE(BarRect(wide, "0", 0, 1));
}

// SetGaugeValue gets the held text, the new one, the bar's index and count, the converter with its
// selection, and last the frozen flag. It returns the text to hold from now on and what to redraw.
TEST_F(GaugeGeometryTest, SetValue) {
    GaugeGeometry g = Gauge(0, 100);
    // A value like the held one does nothing; a frozen gauge drops new values.
    EXPECT_EQ(SetGaugeValue(g, std::string("50"), "50", 0, 1, nullptr, 0, false).action,
              GaugeValueAction::kNothing);
    EXPECT_EQ(SetGaugeValue(g, std::string("50"), "60", 0, 1, nullptr, 0, true).action,
              GaugeValueAction::kNothing);
    // Both bars known: only their span is drawn again.
    GaugeValueChange change = SetGaugeValue(g, std::string("50"), "25", 0, 1, nullptr, 0, false);
    EXPECT_EQ(change.action, GaugeValueAction::kInvalidate);
    EXPECT_EQ(change.value, "25");
    // The old bar reaches up to 108 and the new one to 150. The area covers the taller of the two,
    // so the part that is no longer filled is drawn again.
    EXPECT_EQ(Parts(change.invalidate), (std::vector<int32_t>{108, 55, 192, 83}));
    // No held value, or none given: the whole gauge.
    EXPECT_EQ(SetGaugeValue(g, std::nullopt, "25", 0, 1, nullptr, 0, false).action,
              GaugeValueAction::kRedraw);
    // Clearing works on a frozen gauge as well: the flag is true here, yet the value goes and the
    // gauge is redrawn.
    GaugeValueChange cleared = SetGaugeValue(g, std::string("25"), nullptr, 0, 1, nullptr, 0, true);
    EXPECT_EQ(cleared.action, GaugeValueAction::kRedraw);
    EXPECT_FALSE(cleared.value);
    // Over-long texts are cut before they are held.
    std::string longValue(400, '7');
    EXPECT_EQ(
        SetGaugeValue(g, std::nullopt, longValue.c_str(), 0, 1, nullptr, 0, false).value->size(),
        127u);
}

TEST_F(GaugeGeometryTest, RunTimeInMinutes) {
    GaugeGeometry g = Gauge(0, 25);
    // 1500 seconds become "25" before the value is held, so the held text is already in minutes
    // and BarRect needs no converter. On a scale to 25 that is a full bar.
    GaugeValueChange change =
        SetGaugeValue(g, std::nullopt, "1500", 0, 1, SecondsToMinutesText, 4, false);
    EXPECT_EQ(change.value, "25");
    EXPECT_EQ(Parts(BarRect(g, change.value->c_str(), 0, 1)),
              (std::vector<int32_t>{24, 55, 192, 83}));                    // a full bar
    EXPECT_EQ(GaugeMarkerText("120", SecondsToMinutesText, 4, 1), "120");  // values only
    // The selection must match the last argument for a marker to be converted: 1 does, 4 and 2
    // leave "120" alone. The result is padded to two characters, hence the space before the 2.
    EXPECT_EQ(GaugeMarkerText("120", SecondsToMinutesText, 1, 1), " 2");
    EXPECT_EQ(GaugeMarkerText("120", SecondsToMinutesText, 2, 1), "120");
    // Marker texts are cut to 127 characters like values, even without a converter.
    EXPECT_EQ(GaugeMarkerText(std::string(300, '1'), nullptr, 0, 1).size(), 127u);
}

// Both the code and the state must match: 207 with one of the four listed states. The same "301"
// under 210 leaves the bars alone, and a null state is accepted and clears nothing.
TEST(BarGaugeTest, LossOfCommunicationEmptiesTheBars) {
    for (const char* state : {"301", "337", "381", "383"}) {
        EXPECT_TRUE(ClearsGaugeValues(207, state)) << state;
    }
    EXPECT_FALSE(ClearsGaugeValues(207, "302"));
    EXPECT_FALSE(ClearsGaugeValues(207, nullptr));
    EXPECT_FALSE(ClearsGaugeValues(210, "301"));
}

TEST(BarGraphPanelTest, GaugeAndReadingRects) {
    RCT client = MakeRect(0, 0, 300, 416);
    // Three gauges share the width of 416 with two gaps of one character: (416 - 16) / 3 is cut to
    // 133, and the next gauge starts at 133 + 8 = 141. The bottom row of 16 pixels is left free,
    // which gives 284.
    EXPECT_EQ(Parts(GaugeRect(client, 8, 16, 0)), (std::vector<int32_t>{0, 0, 284, 133}));
    EXPECT_EQ(Parts(GaugeRect(client, 8, 16, 1)), (std::vector<int32_t>{0, 141, 284, 274}));
    EXPECT_EQ(Parts(GaugeRect(client, 8, 16, 2)), (std::vector<int32_t>{0, 282, 284, 415}));
    // The reading takes that free row, from 284 to 300, and starts 46 pixels right of its own
    // gauge's left edge: 282 + 46 gives 328 for the third.
    EXPECT_EQ(Parts(ReadingRect(client, 8, 16, 0)), (std::vector<int32_t>{284, 46, 300, 127}));
    EXPECT_EQ(Parts(ReadingRect(client, 8, 16, 2)), (std::vector<int32_t>{284, 328, 300, 409}));
    // A client area that does not start at 0 shifts the result: (100 - 4) / 3 is 32, and the
    // second gauge starts at 20 + 32 + 2 = 54.
    RCT offset = MakeRect(10, 20, 110, 120);
    EXPECT_EQ(Parts(GaugeRect(offset, 2, 10, 1)), (std::vector<int32_t>{10, 54, 100, 86}));
}

// Both counts are shown with at least two characters, the sign included. The fill is 13 once the
// first count is above zero, and also for 0 of 0; a first count of zero or less out of a real
// total keeps kOwnFill.
TEST(FaultTolerancePaneTest, CountsAndFill) {
    EXPECT_EQ(FaultCountText(0, 4), (PaneText{"00 of 04", kOwnFill}));
    EXPECT_EQ(FaultCountText(1, 4), (PaneText{"01 of 04", 13}));
    EXPECT_EQ(FaultCountText(0, 0), (PaneText{"00 of 00", 13}));
    EXPECT_EQ(FaultCountText(12, 99), (PaneText{"12 of 99", 13}));
    EXPECT_EQ(FaultCountText(-1, 2), (PaneText{"-1 of 02", kOwnFill}));
}

}  // namespace
}  // namespace kestrel
