#pragma once

#include "ui/attribute_drop_list.h"

namespace kestrel {

// A drop list whose choices arrive as stored values; each shows its paired text.
class AttributeComboBox : public AttributeDropList {
  public:
    AttributeComboBox(ResourceDialog* dialog, int32_t id, int32_t code, uint32_t flags,
                      int32_t choicesCode);
};

}  // namespace kestrel
