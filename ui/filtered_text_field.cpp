/*
 * Adds a character filter to an edit field: the base class judges the text first, and only text it
 * accepts is checked against the two character sets.
 */
#include "ui/filtered_text_field.h"

#include "ui/bound_text.h"

namespace kestrel {

FilteredTextField::FilteredTextField(ResourceDialog* dialog, int32_t id, int32_t code,
                                     uint32_t flags, const char* allowed, const char* forbidden,
                                     int32_t maxLength)
    : AttributeEditField(dialog, id, code, flags, maxLength),
      allowed_(allowed),
      forbidden_(forbidden) {}

int32_t FilteredTextField::Validate(const std::string& text, int32_t mode, int32_t quiet) {
    // A refusal by the base class is final.
    if (!AttributeEditField::Validate(text, mode, quiet)) {
        return 0;
    }
    return CharactersAllowed(text, allowed_, forbidden_) ? 1 : 0;
}

}  // namespace kestrel
