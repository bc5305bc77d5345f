#pragma once

#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>

#include "comm/endpoint.h"
#include "foundation/status.h"
#include "platform/rpc/local_rpc.h"

namespace kestrel {

// The process's binding to the local UPS server: the handle of every local RPC call, the
// client name "Kestrel"+pid and the status mutex "<name>_Status_Mutex", held for the life of
// the binding so that the server learns from it when the client is gone.
class RpcBinding {
  public:
    static constexpr const char* kClientPrefix = "Kestrel";
    static constexpr const char* kStatusMutexSuffix = "_Status_Mutex";

    // The server's protocol sequence and endpoint.
    RpcBinding();
    // When the string binding or the handle cannot be made, there is no handle and no client
    // name, and no mutex is taken.
    RpcBinding(std::string_view protocolSequence, std::string_view endpoint);
    ~RpcBinding();
    RpcBinding(const RpcBinding&) = delete;
    RpcBinding& operator=(const RpcBinding&) = delete;

    // The process's binding, made on first use. A process whose Root changes (tests give each
    // test its own) gets a new one there; holders of the old one keep it alive. At the
    // process's end it goes with its last holder.
    static std::shared_ptr<RpcBinding> Process();

    static std::string ClientNameFor(int32_t pid);
    static std::string StatusMutexName(const std::string& clientName);

    bool HasHandle() const { return handle_ != nullptr; }
    const platform::RpcBindingHandle* Handle() const { return handle_.get(); }
    // Empty without a handle.
    const std::string& ClientName() const { return clientName_; }
    const std::string& StringBinding() const { return stringBinding_; }
    // The status mutex is held (the holder thread took it).
    bool HoldsStatusMutex() const;

  private:
    void HoldStatusMutex();

    std::string stringBinding_;
    std::unique_ptr<platform::RpcBindingHandle> handle_;
    std::string clientName_;
    std::string root_;
    // A robust mutex is owned by a thread and abandoned when that thread ends: one thread of
    // the binding's own holds it, whichever thread made the binding.
    mutable std::mutex holderMutex_;
    std::condition_variable holderChanged_;
    bool held_ = false;
    bool release_ = false;
    std::thread holder_;
};

// A channel to the local server. Neither kind reads: the request endpoint fetches replies
// with Receive, the alert endpoint pushed values with ReceiveAlert.
class RpcEndpoint : public Endpoint {
  public:
    static constexpr int32_t kRequestKind = 0;
    static constexpr int32_t kAlertKind = 1;

    RpcEndpoint(int32_t kind, std::shared_ptr<RpcBinding> binding);

    // kNotAvailable: there is no address to prepare and nothing to read.
    Status PrepareAddress() override;
    Status Read(char* buffer, uint16_t& length, int32_t timeoutMs) override;

    int32_t Kind() const { return kind_; }
    const std::string& ClientName() const { return clientName_; }

  protected:
    // The handle, or null when the binding has none.
    const platform::RpcBindingHandle* Handle() const { return binding_->Handle(); }

    int32_t kind_;
    std::shared_ptr<RpcBinding> binding_;
    std::string clientName_;
};

// Requests and their responses. Every operation gives kNoRpcBinding without a handle.
class RpcRequestEndpoint : public RpcEndpoint {
  public:
    explicit RpcRequestEndpoint(std::shared_ptr<RpcBinding> binding);

    // 0 when the server accepts the client, else kRpcOpenRefused.
    Status Open() override;
    // The server's answer (0 queued), or kWriteFailed when the call failed.
    Status Write(const char* text) override;
    // 0 when the server let the client go, else kRpcCloseRefused.
    Status Close() override;
    // The next response: 0, or kReadFailed when there is none or the call failed.
    virtual Status Receive(std::string& text);
    // Write, then Receive, in one exchange with the server: Write's result; `replied` says
    // whether a response came with it (into `text`).
    virtual Status WriteAndReceive(const char* text, std::string& reply, bool& replied);
    // Asks the server to drop what it holds for the client; always 0.
    virtual Status Abort();
};

// Pushed values. Opening and closing only change the state.
class RpcAlertEndpoint : public RpcEndpoint {
  public:
    explicit RpcAlertEndpoint(std::shared_ptr<RpcBinding> binding);

    Status Open() override;
    // kNotAvailable: nothing is written to the alert channel.
    Status Write(const char* text) override;
    Status Close() override;
    // The next pushed value: 0, or kReadFailed when there is none or the call failed.
    virtual Status ReceiveAlert(std::string& text);
};

}  // namespace kestrel
