#pragma once

// The process operations that kickoff and traywatch share: finding a running program by the
// full path of its program file, testing whether a program of the server directory runs,
// starting programs, and asking the UPS server to stop.

#include <sys/types.h>

#include <cstdint>
#include <string>
#include <vector>

#include "platform/config/registry.h"
#include "platform/process/process.h"

namespace kestrel {

// The Windows error numbers callers compare against.
using platform::kErrorFileNotFound;
using platform::kErrorTimeout;

// The UPS server's stop event.
inline constexpr const char* kServerStopEvent =
    "STOP_UPS_89C39000_4662_11d2_9855_444553540000_EVENT_NAME";

// Program files of the server directory, as the suffixes the look-ups append.
inline constexpr const char* kKickoffProgram = "kickoff";
inline constexpr const char* kTraywatchProgram = "traywatch";

// 1 and the process id of the first process other than `skip` that runs the program file
// `path` (compared without regard to case); 0 when there is none.
[[nodiscard]] int32_t FindProcessByExeName(const std::string& path, pid_t& pid, pid_t skip = 0);

// The first process that runs `path`, held open; not open when there is none.
platform::ProcessHandle OpenProcessByExePath(const std::string& path, pid_t& pid);

// The server's installation directory (registry value Pathname under the UPS Server key),
// absolute: a relative one is taken from the current directory here, so that a look-up and a
// start (which happens from the root directory) name the same files. 0 and the directory, or
// the registry's error.
[[nodiscard]] int32_t ReadServerPathname(std::string& directory);

// 1 when the program `name` of the server directory runs; 0 otherwise (also without Pathname).
[[nodiscard]] int32_t IsServerDirProgramRunning(const char* name);
[[nodiscard]] int32_t IsKickoffRunning();
[[nodiscard]] int32_t IsTraywatchRunning();

// Starts `file` with `arguments` passed on unchanged, from the root directory (the caller
// stays where it is). 1 when it started, 0 otherwise.
[[nodiscard]] int32_t LaunchProgram(const std::string& file,
                                    const std::vector<std::string>& arguments);

// Starts traywatch from the server directory with `arguments`: 0, the registry's error when
// Pathname cannot be read, or the error of the failed start.
[[nodiscard]] int32_t LaunchTraywatch(const std::vector<std::string>& arguments);

// Sets the UPS server's stop event: 0, or 2 when no server holds it. The event is only opened,
// never made here.
[[nodiscard]] int32_t SignalStop();

// SignalStop; when it succeeded and `wait` is set, WaitForPrograms of the two paths.
[[nodiscard]] int32_t RequestServerStop(bool wait, const std::string& first,
                                        const std::string& second, int32_t milliseconds);
// WaitOrTerminate of the first path (when given), then of the second; the first error ends it.
[[nodiscard]] int32_t WaitForPrograms(const std::string& first, const std::string& second,
                                      int32_t milliseconds);
// 0 when no process runs `path` or it ends within the time; otherwise it is killed and the
// result is 1460.
[[nodiscard]] int32_t WaitOrTerminate(const std::string& path, int32_t milliseconds);

// 1 when another process runs the program file `path` and is older than `self` (it started
// earlier, or at the same tick with a lower pid), else 0. Of kickoffs started together, the
// oldest thus goes on and every other one gives way, however they see each other.
[[nodiscard]] int32_t IsAlreadyRunning(const std::string& path, pid_t self);

// kickoff itself: unless an older kickoff or traywatch runs, start traywatch with `arguments`;
// kickoffs look for traywatch and start it one at a time, and a start that fails is reported
// to the error log. Always 1.
[[nodiscard]] int32_t KickoffMain(const std::vector<std::string>& arguments);

}  // namespace kestrel
