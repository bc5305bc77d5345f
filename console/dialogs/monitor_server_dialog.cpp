/*
 * Lists the servers a console can attach to, follows the owner's announcements of hosts, and
 * attaches to the chosen one while the window stays up. Creating the window leads to Opened, which
 * makes the controls, registers for the host codes and fills the list; Notify then adds, changes
 * or removes rows. List clicks and typing both end in serverName_, the name OnAttach takes.
 * StartAttach hands the write to attach_, and its end returns as a kAttachDone user event, on
 * which AttachDone closes the dialog or reports the failure. names_ is keyed by the address of a
 * list item, so rows and entries must come and go together.
 */
#include "console/dialogs/monitor_server_dialog.h"

#include <strings.h>

#include <algorithm>

#include "comm/attribute_codes.h"
#include "comm/host_info.h"
#include "console/rules/console_codes.h"
#include "foundation/attribute_update.h"
#include "foundation/config_manager.h"
#include "foundation/error_logger.h"
#include "foundation/registry_key.h"
#include "foundation/status.h"
#include "ui/attribute_check_box.h"
#include "ui/attribute_edit_field.h"
#include "ui/attribute_list_box.h"
#include "ui/fitted_font.h"
#include "ui/list_item.h"

namespace kestrel {

namespace {

// Opened registers and Closed unregisters from this one array, but Notify tests the codes itself:
// a code added here needs a branch there too.
constexpr int32_t kFollowed[] = {kHostAdded, kHostChanged, kHostRemoved};
// The first line count LayoutColumns tries; it goes up to four times this, 32, before it settles
// for the last font.
constexpr int32_t kListLines = 8;
constexpr int32_t kListFrame = 8;  // the list's borders and margins, in pixels

// Letter case does not count, so a typed "alpha" finds the row of "ALPHA" and an announcement in
// another case does not make a second row.
bool SameName(const std::string& a, const std::string& b) {
    return strcasecmp(a.c_str(), b.c_str()) == 0;
}

}  // namespace

MonitorServerDialog::MonitorServerDialog(Observable* owner, MonitorServerServices services,
                                         int32_t rid)
    : ResourceDialog(owner, rid), services_(std::move(services)) {}

// The job in attach_ holds `this`, so it is cancelled before the controls go. Closed does its
// unregistering here only if E_DESTROY has not already led to it.
MonitorServerDialog::~MonitorServerDialog() {
    EndAttach();
    Closed();
    list_.reset();
    nameField_.reset();
    listFont_.reset();
}

// Run from the job that StartAttach hands to attach_, for a first attach and a re-attach alike, so
// it should touch no control.
Status MonitorServerDialog::Attach(const std::string& name) {
    // The attach is an attribute write, whose answer is a number.
    return ToStatus(SetAttribute(kSelectedServer, name));
}

// `name` goes in as typed and comes out in the list's spelling; when no row matches, both strings
// stay as they were.
Status MonitorServerDialog::FindRowByName(std::string& name, std::string& row) {
    int32_t index = FindEntry(name);
    if (index < 0) {
        return Status::kNoIniKey;
    }
    row = list_->ItemAt(index)->Text();
    name = NameOfEntry(index);
    return Status::kOk;
}

// Gives the first match, or -1 also for an empty name or before the list exists, so callers need
// test only the sign.
int32_t MonitorServerDialog::FindEntry(const std::string& name) {
    if (!list_ || name.empty()) {
        return -1;
    }
    for (int32_t i = 0; i < list_->ItemCount(); ++i) {
        if (SameName(NameOfEntry(i), name)) {
            return i;
        }
    }
    return -1;
}

// A row that AddRow did not enter, such as the searching row, has no names_ entry, and its name is
// taken from its text. An index out of range gives an empty name.
std::string MonitorServerDialog::NameOfEntry(int32_t index) const {
    if (!list_ || index < 0 || index >= list_->ItemCount()) {
        return {};
    }
    const ListItem* item = list_->ItemAt(index);
    auto known = names_.find(item);
    return known != names_.end() ? known->second : ServerNameOfRow(item->Text());
}

void MonitorServerDialog::AddRow(const ServerRowFields& fields) {
    std::string row = FormatServerRow(fields);
    list_->AddItem(row, false);
    // The item is looked up again by its text because names_ needs its address as the key.
    if (int32_t index = list_->FindText(row); index >= 0) {
        names_[list_->ItemAt(index)] = fields.name;
    }
}

// With nothing selected, serverName_ and the field keep what they hold.
void MonitorServerDialog::NameTheSelection() {
    if (!list_ || list_->SelIndex() < 0) {
        return;
    }
    serverName_ = NameOfEntry(list_->SelIndex());
    SetNameText(serverName_);
}

// Changes the field alone; callers set serverName_ themselves, and the two differ on purpose for
// the searching row.
void MonitorServerDialog::SetNameText(const std::string& text) {
    if (nameField_) {
        nameField_->SetText(text);
    }
}

void MonitorServerDialog::LayoutColumns(WINDOW dialog) {
    WINDOW listWin = xvt_win_get_ctl(dialog, kServerList);
    if (listWin == NULL_WIN) {
        return;
    }
    RCT outer{};
    xvt_vobj_get_outer_rect(listWin, &outer);
    int32_t height = outer.bottom - outer.top;
    int32_t width = outer.right - outer.left;
    // The desktop's fonts keep their own proportions: a cell of 8 lines may come out wider than
    // a 76th of the list, so the font is made smaller, a line at a time, until the row fits.
    int32_t x = 0;
    for (int32_t lines = kListLines; lines <= kListLines * 4; ++lines) {
        listFont_ = std::make_unique<FittedFont>(height, width, lines, kRowColumns, false, true);
        WINDOW helper = listFont_->HelperWindow();
        listFont_->ApplyNativeFont(helper);
        x = helper ? xvt_dwin_get_text_width(helper, "X", 1) : listFont_->FontWidth();
        // With 76 columns and a list 600 pixels wide, 592 are usable: an "X" of 8 pixels needs 608
        // and the loop goes on, one of 7 needs 532 and ends it.
        if (x * kRowColumns <= width - kListFrame) {
            break;
        }
    }
    listFont_->SetControlFont(listWin);
    const int32_t widths[] = {kNameColumn, kModelColumn, kStatusColumn};
    int32_t left = outer.left;
    for (int32_t i = 0; i < 4; ++i) {
        WINDOW header = xvt_win_get_ctl(dialog, kFirstHeader + i);
        if (header == NULL_WIN) {
            continue;
        }
        RCT r{};
        xvt_vobj_get_outer_rect(header, &r);
        // Three headers take their column's characters times the width of an "X", cut at the
        // list's right edge; the fourth takes what is left.
        int32_t right = i < 3 ? std::min(left + widths[i] * x, int32_t{outer.right}) : outer.right;
        r.left = static_cast<decltype(r.left)>(left);
        r.right = static_cast<decltype(r.right)>(right);
        xvt_vobj_move(header, &r);
        left = right;
    }
}

void MonitorServerDialog::Opened(WINDOW win) {
    window_ = win;
    list_ = std::make_unique<AttributeListBox>(this, kServerList, console_code::kAttachRequest,
                                               binding::kAttribute);
    nameField_ = std::make_unique<AttributeEditField>(
        this, kNameField, console_code::kAttachRequest, binding::kAttribute, 0);
    localBox_ = &AddControl<AttributeCheckBox>(this, kLocalBox, console_code::kAutoConnectBox,
                                               binding::kAttribute);
    std::string autoConnect;
    if (services_.readAutoConnect) {
        (void)services_.readAutoConnect(autoConnect);  // unread: the box stays unchecked
    }
    localBox_->SetValueText(autoConnect);
    // Without a serverInstalled service the box stays enabled; only a plain "no" disables it.
    if (services_.serverInstalled && !services_.serverInstalled()) {
        localBox_->Disable();
    }
    LayoutColumns(win);

    std::vector<ServerRowFields> hosts;
    if (services_.hosts) {
        hosts = services_.hosts();
    }
    // Registering comes before the return for an empty list, since a dialog still searching
    // depends on these announcements for its first row.
    if (Owner()) {
        for (int32_t code : kFollowed) {
            (void)Owner()->Register(code, this);  // 0, or registered already
        }
        registered_ = true;
    }
    // The searching row goes in without AddRow and is not selected, so it gets no names_ entry and
    // serverName_ is left alone.
    if (hosts.empty()) {
        list_->AddItem(kSearchingRow, false);
        return;
    }
    for (const ServerRowFields& host : hosts) {
        AddRow(host);
    }
    (void)list_->SelectFirst();  // the list holds a row
    NameTheSelection();
}

void MonitorServerDialog::Closed() {
    // Stands before the test so that a dialog that never registered, having no owner, still ends
    // its attach.
    EndAttach();
    if (!registered_) {
        return;
    }
    // Cleared first, so a second call, from the destructor after E_DESTROY, neither unregisters
    // nor releases the host list again.
    registered_ = false;
    if (Owner()) {
        for (int32_t code : kFollowed) {
            (void)Owner()->Unregister(code, this);  // the dialog is going; nothing to tell
        }
        (void)Owner()->Set(kHostListCode, "");  // the merged list is released
    }
}

int32_t MonitorServerDialog::EventHandler(WINDOW win, EVENT* ev) {
    ResourceDialog::EventHandler(win, ev);
    switch (ev->type) {
        case E_CREATE:
            Opened(win);
            break;
        case E_DESTROY:
            Closed();
            // AttachDone tests this before a re-attach, so none is started for a window that has
            // gone.
            window_ = NULL_WIN;
            break;
        case E_USER:
            if (ev->v.user.id == kAttachDone) {
                AttachDone();
            }
            break;
        case E_CONTROL:
            switch (ev->v.ctl.id) {
                case kAttachButton:
                    OnAttach();
                    break;
                case kCancelButton:
                    xvt_vobj_destroy(win);
                    break;
                case kNameField:
                    OnNameChanged(ev);
                    break;
                case kServerList:
                    OnListEvent(ev);
                    break;
                case kLocalBox:
                    if (localBox_) {
                        localBox_->Toggle();
                    }
                    break;
                default:
                    break;
            }
            break;
        default:
            break;
    }
    return 0;
}

void MonitorServerDialog::OnNameChanged(EVENT* ev) {
    if (!nameField_) {
        return;
    }
    // Read on focus changes too, so serverName_ holds the field's text, cut at kTitleChars, even
    // when the selection is left alone below.
    serverName_ = nameField_->ReadText().substr(0, DialogControl::kTitleChars);
    if (ev->v.ctl.ci.v.edit.focus_change) {
        return;
    }
    WINDOW listWin = list_ ? list_->ControlWindow() : NULL_WIN;
    // The old highlight goes first: a name typed halfway matches no row, and a row left selected
    // would disagree with the field. On a match serverName_ takes the list's spelling while the
    // field keeps the typed one.
    xvt_list_set_sel(listWin, -1, FALSE);
    std::string row;
    if (FindRowByName(serverName_, row) == Status::kOk) {
        (void)list_->SelectByValue(row);  // the row was just found
    }
}

void MonitorServerDialog::OnListEvent(EVENT* ev) {
    if (!list_) {
        return;
    }
    if (ev->v.ctl.ci.v.lbox.dbl_click) {
        OnAttach();
        return;
    }
    std::string row;
    if (list_->GetSelectedValue(row) != Status::kOk) {
        return;
    }
    // The searching row is no server: the field shows a blank in place of its text.
    if (row == kSearchingRow) {
        serverName_ = row;
        SetNameText(" ");
        return;
    }
    NameTheSelection();
}

// A name that cannot be attached starts nothing, yet the AutoConnect choice is written all the
// same.
void MonitorServerDialog::OnAttach() {
    if (Attaching()) {
        return;  // one at a time: the button is off meanwhile
    }
    xvt_scr_set_busy_cursor();
    // Read from the control itself; without the box or its window this is false and "NO" is
    // written.
    bool local =
        localBox_ && localBox_->ControlWindow() && xvt_ctl_is_checked(localBox_->ControlWindow());
    if (IsAttachableName(serverName_)) {
        // Kept for a failed attach, which leaves the console on no server: the name the
        // console attached with, not the one the server calls itself, which may name nothing.
        currentServer_ = services_.attachedName ? services_.attachedName() : std::string();
        StartAttach(serverName_, false);
    }
    // Written now: the dialog may be gone when the attach comes back.
    if (services_.writeAutoConnect &&
        services_.writeAutoConnect(local ? "YES" : "NO") != Status::kOk) {
        const char* text = "AutoConnect could not be written to the configuration file.";
        ReportError(text, __FILE__, __LINE__);
        xvt_dm_post_error("%s", text);
    }
}

void MonitorServerDialog::StartAttach(const std::string& name, bool reattach) {
    // Kept for AttachDone, which words the failure with the name tried, whatever serverName_ has
    // become by then.
    attachName_ = name;
    reattaching_ = reattach;
    if (WINDOW button = xvt_win_get_ctl(window_, kAttachButton); button != NULL_WIN) {
        xvt_vobj_set_enabled(button, FALSE);
    }
    // The callback holds the window's handle, not `this`, so it reads no member of a dialog that
    // may be gone.
    WINDOW dialog = window_;
    // Refused when the dialog went meanwhile: then nobody waits for the result.
    auto done = [dialog] { (void)xvt_win_post_user(dialog, kAttachDone, nullptr); };
    // The job gets its own copy of the name, because it outlasts this call and the caller's string
    // may change.
    attach_.Start([this, name] { return Attach(name); }, done);
}

void MonitorServerDialog::EndAttach() {
    (void)attach_.Cancel(services_.cancelAttach);  // the dialog is going: nobody is told
}

void MonitorServerDialog::AttachDone() {
    // A kAttachDone already posted can still arrive after EndAttach; there is no result to take
    // then.
    if (!attach_.Running()) {
        return;
    }
    // Joined before anything else, as the re-attach below starts attach_ again.
    const Status result = attach_.Join();
    if (WINDOW button = xvt_win_get_ctl(window_, kAttachButton); button != NULL_WIN) {
        xvt_vobj_set_enabled(button, TRUE);
    }
    // A re-attach stops here even when it failed, so one failure cannot set off an endless row of
    // them; the dialog stays open for another choice.
    if (reattaching_ || result == Status::kConnectCancelled) {
        return;  // the re-attach's result is not looked at
    }
    if (result == Status::kOk) {
        // Destroying the window brings E_DESTROY and with it Closed, so nothing of the dialog is
        // used afterwards.
        xvt_vobj_destroy(window_);
        return;
    }
    xvt_scr_beep();
    AttachFailure failure = AttachFailureFor(result, attachName_);
    if (!failure.note.empty()) {
        xvt_dm_post_note("%s", failure.note.c_str());
    }
    // If attaching to B fails while the console was on A, A is attached again, provided the
    // failure asks for it. An empty name means there was no server to go back to.
    if (failure.reattachCurrent && !currentServer_.empty() && window_ != NULL_WIN) {
        StartAttach(currentServer_, true);
    }
}

int32_t MonitorServerDialog::Notify(AttributeUpdate* update) {
    if (update == nullptr) {
        return 0;
    }
    int32_t code = update->Code();
    if (code != kHostAdded && code != kHostChanged && code != kHostRemoved) {
        return ResourceDialog::Notify(update);
    }
    std::optional<ServerRowFields> fields = RowFieldsOf(*update);
    // An update that yields no fields is dropped, as is one that comes before Opened has made the
    // list.
    if (!fields || !list_) {
        return 0;
    }
    if (code == kHostAdded) {
        AddHost(*fields);
    } else if (code == kHostChanged) {
        ChangeHost(*fields);
    } else {
        RemoveHost(*fields);
    }
    return 0;
}

void MonitorServerDialog::AddHost(const ServerRowFields& fields) {
    if (FindEntry(fields.name) >= 0) {
        ChangeHost(fields);  // announced again: one row per server
        return;
    }
    // The removal doubles as the question: it succeeds only if the list was still searching.
    bool wasSearching = list_->RemoveItem(kSearchingRow) == Status::kOk;
    AddRow(fields);
    if (wasSearching && list_->SelectedItem() == nullptr) {
        // The first server found is offered as the dialog offers the first one it opens with.
        (void)list_->SelectByValue(FormatServerRow(fields));  // the row was just added
        NameTheSelection();
    }
}

void MonitorServerDialog::ChangeHost(const ServerRowFields& fields) {
    ListItem* selected = list_->SelectedItem();
    std::string row = FormatServerRow(fields);
    int32_t index = FindEntry(fields.name);
    // A change for a server not listed counts as its arrival.
    if (index < 0) {
        (void)list_->RemoveItem(kSearchingRow);  // 100: the list was not searching
        AddRow(fields);
        return;
    }
    ListItem* changed = list_->ItemAt(index);
    // The item stays and only its text changes, so its address, and with it the names_ entry,
    // remains good.
    changed->SetText(row);
    if (selected != nullptr) {
        (void)list_->SelectByValue(selected->Value());  // the remembered row is still listed
    }
}

void MonitorServerDialog::RemoveHost(const ServerRowFields& fields) {
    int32_t index = FindEntry(fields.name);
    if (index < 0) {
        return;
    }
    // Must precede the removal, while the index still leads to this item. A key left behind could
    // match a later item at the same address and give it the wrong name.
    names_.erase(list_->ItemAt(index));
    (void)list_->RemoveItem(list_->ItemAt(index)->Value());  // the row was just found
    // With the last server gone the dialog is back to searching, and the emptied name keeps Attach
    // from using the removed one.
    if (list_->ItemCount() == 0) {
        list_->AddItem(kSearchingRow, false);
        SetNameText("");
        serverName_.clear();
    } else if (list_->SelectedItem() == nullptr) {
        // The highlighted row and the name field agree, so Attach attaches what is shown.
        (void)list_->SelectByValue(list_->ItemAt(0)->Value());  // the row is listed
        NameTheSelection();
    }
}

}  // namespace kestrel
