#include "console/dialogs/event_users_dialog.h"

#include <algorithm>

#include "console/dialogs/pager_services_dialog.h"
#include "console/rules/console_codes.h"
#include "foundation/attribute_update.h"
#include "foundation/status.h"
#include "foundation/text.h"
#include "platform/config/settings.h"
#include "ui/attribute_check_box.h"
#include "ui/attribute_combo_box.h"
#include "ui/bound_text.h"
#include "ui/filtered_text_field.h"

namespace kestrel {

namespace {

using binding::kAttribute;

enum : int32_t {
    kList = 4,
    kName = 5,
    kAdd = 6,
    kRename = 7,
    kDelete = 8,
    kMessaging = 9,
    kAddressLabel = 10,
    kAddress = 11,
    kPaging = 12,
    kNumberLabel = 13,
    kNumber = 14,
    kCodeLabel = 15,
    kCode = 16,
    kServiceLabel = 17,
    kService = 18,
    kEditServices = 19,
    kEmail = 20,
    kEmailLabel = 21,
    kEmailAddress = 22,
};

constexpr ControlSpec kTable[] = {
    {kList, ControlKind::kListBox, console_code::kEventUsers, kAttribute},
    {kName,
     ControlKind::kFiltered,
     console_code::kUserName,
     kAttribute,
     0,
     {.forbidden = kEntryNameForbidden, .name = "The user name"}},
    {kMessaging, ControlKind::kCheckBox, console_code::kUserMessaging, kAttribute},
    {kAddress,
     ControlKind::kFiltered,
     console_code::kUserAddress,
     kAttribute,
     0,
     {.forbidden = kAddressForbidden, .name = "The notification address"}},
    {kPaging, ControlKind::kCheckBox, console_code::kUserPaging, kAttribute},
    {kNumber,
     ControlKind::kFiltered,
     console_code::kUserAccessNumber,
     kAttribute,
     0,
     {.allowed = "0123456789-*#,", .name = "The access number"}},
    {kCode,
     ControlKind::kFiltered,
     console_code::kUserAccessCode,
     kAttribute,
     0,
     {.allowed = "0123456789*#,", .name = "The access code"}},
    {kService, ControlKind::kComboBox, console_code::kUserPagerService, kAttribute},
    {kEmail, ControlKind::kCheckBox, console_code::kUserEmail, kAttribute},
    {kEmailAddress,
     ControlKind::kFiltered,
     console_code::kUserEmailAddress,
     kAttribute,
     0,
     {.forbidden = kAddressForbidden, .name = "The e-mail address"}},
};

constexpr EntryCodes kCodes{.list = console_code::kEventUsers,
                            .record = 6101,
                            .name = console_code::kUserName,
                            .former = 6011,
                            .rename = 6103,
                            .first = 6000,
                            .last = 6099,
                            .noun = "User",
                            .plural = "event users"};

}  // namespace

std::string ThisComputerName() {
    return platform::ComputerName().substr(0, 15);
}

std::span<const ControlSpec> EventUsersDialog::Table() {
    return kTable;
}

const EntryCodes& EventUsersDialog::Codes() {
    return kCodes;
}

EventUsersDialog::EventUsersDialog(Observable* owner, int32_t rid, Message* record,
                                   RecordDefaults* defaults)
    : EntryListDialog(owner, rid, record, defaults, kCodes, {kList, kName, kAdd, kRename, kDelete},
                      kTable) {}

// However the dialog ends, the console keeps no pointer to it.
EventUsersDialog::~EventUsersDialog() {
    StopWatching();
}

void EventUsersDialog::WatchServices() {
    if (!registered_ && Owner()) {
        registered_ = Owner()->Register(console_code::kPagerServices, this) == status::kOk;
    }
}

void EventUsersDialog::StopWatching() {
    if (registered_ && Owner()) {
        // Nothing to do when the owner has forgotten us already.
        (void)Owner()->Unregister(console_code::kPagerServices, this);
    }
    registered_ = false;
}

std::vector<int32_t> EventUsersDialog::ReadsWithList() const {
    return {console_code::kPagerServices};
}

void EventUsersDialog::Built() {
    if (auto* services = ControlAs<AttributeComboBox>(kService)) {
        // Without pager services the list stays empty; a failed read shows as that too.
        std::string names;
        Status read =
            Owner() ? ReadWithList(console_code::kPagerServices, names) : Status::kNotConnected;
        (void)FillList(*services, read, names);
    }
    // Nobody to show: the keyboard is where a new user's name goes.
    if (SelectedName().empty()) {
        if (FilteredTextField* name = NameField()) {
            xvt_scr_set_focus_vobj(name->ControlWindow());
        }
    }
}

int32_t EventUsersDialog::Notify(AttributeUpdate* update) {
    if (!update || update->Code() != console_code::kPagerServices) {
        return RecordDialog::Notify(update);
    }
    auto* services = ControlAs<AttributeComboBox>(kService);
    if (!services) {
        return 0;
    }
    std::string kept;
    bool had = services->GetSelectedValue(kept) == Status::kOk;
    services->Clear();
    const char* text = update->GetValue();
    if (text && !SameText(text, "no")) {
        services->FillChoices(text);
    }
    if (had && services->SelectByValue(kept) == Status::kOk) {
        return 0;
    }
    std::string now;
    if (!EntryFailed() && services->GetSelectedValue(now) == Status::kOk) {
        // The user's service is gone: the one now shown is stored for the selected user (with
        // none selected there is nobody to store it for).
        (void)Set(console_code::kUserPagerService, now);
    }
    return 0;
}

void EventUsersDialog::EntryShown() {
    UpdateEnabling();
}

void EventUsersDialog::UpdateEnabling() {
    auto checked = [this](int32_t id) {
        auto* box = ControlAs<AttributeCheckBox>(id);
        return box && box->IsChecked();
    };
    bool selected = !SelectedName().empty() && !EntryFailed();
    SetEnabled({kMessaging, kPaging, kEmail}, selected);
    SetEnabled({kAddress, kAddressLabel}, selected && checked(kMessaging));
    SetEnabled({kNumber, kCode, kService, kNumberLabel, kCodeLabel, kServiceLabel},
               selected && checked(kPaging));
    SetEnabled({kEmailAddress, kEmailLabel}, selected && checked(kEmail));
    UpdateNameButtons();
}

void EventUsersDialog::UpdateNameButtons() {
    EntryListDialog::UpdateNameButtons();
}

Status EventUsersDialog::AddUser(const std::string& typed) {
    const std::string name(Trim(typed));  // as the list takes it
    Status result = AddEntry(name);
    if (result != Status::kOk) {
        return result;
    }
    // A new user is reached at this computer and by his own name, paged through the first
    // service; nothing is enabled until the user says so.
    for (int32_t id : {kMessaging, kPaging, kEmail}) {
        if (auto* box = ControlAs<AttributeCheckBox>(id)) {
            box->SetOff();
        }
    }
    auto show = [this](int32_t id, const std::string& text) {
        if (auto* field = ControlAs<AttributeText>(id)) {
            field->SetText(text);
        }
    };
    // The new user is selected: his values always find his entry.
    auto store = [this](int32_t code, const std::string& value) { (void)Set(code, value); };
    std::string computer = ThisComputerName();
    show(kAddress, computer);
    store(console_code::kUserAddress, computer);
    show(kNumber, "");
    show(kCode, "");
    if (auto* services = ControlAs<AttributeComboBox>(kService)) {
        (void)services->SelectFirst();  // no services: nothing to select
        std::string first;
        if (services->GetSelectedValue(first) == Status::kOk) {
            store(console_code::kUserPagerService, first);
        }
    }
    show(kEmailAddress, name);
    store(console_code::kUserEmailAddress, name);
    // The server still holds the settings of a user of this name deleted here: they are
    // cleared, or the new user would silently inherit them.
    if (WasDeleted(name)) {
        for (const auto& [code, value] : {std::pair{console_code::kUserMessaging, "No"},
                                          std::pair{console_code::kUserPaging, "No"},
                                          std::pair{console_code::kUserAccessNumber, ""},
                                          std::pair{console_code::kUserAccessCode, ""},
                                          std::pair{console_code::kUserEmail, "No"}}) {
            store(code, value);
        }
    }
    UpdateEnabling();
    return Status::kOk;
}

Status EventUsersDialog::RenameUser(const std::string& name) {
    return RenameEntry(name);
}

void EventUsersDialog::Toggle(int32_t id) {
    auto* box = ControlAs<AttributeCheckBox>(id);
    if (!box) {
        return;
    }
    box->Toggle();
    // A box means nothing without a user to file it under.
    if (Set(box->AttributeCode(), box->IsChecked() ? "Yes" : "No") == status::kOk) {
        (id == kMessaging ? touched_.messaging
         : id == kPaging  ? touched_.paging
                          : touched_.email) = true;
    }
    UpdateEnabling();
}

// Announced only once the server took the write: the dialogs underneath reload from it.
void EventUsersDialog::Confirm() {
    SaveRecordThen([this] {
        const std::pair<bool, int32_t> lists[] = {
            {touched_.messaging, console_code::kNotifiableUsers},
            {touched_.paging, console_code::kPageableUsers},
            {touched_.email, console_code::kMailableUsers}};
        for (const auto& [touched, code] : lists) {
            if (touched && Owner()) {
                AttributeUpdate update(code, "Yes");
                Owner()->Notify(&update);  // the dialogs that reload have no answer to give
            }
        }
        StopWatching();
        Close();
    });
}

int32_t EventUsersDialog::EventHandler(WINDOW win, EVENT* ev) {
    std::string typed = TypedText(ev);
    RecordDialog::EventHandler(win, ev);
    switch (ev->type) {
        case E_CREATE:
            touched_ = {};
            Create();
            WatchServices();
            break;
        case E_CLOSE:
            StopWatching();
            break;
        case E_CONTROL:
            break;
        default:
            return 0;
    }
    if (ev->type == E_CONTROL) {
        OnControl(ev->v.ctl.id, ev, typed);
    }
    return 0;
}

void EventUsersDialog::OnControl(int32_t id, EVENT* ev, const std::string& typed) {
    switch (id) {
        case kOkId:
            Confirm();
            break;
        case kCancelId:
            StopWatching();
            Close();
            break;
        case kName:
            OnEdit(id, ev, typed);
            UpdateNameButtons();
            break;
        case kAdd: {
            std::string name(Trim(NameField() ? NameField()->ReadText() : std::string()));
            Status r = AddUser(name);
            // A refused field of the shown user keeps the focus its note gave it.
            if (NameField() && r != Status::kValueRefused) {
                xvt_scr_set_focus_vobj(NameField()->ControlWindow());
            }
            NoteEntryResult("Add", r, name);
            break;
        }
        case kRename: {
            std::string name(Trim(NameField() ? NameField()->ReadText() : std::string()));
            Status r = RenameUser(name);
            if (r == Status::kOk) {
                touched_ = {true, true, true};
            }
            NoteEntryResult("Rename", r, name);
            UpdateNameButtons();
            break;
        }
        case kDelete: {
            int32_t index = DeleteSelected();
            if (index >= 0) {
                (void)List()->SelectIndex(std::max(index - 1, 0));  // none left: none selected
                touched_ = {true, true, true};
                ShowEntry();
            }
            break;
        }
        case kMessaging:
        case kPaging:
        case kEmail:
            Toggle(id);
            break;
        case kAddress:
        case kNumber:
        case kCode:
        case kEmailAddress:
            OnEdit(id, ev, typed);
            break;
        case kService: {
            std::string service;
            if (auto* services = ControlAs<AttributeComboBox>(kService);
                services && services->GetSelectedValue(service) == Status::kOk) {
                // The list is off while no user is selected.
                (void)Set(console_code::kUserPagerService, service);
            }
            break;
        }
        case kEditServices: {
            PagerServicesDialog services(Owner());
            // A template of the program's own; the dialog reports what fails in it.
            (void)services.Run();
            break;
        }
        default:
            (void)OnEntryControl(id);  // false: an id nothing here answers
    }
}

}  // namespace kestrel
