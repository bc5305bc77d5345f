/*
 * Edits a list of pager services together with the fields of the selected one. EventHandler routes
 * add, rename and delete to the entry-list base class and notes in changed_ whether one of them
 * succeeded; edits to the other fields leave it alone. OK saves the record first, and the
 * completion step then sends the owner the joined names if changed_ is set, and closes.
 */
#include "console/dialogs/pager_services_dialog.h"

#include "console/rules/console_codes.h"
#include "foundation/attribute_update.h"
#include "foundation/status.h"
#include "foundation/text.h"
#include "ui/attribute_text.h"
#include "ui/filtered_text_field.h"

namespace kestrel {

namespace {

using binding::kAttribute;

enum : int32_t {
    kList = 3,
    kName = 4,
    kAdd = 5,
    kRename = 6,
    kDelete = 7,
    kAnswerDelay = 8,
    kCodeDelay = 9,
    kExitCode = 10,
};

// The fields of the selected service and their labels.
constexpr int32_t kServiceFields[] = {kAnswerDelay, kCodeDelay, kExitCode, 11, 12, 13, 14, 15};

// The labels 11 to 15 in kServiceFields have no row here: they carry no attribute and are only
// enabled or disabled along with the fields.
constexpr ControlSpec kTable[] = {
    {kList, ControlKind::kListBox, console_code::kPagerServices, kAttribute},
    {kName,
     ControlKind::kFiltered,
     console_code::kPagerServiceName,
     kAttribute,
     0,
     {.forbidden = kEntryNameForbidden, .name = "The service name"}},
    {kAnswerDelay,
     ControlKind::kNumber,
     console_code::kPagerAnswerDelay,
     kAttribute,
     0,
     {.minimum = 0, .maximum = 2147483647, .name = "The answer delay"}},
    {kCodeDelay,
     ControlKind::kNumber,
     console_code::kPagerCodeDelay,
     kAttribute,
     0,
     {.minimum = 0, .maximum = 2147483647, .name = "The access code delay"}},
    {kExitCode,
     ControlKind::kFiltered,
     console_code::kPagerExitCode,
     kAttribute,
     0,
     {.allowed = "0123456789*#", .name = "The exit code"}},
};

constexpr EntryCodes kCodes{.list = console_code::kPagerServices,
                            .record = 10032,
                            .name = console_code::kPagerServiceName,
                            .former = 10031,
                            .rename = 10104,
                            .first = console_code::kPagerServiceName,
                            .last = console_code::kPagerExitCode,
                            .noun = "Service",
                            .plural = "pager services"};

}  // namespace

std::span<const ControlSpec> PagerServicesDialog::Table() {
    return kTable;
}

const EntryCodes& PagerServicesDialog::Codes() {
    return kCodes;
}

PagerServicesDialog::PagerServicesDialog(Observable* owner, int32_t rid, Message* record,
                                         RecordDefaults* defaults)
    : EntryListDialog(owner, rid, record, defaults, kCodes, {kList, kName, kAdd, kRename, kDelete},
                      kTable) {}

// With no service selected (none listed, or one just deleted) the fields are empty and off:
// typing there would file values under no name.
void PagerServicesDialog::EntryShown() {
    // A selected name is not enough: the fields also stay off while EntryFailed() holds.
    SetEnabled(kServiceFields, !SelectedName().empty() && !EntryFailed());
    UpdateNameButtons();
}

Status PagerServicesDialog::AddService(const std::string& name) {
    Status result = AddEntry(name);
    // A refused add returns before the fields are touched, so the values on show stay as they
    // were.
    if (result != Status::kOk) {
        return result;
    }
    // The new service starts with blank fields; otherwise it would show the values of the service
    // displayed before it.
    for (int32_t id : {kAnswerDelay, kCodeDelay, kExitCode}) {
        if (auto* field = ControlAs<AttributeText>(id)) {
            field->SetText("");
        }
    }
    // The fields may still be off from an empty list, so they are switched on for the service just
    // added.
    SetEnabled(kServiceFields, true);
    UpdateNameButtons();
    return Status::kOk;
}

Status PagerServicesDialog::RenameService(const std::string& name) {
    return RenameEntry(name);
}

void PagerServicesDialog::Confirm() {
    SaveRecordThen([this] {
        if (changed_ && Owner()) {
            std::string names = JoinedNames();
            AttributeUpdate update(console_code::kPagerServices, names);
            Owner()->Notify(&update);  // the windows that follow it have no answer to give
        }
        Close();
    });
}

int32_t PagerServicesDialog::EventHandler(WINDOW win, EVENT* ev) {
    // The typed text is taken from the event before the base class handles it, and is used further
    // down by OnEdit.
    std::string typed = TypedText(ev);
    RecordDialog::EventHandler(win, ev);
    if (ev->type == E_CREATE) {
        // Starts afresh for each window, so ListChanged() does not report changes from an earlier
        // one.
        changed_ = false;
        Create();
        return 0;
    }
    if (ev->type != E_CONTROL) {
        return 0;
    }
    int32_t id = ev->v.ctl.id;
    // Surrounding blanks are dropped, so " Desk " is added as "Desk"; without a name field the
    // name is empty.
    std::string name(Trim(NameField() ? NameField()->ReadText() : std::string()));
    switch (id) {
        case kOkId:
            Confirm();
            break;
        case kCancelId:
            Close();
            break;
        case kName:
            OnEdit(id, ev, typed);
            UpdateNameButtons();
            break;
        case kAdd:
        case kRename: {
            bool adding = id == kAdd;
            Status r = adding ? AddService(name) : RenameService(name);
            // Results accumulate: an add that succeeds followed by a rename that fails still
            // leaves changed_ true, and OK still announces the list.
            changed_ = changed_ || r == Status::kOk;
            NoteEntryResult(adding ? "Add" : "Rename", r, name);
            UpdateNameButtons();
            break;
        }
        case kDelete:
            // A negative result means nothing was deleted; zero counts as a deletion.
            if (DeleteSelected() >= 0) {
                changed_ = true;
                ShowEntry();
            }
            break;
        case kAnswerDelay:
        case kCodeDelay:
        case kExitCode:
            OnEdit(id, ev, typed);
            break;
        // Clicks in the service list arrive here too, as kList has no case of its own.
        default:
            (void)OnEntryControl(id);  // false: an id nothing here answers
    }
    return 0;
}

}  // namespace kestrel
