/*
 * Fills a drop list from one attribute and selects its entry from another. The constructor signs
 * up with the dialog's sizer and, for attribute-bound lists, registers for the choices code;
 * Notify then takes updates of the two codes in either order. The destructor leaves the sizer, so
 * the dialog must outlive the list.
 */
#include "ui/attribute_drop_list.h"

#include "foundation/attribute_update.h"
#include "ui/bound_text.h"
#include "ui/drop_down_sizer.h"
#include "ui/resource_dialog.h"

namespace kestrel {

AttributeDropList::AttributeDropList(ResourceDialog* dialog, int32_t id, int32_t code,
                                     uint32_t flags, int32_t choicesCode)
    : AttributeListBox(dialog, id, code, flags), choicesCode_(choicesCode) {
    if (dialog) {
        dialog->Sizer()->Add(this);
        if (choicesCode_ != 0 && (flags & binding::kAttribute)) {
            // The dialog is this list's only registry: a repeat (67) would change nothing.
            (void)dialog->Register(choicesCode_, this);
        }
    }
}

AttributeDropList::~AttributeDropList() {
    if (Dialog()) {
        Dialog()->Sizer()->Remove(this);
    }
}

int32_t AttributeDropList::Notify(AttributeUpdate* update) {
    if (!update) {
        return 0;
    }
    std::string text = update->GetValue() ? update->GetValue() : "";
    if (choicesCode_ != 0 && update->Code() == choicesCode_) {
        FillChoices(text);
        // The value may have come before its entry existed, so it is selected again now that the
        // choices are in.
        SetValueText(Value().value_or(std::string()));
    } else if (update->Code() == AttributeCode()) {
        SetValueText(text);
    }
    return 0;
}

native::NativeWnd AttributeDropList::FittedList() const {
    return fittedList_;
}

void AttributeDropList::SetFittedList(native::NativeWnd list) {
    fittedList_ = list;
}

void AttributeDropList::FillChoices(const std::string& list) {
    for (const std::string& entry : SplitChoices(list)) {
        AddItem(entry, false);
    }
}

}  // namespace kestrel
