/*
 * Treats a set of radio buttons as one attribute whose value is the choice text at the checked
 * button's index. ids_, buttons_ and choices_ run in parallel: with ids 10 and 11 and choices
 * "Off,On", the value On checks 11, and GetValue finds index 1 and returns On. The button windows
 * are looked up once, in the constructor, so they must exist in the dialog by then.
 */
#include "ui/attribute_radio_group.h"

#include "foundation/status.h"
#include "ui/bound_text.h"
#include "ui/resource_dialog.h"

namespace kestrel {

AttributeRadioGroup::AttributeRadioGroup(ResourceDialog* dialog, std::vector<int32_t> buttonIds,
                                         int32_t code, uint32_t flags, const std::string& choices)
    : AttributeToggle(dialog, 0, code, flags),
      ids_(std::move(buttonIds)),
      choices_(SplitChoices(choices)) {
    for (int32_t id : ids_) {
        // NULL_WIN still takes a place, which keeps the indexes of buttons_ and ids_ equal.
        buttons_.push_back(dialog ? xvt_win_get_ctl(dialog->Window(), id) : NULL_WIN);
    }
}

void AttributeRadioGroup::SetValueText(const std::string& text) {
    for (size_t i = 0; i < choices_.size() && i < ids_.size(); ++i) {
        if (SameText(choices_[i], text)) {
            CheckButton(ids_[i]);
            break;
        }
    }
}

Status AttributeRadioGroup::GetValue(std::string& out) {
    int32_t index = CheckedIndex();
    // With no button checked the first choice is the value. An index past the choices leaves out
    // untouched.
    size_t i = index < 0 ? 0 : static_cast<size_t>(index);
    if (i >= choices_.size()) {
        return Status::kNotResolved;
    }
    out = choices_[i];
    return Status::kOk;
}

void AttributeRadioGroup::Enable() {
    for (WINDOW b : buttons_) {
        xvt_vobj_set_enabled(b, TRUE);
    }
}

void AttributeRadioGroup::Disable() {
    for (WINDOW b : buttons_) {
        xvt_vobj_set_enabled(b, FALSE);
    }
}

void AttributeRadioGroup::CheckButton(int32_t id) {
    for (size_t i = 0; i < ids_.size(); ++i) {
        if (ids_[i] == id) {
            xvt_ctl_check_radio_button(buttons_[i], buttons_.data(),
                                       static_cast<int32_t>(buttons_.size()));
            SetChanged();
            break;
        }
    }
}

int32_t AttributeRadioGroup::CheckedIndex() const {
    for (size_t i = 0; i < buttons_.size(); ++i) {
        if (xvt_ctl_is_checked(buttons_[i])) {
            return static_cast<int32_t>(i);
        }
    }
    return -1;
}

int32_t AttributeRadioGroup::CheckedId() const {
    int32_t index = CheckedIndex();
    return index < 0 ? -1 : ids_[static_cast<size_t>(index)];
}

}  // namespace kestrel
