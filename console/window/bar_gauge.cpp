/*
 * Draws bar gauges with their title, scale, in-range band and bars, fills a panel that pairs each
 * gauge with a reading, and shows counts of bad units in panes. Updates arrive through Notify, are
 * matched by attribute code and change the held texts; drawing works from these texts and a
 * geometry computed anew. To change what a gauge shows, the panel freezes it, replaces its title,
 * converter, scale and codes, reads the current values and thaws it, which ends in one drawing.
 * Registration waits for OnCreate, and a gauge withdraws a code when it is replaced.
 */
#include "console/window/bar_gauge.h"

#include "comm/attribute_codes.h"
#include "console/rules/console_codes.h"
#include "console/rules/number_text.h"
#include "console/window/main_window_layout.h"
#include "foundation/attribute_update.h"
#include "foundation/status.h"
#include "ui/font_handle.h"

namespace kestrel {

namespace {

// A title is not made smaller than this: below it no title is legible.
constexpr int32_t kSmallestTitlePoints = 6;

// The title's width, after giving the window a smaller copy of its font (`smaller`) when the
// title is wider than `room` in the window's own: the gauges keep the panel's widths.
int32_t FitTitleFont(WINDOW win, const char* title, int32_t room, FONT_OBJ smaller) {
    int32_t width = xvt_dwin_get_text_width(win, title, -1);
    // The size is scaled by 72/96, so 16 becomes 12 points. Each pass takes off one point and
    // measures again, until the title fits or 6 points are reached; the width returned can
    // therefore still exceed the room.
    for (int32_t points = xvt_dwin_get_font_size(win) * 72 / 96;
         width > room && points > kSmallestTitlePoints && smaller != nullptr;) {
        xvt_font_set_size(smaller, --points);
        // The smaller font stays set in the window on return, so the caller has to put the
        // window's own font back.
        xvt_dwin_set_font(win, smaller);
        width = xvt_dwin_get_text_width(win, title, -1);
    }
    return width;
}

constexpr uint8_t kBottomMarkerBit = 1;
constexpr uint8_t kTopMarkerBit = 2;

// FirstBarGraphType, SecondBarGraphType, ThirdBarGraphType.
constexpr const char* kDefaultGaugeTypes[] = {"Utility Voltage", "Output Voltage",
                                              "Battery Capacity"};

// The reading under a gauge: no caption, the value and its unit. The font's digits and
// capitals are wider than its average character, so "230.4 VAC" needs two characters more on
// each side than ReadingRect gives.
constexpr int32_t kGaugeReadingMargin = 2;
constexpr int32_t kGaugeReadingValueChars = 8;
constexpr int32_t kGaugeReadingUnitChars = 6;

Rect GaugeReadingRect(const RCT& client, int32_t cw, int32_t lh, int32_t index) {
    RCT r = ReadingRect(client, cw, lh, index);
    // Only the sides move: with a character width of 8 the rectangle starts 16 pixels further left
    // and ends 16 further right. Rect takes its edges as top, left, bottom, right.
    return Rect{r.top, r.left - kGaugeReadingMargin * cw, r.bottom,
                r.right + kGaugeReadingMargin * cw};
}

// "Bad Battery Packs:" is wider than 18 average characters of the font.
constexpr int32_t kFaultCaptionChars = 21;
constexpr int32_t kFaultValueChars = 8;

std::string Decimal(int32_t n) {
    return std::to_string(n);
}

Rect RectOf(const RCT& r) {
    return RectFromRct(r);
}

}  // namespace

// Only stores the codes; OnCreate registers them and reads their values. The marker texts start as
// the ends of the scale, such as "0" and "100", and stand until a limit is read. One value code is
// given here, further ones come through AddValueCode.
BarGauge::BarGauge(Observable* owner, const Rect& rect, WINDOW parent, int32_t valueCode,
                   const char* title, int32_t bottomMarkerCode, int32_t topMarkerCode,
                   int32_t scaleBottom, int32_t scaleTop, TextConverter converter,
                   uint8_t selection)
    : LabelWindow(owner, rect, parent, W_CHILD, nullptr, 0, kWindowFlags, kEventMask),
      scaleBottom_(scaleBottom),
      scaleTop_(scaleTop),
      topMarkerCode_(topMarkerCode),
      bottomMarkerCode_(bottomMarkerCode),
      title_(title ? std::optional<std::string>(title) : std::nullopt),
      topMarker_(Decimal(scaleTop)),
      bottomMarker_(Decimal(scaleBottom)),
      converter_(converter),
      selection_(selection) {
    MutableTools().pen.width = 1;
    valueCodes_[0] = valueCode;
}

BarGauge::~BarGauge() {
    // 0 marks a free value slot, while a marker that is not used is told by IsNoMarker; neither
    // was registered, so both are passed over.
    for (int32_t code : valueCodes_) {
        if (code != 0) {
            Withdraw(code);
        }
    }
    for (int32_t code : {topMarkerCode_, bottomMarkerCode_}) {
        if (!IsNoMarker(code)) {
            Withdraw(code);
        }
    }
}

// Registers before it reads, so that a change between the two still arrives as an update. When the
// read fails the registration stays, and a later update can deliver the text.
std::optional<std::string> BarGauge::Follow(int32_t code) {
    if (Owner() == nullptr) {
        return std::nullopt;
    }
    (void)RegisterAt(Owner(), code);  // held already: nothing to add
    std::string text;
    if (GetAttribute(code, text) != status::kOk) {
        return std::nullopt;
    }
    return text;
}

void BarGauge::Withdraw(int32_t code) {
    (void)UnregisterAt(Owner(), code);  // a code nobody holds any more is no failure
}

void BarGauge::OnCreate() {
    // Freezing lets the reads below end in a single drawing. A gauge that was frozen before stays
    // frozen, since whoever froze it will thaw it.
    bool wasFrozen = frozen_;
    Freeze();
    if (!IsNoMarker(bottomMarkerCode_)) {
        if (auto text = Follow(bottomMarkerCode_)) {
            SetBottomMarkerText(text->c_str());
        }
    }
    if (!IsNoMarker(topMarkerCode_)) {
        if (auto text = Follow(topMarkerCode_)) {
            SetTopMarkerText(text->c_str());
        }
    }
    if (valueCodes_[0] != 0) {
        if (auto text = Follow(valueCodes_[0])) {
            StoreValue(text->c_str(), 0);
        }
    }
    if (Owner() != nullptr) {
        (void)RegisterAt(Owner(), kCommState);  // held already: nothing to add
    }
    if (!wasFrozen) {
        Thaw(true);
    }
}

int32_t BarGauge::Notify(AttributeUpdate* update) {
    const int32_t code = update->Code();
    const char* text = update->GetValue();
    // Tested before the codes are matched, so that an update that clears the gauge is not also
    // taken for a value. Null stands for no value, while a value update without text passes an
    // empty text below.
    if (ClearsGaugeValues(code, text)) {
        for (int32_t i = 0; i < 3; ++i) {
            SetValue(nullptr, i);
        }
    } else if (code != 0 &&
               (code == valueCodes_[0] || code == valueCodes_[1] || code == valueCodes_[2])) {
        // The loop goes on after a match, so a code held in more than one slot updates each of
        // them. Code 0 is kept out by the condition above, because free slots hold 0 and would
        // match it.
        for (int32_t i = 0; i < 3; ++i) {
            if (valueCodes_[static_cast<std::size_t>(i)] == code) {
                SetValue(text ? text : "", i);
            }
        }
    } else if (!IsNoMarker(bottomMarkerCode_) && code == bottomMarkerCode_) {
        SetBottomMarkerText(text ? text : "");
    } else if (!IsNoMarker(topMarkerCode_) && code == topMarkerCode_) {
        SetTopMarkerText(text ? text : "");
    }
    // The base class gets every update, including those that were handled above.
    return WindowBase::Notify(update);
}

void BarGauge::Draw() {
    // Nothing is remembered of a drawing asked for while frozen; Thaw(true) makes up for it by
    // drawing the whole gauge.
    if (frozen_) {
        return;
    }
    if (!IsCreated()) {
        InvalidateAll();
        return;
    }
    // Redraw paints only the parts of the gauge, so what an earlier state left between them is
    // wiped here first.
    xvt_dwin_clear(Window(), Tools().back_color);
    Redraw();
}

// Computed on each call from the client rectangle, the font and the scale, so a change of size or
// scale needs no stored geometry to be updated.
GaugeGeometry BarGauge::Geometry() const {
    return GaugeGeometryOf(ClientRect(), GaugeMetrics{CharWidth(), LineHeight(), Descent()},
                           scaleBottom_, scaleTop_);
}

const std::optional<std::string>& BarGauge::ValueText(int32_t index) const {
    // The index must be 0 to 2; unlike SetValue, this does not test it.
    return values_[static_cast<std::size_t>(index)];
}

void BarGauge::Redraw() {
    if (frozen_) {
        return;
    }
    if (!IsCreated()) {
        InvalidateAll();
        return;
    }
    const GaugeGeometry gauge = Geometry();
    const COLOR fore = Tools().fore_color;
    const COLOR back = Tools().back_color;
    if (title_) {
        const FontHandle own(Window());
        const FontHandle smaller(Window());
        // A pixel clear of either edge.
        const int32_t room = gauge.client.right - gauge.client.left - 2;
        int32_t width = FitTitleFont(Window(), title_->c_str(), room, smaller.Font());
        TitlePlacement place = TitlePlacementOf(gauge, width);
        DrawText(title_->c_str(), RectOf(place.rect), fore, place.alignment, back);
        // FitTitleFont may have left the smaller font set, and the scale labels below are measured
        // and drawn in the window's own.
        xvt_dwin_set_font(Window(), own.Font());
    }
    for (const ScaleLabel& label : ScaleLabels(gauge)) {
        // ScaleLabels works from the geometry alone and cannot measure text, so the left edge is
        // found here from the label's real width.
        const int32_t x =
            ScaleLabelX(label, xvt_dwin_get_text_width(Window(), label.text.c_str(), -1));
        const Rect box{label.rect.top, x, label.rect.bottom, label.rect.right};
        DrawText(label.text.c_str(), box, fore, kAlignLeft, back);
    }
    // Painted from back to front: the frame, the out-of-range colour over the whole scale, the
    // band on top of it, then the ticks and bars. In another order a later fill would cover what
    // was drawn before it.
    const Rect scale = RectOf(ScaleRect(gauge));
    Draw3DFrame(scale, true);
    FillRect(scale, Colour(palette::kOutOfRange));
    // Without a band the whole scale keeps the out-of-range colour.
    if (auto band = BandRect(gauge, topMarkerCode_, topMarker_, bottomMarkerCode_, bottomMarker_)) {
        FillRect(RectOf(*band), Colour(palette::kInRange));
    }
    DrawScale();
}

void BarGauge::DrawScale() {
    if (frozen_ || !IsCreated()) {
        return;
    }
    const GaugeGeometry gauge = Geometry();
    for (const TickLine& tick : TickLines(gauge)) {
        // Each tick is a dark line with a light one a pixel below it, which makes it look
        // engraved.
        DrawLine(MakePoint(tick.x0, tick.y), MakePoint(tick.x1, tick.y),
                 Colour(palette::kDarkShadow));
        DrawLine(MakePoint(tick.x0, tick.y + 1), MakePoint(tick.x1, tick.y + 1),
                 Colour(palette::kLightShadow));
    }
    // The bars come after the ticks and so cover them where they overlap.
    for (const RCT& bar : BarsToDraw(gauge, values_, ValueCount())) {
        FillRect(RectOf(bar), Colour(palette::kIndicator));
    }
}

void BarGauge::SetValue(const char* text, int32_t index) {
    // An index outside the three slots is ignored without a word to the caller.
    if (index < 0 || index > 2) {
        return;
    }
    auto& held = values_[static_cast<std::size_t>(index)];
    // Compares the new text with the held one and tells how much has to be painted. The held value
    // is replaced only together with an action that paints; with kNothing it stays as it is.
    GaugeValueChange change =
        SetGaugeValue(Geometry(), held, text, index, ValueCount(), converter_, selection_, frozen_);
    switch (change.action) {
        case GaugeValueAction::kNothing:
            return;
        case GaugeValueAction::kInvalidate: {
            // Stored before the window is invalidated, because the painting that follows reads the
            // held values.
            held = std::move(change.value);
            Rect rect = RectOf(change.invalidate);
            Invalidate(&rect);
            return;
        }
        case GaugeValueAction::kRedraw:
            held = std::move(change.value);
            Redraw();
            return;
    }
}

void BarGauge::StoreValue(const char* text, int32_t index) {
    if (frozen_) {
        // Read while the gauge is rebuilt: kept for the drawing that ends the rebuild.
        GaugeValueChange change = SetGaugeValue(Geometry(), std::nullopt, text, index, ValueCount(),
                                                converter_, selection_, false);
        // The call above is told that nothing is held and nothing is frozen, so that it yields the
        // value to keep. Its action is dropped, since no part needs painting on its own before the
        // thaw.
        values_[static_cast<std::size_t>(index)] = std::move(change.value);
        return;
    }
    SetValue(text, index);
}

// Null puts the marker back to its end of the scale, so a top of 100 gives "100", and this redraws
// even when nothing changed. Any other text is converted first and redraws only when the result
// differs from the held one.
void BarGauge::SetMarkerText(std::string& held, const char* text, uint8_t bit, int32_t scaleEnd) {
    if (text == nullptr) {
        held = Decimal(scaleEnd);
        Redraw();
        return;
    }
    std::string marker = GaugeMarkerText(text, converter_, selection_, bit);
    // Compared after the conversion, because the held text is a converted one too.
    if (marker == held) {
        return;
    }
    held = std::move(marker);
    Redraw();
}

void BarGauge::SetBottomMarkerText(const char* text) {
    SetMarkerText(bottomMarker_, text, kBottomMarkerBit, scaleBottom_);
}

void BarGauge::SetTopMarkerText(const char* text) {
    SetMarkerText(topMarker_, text, kTopMarkerBit, scaleTop_);
}

void BarGauge::Thaw(bool redraw) {
    // The flag has to fall first, as Draw returns at once while the gauge is frozen.
    frozen_ = false;
    if (redraw) {
        Draw();
    }
}

void BarGauge::SetTitle(const char* text) {
    // Nothing is drawn here; the new title shows with the next drawing.
    title_ = text ? std::optional<std::string>(text) : std::nullopt;
}

// Texts already held are not converted again. Markers and values have to be set anew after this
// call, as UpdateGauge does.
void BarGauge::SetConverter(TextConverter converter, uint8_t selection) {
    converter_ = converter;
    selection_ = selection;
}

int32_t BarGauge::AddValueCode(int32_t code) {
    // The qualifier is needed: inside the class the plain name means this method, not the free
    // function that picks the slot.
    ValueCodeSlot slot = kestrel::AddValueCode(valueCodes_, code);
    if (!slot.changed) {
        return 0;
    }
    // The code that gave up its slot is withdrawn before the new one is registered, since no slot
    // asks for its updates any more.
    if (slot.replaced != 0) {
        Withdraw(slot.replaced);
    }
    if (code == 0 || Owner() == nullptr) {
        return 0;
    }
    int32_t result = RegisterAt(Owner(), code);
    std::string text;
    // The read does not depend on the result of the registration, so a code that was registered
    // before still gets its current value. The caller receives the registration's result, not the
    // read's.
    if (GetAttribute(code, text) == status::kOk) {
        StoreValue(text.c_str(), slot.slot);
    }
    return result;
}

// Moves the registration from the held code to the new one and sets the marker to its end of the
// scale. It neither reads the new limit nor draws, so the caller follows with the marker's text.
// When the code is the same, the registration and the marker text both stay.
int32_t BarGauge::SetMarkerCode(int32_t& held, int32_t code, std::string& marker,
                                int32_t scaleEnd) {
    if (code == held) {
        return 0;
    }
    if (!IsNoMarker(held)) {
        Withdraw(held);
    }
    held = code;
    marker = Decimal(scaleEnd);
    if (!IsNoMarker(code) && Owner() != nullptr) {
        return RegisterAt(Owner(), code);
    }
    return 0;
}

int32_t BarGauge::SetBottomMarkerCode(int32_t code) {
    return SetMarkerCode(bottomMarkerCode_, code, bottomMarker_, scaleBottom_);
}

int32_t BarGauge::SetTopMarkerCode(int32_t code) {
    return SetMarkerCode(topMarkerCode_, code, topMarker_, scaleTop_);
}

// Sets the slots to 0, the mark of a free one, which Notify and the destructor pass over. Nothing
// is drawn, so new codes can follow first.
void BarGauge::ClearValueCodes() {
    for (int32_t& code : valueCodes_) {
        if (code != 0) {
            Withdraw(code);
        }
        code = 0;
    }
}

int32_t BarGauge::ValueCount() const {
    return kestrel::ValueCount(valueCodes_);
}

BarGraphPanel::BarGraphPanel(Observable* owner, const Rect& rect, WINDOW parent,
                             ConfigReader config)
    : WindowBase(owner, rect, parent, W_CHILD, "", 0, kWindowFlags, kEventMask),
      config_(std::move(config)) {}

void BarGraphPanel::OnCreate() {
    const int32_t cw = CharWidth();
    const int32_t lh = LineHeight();
    for (int32_t i = 0; i < kGauges; ++i) {
        // The panel is the owner of the gauge and the reading, so they register at the panel and
        // not at its own owner. They start without codes or title on a scale of 0 to 100;
        // UpdateGauge gives them their content.
        auto& gauge = AddChild<BarGauge>(this, RectOf(GaugeRect(ClientRect(), cw, lh, i)), Window(),
                                         0, "", console_code::kNoLimit, console_code::kNoLimit, 0,
                                         100, nullptr, convert::kAll);
        ReadingLimitCodes none{console_code::kNoLimit, console_code::kNoLimit, 0, 0};
        auto& reading = AddChild<ReadingPane>(this, GaugeReadingRect(ClientRect(), cw, lh, i), 0,
                                              kGaugeReadingValueChars, kGaugeReadingUnitChars,
                                              Window(), 0, nullptr, nullptr, nullptr, none, nullptr,
                                              nullptr, nullptr, convert::kAll);
        gauge.SetTextColour(Tools().fore_color);
        gauge.SetFillColour(Tools().back_color);
        reading.SetTextColour(Tools().fore_color);
        reading.SetFillColour(Tools().back_color);
        // These pointers also tell the other methods whether the children exist: a null first
        // gauge means that OnCreate has not got this far.
        gauges_[static_cast<std::size_t>(i)] = &gauge;
        readings_[static_cast<std::size_t>(i)] = &reading;
    }
    CreateChildren();
    // Registered last, so that an update that comes in finds the gauges in place; Notify does not
    // set up a gauge before that.
    if (Owner() != nullptr) {
        // A code held already needs nothing more.
        (void)RegisterAt(Owner(), kServerChanged);
        for (int32_t i = 0; i < kGauges; ++i) {
            (void)RegisterAt(Owner(), console_code::kFirstGaugeType + i);  // held already
        }
    }
}

void BarGraphPanel::UpdateClientRect() {
    // The base class goes first, because the positions below are worked out from the client
    // rectangle it renews.
    WindowBase::UpdateClientRect();
    // The size can be set before OnCreate has made the gauges; there is nothing to move then.
    if (gauges_[0] == nullptr) {
        return;
    }
    const int32_t cw = CharWidth();
    const int32_t lh = LineHeight();
    for (int32_t i = 0; i < kGauges; ++i) {
        Gauge(i)->MoveTo(RectOf(GaugeRect(ClientRect(), cw, lh, i)));
        Reading(i)->MoveTo(GaugeReadingRect(ClientRect(), cw, lh, i));
    }
    if (IsCreated()) {
        // Wipes what the gauges and readings left at their former places.
        xvt_dwin_clear(Window(), Tools().back_color);
    }
    InvalidateAll();
}

int32_t BarGraphPanel::Notify(AttributeUpdate* update) {
    const int32_t code = update->Code();
    const char* value = update->GetValue();
    if (gauges_[0] != nullptr) {
        if (code >= console_code::kFirstGaugeType &&
            code < console_code::kFirstGaugeType + kGauges) {
            // The distance from the first gauge type's code is the gauge's index: the code one
            // above it changes the second gauge.
            UpdateGauge(value ? value : "", code - console_code::kFirstGaugeType);
        } else if (IsServerRefresh(code, value)) {
            for (int32_t i = 0; i < kGauges; ++i) {
                std::string name;
                // The type names come from the configuration. A failed read and an empty name both
                // fall back to the default of the same position, such as "Battery Capacity" for
                // index 2.
                if (config_(console_setting::kFirstGaugeType + i, name) != Status::kOk ||
                    name.empty()) {
                    name = kDefaultGaugeTypes[i];
                }
                UpdateGauge(name, i);
            }
        }
    }
    // Comes after the gauges are set up, so that the base class handles the update with their new
    // codes in place.
    return WindowBase::Notify(update);
}

// Rebuilds one gauge and its reading for a type name. PlanGauge works out the setup from the name
// and from attributes read through the panel; it is applied while the gauge is frozen and the
// reading hidden, so no half-changed state shows. The converter has to be set before any marker or
// value text, because these are converted when they are stored.
void BarGraphPanel::UpdateGauge(const std::string& typeName, int32_t index) {
    BarGauge* gauge = Gauge(index);
    ReadingPane* reading = Reading(index);
    if (gauge == nullptr) {
        return;
    }
    PaneReader read = [this](int32_t code, std::string& text) { return GetAttribute(code, text); };
    GaugeSetup setup = PlanGauge(typeName, read);
    gauge->Freeze();
    reading->SetContentVisible(false);
    gauge->SetTitle(setup.title.c_str());
    gauge->SetConverter(setup.converter, setup.selection);
    reading->SetConverter(setup.converter, setup.selection);
    // Both ends of the scale are set before the marker codes, as SetMarkerCode takes a new
    // marker's first text from them.
    gauge->SetTop(setup.scale.top);
    gauge->SetBottom(setup.scale.bottom);
    gauge->ClearValueCodes();
    // The gauge follows its codes from here; one held already needs nothing more.
    (void)gauge->SetTopMarkerCode(setup.topMarkerCode);
    (void)gauge->SetBottomMarkerCode(setup.bottomMarkerCode);  // as the top marker's
    // The markers are read at once: a server's update may be long in coming.
    std::string marker;
    // When the read fails, the marker keeps the text that SetTopMarkerCode left.
    if (!IsNoMarker(setup.topMarkerCode) &&
        GetAttribute(setup.topMarkerCode, marker) == status::kOk) {
        gauge->SetTopMarkerText(marker.c_str());
    }
    if (!IsNoMarker(setup.bottomMarkerCode) &&
        GetAttribute(setup.bottomMarkerCode, marker) == status::kOk) {
        gauge->SetBottomMarkerText(marker.c_str());
    }
    // The gauge is still frozen, so each value read here is only kept, and the thaw at the end
    // draws them together.
    for (int32_t code : setup.valueCodes) {
        (void)gauge->AddValueCode(code);  // held already: nothing to add
    }
    (void)reading->SetAttributeCode(setup.readingCode);  // held already: nothing to add
    reading->SetUnit(setup.readingUnit.c_str());
    reading->SetContentVisible(setup.readingVisible);
    gauge->Thaw(true);
}

FaultCountPane::FaultCountPane(Observable* owner, const Rect& rect, WINDOW parent,
                               const char* caption, int32_t totalCode, int32_t badCode)
    : ValuePane(owner, rect, kFaultCaptionChars, kFaultValueChars, 0, parent, 0, caption, nullptr,
                nullptr),
      totalCode_(totalCode),
      badCode_(badCode) {}

void FaultCountPane::OnCreate() {
    ValuePane::OnCreate();
    if (Owner() == nullptr) {
        return;
    }
    // A code held already needs nothing more.
    (void)RegisterAt(Owner(), totalCode_);
    (void)RegisterAt(Owner(), badCode_);  // as the total's
    // The counts are read, not pushed: show what the server has now.
    std::string total, bad;
    int32_t totalRead = GetAttribute(totalCode_, total);
    int32_t badRead = GetAttribute(badCode_, bad);
    // One count is enough to show something, and the other then counts as 0: a total of 4 with a
    // failed read of the bad ones shows 0 bad of 4. When both reads fail, the pane waits for an
    // update.
    if (totalRead == status::kOk || badRead == status::kOk) {
        total_ = totalRead == status::kOk ? IntegerValue(total) : 0;
        bad_ = badRead == status::kOk ? IntegerValue(bad) : 0;
        ShowCounts();
    }
}

void FaultCountPane::ShowCounts() {
    PaneText shown = FaultCountText(bad_, total_);
    // kOwnFill stands for the pane's own background and is no palette index, so it has to be
    // caught before Colour is asked.
    SetValueFillColour(shown.fill == kOwnFill ? Tools().back_color : Colour(shown.fill));
    SetValueTextColour(Colour(palette::kData));
    // The fill can change while the text stays the same, so the pane is drawn again even then. The
    // null test comes first because a string must not be compared with a null pointer.
    if (Value() != nullptr && shown.text == Value()) {
        DrawValue();
        return;
    }
    SetValue(shown.text);
}

int32_t FaultCountPane::Notify(AttributeUpdate* update) {
    const int32_t code = update->Code();
    // Updates of the two counts end in this method; all others go to the base class.
    if (code != totalCode_ && code != badCode_) {
        return ValuePane::Notify(update);
    }
    int32_t n = IntegerValue(update->GetValue() ? update->GetValue() : "");
    (code == badCode_ ? bad_ : total_) = n;
    // Shown together with the other count as last received, so the two need not arrive at the same
    // time.
    ShowCounts();
    return 0;
}

// The code of the total comes before that of the bad units. Both are plain integers, so the
// compiler would accept them swapped and the pane would show the counts exchanged.
BadBatteryPacksPane::BadBatteryPacksPane(Observable* owner, const Rect& rect, WINDOW parent)
    : FaultCountPane(owner, rect, parent, "Bad Battery Packs:", console_code::kTotalBatteryPacks,
                     console_code::kBadBatteryPacks) {}

BadModulesPane::BadModulesPane(Observable* owner, const Rect& rect, WINDOW parent)
    : FaultCountPane(owner, rect, parent, "Bad UPS Modules:", console_code::kTotalModules,
                     console_code::kBadModules) {}

}  // namespace kestrel
