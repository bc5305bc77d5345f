/*
 * Checks how the server's directory is derived from registry keys, how keys and values are read,
 * and how the UPS port is found in the device tree. Apart from the table of paths, the tests start
 * from a temporary installation with its own registry file and then alter it, through the platform
 * calls or by adding text to the file. The server's key is consulted first; the console's key
 * serves when the server's is absent, and then just if its directory holds the configuration file.
 */
#include "foundation/registry_key.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>

#include "tests/support/installation.h"
#include "tests/support/rerun.h"
#include "tests/support/test_root.h"

namespace kestrel {
namespace {

void SetImagePath(const char* keyPath, const std::string& image) {
    platform::RegHandle key = 0;
    ASSERT_EQ(platform::RegCreateKey(platform::kHkeyLocalMachine, keyPath, &key), 0);
    // The size includes the terminating null: "/opt/ups/server" has 15 characters and is stored as
    // 16 bytes.
    ASSERT_EQ(platform::RegSetValue(key, "ImagePath", platform::kRegSz, image.c_str(),
                                    static_cast<uint32_t>(image.size() + 1)),
              0);
    EXPECT_EQ(0, platform::RegCloseKey(key));
}

TEST(ServerDirectoryTest, FromTheInstallation) {
    testing::Installation install;
    EXPECT_EQ(ServerDirectory(), install.ServerDirectory());
    // Starts with other text to show that the result replaces what was there.
    std::string out = "stale";
    QueryServerDirectory(out);
    EXPECT_EQ(out, install.ServerDirectory());
}

// The console's key counts where a server was installed with the console; a directory of
// programs alone (the package's /usr/bin) is no server directory.
TEST(ServerDirectoryTest, KestrelPlusKeyIsTheSecondChoiceWhereAServerIsInstalled) {
    testing::Installation install;
    // The installation comes with a server key, which would be used first, so it has to go before
    // the console's key can matter.
    ASSERT_EQ(platform::RegDeleteKey(platform::kHkeyLocalMachine, kUpsServerKey), 0);
    EXPECT_EQ(ServerDirectory(), "");  // neither key: empty
    SetImagePath(kKestrelPlusKey, "C:\\Kestrel\\KESTREL.EXE");
    EXPECT_EQ(ServerDirectory(), "") << "no installation in C:\\Kestrel";
    // This call just cuts the key's path and does not look for an installation, so it already
    // answers where ServerDirectory is still empty.
    EXPECT_EQ(ImagePathDirectory(kKestrelPlusKey), "C:\\Kestrel");
    // Paths on drive C: are looked up below drive/c in the installation's root, so C:\Kestrel is
    // this directory. The answer keeps the form written in the registry.
    const std::string mapped = install.Root() + "/drive/c/Kestrel";
    std::filesystem::create_directories(mapped);
    testing::WriteFile(mapped + "/kestrel.ini", "");  // in any case
    EXPECT_EQ(ServerDirectory(), "C:\\Kestrel");
    const std::string programs = install.Root() + "/bin";
    ASSERT_EQ(mkdir(programs.c_str(), 0700), 0);
    SetImagePath(kKestrelPlusKey, programs + "/kestrel");
    EXPECT_EQ(ServerDirectory(), "");
    // Creates a directory under the configuration file's name, so a test for mere existence would
    // wrongly accept it.
    ASSERT_EQ(mkdir((programs + "/KESTREL.INI").c_str(), 0700), 0);
    EXPECT_EQ(ServerDirectory(), "") << "a directory is no configuration file";
    SetImagePath(kUpsServerKey, "/opt/ups/server");
    EXPECT_EQ(ServerDirectory(), "/opt/ups") << "the server's key needs no file to be its";
}

TEST(ServerDirectoryTest, AnOpenKeyWithoutImagePathGivesEmpty) {
    testing::Installation install;
    platform::RegHandle key = 0;
    ASSERT_EQ(platform::RegOpenKey(platform::kHkeyLocalMachine, kUpsServerKey,
                                   platform::RegAccess::kWrite, &key),
              0);
    // Removes the value but leaves the key, so the key still opens and the missing value is what
    // the lookup meets.
    ASSERT_EQ(platform::RegDeleteValue(key, "ImagePath"), 0);
    EXPECT_EQ(0, platform::RegCloseKey(key));
    SetImagePath(kKestrelPlusKey, "/opt/kestrel/kestrel");
    EXPECT_EQ(ServerDirectory(), "");
}

TEST(ServerDirectoryTest, ReadableWithoutWriteAccess) {
    if (testing::RunUnprivileged()) {
        return;  // root may write anyway
    }
    testing::Installation install;
    ASSERT_EQ(chmod(install.RegistryFile().c_str(), 0444), 0);
    // The registry file is read-only now, so asking for full access fails and the reason is kept
    // in OpenResult. ServerDirectory still answers below, so it must not ask for write access.
    RegistryKey writable(kHkeyLocalMachine, kUpsServerKey, RegistryKey::Access::kAllAccess);
    EXPECT_FALSE(writable.IsOpen());
    EXPECT_EQ(writable.OpenResult(), platform::kErrorAccessDenied);
    EXPECT_EQ(ServerDirectory(), install.ServerDirectory());
}

TEST(ServerDirectoryTest, ImagePathTable) {
    // The path is cut at its last separator, whichever slash that is: "C:/UPS\bin/server" gives
    // "C:/UPS\bin". After a bare drive the cut follows the colon, a program in the root keeps "/",
    // and a name without a directory gives an empty result. A quoted path ends at its closing
    // quote, so its spaces stay and the arguments are dropped.
    struct Case {
        const char* image;
        const char* directory;
    } cases[] = {
        {"C:\\UPS\\SERVER.EXE", "C:\\UPS"},
        {"/opt/ups/server", "/opt/ups"},
        {"C:\\SERVER.EXE", "C:"},
        {"C:SERVER.EXE", "C:"},
        {"SERVER.EXE", ""},
        {"", ""},
        {"/server", "/"},
        {"\"C:\\Program Files\\UPS\\server.exe\" -service", "C:\\Program Files\\UPS"},
        {"C:/UPS\\bin/server", "C:/UPS\\bin"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ServerDirectoryOf(c.image), c.directory) << c.image;
    }
}

TEST(RegistryKeyTest, EnumeratesAndQueries) {
    testing::Installation install;
    // A key that cannot be opened does not throw; the object exists unopened and holds the error
    // code.
    RegistryKey missing(kHkeyLocalMachine, "SOFTWARE\\Nobody");
    EXPECT_FALSE(missing.IsOpen());
    EXPECT_EQ(missing.OpenResult(), platform::kErrorFileNotFound);

    RegistryKey nrv(kHkeyLocalMachine, "software\\nrv");
    ASSERT_TRUE(nrv.IsOpen());
    String name;
    EXPECT_EQ(nrv.EnumSubkey(0, name), 0);
    EXPECT_STREQ(name.Text(), "UPS Server");
    // Indexes start at 0, and the first one past the last subkey gives kErrorNoMoreItems, which is
    // what ends an enumeration loop.
    EXPECT_EQ(nrv.EnumSubkey(1, name), platform::kErrorNoMoreItems);

    RegistryKey server(kHkeyLocalMachine, kUpsServerKey);
    uint32_t type = 0;
    String value;
    // The value is stored as ImagePath, so this shows that value names match regardless of case.
    EXPECT_EQ(server.QueryValue("imagepath", type, value), 0);
    EXPECT_EQ(type, platform::kRegSz);
    EXPECT_EQ(std::string(value.Text()), install.ServerProgram());
    EXPECT_EQ(server.QueryValue("Missing", type, value), platform::kErrorFileNotFound);
}

TEST(RegistryKeyTest, BinaryValuesKeepTheirBytes) {
    testing::Installation install;
    RegistryKey server(kHkeyLocalMachine, kUpsServerKey, RegistryKey::Access::kAllAccess);
    ASSERT_TRUE(server.IsOpen());
    uint32_t number = 30;
    ASSERT_EQ(
        platform::RegSetValue(server.handle, "MessageInterval", platform::kRegDword, &number, 4),
        0);
    uint32_t type = 0;
    String value;
    ASSERT_EQ(server.QueryValue("MessageInterval", type, value), 0);
    EXPECT_EQ(type, platform::kRegDword);
    // 30 is 0x1e, stored as the bytes 1e 00 00 00. A string cut at the first zero byte would have
    // length 1, which is why the length is checked and the comparison below passes an explicit 4.
    ASSERT_EQ(value.Length(), 4u);
    EXPECT_EQ(std::string(value.Text(), 4), std::string("\x1e\0\0\0", 4));
}

// Windows 95's Plug and Play tree, as the maker's UPS shows up in it.
class FindUpsPortTest : public ::testing::Test {
  protected:
    testing::Installation install{{.computerName = "OSPREY", .osKind = 3}};
    // Writes the old contents back with the devices after them, so the installation's own keys
    // remain.
    void Registry(const std::string& devices) {
        std::string text = testing::ReadFile(install.RegistryFile());
        testing::WriteFile(install.RegistryFile(), text + devices);
    }
};

TEST_F(FindUpsPortTest, FindsThePortOfTheMakersDevice) {
    // Within quoted values the file doubles each backslash and the C++ literal doubles it again,
    // so four here mean one. The second device reads SERENUM\NRV1400\ROOT&*PNP0501&0000; its last
    // part, with each & turned into a backslash, names the key Enum\ROOT\*PNP0501\0000, whose
    // PortName is COM2. The first device is passed over.
    Registry(
        "[HKEY_DYN_DATA\\Config Manager\\Enum\\C29A3C10]\n"
        "\"HardWareKey\"=sz:\"Root\\\\*PNP0501\\\\0000\"\n"
        "[HKEY_DYN_DATA\\Config Manager\\Enum\\C29A3D20]\n"
        "\"HardWareKey\"=sz:\"SERENUM\\\\NRV1400\\\\ROOT&*PNP0501&0000\"\n"
        "[HKEY_LOCAL_MACHINE\\Enum\\ROOT\\*PNP0501\\0000]\n"
        "\"PortName\"=sz:\"COM2\"\n");
    String port;
    EXPECT_EQ(FindUpsPort(port), 1);
    EXPECT_STREQ(port.Text(), "COM2");
}

TEST_F(FindUpsPortTest, NoDeviceOfTheMaker) {
    // The second device has nrv in lower case and is not taken, although Enum\X exists and has a
    // port name.
    Registry(
        "[HKEY_DYN_DATA\\Config Manager\\Enum\\C29A3C10]\n"
        "\"HardWareKey\"=sz:\"Root\\\\*PNP0501\\\\0000\"\n"
        "[HKEY_DYN_DATA\\Config Manager\\Enum\\C29A3C11]\n"
        "\"HardWareKey\"=sz:\"SERENUM\\\\nrv\\\\X\"\n"
        "[HKEY_LOCAL_MACHINE\\Enum\\X]\n"
        "\"PortName\"=sz:\"COM1\"\n");
    // Preset so that the test can see that a search without a result leaves the caller's string
    // alone.
    String port = "unchanged";
    EXPECT_EQ(FindUpsPort(port), 0);
    EXPECT_STREQ(port.Text(), "unchanged");
}

TEST_F(FindUpsPortTest, MissingPortNameOrTreeFindsNothing) {
    String port;
    EXPECT_EQ(FindUpsPort(port), 0);  // no Config Manager tree at all
    // Device A matches and its key exists, but that key has no PortName. Device B has the maker's
    // letters without any part that leads to a key. Neither may count as found.
    Registry(
        "[HKEY_DYN_DATA\\Config Manager\\Enum\\A]\n"
        "\"HardWareKey\"=sz:\"SERENUM\\\\NRV1400\\\\ROOT&*PNP0501&0000\"\n"
        "[HKEY_LOCAL_MACHINE\\Enum\\ROOT\\*PNP0501\\0000]\n"
        "\"Driver\"=sz:\"Ports\\\\0001\"\n"
        "[HKEY_DYN_DATA\\Config Manager\\Enum\\B]\n"
        "\"HardWareKey\"=sz:\"NRV\"\n");
    EXPECT_EQ(FindUpsPort(port), 0);
}

}  // namespace
}  // namespace kestrel
