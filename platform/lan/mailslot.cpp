/*
 * Sends and receives mailslot messages as UDP datagrams. WriteMailslot parses the path, puts the
 * target and mailslot name in front of the data and sends the result to each configured broadcast
 * address. On the other side Create binds one socket per address, and Receive drains these
 * sockets, drops what is not addressed to this mailslot and queues the rest for Read. Read does
 * its own receiving, so nothing is taken from the sockets between calls. Cancel makes an event
 * counter readable, which wakes the poll inside Receive.
 */
#include "platform/lan/mailslot.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <strings.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>

#include "platform/config/path.h"
#include "platform/config/settings.h"
#include "platform/config/text.h"
#include "platform/net/sockets.h"

namespace kestrel::platform {

namespace {

using Clock = std::chrono::steady_clock;

// Opens each datagram; whatever else arrives on the port fails this test and is ignored.
constexpr std::string_view kMagic = "KMS1";
constexpr std::size_t kLargestDatagram = 65507;
// Messages kept unread at most; more are dropped, as a full mailslot drops them.
constexpr std::size_t kMaxQueued = 64;

bool Separator(char c) {
    return c == '\\' || c == '/';
}

// The ranges are spelled out so that the locale has no say. A NUL byte is refused too, which
// matters because NUL ends the name in the datagram.
bool NameChar(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' ||
           c == '_' || c == '-' || c == '$';
}

// A socket that receives the broadcasts to `target` on the mailslot port.
UniqueFd BindReceiver(in_addr target, uint16_t port) {
    UniqueFd fd(::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0));
    if (!fd.Valid()) {
        return fd;
    }
    // Must be set before bind: it is what lets several mailslots, in this or other processes,
    // share the port.
    int one = 1;
    (void)::setsockopt(fd.Get(), SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr = target;
    if (::bind(fd.Get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        fd.Reset();
    }
    return fd;
}

}  // namespace

std::optional<MailslotName> ParseMailslotName(std::string_view path) {
    std::optional<UncName> parts = SplitUncName(path, "MAILSLOT");
    if (!parts) {
        return std::nullopt;
    }
    std::string target = std::move(parts->host);
    std::string name = std::move(parts->rest);
    for (char& c : name) {
        if (Separator(c)) {
            c = '\\';  // a mailslot name may have levels: one spelling for the wire
        } else if (!NameChar(c)) {
            return std::nullopt;
        }
    }
    // Replaced before the name goes on the wire, since receivers compare the target with their own
    // computer name and "." would match none of them.
    if (target == ".") {
        target = ComputerName();
    }
    if (target != "*" && !IsValidHostName(target)) {
        return std::nullopt;
    }
    return MailslotName{std::move(target), std::move(name)};
}

std::string MailslotDatagram(std::string_view target, std::string_view name,
                             std::string_view data) {
    // Target "LAB", name "ALERT" and data "hi" give 4 + 3 + 1 + 5 + 1 + 2 = 16 bytes. The data
    // comes last and needs no terminator, because the datagram's length ends it.
    std::string datagram(kMagic);
    datagram += target;
    datagram += '\0';
    datagram += name;
    datagram += '\0';
    datagram += data;
    return datagram;
}

std::optional<MailslotMessage> ParseMailslotDatagram(std::string_view datagram) {
    if (datagram.substr(0, kMagic.size()) != kMagic) {
        return std::nullopt;
    }
    datagram.remove_prefix(kMagic.size());
    std::size_t first = datagram.find('\0');
    if (first == std::string_view::npos) {
        return std::nullopt;
    }
    // Only the first two NULs separate, so the data may contain more. In "LAB\0ALERT\0hi" they
    // stand at 3 and 9, the name has 9 - 3 - 1 = 5 characters and the data starts at 10. A
    // datagram that ends with the second NUL carries an empty message.
    std::size_t second = datagram.find('\0', first + 1);
    if (second == std::string_view::npos) {
        return std::nullopt;
    }
    return MailslotMessage{std::string(datagram.substr(0, first)),
                           std::string(datagram.substr(first + 1, second - first - 1)),
                           std::string(datagram.substr(second + 1))};
}

// ---------------------------------------------------------------------------------------------

int32_t Mailslot::Create(std::string_view path, std::size_t maxMessage, int32_t readTimeoutMs,
                         std::unique_ptr<Mailslot>& out) {
    out.reset();
    // "*" is a valid target for writing only; a mailslot that is read needs one computer name.
    std::optional<MailslotName> parsed = ParseMailslotName(path);
    if (!parsed || parsed->target == "*") {
        return kErrorBadPathName;
    }
    std::unique_ptr<Mailslot> made(new Mailslot());
    made->computer_ = parsed->target;
    made->name_ = parsed->name;
    made->domain_ = Domain();
    made->maxMessage_ = maxMessage;
    made->readTimeoutMs_ = readTimeoutMs;
    uint16_t port = MailslotPort();
    for (in_addr target : BroadcastAddresses()) {
        UniqueFd fd = BindReceiver(target, port);
        if (!fd.Valid()) {
            return kErrorAlreadyExists;
        }
        // The descriptor is copied into the poll list before `fd` is moved away.
        made->watched_.push_back(pollfd{fd.Get(), POLLIN, 0});
        made->sockets_.push_back(std::move(fd));
    }
    if (made->sockets_.empty()) {
        return kErrorAlreadyExists;
    }
    made->cancel_.Reset(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
    if (!made->cancel_.Valid()) {
        return kErrorAlreadyExists;
    }
    // Has to stay the last entry: Receive looks for the cancel in watched_.back().
    made->watched_.push_back(pollfd{made->cancel_.Get(), POLLIN, 0});
    out = std::move(made);
    return 0;
}

bool Mailslot::AddressedHere(std::string_view target, std::string_view name) const {
    return strcasecmp(std::string(name).c_str(), name_.c_str()) == 0 &&
           (target == "*" || EqualsNoCase(target, computer_) || EqualsNoCase(target, domain_));
}

bool Mailslot::Receive(int32_t waitMs, bool* quiet) {
    int ready = ::poll(watched_.data(), watched_.size(), waitMs);
    if (quiet != nullptr) {
        *quiet = ready == 0;
    }
    // An interrupted poll also returns true, but with `quiet` false, so Read works out the time
    // left and waits again.
    if (ready <= 0) {
        return true;
    }
    if (watched_.back().revents != 0) {
        return false;  // the counter is never read: every later read sees the cancel too
    }
    if (datagram_ == nullptr) {
        // Kept and never cleared: only what a receive wrote is looked at.
        datagram_ = std::make_unique_for_overwrite<char[]>(kLargestDatagram);
    }
    std::string_view datagram(datagram_.get(), kLargestDatagram);
    for (pollfd& entry : watched_) {
        if ((entry.revents & POLLIN) == 0) {
            continue;
        }
        // Reads until recv reports nothing more. Datagrams are taken off the socket even when the
        // queue is full or they are meant for others; left there, they would make the next poll
        // return at once.
        for (;;) {
            ssize_t got = ::recv(entry.fd, datagram_.get(), datagram.size(), MSG_DONTWAIT);
            if (got < 0) {
                break;
            }
            std::optional<MailslotMessage> message =
                ParseMailslotDatagram(std::string_view(datagram.data(), static_cast<size_t>(got)));
            // A message over the mailslot's limit is not taken, as on Windows.
            if (message && AddressedHere(message->target, message->name) &&
                (maxMessage_ == 0 || message->data.size() <= maxMessage_) &&
                queue_.size() < kMaxQueued) {
                queue_.push_back(std::move(message->data));
            }
        }
    }
    return true;
}

void Mailslot::Cancel() {
    // The counter is non-blocking, so Cancel does not hang however often it is called.
    uint64_t one = 1;
    (void)!::write(cancel_.Get(), &one, sizeof one);
}

int32_t Mailslot::Read(void* buffer, std::size_t capacity, std::size_t& got) {
    got = 0;
    auto deadline = Clock::now() + std::chrono::milliseconds(std::max(readTimeoutMs_, 0));
    // A message queued by an earlier Receive is handed out without touching the sockets. Otherwise
    // the loop goes on until one arrives, as a datagram for another mailslot ends the poll but not
    // the wait.
    while (queue_.empty()) {
        int32_t wait = -1;
        if (readTimeoutMs_ >= 0) {
            auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now())
                    .count();
            // Reached at once with a time-out of 0, which makes Read a poll, and also when less
            // than a millisecond is left, since the division rounds down.
            if (left <= 0) {
                // One look at what came meanwhile.
                if (!Receive(0)) {
                    return kErrorOperationAborted;
                }
                if (queue_.empty()) {
                    return kErrorSemTimeout;
                }
                break;
            }
            wait = static_cast<int32_t>(left);
        }
        bool quiet = false;
        if (!Receive(wait, &quiet)) {
            return kErrorOperationAborted;
        }
        if (quiet && wait >= 0 && queue_.empty()) {
            // The wait ran to its end with nothing: that was the last look.
            return kErrorSemTimeout;
        }
    }
    std::string message = std::move(queue_.front());
    queue_.pop_front();
    if (message.size() > capacity) {
        return kErrorInsufficientBuffer;
    }
    // An empty message is a success with length 0, and `buffer` may then be null.
    if (!message.empty()) {
        std::memcpy(buffer, message.data(), message.size());
    }
    got = message.size();
    return 0;
}

// ---------------------------------------------------------------------------------------------

int32_t WriteMailslot(std::string_view path, const void* data, std::size_t length) {
    std::optional<MailslotName> parsed = ParseMailslotName(path);
    if (!parsed) {
        return kErrorBadPathName;
    }
    bool domainWide = parsed->target == "*" || EqualsNoCase(parsed->target, Domain());
    // The limit applies to the data alone: 424 bytes go to a domain or "*", 425 are refused. A
    // message to a single computer is bounded only by the datagram size below.
    if (domainWide && length > kDomainMailslotLimit) {
        return kErrorInvalidParameter;
    }
    std::string datagram = MailslotDatagram(
        parsed->target, parsed->name,
        std::string_view(static_cast<const char*>(data), data != nullptr ? length : 0));
    // The header counts here: for target "LAB" and name "ALERT" it takes 14 bytes, leaving 65493
    // for data.
    if (datagram.size() > kLargestDatagram) {
        return kErrorInvalidParameter;
    }
    UniqueFd fd(::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0));
    if (!fd.Valid()) {
        return kErrorFileNotFound;
    }
    // Without this option the system refuses to send to a broadcast address.
    int one = 1;
    (void)::setsockopt(fd.Get(), SOL_SOCKET, SO_BROADCAST, &one, sizeof one);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(MailslotPort());
    bool taken = false;
    // Only the configured targets: nothing leaves the machine unless the setting says so.
    for (in_addr target : BroadcastAddresses()) {
        to.sin_addr = target;
        ssize_t sent = ::sendto(fd.Get(), datagram.data(), datagram.size(), 0,
                                reinterpret_cast<const sockaddr*>(&to), sizeof to);
        // One address that accepts the whole datagram is enough, yet the rest are still tried.
        // Success means the datagram was sent, not that any mailslot received it; with no address
        // configured the write fails.
        taken = taken || sent == static_cast<ssize_t>(datagram.size());
    }
    return taken ? 0 : kErrorFileNotFound;
}

int32_t InterrogateService(std::string_view service, int32_t& state) {
    state = 0;
    if (!EqualsNoCase(service, "LanmanWorkstation")) {
        return kErrorServiceDoesNotExist;
    }
    // The setting is asked for at each call, and a refused service name leaves `state` at 0.
    state = LanEmulation() ? 4 : 1;
    return 0;
}

}  // namespace kestrel::platform
