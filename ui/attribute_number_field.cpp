/*
 * Narrows the decimal field to signed digits and lets the user leave a bad text on the second try.
 * reported_ carries that between calls: a kLeaving check sets it and a check in another mode
 * clears it.
 */
#include "ui/attribute_number_field.h"

namespace kestrel {

AttributeNumberField::AttributeNumberField(ResourceDialog* dialog, int32_t id, int32_t code,
                                           uint32_t flags, int32_t minimum, int32_t maximum,
                                           int32_t maxLength)
    : AttributeDecimalField(dialog, id, code, flags, minimum, maximum, maxLength) {
    SetAllowed(kAllowed);
}

int32_t AttributeNumberField::Validate(const std::string& text, int32_t mode, int32_t quiet) {
    if (mode == kLeaving) {
        if (reported_) {
            return 1;
        }
        reported_ = 1;
        // Judged as kCheck, since in kLeaving mode the base would post its own messages.
        int32_t ok = AttributeDecimalField::Validate(text, kCheck, 1);
        if (!ok && !quiet) {
            xvt_dm_post_error("Value must be between %ld and %ld", static_cast<long>(Minimum()),
                              static_cast<long>(Maximum()));
        }
        return ok;
    }
    int32_t result = AttributeDecimalField::Validate(text, mode, reported_);
    reported_ = 0;
    return result;
}

}  // namespace kestrel
