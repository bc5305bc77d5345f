#include "ui/date_text_field.h"

namespace kestrel {

DateTextField::DateTextField(ResourceDialog* dialog, int32_t id, int32_t code, uint32_t flags)
    : FilteredTextField(dialog, id, code, flags, kAllowed, nullptr, kLength) {}

int32_t DateTextField::Validate(const std::string& text, int32_t mode, int32_t /*quiet*/) {
    return FilteredTextField::Validate(text, mode, 0);
}

}  // namespace kestrel
