/*
 * Splits the client's requests by code between two targets, the host-list manager and the session,
 * and keeps the client's observers in its own relay so that they need not know which target serves
 * them. Init has to come first: it starts the host-list manager and then makes the session, which
 * gets this object as its owner. Close drops only the session, so discovery goes on, and a later
 * Init makes a new session and attaches the codes still observed.
 */
#include "comm/connection_manager.h"

#include <vector>

#include "comm/host_list_manager.h"
#include "foundation/status.h"

namespace kestrel {

namespace {

// Discovery over every transport the configuration and the system allow.
std::unique_ptr<HostListManagerBase> MakeSystemHostListManager(Observable* owner) {
    return std::make_unique<HostListManager>(owner);
}

}  // namespace

// ---- ConnectionHolder

ConnectionHolder::~ConnectionHolder() {
    session_.reset();
}

Status ConnectionHolder::Close() {
    if (session_) {
        session_->Stop();
        // Its link's threads are stopped before the object goes, so none of them is inside it.
        session_->Close();
        session_.reset();
    }
    return Status::kOk;
}

// ---- ConnectionManager

ConnectionManager::ConnectionManager(Observable* owner, HostListMaker hostLists,
                                     SessionMaker sessions)
    : owner_(owner), makeHostLists_(std::move(hostLists)), makeSession_(std::move(sessions)) {}

// The session is closed in this body because the base destructor runs only after relay_ and the
// other members of this class are gone, and the session has this object as its observer.
ConnectionManager::~ConnectionManager() {
    owner_ = nullptr;
    if (hostLists_) {
        // Deleting the manager waits for its finder threads, which may still be delivering an
        // update, so the owner is cleared before that wait.
        hostLists_->ClearOwner();
        hostLists_.reset();
    }
    (void)ConnectionHolder::Close();  // closing answers 0
}

// Only the codes of host updates count here. kHostListCode and kSelectedServer are routed by Set
// and Get themselves; a registration for either goes to the session.
bool ConnectionManager::IsHostListCode(int32_t code) {
    return code == kHostAdded || code == kHostRemoved || code == kHostChanged;
}

Status ConnectionManager::Init() {
    if (session_) {
        return Status::kOk;
    }
    // After a Close the host-list manager is still there and running, so only the session is made
    // again.
    if (!hostLists_) {
        hostLists_ = makeHostLists_ ? makeHostLists_(this) : MakeSystemHostListManager(this);
        if (!hostLists_) {
            return Status::kUnknownCode;
        }
        Status started = hostLists_->Start();
        if (started != Status::kOk) {
            // The failed manager is dropped so that the next Init makes a new one instead of
            // taking it for started.
            hostLists_->ClearOwner();
            hostLists_.reset();
            return started;
        }
    }
    if (makeSession_) {
        session_ = makeSession_(this);
    } else {
        SessionServices services;
        services.hostList = this;
        session_ = std::make_unique<Session>(this, services);
    }
    if (!session_) {
        return Status::kUnknownCode;
    }
    // Observers that stayed here across a Close follow the new session.
    if (ObserverRegistry* registry = Registry()) {
        for (int32_t code : registry->ObservedCodes()) {
            // Host-list codes are skipped because their target outlived the Close and still holds
            // the registration. The others go straight to the session, as the relay already has
            // their observers.
            if (!IsHostListCode(code)) {
                (void)session_->Register(code, this);  // a session registers and answers 0
            }
        }
    }
    return Status::kOk;
}

Observable* ConnectionManager::TargetOf(int32_t code) const {
    // The cast gives both branches one pointer type, since the two targets have different classes.
    return IsHostListCode(code) ? static_cast<Observable*>(hostLists_.get()) : session_.get();
}

int32_t ConnectionManager::ForwardCode(int32_t code) {
    Observable* target = TargetOf(code);
    return target != nullptr ? target->Register(code, this) : status::kNoRegisterTarget;
}

int32_t ConnectionManager::WithdrawCode(int32_t code) {
    Observable* target = TargetOf(code);
    return target != nullptr ? target->Unregister(code, this) : status::kNoUnregisterTarget;
}

int32_t ConnectionManager::Register(int32_t code, Observable* observer) {
    // Checked before the relay is touched, so a refused observer leaves no entry behind.
    if (TargetOf(code) == nullptr) {
        return status::kNoRegisterTarget;
    }
    // Already registered: nothing changes. The manager's registration answers 0 once its
    // target exists.
    (void)relay_.Register(code, observer);
    return status::kOk;
}

int32_t ConnectionManager::Unregister(int32_t code, Observable* observer) {
    (void)relay_.Unregister(code, observer);  // a missing observer is no failure
    // The answer depends on the target alone: with a session, withdrawing an observer that was
    // never registered still gives 0.
    return TargetOf(code) != nullptr ? status::kOk : status::kNoUnregisterTarget;
}

int32_t ConnectionManager::Set(int32_t code, const std::string& value) {
    if (code == kHostListCode || code == kSelectedServer) {
        if (hostLists_) {
            (void)hostLists_->Set(code, value);  // the host lists take these codes and answer 0
        }
        return status::kOk;
    }
    return session_ ? session_->Set(code, value) : status::kNotConnected;
}

int32_t ConnectionManager::Get(int32_t code, std::string& buffer) {
    if (code == kHostListCode) {
        std::shared_ptr<const HostList> hosts = HostListSnapshot();
        // Asking for the count rebuilds the merged list as a side effect; three hosts give "3".
        buffer = hosts ? std::to_string(hosts->Count()) : std::string();
        return status::kOk;
    }
    return session_ ? session_->Get(code, buffer) : status::kNotConnected;
}

std::shared_ptr<const HostList> ConnectionManager::HostListSnapshot() {
    return hostLists_ ? hostLists_->BuildHostList() : nullptr;
}

Status ConnectionManager::Disconnect() {
    if (!session_) {
        return Status::kNotConnected;
    }
    // session_ stays, so a later Connect reaches the same object. After Close it would give
    // kNotConnected until the next Init.
    session_->Disconnect();
    return Status::kOk;
}

Status ConnectionManager::Close() {
    return ConnectionHolder::Close();
}

Status ConnectionManager::Connect(std::string& hostName) {
    return session_ ? session_->Connect(hostName) : Status::kNotConnected;
}

void ConnectionManager::CancelConnect() {
    if (session_) {
        session_->CancelConnect();
    }
}

Status ConnectionManager::GetGroup(Message* message) {
    return session_ ? session_->GetGroup(message) : Status::kNotConnected;
}

Status ConnectionManager::SetGroup(Message* message) {
    return session_ ? session_->SetGroup(message) : Status::kNotConnected;
}

Status ConnectionManager::KickLink() {
    return session_ ? session_->KickLink() : Status::kNotConnected;
}

}  // namespace kestrel
