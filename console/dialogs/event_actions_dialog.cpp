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
#include "xvt/resource.h"

namespace kestrel {

namespace {

constexpr const char* kNamesSection = "FlexEventNames";
constexpr size_t kLog = 0;
constexpr size_t kShutdown = 6;

int32_t Number(const std::string& text) {
    return static_cast<int32_t>(std::strtol(text.c_str(), nullptr, 10));
}

// An event's record code, 20000 + its number; none when the event is no number (digits alone)
// or that is no 32-bit code.
std::optional<int32_t> RecordCodeOf(const std::string& event) {
    if (event.empty() ||
        !std::all_of(event.begin(), event.end(), [](char c) { return c >= '0' && c <= '9'; })) {
        return std::nullopt;
    }
    long long number = std::strtoll(event.c_str(), nullptr, 10);
    if (number < std::numeric_limits<int32_t>::min() ||
        number > std::numeric_limits<int32_t>::max() - EventActionsDialog::kRecordBase) {
        return std::nullopt;
    }
    return static_cast<int32_t>(number + EventActionsDialog::kRecordBase);
}

}  // namespace

// --- display-free rules ------------------------------------------------------------------------

std::string EditLetters(std::string letters, char letter, bool on) {
    size_t at = letters.find(letter);
    if (on && at == std::string::npos) {
        letters.push_back(letter);
    } else if (!on && at != std::string::npos) {
        letters.erase(at, 1);
    }
    return letters;
}

ActionDisplay ShowActions(int32_t eventNumber, const std::string& letters) {
    ActionDisplay display;
    for (size_t i = 0; i < kActionBoxes.size(); ++i) {
        bool on = letters.find(kActionBoxes[i].letter) != std::string::npos;
        display.boxes[i] = {on, true, on};
    }
    BoxState& shutdown = display.boxes[kShutdown];
    switch (eventNumber) {
        case 2001:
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

std::vector<EventEntry> EventEntries(const std::string& events,
                                     const std::function<std::string(const std::string&)>& name) {
    std::vector<EventEntry> entries;
    for (const std::string& listed : SplitChoices(events)) {
        const std::string event(Trim(listed));
        std::optional<int32_t> record = RecordCodeOf(event);
        if (!record) {
            continue;  // no record can carry it
        }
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

char EventActionsDialog::ActionLetter(int32_t code) {
    for (const ActionBox& box : kActionBoxes) {
        if (box.code == code) {
            return box.letter;
        }
    }
    return '-';
}

int32_t EventActionsDialog::SelectedRecord() const {
    std::string value;
    if (!events_ || events_->GetSelectedValue(value) != Status::kOk) {
        return 0;
    }
    return Number(value);
}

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
    text.clear();
    Message read(message_type::kGroupRead);
    auto item = std::make_unique<MessageItem>(message_type::kGroupRead, record, nullptr);
    // Asked without a text: an answer gives it one, even an empty one.
    item->AddSubValue(code, static_cast<const char*>(nullptr));
    MessageItem* asked = item.get();
    (void)read.AddItem(std::move(item));  // a group read takes its own item type
    int32_t result = Code(RecordDialog::GetGroup(read));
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

bool EventActionsDialog::Pending(int32_t record, int32_t code, std::string& text) const {
    const MessageItem* item = record_->FindItem(record);
    const AttributeValue* sub = item ? item->FindSubValue(code) : nullptr;
    if (!sub) {
        return false;
    }
    text = sub->Text() ? sub->Text() : "";
    return true;
}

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
    if (MessageItem* item = record_->FindItem(code)) {
        item->SetValue(value);
        return status::kOk;
    }
    return record_->AddItem(std::make_unique<MessageItem>(message_type::kSet, code, value));
}

void EventActionsDialog::ShowEventActions() {
    xvt_scr_set_busy_cursor();
    WINDOW win = Window();
    int32_t record = SelectedRecord();
    std::string letters;
    const int32_t read = CurrentLetters(letters);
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
    xvt_vobj_set_enabled(xvt_win_get_ctl(win, kReset), record != 0 ? TRUE : FALSE);
    xvt_vobj_set_title(xvt_win_get_ctl(win, kReason), record != 0 ? display.reason.c_str() : "");
    if (read != status::kOk) {
        TableDialog::ReportFailure(display.reason);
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
    std::string letters;
    if (Get(kDefaultLetters, letters) == status::kOk) {
        (void)Set(kLetters, letters);  // an event is selected: the read needed one
    }
    ShowEventActions();
}

void EventActionsDialog::ResetAllEvents() {
    for (int32_t i = 0; events_ && i < events_->ItemCount(); ++i) {
        int32_t record = Number(events_->ItemAt(i)->Value());
        std::string letters;
        if (ReadForEvent(record, kDefaultLetters, letters) == status::kOk) {
            (void)StorePending(record, kLetters, letters);  // fails only for a refused item
        }
    }
    ShowEventActions();
}

void EventActionsDialog::Close() {
    if (Window() != NULL_WIN) {
        xvt_vobj_destroy(Window());
    }
}

void EventActionsDialog::Confirm() {
    if (Status result = SetGroup(*record_); result != Status::kOk) {
        TableDialog::ReportFailure("The event actions were not saved (" + StatusText(Code(result)) +
                                   ").");
        return;
    }
    Close();
}

int32_t EventActionsDialog::EventHandler(WINDOW win, EVENT* ev) {
    ResourceDialog::EventHandler(win, ev);
    if (ev->type == E_CREATE) {
        auto& list =
            AddControl<AttributeListBox>(this, kEventList, kEvents, binding::kNeverWritten);
        events_ = &list;
        std::string events;
        (void)ResourceDialog::Get(kEvents, events);  // none read: an empty list
        ConfigManager* config = ConfigManager::Instance();
        auto name = [config](const std::string& event) {
            std::string shown;
            if (!config || config->Get(kNamesSection, event.c_str(), shown) != Status::kOk) {
                shown = "Unknown";
            }
            return shown;
        };
        for (const EventEntry& entry : EventEntries(events, name)) {
            if (list.AddValueText(entry.recordCode, entry.name) != Status::kOk) {
                break;  // the list's pairs are used up: later events show their codes
            }
        }
        for (const EventEntry& entry : EventEntries(events, name)) {
            list.AddItem(entry.recordCode, false);
        }
        (void)list.SelectFirst();  // no events: nothing to select
        for (size_t i = 0; i < kActionBoxes.size(); ++i) {
            uint32_t flags = i == kLog ? binding::kNeverWritten : binding::kAttribute;
            boxes_[i] = &AddControl<AttributeCheckBox>(this, kActionBoxes[i].box,
                                                       kActionBoxes[i].code, flags);
        }
        ShowEventActions();
        return 0;
    }
    if (ev->type != E_CONTROL) {
        return 0;
    }
    int32_t id = ev->v.ctl.id;
    for (size_t i = 0; i < kActionBoxes.size(); ++i) {
        if (kActionBoxes[i].box == id && boxes_[i]) {
            boxes_[i]->Toggle();
            bool on = xvt_ctl_is_checked(boxes_[i]->ControlWindow()) != 0;
            xvt_vobj_set_enabled(xvt_win_get_ctl(win, id + 1), on ? TRUE : FALSE);
            (void)Set(kActionBoxes[i].code, on ? "Yes" : "No");  // an event is selected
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
