/*
 * Carries named-pipe messages over local sequenced-packet sockets, with both the client and the
 * server side. A pipe path is parsed into host and name, and that pair fixes the socket file where
 * a listener binds and a client connects. Once connected, the two sides use the same read and
 * write functions on a plain descriptor. System failures are folded into a few pipe error codes,
 * so callers never look at errno. A listener has to be created before it can accept or be marked
 * busy, and closing it removes the socket file.
 */
#include "platform/lan/named_pipe.h"

#include <fcntl.h>
#include <poll.h>
#include <strings.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <thread>

#include "platform/config/path.h"
#include "platform/config/settings.h"
#include "platform/config/text.h"

namespace kestrel::platform {

namespace {

using Clock = std::chrono::steady_clock;

// The deadline in WaitNamedPipe is checked between a try and this sleep, so a wait can overrun by
// about this much: with a time-out of 60 the tries fall near 0, 50 and 100 ms, and the last one is
// past the deadline.
constexpr int32_t kWaitPollMs = 50;

// Neither slash is in the set, so an accepted name stays a single path component below its host's
// directory.
bool PipeNameChar(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' ||
           c == '_' || c == '-' || c == '$';
}

bool FillAddress(const std::string& path, sockaddr_un& address) {
    address = {};
    address.sun_family = AF_UNIX;
    // The path and its terminating zero must both fit, so a path exactly as long as sun_path is
    // refused rather than cut: a shortened path would name a different socket.
    if (path.size() >= sizeof address.sun_path) {
        return false;
    }
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    return true;
}

// Both ends are of this user, or the connection is not used.
bool SameUser(int fd) {
    // For a client the kernel reports the credentials of the process that called listen, for a
    // server those of the one that called connect. A failed query counts as a different user.
    ucred peer{};
    socklen_t length = sizeof peer;
    return getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &length) == 0 && peer.uid == geteuid();
}

// A non-blocking connect: 0 and the descriptor (blocking again), or the pipe error.
int32_t Connect(const std::string& socketPath, UniqueFd& out) {
    sockaddr_un address{};
    if (!FillAddress(socketPath, address)) {
        return kErrorBadPathName;
    }
    // Non-blocking for the connect alone: with a full backlog a blocking connect would sleep until
    // a place is free, while this one fails at once with EAGAIN.
    UniqueFd fd(::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
    if (!fd.Valid()) {
        return kErrorFileNotFound;
    }
    int result;
    do {
        result = ::connect(fd.Get(), reinterpret_cast<const sockaddr*>(&address), sizeof address);
    } while (result != 0 && errno == EINTR);
    if (result != 0) {
        // A full backlog: every instance is taken.
        return errno == EAGAIN ? kErrorPipeBusy : kErrorFileNotFound;
    }
    // Back to blocking, because PipeReceive with `wait` set relies on the socket itself to sleep
    // until a message or the read time-out.
    int flags = fcntl(fd.Get(), F_GETFL);
    if (flags < 0 || fcntl(fd.Get(), F_SETFL, flags & ~O_NONBLOCK) != 0) {
        return kErrorFileNotFound;
    }
    if (!SameUser(fd.Get())) {
        return kErrorAccessDenied;
    }
    // Handed over as the last step, so `out` is untouched on each error return.
    out = std::move(fd);
    return 0;
}

}  // namespace

std::optional<PipeName> ParsePipeName(std::string_view path) {
    std::optional<UncName> parts = SplitUncName(path, "PIPE");
    if (!parts) {
        return std::nullopt;
    }
    std::string host = std::move(parts->host);
    std::string name = std::move(parts->rest);
    for (char c : name) {
        if (!PipeNameChar(c)) {
            return std::nullopt;
        }
    }
    // Both pass the character check but would name a directory instead of a socket file.
    if (name == "." || name == "..") {
        return std::nullopt;
    }
    // On a computer named ALPHA, \\.\PIPE\Lobby and \\ALPHA\PIPE\LOBBY both end as ALPHA and
    // LOBBY, and so reach the same socket.
    if (host == ".") {
        host = ComputerName();
    }
    // The host becomes a directory name, so this also covers the name that ComputerName supplied,
    // and dots that would lead out of the pipe directory.
    if (!IsValidHostName(host) || host == "." || host.find("..") != std::string::npos) {
        return std::nullopt;
    }
    return PipeName{Upper(host), Upper(name)};
}

std::optional<std::string> PipeSocketPath(std::string_view path) {
    std::optional<PipeName> parts = ParsePipeName(path);
    if (!parts) {
        return std::nullopt;
    }
    // PipeListener::Create builds the same path one directory at a time; the two must agree, or
    // clients would look where no server listens.
    return JoinPath(JoinPath(JoinPath(RootDirectory(), "pipe"), parts->host), parts->name);
}

int32_t OpenPipe(std::string_view path, UniqueFd& out) {
    std::optional<std::string> socketPath = PipeSocketPath(path);
    if (!socketPath) {
        return kErrorBadPathName;
    }
    return Connect(*socketPath, out);
}

bool WaitNamedPipe(std::string_view path, int32_t timeoutMs) {
    std::optional<std::string> socketPath = PipeSocketPath(path);
    if (!socketPath) {
        return false;
    }
    auto deadline = Clock::now() + std::chrono::milliseconds(std::max(timeoutMs, 0));
    for (;;) {
        UniqueFd probe;
        int32_t result = Connect(*socketPath, probe);
        if (result == 0) {
            return true;
        }
        // Only a busy pipe is worth another try; a missing pipe or one of another user ends the
        // wait at once. The check comes after the try, so a time-out of 0 or less still tries
        // once.
        if (result != kErrorPipeBusy || Clock::now() >= deadline) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(kWaitPollMs));
    }
}

int32_t PipeWrite(int fd, const void* data, std::size_t length) {
    for (;;) {
        // MSG_NOSIGNAL turns a departed peer into an error return; without it SIGPIPE would end
        // the process by default.
        ssize_t sent = ::send(fd, data, length, MSG_NOSIGNAL);
        if (sent >= 0) {
            return static_cast<std::size_t>(sent) == length ? 0 : kErrorBrokenPipe;
        }
        if (errno != EINTR) {
            return kErrorBrokenPipe;
        }
    }
}

int32_t PipeReceive(int fd, void* buffer, std::size_t capacity, std::size_t& got, bool wait) {
    got = 0;
    if (fd < 0) {
        return kErrorBrokenPipe;
    }
    // recvmsg is used because it reports in msg_flags whether the message was cut to the buffer's
    // size.
    iovec part{buffer, capacity};
    msghdr message{};
    message.msg_iov = &part;
    message.msg_iovlen = 1;
    ssize_t read;
    do {
        // A signal restarts the wait with its whole time-out: signals are rare here.
        read = ::recvmsg(fd, &message, wait ? 0 : MSG_DONTWAIT);
    } while (read < 0 && errno == EINTR);
    if (read < 0) {
        // Covers both an empty socket with MSG_DONTWAIT and an expired SO_RCVTIMEO.
        return errno == EAGAIN || errno == EWOULDBLOCK ? kErrorSemTimeout : kErrorBrokenPipe;
    }
    if (read == 0) {
        return kErrorBrokenPipe;
    }
    // The rest of a longer message is discarded by the socket: the reads stay in step.
    if ((message.msg_flags & MSG_TRUNC) != 0) {
        // `got` stays 0 here, although the start of the message is already in the buffer.
        return kErrorMoreData;
    }
    got = static_cast<std::size_t>(read);
    return 0;
}

bool SetPipeReadTimeout(int fd, int32_t timeoutMs) {
    // An all-zero timeval means no time-out to the kernel, which is what 0 and negative values
    // leave in place. 1500 ms becomes 1 s and 500000 µs.
    timeval limit{};
    if (timeoutMs > 0) {
        limit.tv_sec = timeoutMs / 1000;
        limit.tv_usec = static_cast<suseconds_t>(timeoutMs % 1000) * 1000;
    }
    return fd >= 0 && ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit) == 0;
}

int32_t WaitPipeReadable(int fd, int32_t timeoutMs) {
    if (fd < 0) {
        return kErrorBrokenPipe;
    }
    auto deadline = Clock::now() + std::chrono::milliseconds(std::max(timeoutMs, 0));
    int wait = timeoutMs < 0 ? -1 : timeoutMs;
    for (;;) {
        pollfd entry{fd, POLLIN, 0};
        int ready = ::poll(&entry, 1, wait);
        if (ready > 0) {
            // POLLNVAL: not a descriptor any more; anything else is for the read to tell.
            return (entry.revents & POLLNVAL) != 0 ? kErrorBrokenPipe : 0;
        }
        if (ready == 0) {
            return kErrorSemTimeout;
        }
        if (errno != EINTR) {
            return kErrorBrokenPipe;
        }
        // After a signal, poll gets only the time that is left: 200 ms interrupted after 80 goes
        // on with 120. The clamp to 0 matters, since a negative value would make poll wait for
        // ever.
        if (timeoutMs >= 0) {
            auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now())
                    .count();
            wait = static_cast<int>(std::max<int64_t>(left, 0));
        }
    }
}

int32_t PipeRead(int fd, void* buffer, std::size_t capacity, std::size_t& got, int32_t timeoutMs) {
    got = 0;
    if (timeoutMs == 0) {
        // Only what is there: one receive, no wait before it.
        return PipeReceive(fd, buffer, capacity, got, false);
    }
    auto deadline = Clock::now() + std::chrono::milliseconds(std::max(timeoutMs, 0));
    for (;;) {
        int32_t wait = -1;
        if (timeoutMs >= 0) {
            auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now())
                    .count();
            wait = static_cast<int32_t>(std::max<int64_t>(left, 0));
        }
        int32_t ready = WaitPipeReadable(fd, wait);
        if (ready != 0) {
            return ready;
        }
        // Does not block even though the wait reported something: if another reader took the
        // message first, a blocking receive could sleep past the deadline.
        int32_t result = PipeReceive(fd, buffer, capacity, got, false);
        // Taken by another reader meanwhile: wait on.
        if (result != kErrorSemTimeout) {
            return result;
        }
    }
}

// Shutting down instead of closing keeps the descriptor number taken, so a thread still blocked on
// it cannot end up on an unrelated file that reused the number.
void PipeShutdown(int fd) {
    if (fd >= 0) {
        ::shutdown(fd, SHUT_RDWR);
    }
}

// ---------------------------------------------------------------------------------------------

PipeListener::~PipeListener() {
    Close();
}

int32_t PipeListener::Create(std::string_view path) {
    // Lets go of the pipe served so far; when the same path is created again, our own old socket
    // would otherwise answer the probe below as a live server.
    Close();
    std::optional<PipeName> parts = ParsePipeName(path);
    if (!parts) {
        return kErrorBadPathName;
    }
    std::string directory = JoinPath(RootDirectory(), "pipe");
    if (!MakePrivateDirectory(directory)) {
        return kErrorAccessDenied;
    }
    directory = JoinPath(directory, parts->host);
    if (!MakePrivateDirectory(directory)) {
        return kErrorAccessDenied;
    }
    std::string socketPath = JoinPath(directory, parts->name);
    sockaddr_un address{};
    if (!FillAddress(socketPath, address)) {
        return kErrorBadPathName;
    }
    UniqueFd fd(::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0));
    if (!fd.Valid()) {
        return kErrorAccessDenied;
    }
    if (::bind(fd.Get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        if (errno != EADDRINUSE) {
            return kErrorAccessDenied;
        }
        // Taken over only when nobody answers there any more.
        UniqueFd probe(::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0));
        // A refused connection means the file is there but nobody listens on it. Success or a
        // different error leaves the file alone.
        if (::connect(probe.Get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) ==
                0 ||
            errno != ECONNREFUSED) {
            return kErrorAccessDenied;
        }
        ::unlink(socketPath.c_str());
        if (::bind(fd.Get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
            return kErrorAccessDenied;
        }
    }
    // The socket takes the umask's mode: made the owner's alone before anyone may connect.
    if (::chmod(socketPath.c_str(), 0600) != 0 || ::listen(fd.Get(), SOMAXCONN) != 0) {
        ::unlink(socketPath.c_str());
        return kErrorAccessDenied;
    }
    // Stored only once the socket listens, so after a failure the listener is closed and Close has
    // no path to unlink.
    fd_ = std::move(fd);
    socketPath_ = std::move(socketPath);
    return 0;
}

void PipeListener::Close() {
    filler_.Reset();
    busy_ = false;
    // The file goes before the descriptor: in the other order a new server could take the path
    // over in between, and this unlink would remove its socket.
    if (fd_.Valid()) {
        ::unlink(socketPath_.c_str());
        fd_.Reset();
    }
    socketPath_.clear();
}

UniqueFd PipeListener::Accept(int32_t timeoutMs) {
    // While busy, accepting would take the filler connection out of the queue and open a place for
    // a client.
    if (!fd_.Valid() || Busy()) {
        return UniqueFd();
    }
    pollfd entry{fd_.Get(), POLLIN, 0};
    // A signal or a poll error gives no client either, just like a time-out. A negative time-out
    // waits without limit.
    if (::poll(&entry, 1, timeoutMs) <= 0) {
        return UniqueFd();
    }
    UniqueFd client(::accept4(fd_.Get(), nullptr, nullptr, SOCK_CLOEXEC));
    if (client.Valid() && !SameUser(client.Get())) {
        client.Reset();
    }
    return client;
}

void PipeListener::SetBusy(bool busy) {
    // A repeated call changes nothing, so the filler is not connected a second time.
    if (!fd_.Valid() || busy == Busy()) {
        return;
    }
    if (busy) {
        // A backlog of one, taken by a connection of our own: every other client is refused
        // with EAGAIN until it is let go.
        (void)::listen(fd_.Get(), 0);
        // A client already waiting fills it as well.
        (void)Connect(socketPath_, filler_);
        // Set whether or not the filler got in, as a client that was already queued keeps the
        // backlog full just as well.
        busy_ = true;
        return;
    }
    filler_.Reset();
    busy_ = false;
    (void)::listen(fd_.Get(), SOMAXCONN);
}

}  // namespace kestrel::platform
