#pragma once

// A mailslot port of the test's own: tests that run side by side in one network namespace
// would otherwise read each other's mailslot broadcasts.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <string>

#include "platform/config/settings.h"

namespace kestrel::testing {

// Points MailslotPort (for this process and the children it starts) at a UDP port that was
// free a moment ago, and answers it.
inline uint16_t UsePrivateMailslotPort() {
    int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
    socklen_t length = sizeof address;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
    ::close(fd);
    uint16_t port = ntohs(address.sin_port);
    setenv("KESTREL_MAILSLOTPORT", std::to_string(port).c_str(), 1);
    platform::ReloadSettings();
    return port;
}

// One platform key set for this process and its children while the object lives.
class ScopedPlatformKey {
  public:
    ScopedPlatformKey(const std::string& key, const std::string& value) : name_("KESTREL_" + key) {
        if (const char* old = std::getenv(name_.c_str())) {
            old_ = old;
            hadOld_ = true;
        }
        setenv(name_.c_str(), value.c_str(), 1);
        platform::ReloadSettings();
    }
    ~ScopedPlatformKey() {
        if (hadOld_) {
            setenv(name_.c_str(), old_.c_str(), 1);
        } else {
            unsetenv(name_.c_str());
        }
        platform::ReloadSettings();
    }
    ScopedPlatformKey(const ScopedPlatformKey&) = delete;
    ScopedPlatformKey& operator=(const ScopedPlatformKey&) = delete;

  private:
    std::string name_;
    std::string old_;
    bool hadOld_ = false;
};

}  // namespace kestrel::testing
