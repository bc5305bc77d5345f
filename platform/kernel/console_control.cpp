#include "platform/kernel/console_control.h"

#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>

#include "platform/kernel/kernel_object.h"

namespace kestrel::platform {

namespace {

volatile std::sig_atomic_t g_controlC = 0;

// Only async-signal-safe calls in here: write, not stdio.
void OnControlC(int) {
    static constexpr char kText[] = "Got The Control C\n";
    const int savedErrno = errno;
    [[maybe_unused]] ssize_t written = write(STDOUT_FILENO, kText, sizeof kText - 1);
    g_controlC = 1;
    errno = savedErrno;
}

}  // namespace

int32_t InstallControlCHandler() {
    struct sigaction action;
    std::memset(&action, 0, sizeof action);
    action.sa_handler = OnControlC;
    sigemptyset(&action.sa_mask);
    // Blocking calls of other threads go on as if nothing happened.
    action.sa_flags = SA_RESTART;
    if (sigaction(SIGINT, &action, nullptr) != 0) {
        return errno;
    }
    return 0;
}

bool ControlCRecorded() {
    return g_controlC != 0;
}

void ClearControlC() {
    g_controlC = 0;
}

bool NamedMutexExists(const std::string& name) {
    errno = 0;
    if (KernelMutex::Open(name, false, OpenMode::kOpenExisting) != nullptr) {
        return true;
    }
    // Only a name nobody holds, or one an event holds, has no mutex behind it; a holder that
    // cannot be read (another build's layout, a directory that is not ours) may be one.
    return errno != ENOENT && errno != EEXIST;
}

bool ConsoleInstanceExists() {
    return NamedMutexExists(kConsoleInstanceName);
}

}  // namespace kestrel::platform
