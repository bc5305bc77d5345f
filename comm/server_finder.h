#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "comm/attribute_codes.h"
#include "comm/host_info.h"
#include "comm/message.h"
#include "comm/wren_codec.h"
#include "foundation/observable.h"
#include "foundation/status.h"
#include "foundation/thread.h"

namespace kestrel {

// Texts of a reply beyond this are cut.
inline constexpr std::size_t kMaxReplyText = 127;

// The base of every finder: a codec and the runner of the finder's thread.
class ServerFinder : public Observable {
  public:
    ServerFinder();
    ~ServerFinder() override;

    // Stops the thread and waits for it without limit, then drops the runner: the stop result,
    // 0 without a thread.
    virtual Status Stop();

    WrenCodec& Codec() { return *codec_; }

  protected:
    // Hands `thread` to a new runner and starts it: 0, or kThreadNotStarted. A thread still running
    // is stopped first. Concrete finders call this from Start and Stop from their destructor,
    // before their own members go.
    Status StartThread(std::unique_ptr<Thread> thread);
    // The running thread, null without one.
    Thread* RunningThread() const;

  private:
    std::unique_ptr<WrenCodec> codec_;
    std::unique_ptr<ThreadRunner> runner_;
};

// A finder that keeps the hosts it found. Its thread hands each reply to OnIdentification and ends
// each pass with AgeHosts; observers hear kFinderHostFound, kFinderHostLost and kFinderHostChanged
// on that thread, each update carrying the record's texts (MakeHostUpdate).
class UpsServerFinder : public ServerFinder {
  public:
    // Seconds since 1970; tests put their own source in.
    using SecondsSource = std::function<int32_t()>;

    UpsServerFinder();
    ~UpsServerFinder() override;

    // The text and severity of a UPS status word. The severity's first character becomes "!"
    // or "?" where the word asks for it and stays as it was elsewhere.
    virtual void DecodeUpsStatus(uint32_t word, std::string& text, std::string& severity) const;
    // Drops the records not seen for longer than UpsServerResponseTimeout (id 215) with
    // kFinderHostLost.
    virtual void AgeHosts();
    // A copy of the first record with the name (any case); null when there is none.
    virtual std::unique_ptr<HostInfo> FindHost(const char* name) const;
    // A deep copy of the host list taken under its lock; the copy owns its records.
    virtual std::shared_ptr<HostList> Hosts() const;
    // Builds the finder's socket or interface user and starts its thread.
    virtual Status Start() = 0;

    // One received identification reply: `transport` names the records' transport, `address`
    // (may be null) where the reply came from.
    virtual void OnIdentification(const char* text, const char* transport, const char* address);

    void SetClock(SecondsSource clock);
    int32_t Now() const;
    // The number of records listed.
    int32_t HostCount() const { return hosts_.Count(); }

  protected:
    // Whether the reply came from this machine; only then may a reply naming our own computer
    // as the server's machine be trusted. Dotted IPv4 senders are looked up among the local
    // addresses; a finder whose addresses take another form answers for them.
    virtual bool SenderIsLocal(const char* transport, const char* address) const;
    // A reply decoded, with its discovery reply item; the item is null when the text holds none.
    struct DecodedReply {
        std::unique_ptr<Message> message;
        MessageItem* item = nullptr;
    };
    DecodedReply DecodeReply(const char* text);
    // The record of an identification reply item under `name`: model, status, access, the
    // transport and the address (when given).
    std::unique_ptr<HostInfo> MakeRecord(const MessageItem& item, const std::string& name,
                                         const char* transport, const char* address) const;
    // Lists a new record, refreshes the one it matches or takes its changes, telling the
    // observers. The record listed is looked up by name and transport, without regard to case
    // unless `exactName`.
    void KeepRecord(std::unique_ptr<HostInfo> found, bool exactName);

    HostList hosts_;

  private:
    SecondsSource clock_;
};

// The text of the discovery query that names `asker`; empty when the codec refuses it (a name
// holding a separator).
std::string DiscoveryQueryText(WrenCodec& codec, const std::string& asker);

// Waits for one answer of a pass in `buffer` (room for `capacity` bytes): 0 with its length in
// `received` and, where the transport tells it, the sender's address; kTimeout when none came in
// time; anything else ends the pass. `waits` holds on entry the quiet waits left before the pass
// ends (1 once an answer came): a source that can wait them in one piece does so, and then leaves
// it as it is; a source that waits one at a time sets it to 1.
using AnswerSource = std::function<Status(char* buffer, int32_t capacity, int32_t& received,
                                          std::optional<std::string>& sender, int32_t& waits)>;
// Hands one answer (its sender's address may be null) to the finder.
using AnswerSink = std::function<void(const char* text, const char* sender)>;

// The answers of one discovery pass, its query sent, read by `thread` until a stop, a failure or
// a time-out; `quietWaits` time-outs are forgiven until the first answer. Unless a stop came,
// the finder's hosts are aged at the end.
void ReadDiscoveryAnswers(Thread& thread, UpsServerFinder& finder, int32_t capacity,
                          int32_t quietWaits, const AnswerSource& receive, const AnswerSink& take);

}  // namespace kestrel
