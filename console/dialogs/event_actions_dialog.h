#pragma once

// "Event Actions" (resource 21): the actions the server takes on each of its events. Every
// change, here and in the action options dialogs it opens, goes into one in-memory group write
// (the record), which OK sends in one request and Cancel drops. Values the record lacks are read
// per event with small group reads.

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "console/resources/dialogs.h"
#include "foundation/message.h"
#include "ui/record_defaults.h"
#include "ui/record_dialog.h"
#include "ui/window_exchange.h"

namespace kestrel {

class AttributeCheckBox;
class AttributeListBox;

// --- display-free rules ------------------------------------------------------------------------

// The action boxes in template order: box id, local code, letter; the options button is box + 1.
struct ActionBox {
    int32_t box;
    int32_t code;
    char letter;
};
inline constexpr std::array<ActionBox, 7> kActionBoxes{{{6, 10101, 'L'},
                                                        {8, 10102, 'A'},
                                                        {10, 10103, 'U'},
                                                        {12, 10105, 'C'},
                                                        {14, 10107, 'M'},
                                                        {16, 10106, 'P'},
                                                        {18, 10104, 'S'}}};

// The letters with the action switched on (appended unless present) or off (its first
// occurrence removed).
std::string EditLetters(std::string letters, char letter, bool on);

// What the boxes show for an event: some events force a box, which the server's letters do not
// say; the reason tells the user.
struct BoxState {
    bool checked = false;
    bool enabled = true;
    bool options = false;  // the options button
};
struct ActionDisplay {
    std::array<BoxState, 7> boxes{};
    std::string reason;
};
ActionDisplay ShowActions(int32_t eventNumber, const std::string& letters);

// One entry of the event list: record code 20000 + number, and the shown name; a name another
// entry already shows (ignoring case) gets the event's number, so that both can be chosen.
struct EventEntry {
    std::string recordCode;
    std::string name;
};
std::vector<EventEntry> EventEntries(const std::string& events,
                                     const std::function<std::string(const std::string&)>& name);

// --- the dialog ---------------------------------------------------------------------------------

namespace detail {
// Made before the dialog's base, so that the base is given the record it made.
struct OwnedRecord {
    std::unique_ptr<Message> owned;
};
}  // namespace detail

class EventActionsDialog : private detail::OwnedRecord, public RecordDialog, public RecordDefaults {
  public:
    static constexpr int32_t kResource = kEventActionsDialog;
    static constexpr int32_t kEventList = 4;
    static constexpr int32_t kReset = 20;
    static constexpr int32_t kReason = 21;
    static constexpr int32_t kEvents = 10001;
    static constexpr int32_t kLetters = 10002;
    static constexpr int32_t kDefaultLetters = 10040;
    static constexpr int32_t kEditUsers = 10201;
    static constexpr int32_t kRecordBase = 20000;
    static constexpr const char* kResetQuestion =
        "Do you want to revert the actions for  THIS EVENT or ALL EVENTS?";

    // Without a record the dialog makes its own and deletes it.
    explicit EventActionsDialog(Observable* owner, int32_t rid = kResource,
                                Message* record = nullptr, RecordDefaults* defaults = nullptr);
    ~EventActionsDialog() override;

    // Per-event codes (10000 to 10099) go to the selected event: reads ask the server for it,
    // writes become its pending sub-values. A box's code edits the letters; 10201 opens the
    // Event Users dialog.
    [[nodiscard]] int32_t Set(int32_t code, const std::string& value) override;
    [[nodiscard]] int32_t Get(int32_t code, std::string& buffer) override;
    [[nodiscard]] int32_t GetAttribute(int32_t code, std::string& buffer) override {
        return Get(code, buffer);
    }
    [[nodiscard]] int32_t SetAttribute(int32_t code, const std::string& value) override {
        return Set(code, value);
    }
    int32_t EventHandler(WINDOW win, EVENT* ev) override;
    int32_t MatchesItem(int32_t code, const MessageItem* item) override;
    // The selected event's reads, for the options dialogs to make off the user-interface
    // thread.
    Reader ReaderAside() override;

    void ShowEventActions();
    static char ActionLetter(int32_t code);
    void OpenActionOptions(int32_t buttonId);
    void ResetThisEvent();
    void ResetAllEvents();

    // How "Edit Users..." opens the Event Users dialog; nothing happens without it.
    void SetEditUsers(std::function<void()> editUsers) { editUsers_ = std::move(editUsers); }
    const Message& Record() const { return *record_; }
    static bool IsPerEvent(int32_t code) { return code / 100 == 100; }

  private:
    // One read's answer: its status and text.
    struct EventRead {
        int32_t result = 0;
        std::string text;
    };
    // The selected event's record code; 0 when none is selected.
    int32_t SelectedRecord() const;
    // A per-event read off the user-interface thread; `then` gets its status and text. While it
    // waits every control but Cancel is off, the event list too unless `listAnswers` (the read
    // is the selection's own: another selection drops it).
    void ReadEventThen(int32_t record, int32_t code, bool listAnswers,
                       std::function<void(int32_t, std::string)> then);
    // The boxes show the event's letters, or that they could not be read.
    void Display(int32_t record, int32_t read, const std::string& letters);
    // A box's click: the letter goes into the event's pending letters (first read when the
    // record has none).
    void ToggleAction(size_t box, bool on);
    // The title says what is under way; the controls are off meanwhile.
    void ShowPhase(WindowExchange::Phase phase);
    // One code of one event from the server.
    [[nodiscard]] int32_t ReadForEvent(int32_t record, int32_t code, std::string& text);
    // The pending value of the selected event, when there is one.
    bool Pending(int32_t record, int32_t code, std::string& text) const;
    [[nodiscard]] int32_t StorePending(int32_t record, int32_t code, const std::string& value);
    // The selected event's letters: pending, else read; a failed read's status (and no letters).
    [[nodiscard]] int32_t CurrentLetters(std::string& letters);
    // The event list from 10001's text, the first event selected.
    void FillEvents(const std::string& events);
    void Confirm();
    void Close();

    Message* record_;
    AttributeListBox* events_ = nullptr;
    std::array<AttributeCheckBox*, 7> boxes_{};
    std::function<void()> editUsers_;
    // The event shown last: the record code, the read's status, the letters.
    struct Shown {
        int32_t record = 0;
        int32_t read = 0;
        std::string letters;
    } shown_;
    bool listAnswers_ = false;  // the event list stays on while the exchange waits
    // Last: an answer still on its way is dropped before the rest goes.
    WindowExchange exchange_{[this](WindowExchange::Phase phase) { ShowPhase(phase); }};
};

}  // namespace kestrel
