#pragma once

#include <arpa/inet.h>
#include <sys/socket.h>

#include <cstring>

#include "comm/socket_endpoint.h"

namespace kestrel::testing {

// A datagram channel on loopback: mode 0 binds the service port, mode 1 port 0.
class LoopbackEndpoint : public SocketEndpoint {
  public:
    explicit LoopbackEndpoint(int32_t mode = kClient, int32_t type = SOCK_DGRAM)
        : SocketEndpoint(mode, kTcpPoll, 0, platform::kFamilyInet, 0) {
        SetSocketType(type);
    }

    Status PrepareAddress() override {
        std::memset(&own, 0, sizeof own);
        own.sin_family = AF_INET;
        own.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        own.sin_port = Mode() == kServicePort ? Port() : 0;
        return Status::kOk;
    }
    Status BindOwnAddress() override {
        (void)PrepareAddress();  // always kOk here
        return Bind(&own);
    }
    // The port the socket ended up on, host order.
    uint16_t BoundPort() const {
        sockaddr_in address{};
        socklen_t length = sizeof address;
        getsockname(Handle(), reinterpret_cast<sockaddr*>(&address), &length);
        return ntohs(address.sin_port);
    }

    sockaddr_in own{};
};

}  // namespace kestrel::testing
