#include "comm/alert_pump.h"

#include "comm/server_link.h"
#include "foundation/error_logger.h"
#include "foundation/status.h"

namespace kestrel {

AlertPump::AlertPump(ServerLink& link, Source& source, Rule rule)
    : link_(link), source_(source), rule_(rule) {}

void AlertPump::Run(Thread& thread) {
    while (!thread.StopRequested()) {
        if (!Live()) {
            (void)thread.Sleep(-1);  // nothing left to read: until the stop
            continue;
        }
        // A check that stopped at its bound has more waiting: no wait before the next one.
        bool waited = !more_;
        if (!waited || source_.AwaitAlerts(thread, idle_)) {
            Check();
            // Idle speaks of a check that followed a wait.
            idle_ = idle_ && waited;
        }
    }
}

void AlertPump::Check() {
    idle_ = false;
    more_ = false;
    if (!Live()) {
        return;
    }
    // Everything that is waiting, so that messages pushed together are handed out together.
    for (int i = 0; i < kAlertsPerCheck; ++i) {
        if (link_.Stopping()) {
            return;
        }
        std::string text;
        switch (source_.ReceiveAlert(text)) {
            case Received::kNothing:
                idle_ = i == 0;
                return;
            case Received::kMessage:
                bad_ = 0;
                reopens_ = 0;
                source_.DeliverAlert(text);
                break;
            case Received::kMalformed:
                // Pushes are lost only while the server sends nothing else.
                if (bad_ == 0) {
                    Log(std::string(": ") + rule_.badMessage + " was skipped");
                }
                bad_ += bad_ < INT32_MAX ? 1 : 0;
                if (rule_.badBeforeReopen > 0 && bad_ >= rule_.badBeforeReopen) {
                    Reopen("sends no whole message");
                    return;
                }
                break;
            case Received::kClosed:
                Reopen(rule_.closed);
                return;
            case Received::kFailed:
                Reopen("failed");
                return;
        }
    }
    more_ = true;
}

void AlertPump::Reopen(const char* why) {
    bad_ = 0;
    if (link_.Stopping()) {
        return;  // a channel ended by the stop is no failure
    }
    Status result = Status::kNotAvailable;
    if (reopens_ < rule_.reopensBeforeLoss) {
        ++reopens_;
        result = source_.ReconnectAlerts();
    }
    if (result == Status::kOk) {
        Log(std::string(" ") + why + ": connected again");
        return;
    }
    // Pushed values would be lost unseen: the link says so as a failed request does.
    Log(std::string(" ") + why + " and cannot be opened again");
    givenUp_.store(true);
    link_.ReportLostOutsideExchange();
}

void AlertPump::Log(const std::string& text) const {
    ReportError(std::string(rule_.channel) + " of " + link_.HostName() + text);
}

}  // namespace kestrel
