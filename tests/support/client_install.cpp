#include "tests/support/client_install.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>

#include "platform/settings.h"
#include "sim/upssim/server_install.h"
#include "tests/support/test_root.h"
#include "tests/support/upssim_harness.h"

namespace kestrel::testing {

uint16_t FreeLoopbackPort(int type) {
    int fd = socket(AF_INET, type | SOCK_CLOEXEC, 0);
    sockaddr_in where{};
    where.sin_family = AF_INET;
    where.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof where;
    uint16_t port = 0;
    if (bind(fd, reinterpret_cast<sockaddr*>(&where), sizeof where) == 0 &&
        getsockname(fd, reinterpret_cast<sockaddr*>(&where), &size) == 0) {
        port = ntohs(where.sin_port);
    }
    close(fd);
    return port;
}

void ClientInstallTest::InstallClient(const std::string& sections) {
    const std::string root = TestRoot() + "/install";
    std::string error;
    ASSERT_EQ(sim::InstallServer(root, UpsSimProgram(), &error), 0) << error;
    setenv("KESTREL_REGISTRY", (root + "/registry.reg").c_str(), 1);
    setenv("KESTREL_COMPUTERNAME", "OSPREY", 1);
    platform::ReloadSettings();
    WriteFile(sim::ServerDirectory(root) + "/KESTREL.INI",
              "[Ups]\nUpsServerResponseTimeout=60\n\n" + sections +
                  "[ErrorLogging]\nErrorLogEnabled=YES\nErrorLogName=kestrel.err\n");
}

void ClientInstallTest::TearDown() {
    unsetenv("KESTREL_REGISTRY");
    unsetenv("KESTREL_COMPUTERNAME");
    platform::ReloadSettings();
}

}  // namespace kestrel::testing
