/*
 * Runs the dialog as a cycle around one pending message, record_. E_CREATE builds the controls and
 * starts a read of the event list, whose answer fills the list and shows the first event. After
 * that a click resolves the selection to a record code, takes the event's letters from record_ or
 * else from the server through exchange_, and stores edits or defaults with StorePending. Display
 * sets the boxes from the letters, and Confirm sends the whole record. Work handed to exchange_
 * captures the owner, record codes or a message copy but no control, so the selection has to be
 * read before a read starts.
 */
#include "console/dialogs/event_actions_dialog.h"

#include <algorithm>
#include <cstdlib>
#include <limits>
#include <optional>

#include "console/dialogs/dialog_builder.h"
#include "console/dialogs/notification_dialogs.h"
#include "foundation/config_manager.h"
#include "foundation/status.h"
#include "foundation/text.h"
#include "ui/attribute_check_box.h"
#include "ui/attribute_list_box.h"
#include "ui/bound_text.h"
#include "ui/group_owner.h"
#include "xvt/resource.h"

namespace kestrel {

namespace {

constexpr const char* kNamesSection = "FlexEventNames";
// Both are indexes into kActionBoxes and the arrays parallel to it: 0 is the 'L' box (id 6) and 6
// the 'S' box (id 18). Reordering that table means changing these as well.
constexpr size_t kLog = 0;
constexpr size_t kShutdown = 6;

// Text that does not start with a number gives 0, which is also the dialog's value for "no event
// selected".
int32_t Number(const std::string& text) {
    return static_cast<int32_t>(std::strtol(text.c_str(), nullptr, 10));
}

// An event's record code, 20000 + its number; none when the event is no number (digits alone)
// or that is no 32-bit code.
std::optional<int32_t> RecordCodeOf(const std::string& event) {
    // The empty test is needed because all_of holds for an empty range; without it an empty entry
    // would pass as number 0 and become record 20000. Signs and blanks are refused as well.
    if (event.empty() ||
        !std::all_of(event.begin(), event.end(), [](char c) { return c >= '0' && c <= '9'; })) {
        return std::nullopt;
    }
    // On overflow strtoll returns its largest value, so an overlong row of digits still fails the
    // range test below. The highest number accepted is 2147483647 - 20000 = 2147463647, which
    // keeps the sum within 32 bits. Event 2001 becomes record 22001.
    long long number = std::strtoll(event.c_str(), nullptr, 10);
    if (number < std::numeric_limits<int32_t>::min() ||
        number > std::numeric_limits<int32_t>::max() - EventActionsDialog::kRecordBase) {
        return std::nullopt;
    }
    return static_cast<int32_t>(number + EventActionsDialog::kRecordBase);
}

// One code of one event from the server: a group read of the event's record item. Safe off
// the user-interface thread.
int32_t ReadEventCode(GroupOwner* owner, int32_t record, int32_t code, std::string& text) {
    text.clear();
    if (owner == nullptr) {
        return status::kNotConnected;
    }
    Message read(message_type::kGroupRead);
    auto item = std::make_unique<MessageItem>(message_type::kGroupRead, record, nullptr);
    // Asked without a text: an answer gives it one, even an empty one.
    item->AddSubValue(code, static_cast<const char*>(nullptr));
    // The plain pointer is taken before the item is moved away. The message owns the item from
    // then on and lives to the end of this function, so the answer can be read back through it.
    MessageItem* asked = item.get();
    (void)read.AddItem(std::move(item));  // a group read takes its own item type
    int32_t result = Code(owner->GetGroup(read));
    // Three outcomes are checked in turn: the request as a whole, then this item, then whether a
    // value came back. Text that did come back is copied even beside a failing status, so callers
    // must test the status before they use the text.
    if (result == status::kOk) {
        result = asked->StatusWord();  // the server refused this event's item
    }
    const AttributeValue* sub = asked->FindSubValue(code);
    if (sub && sub->Text()) {
        text = sub->Text();
    } else if (result == status::kOk) {
        result = status::kNotResolved;  // the server's answer left the value out
    }
    return result;
}

}  // namespace

// --- display-free rules ------------------------------------------------------------------------

std::string EditLetters(std::string letters, char letter, bool on) {
    // The match is exact in case, and letters that have no box keep their place: "LXA" with 'A'
    // switched off becomes "LX", and switching 'S' on then gives "LXS".
    size_t at = letters.find(letter);
    if (on && at == std::string::npos) {
        letters.push_back(letter);
    } else if (!on && at != std::string::npos) {
        letters.erase(at, 1);
    }
    return letters;
}

// Takes the bare event number, without the 20000 of the record code. Each box starts from whether
// its letter is present, with its options button following it; the switch then overrides single
// boxes. Only the display changes here: the letters themselves stay as they are, even for a forced
// box.
ActionDisplay ShowActions(int32_t eventNumber, const std::string& letters) {
    ActionDisplay display;
    for (size_t i = 0; i < kActionBoxes.size(); ++i) {
        bool on = letters.find(kActionBoxes[i].letter) != std::string::npos;
        display.boxes[i] = {on, true, on};
    }
    BoxState& shutdown = display.boxes[kShutdown];
    switch (eventNumber) {
        case 2001:
            // The loop starts after kLog, so the log box still follows its letter and can be
            // changed, while the other six are cleared and locked.
            for (size_t i = kLog + 1; i < display.boxes.size(); ++i) {
                display.boxes[i] = {false, false, false};
            }
            display.reason = "The server only logs this event.";
            break;
        case 1000:
        case 1005:
        case 1006:
            shutdown = {false, false, false};
            display.reason = "The server never shuts down on this event.";
            break;
        case 2003:
            // The fields are checked, enabled, options: the tick cannot be removed, yet the
            // options button stays usable. Event 1016 below differs only in showing no tick.
            shutdown = {true, false, true};
            display.reason = "The server always shuts down on this event.";
            break;
        case 1016:
            shutdown = {false, false, true};
            display.reason = "The server decides the shutdown on this event.";
            break;
        default:
            break;
    }
    return display;
}

// Keeps the order of the server's list, so the first usable event becomes the first entry, the one
// FillEvents selects.
std::vector<EventEntry> EventEntries(const std::string& events,
                                     const std::function<std::string(const std::string&)>& name) {
    std::vector<EventEntry> entries;
    for (const std::string& listed : SplitChoices(events)) {
        const std::string event(Trim(listed));
        std::optional<int32_t> record = RecordCodeOf(event);
        if (!record) {
            continue;  // no record can carry it
        }
        // Duplicates are judged by record code and not by the listed text: 1000 and 01000 both
        // give "21000", so the second is dropped.
        std::string code = std::to_string(*record);
        auto same = [](const std::string& a) {
            return [&a](const EventEntry& e) { return SameText(e.recordCode, a); };
        };
        if (std::any_of(entries.begin(), entries.end(), same(code))) {
            continue;  // the same event listed twice is one event
        }
        std::string shown = name(event);
        auto taken = [&entries](const std::string& text) {
            return std::any_of(entries.begin(), entries.end(),
                               [&text](const EventEntry& e) { return SameText(e.name, text); });
        };
        // A loop, since the lengthened name may be taken too; it ends because the name grows on
        // each pass while the entries stay the same. If 3001 and 3002 are both named "Unknown",
        // the first keeps that name and the second becomes "Unknown (3002)".
        while (taken(shown)) {
            shown += " (" + event + ")";
        }
        entries.push_back({code, shown});
    }
    return entries;
}

// --- the dialog ---------------------------------------------------------------------------------

EventActionsDialog::EventActionsDialog(Observable* owner, int32_t rid, Message* record,
                                       RecordDefaults* defaults)
    : detail::OwnedRecord{record ? nullptr : std::make_unique<Message>(message_type::kGroupWrite)},
      RecordDialog(owner, rid, record ? record : owned.get(), defaults),
      record_(record ? record : owned.get()) {}

EventActionsDialog::~EventActionsDialog() = default;

// '-' means the code belongs to no box. Set relies on this to tell box codes from others, so '-'
// must not become a letter in kActionBoxes.
char EventActionsDialog::ActionLetter(int32_t code) {
    for (const ActionBox& box : kActionBoxes) {
        if (box.code == code) {
            return box.letter;
        }
    }
    return '-';
}

// The list's values are record codes, so event 1005 comes back as 21005. Before E_CREATE has made
// the list the result is 0, the same as with nothing selected.
int32_t EventActionsDialog::SelectedRecord() const {
    std::string value;
    if (!events_ || events_->GetSelectedValue(value) != Status::kOk) {
        return 0;
    }
    return Number(value);
}

// A per-event code such as 10002 is not an item of its own but a sub-value inside the event's
// item. With event 2001 selected it therefore matches item 22001; with no selection it matches
// nothing. Other codes must equal the item's code.
int32_t EventActionsDialog::MatchesItem(int32_t code, const MessageItem* item) {
    if (!item) {
        return 0;
    }
    if (IsPerEvent(code)) {
        int32_t selected = SelectedRecord();
        return selected != 0 && item->Code() == selected ? 1 : 0;
    }
    return item->Code() == code ? 1 : 0;
}

int32_t EventActionsDialog::ReadForEvent(int32_t record, int32_t code, std::string& text) {
    return ReadEventCode(dynamic_cast<GroupOwner*>(Owner()), record, code, text);
}

// Owner and selection are fixed when the reader is made, so the reader touches no control and
// stays with the same event if the selection changes later. It holds a plain pointer to the owner,
// which must outlive it.
RecordDefaults::Reader EventActionsDialog::ReaderAside() {
    Observable* owner = Owner();
    return [owner, groups = dynamic_cast<GroupOwner*>(owner), record = SelectedRecord()](
               int32_t code, std::string& buffer) {
        if (owner == nullptr) {
            return status::kNotConnected;
        }
        // kEvents (10001) falls in the per-event range, as 10001 / 100 is 100, but it is the list
        // of events itself. It has to be excepted here, and in Get, or it would be asked of a
        // single event's record.
        if (!IsPerEvent(code) || code == kEvents) {
            return owner->Get(code, buffer);
        }
        if (record == 0) {
            buffer.clear();
            return status::kNotResolved;
        }
        return ReadEventCode(groups, record, code, buffer);
    };
}

void EventActionsDialog::ReadEventThen(int32_t record, int32_t code, bool listAnswers,
                                       std::function<void(int32_t, std::string)> then) {
    auto* owner = dynamic_cast<GroupOwner*>(Owner());
    // Set before Start because ShowPhase consults it to decide whether the event list stays on
    // during the wait.
    listAnswers_ = listAnswers;
    exchange_.Start<EventRead>(
        Window(), WindowExchange::Phase::kLoading,
        [owner, record, code] {
            EventRead answer;
            answer.result = ReadEventCode(owner, record, code, answer.text);
            return answer;
        },
        [then = std::move(then)](EventRead answer) {
            then(answer.result, std::move(answer.text));
        });
}

// True with empty text differs from false: it means the event's actions were all switched off
// here, and callers then must not fetch the server's letters again. When the result is false, text
// is left untouched.
bool EventActionsDialog::Pending(int32_t record, int32_t code, std::string& text) const {
    const MessageItem* item = record_->FindItem(record);
    const AttributeValue* sub = item ? item->FindSubValue(code) : nullptr;
    if (!sub) {
        return false;
    }
    text = sub->Text() ? sub->Text() : "";
    return true;
}

// Keeps one item per event and one sub-value per code, so a second edit overwrites the first
// instead of adding another. The pointer to a new item is used only after AddItem has accepted it,
// since the record then owns it.
int32_t EventActionsDialog::StorePending(int32_t record, int32_t code, const std::string& value) {
    MessageItem* item = record_->FindItem(record);
    if (!item) {
        auto made = std::make_unique<MessageItem>(message_type::kGroupWrite, record, nullptr);
        item = made.get();
        if (int32_t result = record_->AddItem(std::move(made)); result != status::kOk) {
            return result;
        }
    }
    if (AttributeValue* sub = item->FindSubValue(code)) {
        return sub->SetText(value.c_str());
    }
    item->AddSubValue(code, value);
    return status::kOk;
}

// Reads on the calling thread when nothing is pending, unlike ToggleAction, which reads through
// the exchange. With no event selected it returns kOk and no letters, so that a caller has to
// check the selection itself, as Set does.
int32_t EventActionsDialog::CurrentLetters(std::string& letters) {
    letters.clear();
    int32_t record = SelectedRecord();
    if (record == 0 || Pending(record, kLetters, letters)) {
        return status::kOk;
    }
    int32_t result = ReadForEvent(record, kLetters, letters);
    if (result != status::kOk) {
        letters.clear();
    }
    return result;
}

// A per-event code is read from the server even when record_ holds a pending value for it; Pending
// and CurrentLetters are the ways to see the edit.
int32_t EventActionsDialog::Get(int32_t code, std::string& buffer) {
    if (!Owner()) {
        return status::kNotConnected;
    }
    if (!IsPerEvent(code) || code == kEvents) {
        return ResourceDialog::Get(code, buffer);
    }
    int32_t record = SelectedRecord();
    if (record == 0) {
        buffer.clear();
        return status::kNotResolved;
    }
    return ReadForEvent(record, code, buffer);
}

// Sorts the code by kind, and the box codes come first. Code 10102 with "Yes" on letters "L" calls
// Set again with 10002 and "LA", which then takes the per-event branch and is stored. A value
// other than "Yes" switches the action off.
int32_t EventActionsDialog::Set(int32_t code, const std::string& value) {
    if (char letter = ActionLetter(code); letter != '-') {
        if (SelectedRecord() == 0) {
            return status::kNotResolved;
        }
        std::string letters;
        if (int32_t read = CurrentLetters(letters); read != status::kOk) {
            return read;  // an edit of letters never read would replace the server's
        }
        return Set(kLetters, EditLetters(letters, letter, SameText(value, "Yes")));
    }
    if (code == kEditUsers) {
        if (editUsers_) {
            editUsers_();
        }
        return status::kOk;
    }
    if (IsPerEvent(code)) {
        int32_t record = SelectedRecord();
        return record != 0 ? StorePending(record, code, value) : status::kNotResolved;
    }
    // Codes outside the per-event range become items of their own in the same record; a repeated
    // code replaces the earlier value.
    if (MessageItem* item = record_->FindItem(code)) {
        item->SetValue(value);
        return status::kOk;
    }
    return record_->AddItem(std::make_unique<MessageItem>(message_type::kSet, code, value));
}

void EventActionsDialog::ShowEventActions() {
    xvt_scr_set_busy_cursor();
    int32_t record = SelectedRecord();
    std::string letters;
    if (record == 0 || Pending(record, kLetters, letters)) {
        if (exchange_.Busy()) {
            exchange_.Drop();  // the event shown before: its answer is not wanted
        }
        Display(record, status::kOk, letters);
        return;
    }
    // The record code is captured, so the answer is shown under the event it was asked for and not
    // under whatever is selected when it arrives.
    ReadEventThen(record, kLetters, true, [this, record](int32_t read, std::string answered) {
        Display(record, read, read == status::kOk ? answered : std::string());
    });
}

void EventActionsDialog::Display(int32_t record, int32_t read, const std::string& letters) {
    // Confirm passes shown_.letters back in as the parameter. The braces build a complete copy
    // before the assignment, so the reference still reads the same letters afterwards.
    shown_ = {record, read, letters};
    WINDOW win = Window();
    // With no event the record is 0 and the number becomes -20000, which matches no special event;
    // the loop below then turns each box off.
    ActionDisplay display = ShowActions(record - kRecordBase, letters);
    if (read != status::kOk) {
        display.reason = "The actions of this event could not be read (" + StatusText(read) + ").";
    }
    for (size_t i = 0; i < kActionBoxes.size(); ++i) {
        const BoxState& state = display.boxes[i];
        // Without an event, or without its actions, nothing can be changed.
        bool any = record != 0 && read == status::kOk;
        if (AttributeCheckBox* box = boxes_[i]) {
            box->SetChecked(any && state.checked);
            (any && state.enabled) ? box->Enable() : box->Disable();
        }
        xvt_vobj_set_enabled(xvt_win_get_ctl(win, kActionBoxes[i].box + 1),
                             any && state.options ? TRUE : FALSE);
    }
    // Reset depends only on an event being selected, so the defaults can still be fetched after a
    // failed read of the letters.
    xvt_vobj_set_enabled(xvt_win_get_ctl(win, kReset), record != 0 ? TRUE : FALSE);
    xvt_vobj_set_title(xvt_win_get_ctl(win, kReason), record != 0 ? display.reason.c_str() : "");
    if (read != status::kOk) {
        TableDialog::ReportFailure(display.reason);
    }
}

void EventActionsDialog::ToggleAction(size_t box, bool on) {
    // The selection is taken once and captured below, so the edit lands on the event that was
    // clicked. In the direct branch Set finds the pending letters and does not read from the
    // server; without an event it refuses and stores nothing.
    const int32_t record = SelectedRecord();
    std::string letters;
    if (record == 0 || Pending(record, kLetters, letters)) {
        (void)Set(kActionBoxes[box].code, on ? "Yes" : "No");  // the letters are at hand
        return;
    }
    // The event's letters are read first: an edit of letters never read would replace the
    // server's.
    ReadEventThen(record, kLetters, false,
                  [this, record, box, on](int32_t read, std::string answered) {
                      if (read == status::kOk) {
                          std::string edited = EditLetters(answered, kActionBoxes[box].letter, on);
                          // Fails only for a refused item: the boxes then show what the server has.
                          if (StorePending(record, kLetters, edited) == status::kOk) {
                              answered = edited;
                          }
                      }
                      Display(record, read, read == status::kOk ? answered : std::string());
                  });
}

void EventActionsDialog::ShowPhase(WindowExchange::Phase phase) {
    WINDOW win = Window();
    const xvt_res::DialogTemplate* dialog = xvt_res::FindDialog(ResourceId());
    if (win == NULL_WIN || dialog == nullptr || dialog->title == nullptr) {
        return;
    }
    const bool busy = phase != WindowExchange::Phase::kIdle;
    // The title is built from the template's title each time, not from the window's current one,
    // so the phase texts do not pile up.
    xvt_vobj_set_title(win, WindowExchange::TitleFor(dialog->title, phase).c_str());
    if (busy) {
        xvt_scr_set_busy_cursor();
    }
    // Matches Reset, the box ids 6 to 18 and the button beside each box, 7 to 19. On the return to
    // idle these are skipped below, because enabling them all would open boxes that Display keeps
    // locked, such as those of event 2001.
    auto perEvent = [](int32_t id) {
        return id == kReset ||
               std::any_of(kActionBoxes.begin(), kActionBoxes.end(), [id](const ActionBox& box) {
                   return id == box.box || id == box.box + 1;
               });
    };
    for (const xvt_res::DialogItem& item : dialog->items) {
        // Cancel always answers; the event's own controls come back with its display.
        if (item.id <= 0 || item.id == kCancelId ||
            (busy && item.id == kEventList && listAnswers_) || (!busy && perEvent(item.id))) {
            continue;
        }
        if (WINDOW ctl = xvt_win_get_ctl(win, item.id); ctl != NULL_WIN) {
            xvt_vobj_set_enabled(ctl, busy ? FALSE : TRUE);
        }
    }
    if (busy) {
        for (AttributeCheckBox* box : boxes_) {
            if (box != nullptr) {
                box->Disable();
            }
        }
    }
}

void EventActionsDialog::OpenActionOptions(int32_t buttonId) {
    xvt_scr_set_busy_cursor();
    std::string name;
    if (!events_ || events_->GetFirstSelected(name) != Status::kOk) {
        return;
    }
    Observable* owner = Owner();
    // Templates of the program's own; each dialog reports what fails in it.
    auto run = [](NotificationDialog&& dialog) { (void)dialog.Run(); };
    // The ids are box ids plus one and must move with kActionBoxes: 9 goes with box 8 ('A'), 19
    // with box 18 ('S'). Each dialog gets record_, so its edits join the same pending write, and
    // this dialog as the source of values the record lacks.
    switch (buttonId) {
        case 9:
            run(NotifyAdministratorsDialog(owner, NotifyAdministratorsDialog::kResource, name,
                                           record_, this));
            break;
        case 11:
            run(NotifyUsersDialog(owner, NotifyUsersDialog::kResource, name, record_, this));
            break;
        case 13:
            run(RunCommandFileDialog(owner, RunCommandFileDialog::kResource, name, record_, this));
            break;
        case 15:
            run(SendEmailDialog(owner, SendEmailDialog::kResource, name, record_, this));
            break;
        case 17:
            run(PageUsersDialog(owner, PageUsersDialog::kResource, name, record_, this));
            break;
        case 19:
            run(ShutdownServerActionDialog(owner, ShutdownServerActionDialog::kResource, name,
                                           record_, this));
            break;
        default:
            break;  // Log Event has no options
    }
}

void EventActionsDialog::ResetThisEvent() {
    const int32_t record = SelectedRecord();
    if (record == 0) {
        ShowEventActions();  // no event: nothing to read
        return;
    }
    // The defaults become ordinary pending letters, so the server is not changed until the record
    // is sent. ShowEventActions afterwards finds them in the record and needs no second read. If
    // the read failed, it shows the earlier pending letters or asks the server for the current
    // ones.
    ReadEventThen(record, kDefaultLetters, false,
                  [this, record](int32_t read, const std::string& letters) {
                      if (read == status::kOk) {
                          // Fails only for a refused item: the event is left as it was.
                          (void)StorePending(record, kLetters, letters);
                      }
                      ShowEventActions();
                  });
}

void EventActionsDialog::ResetAllEvents() {
    // The codes are collected before the exchange starts, because the work inside it must not
    // touch the list control.
    std::vector<int32_t> records;
    for (int32_t i = 0; events_ && i < events_->ItemCount(); ++i) {
        records.push_back(Number(events_->ItemAt(i)->Value()));
    }
    auto* owner = dynamic_cast<GroupOwner*>(Owner());
    listAnswers_ = false;
    exchange_.Start<std::vector<EventRead>>(
        Window(), WindowExchange::Phase::kLoading,
        [owner, records] {
            std::vector<EventRead> answers;
            for (int32_t record : records) {
                EventRead answer;
                answer.result = ReadEventCode(owner, record, kDefaultLetters, answer.text);
                answers.push_back(std::move(answer));
            }
            return answers;
        },
        [this, records](std::vector<EventRead> answers) {
            // answers[i] belongs to records[i], as the work adds one answer per record in order,
            // failed reads included. A failed read skips only its own event, which keeps its
            // pending letters if it has some.
            for (size_t i = 0; i < records.size() && i < answers.size(); ++i) {
                if (answers[i].result == status::kOk) {
                    // Fails only for a refused item: the event is left as it was.
                    (void)StorePending(records[i], kLetters, answers[i].text);
                }
            }
            ShowEventActions();
        });
}

void EventActionsDialog::FillEvents(const std::string& events) {
    // The list must already exist; E_CREATE sets events_ before it starts the read that ends here.
    AttributeListBox& list = *events_;
    ConfigManager* config = ConfigManager::Instance();
    auto name = [config](const std::string& event) {
        std::string shown;
        if (!config || config->Get(kNamesSection, event.c_str(), shown) != Status::kOk) {
            // Events without a configured name all get this one, and EventEntries then adds their
            // numbers to tell them apart.
            shown = "Unknown";
        }
        return shown;
    };
    for (const EventEntry& entry : EventEntries(events, name)) {
        if (list.AddValueText(entry.recordCode, entry.name) != Status::kOk) {
            break;  // the list's pairs are used up: later events show their codes
        }
    }
    // Items are added in a second pass over the same entries, so running out of pairs above costs
    // later events their names but not their place in the list.
    for (const EventEntry& entry : EventEntries(events, name)) {
        list.AddItem(entry.recordCode, false);
    }
    (void)list.SelectFirst();  // no events: nothing to select
}

void EventActionsDialog::Close() {
    if (Window() != NULL_WIN) {
        xvt_vobj_destroy(Window());
    }
}

void EventActionsDialog::Confirm() {
    // Busy also covers a read still on its way, so nothing is sent before the letters it brings
    // have been dealt with.
    if (exchange_.Busy()) {
        return;  // once per press
    }
    auto report = [](Status result) {
        TableDialog::ReportFailure("The event actions were not saved (" + StatusText(Code(result)) +
                                   ").");
    };
    auto* owner = dynamic_cast<GroupOwner*>(Owner());
    // An owner that cannot take group requests, or none at all, goes through the inherited
    // SetGroup, and the call waits for its result. On both paths the dialog closes only after kOk,
    // so a refused write leaves the pending edits in record_.
    if (owner == nullptr) {
        if (Status result = SetGroup(*record_); result != Status::kOk) {
            report(result);
            return;
        }
        Close();
        return;
    }
    // The write goes with a copy: the dialog may close before it is answered.
    std::shared_ptr<Message> message = CopyOfMessage(*record_);
    listAnswers_ = false;
    exchange_.Start<Status>(
        Window(), WindowExchange::Phase::kSaving,
        [owner, message] { return owner->SetGroup(*message); },
        [this, report](Status result) {
            if (result != Status::kOk) {
                report(result);
                Display(shown_.record, shown_.read, shown_.letters);  // as it was
                return;
            }
            Close();
        });
}

int32_t EventActionsDialog::EventHandler(WINDOW win, EVENT* ev) {
    ResourceDialog::EventHandler(win, ev);
    if (ev->type == E_CREATE) {
        // The list and boxes are made before the exchange starts, since its answer goes straight
        // to FillEvents and ShowEventActions, which use them.
        events_ = &AddControl<AttributeListBox>(this, kEventList, kEvents, binding::kNeverWritten);
        for (size_t i = 0; i < kActionBoxes.size(); ++i) {
            uint32_t flags = i == kLog ? binding::kNeverWritten : binding::kAttribute;
            boxes_[i] = &AddControl<AttributeCheckBox>(this, kActionBoxes[i].box,
                                                       kActionBoxes[i].code, flags);
        }
        Observable* owner = Owner();
        listAnswers_ = false;
        exchange_.Start<EventRead>(
            Window(), WindowExchange::Phase::kLoading,
            [owner] {
                EventRead answer;
                answer.result = owner ? owner->Get(kEvents, answer.text) : status::kNotConnected;
                if (answer.result != status::kOk) {
                    answer.text.clear();  // none read: an empty list
                }
                return answer;
            },
            [this](const EventRead& answer) {
                // After a failed read the text is empty, which yields no entries and no selection,
                // so ShowEventActions leaves the boxes and Reset off.
                FillEvents(answer.text);
                ShowEventActions();
            });
        return 0;
    }
    if (ev->type != E_CONTROL) {
        return 0;
    }
    int32_t id = ev->v.ctl.id;
    for (size_t i = 0; i < kActionBoxes.size(); ++i) {
        if (kActionBoxes[i].box == id && boxes_[i]) {
            // The state is read back from the control after the toggle, so "on" is the new state.
            // The options button follows at once; when the letters must first be read, Display
            // sets both again once the answer is in.
            boxes_[i]->Toggle();
            bool on = xvt_ctl_is_checked(boxes_[i]->ControlWindow()) != 0;
            xvt_vobj_set_enabled(xvt_win_get_ctl(win, id + 1), on ? TRUE : FALSE);
            ToggleAction(i, on);
            return 0;
        }
        if (kActionBoxes[i].box + 1 == id) {
            OpenActionOptions(id);
            return 0;
        }
    }
    switch (id) {
        case kOkId:
            Confirm();
            break;
        case kCancelId:
            Close();
            break;
        case kEventList:
            ShowEventActions();
            break;
        case kReset:
            // Answers count from the first button: 0 is "This One" and 1 is "All". Cancel falls to
            // the default and changes nothing.
            switch (xvt_dm_post_ask("This One", "All", "Cancel", "%s", kResetQuestion)) {
                case 0:
                    ResetThisEvent();
                    break;
                case 1:
                    ResetAllEvents();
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

}  // namespace kestrel
