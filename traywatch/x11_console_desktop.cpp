/*
 * Stateless forwarding to the platform's desktop functions: window numbers and results pass
 * through unchanged.
 */
#include "traywatch/x11_console_desktop.h"

#include "platform/desktop/desktop.h"

namespace kestrel {

uint64_t X11ConsoleDesktop::FindMainWindow(pid_t pid) {
    return platform::FindProcessWindow(pid);
}

bool X11ConsoleDesktop::Activate(uint64_t window) {
    return platform::ActivateDesktopWindow(window);
}

}  // namespace kestrel
