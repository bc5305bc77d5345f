// The two-channel link (commands and polls on one, pushed alerts on the other) and the
// threads that poll and read alerts.
#include <chrono>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include "comm/server_link.h"
#include "comm/server_link_internal.h"
#include "comm/socket_endpoint.h"
#include "foundation/error_logger.h"
#include "foundation/status.h"
#include "foundation/timer_service.h"

namespace kestrel {
namespace {

using Clock = server_link_internal::Clock;

constexpr int kAlertsPerCheck = 64;
// Malformed messages in a row after which the alert connection is made anew, and new alert
// connections in a row, none of which brought a whole message, after which it is given up.
constexpr int32_t kAlertFailuresBeforeReopen = 4;
constexpr int32_t kAlertReopensBeforeLoss = 3;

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

int32_t ChannelServerLink::Open() {
    // Not looked at: a channel that did not open fails StartAlerts.
    (void)OpenChannel(ChannelKind::kCommand);
    (void)OpenChannel(ChannelKind::kAlert);
    int32_t result = StartAlerts();
    if (result != 0) {
        return result;
    }
    std::string state;
    int32_t read = Get(kCommState, state);
    if (read == 0 && state == kCommunicatingText) {
        SetLinkState(kLinkCommunicating);
    } else if (LinkState() != kLinkLost) {
        SetLinkState(kLinkNoCommunication);
    }
    return result;
}

int32_t ChannelServerLink::StartAlerts() {
    if (commandChannel_ == nullptr) {
        return status::kWriteFailed;
    }
    int32_t result = commandChannel_->Open();
    if (result != 0) {
        return result;
    }
    if (alertChannel_ == nullptr) {
        return status::kWriteFailed;
    }
    result = alertChannel_->Open();
    if (result != 0) {
        return result;
    }
    {
        std::lock_guard lock(threadsMutex_);
        if (alertRunner_ != nullptr || stopping_) {
            return 0;
        }
    }
    return StartThread(alertRunner_, std::make_unique<AlertThread>(this));
}

int32_t ChannelServerLink::StartPolling() {
    {
        std::lock_guard lock(threadsMutex_);
        if (pollRunner_ != nullptr || stopping_) {
            return 0;
        }
    }
    return StartThread(pollRunner_, std::make_unique<PollingThread>(this));
}

int32_t ChannelServerLink::PollCycle() {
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
            return status::kLinkBusy;
        }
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
    // Outside the link mutex: observers may register, unregister and make requests.
    for (const auto& [code, value] : values) {
        AttributeUpdate update(code, value);
        (void)Observable::Notify(&update);  // observers answer nothing a notifier acts on
    }
    if (alertQueue_.First() != nullptr) {
        (void)DispatchAlerts();  // always 0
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
    return 0;
}

void ServerLink::PollOnce(Message* poll, std::vector<std::pair<int32_t, std::string>>& values) {
    Transaction* transaction = poll->FirstTransaction();
    if (transaction == nullptr) {
        return;
    }
    (void)Send(transaction);  // the transaction's status tells
    if (transaction->Status() == status::kLinkBusy) {
        // No more polls on this link until a new registration.
        currentPoll_ = nullptr;
        transaction->SetStatus(0);
        return;
    }
    if (transaction->HasReply()) {
        codec_->SetCurrent(poll);
        int32_t decoded = codec_->DecodeReply(transaction);
        codec_->SetCurrent(nullptr);
        if (decoded == 0) {
            for (ObjectListNode* node = poll->Items().Head(); node != nullptr;
                 node = node->Next()) {
                auto* item = static_cast<const MessageItem*>(node->Element());
                if (item->Status() == 0) {
                    values.emplace_back(item->Code(), item->ValueText());
                }
            }
        }
    }
    transaction->SetStatus(0);
    transaction->ClearReply();
}

int32_t ChannelServerLink::CheckAlerts() {
    if (alertsGivenUp_ || alertChannel_ == nullptr) {
        return 0;
    }
    // Everything that is waiting, so that a burst is not spread over seconds; bounded, so that
    // a flood still lets the thread see its stop.
    alertsIdle_ = false;
    for (int i = 0; i < kAlertsPerCheck && !Stopping(); ++i) {
        std::string text;
        int32_t result = ReadMessage(alertChannel_.get(), alertBuffer_, text);
        if (result == status::kReadFailed) {
            // The reader has moved on to where the next message may begin; pushes are lost
            // only while the server sends nothing else.
            if (alertFailures_++ == 0) {
                ReportError("Alert channel of " + hostName_ + ": a malformed message was skipped");
            }
            if (alertFailures_ >= kAlertFailuresBeforeReopen) {
                ReopenAlerts("sends no whole message");
                break;
            }
            continue;
        }
        if (result != 0) {
            ReopenAlerts(result == status::kPeerClosed ? "was closed by the server" : "failed");
            break;
        }
        if (text.empty()) {
            // Nothing whole came: a channel that said it was readable holds only part of a
            // message, and is not waited on again until the next check.
            alertsIdle_ = i == 0;
            break;
        }
        alertFailures_ = 0;
        alertReopens_ = 0;
        (void)DeliverMessage(text);  // an alert has nobody to answer to
    }
    return 0;
}

bool ChannelServerLink::AwaitAlerts(int32_t milliseconds) {
    auto* socket = dynamic_cast<SocketEndpoint*>(alertChannel_.get());
    if (socket == nullptr || alertsGivenUp_ || socket->Handle() == platform::kInvalidSocket) {
        return false;
    }
    if (alertWaitReadable_ && alertsIdle_) {
        // The last wait ended readable and the check found nothing whole: sleep once rather
        // than turn round on a channel that stays readable.
        alertWaitReadable_ = false;
        return false;
    }
    if (!alertBuffer_.pending.empty()) {
        // A check that stopped at its bound left messages read but not handed out.
        alertWaitReadable_ = false;
        return true;
    }
    alertWaitReadable_ = socket->AwaitReadable(milliseconds);
    return true;
}

void ChannelServerLink::ReopenAlerts(const char* why) {
    alertBuffer_.pending.clear();
    alertBuffer_.resyncing = false;
    alertFailures_ = 0;
    if (Stopping()) {
        return;
    }
    int32_t result = status::kConnectFailed;
    if (alertReopens_ < kAlertReopensBeforeLoss) {
        ++alertReopens_;
        Event* cancel = nullptr;
        {
            std::lock_guard lock(threadsMutex_);
            if (alertRunner_ != nullptr) {
                cancel = &alertRunner_->GetThread()->StopEvent();
            }
        }
        (void)alertChannel_->Close();  // the channel is made anew either way
        result = OpenChannel(ChannelKind::kAlert);
        if (alertChannel_ == nullptr) {
            result = status::kConnectFailed;
        } else if (result == 0) {
            if (auto* socket = dynamic_cast<SocketEndpoint*>(alertChannel_.get())) {
                socket->SetCancelEvent(cancel);
            }
            result = alertChannel_->Open();
        }
    }
    if (result == 0) {
        ReportError("Alert channel of " + hostName_ + " " + why + ": connected again");
        return;
    }
    // Pushed values would be lost unseen: the link says so as a failed request does.
    ReportError("Alert channel of " + hostName_ + " " + why + " and cannot be opened again");
    alertsGivenUp_ = true;
    Exchange exchange(*this);
    if (exchange.Held()) {
        ReportLost();
    }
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
            (void)link_->PollCycle();  // always 0
        } else {
            Sleep(5000);
        }
    }
    SignalExited();
}

AlertThread::AlertThread(ChannelServerLink* link) : link_(link) {
    SetName("Alert Loop");
    if (auto* socket = dynamic_cast<SocketEndpoint*>(link->AlertChannel())) {
        socket->SetCancelEvent(&StopEvent());
    }
}

void AlertThread::Run() {
    while (!StopRequested()) {
        (void)link_->CheckAlerts();  // always 0
        // A push is read as soon as it arrives and a closed channel is seen at once; a stop
        // ends the wait (Shutdown cancels it). So the wait has no limit of its own, and the
        // channel is read only when it has something.
        if (!link_->AwaitAlerts(-1)) {
            Sleep(kLongestWaitMs);
        }
    }
    SignalExited();
}

}  // namespace kestrel
