/*
 * Opens, holds, queries and closes IPv4 sockets for the front ends. A descriptor stays in a
 * UniqueFd until its setup has succeeded, so the failing returns close it, and on success the
 * caller becomes its owner.
 */
#include "sim/upssim/socket_util.h"

#include <arpa/inet.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/files/unique_fd.h"

namespace kestrel::sim {

int BindSocket(int type, const std::string& address, uint16_t port, std::string* error) {
    sockaddr_in where{};
    where.sin_family = AF_INET;
    where.sin_port = htons(port);
    // Takes dotted addresses; a host name is refused, not looked up.
    if (inet_pton(AF_INET, address.c_str(), &where.sin_addr) != 1) {
        if (error != nullptr) {
            *error = "not an IPv4 address: " + address;
        }
        return -1;
    }
    platform::UniqueFd fd(socket(AF_INET, type | SOCK_CLOEXEC, 0));
    int on = 1;
    // The chain stops at the first call that fails, so errno in the message belongs to that call.
    if (!fd.Valid() || setsockopt(fd.Get(), SOL_SOCKET, SO_REUSEADDR, &on, sizeof on) != 0 ||
        (type == SOCK_DGRAM &&
         setsockopt(fd.Get(), SOL_SOCKET, SO_BROADCAST, &on, sizeof on) != 0) ||
        bind(fd.Get(), reinterpret_cast<sockaddr*>(&where), sizeof where) != 0 ||
        (type == SOCK_STREAM && listen(fd.Get(), 16) != 0)) {
        if (error != nullptr) {
            *error =
                "cannot bind " + address + ":" + std::to_string(port) + ": " + std::strerror(errno);
        }
        return -1;
    }
    return fd.Release();
}

int HoldPort(const std::string& address, uint16_t port) {
    sockaddr_in where{};
    where.sin_family = AF_INET;
    where.sin_port = htons(port);
    // Port 0 would bind some free port, which holds nothing the caller asked for.
    if (port == 0 || inet_pton(AF_INET, address.c_str(), &where.sin_addr) != 1) {
        return -1;
    }
    platform::UniqueFd fd(socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    int on = 1;
    if (!fd.Valid() || setsockopt(fd.Get(), SOL_SOCKET, SO_REUSEADDR, &on, sizeof on) != 0 ||
        bind(fd.Get(), reinterpret_cast<sockaddr*>(&where), sizeof where) != 0) {
        return -1;
    }
    return fd.Release();
}

uint16_t LocalPort(int fd) {
    sockaddr_in where{};
    socklen_t length = sizeof where;
    if (getsockname(fd, reinterpret_cast<sockaddr*>(&where), &length) != 0) {
        return 0;
    }
    return ntohs(where.sin_port);
}

bool SendOnce(int fd, const std::string& text) {
    // MSG_NOSIGNAL turns a closed peer into an error return where SIGPIPE would end the process. A
    // partial send counts as failure too.
    ssize_t sent = send(fd, text.data(), text.size(), MSG_NOSIGNAL);
    return sent == static_cast<ssize_t>(text.size());
}

void CloseFd(int& fd) {
    if (fd >= 0) {
        close(fd);
        // With -1 stored, a second call on the same variable does nothing.
        fd = -1;
    }
}

}  // namespace kestrel::sim
