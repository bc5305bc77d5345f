/*
 * Carries the IPX side of server discovery: a datagram socket that broadcasts the query, and the
 * finder and thread that drive it. The socket keeps one address block, used first as the local
 * address to bind and then as the destination of each send, so the order of calls matters. The
 * thread opens the socket through OpenSocket and reads answers through Receive, which turns the
 * sender's raw block into address text. SenderIsLocal later takes such text apart again to compare
 * it as an IPv4 address.
 */
#include "comm/ipx_finder.h"

#include <arpa/inet.h>
#include <sys/socket.h>

#include <cstring>
#include <string>

#include "comm/message.h"
#include "foundation/error_logger.h"
#include "foundation/status.h"
#include "foundation/system_query.h"
#include "platform/config/network_gate.h"

namespace kestrel {

IpxDatagramSocket::IpxDatagramSocket(int32_t mode)
    : SocketEndpoint(mode, kIpxFinder, 1, platform::kFamilyIpx, platform::kIpxProtocol) {
    SetSocketType(SOCK_DGRAM);
    std::string name;
    (void)LocalHostName(name);  // any name resolves to this computer's own address
    auto own = std::make_unique<IpxAddress>(name.c_str());
    // The block is a copy, so later changes to it leave the address object handed to SetAddress as
    // it was.
    block_ = own->SockAddr();
    SetAddress(std::move(own));
}

Status IpxDatagramSocket::PrepareAddress() {
    block_.family = platform::kFamilyIpx;
    block_.socket = Port();
    return Status::kOk;
}

Status IpxDatagramSocket::BindOwnAddress() {
    if (Mode() == kBroadcastSender) {
        // A zero network, node and socket leave the choice of local address to the system. This
        // wipes the service's socket number, so PrepareAddress has to run again before SendTo.
        std::memset(block_.net, 0, sizeof block_.net);
        std::memset(block_.node, 0, sizeof block_.node);
        block_.socket = 0;
    }
    return Bind(&block_);
}

Status IpxDatagramSocket::SetOptions() {
    bool broadcast = Mode() == kBroadcastSender || (Mode() == kAnyReceiver && OsKind() == 3);
    if (broadcast && platform::SetSocketOption(Handle(), SOL_SOCKET, SO_BROADCAST, 1) != 0) {
        return Status::kSocketOptionRefused;
    }
    if (platform::SetSocketOption(Handle(), SOL_SOCKET, SO_RCVTIMEO, 1000) != 0 ||
        platform::SetSocketOption(Handle(), SOL_SOCKET, SO_REUSEADDR, 1) != 0) {
        return Status::kSocketOptionRefused;
    }
    return Status::kOk;
}

Status IpxDatagramSocket::SendTo(int32_t length, const char* text) {
    if (length < 0 || text == nullptr) {
        return Status::kSendFailed;
    }
    // Network 0 is this network; node FF..FF is everyone on it.
    std::memset(block_.net, 0, sizeof block_.net);
    // Only network and node are set here; the socket number is whatever PrepareAddress last
    // stored.
    std::memset(block_.node, 0xFF, sizeof block_.node);
    if (platform::IpxSendTo(Handle(), text, static_cast<std::size_t>(length), &block_, 16) >= 0) {
        return Status::kOk;
    }
    return platform::WsaLastError() == platform::wsa::kTimedOut ? Status::kTimeout
                                                                : Status::kSendFailed;
}

Status IpxDatagramSocket::RecvFrom(platform::IpxSockAddr& sender, int32_t& received, char* buffer,
                                   int32_t capacity) {
    // Any failed wait counts as a time-out, and the wait comes before the check of the buffer. On
    // every failure `received` keeps its old value.
    if (WaitReadable() != Status::kOk) {
        return Status::kTimeout;
    }
    if (buffer == nullptr || capacity < 0) {
        return Status::kReceiveFailed;
    }
    ssize_t count =
        platform::IpxRecvFrom(Handle(), buffer, static_cast<std::size_t>(capacity), 0, sender);
    if (count < 0) {
        return platform::WsaLastError() == platform::wsa::kTimedOut ? Status::kTimeout
                                                                    : Status::kReceiveFailed;
    }
    received = static_cast<int32_t>(count);
    return Status::kOk;
}

// ---------------------------------------------------------------------------------------------

IpxFinder::IpxFinder() = default;

IpxFinder::~IpxFinder() {
    StopAndClose();
}

std::unique_ptr<IpxDatagramSocket> IpxFinder::NewSocket() {
    return std::make_unique<IpxDatagramSocket>(SocketEndpoint::kBroadcastSender);
}

Status IpxFinder::Start() {
    return StartOnSocket(std::make_unique<IpxFinderThread>(*this));
}

bool IpxFinder::SenderIsLocal(const char* transport, const char* address) const {
    if (address == nullptr) {
        return false;
    }
    IpxAddress sender(nullptr, address);
    char dotted[INET_ADDRSTRLEN] = {};
    in_addr node{};
    std::memcpy(&node.s_addr, sender.SockAddr().node + 2, 4);
    ::inet_ntop(AF_INET, &node, dotted, sizeof dotted);
    return UpsServerFinder::SenderIsLocal(transport, dotted);
}

IpxFinderThread::IpxFinderThread(IpxFinder& finder)
    : SocketFinderThread(finder, "Ipx Finder failed to create socket.") {}

Status IpxFinderThread::OpenSocket() {
    IpxDatagramSocket& socket = *finder_.Socket();
    // Binding comes before PrepareAddress because it clears the block in broadcast mode. The first
    // failing step ends the chain, and every failure gives the same status.
    if (socket.Create() != Status::kOk || socket.BindOwnAddress() != Status::kOk ||
        socket.PrepareAddress() != Status::kOk || socket.SetOptions() != Status::kOk) {
        return Status::kSocketNotCreated;
    }
    return Status::kOk;
}

Status IpxFinderThread::Receive(char* buffer, int32_t capacity, int32_t& received,
                                std::optional<std::string>& from) {
    IpxAddress sender;
    Status result = finder_.Socket()->RecvFrom(sender.SockAddr(), received, buffer, capacity);
    if (result == Status::kOk) {
        // RecvFrom filled only the raw block; this derives the text from it. Without a text,
        // `from` stays as the caller passed it.
        sender.SetFromSockAddr(sender.SockAddr());
        if (sender.Address() != nullptr) {
            from = sender.Address();
        }
    }
    return result;
}

}  // namespace kestrel
