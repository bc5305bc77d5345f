#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "ui/event_masks.h"
#include "ui/label_window.h"
#include "ui/rect.h"
#include "xvt/xvt.h"

namespace kestrel {

// The caption, value and unit boxes of a value pane.
struct ValuePaneBoxes {
    Rect caption;
    Rect value;
    Rect unit;
};

// The boxes side by side over the client's height, `charWidth` pixels a character. The
// one-character gap after a non-empty caption (or value) comes out of the next box's width.
ValuePaneBoxes ValuePaneLayout(const Rect& client, int32_t charWidth, int32_t captionChars,
                               int32_t valueChars, int32_t unitChars);

// A one-line window showing a caption, the value of one attribute and a unit. It registers at
// its owner chain for its code and for the connection state, reads the value once when its code
// is set, takes the later updates, and empties its value when the connection is lost.
class ValuePane : public LabelWindow {
  public:
    static constexpr int32_t kDataColour = 5;
    static constexpr int32_t kDisabledColour = 7;
    static constexpr int32_t kWindowFlags = WSF_INVISIBLE | kIgnoredWindowFlag10;
    static constexpr EVENT_MASK kEventMask = kPaneEvents;

    // The texts may be null (not shown); a null value sets none.
    ValuePane(Observable* owner, const Rect& rect, int32_t captionChars, int32_t valueChars,
              int32_t unitChars, WINDOW parent, int32_t attributeCode, const char* caption,
              const char* value, const char* unit);

    int32_t Notify(AttributeUpdate* update) override;
    void Draw() override;
    void OnCreate() override;
    void MoveTo(const Rect& rect) override;
    // The value's colour follows when it was the same as the one replaced. Neither draws.
    void SetFillColour(COLOR colour) override;
    void SetTextColour(COLOR colour) override;

    virtual void Layout();
    virtual void SetValueFillColour(COLOR colour);
    virtual void SetValueTextColour(COLOR colour);
    virtual void DrawCaption();
    virtual void DrawValue();
    virtual void DrawUnit();
    virtual void SetCaption(const char* text);
    // Draws at once, unless the text is the one held.
    virtual void SetValue(const std::string& text);
    virtual void SetUnit(const char* text);
    // At least 1.
    virtual void SetCaptionChars(int32_t n);
    virtual void SetValueChars(int32_t n);
    virtual void SetUnitChars(int32_t n);
    // Withdraws the old code along the owner chain, registers the new one and reads its value.
    [[nodiscard]] virtual int32_t SetAttributeCode(int32_t code);
    // Leading zeros of a number text go, but one stays before "." or alone; null is left alone.
    virtual void StripLeadingZeros(std::string* text);
    virtual void SetContentVisible(bool flag);
    virtual void Enable();
    virtual void Disable();
    // Null when none is held.
    virtual const char* Caption() const;
    virtual const char* Value() const;

    const char* Unit() const { return unit_ ? unit_->c_str() : nullptr; }
    int32_t AttributeCode() const { return attributeCode_; }
    bool ContentVisible() const { return contentVisible_; }
    bool Enabled() const { return enabled_; }
    int32_t CaptionChars() const { return captionChars_; }
    int32_t ValueChars() const { return valueChars_; }
    int32_t UnitChars() const { return unitChars_; }
    COLOR ValueFillColour() const { return valueFillColour_; }
    COLOR ValueTextColour() const { return valueTextColour_; }
    int32_t ValueAlignment() const { return valueAlignment_; }
    void SetValueAlignment(int32_t alignment) { valueAlignment_ = alignment; }
    const ValuePaneBoxes& Boxes() const { return boxes_; }
    // Where the value's text may go: its box, with the gap beside it on the side the text
    // grows to (before the box for a right-aligned value; after it, up to a shown unit or the
    // pane's edge, for a left-aligned one). Nothing is drawn past it.
    Rect ValueArea() const;

  private:
    // Takes this pane off the owner for the code, and each level above off its owner once
    // nobody below it wants the code any more.
    [[nodiscard]] int32_t WithdrawCode(int32_t code);

    int32_t attributeCode_ = 0;
    bool contentVisible_ = true;
    bool enabled_ = true;
    int32_t captionChars_;
    int32_t valueChars_;
    int32_t unitChars_;
    std::optional<std::string> caption_;
    std::optional<std::string> value_;
    std::optional<std::string> unit_;
    COLOR valueFillColour_;
    COLOR valueTextColour_;
    int32_t valueAlignment_ = kAlignLeft;
    ValuePaneBoxes boxes_{};
};

}  // namespace kestrel
