/*
 * Implements the actions behind the console's menu items and the factories that make them. The
 * base constructor leaves an item disabled; updates arriving at Notify then enable it by the
 * shared rule, and some commands also change their title and the value they will send. A pick runs
 * Execute, which opens a dialog through the host, writes one value to the server with SendCommand,
 * ends the program or opens the help page. Server traffic goes through the host's Exchange, so its
 * answers may come after Execute has returned, and the flags and values kept between calls belong
 * to the user-interface thread.
 */
#include "console/menus/menu_commands.h"

#include <strings.h>
#include <sys/stat.h>

#include <cerrno>

#include "comm/attribute_codes.h"
#include "console/menus/help_opener.h"
#include "console/rules/console_codes.h"
#include "foundation/attribute_update.h"
#include "foundation/error_logger.h"
#include "foundation/registry_key.h"
#include "foundation/status.h"
#include "xvt/native.h"

namespace kestrel {

namespace {

// The enable masks of the commands written here, by their menu tags' names.
namespace mask_of {
// Each row becomes a constant named by its tag, so the constructors below take their masks from
// the same table that MakeMenuCommands expands.
#define KESTREL_MENU_COMMAND(command, tag, number, mask, ...) constexpr int32_t tag = mask;
#include "console/rules/console_dialogs.def"
}  // namespace mask_of

bool HasDialog(const MenuHost* console, int32_t key) {
    return console != nullptr && console->HasDialog(key);
}

}  // namespace

// --- dialogs -----------------------------------------------------------------------------------

DialogCommand::DialogCommand(MenuHost* owner, int32_t menuId, int32_t mask, int32_t dialogKey)
    : MenuCommand(owner, menuId, mask), dialogKey_(dialogKey) {
    // The base constructor has just disabled the item, so mask 0 needs this call to start enabled.
    // Enable does nothing while the host has no main window, so the window must exist before the
    // command is made.
    if (mask == 0) {
        Enable(CanExecute());
    }
}

bool DialogCommand::CanExecute() const {
    return HasDialog(Owner(), dialogKey_);
}

Status DialogCommand::Execute() {
    // Tested again because Execute is public and can be called whatever state the item is in.
    if (HasDialog(Owner(), dialogKey_)) {
        Owner()->RunDialog(dialogKey_);
    }
    return Status::kOk;
}

MonitorServerCommand::MonitorServerCommand(MenuHost* owner)
    : MenuCommand(owner, menu_tag::kMonitorServer, mask_of::kMonitorServer) {
    Enable(CanExecute());
}

bool MonitorServerCommand::CanExecute() const {
    return Owner() != nullptr && Owner()->HasServerDialog();
}

Status MonitorServerCommand::Execute() {
    if (CanExecute()) {
        Owner()->RunServerDialog();
    }
    return Status::kOk;
}

CommunicationParametersCommand::CommunicationParametersCommand(MenuHost* owner)
    : MenuCommand(owner, menu_tag::kCommunicationParameters, mask_of::kCommunicationParameters) {}

// Both dialogs are required because only the server's answer, which comes after the pick, decides
// which one opens.
bool CommunicationParametersCommand::CanExecute() const {
    return HasDialog(Owner(), kCommunicationDialog) && HasDialog(Owner(), kAioCommunicationsDialog);
}

Status CommunicationParametersCommand::Execute() {
    MenuHost* owner = Owner();
    if (owner == nullptr) {
        return Status::kOk;
    }
    if (asking_) {
        return Status::kOk;  // the dialog opens once the server has answered
    }
    // Set before Exchange, not after: a host that replies at once runs both callbacks inside the
    // call, and a later assignment would leave the flag true and block every further pick.
    asking_ = true;
    // The user's choice: the dialog follows the server's answer, not what is held of it. It
    // is asked off the user-interface thread; the dialog opens when it answers.
    owner->Exchange(
        [owner] {
            std::string aio;
            // A failed read counts as "not AIO". The case is ignored, so "yes" gives 1 and opens
            // dialog 30, while "NO", an empty text or an error gives 0 and opens dialog 13.
            const bool isAio = owner->Get(console_code::kAioCommunications, aio) == status::kOk &&
                               strcasecmp(aio.c_str(), "YES") == 0;
            return isAio ? int32_t{1} : int32_t{0};
        },
        [this](int32_t isAio) {
            // Cleared before the dialog runs, since RunDialog is modal and the question itself is
            // already answered.
            asking_ = false;
            int32_t key = isAio != 0 ? kAioCommunicationsDialog : kCommunicationDialog;
            if (HasDialog(Owner(), key)) {
                Owner()->RunDialog(key);
            }
        });
    return Status::kOk;
}

ScheduleCommand::ScheduleCommand(MenuHost* owner)
    : DialogCommand(owner, menu_tag::kSchedule, mask_of::kSchedule, kSchedulingWindowKey) {}

// --- diagnostics -------------------------------------------------------------------------------

DiagnosticCommand::DiagnosticCommand(MenuHost* owner, int32_t menuId, int32_t mask, int32_t code,
                                     const char* title)
    : MenuCommand(owner, menuId, mask), code_(code), title_(title) {}

// Sends the current commandValue_ as decimal text, 409 as "409" for the self test. The name serves
// only the failure report; title_ is the fallback when there is no window, no menu tree or no text
// for the item.
Status DiagnosticCommand::Execute() {
    std::string name = title_;
    WINDOW main = Owner() ? Owner()->MainWindowHandle() : NULL_WIN;
    if (MENU_ITEM* tree = main ? xvt_menu_get_tree(main) : nullptr) {
        // The item's title as the user sees it now (calibration and bypass change theirs).
        if (const MENU_ITEM* item = xvt_res::FindMenuItem(tree, GetMenuId()); item && item->text) {
            name = item->text;
        }
        // The tree is the caller's to free, and the name was copied out of it above, so nothing
        // points into it afterwards.
        xvt_res_free_menu_tree(tree);
    }
    return SendCommand(code_, std::to_string(commandValue_), CommandName(name));
}

SelfTestCommand::SelfTestCommand(MenuHost* owner)
    : DiagnosticCommand(owner, menu_tag::kSelfTest, mask_of::kSelfTest, console_code::kSelfTest,
                        "Initiate UPS Self Test") {
    // The base class starts commandValue_ at 0, so each diagnostic command has to set its own
    // value here.
    commandValue_ = 409;
}

SimulatePowerFailureCommand::SimulatePowerFailureCommand(MenuHost* owner)
    : DiagnosticCommand(owner, menu_tag::kSimulatePowerFailure, mask_of::kSimulatePowerFailure,
                        console_code::kSimulatePowerFailure, "Simulate Power Failure") {
    commandValue_ = 405;
}

TestAlarmCommand::TestAlarmCommand(MenuHost* owner)
    : DiagnosticCommand(owner, menu_tag::kTestAlarm, mask_of::kTestAlarm, console_code::kTestAlarm,
                        "Test UPS Alarm") {
    commandValue_ = 402;
}

CalibrationCommand::CalibrationCommand(MenuHost* owner)
    : DiagnosticCommand(owner, menu_tag::kCalibration, mask_of::kCalibration,
                        console_code::kCalibrationWrite, "Initiate Run Time Calibration") {
    commandValue_ = 410;
}

// A status word yields the value and the title from one ItemState, so a pick sends what the title
// announces. Until the first one arrives, the constructor's 410 stands.
int32_t CalibrationCommand::Notify(AttributeUpdate* update) {
    if (update != nullptr && update->Code() == kStatusWord) {
        ItemState state = CalibrationItemState(StatusWordValue(update->GetValue()));
        commandValue_ = state.commandValue;
        SetItemTitle(state.titleIndex);
    }
    return MenuCommand::Notify(update);
}

BypassCommand::BypassCommand(MenuHost* owner)
    : DiagnosticCommand(owner, menu_tag::kBypass, mask_of::kBypass, console_code::kBypassWrite,
                        "Put UPS on Bypass") {
    commandValue_ = 388;
}

int32_t BypassCommand::Notify(AttributeUpdate* update) {
    if (update == nullptr || update->Code() != kStatusWord) {
        return MenuCommand::Notify(update);
    }
    int32_t status = StatusWordValue(update->GetValue());
    ItemState state = BypassItemState(status);
    commandValue_ = state.commandValue;
    SetItemTitle(state.titleIndex);
    int32_t result = MenuCommand::Notify(update);
    // Must follow the base Notify, which sets the item by the general rule and would otherwise
    // overwrite this disabling.
    if (BypassBlocked(status)) {
        Enable(false);
    }
    return result;
}

// --- the server's shutdown ---------------------------------------------------------------------

ShutDownServerNowCommand::ShutDownServerNowCommand(MenuHost* owner)
    : MenuCommand(owner, menu_tag::kShutDownServerNow, mask_of::kShutDownServerNow) {
    // A fourth code beside the three the base class registers; the destructor below has to give it
    // back, as the base destructor releases only its own.
    if (Owner()) {
        (void)Owner()->Register(console_code::kServerShutdownAnnounced, this);  // held already
    }
}

ShutDownServerNowCommand::~ShutDownServerNowCommand() {
    if (Owner()) {
        // The command is going; nothing to tell.
        (void)Owner()->Unregister(console_code::kServerShutdownAnnounced, this);
    }
}

// Value 8403 is written straight to the server and needs no dialog; any other value leads to the
// warning dialog, which must then exist.
bool ShutDownServerNowCommand::CanExecute() const {
    return commandValue_ == 8403 || HasDialog(Owner(), kShutdownWarningDialog);
}

int32_t ShutDownServerNowCommand::Notify(AttributeUpdate* update) {
    if (update == nullptr) {
        return 0;
    }
    // Follow sees every update, before the code is examined, because its result decides at the end
    // whether the enable rule runs.
    bool held = announcement_.Follow(update->Code(), update->GetValue());
    if (update->Code() == console_code::kServerShutdownAnnounced) {
        if (WINDOW main = Owner() ? Owner()->MainWindowHandle() : NULL_WIN) {
            xvt_menu_set_item_enabled(main, menu_tag::kShutDownServerNow, FALSE);
            // This item belongs to another command, yet it is disabled here together with the
            // command's own.
            xvt_menu_set_item_enabled(main, menu_tag::kApplicationShutdown, FALSE);
        }
    } else if (update->Code() == kStatusWord) {
        ItemState state = ShutdownItemState(StatusWordValue(update->GetValue()));
        commandValue_ = state.commandValue;
        SetItemTitle(state.titleIndex);
    }
    // While held, the base rule is skipped so that it cannot enable the item again; the value and
    // title above still follow the status word.
    return held ? 0 : MenuCommand::Notify(update);
}

// The value picks the branch: 8403 cancels a shutdown by a direct write, while the initial 8407 is
// not sent here but opens the warning dialog.
Status ShutDownServerNowCommand::Execute() {
    if (commandValue_ == 8403) {
        return SendCommand(console_code::kServerShutdownWrite, "8403", "Cancel Server Shutdown");
    }
    if (HasDialog(Owner(), kShutdownWarningDialog)) {
        Owner()->RunDialog(kShutdownWarningDialog);
    }
    return Status::kOk;
}

// --- the program -------------------------------------------------------------------------------

ExitCommand::ExitCommand(MenuHost* owner) : MenuCommand(owner, menu_tag::kExit, mask_of::kExit) {
    Enable(true);
}

Status ExitCommand::Execute() {
    if (Owner()) {
        Owner()->EndProgram();
    }
    return Status::kOk;
}

WebHelpCommand::WebHelpCommand(MenuHost* owner)
    : MenuCommand(owner, menu_tag::kHelpContents, mask_of::kHelpContents) {
    Enable(true);
}

Status WebHelpCommand::Execute() {
    // Built once and kept, so a later change of the server directory does not alter the path.
    if (helpPath_.empty()) {
        helpPath_ = HelpFilePath(ServerDirectory());
    }
    auto fail = [this](const std::string& text) {
        ReportError(text, __FILE__, __LINE__);
        xvt_dm_post_error("%s", text.c_str());
        lastResult_ = Status::kCannotOpen;
        return lastResult_;
    };
    // The desktop's opener may end long after it started the browser, so what it makes of a
    // missing page is never heard of: the page is looked for first.
    struct stat page {};
    // The mode is read only after stat succeeded. A directory of that name is refused like a
    // missing page.
    if (::stat(helpPath_.c_str(), &page) != 0 || !S_ISREG(page.st_mode)) {
        return fail("There is no help page at " + helpPath_ + ".");
    }
    // The opener ends on a thread of its own, maybe long after: a failed end is told on the
    // main window's thread (dropped when the window went first).
    native::NativeWnd main = native::FromWindow(Owner() ? Owner()->MainWindowHandle() : NULL_WIN);
    // Captures the window and a copy of the path but not the command, since it may run on another
    // thread after the command is gone. Such a late failure leaves lastResult_ as it was.
    auto ended = [main, page = helpPath_](int status) {
        (void)native::PostCall(main, [page, status] {
            std::string text = "The help page " + page +
                               " could not be shown: its opener (xdg-open) ended with status " +
                               std::to_string(status) + ".";
            ReportError(text, __FILE__, __LINE__);
            xvt_dm_post_error("%s", text.c_str());
        });
    };
    int failed =
        Owner() ? Owner()->OpenDocument(helpPath_, ended) : OpenWithDesktop(helpPath_, ended);
    // The page was found just before, so ENOENT from the start is taken to mean the opener program
    // is missing.
    if (failed == ENOENT) {
        return fail("The help page " + helpPath_ +
                    " cannot be shown: no program to show it (xdg-open) was found.");
    }
    if (failed != 0) {
        return fail("The help page " + helpPath_ + " could not be opened (error " +
                    std::to_string(failed) + ").");
    }
    // Success means that the opener was started, not that the page was shown.
    lastResult_ = Status::kOk;
    return lastResult_;
}

// --- the set -----------------------------------------------------------------------------------

std::vector<std::unique_ptr<MenuCommand>> MakeMenuCommands(MenuHost& console) {
    MenuHost* c = &console;
    std::vector<std::unique_ptr<MenuCommand>> commands;
// Both kinds of row append to the same vector, so the commands come out in the table's row order,
// mixed as the rows are.
#define KESTREL_MENU_COMMAND(command, ...) commands.push_back(std::make_unique<command>(c));
#define KESTREL_MENU_DIALOG(command, ...) commands.push_back(std::make_unique<command>(c));
#include "console/rules/console_dialogs.def"
    return commands;
}

// Kept apart from the set above because its item exists only once InsertApplicationShutdownItem
// has put it into the menu tree.
std::unique_ptr<MenuCommand> MakeApplicationShutdownCommand(MenuHost& console) {
    return std::make_unique<ApplicationShutdownCommand>(&console);
}

}  // namespace kestrel
