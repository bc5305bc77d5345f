#pragma once

// The physical limit of a request over one kind of socket: a peer that answers each request of
// a known size with a fixed reply, at once, on a thread of this process or in a process of its
// own (a switch between processes costs more than one between threads). A link's figure is put
// next to the raw round trip of its own socket kind and sizes.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <thread>
#include <utility>

namespace kestrel::bench {

enum class RawKind {
    kTcp,         // loopback TCP without delay: the TCP and SPX links
    kUnixStream,  // the local RPC link
    kSeqPacket,   // the named-pipe link
};

inline void NoDelay(int fd) {
    int on = 1;
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
}

inline bool SendAll(int fd, const std::string& text) {
    std::size_t at = 0;
    while (at < text.size()) {
        ssize_t sent = send(fd, text.data() + at, text.size() - at, MSG_NOSIGNAL);
        if (sent <= 0) {
            return false;
        }
        at += static_cast<std::size_t>(sent);
    }
    return true;
}

inline bool ReceiveAll(int fd, std::string& buffer, std::size_t size) {
    buffer.resize(size);
    std::size_t at = 0;
    while (at < size) {
        ssize_t got = recv(fd, buffer.data() + at, size - at, 0);
        if (got <= 0) {
            return false;
        }
        at += static_cast<std::size_t>(got);
    }
    return true;
}

class RawPeer {
  public:
    RawPeer(RawKind kind, std::size_t requestSize, std::string reply, bool ownProcess)
        : requestSize_(requestSize), reply_(std::move(reply)) {
        int server = -1;
        if (kind == RawKind::kTcp) {
            int listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
            sockaddr_in where{};
            where.sin_family = AF_INET;
            where.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            socklen_t length = sizeof where;
            bind(listener, reinterpret_cast<sockaddr*>(&where), sizeof where);
            listen(listener, 1);
            getsockname(listener, reinterpret_cast<sockaddr*>(&where), &length);
            client_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
            connect(client_, reinterpret_cast<sockaddr*>(&where), sizeof where);
            server = accept(listener, nullptr, nullptr);
            close(listener);
            NoDelay(client_);
            NoDelay(server);
        } else {
            int pair[2] = {-1, -1};
            socketpair(AF_UNIX,
                       (kind == RawKind::kSeqPacket ? SOCK_SEQPACKET : SOCK_STREAM) | SOCK_CLOEXEC,
                       0, pair);
            client_ = pair[0];
            server = pair[1];
        }
        if (ownProcess) {
            child_ = fork();
            if (child_ == 0) {
                close(client_);
                Serve(server);
                _exit(0);
            }
            close(server);
        } else {
            thread_ = std::thread([this, server] { Serve(server); });
        }
    }
    ~RawPeer() {
        shutdown(client_, SHUT_RDWR);
        if (thread_.joinable()) {
            thread_.join();
        }
        if (child_ > 0) {
            waitpid(child_, nullptr, 0);
        }
        close(client_);
    }
    RawPeer(const RawPeer&) = delete;
    RawPeer& operator=(const RawPeer&) = delete;

    bool RoundTrip(const std::string& request, std::string& reply) {
        return SendAll(client_, request) && ReceiveAll(client_, reply, reply_.size());
    }

  private:
    void Serve(int server) {
        std::string request;
        while (ReceiveAll(server, request, requestSize_) && SendAll(server, reply_)) {
        }
        close(server);
    }

    std::size_t requestSize_;
    std::string reply_;
    int client_ = -1;
    pid_t child_ = -1;
    std::thread thread_;
};

// The exchange of one request over the local RPC link as it goes over its socket: the request
// and its response fetched together (two calls with their arguments), and the two replies.
inline std::size_t RpcRequestBytes(std::size_t clientName, std::size_t request) {
    constexpr std::size_t kCallHead = 29;
    constexpr std::size_t kTextHead = 5;
    return (kCallHead + kTextHead + clientName + kTextHead + request) +
           (kCallHead + kTextHead + clientName);
}
inline std::size_t RpcReplyBytes(std::size_t response) {
    constexpr std::size_t kLongReply = 9;
    constexpr std::size_t kTextReplyHead = 10;
    return kLongReply + kTextReplyHead + response;
}
// A text as the SPX emulation carries a request: a length word, the prefix in 20 bytes, the rest.
inline std::size_t SpxRequestBytes(const std::string& text) {
    std::size_t bar = text.find('|');
    return 4 + 20 + (bar == std::string::npos ? text.size() : text.size() - bar - 1);
}

}  // namespace kestrel::bench
