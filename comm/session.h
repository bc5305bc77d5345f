#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "comm/attribute_codes.h"
#include "comm/host_info.h"
#include "comm/message.h"
#include "comm/server_link.h"
#include "foundation/observable.h"
#include "foundation/relay.h"
#include "foundation/status.h"

namespace kestrel {

class LinkFactory;
class TimerService;

// Something that serves attribute values on behalf of an owner.
class DataSource : public Observable {
  public:
    explicit DataSource(Observable* owner) : owner_(owner) {}

    Observable* Owner() const { return owner_; }

    virtual Status Start() = 0;
    virtual void Stop() {}

  protected:
    Observable* owner_;
};

// Where a session finds the merged host list.
class HostListSource {
  public:
    virtual ~HostListSource() = default;
    // A snapshot no other thread changes; null when there is no list.
    virtual std::shared_ptr<const HostList> HostListSnapshot() = 0;
};

// The name service and the access check, as a session asks them for a name that is not in the
// host list. Tests give their own.
class HostResolver {
  public:
    virtual ~HostResolver() = default;
    // The host name of a dotted address, empty when there is none.
    virtual std::string HostNameOf(const std::string& dottedAddress) const;
    // The dotted address of a name, empty when there is none.
    virtual std::string AddressOf(const std::string& hostName) const;
    // Whether this user may use the host; the name has been checked for path syntax.
    virtual bool AccessGranted(const std::string& hostName) const;

    // The system's name service and access check.
    static const HostResolver& System();
};

// What a session uses besides its owner; null members take the process's own.
struct SessionServices {
    HostListSource* hostList = nullptr;  // null: no list, every name is resolved
    TimerService* timer = nullptr;       // null: TimerService::Instance() at the time of use
    const HostResolver* resolver = nullptr;
};

// The client's attachment to the one server it has chosen.
//
// The link is shared: a request copies the pointer under the session's mutex and runs outside it,
// so a link that is dropped meanwhile lives until the request returns. A lost connection
// (kCommState = kCommLost) is deferred through the timer service; only the deferred copy, on the
// timer thread, drops the link, so a link is never torn down on one of its own threads or under a
// running request's lock. Observers of the session are called on the thread that produced the value
// (a link thread or the timer thread) and must not wait for other threads.
//
// Connect, Disconnect and the registrations come from the caller's thread.
class SessionBase : public DataSource {
  public:
    // The communication-state code and its lost value.
    static constexpr const char* kLostValue = kCommLostText;

    SessionBase(Observable* owner, SessionServices services);
    // Stops the deferral delivery, then drops the link.
    ~SessionBase() override;

    // kCommState = kCommLost is deferred once and disconnects when its deferred copy comes back;
    // other updates go to the observers. Nothing is passed on once the session is closing.
    int32_t Notify(AttributeUpdate* update) override;
    // The observer registered here; the session at the link for the code's first observer
    // only. 0 (or kAlreadyRegistered for an observer already registered).
    [[nodiscard]] int32_t Register(int32_t code, Observable* observer) override;
    // The observer unregistered; the session leaves the link for the code's last observer. 0.
    [[nodiscard]] int32_t Unregister(int32_t code, Observable* observer) override;
    // The link's; kNotConnected without a link.
    [[nodiscard]] int32_t Set(int32_t code, const std::string& value) override;
    // kHostListCode is asked of the owner; any other code of the link, kNotConnected without one.
    [[nodiscard]] int32_t Get(int32_t code, std::string& buffer) override;

    Status Start() override { return Status::kOk; }

    // Cancels a pending deferral and drops the link (its threads are stopped; a request still
    // running keeps it until it returns).
    virtual void Disconnect();
    // Attaches the server of that name. An empty name is no name (kNoHostName). On success the name
    // may be rewritten (a dotted address becomes the first label of its host name). 0 when the new
    // link is open. kNoHostName, kHostLookupFailed (a name that does not resolve or could not
    // safely become a path), kAddressLookupFailed (a name and its first label resolve differently)
    // and kNotConnected (access denied) keep the current link; kUnknownCode (no link for the
    // transport), the link's Open result and kConnectCancelled leave the session without one.
    // Attaches of several threads run one after the other.
    virtual Status Connect(std::string& hostName);
    // Cuts a Connect under way on another thread short: the waits of the link it opens end at
    // once and it answers kConnectCancelled. A Connect that starts afterwards is not affected;
    // without one under way nothing happens.
    virtual void CancelConnect();
    // Makes the link for the record's transport and stores it: 0, or kUnknownCode and no link.
    virtual Status CreateLink(const HostInfo* host) = 0;
    // The link's group read and group write; kNotConnected without a link.
    virtual Status GetGroup(Message* message);
    virtual Status SetGroup(Message* message);
    // The link's Kick; kNotConnected without a link.
    virtual Status KickLink();

    // Stops the deferral delivery and drops the link; afterwards no update is passed on and
    // no deferral is made. Idempotent; the destructor calls it.
    void Close();

    // The current link, null when not connected.
    std::shared_ptr<ServerLink> Link() const;
    // The entry id of the pending deferral, 0 when none.
    int32_t PendingDeferral() const;

  protected:
    // Stores a new link (the old one must be gone) under a new generation.
    void AttachLink(std::shared_ptr<ServerLink> link);
    TimerService* Timer() const;
    const HostResolver& Resolver() const;

  private:
    class LinkRelay;
    struct Attached {
        std::shared_ptr<ServerLink> link;
        std::shared_ptr<LinkRelay> relay;
        // Connect has opened the link: requests and registrations may reach it. Until then its
        // Open makes its channels, which nothing else may use meanwhile.
        bool open = false;
    };

    // An update from the link of `generation` (0: from no link, such as the deferred copy).
    [[nodiscard]] int32_t Receive(AttributeUpdate* update, uint32_t generation);
    Attached Current() const;
    // The current link once it is open, null before.
    std::shared_ptr<ServerLink> OpenLink() const;
    // Detaches the link, cancels a pending deferral; the caller drops what it returns.
    Attached Detach(bool closing);
    // The host record for the name: 0, kNotConnected (denied), kHostLookupFailed or
    // kAddressLookupFailed.
    Status FindHost(std::string& hostName, HostInfo& record);
    // Looks the name up in the host list: 0 (granted; the record filled), kNotConnected, or
    // kNoIniKey.
    Status LookUp(const std::string& name, HostInfo& record);
    // kCommState and every code that has an observer here, registered at the link.
    void RegisterCodesAt(const Attached& attached);
    [[nodiscard]] int32_t ForwardToLink(int32_t code);
    [[nodiscard]] int32_t WithdrawFromLink(int32_t code);
    // Stops the link's threads and drops this reference, waiting a while for requests that
    // still hold it, so that its last owner is not one of its own threads.
    void ReleaseLink(Attached attached);
    // Clears the pending deferral and returns its id (0 when none); the caller holds the mutex.
    int32_t TakePendingLocked();

    SessionServices services_;
    mutable std::mutex mutex_;
    Attached attached_;                     // under mutex_
    std::atomic<uint32_t> generation_{0};   // changed under mutex_, for every link change
    int32_t pendingId_ = 0;                 // under mutex_
    uint32_t pendingSequence_ = 0;          // under mutex_
    uint32_t pendingGeneration_ = 0;        // under mutex_
    TimerService* pendingTimer_ = nullptr;  // under mutex_
    int32_t lastDeferral_ = 0;              // under mutex_; the entry id of the latest deferral
    std::vector<std::shared_ptr<LinkRelay>> retired_;  // relays of links that outlived us
    std::atomic<bool> closing_{false};
    // Attaches run one at a time: each makes, opens and publishes its own link, and one made
    // meanwhile by another thread would be let go from under that thread's open.
    std::mutex connectMutex_;
    // The Connect under way (0: none) and whether it was cancelled; under mutex_.
    uint64_t connectTicket_ = 0;
    uint64_t connecting_ = 0;
    bool connectCancelled_ = false;
    std::shared_ptr<ServerLink> opening_;  // the link that Connect is opening
    // A code's first observer here registers the session at the link, its last one withdraws it.
    Relay codeRelay_{*this, [this](int32_t code) { return ForwardToLink(code); },
                     [this](int32_t code) { return WithdrawFromLink(code); }};
};

// The session of the client: its links come from a link factory.
class Session : public SessionBase {
  public:
    // Null `links`: the process's factory.
    explicit Session(Observable* owner, SessionServices services = {},
                     const LinkFactory* links = nullptr);
    ~Session() override;

    Status CreateLink(const HostInfo* host) override;

  private:
    const LinkFactory* links_;
};

}  // namespace kestrel
