#pragma once

// The client/server interface of the local UPS server: its id, its seven procedures as client
// stubs, and the server half that unpacks a call for an implementation.

#include <cstdint>
#include <string>

#include "platform/rpc/local_rpc.h"

namespace kestrel::platform::kestrel_rpc {

inline constexpr const char* kProtocolSequence = "ncalrpc";
inline constexpr const char* kEndpoint = "kestrel";

// a33bc0b0-c483-11cf-9d43-0000c06304b8, version 1.0.
extern const RpcInterfaceId kInterface;

enum Procedure : uint32_t {
    kOpenClient = 0,
    kCloseClient = 1,
    kSendRequest = 2,
    kReceiveResponse = 3,
    kReceiveAlert = 4,
    kAbortRequest = 5,
    kQueryServer = 6,
    kProcedureCount = 7,
};

// Client stubs: each raises RpcException as RpcCall does (kBadStubData for a result of the
// wrong kind).
int32_t RpcOpenClient(const RpcBindingHandle& binding, const char* clientName);
int32_t RpcCloseClient(const RpcBindingHandle& binding, const char* clientName);
int32_t RpcSendRequest(const RpcBindingHandle& binding, const char* clientName,
                       const char* request);
RpcString RpcReceiveResponse(const RpcBindingHandle& binding, const char* clientName);
RpcString RpcReceiveAlert(const RpcBindingHandle& binding, const char* clientName);
int32_t RpcAbortRequest(const RpcBindingHandle& binding, const char* clientName);
RpcString RpcQueryServer(const RpcBindingHandle& binding, const char* request);

struct SentRequest {
    int32_t queued = 0;  // RpcSendRequest's answer
    RpcString response;  // RpcReceiveResponse's, absent when it had none or failed
};
// RpcSendRequest, then RpcReceiveResponse, in one exchange with the server: a server that
// answers at once has the response fetched with it. Raises what RpcSendRequest raises; a
// response fetched beside a request that was not queued is dropped.
SentRequest RpcSendRequestAndReceive(const RpcBindingHandle& binding, const char* clientName,
                                     const char* request);

// What a server implements; `peer` is the calling process as the kernel names it.
class Procedures {
  public:
    virtual ~Procedures() = default;
    // Non-zero when the client is accepted.
    virtual int32_t OpenClient(const std::string& clientName, const RpcPeer& peer) = 0;
    // Non-zero when the client was let go.
    virtual int32_t CloseClient(const std::string& clientName, const RpcPeer& peer) = 0;
    // 0 when queued.
    virtual int32_t SendRequest(const std::string& clientName, const std::string& request,
                                const RpcPeer& peer) = 0;
    virtual RpcString ReceiveResponse(const std::string& clientName, const RpcPeer& peer) = 0;
    virtual RpcString ReceiveAlert(const std::string& clientName, const RpcPeer& peer) = 0;
    virtual int32_t AbortRequest(const std::string& clientName, const RpcPeer& peer) = 0;
    virtual RpcString QueryServer(const std::string& request, const RpcPeer& peer) = 0;
};

// Unpacks each call for `procedures` (which must outlive the dispatch): a missing argument
// raises kNullReference, a wrong number of them kBadStubData.
RpcDispatch MakeDispatch(Procedures& procedures);

}  // namespace kestrel::platform::kestrel_rpc
