#pragma once

// The main window until the console's own one plugs into its factory: a window with the menu
// bar whose commands and close box go to the console.

#include <cstdint>

#include "console/app/console_factories.h"
#include "ui/window_base.h"

namespace kestrel {

class ConsoleUi;

class PlainMainWindow : public WindowBase {
  public:
    PlainMainWindow(ConsoleUi& console, const MainWindowParams& params);

    int32_t EventHandler(WINDOW win, EVENT* ev) override;

  private:
    ConsoleUi& console_;
};

}  // namespace kestrel
