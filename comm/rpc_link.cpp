#include "comm/rpc_link.h"

#include <array>
#include <chrono>

#include "foundation/status.h"
#include "platform/kernel/kernel_object.h"

namespace kestrel {

namespace {

using Clock = std::chrono::steady_clock;

// Nothing to skip and nothing to open anew: a fetch that fails is a queue with nothing in it.
constexpr AlertPump::Rule kRpcAlerts = {"Alert queue", "a message", "was closed", 0, 0};

}  // namespace

RpcLink::RpcLink(Observable* owner, std::string_view hostName, std::shared_ptr<RpcBinding> binding)
    : ServerLink(owner, hostName), binding_(std::move(binding)), alerts_(*this, *this, kRpcAlerts) {
    if (binding_ == nullptr) {
        binding_ = std::make_shared<RpcBinding>("", "");
    }
}

RpcLink::~RpcLink() {
    // The threads have ended (FinalLink); the server may drop the client's queues now.
    if (RpcRequestEndpoint* request = RequestEndpoint();
        request != nullptr && request->State() == Endpoint::kOpen) {
        (void)request->Close();  // a server that is gone has nothing to let go
    }
    if (RpcAlertEndpoint* alert = AlertEndpoint();
        alert != nullptr && alert->State() == Endpoint::kOpen) {
        (void)alert->Close();  // changes the state only
    }
}

std::string RpcLink::EventName(const std::string& clientName, const char* suffix) {
    return clientName + suffix;
}

RpcRequestEndpoint* RpcLink::RequestEndpoint() const {
    return static_cast<RpcRequestEndpoint*>(CommandChannel());
}

RpcAlertEndpoint* RpcLink::AlertEndpoint() const {
    return static_cast<RpcAlertEndpoint*>(AlertChannel());
}

Status RpcLink::Open() {
    // Without a client name there is nothing to name the events after.
    if (!binding_->HasHandle()) {
        return Status::kNoRpcBinding;
    }
    const std::string& client = binding_->ClientName();
    for (auto [slot, suffix] : {std::pair{&requestEvent_, kRequestEventSuffix},
                                std::pair{&responseEvent_, kResponseEventSuffix},
                                std::pair{&alertEvent_, kAlertEventSuffix}}) {
        if (*slot == nullptr) {
            auto event = std::make_unique<Event>(EventName(client, suffix).c_str());
            if (event->Handle() == nullptr) {
                return Status::kCannotCreateObject;
            }
            *slot = std::move(event);
        }
    }
    return ServerLink::Open();
}

Status RpcLink::OpenChannel(ChannelKind kind) {
    if (kind == ChannelKind::kCommand) {
        SetCommandChannel(std::make_unique<RpcRequestEndpoint>(binding_));
        return Status::kOk;
    }
    if (kind == ChannelKind::kAlert) {
        SetAlertChannel(std::make_unique<RpcAlertEndpoint>(binding_));
        return Status::kOk;
    }
    return Status::kNotAvailable;
}

Status RpcLink::StartAlerts() {
    RpcRequestEndpoint* request = RequestEndpoint();
    RpcAlertEndpoint* alert = AlertEndpoint();
    if (request == nullptr || alert == nullptr) {
        return Status::kWriteFailed;
    }
    if (Status result = request->Open(); result != Status::kOk) {
        return result;
    }
    if (Status result = alert->Open(); result != Status::kOk) {
        return result;
    }
    if (!CanStartThread(LinkThread::kAlert)) {
        return Status::kOk;
    }
    return StartThread(LinkThread::kAlert, std::make_unique<RpcLinkAlertThread>(this));
}

Status RpcLink::StartPolling() {
    if (!CanStartThread(LinkThread::kPoll)) {
        return Status::kOk;
    }
    return StartThread(LinkThread::kPoll, std::make_unique<RpcLinkPollThread>(this));
}

Status RpcLink::Send(Transaction* transaction) {
    RpcRequestEndpoint* request = RequestEndpoint();
    if (request == nullptr || responseEvent_ == nullptr) {
        transaction->SetStatus(status::kLinkBusy);
        return Status::kWriteFailed;
    }
    transaction->ClearReply();
    const std::string& text = transaction->RequestText();
    // A response that came after an earlier request gave up left the event set: this
    // request's wait must not end on it.
    (void)responseEvent_->Reset();  // fails only for an event that was never made
    // The response is asked for with the request: a server that answers at once has it
    // fetched in the same exchange, and only one that is slower is waited for.
    std::string early;
    bool replied = false;
    Status result = request->WriteAndReceive(
        transaction->Request() != nullptr ? transaction->Request() : "", early, replied);
    if (result == Status::kOk) {
        (void)requestEvent_->Set();  // fails only for an event that was never made
        result = Status::kReadFailed;
        if (replied && AnswersRequest(text, early)) {
            transaction->SetReply(std::move(early));
            result = Status::kOk;
        } else if (replied) {
            // A late answer to an earlier request: dropped, as the ones below are.
            std::string reply;
            while (result != Status::kOk && request->Receive(reply) == Status::kOk) {
                if (AnswersRequest(text, reply)) {
                    transaction->SetReply(std::move(reply));
                    result = Status::kOk;
                }
            }
        }
        std::array<platform::WaitableObject*, 2> waits = {responseEvent_->Handle(),
                                                          PollWaitEvent().Handle()};
        for (int32_t i = 0; i < responseWaits_ && result != Status::kOk; ++i) {
            std::size_t which = 0;
            platform::WaitResult waited = platform::WaitAny(waits, responseWaitMs_, &which);
            if (waited == platform::WaitResult::kSignalled && which == 1) {
                break;  // the link is stopping
            }
            if (waited != platform::WaitResult::kSignalled) {
                continue;
            }
            // Whatever is queued: a late answer to an earlier request is dropped, and the
            // reply may follow it.
            std::string reply;
            while (request->Receive(reply) == Status::kOk) {
                if (AnswersRequest(text, reply)) {
                    transaction->SetReply(std::move(reply));
                    result = Status::kOk;
                    break;
                }
            }
        }
        if (result != Status::kOk) {
            (void)requestEvent_->Reset();  // fails only for an event that was never made
            (void)request->Abort();        // always 0
        }
    }
    transaction->SetStatus(result != Status::kOk ? status::kLinkBusy : 0);
    if (result != Status::kOk) {
        ReportLost();  // not while stopping, nor once the endpoint is closed
    }
    return result;
}

bool RpcLink::AwaitAlerts(Thread& thread, bool) {
    Event* alerts = alertEvent_.get();
    if (alerts == nullptr || alerts->Handle() == nullptr ||
        thread.StopEvent().Handle() == nullptr) {
        (void)thread.Sleep(kAlertWaitMs);
        return false;
    }
    // The alert event and the stop: a pushed value is fetched as soon as it is signalled, and
    // a stop ends the wait at once.
    std::array<platform::WaitableObject*, 2> waits = {alerts->Handle(),
                                                      thread.StopEvent().Handle()};
    std::size_t which = 0;
    platform::WaitResult waited = platform::WaitAny(waits, -1, &which);
    if (waited == platform::WaitResult::kSignalled) {
        return which == 0;
    }
    (void)thread.Sleep(kAlertWaitMs);  // a wait that fails is not turned round at once
    return false;
}

AlertPump::Received RpcLink::ReceiveAlert(std::string& text) {
    // The event does not count: one signal may stand for several queued values, so the
    // queue is emptied on each.
    RpcAlertEndpoint* alert = AlertEndpoint();
    if (alert == nullptr || alert->ReceiveAlert(text) != Status::kOk) {
        return AlertPump::Received::kNothing;
    }
    return AlertPump::Received::kMessage;
}

void RpcLink::DeliverAlert(std::string_view text) {
    (void)DeliverMessage(text);  // an alert has nobody to answer to
}

Status RpcLink::ReconnectAlerts() {
    return Status::kNotAvailable;
}

// ---------------------------------------------------------------------------------------------

RpcLinkPollThread::RpcLinkPollThread(RpcLink* link) : PollingThread(link) {
    SetName("NRV RPC Poll");
}

RpcLinkAlertThread::RpcLinkAlertThread(RpcLink* link) : link_(link) {
    SetName("NRV RPC Alert");
}

void RpcLinkAlertThread::Run() {
    link_->Alerts().Run(*this);
    SignalExited();
}

}  // namespace kestrel
