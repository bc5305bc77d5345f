#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "comm/server_finder.h"
#include "comm/socket_endpoint.h"
#include "comm/socket_finder.h"
#include "comm/spx_link.h"
#include "foundation/status.h"
#include "foundation/thread.h"

namespace kestrel {

// The datagram socket of IPX discovery: it broadcasts the query on the discovery socket
// number and receives the servers' answers, each with its sender's IPX address.
class IpxDatagramSocket : public SocketEndpoint {
  public:
    // Mode 2 broadcasts (the finder's), mode 3 receives on any local address.
    explicit IpxDatagramSocket(int32_t mode);

    // Family 6 and the service's socket number into the block: 0.
    Status PrepareAddress() override;
    // In mode 2 the block is first cleared to any network, node and socket.
    Status BindOwnAddress() override;

    // Broadcasting on in mode 2, and in mode 3 on Windows 95/98 only; in every mode a receive
    // time-out of 1000 ms and address re-use. 0, or kSocketOptionRefused.
    virtual Status SetOptions();
    // One datagram to everyone on this network at the service's socket number: 0, kTimeout on
    // a time-out, kSendFailed otherwise.
    virtual Status SendTo(int32_t length, const char* text);
    // Waits up to about 4 seconds for one datagram of at most `capacity` bytes: 0 with the byte
    // count and the sender's address in `sender`; kTimeout when nothing came or the system
    // timed out; kReceiveFailed otherwise, also for a datagram longer than `capacity`.
    virtual Status RecvFrom(platform::IpxSockAddr& sender, int32_t& received, char* buffer,
                            int32_t capacity);

    const platform::IpxSockAddr& Block() const { return block_; }

  private:
    platform::IpxSockAddr block_;
};

// Finds UPS servers by an IPX broadcast. Its thread sends the query, hands every answer to
// OnIdentification as an "SPX" host at the sender's IPX address text, ages the hosts and pauses
// before the next pass.
class IpxFinder : public SocketFinder<IpxDatagramSocket> {
  public:
    static constexpr int32_t kReplyCapacity = 4096;
    static constexpr int32_t kQuietWaits = 3;
    static constexpr int32_t kPauseMs = 4000;
    static constexpr const char* kThreadName = "NRV IPX Client";
    static constexpr const char* kTransport = "SPX";

    IpxFinder();
    ~IpxFinder() override;

    // kSocketsUnusable when sockets cannot be used; else starts the thread (0, or
    // kThreadNotStarted). A socket is built first when CreateSocket was not called.
    Status Start() override;

  protected:
    std::unique_ptr<IpxDatagramSocket> NewSocket() override;
    // The node of an emulated IPX address is an IPv4 address: local when that one is.
    bool SenderIsLocal(const char* transport, const char* address) const override;
};

// The thread of an IpxFinder: one discovery pass after another until it is asked to stop.
class IpxFinderThread : public SocketFinderThread<IpxFinder> {
  public:
    explicit IpxFinderThread(IpxFinder& finder);

  protected:
    Status OpenSocket() override;
    Status Receive(char* buffer, int32_t capacity, int32_t& received,
                   std::optional<std::string>& from) override;
};

}  // namespace kestrel
