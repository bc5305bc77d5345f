#pragma once

#include "ui/filtered_text_field.h"

namespace kestrel {

// A date as mm/dd/yy: digits and "/", eight characters at most, and a day that exists when the
// text is checked (before a save and when a value arrives).
class DateTextField : public FilteredTextField {
  public:
    static constexpr const char* kAllowed = "01234567890/";
    static constexpr int32_t kLength = 8;

    DateTextField(ResourceDialog* dialog, int32_t id, int32_t code, uint32_t flags);

    [[nodiscard]] int32_t Validate(const std::string& text, int32_t mode, int32_t quiet) override;
    // Before a save: a date the user emptied is no date (one left empty as it came is not
    // written).
    [[nodiscard]] int32_t Check() override;
};

}  // namespace kestrel
