// The SPX emulation's packets ([u32 length, network order][bytes]) of any byte stream, read
// with buffers of any size: no crash, no leak, no read past a buffer, and
// - the bytes read, a packet at a time (its parts read into a buffer too small end in
//   EMSGSIZE), are the packets of the stream in order, empty packets left out;
// - a length word above the limit ends the reading with ECONNABORTED;
// - what a cut stream holds at its end is never handed out as a packet.
// Also the IPX address blocks: an internet address made a block and back is the same address.
#include <arpa/inet.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "platform/net/ipx_emulation.h"
#include "platform/net/sockets.h"

namespace platform = kestrel::platform;

namespace {

void Check(bool condition) {
    if (!condition) {
        std::abort();
    }
}

// The packets the stream holds, and whether a length word is refused.
std::vector<std::string> Packets(std::string_view stream, bool& refused) {
    std::vector<std::string> packets;
    refused = false;
    while (stream.size() >= 4) {
        uint32_t word = 0;
        std::memcpy(&word, stream.data(), 4);
        std::size_t length = ntohl(word);
        if (length > platform::kSpxMaxPacket) {
            refused = true;
            break;
        }
        if (stream.size() - 4 < length) {
            break;
        }
        if (length > 0) {
            packets.emplace_back(stream.substr(4, length));
        }
        stream.remove_prefix(4 + length);
    }
    return packets;
}

void CheckAddress(std::string_view bytes) {
    if (bytes.size() < 6) {
        return;
    }
    sockaddr_in inet{};
    inet.sin_family = AF_INET;
    std::memcpy(&inet.sin_addr, bytes.data(), 4);
    std::memcpy(&inet.sin_port, bytes.data() + 4, 2);
    platform::IpxSockAddr block = platform::IpxFromInet(inet);
    sockaddr_in back{};
    bool broadcast = true;
    Check(platform::IpxToInet(block, back, broadcast));
    Check(!broadcast && back.sin_addr.s_addr == inet.sin_addr.s_addr &&
          back.sin_port == inet.sin_port);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    setenv("KESTREL_IPXEMULATION", "1", 1);
    setenv("KESTREL_IPXNETWORK", "00000001", 1);
    return 0;
}

// The first byte sets the reader's buffer size; the rest is the stream.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1 || size > 65536) {
        return 0;
    }
    std::size_t bufferSize = 1 + data[0] % 64;
    std::string_view stream(reinterpret_cast<const char*>(data) + 1, size - 1);
    CheckAddress(stream);

    // An SPX socket of the emulation, its TCP socket replaced by one end of a local stream.
    platform::Socket socket =
        platform::CreateIpxSocket(platform::kSequencedPackets, platform::kSpxProtocol);
    Check(socket != platform::kInvalidSocket);
    int pair[2];
    Check(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) == 0);
    Check(::dup2(pair[0], socket) == socket);
    ::close(pair[0]);
    std::size_t sent = 0;
    while (sent < stream.size()) {
        // What would block stays unsent: the reader then sees a stream cut there.
        ssize_t n = ::send(pair[1], stream.data() + sent, stream.size() - sent,
                           MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n <= 0) {
            break;
        }
        sent += static_cast<std::size_t>(n);
    }
    ::shutdown(pair[1], SHUT_WR);
    std::string_view went = stream.substr(0, sent);
    bool refused = false;
    std::vector<std::string> expected = Packets(went, refused);

    std::vector<std::string> got;
    std::string part;
    std::vector<char> into(bufferSize);
    for (;;) {
        ssize_t n = platform::SpxRecv(socket, into.data(), into.size(), 0);
        if (n > 0) {
            part.append(into.data(), static_cast<std::size_t>(n));
            got.push_back(std::move(part));
            part.clear();
            continue;
        }
        if (n < 0 && errno == EMSGSIZE) {
            part.append(into.data(), into.size());
            continue;
        }
        Check(n == 0 || errno == ECONNABORTED);
        Check((n < 0) == refused);
        break;
    }
    Check(part.empty());
    if (refused) {
        // The packets before the refused word may still wait unread when the reading ends.
        Check(got.size() <= expected.size() &&
              std::equal(got.begin(), got.end(), expected.begin()));
    } else {
        Check(got == expected);
    }
    platform::ForgetIpxSocket(socket);
    ::close(socket);
    ::close(pair[1]);
    return 0;
}
