#include "tests/support/client_install.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <random>

#include "platform/config/settings.h"
#include "sim/upssim/server_install.h"
#include "tests/support/test_root.h"
#include "tests/support/upssim_harness.h"

namespace kestrel::testing {

namespace {

// Whether a loopback socket of the kind can be bound to the port (0: any); the port bound.
uint16_t BindLoopback(int type, uint16_t port) {
    int fd = socket(AF_INET, type | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        return 0;
    }
    sockaddr_in where{};
    where.sin_family = AF_INET;
    where.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    where.sin_port = htons(port);
    socklen_t size = sizeof where;
    uint16_t bound = 0;
    if (bind(fd, reinterpret_cast<sockaddr*>(&where), sizeof where) == 0 &&
        getsockname(fd, reinterpret_cast<sockaddr*>(&where), &size) == 0) {
        bound = ntohs(where.sin_port);
    }
    close(fd);
    return bound;
}

// The first port of the kernel's range for port-0 binds.
int EphemeralLow() {
    std::ifstream range("/proc/sys/net/ipv4/ip_local_port_range");
    int low = 0;
    return range >> low && low > 12000 ? low : 32768;
}

}  // namespace

uint16_t FreeLoopbackPort(int type) {
    // From below the range the kernel hands out for port 0, so that the servers and clients of
    // the tests running beside this one never take it before the test's server binds it; a
    // random pick keeps two such tests apart.
    static std::mt19937 pick(std::random_device{}());
    std::uniform_int_distribution<int> ports(10000, EphemeralLow() - 1);
    for (int attempt = 0; attempt < 100; ++attempt) {
        if (uint16_t port = BindLoopback(type, static_cast<uint16_t>(ports(pick))); port != 0) {
            return port;
        }
    }
    return BindLoopback(type, 0);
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
