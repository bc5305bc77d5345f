// Opening a link and its poll cycle, and the poll thread that every link runs.
#include <algorithm>
#include <array>
#include <chrono>
#include <thread>
#include <utility>
#include <vector>

#include "comm/server_link.h"
#include "comm/server_link_internal.h"
#include "comm/socket_endpoint.h"
#include "foundation/status.h"
#include "foundation/timer_service.h"
#include "platform/kernel/kernel_object.h"
#include "platform/kernel/wake_batch.h"

namespace kestrel {
namespace {

using Clock = server_link_internal::Clock;

void Pause(int32_t milliseconds) {
    if (TimerService* timers = TimerService::Instance()) {
        timers->Sleep(milliseconds);
    } else if (milliseconds > 0) {
        std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
    } else {
        std::this_thread::yield();
    }
}

}  // namespace

Status ServerLink::Open() {
    // Not looked at: a channel that did not open fails StartAlerts.
    (void)OpenChannel(ChannelKind::kCommand);
    (void)OpenChannel(ChannelKind::kAlert);
    Status result = StartAlerts();
    if (result != Status::kOk) {
        return result;
    }
    // The server's answer decides: a link whose server did not answer is not open, and the
    // loss its failed read reported reached nobody, since nobody observes a link being opened.
    Message message(message_type::kGet);
    auto owned = std::make_unique<MessageItem>(message_type::kGet, kCommState, "");
    MessageItem* item = owned.get();
    (void)message.AddItem(std::move(owned));  // a Get item always goes into a Get message
    Status read = Codec() != nullptr ? EncodeAndSend(message) : Status::kNoCodec;
    if (read != Status::kOk && read != Status::kValueKept) {
        return read;
    }
    if (message.StatusWord() == 0 && item->ValueText() == kCommunicatingText) {
        SetLinkState(kLinkCommunicating);
    } else if (LinkState() != kLinkLost) {
        SetLinkState(kLinkNoCommunication);
    }
    return result;
}

Status ServerLink::PollCycle() {
    if (!passStarted_) {
        passStarted_ = true;
        passStart_ = Time::Now();
        passStartClock_ = Clock::now();
    }
    std::vector<std::pair<int32_t, std::string>> values;
    {
        Exchange exchange(*this);
        if (!exchange.Held()) {
            // No pass this interval, and the poll thread does not spin; a wait cut short by Kick
            // or Shutdown is no failure.
            (void)pollWait_.Wait(pollInterval_ * 1000);
            return Status::kLinkBusy;
        }
        TakeNewPollMessage();
        if (currentPoll_ == nullptr) {
            passComplete_ = true;
        }
        if (!passComplete_ && LinkState() == kLinkNoCommunication) {
            // The server may have regained its UPS: ask again rather than stay silent forever.
            std::string state;
            if (Get(kCommState, state) == 0 && state == kCommunicatingText &&
                LinkState() == kLinkNoCommunication) {
                SetLinkState(kLinkCommunicating);
            }
        }
        if (!passComplete_ && currentPoll_ == nullptr) {
            passComplete_ = true;
        }
        if (!passComplete_) {
            int32_t state = LinkState();
            if (state != kLinkLost && state != kLinkNoCommunication) {
                PollOnce(currentPoll_, values);
            }
            // Every registration lives in the one poll message: a pass is one request.
            passComplete_ = true;
        }
    }
    // Outside the link mutex: observers may register, unregister and make requests. The pass's
    // values wake whoever they are handed to once, not once each.
    platform::WakeBatch batch;
    for (const auto& [code, value] : values) {
        AttributeUpdate update(code, value);
        Observable::Notify(&update);
    }
    Pause(0);
    if (passComplete_) {
        auto elapsed =
            std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - passStartClock_)
                .count();
        int64_t interval = static_cast<int64_t>(pollInterval_) * 1000;
        if (elapsed < interval) {
            // A wait cut short by Kick or Shutdown is no failure.
            (void)pollWait_.Wait(static_cast<int32_t>(interval - elapsed));
        }
        passStarted_ = false;
        passStart_ = Time();
        passComplete_ = false;
    }
    return Status::kOk;
}

void ServerLink::AwaitPollMessage(Event& stop) {
    // Cleared before the look: a registration after it sets the event again.
    (void)pollable_.Reset();  // fails only for an event that was never made
    {
        MutexLock lock(LinkMutex());
        if (!lock.Held()) {
            return;
        }
        TakeNewPollMessage();
        if (currentPoll_ != nullptr) {
            return;
        }
    }
    std::array<platform::WaitableObject*, 3> waits = {pollable_.Handle(), pollWait_.Handle(),
                                                      stop.Handle()};
    if (std::find(waits.begin(), waits.end(), nullptr) != waits.end()) {
        return;  // the passes keep their own pace
    }
    std::size_t which = 0;
    // A wait that fails leaves the pace to the next pass's own wait.
    (void)platform::WaitAny(waits, -1, &which);
}

void ServerLink::PollOnce(Message* poll, std::vector<std::pair<int32_t, std::string>>& values) {
    Transaction* transaction = poll->FirstTransaction();
    if (transaction == nullptr) {
        return;
    }
    (void)Send(transaction);  // the transaction's status tells
    if (transaction->StatusWord() == status::kLinkBusy) {
        // The poll message stays: the link's state decides whether the next pass polls (a lost
        // link sleeps until it communicates again), so polling never stops while it is up.
        transaction->SetStatus(0);
        return;
    }
    if (transaction->HasReply()) {
        Codec()->SetCurrent(poll);
        Status decoded = Codec()->DecodeReply(transaction);
        Codec()->SetCurrent(nullptr);
        if (decoded == Status::kOk) {
            for (const MessageItem* item : Elements<const MessageItem>(poll->Items())) {
                if (item->StatusWord() == 0) {
                    values.emplace_back(item->Code(), item->ValueText());
                }
            }
        }
    }
    transaction->SetStatus(0);
    transaction->ClearReply();
}

// ---------------------------------------------------------------------------------------------

PollingThread::PollingThread(ServerLink* link) : link_(link) {
    SetName("NRV UPS Polling");
    // Other threads read the command channel under the link mutex.
    MutexLock lock(link->LinkMutex());
    if (!lock.Held()) {
        return;
    }
    if (auto* socket = dynamic_cast<SocketEndpoint*>(link->CommandChannel())) {
        socket->SetCancelEvent(&StopEvent());
    }
}

PollingThread::~PollingThread() {
    // A thread that was made but never started (the link was stopping, or had its thread) goes
    // at once: the channel must not keep its stop event.
    MutexLock lock(link_->LinkMutex());
    auto* socket = dynamic_cast<SocketEndpoint*>(link_->CommandChannel());
    if (lock.Held() && socket != nullptr && socket->CancelEvent() == &StopEvent()) {
        socket->SetCancelEvent(nullptr);
    }
}

void PollingThread::Run() {
    // Kick's first wake stays set until it is seen here, so a thread that gets here late
    // still starts; once seen it is cleared, so that the sleeps below wait again.
    while (!link_->Kicked() && !StopRequested()) {
        (void)WaitForWake();  // a failed wait is looked at again
    }
    if (!StopRequested()) {
        (void)WakeEvent().Reset();  // fails only for an event never made
    }
    while (!StopRequested()) {
        if (!link_->Busy()) {
            (void)link_->PollCycle();  // a busy link has waited out its interval already
            // With nothing to poll, the next pass waits for a registration.
            if (!StopRequested()) {
                link_->AwaitPollMessage(StopEvent());
            }
        } else {
            Sleep(5000);
        }
    }
    SignalExited();
}

}  // namespace kestrel
