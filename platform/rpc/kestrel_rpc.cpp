/*
 * Turns typed client calls into generic RPC calls and back. On the client, a stub passes its
 * strings to RpcCall and unwraps the result by its kind; on the server, the dispatch checks the
 * procedure number, the argument count and their presence before it calls the Procedures object.
 * An RpcException raised in the dispatch travels back as its code, and RpcCall raises it again in
 * the client.
 */
#include "platform/rpc/kestrel_rpc.h"

namespace kestrel::platform::kestrel_rpc {

// The id goes out at the head of each call and the server answers kUnknownInterface when it
// differs from its own, so both sides must change together.
const RpcInterfaceId kInterface = {{0xa3, 0x3b, 0xc0, 0xb0, 0xc4, 0x83, 0x11, 0xcf, 0x9d, 0x43,
                                    0x00, 0x00, 0xc0, 0x63, 0x04, 0xb8},
                                   1,
                                   0};

namespace {

int32_t LongOf(const RpcResult& result) {
    if (result.isText) {
        throw RpcException(rpc_code::kBadStubData);
    }
    return result.value;
}

// An absent text still counts as text and is returned as absent; only a long raises.
RpcString TextOf(const RpcResult& result) {
    if (!result.isText) {
        throw RpcException(rpc_code::kBadStubData);
    }
    return result.text;
}

RpcResult Long(int32_t value) {
    RpcResult result;
    result.value = value;
    return result;
}

RpcResult Text(RpcString text) {
    RpcResult result;
    result.isText = true;
    result.text = std::move(text);
    return result;
}

}  // namespace

int32_t RpcOpenClient(const RpcBindingHandle& binding, const char* clientName) {
    return LongOf(RpcCall(binding, kInterface, kOpenClient, {clientName}));
}

int32_t RpcCloseClient(const RpcBindingHandle& binding, const char* clientName) {
    return LongOf(RpcCall(binding, kInterface, kCloseClient, {clientName}));
}

int32_t RpcSendRequest(const RpcBindingHandle& binding, const char* clientName,
                       const char* request) {
    return LongOf(RpcCall(binding, kInterface, kSendRequest, {clientName, request}));
}

RpcString RpcReceiveResponse(const RpcBindingHandle& binding, const char* clientName) {
    return TextOf(RpcCall(binding, kInterface, kReceiveResponse, {clientName}));
}

RpcString RpcReceiveAlert(const RpcBindingHandle& binding, const char* clientName) {
    return TextOf(RpcCall(binding, kInterface, kReceiveAlert, {clientName}));
}

int32_t RpcAbortRequest(const RpcBindingHandle& binding, const char* clientName) {
    return LongOf(RpcCall(binding, kInterface, kAbortRequest, {clientName}));
}

RpcString RpcQueryServer(const RpcBindingHandle& binding, const char* request) {
    return TextOf(RpcCall(binding, kInterface, kQueryServer, {request}));
}

SentRequest RpcSendRequestAndReceive(const RpcBindingHandle& binding, const char* clientName,
                                     const char* request) {
    // Both calls leave before the first answer is known, so the server runs the second even when
    // it did not queue the request.
    std::vector<RpcCallSpec> calls = {{kSendRequest, {clientName, request}},
                                      {kReceiveResponse, {clientName}}};
    std::vector<RpcOutcome> outcomes = RpcCallBatch(binding, kInterface, calls);
    if (outcomes[0].exception != 0) {
        throw RpcException(outcomes[0].exception);
    }
    SentRequest sent;
    sent.queued = LongOf(outcomes[0].result);
    // A failed second call is not raised, since the request is queued by then and the caller must
    // learn that from `queued`.
    if (sent.queued == 0 && outcomes[1].exception == 0 && outcomes[1].result.isText) {
        sent.response = std::move(outcomes[1].result.text);
    }
    return sent;
}

RpcDispatch MakeDispatch(Procedures& procedures) {
    return [&procedures](const RpcRequest& call) -> RpcResult {
        // Indexed by Procedure, so the order must match the enum. Each count is at least 1, which
        // the read of arguments[0] below relies on.
        static constexpr std::size_t kArgumentCount[kProcedureCount] = {1, 1, 2, 1, 1, 1, 1};
        // Must come before the table is indexed: procedure 7 would read past its end.
        if (call.procedure >= kProcedureCount) {
            throw RpcException(rpc_code::kProcedureOutOfRange);
        }
        if (call.arguments.size() != kArgumentCount[call.procedure]) {
            throw RpcException(rpc_code::kBadStubData);
        }
        for (const RpcString& argument : call.arguments) {
            if (!argument) {
                throw RpcException(rpc_code::kNullReference);
            }
        }
        const std::string& first = *call.arguments[0];
        switch (call.procedure) {
            case kOpenClient:
                return Long(procedures.OpenClient(first, call.peer));
            case kCloseClient:
                return Long(procedures.CloseClient(first, call.peer));
            case kSendRequest:
                return Long(procedures.SendRequest(first, *call.arguments[1], call.peer));
            case kReceiveResponse:
                return Text(procedures.ReceiveResponse(first, call.peer));
            case kReceiveAlert:
                return Text(procedures.ReceiveAlert(first, call.peer));
            case kAbortRequest:
                return Long(procedures.AbortRequest(first, call.peer));
            // Only kQueryServer gets here, as 0 to 5 have cases and 7 upwards was refused; a new
            // procedure without its own case would land here too.
            default:
                return Text(procedures.QueryServer(first, call.peer));
        }
    };
}

}  // namespace kestrel::platform::kestrel_rpc
