#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "comm/endpoint.h"
#include "comm/net_address.h"
#include "comm/server_link.h"
#include "foundation/status.h"

namespace kestrel {

// The command pipe of a host: "\\." for this computer (an empty name, or this computer's name
// byte for byte), else "\\HOST", followed by the configured command pipe (CLIENTADDRESS).
class PipeAddress : public NetAddress {
  public:
    PipeAddress() = default;
    // Resolves at once.
    explicit PipeAddress(const char* hostName);

    Status Resolve() override;
    // Keeps the name and builds the path; always 0.
    virtual Status Resolve(const char* hostName);

    // "\\." or "\\HOST" as above.
    static std::string Prefix(std::string_view hostName);
    // The configured pipe names (ids 43 and 44).
    static std::string CommandPipeName();
    static std::string AlertPipeName();
};

// One open named pipe: the same operations as a socket channel, over messages. A read takes one
// message whole or fails.
class PipeChannel : public Endpoint {
  public:
    // The longest reply a read takes.
    static constexpr int32_t kMaxRead = 8192;
    // How long a busy pipe is waited for, each time it is busy.
    static constexpr int32_t kBusyWaitMs = 5000;

    explicit PipeChannel(std::string path);
    ~PipeChannel() override;

    Status PrepareAddress() override { return Status::kOk; }
    Status Open() override { return Connect(); }
    // Opens the existing pipe; while every instance is busy, waits up to kBusyWaitMs for one and
    // tries again. 0, or kCannotOpen.
    Status Connect();
    // The text as one message: 0, or kWriteFailed.
    Status Write(const char* text) override;
    // One message of at most `length` bytes and at most kMaxRead (the time-out argument is not
    // used: the channel's own read time-out is). The byte count goes to `length`, and the text
    // is terminated when the buffer has room. 0, or kReadFailed when the read failed, timed out
    // or the message did not fit: it is gone then, so the next read takes the next message.
    Status Read(char* buffer, uint16_t& length, int32_t timeoutMs) override;
    // Read with the pipe's own error number (platform/config/system_errors.def), waiting
    // `timeoutMs`: negative, the channel's read time-out; 0, only for a message that is there. One
    // system call while the wait stays the same.
    [[nodiscard]] int32_t Receive(char* buffer, uint16_t& length, int32_t timeoutMs);
    // Waits up to `timeoutMs` (negative: without limit) for a message or the end of the pipe:
    // 0, or the pipe's error number (kSemTimeout; kBrokenPipe when closed).
    [[nodiscard]] int32_t WaitReadable(int32_t timeoutMs);
    // Closes an open pipe; 0.
    Status Close() override;

    // Ends a read or wait blocked on another thread, and every later one on this connection;
    // the owner still closes.
    void Cancel();
    // Milliseconds a read waits; 0 (the default): until a message comes.
    void SetReadTimeout(int32_t milliseconds) { readTimeoutMs_ = milliseconds; }
    int32_t ReadTimeout() const { return readTimeoutMs_; }
    const std::string& Path() const { return path_; }

  private:
    std::string path_;
    std::atomic<int> fd_{-1};
    int32_t readTimeoutMs_ = 0;
    // The receive time-out set on the connection now (0: none); the reading thread's own.
    int32_t socketTimeoutMs_ = 0;
};

// A server link over the two pipes of a LAN Manager host, "NMP" hosts: requests on the
// command pipe, one reply message each; pushed values read from the alert pipe by "NRV NP
// Alert" as they come; polls by "NRV NP Poll". Made as FinalLink<NamedPipeLink>.
class NamedPipeLink : public ServerLink, private AlertPump::Source {
  public:
    // A silent server fails the request after this, as the TCP poll channel does, instead of
    // holding the link's mutex (and whoever waits for it) for good.
    static constexpr int32_t kCommandReadTimeoutMs = 10000;
    // How long the alert thread sleeps while it has no alert pipe to wait on.
    static constexpr int32_t kAlertWaitMs = 1000;

    NamedPipeLink(Observable* owner, std::string_view hostName);

    // Builds the channel of the kind on its pipe path; nothing is opened. 0.
    Status OpenChannel(ChannelKind kind) override;
    // The pipes of this computer ("\\." pipes): the host is this computer's name.
    bool IsLocal() override;
    // Poll thread "NRV NP Poll".
    Status StartPolling() override;
    // Connects the command pipe (kCannotOpen is logged as "Unable to open connection with
    // server"), starts the alert thread, which connects the alert pipe, and registers for
    // alerts.
    Status StartAlerts() override;
    // One request: its text with the length prefix fitted, then its reply: one message of at
    // most kMaxRead bytes that answers it (answers to other requests are dropped while the
    // read time-out lasts). 0, kWriteFailed or kReadFailed (also for a reply whose header
    // cannot be read); a failure reports the loss.
    Status Send(Transaction* transaction) override;
    // Sets the stop requests first, then ends the reads blocked on the pipes.
    void Shutdown() override;

    // The registration on the command pipe; its reply is read and thrown away.
    virtual Status RegisterAlerts();
    // Delivers one pushed text to the observers.
    virtual Status DispatchAlertText(std::string_view text);
    // Drops the address, and builds it anew from the host name when `build`.
    virtual void SetAddress(bool build);

    // Exactly three digits before the first "|": a longer prefix keeps its last three, a
    // shorter one is filled with zeros in front.
    static std::string FitPrefix(std::string_view text);

    const PipeAddress* Address() const { return address_.get(); }
    PipeChannel* CommandPipe() const { return static_cast<PipeChannel*>(CommandChannel()); }
    PipeChannel* AlertPipe() const { return static_cast<PipeChannel*>(AlertChannel()); }
    int32_t AlertWaitMs() const { return alertWaitMs_; }
    // What "NRV NP Alert" runs: the alert pipe's messages handed out as they come; a pipe the
    // server closed is connected again, and when that fails, the loss is reported once
    // (207=381) and the alert pipe is given up. An over-long message is skipped whole.
    AlertPump& Alerts() { return alerts_; }

  protected:
    int32_t commandReadTimeoutMs_ = kCommandReadTimeoutMs;
    // The alert thread's wait for the alert pipe; negative: until the pipe has a message or
    // ends (the stop cancels it).
    int32_t alertWaitMs_ = -1;

  private:
    // The reply to the transaction's request into `reply_`. Link mutex held.
    Status ReadPipeReply(PipeChannel& command, Transaction& transaction);
    // Waits up to the alert pace for a message or the end of the alert pipe.
    bool AwaitAlerts(Thread& thread, bool idle) override;
    AlertPump::Received ReceiveAlert(std::string& text) override;
    void DeliverAlert(std::string_view text) override;
    // The alert pipe connected again.
    Status ReconnectAlerts() override;

    std::unique_ptr<PipeAddress> address_;
    // Where replies land, under the link mutex.
    std::vector<char> reply_ = std::vector<char>(PipeChannel::kMaxRead + 1);
    // The alert thread's own.
    std::vector<char> alert_ = std::vector<char>(PipeChannel::kMaxRead + 1);
    int32_t alertWaitError_ = 0;  // how the last wait ended, for the receive after it
    AlertPump alerts_;
};

// "NRV NP Poll": the common poll thread under its own name.
class PipePollThread : public PollingThread {
  public:
    explicit PipePollThread(ServerLink* link);
};

// "NRV NP Alert": connects the alert pipe, then hands out what comes on it as it comes, waking
// at least once a second; once the pipe is given up, it waits for its stop.
class PipeAlertThread : public Thread {
  public:
    explicit PipeAlertThread(NamedPipeLink* link);
    void Run() override;

  private:
    NamedPipeLink* link_;
};

}  // namespace kestrel
