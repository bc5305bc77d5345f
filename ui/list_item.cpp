/*
 * Keeps one list entry's value and text, and replaces its row in the toolkit list when the text
 * changes.
 */
#include "ui/list_item.h"

#include "ui/attribute_list_box.h"

namespace kestrel {

ListItem::ListItem(AttributeListBox* list, std::string value, std::string text, int32_t position)
    : list_(list), value_(std::move(value)), position_(position) {
    // Compared with value_, because the parameter `value` has already been moved from.
    if (text != value_) {
        text_ = std::make_unique<const std::string>(std::move(text));
    }
}

void ListItem::SetText(const std::string& text) {
    value_ = text;
    // Otherwise Text() would go on returning the old text.
    text_.reset();
    WINDOW win = list_ ? list_->ControlWindow() : NULL_WIN;
    // The list's mirror of this entry (see AttributeListBox::items_).
    (void)xvt_list_rem(win, position_);
    (void)xvt_list_add(win, position_, value_.c_str());
}

}  // namespace kestrel
