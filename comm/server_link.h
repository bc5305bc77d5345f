#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "comm/alert_pump.h"
#include "comm/attribute_codes.h"
#include "comm/endpoint.h"
#include "comm/message.h"
#include "comm/wren_codec.h"
#include "foundation/event.h"
#include "foundation/locked_list.h"
#include "foundation/mutex.h"
#include "foundation/observable.h"
#include "foundation/status.h"
#include "foundation/thread.h"
#include "foundation/time.h"

namespace kestrel {

// Link states.
inline constexpr int32_t kLinkCommunicating = 0;
inline constexpr int32_t kLinkLost = 3;
inline constexpr int32_t kLinkNoCommunication = 4;

// The two channels a link opens.
enum class ChannelKind : int32_t { kCommand = 1, kAlert = 2 };

// The owner, mutex, codec and state of anything that serves attribute values from one server.
class AttributeSource : public Observable {
  public:
    explicit AttributeSource(Observable* owner);
    ~AttributeSource() override;

    Observable* Owner() const { return owner_; }
    int32_t LinkState() const { return state_.load(); }
    bool Busy() const { return busy_.load() != 0; }
    // The link's re-entrant mutex: every exchange on the command channel runs under it.
    Mutex& LinkMutex() { return mutex_; }
    WrenCodec* Codec() const { return codec_.get(); }

  protected:
    void SetLinkState(int32_t state) { state_.store(state); }
    void SetBusy(bool busy) { busy_.store(busy ? 1 : 0); }
    void SetCodec(std::unique_ptr<WrenCodec> codec) { codec_ = std::move(codec); }

  private:
    Observable* owner_;
    std::atomic<int32_t> state_{kLinkCommunicating};
    std::atomic<int32_t> busy_{0};
    Mutex mutex_;
    std::unique_ptr<WrenCodec> codec_;
};

// A length-prefixed message reader for one channel: hands out exactly the announced length and
// keeps whatever followed it for the next read.
struct MessageBuffer {
    static constexpr std::size_t kInitialCapacity = 4096;
    static constexpr std::size_t kMaxMessage = 65534;

    std::string pending;  // bytes read past the end of the previous message
    // Where a read lands before it joins `pending`: kept, and never cleared, between reads.
    std::unique_ptr<char[]> receive;
    std::size_t receiveSize = 0;
    // A message was malformed: the next one is sought, and until it is found a start needs the
    // sender's three prefix digits.
    bool resyncing = false;
};

// The client's connection to one UPS server: the request path, the poll registrations and the
// reaction to the server's kCommState (communication state) updates.
//
// Observers registered here are called on the thread that received the value: the poll thread, the
// alert thread, or the caller's thread (the one kCommState=kCommLost report of a failed exchange),
// and never with the link's mutex held, so they may register, unregister and make requests on the
// same link from inside a notification.
class ServerLink : public AttributeSource {
  public:
    ServerLink(Observable* owner, std::string_view hostName);
    // Frees the poll registrations. The threads have ended by then (see FinalLink).
    ~ServerLink() override;

    // Reacts to kCommState only (the state table); other updates are ignored.
    int32_t Notify(AttributeUpdate* update) override;
    // Registers the observer; a pollable code gets one poll item, when it is the code's first
    // observer at this link.
    [[nodiscard]] int32_t Register(int32_t code, Observable* observer) override;
    // Unregisters; the code's poll item goes when its last observer leaves.
    [[nodiscard]] int32_t Unregister(int32_t code, Observable* observer) override;
    [[nodiscard]] int32_t Set(int32_t code, const std::string& value) override;
    [[nodiscard]] int32_t Get(int32_t code, std::string& buffer) override;

    virtual void CreateCodec();
    // Makes both channels (their results are not looked at: a channel that did not open fails
    // StartAlerts), then StartAlerts; after that succeeds, the state from the server's 207. A
    // server that does not answer that read fails the open with the read's failure.
    virtual Status Open();
    virtual Status OpenChannel(ChannelKind kind) = 0;
    virtual Status DeliverMessage(std::string_view text);
    virtual Status StartPolling() = 0;
    // Starts the poll thread if needed and wakes it. The wake is latched: a poll thread that
    // reaches its first wait late still starts.
    virtual Status Kick();
    // One poll request at most, then, when the pass is complete, the wait for the rest of the
    // poll interval. Always 0 (kLinkBusy when the link mutex could not be had).
    virtual Status PollCycle();
    // Returns once the link has a poll message, or when the link stops or `stop` is set: a
    // link with nothing to poll has no pass to wait for.
    void AwaitPollMessage(Event& stop);
    virtual Status Send(Transaction* transaction);
    virtual Status StartAlerts() = 0;
    // Group read (type 0 or 8) or group write (type 1 or 9): the items receive the values.
    virtual Status SendGroup(Message* message);
    virtual Status SendRequests(Transaction* first);
    // One length-prefixed message from the channel into `text`: 0, or kReadFailed for a short,
    // malformed or over-long message (one that does not end with "|" is malformed), or the
    // channel's failure. After a kReadFailed the buffer keeps the bytes from the next place where a
    // message may begin, so that the next read finds it.
    virtual Status ReadMessage(Endpoint* channel, MessageBuffer& buffer, std::string& text);

    // Whether the link reaches this computer, whatever the server says of itself: by default a
    // command channel connected to one of this computer's addresses. Link mutex held.
    virtual bool IsLocal();

    // Asks the link's threads to end and cuts their channel waits short, without waiting for
    // them; a failing request reports nothing afterwards. FinalLink's destructor waits.
    virtual void Shutdown();

    const std::string& HostName() const { return hostName_; }
    Endpoint* CommandChannel() const { return commandChannel_.get(); }
    Endpoint* AlertChannel() const { return alertChannel_.get(); }
    Event& PollWaitEvent() { return pollWait_; }
    // Test seam, called by tests only: the text of the current poll request (empty when nothing
    // is polled). The poll is the link's own, kept under its mutex.
    std::string PollRequestTextForTests();
    // Kick has run: the poll thread may start.
    bool Kicked() const { return kicked_.load(); }

  protected:
    // The link's two threads.
    enum class LinkThread { kPoll, kAlert };

    void SetCommandChannel(std::unique_ptr<Endpoint> channel);
    void SetAlertChannel(std::unique_ptr<Endpoint> channel);
    // Shutdown, then joins both threads; FinalLink's destructor calls it. Idempotent.
    void StopThreads();
    // There is no such thread yet and the link is not stopping: one may be made. (A thread is
    // made only then: its construction hands its stop event to a channel.)
    bool CanStartThread(LinkThread which);
    // Starts `thread` as the link's poll or alert thread unless there is one or the link is
    // stopping (0 then): 0, or the start's failure.
    Status StartThread(LinkThread which, std::unique_ptr<Thread> thread);
    // The alert thread's stop event, null without one: a channel made anew is cancelled by it.
    Event* AlertThreadStopEvent();
    bool Stopping();
    // ReadMessage whose first read waits `firstWaitMs` (-1: the channel's own wait).
    Status ReadFramed(Endpoint* channel, MessageBuffer& buffer, std::string& text,
                      int32_t firstWaitMs);
    // Whether `reply` may be the answer to `request`: their header ids agree, or either has none.
    // False for a reply whose header cannot be read.
    static bool AnswersRequest(std::string_view request, std::string_view reply);
    // Whether the header of `text` can be read as far as its id.
    static bool HeaderReadable(std::string_view text);
    // kCommState=kCommLost to the observers, once per link, unless the link is stopping.
    void ReportLost();
    // ReportLost from a thread that is in no exchange (an alert thread): the report waits
    // for an exchange under way, as its own failures do.
    void ReportLostOutsideExchange();

    // The waits of a message's reading: `restMs`, how long the rest of a message may take once
    // its first bytes are in; `replyMs`, how long a reply may take once answers to earlier
    // requests were dropped.
    void SetReadWaits(int32_t restMs, int32_t replyMs) {
        restWaitMs_ = restMs;
        replyWaitMs_ = replyMs;
    }
    // Seconds from the start of one poll pass to the next.
    void SetPollInterval(int32_t seconds) { pollInterval_ = seconds; }
    // The command channel's reader: what it holds past the last reply.
    const MessageBuffer& CommandBuffer() const { return commandBuffer_; }

  private:
    friend class AlertPump;
    class Exchange;

    // Puts `channel` in `slot` under the threads' mutex, so that Shutdown finds either one.
    void KeepChannel(std::unique_ptr<Endpoint>& slot, std::unique_ptr<Endpoint> channel);
    std::unique_ptr<ThreadRunner>& ThreadSlot(LinkThread which);
    // The reply to the transaction's request: answers with another id are dropped.
    Status ReadReply(Endpoint* channel, Transaction* transaction);
    void NotifyLost();
    // One poll request; the values it brought are added to `values`. Link mutex held.
    void PollOnce(Message* poll, std::vector<std::pair<int32_t, std::string>>& values);
    // Gives the code a poll item when it has observers at the link, none otherwise. Never waits
    // for an exchange: the new poll message is made here and put in place by the poll thread.
    void SyncPollItem(int32_t code);
    // A poll message naming polledCodes_ (null when there are none) in `made`: 0, or the
    // encoding's failure. pollMutex_ held.
    Status MakePollMessage(std::unique_ptr<Message>& made);
    // Puts the poll message the registrations made last in place. Link mutex held.
    void TakeNewPollMessage();

    // Encodes the message and sends it under the link mutex as the codec's current message;
    // kValueTooLong, unsent, for a write whose reply could not be read.
    Status EncodeAndSend(Message& message);
    // Whether the reply to the encoded message can be read: false for a write too long for it.
    static bool ReplyFits(const Message& message);

    std::string hostName_;
    MessageBuffer commandBuffer_;
    // The poll registrations: normally one message holding every polled code.
    LockedList pollList_;
    Message* currentPoll_ = nullptr;
    Time passStart_;
    bool passComplete_ = false;
    int32_t pollInterval_ = 4;
    std::unique_ptr<ThreadRunner> alertRunner_;
    std::unique_ptr<ThreadRunner> pollRunner_;
    std::unique_ptr<Endpoint> commandChannel_;
    std::unique_ptr<Endpoint> alertChannel_;
    Event pollWait_;
    // Set when a registration makes the current poll message.
    Event pollable_;
    std::atomic<bool> kicked_{false};

    // How long the rest of a message may take once its first bytes are in.
    int32_t restWaitMs_ = 4000;
    // How long a reply may take once answers to earlier requests were dropped.
    int32_t replyWaitMs_ = 10000;
    // The registrations' side of polling, never held for an exchange: the polled codes in
    // registration order, one each, and the poll message made from them that the poll thread
    // has yet to take (`newPollMade_`; null when nothing is to be polled).
    std::mutex pollMutex_;
    std::vector<int32_t> polledCodes_;
    std::unique_ptr<Message> newPoll_;
    bool newPollMade_ = false;
    // Nested exchanges of the thread holding the link mutex, and a loss report that waits for
    // the outermost one to end; under the link mutex.
    int32_t exchangeDepth_ = 0;
    std::atomic<bool> lostPending_{false};
    bool passStarted_ = false;
    std::chrono::steady_clock::time_point passStartClock_;
    std::atomic<bool> lostReported_{false};
    // Guards the runners and stopping_.
    std::mutex threadsMutex_;
    // Held by Kick while it starts the poll thread; taken before the link mutex.
    std::mutex pollStartMutex_;
    bool stopping_ = false;

    template <class Link>
    friend class FinalLink;
    // Only FinalLink can name it, so only FinalLink can override Seal: every other link class
    // stays abstract, and every link object is a FinalLink.
    struct SealKey {};
    virtual void Seal(SealKey) = 0;
};

// A link over two socket channels: a command channel for requests and polls, an alert channel
// for what the server pushes, read by "Alert Loop".
class ChannelServerLink : public ServerLink, private AlertPump::Source {
  public:
    ChannelServerLink(Observable* owner, std::string_view hostName);

    Status StartPolling() override;
    // Connects the command channel, then the alert channel, and starts the alert thread: 0, or
    // the first connect failure.
    Status StartAlerts() override;
    // Hands what waits on the alert channel out. A malformed message is logged and skipped
    // up to the next whole one; after repeated ones, or when the connection fails or is
    // closed, the channel is opened anew, and when that fails the loss is reported once
    // (207=381) and the channel is left alone. Always 0.
    virtual void CheckAlerts();

    // What "Alert Loop" runs.
    AlertPump& Alerts() { return alerts_; }

  protected:
    // Creates the socket `channel`, binds it to its own address and keeps it as the kind's
    // channel, also when that fails: 0, or the failure.
    template <class Socket>
    Status KeepBoundChannel(ChannelKind kind, std::unique_ptr<Socket> channel) {
        Status result = channel->Create();
        if (result == Status::kOk) {
            result = channel->BindOwnAddress();
        }
        if (kind == ChannelKind::kCommand) {
            SetCommandChannel(std::move(channel));
        } else {
            SetAlertChannel(std::move(channel));
        }
        return result;
    }

  private:
    // Waits without a limit of its own for the alert socket; a channel that cannot be waited
    // on is read once a second.
    bool AwaitAlerts(Thread& thread, bool idle) override;
    AlertPump::Received ReceiveAlert(std::string& text) override;
    void DeliverAlert(std::string_view text) override;
    // The alert channel made anew by OpenChannel and connected.
    Status ReconnectAlerts() override;

    // The alert thread's own.
    MessageBuffer alertBuffer_;
    bool alertWaitReadable_ = false;  // the last wait ended with the channel readable
    AlertPump alerts_;
};

// A link object: `Link` made complete. The poll and alert threads call the virtual operations of
// every part of the link until they end, so they must end before any part is destroyed; the
// destructor of the most derived class is the one that runs first, and this is it. Links are made
// only this way (make_unique<FinalLink<TcpLink>>(...), or on the stack), however they are owned.
template <class Link>
class FinalLink final : public Link {
  public:
    using Link::Link;
    ~FinalLink() override { this->StopThreads(); }

  private:
    void Seal(ServerLink::SealKey) override {}
};

// "NRV UPS Polling": waits for the first Kick, then polls until stopped; while nothing is
// registered for polling it sleeps.
class PollingThread : public Thread {
  public:
    explicit PollingThread(ServerLink* link);
    ~PollingThread() override;
    void Run() override;

  private:
    ServerLink* link_;
};

// "Alert Loop": reads what the alert channel brings as it comes; it sleeps a second at a time
// only while the channel cannot be waited on.
class AlertThread : public Thread {
  public:
    static constexpr int32_t kLongestWaitMs = 1000;

    explicit AlertThread(ChannelServerLink* link);
    ~AlertThread() override;
    void Run() override;

  private:
    ChannelServerLink* link_;
};

}  // namespace kestrel
