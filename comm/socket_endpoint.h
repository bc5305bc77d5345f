#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>

#include "comm/endpoint.h"
#include "comm/net_address.h"
#include "foundation/status.h"
#include "platform/files/unique_fd.h"
#include "platform/net/sockets.h"

namespace kestrel {

class Event;

// A Windows Sockets channel: it knows the system's six transport services and their ports,
// creates, binds and closes its socket, and offers a readable-wait that a stopping thread can
// cut short through its cancel event.
class SocketEndpoint : public Endpoint {
  public:
    // Rows of the transport service table.
    enum ServiceIndex : int32_t {
        kTcpPoll = 0,
        kTcpAlert = 1,
        kUdpFinder = 2,
        kSpxPoll = 3,
        kSpxAlert = 4,
        kIpxFinder = 5,
    };
    // What the own address carries: 0 the service port, 1 client (port 0), 2 broadcast sender,
    // 3 receiver on any local address.
    enum AddressMode : int32_t {
        kServicePort = 0,
        kClient = 1,
        kBroadcastSender = 2,
        kAnyReceiver = 3
    };

    SocketEndpoint(int32_t mode, int32_t serviceIndex, int32_t ipx, int32_t family,
                   int32_t protocol);
    ~SocketEndpoint() override;

    // The service's port in network byte order: the services database by name and protocol,
    // else the configured number (0 when that is not a port number).
    static uint16_t LookupServicePort(int32_t serviceIndex);

    // 0, or kSocketNotCreated when the system refuses the socket.
    Status Create();

    Status Open() override { return Status::kOk; }
    Status Write(const char*) override { return Status::kOk; }
    // kNoSocket without a socket; else closes it and leaves the channel closed.
    Status Close() override;
    Status Read(char*, uint16_t& length, int32_t) override {
        length = 0;
        return Status::kOk;
    }

    // Binds to a Windows-style address block (14 bytes when `ipx` is set, else 16): 0 and open,
    // or kBindRefused with the socket closed again.
    virtual Status Bind(const void* socketAddress);
    virtual Status BindOwnAddress() = 0;
    // Not owned; waits end within a second once it is set, an unnamed one at once.
    virtual void SetCancelEvent(Event* event);
    // Ends the waits of WaitReadable and AwaitReadable at once, now and until ClearCancel, from
    // any thread: the stopping owner calls it after setting the cancel event.
    void CancelWaits();
    void ClearCancel();
    // Ends a receive under way at once, and every later one: for a channel whose link stops for
    // good (a blocking receive looks at the cancel only between its slices).
    void EndReads();
    // 0 when data can be read within 4 one-second waits; kReceiveFailed on time-out, error or
    // cancel. An unnamed cancel event set during the wait ends it at once.
    virtual Status WaitReadable();
    // Waits up to `milliseconds` for the socket to become readable (or closed by the peer),
    // without reading: true when it did, false on time-out, cancel or error.
    [[nodiscard]] bool AwaitReadable(int32_t milliseconds);

    int32_t Service() const { return serviceIndex_; }
    int32_t Family() const { return family_; }
    int32_t Mode() const { return mode_; }
    int32_t Ipx() const { return ipx_; }
    int32_t SocketType() const { return socketType_; }
    int32_t Protocol() const { return protocol_; }
    platform::Socket Handle() const { return socket_; }
    uint16_t Port() const { return port_; }
    NetAddress* Address() const { return address_.get(); }
    Event* CancelEvent() const { return cancelEvent_; }

  protected:
    // True when the cancel event is present and set, or CancelWaits was called.
    bool Cancelled() const;
    void SetSocketType(int32_t type) { socketType_ = type; }
    void SetAddress(std::unique_ptr<NetAddress> address) { address_ = std::move(address); }

    int32_t serviceIndex_;
    int32_t family_;
    int32_t mode_;
    int32_t ipx_;
    int32_t socketType_ = 0;
    int32_t protocol_;
    platform::Socket socket_ = platform::kInvalidSocket;
    // Taken where the handle is made or closed, and by EndReads from another thread.
    std::mutex handleLock_;
    uint16_t port_;
    std::unique_ptr<NetAddress> address_;
    Event* cancelEvent_ = nullptr;

  private:
    // Readable while the waits are cancelled: a wait watches it beside the socket.
    platform::UniqueFd cancelFd_;
    std::atomic<bool> cancelled_{false};
};

}  // namespace kestrel
