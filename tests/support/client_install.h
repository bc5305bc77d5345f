#pragma once

// The client's side of the end-to-end tests: the server program installed in the test's Root and
// the client configured to find it.

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

namespace kestrel::testing {

// A free loopback port of the kind (SOCK_STREAM, SOCK_DGRAM) for a server a test starts later;
// 0 when none was had. The socket is closed again, so the port is only nearly certain to stay
// free: it is taken from below the kernel's ephemeral range, where port-0 binds never land.
uint16_t FreeLoopbackPort(int type);

// A test of the installed client. TearDown forgets the registry and the computer name again.
class ClientInstallTest : public ::testing::Test {
  protected:
    // Installs the server program below TestRoot()/install, points the client at its registry
    // under the computer name OSPREY and writes its KESTREL.INI: a response time-out of 60,
    // `sections` (the transports and their ports, each section ending in a blank line) and the
    // error log.
    void InstallClient(const std::string& sections);
    void TearDown() override;
};

}  // namespace kestrel::testing
