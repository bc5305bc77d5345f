/*
 * Shows an in-memory record in a resource dialog by handing each bound control its text through
 * Notify. LoadValues looks a code up with FindInRecord, which relies on MatchesItem to pick the
 * record item, and turns to Get only when the record gives nothing. SaveValues goes the other way
 * and writes changed controls one by one into the defaults source. Both walk the controls with
 * FirstControl and NextControl, which share one cursor in the base class, so nothing called inside
 * the loops may start a walk of its own.
 */
#include "ui/record_dialog.h"

#include "foundation/attribute_update.h"
#include "foundation/message.h"
#include "ui/dialog_control.h"
#include "ui/record_defaults.h"

namespace kestrel {

RecordDialog::RecordDialog(Observable* owner, int32_t rid, Message* record,
                           RecordDefaults* defaults)
    : ResourceDialog(owner, rid), record_(record), defaults_(defaults) {}

int32_t RecordDialog::Set(int32_t code, const std::string& value) {
    return defaults_ ? defaults_->SetAttribute(code, value) : 0;
}

int32_t RecordDialog::Get(int32_t code, std::string& buffer) {
    return defaults_ ? defaults_->GetAttribute(code, buffer) : 0;
}

void RecordDialog::LoadValues() {
    if (!record_) {
        ResourceDialog::LoadValues();
        return;
    }
    // Clears the refused values of an earlier load; controls may report new ones during Notify,
    // and PostLoadProblems below tells of them.
    BeginLoad();
    for (DialogControl* control = FirstControl(); control; control = NextControl()) {
        int32_t code = control->AttributeCode();
        if (code == 0) {
            continue;
        }
        const MessageItem* item = nullptr;
        std::string text;
        // FindInRecord answers in two ways: a sub-value as its result, or a null result with
        // `item` set to the item that carries the code itself. The second branch needs that
        // `item`, so the call must come first.
        if (const AttributeValue* sub = FindInRecord(code, item)) {
            text = sub->Text() ? sub->Text() : "";
        } else if (item && item->Code() == code) {
            text = item->ValueText();
        } else {
            // What the source cannot give shows as an empty field, whatever a failed read left
            // in the buffer. A source answers a code it has no value for with a failure (the
            // server's "unknown code"), so a failure here is no fault to tell of.
            int32_t result = defaults_ ? Get(code, text) : ResourceDialog::Get(code, text);
            // A defaults source may also succeed with the text "NoDefault", which counts as no
            // value. Without a defaults source the base class Get asked the owner, because this
            // class's own Get would return 0 and look like a success.
            if (result != 0 || (defaults_ && text == kNoDefault)) {
                text.clear();
            }
        }
        AttributeUpdate update(code, text);
        Notify(&update);
    }
    // Passes kOk because failed reads were already turned into empty fields, so only values
    // refused by controls can raise a note.
    PostLoadProblems(Status::kOk);
}

Status RecordDialog::SaveValues() {
    if (!record_) {
        return ResourceDialog::SaveValues();
    }
    if (!defaults_) {
        return SetGroup(*record_);
    }
    xvt_scr_set_busy_cursor();
    Status result = Status::kOk;
    for (DialogControl* control = FirstControl(); control; control = NextControl()) {
        uint32_t flags = control->Flags();
        // Only enabled, changed attribute controls are written; a control bound to a configuration
        // id is passed over here.
        if (!control->IsEnabled() || !(flags & binding::kAttribute) ||
            (flags & binding::kNeverWritten) || !control->Changed()) {
            continue;
        }
        std::string value;
        if (control->GetValue(value) != Status::kOk) {
            continue;
        }
        // The defaults source answers as an attribute write does.
        Status written = ToStatus(defaults_->SetAttribute(control->AttributeCode(), value));
        // Keeps the first failure but goes on writing: with results ok, A, B the remaining
        // controls are still tried and A is returned.
        if (result == Status::kOk) {
            result = written;
        }
    }
    return result;
}

Status RecordDialog::GetGroup(Message& message) {
    return ResourceDialog::GetGroup(message);
}

Status RecordDialog::SetGroup(Message& message) {
    return ResourceDialog::SetGroup(message);
}

// Without a defaults source no item matches, so FindInRecord finds nothing and LoadValues asks the
// owner for each code.
int32_t RecordDialog::MatchesItem(int32_t code, const MessageItem* item) {
    return defaults_ ? defaults_->MatchesItem(code, item) : 0;
}

const AttributeValue* RecordDialog::FindInRecord(int32_t code, const MessageItem*& item) {
    if (!record_) {
        return nullptr;
    }
    const MessageItem* candidate = nullptr;
    for (const MessageItem* each : Elements<const MessageItem>(record_->Items())) {
        // The first matching item wins; later items that match the same code are not looked at.
        if (MatchesItem(code, each)) {
            candidate = each;
            break;
        }
    }
    // Set before the early return, so the caller can tell "the item is the value" from "no item at
    // all".
    item = candidate;
    if (!candidate || candidate->Code() == code) {
        return nullptr;
    }
    for (const AttributeValue* sub : Elements<const AttributeValue>(candidate->SubValues())) {
        if (sub->Code() == code) {
            return sub;
        }
    }
    return nullptr;
}

}  // namespace kestrel
