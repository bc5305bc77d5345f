/*
 * Checks who is granted access to a host or its share, when a network counts as usable, and when a
 * name lookup may go ahead. The share tests run on a directory tree under an installation's root,
 * where `unc/<host>/KESTREL` stands for a host's share. The code under test takes its input from
 * files, registry values and KESTREL_ environment variables, so a test first builds an
 * installation, then overrides single variables through ScopedEnv, and only then asks. Where a
 * refusal or a shortcut must leave no trace, the list of paths under the root is taken before and
 * after and compared.
 */
#include "comm/access_check.h"

#include <dirent.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "foundation/config_manager.h"
#include "foundation/registry_key.h"
#include "foundation/system_query.h"
#include "platform/config/path.h"
#include "platform/config/registry.h"
#include "tests/support/installation.h"
#include "tests/support/test_root.h"
#include "tests/support/watchdog.h"

namespace kestrel {
namespace {

// Sets (or with null removes) an environment variable for the life of the object.
class ScopedEnv {
  public:
    // Remembers the present value before changing it. A variable that was not set leaves `old_`
    // empty, so the destructor removes it again instead of leaving an empty value behind.
    ScopedEnv(const char* name, const char* value) : name_(name) {
        if (const char* old = std::getenv(name)) {
            // The text is copied because the pointer from getenv may no longer be valid once
            // setenv or unsetenv has run.
            old_ = old;
        }
        if (value != nullptr) {
            setenv(name, value, 1);
        } else {
            unsetenv(name);
        }
    }
    // A copy would restore the variable a second time, possibly over a value set in between.
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;
    // Two objects for the same variable must end in the reverse order of their creation, which
    // block scope ensures; otherwise the inner value would be put back last.
    ~ScopedEnv() {
        if (old_) {
            setenv(name_, old_->c_str(), 1);
        } else {
            unsetenv(name_);
        }
    }

  private:
    // Only the pointer is kept, so the name must outlive the object. The callers pass string
    // literals.
    const char* name_;
    std::optional<std::string> old_;
};

// Uses lstat so that a symbolic link counts as existing even when its target does not. With stat,
// a dangling link would look like an absent file.
bool Exists(const std::string& path) {
    struct stat st {};
    return lstat(path.c_str(), &st) == 0;
}

// Every path below `directory`, for "nothing was created" checks.
void ListTree(const std::string& directory, std::vector<std::string>& out) {
    // A directory that is missing or cannot be opened adds no paths and reports no error.
    DIR* dir = opendir(directory.c_str());
    if (dir == nullptr) {
        return;
    }
    while (dirent* entry = readdir(dir)) {
        std::string name = entry->d_name;
        // Without this the recursion would enter the same directory, or its parent, again and
        // again.
        if (name == "." || name == "..") {
            continue;
        }
        std::string path = directory + "/" + name;
        out.push_back(path);
        // A symbolic link is reported as DT_LNK, so it is listed but not followed, and the walk
        // stays inside the tree.
        if (entry->d_type == DT_DIR) {
            ListTree(path, out);
        }
    }
    closedir(dir);
}

// Holds paths only, in the order readdir gives them. Comparing two such lists shows created or
// removed entries but not changed contents, which the tests check with ReadFile.
std::vector<std::string> Tree(const std::string& directory) {
    std::vector<std::string> paths;
    ListTree(directory, paths);
    return paths;
}

// A fresh installation on a computer named OSPREY with a share root holding:
//   unc/server1/kestrel/        a writable share (spelled in lower case)
//   unc/KEEPER/KESTREL/kestrel.ini  a share whose file exists with content
//   unc/FILEHOST/KESTREL        a regular file where the share directory should be
class AccessCheckTest : public ::testing::Test {
  protected:
    void SetUp() override {
        unc_ = platform::JoinPath(install_.Root(), "unc");
        mkdir(unc_.c_str(), 0755);
        // The `.keep` file is there to give the share its directory; the share has no kestrel.ini
        // yet, so the access test has to create one.
        testing::WriteFile(unc_ + "/server1/kestrel/.keep", "");
        testing::WriteFile(unc_ + "/KEEPER/KESTREL/kestrel.ini", "[Ups]\nPort=COM1\n");
        testing::WriteFile(unc_ + "/FILEHOST/KESTREL", "not a directory");
    }

    testing::Installation install_;
    std::string unc_;
};

TEST_F(AccessCheckTest, OwnNameIsGrantedWithoutTouchingTheShares) {
    // The tree includes the shares, so a share test that created a file would show up as an
    // additional path.
    std::vector<std::string> before = Tree(install_.Root());
    EXPECT_EQ(HostAccessGranted("osprey"), 1);
    EXPECT_EQ(HostAccessGranted("OsPrEy"), 1);
    EXPECT_EQ(Tree(install_.Root()), before);
    // Without the shortcut our own name needs a share like any other.
    EXPECT_EQ(SharedAccessGranted("OSPREY"), 0);
}

TEST_F(AccessCheckTest, OwnNameComparesItsFirstFifteenCharacters) {
    // The name has 17 characters, and only its first 15, KINGFISHERSTATI, are compared. The name
    // asked about is not cut the same way: the full 17 characters do not match, so the call falls
    // through to the share test, which finds nothing.
    ScopedEnv name("KESTREL_COMPUTERNAME", "KINGFISHERSTATION");
    EXPECT_EQ(HostAccessGranted("kingfisherstati"), 1);
    EXPECT_EQ(HostAccessGranted("KINGFISHERSTATION"), 0);  // no share for it
}

TEST_F(AccessCheckTest, ShareTestTable) {
    struct Case {
        const char* name;
        bool networkPresent;
        int32_t granted;
    } cases[] = {
        {"SERVER1", true, 1},    // writable share, found in another case
        {"server1", false, 1},   //
        {"KEEPER", true, 1},     // existing file
        {"GHOST", true, 0},      // no share at all
        {"GHOST", false, 1},     // no network: nothing could be checked
        {"FILEHOST", true, 0},   // ENOTDIR
        {"FILEHOST", false, 1},  //
    };
    for (const Case& c : cases) {
        // Declared inside the loop so that the variable is restored before the next row sets its
        // own value.
        ScopedEnv network("KESTREL_NETWORKPRESENT", c.networkPresent ? "1" : "0");
        EXPECT_EQ(HostAccessGranted(c.name), c.granted)
            << c.name << (c.networkPresent ? "" : " without network");
    }
}

TEST_F(AccessCheckTest, WritableShareKeepsAnEmptyFileAndExistingOnesUntouched) {
    ASSERT_EQ(HostAccessGranted("SERVER1"), 1);
    // The directories keep their lower-case spelling, while the new file gets the upper-case name.
    std::string created = unc_ + "/server1/kestrel/KESTREL.INI";
    ASSERT_TRUE(Exists(created));
    EXPECT_EQ(testing::ReadFile(created), "");
    EXPECT_FALSE(Exists(unc_ + "/SERVER1"));  // the existing spelling was used

    ASSERT_EQ(HostAccessGranted("keeper"), 1);
    EXPECT_EQ(testing::ReadFile(unc_ + "/KEEPER/KESTREL/kestrel.ini"), "[Ups]\nPort=COM1\n");
    // On a file system that tells upper from lower case, this shows that kestrel.ini was matched
    // by name regardless of case and that no second file was made beside it.
    EXPECT_FALSE(Exists(unc_ + "/KEEPER/KESTREL/KESTREL.INI"));
}

// The share test opens the shared file to append: never through a link planted there (as root
// that created, or granted on, any file it named), never a FIFO or a file another name shares.
TEST_F(AccessCheckTest, APlantedShareFileIsNotWrittenThrough) {
    // Opening a FIFO for writing can block until a reader appears, so a wrong open would hang here
    // instead of failing an expectation.
    testing::Watchdog watchdog(120, "a share test on a planted file");
    const std::string others = install_.Root() + "/others.txt";
    const std::string nowhere = install_.Root() + "/nowhere.txt";
    testing::WriteFile(others, "another user's\n");
    // The `x` files only bring the four share directories into being, so that the links and the
    // FIFO can be placed in them.
    testing::WriteFile(unc_ + "/LINKED/KESTREL/x", "");
    testing::WriteFile(unc_ + "/DANGLING/KESTREL/x", "");
    testing::WriteFile(unc_ + "/HARD/KESTREL/x", "");
    testing::WriteFile(unc_ + "/FIFO/KESTREL/x", "");
    ASSERT_EQ(symlink(others.c_str(), (unc_ + "/LINKED/KESTREL/KESTREL.INI").c_str()), 0);
    // Opening this one with permission to create would make nowhere.txt, outside the share.
    ASSERT_EQ(symlink(nowhere.c_str(), (unc_ + "/DANGLING/KESTREL/KESTREL.INI").c_str()), 0);
    // A hard link is a regular file in its own right and passes a test for symbolic links. It can
    // be told apart by its link count, which is 2 here.
    ASSERT_EQ(link(others.c_str(), (unc_ + "/HARD/KESTREL/KESTREL.INI").c_str()), 0);
    ASSERT_EQ(mkfifo((unc_ + "/FIFO/KESTREL/KESTREL.INI").c_str(), 0600), 0);
    for (const char* name : {"LINKED", "DANGLING", "HARD", "FIFO"}) {
        EXPECT_EQ(SharedAccessGranted(name), 0) << name;
    }
    // LINKED and HARD both lead to this file, so anything written through either would show in its
    // text.
    EXPECT_EQ(testing::ReadFile(others), "another user's\n");
    EXPECT_FALSE(Exists(nowhere));
}

TEST_F(AccessCheckTest, NamesThatAreNotPlainHostNamesAreDeniedAndCreateNothing) {
    // Shares these names could reach if they were pasted into the path.
    testing::WriteFile(install_.Root() + "/KESTREL/KESTREL.INI", "");
    // Pasted in unchecked, `..` would give unc/../KESTREL/KESTREL.INI, the file written just
    // above, and `.` or an empty name would give this one. Those names would then be granted
    // instead of failing for want of a share.
    testing::WriteFile(unc_ + "/KESTREL/KESTREL.INI", "");
    std::vector<std::string> before = Tree(install_.Root());
    // 64 characters is one more than a single DNS label may have.
    const std::string tooLong(64, 'a');
    const char* names[] = {"..",        "../..",      ".",         "..\\..",     "a/b",
                           "a\\b",      "server1/..", "x..y",      ".hidden",    "",
                           "two words", "semi;colon", "tab\there", "host\nname", "\\\\other",
                           "c$\\x",     "colon:name", "percent%s", nullptr,      tooLong.c_str()};
    ScopedEnv network("KESTREL_NETWORKPRESENT", "0");  // would grant any checked name
    for (const char* name : names) {
        EXPECT_EQ(HostAccessGranted(name), 0) << (name != nullptr ? name : "(null)");
        EXPECT_EQ(SharedAccessGranted(name), 0) << (name != nullptr ? name : "(null)");
    }
    EXPECT_EQ(Tree(install_.Root()), before);
}

// One row of the Windows 95/98 table: what kestrel.ini, the registry and the providers say.
struct NetworkCase {
    const char* what;
    std::optional<std::string> network;    // the Network line's value; no line when absent
    std::optional<uint32_t> autodialType;  // EnableAutodial's type; no value when absent
    // Raw bytes stored at their full length, so a text value must bring its own terminating zero.
    std::string autodialData;
    std::optional<uint32_t> installedType;  // Installed's type; no value when absent
    std::string installedData;
    const char* providers;  // NetworkProviders; null: the default
    int32_t usable;
};

void SetValue(platform::RegHandle root, const char* path, const char* name,
              std::optional<uint32_t> type, const std::string& data) {
    platform::RegHandle key = 0;
    // A failure here leaves only this helper; the calling test goes on with its next statement.
    ASSERT_EQ(platform::RegCreateKey(root, path, &key), 0);
    if (type) {
        ASSERT_EQ(platform::RegSetValue(key, name, *type, data.data(),
                                        static_cast<uint32_t>(data.size())),
                  0);
    } else {
        (void)platform::RegDeleteValue(key, name);  // it may not be there
    }
    EXPECT_EQ(0, platform::RegCloseKey(key));
}

// The lengths are given because a string built from a plain literal ends at its first zero byte:
// kDword1 would shrink to one byte and kDword0 to none. The bytes are in little-endian order.
const std::string kDword1("\x01\x00\x00\x00", 4);
const std::string kDword0("\x00\x00\x00\x00", 4);
const std::string kSz1("1\0", 2);

TEST(NetworkUsableTest, WindowsNinetyFiveTable) {
    constexpr uint32_t kSz = platform::kRegSz;
    constexpr uint32_t kDword = platform::kRegDword;
    constexpr uint32_t kBinary = platform::kRegBinary;
    const std::optional<std::string> kNone;
    const std::optional<uint32_t> kMissing;
    // The Network value must be exactly "1", so "1 " and "01" fail, while a missing line counts as
    // "1". EnableAutodial blocks when it holds a binary or DWORD 1, but not as the text "1".
    // Installed must be text that is not empty. In the provider list, 2:170 passes and 2:5 does
    // not, and one running provider is enough, as in 3:5,1:0.
    const NetworkCase cases[] = {
        {"all good", "1", kMissing, "", kSz, kSz1, nullptr, 1},
        {"Network missing reads 1", kNone, kMissing, "", kSz, kSz1, nullptr, 1},
        {"Network 0", "0", kMissing, "", kSz, kSz1, nullptr, 0},
        {"Network with a blank", "1 ", kMissing, "", kSz, kSz1, nullptr, 0},
        {"Network 01", "01", kMissing, "", kSz, kSz1, nullptr, 0},
        {"autodial DWORD 1", "1", kDword, kDword1, kSz, kSz1, nullptr, 0},
        {"autodial DWORD 0", "1", kDword, kDword0, kSz, kSz1, nullptr, 1},
        {"autodial text 1", "1", kSz, kSz1, kSz, kSz1, nullptr, 1},
        {"autodial one byte 1", "1", kBinary, std::string("\x01", 1), kSz, kSz1, nullptr, 0},
        {"Installed missing", "1", kMissing, "", kMissing, "", nullptr, 0},
        {"Installed DWORD 1", "1", kMissing, "", kDword, kDword1, nullptr, 0},
        {"Installed empty", "1", kMissing, "", kSz, std::string("\0", 1), nullptr, 0},
        {"no provider", "1", kMissing, "", kSz, kSz1, "none", 0},
        {"provider busy", "1", kMissing, "", kSz, kSz1, "2:170", 1},
        {"provider stopped", "1", kMissing, "", kSz, kSz1, "2:5", 0},
        {"provider without information", "1", kMissing, "", kSz, kSz1, "2", 0},
        {"type never asked", "1", kMissing, "", kSz, kSz1, "5:0", 0},
        {"last type asked", "1", kMissing, "", kSz, kSz1, "19:0", 1},
        {"a later provider runs", "1", kMissing, "", kSz, kSz1, "3:5,1:0", 1},
        {"Network 0 wins over the rest", "0", kDword, kDword0, kSz, kSz1, "2:0", 0},
    };
    for (const NetworkCase& c : cases) {
        testing::InstallationOptions options;
        options.osKind = 3;
        // Without a Network value the file still gets its section and another line, so the row
        // tests a missing line and not a missing file.
        options.kestrelIni = c.network ? "[Communication]\nNetwork=" + *c.network + "\n"
                                       : std::string("[Communication]\nTcpIp=Yes\n");
        testing::Installation install(options);
        SetValue(platform::kHkeyCurrentUser,
                 "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Internet Settings",
                 "EnableAutodial", c.autodialType, c.autodialData);
        SetValue(platform::kHkeyLocalMachine,
                 "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Network", "Installed",
                 c.installedType, c.installedData);
        // A null removes the variable, and the default providers apply.
        ScopedEnv providers("KESTREL_NETWORKPROVIDERS", c.providers);
        EXPECT_EQ(NetworkUsable(), c.usable) << c.what;

        // Takes the place of the kind 3 set in the options. The settings of the row stay as they
        // are, yet the answer must be 1 even for rows that were refused above.
        ScopedEnv nt("KESTREL_OSKIND", "2");
        EXPECT_EQ(NetworkUsable(), 1) << c.what << " on NT";
    }
}

TEST(NetworkUsableTest, NetworkKeyFileNameIgnoresCaseAndFallsBackToTheWindowsDirectory) {
    testing::InstallationOptions options;
    options.osKind = 3;
    // No kestrel.ini is written at first, so the oddly spelled file below is the one that can be
    // found.
    options.kestrelIni.reset();
    testing::Installation install(options);
    // Installed has to be valid: without it the answer would be 0 whatever the file says, and the
    // expectations below would prove nothing about the file.
    SetValue(platform::kHkeyLocalMachine, "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Network",
             "Installed", platform::kRegSz, kSz1);
    testing::WriteFile(install.ServerFile("Kestrel.Ini"), "[COMMUNICATION]\nnetwork=0\n");
    EXPECT_EQ(NetworkUsable(), 0);

    // No server directory: the bare name is looked for in the Windows directory.
    ASSERT_EQ(platform::RegDeleteKey(platform::kHkeyLocalMachine, kUpsServerKey), 0);
    // Confirms the precondition: with the key gone there is no server directory left to search.
    ASSERT_EQ(ServerDirectory(), "");
    std::string windows = platform::JoinPath(install.Root(), "windows");
    ScopedEnv directory("KESTREL_WINDOWSDIRECTORY", windows.c_str());
    EXPECT_EQ(NetworkUsable(), 1);  // no file there: the default "1"
    testing::WriteFile(windows + "/KESTREL.INI", "[Communication]\nNetwork=0\n");
    EXPECT_EQ(NetworkUsable(), 0);
}

TEST(LookupGateTest, AsksTheConfigurationAndTheNetworkGate) {
    testing::InstallationOptions options;
    options.kestrelIni = "[Communication]\nTcpIp=No\n";
    testing::Installation install(options);
    ConfigManager config(install.ServerFile("KESTREL.INI"));
    EXPECT_EQ(AddressOf("localhost"), "127.0.0.1");  // the built-in gate knows no setting

    // The gate is installed for the process and not for an object, so it must be removed again
    // before the test ends. Once in place, a refused lookup returns an empty string.
    InstallLookupGate();
    EXPECT_EQ(AddressOf("localhost"), "");
    EXPECT_EQ(HostNameOf("127.0.0.1"), "");
    // The change takes effect without installing the gate again, so the setting is read at the
    // lookup and not at installation.
    ASSERT_EQ(config.SetById(254, "Yes"), 0);
    EXPECT_EQ(AddressOf("localhost"), "127.0.0.1");
    {
        ScopedEnv kind("KESTREL_OSKIND", "3");  // Installed is missing: no network
        EXPECT_EQ(AddressOf("localhost"), "");
    }
    RemoveLookupGate();
    // Set to No after the removal: the lookup below succeeds anyway, which shows that the setting
    // is no longer asked.
    ASSERT_EQ(config.SetById(254, "No"), 0);
    EXPECT_EQ(AddressOf("localhost"), "127.0.0.1");
}

}  // namespace
}  // namespace kestrel
