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
    clientName_ = ClientNameFor(static_cast<int32_t>(getpid()));
    platform::RemoveStaleObjects();  // the status mutexes of clients that were killed
    holder_ = std::thread([this] { HoldStatusMutex(); });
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
        holder_.join();
    }
}

void RpcBinding::HoldStatusMutex() {
    Mutex status(StatusMutexName(clientName_).c_str());
    bool taken = status.Handle() != nullptr && status.Lock() == Status::kOk;
    std::unique_lock lock(holderMutex_);
    held_ = taken;
    if (!taken) {
        release_ = true;
    }
    holderChanged_.notify_all();
    holderChanged_.wait(lock, [this] { return release_; });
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
                                     std::shared_ptr<RpcBinding> last;
                                     std::lock_guard guard(lock);
                                     last.swap(*current);
                                 }) == 0;
    static_cast<void>(released);
    std::lock_guard guard(lock);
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

int32_t RpcEndpoint::PrepareAddress() {
    return status::kNotAvailable;
}

int32_t RpcEndpoint::Read(char*, uint16_t& length, int32_t) {
    length = 0;
    return status::kNotAvailable;
}

RpcRequestEndpoint::RpcRequestEndpoint(std::shared_ptr<RpcBinding> binding)
    : RpcEndpoint(kRequestKind, std::move(binding)) {}

int32_t RpcRequestEndpoint::Open() {
    if (Handle() == nullptr) {
        return status::kNoRpcBinding;
    }
    try {
        if (rpc::RpcOpenClient(*Handle(), clientName_.c_str()) != 0) {
            SetState(kOpen);
            return 0;
        }
    } catch (...) {
    }
    return status::kRpcOpenRefused;
}

int32_t RpcRequestEndpoint::Write(const char* text) {
    if (Handle() == nullptr) {
        return status::kNoRpcBinding;
    }
    try {
        return rpc::RpcSendRequest(*Handle(), clientName_.c_str(), text);
    } catch (...) {
        return status::kWriteFailed;
    }
}

int32_t RpcRequestEndpoint::WriteAndReceive(const char* text, std::string& reply, bool& replied) {
    reply.clear();
    replied = false;
    if (Handle() == nullptr) {
        return status::kNoRpcBinding;
    }
    try {
        rpc::SentRequest sent = rpc::RpcSendRequestAndReceive(*Handle(), clientName_.c_str(), text);
        if (sent.response) {
            reply = std::move(*sent.response);
            replied = true;
        }
        return sent.queued;
    } catch (...) {
        return status::kWriteFailed;
    }
}

int32_t RpcRequestEndpoint::Close() {
    if (Handle() == nullptr) {
        return status::kNoRpcBinding;
    }
    try {
        if (rpc::RpcCloseClient(*Handle(), clientName_.c_str()) != 0) {
            SetState(kClosed);
            return 0;
        }
    } catch (...) {
    }
    return status::kRpcCloseRefused;
}

int32_t RpcRequestEndpoint::Receive(std::string& text) {
    text.clear();
    if (Handle() == nullptr) {
        return status::kNoRpcBinding;
    }
    try {
        platform::RpcString got = rpc::RpcReceiveResponse(*Handle(), clientName_.c_str());
        if (got) {
            text = std::move(*got);
            return 0;
        }
    } catch (...) {
    }
    return status::kReadFailed;
}

int32_t RpcRequestEndpoint::Abort() {
    if (Handle() == nullptr) {
        return status::kNoRpcBinding;
    }
    try {
        (void)rpc::RpcAbortRequest(*Handle(), clientName_.c_str());  // not looked at
    } catch (...) {
    }
    return 0;
}

RpcAlertEndpoint::RpcAlertEndpoint(std::shared_ptr<RpcBinding> binding)
    : RpcEndpoint(kAlertKind, std::move(binding)) {}

int32_t RpcAlertEndpoint::Open() {
    if (Handle() == nullptr) {
        return status::kNoRpcBinding;
    }
    SetState(kOpen);
    return 0;
}

int32_t RpcAlertEndpoint::Write(const char*) {
    return Handle() == nullptr ? status::kNoRpcBinding : status::kNotAvailable;
}

int32_t RpcAlertEndpoint::Close() {
    if (Handle() == nullptr) {
        return status::kNoRpcBinding;
    }
    SetState(kClosed);
    return 0;
}

int32_t RpcAlertEndpoint::ReceiveAlert(std::string& text) {
    text.clear();
    if (Handle() == nullptr) {
        return status::kNoRpcBinding;
    }
    try {
        platform::RpcString got = rpc::RpcReceiveAlert(*Handle(), clientName_.c_str());
        if (got) {
            text = std::move(*got);
            return 0;
        }
    } catch (...) {
    }
    return status::kReadFailed;
}

}  // namespace kestrel
