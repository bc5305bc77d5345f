#pragma once

#include "ui/attribute_edit_field.h"

namespace kestrel {

// An edit field that takes only the allowed characters (null: any) and none of the forbidden
// ones (null: none). The sets are not copied: they must outlive the field (static texts).
class FilteredTextField : public AttributeEditField {
  public:
    FilteredTextField(ResourceDialog* dialog, int32_t id, int32_t code, uint32_t flags,
                      const char* allowed, const char* forbidden, int32_t maxLength);

    [[nodiscard]] int32_t Validate(const std::string& text, int32_t mode, int32_t quiet) override;

  protected:
    void SetAllowed(const char* allowed) { allowed_ = allowed; }

  private:
    const char* allowed_;
    const char* forbidden_;
};

}  // namespace kestrel
