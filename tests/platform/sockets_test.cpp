/*
 * Exercises the socket layer over the loopback network: creating, binding, sending, waiting,
 * broadcast to a list of targets, error translation and the search for listening sockets. Receiver
 * supplies a bound UDP socket, and TargetsOverride swaps the broadcast list for the length of one
 * test. Senders aim at the port the kernel picked, which BoundPort reads back, so no fixed port
 * has to be free. Where an error code matters, WsaLastError is asked right after the failing call.
 * The listener search runs first on prepared table text and then on the live system.
 */
#include "platform/net/sockets.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <set>
#include <string>
#include <vector>

namespace kestrel::platform {
namespace {

using Clock = std::chrono::steady_clock;

// Port and address are stored in network byte order. Port 0 lets the kernel pick a free port when
// the address is bound.
sockaddr_in Loopback(uint16_t port) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return address;
}

// Returns the port in host byte order. The address starts zeroed, so a failed getsockname gives 0,
// which no bound socket has.
uint16_t BoundPort(Socket socket) {
    sockaddr_in address{};
    socklen_t length = sizeof address;
    getsockname(socket, reinterpret_cast<sockaddr*>(&address), &length);
    return ntohs(address.sin_port);
}

// A UDP socket bound to any local address on a fresh port, so it hears every 127.x target.
struct Receiver {
    Receiver() {
        socket = CreateSocket(kFamilyInet, SOCK_DGRAM, 0);
        // The address and port stay zero: that is INADDR_ANY and a port of the kernel's choice.
        sockaddr_in any{};
        any.sin_family = AF_INET;
        EXPECT_EQ(Bind(socket, &any, 16), 0);
        port = BoundPort(socket);
    }
    ~Receiver() { EXPECT_EQ(0, CloseSocket(socket)); }
    // The sender addresses of the datagrams that arrive within a short while.
    std::multiset<std::string> Senders() {
        // A multiset, because copies from one sender carry the same address and each has to count.
        std::multiset<std::string> seen;
        // Each datagram starts a new wait, so the loop ends at the first wait that passes without
        // one, or when a wait fails.
        while (WaitReadable(socket, 500) == 1) {
            char buffer[64];
            sockaddr_in from{};
            socklen_t length = sizeof from;
            if (recvfrom(socket, buffer, sizeof buffer, 0, reinterpret_cast<sockaddr*>(&from),
                         &length) < 0) {
                break;
            }
            // inet_ntoa returns a buffer that its next call overwrites, so the text is copied into
            // the set at once.
            seen.insert(inet_ntoa(from.sin_addr));
        }
        return seen;
    }
    Socket socket;
    uint16_t port = 0;
};

// Points BroadcastTargets elsewhere for one test.
struct TargetsOverride {
    // Setting the variable is enough, with no ReloadSettings: the tests expect the next look at
    // the targets to see the new value.
    explicit TargetsOverride(const char* value) {
        const char* old = std::getenv("KESTREL_BROADCASTTARGETS");
        had = old != nullptr;
        // Copied before setenv, which may invalidate the pointer in old.
        saved = had ? old : "";
        setenv("KESTREL_BROADCASTTARGETS", value, 1);
    }
    ~TargetsOverride() {
        if (had) {
            setenv("KESTREL_BROADCASTTARGETS", saved.c_str(), 1);
        } else {
            unsetenv("KESTREL_BROADCASTTARGETS");
        }
    }
    // Tells an unset variable from one set to an empty string, so that the destructor can put back
    // either state.
    bool had;
    std::string saved;
};

TEST(SocketsTest, StartupAndCleanupDoNothing) {
    EXPECT_EQ(WsaStartup(), 0);
    EXPECT_EQ(WsaCleanup(), 0);
}

TEST(SocketsTest, ErrorMapping) {
    // Several errno values share one Windows code. EAGAIN, which an expired SO_RCVTIMEO gives,
    // counts as a time-out like ETIMEDOUT, and EPIPE counts as a reset like ECONNRESET. The last
    // row shows that even 0 gives an error code, kInvalid, and not success.
    const struct {
        int error;
        int32_t wsa;
    } rows[] = {
        {EAGAIN, wsa::kTimedOut},
        {ETIMEDOUT, wsa::kTimedOut},
        {EMSGSIZE, wsa::kMessageTooLong},
        {ECONNRESET, wsa::kConnectionReset},
        {EPIPE, wsa::kConnectionReset},
        {ECONNREFUSED, wsa::kConnectionRefused},
        {EADDRINUSE, wsa::kAddressInUse},
        {ENETUNREACH, wsa::kNetworkUnreachable},
        {EAFNOSUPPORT, wsa::kFamilyNotSupported},
        {EINTR, wsa::kInterrupted},
        {ENOTSOCK, wsa::kNotSocket},
        {EBADF, wsa::kBadHandle},
        {ENOTCONN, wsa::kNotConnected},
        {0, wsa::kInvalid},
    };
    for (const auto& row : rows) {
        EXPECT_EQ(WsaErrorFromErrno(row.error), row.wsa) << row.error;
    }
}

TEST(SocketsTest, IpxOnlyWithItsEmulation) {
    // IpxEmulation is off by default (ipx_emulation_test.cpp has it on).
    errno = 0;
    // errno was cleared just before, so the code read next cannot be a leftover from an earlier
    // call.
    EXPECT_EQ(CreateSocket(kFamilyIpx, SOCK_DGRAM, 0), kInvalidSocket);
    EXPECT_EQ(WsaLastError(), wsa::kFamilyNotSupported);
    EXPECT_EQ(CreateSocket(99, SOCK_STREAM, 0), kInvalidSocket);
}

TEST(SocketsTest, BindTakesBothAddressLengths) {
    // Family, port and address fill the first 8 of the 16 bytes of a sockaddr_in, so a length of
    // 14 drops only padding. Linux refuses an IPv4 bind shorter than 16 bytes, so Bind cannot hand
    // the 14 on unchanged.
    for (int32_t length : {14, 16}) {
        Socket socket = CreateSocket(kFamilyInet, SOCK_STREAM, 0);
        ASSERT_NE(socket, kInvalidSocket);
        sockaddr_in address = Loopback(0);
        EXPECT_EQ(Bind(socket, &address, length), 0) << length;
        // Port 0 was asked for, so any other number shows that the bind took effect.
        EXPECT_NE(BoundPort(socket), 0) << length;
        EXPECT_EQ(0, CloseSocket(socket));
    }
    Socket socket = CreateSocket(kFamilyInet, SOCK_STREAM, 0);
    sockaddr_in address = Loopback(0);
    // 8 bytes would still cover the port and address, yet the length is refused. Neither failing
    // call binds the socket, so one socket serves both.
    EXPECT_EQ(Bind(socket, &address, 8), -1);
    EXPECT_EQ(Bind(socket, nullptr, 16), -1);
    EXPECT_EQ(0, CloseSocket(socket));
}

TEST(SocketsTest, OptionsTakeWindowsValues) {
    Socket socket = CreateSocket(kFamilyInet, SOCK_DGRAM, 0);
    // The time-out is passed as a number of milliseconds, as on Windows, while Linux keeps a
    // timeval: 1500 has to be stored as 1 second and 500000 microseconds.
    ASSERT_EQ(SetSocketOption(socket, SOL_SOCKET, SO_RCVTIMEO, 1500), 0);
    timeval tv{};
    socklen_t length = sizeof tv;
    getsockopt(socket, SOL_SOCKET, SO_RCVTIMEO, &tv, &length);
    EXPECT_EQ(tv.tv_sec, 1);
    EXPECT_EQ(tv.tv_usec, 500000);

    ASSERT_EQ(SetSocketOption(socket, SOL_SOCKET, SO_BROADCAST, 1), 0);
    int on = 0;
    // getsockopt also writes to length, so it is set anew for the smaller int.
    length = sizeof on;
    getsockopt(socket, SOL_SOCKET, SO_BROADCAST, &on, &length);
    EXPECT_NE(on, 0);
    EXPECT_EQ(SetSocketOption(socket, SOL_SOCKET, SO_RCVTIMEO, -1), -1);

    // A receive time-out reads as the Windows time-out.
    EXPECT_EQ(0, SetSocketOption(socket, SOL_SOCKET, SO_RCVTIMEO, 50));
    sockaddr_in address = Loopback(0);
    EXPECT_EQ(0, Bind(socket, &address, 16));
    char buffer[4];
    // Nothing is sent to this port, so the plain recv runs into the 50 ms limit. The kernel
    // reports that as EAGAIN, which has to come out as the Windows code.
    EXPECT_LT(recv(socket, buffer, sizeof buffer, 0), 0);
    EXPECT_EQ(WsaLastError(), wsa::kTimedOut);
    EXPECT_EQ(0, CloseSocket(socket));
}

// The three results are 0 when the time runs out, 1 when data is waiting and -1 for an invalid
// socket. The datagram is sent before the second wait, so 2000 is only an upper limit there.
TEST(SocketsTest, WaitReadable) {
    Receiver receiver;
    EXPECT_EQ(WaitReadable(receiver.socket, 50), 0);
    Socket sender = CreateSocket(kFamilyInet, SOCK_DGRAM, 0);
    ASSERT_EQ(SendTo(sender, "x", 1, 0, Loopback(receiver.port)), 1);
    EXPECT_EQ(WaitReadable(receiver.socket, 2000), 1);
    EXPECT_EQ(WaitReadable(kInvalidSocket, 10), -1);
    EXPECT_EQ(0, CloseSocket(sender));
}

TEST(SocketsTest, SlicedWaitEndsAfterTheSliceWhenCancelled) {
    Receiver receiver;
    std::atomic<int> asked{0};
    auto start = Clock::now();
    // Allows 4 slices of 200 ms, but the callback asks to stop, so the wait has to end after the
    // first slice, at about 200 ms and not 800. The bounds of 150 and 700 below leave room for
    // timer and scheduling delays and still tell one slice from none or four.
    EXPECT_EQ(WaitReadableSliced(receiver.socket, 4, 200,
                                 [&] {
                                     ++asked;
                                     return true;
                                 }),
              0);
    auto waited = Clock::now() - start;
    EXPECT_GE(waited, std::chrono::milliseconds(150));
    EXPECT_LT(waited, std::chrono::milliseconds(700));

    // Quiet slices run out; readable data ends the wait; cancelled data counts as a time-out.
    EXPECT_EQ(WaitReadableSliced(receiver.socket, 2, 50, [] { return false; }), 0);
    Socket sender = CreateSocket(kFamilyInet, SOCK_DGRAM, 0);
    SendTo(sender, "x", 1, 0, Loopback(receiver.port));
    // The waits do not read the datagram. It stays queued, so this one send serves all three calls
    // below.
    EXPECT_EQ(WaitReadableSliced(receiver.socket, 4, 1000, [] { return false; }), 1);
    EXPECT_EQ(WaitReadableSliced(receiver.socket, 4, 1000, [] { return true; }), 0);
    // A null callback is allowed and means that nothing cancels the wait.
    EXPECT_EQ(WaitReadableSliced(receiver.socket, 4, 1000, nullptr), 1);
    EXPECT_EQ(0, CloseSocket(sender));
}

TEST(SocketsTest, LimitedBroadcastGoesToEachTarget) {
    // "nonsense" is no address and is left out, so two of the three words remain as targets.
    TargetsOverride targets("127.0.0.2, nonsense 127.0.0.3");
    ASSERT_EQ(BroadcastAddresses().size(), 2u);
    Receiver receiver;
    Socket sender = CreateSocket(kFamilyInet, SOCK_DGRAM, 0);
    EXPECT_EQ(0, SetSocketOption(sender, SOL_SOCKET, SO_BROADCAST, 1));
    sockaddr_in all{};
    all.sin_family = AF_INET;
    all.sin_port = htons(receiver.port);
    all.sin_addr.s_addr = htonl(INADDR_BROADCAST);
    // The result is the length of one datagram, 5, and not the 10 bytes of both copies together.
    EXPECT_EQ(SendTo(sender, "query", 5, 0, all), 5);
    // The receiver sees the sender's own address; each target got its copy.
    EXPECT_EQ(receiver.Senders().size(), 2u);
    EXPECT_EQ(0, CloseSocket(sender));
}

TEST(SocketsTest, BroadcastWithoutTargetsFails) {
    // None of these words is an address. The list then stays empty and does not fall back to the
    // default target.
    TargetsOverride targets("none at all");
    EXPECT_TRUE(BroadcastAddresses().empty());
    Socket sender = CreateSocket(kFamilyInet, SOCK_DGRAM, 0);
    sockaddr_in all{};
    all.sin_family = AF_INET;
    // With no targets nothing is sent, so the port number does not matter.
    all.sin_port = htons(9);
    all.sin_addr.s_addr = htonl(INADDR_BROADCAST);
    EXPECT_EQ(SendTo(sender, "q", 1, 0, all), -1);
    EXPECT_EQ(WsaLastError(), wsa::kNetworkUnreachable);
    EXPECT_EQ(0, CloseSocket(sender));
}

TEST(SocketsTest, RecvFromGivesTheSenderAndReportsLongDatagrams) {
    Receiver receiver;
    // Limits each receive below to 200 ms. The last one, with nothing queued, needs this to end.
    ASSERT_EQ(SetSocketOption(receiver.socket, SOL_SOCKET, SO_RCVTIMEO, 200), 0);
    Socket sender = CreateSocket(kFamilyInet, SOCK_DGRAM, 0);
    // Bound in advance to a loopback address, so that the sender reported by RecvFrom has a known
    // address and port to be compared with.
    sockaddr_in own = Loopback(0);
    ASSERT_EQ(Bind(sender, &own, 16), 0);
    sockaddr_in to = Loopback(receiver.port);

    char buffer[8];
    sockaddr_in from{};
    ASSERT_EQ(SendTo(sender, "12345678", 8, 0, to), 8);
    // 8 bytes fill the buffer exactly, which still counts as fitting. No terminator is written,
    // hence the explicit length in the next check.
    EXPECT_EQ(RecvFrom(receiver.socket, buffer, sizeof buffer, 0, from), 8);
    EXPECT_EQ(std::string(buffer, 8), "12345678");
    EXPECT_EQ(from.sin_addr.s_addr, htonl(INADDR_LOOPBACK));
    EXPECT_EQ(ntohs(from.sin_port), BoundPort(sender));

    // One byte more than the buffer: the datagram is refused as a whole, not cut silently.
    ASSERT_EQ(SendTo(sender, "123456789", 9, 0, to), 9);
    // The refused datagram must be taken off the queue too, or the next receive would find it
    // again and not time out.
    EXPECT_EQ(RecvFrom(receiver.socket, buffer, sizeof buffer, 0, from), -1);
    EXPECT_EQ(WsaLastError(), wsa::kMessageTooLong);

    // Nothing waiting: the receive time-out reads as a Windows time-out.
    auto start = Clock::now();
    EXPECT_EQ(RecvFrom(receiver.socket, buffer, sizeof buffer, 0, from), -1);
    EXPECT_EQ(WsaLastError(), wsa::kTimedOut);
    // 50 ms below the time-out that was set, as slack for the timers.
    EXPECT_GE(Clock::now() - start, std::chrono::milliseconds(150));
    EXPECT_EQ(0, CloseSocket(sender));
}

TEST(SocketsTest, ServicePortLookup) {
    uint16_t port = 0;
    EXPECT_FALSE(ServicePort("KestrelNoSuchService", "tcp", port));
    // ssh is checked only where the system's service list has it. The port comes back in network
    // byte order, hence the ntohs.
    if (ServicePort("ssh", "tcp", port)) {
        EXPECT_EQ(ntohs(port), 22);
    }
}

// The listeners on a port, read from the kernel's TCP tables: only sockets in LISTEN on that
// local port, of any address and family, each with its owner and inode.
TEST(SocketsTest, ListenersAreReadFromTheTcpTables) {
    // The text follows the layout of /proc/net/tcp. Ports are hexadecimal, state 0A is LISTEN and
    // 01 an established connection; in the first row below 1000 is the owner and 41234 the inode.
    // Row 2 has local port 6667 but is a connection, and row 3 has 6667 only as its remote port,
    // so a search for 6667 must give row 0 alone.
    const std::string heading =
        "  sl  local_address rem_address   st tx_queue rx_queue tr tm->when retrnsmt   uid  "
        "timeout inode\n";
    // 0x1A0B is 6667, 0x1A0C 6668.
    const std::string v4 =
        heading +
        "   0: 0100007F:1A0B 00000000:0000 0A 00000000:00000000 00:00000000 00000000  1000 "
        "       0 41234 1 0000000000000000 100 0 0 10 0\n"
        "   1: 0100007F:1A0C 00000000:0000 0A 00000000:00000000 00:00000000 00000000  1000 "
        "       0 41235 1 0000000000000000 100 0 0 10 0\n"
        "   2: 0100007F:1A0B 0100007F:D431 01 00000000:00000000 00:00000000 00000000  1000 "
        "       0 41300 1 0000000000000000 20 4 30 10 -1\n"
        "   3: 0100007F:D431 0100007F:1A0B 01 00000000:00000000 00:00000000 00000000  1001 "
        "       0 41301 1 0000000000000000 20 4 30 10 -1\n";
    // An IPv6 address takes 32 digits where IPv4 takes 8, so the fields cannot be found at fixed
    // columns.
    const std::string v6 =
        heading +
        "   0: 00000000000000000000000000000000:1A0B 00000000000000000000000000000000:0000 0A "
        "00000000:00000000 00:00000000 00000000  1001        0 52000 1 0000000000000000 100 0 0 "
        "10 0\n";
    // The last case has three broken lines: one ends before the owner, one has the port ZZZZ and
    // one the owner x. Each is passed over and gives no entry.
    const struct {
        const char* what;
        std::string table;
        uint16_t port;
        std::vector<ListeningSocket> found;
    } cases[] = {
        {"IPv4, connections on the port left out", v4, 6667, {{1000, 41234}}},
        {"another port", v4, 6668, {{1000, 41235}}},
        {"IPv6 of another user", v6, 6667, {{1001, 52000}}},
        {"nothing on the port", v4, 6666, {}},
        {"the heading alone", heading, 6667, {}},
        {"lines that do not read",
         heading + "   0: 0100007F:1A0B 00000000:0000 0A\n" +
             "   1: 0100007F:ZZZZ 00000000:0000 0A 0:0 00:0 0 1000 0 7 1\n" +
             "   2: 0100007F:1A0B 00000000:0000 0A 0:0 00:0 0 x 0 7 1\n",
         6667,
         {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(ListenersInTcpTable(c.table, c.port), c.found);
    }
}

// A socket that listens here is found in the system's table, with this user and its inode.
TEST(SocketsTest, AListeningSocketIsFoundWithItsOwner) {
    Socket socket = CreateSocket(kFamilyInet, SOCK_STREAM, 0);
    ASSERT_NE(socket, kInvalidSocket);
    sockaddr_in address = Loopback(0);
    ASSERT_EQ(Bind(socket, &address, 16), 0);
    // The socket enters the LISTEN state only here; bound alone it would not count as a listener.
    ASSERT_EQ(::listen(socket, 1), 0);
    const uint16_t port = BoundPort(socket);
    std::vector<ListeningSocket> found;
    ASSERT_TRUE(TcpListeners(port, found));
    ASSERT_EQ(found.size(), 1U);
    EXPECT_EQ(found[0].uid, geteuid());
    struct stat info {};
    ASSERT_EQ(fstat(socket, &info), 0);
    // fstat on a socket gives the inode number that the kernel prints in its table, which ties the
    // entry to this very descriptor.
    EXPECT_EQ(found[0].inode, info.st_ino);
    EXPECT_EQ(CloseSocket(socket), 0);
    // found still holds the entry from the first call, so TcpListeners has to replace the content
    // and not add to it.
    ASSERT_TRUE(TcpListeners(port, found));
    EXPECT_TRUE(found.empty());
}

}  // namespace
}  // namespace kestrel::platform
