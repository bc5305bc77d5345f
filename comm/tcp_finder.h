#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "comm/finder_socket.h"
#include "comm/server_finder.h"
#include "comm/socket_finder.h"
#include "foundation/status.h"
#include "foundation/thread.h"

namespace kestrel {

// Finds UPS servers by a UDP broadcast on the discovery port. Its thread sends the query,
// hands every answer to OnIdentification as a "TCP" host at the sender's dotted address, ages
// the hosts and pauses before the next pass.
class TcpFinder : public SocketFinder<FinderSocket> {
  public:
    static constexpr int32_t kReplyCapacity = 4096;
    // Time-outs forgiven in a pass before the first answer.
    static constexpr int32_t kQuietWaits = 3;
    static constexpr int32_t kPauseMs = 4000;
    static constexpr const char* kThreadName = "NRV TCP Client";
    static constexpr const char* kTransport = "TCP";

    TcpFinder();
    ~TcpFinder() override;

    // kSocketsUnusable when sockets cannot be used; else starts the thread (0, or
    // kThreadNotStarted). A socket is built first when CreateSocket was not called.
    Status Start() override;

  protected:
    std::unique_ptr<FinderSocket> NewSocket() override;
};

// The thread of a TcpFinder: one discovery pass after another until it is asked to stop.
class TcpFinderThread : public SocketFinderThread<TcpFinder> {
  public:
    explicit TcpFinderThread(TcpFinder& finder);

  protected:
    Status OpenSocket() override;
    Status Receive(char* buffer, int32_t capacity, int32_t& received,
                   std::optional<std::string>& from) override;
};

}  // namespace kestrel
