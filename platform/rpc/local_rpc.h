#pragma once

// Local remote procedure calls: a client and a server of one interface on this computer.
//
// An endpoint is an AF_UNIX stream socket RpcDirectory()/<endpoint>. A binding keeps one
// connection to it, made at its first call and made again when the server has closed it; a call
// is the request (interface id and version, procedure number, the arguments) and one reply (an
// exception code, or the result). Calls of several threads on one binding take turns; several
// calls may go out together and their replies come back in order (RpcCallBatch), one exchange
// for all. Both ends check the other's credentials: the client talks only to a server of the
// expected user, the server only to clients of its own user.
//
// Failures reach the caller as RpcException with the run time's codes, which callers catch in
// their guards.

#include <sys/types.h>

#include <array>
#include <cstdint>
#include <exception>
#include <functional>
#include <initializer_list>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace kestrel::platform {

// The run time's exception codes.
namespace rpc_code {
inline constexpr uint32_t kAccessDenied = 5;
inline constexpr uint32_t kInvalidBinding = 1702;
inline constexpr uint32_t kUnknownInterface = 1717;
inline constexpr uint32_t kServerUnavailable = 1722;
inline constexpr uint32_t kCallFailed = 1726;
inline constexpr uint32_t kProcedureOutOfRange = 1745;
inline constexpr uint32_t kNullReference = 1780;
inline constexpr uint32_t kBadStubData = 1783;
}  // namespace rpc_code

class RpcException : public std::exception {
  public:
    explicit RpcException(uint32_t code);
    uint32_t Code() const { return code_; }
    const char* what() const noexcept override { return text_.c_str(); }

  private:
    uint32_t code_;
    std::string text_;
};

struct RpcInterfaceId {
    std::array<uint8_t, 16> uuid{};  // in the order the text form writes it
    uint16_t major = 0;
    uint16_t minor = 0;
    bool operator==(const RpcInterfaceId&) const = default;
};

// An [in, string] argument or a [unique, string] result: absent is null.
using RpcString = std::optional<std::string>;

struct RpcResult {
    bool isText = false;
    int32_t value = 0;  // when !isText
    RpcString text;     // when isText
};

// The longest argument or result text a call carries.
inline constexpr std::size_t kRpcMaxText = 65536;

// The directory that holds the endpoints (created with mode 0700 when missing); empty when it
// exists but is not a private directory of ours.
std::string RpcDirectory();

// "ncalrpc:[endpoint]": 0, or kInvalidBinding for another protocol sequence or an endpoint that
// is not 1-63 characters of [A-Za-z0-9._-].
uint32_t RpcStringBindingCompose(std::string_view protocolSequence, std::string_view endpoint,
                                 std::string& binding);

// A binding made from a string binding. Making it never contacts the server; its first call
// does, and the connection is kept for the calls after it.
class RpcBindingHandle {
  public:
    // Null for a text RpcStringBindingCompose would not have made.
    static std::unique_ptr<RpcBindingHandle> FromStringBinding(std::string_view binding);
    ~RpcBindingHandle();

    const std::string& Endpoint() const { return endpoint_; }

    struct Connection;
    // The binding's connection, made on first use; calls hold its lock.
    Connection& Link() const { return *connection_; }

  private:
    explicit RpcBindingHandle(std::string endpoint);
    std::string endpoint_;
    std::unique_ptr<Connection> connection_;
};

// The user a client accepts as its server: setting RpcServerUser (a user name or a number),
// by default the client's own. Null when the setting names nobody.
std::optional<uid_t> ExpectedRpcServerUser();

// One call. A null argument raises kNullReference before anything is sent; no server at the
// endpoint kServerUnavailable; a server of another user kAccessDenied; a broken or missing
// reply kCallFailed; the server's own exception its code.
RpcResult RpcCall(const RpcBindingHandle& binding, const RpcInterfaceId& interface,
                  uint32_t procedure, std::initializer_list<const char*> arguments);

struct RpcCallSpec {
    uint32_t procedure = 0;
    std::vector<const char*> arguments;
};
struct RpcOutcome {
    uint32_t exception = 0;  // the server's exception for this call, 0 when it ran
    RpcResult result;
};
// Several calls sent together, served in order, their replies read in one exchange. What fails
// the whole exchange raises as RpcCall does (a null argument anywhere before anything is sent);
// each call's own exception is in its outcome.
std::vector<RpcOutcome> RpcCallBatch(const RpcBindingHandle& binding,
                                     const RpcInterfaceId& interface,
                                     const std::vector<RpcCallSpec>& calls);

struct RpcPeer {
    pid_t pid = 0;
    uid_t uid = 0;
    gid_t gid = 0;
};

struct RpcRequest {
    uint32_t procedure = 0;
    std::vector<RpcString> arguments;
    RpcPeer peer;
};

// The bytes of calls and replies, as client and server exchange them: little-endian words,
// texts as a present flag, a length and the bytes.
namespace rpc_wire {
enum class Parse { kWhole, kNeedMore, kBad };
// One call at the start of `data`; `used` its length when whole. kBad for what is no call.
Parse ParseCall(std::string_view data, std::size_t& used, RpcRequest& request,
                RpcInterfaceId& asked);
// One reply at the start of `data`; `used` its length when whole.
Parse ParseReply(std::string_view data, std::size_t& used, RpcOutcome& outcome);
void AppendCall(std::string& out, const RpcInterfaceId& interface, const RpcCallSpec& call);
// A reply: the exception, else the result (a text at most kRpcMaxText long).
void AppendReply(std::string& out, uint32_t exception, const RpcResult& result);
}  // namespace rpc_wire

// Runs one procedure; an RpcException thrown here goes back to the caller as its code.
using RpcDispatch = std::function<RpcResult(const RpcRequest&)>;

// The server of one interface at one endpoint. Calls are served one at a time on its thread,
// in the order each connection sent them, so procedures must not block. A connection stays
// open until its client closes it or sends what is not a call; a call begun must be whole
// within a second.
class RpcServer {
  public:
    RpcServer(std::string endpoint, RpcInterfaceId interface, uint32_t procedureCount,
              RpcDispatch dispatch);
    ~RpcServer();
    RpcServer(const RpcServer&) = delete;
    RpcServer& operator=(const RpcServer&) = delete;

    // Listens and starts the thread: true, or false with the reason (the endpoint is served by
    // another live server, or cannot be made).
    bool Start(std::string* error = nullptr);
    void Stop();

    const std::string& Path() const { return path_; }

  private:
    struct Client;
    void Loop();
    // Serves the calls that are whole in the client's input: false when the connection is to
    // close.
    bool Serve(Client& client);

    const std::string endpoint_;
    const RpcInterfaceId interface_;
    const uint32_t procedureCount_;
    RpcDispatch dispatch_;
    std::string path_;
    int listener_ = -1;
    int wake_[2] = {-1, -1};
    int epoll_ = -1;  // what the loop waits on: the wake pipe, the listener, the connections
    std::thread thread_;
};

}  // namespace kestrel::platform
