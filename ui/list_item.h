#pragma once

#include <cstdint>
#include <string>

#include "foundation/base_object.h"

namespace kestrel {

class AttributeListBox;

// One entry of a bound list: the stored value, the shown text and its index in the list.
class ListItem : public BaseObject {
  public:
    ListItem(AttributeListBox* list, std::string value, std::string text, int32_t position);

    // The value and the shown entry become the text.
    void SetText(const std::string& text);
    void SetPosition(int32_t position) { position_ = position; }

    const std::string& Value() const { return value_; }
    const std::string& Text() const { return text_; }
    int32_t Position() const { return position_; }

  private:
    AttributeListBox* list_;
    std::string value_;
    std::string text_;
    int32_t position_;
};

}  // namespace kestrel
