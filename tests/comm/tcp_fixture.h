#pragma once

// Loopback listeners, the client's TCP ports in a fresh KESTREL.INI, and a look-up gate that
// tests can close.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <memory>
#include <string>

#include "foundation/config_manager.h"
#include "foundation/system_query.h"
#include "tests/support/test_root.h"

namespace kestrel::testing {

// A TCP listener on 127.0.0.1 and a free port.
class Listener {
  public:
    Listener() {
        fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address);
        ::listen(fd_, 8);
        socklen_t length = sizeof address;
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length);
        port_ = ntohs(address.sin_port);
    }
    ~Listener() { Close(); }
    Listener(const Listener&) = delete;
    Listener& operator=(const Listener&) = delete;

    // The next connection, or -1 after `timeoutMs`.
    int Accept(int timeoutMs = 5000) {
        pollfd entry{fd_, POLLIN, 0};
        if (::poll(&entry, 1, timeoutMs) <= 0) {
            return -1;
        }
        return ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
    }
    void Close() {
        if (fd_ >= 0) {
            ::close(fd_);
            fd_ = -1;
        }
    }
    uint16_t port() const { return port_; }

  private:
    int fd_ = -1;
    uint16_t port_ = 0;
};

// Makes the configuration store over a KESTREL.INI naming the client's two TCP ports.
inline std::unique_ptr<ConfigManager> UseTcpPorts(uint16_t poll, uint16_t alert) {
    std::string path = TestRoot() + "/tcp/KESTREL.INI";
    WriteFile(path, "[NetWork]\nNETTCPSOCKETADDRESSPOLL=" + std::to_string(poll) +
                        "\nNETTCPSOCKETADDRESSALERT=" + std::to_string(alert) + "\n");
    return std::make_unique<ConfigManager>(path);
}

// What the name look-ups ask first, set by the test; installed for the fixture's lifetime.
class TestGate : public LookupGate {
  public:
    TestGate() { SetLookupGate(this); }
    ~TestGate() override { SetLookupGate(nullptr); }
    TestGate(const TestGate&) = delete;
    TestGate& operator=(const TestGate&) = delete;

    std::string TcpIpSetting() const override { return tcpIp; }
    bool LookupsMayUseNetwork() const override { return network; }

    std::string tcpIp = "Yes";
    bool network = true;
};

}  // namespace kestrel::testing
