/*
 * Runs a modal dialog whose controls load from, and save to, the owner and the configuration. A
 * load builds one Get message from the registered codes, sends it through GetGroup, and ApplyLoad
 * passes each answer on with Notify. A save walks the controls, writes configuration ids at once
 * and gathers attributes into one Set message for SetGroup. Window events reach the object through
 * the pointer stored as the window's data, which the trampoline reads back.
 */
#include "ui/resource_dialog.h"

#include "foundation/attribute_update.h"
#include "foundation/config_manager.h"
#include "foundation/message.h"
#include "foundation/status.h"
#include "foundation/status_text.h"
#include "ui/dialog_control.h"
#include "ui/drop_down_sizer.h"
#include "ui/group_owner.h"
#include "xvt/native.h"

namespace kestrel {

ResourceDialog::ResourceDialog(Observable* owner, int32_t rid)
    : rid_(rid), owner_(owner), sizer_(std::make_unique<DropDownSizer>()) {}

// Controls go before the sizer: drop lists are registered there.
ResourceDialog::~ResourceDialog() {
    // Members are destroyed in reverse order of declaration, which would take the sizer first, so
    // the controls are cleared by hand.
    controls_.clear();
    if (window_ && xvt_vobj_is_valid(window_)) {
        // Any event still to come for the window then finds no object and the trampoline answers
        // 0.
        xvt_vobj_set_data(window_, 0);
    }
}

int32_t ResourceDialog::Set(int32_t code, const std::string& value) {
    return owner_ ? owner_->Set(code, value) : status::kNotConnected;
}

int32_t ResourceDialog::Get(int32_t code, std::string& buffer) {
    return owner_ ? owner_->Get(code, buffer) : status::kNotConnected;
}

void ResourceDialog::LoadValues() {
    std::unique_ptr<Message> message = LoadMessage();
    // With nothing registered there is nothing to read, and no note is posted.
    if (!message) {
        return;
    }
    Status result = GetGroup(*message);
    (void)ApplyLoad(*message, result);  // the note told of a failure
}

std::unique_ptr<Message> ResourceDialog::LoadMessage() {
    ObserverRegistry* registry = Registry();
    // The codes come from the registry of observers, not from the control list.
    std::vector<int32_t> codes = registry ? registry->ObservedCodes() : std::vector<int32_t>{};
    if (codes.empty()) {
        return nullptr;
    }
    auto message = std::make_unique<Message>(message_type::kGet);
    for (int32_t code : codes) {
        // A Get item always fits a Get message.
        (void)message->AddItem(std::make_unique<MessageItem>(message_type::kGet, code, "0"));
    }
    return message;
}

// Sorts each item into read, lacked or failed. If the whole read failed, every control gets an
// empty text and that result is kept. Otherwise the first failed item sets the failure: its own
// status, or kNotResolved when the status is ok but the reply did not answer it. An unknown code
// empties its control yet still lets the load return true.
bool ResourceDialog::ApplyLoad(const Message& message, Status result) {
    BeginLoad();
    Status failure = result;
    // A failed read leaves the controls empty rather than showing what the request carried.
    for (const MessageItem* item : Elements<const MessageItem>(message.Items())) {
        bool read = result == Status::kOk && item->StatusWord() == status::kOk &&
                    message.Answered(item->Code());
        // A code the server does not know has no value to show: that is no failed read.
        const bool lacked = result == Status::kOk && item->StatusWord() == status::kUnknownCode;
        if (!read && !lacked && failure == Status::kOk) {
            failure = item->StatusWord() != status::kOk ? ToStatus(item->StatusWord())
                                                        : Status::kNotResolved;
        }
        AttributeUpdate update(item->Code(), read ? item->ValueText() : std::string());
        // Controls may call NoteRefusedValue from here, so BeginLoad has to come before the loop
        // and PostLoadProblems after it.
        Notify(&update);
    }
    PostLoadProblems(failure);
    return failure == Status::kOk;
}

void ResourceDialog::NoteRefusedValue(const std::string& value) {
    refused_.push_back(value);
}

// A failed read outranks refused values, and of several refused values only the first is named.
// The list is emptied either way, so no value carries over to the next load.
void ResourceDialog::PostLoadProblems(Status readResult) {
    if (readResult != Status::kOk) {
        ++loadNotes_;
        xvt_dm_post_error("The values could not be read (%s); the fields are left empty.",
                          StatusText(readResult).c_str());
    } else if (!refused_.empty()) {
        ++loadNotes_;
        xvt_dm_post_error("The value \"%s\" received is not valid here; the field is left empty.",
                          refused_.front().c_str());
    }
    refused_.clear();
}

Status ResourceDialog::SaveValues() {
    SaveWrites writes = CollectWrites();
    if (!writes.message) {
        return writes.configResult;
    }
    // The configuration writes are already done by now, so a failing group write does not undo
    // them.
    return SaveResult(writes.configResult, SetGroup(*writes.message));
}

Status ResourceDialog::SaveResult(Status configResult, Status groupResult) {
    return groupResult != Status::kOk ? groupResult : configResult;
}

// The attribute flag is tested first, so a control with both flags is never written to the
// configuration, even if it is also marked as never written.
ResourceDialog::SaveWrites ResourceDialog::CollectWrites() {
    xvt_scr_set_busy_cursor();
    saveFailure_.clear();
    auto message = std::make_unique<Message>(message_type::kSet);
    int32_t items = 0;
    Status result = Status::kOk;
    for (const auto& control : controls_) {
        if (!control->IsEnabled() || !control->Changed()) {
            continue;
        }
        // Each control's own value, or nothing for one that has none (a list without selection).
        std::string value;
        if (control->GetValue(value) != Status::kOk) {
            continue;
        }
        uint32_t flags = control->Flags();
        int32_t code = control->AttributeCode();
        if (flags & binding::kAttribute) {
            if (!(flags & binding::kNeverWritten) && code != 0) {
                // A Set item always fits a Set message.
                (void)message->AddItem(
                    std::make_unique<MessageItem>(message_type::kSet, code, value));
                ++items;
            }
        } else if (flags & binding::kConfiguration) {
            ConfigManager* config = ConfigManager::Instance();
            Status written = config ? config->SetById(code, value.c_str()) : Status::kNotConnected;
            // A later write that goes through must not make a refused one look saved.
            if (result == Status::kOk) {
                // Only the first failure is kept, together with its reason; later configuration
                // ids are still written. Without a configuration manager the result is
                // kNotConnected and the reason stays empty.
                result = written;
                if (written != Status::kOk && config != nullptr) {
                    saveFailure_ = config->File().LastFailure();
                }
            }
        }
    }
    SaveWrites writes;
    writes.configResult = result;
    // An empty message is not handed on, so SaveValues makes no group write when only
    // configuration ids changed.
    if (items > 0) {
        writes.message = std::move(message);
    }
    return writes;
}

Status ResourceDialog::Run() {
    // The call returns after the modal dialog has closed, so all of its events, E_CREATE included,
    // arrive during this line. The window data must be `this` for the trampoline to find the
    // dialog.
    WINDOW win = xvt_dlg_create_res(WD_MODAL, rid_, kEventMask, DialogEventTrampoline,
                                    reinterpret_cast<long>(this));
    // The modal dialog is gone by now; keep no stale handle.
    window_ = xvt_vobj_is_valid(win) ? win : NULL_WIN;
    return win ? Status::kOk : Status::kCannotCreateObject;
}

long ResourceDialog::DialogEventTrampoline(WINDOW win, EVENT* ev) {
    auto* dialog = reinterpret_cast<ResourceDialog*>(xvt_vobj_get_data(win));
    return dialog ? dialog->EventHandler(win, ev) : 0;
}

int32_t ResourceDialog::EventHandler(WINDOW win, EVENT* ev) {
    switch (ev->type) {
        case E_CREATE:
            window_ = win;
            // The layout is scaled before the window is made visible.
            ScaleDialogLayout(win, rid_);
            xvt_vobj_set_visible(win, TRUE);
            break;
        case E_CLOSE:
            // Closing only destroys the window; nothing is saved here. E_DESTROY then clears the
            // handle.
            xvt_vobj_destroy(win);
            break;
        case E_DESTROY:
            window_ = NULL_WIN;
            break;
        case E_CONTROL:
            // The cast is unchecked: a control window's data must be its DialogControl or 0, and
            // events from windows with 0 are ignored.
            if (auto* control =
                    reinterpret_cast<DialogControl*>(xvt_vobj_get_data(ev->v.ctl.ci.win))) {
                control->OnControlEvent(ev);
            }
            break;
        case E_USER:
            if (ev->v.user.id == kListOpening && ev->v.user.ptr) {
                auto* windows = static_cast<native::NativeWnd*>(ev->v.user.ptr);
                sizer_->OnListColour(windows[0], windows[1]);
            }
            break;
        default:
            break;
    }
    return 0;
}

WINDOW ResourceDialog::Window() const {
    return window_;
}

DialogControl* ResourceDialog::FirstControl() {
    cursor_ = 0;
    return controls_.empty() ? nullptr : controls_[0].get();
}

// There is one cursor per dialog, so a second walk started inside a first one upsets it. With
// three controls the cursor goes 0, 1, 2 and then rests at 3, where further calls keep returning
// null.
DialogControl* ResourceDialog::NextControl() {
    if (cursor_ + 1 >= controls_.size()) {
        cursor_ = controls_.size();
        return nullptr;
    }
    return controls_[++cursor_].get();
}

Status ResourceDialog::GetGroup(Message& message) {
    // The cast gives null both for no owner and for one that is no GroupOwner. The latter can
    // still answer single requests through Set and Get.
    auto* owner = dynamic_cast<GroupOwner*>(owner_);
    return owner ? owner->GetGroup(message) : Status::kNotConnected;
}

Status ResourceDialog::SetGroup(Message& message) {
    xvt_scr_set_busy_cursor();
    auto* owner = dynamic_cast<GroupOwner*>(owner_);
    return owner ? owner->SetGroup(message) : Status::kNotConnected;
}

void ResourceDialog::Move(const Rect& rect) {
    MoveTo(window_, rect);
}

void ResourceDialog::OuterRect(Rect& out) const {
    out = OuterRectOf(window_);
}

DropDownSizer* ResourceDialog::Sizer() {
    return sizer_.get();
}

void ResourceDialog::Keep(std::unique_ptr<DialogControl> control) {
    // The vector moves only the pointers when it grows, so references handed out by AddControl
    // stay valid.
    controls_.push_back(std::move(control));
}

}  // namespace kestrel
