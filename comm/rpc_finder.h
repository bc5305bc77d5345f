#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "comm/rpc_endpoint.h"
#include "comm/server_finder.h"
#include "foundation/status.h"
#include "foundation/thread.h"

namespace kestrel {

// Finds the UPS server of this computer by asking it over local RPC. Its records carry the
// transport and address "LOCAL" and are always granted access.
class RpcFinder : public UpsServerFinder {
  public:
    static constexpr int32_t kPauseMs = 4000;
    static constexpr const char* kThreadName = "NRV RPC Client";
    static constexpr const char* kTransport = "LOCAL";

    explicit RpcFinder(std::shared_ptr<RpcBinding> binding = RpcBinding::Process());
    ~RpcFinder() override;

    // Starts the thread: 0, or kThreadNotStarted.
    Status Start() override;
    // The server's answer to the query; nothing when there is none or the call failed.
    virtual std::optional<std::string> Query(const std::string& request);

    void SetPauseMs(int32_t pauseMs) { pauseMs_ = pauseMs; }
    int32_t PauseMs() const { return pauseMs_; }

  private:
    std::shared_ptr<RpcBinding> binding_;
    int32_t pauseMs_ = kPauseMs;
};

// The thread of an RpcFinder: one query after another until it is asked to stop.
class RpcFinderThread : public Thread {
  public:
    explicit RpcFinderThread(RpcFinder& finder);
    void Run() override;

  private:
    RpcFinder& finder_;
};

}  // namespace kestrel
