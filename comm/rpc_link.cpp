#include "comm/rpc_link.h"

#include <array>
#include <chrono>

#include "foundation/status.h"
#include "platform/kernel/kernel_object.h"

namespace kestrel {

namespace {

using Clock = std::chrono::steady_clock;

}  // namespace

RpcLink::RpcLink(Observable* owner, std::string_view hostName, std::shared_ptr<RpcBinding> binding)
    : ChannelServerLink(owner, hostName), binding_(std::move(binding)) {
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

int32_t RpcLink::Open() {
    // Without a client name there is nothing to name the events after.
    if (!binding_->HasHandle()) {
        return status::kNoRpcBinding;
    }
    const std::string& client = binding_->ClientName();
    for (auto [slot, suffix] : {std::pair{&requestEvent_, kRequestEventSuffix},
                                std::pair{&responseEvent_, kResponseEventSuffix},
                                std::pair{&alertEvent_, kAlertEventSuffix}}) {
        if (*slot == nullptr) {
            auto event = std::make_unique<Event>(EventName(client, suffix).c_str());
            if (event->Handle() == nullptr) {
                return status::kCannotCreateObject;
            }
            *slot = std::move(event);
        }
    }
    return ChannelServerLink::Open();
}

int32_t RpcLink::OpenChannel(ChannelKind kind) {
    if (kind == ChannelKind::kCommand) {
        SetCommandChannel(std::make_unique<RpcRequestEndpoint>(binding_));
        return 0;
    }
    if (kind == ChannelKind::kAlert) {
        SetAlertChannel(std::make_unique<RpcAlertEndpoint>(binding_));
        return 0;
    }
    return status::kNotAvailable;
}

int32_t RpcLink::StartAlerts() {
    RpcRequestEndpoint* request = RequestEndpoint();
    RpcAlertEndpoint* alert = AlertEndpoint();
    if (request == nullptr || alert == nullptr) {
        return status::kWriteFailed;
    }
    if (int32_t result = request->Open(); result != 0) {
        return result;
    }
    if (int32_t result = alert->Open(); result != 0) {
        return result;
    }
    {
        std::lock_guard lock(threadsMutex_);
        if (alertRunner_ != nullptr || stopping_) {
            return 0;
        }
    }
    return StartThread(alertRunner_, std::make_unique<RpcLinkAlertThread>(this));
}

int32_t RpcLink::StartPolling() {
    {
        std::lock_guard lock(threadsMutex_);
        if (pollRunner_ != nullptr || stopping_) {
            return 0;
        }
    }
    return StartThread(pollRunner_, std::make_unique<RpcLinkPollThread>(this));
}

int32_t RpcLink::Send(Transaction* transaction) {
    RpcRequestEndpoint* request = RequestEndpoint();
    if (request == nullptr || responseEvent_ == nullptr) {
        transaction->SetStatus(status::kLinkBusy);
        return status::kWriteFailed;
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
    int32_t result = request->WriteAndReceive(
        transaction->Request() != nullptr ? transaction->Request() : "", early, replied);
    if (result == 0) {
        (void)requestEvent_->Set();  // fails only for an event that was never made
        result = status::kReadFailed;
        if (replied && AnswersRequest(text, early)) {
            transaction->SetReply(std::move(early));
            result = 0;
        } else if (replied) {
            // A late answer to an earlier request: dropped, as the ones below are.
            std::string reply;
            while (result != 0 && request->Receive(reply) == 0) {
                if (AnswersRequest(text, reply)) {
                    transaction->SetReply(std::move(reply));
                    result = 0;
                }
            }
        }
        std::array<platform::WaitableObject*, 2> waits = {responseEvent_->Handle(),
                                                          pollWait_.Handle()};
        for (int32_t i = 0; i < responseWaits_ && result != 0; ++i) {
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
            while (request->Receive(reply) == 0) {
                if (AnswersRequest(text, reply)) {
                    transaction->SetReply(std::move(reply));
                    result = 0;
                    break;
                }
            }
        }
        if (result != 0) {
            (void)requestEvent_->Reset();  // fails only for an event that was never made
            (void)request->Abort();        // always 0
        }
    }
    transaction->SetStatus(result != 0 ? status::kLinkBusy : 0);
    if (result != 0) {
        ReportLost();  // not while stopping, nor once the endpoint is closed
    }
    return result;
}

int32_t RpcLink::CheckAlerts() {
    RpcAlertEndpoint* alert = AlertEndpoint();
    if (alert == nullptr) {
        return 0;
    }
    // The event does not count: one signal may stand for several queued values, so the
    // queue is emptied on each.
    std::string text;
    while (!Stopping() && alert->ReceiveAlert(text) == 0) {
        (void)DeliverMessage(text);  // an alert has nobody to answer to
    }
    return 0;
}

// ---------------------------------------------------------------------------------------------

RpcLinkPollThread::RpcLinkPollThread(RpcLink* link) : PollingThread(link) {
    SetName("NRV RPC Poll");
}

RpcLinkAlertThread::RpcLinkAlertThread(RpcLink* link) : link_(link) {
    SetName("NRV RPC Alert");
}

void RpcLinkAlertThread::Run() {
    Event* alerts = link_->AlertEvent();
    if (alerts == nullptr || alerts->Handle() == nullptr || StopEvent().Handle() == nullptr) {
        while (!StopRequested()) {
            Sleep(RpcLink::kAlertWaitMs);
        }
        SignalExited();
        return;
    }
    // The alert event and the stop: a pushed value is fetched as soon as it is signalled, and
    // a stop ends the wait at once.
    std::array<platform::WaitableObject*, 2> waits = {alerts->Handle(), StopEvent().Handle()};
    while (!StopRequested()) {
        std::size_t which = 0;
        platform::WaitResult waited = platform::WaitAny(waits, RpcLink::kAlertWaitMs, &which);
        if (waited == platform::WaitResult::kSignalled && which == 0) {
            (void)link_->CheckAlerts();  // always 0
        } else if (waited != platform::WaitResult::kSignalled &&
                   waited != platform::WaitResult::kTimeout) {
            Sleep(RpcLink::kAlertWaitMs);  // a wait that fails is not turned round at once
        }
    }
    SignalExited();
}

}  // namespace kestrel
