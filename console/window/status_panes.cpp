#include "console/window/status_panes.h"

#include "comm/attribute_codes.h"
#include "console/rules/console_codes.h"
#include "console/rules/number_text.h"
#include "console/window/colour_palette.h"
#include "console/window/main_window_layout.h"
#include "foundation/attribute_update.h"

namespace kestrel {

namespace {

constexpr int32_t kCaptionChars = 14;
// 18 and 20 in the design's font; the value takes two of the caption's characters so that a
// date after "Passed on" fits the strip in a font whose digits are wider than its average.
constexpr int32_t kSelfTestCaptionChars = 16;
constexpr int32_t kSelfTestValueChars = static_cast<int32_t>(kSelfTestValueWidth) + 2;

}  // namespace

void ShowPaneText(ValuePane& pane, const PaneText& shown) {
    COLOR fill = shown.fill == kOwnFill ? pane.Tools().back_color : pane.Colour(shown.fill);
    bool recolour = fill != pane.ValueFillColour();
    pane.SetValueTextColour(pane.Colour(palette::kData));
    pane.SetValueFillColour(fill);
    const char* held = pane.Value();
    if (recolour && held != nullptr && shown.text == held) {
        pane.DrawValue();  // the same text on another fill
        return;
    }
    pane.SetValue(shown.text);
}

MonitoredServerPane::MonitoredServerPane(Observable* owner, const Rect& rect, WINDOW parent)
    : ValuePane(owner, rect, kCaptionChars, static_cast<int32_t>(kNameValueWidth), 0, parent, 0,
                "Monitoring:", "", nullptr) {}

void MonitoredServerPane::SetValue(const std::string& text) {
    ValuePane::SetValue(*MonitoredServerText(text.c_str()));
}

void MonitoredServerPane::SetServerName(const char* name) {
    if (name == nullptr) {
        ValuePane::SetValue("");
        return;
    }
    SetValue(name);
}

int32_t MonitoredServerPane::Notify(AttributeUpdate* update) {
    switch (MonitoredServerAction(update->Code(), update->GetValue())) {
        case ServerPaneAction::kClear:
            ValuePane::SetValue("");
            return 0;
        case ServerPaneAction::kNothing:
            return 0;
        case ServerPaneAction::kValuePane:
            break;
    }
    return ValuePane::Notify(update);
}

ModelNamePane::ModelNamePane(Observable* owner, const Rect& rect, WINDOW parent)
    : ValuePane(owner, rect, kCaptionChars, static_cast<int32_t>(kNameValueWidth), 0, parent,
                kModelName, "UPS Model:", "", nullptr) {}

void ModelNamePane::SetValue(const std::string& text) {
    ValuePane::SetValue(ModelNameText(text));
}

int32_t ModelNamePane::Notify(AttributeUpdate* update) {
    if (update->Code() == kCommState && IsServerRefresh(kCommState, update->GetValue())) {
        // The console may answer from its model table when the server has no name.
        std::string name;
        (void)GetAttribute(kModelName, name);  // unread, the name shows empty
        SetValue(name);
    }
    return ValuePane::Notify(update);
}

StatusPane::StatusPane(Observable* owner, const Rect& rect, WINDOW parent)
    : ValuePane(owner, rect, kCaptionChars, static_cast<int32_t>(kNameValueWidth), 0, parent,
                kStatusWord, "Status:", nullptr, nullptr) {
    PaneText initial = StatusPaneState::Initial();
    SetValueFillColour(Colour(initial.fill));
    ValuePane::SetValue(initial.text);
}

void StatusPane::OnCreate() {
    ValuePane::OnCreate();
    if (Owner() != nullptr) {
        (void)RegisterAt(Owner(), kStatusWord);     // held already: nothing to add
        (void)RegisterAt(Owner(), kServerChanged);  // held already: nothing to add
    }
}

int32_t StatusPane::Notify(AttributeUpdate* update) {
    std::optional<PaneText> shown = state_.Notify(update->Code(), update->GetValue());
    if (update->Code() == kServerChanged) {
        std::string state;
        int32_t result = GetAttribute(kCommState, state);
        shown = state_.ServerChanged(result, state);
    }
    if (shown) {
        ShowPaneText(*this, *shown);
    }
    return 0;
}

SelfTestResultPane::SelfTestResultPane(Observable* owner, const Rect& rect, WINDOW parent)
    : ValuePane(owner, rect, kSelfTestCaptionChars, kSelfTestValueChars, 0, parent,
                console_code::kSelfTestResult, "    UPS Self Test:", nullptr, nullptr) {
    // The base read the result code itself: show it as the pane shows results.
    if (Value() != nullptr) {
        ShowResult(Value());
    }
}

void SelfTestResultPane::OnCreate() {
    ValuePane::OnCreate();
    if (Owner() != nullptr) {
        (void)RegisterAt(Owner(), console_code::kSelfTestDate);  // held already: nothing to add
    }
}

void SelfTestResultPane::ShowResult(const char* result) {
    result_ = result != nullptr ? result : "";
    ShowWithDate();
}

void SelfTestResultPane::ShowWithDate() {
    std::string date;
    if (date_) {
        date = *date_;
    } else if (GetAttribute(console_code::kSelfTestDate, date) != 0) {
        date.clear();
    }
    PaneText text = SelfTestText(IntegerValue(result_.value_or("")), date);
    shown_ = text.text;
    ShowPaneText(*this, text);
}

int32_t SelfTestResultPane::Notify(AttributeUpdate* update) {
    if (update->Code() == console_code::kSelfTestDate) {
        std::string date = update->GetValue() != nullptr ? update->GetValue() : "";
        if (date_ == date) {
            return 0;
        }
        date_ = std::move(date);
        // A pane cleared since (communication lost) waits for its next result.
        if (result_ && Value() != nullptr && shown_ == Value()) {
            ShowWithDate();
        }
        return 0;
    }
    if (update->Code() != console_code::kSelfTestResult) {
        return ValuePane::Notify(update);
    }
    ShowResult(update->GetValue());
    return 0;
}

}  // namespace kestrel
