#pragma once

// The console's parameter dialogs as tables: each row names a template control, the kind of bound
// control made for it, what it is bound to and its rules. TableDialog builds the rows in order on
// E_CREATE, loads them, toggles check boxes and radio buttons on their clicks, and saves on OK;
// a save or a direct write that fails is reported (error note and error log) and the dialog stays
// open. A dialog adds its special rules through the hooks.

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <memory>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "foundation/status_text.h"
#include "ui/dialog_control.h"
#include "ui/record_defaults.h"
#include "ui/record_dialog.h"
#include "ui/window_exchange.h"

namespace kestrel {

enum class ControlKind : uint8_t {
    kText,        // AttributeText: the value is the title
    kEdit,        // AttributeEditField: maxLength
    kFiltered,    // FilteredTextField: allowed, forbidden, maxLength
    kDate,        // DateTextField
    kDecimal,     // AttributeDecimalField: minimum, maximum, maxLength
    kNumber,      // AttributeNumberField: minimum, maximum, maxLength
    kCheckBox,    // AttributeCheckBox, toggled on its click
    kComboBox,    // AttributeComboBox: choices arrive as stored values
    kValueList,   // AttributeValueList: choices arrive as shown texts
    kRadioGroup,  // AttributeRadioGroup over `buttons`, one choice each; the row's id is 0
    kDualList,    // AttributeDualList from the row's id: choicesCode, testCode
    kListBox,     // AttributeListBox: a list shown open, filled by the dialog
};

// What a free-text field refuses: the wire's separators, tab, line breaks and the other control
// characters.
inline constexpr char kFreeTextForbidden[] =
    "|~\x01\x02\x03\x04\x05\x06\x07\x08\t\n\x0b\x0c\r\x0e\x0f\x10\x11\x12\x13\x14\x15\x16\x17"
    "\x18\x19\x1a\x1b\x1c\x1d\x1e\x1f\x7f";

// The note for a typed text that holds one of the forbidden characters, naming the field and
// the first such character; empty when it holds none.
std::string ForbiddenCharacterNote(const std::string& field, const std::string& text,
                                   const char* forbidden);

// An identifier or description the server keeps (the UPS ID, a contact's description): the
// server's own refusals "!#$%&+=?" and kFreeTextForbidden's characters.
inline constexpr char kLabelForbidden[] =
    "!#$%&+=?|~\x01\x02\x03\x04\x05\x06\x07\x08\t\n\x0b\x0c\r\x0e\x0f\x10\x11\x12\x13\x14\x15\x16"
    "\x17\x18\x19\x1a\x1b\x1c\x1d\x1e\x1f\x7f";

// A stored value and the text a list shows for it.
struct ValueText {
    const char* value;
    const char* text;
};

// What a row's kind uses; the rest stays at its default.
struct ControlRules {
    int32_t maxLength = 0;
    const char* allowed = nullptr;  // static texts: the fields keep the pointers
    const char* forbidden = nullptr;
    double minimum = 0;
    double maximum = 0;
    const char* choices = nullptr;  // a fixed choice list (lists and radio groups)
    std::span<const ValueText> valueTexts{};
    std::span<const int32_t> buttons{};
    const char* name = nullptr;  // a text field's name in the note that refuses its value
    int32_t testCode = 0;        // a dual list's test button writes "Hit" under it
    bool needed = false;         // a text field the user empties or blanks out is refused on OK
};

// The code of a row bound to nothing (a text the dialog sets itself).
inline constexpr int32_t kNoCode = 0;

struct ControlSpec {
    int32_t id;
    ControlKind kind;
    int32_t code;
    uint32_t flags;
    int32_t choicesCode = 0;
    ControlRules rules{};
};

// A copy of a group write (its items, their values and sub-values) for a write made off the
// user-interface thread: the dialog that holds the record may close before the answer.
std::shared_ptr<Message> CopyOfMessage(const Message& message);

// Makes the bound control of one row on the dialog (not added to it yet).
std::unique_ptr<DialogControl> MakeControl(ResourceDialog& dialog, const ControlSpec& row,
                                           int32_t code);

// The bound controls of a dialog's rows by control id: a radio group under each of its buttons,
// a dual list under each of its lists and buttons.
class RowControls {
  public:
    void Clear() { byId_.clear(); }
    void Add(int32_t id, DialogControl* control) { byId_.emplace_back(id, control); }
    // Null when no row has the id.
    DialogControl* Find(int32_t id) const;
    // Bound controls through Enable/Disable (a disabled one is neither checked nor saved), the
    // other controls of the dialog window (template labels and buttons) directly.
    void SetEnabled(WINDOW dialog, std::span<const int32_t> ids, bool enabled) const;

  private:
    std::vector<std::pair<int32_t, DialogControl*>> byId_;
};

// OK's check of a dialog's rows: every enabled text field passes its rules; else the first that
// does not is named in a note, with a beep, and takes the focus. Disabled fields are not checked,
// nor the rows `asked` leaves out.
[[nodiscard]] bool CheckRowFields(
    std::span<const ControlSpec> table, const RowControls& rows,
    const std::function<bool(const ControlSpec&)>& asked = [](const ControlSpec&) { return true; });

class TableDialog : public RecordDialog {
  public:
    // The table must outlive the dialog (a static table). With a record and a defaults source
    // the rows show the record's values, else the source's, and OK writes into the source.
    TableDialog(Observable* owner, int32_t rid, std::span<const ControlSpec> table,
                Message* record = nullptr, RecordDefaults* defaults = nullptr);

    // To the defaults source when there is one, else to the owner.
    [[nodiscard]] int32_t Set(int32_t code, const std::string& value) override;
    [[nodiscard]] int32_t Get(int32_t code, std::string& buffer) override;

    int32_t EventHandler(WINDOW win, EVENT* ev) override;

    // The bound control of a row (a radio group: by any of its buttons); null when none.
    DialogControl* Control(int32_t id) const;
    template <class T>
    T* ControlAs(int32_t id) const {
        return dynamic_cast<T*>(Control(id));
    }
    // The rows' bound controls and the template's other controls, as RowControls::SetEnabled.
    void SetEnabled(std::initializer_list<int32_t> ids, bool enabled);
    void SetEnabled(std::span<const int32_t> ids, bool enabled);

    // The drop list's one choice becomes `value`, shown (no list of the id: nothing).
    void OfferOnly(int32_t listId, const std::string& value);
    // A single read through the owner; empty when it fails. The codes the dialog reads on
    // opening (ReadsBeforeBuild, ReadsAfterLoad) are answered by what the load read.
    std::string ReadAttribute(int32_t code);

    // SaveValues; a failure is reported under the dialog's title.
    Status SaveReported();
    // The same with the server's write made off the user-interface thread, the dialog saying
    // it is saving meanwhile; `then` gets the result (not run when the dialog closed first).
    void SaveReportedThen(std::function<void(Status)> then);
    // SaveValues so, unreported.
    void SaveValuesThen(std::function<void(Status)> then);
    // One write through the owner off the user-interface thread, reported as WriteReported
    // reports it; `then` gets the result.
    void WriteReportedThen(int32_t code, std::string value, std::string what,
                           std::function<void(int32_t)> then);
    // One read through the owner off the user-interface thread; `then` gets ReadAttribute's
    // text.
    void ReadAttributeThen(int32_t code, std::function<void(std::string)> then);
    // The code is read again off the user-interface thread (the dialog saying it is reading
    // meanwhile): ReadAttribute and the rows give the new answer from then on.
    void ReadAgainThen(int32_t code, std::function<void()> then);
    // The dialog is reading or saving.
    bool Exchanging() const { return exchange_.Busy(); }
    // The load read every value: OK is enabled from then on.
    bool LoadSucceeded() const { return loadSucceeded_; }
    // The report SaveReported makes of a failed save, for a dialog that saves on its own.
    void ReportSaveFailure(Status result);
    // One write through the owner; a failure is reported as `what` "failed".
    [[nodiscard]] int32_t WriteReported(int32_t code, const std::string& value,
                                        const std::string& what);
    // Error note and error-log line for a failure the dialog found itself.
    static void ReportFailure(const std::string& text);
    // Closes the dialog (OK and Cancel end here).
    void Close();

  protected:
    // The code a row is bound to (a dialog may pick it when it opens).
    virtual int32_t CodeFor(const ControlSpec& row);
    // The bound control of a row; the default is MakeControl's.
    virtual std::unique_ptr<DialogControl> MakeRow(const ControlSpec& row);
    // The single reads CodeFor, the rows' lists and Built make, and those Loaded makes: read
    // off the user-interface thread before the rows are built and after the group read, in
    // that order, and answered from there.
    virtual std::vector<int32_t> ReadsBeforeBuild() const { return {}; }
    virtual std::vector<int32_t> ReadsAfterLoad() const { return {}; }
    // After the rows are built, before the load: fill fixed lists, set converters.
    virtual void Built() {}
    // After the load: the enable rules.
    virtual void Loaded() {}
    // OK. The default checks the enabled text fields, then saves, and closes unless a field
    // was refused or the save failed. A dialog whose OK writes more closes itself once done.
    virtual void Confirm();
    // CheckRowFields over the dialog's rows.
    [[nodiscard]] bool CheckFields();
    // A control event after the check box or radio button took its click; true when handled.
    virtual bool OnControl(int32_t /*id*/) { return false; }

  private:
    // One answer of the reads made on opening.
    struct ReadAnswer {
        int32_t code = 0;
        int32_t result = 0;
        std::string text;
    };
    using ReadAnswers = std::vector<ReadAnswer>;
    struct GroupAnswer {
        std::unique_ptr<Message> message;
        Status result = Status::kOk;
    };

    void Build();
    // Opening: the reads before the rows, the rows, the group read, the reads after it, Loaded.
    void StartLoad();
    void LoadGroup();
    void FinishLoad(bool loaded);
    // Reads off the user-interface thread through `read` (the owner's, or the defaults
    // source's); `then` gets the answers.
    void ReadAhead(std::vector<int32_t> codes, RecordDefaults::Reader read,
                   std::function<void()> then);
    // The read made off the user-interface thread: the owner's, else the defaults source's;
    // empty when the values are at hand.
    RecordDefaults::Reader ReaderAside();
    // The title says what is under way; while reading, every control but Cancel is off, while
    // saving OK is.
    void ShowPhase(WindowExchange::Phase phase);
    // What the phase's end gives back: a template control's state, the keyboard's place
    // (`before`; else, with `first` or when no control has it, where a dialog puts it when it
    // opens: the first control that takes it).
    bool ItemEnabled(int32_t id) const;
    void RestoreFocus(WINDOW before, bool first);
    const ControlSpec* RowOf(int32_t id) const;
    // A text typed into a row that forbids characters, taken before its field judges it.
    struct Typed {
        const ControlSpec* row = nullptr;
        std::string text;
    };
    Typed TypedText(const EVENT* ev) const;
    // A typed forbidden character is refused with a note naming the field; true when it was.
    bool RefuseTyped(const Typed& typed);

    std::span<const ControlSpec> table_;
    bool hasDefaults_;
    RowControls rowControls_;
    std::vector<ReadAnswer> readAhead_;  // the answers of the reads made on opening
    bool loadSucceeded_ = false;
    std::string title_;  // the template's
    WindowExchange::Phase phase_ = WindowExchange::Phase::kIdle;
    WINDOW focusBefore_ = NULL_WIN;  // where the keyboard was when the exchange began
    // Last: an answer still on its way is dropped before the rest goes.
    WindowExchange exchange_{[this](WindowExchange::Phase phase) { ShowPhase(phase); }};
};

}  // namespace kestrel
