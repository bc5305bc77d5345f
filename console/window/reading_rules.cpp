/*
 * Holds the readings' rules as plain functions on texts, apart from any window: formatting, unit
 * conversion, limits and alarms, line extremes, and the table of rows. A value is formatted by
 * precision, then converted, and swapped for stars only when shown. Attribute access and text
 * measuring come in as callbacks, so nothing here keeps state between calls.
 */
#include "console/window/reading_rules.h"

#include "console/rules/console_codes.h"
#include "console/rules/number_text.h"
#include "foundation/status.h"
#include "foundation/text.h"
#include "ui/label_window.h"

namespace kestrel {

namespace {

using console_code::kNoLimit;

// Text inside the system is in the single-byte code page: the degree sign is one byte.
constexpr const char* kCelsius =
    "\xB0"
    "C";
// The literal is split because a hex escape takes in every hex digit that follows, and F, like C
// above, is one.
constexpr const char* kFahrenheit =
    "\xB0"
    "F";

// Either half turns the alarm off: ReadingInAlarm needs both a real limit code and a non-zero
// alarm code.
constexpr ReadingLimitCodes kNoLimits{kNoLimit, kNoLimit, 0, 0};

// The order must match the row constants such as kAmbientRow, which the panel uses as indexes. A
// code of 0 is filled in on a server refresh. The temperature rows' unit and converter are
// starting values that the panel replaces from the configured unit.
const std::array<ReadingRow, kReadingRowCount> kRows = {{
    {"UPS Output:", false, 0, 17, "VAC", "     ", kNoLimits, nullptr, convert::kAll, 0, false},
    {"Line Minimum:", true, kLowestExtreme, 16, "VAC", "", kNoLimits, nullptr, 0, 0, false},
    {"Line Maximum:", true, kHighestExtreme, 15, "VAC", "  0.0", kNoLimits, nullptr, 0, 0, false},
    {"UPS Temp:", false, 0, 12, kCelsius, "     ", kNoLimits, CelsiusToFahrenheitText,
     convert::kAll, 0, false},
    {"Output Freq:", false, 0, 0, "Hz", "", kNoLimits, nullptr, convert::kAll, 2, true},
    {"Ambient Temp:",
     false,
     0,
     0,
     kCelsius,
     "",
     {console_code::kLowTemperature, console_code::kHighTemperature,
      console_code::kLowTemperatureAlarm, console_code::kHighTemperatureAlarm},
     CelsiusToFahrenheitText,
     convert::kAll,
     0,
     true},
    {"Humidity:",
     false,
     0,
     0,
     "%",
     "",
     {console_code::kLowHumidity, console_code::kHighHumidity, console_code::kLowHumidityAlarm,
      console_code::kHighHumidityAlarm},
     nullptr,
     0,
     0,
     true},
}};

}  // namespace

// For example 25 gives 25 x 9 x 0.2 + 32 = 77, written "77.0".
void CelsiusToFahrenheitText(std::string& text) {
    text = FixedText(FloatValue(text) * 9 * 0.2 + 32, 3, 1);
}

// For example 212 gives 180 x 5 / 9 = 100, written "100.0".
void FahrenheitToCelsiusText(std::string& text) {
    text = FixedText((FloatValue(text) - 32) * 5 * (1.0 / 9), 3, 1);
}

// Cuts without rounding: "23.47" becomes "23.4".
void TruncateValueText(std::string& text) {
    if (text.size() > 4) {
        text.resize(4);
    }
}

void SecondsToMinutesText(std::string& text) {
    text = FixedText(FloatValue(text) / 60, 2, 0);
}

// Modes 2 and 3 round, so "59.96" in mode 2 becomes "60.0". A mode outside 1 to 3 leaves the text
// as received, apart from the cut.
std::string FormatReading(int32_t precision, const std::string& text) {
    switch (precision) {
        case 1:
            return Cut(std::to_string(IntegerValue(text)), kFormattedReadingLength);
        case 2:
            return Cut(FixedText(FloatValue(text), 0, 1), kFormattedReadingLength);
        case 3:
            return Cut(FixedText(FloatValue(text), 0, 2), kFormattedReadingLength);
        default:
            return Cut(text, kFormattedReadingLength);
    }
}

std::string ReadingValueText(const std::string& text, TextConverter converter, uint8_t selection) {
    std::string value = Cut(text, kReadingTextLength);
    // The over-range mark must skip the converter: as Fahrenheit 9999 would become 18030.2 and no
    // longer be recognised as over range.
    if (!value.empty() && value != kOverRange && converter != nullptr &&
        (selection & convert::kValue) != 0) {
        converter(value);
        value = Cut(value, kReadingTextLength);
    }
    return value;
}

// Unlike a value, a limit is converted even when it is empty or "9999". It is cut again afterwards
// because a converter may lengthen the text.
std::string ReadingLimitText(const std::string& text, TextConverter converter, uint8_t selection,
                             uint8_t bit) {
    std::string limit = Cut(text, kReadingTextLength);
    if (converter != nullptr && (selection & bit) != 0) {
        converter(limit);
        limit = Cut(limit, kReadingTextLength);
    }
    return limit;
}

std::string ShownReadingText(const std::string& value) {
    return value == kOverRange ? std::string(kOverRangeShown) : value;
}

std::string ReadingInWidth(const std::string& shown, int32_t width,
                           const std::function<int32_t(std::string_view)>& widthOf) {
    if (widthOf(shown) <= width) {
        return shown;
    }
    return CutToWidth(kOverRangeShown, width, widthOf);
}

bool AlarmSwitchOn(int32_t readResult, const std::string& text) {
    return readResult == status::kOk && (EqualsNoCase(text, "YES") || IntegerValue(text) != 0);
}

// The low side is tested first, and its alarm ends the test without reading the high switch. Each
// switch is read last among the checks that do not need the numbers, so unset limits cost no read.
// Reaching the limit is enough: 10 against a low limit of 10 is an alarm.
bool ReadingInAlarm(const std::string& value, const std::optional<std::string>& lowLimit,
                    const std::optional<std::string>& highLimit, const ReadingLimitCodes& codes,
                    const PaneReader& read) {
    auto switchOn = [&read](int32_t alarmCode) {
        std::string text;
        int32_t result = read(alarmCode, text);
        return AlarmSwitchOn(result, text);
    };
    double number = FloatValue(value);
    if (codes.lowLimit != kNoLimit && codes.lowAlarm != 0 && lowLimit && switchOn(codes.lowAlarm) &&
        number <= FloatValue(*lowLimit)) {
        return true;
    }
    return codes.highLimit != kNoLimit && codes.highAlarm != 0 && highLimit &&
           switchOn(codes.highAlarm) && number >= FloatValue(*highLimit);
}

// Taking "No" restarts the tracking, since the next text then replaces it whatever its number.
// With stars held, a highest pane does not take "9999" again, while a lowest pane takes any
// smaller number.
bool TakesExtreme(int32_t kind, const char* held, const std::string& text) {
    if (held == nullptr || *held == '\0' || EqualsNoCase(held, "No") || EqualsNoCase(text, "No")) {
        return true;
    }
    double heldNumber = std::string_view(held) == kOverRangeShown ? 9999.0 : FloatValue(held);
    double number = FloatValue(text);
    return kind == kLowestExtreme ? number < heldNumber : number > heldNumber;
}

std::string LineExtremeText(const std::string& text) {
    return text == kOverRange ? std::string(kOverRangeShown) : Cut(text, kReadingTextLength);
}

// Anything but "Celsius" selects Fahrenheit. In Celsius the UPS temperature has no converter and
// the ambient one is only cut to four characters.
TemperatureUnits TemperatureUnitsOf(const std::string& setting) {
    if (EqualsNoCase(setting, "Celsius")) {
        return {kCelsius, nullptr, TruncateValueText, convert::kAll};
    }
    return {kFahrenheit, CelsiusToFahrenheitText, CelsiusToFahrenheitText, convert::kAll};
}

const std::array<ReadingRow, kReadingRowCount>& ReadingsRows() {
    return kRows;
}

// The kind must be above 7016: 7016 hides the frequency, 7017 shows it under code 13. A hidden row
// gets code 0, which a ReadingPane does not match to updates. Ambient temperature and humidity
// appear or vanish together.
ReadingsOnServer ReadingsPanelOnServer(const std::string& upsTemperature521, int32_t kind,
                                       const std::string& environment1101) {
    ReadingsOnServer shown{};
    shown.upsTemperatureEnabled = EqualsNoCase(upsTemperature521, "YES");
    shown.frequencyShown = kind > 7016;
    shown.frequencyCode = shown.frequencyShown ? 13 : 0;
    shown.environmentShown = EqualsNoCase(environment1101, "YES");
    shown.ambientCode = shown.environmentShown ? 1001 : 0;
    shown.humidityCode = shown.environmentShown ? 1002 : 0;
    return shown;
}

}  // namespace kestrel
