/*
 * Binds the process to the local server and carries the calls made to it. A binding composes the
 * string binding, makes the handle from it, derives the client name from the process id and starts
 * a thread that owns the status mutex until the binding is destroyed. The endpoints share one
 * binding through a shared_ptr and pass its handle and client name with each RPC call. A missing
 * handle is reported before a call is tried, and an exception from a call ends here as a Status.
 */
#include "comm/rpc_endpoint.h"

#include <unistd.h>

#include <cstdlib>

#include "foundation/mutex.h"
#include "foundation/status.h"
#include "platform/config/settings.h"
#include "platform/kernel/kernel_object.h"
#include "platform/rpc/kestrel_rpc.h"

namespace kestrel {

namespace rpc = platform::kestrel_rpc;

RpcBinding::RpcBinding() : RpcBinding(rpc::kProtocolSequence, rpc::kEndpoint) {}

RpcBinding::RpcBinding(std::string_view protocolSequence, std::string_view endpoint)
    : root_(platform::RootDirectory()) {
    if (platform::RpcStringBindingCompose(protocolSequence, endpoint, stringBinding_) != 0) {
        return;
    }
    handle_ = platform::RpcBindingHandle::FromStringBinding(stringBinding_);
    if (handle_ == nullptr) {
        return;
    }
    // Pid 1234 gives "Kestrel1234" and the mutex "Kestrel1234_Status_Mutex". The name has to be
    // set before the thread starts, because HoldStatusMutex reads it without a lock.
    clientName_ = ClientNameFor(static_cast<int32_t>(getpid()));
    platform::RemoveStaleObjects();  // the status mutexes of clients that were killed
    holder_ = std::thread([this] { HoldStatusMutex(); });
    // Either flag ends the wait: held_ when the mutex was taken, release_ when it could not be.
    // Waiting for held_ alone would hang the constructor in the second case.
    std::unique_lock lock(holderMutex_);
    // The name is the server's proof that the client runs: taken before the first call.
    holderChanged_.wait(lock, [this] { return held_ || release_; });
}

RpcBinding::~RpcBinding() {
    if (holder_.joinable()) {
        {
            std::lock_guard lock(holderMutex_);
            release_ = true;
        }
        holderChanged_.notify_all();
        // Joined outside the block above: the thread needs holderMutex_ to wake and finish, so
        // joining with it locked would deadlock.
        holder_.join();
    }
}

void RpcBinding::HoldStatusMutex() {
    Mutex status(StatusMutexName(clientName_).c_str());
    bool taken = status.Handle() != nullptr && status.Lock() == Status::kOk;
    std::unique_lock lock(holderMutex_);
    held_ = taken;
    if (!taken) {
        // Lets the constructor go on and makes the wait below return at once, so the thread ends
        // and the binding lives on without the mutex.
        release_ = true;
    }
    holderChanged_.notify_all();
    holderChanged_.wait(lock, [this] { return release_; });
    // holderMutex_ stays locked until after Release, so whoever then sees false from
    // HoldsStatusMutex finds the mutex already let go.
    held_ = false;
    if (taken) {
        (void)status.Release();  // the holder's release cannot fail
    }
}

bool RpcBinding::HoldsStatusMutex() const {
    std::lock_guard lock(holderMutex_);
    return held_;
}

std::shared_ptr<RpcBinding> RpcBinding::Process() {
    static std::mutex lock;
    // Never destroyed: links and finders may still call while the program exits, and the
    // status mutex is meant to be held until the process ends.
    static auto* current = new std::shared_ptr<RpcBinding>;
    // At the end, the binding goes with its last holder, and its status mutex with it.
    static const bool released = std::atexit([] {
                                     // Declared before the guard, so destroyed after it: if this
                                     // was the last holder, the binding's destructor, which joins
                                     // a thread, runs with the lock already free.
                                     std::shared_ptr<RpcBinding> last;
                                     std::lock_guard guard(lock);
                                     last.swap(*current);
                                 }) == 0;
    static_cast<void>(released);
    std::lock_guard guard(lock);
    // A binding that got no handle is kept too, and is not tried again until the root directory
    // changes.
    if (*current == nullptr || (*current)->root_ != platform::RootDirectory()) {
        *current = std::make_shared<RpcBinding>();
    }
    return *current;
}

std::string RpcBinding::ClientNameFor(int32_t pid) {
    return kClientPrefix + std::to_string(pid);
}

std::string RpcBinding::StatusMutexName(const std::string& clientName) {
    return clientName + kStatusMutexSuffix;
}

// ---------------------------------------------------------------------------------------------

RpcEndpoint::RpcEndpoint(int32_t kind, std::shared_ptr<RpcBinding> binding)
    : kind_(kind), binding_(std::move(binding)), clientName_(binding_->ClientName()) {}

Status RpcEndpoint::PrepareAddress() {
    return Status::kNotAvailable;
}

Status RpcEndpoint::Read(char*, uint16_t& length, int32_t) {
    length = 0;
    return Status::kNotAvailable;
}

RpcRequestEndpoint::RpcRequestEndpoint(std::shared_ptr<RpcBinding> binding)
    : RpcEndpoint(kRequestKind, std::move(binding)) {}

Status RpcRequestEndpoint::Open() {
    if (Handle() == nullptr) {
        return Status::kNoRpcBinding;
    }
    try {
        // Here non-zero means accepted, whereas RpcSendRequest answers 0 for a queued request. A
        // refusal and an exception both fall through to the return below and leave the state as it
        // was.
        if (rpc::RpcOpenClient(*Handle(), clientName_.c_str()) != 0) {
            SetState(kOpen);
            return Status::kOk;
        }
    } catch (...) {
    }
    return Status::kRpcOpenRefused;
}

Status RpcRequestEndpoint::Write(const char* text) {
    if (Handle() == nullptr) {
        return Status::kNoRpcBinding;
    }
    try {
        return ToStatus(rpc::RpcSendRequest(*Handle(), clientName_.c_str(), text));
    } catch (...) {
        return Status::kWriteFailed;
    }
}

Status RpcRequestEndpoint::WriteAndReceive(const char* text, std::string& reply, bool& replied) {
    reply.clear();
    replied = false;
    if (Handle() == nullptr) {
        return Status::kNoRpcBinding;
    }
    try {
        rpc::SentRequest sent = rpc::RpcSendRequestAndReceive(*Handle(), clientName_.c_str(), text);
        // The two results are separate: kOk with replied false means the request is queued and its
        // response must be fetched later with Receive, as RpcLink::Send does.
        if (sent.response) {
            reply = std::move(*sent.response);
            replied = true;
        }
        return ToStatus(sent.queued);
    } catch (...) {
        return Status::kWriteFailed;
    }
}

Status RpcRequestEndpoint::Close() {
    if (Handle() == nullptr) {
        return Status::kNoRpcBinding;
    }
    try {
        if (rpc::RpcCloseClient(*Handle(), clientName_.c_str()) != 0) {
            SetState(kClosed);
            return Status::kOk;
        }
    } catch (...) {
    }
    return Status::kRpcCloseRefused;
}

Status RpcRequestEndpoint::Receive(std::string& text) {
    text.clear();
    if (Handle() == nullptr) {
        return Status::kNoRpcBinding;
    }
    try {
        platform::RpcString got = rpc::RpcReceiveResponse(*Handle(), clientName_.c_str());
        // An empty queue and a failed call give the same kReadFailed, which callers that drain the
        // queue take as its end.
        if (got) {
            text = std::move(*got);
            return Status::kOk;
        }
    } catch (...) {
    }
    return Status::kReadFailed;
}

Status RpcRequestEndpoint::Abort() {
    if (Handle() == nullptr) {
        return Status::kNoRpcBinding;
    }
    try {
        (void)rpc::RpcAbortRequest(*Handle(), clientName_.c_str());  // not looked at
    } catch (...) {
    }
    return Status::kOk;
}

RpcAlertEndpoint::RpcAlertEndpoint(std::shared_ptr<RpcBinding> binding)
    : RpcEndpoint(kAlertKind, std::move(binding)) {}

Status RpcAlertEndpoint::Open() {
    if (Handle() == nullptr) {
        return Status::kNoRpcBinding;
    }
    // No call is made: the server learns of the client from RpcRequestEndpoint::Open, which
    // RpcLink::StartAlerts runs first.
    SetState(kOpen);
    return Status::kOk;
}

Status RpcAlertEndpoint::Write(const char*) {
    return Handle() == nullptr ? Status::kNoRpcBinding : Status::kNotAvailable;
}

Status RpcAlertEndpoint::Close() {
    if (Handle() == nullptr) {
        return Status::kNoRpcBinding;
    }
    SetState(kClosed);
    return Status::kOk;
}

Status RpcAlertEndpoint::ReceiveAlert(std::string& text) {
    text.clear();
    if (Handle() == nullptr) {
        return Status::kNoRpcBinding;
    }
    try {
        platform::RpcString got = rpc::RpcReceiveAlert(*Handle(), clientName_.c_str());
        if (got) {
            text = std::move(*got);
            return Status::kOk;
        }
    } catch (...) {
    }
    return Status::kReadFailed;
}

}  // namespace kestrel
