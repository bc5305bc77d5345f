#pragma once

#include <netinet/in.h>

#include <cstdint>

#include "comm/net_address.h"
#include "comm/socket_endpoint.h"
#include "foundation/status.h"

namespace kestrel {

// The datagram socket of UDP discovery: it broadcasts the query on the discovery service's
// port and receives the servers' answers, each with its sender's address.
class FinderSocket : public SocketEndpoint {
  public:
    // Mode 2 broadcasts (the finder's), mode 3 receives on any local address.
    explicit FinderSocket(int32_t mode);

    // The destination: the service port, and 255.255.255.255 in mode 2 or 0.0.0.0 in mode 3
    // (other modes leave the address as it is). 0.
    Status PrepareAddress() override;
    // Binds to the destination block.
    Status BindOwnAddress() override;

    // Broadcasting on in mode 2; in every mode a receive time-out of 1000 ms and address
    // re-use. 0, or kSocketOptionRefused when an option is refused.
    virtual Status SetOptions();
    // One datagram of `length` bytes to the destination: 0, kTimeout on a time-out, kSendFailed
    // otherwise.
    virtual Status SendTo(int32_t length, const char* text);
    // Waits up to about 4 seconds for one datagram of at most `capacity` bytes. 0 with the byte
    // count, the sender's dotted address (as the address text of `sender`) and its port in network
    // byte order; kTimeout when nothing came or the system timed out; kReceiveFailed when the
    // receive failed, also for a datagram longer than `capacity`.
    virtual Status RecvFrom(NetAddress& sender, uint16_t& senderPort, int32_t& received,
                            char* buffer, int32_t capacity);

    const sockaddr_in& Destination() const { return destination_; }

  private:
    sockaddr_in destination_{};
};

}  // namespace kestrel
