/*
 * Turns a host name into an IPv4 text and runs a blocking stream connection to that address. A
 * link's OpenChannel makes a TcpSocket, whose constructor looks the name up at once; Open then
 * connects to the text found, and Write and Read work on the connected socket. Lookup failures are
 * not reported while the socket is made: they come out later as a refused Open. The service index
 * chosen at construction also sets how long a read with a negative time-out waits.
 */
#include "comm/tcp_link.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <memory>
#include <optional>

#include "foundation/status.h"
#include "foundation/system_query.h"
#include "platform/net/sockets.h"

namespace kestrel {

// During construction the virtual Resolve runs as TcpAddress's own version, so an override in a
// derived class has no part in this first lookup.
TcpAddress::TcpAddress(const char* hostName) {
    SetStatus(Code(Resolve(hostName)));
}

Status TcpAddress::Resolve() {
    return Resolve(Host());
}

Status TcpAddress::Resolve(const char* hostName) {
    // A copy first: the argument may be our own host text.
    std::string name = hostName != nullptr ? hostName : "";
    // The name is stored before the lookup, so a failed lookup leaves the new name beside the
    // former address text.
    SetHost(hostName != nullptr ? name.c_str() : nullptr);
    if (hostName == nullptr || name.empty()) {
        return Status::kNotResolved;
    }
    std::string address = AddressOf(name.c_str());
    if (address.empty()) {
        return Status::kNotResolved;
    }
    SetAddress(address.c_str());
    return Status::kOk;
}

int32_t TcpAddress::SameAddress(const TcpAddress& other) const {
    return CompareAddress(other) == 0 ? 1 : 0;
}

int32_t TcpAddress::CompareAddress(const TcpAddress& other) const {
    const char* mine = Address() != nullptr ? Address() : "";
    const char* theirs = other.Address() != nullptr ? other.Address() : "";
    int order = std::strcmp(mine, theirs);
    return order < 0 ? -1 : order > 0 ? 1 : 0;
}

// ---------------------------------------------------------------------------------------------

TcpSocket::TcpSocket(AddressMode mode, ServiceIndex serviceIndex, const char* hostName)
    : SocketEndpoint(mode, serviceIndex, 0, platform::kFamilyInet, 0) {
    SetSocketType(SOCK_STREAM);
    own_.sin_family = AF_INET;
    // Port 0 lets the system choose a free port at bind; only kServicePort mode asks for a fixed
    // one. Port() is stored as it comes, here and in Open, so it has to be in network byte order
    // already.
    own_.sin_port = mode == kServicePort ? Port() : 0;
    own_.sin_addr.s_addr = htonl(INADDR_ANY);
    // The lookup happens here and may block the thread that makes the socket.
    SetAddress(std::make_unique<TcpAddress>(hostName));
}

Status TcpSocket::BindOwnAddress() {
    return Bind(&own_);
}

Status TcpSocket::Open() {
    const char* text = ServerAddress() != nullptr ? ServerAddress()->GetAddressText() : nullptr;
    sockaddr_in server{};
    server.sin_family = AF_INET;
    server.sin_port = Port();
    // inet_pton returns 1 only for a complete dotted address, so an unresolved host ends here
    // without a connect attempt.
    if (socket_ == platform::kInvalidSocket || text == nullptr ||
        inet_pton(AF_INET, text, &server.sin_addr) != 1) {
        return Status::kConnectFailed;
    }
    int result;
    do {
        result = ::connect(socket_, reinterpret_cast<const sockaddr*>(&server), sizeof server);
    } while (result != 0 && errno == EINTR);
    if (result != 0) {
        return Status::kConnectFailed;
    }
    receiveTimeoutMs_ = 0;  // a socket made anew has none
    if (serviceIndex_ == kTcpPoll) {
        // Each request goes out in one send and waits for its reply: nothing to coalesce. When
        // the option is refused the requests still go out, only later.
        (void)platform::SetSocketOption(socket_, IPPROTO_TCP, TCP_NODELAY, 1);
    }
    return Status::kOk;
}

// An empty text sends nothing and succeeds. After kSendFailed the first part of the text may
// already have gone out, so sending the whole text again on this connection could repeat it.
Status TcpSocket::Write(const char* text) {
    if (socket_ == platform::kInvalidSocket || text == nullptr) {
        return Status::kSendFailed;
    }
    std::size_t left = std::strlen(text);
    // A send may take only part of the text (a signal, a full buffer): go on with the rest.
    while (left > 0) {
        // MSG_NOSIGNAL turns a send to a closed connection into an EPIPE error; without it SIGPIPE
        // would by default end the process.
        ssize_t sent = ::send(socket_, text, left, MSG_NOSIGNAL);
        if (sent < 0) {
            if (errno == EINTR) {
                continue;
            }
            return Status::kSendFailed;
        }
        text += sent;
        left -= static_cast<std::size_t>(sent);
    }
    return Status::kOk;
}

// On entry `length` is the room in the buffer, on return the bytes received. One successful
// receive ends the call, so a long reply may come in pieces that the caller must join; no NUL is
// added.
Status TcpSocket::Read(char* buffer, uint16_t& length, int32_t timeoutMs) {
    uint16_t capacity = length;
    length = 0;
    if (socket_ == platform::kInvalidSocket) {
        return Status::kReceiveFailed;
    }
    int32_t waitMs = timeoutMs;
    if (timeoutMs < 0) {
        // On the poll channel this makes 10 * 1000 = 10000 ms in all.
        waitMs = serviceIndex_ == kTcpPoll ? kPollWaits * kWaitSliceMs : 0;
    }
    std::optional<std::chrono::steady_clock::time_point> deadline;  // set by the first slice
    // One blocking receive per wait slice: a reply that comes costs one system call, and the
    // cancel event is looked at between slices.
    for (;;) {
        if (Cancelled()) {
            return Status::kOk;
        }
        int flags = 0;
        switch (platform::NextReceiveSlice(socket_, waitMs, deadline, kWaitSliceMs,
                                           receiveTimeoutMs_, flags)) {
            case platform::ReceiveSlice::kDeadlinePassed:
                return Status::kOk;
            case platform::ReceiveSlice::kFailed:
                return Status::kReceiveFailed;
            case platform::ReceiveSlice::kReceive:
                break;
        }
        ssize_t got = ::recv(socket_, buffer, capacity, flags);
        if (got > 0) {
            length = static_cast<uint16_t>(got);
            return Status::kOk;
        }
        if (got == 0) {
            // recv also returns 0 when asked for 0 bytes, so only a buffer with room can tell that
            // the peer closed.
            return capacity > 0 ? Status::kPeerClosed : Status::kOk;
        }
        if (errno == EINTR) {
            // A signal is no failure: the loop looks at the cancel event and the remaining time
            // again before it receives.
            continue;
        }
        if (errno == EMSGSIZE) {
            length = capacity;
            return Status::kOk;
        }
        if (errno != EAGAIN && errno != EWOULDBLOCK) {
            return Status::kReceiveFailed;
        }
        // EAGAIN means that nothing came within this slice. A zero wait is over after that one
        // try; a longer one goes round again until the deadline passes.
        if (waitMs == 0) {
            return Status::kOk;
        }
    }
}

// ---------------------------------------------------------------------------------------------

TcpLink::TcpLink(Observable* owner, std::string_view hostName)
    : ChannelServerLink(owner, hostName), serverHostName_(hostName) {}

// Making the socket resolves the host name anew, so a channel opened again follows a changed
// address. Client mode leaves the local port at 0.
Status TcpLink::OpenChannel(ChannelKind kind) {
    SocketEndpoint::ServiceIndex service =
        kind == ChannelKind::kCommand ? SocketEndpoint::kTcpPoll : SocketEndpoint::kTcpAlert;
    return KeepBoundChannel(kind, std::make_unique<TcpSocket>(SocketEndpoint::kClient, service,
                                                              serverHostName_.c_str()));
}

}  // namespace kestrel
