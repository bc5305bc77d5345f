/*
 * Sends and receives single UDP datagrams for discovery, with the mode given at construction
 * deciding between broadcasting and listening. PrepareAddress fills the one address block that
 * both BindOwnAddress and SendTo use, so it has to run before either.
 */
#include "comm/finder_socket.h"

#include <arpa/inet.h>
#include <sys/socket.h>

#include "foundation/status.h"

namespace kestrel {

FinderSocket::FinderSocket(int32_t mode)
    : SocketEndpoint(mode, kUdpFinder, 0, platform::kFamilyInet, 0) {
    SetSocketType(SOCK_DGRAM);
}

Status FinderSocket::PrepareAddress() {
    destination_.sin_family = AF_INET;
    // Copied without htons, so Port() has to give network byte order already.
    destination_.sin_port = Port();
    if (Mode() == kBroadcastSender) {
        destination_.sin_addr.s_addr = htonl(INADDR_BROADCAST);
    } else if (Mode() == kAnyReceiver) {
        destination_.sin_addr.s_addr = htonl(INADDR_ANY);
    }
    return Status::kOk;
}

Status FinderSocket::BindOwnAddress() {
    return Bind(&destination_);
}

Status FinderSocket::SetOptions() {
    // The system refuses a send to the broadcast address unless this option is on.
    if (Mode() == kBroadcastSender &&
        platform::SetSocketOption(Handle(), SOL_SOCKET, SO_BROADCAST, 1) != 0) {
        return Status::kSocketOptionRefused;
    }
    // Address re-use acts only on a later bind, so the options have to be set before
    // BindOwnAddress.
    if (platform::SetSocketOption(Handle(), SOL_SOCKET, SO_RCVTIMEO, 1000) != 0 ||
        platform::SetSocketOption(Handle(), SOL_SOCKET, SO_REUSEADDR, 1) != 0) {
        return Status::kSocketOptionRefused;
    }
    return Status::kOk;
}

Status FinderSocket::SendTo(int32_t length, const char* text) {
    if (length < 0 || text == nullptr) {
        return Status::kSendFailed;
    }
    // A count of 0 is a success too, as an empty datagram is valid.
    if (platform::SendTo(Handle(), text, static_cast<std::size_t>(length), 0, destination_) >= 0) {
        return Status::kOk;
    }
    return platform::WsaLastError() == platform::wsa::kTimedOut ? Status::kTimeout
                                                                : Status::kSendFailed;
}

Status FinderSocket::RecvFrom(NetAddress& sender, uint16_t& senderPort, int32_t& received,
                              char* buffer, int32_t capacity) {
    // Any result of the wait but kOk is reported as kTimeout, even before the buffer is checked.
    if (WaitReadable() != Status::kOk) {
        return Status::kTimeout;
    }
    if (buffer == nullptr || capacity < 0) {
        return Status::kReceiveFailed;
    }
    sockaddr_in from{};
    ssize_t count =
        platform::RecvFrom(Handle(), buffer, static_cast<std::size_t>(capacity), 0, from);
    if (count < 0) {
        return platform::WsaLastError() == platform::wsa::kTimedOut ? Status::kTimeout
                                                                    : Status::kReceiveFailed;
    }
    // The outputs are written only from here on, so a failed call leaves the caller's values
    // alone. No terminator is added to the buffer; the text ends at this count.
    received = static_cast<int32_t>(count);
    char dotted[INET_ADDRSTRLEN] = {};
    ::inet_ntop(AF_INET, &from.sin_addr, dotted, sizeof dotted);
    sender.SetAddress(dotted);
    senderPort = from.sin_port;
    return Status::kOk;
}

}  // namespace kestrel
