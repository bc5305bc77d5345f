/*
 * Puts BSD sockets under callers that speak Windows Sockets: a failing socket call leaves its
 * reason in errno, and WsaLastError turns that into the Windows number. CreateSocket and Bind hand
 * the IPX family to the emulation, which knows its sockets by descriptor number, so creating and
 * closing must keep its records in step. The waits ask the emulation for buffered SPX data before
 * they ask the kernel. A sliced receive alternates NextReceiveSlice, which sets the time-out, with
 * the read itself. The service and TCP table look-ups need no socket.
 */
#include "platform/net/sockets.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <poll.h>
#include <sys/select.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <fstream>
#include <sstream>

#include "platform/config/settings.h"
#include "platform/net/ipx_emulation.h"

namespace kestrel::platform {

int32_t WsaStartup() {
    return 0;
}
int32_t WsaCleanup() {
    return 0;
}

int32_t WsaErrorFromErrno(int error) {
    switch (error) {
        case EINTR:
            return wsa::kInterrupted;
        case EBADF:
            return wsa::kBadHandle;
        case EACCES:
        case EPERM:
            return wsa::kAccessDenied;
        case EFAULT:
            return wsa::kFault;
        case EMFILE:
        case ENFILE:
            return wsa::kTooManySockets;
        // EAGAIN after SO_RCVTIMEO is a receive time-out on Windows.
        case EAGAIN:
            // A receive with MSG_DONTWAIT that finds nothing also ends in EAGAIN, so it reads as a
            // time-out too; this table does not give kWouldBlock.
            return wsa::kTimedOut;
        case EINPROGRESS:
        case EALREADY:
            return wsa::kInProgress;
        case ENOTSOCK:
            return wsa::kNotSocket;
        case EMSGSIZE:
            return wsa::kMessageTooLong;
        case EPROTONOSUPPORT:
            return wsa::kProtocolNotSupported;
        case ESOCKTNOSUPPORT:
        case EPROTOTYPE:
            return wsa::kSocketTypeNotSupported;
        case EAFNOSUPPORT:
            return wsa::kFamilyNotSupported;
        case EADDRINUSE:
            return wsa::kAddressInUse;
        case EADDRNOTAVAIL:
            return wsa::kAddressNotAvailable;
        case ENETDOWN:
            return wsa::kNetworkDown;
        case ENETUNREACH:
            return wsa::kNetworkUnreachable;
        case ECONNABORTED:
            return wsa::kConnectionAborted;
        case ECONNRESET:
        case EPIPE:
            return wsa::kConnectionReset;
        case ENOBUFS:
        case ENOMEM:
            return wsa::kNoBuffers;
        case EISCONN:
            return wsa::kIsConnected;
        case ENOTCONN:
            return wsa::kNotConnected;
        case ESHUTDOWN:
            return wsa::kShutdown;
        case ETIMEDOUT:
            return wsa::kTimedOut;
        case ECONNREFUSED:
            return wsa::kConnectionRefused;
        case EHOSTUNREACH:
        case EHOSTDOWN:
            return wsa::kHostUnreachable;
        default:
            return wsa::kInvalid;
    }
}

// Ask only after a call has failed, and before any other call that may change errno: success does
// not reset it.
int32_t WsaLastError() {
    return WsaErrorFromErrno(errno);
}

Socket CreateSocket(int32_t family, int32_t type, int32_t protocol) {
    if (family == kFamilyIpx) {
        return CreateIpxSocket(type, protocol);
    }
    if (family != kFamilyInet) {
        errno = EAFNOSUPPORT;
        return kInvalidSocket;
    }
    // Windows handles are not inherited by the programs we start; neither are ours.
    Socket made = ::socket(AF_INET, type | SOCK_CLOEXEC, protocol);
    if (made != kInvalidSocket) {
        ForgetIpxSocket(made);  // a number closed behind the emulation's back is not IPX now
    }
    return made;
}

int32_t CloseSocket(Socket socket) {
    // Forget first, then close: once closed, the number can go at once to a socket made on another
    // thread, and a late forget would strike out that socket's record.
    ForgetIpxSocket(socket);
    return ::close(socket) == 0 ? 0 : -1;
}

int32_t Bind(Socket socket, const void* address, int32_t length) {
    if (address == nullptr || (length != 14 && length != 16)) {
        errno = EFAULT;
        return -1;
    }
    // An IPX block is 14 bytes whatever length the caller gives: its family decides first.
    uint16_t family = 0;
    // Copied, not read through a cast pointer, because the caller's block may not be aligned.
    std::memcpy(&family, address, sizeof family);
    if (family == kFamilyIpx) {
        return IpxBind(socket, address, length);
    }
    // Family, port and address fill the first 8 bytes, so a 14-byte block lacks only padding,
    // which stays zero here.
    sockaddr_in in{};
    std::memcpy(&in, address, static_cast<std::size_t>(length));
    if (in.sin_family != AF_INET) {
        errno = EAFNOSUPPORT;
        return -1;
    }
    return ::bind(socket, reinterpret_cast<const sockaddr*>(&in), sizeof in) == 0 ? 0 : -1;
}

ReceiveSlice NextReceiveSlice(Socket socket, int32_t waitMs,
                              std::optional<std::chrono::steady_clock::time_point>& deadline,
                              int32_t sliceMs, int32_t& timeoutMs, int& flags) {
    flags = 0;
    // The no-wait case leaves before the clock is read: deadline and timeoutMs stay as they were.
    if (waitMs == 0) {
        flags = MSG_DONTWAIT;
        return ReceiveSlice::kReceive;
    }
    const auto now = std::chrono::steady_clock::now();
    if (!deadline) {
        deadline = now + std::chrono::milliseconds(waitMs);
    }
    const int64_t left =
        std::chrono::duration_cast<std::chrono::milliseconds>(*deadline - now).count();
    // The remainder is cut to whole milliseconds, so less than 1 ms counts as passed. It must not
    // go on as 0, since a zero SO_RCVTIMEO means waiting without limit; for the same reason
    // sliceMs must be above 0.
    if (left <= 0) {
        return ReceiveSlice::kDeadlinePassed;
    }
    // With waitMs 250 and sliceMs 100 the slices are 100, 100 and at most 50, and the option is
    // set for the first and the last only, if timeoutMs began with another value. The skip holds
    // only while nobody else changes this socket's SO_RCVTIMEO.
    const int32_t slice = static_cast<int32_t>(std::min<int64_t>(left, sliceMs));
    if (slice != timeoutMs) {
        if (SetSocketOption(socket, SOL_SOCKET, SO_RCVTIMEO, slice) != 0) {
            return ReceiveSlice::kFailed;
        }
        // Noted only after the option took effect, so a failed call is tried again next time.
        timeoutMs = slice;
    }
    return ReceiveSlice::kReceive;
}

int32_t SetSocketOption(Socket socket, int level, int name, int32_t value) {
    if (level == SOL_SOCKET && (name == SO_RCVTIMEO || name == SO_SNDTIMEO)) {
        if (value < 0) {
            errno = EINVAL;
            return -1;
        }
        timeval tv{};
        // 1500 ms becomes 1 s and 500000 us. A value of 0 switches the time-out off.
        tv.tv_sec = value / 1000;
        tv.tv_usec = (value % 1000) * 1000;
        return ::setsockopt(socket, level, name, &tv, sizeof tv) == 0 ? 0 : -1;
    }
    int native = value;
    return ::setsockopt(socket, level, name, &native, sizeof native) == 0 ? 0 : -1;
}

int32_t WaitReadable(Socket socket, int32_t milliseconds) {
    // FD_SET writes into a fixed bit array, so a descriptor of FD_SETSIZE or above would write
    // past its end.
    if (socket < 0 || socket >= FD_SETSIZE) {
        errno = EBADF;
        return -1;
    }
    if (SpxHasBuffered(socket)) {
        return 1;  // the rest of a packet waits in the emulation, not in the system
    }
    fd_set readSet;
    FD_ZERO(&readSet);
    FD_SET(socket, &readSet);
    // A negative time is no endless wait here, unlike in WaitReadableOrWoken: select refuses it
    // and the answer is -1.
    timeval tv{};
    tv.tv_sec = milliseconds / 1000;
    tv.tv_usec = (milliseconds % 1000) * 1000;
    int ready = ::select(socket + 1, &readSet, nullptr, nullptr, &tv);
    return ready > 0 ? 1 : (ready == 0 ? 0 : -1);
}

int32_t WaitReadableOrWoken(Socket socket, int wakeFd, int32_t milliseconds) {
    return WaitReadableOrWoken(socket, wakeFd, -1, milliseconds);
}

int32_t WaitReadableOrWoken(Socket socket, int wakeFd, int otherWakeFd, int32_t milliseconds) {
    if (socket < 0) {
        errno = EBADF;
        return -1;
    }
    if (SpxHasBuffered(socket)) {
        return 1;
    }
    // The socket is always entry 0, and the wake descriptors that exist follow without gaps. poll
    // takes any descriptor number, so no FD_SETSIZE limit applies.
    pollfd entries[3] = {{socket, POLLIN, 0}};
    nfds_t count = 1;
    for (int fd : {wakeFd, otherWakeFd}) {
        if (fd >= 0) {
            entries[count++] = pollfd{fd, POLLIN, 0};
        }
    }
    int ready;
    do {
        ready = ::poll(entries, count, milliseconds < 0 ? -1 : milliseconds);
    } while (ready < 0 && errno == EINTR);
    if (ready < 0) {
        return -1;
    }
    // A closed or failed socket is readable too: the read that follows tells which.
    if ((entries[0].revents & (POLLIN | POLLHUP | POLLERR)) != 0) {
        return 1;
    }
    for (nfds_t i = 1; i < count; ++i) {
        // Any event counts, even a hang-up or a bad wake descriptor. Nothing is read from it here:
        // until the caller drains it, the next wait is woken at once.
        if (entries[i].revents != 0) {
            return 2;
        }
    }
    // Looked at last, so a wake is reported even when the socket's descriptor is no longer open.
    if ((entries[0].revents & POLLNVAL) != 0) {
        errno = EBADF;
        return -1;
    }
    return 0;
}

int32_t WaitReadableSliced(Socket socket, int32_t slices, int32_t sliceMilliseconds,
                           const std::function<bool()>& cancelled) {
    int32_t result = 0;
    for (int32_t i = 0; i < slices; ++i) {
        result = WaitReadable(socket, sliceMilliseconds);
        if (result != 0) {
            break;
        }
        // Asked only after a quiet slice, so with slices of 100 ms a cancellation is noticed
        // within about 100 ms. An empty function means the wait cannot be cancelled.
        if (cancelled && cancelled()) {
            break;
        }
    }
    // Asked once more because the loop may have ended on a readable socket or an error;
    // cancellation outranks both.
    if (cancelled && cancelled()) {
        return 0;
    }
    return result;
}

std::vector<in_addr> BroadcastAddresses() {
    std::vector<in_addr> addresses;
    for (const std::string& word : BroadcastTargets()) {
        in_addr address{};
        if (::inet_pton(AF_INET, word.c_str(), &address) == 1) {
            addresses.push_back(address);
        }
    }
    return addresses;
}

ssize_t SendTo(Socket socket, const void* data, std::size_t length, int flags,
               const sockaddr_in& to) {
    auto sendOne = [&](const sockaddr_in& target) {
        // MSG_NOSIGNAL makes a broken connection come back as EPIPE, where SIGPIPE would by
        // default end the process.
        return ::sendto(socket, data, length, flags | MSG_NOSIGNAL,
                        reinterpret_cast<const sockaddr*>(&target), sizeof target);
    };
    if (to.sin_addr.s_addr != htonl(INADDR_BROADCAST)) {
        return sendOne(to);
    }
    std::vector<in_addr> targets = BroadcastAddresses();
    // Without a target no sendto runs, so errno has to be set here or the caller would read a
    // stale one.
    if (targets.empty()) {
        errno = ENETUNREACH;
        return -1;
    }
    ssize_t sent = -1;
    int lastError = 0;
    for (const in_addr& address : targets) {
        // The copy keeps family and port; only the address changes.
        sockaddr_in target = to;
        target.sin_addr = address;
        ssize_t n = sendOne(target);
        if (n >= 0) {
            sent = n;
        } else {
            lastError = errno;
        }
    }
    // One success is enough: if the second of three targets fails and the others take 20 bytes,
    // the answer is 20. The saved error is put back only when all failed.
    if (sent < 0) {
        errno = lastError;
    }
    return sent;
}

ssize_t RecvFrom(Socket socket, void* buffer, std::size_t length, int flags, sockaddr_in& from) {
    iovec part{buffer, length};
    msghdr header{};
    from = sockaddr_in{};
    header.msg_name = &from;
    header.msg_namelen = sizeof from;
    header.msg_iov = &part;
    header.msg_iovlen = 1;
    ssize_t received = ::recvmsg(socket, &header, flags);
    // The kernel cuts a long datagram and still reports success: 600 bytes into a buffer of 512
    // give 512 with MSG_TRUNC set. recvmsg is used because it hands back that flag. An empty
    // datagram is a valid 0.
    if (received >= 0 && (header.msg_flags & MSG_TRUNC) != 0) {
        errno = EMSGSIZE;
        return -1;
    }
    return received;
}

bool PeerIsThisComputer(Socket socket) {
    sockaddr_storage peer{};
    sockaddr_storage own{};
    socklen_t peerSize = sizeof peer;
    socklen_t ownSize = sizeof own;
    if (::getpeername(socket, reinterpret_cast<sockaddr*>(&peer), &peerSize) != 0 ||
        ::getsockname(socket, reinterpret_cast<sockaddr*>(&own), &ownSize) != 0 ||
        peer.ss_family != own.ss_family) {
        return false;
    }
    if (peer.ss_family == AF_INET) {
        in_addr to = reinterpret_cast<const sockaddr_in*>(&peer)->sin_addr;
        in_addr from = reinterpret_cast<const sockaddr_in*>(&own)->sin_addr;
        return (ntohl(to.s_addr) >> 24) == 127 || to.s_addr == from.s_addr;
    }
    if (peer.ss_family == AF_INET6) {
        const in6_addr& to = reinterpret_cast<const sockaddr_in6*>(&peer)->sin6_addr;
        const in6_addr& from = reinterpret_cast<const sockaddr_in6*>(&own)->sin6_addr;
        // An IPv4 loopback address in mapped form is not loopback to this macro; it passes only
        // when both ends carry the same address.
        return IN6_IS_ADDR_LOOPBACK(&to) || std::memcmp(&to, &from, sizeof to) == 0;
    }
    return false;
}

bool ServicePort(const char* name, const char* protocol, uint16_t& networkPort) {
    servent entry{};
    servent* found = nullptr;
    std::vector<char> buffer(1024);
    for (;;) {
        int rc = ::getservbyname_r(name, protocol, &entry, buffer.data(), buffer.size(), &found);
        // ERANGE means the entry did not fit: the buffer doubles from 1024 up to 65536 bytes, and
        // if that is too small the service counts as not found.
        if (rc == ERANGE && buffer.size() < 65536) {
            buffer.resize(buffer.size() * 2);
            continue;
        }
        if (rc != 0 || found == nullptr) {
            return false;
        }
        // s_port is an int already in network order, so it is narrowed and not swapped.
        networkPort = static_cast<uint16_t>(found->s_port);
        return true;
    }
}

namespace {

// A whole number in `base` that fills `text`.
template <typename Number>
bool ReadNumber(const std::string& text, int base, Number& value) {
    const char* last = text.data() + text.size();
    auto [ptr, ec] = std::from_chars(text.data(), last, value, base);
    // from_chars stops at the first foreign character, so "12x" is refused by the end check; a
    // number too large for the type is refused by the error code.
    return ec == std::errc() && ptr == last && !text.empty();
}

}  // namespace

std::vector<ListeningSocket> ListenersInTcpTable(const std::string& table, uint16_t port) {
    constexpr const char* kListen = "0A";
    std::vector<ListeningSocket> listeners;
    std::istringstream lines(table);
    for (std::string line; std::getline(lines, line);) {
        // sl local_address rem_address st tx:rx tr:when retrnsmt uid timeout inode ...
        std::istringstream words(line);
        std::vector<std::string> fields;
        // The size is tested before the read, so splitting stops at ten words. Joined pairs such
        // as tx:rx are one word, which puts the uid at index 7 and the inode at 9.
        for (std::string word; fields.size() < 10 && words >> word;) {
            fields.push_back(word);
        }
        if (fields.size() < 10 || fields[3] != kListen) {
            continue;  // the heading, or a socket that does not listen
        }
        // In "0100007F:1F90" the port is the hexadecimal text after the colon, 0x1F90 or 8080,
        // already in host order.
        const std::size_t colon = fields[1].rfind(':');
        uint16_t local = 0;
        ListeningSocket socket;
        if (colon == std::string::npos || !ReadNumber(fields[1].substr(colon + 1), 16, local) ||
            !ReadNumber(fields[7], 10, socket.uid) || !ReadNumber(fields[9], 10, socket.inode)) {
            continue;
        }
        if (local == port) {
            listeners.push_back(socket);
        }
    }
    return listeners;
}

bool TcpListeners(uint16_t port, std::vector<ListeningSocket>& listeners) {
    listeners.clear();
    // Tells "no table could be read" from "nobody listens", which is true with an empty list.
    bool read = false;
    for (const char* path : {"/proc/net/tcp", "/proc/net/tcp6"}) {
        std::ifstream in(path);
        if (!in) {
            continue;  // no IPv6 in this kernel, say
        }
        read = true;
        std::string table;
        for (std::string line; std::getline(in, line);) {
            // getline drops the line end, and ListenersInTcpTable needs it to split the text
            // again.
            table += line + '\n';
        }
        const std::vector<ListeningSocket> found = ListenersInTcpTable(table, port);
        listeners.insert(listeners.end(), found.begin(), found.end());
    }
    return read;
}

}  // namespace kestrel::platform
