#pragma once

// The commands of the console's menu bar, one per item, in the order the console makes them.
// Each follows the status word (210), the communication state (207) and server changes (7008)
// to enable its item; a command whose dialog this program does not have stays disabled.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "console/menus/menu_command.h"
#include "console/resources/dialogs.h"
#include "console/resources/menu_bar.h"
#include "console/rules/menu_rules.h"

namespace kestrel {

// Opens a dialog of the console's dialog table. An item of mask 0 is enabled from the start
// when the program has its dialog.
class DialogCommand : public MenuCommand {
  public:
    DialogCommand(MenuHost* owner, int32_t menuId, int32_t mask, int32_t dialogKey);
    Status Execute() override;

  protected:
    bool CanExecute() const override;

  private:
    int32_t dialogKey_;
};

// Sends one diagnostic command to the server: (code, value).
class DiagnosticCommand : public MenuCommand {
  public:
    DiagnosticCommand(MenuHost* owner, int32_t menuId, int32_t mask, int32_t code,
                      const char* title);
    Status Execute() override;

  protected:
    int32_t commandValue_ = 0;

  private:
    int32_t code_;
    std::string title_;
};

class MonitorServerCommand : public MenuCommand {
  public:
    explicit MonitorServerCommand(MenuHost* owner);
    Status Execute() override;

  protected:
    bool CanExecute() const override;
};

class ShutDownServerNowCommand : public MenuCommand {
  public:
    explicit ShutDownServerNowCommand(MenuHost* owner);
    ~ShutDownServerNowCommand() override;
    int32_t Notify(AttributeUpdate* update) override;
    Status Execute() override;
    int32_t CommandValue() const { return commandValue_; }

  protected:
    bool CanExecute() const override;

  private:
    int32_t commandValue_ = 8407;
    ShutdownAnnouncement announcement_;
};

class ExitCommand : public MenuCommand {
  public:
    explicit ExitCommand(MenuHost* owner);
    Status Execute() override;
};

class SelfTestCommand : public DiagnosticCommand {
  public:
    explicit SelfTestCommand(MenuHost* owner);
};
class SimulatePowerFailureCommand : public DiagnosticCommand {
  public:
    explicit SimulatePowerFailureCommand(MenuHost* owner);
};
class TestAlarmCommand : public DiagnosticCommand {
  public:
    explicit TestAlarmCommand(MenuHost* owner);
};
class CalibrationCommand : public DiagnosticCommand {
  public:
    explicit CalibrationCommand(MenuHost* owner);
    int32_t Notify(AttributeUpdate* update) override;
    int32_t CommandValue() const { return commandValue_; }
};
class BypassCommand : public DiagnosticCommand {
  public:
    explicit BypassCommand(MenuHost* owner);
    int32_t Notify(AttributeUpdate* update) override;
    int32_t CommandValue() const { return commandValue_; }
};

// The AIO communication dialog (30) when 2027 reads "YES", else the communication
// parameters dialog (13).
class CommunicationParametersCommand : public MenuCommand {
  public:
    explicit CommunicationParametersCommand(MenuHost* owner);
    Status Execute() override;

  protected:
    bool CanExecute() const override;

  private:
    bool asking_ = false;  // the server's answer on which dialog to open is awaited
};

class ScheduleCommand : public DialogCommand {
  public:
    explicit ScheduleCommand(MenuHost* owner);
};

// Shows the help page of the server directory with the desktop's browser.
class WebHelpCommand : public MenuCommand {
  public:
    explicit WebHelpCommand(MenuHost* owner);
    Status Execute() override;
    // The page; built on the first execution.
    const std::string& HelpPath() const { return helpPath_; }
    // 0 when the desktop took the page, 7 when it could not be opened.
    Status LastResult() const { return lastResult_; }

  private:
    std::string helpPath_;
    Status lastResult_ = Status::kOk;
};

// The commands that only open a dialog, one per KESTREL_MENU_DIALOG or KESTREL_INSERTED_DIALOG
// row.
#define KESTREL_MENU_DIALOG(command, tag, number, mask, available, group, name, ...)           \
    class command : public DialogCommand {                                                     \
      public:                                                                                  \
        explicit command(MenuHost* owner) : DialogCommand(owner, menu_tag::tag, mask, name) {} \
    };
#define KESTREL_INSERTED_DIALOG(command, tag, number, mask, name, ...)                         \
    class command : public DialogCommand {                                                     \
      public:                                                                                  \
        explicit command(MenuHost* owner) : DialogCommand(owner, menu_tag::tag, mask, name) {} \
    };
#include "console/rules/console_dialogs.def"

// The commands of the menu bar: a row of console_dialogs.def each, in its order.
std::vector<std::unique_ptr<MenuCommand>> MakeMenuCommands(MenuHost& console);
// The command of the inserted Application Shutdown Parameters item.
std::unique_ptr<MenuCommand> MakeApplicationShutdownCommand(MenuHost& console);

}  // namespace kestrel
