/*
 * Checks how settings are read from platform.ini and from KESTREL_ environment variables, and
 * which defaults stand in for missing or unusable values. The tests write the file, call
 * ReloadSettings where its content or permissions have changed, and then read through the typed
 * getters. The environment belongs to the whole process, so the fixtures and tests remove or put
 * back the variables they change. Other cases check where the file is looked for and when it is
 * refused because of its owner, its mode or its type.
 */
#include "platform/config/settings.h"

#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "tests/support/test_root.h"
#include "tests/support/watchdog.h"

namespace kestrel::platform {
namespace {

// Gives each test the same small file, which mixes good lines with a comment, a section heading, a
// CR line end, a line without an equals sign and a number with trailing text.
class SettingsTest : public ::testing::Test {
  protected:
    void SetUp() override {
        testing::WriteFile("platform.ini",
                           "; a comment\n"
                           "[Platform]\n"
                           "ComputerName = OSPREY\r\n"
                           "OsKind=3\n"
                           "PinThreads=off\n"
                           "Broken line without equals\n"
                           "CodePage=12x\n");
        ReloadSettings();
    }
    void TearDown() override {
        // TearDown also runs after a failed ASSERT, so the override cannot reach a later test.
        unsetenv("KESTREL_OSKIND");
        ReloadSettings();
    }
};

TEST_F(SettingsTest, FileValuesAreTrimmedAndKeysIgnoreCase) {
    // The line has blanks around the equals sign and a CR at its end. Both must be gone, and the
    // key must match although it is asked for in lower case.
    EXPECT_EQ(Setting("computername"), "OSPREY");
    EXPECT_EQ(SettingInt("OSKIND", 2), 3);
    EXPECT_EQ(Setting("Missing", "dflt"), "dflt");
}

TEST_F(SettingsTest, EnvironmentOverridesTheFile) {
    // No reload follows: the override has to be seen by the next read, although the file still
    // says 3.
    setenv("KESTREL_OSKIND", "2", 1);
    EXPECT_EQ(SettingInt("OsKind", 0), 2);
}

TEST_F(SettingsTest, TypedReadsFallBackOnBadValues) {
    // 12x begins with a number, but the whole value has to read as one, so the fallback 1252 comes
    // back and not 12.
    EXPECT_EQ(SettingInt("CodePage", 1252), 1252);
    EXPECT_EQ(SettingInt("Missing", 7), 7);
    // The environment wins over the file, so a value set for the whole run would hide the "off"
    // tested here.
    unsetenv("KESTREL_PINTHREADS");
    EXPECT_FALSE(SettingBool("PinThreads", true));
    EXPECT_TRUE(SettingBool("ComputerName", true));
}

TEST_F(SettingsTest, RootIsTheTestRootAndPrivate) {
    EXPECT_EQ(RootDirectory(), testing::TestRoot());
    // Nothing in this test makes a/b, so the stat below relies on RootDirectory to create the
    // path.
    setenv("KESTREL_ROOT", (testing::TestRoot() + "/a/b").c_str(), 1);
    std::string nested = RootDirectory();
    // Pointed at the test root again before the ASSERT, which could otherwise leave the test with
    // the nested root still set.
    setenv("KESTREL_ROOT", testing::TestRoot().c_str(), 1);
    struct stat st {};
    ASSERT_EQ(stat(nested.c_str(), &st), 0);
    // st_mode also holds the file type, so the mask keeps just the permission bits: 0700 is access
    // for the owner alone.
    EXPECT_EQ(st.st_mode & 0777, 0700u);
}

// Without HOME the settings lie in the home the password database gives this user, never in a
// directory every user may write (/tmp), where anyone could plant a file that names their Root.
TEST(SettingsHomeTest, WithoutHomeTheUsersOwnHomeIsTaken) {
    std::vector<std::pair<std::string, std::string>> saved;
    for (const char* name : {"HOME", "XDG_CONFIG_HOME", "KESTREL_PLATFORM"}) {
        if (const char* value = std::getenv(name)) {
            // Copied into a string before unsetenv, which may invalidate the pointer that getenv
            // returned.
            saved.emplace_back(name, value);
        }
        unsetenv(name);
    }
    const std::string file = SettingsFile();
    // An empty HOME has to count as an unset one. Taken literally it would give
    // /.config/kestrel/platform.ini, at the top of the file system.
    setenv("HOME", "", 1);
    const std::string emptyHome = SettingsFile();
    // Put back before the checks, so that the ASSERT on the password entry cannot leave later
    // tests with a changed environment.
    for (const auto& [name, value] : saved) {
        setenv(name.c_str(), value.c_str(), 1);
    }
    const passwd* entry = getpwuid(geteuid());
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(file, std::string(entry->pw_dir) + "/.config/kestrel/platform.ini");
    EXPECT_EQ(emptyHome, file);
}

// A settings file that another user owns or others may write is not read, and stderr says so:
// its Root would hand this user's programs, registry and KESTREL.INI to whoever wrote it.
TEST_F(SettingsTest, ASettingsFileOfAnotherUserIsNotRead) {
    const std::string file = SettingsFile();
    // What decides is write permission for the group or others, the bits 022: 0644 has neither,
    // 0666 has both and 0620 has the group's 020.
    const struct {
        const char* what;
        uid_t owner;
        mode_t mode;
        const char* told;  // null: read
    } cases[] = {
        {"this user's", 0, 0644, nullptr},
        {"others may write it", 0, 0666, "other users may write it (mode 0666)"},
        {"its group may write it", 0, 0620, "other users may write it (mode 0620)"},
        {"another user's", 65534, 0644, "it belongs to user 65534"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.owner != geteuid() && geteuid() != 0) {
            continue;  // only root can give the file away
        }
        ASSERT_EQ(chown(file.c_str(), c.owner, 0), 0);
        ASSERT_EQ(chmod(file.c_str(), c.mode), 0);
        ReloadSettings();
        ::testing::internal::CaptureStderr();
        // The capture starts after the reload, so the message must come from the read that
        // ComputerName sets off.
        const std::string name = ComputerName();
        const std::string told = ::testing::internal::GetCapturedStderr();
        if (c.told == nullptr) {
            EXPECT_EQ(name, "OSPREY");
            EXPECT_EQ(told, "");
        } else {
            EXPECT_NE(name, "OSPREY");
            EXPECT_NE(told.find("the settings file " + file + " is not used: " + c.told + "."),
                      std::string::npos)
                << told;
        }
    }
    // Undoes the last row, so that the refused state of the file does not outlive the test.
    ASSERT_EQ(chown(file.c_str(), geteuid(), 0), 0);
    ASSERT_EQ(chmod(file.c_str(), 0644), 0);
}

// A FIFO planted at the settings file is not waited on: the settings are the defaults.
TEST_F(SettingsTest, AFifoAtTheSettingsFileIsNotWaitedOn) {
    // Opening a FIFO for reading normally blocks until a writer opens it, and this test has no
    // writer. The watchdog is there for the case that the read hangs.
    testing::Watchdog watchdog(120, "a read of the settings from a FIFO");
    const std::string file = SettingsFile();
    // mkfifo fails on a name that exists, so the file from SetUp has to go first.
    ASSERT_EQ(unlink(file.c_str()), 0);
    ASSERT_EQ(mkfifo(file.c_str(), 0600), 0);
    ReloadSettings();
    // The file from SetUp said 3, so 2 shows that the default is used and not a value left from
    // before.
    EXPECT_EQ(OsKind(), 2);
    ASSERT_EQ(unlink(file.c_str()), 0);
}

}  // namespace
}  // namespace kestrel::platform

namespace kestrel::platform {
namespace {

class SettingKeysTest : public ::testing::Test {
  protected:
    void SetUp() override {
        for (const char* name : {"KESTREL_BROADCASTTARGETS", "KESTREL_PINTHREADS"}) {
            if (const char* value = std::getenv(name)) {
                saved_.emplace_back(name, value);
            }
            unsetenv(name);
        }
        testing::WriteFile("platform.ini", "");
        ReloadSettings();
    }
    void TearDown() override {
        for (const auto& [name, value] : saved_) {
            setenv(name.c_str(), value.c_str(), 1);
        }
        ReloadSettings();
    }
    // Holds only variables that were set. One that was unset has no entry and so stays unset after
    // the test.
    std::vector<std::pair<std::string, std::string>> saved_;
};

TEST_F(SettingKeysTest, Defaults) {
    EXPECT_EQ(Domain(), "WORKGROUP");
    EXPECT_EQ(OsKind(), 2);
    EXPECT_EQ(BroadcastTargets(), std::vector<std::string>{kLimitedBroadcast});
    EXPECT_FALSE(IpxEmulation());
    EXPECT_EQ(IpxNetwork(), 1u);
    EXPECT_EQ(MailslotPort(), 21137);
    EXPECT_TRUE(NetworkPresent());
    EXPECT_TRUE(LanEmulation());
    EXPECT_TRUE(PinThreads());
    EXPECT_EQ(CodePage(), 1252);
    EXPECT_EQ(ShortDate(), "M/d/yy");
    EXPECT_EQ(DateSep(), "/");
    EXPECT_EQ(TimeSep(), ":");
    // The name may differ between machines, so its form is checked: 1 to 15 characters, the
    // longest NetBIOS computer name, with no dot and no lower-case ASCII letter.
    std::string name = ComputerName();
    EXPECT_FALSE(name.empty());
    EXPECT_LE(name.size(), 15u);
    EXPECT_EQ(name.find('.'), std::string::npos);
    for (char c : name) {
        EXPECT_FALSE(c >= 'a' && c <= 'z') << name;
    }
}

TEST_F(SettingKeysTest, SetValuesAndBadOnes) {
    testing::WriteFile("platform.ini",
                       "ComputerName=heron.example.com\n"
                       "OsKind=7\n"
                       "BroadcastTargets=127.255.255.255, 127.0.0.2 127.0.0.3\n"
                       "IpxNetwork=0000BEEF\n"
                       "MailslotPort=70000\n");
    ReloadSettings();
    EXPECT_EQ(ComputerName(), "heron.example.com");  // as set, not cut
    // 7 reads as a number but is not an accepted kind, so the default comes back.
    EXPECT_EQ(OsKind(), 2);
    // A comma with a blank and a blank alone both separate entries, and no empty entry arises
    // between them.
    EXPECT_EQ(BroadcastTargets(),
              (std::vector<std::string>{"127.255.255.255", "127.0.0.2", "127.0.0.3"}));
    // The value is read as hexadecimal without a 0x prefix: 0000BEEF is 48879.
    EXPECT_EQ(IpxNetwork(), 0xBEEFu);
    // 70000 is above the highest port, 65535. The default has to come back, not the 4464 that
    // cutting the number to 16 bits would give.
    EXPECT_EQ(MailslotPort(), 21137);
    setenv("KESTREL_OSKIND", "3", 1);
    EXPECT_EQ(OsKind(), 3);
    unsetenv("KESTREL_OSKIND");
}

}  // namespace
}  // namespace kestrel::platform
