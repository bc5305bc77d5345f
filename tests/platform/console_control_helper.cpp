// A second process for the Ctrl-C tests: installs the handler, tells its pid, waits for a
// SIGINT from the test, raises one itself and shows that it is still alive.
//
//   console_control_helper     "installed", "pid N", then "recorded" (or "not recorded"),
//                              "alive"; ends when stdin closes

#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <thread>

#include "platform/kernel/console_control.h"

namespace {

void Say(const char* text) {
    std::printf("%s\n", text);
    std::fflush(stdout);
}

}  // namespace

int main() {
    if (int32_t error = kestrel::platform::InstallControlCHandler(); error != 0) {
        std::printf("failed %d\n", error);
        return 1;
    }
    Say("installed");
    std::printf("pid %d\n", static_cast<int>(getpid()));
    std::fflush(stdout);
    for (int i = 0; i < 2000 && !kestrel::platform::ControlCRecorded(); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    Say(kestrel::platform::ControlCRecorded() ? "recorded" : "not recorded");
    kestrel::platform::ClearControlC();
    std::raise(SIGINT);
    Say(kestrel::platform::ControlCRecorded() ? "alive" : "lost");
    char c;
    while (read(0, &c, 1) > 0) {
    }
    return 0;
}
