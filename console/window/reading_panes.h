#pragma once

// The readings: ReadingPane (a number with its unit, limits, alarm switches, a converter and a
// precision), LineExtremePane (the lowest or highest line voltage seen) and the ReadingsPanel
// that holds seven of them.

#include <array>
#include <cstdint>
#include <optional>
#include <string>

#include "console/window/colour_palette.h"
#include "console/window/reading_rules.h"
#include "ui/event_masks.h"
#include "ui/value_pane.h"
#include "ui/window_base.h"

namespace kestrel {

// A configuration value by id from the process's store; a failure without one.
Status ReadConsoleConfiguration(int32_t id, std::string& text);

class ReadingPane : public ValuePane {
  public:
    // Null limit texts: no limit.
    ReadingPane(Observable* owner, const Rect& rect, int32_t captionChars, int32_t valueChars,
                int32_t unitChars, WINDOW parent, int32_t attributeCode, const char* caption,
                const char* value, const char* unit, const ReadingLimitCodes& limits,
                const char* lowLimit, const char* highLimit, TextConverter converter,
                uint8_t selection);

    void OnCreate() override;
    int32_t Notify(AttributeUpdate* update) override;
    void SetValue(const std::string& text) override;
    // Filled with ErrorCOLOR at or beyond a limit whose alarm switch is on.
    void DrawValue() override;

    void SetPrecision(int32_t mode) { precision_ = mode; }
    // Reads the limits and the value again through the new converter and draws once.
    void SetConverter(TextConverter converter, uint8_t selection);
    // Null clears the limit.
    void SetLowLimit(const char* text);
    void SetHighLimit(const char* text);
    // SetConverter with the converter held: the server's limits and value read afresh.
    void Reload() { SetConverter(converter_, selection_); }

    const std::optional<std::string>& LowLimit() const { return lowLimit_; }
    const std::optional<std::string>& HighLimit() const { return highLimit_; }
    TextConverter Converter() const { return converter_; }
    uint8_t Selection() const { return selection_; }
    int32_t Precision() const { return precision_; }

  private:
    void SetLimit(std::optional<std::string>& held, const char* text, uint8_t bit);

    ReadingLimitCodes limits_;
    std::optional<std::string> lowLimit_;
    std::optional<std::string> highLimit_;
    TextConverter converter_;
    uint8_t selection_;
    int32_t precision_ = 0;
    bool drawHeld_ = false;  // while SetConverter reads
};

class LineExtremePane : public ValuePane {
  public:
    LineExtremePane(Observable* owner, const Rect& rect, int32_t captionChars, int32_t valueChars,
                    int32_t unitChars, WINDOW parent, int32_t attributeCode, const char* caption,
                    const char* value, const char* unit, int32_t extremeKind);

    void SetValue(const std::string& text) override;
    // As a reading's: a number too wide for its area shows the over-range stars.
    void DrawValue() override;
    int32_t Notify(AttributeUpdate* update) override;

  private:
    int32_t kind_;
};

// Output voltage, line minimum and maximum, UPS temperature, output frequency, ambient
// temperature and humidity, one line each, in the user's temperature unit.
class ReadingsPanel : public WindowBase {
  public:
    static constexpr uint32_t kWindowFlags = WSF_INVISIBLE;
    static constexpr EVENT_MASK kEventMask = kPaneEvents;

    ReadingsPanel(Observable* owner, const Rect& rect, WINDOW parent,
                  ConfigReader config = ReadConsoleConfiguration);

    void OnCreate() override;
    int32_t Notify(AttributeUpdate* update) override;
    void Draw() override;
    void SetFillColour(COLOR colour) override;
    void SetTextColour(COLOR colour) override;
    void ApplyTemperatureUnits(const std::string& setting);

    // Null until the panel is created.
    ValuePane* Pane(std::size_t row) const { return panes_[row]; }
    ReadingPane* Reading(std::size_t row) const;

  private:
    void HideServerRows();

    ConfigReader config_;
    std::array<ValuePane*, kReadingRowCount> panes_{};
};

}  // namespace kestrel
