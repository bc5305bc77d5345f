#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "comm/rpc_endpoint.h"
#include "comm/server_link.h"
#include "foundation/event.h"
#include "foundation/status.h"
#include "foundation/thread.h"

namespace kestrel {

// A server link to the UPS server of this computer over local RPC. A request is queued with
// the server, the request event tells it so, the response event says the reply is ready and
// the reply is fetched; pushed values come through the alert event and the alert queue. The
// three events are named after the client name, so the server opens the same ones. Made as
// FinalLink<RpcLink>.
class RpcLink : public ServerLink, private AlertPump::Source {
  public:
    // The local RPC link reaches this computer only.
    bool IsLocal() override { return true; }
    static constexpr const char* kTransport = "LOCAL";
    static constexpr const char* kRequestEventSuffix = "_Request_List_Event";
    static constexpr const char* kResponseEventSuffix = "_Response_List_Event";
    static constexpr const char* kAlertEventSuffix = "_Alert_List_Event";
    static constexpr int32_t kResponseWaits = 10;
    static constexpr int32_t kResponseWaitMs = 1000;
    // How long the alert thread sleeps when it cannot wait on the alert event and its stop.
    static constexpr int32_t kAlertWaitMs = 1000;

    RpcLink(Observable* owner, std::string_view hostName,
            std::shared_ptr<RpcBinding> binding = RpcBinding::Process());
    // Lets the server go (the threads have ended by then, see FinalLink).
    ~RpcLink() override;

    static std::string EventName(const std::string& clientName, const char* suffix);

    // kNoRpcBinding without a handle (before any event is made), kCannotCreateObject when an
    // event cannot be made, the refusal of the request endpoint's Open; else 0, with the state
    // read from 207.
    Status Open() override;
    // The request endpoint for the command kind, the alert endpoint for the alert kind.
    Status OpenChannel(ChannelKind kind) override;
    // Opens both endpoints and starts "NRV RPC Alert".
    Status StartAlerts() override;
    // Starts "NRV RPC Poll".
    Status StartPolling() override;
    // One request: queued, signalled, its response waited for (up to kResponseWaits waits of
    // kResponseWaitMs, cut short when the link stops) and fetched. 0; kWriteFailed without
    // the request endpoint, the queueing's failure, or kReadFailed when no response came (the
    // request is then aborted). A failure reports 207=381 unless the link stops.
    Status Send(Transaction* transaction) override;
    // What "NRV RPC Alert" runs: on each alert signal, every pushed value the server holds,
    // handed out in order. There is no connection to open anew: each fetch is a call of its
    // own, and a server that is gone fails the requests, which report the loss.
    AlertPump& Alerts() { return alerts_; }

    // Test seam, called by tests only: shorter waits for a response, so that a silent server
    // fails a request soon.
    void SetResponseWaitsForTests(int32_t waits, int32_t sliceMs) {
        responseWaits_ = waits;
        responseWaitMs_ = sliceMs;
    }

    RpcRequestEndpoint* RequestEndpoint() const;
    RpcAlertEndpoint* AlertEndpoint() const;
    Event* RequestEvent() const { return requestEvent_.get(); }
    Event* ResponseEvent() const { return responseEvent_.get(); }
    Event* AlertEvent() const { return alertEvent_.get(); }
    const std::shared_ptr<RpcBinding>& Binding() const { return binding_; }

  private:
    // Waits for the alert event without a limit of its own; the thread's stop ends the wait.
    bool AwaitAlerts(Thread& thread, bool idle) override;
    AlertPump::Received ReceiveAlert(std::string& text) override;
    void DeliverAlert(std::string_view text) override;
    // kNotAvailable: never asked for (the rule allows no reopening).
    Status ReconnectAlerts() override;

    std::shared_ptr<RpcBinding> binding_;
    std::unique_ptr<Event> requestEvent_;
    std::unique_ptr<Event> responseEvent_;
    std::unique_ptr<Event> alertEvent_;
    int32_t responseWaits_ = kResponseWaits;
    int32_t responseWaitMs_ = kResponseWaitMs;
    AlertPump alerts_;
};

// "NRV RPC Poll": the common poll thread under its own name.
class RpcLinkPollThread : public PollingThread {
  public:
    explicit RpcLinkPollThread(RpcLink* link);
};

// "NRV RPC Alert": waits for the alert event, then fetches what the server pushed.
class RpcLinkAlertThread : public Thread {
  public:
    explicit RpcLinkAlertThread(RpcLink* link);
    void Run() override;

  private:
    RpcLink* link_;
};

}  // namespace kestrel
