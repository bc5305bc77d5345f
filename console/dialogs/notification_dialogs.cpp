/*
 * Describes six notification dialogs as control tables over a shared base. The base puts the
 * event's name in the title and, where the table has a dual list, registers with the owner for
 * that list's choices from window creation until destruction, reloading them when they are
 * announced. The Notify Users dialog goes further: it builds its kind buttons from what the event
 * offers, and recomputes which controls are usable after loading, after a click on its radio
 * buttons and after a reload.
 */
#include "console/dialogs/notification_dialogs.h"

#include <algorithm>

#include "console/rules/console_codes.h"
#include "foundation/attribute_update.h"
#include "ui/attribute_dual_list.h"
#include "ui/attribute_radio_group.h"
#include "ui/attribute_text.h"
#include "ui/bound_text.h"

namespace kestrel {

namespace {

using binding::kAttribute;
using binding::kNeverWritten;

// Texts of any length the title read can hold back.
constexpr int32_t kFreeTextLength = DialogControl::kTitleReadBytes - 1;

// Accepts 0 up to 2147483647, the largest value a signed 32-bit integer holds.
constexpr ControlRules Seconds(const char* name) {
    return {.minimum = 0, .maximum = 2147483647, .name = name};
}
constexpr ControlRules FreeText(const char* name) {
    return {.maxLength = kFreeTextLength, .forbidden = kFreeTextForbidden, .name = name};
}
constexpr ControlRules Users() {
    return {.testCode = NotificationDialog::kEditUsersCode};
}

// A dual list row carries two codes: the users chosen, which is the row's own value, and the users
// to choose from. The second is the one the dialog registers for.
constexpr ControlSpec kNotifyAdministrators[] = {
    {4, ControlKind::kText, kNoCode, kNeverWritten},
    {10, ControlKind::kDualList, console_code::kAdministratorsToNotify, kAttribute,
     console_code::kNotifiableUsers, Users()},
    {15, ControlKind::kFiltered, console_code::kNotificationMessage, kAttribute, 0,
     FreeText("Notification Message")},
    {16, ControlKind::kNumber, console_code::kAdministratorNotifyDelay, kAttribute, 0,
     Seconds("Seconds Before Notification")},
};

constexpr int32_t kKindButtons[] = {5, 6, 7};
constexpr int32_t kRepeatButtons[] = {16, 17};
constexpr int32_t kSpecificUsers = 7;
constexpr int32_t kNotifyOnce = 16;

// Both radio group rows have id 0, because a group is spread over several controls; their ids
// stand in the buttons field instead. For the repeat group, "No" goes with button 16 and "Yes"
// with 17.
constexpr ControlSpec kNotifyUsers[] = {
    {3, ControlKind::kText, kNoCode, kNeverWritten},
    {0,
     ControlKind::kRadioGroup,
     console_code::kUsersToNotifyKind,
     kAttribute,
     0,
     {.buttons = kKindButtons}},
    {9, ControlKind::kDualList, console_code::kUsersToNotify, kAttribute,
     console_code::kNotifiableUsers, Users()},
    {14, ControlKind::kFiltered, console_code::kNotificationMessage, kAttribute, 0,
     FreeText("Notification Message")},
    {15, ControlKind::kNumber, console_code::kUserNotifyDelay, kAttribute, 0,
     Seconds("Seconds Before Notification")},
    {0,
     ControlKind::kRadioGroup,
     console_code::kNotifyRepeatedly,
     kAttribute,
     0,
     {.choices = "No,Yes", .buttons = kRepeatButtons}},
    {18, ControlKind::kNumber, console_code::kNotifyInterval, kAttribute, 0,
     Seconds("Notify Every")},
};

// The message field lists the characters it allows, digits, * and #, where the free texts of the
// other tables list the forbidden ones.
constexpr ControlSpec kPageUsers[] = {
    {4, ControlKind::kText, kNoCode, kNeverWritten},
    {7, ControlKind::kDualList, console_code::kUsersToPage, kAttribute,
     console_code::kPageableUsers, Users()},
    {13, ControlKind::kNumber, console_code::kPageDelay, kAttribute, 0,
     Seconds("Seconds Before Paging")},
    {15,
     ControlKind::kFiltered,
     console_code::kPageMessage,
     kAttribute,
     0,
     {.maxLength = kFreeTextLength, .allowed = "0123456789*#", .name = "Message"}},
};

constexpr ControlSpec kSendEmail[] = {
    {4, ControlKind::kText, kNoCode, kNeverWritten},
    {8, ControlKind::kDualList, console_code::kUsersToMail, kAttribute,
     console_code::kMailableUsers, Users()},
    {13, ControlKind::kFiltered, console_code::kMailMessage, kAttribute, 0,
     FreeText("Additional Mail Message To Send")},
    {15, ControlKind::kNumber, console_code::kMailDelay, kAttribute, 0,
     Seconds("Seconds Before Sending Mail")},
};

// The server runs this file with its own rights: it must check the name itself; here it only
// cannot carry the wire's separators or control characters.
constexpr ControlSpec kRunCommandFile[] = {
    {9, ControlKind::kText, kNoCode, kNeverWritten},
    {4, ControlKind::kFiltered, console_code::kCommandFile, kAttribute, 0,
     FreeText("Command File")},
    {6, ControlKind::kNumber, console_code::kCommandFileDelay, kAttribute, 0,
     Seconds("Seconds Before Executing")},
};

constexpr ControlSpec kShutdownServer[] = {
    {7, ControlKind::kText, kNoCode, kNeverWritten},
    {4, ControlKind::kNumber, console_code::kServerShutdownDelay, kAttribute, 0,
     Seconds("Begin Shutdown Sequence In")},
};

// Gives the first row of that kind, or null when the table has none. The pointer leads into the
// table itself, so it is valid only as long as the table is.
const ControlSpec* Find(std::span<const ControlSpec> table, ControlKind kind) {
    auto found = std::find_if(table.begin(), table.end(),
                              [kind](const ControlSpec& s) { return s.kind == kind; });
    return found != table.end() ? &*found : nullptr;
}

}  // namespace

// --- the common part ---------------------------------------------------------------------------

NotificationDialog::NotificationDialog(Observable* owner, int32_t rid,
                                       std::span<const ControlSpec> table, std::string eventName,
                                       Message* record, RecordDefaults* defaults)
    : TableDialog(owner, rid, table, record, defaults), eventName_(std::move(eventName)) {
    // Without a dual list, as in the command file and shutdown tables, choicesCode_ stays 0, and
    // that switches off both the registration and the reload.
    if (const ControlSpec* dual = Find(table, ControlKind::kDualList)) {
        choicesCode_ = dual->choicesCode;
    }
}

// However the dialog ends, no announcement reaches it afterwards.
NotificationDialog::~NotificationDialog() {
    LeaveOwner();
}

void NotificationDialog::LeaveOwner() {
    // Both E_DESTROY and the destructor come here; clearing the flag afterwards makes the second
    // call do nothing.
    if (registered_ && Owner()) {
        (void)Owner()->Unregister(choicesCode_, this);  // 5 only when it was never registered
    }
    registered_ = false;
}

AttributeDualList* NotificationDialog::DualList() const {
    // Only ids 1 to 31 are tried, so a dual list placed at 32 or above would not be found.
    for (int32_t id = 1; id < 32; ++id) {
        if (auto* dual = ControlAs<AttributeDualList>(id)) {
            return dual;
        }
    }
    return nullptr;
}

void NotificationDialog::Built() {
    // The title is the first text row; the template's text is a placeholder.
    for (int32_t id = 1; id < 32; ++id) {
        auto* title = ControlAs<AttributeText>(id);
        // A text bound to an attribute has a code other than 0 and is passed over. The search
        // stops at the first match, so later unbound texts keep their template wording.
        if (title && title->AttributeCode() == 0) {
            title->SetText(eventName_);
            break;
        }
    }
}

int32_t NotificationDialog::EventHandler(WINDOW win, EVENT* ev) {
    TableDialog::EventHandler(win, ev);
    if (ev->type == E_CREATE && choicesCode_ != 0 && Owner() && !registered_) {
        // The flag is set only when Register returns 0, so a refused registration is not undone
        // later.
        registered_ = Owner()->Register(choicesCode_, this) == 0;
    } else if (ev->type == E_DESTROY) {
        LeaveOwner();
    }
    return 0;
}

int32_t NotificationDialog::Notify(AttributeUpdate* update) {
    AttributeDualList* dual = DualList();
    if (update && dual && choicesCode_ != 0 && update->Code() == choicesCode_) {
        // The callback looks the list up again rather than capturing dual, so it does not depend
        // on that pointer still being valid when it runs.
        ReadAgainThen(choicesCode_, [this] {
            if (AttributeDualList* list = DualList()) {
                Reloaded(list->Reload());
            }
        });
        return 0;
    }
    return TableDialog::Notify(update);
}

// The choices are readable again: the list is usable again.
void NotificationDialog::Reloaded(Status result) {
    // On a failed reload the list's state is left alone here. NotifyUsersDialog replaces this
    // method, since there the chosen kind also decides whether the list may be used.
    if (result == Status::kOk) {
        if (AttributeDualList* dual = DualList()) {
            dual->Enable();
        }
    }
}

// --- the six tables ----------------------------------------------------------------------------

std::span<const ControlSpec> NotifyAdministratorsDialog::Table() {
    return kNotifyAdministrators;
}
std::span<const ControlSpec> NotifyUsersDialog::Table() {
    return kNotifyUsers;
}
std::span<const ControlSpec> PageUsersDialog::Table() {
    return kPageUsers;
}
std::span<const ControlSpec> SendEmailDialog::Table() {
    return kSendEmail;
}
std::span<const ControlSpec> RunCommandFileDialog::Table() {
    return kRunCommandFile;
}
std::span<const ControlSpec> ShutdownServerActionDialog::Table() {
    return kShutdownServer;
}

// --- Notify Users ------------------------------------------------------------------------------

NotificationKinds TakeNotificationKinds(const std::string& offered) {
    struct Kind {
        const char* word;
        int32_t button;
    };
    static constexpr Kind kKinds[] = {{"All", 5}, {"Domain", 6}, {"Some", kSpecificUsers}};
    NotificationKinds kinds;
    std::vector<std::string> words;
    // Buttons and words grow together, so position n in one belongs to position n in the other.
    // For the words Some, Other, All, All the buttons become 7, 5 and the words Some, All: Other
    // matches no kind, and the second All finds button 5 taken.
    for (const std::string& word : SplitChoices(offered)) {
        for (const Kind& kind : kKinds) {
            bool taken = std::find(kinds.buttons.begin(), kinds.buttons.end(), kind.button) !=
                         kinds.buttons.end();
            if (SameText(word, kind.word) && !taken) {
                kinds.buttons.push_back(kind.button);
                // The word is kept as it was offered, not as kKinds spells it.
                words.push_back(word);
            }
        }
    }
    kinds.choices = JoinChoices(words);
    return kinds;
}

std::unique_ptr<DialogControl> NotifyUsersDialog::MakeRow(const ControlSpec& row) {
    // Only the kind group is built specially; the repeat group is a radio group too, but its code
    // differs, so it takes the ordinary way.
    if (row.kind != ControlKind::kRadioGroup || row.code != console_code::kUsersToNotifyKind) {
        return TableDialog::MakeRow(row);
    }
    // ReadsBeforeBuild names 10010, so that it is read before the rows are made.
    NotificationKinds kinds = TakeNotificationKinds(ReadAttribute(10010));
    // Only the buttons of offered kinds are made visible; the others stay as the template has
    // them.
    for (int32_t button : kinds.buttons) {
        xvt_vobj_set_visible(xvt_win_get_ctl(Window(), button), TRUE);
    }
    return std::make_unique<AttributeRadioGroup>(this, kinds.buttons, row.code, row.flags,
                                                 kinds.choices);
}

void NotifyUsersDialog::Loaded() {
    AttributeDualList* dual = DualList();
    // An enabled list after loading is taken as the sign that its choices were read. This has to
    // be noted before UpdateEnabling, which may disable the list merely because another kind is
    // selected.
    choicesRead_ = dual && dual->IsEnabled();
    UpdateEnabling();
}

bool NotifyUsersDialog::OnControl(int32_t id) {
    // Buttons 5 to 7 choose the kind, 16 and 17 the repetition; a click on either group can change
    // what is usable.
    if ((id >= 5 && id <= kSpecificUsers) || id == kNotifyOnce || id == 17) {
        UpdateEnabling();
        return true;
    }
    return false;
}

void NotifyUsersDialog::Reloaded(Status result) {
    // The list is not enabled directly: even after a good reload it stays disabled unless the
    // specific users button is checked.
    choicesRead_ = result == Status::kOk;
    UpdateEnabling();
}

void NotifyUsersDialog::UpdateEnabling() {
    // The group is looked up through the id of one of its buttons. When none is found there, some
    // is false and the user list is disabled.
    auto* kind = ControlAs<AttributeRadioGroup>(kSpecificUsers);
    if (AttributeDualList* dual = DualList()) {
        bool some = kind && kind->CheckedId() == kSpecificUsers;
        // A list whose choices could not be read stays disabled: it is never written half seen.
        (void)((some && choicesRead_) ? dual->Enable() : dual->Disable());
    }
    auto* repeat = ControlAs<AttributeRadioGroup>(kNotifyOnce);
    // With 16 checked, every is false and controls 18 and 20 are disabled; with 17 checked they
    // are enabled. A missing group or one with no button checked also leaves them enabled.
    bool every = !(repeat && repeat->CheckedId() == kNotifyOnce);
    SetEnabled({18, 20}, every);
}

}  // namespace kestrel
