/*
 * Runs a dialog over a list of named entries kept by a server and gathers the user's changes in
 * one record until they are saved. Create reads the names through the window exchange, ListRead
 * fills the list from them, and ShowEntry fills the fields, preferring a value pending in the
 * record to one read from the owner. Edits go through Set into the item that carries the selected
 * name, so any step that moves the selection or changes a name has to keep the list, the record
 * and shownName_ in line. SaveRecordThen does nothing until the list has been read.
 */
#include "console/dialogs/entry_list_dialog.h"

#include <algorithm>
#include <cstdio>

#include "foundation/attribute_update.h"
#include "foundation/message.h"
#include "foundation/status.h"
#include "foundation/text.h"
#include "ui/attribute_list_box.h"
#include "ui/bound_text.h"
#include "ui/filtered_text_field.h"
#include "ui/group_owner.h"
#include "xvt/resource.h"

namespace kestrel {

// The order of the tests decides: empty text first, then no selection, then the comparison. With
// "Bob" selected, "Bob" leaves only remove on, while "bob" or "Rob" leaves add and rename on.
NameButtons NameButtonsFor(const std::string& typed, bool selected, const std::string& name) {
    if (typed.empty()) {
        return {false, false, false};
    }
    if (!selected) {
        return {true, false, false};
    }
    // Exact case: a change of case alone is offered as a rename (and then refused).
    if (typed == name) {
        return {false, false, true};
    }
    return {true, true, false};
}

std::string FreeTextRefusal(const std::string& field, const std::string& text) {
    return ForbiddenCharacterNote(field, text, kFreeTextForbidden);
}

namespace {

// One attribute of one entry, read under the name the server knows it by: a group read of the
// entry's item with the name and the code.
int32_t ReadEntryValue(GroupOwner* owner, const EntryCodes& codes, const std::string& name,
                       int32_t code, std::string& text) {
    // Callers pass the result of a dynamic_cast, so an owner that is no GroupOwner arrives here as
    // null and ends as kNotConnected.
    if (owner == nullptr) {
        return status::kNotConnected;
    }
    Message message(message_type::kGroupRead);
    auto item = std::make_unique<MessageItem>(message_type::kGroupRead, codes.record, nullptr);
    item->AddSubValue(codes.name, std::string_view(name));
    // The sub-value goes out empty to ask for the code; the answer is looked up under the same
    // code below.
    item->AddSubValue(code, std::string_view());
    (void)message.AddItem(std::move(item));  // a group read takes its own item type
    // The reply comes back in the same message. A failed exchange keeps its own code, whereas a
    // reply without a usable value becomes kNotResolved below; in both cases text is left as it
    // was.
    if (Status result = owner->GetGroup(message); result != Status::kOk) {
        return Code(result);
    }
    MessageItem* reply = message.FirstItem();
    const AttributeValue* value = reply ? reply->FindSubValue(code) : nullptr;
    if (!reply || reply->StatusWord() != status::kOk || !value || !value->Text()) {
        return status::kNotResolved;
    }
    text = value->Text();
    return status::kOk;
}

}  // namespace

// OwnedEntryRecord is the first base so that owned is already filled when its pointer goes to
// RecordDialog; as a member it would be made too late. With a record passed in, owned stays null
// and the caller's record must outlive the dialog.
EntryListDialog::EntryListDialog(Observable* owner, int32_t rid, Message* record,
                                 RecordDefaults* defaults, const EntryCodes& codes,
                                 const EntryControls& ids, std::span<const ControlSpec> table)
    : OwnedEntryRecord{record ? nullptr : std::make_unique<Message>(message_type::kGroupWrite)},
      RecordDialog(owner, rid, record ? record : owned.get(), defaults),
      record_(record ? record : owned.get()),
      codes_(codes),
      ids_(ids),
      table_(table),
      hasDefaults_(defaults != nullptr) {}

// The controls go first (the base's destructor), then the record they may point into.
EntryListDialog::~EntryListDialog() = default;

DialogControl* EntryListDialog::Control(int32_t id) const {
    return rowControls_.Find(id);
}

// Null when the row's control is missing or of another type, so callers test the result before
// use.
AttributeListBox* EntryListDialog::List() const {
    return ControlAs<AttributeListBox>(ids_.list);
}

FilteredTextField* EntryListDialog::NameField() const {
    return ControlAs<FilteredTextField>(ids_.name);
}

// An empty string stands for "nothing selected" throughout the dialog, so a failed read must not
// leave partial text behind.
std::string EntryListDialog::SelectedName() const {
    std::string name;
    if (AttributeListBox* list = List(); !list || list->GetSelectedValue(name) != Status::kOk) {
        name.clear();
    }
    return name;
}

std::string EntryListDialog::JoinedNames() const {
    std::vector<std::string> names;
    if (AttributeListBox* list = List()) {
        for (int32_t i = 0; i < list->ItemCount(); ++i) {
            names.push_back(list->ItemAt(i)->Value());
        }
    }
    return JoinChoices(names);
}

// Answers 1 or 0. A plain attribute matches on the item's own code; an entry attribute matches the
// whole entry item, and only that of the selected entry, so a value pending for another entry is
// not taken for this one.
int32_t EntryListDialog::MatchesItem(int32_t code, const MessageItem* item) {
    if (!item) {
        return 0;
    }
    if (!IsEntryAttribute(code)) {
        return item->Code() == code ? 1 : 0;
    }
    if (item->Code() != codes_.record) {
        return 0;
    }
    const AttributeValue* name = item->FindSubValue(codes_.name);
    std::string selected = SelectedName();
    return name && name->Text() && !selected.empty() && SameText(name->Text(), selected) ? 1 : 0;
}

// The key of an entry item is its current name, compared without regard to case. After a rename
// from "Bob" to "Rob" it is found under "Rob" only; the former name is not searched.
MessageItem* EntryListDialog::EntryItem(const std::string& name) const {
    for (MessageItem* item : Elements<MessageItem>(record_->Items())) {
        const AttributeValue* sub =
            item->Code() == codes_.record ? item->FindSubValue(codes_.name) : nullptr;
        if (sub && sub->Text() && SameText(sub->Text(), name)) {
            return item;
        }
    }
    return nullptr;
}

MessageItem& EntryListDialog::NewEntryItem(const std::string& name) {
    auto item = std::make_unique<MessageItem>(message_type::kGroupWrite, codes_.record, nullptr);
    item->AddSubValue(codes_.name, std::string_view(name));
    // Taken before the move: the record takes over the pointer, not a copy of the item, so the
    // reference still names the same object afterwards.
    MessageItem& added = *item;
    // A group write takes its own item type: this cannot be refused.
    (void)record_->AddItem(std::move(item));
    return added;
}

// The record's writes: a rename keeps the name the server knows from the first change on; an
// entry attribute goes into the selected entry's item (made on its first value); any other code
// is an item of its own. A value is never stored twice.
int32_t EntryListDialog::Set(int32_t code, const std::string& value) {
    // Entry attributes and renames are filed under the list's selection, not under shownName_. A
    // caller writing for a new entry therefore has to select it first.
    std::string selected = SelectedName();
    if (code == codes_.rename) {
        if (selected.empty()) {
            return status::kNotResolved;
        }
        MessageItem* item = EntryItem(selected);
        if (!item) {
            // The new item starts with the old name, which the lines below copy into the former
            // name before overwriting it.
            item = &NewEntryItem(selected);
        }
        AttributeValue* name = item->FindSubValue(codes_.name);
        if (!name || !name->Text()) {
            return status::kNoEntryName;
        }
        // Only the first rename records a former name. From "Bob" to "Rob" and then to "Ted", the
        // item ends with the name "Ted" and the former name still "Bob"; replacing it by "Rob"
        // would point at a name that was never sent.
        if (!item->FindSubValue(codes_.former)) {
            item->AddSubValue(codes_.former, name->Text());
        }
        return name->SetText(value.c_str());
    }
    if (!IsEntryAttribute(code)) {
        // Setting the same code again overwrites its item, so typing in a field key by key leaves
        // one item with the last text.
        if (MessageItem* item = record_->FindItem(code)) {
            item->SetValue(std::string_view(value));
            return status::kOk;
        }
        return record_->AddItem(std::make_unique<MessageItem>(message_type::kSet, code, value));
    }
    // No entry is selected: there is no name to file the value under.
    if (selected.empty()) {
        return status::kNotResolved;
    }
    // An entry gets an item only when something of it is written, so entries that were just looked
    // at add nothing to the record.
    MessageItem* item = EntryItem(selected);
    if (!item) {
        item = &NewEntryItem(selected);
    }
    if (AttributeValue* sub = item->FindSubValue(code)) {
        return sub->SetText(value.c_str());
    }
    if (code != codes_.name) {
        item->AddSubValue(code, std::string_view(value));
    }
    return status::kOk;
}

// The selected entry's attributes are read one at a time under the name the server knows.
int32_t EntryListDialog::Get(int32_t code, std::string& buffer) {
    // Answered from the list before the owner is tested, so the name is available in a dialog
    // without an owner as well.
    if (code == codes_.name) {
        std::string name = SelectedName();
        if (name.empty()) {
            return status::kNotResolved;
        }
        buffer = name;
        return status::kOk;
    }
    if (!Owner()) {
        return status::kNoEntryName;
    }
    // Codes outside the first to last range belong to no entry and take the base dialog's ordinary
    // read.
    if (!IsEntryAttribute(code)) {
        return ResourceDialog::Get(code, buffer);
    }
    std::string name = SelectedName();
    if (name.empty()) {
        return status::kNotResolved;
    }
    // The selected name may be a pending one, so it is translated by ServerName first; asking
    // under the new name would ask for an entry the server has not been told of.
    return ReadEntryValue(dynamic_cast<GroupOwner*>(Owner()), codes_, ServerName(name), code,
                          buffer);
}

// For an entry renamed here from "Bob" to "Rob", "Rob" gives "Bob". A name without a pending item,
// or whose item has no former name, comes back unchanged.
std::string EntryListDialog::ServerName(const std::string& name) const {
    if (MessageItem* pending = EntryItem(name)) {
        if (const AttributeValue* former = pending->FindSubValue(codes_.former);
            former && former->Text()) {
            return former->Text();
        }
    }
    return name;
}

void EntryListDialog::LoadValues() {
    ShowEntry();
}

// Works in two steps: values held here are put into the controls at once and the other codes are
// collected, then those codes are read in one exchange that ends in EntryRead. shownName_ is set
// first because the choice between the two, the read and later checks depend on it.
void EntryListDialog::ShowEntry() {
    xvt_scr_set_busy_cursor();
    shownName_ = SelectedName();
    entryFailed_ = false;
    BeginLoad();
    // What the record holds shows at once; the server's values are read.
    std::vector<int32_t> codes;
    for (DialogControl* control = FirstControl(); control; control = NextControl()) {
        if (control->ControlId() == ids_.list) {
            continue;
        }
        int32_t code = control->AttributeCode();
        const MessageItem* item = nullptr;
        // A pending value wins over the server's, so a change made before switching to another
        // entry is shown again on return. One without text shows as an empty field.
        if (const AttributeValue* pending = FindInRecord(code, item)) {
            control->SetValueText(pending->Text() ? pending->Text() : "");
        } else if (code == codes_.name || !Owner() ||
                   (IsEntryAttribute(code) && shownName_.empty())) {
            // Answered here (the name), or no value to read: Get's answer without a request.
            std::string text;
            if (Get(code, text) != status::kOk) {
                text.clear();
            }
            control->SetValueText(text);
        } else {
            codes.push_back(code);
        }
    }
    // With nothing to read there is no exchange to wait for, so the closing steps that EntryRead
    // would do are done here.
    if (codes.empty()) {
        if (exchange_.Busy()) {
            exchange_.Drop();  // the entry shown before: its answer is not wanted
        }
        PostLoadProblems(Status::kOk);
        ApplyEntryRules();
        return;
    }
    Observable* owner = Owner();
    // The first function runs off the user-interface thread. It captures the codes, the entry
    // codes and the server name by value instead of this, so a new selection or a rename in the
    // meantime cannot change what it reads.
    exchange_.Start<ReadAnswers>(
        Window(), WindowExchange::Phase::kLoading,
        [owner, codes, entryCodes = codes_, name = ServerName(shownName_)] {
            ReadAnswers answers;
            for (int32_t code : codes) {
                ReadAnswer answer;
                answer.code = code;
                // The same range test as IsEntryAttribute, written out on the captured copy
                // because the member function would need the dialog.
                const bool entry = code >= entryCodes.first && code <= entryCodes.last;
                answer.result = ToStatus(entry ? ReadEntryValue(dynamic_cast<GroupOwner*>(owner),
                                                                entryCodes, name, code, answer.text)
                                               : owner->Get(code, answer.text));
                answers.push_back(std::move(answer));
            }
            return answers;
        },
        [this](ReadAnswers answers) { EntryRead(answers); });
}

// Each answer goes to the controls with its code; a control without an answer keeps what ShowEntry
// gave it. A failed read blanks its control, and the first failure is the one reported, so several
// failures make one note.
void EntryListDialog::EntryRead(const ReadAnswers& answers) {
    Status failed = Status::kOk;
    for (DialogControl* control = FirstControl(); control; control = NextControl()) {
        if (control->ControlId() == ids_.list) {
            continue;
        }
        for (const ReadAnswer& answer : answers) {
            if (answer.code != control->AttributeCode()) {
                continue;
            }
            control->SetValueText(answer.result == Status::kOk ? answer.text : std::string());
            if (answer.result != Status::kOk && failed == Status::kOk) {
                failed = answer.result;
            }
        }
    }
    // One failed value marks the whole entry as failed, even if the others were read:
    // ApplyEntryRules then turns off all its settings but the name field.
    entryFailed_ = failed != Status::kOk;
    if (!entryFailed_) {
        PostLoadProblems(Status::kOk);
        ApplyEntryRules();
        return;
    }
    // The settings are off before the note waits for its OK.
    BeginLoad();  // one note: the failed read's
    ApplyEntryRules();
    TableDialog::ReportFailure("The settings of " + std::string(codes_.noun) + " \"" + shownName_ +
                               "\" could not be read (" + StatusText(failed) +
                               "); they cannot be changed.");
}

// EntryShown goes first since a dialog's own rules may turn settings on; the loop then turns them
// off again for a failed entry. In the other order those rules could undo it. The name field and
// the list stay usable, so another entry can still be chosen.
void EntryListDialog::ApplyEntryRules() {
    EntryShown();
    if (!entryFailed_) {
        return;
    }
    // Nothing of an entry that was not read is written: its settings stay off.
    for (const ControlSpec& row : table_) {
        if (IsEntryAttribute(row.code) && row.id != ids_.name && row.id != ids_.list) {
            SetEnabled({row.id}, false);
        }
    }
}

// The typed text is trimmed as in AddEntry and RenameEntry, so the buttons judge the name that
// would be used: " Bob " with "Bob" selected offers only the removal.
void EntryListDialog::UpdateNameButtons() {
    FilteredTextField* field = NameField();
    std::string typed = field ? std::string(Trim(field->ReadText())) : std::string();
    std::string name = SelectedName();
    NameButtons buttons = NameButtonsFor(typed, !name.empty(), name);
    SetEnabled({ids_.add}, buttons.add);
    SetEnabled({ids_.rename}, buttons.rename);
    SetEnabled({ids_.remove}, buttons.remove);
}

// The span points into the list's temporary array, which lives until the end of the caller's full
// expression, so it must not be kept beyond the call.
void EntryListDialog::SetEnabled(std::initializer_list<int32_t> ids, bool enabled) {
    SetEnabled(std::span<const int32_t>(ids.begin(), ids.size()), enabled);
}

void EntryListDialog::SetEnabled(std::span<const int32_t> ids, bool enabled) {
    rowControls_.SetEnabled(Window(), ids, enabled);
}

std::optional<std::vector<std::string>> EntryNamesOf(const std::string& names) {
    // Tested before splitting, which would otherwise give one entry called "no". The result is an
    // empty list, a valid answer, and differs from nullopt, which means that the text cannot be
    // used.
    if (SameText(names, "no")) {
        return std::vector<std::string>{};
    }
    std::vector<std::string> split = SplitChoices(names);
    // An empty answer, an empty name between separators or a name no entry can have is no
    // list: written back, it would delete or rename the server's entries.
    if (names.empty() || split.empty() ||
        std::any_of(split.begin(), split.end(), [](const std::string& name) {
            return name.empty() ||
                   name.find_first_of(std::string_view(kEntryNameForbidden)) != std::string::npos;
        })) {
        return std::nullopt;
    }
    return split;
}

// The names are checked as a whole before the first is added, so a bad text such as "anna,be|rt"
// leaves the list without "anna" too.
Status EntryListDialog::FillList(AttributeListBox& list, Status read, const std::string& names) {
    if (read != Status::kOk) {
        return read;
    }
    std::optional<std::vector<std::string>> entries = EntryNamesOf(names);
    if (!entries) {
        return Status::kBadAnswer;
    }
    for (const std::string& name : *entries) {
        list.AddItem(name, false);
    }
    return Status::kOk;
}

// Searches the answers kept when the list was read and makes no request. The result is that read's
// own status, with whatever text came with it.
Status EntryListDialog::ReadWithList(int32_t code, std::string& text) const {
    for (const ReadAnswer& answer : listReads_) {
        if (answer.code == code) {
            text = answer.text;
            return answer.result;
        }
    }
    return Status::kNotResolved;
}

void EntryListDialog::Create() {
    // The map holds plain pointers to the controls, so it is emptied before the rows are built and
    // filled again as each control is made.
    rowControls_.Clear();
    for (const ControlSpec& row : table_) {
        DialogControl& control = AddControl(MakeControl(*this, row, row.code));
        rowControls_.Add(row.id, &control);
    }
    Observable* owner = Owner();
    // Without a list control or an owner there is nothing to wait for: saving is allowed at once,
    // and Built and LoadValues follow in the same order as after a read.
    if (!List() || owner == nullptr) {
        listRead_ = true;
        Built();
        LoadValues();
        return;
    }
    // Nothing is saved before the list is in.
    SetEnabled({kOkId}, false);
    // The list's code must stay first, since the completion takes the first answer as the names
    // and the rest as listReads_. With two extra codes a and b the answers are list, a, b, and
    // listReads_ holds a and b.
    std::vector<int32_t> codes{codes_.list};
    for (int32_t code : ReadsWithList()) {
        codes.push_back(code);
    }
    exchange_.Start<ReadAnswers>(
        Window(), WindowExchange::Phase::kLoading,
        [owner, codes] {
            ReadAnswers answers;
            for (int32_t code : codes) {
                ReadAnswer answer;
                answer.code = code;
                answer.result = ToStatus(owner->Get(code, answer.text));
                answers.push_back(std::move(answer));
            }
            return answers;
        },
        [this](ReadAnswers answers) {
            ReadAnswer list = answers.front();
            // Stored before ListRead, which calls Built, where these answers are looked up through
            // ReadWithList.
            listReads_.assign(answers.begin() + 1, answers.end());
            ListRead(list.result, list.text);
        });
}

// Applies a phase to the title, the busy cursor, the controls and the focus. phase_ still holds
// the previous phase until the end, which is how the start and the end of an exchange are told
// apart from a change between two busy phases.
void EntryListDialog::ShowPhase(WindowExchange::Phase phase) {
    WINDOW win = Window();
    const xvt_res::DialogTemplate* dialog = xvt_res::FindDialog(ResourceId());
    if (win == NULL_WIN || dialog == nullptr || dialog->title == nullptr) {
        phase_ = phase;
        return;
    }
    const bool busy = phase != WindowExchange::Phase::kIdle;
    xvt_vobj_set_title(win, WindowExchange::TitleFor(dialog->title, phase).c_str());
    if (busy) {
        xvt_scr_set_busy_cursor();
        // Only on leaving the idle phase: a second selection during a read would otherwise
        // overwrite the remembered place with the focus of the moment.
        if (phase_ == WindowExchange::Phase::kIdle) {
            focusBefore_ = xvt_scr_get_focus_vobj();
        }
    }
    for (const xvt_res::DialogItem& item : dialog->items) {
        // Cancel always answers; while an entry is read so does the list: another selection
        // drops the read.
        if (item.id <= 0 || item.id == kCancelId ||
            (phase == WindowExchange::Phase::kLoading && item.id == ids_.list && listShown_)) {
            continue;
        }
        WINDOW ctl = xvt_win_get_ctl(win, item.id);
        if (ctl == NULL_WIN) {
            continue;
        }
        // When idle again, controls are not simply all turned on: OK depends on listRead_, and a
        // bound control goes back to its own enabled state, so settings turned off by the dialog's
        // rules stay off.
        bool enabled = !busy;
        if (enabled && item.id == kOkId) {
            enabled = listRead_;
        } else if (enabled) {
            DialogControl* control = Control(item.id);
            enabled = control == nullptr || control->IsEnabled();
        }
        xvt_vobj_set_enabled(ctl, enabled ? TRUE : FALSE);
    }
    // The remembered control may have been destroyed in the meantime, so it is tested before it
    // gets the focus back.
    if (!busy && phase_ != WindowExchange::Phase::kIdle && focusBefore_ != NULL_WIN &&
        xvt_vobj_is_valid(focusBefore_)) {
        xvt_scr_set_focus_vobj(focusBefore_);
    }
    phase_ = phase;
}

// Create starts the read only when List() gives a control, which is why it is used here without a
// test.
void EntryListDialog::ListRead(Status result, const std::string& names) {
    AttributeListBox* list = List();
    // Set after a failed read too: it only says that the read came back, while listRead_ says that
    // its names may be written.
    listShown_ = true;
    if (Status read = FillList(*list, result, names); read != Status::kOk) {
        TableDialog::ReportFailure("The list of " + std::string(codes_.plural) +
                                   " could not be read (" + StatusText(read) +
                                   "); nothing can be saved.");
    } else {
        listRead_ = true;
        SetEnabled({kOkId}, true);
    }
    (void)list->SelectFirst();  // none listed: none selected
    Built();
    LoadValues();  // ShowEntry notes what it could not show
}

// Tells CheckRowFields which rows have a value in the record. It looks under shownName_ and not
// the selection, because when the list reports a change the selection has already moved on, while
// the fields still belong to the entry being left.
bool EntryListDialog::CheckShownEntry() {
    const MessageItem* entry = shownName_.empty() ? nullptr : EntryItem(shownName_);
    return CheckRowFields(table_, rowControls_, [&](const ControlSpec& row) {
        if (row.id == ids_.name) {
            return false;  // typed for the buttons; an entry's name goes in through them
        }
        if (!IsEntryAttribute(row.code)) {
            return record_->FindItem(row.code) != nullptr;
        }
        return entry != nullptr && entry->FindSubValue(row.code) != nullptr;
    });
}

// The checks come before any change, so a refused name or field leaves list and record as they
// were. The shown entry is checked first, since adding moves the selection away from it.
Status EntryListDialog::AddEntry(const std::string& typed) {
    AttributeListBox* list = List();
    const std::string name = std::string(Trim(typed));
    if (!list || name.empty()) {
        return Status::kNotResolved;
    }
    if (!CheckShownEntry()) {
        return Status::kValueRefused;
    }
    if (list->FindText(name) >= 0) {
        return Status::kNameTaken;
    }
    // Added as selected so that the Set below finds this name as the selection and files it under
    // the new entry.
    list->AddItem(name, true);
    entryFailed_ = false;  // a new entry: nothing of it to read
    return ToStatus(Set(codes_.name, name));
}

// Trimmed text equal to the selected name, case included, is a success without a change. With
// "Bob" selected, "bob" gets past that test, but the search ignores case and finds "Bob" itself,
// so it ends as kNameTaken.
Status EntryListDialog::RenameEntry(const std::string& typed) {
    AttributeListBox* list = List();
    const std::string name = std::string(Trim(typed));
    ListItem* item = list ? list->SelectedItem() : nullptr;
    if (!item || name == item->Value()) {
        return Status::kOk;
    }
    if (name.empty()) {
        return Status::kNotResolved;
    }
    if (list->FindText(name) >= 0) {
        return Status::kNameTaken;
    }
    int32_t index = list->SelIndex();
    // The record is changed while the list still shows the old name, because Set finds the item
    // through the selected name. The list and shownName_ follow only on success; if shownName_
    // kept the old name, CheckShownEntry would no longer find the item.
    Status result = ToStatus(Set(codes_.rename, name));
    if (result == Status::kOk) {
        item->SetText(name);
        (void)list->SelectIndex(index);  // the entry keeps its place
        shownName_ = name;
    }
    return result;
}

// Name and index are read before the removal, which changes both. The returned index lets the
// caller choose the next selection, since none is left here.
int32_t EntryListDialog::DeleteSelected() {
    AttributeListBox* list = List();
    std::string name = SelectedName();
    if (!list || name.empty()) {
        return -1;
    }
    int32_t index = list->SelIndex();
    deleted_.push_back(name);
    // Runs until no item has the name. For an entry renamed from "Bob" to "Rob" both names go into
    // deleted_, so WasDeleted recognises the one the server knows as well as the one last shown.
    while (MessageItem* pending = EntryItem(name)) {
        if (const AttributeValue* former = pending->FindSubValue(codes_.former);
            former && former->Text()) {
            deleted_.emplace_back(former->Text());
        }
        (void)record_->TakeItem(pending);  // deleted with what it held
    }
    list->RemoveSelected();
    // Whatever the toolkit list selects next, the dialog chooses the new selection itself.
    if (int32_t next = list->SelIndex(); next >= 0) {
        xvt_list_set_sel(list->ControlWindow(), next, FALSE);
    }
    return index;
}

bool EntryListDialog::WasDeleted(const std::string& name) const {
    return std::any_of(deleted_.begin(), deleted_.end(),
                       [&](const std::string& gone) { return SameText(gone, name); });
}

// For the list, the entry being left is checked before ShowEntry replaces its fields. A refusal
// moves the selection back to shownName_ and still returns true, as the event has been dealt with.
bool EntryListDialog::OnEntryControl(int32_t id) {
    if (id == ids_.list) {
        if (!CheckShownEntry()) {
            // The refused field keeps its entry on show.
            if (AttributeListBox* list = List()) {
                (void)list->SelectByValue(shownName_);
            }
            return true;
        }
        ShowEntry();
    } else if (id == ids_.name) {
        UpdateNameButtons();
    } else {
        return false;
    }
    return true;
}

void EntryListDialog::OnEdit(int32_t id, EVENT* ev, const std::string& typed) {
    if (ev->v.ctl.ci.v.edit.focus_change) {
        return;
    }
    auto* field = ControlAs<AttributeEditField>(id);
    if (!field) {
        return;
    }
    // Refused text is not written, so the record keeps the last value that was accepted. A note
    // appears only when FreeTextRefusal finds a forbidden character; a refusal for another reason
    // passes silently here.
    if (!field->Validate(typed, AttributeEditField::kTyping, 1)) {
        auto row = std::find_if(table_.begin(), table_.end(),
                                [id](const ControlSpec& s) { return s.id == id; });
        std::string name = row != table_.end() && row->rules.name ? row->rules.name : "The field";
        std::string note = FreeTextRefusal(name, typed);
        if (!note.empty()) {
            // The text goes in as an argument, not as the format, so a percent sign in it is shown
            // as it stands.
            xvt_dm_post_note("%s", note.c_str());
        }
        return;
    }
    // Text in the name field belongs to no entry until Add or Rename is pressed, so it is not
    // recorded here.
    if (id != ids_.name) {
        // Fails only without a selected entry, and then the fields are off.
        (void)Set(field->AttributeCode(), field->ReadText());
    }
}

std::string EntryListDialog::TypedText(const EVENT* ev) const {
    if (ev->type == E_CONTROL) {
        if (auto* field = ControlAs<AttributeEditField>(ev->v.ctl.id)) {
            return field->ReadText();
        }
    }
    return std::string();
}

void EntryListDialog::NoteEntryResult(const char* verb, Status result,
                                      const std::string& name) const {
    if (result == Status::kValueRefused) {
        return;  // the refused field's note said why
    }
    if (result == Status::kNameTaken) {
        xvt_dm_post_note("Error: %s %s Already Exists", codes_.noun, name.c_str());
    } else if (result != Status::kOk) {
        xvt_dm_post_note("Internal Error (%d): Unable to %s %s [%s]", Code(result), verb,
                         codes_.noun, name.c_str());
    }
}

// Checks the state, puts the joined names into the record, then writes it. On each failing path
// saved is not called, so the caller can close the dialog in it.
void EntryListDialog::SaveRecordThen(std::function<void()> saved) {
    // Once per press, and only from a list that was read.
    if (exchange_.Busy() || !listRead_ || !CheckShownEntry()) {
        return;
    }
    // The names are taken from the list at this moment, so additions, renames and removals made in
    // the dialog are all in the one list value.
    if (int32_t joined = Set(codes_.list, JoinedNames()); joined != status::kOk) {
        TableDialog::ReportFailure("The list could not be prepared (" + StatusText(joined) + ").");
        return;
    }
    auto report = [this](Status result) {
        const xvt_res::DialogTemplate* dialog = xvt_res::FindDialog(ResourceId());
        std::string title = dialog && dialog->title ? dialog->title : "this dialog";
        TableDialog::ReportFailure("The changes of \"" + title + "\" were not saved (" +
                                   StatusText(Code(result)) + ").");
    };
    auto* owner = dynamic_cast<GroupOwner*>(Owner());
    // A dialog with defaults, or an owner without group access, saves through SaveValues and has
    // its result before returning; only the other case goes through the exchange.
    if (hasDefaults_ || owner == nullptr) {
        if (Status result = SaveValues(); result != Status::kOk) {
            report(result);
            return;
        }
        saved();
        return;
    }
    // The write goes with a copy: the dialog may close before it is answered.
    std::shared_ptr<Message> message = CopyOfMessage(*record_);
    // The write function holds the owner and a share of the copied message, not the dialog; the
    // completion does use the dialog, and exchange_ is the last member so that a late answer is
    // dropped before the rest is destroyed.
    exchange_.Start<Status>(
        Window(), WindowExchange::Phase::kSaving,
        [owner, message] { return owner->SetGroup(*message); },
        [this, report, saved = std::move(saved)](Status result) {
            if (result != Status::kOk) {
                report(result);
                ApplyEntryRules();  // the dialog stays as it was
                return;
            }
            saved();
        });
}

void EntryListDialog::Close() {
    // Without a window there is nothing to destroy and the call does nothing.
    if (Window() != NULL_WIN) {
        xvt_vobj_destroy(Window());
    }
}

}  // namespace kestrel
