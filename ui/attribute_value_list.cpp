/*
 * Fills a drop list from a comma-separated list, passing texts through MapValueText both on the
 * way into the title and when the title is read back.
 */
#include "ui/attribute_value_list.h"

#include "ui/bound_text.h"

namespace kestrel {

AttributeValueList::AttributeValueList(ResourceDialog* dialog, int32_t id, int32_t code,
                                       uint32_t flags, int32_t choicesCode)
    : AttributeDropList(dialog, id, code, flags, choicesCode) {}

void AttributeValueList::FillChoices(const std::string& list) {
    for (const std::string& entry : SplitChoices(list)) {
        AddItem(MapValueText(entry), false);
    }
}

void AttributeValueList::SetValueText(const std::string& value) {
    AttributeListBox::SetValueText(value);
    xvt_vobj_set_title(ControlWindow(), MapValueText(value).c_str());
}

Status AttributeValueList::SelectByValue(const std::string& value) {
    // An empty value never becomes an item; this is the only case that reports kNotListed.
    if (value.empty()) {
        return kNotListed;
    }
    std::string shown = MapValueText(value);
    for (int32_t i = 0; i < ItemCount(); ++i) {
        const ListItem* item = ItemAt(i);
        if (SameText(item->Text(), value) || SameText(item->Value(), value) ||
            SameText(item->Text(), shown)) {
            return Status::kOk;
        }
    }
    // A value that matches no item's text or stored value, nor in its mapped form, is added, and
    // the result is still kOk.
    AddItem(value, false);
    return Status::kOk;
}

Status AttributeValueList::GetSelectedValue(std::string& out) {
    out = MapValueText(Title());
    return Status::kOk;
}

}  // namespace kestrel
