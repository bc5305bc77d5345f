/*
 * Checks how paths are joined, which host names are accepted, and how Windows paths become native
 * ones under the test root. The mapping tests first use names with no counterpart on disk, where
 * the given spelling is kept, and then create files in other cases to show that existing entries
 * decide the spelling. Refusals matter as much as results, because host names become directory
 * names.
 */
#include "platform/config/path.h"

#include <gtest/gtest.h>

#include "platform/config/settings.h"
#include "tests/support/test_root.h"

namespace kestrel::platform {
namespace {

// Exactly one slash ends up at the joint, whichever side brings one, and backslashes become
// slashes. An empty second part, or one that is just "/", adds nothing: "a" and "/" give "a".
TEST(JoinPathTest, Table) {
    struct Case {
        const char* first;
        const char* second;
        const char* joined;
    } cases[] = {
        {"/srv/ups", "KESTREL.INI", "/srv/ups/KESTREL.INI"},
        {"/srv/ups/", "/KESTREL.INI", "/srv/ups/KESTREL.INI"},
        {"C:\\UPS", "help\\intro.htm", "C:/UPS/help/intro.htm"},
        {"", "a\\b", "a/b"},
        {"a", "", "a"},
        {"/", "etc", "/etc"},
        {"a", "/", "a"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(JoinPath(c.first, c.second), c.joined) << c.first << " + " << c.second;
    }
}

// A single "." passes here, while ".." is refused at any position, as are separators, spaces,
// control characters and colons. The length limit is 63 characters.
TEST(HostNameTest, OnlySafeNamesPass) {
    for (const char* good : {"OSPREY", "ups-1.example.com", "a_b", "127.0.0.1", "."}) {
        EXPECT_TRUE(IsValidHostName(good)) << good;
    }
    for (const char* bad : {"", "..", "a..b", "a/b", "a\\b", "a b", "x\x01", "host:1"}) {
        EXPECT_FALSE(IsValidHostName(bad)) << bad;
    }
    EXPECT_TRUE(IsValidHostName(std::string(63, 'h')));
    EXPECT_FALSE(IsValidHostName(std::string(64, 'h')));
}

// Stricter than the test above in one respect: a name may not be ".", nor begin or end with a dot.
TEST(HostNameTest, NamesFromTheNetworkArePlainHostNames) {
    for (const char* good : {"OSPREY", "ups-1.example.com", "a_b", "127.0.0.1", "x"}) {
        EXPECT_TRUE(IsPlainHostName(good)) << good;
    }
    for (const char* bad : {".", "..", ".x", "x.", "a..b", "", "a b", "a/b", "a\\b", "host:1"}) {
        EXPECT_FALSE(IsPlainHostName(bad)) << bad;
    }
    EXPECT_TRUE(IsPlainHostName(std::string(63, 'h')));
    EXPECT_FALSE(IsPlainHostName(std::string(64, 'h')));
}

class MapPathTest : public ::testing::Test {
  protected:
    std::string Root() { return testing::TestRoot(); }
};

// Drive letters become lower-case directories, and a path without a drive goes to drive c. A ".."
// cannot climb above the drive or the share: "C:\..\..\etc\passwd" stays below drive/c. Native
// absolute paths are merely tidied, and relative ones keep their leading "..".
TEST_F(MapPathTest, WindowsFormsMapIntoRoot) {
    struct Case {
        const char* windows;
        std::string mapped;
    } cases[] = {
        {"C:\\UPS\\SERVER.EXE", Root() + "/drive/c/UPS/SERVER.EXE"},
        {"d:/data\\x.txt", Root() + "/drive/d/data/x.txt"},
        {"C:BOOT.INI", Root() + "/drive/c/BOOT.INI"},
        {"\\KESTREL.INI", Root() + "/drive/c/KESTREL.INI"},
        {"C:\\..\\..\\etc\\passwd", Root() + "/drive/c/etc/passwd"},
        {"C:\\UPS\\.\\sub\\..\\x", Root() + "/drive/c/UPS/x"},
        {"\\\\OSPREY\\KESTREL\\KESTREL.INI", Root() + "/unc/OSPREY/KESTREL/KESTREL.INI"},
        {"\\\\OSPREY\\KESTREL\\..\\..\\x", Root() + "/unc/OSPREY/KESTREL/x"},
        {"/opt/ups/server", "/opt/ups/server"},
        {"//opt//ups/", "/opt/ups"},
        {"help\\intro.htm", "help/intro.htm"},
        {"..\\up", "../up"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(NativePath(c.windows), c.mapped) << c.windows;
    }
}

// Refused are unusable hosts, a host without a share, ".." in place of the share, and pipe and
// mailslot names, which are not files. NativePath reports the refusal as an empty string.
TEST_F(MapPathTest, RefusedFormsGiveNothing) {
    for (const char* refused :
         {"", "\\\\bad host\\share\\x", "\\\\..\\share\\x", "\\\\a..b\\s", "\\\\HOST",
          "\\\\HOST\\..\\x", "\\\\.\\PIPE\\NRV", "\\\\HOST\\mailslot\\x"}) {
        EXPECT_FALSE(MapWindowsPath(refused).has_value()) << refused;
        EXPECT_EQ(NativePath(refused), "") << refused;
    }
}

TEST_F(MapPathTest, OtherCaseOnDiskIsFound) {
    testing::WriteFile(Root() + "/drive/c/Ups/Kestrel.ini", "x");
    testing::WriteFile(Root() + "/unc/Osprey/Kestrel/Kestrel.ini", "y");
    EXPECT_EQ(NativePath("C:\\UPS\\KESTREL.INI"), Root() + "/drive/c/Ups/Kestrel.ini");
    // Each part is matched in turn: "ups" finds the existing Ups, and from the first part that
    // does not exist the given spelling is kept, so a new file can be created there.
    EXPECT_EQ(NativePath("c:\\ups\\new\\file"), Root() + "/drive/c/Ups/new/file");
    EXPECT_EQ(NativePath("\\\\OSPREY\\KESTREL\\kestrel.INI"),
              Root() + "/unc/Osprey/Kestrel/Kestrel.ini");
    // An exact spelling wins over another case.
    testing::WriteFile(Root() + "/drive/c/UPS/KESTREL.INI", "z");
    EXPECT_EQ(NativePath("C:\\UPS\\KESTREL.INI"), Root() + "/drive/c/UPS/KESTREL.INI");
    // Neither Ups nor UPS matches "ups" exactly; the expected "z" settles that UPS is the one
    // chosen.
    EXPECT_EQ(testing::ReadFile(NativePath("c:\\ups\\kestrel.ini")), "z");
}

}  // namespace
}  // namespace kestrel::platform
