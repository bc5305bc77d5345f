// The two-channel link over sockets (commands and polls on one, pushed alerts on the other) and
// its alert thread.
#include <utility>

#include "comm/server_link.h"
#include "comm/socket_endpoint.h"
#include "foundation/status.h"

namespace kestrel {
namespace {

// Malformed messages in a row after which the alert connection is made anew: the stream may be
// out of step for good.
constexpr int32_t kMalformedBeforeReopen = 4;

constexpr AlertPump::Rule kSocketAlerts = {"Alert channel", "a malformed message",
                                           "was closed by the server", kMalformedBeforeReopen,
                                           AlertPump::kReopensBeforeLoss};

}  // namespace

ChannelServerLink::ChannelServerLink(Observable* owner, std::string_view hostName)
    : ServerLink(owner, hostName), alerts_(*this, *this, kSocketAlerts) {}

Status ChannelServerLink::StartAlerts() {
    Endpoint* command = CommandChannel();
    if (command == nullptr) {
        return Status::kWriteFailed;
    }
    Status result = command->Open();
    if (result != Status::kOk) {
        return result;
    }
    Endpoint* alert = AlertChannel();
    if (alert == nullptr) {
        return Status::kWriteFailed;
    }
    result = alert->Open();
    if (result != Status::kOk) {
        return result;
    }
    if (!CanStartThread(LinkThread::kAlert)) {
        return Status::kOk;
    }
    return StartThread(LinkThread::kAlert, std::make_unique<AlertThread>(this));
}

Status ChannelServerLink::StartPolling() {
    if (!CanStartThread(LinkThread::kPoll)) {
        return Status::kOk;
    }
    return StartThread(LinkThread::kPoll, std::make_unique<PollingThread>(this));
}

void ChannelServerLink::CheckAlerts() {
    alerts_.Check();
}

bool ChannelServerLink::AwaitAlerts(Thread& thread, bool idle) {
    auto* socket = dynamic_cast<SocketEndpoint*>(AlertChannel());
    bool waited = false;
    if (socket != nullptr && socket->Handle() != platform::kInvalidSocket) {
        if (alertWaitReadable_ && idle) {
            // The last wait ended readable and the check found nothing whole: sleep once rather
            // than turn round on a channel that stays readable.
            alertWaitReadable_ = false;
        } else if (!alertBuffer_.pending.empty()) {
            // A check that stopped at its bound left messages read but not handed out.
            alertWaitReadable_ = false;
            waited = true;
        } else {
            // A push is read as soon as it arrives and a closed channel is seen at once; a stop
            // ends the wait (Shutdown cancels it). So the wait has no limit of its own.
            alertWaitReadable_ = socket->AwaitReadable(-1);
            waited = true;
        }
    }
    if (!waited) {
        (void)thread.Sleep(AlertThread::kLongestWaitMs);
    }
    return true;
}

AlertPump::Received ChannelServerLink::ReceiveAlert(std::string& text) {
    Endpoint* channel = AlertChannel();
    if (channel == nullptr) {
        return AlertPump::Received::kNothing;
    }
    Status result = ReadMessage(channel, alertBuffer_, text);
    if (result == Status::kReadFailed) {
        // The reader has moved on to where the next message may begin.
        return AlertPump::Received::kMalformed;
    }
    if (result != Status::kOk) {
        return result == Status::kPeerClosed ? AlertPump::Received::kClosed
                                             : AlertPump::Received::kFailed;
    }
    // Nothing whole: a channel that said it was readable holds only part of a message.
    return text.empty() ? AlertPump::Received::kNothing : AlertPump::Received::kMessage;
}

void ChannelServerLink::DeliverAlert(std::string_view text) {
    (void)DeliverMessage(text);  // an alert has nobody to answer to
}

Status ChannelServerLink::ReconnectAlerts() {
    alertBuffer_.pending.clear();
    alertBuffer_.resyncing = false;
    Event* cancel = AlertThreadStopEvent();
    if (Endpoint* old = AlertChannel()) {
        (void)old->Close();  // the channel is made anew either way
    }
    Status result = OpenChannel(ChannelKind::kAlert);
    Endpoint* channel = AlertChannel();
    if (channel == nullptr) {
        return Status::kConnectFailed;
    }
    if (result != Status::kOk) {
        return result;
    }
    if (auto* socket = dynamic_cast<SocketEndpoint*>(channel)) {
        socket->SetCancelEvent(cancel);
    }
    return channel->Open();
}

// ---------------------------------------------------------------------------------------------

AlertThread::AlertThread(ChannelServerLink* link) : link_(link) {
    SetName("Alert Loop");
    if (auto* socket = dynamic_cast<SocketEndpoint*>(link->AlertChannel())) {
        socket->SetCancelEvent(&StopEvent());
    }
}

AlertThread::~AlertThread() {
    // As a poll thread that never started: the channel does not keep the stop event. The alert
    // channel is changed only on this thread or before it starts.
    auto* socket = dynamic_cast<SocketEndpoint*>(link_->AlertChannel());
    if (socket != nullptr && socket->CancelEvent() == &StopEvent()) {
        socket->SetCancelEvent(nullptr);
    }
}

void AlertThread::Run() {
    link_->Alerts().Run(*this);
    SignalExited();
}

}  // namespace kestrel
