/*
 * Keeps entries in two list boxes and moves them between the two; the selected list is the
 * control's value. Refill reads the choices into the available list, then SetValueText takes out
 * those already selected: with choices "A,B,C" and value "B,X", A and C stay available while B and
 * X are selected. Button events go through MoveSelected and mark the control changed.
 * UpdateButtons follows from the selections of both lists, so it runs after they may have changed.
 */
#include "ui/attribute_dual_list.h"

#include "foundation/error_logger.h"
#include "foundation/status.h"
#include "foundation/status_text.h"
#include "ui/bound_text.h"
#include "ui/resource_dialog.h"

namespace kestrel {

AttributeDualList::AttributeDualList(ResourceDialog* dialog, int32_t baseId, int32_t selectedCode,
                                     int32_t choicesCode, uint32_t flags, int32_t testCode)
    : DialogControl(dialog, baseId, selectedCode, flags),
      choicesCode_(choicesCode),
      testCode_(testCode),
      available_(std::make_unique<AttributeListBox>(dialog, baseId + kAvailableList, choicesCode,
                                                    binding::kAttribute)),
      selected_(
          std::make_unique<AttributeListBox>(dialog, baseId, selectedCode, binding::kAttribute)) {}

AttributeDualList::~AttributeDualList() = default;

WINDOW AttributeDualList::Button(int32_t offset) const {
    return Dialog() ? xvt_win_get_ctl(Dialog()->Window(), ControlId() + offset) : NULL_WIN;
}

// Returns 0 for an event dealt with here and 1 for others. Offsets are taken from the base id, so
// the switch works for whatever base the dialog uses.
int32_t AttributeDualList::OnControlEvent(EVENT* ev) {
    if (ev->type != E_CONTROL) {
        return 1;
    }
    switch (ev->v.ctl.id - ControlId()) {
        case 0:
        case kAvailableList:
            UpdateButtons();
            return 0;
        case kToSelected:
            MoveSelected(available_.get(), selected_.get());
            SetChanged();
            return 0;
        case kToAvailable:
            MoveSelected(selected_.get(), available_.get());
            SetChanged();
            return 0;
        case kTest:
            if (testCode_ != 0 && Dialog()) {
                if (int32_t result = Dialog()->SetAttribute(testCode_, "Hit");
                    result != status::kOk) {
                    ReportTestFailure(result);
                }
            }
            return 0;
        default:
            return 1;
    }
}

// Told as the dialogs tell a write that failed: a box for the user and a line in the error log.
void AttributeDualList::ReportTestFailure(int32_t result) const {
    char title[128] = {0};
    if (xvt_vobj_get_title(Button(kTest), title, sizeof title) == nullptr) {
        title[0] = '\0';
    }
    std::string text = "\"" + std::string(title) + "\" failed (" + StatusText(result) + ").";
    ReportError(text, __FILE__, __LINE__);
    xvt_dm_post_error("%s", text.c_str());
}

void AttributeDualList::Enable() {
    DialogControl::Enable();
    available_->Enable();
    selected_->Enable();
    for (int32_t b : {kToSelected, kToAvailable, kTest}) {
        xvt_vobj_set_enabled(Button(b), TRUE);
    }
    // Comes last, as it turns a move button off again where its list has no selection; the test
    // button stays on.
    UpdateButtons();
}

void AttributeDualList::Disable() {
    DialogControl::Disable();
    available_->Disable();
    selected_->Disable();
    for (int32_t b : {kToSelected, kToAvailable, kTest}) {
        xvt_vobj_set_enabled(Button(b), FALSE);
    }
}

int32_t AttributeDualList::Check() {
    return 0;
}

void AttributeDualList::SetValueText(const std::string& list) {
    if (AttributeCode() == 0) {
        return;
    }
    selected_->Clear();
    for (const std::string& entry : SplitChoices(list)) {
        (void)available_->RemoveItem(entry);  // kept even when it is not a choice
        selected_->AddItem(entry, false);
    }
    (void)selected_->SelectFirst();  // an empty list has nothing to select
    // Taking entries out may have removed the selected one; a selection that is still there is
    // left alone.
    if (available_->SelIndex() < 0) {
        (void)available_->SelectFirst();  // likewise
    }
    UpdateButtons();
}

Status AttributeDualList::GetValue(std::string& out) {
    std::vector<std::string> values;
    // List order is value order, so an entry added last is also joined last.
    for (int32_t i = 0; i < selected_->ItemCount(); ++i) {
        values.push_back(selected_->ItemAt(i)->Value());
    }
    out = JoinChoices(values);
    return Status::kOk;
}

void AttributeDualList::UpdateButtons() {
    bool on = IsEnabled();
    xvt_vobj_set_enabled(Button(kToSelected), on && available_->SelIndex() >= 0);
    xvt_vobj_set_enabled(Button(kToAvailable), on && selected_->SelIndex() >= 0);
}

void AttributeDualList::MoveSelected(AttributeListBox* from, AttributeListBox* to) {
    int32_t index = from->SelIndex();
    std::string value;
    // The value is read before the removal, which destroys the item holding it.
    if (index < 0 || from->GetValue(value) != Status::kOk) {
        return;
    }
    from->RemoveSelected();
    to->AddItem(value, false);
    // The same index now names the entry that followed: after taking 1 from three entries, the
    // former 2 is selected. Taking 2 leaves no index 2, so the last one, 1, is selected.
    if (from->SelectIndex(index) != Status::kOk) {
        (void)from->SelectLast();  // the list may be empty now
    }
    UpdateButtons();
}

Status AttributeDualList::Reload() {
    return Refill();
}

std::vector<AttributeListBox*> AttributeDualList::Lists() const {
    return {available_.get(), selected_.get()};
}

int32_t AttributeDualList::OwnsId(int32_t id) const {
    // kAvailableList is the highest offset, so it closes the range: a base of 100 owns 100 to 104.
    // A control with a higher offset needs this widened.
    return id >= ControlId() && id <= ControlId() + kAvailableList ? 1 : 0;
}

Status AttributeDualList::Refill() {
    std::string remembered;
    // Clear drops the selection along with the entries, so the value is noted first and selected
    // again by value, since its index may differ.
    bool hadSelection = available_->GetSelectedValue(remembered) == Status::kOk;
    available_->Clear();
    if (choicesCode_ != 0) {
        std::string choices;
        Status result = Dialog() ? ToStatus(Dialog()->GetAttribute(choicesCode_, choices))
                                 : Status::kNotConnected;
        if (result != Status::kOk) {
            // The value stays as loaded, but is neither shown against its choices nor written.
            Disable();
            return result;
        }
        for (const std::string& entry : SplitChoices(choices)) {
            available_->AddItem(entry, false);
        }
    }
    if (!hadSelection || available_->SelectByValue(remembered) != Status::kOk) {
        (void)available_->SelectFirst();  // an empty list has nothing to select
    }
    // SetValueText clears the selected list, so its entries are copied out first, then put back
    // while being removed from the fresh choices.
    std::string value;
    (void)GetValue(value);  // the selected entries, always there
    SetValueText(value);
    UpdateButtons();
    return Status::kOk;
}

}  // namespace kestrel
