#include <cstddef>
#include <memory>
#include <utility>

#include "comm/attribute_codes.h"
#include "comm/host_info.h"
#include "console/app/console_data_source.h"
#include "console/app/console_factories.h"
#include "console/app/console_ui.h"
#include "console/dialogs/about_dialog.h"
#include "console/dialogs/application_shutdown_dialog.h"
#include "console/dialogs/communication_dialogs.h"
#include "console/dialogs/data_log_dialog.h"
#include "console/dialogs/event_actions_dialog.h"
#include "console/dialogs/event_log_dialog.h"
#include "console/dialogs/event_users_dialog.h"
#include "console/dialogs/heron_parameters_dialog.h"
#include "console/dialogs/log_options_dialog.h"
#include "console/dialogs/monitor_server_dialog.h"
#include "console/dialogs/monitoring_preferences_dialog.h"
#include "console/dialogs/operating_parameters_dialog.h"
#include "console/dialogs/shutdown_parameters_dialog.h"
#include "console/dialogs/shutdown_warning_dialog.h"
#include "console/menus/menu_commands.h"
#include "console/resources/dialogs.h"
#include "console/rules/console_codes.h"
#include "console/window/main_window.h"
#include "foundation/config_manager.h"
#include "foundation/error_logger.h"
#include "foundation/registry_key.h"
#include "foundation/status.h"
#include "foundation/status_text.h"
#include "scheduling/windows/planwise_scheduling_window.h"
#include "xvt/resource.h"

namespace kestrel {

namespace {

// The main window's way to the console object.
class ConsoleHost : public MainWindowHost {
  public:
    explicit ConsoleHost(ConsoleUi& console) : console_(console) {}

    Observable& Source() override { return console_; }
    // The panes never wait on the server: they read what the console holds of it.
    int32_t Read(int32_t code, std::string& buffer) override {
        return console_.ReadHeld(code, buffer);
    }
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
    const Status result = dialog.Run();
    if (result == Status::kOk) {
        return;
    }
    const xvt_res::DialogTemplate* made = xvt_res::FindDialog(dialog.ResourceId());
    const std::string name = made && made->title ? std::string(made->title)
                                                 : "dialog " + std::to_string(dialog.ResourceId());
    ReportNotOpened(name, " (" + StatusText(result) + ")");
}

constexpr const char* kServerInstalledKey = "SOFTWARE\\NRV\\UPS Server";

// The Monitor Server dialog's services in the program: the console's host list, the registry,
// the configuration store.
MonitorServerServices StandardMonitorServerServices(ConsoleUi& console) {
    MonitorServerServices services;
    services.hosts = [&console] {
        std::vector<ServerRowFields> rows;
        std::string count;
        (void)console.GetAttribute(kHostListCode, count);  // builds the merged list
        std::shared_ptr<const HostList> list = console.DataSource().HostListSnapshot();
        if (list) {
            ListLock lock(*list);
            for (ObjectListNode* n = list->Head(); n; n = n->Next()) {
                if (auto* host = dynamic_cast<HostInfo*>(n->Element())) {
                    rows.push_back(RowFieldsOf(*host));
                }
            }
        }
        return rows;
    };
    services.serverInstalled = [] {
        RegistryKey key(kHkeyLocalMachine, kServerInstalledKey);
        return key.IsOpen();
    };
    services.readAutoConnect = [&console](std::string& text) {
        return console.DataSource().ReadConfig(console_setting::kAutoConnect, text);
    };
    services.writeAutoConnect = [](const std::string& text) {
        ConfigManager* config = ConfigManager::Instance();
        return config ? config->SetById(console_setting::kAutoConnect, text.c_str())
                      : Status::kNotConnected;
    };
    services.cancelAttach = [&console] { console.DataSource().CancelAttach(); };
    services.attachedName = [&console] { return console.AttachedName(); };
    return services;
}

// Runs the Monitor Server dialog modally with the console as owner.
void RunMonitorServerDialog(ConsoleUi& console) {
    MonitorServerDialog dialog(&console, StandardMonitorServerServices(console));
    (void)dialog.Run();  // a template of the program's own; the dialog reports what fails in it
}

// Runs a dialog with the console as owner.
template <class Dialog>
void RunDialog(ConsoleUi& console) {
    Dialog dialog(&console);
    RunModal(dialog);
}

void RunCommunicationParametersDialog(ConsoleUi& console) {
    CommunicationParametersDialog dialog(&console, StandardBootUpdater());
    RunModal(dialog);
}

void RunEventActionsDialog(ConsoleUi& console) {
    EventActionsDialog dialog(&console);
    // "Edit Users..." opens Event Users through the table.
    dialog.SetEditUsers([&console] { console.RunDialog(kEventUsersDialog); });
    RunModal(dialog);
}

// A dialog of the table that some other window opens has no runner of its own.
void AddRunner(DialogTable& table, int32_t key, DialogRunner run) {
    table[key] = std::move(run);
}
void AddRunner(DialogTable& /*table*/, int32_t /*key*/, std::nullptr_t /*none*/) {}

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
#define KESTREL_CONSOLE_DIALOG(name, resource, templ, runner) \
    AddRunner(factories.dialogs, name, runner);
#include "console/rules/console_dialogs.def"
    // The scheduling window is modeless: it keeps the main window disabled and deletes itself.
    factories.dialogs[kSchedulingWindowKey] = [](ConsoleUi& console) {
        // Once open, the window lives on its own until it is closed.
        if (!PlanwiseSchedulingWindow::Open(&console, console.MainWindowHandle())) {
            ReportNotOpened(PlanwiseSchedulingWindow::kTitle, "");
        }
    };
    factories.applicationShutdownCommand = &MakeApplicationShutdownCommand;
    return factories;
}

}  // namespace kestrel
