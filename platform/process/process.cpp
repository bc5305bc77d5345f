#include "platform/process/process.h"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <optional>
#include <sstream>
#include <utility>

#include "platform/config/text.h"

namespace kestrel::platform {

namespace {

constexpr char kDeleted[] = " (deleted)";

std::string ReadExeLink(const std::string& link) {
    char buffer[PATH_MAX];
    ssize_t length = readlink(link.c_str(), buffer, sizeof buffer - 1);
    if (length <= 0) {
        return {};
    }
    std::string path(buffer, static_cast<std::size_t>(length));
    const std::size_t suffix = sizeof kDeleted - 1;
    if (path.size() > suffix && path.compare(path.size() - suffix, suffix, kDeleted) == 0) {
        path.resize(path.size() - suffix);
    }
    return path;
}

std::string ExeOf(pid_t pid) {
    return ReadExeLink("/proc/" + std::to_string(pid) + "/exe");
}

std::string Canonical(const std::string& path) {
    char resolved[PATH_MAX];
    if (realpath(path.c_str(), resolved) != nullptr) {
        return resolved;
    }
    return path;  // a program file that is gone can still name a running process
}

int PidfdOpen(pid_t pid) {
    return static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
}

bool ReadAll(int fd, void* data, std::size_t size) {
    auto* bytes = static_cast<char*>(data);
    while (size > 0) {
        ssize_t got = read(fd, bytes, size);
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got <= 0) {
            return false;
        }
        bytes += got;
        size -= static_cast<std::size_t>(got);
    }
    return true;
}

// What decides a process's Root (the settings file and the state directory it is found by)
// and its display.
constexpr const char* kSessionVariables[] = {"DISPLAY",         "HOME",         "XDG_STATE_HOME",
                                             "XDG_CONFIG_HOME", "KESTREL_ROOT", "KESTREL_PLATFORM"};

// The process's real user id; nothing when it cannot be read.
std::optional<uid_t> UserOf(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(in, line);) {
        if (line.rfind("Uid:", 0) == 0) {
            std::istringstream fields(line.substr(4));
            uid_t real = 0;
            if (fields >> real) {
                return real;
            }
        }
    }
    return std::nullopt;
}

// The process's environment at its start, as NAME=value entries; nothing when it cannot be
// read (another user's).
std::optional<std::vector<std::string>> EnvironmentOf(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/environ", std::ios::binary);
    if (!in) {
        return std::nullopt;
    }
    std::vector<std::string> entries;
    for (std::string entry; std::getline(in, entry, '\0');) {
        entries.push_back(std::move(entry));
    }
    return in.bad() ? std::nullopt : std::optional(std::move(entries));
}

std::optional<std::string> ValueIn(const std::vector<std::string>& environment,
                                   const std::string& name) {
    for (const std::string& entry : environment) {
        if (entry.size() > name.size() && entry[name.size()] == '=' &&
            entry.compare(0, name.size(), name) == 0) {
            return entry.substr(name.size() + 1);
        }
    }
    return std::nullopt;
}

bool InScope(pid_t pid, ProcessScope scope) {
    return scope == ProcessScope::kAll || InThisSession(pid);
}

}  // namespace

bool InThisSession(pid_t pid) {
    if (pid == getpid()) {
        return true;
    }
    const std::optional<uid_t> user = UserOf(pid);
    if (!user || *user != getuid()) {
        return false;
    }
    const std::optional<std::vector<std::string>> environment = EnvironmentOf(pid);
    if (!environment) {
        return false;
    }
    for (const char* name : kSessionVariables) {
        const char* own = std::getenv(name);
        const std::optional<std::string> theirs = ValueIn(*environment, name);
        if (theirs.has_value() != (own != nullptr) || (own != nullptr && *theirs != own)) {
            return false;
        }
    }
    return true;
}

std::vector<ProcessEntry> ListProcesses() {
    std::vector<ProcessEntry> processes;
    DIR* proc = opendir("/proc");
    if (proc == nullptr) {
        return processes;
    }
    while (dirent* entry = readdir(proc)) {
        char* end = nullptr;
        long pid = std::strtol(entry->d_name, &end, 10);
        if (*end != '\0' || pid <= 0) {
            continue;
        }
        std::string exe = ExeOf(static_cast<pid_t>(pid));
        if (!exe.empty()) {
            processes.push_back({static_cast<pid_t>(pid), std::move(exe)});
        }
    }
    closedir(proc);
    return processes;
}

std::string OwnExePath() {
    return ReadExeLink("/proc/self/exe");
}

pid_t FindProcessByExePath(const std::string& exePath, pid_t skip, ProcessScope scope) {
    if (exePath.empty()) {
        return 0;
    }
    const std::string wanted = Canonical(exePath);
    for (const ProcessEntry& process : ListProcesses()) {
        if (process.pid != skip && EqualsNoCase(process.exePath, wanted) &&
            InScope(process.pid, scope)) {
            return process.pid;
        }
    }
    return 0;
}

std::vector<pid_t> FindProcessesByExePath(const std::string& exePath, ProcessScope scope) {
    std::vector<pid_t> found;
    if (exePath.empty()) {
        return found;
    }
    const std::string wanted = Canonical(exePath);
    for (const ProcessEntry& process : ListProcesses()) {
        if (EqualsNoCase(process.exePath, wanted) && InScope(process.pid, scope)) {
            found.push_back(process.pid);
        }
    }
    return found;
}

bool ProcessHoldsSocket(pid_t pid, uint64_t inode) {
    const std::string directory = "/proc/" + std::to_string(pid) + "/fd";
    DIR* files = opendir(directory.c_str());
    if (files == nullptr) {
        return false;
    }
    const std::string wanted = "socket:[" + std::to_string(inode) + "]";
    bool held = false;
    while (!held) {
        const dirent* entry = readdir(files);
        if (entry == nullptr) {
            break;
        }
        if (entry->d_name[0] != '.') {
            held = ReadExeLink(directory + "/" + entry->d_name) == wanted;
        }
    }
    closedir(files);
    return held;
}

uint64_t ProcessStartTicks(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string stat;
    if (!std::getline(in, stat)) {
        return 0;
    }
    // The name in parentheses may hold blanks and parentheses itself; the fields after it
    // start with the third, the state. The start time is the 22nd.
    std::size_t close = stat.rfind(')');
    if (close == std::string::npos) {
        return 0;
    }
    std::istringstream fields(stat.substr(close + 1));
    std::string skipped;
    for (int field = 3; field < 22; ++field) {
        fields >> skipped;
    }
    uint64_t ticks = 0;
    return fields >> ticks ? ticks : 0;
}

bool ProcessCanAnswer(pid_t pid) {
    if (pid <= 0) {
        return true;  // no process to look at
    }
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string stat;
    if (!std::getline(in, stat)) {
        return false;  // gone
    }
    // The state is the field after the name in parentheses (which may hold anything).
    const std::size_t close = stat.rfind(')');
    if (close == std::string::npos || close + 2 >= stat.size()) {
        return true;
    }
    const char state = stat[close + 2];
    return state != 'T' && state != 't' && state != 'D' && state != 'Z' && state != 'X';
}

pid_t OlderProcessByExePath(const std::string& exePath, pid_t self, ProcessScope scope) {
    const uint64_t ownStart = ProcessStartTicks(self);
    for (pid_t pid : FindProcessesByExePath(exePath, scope)) {
        if (pid == self) {
            continue;
        }
        const uint64_t start = ProcessStartTicks(pid);
        if (start != 0 && (start < ownStart || (start == ownStart && pid < self))) {
            return pid;
        }
    }
    return 0;
}

ProcessHandle::ProcessHandle(ProcessHandle&& other) noexcept
    : fd_(std::move(other.fd_)), pid_(std::exchange(other.pid_, 0)) {}

ProcessHandle& ProcessHandle::operator=(ProcessHandle&& other) noexcept {
    if (this != &other) {
        fd_ = std::move(other.fd_);
        pid_ = std::exchange(other.pid_, 0);
    }
    return *this;
}

ProcessHandle::~ProcessHandle() = default;

ProcessHandle ProcessHandle::Open(pid_t pid, const std::string& exePath) {
    ProcessHandle handle;
    UniqueFd fd(PidfdOpen(pid));
    if (!fd.Valid()) {
        return handle;
    }
    // The pid may have been reused between the look-up and the open: check again, now that
    // the pidfd pins the process.
    if (!exePath.empty() && !EqualsNoCase(ExeOf(pid), Canonical(exePath))) {
        return handle;
    }
    handle.fd_ = std::move(fd);
    handle.pid_ = pid;
    return handle;
}

bool ProcessHandle::Wait(int32_t milliseconds) const {
    if (!fd_.Valid()) {
        return true;
    }
    pollfd ready{fd_.Get(), POLLIN, 0};
    for (;;) {
        int result = poll(&ready, 1, milliseconds);
        if (result < 0 && errno == EINTR) {
            continue;
        }
        return result > 0;
    }
}

bool ProcessHandle::Terminate() const {
    return fd_.Valid() && syscall(SYS_pidfd_send_signal, fd_.Get(), SIGKILL, nullptr, 0) == 0;
}

int StartProgram(const std::string& program, const std::vector<std::string>& arguments,
                 const std::string& directory, pid_t* started) {
    // Everything the children need is made before fork: they may only make plain system calls.
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(program.c_str()));
    for (const std::string& argument : arguments) {
        argv.push_back(const_cast<char*>(argument.c_str()));
    }
    argv.push_back(nullptr);
    const char* dir = directory.empty() ? nullptr : directory.c_str();

    // Both children report on one pipe, each message a whole record (atomic below PIPE_BUF):
    // the middle child the program's pid, the program itself the errno of a failed exec.
    struct Report {
        pid_t pid;
        int error;
    };
    int report[2];
    if (pipe2(report, O_CLOEXEC) != 0) {
        return errno;
    }
    // The children leave by _exit: only this process's copies are closed by these.
    UniqueFd readEnd(report[0]);
    UniqueFd writeEnd(report[1]);
    pid_t middle = fork();
    if (middle < 0) {
        return errno;
    }
    if (middle == 0) {
        // The middle child starts a new session, forks the program and leaves at once, so
        // that the program is adopted by init and never becomes our zombie.
        setsid();
        pid_t programPid = fork();
        if (programPid == 0) {
            Report failed{getpid(), 0};
            if (dir != nullptr && chdir(dir) != 0) {
                failed.error = errno;
            } else {
                execv(argv[0], argv.data());
                failed.error = errno;
            }
            (void)!write(report[1], &failed, sizeof failed);
            _exit(127);
        }
        Report forked{programPid, programPid < 0 ? errno : 0};
        (void)!write(report[1], &forked, sizeof forked);
        _exit(programPid < 0 ? 1 : 0);
    }
    writeEnd.Reset();
    int waitStatus = 0;
    while (waitpid(middle, &waitStatus, 0) < 0 && errno == EINTR) {
    }
    // Read until both children are done with the pipe: the program's end of it closes on exec.
    pid_t child = -1;
    int result = 0;
    Report message{};
    while (ReadAll(report[0], &message, sizeof message)) {
        if (message.error != 0) {
            result = message.error;
        } else {
            child = message.pid;
        }
    }
    if (result == 0 && child < 0) {
        result = EAGAIN;
    }
    readEnd.Reset();
    if (result == 0 && started != nullptr) {
        *started = child;
    }
    return result;
}

int OpenDocument(const std::string& path) {
    for (const char* candidate : {"/usr/bin/xdg-open", "/usr/local/bin/xdg-open"}) {
        if (access(candidate, X_OK) == 0) {
            return StartProgram(candidate, {path}, {});
        }
    }
    return ENOENT;
}

}  // namespace kestrel::platform
