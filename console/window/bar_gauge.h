#pragma once

// The bar graph panel: three vertical bar gauges with a reading under each, and the
// information strip's two fault-tolerance panes.

#include <array>
#include <cstdint>
#include <optional>
#include <string>

#include "console/window/bar_graph.h"
#include "console/window/colour_palette.h"
#include "console/window/reading_panes.h"
#include "ui/event_masks.h"
#include "ui/label_window.h"
#include "ui/value_pane.h"
#include "ui/window_base.h"

namespace kestrel {

class BarGauge : public LabelWindow {
  public:
    static constexpr uint32_t kWindowFlags = WSF_INVISIBLE;
    static constexpr EVENT_MASK kEventMask = kPaneEvents;

    BarGauge(Observable* owner, const Rect& rect, WINDOW parent, int32_t valueCode,
             const char* title, int32_t bottomMarkerCode, int32_t topMarkerCode,
             int32_t scaleBottom, int32_t scaleTop, TextConverter converter, uint8_t selection);
    // Withdraws its value and marker codes.
    ~BarGauge() override;

    void OnCreate() override;
    int32_t Notify(AttributeUpdate* update) override;
    void Draw() override;

    // Ticks and bars.
    virtual void DrawScale();
    // Null clears the value.
    virtual void SetValue(const char* text, int32_t index);
    virtual void SetBottomMarkerText(const char* text);
    virtual void SetTopMarkerText(const char* text);
    virtual void Redraw();
    virtual void Freeze() { frozen_ = true; }
    virtual void Thaw(bool redraw);
    virtual bool IsFrozen() const { return frozen_; }
    virtual void SetTitle(const char* text);
    virtual void SetBottom(int32_t bottom) { scaleBottom_ = bottom; }
    virtual void SetTop(int32_t top) { scaleTop_ = top; }
    // The registration's result (0 when there was nothing to register).
    [[nodiscard]] virtual int32_t AddValueCode(int32_t code);
    [[nodiscard]] virtual int32_t SetBottomMarkerCode(int32_t code);
    [[nodiscard]] virtual int32_t SetTopMarkerCode(int32_t code);
    void SetConverter(TextConverter converter, uint8_t selection);
    void ClearValueCodes();
    int32_t ValueCount() const;

    GaugeGeometry Geometry() const;
    const std::array<int32_t, 3>& ValueCodes() const { return valueCodes_; }
    const std::optional<std::string>& ValueText(int32_t index) const;
    const std::string& TopMarker() const { return topMarker_; }
    const std::string& BottomMarker() const { return bottomMarker_; }
    int32_t TopMarkerCode() const { return topMarkerCode_; }
    int32_t BottomMarkerCode() const { return bottomMarkerCode_; }
    const std::optional<std::string>& TitleText() const { return title_; }
    GaugeScale Scale() const { return {scaleTop_, scaleBottom_}; }

  private:
    // Registers the code and reads it; its text when the read succeeded.
    std::optional<std::string> Follow(int32_t code);
    // Takes this gauge off the owner for the code, and each level above once nobody below it
    // wants the code any more.
    void Withdraw(int32_t code);
    // A value read when a code is taken: stored even while frozen (drawn when thawed).
    void StoreValue(const char* text, int32_t index);
    void SetMarkerText(std::string& held, const char* text, uint8_t bit, int32_t scaleEnd);
    [[nodiscard]] int32_t SetMarkerCode(int32_t& held, int32_t code, std::string& marker,
                                        int32_t scaleEnd);

    int32_t scaleBottom_;
    int32_t scaleTop_;
    int32_t topMarkerCode_;
    int32_t bottomMarkerCode_;
    std::array<int32_t, 3> valueCodes_{};
    std::optional<std::string> title_;
    std::array<std::optional<std::string>, 3> values_{};
    std::string topMarker_;
    std::string bottomMarker_;
    bool frozen_ = false;
    TextConverter converter_;
    uint8_t selection_;
};

class BarGraphPanel : public WindowBase {
  public:
    static constexpr int32_t kGauges = 3;
    static constexpr uint32_t kWindowFlags = WSF_INVISIBLE | kIgnoredWindowFlag10;
    static constexpr EVENT_MASK kEventMask = kPaneEvents;

    BarGraphPanel(Observable* owner, const Rect& rect, WINDOW parent,
                  ConfigReader config = ReadConsoleConfiguration);

    void OnCreate() override;
    void UpdateClientRect() override;
    int32_t Notify(AttributeUpdate* update) override;
    // Sets gauge `index` and its reading up for the quantity of a type name.
    void UpdateGauge(const std::string& typeName, int32_t index);

    // Null until the panel is created.
    BarGauge* Gauge(int32_t index) const { return gauges_[static_cast<std::size_t>(index)]; }
    ReadingPane* Reading(int32_t index) const { return readings_[static_cast<std::size_t>(index)]; }

  private:
    ConfigReader config_;
    std::array<BarGauge*, kGauges> gauges_{};
    std::array<ReadingPane*, kGauges> readings_{};
};

// "bad of total" of battery packs (2 of 134) or UPS modules (156 of 155), on ErrorCOLOR unless
// none is bad and there are some.
class FaultCountPane : public ValuePane {
  public:
    FaultCountPane(Observable* owner, const Rect& rect, WINDOW parent, const char* caption,
                   int32_t totalCode, int32_t badCode);

    void OnCreate() override;
    int32_t Notify(AttributeUpdate* update) override;

    int32_t Total() const { return total_; }
    int32_t Bad() const { return bad_; }

  private:
    void ShowCounts();

    int32_t totalCode_;
    int32_t badCode_;
    int32_t total_ = 0;
    int32_t bad_ = 0;
};

class BadBatteryPacksPane : public FaultCountPane {
  public:
    BadBatteryPacksPane(Observable* owner, const Rect& rect, WINDOW parent);
};

class BadModulesPane : public FaultCountPane {
  public:
    BadModulesPane(Observable* owner, const Rect& rect, WINDOW parent);
};

}  // namespace kestrel
