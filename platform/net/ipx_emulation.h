#pragma once

// IPX and SPX over the internet protocols, since Linux has no IPX any more.
//
// An IPX datagram socket (family 6, datagram, protocol 1000) is a UDP socket. Its address block
// maps to and from an internet address: node bytes 2 to 5 are the IPv4 address, the socket
// number is the port, the network number is the IpxNetwork setting (0 in a destination means
// "this network"), and node FF:FF:FF:FF:FF:FF is the broadcast targets (BroadcastTargets).
//
// An SPX socket (family 6, sequenced packets, protocol 1256) is a TCP socket carrying packets
// framed as [u32 length, network byte order][bytes]. Each send is one packet; a receive returns
// bytes of one packet only, and when the rest of the packet does not fit it fills the buffer,
// fails with EMSGSIZE and keeps the rest for the next receive, as SPX's message mode does.
// Linux's own SOCK_SEQPACKET throws the rest away, so it cannot stand in.
//
// Both exist only while the IpxEmulation setting is on; otherwise family 6 is refused.

#include <netinet/in.h>
#include <sys/types.h>

#include <cstddef>
#include <cstdint>

#include "platform/net/sockets.h"

namespace kestrel::platform {

inline constexpr int32_t kIpxProtocol = 1000;
inline constexpr int32_t kSpxProtocol = 1256;
inline constexpr int32_t kSequencedPackets = 5;
// The longest packet either side takes: more than any message, and a bound on what a peer's
// length word can make us hold.
inline constexpr std::size_t kSpxMaxPacket = 1u << 20;

// The IPX socket address as the callers lay it out; 14 bytes (16 are accepted).
struct IpxSockAddr {
    uint16_t family = kFamilyIpx;
    uint8_t net[4] = {};
    uint8_t node[6] = {};
    uint16_t socket = 0;  // network byte order
};
static_assert(sizeof(IpxSockAddr) == 14);

// The emulated address of an internet one: the IpxNetwork setting, node 00 00 + the IPv4
// address, socket = port.
IpxSockAddr IpxFromInet(const sockaddr_in& address);
// The internet address of an IPX one, `broadcast` set for node FF..FF (the address is then
// the limited broadcast, INADDR_BROADCAST, which SendTo spreads to the broadcast targets). False
// with errno set for a network that is neither 0 nor ours (ENETUNREACH: the emulation has no
// routers).
bool IpxToInet(const IpxSockAddr& address, sockaddr_in& inet, bool& broadcast);

// Called by CreateSocket for family 6: a UDP socket for (datagram, 1000), a TCP socket for
// (5, 1256). EAFNOSUPPORT while IpxEmulation is off, EPROTONOSUPPORT for other pairs.
Socket CreateIpxSocket(int32_t type, int32_t protocol);
// Whether the socket is an emulated IPX or SPX one.
bool IsIpxSocket(Socket socket);
bool IsSpxSocket(Socket socket);
// Forgets the emulation's state of a socket that is being closed.
void ForgetIpxSocket(Socket socket);

// Binds to an IPX block (length 14 or 16). All zeros: any local address and a free socket
// number. 0, or -1 with errno.
[[nodiscard]] int32_t IpxBind(Socket socket, const void* address, int32_t length);
// The bound address as an IPX block. A socket bound to any address reports this computer's
// primary IPv4 address as its node: the one the system would send to the first broadcast
// target from, else 127.0.0.1.
[[nodiscard]] int32_t IpxGetSockName(Socket socket, IpxSockAddr& address);

// SPX: connect to a node and socket, listen, accept. Each sets TCP_NODELAY, since a packet is
// meant to go out when it is sent.
[[nodiscard]] int32_t SpxConnect(Socket socket, const void* address, int32_t length);
[[nodiscard]] int32_t SpxListen(Socket socket, int backlog);
// The new SPX socket, with the peer's address when `peer` is given; kInvalidSocket on failure.
Socket SpxAccept(Socket listener, IpxSockAddr* peer);
// One packet of `length` bytes (none is sent for 0): `length`, or -1 with errno (EMSGSIZE
// above kSpxMaxPacket).
ssize_t SpxSend(Socket socket, const void* data, std::size_t length);
// Bytes of one packet. The count; 0 when the peer closed; -1 with errno: EMSGSIZE when the
// buffer was filled and the packet has more (kept for the next call), EAGAIN when no whole
// packet came in time (MSG_DONTWAIT or SO_RCVTIMEO), ECONNABORTED for a length word above
// kSpxMaxPacket.
ssize_t SpxRecv(Socket socket, void* buffer, std::size_t length, int flags);
// Whether a received packet (or the rest of one) waits in the emulation's buffer: such a
// socket is readable whatever the system says.
bool SpxHasBuffered(Socket socket);

// IPX datagrams: to a block (length 14 or 16), node FF..FF to every broadcast target; from
// anyone, with the sender as a block. As SendTo and RecvFrom in sockets.h otherwise.
ssize_t IpxSendTo(Socket socket, const void* data, std::size_t length, const void* to,
                  int32_t toLength);
ssize_t IpxRecvFrom(Socket socket, void* buffer, std::size_t length, int flags, IpxSockAddr& from);

}  // namespace kestrel::platform
