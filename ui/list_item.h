#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "foundation/base_object.h"

namespace kestrel {

class AttributeListBox;

// One entry of a bound list: the stored value, the shown text and its index in the list. Most
// entries show their value as it is (a log's lines, a server's rows): the text is then the value
// itself, held once.
class ListItem : public BaseObject {
  public:
    ListItem(AttributeListBox* list, std::string value, std::string text, int32_t position);

    // The value and the shown entry become the text.
    void SetText(const std::string& text);
    void SetPosition(int32_t position) { position_ = position; }

    const std::string& Value() const { return value_; }
    const std::string& Text() const { return text_ ? *text_ : value_; }
    int32_t Position() const { return position_; }

  private:
    AttributeListBox* list_;
    std::string value_;
    std::unique_ptr<const std::string> text_;  // null: the text is the value
    int32_t position_;
};

}  // namespace kestrel
