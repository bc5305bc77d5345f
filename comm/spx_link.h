#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "comm/net_address.h"
#include "comm/server_link.h"
#include "comm/socket_endpoint.h"
#include "foundation/status.h"
#include "platform/net/ipx_emulation.h"

namespace kestrel {

// An IPX address: network (4 bytes) and node (6 bytes), and the socket number. Its address text
// is network and node in lower-case hexadecimal, "%8s:%12s" (8 digits, a colon, 12 digits).
class IpxAddress : public NetAddress {
  public:
    // Both texts absent, the block all zeros with family 6.
    IpxAddress() = default;
    // Resolves at once (this computer's own address, whatever the name); a failure stays in
    // the status word.
    explicit IpxAddress(const char* hostName);
    // The block from the text; the host name is not kept.
    IpxAddress(const char* hostName, const char* addressText);

    Status Resolve() override;
    // Keeps the name and learns this computer's own IPX address from a bound datagram socket:
    // 0, kSocketNotCreated, or kBindRefused (also when the bound address cannot be read).
    virtual Status Resolve(const char* hostName);
    // The block and the address text from a socket address.
    void SetFromSockAddr(const platform::IpxSockAddr& address);

    const platform::IpxSockAddr& SockAddr() const { return block_; }
    platform::IpxSockAddr& SockAddr() { return block_; }

    // "%02x" per byte: network, ":", node.
    static std::string TextOf(const platform::IpxSockAddr& address);
    // One byte per two hexadecimal digits, an odd last digit making one more byte, at most
    // `size` bytes; the rest of `out` is left as it is. A character that is not a digit counts
    // as 0.
    static void HexToBytes(std::string_view text, uint8_t* out, std::size_t size);

  private:
    platform::IpxSockAddr block_;
};

// A sequenced-packet channel to a server's SPX poll or alert socket.
class SpxSocket : public SocketEndpoint {
  public:
    // The first bytes of every text sent: the length prefix and its "|", then zero bytes.
    static constexpr std::size_t kFirstPacket = 20;
    // The waits of a read on the poll channel: up to 2 of a second each.
    static constexpr int32_t kPollWaits = 2;
    static constexpr int32_t kWaitSliceMs = 1000;

    SpxSocket(AddressMode mode, ServiceIndex serviceIndex, const char* hostName,
              const char* addressText);

    Status PrepareAddress() override { return Status::kOk; }
    // Connects to the server's node on the service's socket number: 0, or kConnectFailed.
    Status Open() override;
    // One packet: the text up to its first "|" in 20 bytes filled with zeros, then the rest.
    // kSendFailed when the send fails or no "|" is within the first 20 bytes.
    Status Write(const char* text) override;
    // As TcpSocket's, the poll channel waiting up to 2 s. Bytes of one packet at most; a packet
    // longer than the buffer fills it and keeps its rest for the next read. Zero bytes are
    // dropped: they only ever pad a first packet and are no part of a text.
    Status Read(char* buffer, uint16_t& length, int32_t timeoutMs) override;
    Status BindOwnAddress() override;

    IpxAddress* ServerAddress() const { return static_cast<IpxAddress*>(Address()); }

  private:
    platform::IpxSockAddr own_;
    int32_t receiveTimeoutMs_ = 0;  // the socket's receive time-out as last set
};

// A server link over SPX: the poll channel on service 3, the alert channel on service 4, both
// to the node of the address text the host was found with. Made as FinalLink<SpxLink>.
class SpxLink : public ChannelServerLink {
  public:
    SpxLink(Observable* owner, std::string_view hostName, std::string_view addressText);

    // Makes the channel, creates its socket and binds it to the all-zero address: 0,
    // kSocketNotCreated or kBindRefused.
    Status OpenChannel(ChannelKind kind) override;

    const std::string& ServerHostName() const { return serverHostName_; }
    const std::string& ServerAddressText() const { return serverAddressText_; }

  private:
    std::string serverHostName_;
    std::string serverAddressText_;
};

}  // namespace kestrel
