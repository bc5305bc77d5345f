/*
 * Passes its arguments on to AttributeDropList, which does all the work, and adds no behaviour.
 */
#include "ui/attribute_combo_box.h"

namespace kestrel {

AttributeComboBox::AttributeComboBox(ResourceDialog* dialog, int32_t id, int32_t code,
                                     uint32_t flags, int32_t choicesCode)
    : AttributeDropList(dialog, id, code, flags, choicesCode) {}

}  // namespace kestrel
