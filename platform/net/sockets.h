#pragma once

// The Windows Sockets stand-in: real BSD sockets for TCP and UDP with the Windows error numbers
// and option types the callers expect. Start-up and clean-up have nothing to do on Linux. A
// datagram to the limited broadcast address goes to each of the BroadcastTargets setting
// instead, so that nothing leaves the machine unless the setting says so.

#include <netinet/in.h>
#include <sys/socket.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace kestrel::platform {

using Socket = int;
inline constexpr Socket kInvalidSocket = -1;

// Address families of the callers: internet and IPX.
inline constexpr int32_t kFamilyInet = 2;
inline constexpr int32_t kFamilyIpx = 6;

// Windows Sockets error numbers.
namespace wsa {
inline constexpr int32_t kInterrupted = 10004;
inline constexpr int32_t kBadHandle = 10009;
inline constexpr int32_t kAccessDenied = 10013;
inline constexpr int32_t kFault = 10014;
inline constexpr int32_t kInvalid = 10022;
inline constexpr int32_t kTooManySockets = 10024;
inline constexpr int32_t kWouldBlock = 10035;
inline constexpr int32_t kInProgress = 10036;
inline constexpr int32_t kNotSocket = 10038;
inline constexpr int32_t kMessageTooLong = 10040;
inline constexpr int32_t kProtocolNotSupported = 10043;
inline constexpr int32_t kSocketTypeNotSupported = 10044;
inline constexpr int32_t kFamilyNotSupported = 10047;
inline constexpr int32_t kAddressInUse = 10048;
inline constexpr int32_t kAddressNotAvailable = 10049;
inline constexpr int32_t kNetworkDown = 10050;
inline constexpr int32_t kNetworkUnreachable = 10051;
inline constexpr int32_t kConnectionAborted = 10053;
inline constexpr int32_t kConnectionReset = 10054;
inline constexpr int32_t kNoBuffers = 10055;
inline constexpr int32_t kIsConnected = 10056;
inline constexpr int32_t kNotConnected = 10057;
inline constexpr int32_t kShutdown = 10058;
inline constexpr int32_t kTimedOut = 10060;
inline constexpr int32_t kConnectionRefused = 10061;
inline constexpr int32_t kHostUnreachable = 10065;
}  // namespace wsa

// Nothing to start or stop on Linux; both answer 0.
[[nodiscard]] int32_t WsaStartup();
[[nodiscard]] int32_t WsaCleanup();

// The Windows Sockets number for a POSIX errno value (kInvalid for anything unlisted).
int32_t WsaErrorFromErrno(int error);
// The mapped error of the calling thread's last socket call.
int32_t WsaLastError();

// A socket of (family, type, protocol); kInvalidSocket when the system refuses. Family 6 (IPX)
// is answered by the IPX/SPX emulation (ipx_emulation.h).
Socket CreateSocket(int32_t family, int32_t type, int32_t protocol);
// 0, or -1 with the error set.
[[nodiscard]] int32_t CloseSocket(Socket socket);

// Binds to a Windows-style address block. Lengths 14 and 16 are both taken for either family
// (the callers give 14 for IPX addresses and 16 otherwise); a shorter block is zero-filled.
[[nodiscard]] int32_t Bind(Socket socket, const void* address, int32_t length);

// Options as Windows takes them: a 32-bit integer for switches (SO_BROADCAST, SO_REUSEADDR and
// the like), milliseconds as a 32-bit integer for SO_RCVTIMEO and SO_SNDTIMEO. 0 or -1.
[[nodiscard]] int32_t SetSocketOption(Socket socket, int level, int name, int32_t value);

// The next slice of a receive that waits `waitMs` in slices of at most `sliceMs` (0: no wait at
// all, the receive takes MSG_DONTWAIT in `flags`). The first slice sets `deadline`, which the
// caller keeps empty until then: a receive that needs one slice reads the clock once. The
// socket's SO_RCVTIMEO becomes the slice, set only when it differs from `timeoutMs`, the
// time-out as last set, which it keeps.
enum class ReceiveSlice { kReceive, kDeadlinePassed, kFailed };
[[nodiscard]] ReceiveSlice NextReceiveSlice(
    Socket socket, int32_t waitMs, std::optional<std::chrono::steady_clock::time_point>& deadline,
    int32_t sliceMs, int32_t& timeoutMs, int& flags);

// Readable-wait on one socket, read set only: 1 readable, 0 time-out, -1 error. An SPX socket
// whose emulation holds packet data is readable at once.
[[nodiscard]] int32_t WaitReadable(Socket socket, int32_t milliseconds);
// One wait until the socket is readable or `wakeFd` (an eventfd or pipe end, -1 for none) is:
// 1 readable, 2 woken, 0 time-out, -1 error. A negative time waits without limit. The socket
// comes first when both are ready, as in WaitReadable an SPX socket whose emulation holds packet
// data is readable at once.
[[nodiscard]] int32_t WaitReadableOrWoken(Socket socket, int wakeFd, int32_t milliseconds);
// As above with two wake descriptors (either may be -1): 2 when either is readable.
[[nodiscard]] int32_t WaitReadableOrWoken(Socket socket, int wakeFd, int otherWakeFd,
                                          int32_t milliseconds);
// Up to `slices` waits of `sliceMilliseconds`, leaving early when the socket is readable, when
// the wait fails, or after a quiet slice when `cancelled` answers true. The result of the last
// wait, reported as 0 (time-out) when `cancelled` answers true at the end.
[[nodiscard]] int32_t WaitReadableSliced(Socket socket, int32_t slices, int32_t sliceMilliseconds,
                                         const std::function<bool()>& cancelled);

// The addresses a limited broadcast goes to: the BroadcastTargets setting (settings.h) read as
// IPv4 dotted addresses; words that are not addresses are skipped.
std::vector<in_addr> BroadcastAddresses();

// sendto; a datagram to 255.255.255.255 goes to each broadcast target with the same port. The
// byte count when at least one target took it, else -1 with the error of the last target.
ssize_t SendTo(Socket socket, const void* data, std::size_t length, int flags,
               const sockaddr_in& to);

// One datagram of at most `length` bytes, and its sender. The byte count, or -1 with errno
// set: EMSGSIZE when the datagram was longer than the buffer (the rest of it is lost, as on
// Windows), EAGAIN (mapped to a time-out) when the SO_RCVTIMEO limit ran out.
ssize_t RecvFrom(Socket socket, void* buffer, std::size_t length, int flags, sockaddr_in& from);

// Whether the connected socket's peer is this computer: a loopback address, or the very address
// the connection leaves from. False when the socket is not connected.
[[nodiscard]] bool PeerIsThisComputer(Socket socket);

// The port of a service in the services database, in network byte order; false when the
// database does not list the name for that protocol. Safe on any thread.
[[nodiscard]] bool ServicePort(const char* name, const char* protocol, uint16_t& networkPort);

// A TCP socket that listens: who made it and the inode that names it in /proc/PID/fd.
struct ListeningSocket {
    uint32_t uid = 0;
    uint64_t inode = 0;
    bool operator==(const ListeningSocket&) const = default;
};

// The sockets that listen on `port` (host byte order, any address) in a text of the form of
// /proc/net/tcp or /proc/net/tcp6; lines that do not read are passed over.
[[nodiscard]] std::vector<ListeningSocket> ListenersInTcpTable(const std::string& table,
                                                               uint16_t port);
// The sockets of this network namespace, IPv4 and IPv6, that listen on `port`; false when
// neither table can be read.
[[nodiscard]] bool TcpListeners(uint16_t port, std::vector<ListeningSocket>& listeners);

}  // namespace kestrel::platform
