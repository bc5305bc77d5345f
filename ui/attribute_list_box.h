#pragma once

#include <memory>
#include <string>
#include <vector>

#include "foundation/status.h"
#include "ui/dialog_control.h"
#include "ui/list_item.h"
#include "ui/value_text_table.h"

namespace kestrel {

// A bound list whose entries carry a stored value and a shown text, with an optional table of
// value-text pairs. Item positions always equal their index in the toolkit list.
class AttributeListBox : public DialogControl {
  public:
    static constexpr Status kNotListed = Status::kNotListed;

    AttributeListBox(ResourceDialog* dialog, int32_t id, int32_t code, uint32_t flags);
    ~AttributeListBox() override;

    [[nodiscard]] int32_t Check() override;
    // The value is kept and its entry selected once it exists.
    void SetValueText(const std::string& value) override;
    // The selected entry's stored value; none without a selection.
    Status GetValue(std::string& out) override;

    // Adds the value unless an entry shows the same text (ignoring case); then selects it
    // (`select`), or the control's value.
    virtual void AddItem(const std::string& value, bool select);
    // Adds the text as the last entry also when another entry shows the same (a log's lines),
    // without the value-text table; the selection stays. The cost does not grow with the list.
    void AppendEntry(const std::string& text);
    // 0, or kNotListed.
    virtual Status RemoveItem(const std::string& value);
    virtual void RemoveSelected();
    virtual void Clear();
    // 0, or kNotResolved (and `out` untouched) without a selection.
    virtual Status GetSelectedValue(std::string& out);
    // 0, or kNotListed (selection unchanged).
    virtual Status SelectByValue(const std::string& value);
    virtual int32_t SelIndex() const;
    virtual Status SelectIndex(int32_t index);
    virtual ListItem* SelectedItem() const;
    virtual ListItem* FirstItem();
    virtual ListItem* NextItem();
    virtual Status GetFirstSelected(std::string& out) const;
    virtual Status SelectFirst();
    virtual Status SelectLast();
    virtual int32_t ItemCount() const;

    // 0, or ValueTextTable::kTableFull.
    Status AddValueText(const std::string& value, const std::string& text);
    std::string MapValueText(const std::string& text) const;
    ListItem* ItemAt(int32_t index) const { return items_[static_cast<size_t>(index)].get(); }
    // Index of the first entry showing the text (ignoring case), -1 when none.
    int32_t FindText(const std::string& text) const;

  private:
    // The entries, mirrored in the control's list. The toolkit refuses a list change only where
    // the dialog has no list control of this id, and then there is no list to mirror them in.
    std::vector<std::unique_ptr<ListItem>> items_;
    size_t cursor_ = 0;
    ValueTextTable pairs_;
};

}  // namespace kestrel
