/*
 * Checks the queries about the machine and its settings: address and number parsing, string slots,
 * file removal, computer names, the system kind, protocols and host lookups. Tests that need
 * settings or files create a testing::Installation and make their queries while it lives. Others
 * steer the code through environment variables or a lookup gate, which are process-wide state, so
 * each test puts them back before it ends.
 */
#include "foundation/system_query.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "foundation/status.h"
#include "platform/config/settings.h"
#include "tests/support/installation.h"
#include "tests/support/test_root.h"

namespace kestrel {
namespace {

// Empty parts between dots are skipped, and exactly four numbers from 0 to 255 must remain:
// "127..0.0.1" passes, "127.0.0" has only three. Leading zeros are accepted, and a number too
// large for an integer must not wrap round into the range.
TEST(IsDottedAddressTest, Table) {
    struct Case {
        const char* text;
        int32_t dotted;
    } cases[] = {
        {"127.0.0.1", 1},
        {"127.0.0", 0},
        {"127.0.0.256", 0},
        {"osprey", 0},
        {"", 0},
        {"127..0.0.1", 1},
        {"1.2.3.4.5", 0},
        {" ", 0},
        {"....", 0},
        {"127.255.255.255", 1},
        {"1.2.3.-4", 0},
        {"1.2.3.00004", 1},
        {"1.2.3.99999999999", 0},
        {".1.2.3.4.", 1},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(IsDottedAddress(c.text), c.dotted) << '"' << c.text << '"';
    }
    EXPECT_EQ(IsDottedAddress(nullptr), 0);
}

// Reading stops at the first character that is not a hex digit, so "12g4" gives 0x12. Nine digits
// give the largest value and do not drop the top digit. A text without digits gives 0, which a
// caller cannot tell from a real zero.
TEST(ParseHexTest, Table) {
    struct Case {
        const char* text;
        uint32_t value;
    } cases[] = {
        {"0x1F", 0x1F},
        {"1f", 0x1F},
        {"0XfFfF", 0xFFFF},
        {"12g4", 0x12},
        {"", 0},
        {"zz", 0},
        {"0x", 0},
        {"FFFFFFFF", 0xFFFFFFFFu},
        {"123456789", 0xFFFFFFFFu},
        {"-1", 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ParseHex(c.text), c.value) << c.text;
    }
}

TEST(ReplaceStringTest, GrowsReusesAndFrees) {
    char* slot = nullptr;
    ReplaceString(slot, "Osprey 1400");
    ASSERT_NE(slot, nullptr);
    EXPECT_STREQ(slot, "Osprey 1400");
    char* before = slot;
    ReplaceString(slot, "Heron");
    EXPECT_EQ(slot, before);  // shorter: in place
    EXPECT_STREQ(slot, "Heron");
    // At 13 characters this is longer than the 11 the slot first held, so the buffer has to grow.
    // The address may change, and a pointer kept from before must not be used.
    ReplaceString(slot, "Heron 2200 XL");
    EXPECT_STREQ(slot, "Heron 2200 XL");
    ReplaceString(slot, "");
    EXPECT_STREQ(slot, "");
    // Null releases the text and clears the slot, while "" above keeps an allocated empty text.
    // Ending on null leaves nothing to free.
    ReplaceString(slot, nullptr);
    EXPECT_EQ(slot, nullptr);
}

TEST(RemoveFileTest, RemovesWindowsAndLinuxForms) {
    testing::Installation install;
    // The file is created in upper case under the drive directory and removed by a lower-case
    // Windows path, so both the drive mapping and the case-blind match are needed to find it.
    testing::WriteFile(install.Root() + "/drive/c/UPS/OLD.LOG", "x");
    EXPECT_EQ(RemoveFile("C:\\ups\\old.log"), 0);
    EXPECT_NE(RemoveFile("C:\\ups\\old.log"), 0);
    testing::WriteFile(install.ServerFile("x.tmp"), "x");
    EXPECT_EQ(RemoveFile(install.ServerFile("x.tmp").c_str()), 0);
    EXPECT_NE(RemoveFile(nullptr), 0);
}

TEST(ComputerNameTest, FromTheSettingsOrTheHostName) {
    {
        testing::Installation install{{.computerName = "osprey.example.com"}};
        std::string name;
        EXPECT_EQ(ComputerName(name), 0);
        EXPECT_EQ(name, "osprey.example.com");
        // The configured name comes back whole from ComputerName, while LocalHostName cuts it at
        // the first dot and puts it in upper case.
        EXPECT_EQ(LocalHostName(name), 0);
        EXPECT_EQ(name, "OSPREY");
    }
    testing::Installation install{{.computerName = ""}};
    // The zeroed buffer and the size less one keep a closing zero even if the host name is cut.
    char host[256] = {};
    ASSERT_EQ(gethostname(host, sizeof host - 1), 0);
    std::string expected = host;
    // Without a dot, find gives npos and substr keeps the whole name. The limit of 15 applies
    // after the domain is removed.
    expected = expected.substr(0, expected.find('.')).substr(0, 15);
    for (char& c : expected) {
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    }
    std::string name;
    EXPECT_EQ(ComputerName(name), 0);
    EXPECT_EQ(name, expected);
    EXPECT_LE(name.size(), 15u);
}

TEST(OsKindTest, FromTheSettings) {
    {
        testing::Installation install;
        EXPECT_EQ(OsKind(), 2);
    }
    testing::Installation install{{.osKind = 3}};
    EXPECT_EQ(OsKind(), 3);
}

TEST(ProtocolMaskTest, TcpUdpAndIpxOnlyWhenEmulated) {
    EXPECT_EQ(WinsockUsable(), 0);
    // Cleared first so that a value inherited from the environment cannot decide the result.
    unsetenv("KESTREL_IPXEMULATION");
    EXPECT_EQ(ProtocolMask(), kProtocolTcp | kProtocolUdp);
    setenv("KESTREL_IPXEMULATION", "on", 1);
    EXPECT_EQ(ProtocolMask(), kProtocolTcp | kProtocolUdp | kProtocolIpx | kProtocolSpx);
    unsetenv("KESTREL_IPXEMULATION");
}

class FixedGate : public LookupGate {
  public:
    FixedGate(std::string tcpIp, bool usable) : tcpIp_(std::move(tcpIp)), usable_(usable) {}
    std::string TcpIpSetting() const override { return tcpIp_; }
    bool LookupsMayUseNetwork() const override { return usable_; }

  private:
    std::string tcpIp_;
    bool usable_;
};

TEST(LookupTest, TcpIpSettingAndNetworkGateDecide) {
    // The two lookups read the setting differently: an address lookup is refused only by "no" in
    // either case, while a host name lookup needs "yes". An empty or unknown value thus allows the
    // first and not the second. A closed network gate stops both.
    struct Case {
        const char* tcpIp;
        bool usable;
        bool address;   // AddressOf("localhost") answers
        bool hostName;  // HostNameOf("127.0.0.1") answers
    } cases[] = {
        {"Yes", true, true, true},    {"yes", true, true, true}, {"No", true, false, false},
        {"nO", true, false, false},   {"", true, true, false},   {"Maybe", true, true, false},
        {"Yes", false, false, false},
    };
    for (const Case& c : cases) {
        FixedGate gate(c.tcpIp, c.usable);
        SetLookupGate(&gate);
        std::string address = AddressOf("localhost");
        std::string name = HostNameOf("127.0.0.1");
        // The gate is registered by address and lives for one pass of the loop, so it has to be
        // taken out before the pass ends. Null brings back the built-in gate, which the next test
        // uses.
        SetLookupGate(nullptr);
        EXPECT_EQ(address.empty(), !c.address) << c.tcpIp << ' ' << c.usable;
        if (c.address) {
            EXPECT_EQ(address, "127.0.0.1");
        }
        EXPECT_EQ(name.empty(), !c.hostName) << c.tcpIp << ' ' << c.usable;
    }
}

TEST(LookupTest, BuiltInGateFollowsNetworkPresent) {
    EXPECT_EQ(AddressOf("127.0.0.1"), "127.0.0.1");
    EXPECT_EQ(HostNameOf("not an address"), "");
    // The variable takes effect on the next call, with nothing to reload, and stops even an
    // address that is already in dotted form.
    setenv("KESTREL_NETWORKPRESENT", "no", 1);
    EXPECT_EQ(AddressOf("127.0.0.1"), "");
    unsetenv("KESTREL_NETWORKPRESENT");
}

}  // namespace
}  // namespace kestrel
