#pragma once

#include "ui/attribute_decimal_field.h"

namespace kestrel {

// An integer with bounds. Leaving it with a bad text shows the range message once and keeps the
// focus; leaving again without an edit lets the user go; any keystroke checks again.
class AttributeNumberField : public AttributeDecimalField {
  public:
    static constexpr const char* kAllowed = "01234567890+-";

    AttributeNumberField(ResourceDialog* dialog, int32_t id, int32_t code, uint32_t flags,
                         int32_t minimum, int32_t maximum, int32_t maxLength);

    [[nodiscard]] int32_t Validate(const std::string& text, int32_t mode, int32_t quiet) override;

  private:
    int32_t reported_ = 0;
};

}  // namespace kestrel
