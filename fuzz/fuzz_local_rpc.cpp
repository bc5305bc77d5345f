// Local RPC calls and replies of any bytes, as a server and a client read them: no crash, no
// leak, no read past the bytes, and
// - a whole call or reply uses no more than the bytes there are, and its texts stay within
//   the limit;
// - a call or reply that parses is written again to the same bytes (a call whose texts are
//   all present and without NUL, the form a client sends; a reply without an exception), and
//   reading those gives it back.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "platform/rpc/local_rpc.h"

namespace platform = kestrel::platform;
namespace wire = kestrel::platform::rpc_wire;

namespace {

void Check(bool condition) {
    if (!condition) {
        std::abort();
    }
}

void CheckCall(std::string_view data) {
    platform::RpcRequest request;
    platform::RpcInterfaceId asked;
    std::size_t used = 0;
    if (wire::ParseCall(data, used, request, asked) != wire::Parse::kWhole) {
        return;
    }
    Check(used <= data.size());
    platform::RpcCallSpec spec;
    spec.procedure = request.procedure;
    for (const platform::RpcString& argument : request.arguments) {
        Check(!argument || argument->size() <= platform::kRpcMaxText);
        if (!argument || argument->find('\0') != std::string::npos) {
            return;
        }
        spec.arguments.push_back(argument->c_str());
    }
    std::string again;
    wire::AppendCall(again, asked, spec);
    Check(again == data.substr(0, used));
    platform::RpcRequest reread;
    platform::RpcInterfaceId rereadId;
    std::size_t rereadUsed = 0;
    Check(wire::ParseCall(again, rereadUsed, reread, rereadId) == wire::Parse::kWhole);
    Check(rereadUsed == used && rereadId == asked && reread.procedure == request.procedure &&
          reread.arguments == request.arguments);
}

void CheckReply(std::string_view data) {
    platform::RpcOutcome outcome;
    std::size_t used = 0;
    if (wire::ParseReply(data, used, outcome) != wire::Parse::kWhole) {
        return;
    }
    Check(used <= data.size());
    Check(!outcome.result.text || outcome.result.text->size() <= platform::kRpcMaxText);
    if (outcome.exception != 0) {
        return;  // its value is not the server's to give
    }
    std::string again;
    wire::AppendReply(again, outcome.exception, outcome.result);
    Check(again == data.substr(0, used));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string_view bytes(reinterpret_cast<const char*>(data), size);
    // Every call and reply of a stream, one after the other, as the readers take them.
    for (std::size_t at = 0; at < bytes.size();) {
        CheckCall(bytes.substr(at));
        CheckReply(bytes.substr(at));
        platform::RpcRequest request;
        platform::RpcInterfaceId asked;
        std::size_t used = 0;
        if (wire::ParseCall(bytes.substr(at), used, request, asked) != wire::Parse::kWhole ||
            used == 0) {
            break;
        }
        at += used;
    }
    return 0;
}
