#include "platform/rpc/local_rpc.h"

#include <fcntl.h>
#include <poll.h>
#include <pwd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>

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

// Reads exactly `size` bytes before the deadline: false on time-out, close or error.
bool ReadExact(int fd, void* buffer, std::size_t size, int64_t deadline) {
    auto* at = static_cast<char*>(buffer);
    while (size > 0) {
        int64_t left = deadline - NowMs();
        if (left <= 0) {
            return false;
        }
        pollfd entry{fd, POLLIN, 0};
        int ready = poll(&entry, 1, static_cast<int>(left));
        if (ready < 0 && errno == EINTR) {
            continue;
        }
        if (ready <= 0) {
            return false;
        }
        ssize_t got = recv(fd, at, size, 0);
        if (got < 0 && (errno == EINTR || errno == EAGAIN)) {
            continue;
        }
        if (got <= 0) {
            return false;
        }
        at += got;
        size -= static_cast<std::size_t>(got);
    }
    return true;
}

bool WriteAll(int fd, const std::string& bytes, int64_t deadline) {
    std::size_t done = 0;
    while (done < bytes.size()) {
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
        ssize_t sent = send(fd, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
        if (sent < 0 && (errno == EINTR || errno == EAGAIN)) {
            continue;
        }
        if (sent <= 0) {
            return false;
        }
        done += static_cast<std::size_t>(sent);
    }
    return true;
}

// One present-flag, length and bytes; false when broken or too long.
bool ReadText(int fd, RpcString& text, int64_t deadline) {
    unsigned char head[5];
    if (!ReadExact(fd, head, sizeof head, deadline)) {
        return false;
    }
    uint32_t size = GetU32(head + 1);
    if (head[0] > 1 || size > kRpcMaxText || (head[0] == 0 && size != 0)) {
        return false;
    }
    if (head[0] == 0) {
        text.reset();
        return true;
    }
    std::string bytes(size, '\0');
    if (size > 0 && !ReadExact(fd, bytes.data(), size, deadline)) {
        return false;
    }
    text = std::move(bytes);
    return true;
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

std::optional<uid_t> ExpectedRpcServerUser() {
    std::string user = Setting("RpcServerUser");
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

RpcResult RpcCall(const RpcBindingHandle& binding, const RpcInterfaceId& interface,
                  uint32_t procedure, std::initializer_list<const char*> arguments) {
    // Checked before anything is sent, as the marshalling of a null [in, string] does.
    for (const char* argument : arguments) {
        if (argument == nullptr) {
            throw RpcException(rpc_code::kNullReference);
        }
        if (std::strlen(argument) > kRpcMaxText) {
            throw RpcException(rpc_code::kBadStubData);
        }
    }
    if (arguments.size() > kMaxArguments) {
        throw RpcException(rpc_code::kBadStubData);
    }
    std::optional<uid_t> server = ExpectedRpcServerUser();
    if (!server) {
        throw RpcException(rpc_code::kAccessDenied);
    }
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
    if (!PeerOf(fd.Get(), peer) || peer.uid != *server) {
        throw RpcException(rpc_code::kAccessDenied);
    }

    std::string request;
    PutU32(request, kRequestMagic);
    request.append(reinterpret_cast<const char*>(interface.uuid.data()), interface.uuid.size());
    PutU16(request, interface.major);
    PutU16(request, interface.minor);
    PutU32(request, procedure);
    request += static_cast<char>(arguments.size());
    for (const char* argument : arguments) {
        PutText(request, std::string(argument));
    }
    int64_t deadline = NowMs() + kClientTimeoutMs;
    if (!WriteAll(fd.Get(), request, deadline)) {
        throw RpcException(rpc_code::kCallFailed);
    }
    unsigned char head[5];
    if (!ReadExact(fd.Get(), head, sizeof head, deadline)) {
        throw RpcException(rpc_code::kCallFailed);
    }
    if (uint32_t exception = GetU32(head); exception != 0) {
        throw RpcException(exception);
    }
    RpcResult result;
    if (head[4] == kKindLong) {
        unsigned char value[4];
        if (!ReadExact(fd.Get(), value, sizeof value, deadline)) {
            throw RpcException(rpc_code::kCallFailed);
        }
        result.value = static_cast<int32_t>(GetU32(value));
    } else if (head[4] == kKindText) {
        result.isText = true;
        if (!ReadText(fd.Get(), result.text, deadline)) {
            throw RpcException(rpc_code::kCallFailed);
        }
    } else {
        throw RpcException(rpc_code::kCallFailed);
    }
    return result;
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
    for (int& fd : wake_) {
        if (fd >= 0) {
            close(fd);
            fd = -1;
        }
    }
}

void RpcServer::Loop() {
    for (;;) {
        pollfd entries[2] = {{wake_[0], POLLIN, 0}, {listener_, POLLIN, 0}};
        int ready = poll(entries, 2, -1);
        if (ready < 0 && errno != EINTR) {
            return;
        }
        if ((entries[0].revents & POLLIN) != 0) {
            return;
        }
        if ((entries[1].revents & POLLIN) == 0) {
            continue;
        }
        UniqueFd connection(accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC));
        if (connection.Valid()) {
            Serve(connection.Get());
        }
    }
}

void RpcServer::Serve(int connection) {
    int64_t deadline = NowMs() + kServerTimeoutMs;
    RpcRequest request;
    // Only our own user's processes are served; the socket's mode says the same.
    if (!PeerOf(connection, request.peer) || request.peer.uid != geteuid()) {
        return;
    }
    unsigned char head[29];
    if (!ReadExact(connection, head, sizeof head, deadline)) {
        return;
    }
    uint32_t exception = 0;
    if (GetU32(head) != kRequestMagic || head[28] > kMaxArguments) {
        exception = rpc_code::kBadStubData;
    } else {
        for (uint8_t i = 0; i < head[28]; ++i) {
            RpcString argument;
            if (!ReadText(connection, argument, deadline)) {
                exception = rpc_code::kBadStubData;
                break;
            }
            request.arguments.push_back(std::move(argument));
        }
    }
    RpcInterfaceId asked;
    std::memcpy(asked.uuid.data(), head + 4, asked.uuid.size());
    asked.major = GetU16(head + 20);
    asked.minor = GetU16(head + 22);
    request.procedure = GetU32(head + 24);
    RpcResult result;
    if (exception == 0 && !(asked == interface_)) {
        exception = rpc_code::kUnknownInterface;
    } else if (exception == 0 && request.procedure >= procedureCount_) {
        exception = rpc_code::kProcedureOutOfRange;
    } else if (exception == 0) {
        try {
            result = dispatch_(request);
        } catch (const RpcException& raised) {
            exception = raised.Code();
        } catch (...) {
            exception = rpc_code::kCallFailed;
        }
    }
    std::string reply;
    PutU32(reply, exception);
    if (exception != 0) {
        reply += static_cast<char>(kKindLong);
        PutU32(reply, 0);
    } else if (result.isText) {
        reply += static_cast<char>(kKindText);
        if (result.text && result.text->size() > kRpcMaxText) {
            result.text->resize(kRpcMaxText);
        }
        PutText(reply, result.text);
    } else {
        reply += static_cast<char>(kKindLong);
        PutU32(reply, static_cast<uint32_t>(result.value));
    }
    (void)WriteAll(connection, reply, NowMs() + kServerTimeoutMs);
}

}  // namespace kestrel::platform
