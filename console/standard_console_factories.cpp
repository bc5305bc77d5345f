#include <memory>

#include "console/about_dialog.h"
#include "console/application_shutdown_dialog.h"
#include "console/communication_dialogs.h"
#include "console/console_factories.h"
#include "console/console_ui.h"
#include "console/data_log_dialog.h"
#include "console/event_actions_dialog.h"
#include "console/event_log_dialog.h"
#include "console/event_users_dialog.h"
#include "console/heron_parameters_dialog.h"
#include "console/log_options_dialog.h"
#include "console/main_window.h"
#include "console/menu_commands.h"
#include "console/monitor_server_dialog.h"
#include "console/monitoring_preferences_dialog.h"
#include "console/operating_parameters_dialog.h"
#include "console/shutdown_parameters_dialog.h"
#include "console/shutdown_warning_dialog.h"
#include "foundation/error_logger.h"
#include "foundation/status.h"
#include "scheduling/planwise_scheduling_window.h"
#include "xvt/resource.h"

namespace kestrel {

namespace {

// The main window's way to the console object.
class ConsoleHost : public MainWindowHost {
  public:
    explicit ConsoleHost(ConsoleUi& console) : console_(console) {}

    Observable& Source() override { return console_; }
    COLOR Colour(int32_t n) override { return console_.Colour(n); }
    void AdjustBusy(bool up) override { console_.AdjustBusy(up); }
    void Command(WINDOW win, int32_t tag) override { console_.Command(win, tag); }
    void RefreshMenus() override { console_.RefreshMenus(); }
    // Closing the main window ends the program, as the task window's end does.
    void EndProgram() override { console_.EndProgram(); }

  private:
    ConsoleUi& console_;
};

// Tells the user, and the error log, that a window of the menus could not be opened; `detail`
// follows the sentence's verb (the status, where there is one).
void ReportNotOpened(const std::string& name, const std::string& detail) {
    const std::string text = "The window \"" + name + "\" could not be opened" + detail + ".";
    ReportError(text, __FILE__, __LINE__);
    xvt_dm_post_error("%s", text.c_str());
}

// Runs a dialog modally. A dialog that cannot be opened is told to the user and the log; what
// it saved or failed to save, a dialog tells itself.
void RunModal(ResourceDialog& dialog) {
    const int32_t result = dialog.Run();
    if (result == status::kOk) {
        return;
    }
    const xvt_res::DialogTemplate* made = xvt_res::FindDialog(dialog.ResourceId());
    const std::string name = made && made->title ? std::string(made->title)
                                                 : "dialog " + std::to_string(dialog.ResourceId());
    ReportNotOpened(name, " (status " + std::to_string(result) + ")");
}

// Runs a dialog with the console as owner.
template <class Dialog>
void RunDialog(ConsoleUi& console) {
    Dialog dialog(&console);
    RunModal(dialog);
}

}  // namespace

// Each window class of the console sets its factory here as it lands; a menu item whose dialog
// is not here stays disabled.
ConsoleFactories StandardConsoleFactories() {
    ConsoleFactories factories;
    factories.mainWindow = [](ConsoleUi& console,
                              const MainWindowParams& params) -> std::unique_ptr<WindowBase> {
        return std::make_unique<MainWindow>(std::make_unique<ConsoleHost>(console), params.rect,
                                            params.parent, params.type, params.title,
                                            params.menuBar, params.flags, params.mask);
    };
    factories.menuCommands = &MakeMenuCommands;
    factories.monitorServerDialog = &RunMonitorServerDialog;
    factories.dialogs[16] = [](ConsoleUi& console) {
        AboutDialog about(&console);
        RunModal(about);
    };
    factories.dialogs[CommunicationParametersDialog::kResource] = [](ConsoleUi& console) {
        CommunicationParametersDialog dialog(&console, StandardBootUpdater());
        RunModal(dialog);
    };
    factories.dialogs[AioCommunicationsDialog::kResource] = &RunDialog<AioCommunicationsDialog>;
    // The scheduling window is modeless: it keeps the main window disabled and deletes itself.
    factories.dialogs[kSchedulingWindowKey] = [](ConsoleUi& console) {
        // Once open, the window lives on its own until it is closed.
        if (!PlanwiseSchedulingWindow::Open(&console, console.MainWindowHandle())) {
            ReportNotOpened(PlanwiseSchedulingWindow::kTitle, "");
        }
    };
    factories.dialogs[EventActionsDialog::kResource] = [](ConsoleUi& console) {
        EventActionsDialog dialog(&console);
        // "Edit Users..." opens Event Users through the table.
        dialog.SetEditUsers([&console] {
            const DialogTable& table = console.Factories().dialogs;
            if (auto found = table.find(26); found != table.end() && found->second) {
                found->second(console);
            }
        });
        RunModal(dialog);
    };
    factories.dialogs[ShutdownParametersDialog::kResource] = &RunDialog<ShutdownParametersDialog>;
    factories.dialogs[OperatingParametersDialog::kResource] = &RunDialog<OperatingParametersDialog>;
    factories.dialogs[ShutdownWarningDialog::kResource] = &RunDialog<ShutdownWarningDialog>;
    factories.dialogs[ApplicationShutdownDialog::kResource] = &RunDialog<ApplicationShutdownDialog>;
    factories.dialogs[MonitoringPreferencesDialog::kResource] =
        &RunDialog<MonitoringPreferencesDialog>;
    factories.dialogs[HeronParametersDialog::kResource] = &RunDialog<HeronParametersDialog>;
    factories.dialogs[LogOptionsDialog::kResource] = &RunDialog<LogOptionsDialog>;
    factories.dialogs[EventLogDialog::kResource] = &RunDialog<EventLogDialog>;
    factories.dialogs[DataLogDialog::kResource] = &RunDialog<DataLogDialog>;
    factories.dialogs[EventUsersDialog::kResource] = &RunDialog<EventUsersDialog>;
    factories.applicationShutdownCommand = &MakeApplicationShutdownCommand;
    return factories;
}

}  // namespace kestrel
