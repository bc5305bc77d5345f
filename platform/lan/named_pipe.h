#pragma once

// Named pipes: \\HOST\PIPE\NAME is an AF_UNIX SOCK_SEQPACKET socket at Root/pipe/HOST/NAME,
// both parts in upper case, "." meaning this computer (ComputerName). A computer simulated on
// this machine is a process that serves pipes under its own name, so several of them share one
// Root. One write is one message and one read takes one message whole or fails; a listener
// whose instances are all taken answers "busy"; a shutdown from another thread wakes a blocked
// read. Both ends only talk to peers of the same user (SO_PEERCRED), and the directories are
// private to their owner: the pipe's path names no one who could be trusted otherwise.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/config/system_errors.h"
#include "platform/files/unique_fd.h"

namespace kestrel::platform {

// The parts of \\HOST\PIPE\NAME: the host ("." replaced by this computer's name) and the pipe
// name, both in upper case; nothing for any other form, a refused host name or a pipe name with
// a separator or a character outside [A-Za-z0-9._$-].
struct PipeName {
    std::string host;
    std::string name;
};
std::optional<PipeName> ParsePipeName(std::string_view path);

// The socket path of a pipe name; nothing where ParsePipeName refuses.
std::optional<std::string> PipeSocketPath(std::string_view path);

// Connects to an existing pipe: 0 and the connected descriptor, or kFileNotFound (no such pipe
// or nobody serving it), kPipeBusy (every instance taken), kAccessDenied (served by another
// user) or kBadPathName.
[[nodiscard]] int32_t OpenPipe(std::string_view path, UniqueFd& out);

// Waits up to `timeoutMs` for a free instance of the pipe, trying it every 50 ms: true when one
// was free. The instance tried is let go again (its server sees a client that left at once).
[[nodiscard]] bool WaitNamedPipe(std::string_view path, int32_t timeoutMs);

// One message: 0, or kBrokenPipe when it could not be sent whole.
[[nodiscard]] int32_t PipeWrite(int fd, const void* data, std::size_t length);

// One message of at most `capacity` bytes into `buffer`, waiting up to `timeoutMs` (negative:
// without limit): 0 and its length; kMoreData when it was longer (it is gone: the next read
// takes the next message), kSemTimeout, or kBrokenPipe when the peer left or the descriptor
// was shut down.
[[nodiscard]] int32_t PipeRead(int fd, void* buffer, std::size_t capacity, std::size_t& got,
                               int32_t timeoutMs);

// One message as PipeRead takes it, in one receive: `wait` false takes only a message that is
// there (kSemTimeout when none is); true waits up to the pipe's read time-out
// (SetPipeReadTimeout; without one, until a message or the end of the pipe comes).
[[nodiscard]] int32_t PipeReceive(int fd, void* buffer, std::size_t capacity, std::size_t& got,
                                  bool wait);

// The time-out of the waiting receives on the pipe, 0 or negative for none: true when set.
[[nodiscard]] bool SetPipeReadTimeout(int fd, int32_t timeoutMs);

// Waits up to `timeoutMs` (negative: without limit) until a message, or the end of the pipe,
// is there to be read: 0 (the next read tells which), kSemTimeout, or kBrokenPipe when the
// descriptor cannot be waited on.
[[nodiscard]] int32_t WaitPipeReadable(int fd, int32_t timeoutMs);

// Ends both directions; a read or wait blocked on another thread returns. The descriptor stays
// open.
void PipeShutdown(int fd);

// The server side of one pipe name: its instances are the connections it accepts.
class PipeListener {
  public:
    PipeListener() = default;
    ~PipeListener();
    PipeListener(const PipeListener&) = delete;
    PipeListener& operator=(const PipeListener&) = delete;

    // Serves the pipe: 0, kBadPathName, or kAccessDenied when a live server already has it.
    // A socket left behind by a server that died is taken over.
    [[nodiscard]] int32_t Create(std::string_view path);
    void Close();
    // The next client, within `timeoutMs`: a valid descriptor, or none on time-out, while busy
    // or for a client of another user (it is turned away).
    UniqueFd Accept(int32_t timeoutMs);
    // Busy: no instance is free, so that every new client is told kPipeBusy, until busy ends.
    void SetBusy(bool busy);
    bool Busy() const { return busy_; }

    // For a wait in the caller's own poll set; -1 when closed.
    int Fd() const { return fd_.Get(); }
    const std::string& SocketPath() const { return socketPath_; }

  private:
    UniqueFd fd_;
    UniqueFd filler_;  // while busy: the one queued connection that fills the backlog
    bool busy_ = false;
    std::string socketPath_;
};

}  // namespace kestrel::platform
