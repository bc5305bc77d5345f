#pragma once

// What the Event Users and Pager Services dialogs share: a list of named entries (users or
// services) kept by the server, the settings of the selected entry, and a record of their own
// that collects every change while the dialog is open and goes to the server in one group write
// on OK. An entry's values travel as sub-values of one item per entry, named by a sub-value; a
// renamed entry also carries the name the server knows it by.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "console/dialogs/dialog_builder.h"
#include "ui/record_dialog.h"

namespace kestrel {

class AttributeListBox;
class FilteredTextField;

// The codes of one kind of entry.
struct EntryCodes {
    int32_t list;    // the names joined with ","; "no" in any case means none
    int32_t record;  // the entry item's code
    int32_t name;    // the sub-value that names the entry
    int32_t former;  // the name the server knows a renamed entry by
    int32_t rename;  // handled here, never sent
    int32_t first;   // the entry attributes: first to last
    int32_t last;
    const char* noun;    // "User", "Service": in the notes
    const char* plural;  // "users", "pager services"
};

// The buttons and fields an entry list needs to find in its template.
struct EntryControls {
    int32_t list;
    int32_t name;
    int32_t add;
    int32_t rename;
    int32_t remove;
};

// "Add", "Rename" and "Delete" from the name field's text, the selected name and whether an
// entry is selected. An empty name adds nothing: every button is off.
struct NameButtons {
    bool add;
    bool rename;
    bool remove;
    bool operator==(const NameButtons&) const = default;
};
NameButtons NameButtonsFor(const std::string& typed, bool selected, const std::string& name);

// Each list below holds kFreeTextForbidden's characters too.
// An entry name also keeps out the list's separator and the characters of its record syntax.
inline constexpr const char kEntryNameForbidden[] =
    ",[]=|~\t\n\r\x01\x02\x03\x04\x05\x06\x07\x08\x0b\x0c\x0e\x0f\x10\x11\x12\x13\x14\x15\x16\x17"
    "\x18\x19\x1a\x1b\x1c\x1d\x1e\x1f\x7f";
// An address or e-mail field: no "=" either.
inline constexpr const char kAddressForbidden[] =
    "=|~\t\n\r\x01\x02\x03\x04\x05\x06\x07\x08\x0b\x0c\x0e\x0f\x10\x11\x12\x13\x14\x15\x16\x17"
    "\x18\x19\x1a\x1b\x1c\x1d\x1e\x1f\x7f";

// The note for a free text that holds one of kFreeTextForbidden's characters, naming the field
// and the character; empty when the text holds none.
std::string FreeTextRefusal(const std::string& field, const std::string& text);

// The names of an entry list as the server gives them ("no": none); nothing when the text is no
// such list (empty, an empty name, a name with a separator or another character no name has).
std::optional<std::vector<std::string>> EntryNamesOf(const std::string& names);

// Holds a dialog's own record from before its RecordDialog part is made.
struct OwnedEntryRecord {
    std::unique_ptr<Message> owned;
};

class EntryListDialog : private OwnedEntryRecord, public RecordDialog {
  public:
    // Without a record the dialog makes its own.
    EntryListDialog(Observable* owner, int32_t rid, Message* record, RecordDefaults* defaults,
                    const EntryCodes& codes, const EntryControls& ids,
                    std::span<const ControlSpec> table);
    ~EntryListDialog() override;

    // The record's writes and the entry reads (see the .cpp).
    [[nodiscard]] int32_t Set(int32_t code, const std::string& value) override;
    [[nodiscard]] int32_t Get(int32_t code, std::string& buffer) override;
    void LoadValues() override;
    int32_t MatchesItem(int32_t code, const MessageItem* item) override;

    bool IsEntryAttribute(int32_t code) const {
        return code >= codes_.first && code <= codes_.last;
    }
    Message& Record() { return *record_; }
    DialogControl* Control(int32_t id) const;
    template <class T>
    T* ControlAs(int32_t id) const {
        return dynamic_cast<T*>(Control(id));
    }
    AttributeListBox* List() const;
    FilteredTextField* NameField() const;
    // The selected entry's name; empty when none is selected.
    std::string SelectedName() const;
    // The listed names joined with "," (empty for none).
    std::string JoinedNames() const;

    // Adds the name (without leading and trailing blanks) to the list, selected, and starts its
    // entry item: 0, kNameTaken when an entry of that name (ignoring case) is listed, or
    // kValueRefused when a field of the shown entry was refused (CheckShownEntry).
    Status AddEntry(const std::string& name);
    // Renames the selected entry in place (the name without leading and trailing blanks): 0
    // (also for its own name, or with no selection), or kNameTaken when another entry has the
    // name ignoring case (a change of case included).
    Status RenameEntry(const std::string& name);
    // The fields of the shown entry that hold a typed value pass their rules, as OK checks a
    // dialog's fields (CheckRowFields); what was not typed is not written, so not checked. Asked
    // on OK and before another entry is shown: a value is never left behind unchecked.
    [[nodiscard]] bool CheckShownEntry();
    // Removes the selected entry and drops what the record holds for it: deleted entries are
    // not written. The index it had, -1 when nothing was selected.
    int32_t DeleteSelected();
    // The server knew an entry of this name (ignoring case) that was deleted here.
    bool WasDeleted(const std::string& name) const;

  protected:
    // After the controls are built and the list filled, before the first ShowEntry.
    virtual void Built() {}
    // The owner's codes read with the list, after it, off the user-interface thread; Built
    // finds their answers through ReadWithList.
    virtual std::vector<int32_t> ReadsWithList() const { return {}; }
    // The answer of one of ReadsWithList's codes (kNotResolved for another code).
    Status ReadWithList(int32_t code, std::string& text) const;
    // Every control but the list shows the selected entry: its pending value, else the server's,
    // read off the user-interface thread; a new selection drops the answer of the one before.
    // EntryShown follows once the values are in.
    virtual void ShowEntry();
    // The shown entry's values are in (or could not be read): the dialog's enable rules.
    virtual void EntryShown() {}
    // The shown entry's settings could not be read: they are off, and nothing is written from
    // them.
    bool EntryFailed() const { return entryFailed_; }
    virtual void UpdateNameButtons();
    // The rows' bound controls and the template's other controls, as RowControls::SetEnabled.
    void SetEnabled(std::span<const int32_t> ids, bool enabled);
    void SetEnabled(std::initializer_list<int32_t> ids, bool enabled);
    // Fills a list from a read of the names ("no": none); the read's result, or kBadAnswer for
    // a text that is no list (EntryNamesOf).
    Status FillList(AttributeListBox& list, Status read, const std::string& names);

    // E_CREATE: builds the table's controls, reads the list off the user-interface thread, then
    // fills it and shows the first entry. OK is enabled only once the list was read: writing
    // the empty list would delete every entry.
    void Create();
    void ListRead(Status result, const std::string& names);
    // E_CONTROL for the list, the name field and the three buttons; true when it was one.
    bool OnEntryControl(int32_t id);
    // An edit of a bound text field (not a focus change): its text goes into the record at
    // once. A free text refused for one of the separators gets a note naming the field.
    void OnEdit(int32_t id, EVENT* ev, const std::string& typed);
    // OK: the list joined into the record, the record sent off the user-interface thread, the
    // dialog saying it is saving meanwhile. A failure is reported and the dialog stays open;
    // `saved` runs once the write went in.
    void SaveRecordThen(std::function<void()> saved);
    // The text of the edit field an E_CONTROL is for, as typed (before the field's own
    // handling puts back its last good text); empty for other events.
    std::string TypedText(const EVENT* ev) const;
    // The note for an add or rename ("Add", "Rename") that did not go in; nothing for 0.
    void NoteEntryResult(const char* verb, Status result, const std::string& name) const;
    void Close();

    const EntryCodes& Codes() const { return codes_; }

  private:
    struct ReadAnswer {
        int32_t code = 0;
        Status result = Status::kOk;
        std::string text;
    };
    using ReadAnswers = std::vector<ReadAnswer>;
    MessageItem* EntryItem(const std::string& name) const;
    MessageItem& NewEntryItem(const std::string& name);
    // The name the server knows the entry by (a renamed one's former name).
    std::string ServerName(const std::string& name) const;
    // The answers of the shown entry's reads go to its controls; a failed one is told.
    void EntryRead(const ReadAnswers& answers);
    // EntryShown, and the settings of an entry that was not read off.
    void ApplyEntryRules();
    // The title says what is under way; every control but Cancel (and, while an entry is
    // read, the list) is off meanwhile.
    void ShowPhase(WindowExchange::Phase phase);

    Message* record_;
    EntryCodes codes_;
    EntryControls ids_;
    std::span<const ControlSpec> table_;
    RowControls rowControls_;
    std::vector<std::string> deleted_;
    std::string shownName_;   // the entry the fields show
    ReadAnswers listReads_;   // ReadsWithList's answers
    bool listShown_ = false;  // the list's read came back
    bool listRead_ = false;   // OK may save
    bool hasDefaults_;
    bool entryFailed_ = false;
    WindowExchange::Phase phase_ = WindowExchange::Phase::kIdle;
    WINDOW focusBefore_ = NULL_WIN;  // where the keyboard was when the exchange began
    // Last: an answer still on its way is dropped before the rest goes.
    WindowExchange exchange_{[this](WindowExchange::Phase phase) { ShowPhase(phase); }};
};

}  // namespace kestrel
