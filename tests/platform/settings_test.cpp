#include "platform/settings.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>

#include "tests/support/test_root.h"

namespace kestrel::platform {
namespace {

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
        unsetenv("KESTREL_OSKIND");
        ReloadSettings();
    }
};

TEST_F(SettingsTest, FileValuesAreTrimmedAndKeysIgnoreCase) {
    EXPECT_EQ(Setting("computername"), "OSPREY");
    EXPECT_EQ(SettingInt("OSKIND", 2), 3);
    EXPECT_EQ(Setting("Missing", "dflt"), "dflt");
}

TEST_F(SettingsTest, EnvironmentOverridesTheFile) {
    setenv("KESTREL_OSKIND", "2", 1);
    EXPECT_EQ(SettingInt("OsKind", 0), 2);
}

TEST_F(SettingsTest, TypedReadsFallBackOnBadValues) {
    EXPECT_EQ(SettingInt("CodePage", 1252), 1252);
    EXPECT_EQ(SettingInt("Missing", 7), 7);
    unsetenv("KESTREL_PINTHREADS");
    EXPECT_FALSE(SettingBool("PinThreads", true));
    EXPECT_TRUE(SettingBool("ComputerName", true));
}

TEST_F(SettingsTest, RootIsTheTestRootAndPrivate) {
    EXPECT_EQ(RootDirectory(), testing::TestRoot());
    setenv("KESTREL_ROOT", (testing::TestRoot() + "/a/b").c_str(), 1);
    std::string nested = RootDirectory();
    setenv("KESTREL_ROOT", testing::TestRoot().c_str(), 1);
    struct stat st {};
    ASSERT_EQ(stat(nested.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
}

}  // namespace
}  // namespace kestrel::platform
