#include "platform/rpc/local_rpc.h"

#include <fcntl.h>
#include <poll.h>
#include <pwd.h>
#include <sys/epoll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <map>

#include "platform/config/settings.h"
#include "platform/files/unique_fd.h"

namespace kestrel::platform {

namespace {

constexpr uint32_t kRequestMagic = 0x4350524b;  // "KRPC" in the byte order sent
constexpr uint8_t kMaxArguments = 8;
constexpr uint8_t kKindLong = 0;
constexpr uint8_t kKindText = 1;
// How long a call may take end to end, and a connection the server serves may stay silent.
constexpr int kClientTimeoutMs = 5000;
constexpr int kServerTimeoutMs = 1000;
constexpr int kBacklog = 64;
// The connections a server keeps at once; one more is closed as it comes.
constexpr std::size_t kMaxClients = 256;
// What one receive takes at most.
constexpr std::size_t kReadChunk = 65536;
// What a server's wait reports: its wake pipe, its listener, else the connection of that tag.
constexpr uint64_t kWakeTag = 0;
constexpr uint64_t kListenerTag = 1;
constexpr uint64_t kFirstClientTag = 2;

bool WatchFd(int epoll, int fd, uint64_t tag) {
    epoll_event event{};
    event.events = EPOLLIN;
    event.data.u64 = tag;
    return epoll_ctl(epoll, EPOLL_CTL_ADD, fd, &event) == 0;
}
// A call's fixed head: magic, interface id, version, procedure, argument count.
constexpr std::size_t kCallHead = 29;
// A reply's head (exception, kind), a long's value, a text's present flag and length.
constexpr std::size_t kReplyHead = 5;
constexpr std::size_t kTextHead = 5;

using rpc_wire::Parse;

bool SafeEndpoint(std::string_view name) {
    if (name.empty() || name.size() > 63 || name == "." || name == "..") {
        return false;
    }
    for (char c : name) {
        bool ok = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                  c == '.' || c == '_' || c == '-';
        if (!ok) {
            return false;
        }
    }
    return true;
}

// The address of `name` in `directory`. A path too long for sun_path goes through a handle of
// the directory, which `holder` keeps open while the address is used.
bool MakeAddress(const std::string& directory, const std::string& name, sockaddr_un& address,
                 socklen_t& length, UniqueFd& holder) {
    std::memset(&address, 0, sizeof address);
    address.sun_family = AF_UNIX;
    std::string path = directory + "/" + name;
    if (path.size() >= sizeof address.sun_path) {
        holder.Reset(open(directory.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
        if (!holder.Valid()) {
            return false;
        }
        path = "/proc/self/fd/" + std::to_string(holder.Get()) + "/" + name;
        if (path.size() >= sizeof address.sun_path) {
            return false;
        }
    }
    std::memcpy(address.sun_path, path.data(), path.size());
    length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + path.size() + 1);
    return true;
}

void PutU32(std::string& out, uint32_t value) {
    for (int i = 0; i < 4; ++i) {
        out += static_cast<char>((value >> (8 * i)) & 0xff);
    }
}

void PutU16(std::string& out, uint16_t value) {
    out += static_cast<char>(value & 0xff);
    out += static_cast<char>(value >> 8);
}

uint32_t GetU32(const unsigned char* in) {
    return uint32_t{in[0]} | uint32_t{in[1]} << 8 | uint32_t{in[2]} << 16 | uint32_t{in[3]} << 24;
}

uint16_t GetU16(const unsigned char* in) {
    return static_cast<uint16_t>(in[0] | in[1] << 8);
}

void PutText(std::string& out, const RpcString& text) {
    out += static_cast<char>(text ? 1 : 0);
    PutU32(out, text ? static_cast<uint32_t>(text->size()) : 0);
    if (text) {
        out += *text;
    }
}

int64_t NowMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

bool WriteAll(int fd, const std::string& bytes, int64_t deadline) {
    std::size_t done = 0;
    // Sent at once while the socket takes it; waited for only when it is full.
    bool full = false;
    while (done < bytes.size()) {
        if (full) {
            int64_t left = deadline - NowMs();
            if (left <= 0) {
                return false;
            }
            pollfd entry{fd, POLLOUT, 0};
            int ready = poll(&entry, 1, static_cast<int>(left));
            if (ready < 0 && errno == EINTR) {
                continue;
            }
            if (ready <= 0) {
                return false;
            }
        }
        ssize_t sent =
            send(fd, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL | MSG_DONTWAIT);
        full = sent < 0 && (errno == EAGAIN || errno == EWOULDBLOCK);
        if (sent < 0 && (errno == EINTR || full)) {
            continue;
        }
        if (sent <= 0) {
            return false;
        }
        done += static_cast<std::size_t>(sent);
    }
    return true;
}

// One present-flag, length and bytes at `at`: kBad when broken or too long.
Parse ParseText(std::string_view data, std::size_t& at, RpcString& text) {
    if (data.size() < at + kTextHead) {
        return Parse::kNeedMore;
    }
    auto* head = reinterpret_cast<const unsigned char*>(data.data() + at);
    uint32_t size = GetU32(head + 1);
    if (head[0] > 1 || size > kRpcMaxText || (head[0] == 0 && size != 0)) {
        return Parse::kBad;
    }
    if (data.size() < at + kTextHead + size) {
        return Parse::kNeedMore;
    }
    if (head[0] == 0) {
        text.reset();
    } else {
        text = std::string(data.substr(at + kTextHead, size));
    }
    at += kTextHead + size;
    return Parse::kWhole;
}

bool PeerOf(int fd, RpcPeer& peer) {
    ucred credentials{};
    socklen_t size = sizeof credentials;
    if (getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &credentials, &size) != 0) {
        return false;
    }
    peer.pid = credentials.pid;
    peer.uid = credentials.uid;
    peer.gid = credentials.gid;
    return true;
}

}  // namespace

// ---- The wire form

namespace rpc_wire {

// One reply at the start of `data`; `used` its length when whole.
Parse ParseReply(std::string_view data, std::size_t& used, RpcOutcome& outcome) {
    if (data.size() < kReplyHead) {
        return Parse::kNeedMore;
    }
    auto* head = reinterpret_cast<const unsigned char*>(data.data());
    outcome.exception = GetU32(head);
    outcome.result = RpcResult{};
    if (outcome.exception != 0 || head[4] == kKindLong) {
        if (data.size() < kReplyHead + 4) {
            return Parse::kNeedMore;
        }
        outcome.result.value = static_cast<int32_t>(GetU32(head + kReplyHead));
        used = kReplyHead + 4;
        return Parse::kWhole;
    }
    if (head[4] != kKindText) {
        return Parse::kBad;
    }
    outcome.result.isText = true;
    used = kReplyHead;
    return ParseText(data, used, outcome.result.text);
}

// One call at the start of `data`; `used` its length when whole. kBad for what is no call.
Parse ParseCall(std::string_view data, std::size_t& used, RpcRequest& request,
                RpcInterfaceId& asked) {
    if (data.size() < kCallHead) {
        return Parse::kNeedMore;
    }
    auto* head = reinterpret_cast<const unsigned char*>(data.data());
    if (GetU32(head) != kRequestMagic || head[28] > kMaxArguments) {
        return Parse::kBad;
    }
    std::memcpy(asked.uuid.data(), head + 4, asked.uuid.size());
    asked.major = GetU16(head + 20);
    asked.minor = GetU16(head + 22);
    request.procedure = GetU32(head + 24);
    request.arguments.clear();
    std::size_t at = kCallHead;
    for (uint8_t i = 0; i < head[28]; ++i) {
        RpcString argument;
        if (Parse parsed = ParseText(data, at, argument); parsed != Parse::kWhole) {
            return parsed;
        }
        request.arguments.push_back(std::move(argument));
    }
    used = at;
    return Parse::kWhole;
}

void AppendCall(std::string& out, const RpcInterfaceId& interface, const RpcCallSpec& call) {
    PutU32(out, kRequestMagic);
    out.append(reinterpret_cast<const char*>(interface.uuid.data()), interface.uuid.size());
    PutU16(out, interface.major);
    PutU16(out, interface.minor);
    PutU32(out, call.procedure);
    out += static_cast<char>(call.arguments.size());
    for (const char* argument : call.arguments) {
        std::size_t size = std::strlen(argument);
        out += static_cast<char>(1);
        PutU32(out, static_cast<uint32_t>(size));
        out.append(argument, size);
    }
}

void AppendReply(std::string& out, uint32_t exception, const RpcResult& result) {
    PutU32(out, exception);
    if (exception != 0) {
        out += static_cast<char>(kKindLong);
        PutU32(out, 0);
    } else if (result.isText) {
        out += static_cast<char>(kKindText);
        PutText(out, result.text);
    } else {
        out += static_cast<char>(kKindLong);
        PutU32(out, static_cast<uint32_t>(result.value));
    }
}

}  // namespace rpc_wire

RpcException::RpcException(uint32_t code)
    : code_(code), text_("RPC exception " + std::to_string(code)) {}

std::string RpcDirectory() {
    std::string directory = RootDirectory() + "/rpc";
    return MakePrivateDirectory(directory) ? directory : std::string();
}

uint32_t RpcStringBindingCompose(std::string_view protocolSequence, std::string_view endpoint,
                                 std::string& binding) {
    binding.clear();
    if (protocolSequence != "ncalrpc" || !SafeEndpoint(endpoint)) {
        return rpc_code::kInvalidBinding;
    }
    binding = std::string(protocolSequence) + ":[" + std::string(endpoint) + "]";
    return 0;
}

std::unique_ptr<RpcBindingHandle> RpcBindingHandle::FromStringBinding(std::string_view binding) {
    constexpr std::string_view kPrefix = "ncalrpc:[";
    if (binding.size() <= kPrefix.size() + 1 || binding.substr(0, kPrefix.size()) != kPrefix ||
        binding.back() != ']') {
        return nullptr;
    }
    std::string_view endpoint = binding.substr(kPrefix.size());
    endpoint.remove_suffix(1);
    if (!SafeEndpoint(endpoint)) {
        return nullptr;
    }
    return std::unique_ptr<RpcBindingHandle>(new RpcBindingHandle(std::string(endpoint)));
}

namespace {

// The user that the setting's text names: by default the client's own.
std::optional<uid_t> ServerUserNamed(const std::string& user) {
    if (user.empty()) {
        return geteuid();
    }
    if (user.find_first_not_of("0123456789") == std::string::npos && user.size() < 10) {
        return static_cast<uid_t>(std::stoul(user));
    }
    passwd entry{};
    passwd* found = nullptr;
    std::vector<char> buffer(16384);
    if (getpwnam_r(user.c_str(), &entry, buffer.data(), buffer.size(), &found) != 0 ||
        found == nullptr) {
        return std::nullopt;
    }
    return found->pw_uid;
}

}  // namespace

std::optional<uid_t> ExpectedRpcServerUser() {
    return ServerUserNamed(Setting("RpcServerUser"));
}

struct RpcBindingHandle::Connection {
    std::mutex mutex;
    UniqueFd fd;
    std::string root;  // the Root it was made under: a binding follows a Root that changes
    uid_t server = 0;  // the user of the server at the other end
    // The setting that `server` was checked against: while it stays, so does the check (a
    // connection is checked when it is made, as a file is when it is opened).
    std::string serverUser;
    std::string input;  // reply bytes not yet taken
    std::unique_ptr<char[]> scratch;
};

RpcBindingHandle::RpcBindingHandle(std::string endpoint)
    : endpoint_(std::move(endpoint)), connection_(std::make_unique<Connection>()) {}

RpcBindingHandle::~RpcBindingHandle() = default;

namespace {

void SetTimeout(int fd, int option, int milliseconds) {
    timeval limit{milliseconds / 1000, (milliseconds % 1000) * 1000};
    (void)setsockopt(fd, SOL_SOCKET, option, &limit, sizeof limit);
}

// A connection to the endpoint, kept in `link`; raises kServerUnavailable or kAccessDenied.
void Connect(const RpcBindingHandle& binding, RpcBindingHandle::Connection& link, uid_t server) {
    link.fd.Reset();
    link.input.clear();
    std::string directory = RpcDirectory();
    sockaddr_un address{};
    socklen_t length = 0;
    UniqueFd holder;
    if (directory.empty() || !MakeAddress(directory, binding.Endpoint(), address, length, holder)) {
        throw RpcException(rpc_code::kServerUnavailable);
    }
    UniqueFd fd(socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
    if (!fd.Valid()) {
        throw RpcException(rpc_code::kServerUnavailable);
    }
    int connected;
    do {
        connected = connect(fd.Get(), reinterpret_cast<const sockaddr*>(&address), length);
    } while (connected != 0 && errno == EINTR);
    // A full backlog (EAGAIN) is a server that cannot take the call now.
    if (connected != 0) {
        throw RpcException(rpc_code::kServerUnavailable);
    }
    // Whoever listens at the endpoint must be the server we mean: the name is no proof.
    RpcPeer peer;
    if (!PeerOf(fd.Get(), peer) || peer.uid != server) {
        throw RpcException(rpc_code::kAccessDenied);
    }
    // Blocking from here, with limits: a reply that has come costs one receive.
    int flags = fcntl(fd.Get(), F_GETFL);
    if (flags < 0 || fcntl(fd.Get(), F_SETFL, flags & ~O_NONBLOCK) != 0) {
        throw RpcException(rpc_code::kServerUnavailable);
    }
    SetTimeout(fd.Get(), SO_RCVTIMEO, kClientTimeoutMs);
    SetTimeout(fd.Get(), SO_SNDTIMEO, kClientTimeoutMs);
    if (link.scratch == nullptr) {
        link.scratch = std::make_unique_for_overwrite<char[]>(kReadChunk);
    }
    link.fd = std::move(fd);
    link.root = RootDirectory();
    link.server = peer.uid;
}

// Sends all of `bytes`: the count sent, and `error` the errno of a failed send (0 when all went).
std::size_t SendBlocking(int fd, const std::string& bytes, int64_t deadline, int& error) {
    std::size_t done = 0;
    error = 0;
    while (done < bytes.size()) {
        if (NowMs() >= deadline) {
            error = ETIMEDOUT;
            break;
        }
        ssize_t sent = send(fd, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
        if (sent < 0 && errno == EINTR) {
            continue;
        }
        if (sent <= 0) {
            error = sent < 0 ? errno : EPIPE;
            break;
        }
        done += static_cast<std::size_t>(sent);
    }
    return done;
}

// Adds what the server sent to the input: false on close, error or time-out.
bool ReceiveMore(RpcBindingHandle::Connection& link, int64_t deadline) {
    for (;;) {
        if (NowMs() >= deadline) {
            return false;
        }
        ssize_t got = recv(link.fd.Get(), link.scratch.get(), kReadChunk, 0);
        if (got > 0) {
            link.input.append(link.scratch.get(), static_cast<std::size_t>(got));
            return true;
        }
        if (got < 0 && errno == EINTR) {
            continue;
        }
        return false;  // closed, failed, or SO_RCVTIMEO ran out
    }
}

}  // namespace

RpcResult RpcCall(const RpcBindingHandle& binding, const RpcInterfaceId& interface,
                  uint32_t procedure, std::initializer_list<const char*> arguments) {
    std::vector<RpcCallSpec> calls(1);
    calls[0].procedure = procedure;
    calls[0].arguments.assign(arguments.begin(), arguments.end());
    RpcOutcome outcome = std::move(RpcCallBatch(binding, interface, calls).front());
    if (outcome.exception != 0) {
        throw RpcException(outcome.exception);
    }
    return std::move(outcome.result);
}

std::vector<RpcOutcome> RpcCallBatch(const RpcBindingHandle& binding,
                                     const RpcInterfaceId& interface,
                                     const std::vector<RpcCallSpec>& calls) {
    // Checked before anything is sent, as the marshalling of a null [in, string] does.
    for (const RpcCallSpec& call : calls) {
        for (const char* argument : call.arguments) {
            if (argument == nullptr) {
                throw RpcException(rpc_code::kNullReference);
            }
            if (std::strlen(argument) > kRpcMaxText) {
                throw RpcException(rpc_code::kBadStubData);
            }
        }
        if (call.arguments.size() > kMaxArguments) {
            throw RpcException(rpc_code::kBadStubData);
        }
    }
    const std::string user = Setting("RpcServerUser");
    std::string request;
    for (const RpcCallSpec& call : calls) {
        rpc_wire::AppendCall(request, interface, call);
    }

    RpcBindingHandle::Connection& link = binding.Link();
    std::lock_guard lock(link.mutex);
    if (link.fd.Valid() && link.root != RootDirectory()) {
        link.fd.Reset();
    }
    bool fresh = !link.fd.Valid();
    if (fresh || user != link.serverUser) {
        std::optional<uid_t> server = ServerUserNamed(user);
        if (!server) {
            throw RpcException(rpc_code::kAccessDenied);
        }
        if (fresh) {
            Connect(binding, link, *server);
        } else if (link.server != *server) {
            // The setting changed since the connection was made: it is no longer to be trusted.
            link.fd.Reset();
            throw RpcException(rpc_code::kAccessDenied);
        }
        link.serverUser = user;
    }
    int64_t deadline = NowMs() + kClientTimeoutMs;
    int error = 0;
    std::size_t sent = SendBlocking(link.fd.Get(), request, deadline, error);
    if (sent == 0 && !fresh && (error == EPIPE || error == ECONNRESET)) {
        // The server closed the kept connection (it stopped, or another took its place):
        // nothing of the calls reached it, so they go again on a new one, checked anew.
        std::optional<uid_t> server = ServerUserNamed(user);
        if (!server) {
            link.fd.Reset();
            throw RpcException(rpc_code::kAccessDenied);
        }
        Connect(binding, link, *server);
        sent = SendBlocking(link.fd.Get(), request, deadline, error);
    }
    if (error != 0) {
        link.fd.Reset();
        throw RpcException(rpc_code::kCallFailed);
    }
    std::vector<RpcOutcome> outcomes(calls.size());
    std::size_t at = 0;
    for (RpcOutcome& outcome : outcomes) {
        for (;;) {
            std::size_t used = 0;
            Parse parsed =
                rpc_wire::ParseReply(std::string_view(link.input).substr(at), used, outcome);
            if (parsed == Parse::kWhole) {
                at += used;
                break;
            }
            if (parsed == Parse::kBad || !ReceiveMore(link, deadline)) {
                // Out of step with the server: the connection is of no more use.
                link.fd.Reset();
                link.input.clear();
                throw RpcException(rpc_code::kCallFailed);
            }
        }
    }
    link.input.erase(0, at);
    return outcomes;
}

// ---------------------------------------------------------------------------------------------

RpcServer::RpcServer(std::string endpoint, RpcInterfaceId interface, uint32_t procedureCount,
                     RpcDispatch dispatch)
    : endpoint_(std::move(endpoint)),
      interface_(interface),
      procedureCount_(procedureCount),
      dispatch_(std::move(dispatch)) {}

RpcServer::~RpcServer() {
    Stop();
}

bool RpcServer::Start(std::string* error) {
    auto fail = [&](const std::string& why) {
        if (error != nullptr) {
            *error = why;
        }
        Stop();
        return false;
    };
    if (!SafeEndpoint(endpoint_)) {
        return fail("bad RPC endpoint name " + endpoint_);
    }
    std::string directory = RpcDirectory();
    if (directory.empty()) {
        return fail("no private RPC directory below " + RootDirectory());
    }
    path_ = directory + "/" + endpoint_;
    sockaddr_un address{};
    socklen_t length = 0;
    UniqueFd holder;
    if (!MakeAddress(directory, endpoint_, address, length, holder)) {
        return fail("RPC endpoint path too long: " + path_);
    }
    struct stat info {};
    if (lstat(path_.c_str(), &info) == 0) {
        // A socket left by a server that died is taken over; a live server keeps its endpoint.
        UniqueFd probe(socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
        if (S_ISSOCK(info.st_mode) && probe.Valid() &&
            connect(probe.Get(), reinterpret_cast<const sockaddr*>(&address), length) == 0) {
            return fail("RPC endpoint " + endpoint_ + " is served already");
        }
        if (!S_ISSOCK(info.st_mode) || unlink(path_.c_str()) != 0) {
            return fail("cannot replace " + path_);
        }
    }
    listener_ = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (listener_ < 0 ||
        bind(listener_, reinterpret_cast<const sockaddr*>(&address), length) != 0) {
        return fail("cannot bind " + path_ + ": " + std::strerror(errno));
    }
    // The directory is private already; the socket is the owner's alone as well.
    if (chmod(path_.c_str(), 0600) != 0 || listen(listener_, kBacklog) != 0 ||
        pipe2(wake_, O_CLOEXEC | O_NONBLOCK) != 0) {
        return fail("cannot listen on " + path_);
    }
    epoll_ = epoll_create1(EPOLL_CLOEXEC);
    if (epoll_ < 0 || !WatchFd(epoll_, wake_[0], kWakeTag) ||
        !WatchFd(epoll_, listener_, kListenerTag)) {
        return fail("no wake-up for the RPC server's thread");
    }
    thread_ = std::thread([this] { Loop(); });
    return true;
}

void RpcServer::Stop() {
    if (thread_.joinable()) {
        char one = 1;
        (void)!write(wake_[1], &one, 1);
        thread_.join();
    }
    if (listener_ >= 0) {
        close(listener_);
        listener_ = -1;
        unlink(path_.c_str());
    }
    for (int* fd : {&wake_[0], &wake_[1], &epoll_}) {
        if (*fd >= 0) {
            close(*fd);
            *fd = -1;
        }
    }
}

struct RpcServer::Client {
    UniqueFd fd;
    RpcPeer peer;
    std::string input;  // bytes of calls not yet served
    int64_t since = 0;  // when the call still partly in `input` began; 0 without one
};

void RpcServer::Loop() {
    // The set is kept from call to call: a connection is in it from its accept to its drop.
    std::map<uint64_t, std::unique_ptr<Client>> clients;
    uint64_t nextClient = kFirstClientTag;
    auto scratch = std::make_unique_for_overwrite<char[]>(kReadChunk);
    for (;;) {
        int64_t now = NowMs();
        int64_t due = -1;
        for (const auto& [tag, client] : clients) {
            if (client->since != 0) {
                int64_t end = client->since + kServerTimeoutMs;
                due = due < 0 ? end : std::min(due, end);
            }
        }
        int timeout = due < 0 ? -1 : static_cast<int>(std::max<int64_t>(due - now, 0));
        epoll_event events[16];
        int ready = epoll_wait(epoll_, events, 16, timeout);
        if (ready < 0 && errno != EINTR) {
            return;
        }
        if (ready < 0) {
            continue;
        }
        bool accept = false;
        now = NowMs();
        for (int i = 0; i < ready; ++i) {
            const uint64_t tag = events[i].data.u64;
            if (tag == kWakeTag) {
                return;
            }
            if (tag == kListenerTag) {
                accept = true;  // after the calls that came with it, as they came
                continue;
            }
            auto found = clients.find(tag);
            if (found == clients.end()) {
                continue;
            }
            Client& client = *found->second;
            ssize_t got = recv(client.fd.Get(), scratch.get(), kReadChunk, MSG_DONTWAIT);
            bool drop = got == 0 || (got < 0 && errno != EINTR && errno != EAGAIN);
            if (got > 0) {
                client.input.append(scratch.get(), static_cast<std::size_t>(got));
                drop = !Serve(client);
                now = NowMs();
            }
            if (drop) {
                clients.erase(found);  // closing it takes it out of the set
            }
        }
        // A call begun must come whole within a second.
        std::erase_if(clients, [now](const auto& entry) {
            return entry.second->since != 0 && now - entry.second->since >= kServerTimeoutMs;
        });
        if (accept) {
            auto client = std::make_unique<Client>();
            client->fd.Reset(accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK));
            // Only our own user's processes are served; the socket's mode says the same.
            if (client->fd.Valid() && clients.size() < kMaxClients &&
                PeerOf(client->fd.Get(), client->peer) && client->peer.uid == geteuid() &&
                WatchFd(epoll_, client->fd.Get(), nextClient)) {
                clients[nextClient++] = std::move(client);
            }
        }
    }
}

bool RpcServer::Serve(Client& client) {
    std::string replies;
    std::size_t at = 0;
    bool keep = true;
    while (keep) {
        RpcRequest request;
        request.peer = client.peer;
        RpcInterfaceId asked;
        std::size_t used = 0;
        Parse parsed =
            rpc_wire::ParseCall(std::string_view(client.input).substr(at), used, request, asked);
        if (parsed == Parse::kNeedMore) {
            break;
        }
        uint32_t exception = 0;
        RpcResult result;
        if (parsed == Parse::kBad) {
            // No way to tell where the next call would begin: answered, then closed.
            exception = rpc_code::kBadStubData;
            keep = false;
        } else {
            at += used;
            if (!(asked == interface_)) {
                exception = rpc_code::kUnknownInterface;
            } else if (request.procedure >= procedureCount_) {
                exception = rpc_code::kProcedureOutOfRange;
            } else {
                try {
                    result = dispatch_(request);
                } catch (const RpcException& raised) {
                    exception = raised.Code();
                } catch (...) {
                    exception = rpc_code::kCallFailed;
                }
            }
        }
        if (result.isText && result.text && result.text->size() > kRpcMaxText) {
            result.text->resize(kRpcMaxText);
        }
        rpc_wire::AppendReply(replies, exception, result);
    }
    client.input.erase(0, at);
    if (client.input.empty()) {
        client.since = 0;
    } else if (at > 0 || client.since == 0) {
        client.since = NowMs();
    }
    // The replies of everything that came together go back together.
    if (!replies.empty() && !WriteAll(client.fd.Get(), replies, NowMs() + kServerTimeoutMs)) {
        return false;
    }
    return keep;
}

}  // namespace kestrel::platform
