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
    block_ = own->SockAddr();
    SetAddress(std::move(own));
}

int32_t IpxDatagramSocket::PrepareAddress() {
    block_.family = platform::kFamilyIpx;
    block_.socket = Port();
    return 0;
}

int32_t IpxDatagramSocket::BindOwnAddress() {
    if (Mode() == kBroadcastSender) {
        std::memset(block_.net, 0, sizeof block_.net);
        std::memset(block_.node, 0, sizeof block_.node);
        block_.socket = 0;
    }
    return Bind(&block_);
}

int32_t IpxDatagramSocket::SetOptions() {
    bool broadcast = Mode() == kBroadcastSender || (Mode() == kAnyReceiver && OsKind() == 3);
    if (broadcast && platform::SetSocketOption(Handle(), SOL_SOCKET, SO_BROADCAST, 1) != 0) {
        return status::kSocketOptionRefused;
    }
    if (platform::SetSocketOption(Handle(), SOL_SOCKET, SO_RCVTIMEO, 1000) != 0 ||
        platform::SetSocketOption(Handle(), SOL_SOCKET, SO_REUSEADDR, 1) != 0) {
        return status::kSocketOptionRefused;
    }
    return 0;
}

int32_t IpxDatagramSocket::SendTo(int32_t length, const char* text) {
    if (length < 0 || text == nullptr) {
        return status::kSendFailed;
    }
    // Network 0 is this network; node FF..FF is everyone on it.
    std::memset(block_.net, 0, sizeof block_.net);
    std::memset(block_.node, 0xFF, sizeof block_.node);
    if (platform::IpxSendTo(Handle(), text, static_cast<std::size_t>(length), &block_, 16) >= 0) {
        return 0;
    }
    return platform::WsaLastError() == platform::wsa::kTimedOut ? status::kTimeout
                                                                : status::kSendFailed;
}

int32_t IpxDatagramSocket::RecvFrom(platform::IpxSockAddr& sender, int32_t& received, char* buffer,
                                    int32_t capacity) {
    if (WaitReadable() != 0) {
        return status::kTimeout;
    }
    if (buffer == nullptr || capacity < 0) {
        return status::kReceiveFailed;
    }
    ssize_t count =
        platform::IpxRecvFrom(Handle(), buffer, static_cast<std::size_t>(capacity), 0, sender);
    if (count < 0) {
        return platform::WsaLastError() == platform::wsa::kTimedOut ? status::kTimeout
                                                                    : status::kReceiveFailed;
    }
    received = static_cast<int32_t>(count);
    return 0;
}

// ---------------------------------------------------------------------------------------------

IpxFinder::IpxFinder() = default;

IpxFinder::~IpxFinder() {
    StopAndClose();
}

std::unique_ptr<IpxDatagramSocket> IpxFinder::NewSocket() {
    return std::make_unique<IpxDatagramSocket>(SocketEndpoint::kBroadcastSender);
}

int32_t IpxFinder::Start() {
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

int32_t IpxFinderThread::OpenSocket() {
    IpxDatagramSocket& socket = *finder_.Socket();
    if (socket.Create() != 0 || socket.BindOwnAddress() != 0 || socket.PrepareAddress() != 0 ||
        socket.SetOptions() != 0) {
        return status::kSocketNotCreated;
    }
    return 0;
}

int32_t IpxFinderThread::Receive(char* buffer, int32_t capacity, int32_t& received,
                                 std::optional<std::string>& from) {
    IpxAddress sender;
    int32_t result = finder_.Socket()->RecvFrom(sender.SockAddr(), received, buffer, capacity);
    if (result == 0) {
        sender.SetFromSockAddr(sender.SockAddr());
        if (sender.Address() != nullptr) {
            from = sender.Address();
        }
    }
    return result;
}

}  // namespace kestrel
