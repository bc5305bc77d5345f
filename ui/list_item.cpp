#include "ui/list_item.h"

#include "ui/attribute_list_box.h"

namespace kestrel {

ListItem::ListItem(AttributeListBox* list, std::string value, std::string text, int32_t position)
    : list_(list), value_(std::move(value)), text_(std::move(text)), position_(position) {}

void ListItem::SetText(const std::string& text) {
    value_ = text;
    text_ = text;
    WINDOW win = list_ ? list_->ControlWindow() : NULL_WIN;
    // The list's mirror of this entry (see AttributeListBox::items_).
    (void)xvt_list_rem(win, position_);
    (void)xvt_list_add(win, position_, text_.c_str());
}

}  // namespace kestrel
