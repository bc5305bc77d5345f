#pragma once

// The base of the console's menu commands: a command serves the menu item of its id and runs
// its action when the user picks the item. The console keeps them in creation order.

#include <cstdint>

#include "foundation/observable.h"

namespace kestrel {

class ConsoleUi;

class MenuCommand : public Observable {
  public:
    MenuCommand(ConsoleUi* owner, int32_t menuId, int32_t enableMask)
        : owner_(owner), menuId_(menuId), enableMask_(enableMask) {}

    int32_t GetMenuId() const { return menuId_; }
    int32_t EnableMask() const { return enableMask_; }
    ConsoleUi* Owner() const { return owner_; }

    virtual int32_t Enable(bool on);
    // The command's action; 0.
    virtual int32_t Execute() = 0;

  private:
    ConsoleUi* owner_;
    int32_t menuId_;
    int32_t enableMask_;
};

}  // namespace kestrel
