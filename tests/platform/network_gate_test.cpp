/*
 * Checks which addresses count as local, how the list of network providers is read from its
 * setting, and where the Windows directory lies. The address tests use a fixed table and then the
 * machine's real interfaces. The other tests drive the code through environment variables, which
 * are shared by the whole process, so each test unsets its own at the end.
 */
#include "platform/config/network_gate.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <ifaddrs.h>
#include <netinet/in.h>
#include <stdlib.h>

#include <string>

#include "platform/config/path.h"
#include "platform/config/settings.h"

namespace kestrel::platform {
namespace {

// Text must be a complete dotted address to count. Names are not resolved, a trailing space is not
// trimmed, and the short form "127.1" is refused although some system parsers accept it.
TEST(NetworkGateTest, LocalAddresses) {
    struct Case {
        const char* address;
        bool local;
    } cases[] = {
        {"127.0.0.1", true},        {"127.255.0.9", true}, {"0.0.0.1", false},
        {kLimitedBroadcast, false}, {"", false},           {"localhost", false},
        {"127.0.0.1 ", false},      {"127.1", false},      {"00000001:00007F000001", false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(IsLocalIpv4Address(c.address), c.local) << "'" << c.address << "'";
    }
}

TEST(NetworkGateTest, InterfaceAddressesAreLocal) {
    ifaddrs* list = nullptr;
    ASSERT_EQ(getifaddrs(&list), 0);
    int checked = 0;
    for (ifaddrs* entry = list; entry != nullptr; entry = entry->ifa_next) {
        // An interface may have no address, hence the null check; the family check makes the cast
        // below valid.
        if (entry->ifa_addr != nullptr && entry->ifa_addr->sa_family == AF_INET) {
            char text[INET_ADDRSTRLEN] = {};
            const auto* address = reinterpret_cast<const sockaddr_in*>(entry->ifa_addr);
            inet_ntop(AF_INET, &address->sin_addr, text, sizeof text);
            EXPECT_TRUE(IsLocalIpv4Address(text)) << text;
            ++checked;
        }
    }
    freeifaddrs(list);
    EXPECT_GT(checked, 0);  // loopback at least
}

// Entries that cannot be read are dropped one by one without spoiling the rest. In
// "x:1,2:y,4,,19:170" the type x, the status y and the empty entry go, 4 stays without a status,
// and 19:170 stays whole.
TEST(NetworkGateTest, ProviderTable) {
    struct Case {
        const char* setting;  // null: the default
        std::string parsed;   // "type:status" or "type:-", joined by ","
    } cases[] = {
        {nullptr, "2:0"},     {"3:5, 1:0", "3:5,1:0"},
        {"none", ""},         {"x:1,2:y,4,,19:170", "4:-,19:170"},
        {" 2:170 ", "2:170"},
    };
    for (const Case& c : cases) {
        if (c.setting != nullptr) {
            setenv("KESTREL_NETWORKPROVIDERS", c.setting, 1);
        } else {
            unsetenv("KESTREL_NETWORKPROVIDERS");
        }
        std::string parsed;
        for (const NetworkProvider& provider : NetworkProviders()) {
            // A missing status prints as "-", so it cannot be confused with a status of 0.
            parsed += (parsed.empty() ? "" : ",") + std::to_string(provider.type) + ":" +
                      (provider.status ? std::to_string(*provider.status) : "-");
        }
        EXPECT_EQ(parsed, c.parsed) << (c.setting != nullptr ? c.setting : "(default)");
    }
    unsetenv("KESTREL_NETWORKPROVIDERS");
}

TEST(NetworkGateTest, WindowsDirectory) {
    unsetenv("KESTREL_WINDOWSDIRECTORY");
    EXPECT_EQ(WindowsDirectory(), JoinPath(JoinPath(RootDirectory(), "drive/c"), "WINDOWS"));
    // An override is taken as it stands, not placed under the root directory, and it takes effect
    // on the next call.
    setenv("KESTREL_WINDOWSDIRECTORY", "/srv/win", 1);
    EXPECT_EQ(WindowsDirectory(), "/srv/win");
    unsetenv("KESTREL_WINDOWSDIRECTORY");
}

}  // namespace
}  // namespace kestrel::platform
