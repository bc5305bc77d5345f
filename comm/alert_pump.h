#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <string_view>

#include "foundation/status.h"
#include "foundation/thread.h"

namespace kestrel {

class ServerLink;

// What a link's alert thread does with its alert channel, whatever the channel is: wait for it,
// take every message that waits, skip a bad one (logging the first of a run), open the channel
// anew when it fails or sends nothing whole, and when that fails, report the loss once (207=381)
// and leave the channel alone. The link supplies the channel's own steps (Source); the counts
// are the alert thread's own.
class AlertPump {
  public:
    // Messages handed out in one check at most, so that a flood lets the thread see a stop;
    // the rest is taken at once, without a wait.
    static constexpr int kAlertsPerCheck = 64;
    // New connections in a row, none of which brought a whole message, after which the channel
    // is given up.
    static constexpr int32_t kReopensBeforeLoss = 3;

    // What one receive found.
    enum class Received {
        kMessage,    // a whole message, in `text`
        kNothing,    // nothing (more) waits
        kMalformed,  // a bad message was dropped; the channel is in step for the next one
        kClosed,     // the server closed the channel
        kFailed,     // the channel failed otherwise
    };

    // The channel's own steps, supplied by the link.
    class Source {
      public:
        virtual ~Source() = default;
        // Waits the channel's way for something to take (a stop cuts it short). `idle`: the last
        // check found nothing at all. False: nothing to take this time.
        virtual bool AwaitAlerts(Thread& thread, bool idle) = 0;
        virtual Received ReceiveAlert(std::string& text) = 0;
        // Hands one message out to the link's observers.
        virtual void DeliverAlert(std::string_view text) = 0;
        // Opens the channel anew: 0, or the failure.
        virtual Status ReconnectAlerts() = 0;
    };

    // How the log names the channel and what it counts.
    struct Rule {
        const char* channel;     // "Alert channel": the log's name for it
        const char* badMessage;  // "a malformed message": what kMalformed drops
        const char* closed;      // "was closed by the server": what kClosed tells
        // Bad messages in a row after which the channel is opened anew; 0: never (a channel
        // that stays in step after one needs no new connection).
        int32_t badBeforeReopen;
        // New connections allowed in a row; 0: the channel is never opened anew, and a failure
        // reports the loss at once.
        int32_t reopensBeforeLoss;
    };

    AlertPump(ServerLink& link, Source& source, Rule rule);

    // The alert thread's body: until the thread's stop, waits and checks; once the channel is
    // given up, sleeps until the stop.
    void Run(Thread& thread);
    // Hands out what waits on the channel now, without waiting for it.
    void Check();
    // The channel is still read: not given up after a failed reopening.
    bool Live() const { return !givenUp_.load(); }

  private:
    void Reopen(const char* why);
    void Log(const std::string& text) const;

    ServerLink& link_;
    Source& source_;
    Rule rule_;
    // The alert thread's own.
    int32_t bad_ = 0;      // bad messages since the last whole one or reopening
    int32_t reopens_ = 0;  // new connections since the last whole message
    bool idle_ = false;    // the last check found nothing at all
    bool more_ = false;    // the last check stopped at its bound
    std::atomic<bool> givenUp_{false};
};

}  // namespace kestrel
