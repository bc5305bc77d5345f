/*
 * Checks the rules that turn reading texts from the server into what the console shows: converted
 * units, precision, over-range stars, alarm states, line extremes and the rows of the panel.
 * Expected results stand in tables of literals, and small lambdas take the place of the server
 * reads and the font measure, so the tests need neither. The rules work on text and parse it as a
 * number where they compare or convert, which is why spaces, empty text and words appear among the
 * inputs.
 */
#include "console/window/reading_rules.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "foundation/status.h"

namespace kestrel {
namespace {

// Converters rewrite the string they are given, so the literal is copied to a local first and the
// changed copy returned. `text` must not be null.
std::string Converted(TextConverter converter, const char* text) {
    std::string value = text;
    converter(value);
    return value;
}

TEST(ConvertersTest, Table) {
    EXPECT_EQ(Converted(CelsiusToFahrenheitText, "0"), "32.0");
    // 32.4 * 1.8 + 32 = 90.32, shown with one decimal.
    EXPECT_EQ(Converted(CelsiusToFahrenheitText, "32.4"), "90.3");
    EXPECT_EQ(Converted(CelsiusToFahrenheitText, "-40"), "-40.0");
    // Text without a number counts as zero, so it gives the same 32.0 as "0".
    EXPECT_EQ(Converted(CelsiusToFahrenheitText, "abc"), "32.0");
    EXPECT_EQ(Converted(FahrenheitToCelsiusText, "212"), "100.0");
    EXPECT_EQ(Converted(FahrenheitToCelsiusText, "32"), "0.0");
    EXPECT_EQ(Converted(FahrenheitToCelsiusText, "-40"), "-40.0");
    // Keeps the first four characters: "24.55" loses its last digit, while shorter texts stay as
    // they are, without padding.
    EXPECT_EQ(Converted(TruncateValueText, "24.55"), "24.5");
    EXPECT_EQ(Converted(TruncateValueText, "7"), "7");
    EXPECT_EQ(Converted(TruncateValueText, ""), "");
    EXPECT_EQ(Converted(SecondsToMinutesText, "1500"), "25");
    // Minutes are padded to two characters with a leading space; 1500 / 60 = 25 already fills
    // both.
    EXPECT_EQ(Converted(SecondsToMinutesText, "0"), " 0");
    EXPECT_EQ(Converted(SecondsToMinutesText, "89"), " 1");
}

TEST(ReadingPaneTest, PrecisionModes) {
    EXPECT_EQ(FormatReading(0, "230.45"), "230.45");
    // Mode 1 drops the fraction, where rounding would give 231. Mode 3 below does round: 49.996
    // becomes 50.00.
    EXPECT_EQ(FormatReading(1, "230.95"), "230");
    EXPECT_EQ(FormatReading(2, "50"), "50.0");
    EXPECT_EQ(FormatReading(3, "49.996"), "50.00");
    EXPECT_EQ(FormatReading(2, ""), "0.0");
    // At most 11 characters whatever the server sends.
    EXPECT_EQ(FormatReading(0, std::string(400, '1')), std::string(11, '1'));
    // With two decimals this number has 301 digits before the point, so the cap holds for
    // formatted numbers as well as for text passed through in mode 0.
    EXPECT_EQ(FormatReading(3, "1e300").size(), 11u);
}

TEST(ReadingPaneTest, ValuesAndLimitsThroughTheConverter) {
    // "9999" and the empty text are never converted.
    EXPECT_EQ(ReadingValueText("9999", CelsiusToFahrenheitText, convert::kAll), "9999");
    EXPECT_EQ(ReadingValueText("", CelsiusToFahrenheitText, convert::kAll), "");
    EXPECT_EQ(ReadingValueText("100", CelsiusToFahrenheitText, convert::kAll), "212.0");
    // The selection names which of value, low limit and high limit are converted. Here it holds
    // the low limit alone, so the value stays 100.
    EXPECT_EQ(ReadingValueText("100", CelsiusToFahrenheitText, convert::kLowLimit), "100");
    EXPECT_EQ(ReadingValueText("100", nullptr, convert::kAll), "100");
    EXPECT_EQ(ReadingValueText(std::string(300, '7'), nullptr, 0).size(), 127u);
    EXPECT_EQ(ShownReadingText("9999"), "*****");
    // Over range is recognised by the exact text, not by the number: a leading zero is enough to
    // keep the digits.
    EXPECT_EQ(ShownReadingText("09999"), "09999");
    EXPECT_EQ(ShownReadingText("230.4"), "230.4");

    EXPECT_EQ(ReadingLimitText("40", CelsiusToFahrenheitText, convert::kAll, convert::kHighLimit),
              "104.0");
    // The third argument is what the row converts, the fourth which limit this text is. They
    // differ here, so 40 stays; above, kAll includes the high limit and 40 * 1.8 + 32 = 104.
    EXPECT_EQ(
        ReadingLimitText("40", CelsiusToFahrenheitText, convert::kLowLimit, convert::kHighLimit),
        "40");
    EXPECT_EQ(ReadingLimitText("40", nullptr, convert::kAll, convert::kLowLimit), "40");
}

TEST(ReadingPaneTest, AlarmSwitches) {
    EXPECT_TRUE(AlarmSwitchOn(0, "YES"));
    EXPECT_TRUE(AlarmSwitchOn(0, "yes"));
    EXPECT_TRUE(AlarmSwitchOn(0, "1"));
    // Any number but zero turns the switch on, negative ones included.
    EXPECT_TRUE(AlarmSwitchOn(0, "-3"));
    EXPECT_FALSE(AlarmSwitchOn(0, "No"));
    EXPECT_FALSE(AlarmSwitchOn(0, "NO"));
    EXPECT_FALSE(AlarmSwitchOn(0, "0"));
    EXPECT_FALSE(AlarmSwitchOn(0, ""));
    EXPECT_FALSE(AlarmSwitchOn(status::kNotResolved, "YES"));  // unreadable is off
}

TEST(ReadingPaneTest, AlarmAtOrBeyondALimitWithItsSwitchOn) {
    // In order: low limit, high limit, low alarm switch, high alarm switch.
    const ReadingLimitCodes codes{1003, 1004, 1010, 1011};
    struct Case {
        const char* value;
        const char* low;
        const char* high;
        const char* lowSwitch;   // null: unreadable
        const char* highSwitch;  // null: unreadable
        bool alarm;
    };
    // Each limit obeys its own switch: 9.9 alarms through the low one although the high one is
    // off. The comparison is numeric, since as text "9.9" would sort after "10".
    const Case cases[] = {
        {"25", "10", "40", "YES", "YES", false},
        {"10", "10", "40", "YES", "YES", true},  // exactly at the low limit
        {"40", "10", "40", "YES", "YES", true},  // exactly at the high limit
        {"9.9", "10", "40", "1", "No", true},
        {"40.1", "10", "40", "No", "1", true},
        {"40", "10", "40", "YES", "NO", false},
        {"40", "10", "40", "YES", "0", false},
        {"5", "10", "40", "0", "YES", false},
        {"5", "10", "40", nullptr, "YES", false},
        {"45", "10", "40", "YES", nullptr, false},
        {"9999", "10", "40", "No", "Yes", true},  // over range is beyond every high limit
    };
    for (const Case& c : cases) {
        std::map<int32_t, const char*> switches = {{1010, c.lowSwitch}, {1011, c.highSwitch}};
        // Stands in for the server read and reports an unreadable switch by its status. `at`
        // throws for a code other than the two switches, so asking for a limit's code here would
        // fail the test.
        auto read = [&](int32_t code, std::string& text) {
            const char* value = switches.at(code);
            text = value != nullptr ? value : "";
            return value != nullptr ? status::kOk : status::kNotResolved;
        };
        EXPECT_EQ(ReadingInAlarm(c.value, std::string(c.low), std::string(c.high), codes, read),
                  c.alarm)
            << c.value << " in " << c.low << ".." << c.high;
    }
}

TEST(ReadingPaneTest, LimitsWithoutCodeSwitchOrTextNeverAlarm) {
    std::vector<int32_t> asked;
    // Answers YES to whatever is asked and records it, so a false result below comes from what the
    // limit lacks, not from its switch.
    auto read = [&](int32_t code, std::string& text) {
        asked.push_back(code);
        text = "YES";
        return 0;
    };
    // The value equals both limits and would alarm if they were set; 7010 as the limit's code
    // marks them as not set.
    EXPECT_FALSE(
        ReadingInAlarm("0", std::string("0"), std::string("0"), {7010, 7010, 1010, 1011}, read));
    EXPECT_FALSE(ReadingInAlarm("0", std::string("0"), std::string("0"), {1003, 1004, 0, 0}, read));
    EXPECT_TRUE(asked.empty());  // no switch is read for a limit that is not set
    EXPECT_FALSE(ReadingInAlarm("0", std::nullopt, std::nullopt, {1003, 1004, 1010, 1011}, read));
    // One limit with its text is enough: 0 is at the high limit although the low one has no text.
    EXPECT_TRUE(
        ReadingInAlarm("0", std::nullopt, std::string("0"), {1003, 1004, 1010, 1011}, read));
}

TEST(LineExtremePaneTest, MinimumAndMaximumRatchet) {
    struct Case {
        int32_t kind;
        const char* held;
        const char* text;
        bool takes;
    };
    // A null or empty held value takes the first reading. After that, numbers decide: "226" does
    // not replace "226.0", and the padded "  0.0" parses as zero, so 230 replaces it as a maximum.
    const Case cases[] = {
        {kLowestExtreme, nullptr, "230", true},
        {kLowestExtreme, "", "230", true},
        {kLowestExtreme, "226.0", "225.9", true},
        {kLowestExtreme, "226.0", "226.0", false},  // equal values are not taken
        {kLowestExtreme, "226.0", "226", false},
        {kLowestExtreme, "226.0", "230", false},
        {kHighestExtreme, "  0.0", "230", true},
        {kHighestExtreme, "234.0", "234.1", true},
        {kHighestExtreme, "234.0", "234", false},
        {kHighestExtreme, "234.0", "200", false},
        // "No" restarts, held or given.
        {kHighestExtreme, "No", "200", true},
        {kLowestExtreme, "no", "250", true},
        {kHighestExtreme, "234.0", "NO", true},
        // "*****" counts as 9999.
        {kHighestExtreme, "*****", "9999", false},
        {kHighestExtreme, "*****", "10000", true},
        {kLowestExtreme, "*****", "230", true},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(TakesExtreme(c.kind, c.held, c.text), c.takes)
            << (c.kind == kLowestExtreme ? "lowest " : "highest ") << (c.held ? c.held : "(null)")
            << " <- " << c.text;
    }
    EXPECT_EQ(LineExtremeText("9999"), "*****");
    EXPECT_EQ(LineExtremeText("234.0"), "234.0");
    EXPECT_EQ(LineExtremeText(std::string(200, '2')).size(), 127u);
}

TEST(TemperatureUnitsTest, CelsiusOrFahrenheit) {
    for (const char* celsius : {"Celsius", "celsius", "CELSIUS"}) {
        TemperatureUnits units = TemperatureUnitsOf(celsius);
        // The literal is split because a hex escape takes in every hex digit after it, and C is
        // one. The F below needs the same.
        EXPECT_STREQ(units.unit,
                     "\xB0"
                     "C");
        EXPECT_EQ(units.upsConverter, nullptr);  // the UPS temperature unconverted
        // Stops the test before the next line would call through a null pointer.
        ASSERT_NE(units.ambientConverter, nullptr);
        EXPECT_EQ(Converted(units.ambientConverter, "24.55"), "24.5");  // cut to 4
        EXPECT_EQ(units.selection, convert::kAll);
    }
    // Anything but Celsius means Fahrenheit, the empty text and other units included.
    for (const char* other : {"Fahrenheit", "F", "", "Kelvin"}) {
        TemperatureUnits units = TemperatureUnitsOf(other);
        EXPECT_STREQ(units.unit,
                     "\xB0"
                     "F")
            << other;
        ASSERT_NE(units.upsConverter, nullptr);
        EXPECT_EQ(Converted(units.upsConverter, "32.4"), "90.3");
        EXPECT_EQ(Converted(units.ambientConverter, "24.5"), "76.1");
        // Value and both limits are converted.
        EXPECT_EQ(units.selection, convert::kAll);
        EXPECT_EQ(
            ReadingLimitText("10", units.ambientConverter, units.selection, convert::kLowLimit),
            "50.0");
    }
}

TEST(ReadingsPanelTest, RowsAsTheTableGivesThem) {
    const auto& rows = ReadingsRows();
    const char* captions[] = {"UPS Output:",  "Line Minimum:", "Line Maximum:", "UPS Temp:",
                              "Output Freq:", "Ambient Temp:", "Humidity:"};
    const int32_t codes[] = {17, 16, 15, 12, 0, 0, 0};
    // A row added to the table needs an entry in both arrays above, since the loop runs to
    // rows.size().
    for (std::size_t i = 0; i < rows.size(); ++i) {
        EXPECT_STREQ(rows[i].caption, captions[i]);
        EXPECT_EQ(rows[i].code, codes[i]) << i;
        EXPECT_EQ(rows[i].startsHidden, i >= kFrequencyRow) << i;
    }
    EXPECT_TRUE(rows[1].lineExtreme);
    EXPECT_EQ(rows[1].extremeKind, kLowestExtreme);
    EXPECT_EQ(rows[2].extremeKind, kHighestExtreme);
    // Starting from zero, the maximum gives way to the first reading above it.
    EXPECT_STREQ(rows[2].initial, "  0.0");
    EXPECT_EQ(rows[kFrequencyRow].precision, 2);
    // Humidity is never converted; the ambient limits have their alarm switches.
    EXPECT_EQ(rows[kHumidityRow].converter, nullptr);
    EXPECT_EQ(rows[kHumidityRow].selection, 0);
    EXPECT_EQ(rows[kHumidityRow].limits.lowLimit, 1005);
    EXPECT_EQ(rows[kHumidityRow].limits.highAlarm, 1013);
    EXPECT_EQ(rows[kAmbientRow].limits.lowLimit, 1003);
    EXPECT_EQ(rows[kAmbientRow].limits.highLimit, 1004);
    EXPECT_EQ(rows[kAmbientRow].limits.lowAlarm, 1010);
    EXPECT_EQ(rows[kAmbientRow].limits.highAlarm, 1011);
    // The same code that stands for a limit not set in LimitsWithoutCodeSwitchOrTextNeverAlarm.
    EXPECT_EQ(rows[kUpsTemperatureRow].limits.lowLimit, 7010);
}

TEST(ReadingsPanelTest, WhatTheServerHas) {
    struct Case {
        const char* ups521;
        int32_t kind;
        const char* env1101;
        ReadingsOnServer shown;
    };
    // The last case has kind 0 with both texts YES: only the second flag and its code 13 go, so
    // these depend on the kind while the rest do not.
    const Case cases[] = {
        {"YES", 7018, "YES", {true, true, 13, true, 1001, 1002}},
        {"yes", 7017, "Yes", {true, true, 13, true, 1001, 1002}},
        {"No", 7015, "No", {false, false, 0, false, 0, 0}},
        {"", 7016, "", {false, false, 0, false, 0, 0}},
        {"YES", 0, "YES", {true, false, 0, true, 1001, 1002}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ReadingsPanelOnServer(c.ups521, c.kind, c.env1101), c.shown)
            << c.ups521 << " " << c.kind << " " << c.env1101;
    }
}

}  // namespace
}  // namespace kestrel

namespace kestrel {
namespace {

// A reading too wide for its area is not cut into another number: it shows the over-range
// stars, as many as fit.
TEST(ReadingRulesTest, AReadingTooWideForItsAreaShowsStars) {
    // Ten units for each character, so the stars that fit are the width divided by ten, rounded
    // down.
    auto widthOf = [](std::string_view text) { return static_cast<int32_t>(text.size()) * 10; };
    struct Case {
        const char* shown;
        int32_t width;
        const char* drawn;
    };
    // "230.4" needs 50: it fits at exactly 50, and at 49 leaves room for four stars. "-1234.5"
    // needs 70; six stars would fit in 60, but there are never more than the five of the
    // over-range text.
    const Case cases[] = {
        {"230.4", 50, "230.4"}, {"230.4", 49, "****"},      {"-1234.5", 60, "*****"},
        {"*****", 50, "*****"}, {"12345678901", 30, "***"}, {"", 0, ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ReadingInWidth(c.shown, c.width, widthOf), c.drawn)
            << c.shown << " in " << c.width;
    }
}

}  // namespace
}  // namespace kestrel
