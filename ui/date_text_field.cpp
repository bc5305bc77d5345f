#include "ui/date_text_field.h"

#include "ui/bound_text.h"

namespace kestrel {

DateTextField::DateTextField(ResourceDialog* dialog, int32_t id, int32_t code, uint32_t flags)
    : FilteredTextField(dialog, id, code, flags, kAllowed, nullptr, kLength) {}

// While typing a date is still partial, and leaving the field does not judge it either: the
// user may be leaving for Cancel, which must not be held up by a date that will not be saved.
// Checked texts (OK, loaded values) must name a day that exists.
int32_t DateTextField::Validate(const std::string& text, int32_t mode, int32_t /*quiet*/) {
    if (!FilteredTextField::Validate(text, mode, 0)) {
        return 0;
    }
    return mode == kTyping || mode == kLeaving || IsRealDate(text) ? 1 : 0;
}

int32_t DateTextField::Check() {
    return Changed() && Title().empty() ? 0 : FilteredTextField::Check();
}

}  // namespace kestrel
