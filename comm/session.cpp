#include "comm/session.h"

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <vector>

#include "comm/access_check.h"
#include "comm/host_list_manager_base.h"
#include "comm/link_factory.h"
#include "foundation/attribute_update.h"
#include "foundation/status.h"
#include "foundation/system_query.h"
#include "foundation/text.h"
#include "foundation/timed_update.h"
#include "foundation/timer_service.h"
#include "platform/config/path.h"

namespace kestrel {

namespace {

// How long a dropped link waits for requests that still hold it before its last reference goes.
constexpr auto kRequestDrainLimit = std::chrono::seconds(5);

std::string FirstLabel(const std::string& name) {
    return name.substr(0, name.find('.'));
}

}  // namespace

// ---- HostResolver

std::string HostResolver::HostNameOf(const std::string& dottedAddress) const {
    return kestrel::HostNameOf(dottedAddress.c_str());
}

std::string HostResolver::AddressOf(const std::string& hostName) const {
    return kestrel::AddressOf(hostName.c_str());
}

bool HostResolver::AccessGranted(const std::string& hostName) const {
    return HostAccessGranted(hostName.c_str()) != 0;
}

const HostResolver& HostResolver::System() {
    static const HostResolver resolver;
    return resolver;
}

// ---- SessionBase

// What the session registers at a link in its place: it tells the session which link an
// update came from, so that a late report of a link already replaced changes nothing.
class SessionBase::LinkRelay : public Observable {
  public:
    LinkRelay(SessionBase* session, uint32_t generation)
        : session_(session), generation_(generation) {}
    int32_t Notify(AttributeUpdate* update) override {
        return session_->Receive(update, generation_);
    }

  private:
    SessionBase* session_;
    uint32_t generation_;
};

SessionBase::SessionBase(Observable* owner, SessionServices services)
    : DataSource(owner), services_(services) {}

SessionBase::~SessionBase() {
    Close();
}

TimerService* SessionBase::Timer() const {
    return services_.timer != nullptr ? services_.timer : TimerService::Instance();
}

const HostResolver& SessionBase::Resolver() const {
    return services_.resolver != nullptr ? *services_.resolver : HostResolver::System();
}

SessionBase::Attached SessionBase::Current() const {
    std::lock_guard<std::mutex> guard(mutex_);
    return attached_;
}

std::shared_ptr<ServerLink> SessionBase::OpenLink() const {
    std::lock_guard<std::mutex> guard(mutex_);
    return attached_.open ? attached_.link : nullptr;
}

std::shared_ptr<ServerLink> SessionBase::Link() const {
    std::lock_guard<std::mutex> guard(mutex_);
    return attached_.link;
}

int32_t SessionBase::PendingDeferral() const {
    std::lock_guard<std::mutex> guard(mutex_);
    return pendingId_;
}

void SessionBase::AttachLink(std::shared_ptr<ServerLink> link) {
    std::lock_guard<std::mutex> guard(mutex_);
    uint32_t generation = generation_.load() + 1;
    if (generation == 0) {
        generation = 1;  // 0 names no link
    }
    generation_.store(generation);
    attached_.relay = link ? std::make_shared<LinkRelay>(this, generation) : nullptr;
    attached_.link = std::move(link);
}

int32_t SessionBase::TakePendingLocked() {
    int32_t id = pendingId_;
    pendingId_ = 0;
    pendingSequence_ = 0;
    return id;
}

SessionBase::Attached SessionBase::Detach(bool closing) {
    int32_t pending = 0;
    TimerService* timer = nullptr;
    Attached old;
    {
        std::lock_guard<std::mutex> guard(mutex_);
        pending = TakePendingLocked();
        if (closing) {
            closing_.store(true);
            // The last deferral may be firing right now, past its checks: wait for it too.
            pending = lastDeferral_;
            lastDeferral_ = 0;
        }
        timer = pendingTimer_;
        old = std::move(attached_);
        attached_ = Attached{};
        generation_.store(generation_.load() + 1);
    }
    // Outside the mutex: a deferred copy firing now waits for it, and Unschedule waits for
    // that copy to finish.
    if (pending != 0 && timer != nullptr) {
        timer->Unschedule(pending);
    }
    return old;
}

void SessionBase::ReleaseLink(Attached attached) {
    if (!attached.link) {
        return;
    }
    attached.link->Shutdown();
    // A missing observer is no failure.
    (void)attached.link->Unregister(kCommState, attached.relay.get());
    // A request made from inside one of the link's own notifications may still hold the link;
    // its threads must not end up deleting it, so wait until this is the last reference.
    auto deadline = std::chrono::steady_clock::now() + kRequestDrainLimit;
    while (attached.link.use_count() > 1 && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    bool last = attached.link.use_count() == 1;
    attached.link.reset();
    if (!last) {
        // The link lives on in a request: its relay must outlive it.
        std::lock_guard<std::mutex> guard(mutex_);
        retired_.push_back(std::move(attached.relay));
    }
}

void SessionBase::Close() {
    ReleaseLink(Detach(true));
}

void SessionBase::Disconnect() {
    ReleaseLink(Detach(false));
}

int32_t SessionBase::Notify(AttributeUpdate* update) {
    return Receive(update, 0);
}

int32_t SessionBase::Receive(AttributeUpdate* update, uint32_t generation) {
    if (update == nullptr || closing_.load()) {
        return status::kOk;
    }
    const char* value = update->GetValue();
    if (update->Code() != kCommState || value == nullptr || std::strcmp(value, kLostValue) != 0) {
        if (generation != 0 && generation != generation_.load()) {
            return status::kOk;  // a value of a link already replaced
        }
        return Observable::Notify(update);
    }

    Attached lost;
    uint32_t afterLoss = 0;
    {
        std::lock_guard<std::mutex> guard(mutex_);
        if (closing_.load() || !attached_.link ||
            (generation != 0 && generation != generation_.load())) {
            return status::kOk;  // a report of a link that is already gone
        }
        afterLoss = generation_.load();
        const char* carried = update->FindSubValue(kTimerIdSubValue);
        if (pendingId_ == 0) {
            if (carried != nullptr) {
                return status::kOk;  // the copy of a deferral that was cancelled
            }
            // Scheduled under the mutex: the copy, which may fire at once on the timer
            // thread, waits here until the deferral is known. Without a timer service
            // nothing can carry the report off this thread: it is passed on as it is.
            TimerService* timer = Timer();
            int32_t id = timer != nullptr ? timer->Schedule(0, update, this) : 0;
            if (id != 0) {
                pendingId_ = id;
                pendingSequence_ = update->Sequence();
                pendingGeneration_ = generation_.load();
                pendingTimer_ = timer;
                lastDeferral_ = id;
                return status::kOk;
            }
        } else {
            bool deferredCopy = carried != nullptr && std::atoi(carried) == pendingId_ &&
                                update->Sequence() == pendingSequence_ &&
                                pendingGeneration_ == generation_.load();
            if (deferredCopy && pendingTimer_ != nullptr) {
                // The entry is still queued (in flight) while it fires.
                TimerEntry* entry = pendingTimer_->FindById(pendingId_);
                deferredCopy =
                    entry != nullptr && entry->ClassId() == class_id::kTimedUpdate &&
                    static_cast<TimedUpdate*>(entry)->UpdateSequence() == pendingSequence_;
            }
            if (!deferredCopy) {
                return status::kOk;  // the deferral already carries this loss
            }
            TakePendingLocked();
            lost = std::move(attached_);
            attached_ = Attached{};
            generation_.store(generation_.load() + 1);
            afterLoss = generation_.load();
        }
    }
    // On the timer thread, with no lock held.
    ReleaseLink(std::move(lost));
    // A caller that attached or detached meanwhile has moved on from the lost server.
    if (generation_.load() != afterLoss) {
        return status::kOk;
    }
    return Observable::Notify(update);
}

int32_t SessionBase::Register(int32_t code, Observable* observer) {
    Relay::Answer answer = codeRelay_.Register(code, observer);
    return answer.local;  // the link's answer is not the caller's
}

int32_t SessionBase::Unregister(int32_t code, Observable* observer) {
    (void)codeRelay_.Unregister(code, observer);  // a missing observer is no failure
    return status::kOk;
}

int32_t SessionBase::ForwardToLink(int32_t code) {
    Attached attached = Current();
    // A code the link holds already is no failure; a link being opened gets every code once
    // it is open.
    return attached.link && attached.open ? attached.link->Register(code, attached.relay.get())
                                          : status::kOk;
}

int32_t SessionBase::WithdrawFromLink(int32_t code) {
    // The session itself stays registered for kCommState while it has a link.
    Attached attached = Current();
    if (code == kCommState || !attached.link || !attached.open) {
        return status::kOk;
    }
    return attached.link->Unregister(code, attached.relay.get());
}

int32_t SessionBase::Set(int32_t code, const std::string& value) {
    std::shared_ptr<ServerLink> link = OpenLink();
    if (!link) {
        return status::kNotConnected;
    }
    return link->Set(code, value);
}

int32_t SessionBase::Get(int32_t code, std::string& buffer) {
    if (code == kHostListCode) {
        return owner_ != nullptr ? owner_->Get(code, buffer) : status::kNotConnected;
    }
    std::shared_ptr<ServerLink> link = OpenLink();
    if (!link) {
        return status::kNotConnected;
    }
    return link->Get(code, buffer);
}

Status SessionBase::GetGroup(Message* message) {
    std::shared_ptr<ServerLink> link = OpenLink();
    if (!link) {
        return Status::kNotConnected;
    }
    return link->SendGroup(message);
}

Status SessionBase::SetGroup(Message* message) {
    std::shared_ptr<ServerLink> link = OpenLink();
    if (!link) {
        return Status::kNotConnected;
    }
    return link->SendGroup(message);
}

Status SessionBase::KickLink() {
    std::shared_ptr<ServerLink> link = OpenLink();
    if (!link) {
        return Status::kNotConnected;
    }
    return link->Kick();
}

Status SessionBase::LookUp(const std::string& name, HostInfo& record) {
    std::shared_ptr<const HostList> hosts =
        services_.hostList != nullptr ? services_.hostList->HostListSnapshot() : nullptr;
    if (!hosts) {
        return Status::kNoIniKey;
    }
    (void)hosts->Lock();  // fails only for a mutex never made or left by a dead owner
    Status result = Status::kNoIniKey;
    if (const HostInfo* found = hosts->FindByName(name.c_str())) {
        if (EqualsNoCase(found->GetAccess(), "Granted")) {
            record.SetName(found->GetName());
            record.SetAddress(found->GetAddress());
            record.SetModel(found->GetModel());
            record.SetStatus(found->GetStatus());
            record.SetSeverity(found->GetSeverity());
            record.SetTransport(found->GetTransport());
            result = Status::kOk;
        } else {
            result = Status::kNotConnected;
        }
    }
    (void)hosts->Unlock();  // the holder's release cannot fail
    return result;
}

Status SessionBase::FindHost(std::string& hostName, HostInfo& record) {
    Status listed = LookUp(hostName, record);
    if (listed != Status::kNoIniKey) {
        return listed;
    }
    const HostResolver& resolver = Resolver();
    std::string name;
    std::string address;
    if (IsDottedAddress(hostName.c_str()) != 0) {
        std::string full = resolver.HostNameOf(hostName);
        if (full.empty()) {
            return Status::kHostLookupFailed;
        }
        std::string shortName = FirstLabel(full);
        if (!platform::IsValidHostName(shortName)) {
            return Status::kHostLookupFailed;
        }
        address = hostName;
        if (shortName.size() <= hostName.size()) {
            hostName = shortName;
        }
        listed = LookUp(shortName, record);
        if (listed != Status::kNoIniKey) {
            return listed;
        }
        name = shortName;
    } else {
        address = resolver.AddressOf(hostName);
        std::string labelAddress = resolver.AddressOf(FirstLabel(hostName));
        if (address.empty() || labelAddress.empty()) {
            return Status::kHostLookupFailed;
        }
        if (address != labelAddress) {
            return Status::kAddressLookupFailed;
        }
        name = hostName;
    }
    record.SetName(name.c_str());
    record.SetAddress(address.c_str());
    record.SetModel("Unknown");
    record.SetStatus("Unknown");
    record.SetTransport("TCP");
    bool granted = resolver.AccessGranted(name);
    record.SetAccess(granted ? "grant" : "deny");
    return granted ? Status::kOk : Status::kNotConnected;
}

void SessionBase::RegisterCodesAt(const Attached& attached) {
    // A code the link holds already is no failure.
    (void)attached.link->Register(kCommState, attached.relay.get());
    ObserverRegistry* registry = Registry();
    if (registry == nullptr) {
        return;
    }
    for (int32_t code : registry->ObservedCodes()) {
        if (code != kCommState) {
            // A code the link holds already is no failure.
            (void)attached.link->Register(code, attached.relay.get());
        }
    }
}

Status SessionBase::Connect(std::string& hostName) {
    if (hostName.empty()) {
        return Status::kNoHostName;
    }
    // The name may end up in a path (the access check); nothing else is ever listed.
    if (!platform::IsValidHostName(hostName)) {
        return Status::kHostLookupFailed;
    }
    std::lock_guard<std::mutex> attaching(connectMutex_);
    uint64_t ticket = 0;
    {
        std::lock_guard<std::mutex> guard(mutex_);
        ticket = ++connectTicket_;
        connecting_ = ticket;
        connectCancelled_ = false;
    }
    // Whatever way Connect leaves, the cancel no longer reaches it.
    struct Done {
        SessionBase& session;
        uint64_t ticket;
        ~Done() {
            std::lock_guard<std::mutex> guard(session.mutex_);
            if (session.connecting_ == ticket) {
                session.connecting_ = 0;
                session.connectCancelled_ = false;
                session.opening_.reset();
            }
        }
    } done{*this, ticket};

    std::string name = hostName;
    HostInfo record(nullptr);
    Status result = FindHost(name, record);
    if (result != Status::kOk) {
        // kNotConnected keeps the current link; kHostLookupFailed and kAddressLookupFailed fail
        // rather than go local.
        return result;
    }
    Disconnect();
    result = CreateLink(&record);
    if (result != Status::kOk) {
        return result;
    }
    Attached attached = Current();
    if (!attached.link) {
        return Status::kUnknownCode;
    }
    bool cancelled = false;
    {
        std::lock_guard<std::mutex> guard(mutex_);
        cancelled = connectCancelled_;
        opening_ = attached.link;
    }
    if (cancelled) {
        attached.link->Shutdown();  // a cancel that came before the link: its waits end at once
    }
    result = attached.link->Open();
    {
        std::lock_guard<std::mutex> guard(mutex_);
        cancelled = connectCancelled_;
        opening_.reset();
    }
    if (cancelled) {
        attached = Attached{};
        Disconnect();
        return Status::kConnectCancelled;
    }
    if (result != Status::kOk) {
        // A link that never opened is not kept half-attached.
        attached = Attached{};
        Disconnect();
        return result;
    }
    {
        std::lock_guard<std::mutex> guard(mutex_);
        if (attached_.link != attached.link) {
            return Status::kConnectCancelled;  // another attach or a detach came meanwhile
        }
        attached_.open = attached.open = true;
    }
    RegisterCodesAt(attached);
    if (attached.link->Busy()) {
        // Lost before the session heard from it (the alert connection failed while it opened):
        // the server is not attached.
        attached = Attached{};
        Disconnect();
        return Status::kLinkBusy;
    }
    hostName = name;
    return Status::kOk;
}

void SessionBase::CancelConnect() {
    std::shared_ptr<ServerLink> opening;
    {
        std::lock_guard<std::mutex> guard(mutex_);
        if (connecting_ == 0) {
            return;
        }
        connectCancelled_ = true;
        opening = opening_;
    }
    if (opening) {
        // Ends the channel waits of its Open; a link made later is shut down by Connect itself.
        opening->Shutdown();
    }
}

// ---- Session

Session::Session(Observable* owner, SessionServices services, const LinkFactory* links)
    : SessionBase(owner, services), links_(links != nullptr ? links : &LinkFactory::Default()) {}

Session::~Session() {
    Close();
}

Status Session::CreateLink(const HostInfo* host) {
    std::shared_ptr<ServerLink> link;
    Status result = links_->CreateLink(host, this, link);
    if (result != Status::kOk) {
        return result;
    }
    AttachLink(std::move(link));
    return Status::kOk;
}

}  // namespace kestrel
