/*
 * Draws and updates a column of numeric readings, one per line with caption and unit. An attribute
 * update reaches a pane's Notify, which passes the text through the reading rules and holds the
 * result; DrawValue then picks the fill and paints through the shared DrawReading. Limits and
 * values are held already converted to the shown unit, so a change of unit rereads them from the
 * owner. The panel builds a pane per row in OnCreate, and later its Notify decides from the
 * server's attributes which rows show and which codes they follow.
 */
#include "console/window/reading_panes.h"

#include "comm/attribute_codes.h"
#include "console/rules/console_codes.h"
#include "console/rules/number_text.h"
#include "console/window/main_window_layout.h"
#include "foundation/attribute_update.h"
#include "foundation/config_manager.h"
#include "foundation/status.h"

namespace kestrel {

namespace {

// The rows' widths: the design's 17, 6 and 4, with one character more for the value, whose
// digits are wider than the font's average character (the row has room for it).
constexpr int32_t kRowCaptionChars = kReadingCaptionWidth;
constexpr int32_t kRowValueChars = kReadingValueWidth + 1;
constexpr int32_t kRowUnitChars = kReadingUnitWidth;

std::optional<std::string> Copy(const char* text) {
    return text ? std::optional<std::string>(text) : std::nullopt;
}

// One sub-value in the range is enough, and both ends of the range count.
bool HasRedrawSubValue(const AttributeUpdate& update) {
    for (int32_t code = console_code::kFirstRedrawSubValue;
         code <= console_code::kLastRedrawSubValue; ++code) {
        if (update.FindSubValue(code) != nullptr) {
            return true;
        }
    }
    return false;
}

// Paints the pane's value area and draws the reading in it, right-aligned on `fill`.
int32_t DrawReading(ValuePane& pane, const std::string& shown, COLOR fill) {
    const Rect area = pane.ValueArea();
    // The background goes down first, then the fill over the value box, then the text, as each
    // step paints over the one before.
    pane.FillRect(area, pane.Tools().back_color);
    pane.FillRect(pane.Boxes().value, fill);
    WINDOW win = pane.Window();
    // Measured in the pane's own window, so the width is that of the font the text is drawn with.
    const std::string fitted = ReadingInWidth(shown, area.Width(), [win](std::string_view text) {
        return xvt_dwin_get_text_width(win, text.data(), static_cast<int32_t>(text.size()));
    });
    pane.DrawText(fitted.c_str(), area, pane.ValueTextColour(), kAlignRight, fill);
    return 0;
}

}  // namespace

// Success is judged by the text, not by the store's result: a text other than kNoDefault answers
// kOk even if GetById reported a failure. With kNoDefault the store's own failure is passed on,
// and a kOk becomes kNotConnected, so a caller never gets kOk together with that marker. Without a
// store, text is left untouched.
Status ReadConsoleConfiguration(int32_t id, std::string& text) {
    ConfigManager* config = ConfigManager::Instance();
    if (config == nullptr) {
        return Status::kNotConnected;
    }
    Status result = config->GetById(id, text);
    return text == ConfigManager::kNoDefault
               ? (result != Status::kOk ? result : Status::kNotConnected)
               : Status::kOk;
}

ReadingPane::ReadingPane(Observable* owner, const Rect& rect, int32_t captionChars,
                         int32_t valueChars, int32_t unitChars, WINDOW parent,
                         int32_t attributeCode, const char* caption, const char* value,
                         const char* unit, const ReadingLimitCodes& limits, const char* lowLimit,
                         const char* highLimit, TextConverter converter, uint8_t selection)
    : ValuePane(owner, rect, captionChars, valueChars, unitChars, parent, attributeCode, caption,
                value, unit),
      limits_(limits),
      lowLimit_(Copy(lowLimit)),
      highLimit_(Copy(highLimit)),
      converter_(converter),
      selection_(selection) {}

// Besides what the base class does, the pane registers for its limit codes, so that changed limits
// arrive in Notify. A code of kNoLimit is not registered, and without an owner there is nothing to
// register with.
void ReadingPane::OnCreate() {
    ValuePane::OnCreate();
    if (Owner() == nullptr) {
        return;
    }
    if (limits_.lowLimit != console_code::kNoLimit) {
        (void)RegisterAt(Owner(), limits_.lowLimit);  // held already: nothing to add
    }
    if (limits_.highLimit != console_code::kNoLimit) {
        (void)RegisterAt(Owner(), limits_.highLimit);  // held already: nothing to add
    }
}

// Tries the value's code, then the low limit's, then the high limit's, and leaves other updates to
// ValuePane. Code 0 means that the pane follows no attribute, so it must not match an update whose
// code is also 0. A null text counts as an empty one here, so an update does not clear a limit the
// way SetLowLimit(nullptr) does.
int32_t ReadingPane::Notify(AttributeUpdate* update) {
    const int32_t code = update->Code();
    const char* text = update->GetValue();
    if (code != 0 && code == AttributeCode()) {
        SetValue(FormatReading(precision_, text ? text : ""));
        // DrawValue reads the alarm switches again, so this call can change the fill even when the
        // number stayed the same.
        if (HasRedrawSubValue(*update)) {
            DrawValue();
        }
        return 0;
    }
    if (code != console_code::kNoLimit && code == limits_.lowLimit) {
        SetLowLimit(text ? text : "");
        return 0;
    }
    if (code != console_code::kNoLimit && code == limits_.highLimit) {
        SetHighLimit(text ? text : "");
        return 0;
    }
    return ValuePane::Notify(update);
}

// Conversion comes before the stripping, so the held text is in the shown unit: with the
// Fahrenheit converter "25" is held as "77.0". The limits are converted likewise, which lets
// DrawValue compare them directly.
void ReadingPane::SetValue(const std::string& text) {
    std::string value = ReadingValueText(text, converter_, selection_);
    StripLeadingZeros(&value);
    ValuePane::SetValue(value);
}

void ReadingPane::SetLimit(std::optional<std::string>& held, const char* text, uint8_t bit) {
    if (text == nullptr) {
        held.reset();
        DrawValue();
        return;
    }
    std::string limit = ReadingLimitText(text, converter_, selection_, bit);
    StripLeadingZeros(&limit);
    // Both sides are converted and stripped by now, so an update that repeats the same limit
    // causes no repaint.
    if (held && *held == limit) {
        return;
    }
    held = limit;
    DrawValue();
}

void ReadingPane::SetLowLimit(const char* text) {
    SetLimit(lowLimit_, text, convert::kLowLimit);
}

void ReadingPane::SetHighLimit(const char* text) {
    SetLimit(highLimit_, text, convert::kHighLimit);
}

// The texts are read again from the owner because the held ones are already converted: 25 held as
// "77.0" would become 170.6 if it went through the Fahrenheit converter again. An attribute that
// cannot be read leaves its old text held.
void ReadingPane::SetConverter(TextConverter converter, uint8_t selection) {
    converter_ = converter;
    selection_ = selection;
    // Each setter below may call DrawValue. Holding it back avoids painting a new limit against a
    // value still in the old unit; the flag must be cleared before the final draw, or nothing
    // would be painted.
    drawHeld_ = true;
    std::string text;
    if (limits_.lowLimit != console_code::kNoLimit &&
        GetAttribute(limits_.lowLimit, text) == status::kOk) {
        SetLowLimit(text.c_str());
    }
    if (limits_.highLimit != console_code::kNoLimit &&
        GetAttribute(limits_.highLimit, text) == status::kOk) {
        SetHighLimit(text.c_str());
    }
    if (AttributeCode() != 0 && GetAttribute(AttributeCode(), text) == status::kOk) {
        SetValue(text);
    }
    drawHeld_ = false;
    DrawValue();
}

void ReadingPane::DrawValue() {
    const char* value = Value();
    if (drawHeld_ || !IsCreated() || !ContentVisible() || !Enabled() || value == nullptr) {
        return;
    }
    if (*value == '\0') {
        // A value that went leaves no old digits behind.
        FillRect(ValueArea(), Tools().back_color);
        return;
    }
    PaneReader read = [this](int32_t code, std::string& text) { return GetAttribute(code, text); };
    // The test uses the held text, so an over-range "9999" still counts as a number against the
    // high limit; only the drawn text becomes stars.
    bool alarm = ReadingInAlarm(value, lowLimit_, highLimit_, limits_, read);
    COLOR fill = alarm ? Colour(palette::kError) : ValueFillColour();
    // The whole area is painted and nothing drawn past it: a long reading would reach over the
    // caption and leave digits behind.
    DrawReading(*this, ShownReadingText(value), fill);
}

LineExtremePane::LineExtremePane(Observable* owner, const Rect& rect, int32_t captionChars,
                                 int32_t valueChars, int32_t unitChars, WINDOW parent,
                                 int32_t attributeCode, const char* caption, const char* value,
                                 const char* unit, int32_t extremeKind)
    : ValuePane(owner, rect, captionChars, valueChars, unitChars, parent, attributeCode, caption,
                value, unit),
      kind_(extremeKind) {
    SetValueAlignment(kAlignRight);
}

// An over-range "9999" is held as stars, unlike in ReadingPane, which swaps them in only when
// drawing. TakesExtreme knows the stars and counts them as 9999.
void LineExtremePane::SetValue(const std::string& text) {
    std::string value = text;
    if (!value.empty()) {
        StripLeadingZeros(&value);
    }
    ValuePane::SetValue(LineExtremeText(value));
}

void LineExtremePane::DrawValue() {
    const char* value = Value();
    if (value == nullptr || !IsCreated() || !ContentVisible() || !Enabled()) {
        return;
    }
    DrawReading(*this, value, ValueFillColour());
}

// Only a text that passes TakesExtreme replaces the held one. A lowest pane holding "118" takes
// "115" and then ignores "117". Calling SetValue directly skips this test.
int32_t LineExtremePane::Notify(AttributeUpdate* update) {
    if (update->Code() == 0 || update->Code() != AttributeCode()) {
        return ValuePane::Notify(update);
    }
    std::string text = update->GetValue() ? update->GetValue() : "";
    if (TakesExtreme(kind_, Value(), text)) {
        SetValue(text);
    }
    return 0;
}

ReadingsPanel::ReadingsPanel(Observable* owner, const Rect& rect, WINDOW parent,
                             ConfigReader config)
    : WindowBase(owner, rect, parent, W_CHILD, nullptr, 0, kWindowFlags, kEventMask),
      config_(std::move(config)) {}

// The cast holds because OnCreate builds a ReadingPane for exactly the rows whose lineExtreme is
// false. Null comes back for the extreme rows, and for every row before OnCreate has filled the
// array.
ReadingPane* ReadingsPanel::Reading(std::size_t row) const {
    return ReadingsRows()[row].lineExtreme ? nullptr : static_cast<ReadingPane*>(panes_[row]);
}

void ReadingsPanel::OnCreate() {
    const int32_t w = CharWidth();
    const int32_t h = LineHeight();
    const RCT& client = ClientRect();
    const auto& rows = ReadingsRows();
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const ReadingRow& row = rows[i];
        // The row's index picks its line, and the right edge is set half a character inside the
        // client area.
        Rect rect =
            RectFromRct(StackedLine(client.top, w, client.right - w / 2, h, static_cast<int>(i)));
        ValuePane* pane = nullptr;
        if (row.lineExtreme) {
            pane = &AddChild<LineExtremePane>(this, rect, kRowCaptionChars, kRowValueChars,
                                              kRowUnitChars, Window(), row.code, row.caption,
                                              row.initial, row.unit, row.extremeKind);
        } else {
            // The "0" limits are only starting texts. Rows whose limit codes are kNoLimit do not
            // raise an alarm from them, and the other rows replace them when the attributes are
            // read.
            auto& reading =
                AddChild<ReadingPane>(this, rect, kRowCaptionChars, kRowValueChars, kRowUnitChars,
                                      Window(), row.code, row.caption, row.initial, row.unit,
                                      row.limits, "0", "0", row.converter, row.selection);
            reading.SetPrecision(row.precision);
            pane = &reading;
        }
        pane->SetTextColour(Tools().fore_color);
        pane->SetFillColour(Tools().back_color);
        if (row.startsHidden) {
            pane->SetContentVisible(false);
        }
        panes_[i] = pane;
    }
    // The units are applied after the children are created, because a ReadingPane skips drawing
    // until then.
    CreateChildren();
    std::string units;
    // A setting that cannot be read is treated as empty, which TemperatureUnitsOf answers with
    // Fahrenheit.
    if (config_(console_setting::kTemperatureUnits, units) != Status::kOk) {
        units.clear();
    }
    ApplyTemperatureUnits(units);
    if (Owner() != nullptr) {
        (void)RegisterAt(Owner(), kServerChanged);  // held already: nothing to add
        // Held already: nothing to add.
        (void)RegisterAt(Owner(), console_code::kTemperatureUnitChanged);
    }
}

// Callable before OnCreate, when there are no panes yet and it does nothing. Later each
// SetConverter rereads that pane's limits and value in the new unit.
void ReadingsPanel::ApplyTemperatureUnits(const std::string& setting) {
    if (panes_[kUpsTemperatureRow] == nullptr) {
        return;
    }
    TemperatureUnits units = TemperatureUnitsOf(setting);
    ReadingPane* ups = Reading(kUpsTemperatureRow);
    ReadingPane* ambient = Reading(kAmbientRow);
    ups->SetUnit(units.unit);
    ups->SetConverter(units.upsConverter, units.selection);
    ambient->SetUnit(units.unit);
    ambient->SetConverter(units.ambientConverter, units.selection);
}

// Only visibility changes; the attribute codes stay until the next server refresh sets them. The
// panes must exist, which Notify checks before calling.
void ReadingsPanel::HideServerRows() {
    for (std::size_t row : {kFrequencyRow, kAmbientRow, kHumidityRow}) {
        panes_[row]->SetContentVisible(false);
    }
}

// At most one of the three cases applies: new temperature unit, lost communication, or refreshed
// server. The base class gets the update afterwards in every case.
int32_t ReadingsPanel::Notify(AttributeUpdate* update) {
    const int32_t code = update->Code();
    const char* value = update->GetValue();
    if (panes_[0] != nullptr) {
        if (code == console_code::kTemperatureUnitChanged) {
            ApplyTemperatureUnits(value ? value : "");
            Draw();
        } else if (IsCommunicationBreak(code, value)) {
            HideServerRows();
        } else if (IsServerRefresh(code, value)) {
            std::string upsTemperature, kind, environment;
            // A failed read is cleared so that it cannot count as "YES": the UPS temperature is
            // then disabled, or the environment rows hidden.
            if (GetAttribute(console_code::kUpsTemperatureAvailable, upsTemperature) != 0) {
                upsTemperature.clear();
            }
            if (GetAttribute(console_code::kConnectionKind, kind) != 0) {
                kind.clear();
            }
            if (GetAttribute(console_code::kEnvironmentMonitor, environment) != 0) {
                environment.clear();
            }
            ReadingsOnServer shown =
                ReadingsPanelOnServer(upsTemperature, IntegerValue(kind), environment);
            if (shown.upsTemperatureEnabled) {
                panes_[kUpsTemperatureRow]->Enable();
            } else {
                panes_[kUpsTemperatureRow]->Disable();
            }
            // Visibility is set before the code, since DrawValue paints nothing while the content
            // is hidden.
            panes_[kFrequencyRow]->SetContentVisible(shown.frequencyShown);
            // Held already or not: the pane reads its value either way.
            (void)panes_[kFrequencyRow]->SetAttributeCode(shown.frequencyCode);
            for (auto [row, paneCode] : {std::pair{kAmbientRow, shown.ambientCode},
                                         std::pair{kHumidityRow, shown.humidityCode}}) {
                panes_[row]->SetContentVisible(shown.environmentShown);
                (void)panes_[row]->SetAttributeCode(paneCode);  // as the frequency's
                // Reload must follow SetAttributeCode, because it reads the value under the pane's
                // current code.
                if (shown.environmentShown) {
                    // The limits are the attached server's: its own, not those held.
                    Reading(row)->Reload();
                }
            }
        }
    }
    return WindowBase::Notify(update);
}

// Clears the panel's background only; the readings are drawn by the child panes in their own
// windows.
void ReadingsPanel::Draw() {
    if (!IsCreated()) {
        InvalidateAll();
        return;
    }
    xvt_dwin_clear(Window(), Tools().back_color);
}

// Before OnCreate the array holds only nulls, so the colour then reaches just the panel itself.
void ReadingsPanel::SetFillColour(COLOR colour) {
    WindowBase::SetFillColour(colour);
    for (ValuePane* pane : panes_) {
        if (pane != nullptr) {
            pane->SetFillColour(colour);
        }
    }
}

void ReadingsPanel::SetTextColour(COLOR colour) {
    WindowBase::SetTextColour(colour);
    for (ValuePane* pane : panes_) {
        if (pane != nullptr) {
            pane->SetTextColour(colour);
        }
    }
}

}  // namespace kestrel
