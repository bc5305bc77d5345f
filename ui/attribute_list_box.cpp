/*
 * Holds entries with a stored value and a shown text, and mirrors them in the toolkit's list
 * control. The selection lives only in the control: SelIndex reads it and SelectedItem turns it
 * into an entry of items_. Additions and removals must therefore reach both sides at the same
 * position, or the selection would name another entry. SetValueText may come before its entry
 * exists, because AddItem tries the kept value again.
 */
#include "ui/attribute_list_box.h"

#include "foundation/status.h"
#include "ui/bound_text.h"

namespace kestrel {

AttributeListBox::AttributeListBox(ResourceDialog* dialog, int32_t id, int32_t code, uint32_t flags)
    : DialogControl(dialog, id, code, flags) {}

AttributeListBox::~AttributeListBox() = default;

int32_t AttributeListBox::Check() {
    // A list has no typed text to judge, so it passes with or without a selection.
    return 1;
}

void AttributeListBox::SetValueText(const std::string& value) {
    SetValue(value);
    (void)SelectByValue(value);  // a value not listed yet is selected once its entry comes
}

Status AttributeListBox::GetValue(std::string& out) {
    return GetSelectedValue(out);
}

void AttributeListBox::AddItem(const std::string& value, bool select) {
    // Duplicates are judged by the shown text, so two values paired with the same text give one
    // entry, that of the first value.
    std::string text = MapValueText(value);
    if (FindText(text) < 0) {
        auto position = static_cast<int32_t>(items_.size());
        items_.push_back(std::make_unique<ListItem>(this, value, text, position));
        (void)xvt_list_add(ControlWindow(), -1, text.c_str());  // the mirror of items_
    }
    // A value not listed (yet) leaves the selection as it is.
    if (select) {
        (void)SelectByValue(value);
    } else if (Value()) {
        (void)SelectByValue(*Value());
    }
}

void AttributeListBox::AppendEntry(const std::string& text) {
    auto position = static_cast<int32_t>(items_.size());
    items_.push_back(std::make_unique<ListItem>(this, text, text, position));
    (void)xvt_list_add(ControlWindow(), -1, text.c_str());  // the mirror of items_
}

Status AttributeListBox::RemoveItem(const std::string& value) {
    for (auto it = items_.begin(); it != items_.end(); ++it) {
        if (SameText((*it)->Value(), value)) {
            (void)xvt_list_rem(ControlWindow(), (*it)->Position());  // the mirror of items_
            // Later entries move up by one: removing position 1 of four turns 2 and 3 into 1 and
            // 2.
            for (auto later = it + 1; later != items_.end(); ++later) {
                (*later)->SetPosition((*later)->Position() - 1);
            }
            items_.erase(it);
            return Status::kOk;
        }
    }
    return kNotListed;
}

void AttributeListBox::RemoveSelected() {
    if (ListItem* item = SelectedItem()) {
        // A copy, because RemoveItem destroys the item that owns the string.
        std::string value = item->Value();
        (void)RemoveItem(value);  // listed: it is the selected entry
    }
}

void AttributeListBox::Clear() {
    items_.clear();
    cursor_ = 0;
    (void)xvt_list_clear(ControlWindow());  // the mirror of items_
}

Status AttributeListBox::GetSelectedValue(std::string& out) {
    ListItem* item = SelectedItem();
    if (!item) {
        return Status::kNotResolved;
    }
    out = item->Value();
    return Status::kOk;
}

Status AttributeListBox::SelectByValue(const std::string& value) {
    for (const auto& item : items_) {
        if (SameText(item->Value(), value)) {
            xvt_list_set_sel(ControlWindow(), item->Position(), TRUE);
            return Status::kOk;
        }
    }
    return kNotListed;
}

int32_t AttributeListBox::SelIndex() const {
    return xvt_list_get_sel_index(ControlWindow());
}

Status AttributeListBox::SelectIndex(int32_t index) {
    if (index < 0 || index >= ItemCount()) {
        return Status::kNotResolved;
    }
    xvt_list_set_sel(ControlWindow(), index, TRUE);
    return Status::kOk;
}

// Positions equal indexes, so the selection names its item directly.
ListItem* AttributeListBox::SelectedItem() const {
    // The index comes from the control and is checked against items_ before use; a negative one
    // means no selection.
    int32_t index = SelIndex();
    return index >= 0 && index < ItemCount() ? items_[static_cast<size_t>(index)].get() : nullptr;
}

// Starts a walk: FirstItem gives entry 0, then NextItem the following ones until it returns null.
// An empty list gives null at once.
ListItem* AttributeListBox::FirstItem() {
    cursor_ = 0;
    return items_.empty() ? nullptr : items_[0].get();
}

ListItem* AttributeListBox::NextItem() {
    // With three entries, cursor 2 is the last, and 2 + 1 reaches the size. The cursor is then
    // parked at the end, so further calls on an unchanged list keep returning null.
    if (cursor_ + 1 >= items_.size()) {
        cursor_ = items_.size();
        return nullptr;
    }
    return items_[++cursor_].get();
}

Status AttributeListBox::GetFirstSelected(std::string& out) const {
    ListItem* item = SelectedItem();
    if (!item) {
        return Status::kNotResolved;
    }
    // The shown text, where GetSelectedValue gives the stored value.
    out = item->Text();
    return Status::kOk;
}

Status AttributeListBox::SelectFirst() {
    return SelectIndex(0);
}

Status AttributeListBox::SelectLast() {
    // An empty list counts as success here, while SelectFirst returns kNotResolved for it.
    int32_t n = ItemCount();
    return n >= 1 ? SelectIndex(n - 1) : Status::kOk;
}

int32_t AttributeListBox::ItemCount() const {
    return static_cast<int32_t>(items_.size());
}

Status AttributeListBox::AddValueText(const std::string& value, const std::string& text) {
    return pairs_.Add(value, text);
}

std::string AttributeListBox::MapValueText(const std::string& text) const {
    return pairs_.Map(text);
}

int32_t AttributeListBox::FindText(const std::string& text) const {
    for (size_t i = 0; i < items_.size(); ++i) {
        if (SameText(items_[i]->Text(), text)) {
            return static_cast<int32_t>(i);
        }
    }
    return -1;
}

}  // namespace kestrel
