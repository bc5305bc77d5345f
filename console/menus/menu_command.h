#pragma once

// The base of the console's menu commands: a command serves the menu item of its id, keeps the
// item enabled as the server's state allows, and runs its action when the user picks the item.
// The console keeps them in creation order.

#include <cstdint>
#include <string>

#include "console/menus/menu_host.h"
#include "console/rules/menu_rules.h"
#include "foundation/observable.h"
#include "foundation/status.h"

namespace kestrel {

class MenuCommand : public Observable {
  public:
    // Registers at the owner for 210, 207 and 7008, and disables the item.
    MenuCommand(MenuHost* owner, int32_t menuId, int32_t enableMask);
    ~MenuCommand() override;
    MenuCommand(const MenuCommand&) = delete;
    MenuCommand& operator=(const MenuCommand&) = delete;

    int32_t GetMenuId() const { return menuId_; }
    int32_t EnableMask() const { return enableMask_; }
    MenuHost* Owner() const { return owner_; }
    bool Available() const { return available_; }

    // The enable rule for the update, then Enable with its outcome.
    int32_t Notify(AttributeUpdate* update) override;
    // The item in the main window's menu bar.
    virtual void Enable(bool on);
    // The command's action: 0, or the failure the command has already shown the user.
    virtual Status Execute() = 0;

  protected:
    // Whether this program has what the action needs (a dialog not built yet: no). An item
    // whose action cannot run stays disabled.
    virtual bool CanExecute() const { return true; }
    // Gives the item the title of its item data `index` in the menu resource.
    void SetItemTitle(int32_t index);
    // Writes (code, value) through the owner, off the user-interface thread; a failure is
    // reported by the command's name in an error note and in the error log when the answer
    // comes. The write's result when it is known at once, else 0. A pick while the write is
    // under way sends nothing more.
    Status SendCommand(int32_t code, const std::string& value, const std::string& name);
    AttributeReader Reader() const;
    GroupReader GroupReads() const;

  private:
    static Status ReportCommandResult(Status result, const std::string& name);

    MenuHost* owner_;
    int32_t menuId_;
    int32_t enableMask_;
    bool available_ = true;
    bool sending_ = false;  // SendCommand's write is under way
};

}  // namespace kestrel
