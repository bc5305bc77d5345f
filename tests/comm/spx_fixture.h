#pragma once

// IPX and SPX tests: the emulation switched on, loopback broadcast targets, the client's SPX
// and IPX ports in a fresh KESTREL.INI, and an SPX listener on the emulation's server side.

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <poll.h>

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>

#include "foundation/config_manager.h"
#include "platform/config/settings.h"
#include "platform/net/ipx_emulation.h"
#include "tests/support/test_root.h"

namespace kestrel::testing {

// The settings of one test: emulation on, broadcasts to 127.255.255.255.
class IpxWorld {
  public:
    IpxWorld() {
        setenv("KESTREL_IPXEMULATION", "on", 1);
        setenv("KESTREL_BROADCASTTARGETS", "127.255.255.255", 1);
        platform::ReloadSettings();
    }
    ~IpxWorld() {
        unsetenv("KESTREL_IPXEMULATION");
        unsetenv("KESTREL_BROADCASTTARGETS");
        platform::ReloadSettings();
    }
    IpxWorld(const IpxWorld&) = delete;
    IpxWorld& operator=(const IpxWorld&) = delete;
};

// The address text of a node at 127.0.0.1 on network 1 (the IpxNetwork default).
inline constexpr const char* kLoopbackIpxText = "00000001:00007f000001";

// A KESTREL.INI naming the client's SPX poll, SPX alert and IPX discovery ports, and its store.
inline std::unique_ptr<ConfigManager> UseSpxPorts(uint16_t poll, uint16_t alert,
                                                  uint16_t ipx = 26549,
                                                  const std::string& extra = "") {
    std::string path = TestRoot() + "/spx/KESTREL.INI";
    WriteFile(path, "[NetWork]\nNETSPXSOCKETADDRESSPOLL=" + std::to_string(poll) +
                        "\nNETSPXSOCKETADDRESSALERT=" + std::to_string(alert) +
                        "\nNETSPXSOCKETADDRESSBINDERY=" + std::to_string(ipx) + "\n" + extra);
    return std::make_unique<ConfigManager>(path);
}

// An SPX listener of the emulation on 127.0.0.1 and a free socket number.
class SpxListener {
  public:
    SpxListener() {
        fd_ = platform::CreateSocket(platform::kFamilyIpx, platform::kSequencedPackets,
                                     platform::kSpxProtocol);
        platform::IpxSockAddr local;
        local.node[2] = 127;
        local.node[5] = 1;
        EXPECT_EQ(platform::Bind(fd_, &local, 14), 0);
        EXPECT_EQ(platform::SpxListen(fd_, 8), 0);
        platform::IpxSockAddr bound;
        EXPECT_EQ(platform::IpxGetSockName(fd_, bound), 0);
        port_ = ntohs(bound.socket);
    }
    ~SpxListener() { Close(); }
    SpxListener(const SpxListener&) = delete;
    SpxListener& operator=(const SpxListener&) = delete;

    // The next connection, or -1 after `timeoutMs`.
    platform::Socket Accept(int timeoutMs = 5000) {
        pollfd entry{fd_, POLLIN, 0};
        if (::poll(&entry, 1, timeoutMs) <= 0) {
            return platform::kInvalidSocket;
        }
        return platform::SpxAccept(fd_, nullptr);
    }
    void Close() {
        if (fd_ >= 0) {
            (void)platform::CloseSocket(fd_);
            fd_ = -1;
        }
    }
    uint16_t port() const { return port_; }

  private:
    platform::Socket fd_ = -1;
    uint16_t port_ = 0;
};

}  // namespace kestrel::testing
