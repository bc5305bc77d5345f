#include "traywatch/tray_services.h"

#include <arpa/inet.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstdlib>

#include "foundation/config_schema.h"
#include "foundation/error_logger.h"
#include "foundation/ini_file.h"
#include "foundation/registry_key.h"
#include "foundation/status.h"
#include "foundation/string.h"
#include "kickoff/launcher.h"
#include "platform/config/path.h"
#include "platform/config/registry.h"
#include "platform/config/settings.h"
#include "platform/config/text.h"
#include "platform/net/sockets.h"
#include "platform/process/process.h"
#include "wren32/wren32.h"

namespace kestrel {

namespace {

// GetComputerName's buffer in the original: at most this many characters are passed on.
constexpr std::size_t kMaxComputerName = 75;

// Another user's or another login's programs are theirs: never waited for, never stopped.
constexpr platform::ProcessScope kScope = platform::ProcessScope::kThisSession;

// A value of the server's KESTREL.INI as the client library reads it: the file's, else the
// built-in default.
std::string ClientSetting(IniFile& file, int32_t id) {
    for (const SchemaRow* row = ConfigSchema(); row->id != -1; ++row) {
        if (row->id == id) {
            std::string value;
            if (file.ReadKey(row->section, row->key, value) != Status::kOk) {
                value = row->defaultValue;
            }
            return value;
        }
    }
    return {};
}

// The TCP port the client library polls the server on, as it decides it: the services
// database, else KESTREL.INI; 0 when it is no port or the client does not use TCP.
uint16_t ClientCommandPort() {
    constexpr int32_t kCommandPortSetting = 216;
    const std::string directory = ServerDirectory();
    IniFile file(platform::JoinPath(directory.empty() ? "/" : directory, "KESTREL.INI"));
    const std::string tcp = ClientSetting(file, config_id::kTcpIp);
    if (!platform::EqualsNoCase(platform::Trim(tcp), "Yes")) {
        return 0;
    }
    uint16_t port = 0;
    if (platform::ServicePort("KestrelTcpS", "tcp", port)) {
        return ntohs(port);
    }
    const std::string setting = ClientSetting(file, kCommandPortSetting);
    const std::string_view text = platform::Trim(setting);
    const char* last = text.data() + text.size();
    auto [ptr, ec] = std::from_chars(text.data(), last, port);
    return ec == std::errc() && ptr == last ? port : 0;
}

}  // namespace

bool IsTrustedFile(const std::string& path) {
    struct stat info {};
    if (stat(path.c_str(), &info) != 0) {
        return false;
    }
    return (info.st_uid == geteuid() || info.st_uid == 0) && (info.st_mode & S_IWOTH) == 0;
}

std::string ShowRequestsEventName() {
    const char* display = std::getenv("DISPLAY");
    return std::string("KestrelTraywatchShow_") + (display != nullptr ? display : "");
}

int32_t WaitForOlderInstance(const std::string& path, pid_t self, int32_t stepMs,
                             const std::string& showEvent) {
    int32_t ranOut = kCarryOn;
    pid_t told = 0;
    while (pid_t older = platform::OlderProcessByExePath(path, self, kScope)) {
        // Only a copy that runs holds the event: one that ends has closed it and is waited for.
        std::unique_ptr<platform::KernelEvent> running =
            showEvent.empty() ? nullptr
                              : platform::KernelEvent::Open(showEvent, false, false,
                                                            platform::OpenMode::kOpenExisting);
        if (running != nullptr && running->Set()) {
            std::fprintf(stderr,
                         "traywatch: the Kestrel plus tray icon runs already for this user and "
                         "display (process %d); it shows itself.\n",
                         static_cast<int>(older));
            return kToldRunning;
        }
        if (older != told) {
            told = older;
            const std::string text =
                "traywatch waits for the end of the Kestrel plus tray icon "
                "that runs already for this user and display (process " +
                std::to_string(older) + ").";
            ReportError(text);
            std::fprintf(stderr, "%s\n", text.c_str());
        }
        platform::ProcessHandle process = platform::ProcessHandle::Open(older, path);
        if (process.IsOpen() && !process.Wait(stepMs)) {
            ranOut = kOlderRanOn;
        }
    }
    return ranOut;
}

bool WaitOrKill(const std::string& path, int32_t milliseconds) {
    bool allEnded = true;
    for (pid_t pid : platform::FindProcessesByExePath(path, kScope)) {
        platform::ProcessHandle process = platform::ProcessHandle::Open(pid, path);
        if (!process.IsOpen() || process.Wait(milliseconds)) {
            continue;
        }
        // It may be shutting the UPS down right now; the wait was all it gets.
        allEnded = false;
        if (process.Terminate()) {
            (void)process.Wait(5000);  // killed: only reaped here, nothing to report
        }
    }
    return allEnded;
}

std::time_t SystemTrayServices::Now() {
    return std::time(nullptr);
}

int32_t SystemTrayServices::WaitForOtherInstance() {
    return WaitForOlderInstance(platform::OwnExePath(), getpid(), kInstanceWaitMs,
                                ShowRequestsEventName());
}

std::unique_ptr<platform::KernelEvent> SystemTrayServices::OpenShowRequests() {
    // Auto-reset: each request shows the icon once.
    return platform::KernelEvent::Open(ShowRequestsEventName(), false, false,
                                       platform::OpenMode::kCreateOrOpen);
}

ObjectPresence SystemTrayServices::NamedMutex(const std::string& name, int* error) {
    int failure = 0;
    ObjectPresence presence = ObjectPresence::kExists;
    if (platform::ObjectsDirectory().empty()) {
        failure = errno != 0 ? errno : EACCES;
        presence = ObjectPresence::kFailed;
    } else if (platform::KernelMutex::Open(name, false, platform::OpenMode::kOpenExisting) ==
               nullptr) {
        failure = errno;
        presence = failure == ENOENT ? ObjectPresence::kMissing : ObjectPresence::kFailed;
    }
    if (error != nullptr) {
        *error = presence == ObjectPresence::kFailed ? failure : 0;
    }
    return presence;
}

std::unique_ptr<platform::KernelEvent> SystemTrayServices::OpenServerStopEvent() {
    return platform::KernelEvent::Open(kServerStopEvent, true, false,
                                       platform::OpenMode::kOpenExisting);
}

int32_t SystemTrayServices::RequestServerStop() {
    return kestrel::RequestServerStop(false, "", "", 0);
}

void SystemTrayServices::WaitForServerExit(const std::string& serverPath, int32_t milliseconds) {
    (void)WaitOrKill(serverPath, milliseconds);  // a server that had to be killed is gone too
}

Status SystemTrayServices::ReadImagePath(const char* key, std::string& path) {
    path.clear();
    // What it names is started: a registry that others may change decides nothing.
    const std::string registry = platform::RegistryFile();
    if (access(registry.c_str(), F_OK) == 0 && !IsTrustedFile(registry)) {
        return Status::kKeyMissing;
    }
    RegistryKey opened(kHkeyLocalMachine, key, RegistryKey::Access::kRead);
    if (!opened.IsOpen()) {
        return Status::kKeyMissing;
    }
    uint32_t type = 0;
    String value;
    if (opened.QueryValue("ImagePath", type, value) != 0 || value.IsEmpty()) {
        return Status::kKeyMissing;
    }
    // A Windows form (C:\...) names its place below the platform's Root.
    path = platform::NativePath(value.Text());
    return path.empty() ? Status::kKeyMissing : Status::kOk;
}

int32_t SystemTrayServices::Launch(const std::string& path,
                                   const std::vector<std::string>& arguments, pid_t* started) {
    if (access(path.c_str(), F_OK) == 0 && !IsTrustedFile(path)) {
        return EPERM;
    }
    return platform::StartProgram(path, arguments, "/", started);
}

bool SystemTrayServices::ProcessRuns(pid_t pid, const std::string& path) {
    if (pid <= 0) {
        return false;
    }
    // Opened by its pidfd and checked against the program file: a reused id is another program.
    platform::ProcessHandle process = platform::ProcessHandle::Open(pid, path);
    return process.IsOpen() && !process.Wait(0);
}

bool SystemTrayServices::IsKickoffRunning() {
    return kestrel::IsKickoffRunning() == 1;
}

std::string SystemTrayServices::OwnExePath() {
    return platform::OwnExePath();
}

bool SystemTrayServices::ActivateConsole(const std::string& path) {
    pid_t pid = 0;
    platform::ProcessHandle console = OpenProcessByExePath(path, pid);
    if (!console.IsOpen() || desktop_ == nullptr) {
        return false;
    }
    const uint64_t window = desktop_->FindMainWindow(pid);
    return window != 0 && desktop_->Activate(window);
}

void SystemTrayServices::Exit(int32_t code) {
    std::fflush(nullptr);
    _exit(code);  // the poll thread may be inside the client library: nothing is torn down
}

PortServer SystemTrayServices::CommandPortServer(pid_t started) {
    if (!commandPort_.has_value()) {
        commandPort_ = ClientCommandPort();  // the client library reads it once, too
    }
    const uint16_t port = *commandPort_;
    std::vector<platform::ListeningSocket> listeners;
    if (port == 0 || !platform::TcpListeners(port, listeners)) {
        return PortServer::kUnknown;
    }
    if (listeners.empty()) {
        return PortServer::kUnknown;  // the answer came some other way
    }
    for (const platform::ListeningSocket& socket : listeners) {
        if (socket.uid != geteuid() ||
            (started != 0 && !platform::ProcessHoldsSocket(started, socket.inode))) {
            return PortServer::kForeign;
        }
    }
    return PortServer::kOwn;
}

std::string SystemTrayServices::ComputerName() {
    return platform::ComputerName().substr(0, kMaxComputerName);
}

Status SystemTrayServices::InitClient(const std::string& computerName) {
    return ToStatus(::InitClient(computerName.c_str()));
}

int32_t SystemTrayServices::NrvGet(int32_t code, std::string& value) {
    char buffer[WREN32_VALUE_MAX] = "";
    const int32_t result = ::NrvGet(code, buffer);
    value = result == 0 ? buffer : "";
    return result;
}

int32_t SystemTrayServices::NrvSet(int32_t code, const std::string& value) {
    return ::NrvSet(code, value.c_str());
}

}  // namespace kestrel
