// A stand-in for the console that traywatch starts: it holds the console's instance mutex, as
// the console does, and appends one line with its arguments to the file named by
// FAKE_CONSOLE_LOG ("start" and each argument in brackets). It ends after 20 seconds, or on
// SIGTERM.

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/kernel/kernel_object.h"

int main(int argc, char** argv) {
    auto instance = kestrel::platform::KernelMutex::Open(
        "NRVKestrelInstance", true, kestrel::platform::OpenMode::kCreateOrOpen);
    std::string line = "start";
    for (int i = 1; i < argc; ++i) {
        line += std::string(" [") + argv[i] + "]";
    }
    if (const char* log = std::getenv("FAKE_CONSOLE_LOG")) {
        if (FILE* file = std::fopen(log, "a")) {
            std::fprintf(file, "%s\n", line.c_str());
            std::fclose(file);
        }
    }
    sleep(20);
    return instance != nullptr ? 0 : 1;
}
