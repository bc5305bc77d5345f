#include "comm/socket_endpoint.h"

#include <arpa/inet.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <charconv>
#include <mutex>
#include <string>

#include "foundation/config_manager.h"
#include "foundation/event.h"
#include "foundation/status.h"

namespace kestrel {
namespace {

struct ServiceRow {
    const char* name;
    const char* protocol;
    int32_t configId;
    const char* fallback;  // the schema's default, for a process without a configuration store
};

constexpr ServiceRow kServices[] = {
    {"KestrelTcpS", "tcp", 216, "6667"},  {"KestrelTcpA", "tcp", 217, "6668"},
    {"KestrelUdp", "udp", 218, "6666"},   {"KestrelSpxS", "spx", 219, "26547"},
    {"KestrelSpxA", "spx", 220, "26548"}, {"KestrelIpx", "ipx", 221, "26549"},
};

// A configured port: a whole decimal number of 16 bits, else 0.
uint16_t ParsePort(const std::string& text) {
    std::size_t begin = text.find_first_not_of(" \t");
    std::size_t end = text.find_last_not_of(" \t");
    if (begin == std::string::npos) {
        return 0;
    }
    uint32_t value = 0;
    const char* first = text.data() + begin;
    const char* last = text.data() + end + 1;
    auto [ptr, ec] = std::from_chars(first, last, value);
    if (ec != std::errc() || ptr != last || value > 0xFFFF) {
        return 0;
    }
    return static_cast<uint16_t>(value);
}

}  // namespace

SocketEndpoint::SocketEndpoint(int32_t mode, int32_t serviceIndex, int32_t ipx, int32_t family,
                               int32_t protocol)
    : serviceIndex_(serviceIndex),
      family_(family),
      mode_(mode),
      ipx_(ipx),
      protocol_(protocol),
      port_(LookupServicePort(serviceIndex)),
      cancelFd_(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}

SocketEndpoint::~SocketEndpoint() {
    if (socket_ != platform::kInvalidSocket) {
        // Nothing to do about a close that fails in a destructor.
        (void)platform::CloseSocket(socket_);
    }
}

uint16_t SocketEndpoint::LookupServicePort(int32_t serviceIndex) {
    if (serviceIndex < 0 || serviceIndex >= static_cast<int32_t>(std::size(kServices))) {
        return 0;
    }
    const ServiceRow& row = kServices[serviceIndex];
    std::string configured = row.fallback;
    if (ConfigManager* config = ConfigManager::Instance()) {
        (void)config->GetById(row.configId, configured);  // a missing key gives the schema default
    }
    uint16_t port = 0;
    if (platform::ServicePort(row.name, row.protocol, port)) {
        return port;
    }
    return htons(ParsePort(configured));
}

Status SocketEndpoint::Create() {
    std::lock_guard hold(handleLock_);
    if (socket_ != platform::kInvalidSocket) {
        // The old socket is replaced whatever its close answers.
        (void)platform::CloseSocket(socket_);
    }
    socket_ = platform::CreateSocket(family_, socketType_, protocol_);
    return socket_ == platform::kInvalidSocket ? Status::kSocketNotCreated : Status::kOk;
}

Status SocketEndpoint::Close() {
    {
        std::lock_guard hold(handleLock_);
        if (socket_ == platform::kInvalidSocket) {
            return Status::kNoSocket;
        }
        (void)platform::CloseSocket(socket_);  // the socket is gone either way
        socket_ = platform::kInvalidSocket;
    }
    SetState(kClosed);
    return Status::kOk;
}

Status SocketEndpoint::Bind(const void* socketAddress) {
    if (socket_ != platform::kInvalidSocket &&
        platform::Bind(socket_, socketAddress, ipx_ != 0 ? 14 : 16) == 0) {
        SetState(kOpen);
        return Status::kOk;
    }
    (void)Close();  // the bind's failure is the answer
    SetState(kClosed);
    return Status::kBindRefused;
}

void SocketEndpoint::SetCancelEvent(Event* event) {
    cancelEvent_ = event;
}

void SocketEndpoint::CancelWaits() {
    cancelled_.store(true);
    if (cancelFd_.Valid()) {
        uint64_t one = 1;
        // Fails only when the counter is full, and then it is readable already.
        (void)!write(cancelFd_.Get(), &one, sizeof one);
    }
}

void SocketEndpoint::EndReads() {
    // Under the handle's lock: a number closed meanwhile (and perhaps taken by another socket)
    // is never shut.
    std::lock_guard hold(handleLock_);
    if (socket_ != platform::kInvalidSocket) {
        (void)::shutdown(socket_, SHUT_RD);  // a socket not connected has nothing to end
    }
}

void SocketEndpoint::ClearCancel() {
    if (cancelFd_.Valid()) {
        uint64_t count = 0;
        (void)!read(cancelFd_.Get(), &count, sizeof count);  // EAGAIN: nothing to clear
    }
    cancelled_.store(false);
}

bool SocketEndpoint::Cancelled() const {
    return cancelled_.load() || (cancelEvent_ != nullptr && cancelEvent_->IsSet() != 0);
}

Status SocketEndpoint::WaitReadable() {
    // Four waits of a second, the cancel event looked at after each quiet one; CancelWaits
    // ends the wait at once.
    constexpr int32_t kWaits = 4;
    constexpr int32_t kWaitMs = 1000;
    // A cancel event that can be watched beside the socket ends the wait the moment it is set,
    // so one wait stands for the four. One already set gets the first second's wait, as ever.
    const int eventFd = cancelEvent_ != nullptr ? cancelEvent_->ReadinessFd() : -1;
    if (eventFd >= 0 && !Cancelled()) {
        int32_t ready =
            platform::WaitReadableOrWoken(socket_, cancelFd_.Get(), eventFd, kWaits * kWaitMs);
        return ready == 1 && !Cancelled() ? Status::kOk : Status::kReceiveFailed;
    }
    for (int32_t i = 0; i < kWaits; ++i) {
        int32_t ready = platform::WaitReadableOrWoken(socket_, cancelFd_.Get(), kWaitMs);
        if (ready == 1) {
            return Cancelled() ? Status::kReceiveFailed
                               : Status::kOk;  // a stopping thread takes nothing
        }
        if (ready != 0 || Cancelled()) {
            break;
        }
    }
    return Status::kReceiveFailed;
}

bool SocketEndpoint::AwaitReadable(int32_t milliseconds) {
    if (Cancelled()) {
        return false;
    }
    int32_t ready = platform::WaitReadableOrWoken(socket_, cancelFd_.Get(), milliseconds);
    return ready == 1 && !Cancelled();
}

}  // namespace kestrel
