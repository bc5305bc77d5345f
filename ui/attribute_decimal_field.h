#pragma once

#include <string>

#include "ui/filtered_text_field.h"

namespace kestrel {

// A number with inclusive bounds, optionally shown in another unit than it is stored in. Texts
// are limited to kWorkingChars characters (longer ones, typed or received, are refused).
class AttributeDecimalField : public FilteredTextField {
  public:
    static constexpr const char* kAllowed = "01234567890+-.";
    static constexpr int32_t kWorkingChars = 31;
    // Rewrites a text in place, from one unit to the other.
    using UnitConverter = void (*)(std::string& text);

    // `maxLength` 0 or beyond kWorkingChars: kWorkingChars. A maximum below the minimum is
    // raised to it.
    AttributeDecimalField(ResourceDialog* dialog, int32_t id, int32_t code, uint32_t flags,
                          double minimum, double maximum, int32_t maxLength);

    void SetConverters(UnitConverter toDisplay, UnitConverter toStored);

    // Shown in the display unit.
    int32_t Notify(AttributeUpdate* update) override;
    // Saved in the stored unit.
    Status GetValue(std::string& out) override;
    [[nodiscard]] int32_t Validate(const std::string& text, int32_t mode, int32_t quiet) override;
    // Before a save: a field the user emptied holds no number, whatever its range allows (one
    // left empty as it came is not written).
    [[nodiscard]] int32_t Check() override;

    double Minimum() const { return minimum_; }
    double Maximum() const { return maximum_; }

  private:
    double minimum_;
    double maximum_;
    UnitConverter toDisplay_ = nullptr;
    UnitConverter toStored_ = nullptr;
};

}  // namespace kestrel
