#pragma once

// The local RPC front end of the simulated server: the server half of the seven procedures.
// Each client, named "Kestrel"+pid and served only to that process, has a response queue and
// an alert queue; the client's named events say when something was queued, and its status
// mutex, held by the client for its life, tells when the client has gone.

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/kernel/kernel_object.h"
#include "platform/rpc/kestrel_rpc.h"
#include "sim/upssim/ups_sim.h"

namespace kestrel::sim {

class RpcFront : public platform::kestrel_rpc::Procedures {
  public:
    // Values pushed to a client that does not fetch them: the oldest go beyond this.
    static constexpr std::size_t kMaxQueued = 1000;

    RpcFront(UpsSim& sim, std::string endpoint = platform::kestrel_rpc::kEndpoint);
    ~RpcFront() override;
    RpcFront(const RpcFront&) = delete;
    RpcFront& operator=(const RpcFront&) = delete;

    // Serves the endpoint: 0, or 127 with the reason in `error`.
    int32_t Start(std::string* error = nullptr);
    void Stop();

    int32_t OpenClient(const std::string& clientName, const platform::RpcPeer& peer) override;
    int32_t CloseClient(const std::string& clientName, const platform::RpcPeer& peer) override;
    int32_t SendRequest(const std::string& clientName, const std::string& request,
                        const platform::RpcPeer& peer) override;
    platform::RpcString ReceiveResponse(const std::string& clientName,
                                        const platform::RpcPeer& peer) override;
    platform::RpcString ReceiveAlert(const std::string& clientName,
                                     const platform::RpcPeer& peer) override;
    int32_t AbortRequest(const std::string& clientName, const platform::RpcPeer& peer) override;
    platform::RpcString QueryServer(const std::string& request,
                                    const platform::RpcPeer& peer) override;

    // The clients open now.
    std::vector<std::string> Clients() const;
    const std::string& Path() const;

  private:
    struct Client {
        std::unique_ptr<platform::KernelMutex> status;
        std::unique_ptr<platform::KernelEvent> request, response, alert;
        std::deque<std::string> responses, alerts;
        uint64_t generation = 0;  // a delayed response of an older one is dropped
    };
    struct Delayed {
        std::string client;
        uint64_t generation;
        std::string text;
        int64_t due;
    };

    // The client the caller may act as: its name must be "Kestrel" and its own process id.
    Client* Find(const std::string& clientName, const platform::RpcPeer& peer);
    void Queue(Client& client, std::string text);
    void Watch();

    UpsSim& sim_;
    std::unique_ptr<platform::RpcServer> server_;
    mutable std::mutex mutex_;
    std::condition_variable wake_;
    std::map<std::string, Client> clients_;
    std::vector<Delayed> delayed_;
    uint64_t nextGeneration_ = 1;
    bool stopping_ = false;
    int sink_ = 0;
    std::thread watcher_;
};

}  // namespace kestrel::sim
