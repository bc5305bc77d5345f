#pragma once

#include "traywatch/tray_services.h"

namespace kestrel {

// The console's window on the X11 desktop, found and activated through the desktop helper.
class X11ConsoleDesktop final : public ConsoleDesktop {
  public:
    uint64_t FindMainWindow(pid_t pid) override;
    [[nodiscard]] bool Activate(uint64_t window) override;
};

}  // namespace kestrel
