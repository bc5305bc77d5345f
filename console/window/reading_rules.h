#pragma once

// The rules of the readings: ReadingPane's converters, precision, limits and alarms,
// LineExtremePane, the temperature units and the rows of ReadingsPanel.

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace kestrel {

// A converter rewrites a number text in place.
using TextConverter = void (*)(std::string& text);
// c x 9 x 0.2 + 32, "%3.1f".
void CelsiusToFahrenheitText(std::string& text);
// (f - 32) x 5 x (1/9), "%3.1f".
void FahrenheitToCelsiusText(std::string& text);
// The first four characters.
void TruncateValueText(std::string& text);
// Seconds as minutes, "%2.0f" (the run-time gauge).
void SecondsToMinutesText(std::string& text);

// Which texts go through a reading's converter.
namespace convert {
inline constexpr uint8_t kLowLimit = 0x1;
inline constexpr uint8_t kHighLimit = 0x2;
inline constexpr uint8_t kValue = 0x4;
inline constexpr uint8_t kAll = 0x7;
}  // namespace convert

// The over-range reading and how it is shown.
inline constexpr const char* kOverRange = "9999";
inline constexpr const char* kOverRangeShown = "*****";
// Texts are held in 128 characters; a formatted reading in 11.
inline constexpr std::size_t kReadingTextLength = 127;
inline constexpr std::size_t kFormattedReadingLength = 11;

// The update's text written by precision mode: 0 as received, 1 "%d" of its integer value,
// 2 "%.1f", 3 "%.2f" of its number; at most 11 characters.
std::string FormatReading(int32_t precision, const std::string& text);
// A value for ReadingPane::SetValue: cut to the held length and, unless empty or "9999",
// converted when the selection has kValue. (The pane then strips leading zeros.)
std::string ReadingValueText(const std::string& text, TextConverter converter, uint8_t selection);
// A limit for ReadingPane::SetLowLimit / SetHighLimit: converted when the selection has `bit`.
std::string ReadingLimitText(const std::string& text, TextConverter converter, uint8_t selection,
                             uint8_t bit);
// How a held reading is drawn: "9999" as "*****".
std::string ShownReadingText(const std::string& value);
// The shown reading for an area `width` pixels wide (by `widthOf`): a number that does not fit
// is not cut into another number, it shows the over-range stars (as many as fit).
std::string ReadingInWidth(const std::string& shown, int32_t width,
                           const std::function<int32_t(std::string_view)>& widthOf);

// An alarm switch is on when it reads "YES" (any case) or a non-zero integer; a failed read
// leaves it off.
bool AlarmSwitchOn(int32_t readResult, const std::string& text);

struct ReadingLimitCodes {
    int32_t lowLimit;   // 7010: none
    int32_t highLimit;  // 7010: none
    int32_t lowAlarm;   // 0: the low limit is never signalled
    int32_t highAlarm;  // 0: the high limit is never signalled
};
// Reads an attribute through the pane's owner into text, answering the result.
using PaneReader = std::function<int32_t(int32_t code, std::string& text)>;
// ReadingPane::DrawValue's alarm: the value at or beyond a limit whose alarm switch is on.
// The switches are read through `read` only for limits that are set.
bool ReadingInAlarm(const std::string& value, const std::optional<std::string>& lowLimit,
                    const std::optional<std::string>& highLimit, const ReadingLimitCodes& codes,
                    const PaneReader& read);

// LineExtremePane kinds.
inline constexpr int32_t kHighestExtreme = 0;
inline constexpr int32_t kLowestExtreme = 1;
// Whether a line-extreme pane holding `held` (null: nothing) takes the update's text: when
// it holds nothing or "No", when the text is "No" (both any case), or when the text's number
// lies beyond the held one ("*****" counts as 9999); equal values are not taken.
bool TakesExtreme(int32_t kind, const char* held, const std::string& text);
// LineExtremePane::SetValue's text (after the pane stripped leading zeros): "9999" becomes
// "*****"; cut to the held length.
std::string LineExtremeText(const std::string& text);

// The units the temperatures are shown in (configuration TemperatureUnits).
struct TemperatureUnits {
    const char* unit;                // "°C" or "°F", in the code page
    TextConverter upsConverter;      // the UPS temperature pane's
    TextConverter ambientConverter;  // the ambient temperature pane's
    uint8_t selection;
};
TemperatureUnits TemperatureUnitsOf(const std::string& setting);

// The readings panel's rows, in their order from the top.
struct ReadingRow {
    const char* caption;
    bool lineExtreme;  // a LineExtremePane, else a ReadingPane
    int32_t extremeKind;
    int32_t code;  // 0: set later by ReadingsPanelOnServer
    const char* unit;
    const char* initial;
    ReadingLimitCodes limits;
    TextConverter converter;
    uint8_t selection;
    int32_t precision;
    bool startsHidden;
};
inline constexpr std::size_t kReadingRowCount = 7;
inline constexpr std::size_t kUpsTemperatureRow = 3;
inline constexpr std::size_t kFrequencyRow = 4;
inline constexpr std::size_t kAmbientRow = 5;
inline constexpr std::size_t kHumidityRow = 6;
const std::array<ReadingRow, kReadingRowCount>& ReadingsRows();
// Caption, value and unit widths of every row, in characters.
inline constexpr int32_t kReadingCaptionWidth = 17;
inline constexpr int32_t kReadingValueWidth = 6;
inline constexpr int32_t kReadingUnitWidth = 4;

// What the readings panel shows of the server on 7008 or 207 = 302, from the texts of 521 and
// 1101 and the connection kind.
struct ReadingsOnServer {
    bool upsTemperatureEnabled;
    bool frequencyShown;
    int32_t frequencyCode;
    bool environmentShown;
    int32_t ambientCode;
    int32_t humidityCode;

    bool operator==(const ReadingsOnServer&) const = default;
};
ReadingsOnServer ReadingsPanelOnServer(const std::string& upsTemperature521, int32_t kind,
                                       const std::string& environment1101);

}  // namespace kestrel
