#include "kickoff/launcher.h"

#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <system_error>

#include "foundation/error_logger.h"
#include "foundation/registry_key.h"
#include "platform/config/path.h"
#include "platform/kernel/kernel_object.h"

namespace kestrel {

namespace {

// Held by the kickoff that looks for traywatch and starts it; one that waits longer than the
// time goes on without it.
constexpr const char* kKickoffTurnMutex = "NRVKickoffStart";
constexpr int32_t kKickoffTurnMs = 10000;

// The programs look for one another within one user's session alone: another user's or
// another login's traywatch shows another icon, for another Root.
constexpr platform::ProcessScope kScope = platform::ProcessScope::kThisSession;

}  // namespace

int32_t FindProcessByExeName(const std::string& path, pid_t& pid, pid_t skip) {
    pid_t found = platform::FindProcessByExePath(path, skip, kScope);
    if (found == 0) {
        return 0;
    }
    pid = found;
    return 1;
}

platform::ProcessHandle OpenProcessByExePath(const std::string& path, pid_t& pid) {
    pid_t found = platform::FindProcessByExePath(path, 0, kScope);
    if (found == 0) {
        return {};
    }
    platform::ProcessHandle handle = platform::ProcessHandle::Open(found, path);
    if (handle.IsOpen()) {
        pid = found;
    }
    return handle;
}

int32_t ReadServerPathname(std::string& directory) {
    RegistryKey key(kHkeyLocalMachine, kUpsServerKey, RegistryKey::Access::kRead);
    if (!key.IsOpen()) {
        return key.OpenResult() != 0 ? key.OpenResult() : kErrorFileNotFound;
    }
    uint32_t type = 0;
    String value;
    int32_t result = key.QueryValue("Pathname", type, value);
    if (result != 0) {
        return result;
    }
    if (value.IsEmpty()) {
        return kErrorFileNotFound;
    }
    directory = platform::NativePath(value.Text());
    if (directory.empty()) {
        return kErrorFileNotFound;
    }
    std::error_code failed;
    std::filesystem::path absolute = std::filesystem::absolute(directory, failed);
    if (failed) {
        return kErrorFileNotFound;
    }
    directory = absolute.lexically_normal().string();
    return 0;
}

int32_t IsServerDirProgramRunning(const char* name) {
    std::string directory;
    if (ReadServerPathname(directory) != 0) {
        return 0;
    }
    pid_t pid = 0;
    return FindProcessByExeName(platform::JoinPath(directory, name), pid);
}

int32_t IsKickoffRunning() {
    return IsServerDirProgramRunning(kKickoffProgram);
}

int32_t IsTraywatchRunning() {
    return IsServerDirProgramRunning(kTraywatchProgram);
}

int32_t LaunchProgram(const std::string& file, const std::vector<std::string>& arguments) {
    return platform::StartProgram(file, arguments, "/") == 0 ? 1 : 0;
}

int32_t LaunchTraywatch(const std::vector<std::string>& arguments) {
    std::string directory;
    if (int32_t result = ReadServerPathname(directory); result != 0) {
        return result;
    }
    return platform::StartProgram(platform::JoinPath(directory, kTraywatchProgram), arguments, "/");
}

int32_t SignalStop() {
    auto event = platform::KernelEvent::Open(kServerStopEvent, true, false,
                                             platform::OpenMode::kOpenExisting);
    if (event == nullptr) {
        return kErrorFileNotFound;
    }
    return event->Set() ? 0 : kErrorFileNotFound;
}

int32_t RequestServerStop(bool wait, const std::string& first, const std::string& second,
                          int32_t milliseconds) {
    int32_t result = SignalStop();
    if (result == 0 && wait) {
        result = WaitForPrograms(first, second, milliseconds);
    }
    return result;
}

int32_t WaitForPrograms(const std::string& first, const std::string& second, int32_t milliseconds) {
    if (!first.empty()) {
        if (int32_t result = WaitOrTerminate(first, milliseconds); result != 0) {
            return result;
        }
    }
    return second.empty() ? 0 : WaitOrTerminate(second, milliseconds);
}

int32_t WaitOrTerminate(const std::string& path, int32_t milliseconds) {
    if (path.empty()) {
        return 0;
    }
    pid_t pid = 0;
    platform::ProcessHandle process = OpenProcessByExePath(path, pid);
    if (!process.IsOpen() || process.Wait(milliseconds)) {
        return 0;
    }
    (void)process.Terminate();  // the caller hears of the time-out either way
    (void)process.Wait(5000);   // only reaps it: the result is the time-out already
    return kErrorTimeout;
}

int32_t IsAlreadyRunning(const std::string& path, pid_t self) {
    return platform::OlderProcessByExePath(path, self, kScope) != 0 ? 1 : 0;
}

int32_t KickoffMain(const std::vector<std::string>& arguments) {
    if (IsAlreadyRunning(platform::OwnExePath(), getpid()) == 1) {
        return 1;
    }
    // One directory for the look-up and the start.
    std::string directory;
    if (ReadServerPathname(directory) != 0) {
        return 1;  // no server installed: nothing to start
    }
    // The older kickoff may not have reached its program file yet (between fork and exec)
    // when a newer one looked: both then go on. Taking turns makes the look-up and the start
    // one step, so the second of them finds the first one's traywatch.
    auto turn =
        platform::KernelMutex::Open(kKickoffTurnMutex, false, platform::OpenMode::kCreateOrOpen);
    platform::WaitResult taken = platform::WaitResult::kFailed;
    if (turn != nullptr) {
        taken = turn->Wait(kKickoffTurnMs);
        if (taken == platform::WaitResult::kAbandoned) {
            taken = turn->Wait(kKickoffTurnMs);  // a kickoff that died left it: free now
        }
    }
    const std::string traywatch = platform::JoinPath(directory, kTraywatchProgram);
    pid_t pid = 0;
    if (FindProcessByExeName(traywatch, pid) != 1) {
        if (int error = platform::StartProgram(traywatch, arguments, "/"); error != 0) {
            errno = error;
            ReportError("kickoff cannot start " + traywatch + ":", "", 0, 1);
        }
    }
    if (taken == platform::WaitResult::kSignalled) {
        (void)turn->Release();  // the owner's release cannot fail
    }
    return 1;
}

}  // namespace kestrel
