/*
 * Turns a table of control rows into a working dialog. On E_CREATE the values the controls need
 * are read ahead, the controls are built, and their values are loaded; only then is OK enabled.
 * Against a server, reads and writes run as exchanges off the user-interface thread and go on in a
 * callback, while a record with its defaults is answered in place. Both routes meet in Get, which
 * looks first at the answers read ahead, and in FinishLoad. OK checks the fields, saves, and
 * closes the dialog only when the save succeeded.
 */
#include "console/dialogs/dialog_builder.h"

#include <algorithm>
#include <cctype>
#include <string_view>

#include "foundation/attribute_update.h"
#include "foundation/error_logger.h"
#include "foundation/message.h"
#include "foundation/status.h"
#include "foundation/text.h"
#include "ui/attribute_check_box.h"
#include "ui/attribute_combo_box.h"
#include "ui/attribute_decimal_field.h"
#include "ui/attribute_dual_list.h"
#include "ui/attribute_list_box.h"
#include "ui/attribute_number_field.h"
#include "ui/attribute_radio_group.h"
#include "ui/attribute_value_list.h"
#include "ui/date_text_field.h"
#include "ui/filtered_text_field.h"
#include "ui/group_owner.h"
#include "xvt/resource.h"

namespace kestrel {

namespace {

template <class List>
std::unique_ptr<DialogControl> MakeList(ResourceDialog& dialog, const ControlSpec& row,
                                        int32_t code) {
    auto list = std::make_unique<List>(&dialog, row.id, code, row.flags, row.choicesCode);
    // Pairs first: the choices are shown through them.
    for (const ValueText& pair : row.rules.valueTexts) {
        (void)list->AddValueText(pair.value, pair.text);  // far fewer than the 100 a list takes
    }
    if (row.rules.choices) {
        list->FillChoices(row.rules.choices);
    }
    return list;
}

}  // namespace

// Returns an empty string when the text may stand. Otherwise only the first refused character is
// named: field "Board #" with text "1|2~" and forbidden "|~" gives: Board # cannot hold "|".
std::string ForbiddenCharacterNote(const std::string& field, const std::string& text,
                                   const char* forbidden) {
    if (forbidden == nullptr) {
        return std::string();
    }
    auto bad = std::find_if(text.begin(), text.end(), [forbidden](char c) {
        return std::string_view(forbidden).find(c) != std::string_view::npos;
    });
    if (bad == text.end()) {
        return std::string();
    }
    std::string what;
    switch (*bad) {
        case '\t':
            what = "a tab";
            break;
        case '\n':
        case '\r':
            what = "a line break";
            break;
        default:
            // Without the cast, a byte above 0x7f would be negative where char is signed, and an
            // accented letter would be reported as a control character.
            what = static_cast<unsigned char>(*bad) < 0x20 || *bad == '\x7f'
                       ? std::string("a control character")
                       : std::string("\"") + *bad + "\"";
    }
    return field + " cannot hold " + what + ".";
}

// The code comes apart from the row, so that the caller can bind a row to another code than the
// one in its table. The dialog passed in becomes the control's parent and must outlive it.
std::unique_ptr<DialogControl> MakeControl(ResourceDialog& dialog, const ControlSpec& row,
                                           int32_t code) {
    const ControlRules& r = row.rules;
    switch (row.kind) {
        case ControlKind::kText:
            return std::make_unique<AttributeText>(&dialog, row.id, code, row.flags);
        case ControlKind::kEdit:
            return std::make_unique<AttributeEditField>(&dialog, row.id, code, row.flags,
                                                        r.maxLength);
        case ControlKind::kFiltered:
            return std::make_unique<FilteredTextField>(&dialog, row.id, code, row.flags, r.allowed,
                                                       r.forbidden, r.maxLength);
        case ControlKind::kDate:
            return std::make_unique<DateTextField>(&dialog, row.id, code, row.flags);
        case ControlKind::kDecimal:
            return std::make_unique<AttributeDecimalField>(&dialog, row.id, code, row.flags,
                                                           r.minimum, r.maximum, r.maxLength);
        case ControlKind::kNumber:
            // The rules' bounds are converted to int32_t here, so a number row must keep them
            // within that range: a conversion from a larger floating-point value is undefined.
            return std::make_unique<AttributeNumberField>(
                &dialog, row.id, code, row.flags, static_cast<int32_t>(r.minimum),
                static_cast<int32_t>(r.maximum), r.maxLength);
        case ControlKind::kCheckBox:
            return std::make_unique<AttributeCheckBox>(&dialog, row.id, code, row.flags);
        case ControlKind::kComboBox:
            return MakeList<AttributeComboBox>(dialog, row, code);
        case ControlKind::kValueList:
            return MakeList<AttributeValueList>(dialog, row, code);
        case ControlKind::kRadioGroup:
            return std::make_unique<AttributeRadioGroup>(
                &dialog, std::vector<int32_t>(r.buttons.begin(), r.buttons.end()), code, row.flags,
                r.choices ? r.choices : "");
        case ControlKind::kDualList:
            return std::make_unique<AttributeDualList>(&dialog, row.id, code, row.choicesCode,
                                                       row.flags, r.testCode);
        case ControlKind::kListBox:
            return std::make_unique<AttributeListBox>(&dialog, row.id, code, row.flags);
    }
    return nullptr;
}

// A deep copy: items and their sub-values are made anew, so the copy shares nothing with the
// message it came from and may outlive it.
std::shared_ptr<Message> CopyOfMessage(const Message& message) {
    auto copy = std::make_shared<Message>(message.Type());
    for (const MessageItem* item : Elements<const MessageItem>(message.Items())) {
        auto made = std::make_unique<MessageItem>(item->Type(), item->Code(), item->Value());
        for (const AttributeValue* sub : Elements<const AttributeValue>(item->SubValues())) {
            made->AddSubValue(sub->Code(), sub->Text());
        }
        // The items were taken by a message of this type: so is each copy.
        (void)copy->AddItem(std::move(made));
    }
    return copy;
}

// Several ids may lead to one control, as the buttons of a radio group do. An id that was never
// added gives null, which callers take to mean a plain item of the resource.
DialogControl* RowControls::Find(int32_t id) const {
    auto found = std::find_if(byId_.begin(), byId_.end(),
                              [id](const auto& entry) { return entry.first == id; });
    return found != byId_.end() ? found->second : nullptr;
}

// An id without a bound control is looked up as a window of the dialog, so a field and its label
// can be switched in one call. Ids found in neither place are passed over.
void RowControls::SetEnabled(WINDOW dialog, std::span<const int32_t> ids, bool enabled) const {
    for (int32_t id : ids) {
        if (DialogControl* control = Find(id)) {
            enabled ? control->Enable() : control->Disable();
        } else if (WINDOW label = xvt_win_get_ctl(dialog, id)) {
            xvt_vobj_set_enabled(label, enabled ? TRUE : FALSE);
        }
    }
}

// Whether defaults were given settles, for the dialog's whole life, where values are read and
// written: with them the record answers, without them the owner does.
TableDialog::TableDialog(Observable* owner, int32_t rid, std::span<const ControlSpec> table,
                         Message* record, RecordDefaults* defaults)
    : RecordDialog(owner, rid, record, defaults),
      table_(table),
      hasDefaults_(defaults != nullptr) {}

int32_t TableDialog::Set(int32_t code, const std::string& value) {
    return hasDefaults_ ? RecordDialog::Set(code, value) : ResourceDialog::Set(code, value);
}

// Answers read ahead come first, failures included, so building and loading do not ask the server
// again on the user-interface thread. The first answer for a code wins, and it is repeated until
// ReadAgainThen removes it.
int32_t TableDialog::Get(int32_t code, std::string& buffer) {
    for (const ReadAnswer& answer : readAhead_) {
        if (answer.code == code) {
            buffer = answer.text;
            return answer.result;
        }
    }
    return hasDefaults_ ? RecordDialog::Get(code, buffer) : ResourceDialog::Get(code, buffer);
}

namespace {

// The dialog's server, for the reads and writes made off the user-interface thread; null when
// the dialog answers itself (a record with its defaults) or has no such owner.
GroupOwner* RemoteOwner(Observable* owner, bool hasDefaults) {
    return hasDefaults ? nullptr : dynamic_cast<GroupOwner*>(owner);
}

}  // namespace

// The function returned for a server captures the owner and not the dialog, since it runs off the
// user-interface thread. An empty function means there is nothing to read aside, and ReadAhead
// then goes straight on.
RecordDefaults::Reader TableDialog::ReaderAside() {
    if (hasDefaults_) {
        return Defaults() ? Defaults()->ReaderAside() : RecordDefaults::Reader{};
    }
    Observable* owner = Owner();
    if (!RemoteOwner(owner, hasDefaults_)) {
        return {};
    }
    return [owner](int32_t code, std::string& buffer) { return owner->Get(code, buffer); };
}

// Without a server or a reader, everything happens before this returns. With a defaults reader,
// one read-ahead fetches all that is needed and the rest follows in its callback. With a server,
// the read-ahead covers only what building needs, and LoadGroup then fetches the rows' values
// together.
void TableDialog::StartLoad() {
    std::vector<int32_t> before = ReadsBeforeBuild();
    for (const ControlSpec& row : table_) {
        if (row.kind == ControlKind::kDualList && row.choicesCode != 0) {
            before.push_back(row.choicesCode);  // its choices are read as it is built
        }
    }
    if (!RemoteOwner(Owner(), hasDefaults_)) {
        RecordDefaults::Reader read = ReaderAside();
        if (!read) {
            Build();
            Built();
            LoadValues();
            loadSucceeded_ = true;  // a record's defaults: nothing to fail
            Loaded();
            return;
        }
        // The defaults source's values the record lacks, in the order the rows take them.
        for (const ControlSpec& row : table_) {
            const MessageItem* item = nullptr;
            // A row is read ahead only if the record has no item of its code; what the record
            // holds needs no default.
            if (row.code != kNoCode && !FindInRecord(row.code, item) &&
                (item == nullptr || item->Code() != row.code)) {
                before.push_back(row.code);
            }
        }
        // These join the same read-ahead because this route has no group load after which they
        // could be fetched.
        for (int32_t code : ReadsAfterLoad()) {
            before.push_back(code);
        }
        // Build must come before Built, which fills lists that have to exist, and both before
        // LoadValues, which puts values into the controls.
        ReadAhead(std::move(before), std::move(read), [this] {
            Build();
            Built();
            LoadValues();
            FinishLoad(true);  // a record's defaults: nothing to fail
        });
        return;
    }
    ReadAhead(std::move(before), ReaderAside(), [this] {
        Build();
        Built();
        LoadGroup();
    });
}

// With no message there is nothing to load, which counts as success. Otherwise the group is
// fetched aside, applied to the controls, and followed by the reads that Loaded needs.
void TableDialog::LoadGroup() {
    std::shared_ptr<Message> message = LoadMessage();
    if (!message) {
        ReadAhead(ReadsAfterLoad(), ReaderAside(), [this] { FinishLoad(true); });
        return;
    }
    GroupOwner* owner = RemoteOwner(Owner(), hasDefaults_);
    // The worker's step touches only the owner and the message, never the dialog. The message is
    // shared by both steps, so it stays alive until its answers are applied.
    exchange_.Start<GroupAnswer>(
        Window(), WindowExchange::Phase::kLoading,
        [owner, message] {
            GroupAnswer answer;
            answer.result = owner->GetGroup(*message);
            return answer;
        },
        [this, message](GroupAnswer answer) {
            // The result is carried past the next read-ahead: after a failed load those reads and
            // Loaded still take place, but OK stays off.
            const bool loaded = ApplyLoad(*message, answer.result);
            ReadAhead(ReadsAfterLoad(), ReaderAside(), [this, loaded] { FinishLoad(loaded); });
        });
}

// The flag is set first because ItemEnabled answers for OK from it, and RestoreFocus asks
// ItemEnabled which controls can take the keyboard.
void TableDialog::FinishLoad(bool loaded) {
    loadSucceeded_ = loaded;
    // Nothing is written from values that were not read.
    SetEnabled({kOkId}, loaded);
    // Cancel alone took the keyboard while the dialog read: it goes where a dialog puts it
    // when it opens, unless the dialog's rules put it elsewhere.
    RestoreFocus(NULL_WIN, true);
    Loaded();
}

// A valid earlier window gets the keyboard back. Failing that, the first enabled control that
// takes focus gets it, either because the dialog has just opened or because no enabled control
// holds it now.
void TableDialog::RestoreFocus(WINDOW before, bool first) {
    WINDOW win = Window();
    const xvt_res::DialogTemplate* dialog = xvt_res::FindDialog(ResourceId());
    if (win == NULL_WIN || dialog == nullptr) {
        return;
    }
    // The controls were off while the dialog waited, and the keyboard left them: it goes back
    // where it was, else (unless a control of the dialog kept it) to the first that takes it.
    WINDOW focus = xvt_scr_get_focus_vobj();
    WINDOW firstCtl = NULL_WIN;
    bool focusInside = false;
    for (const xvt_res::DialogItem& item : dialog->items) {
        WINDOW ctl = item.id > 0 ? xvt_win_get_ctl(win, item.id) : NULL_WIN;
        if (ctl == NULL_WIN || !ItemEnabled(item.id)) {
            continue;
        }
        focusInside = focusInside || ctl == focus;
        // Labels and group boxes are enabled items too, but they cannot be typed in or pressed, so
        // they are no place for the keyboard.
        const bool takesFocus =
            item.kind != WC_TEXT && item.kind != WC_GROUPBOX && !(item.flags & CTL_FLAG_NO_FOCUS);
        if (takesFocus && firstCtl == NULL_WIN) {
            firstCtl = ctl;
        }
    }
    if (before != NULL_WIN && xvt_vobj_is_valid(before)) {
        xvt_scr_set_focus_vobj(before);
    } else if ((first || !focusInside) && firstCtl != NULL_WIN) {
        xvt_scr_set_focus_vobj(firstCtl);
    }
}

// Reads the codes in one exchange, in the order given, and keeps the answers for Get before going
// on. With no codes or no reader, the next step runs at once, inside this call, so callers must
// not count on it running later.
void TableDialog::ReadAhead(std::vector<int32_t> codes, RecordDefaults::Reader read,
                            std::function<void()> then) {
    if (codes.empty() || !read) {
        then();
        return;
    }
    exchange_.Start<ReadAnswers>(
        Window(), WindowExchange::Phase::kLoading,
        [read = std::move(read), codes] {
            ReadAnswers answers;
            for (int32_t code : codes) {
                ReadAnswer answer;
                answer.code = code;
                answer.result = read(code, answer.text);
                answers.push_back(std::move(answer));
            }
            // A failed read does not stop the others: each answer carries its own result, and Get
            // hands that on to whoever asks for the code.
            return answers;
        },
        [this, then = std::move(then)](ReadAnswers answers) {
            for (ReadAnswer& answer : answers) {
                readAhead_.push_back(std::move(answer));
            }
            then();
        });
}

// Shows the state of an exchange in the title, the cursor and the controls. Loading turns off
// every item but Cancel, saving turns off only OK, and the return to idle asks ItemEnabled about
// each item.
void TableDialog::ShowPhase(WindowExchange::Phase phase) {
    WINDOW win = Window();
    if (win == NULL_WIN) {
        return;
    }
    const xvt_res::DialogTemplate* dialog = xvt_res::FindDialog(ResourceId());
    xvt_vobj_set_title(win, WindowExchange::TitleFor(title_, phase).c_str());
    const bool busy = phase != WindowExchange::Phase::kIdle;
    if (busy) {
        xvt_scr_set_busy_cursor();
    }
    for (const xvt_res::DialogItem& item :
         dialog ? dialog->items : std::span<const xvt_res::DialogItem>{}) {
        // Cancel always answers; while saving the fields stay as they are, OK waits.
        if (item.id == kCancelId || item.id <= 0 ||
            (phase == WindowExchange::Phase::kSaving && item.id != kOkId)) {
            continue;
        }
        WINDOW ctl = xvt_win_get_ctl(win, item.id);
        if (ctl == NULL_WIN) {
            continue;
        }
        if (busy) {
            xvt_vobj_set_enabled(ctl, FALSE);
        } else {
            // Enabling everything here would undo what the dialog's rules had turned off, and
            // would offer OK after a load that failed.
            xvt_vobj_set_enabled(ctl, ItemEnabled(item.id) ? TRUE : FALSE);
        }
    }
    if (busy) {
        focusBefore_ = xvt_scr_get_focus_vobj();
    } else if (phase_ == WindowExchange::Phase::kSaving) {
        RestoreFocus(focusBefore_, false);  // a refused save: the keyboard is back where it was
    }
    phase_ = phase;
}

// OK depends on the load alone. An item with no bound control, such as a label or a plain button,
// counts as enabled.
bool TableDialog::ItemEnabled(int32_t id) const {
    if (id == kOkId) {
        return loadSucceeded_;
    }
    // A bound control keeps the state its rules gave it.
    DialogControl* control = Control(id);
    return control == nullptr || control->IsEnabled();
}

int32_t TableDialog::CodeFor(const ControlSpec& row) {
    return row.code;
}

std::unique_ptr<DialogControl> TableDialog::MakeRow(const ControlSpec& row) {
    return MakeControl(*this, row, CodeFor(row));
}

// Makes the rows' controls in table order and records which item ids lead to each. AddControl
// takes the control over; rowControls_ keeps bare pointers, so it is cleared before they are made
// anew.
void TableDialog::Build() {
    rowControls_.Clear();
    for (const ControlSpec& row : table_) {
        DialogControl& control = AddControl(MakeRow(row));
        if (row.kind == ControlKind::kRadioGroup) {
            // Each button's id leads to the one group. With buttons 5 and 6, Control(5) and
            // Control(6) return the same object, and the row's own id is not used.
            for (int32_t button : row.rules.buttons) {
                rowControls_.Add(button, &control);
            }
        } else if (row.kind == ControlKind::kDualList) {
            // A dual list takes up consecutive ids, from the row's own to kAvailableList above it,
            // so an event from any of its parts finds the list.
            for (int32_t offset = 0; offset <= AttributeDualList::kAvailableList; ++offset) {
                rowControls_.Add(row.id + offset, &control);
            }
            // Its choices before the load, which moves the chosen entries out of them; a list
            // whose choices cannot be read disables itself.
            (void)static_cast<AttributeDualList&>(control).Reload();
        } else {
            rowControls_.Add(row.id, &control);
        }
    }
}

// Looks at the rows' own ids only, so the buttons of a radio group are not found here. The pointer
// leads into the table, which must outlive the dialog.
const ControlSpec* TableDialog::RowOf(int32_t id) const {
    auto row = std::find_if(table_.begin(), table_.end(),
                            [id](const ControlSpec& spec) { return spec.id == id; });
    return row != table_.end() ? &*row : nullptr;
}

// Gives the row and the text only for a change made in an edit part whose row forbids characters.
// Focus changes and other events give an empty result, which RefuseTyped takes as nothing to
// refuse.
TableDialog::Typed TableDialog::TypedText(const EVENT* ev) const {
    if (ev->type != E_CONTROL ||
        (ev->v.ctl.ci.type != WC_EDIT && ev->v.ctl.ci.type != WC_LISTEDIT) ||
        ev->v.ctl.ci.v.edit.focus_change) {
        return {};
    }
    const ControlSpec* row = RowOf(ev->v.ctl.id);
    if (row == nullptr || row->rules.forbidden == nullptr) {
        return {};
    }
    char buffer[DialogControl::kTitleChars + 1] = {};
    const char* text = xvt_vobj_get_title(ev->v.ctl.ci.win, buffer, sizeof buffer);
    return {row, text ? text : ""};
}

// Returns true when the text held a forbidden character and the user was told; EventHandler then
// stops, so OnControl does not see the refused text.
bool TableDialog::RefuseTyped(const Typed& typed) {
    if (typed.row == nullptr) {
        return false;
    }
    const ControlSpec& row = *typed.row;
    std::string note = ForbiddenCharacterNote(row.rules.name ? row.rules.name : "This field",
                                              typed.text, row.rules.forbidden);
    if (note.empty()) {
        return false;
    }
    // An edit field went back to its last good text itself (with a beep); a list's edit part
    // keeps what was typed without the refused characters.
    if (row.kind == ControlKind::kValueList || row.kind == ControlKind::kComboBox) {
        std::string kept = typed.text;
        std::erase_if(kept, [&row](char c) {
            return std::string_view(row.rules.forbidden).find(c) != std::string_view::npos;
        });
        WINDOW ctl = xvt_win_get_ctl(Window(), row.id);
        int32_t mark = 0;
        int32_t caret = 0;
        xvt_ctl_get_text_sel(ctl, &mark, &caret);
        // The caret is read before this and set after it, because replacing the text can move it.
        xvt_vobj_set_title(ctl, kept.c_str());
        // The caret stays where it was, less the characters taken out.
        const auto removed = static_cast<int32_t>(typed.text.size() - kept.size());
        // With "CO|M" typed and the caret at 3, just after the bar, one character goes, "COM" is
        // kept and the caret lands at 2. The clamp keeps it inside the text when more was removed
        // than stood before it.
        const int32_t at = std::clamp(caret - removed, 0, static_cast<int32_t>(kept.size()));
        xvt_ctl_set_text_sel(ctl, at, at);
        xvt_scr_beep();
    }
    // The note goes through "%s" because it can quote a refused "%", which would otherwise be read
    // as a format directive.
    xvt_dm_post_note("%s", note.c_str());
    return true;
}

int32_t TableDialog::EventHandler(WINDOW win, EVENT* ev) {
    // Taken before the base class handles the event: an edit field puts back its last good text
    // there, and the refused character could no longer be named.
    const Typed typed = TypedText(ev);
    ResourceDialog::EventHandler(win, ev);
    if (RefuseTyped(typed)) {
        return 0;
    }
    switch (ev->type) {
        case E_CREATE:
            if (const xvt_res::DialogTemplate* dialog = xvt_res::FindDialog(ResourceId());
                dialog && dialog->title) {
                // Kept before loading starts, since ShowPhase makes each phase's title from it.
                title_ = dialog->title;
            }
            StartLoad();
            break;
        case E_CONTROL: {
            int32_t id = ev->v.ctl.id;
            DialogControl* control = Control(id);
            // A dual list handles its own events in full, so they do not reach OnControl or the OK
            // and Cancel tests below.
            if (auto* dual = dynamic_cast<AttributeDualList*>(control)) {
                dual->OnControlEvent(ev);
                break;
            }
            // The box or group changes state before OnControl is called, so a dialog's rules there
            // see the new value.
            if (auto* box = dynamic_cast<AttributeCheckBox*>(control)) {
                box->Toggle();
            } else if (auto* group = dynamic_cast<AttributeRadioGroup*>(control)) {
                group->CheckButton(id);
            }
            // A dialog that returns true has dealt with the control. This comes before the tests
            // for OK and Cancel, so it can replace either.
            if (OnControl(id)) {
                break;
            }
            if (id == kOkId) {
                // Once per press, and only from values that were read.
                if (!Exchanging() && loadSucceeded_) {
                    Confirm();
                }
            } else if (id == kCancelId) {
                // Unlike OK, Cancel does not wait for an exchange to end.
                Close();
            }
            break;
        }
        default:
            break;
    }
    return 0;
}

DialogControl* TableDialog::Control(int32_t id) const {
    return rowControls_.Find(id);
}

void TableDialog::SetEnabled(std::initializer_list<int32_t> ids, bool enabled) {
    SetEnabled(std::span<const int32_t>(ids.begin(), ids.size()), enabled);
}

void TableDialog::SetEnabled(std::span<const int32_t> ids, bool enabled) {
    rowControls_.SetEnabled(Window(), ids, enabled);
}

// Leaves the list with the given value as its offer and shows it as chosen. The old choices are
// cleared first, or the new one would be added to them. An id that is no drop list is ignored.
void TableDialog::OfferOnly(int32_t listId, const std::string& value) {
    if (auto* list = ControlAs<AttributeDropList>(listId)) {
        list->Clear();
        list->FillChoices(value);
        list->SetValueText(value);
    }
}

// A failed read and an empty value look alike here; use GetAttribute where the difference matters.
std::string TableDialog::ReadAttribute(int32_t code) {
    std::string text;
    if (GetAttribute(code, text) != status::kOk) {
        text.clear();
    }
    return text;
}

// The text is both logged and shown. It may hold typed or server text, hence the "%s".
void TableDialog::ReportFailure(const std::string& text) {
    ReportError(text, __FILE__, __LINE__);
    xvt_dm_post_error("%s", text.c_str());
}

Status TableDialog::SaveReported() {
    Status result = SaveValues();
    if (result != Status::kOk) {
        ReportSaveFailure(result);
    }
    return result;
}

// Names the dialog by its resource title and not by the window's, which carries the phase while an
// exchange runs.
void TableDialog::ReportSaveFailure(Status result) {
    const xvt_res::DialogTemplate* dialog = xvt_res::FindDialog(ResourceId());
    std::string title = dialog && dialog->title ? dialog->title : "this dialog";
    // The configuration file's own cause (a full disk, a link) when it refused the save.
    std::string cause = SaveFailure().empty() ? "" : " " + SaveFailure() + ".";
    ReportFailure("The settings of \"" + title + "\" were not saved (" + StatusText(Code(result)) +
                  ")." + cause);
}

int32_t TableDialog::WriteReported(int32_t code, const std::string& value,
                                   const std::string& what) {
    int32_t result = SetAttribute(code, value);
    if (result != status::kOk) {
        ReportFailure(what + " failed (" + StatusText(result) + ").");
    }
    return result;
}

// Stops at the first field that fails, tells the user and puts the keyboard there, so one OK gives
// at most one message. Rows that are not edit fields, are disabled, or are turned down by asked
// are passed over.
bool CheckRowFields(std::span<const ControlSpec> table, const RowControls& rows,
                    const std::function<bool(const ControlSpec&)>& asked) {
    for (const ControlSpec& row : table) {
        auto* field = dynamic_cast<AttributeEditField*>(rows.Find(row.id));
        if (!field || !field->IsEnabled() || !asked(row)) {
            continue;
        }
        std::string text = field->ReadText();
        // Only a field the user emptied counts as blanked, spaces included; one that was empty
        // from the start is left to Check.
        const bool blanked = row.rules.needed && field->Changed() && Trim(text).empty();
        if (!blanked && field->Check()) {
            continue;
        }
        std::string name = row.rules.name ? row.rules.name : "This field";
        xvt_scr_beep();
        if (blanked || text.empty()) {
            xvt_dm_post_error("%s: a value is needed.", name.c_str());
        } else {
            xvt_dm_post_error("%s: \"%s\" is not a valid value.", name.c_str(), text.c_str());
        }
        xvt_scr_set_focus_vobj(field->ControlWindow());
        return false;
    }
    return true;
}

bool TableDialog::CheckFields() {
    return CheckRowFields(table_, rowControls_);
}

void TableDialog::Confirm() {
    if (!CheckFields()) {
        return;
    }
    // After a failed save the dialog stays open with what was entered, so that OK can be pressed
    // again.
    SaveReportedThen([this](Status result) {
        if (result == Status::kOk) {
            Close();
        }
    });
}

void TableDialog::SaveReportedThen(std::function<void(Status)> then) {
    SaveValuesThen([this, then = std::move(then)](Status result) {
        if (result != Status::kOk) {
            ReportSaveFailure(result);
        }
        then(result);
    });
}

// Without a server the save is made at once and the callback runs inside this call. With one, the
// writes are collected here, on the user-interface thread, and only the finished message goes to
// the worker.
void TableDialog::SaveValuesThen(std::function<void(Status)> then) {
    GroupOwner* owner = RemoteOwner(Owner(), hasDefaults_);
    if (!owner) {
        then(SaveValues());
        return;
    }
    SaveWrites writes = CollectWrites();
    if (!writes.message) {
        // No message means nothing is to be sent to the server, so the configuration's result is
        // the whole answer.
        then(writes.configResult);
        return;
    }
    std::shared_ptr<Message> message = std::move(writes.message);
    exchange_.Start<Status>(
        Window(), WindowExchange::Phase::kSaving,
        [owner, message] { return owner->SetGroup(*message); },
        [config = writes.configResult, then = std::move(then)](Status sent) {
            // The save has two halves, the configuration written earlier and the group just sent;
            // SaveResult makes one status of both.
            then(SaveResult(config, sent));
        });
}

// The callback runs after a failure too, once it has been reported, and must look at the result
// before going on.
void TableDialog::WriteReportedThen(int32_t code, std::string value, std::string what,
                                    std::function<void(int32_t)> then) {
    if (!RemoteOwner(Owner(), hasDefaults_)) {
        then(WriteReported(code, value, what));
        return;
    }
    Observable* owner = Owner();
    exchange_.Start<int32_t>(
        Window(), WindowExchange::Phase::kSaving,
        [owner, code, value = std::move(value)] { return owner->Set(code, value); },
        [what = std::move(what), then = std::move(then)](int32_t result) {
            if (result != status::kOk) {
                ReportFailure(what + " failed (" + StatusText(result) + ").");
            }
            then(result);
        });
}

// Asks the server itself and not the answers read ahead, so the value is current. The saving phase
// is used so that the fields stay as they are and only OK waits; a failed read gives an empty
// text.
void TableDialog::ReadAttributeThen(int32_t code, std::function<void(std::string)> then) {
    if (!RemoteOwner(Owner(), hasDefaults_)) {
        then(ReadAttribute(code));
        return;
    }
    Observable* owner = Owner();
    exchange_.Start<std::string>(
        Window(), WindowExchange::Phase::kSaving,
        [owner, code] {
            std::string text;
            if (owner->Get(code, text) != status::kOk) {
                text.clear();
            }
            return text;
        },
        std::move(then));
}

void TableDialog::ReadAgainThen(int32_t code, std::function<void()> then) {
    // The old answer has to go first: new ones are added at the end and Get takes the first match,
    // so it would hide the fresh value.
    std::erase_if(readAhead_, [code](const ReadAnswer& answer) { return answer.code == code; });
    ReadAhead({code}, ReaderAside(), std::move(then));
}

void TableDialog::Close() {
    // The dialog may be told to close when it has no window, and there is then nothing to destroy.
    if (Window() != NULL_WIN) {
        xvt_vobj_destroy(Window());
    }
}

}  // namespace kestrel
