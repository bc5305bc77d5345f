#pragma once

#include <optional>
#include <string>

#include "ui/attribute_text.h"

namespace kestrel {

// An edit field with a length limit and validation: while typing an invalid text is replaced by
// the last good one (with a beep); leaving the field with an invalid text takes the focus back.
class AttributeEditField : public AttributeText {
  public:
    // Validation modes.
    static constexpr int32_t kCheck = 1;
    static constexpr int32_t kTyping = 3;
    static constexpr int32_t kLeaving = 4;

    // `maxLength` 0: the longest text a control holds.
    AttributeEditField(ResourceDialog* dialog, int32_t id, int32_t code, uint32_t flags,
                       int32_t maxLength);

    int32_t OnControlEvent(EVENT* ev) override;
    [[nodiscard]] int32_t Check() override;
    // A loaded value that breaks the rules is not shown: the field is emptied and the dialog
    // told, so that its load reports it.
    void SetValueText(const std::string& text) override;
    // A text that breaks the rules changes nothing.
    void SetText(const std::string& text) override;

    // The previous maximum.
    virtual int32_t SetMaxLength(int32_t length);
    virtual const std::optional<std::string>& LastGoodText() const;
    virtual void RestoreLastGood();
    // 1 when the text passes; `quiet` non-zero keeps messages back.
    [[nodiscard]] virtual int32_t Validate(const std::string& text, int32_t mode, int32_t quiet);

    int32_t MaxLength() const { return maxLength_; }

  private:
    int32_t maxLength_;
    std::optional<std::string> lastGood_;
};

}  // namespace kestrel
