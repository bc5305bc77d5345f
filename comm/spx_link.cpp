#include "comm/spx_link.h"

#include <sys/socket.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>

#include "foundation/status.h"
#include "platform/net/sockets.h"

namespace kestrel {
namespace {

uint8_t HexDigit(char c) {
    if (c >= '0' && c <= '9') {
        return static_cast<uint8_t>(c - '0');
    }
    if (c >= 'a' && c <= 'f') {
        return static_cast<uint8_t>(c - 'a' + 10);
    }
    if (c >= 'A' && c <= 'F') {
        return static_cast<uint8_t>(c - 'A' + 10);
    }
    return 0;
}

}  // namespace

IpxAddress::IpxAddress(const char* hostName) {
    SetStatus(Code(Resolve(hostName)));
}

IpxAddress::IpxAddress(const char*, const char* addressText) {
    if (addressText == nullptr) {
        return;
    }
    // "%8s" stops at white space, not at the colon: a network part of fewer than 8 digits
    // would take the colon and node digits with it. The texts only ever come from
    // SetFromSockAddr, which always writes 8 and 12 digits.
    char net[9] = {};
    char node[13] = {};
    if (std::sscanf(addressText, "%8s:%12s", net, node) >= 1) {
        HexToBytes(net, block_.net, sizeof block_.net);
        HexToBytes(node, block_.node, sizeof block_.node);
    }
    SetAddress(addressText);
}

Status IpxAddress::Resolve() {
    return Resolve(Host());
}

Status IpxAddress::Resolve(const char* hostName) {
    // A copy first: the argument may be our own host text.
    std::string name = hostName != nullptr ? hostName : "";
    SetHost(hostName != nullptr ? name.c_str() : nullptr);
    platform::Socket probe =
        platform::CreateSocket(platform::kFamilyIpx, SOCK_DGRAM, platform::kIpxProtocol);
    if (probe == platform::kInvalidSocket) {
        return Status::kSocketNotCreated;
    }
    platform::IpxSockAddr any;
    platform::IpxSockAddr bound;
    Status result = Status::kBindRefused;
    if (platform::Bind(probe, &any, sizeof any) == 0 &&
        platform::IpxGetSockName(probe, bound) == 0) {
        SetFromSockAddr(bound);
        result = Status::kOk;
    }
    (void)platform::CloseSocket(probe);  // the address is read; the socket is of no more use
    return result;
}

void IpxAddress::SetFromSockAddr(const platform::IpxSockAddr& address) {
    block_ = address;
    SetAddress(TextOf(address).c_str());
}

std::string IpxAddress::TextOf(const platform::IpxSockAddr& address) {
    char text[8 + 1 + 12 + 1];
    const uint8_t* n = address.net;
    const uint8_t* d = address.node;
    std::snprintf(text, sizeof text, "%02x%02x%02x%02x:%02x%02x%02x%02x%02x%02x", n[0], n[1], n[2],
                  n[3], d[0], d[1], d[2], d[3], d[4], d[5]);
    return text;
}

void IpxAddress::HexToBytes(std::string_view text, uint8_t* out, std::size_t size) {
    for (std::size_t i = 0; i < size && 2 * i < text.size(); ++i) {
        uint8_t high = HexDigit(text[2 * i]);
        out[i] = 2 * i + 1 < text.size()
                     ? static_cast<uint8_t>((high << 4) | HexDigit(text[2 * i + 1]))
                     : high;
    }
}

// ---------------------------------------------------------------------------------------------

SpxSocket::SpxSocket(AddressMode mode, ServiceIndex serviceIndex, const char* hostName,
                     const char* addressText)
    : SocketEndpoint(mode, serviceIndex, 1, platform::kFamilyIpx, platform::kSpxProtocol) {
    SetSocketType(platform::kSequencedPackets);
    SetAddress(std::make_unique<IpxAddress>(hostName, addressText));
}

Status SpxSocket::BindOwnAddress() {
    return Bind(&own_);
}

Status SpxSocket::Open() {
    if (socket_ == platform::kInvalidSocket || ServerAddress() == nullptr) {
        return Status::kConnectFailed;
    }
    platform::IpxSockAddr server = ServerAddress()->SockAddr();
    server.socket = Port();
    if (platform::SpxConnect(socket_, &server, 16) != 0) {
        return Status::kConnectFailed;
    }
    receiveTimeoutMs_ = 0;  // a socket made anew has none
    return Status::kOk;
}

Status SpxSocket::Write(const char* text) {
    if (socket_ == platform::kInvalidSocket || text == nullptr) {
        return Status::kSendFailed;
    }
    std::string_view whole(text);
    std::size_t bar = whole.find('|');
    if (bar == std::string_view::npos || bar >= kFirstPacket) {
        return Status::kSendFailed;  // no length prefix to put in the first packet
    }
    // One packet: the length prefix filled up to 20 bytes with zeros, then the rest. A reader
    // that takes 20 bytes first finds them as it would in a first packet of their own (a short
    // read keeps the rest of a packet for the next one), and the request costs one send.
    std::string packet(kFirstPacket, '\0');
    std::memcpy(packet.data(), text, bar + 1);
    packet.append(whole.substr(bar + 1));
    if (platform::SpxSend(socket_, packet.data(), packet.size()) < 0) {
        return Status::kSendFailed;
    }
    return Status::kOk;
}

Status SpxSocket::Read(char* buffer, uint16_t& length, int32_t timeoutMs) {
    uint16_t capacity = length;
    length = 0;
    if (socket_ == platform::kInvalidSocket) {
        return Status::kReceiveFailed;
    }
    if (capacity == 0) {
        return Status::kOk;
    }
    int32_t waitMs = timeoutMs;
    if (timeoutMs < 0) {
        waitMs = serviceIndex_ == kSpxPoll ? kPollWaits * kWaitSliceMs : 0;
    }
    std::optional<std::chrono::steady_clock::time_point> deadline;  // set by the first slice
    // One blocking receive per wait slice, as TcpSocket's: a reply that has come costs one
    // system call, and the cancel event is looked at between slices.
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
        ssize_t got = platform::SpxRecv(socket_, buffer, capacity, flags);
        if (got == 0) {
            return Status::kPeerClosed;
        }
        // Message too long: a full buffer, the rest of the packet stays for the next read.
        bool full = got < 0 && errno == EMSGSIZE;
        if (got < 0 && !full) {
            if (errno == EINTR) {
                continue;
            }
            if (errno != EAGAIN && errno != EWOULDBLOCK) {
                return Status::kReceiveFailed;
            }
            if (waitMs == 0) {
                return Status::kOk;
            }
            continue;  // the slice ran out: the cancel event, then the time left
        }
        char* end = buffer + (full ? capacity : got);
        end = std::remove(buffer, end, '\0');
        if (end != buffer) {
            length = static_cast<uint16_t>(end - buffer);
            return Status::kOk;
        }
        // Only padding: wait on within the time left.
    }
}

// ---------------------------------------------------------------------------------------------

SpxLink::SpxLink(Observable* owner, std::string_view hostName, std::string_view addressText)
    : ChannelServerLink(owner, hostName),
      serverHostName_(hostName),
      serverAddressText_(addressText) {}

Status SpxLink::OpenChannel(ChannelKind kind) {
    SocketEndpoint::ServiceIndex service =
        kind == ChannelKind::kCommand ? SocketEndpoint::kSpxPoll : SocketEndpoint::kSpxAlert;
    return KeepBoundChannel(
        kind, std::make_unique<SpxSocket>(SocketEndpoint::kClient, service, serverHostName_.c_str(),
                                          serverAddressText_.c_str()));
}

}  // namespace kestrel
