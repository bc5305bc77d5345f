#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "comm/net_address.h"
#include "comm/server_link.h"
#include "comm/socket_endpoint.h"
#include "foundation/status.h"

namespace kestrel {

// The address of a TCP/IP host: its name and the dotted form of its first IPv4 address.
class TcpAddress : public NetAddress {
  public:
    // Both texts absent.
    TcpAddress() = default;
    // Resolves at once; a failure stays in the status word.
    explicit TcpAddress(const char* hostName);

    // Resolves the host text already held.
    Status Resolve() override;
    // Takes the name, then looks it up: 0, or kNotResolved with the address text left as it was
    // when the name is not found, TcpIp reads "No" or the network may not be used.
    virtual Status Resolve(const char* hostName);
    // 1 when the two address texts are equal byte for byte, else 0.
    virtual int32_t SameAddress(const TcpAddress& other) const;
    // -1, 0 or 1 by the byte order of the address texts.
    virtual int32_t CompareAddress(const TcpAddress& other) const;

    // Null when absent.
    const char* GetAddressText() const { return Address(); }
    void SetAddressText(const char* text) { SetAddress(text); }
};

// A stream channel to a server's poll or alert port.
class TcpSocket : public SocketEndpoint {
  public:
    // The waits of a read on the poll channel: up to 10 of a second each.
    static constexpr int32_t kPollWaits = 10;
    static constexpr int32_t kWaitSliceMs = 1000;

    TcpSocket(AddressMode mode, ServiceIndex serviceIndex, const char* hostName);

    Status PrepareAddress() override { return Status::kOk; }
    // Connects to the server's service port: 0, or kConnectFailed. The poll channel sends at once
    // (TCP_NODELAY).
    Status Open() override;
    // Sends the whole text, however many sends that takes: 0, or kSendFailed.
    Status Write(const char* text) override;
    // A negative time-out waits the service's way: up to 10 s on the poll channel, not at all
    // on the alert channel; otherwise up to that many milliseconds. Waits end early once the
    // cancel event is set. Nothing readable: 0 and length 0. The peer closed: kPeerClosed. A failed
    // wait or receive: kReceiveFailed.
    Status Read(char* buffer, uint16_t& length, int32_t timeoutMs) override;
    Status BindOwnAddress() override;

    TcpAddress* ServerAddress() const { return static_cast<TcpAddress*>(Address()); }

  private:
    sockaddr_in own_{};
    // The receive time-out set on the connected socket (0: none yet).
    int32_t receiveTimeoutMs_ = 0;
};

// A server link over TCP: the poll channel on service 0, the alert channel on service 1.
// It connects by the host name it was made with. Made as FinalLink<TcpLink>.
class TcpLink : public ChannelServerLink {
  public:
    TcpLink(Observable* owner, std::string_view hostName);

    // Makes the channel (the command kind the poll channel, otherwise the alert channel),
    // creates its socket and binds it to port 0: 0, kSocketNotCreated or kBindRefused.
    Status OpenChannel(ChannelKind kind) override;

    const std::string& ServerHostName() const { return serverHostName_; }

  private:
    std::string serverHostName_;
};

}  // namespace kestrel
