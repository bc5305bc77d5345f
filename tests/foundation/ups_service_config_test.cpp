/*
 * Checks where the UPS settings are read from and written to when both the operating system's
 * service key and the INI file could answer. Each test sets up an installation with a known INI,
 * adds the key values it needs, then asks for settings by number: 2 is the port, 17 the first
 * message delay, 18 the message interval. The two sources hold different values, so an answer
 * shows where it came from.
 */
#include "foundation/ups_service_config.h"

#include <gtest/gtest.h>

#include <cstring>

#include "foundation/status.h"
#include "platform/config/registry.h"
#include "tests/support/installation.h"
#include "tests/support/test_root.h"

namespace kestrel {
namespace {

using testing::Installation;
using testing::InstallationOptions;
using testing::ReadFile;

constexpr char kIni[] =
    "[Ups]\nPortName = COM3\n[Messaging]\nMessageDelay = 5\nMessageInterval = 30\n";

InstallationOptions WithIni() {
    InstallationOptions options;
    options.kestrelIni = kIni;
    return options;
}

// The operating system's UPS service key with the given values.
void ServiceKey(const char* port, const uint32_t* interval, const uint32_t* delay = nullptr) {
    platform::RegHandle key = 0;
    ASSERT_EQ(
        platform::RegCreateKey(platform::kHkeyLocalMachine, UpsServiceConfig::kServiceKey, &key),
        0);
    if (port != nullptr) {
        EXPECT_EQ(0, platform::RegSetValue(key, "Port", platform::kRegSz, port,
                                           static_cast<uint32_t>(std::strlen(port) + 1)));
    }
    if (interval != nullptr) {
        EXPECT_EQ(0,
                  platform::RegSetValue(key, "MessageInterval", platform::kRegDword, interval, 4));
    }
    if (delay != nullptr) {
        EXPECT_EQ(0,
                  platform::RegSetValue(key, "FirstMessageDelay", platform::kRegDword, delay, 4));
    }
    EXPECT_EQ(0, platform::RegCloseKey(key));
}

uint32_t DwordValue(const char* name) {
    platform::RegHandle key = 0;
    EXPECT_EQ(0, platform::RegOpenKey(platform::kHkeyLocalMachine, UpsServiceConfig::kServiceKey,
                                      platform::RegAccess::kRead, &key));
    // The size goes in as the room available, four bytes for a number. The value starts at 0, so
    // check for a recorded failure before believing a 0.
    uint32_t type = 0, value = 0, size = 4;
    EXPECT_EQ(0, platform::RegQueryValue(key, name, &type, &value, &size));
    EXPECT_EQ(0, platform::RegCloseKey(key));
    return value;
}

TEST(UpsServiceConfigTest, ServiceKeyAnswersFirst) {
    Installation install(WithIni());
    const uint32_t interval = 300;
    // The port is stored with a colon and returned without it: COM2: is read as COM2. The delay is
    // left out on purpose.
    ServiceKey("COM2:", &interval);
    UpsServiceConfig config(install.ServerFile("KESTREL.INI"));
    std::string value;
    EXPECT_EQ(config.GetById(2, value), status::kOk);
    EXPECT_EQ(value, "COM2");
    EXPECT_EQ(config.GetById(18, value), status::kOk);
    EXPECT_EQ(value, "300");
    EXPECT_EQ(config.GetById(17, value), status::kOk);  // no such value: the INI decides
    EXPECT_EQ(value, "5");
}

TEST(UpsServiceConfigTest, WritesGoToExistingValuesOnly) {
    Installation install(WithIni());
    const uint32_t interval = 300, delay = 9;
    ServiceKey("COM2:", &interval, &delay);
    UpsServiceConfig config(install.ServerFile("KESTREL.INI"));

    // Zero is a valid delay and has to be stored, which is why a text that is no number must be
    // refused and not turned into 0.
    EXPECT_EQ(config.SetById(17, "0"), status::kOk);
    EXPECT_EQ(DwordValue("FirstMessageDelay"), 0u);
    // The INI still says COM3, so reading COM4 back shows that the key was written. A port without
    // a colon would not be taken from the key, so the write has to supply it.
    EXPECT_EQ(config.SetById(2, "COM4"), status::kOk);
    std::string value;
    EXPECT_EQ(config.GetById(2, value), status::kOk);
    EXPECT_EQ(value, "COM4");
    EXPECT_EQ(ReadFile(install.ServerFile("KESTREL.INI")), kIni);  // untouched

    // A number that is not one is refused, not stored as 0, and not sent to the INI either.
    EXPECT_EQ(config.SetById(18, "abc"), status::kValueRefused);
    EXPECT_EQ(config.SetById(18, "-1"), status::kValueRefused);
    EXPECT_EQ(DwordValue("MessageInterval"), 300u);
    EXPECT_EQ(ReadFile(install.ServerFile("KESTREL.INI")), kIni);

    // The command file has no value under the key and no schema row: nowhere to go.
    EXPECT_EQ(config.SetById(101, "/opt/ups/notify.sh"), status::kNoSchemaRow);
}

TEST(UpsServiceConfigTest, WithoutTheKeyTheIniDecides) {
    Installation install(WithIni());
    UpsServiceConfig config(install.ServerFile("KESTREL.INI"));
    std::string value;
    EXPECT_EQ(config.GetById(2, value), status::kOk);
    EXPECT_EQ(value, "COM3");
    // The output is overwritten even when the call fails, so callers have to check the status and
    // not the text.
    EXPECT_EQ(config.GetById(101, value), status::kNoSchemaRow);
    EXPECT_EQ(value, "NoDefault");
    EXPECT_EQ(config.SetById(18, "45"), status::kOk);
    EXPECT_NE(ReadFile(install.ServerFile("KESTREL.INI")).find("MessageInterval = 45"),
              std::string::npos);
}

// The key exists and has a port, but COM1 lacks the colon, so it is passed over and the INI's COM3
// is returned without an error.
TEST(UpsServiceConfigTest, APortWithoutItsColonIsNotTaken) {
    Installation install(WithIni());
    ServiceKey("COM1", nullptr);
    UpsServiceConfig config(install.ServerFile("KESTREL.INI"));
    std::string value;
    EXPECT_EQ(config.GetById(2, value), status::kOk);
    EXPECT_EQ(value, "COM3");
}

TEST(UpsServiceConfigTest, Windows95TakesThePortFromPlugAndPlayOnly) {
    InstallationOptions options = WithIni();
    // This kind of system skips the service key for the interval too: 30 comes from the INI
    // although the key holds 300.
    options.osKind = 3;
    Installation install(options);
    const uint32_t interval = 300;
    ServiceKey("COM2:", &interval);
    UpsServiceConfig config(install.ServerFile("KESTREL.INI"));
    std::string value;
    // No Plug and Play UPS in this registry: the INI decides; the service key is not asked.
    EXPECT_EQ(config.GetById(2, value), status::kOk);
    EXPECT_EQ(value, "COM3");
    EXPECT_EQ(config.GetById(18, value), status::kOk);
    EXPECT_EQ(value, "30");
}

}  // namespace
}  // namespace kestrel
