#include "ui/attribute_edit_field.h"

#include <algorithm>

#include "ui/resource_dialog.h"

namespace kestrel {

namespace {

// The user left the field for another field of its dialog. A button takes the focus as it is
// pressed, so a note then would swallow its click (Cancel would not close, OK would say it
// twice; OK judges every field itself); and a focus that went out of the dialog (to a note, to
// another window, to none while the window manager hands the keyboard back) is no leave at all.
bool LeftForAnotherField(WINDOW field) {
    const WINDOW to = xvt_scr_get_focus_vobj();
    if (to == NULL_WIN || to == field || xvt_vobj_get_parent(to) != xvt_vobj_get_parent(field)) {
        return false;
    }
    const int32_t type = xvt_vobj_get_type(to);
    return type != WC_PUSHBUTTON && type != WC_CHECKBOX && type != WC_RADIOBUTTON;
}

}  // namespace

AttributeEditField::AttributeEditField(ResourceDialog* dialog, int32_t id, int32_t code,
                                       uint32_t flags, int32_t maxLength)
    : AttributeText(dialog, id, code, flags), maxLength_(maxLength) {
    std::string initial = Title();
    if (!initial.empty()) {
        lastGood_ = initial;
    }
}

int32_t AttributeEditField::OnControlEvent(EVENT* ev) {
    const CONTROL_INFO& ci = ev->v.ctl.ci;
    if (!ci.v.edit.focus_change) {
        std::string text = Title();
        if (!Validate(text, kTyping, 0)) {
            RestoreLastGood();
            xvt_scr_beep();
        } else {
            lastGood_ = text;
            SetChanged();
        }
    } else if (!ci.v.edit.active && LeftForAnotherField(ControlWindow())) {
        if (!Validate(Title(), kLeaving, 0)) {
            xvt_scr_set_focus_vobj(ControlWindow());
        }
    }
    return 0;
}

int32_t AttributeEditField::Check() {
    return Validate(Title(), kCheck, 0);
}

void AttributeEditField::SetValueText(const std::string& text) {
    if (!Validate(text, kCheck, 1)) {
        lastGood_.reset();
        SetValue(std::string());
        xvt_vobj_set_title(ControlWindow(), "");
        if (Dialog()) {
            Dialog()->NoteRefusedValue(text);
        }
        return;
    }
    SetText(text);
}

void AttributeEditField::SetText(const std::string& text) {
    if (!Validate(text, kCheck, 0)) {
        return;
    }
    lastGood_ = text;
    AttributeText::SetText(text);
}

int32_t AttributeEditField::SetMaxLength(int32_t length) {
    int32_t previous = maxLength_;
    maxLength_ = length;
    return previous;
}

const std::optional<std::string>& AttributeEditField::LastGoodText() const {
    return lastGood_;
}

void AttributeEditField::RestoreLastGood() {
    const auto refused = static_cast<int32_t>(Title().size());
    int32_t mark = 0;
    int32_t caret = 0;
    xvt_ctl_get_text_sel(ControlWindow(), &mark, &caret);
    std::string text = lastGood_.value_or(std::string());
    xvt_vobj_set_title(ControlWindow(), text.c_str());
    // The caret goes back to where it stood before the refused characters went in.
    const auto good = static_cast<int32_t>(text.size());
    const int32_t at = std::clamp(caret - (refused - good), 0, good);
    xvt_ctl_set_text_sel(ControlWindow(), at, at);
}

int32_t AttributeEditField::Validate(const std::string& text, int32_t /*mode*/, int32_t /*quiet*/) {
    int32_t limit = maxLength_ > 0 ? maxLength_ : kTitleChars;
    return static_cast<int32_t>(text.size()) <= limit ? 1 : 0;
}

}  // namespace kestrel
