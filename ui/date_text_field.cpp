#include "ui/date_text_field.h"

#include "ui/bound_text.h"

namespace kestrel {

DateTextField::DateTextField(ResourceDialog* dialog, int32_t id, int32_t code, uint32_t flags)
    : FilteredTextField(dialog, id, code, flags, kAllowed, nullptr, kLength) {}

// While typing a date is still partial; complete texts must name a day that exists.
int32_t DateTextField::Validate(const std::string& text, int32_t mode, int32_t /*quiet*/) {
    if (!FilteredTextField::Validate(text, mode, 0)) {
        return 0;
    }
    if (mode == kTyping || IsRealDate(text)) {
        return 1;
    }
    if (mode == kLeaving) {
        xvt_dm_post_error("%s Is Not A Valid Date", text.c_str());
    }
    return 0;
}

}  // namespace kestrel
