#pragma once

// Processes: finding them by the full path of their program file, waiting for them and
// terminating them, and starting programs detached from the caller.

#include <sys/types.h>

#include <cstdint>
#include <string>
#include <vector>

#include "platform/files/unique_fd.h"

namespace kestrel::platform {

struct ProcessEntry {
    pid_t pid;
    std::string exePath;  // as the kernel reports it, without " (deleted)"
};

// Every process whose program file we may read (our own user's, or all for root).
std::vector<ProcessEntry> ListProcesses();

// The calling process's own program file.
std::string OwnExePath();

// Which processes a look-up sees: all it may read, or only those of this session: the same
// user, with the same Root and display (the environment that decides them is the same), so
// that a program of another user or of another login on the machine never counts as ours.
enum class ProcessScope { kAll, kThisSession };

// Whether `pid` runs in this process's session (see ProcessScope); false when it cannot be read.
bool InThisSession(pid_t pid);

// The first process other than `skip` (0 skips none) whose program file is `exePath`, compared
// without regard to case after resolving links in `exePath`. 0 when there is none.
pid_t FindProcessByExePath(const std::string& exePath, pid_t skip = 0,
                           ProcessScope scope = ProcessScope::kAll);
// Every process whose program file is `exePath`, compared as above.
std::vector<pid_t> FindProcessesByExePath(const std::string& exePath,
                                          ProcessScope scope = ProcessScope::kAll);

// When the process started, in clock ticks since boot; 0 when it is gone.
uint64_t ProcessStartTicks(pid_t pid);

// False when the process is known not to handle anything now: stopped (by a signal or a
// tracer) or in an uninterruptible wait, or gone; true otherwise, also when it cannot be told.
bool ProcessCanAnswer(pid_t pid);

// Whether one of the process's open files is the socket of that inode (a link
// "socket:[inode]" in /proc/PID/fd); false also when its files cannot be looked at.
[[nodiscard]] bool ProcessHoldsSocket(pid_t pid, uint64_t inode);

// The first process of `exePath` (compared as above) that started before `self`, at the same
// tick the one of lower pid; 0 when there is none.
pid_t OlderProcessByExePath(const std::string& exePath, pid_t self,
                            ProcessScope scope = ProcessScope::kAll);

// A running process held by a pidfd, so that a pid that is reused meanwhile is never acted on.
class ProcessHandle {
  public:
    ProcessHandle() = default;
    ProcessHandle(const ProcessHandle&) = delete;
    ProcessHandle& operator=(const ProcessHandle&) = delete;
    ProcessHandle(ProcessHandle&& other) noexcept;
    ProcessHandle& operator=(ProcessHandle&& other) noexcept;
    ~ProcessHandle();

    // Opens the process and checks that it still runs `exePath` (when given).
    static ProcessHandle Open(pid_t pid, const std::string& exePath = {});

    bool IsOpen() const { return fd_.Valid(); }
    pid_t Pid() const { return pid_; }
    // True when the process ended within `milliseconds` (-1 waits without limit).
    [[nodiscard]] bool Wait(int32_t milliseconds) const;
    // Kills the process; true when the signal was sent.
    [[nodiscard]] bool Terminate() const;

  private:
    UniqueFd fd_;
    pid_t pid_ = 0;
};

// Starts `program` with `arguments` (passed on unchanged, without the program name) in
// `directory` (the caller's own directory is not touched). The program is detached: it runs in
// a session of its own and is never the caller's zombie. 0 and its pid in `started`, or the
// errno of the failure (ENOENT for a missing program, for example).
[[nodiscard]] int StartProgram(const std::string& program,
                               const std::vector<std::string>& arguments,
                               const std::string& directory, pid_t* started = nullptr);

// Opens a document with the desktop's default application (xdg-open); 0 or an errno value.
[[nodiscard]] int OpenDocument(const std::string& path);

}  // namespace kestrel::platform
