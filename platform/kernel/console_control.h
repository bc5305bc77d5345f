#pragma once

// What a console program needs of its terminal and of the other programs: the Ctrl-C handler
// that records the key instead of ending the process, and the existence test of a named
// instance mutex (the console holds "NRVKestrelInstance" while it runs).

#include <cstdint>
#include <string>

namespace kestrel::platform {

inline constexpr const char* kConsoleInstanceName = "NRVKestrelInstance";

// Installs the SIGINT handler: each Ctrl-C writes "Got The Control C\n" to stdout and sets
// the recorded flag; the process goes on. 0, or the errno of the failure.
[[nodiscard]] int32_t InstallControlCHandler();
// Whether a Ctrl-C came since the start or the last ClearControlC.
bool ControlCRecorded();
void ClearControlC();

// Whether a live mutex has the name (held or merely open in some process). A live object the
// name cannot be read from (made by a build with another layout) counts: it may be one.
bool NamedMutexExists(const std::string& name);
// Whether a console holds its instance mutex.
bool ConsoleInstanceExists();

}  // namespace kestrel::platform
