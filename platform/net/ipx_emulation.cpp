/*
 * Lets callers that speak IPX addresses and packets work over UDP and TCP sockets. CreateIpxSocket
 * and SpxAccept enter each new socket in a registry, which the other calls consult to tell the
 * kinds apart and to find the receive state; ForgetIpxSocket takes it out again. Addresses are
 * translated on the way in and out, so the system sees only IPv4. On the stream side, SpxSend puts
 * a length before each packet, and SpxRecv collects bytes until whole packets can be queued and
 * read. One mutex guards the registry and another each socket's buffers, and the two are not held
 * together.
 */
#include "platform/net/ipx_emulation.h"

#include <arpa/inet.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/config/settings.h"

namespace kestrel::platform {
namespace {

// Must stay the size of the uint32_t that SpxSend writes and TakePackets reads.
constexpr std::size_t kLengthWord = 4;

// What the emulation knows of one socket. An SPX socket's received bytes wait here until they
// make whole packets; a packet read in part keeps its rest.
struct Emulated {
    // Set before the entry enters the registry and not changed after, which is why it is read
    // without the mutex.
    bool spx = false;
    // Guards raw, packets and offset.
    std::mutex mutex;
    std::string raw;                  // bytes that do not make a whole packet yet
    std::deque<std::string> packets;  // whole packets not yet read
    // Less than the front packet's size while one waits, and back to 0 when that packet is
    // removed.
    std::size_t offset = 0;           // read from packets.front()
};

std::mutex registryMutex;
// The map is never destroyed, so a thread still running at program exit finds it intact. Callers
// hold registryMutex.
std::map<Socket, std::shared_ptr<Emulated>>& Registry() {
    static auto* registry = new std::map<Socket, std::shared_ptr<Emulated>>();
    return *registry;
}

// The shared pointer keeps the state alive for a receive in progress even if another thread
// forgets the socket meanwhile.
std::shared_ptr<Emulated> Find(Socket socket) {
    std::lock_guard lock(registryMutex);
    auto found = Registry().find(socket);
    return found == Registry().end() ? nullptr : found->second;
}

void Remember(Socket socket, bool spx) {
    auto entry = std::make_shared<Emulated>();
    entry->spx = spx;
    std::lock_guard lock(registryMutex);
    // Replaces an entry left under the same descriptor number, so a new socket starts with empty
    // buffers.
    Registry()[socket] = std::move(entry);
}

bool ReadBlock(const void* address, int32_t length, IpxSockAddr& block) {
    if (address == nullptr || (length != 14 && length != 16)) {
        errno = EFAULT;
        return false;
    }
    // Copies 14 bytes for either length, leaving out the last two of a 16-byte block. Copying also
    // spares the caller's block from having to be aligned.
    std::memcpy(&block, address, sizeof block);
    if (block.family != kFamilyIpx) {
        errno = EAFNOSUPPORT;
        return false;
    }
    return true;
}

// The source address the system picks towards the first broadcast target (a connected UDP
// socket sends nothing); 127.0.0.1 when there is none.
in_addr PrimaryAddress() {
    in_addr fallback{};
    fallback.s_addr = htonl(INADDR_LOOPBACK);
    std::vector<in_addr> targets = BroadcastAddresses();
    if (targets.empty()) {
        return fallback;
    }
    int probe = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (probe < 0) {
        return fallback;
    }
    // Without this option Linux refuses to connect a UDP socket to a broadcast address.
    int on = 1;
    (void)::setsockopt(probe, SOL_SOCKET, SO_BROADCAST, &on, sizeof on);
    sockaddr_in target{};
    target.sin_family = AF_INET;
    target.sin_port = htons(9);
    target.sin_addr = targets.front();
    sockaddr_in own{};
    socklen_t size = sizeof own;
    // The loopback address stands unless all three steps below succeed.
    in_addr found = fallback;
    if (::connect(probe, reinterpret_cast<const sockaddr*>(&target), sizeof target) == 0 &&
        ::getsockname(probe, reinterpret_cast<sockaddr*>(&own), &size) == 0 &&
        own.sin_addr.s_addr != htonl(INADDR_ANY)) {
        found = own.sin_addr;
    }
    ::close(probe);
    return found;
}

void NoDelay(Socket socket) {
    int on = 1;
    // Refused, the packets still go out, only later.
    (void)::setsockopt(socket, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
}

// Moves the whole packets out of `raw`; false for a length word beyond the limit.
bool TakePackets(Emulated& state) {
    // `at` is the start of the next unread frame. With raw holding 00 00 00 03 a b c 00 00, the
    // first pass queues "abc" and moves `at` to 7; the two bytes left are too few for a length
    // word, so they stay for the next receive.
    std::size_t at = 0;
    while (state.raw.size() - at >= kLengthWord) {
        uint32_t word = 0;
        std::memcpy(&word, state.raw.data() + at, kLengthWord);
        std::size_t length = ntohl(word);
        // Checked before waiting for the packet's bytes, so raw does not grow towards a length
        // that would be refused anyway. A length equal to the limit passes.
        if (length > kSpxMaxPacket) {
            return false;
        }
        // Cannot wrap below zero: the loop condition guarantees that at least the length word is
        // there.
        if (state.raw.size() - at - kLengthWord < length) {
            break;
        }
        if (length > 0) {  // an empty packet carries nothing to read
            state.packets.emplace_back(state.raw, at + kLengthWord, length);
        }
        at += kLengthWord + length;
    }
    // One erase for all the packets taken, instead of shifting the rest of the buffer after each.
    state.raw.erase(0, at);
    return true;
}

// Copies from the first waiting packet; -1 with EAGAIN when none waits.
ssize_t ReadBuffered(Emulated& state, void* buffer, std::size_t length) {
    // The caller holds state.mutex, as the queue and the offset change together.
    if (state.packets.empty()) {
        errno = EAGAIN;
        return -1;
    }
    const std::string& packet = state.packets.front();
    std::size_t left = packet.size() - state.offset;
    std::size_t copied = std::min(left, length);
    std::memcpy(buffer, packet.data() + state.offset, copied);
    // A 10-byte packet read with a 4-byte buffer fails twice with EMSGSIZE, each time with 4 valid
    // bytes in the buffer, and the third call returns 2. An exact fit is a full read and removes
    // the packet.
    if (copied < left) {
        state.offset += copied;
        errno = EMSGSIZE;
        return -1;
    }
    state.packets.pop_front();
    state.offset = 0;
    return static_cast<ssize_t>(copied);
}

// The IPv4 address that an address block (14 or 16 bytes) stands for.
bool BlockToInet(const void* address, int32_t length, sockaddr_in& inet, bool& broadcast) {
    // The outputs count only when this returns true; otherwise errno tells whether the block or
    // its network was refused.
    IpxSockAddr block;
    return ReadBlock(address, length, block) && IpxToInet(block, inet, broadcast);
}

}  // namespace

IpxSockAddr IpxFromInet(const sockaddr_in& address) {
    IpxSockAddr block;
    uint32_t net = htonl(IpxNetwork());
    std::memcpy(block.net, &net, sizeof block.net);
    std::memcpy(block.node + 2, &address.sin_addr.s_addr, 4);
    block.socket = address.sin_port;
    return block;
}

bool IpxToInet(const IpxSockAddr& address, sockaddr_in& inet, bool& broadcast) {
    uint32_t net = 0;
    std::memcpy(&net, address.net, sizeof net);
    net = ntohl(net);
    // On this failure `inet` and `broadcast` are left as they were, so callers set them
    // beforehand.
    if (net != 0 && net != IpxNetwork()) {
        errno = ENETUNREACH;
        return false;
    }
    inet = sockaddr_in{};
    inet.sin_family = AF_INET;
    inet.sin_port = address.socket;
    broadcast = std::all_of(std::begin(address.node), std::end(address.node),
                            [](uint8_t byte) { return byte == 0xFF; });
    if (broadcast) {
        inet.sin_addr.s_addr = htonl(INADDR_BROADCAST);
    } else {
        std::memcpy(&inet.sin_addr.s_addr, address.node + 2, 4);
    }
    return true;
}

Socket CreateIpxSocket(int32_t type, int32_t protocol) {
    if (!IpxEmulation()) {
        errno = EAFNOSUPPORT;
        return kInvalidSocket;
    }
    // Type and protocol must match as a pair; a datagram type with the SPX protocol, for instance,
    // is refused below.
    bool spx = type == kSequencedPackets && protocol == kSpxProtocol;
    if (!spx && !(type == SOCK_DGRAM && protocol == kIpxProtocol)) {
        errno = EPROTONOSUPPORT;
        return kInvalidSocket;
    }
    Socket made = ::socket(AF_INET, (spx ? SOCK_STREAM : SOCK_DGRAM) | SOCK_CLOEXEC, 0);
    if (made != kInvalidSocket) {
        // A failed socket is not entered, and its errno reaches the caller.
        Remember(made, spx);
    }
    return made;
}

bool IsIpxSocket(Socket socket) {
    return Find(socket) != nullptr;
}

bool IsSpxSocket(Socket socket) {
    auto entry = Find(socket);
    return entry != nullptr && entry->spx;
}

// Belongs before the close: afterwards the system may give the same number to a new socket, and
// this would erase that one's entry.
void ForgetIpxSocket(Socket socket) {
    std::lock_guard lock(registryMutex);
    Registry().erase(socket);
}

int32_t IpxBind(Socket socket, const void* address, int32_t length) {
    sockaddr_in inet{};
    bool broadcast = false;
    if (!BlockToInet(address, length, inet, broadcast)) {
        return -1;
    }
    // The broadcast node stands for many receivers, so it cannot be a socket's own address.
    if (broadcast) {
        errno = EADDRNOTAVAIL;
        return -1;
    }
    return ::bind(socket, reinterpret_cast<const sockaddr*>(&inet), sizeof inet) == 0 ? 0 : -1;
}

int32_t IpxGetSockName(Socket socket, IpxSockAddr& address) {
    sockaddr_in inet{};
    socklen_t size = sizeof inet;
    if (!IsIpxSocket(socket)) {
        errno = EAFNOSUPPORT;
        return -1;
    }
    if (::getsockname(socket, reinterpret_cast<sockaddr*>(&inet), &size) != 0) {
        return -1;
    }
    if (inet.sin_addr.s_addr == htonl(INADDR_ANY)) {
        inet.sin_addr = PrimaryAddress();
    }
    address = IpxFromInet(inet);
    return 0;
}

int32_t SpxConnect(Socket socket, const void* address, int32_t length) {
    sockaddr_in inet{};
    bool broadcast = false;
    if (!BlockToInet(address, length, inet, broadcast)) {
        return -1;
    }
    // The address is judged first, so a broadcast target gives EADDRNOTAVAIL even on a socket that
    // is not SPX.
    if (broadcast || !IsSpxSocket(socket)) {
        errno = broadcast ? EADDRNOTAVAIL : EPROTOTYPE;
        return -1;
    }
    int result;
    do {
        result = ::connect(socket, reinterpret_cast<const sockaddr*>(&inet), sizeof inet);
    } while (result != 0 && errno == EINTR);
    if (result != 0) {
        return -1;
    }
    // Without it TCP may hold back a small packet while earlier data is unacknowledged.
    NoDelay(socket);
    return 0;
}

int32_t SpxListen(Socket socket, int backlog) {
    if (!IsSpxSocket(socket)) {
        errno = EPROTOTYPE;
        return -1;
    }
    return ::listen(socket, backlog) == 0 ? 0 : -1;
}

Socket SpxAccept(Socket listener, IpxSockAddr* peer) {
    if (!IsSpxSocket(listener)) {
        errno = EPROTOTYPE;
        return kInvalidSocket;
    }
    sockaddr_in inet{};
    socklen_t size = sizeof inet;
    Socket accepted;
    do {
        accepted = ::accept4(listener, reinterpret_cast<sockaddr*>(&inet), &size, SOCK_CLOEXEC);
    } while (accepted == kInvalidSocket && errno == EINTR);
    if (accepted == kInvalidSocket) {
        return kInvalidSocket;
    }
    // An accepted socket inherits nothing from the listener's entry; unregistered, it would be
    // refused by SpxRecv with EPROTOTYPE.
    Remember(accepted, true);
    NoDelay(accepted);
    if (peer != nullptr) {
        *peer = IpxFromInet(inet);
    }
    return accepted;
}

ssize_t SpxSend(Socket socket, const void* data, std::size_t length) {
    // The same limit that TakePackets applies, so an oversized packet fails here and does not
    // break the connection at the receiver.
    if (length > kSpxMaxPacket) {
        errno = EMSGSIZE;
        return -1;
    }
    if (length == 0) {
        return 0;
    }
    // Length word and bytes in one buffer: one send makes one segment on the way.
    std::string packet(kLengthWord + length, '\0');
    // A 3-byte packet goes out as 7 bytes, 00 00 00 03 and the data.
    uint32_t word = htonl(static_cast<uint32_t>(length));
    std::memcpy(packet.data(), &word, kLengthWord);
    std::memcpy(packet.data() + kLengthWord, data, length);
    const char* next = packet.data();
    std::size_t left = packet.size();
    // A part sent must be followed by the rest, or the stream would lose its framing.
    while (left > 0) {
        ssize_t sent = ::send(socket, next, left, MSG_NOSIGNAL);
        if (sent < 0) {
            if (errno == EINTR) {
                continue;
            }
            return -1;
        }
        next += sent;
        left -= static_cast<std::size_t>(sent);
    }
    // Counts the caller's bytes only, without the length word.
    return static_cast<ssize_t>(length);
}

ssize_t SpxRecv(Socket socket, void* buffer, std::size_t length, int flags) {
    std::shared_ptr<Emulated> state = Find(socket);
    if (state == nullptr || !state->spx) {
        errno = EPROTOTYPE;
        return -1;
    }
    // Answered before the queue is looked at, where a waiting packet would turn an empty buffer
    // into EMSGSIZE.
    if (length == 0) {
        return 0;
    }
    // Reused and never cleared: only what a receive wrote is looked at.
    constexpr std::size_t kIncoming = 64 * 1024;
    // One buffer per thread, so the receive can write to it without holding a lock.
    thread_local std::unique_ptr<char[]> incoming =
        std::make_unique_for_overwrite<char[]>(kIncoming);
    for (;;) {
        {
            // Queued packets come first, so data already taken from the socket is returned even if
            // the peer has closed since.
            std::lock_guard lock(state->mutex);
            if (!state->packets.empty()) {
                return ReadBuffered(*state, buffer, length);
            }
        }
        // Outside the lock: a blocking receive must not hold up a readable-wait elsewhere.
        ssize_t got = ::recv(socket, incoming.get(), kIncoming, flags);
        if (got == 0) {
            return 0;  // a packet cut short by the close is lost with the connection
        }
        if (got < 0) {
            if (errno == EINTR) {
                continue;
            }
            return -1;
        }
        // After the bytes are sorted, the loop starts again: it returns a completed packet, or
        // receives once more when there is only part of one. That part stays in raw if the next
        // receive fails with EAGAIN.
        std::lock_guard lock(state->mutex);
        state->raw.append(incoming.get(), static_cast<std::size_t>(got));
        // Packets completed ahead of the bad length word stay in the queue, and later calls still
        // return them.
        if (!TakePackets(*state)) {
            state->raw.clear();
            errno = ECONNABORTED;
            return -1;
        }
    }
}

bool SpxHasBuffered(Socket socket) {
    std::shared_ptr<Emulated> state = Find(socket);
    if (state == nullptr || !state->spx) {
        return false;
    }
    std::lock_guard lock(state->mutex);
    // Bytes of an unfinished packet in raw do not count, since reading them still depends on more
    // data from the socket.
    return !state->packets.empty();
}

ssize_t IpxSendTo(Socket socket, const void* data, std::size_t length, const void* to,
                  int32_t toLength) {
    sockaddr_in inet{};
    bool broadcast = false;
    if (!BlockToInet(to, toLength, inet, broadcast)) {
        return -1;
    }
    return SendTo(socket, data, length, 0, inet);
}

ssize_t IpxRecvFrom(Socket socket, void* buffer, std::size_t length, int flags, IpxSockAddr& from) {
    sockaddr_in inet{};
    ssize_t got = RecvFrom(socket, buffer, length, flags, inet);
    // An empty datagram gives 0 and still has a sender; on an error `from` keeps its old value.
    if (got >= 0) {
        from = IpxFromInet(inet);
    }
    return got;
}

}  // namespace kestrel::platform
