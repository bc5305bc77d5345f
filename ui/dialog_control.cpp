#include "ui/dialog_control.h"

#include <vector>

#include "foundation/attribute_update.h"
#include "foundation/config_manager.h"
#include "foundation/status.h"
#include "ui/resource_dialog.h"

namespace kestrel {

DialogControl::DialogControl(ResourceDialog* dialog, int32_t id, int32_t code, uint32_t flags)
    : dialog_(dialog), id_(id), code_(code), flags_(flags) {
    if (dialog_ && id_ != 0) {
        window_ = xvt_win_get_ctl(dialog_->Window(), id_);
    }
    if (window_) {
        xvt_vobj_set_data(window_, reinterpret_cast<long>(this));
    }
    if (flags_ & binding::kAttribute) {
        if (code_ != 0 && dialog_) {
            // The dialog is the control's only registry: a repeat (67) would change nothing.
            (void)dialog_->Register(code_, this);
        }
    } else if (flags_ & binding::kConfiguration) {
        if (ConfigManager* config = ConfigManager::Instance()) {
            std::string value;
            // A missing key reads as its default; an id the schema lacks leaves the field empty.
            (void)config->GetById(code_, value);
            value_ = value;
        }
    }
}

// A control deleted before its window (one a dialog keeps in its own fields) leaves no pointer
// to itself behind.
DialogControl::~DialogControl() {
    if (window_ && xvt_vobj_is_valid(window_) &&
        xvt_vobj_get_data(window_) == reinterpret_cast<long>(this)) {
        xvt_vobj_set_data(window_, 0);
    }
}

int32_t DialogControl::Notify(AttributeUpdate* update) {
    if (update && update->Code() == code_) {
        const char* text = update->GetValue();
        SetValueText(text ? text : "");
    }
    return 0;
}

int32_t DialogControl::Set(int32_t code, const std::string& value) {
    if (flags_ & binding::kAttribute) {
        return dialog_ ? dialog_->SetAttribute(code, value) : status::kNotConnected;
    }
    if (flags_ & binding::kConfiguration) {
        ConfigManager* config = ConfigManager::Instance();
        return config ? Code(config->SetById(code, value.c_str())) : status::kNotConnected;
    }
    return status::kNotConnected;
}

int32_t DialogControl::Get(int32_t code, std::string& buffer) {
    return dialog_ ? dialog_->GetAttribute(code, buffer) : status::kNotConnected;
}

int32_t DialogControl::OnControlEvent(EVENT* /*ev*/) {
    changed_ = 1;
    return 0;
}

WINDOW DialogControl::ControlWindow() const {
    return window_;
}

int32_t DialogControl::ControlId() const {
    return id_;
}

void DialogControl::Enable() {
    SetEnabled(1);
}

void DialogControl::Disable() {
    SetEnabled(0);
}

int32_t DialogControl::SetEnabled(int32_t enabled) {
    int32_t previous = enabled_;
    enabled_ = enabled ? 1 : 0;
    xvt_vobj_set_enabled(window_, enabled_ != 0);
    return previous;
}

void DialogControl::Move(const Rect& rect) {
    MoveTo(window_, rect);
}

void DialogControl::OuterRect(Rect& out) const {
    out = OuterRectOf(window_);
}

void DialogControl::Spare() {}

void DialogControl::SetValueText(const std::string& /*text*/) {}

int32_t DialogControl::AttributeCode() const {
    return code_;
}

uint32_t DialogControl::Flags() const {
    return flags_;
}

Status DialogControl::GetValue(std::string& out) {
    if (!value_) {
        return Status::kNotResolved;
    }
    out = *value_;
    return Status::kOk;
}

int32_t DialogControl::Changed() const {
    return changed_;
}

std::string DialogControl::Title() const {
    // Read past the limit, so that a text too long is seen as such and not silently cut.
    std::vector<char> buffer(kTitleReadBytes, '\0');
    if (!window_ || !xvt_vobj_get_title(window_, buffer.data(), kTitleReadBytes)) {
        return std::string();
    }
    return buffer.data();
}

}  // namespace kestrel
