/*
 * Shows one attribute as a caption, a value and a unit in boxes side by side. SetAttributeCode
 * registers the pane at its owner and reads a first value; after that Notify passes changed texts
 * to SetValue, which stores and draws them. Drawing uses the boxes as Layout left them, so Layout
 * must run again whenever the client rectangle or a character count changes. The three
 * part-drawing methods do nothing before the window exists, so texts may be set earlier.
 */
#include "ui/value_pane.h"

#include <algorithm>
#include <cstdlib>

#include "foundation/attribute_codes.h"
#include "foundation/attribute_update.h"

namespace kestrel {

namespace {

// Keeps null apart from an empty text: null holds nothing, so that part is not drawn.
std::optional<std::string> Copy(const char* text) {
    return text ? std::optional<std::string>(text) : std::nullopt;
}

}  // namespace

// With 8 pixels a character, a client starting at 0 and counts of 10, 6 and 3, the caption spans 0
// to 80, the value 88 to 128 and the unit 136 to 152. A count of 0 leaves out the gap after that
// part.
ValuePaneBoxes ValuePaneLayout(const Rect& client, int32_t charWidth, int32_t captionChars,
                               int32_t valueChars, int32_t unitChars) {
    ValuePaneBoxes b;
    b.caption =
        Rect{client.top, client.left, client.bottom, client.left + charWidth * captionChars};
    int32_t captionRight = b.caption.right;
    b.value = Rect{client.top, captionRight + (captionChars != 0 ? charWidth : 0), client.bottom,
                   captionRight + charWidth * valueChars};
    int32_t valueRight = b.value.right;
    b.unit = Rect{client.top, valueRight + (valueChars != 0 ? charWidth : 0), client.bottom,
                  valueRight + charWidth * unitChars};
    return b;
}

ValuePane::ValuePane(Observable* owner, const Rect& rect, int32_t captionChars, int32_t valueChars,
                     int32_t unitChars, WINDOW parent, int32_t attributeCode, const char* caption,
                     const char* value, const char* unit)
    : LabelWindow(owner, rect, parent, W_CHILD, nullptr, 0, kWindowFlags, kEventMask),
      captionChars_(captionChars),
      valueChars_(valueChars),
      unitChars_(unitChars),
      caption_(Copy(caption)),
      valueFillColour_(Tools().back_color),
      valueTextColour_(Colour(kDataColour)) {
    // 67 from the owner is the usual answer when another window relays the code already.
    (void)ValuePane::SetAttributeCode(attributeCode);
    // Comes after the attribute was read, so a text given here replaces the one read, and null
    // keeps it.
    if (value) {
        ValuePane::SetValue(value);
    }
    unit_ = Copy(unit);
    if (owner) {
        // Every pane wants 207: the owner answers 67 to all but the first.
        (void)RegisterAt(owner, kCommState);
    }
}

int32_t ValuePane::Notify(AttributeUpdate* update) {
    const char* text = update->GetValue();
    if (update->Code() == attributeCode_) {
        // A null text counts as empty. The comparison keeps the virtual SetValue from being called
        // for a repeated value.
        if (!value_ || *value_ != (text ? text : "")) {
            SetValue(text ? text : "");
        }
        Observable::Notify(update);
        return 0;
    }
    // Not reached when the pane's own attribute is the connection state, since the branch above
    // returns.
    if (update->Code() == kCommState && IsCommunicationDown(text ? std::atoi(text) : 0)) {
        // The fill is reset before SetValue because that draws at once with the current fill. The
        // full Draw afterwards is needed even when no value is held.
        valueFillColour_ = Tools().back_color;
        if (value_) {
            SetValue("");
        }
        Draw();
    }
    Observable::Notify(update);
    return 0;
}

void ValuePane::Draw() {
    if (!IsCreated()) {
        InvalidateAll();
        return;
    }
    // Clearing everything first is what removes the texts when the content is hidden, as the three
    // calls below then draw nothing.
    xvt_dwin_clear(Window(), Tools().back_color);
    DrawCaption();
    DrawValue();
    DrawUnit();
}

void ValuePane::OnCreate() {
    Layout();
}

void ValuePane::MoveTo(const Rect& rect) {
    LabelWindow::MoveTo(rect);
    // Layout works from ClientRect, so that must be refreshed first.
    if (IsCreated()) {
        UpdateClientRect();
    }
    Layout();
}

void ValuePane::SetFillColour(COLOR colour) {
    // The comparison has to come before the pane's colour is replaced, or the link between the two
    // colours could not be seen.
    if (valueFillColour_ == Tools().back_color) {
        valueFillColour_ = colour;
    }
    MutableTools().back_color = colour;
}

void ValuePane::SetTextColour(COLOR colour) {
    if (valueTextColour_ == Tools().fore_color) {
        valueTextColour_ = colour;
    }
    MutableTools().fore_color = colour;
}

void ValuePane::Layout() {
    boxes_ = ValuePaneLayout(RectFromRct(ClientRect()), CharWidth(), captionChars_, valueChars_,
                             unitChars_);
}

void ValuePane::SetValueFillColour(COLOR colour) {
    valueFillColour_ = colour;
}

void ValuePane::SetValueTextColour(COLOR colour) {
    valueTextColour_ = colour;
}

void ValuePane::DrawCaption() {
    if (caption_ && IsCreated() && contentVisible_) {
        COLOR back = Tools().back_color;
        FillRect(boxes_.caption, back);
        DrawText(caption_->c_str(), boxes_.caption,
                 Colour(enabled_ ? kLabelColour : kDisabledColour), kAlignRight, back);
    }
}

void ValuePane::DrawValue() {
    // A disabled pane leaves its value out altogether, while the caption and unit are still drawn
    // in the disabled colour.
    if (value_ && IsCreated() && contentVisible_ && enabled_) {
        // The whole area is painted and the text cut to it: nothing of a long value is drawn
        // where a later, shorter one would leave it behind.
        const Rect area = ValueArea();
        FillRect(area, Tools().back_color);
        FillRect(boxes_.value, valueFillColour_);
        DrawText(FitText(*value_, area.Width()).c_str(), area, valueTextColour_, valueAlignment_,
                 valueFillColour_);
    }
}

Rect ValuePane::ValueArea() const {
    Rect area = boxes_.value;
    // With the caption ending at 80, the value box at 88 to 128 and a unit from 136, a
    // right-aligned value gets 80 to 128 and a left-aligned one 88 to 136. The min and max calls
    // only ever widen the box.
    if (valueAlignment_ == kAlignRight) {
        area.left = std::min(area.left, boxes_.caption.right);
    } else if (unit_ && unitChars_ > 0) {
        area.right = std::max(area.right, boxes_.unit.left);
    } else {
        area.right = std::max(area.right, static_cast<int32_t>(ClientRect().right));
    }
    return area;
}

void ValuePane::DrawUnit() {
    if (unit_ && IsCreated() && contentVisible_) {
        COLOR back = Tools().back_color;
        FillRect(boxes_.unit, back);
        DrawText(unit_->c_str(), boxes_.unit, Colour(enabled_ ? kLabelColour : kDisabledColour),
                 kAlignLeft, back);
    }
}

void ValuePane::SetCaption(const char* text) {
    caption_ = Copy(text);
    DrawCaption();
}

void ValuePane::SetValue(const std::string& text) {
    // No value held differs from an empty one, so a first empty text is still stored.
    if (value_ && *value_ == text) {
        return;
    }
    value_ = text;
    DrawValue();
}

void ValuePane::SetUnit(const char* text) {
    unit_ = Copy(text);
    DrawUnit();
}

void ValuePane::SetCaptionChars(int32_t n) {
    // Only the boxes change here; the new layout shows at the next drawing.
    captionChars_ = n < 1 ? 1 : n;
    Layout();
}

void ValuePane::SetValueChars(int32_t n) {
    valueChars_ = n;
    Layout();
}

void ValuePane::SetUnitChars(int32_t n) {
    unitChars_ = n;
    Layout();
}

int32_t ValuePane::SetAttributeCode(int32_t code) {
    // Setting the same code again neither registers nor reads a second time.
    if (code == attributeCode_) {
        return 0;
    }
    int32_t result = 0;
    if (attributeCode_ != 0) {
        result = WithdrawCode(attributeCode_);
    }
    // Stored before registering, so that Notify already matches the new code should an update
    // arrive meanwhile.
    attributeCode_ = code;
    // Code 0 means no attribute: the old one is withdrawn and nothing replaces it. Otherwise the
    // registration's result is returned in place of the withdrawal's.
    if (code == 0 || Owner() == nullptr) {
        return result;
    }
    result = RegisterAt(Owner(), code);
    // The whole text, however long the server's value is.
    std::string value;
    if (GetAttribute(code, value) == 0) {
        SetValue(value);
    }
    return result;
}

int32_t ValuePane::WithdrawCode(int32_t code) {
    return UnregisterAt(Owner(), code);
}

void ValuePane::StripLeadingZeros(std::string* text) {
    if (text == nullptr) {
        return;
    }
    // "007" becomes "7", "000" becomes "0" and "00.25" becomes "0.25". An empty text, or one
    // starting with a sign, is left unchanged.
    size_t zeros = text->find_first_not_of('0');
    if (zeros == std::string::npos) {
        zeros = text->size();
    }
    if (zeros == 0) {
        return;
    }
    if (zeros == text->size() || (*text)[zeros] == '.') {
        --zeros;  // one stays: "0", "0.25"
    }
    text->erase(0, zeros);
}

void ValuePane::SetContentVisible(bool flag) {
    contentVisible_ = flag;
    if (IsCreated()) {
        Draw();
    }
}

void ValuePane::Enable() {
    enabled_ = true;
    if (IsCreated()) {
        Draw();
    }
}

void ValuePane::Disable() {
    enabled_ = false;
    if (IsCreated()) {
        Draw();
    }
}

const char* ValuePane::Caption() const {
    return caption_ ? caption_->c_str() : nullptr;
}

// The pointer leads into the held string, so it must not be kept past the next change of the
// value.
const char* ValuePane::Value() const {
    return value_ ? value_->c_str() : nullptr;
}

}  // namespace kestrel
