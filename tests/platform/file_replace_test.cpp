#include "platform/file_replace.h"

#include <dirent.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "tests/support/file_size_limit.h"
#include "tests/support/test_root.h"

namespace kestrel::platform {
namespace {

class ReplaceFileTest : public ::testing::Test {
  protected:
    std::string dir = testing::TestRoot() + "/files";
    std::string path = dir + "/data.txt";
    void SetUp() override { testing::WriteFile(path, "old\n"); }
    int Files() {
        int count = 0;
        DIR* d = opendir(dir.c_str());
        while (dirent* entry = readdir(d)) {
            std::string name = entry->d_name;
            count += name != "." && name != ".." ? 1 : 0;
        }
        closedir(d);
        return count;
    }
};

TEST_F(ReplaceFileTest, ReplacesAndKeepsTheMode) {
    ASSERT_EQ(chmod(path.c_str(), 0640), 0);
    EXPECT_TRUE(ReplaceFile(path, "new\n"));
    EXPECT_EQ(testing::ReadFile(path), "new\n");
    struct stat st {};
    ASSERT_EQ(stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0640u);
    EXPECT_EQ(Files(), 1);
}

TEST_F(ReplaceFileTest, NewFileNeverWorldWritable) {
    std::string fresh = dir + "/fresh.txt";
    EXPECT_TRUE(ReplaceFile(fresh, "x"));
    struct stat st {};
    ASSERT_EQ(stat(fresh.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0002, 0u);
}

// A full disk (which stops root as well, unlike a read-only directory).
TEST_F(ReplaceFileTest, FailedWriteKeepsTheOldFileAndLeavesNoTemporary) {
    bool replaced = true;
    {
        testing::FileSizeLimit full(16);
        replaced = ReplaceFile(path, std::string(4096, 'x'));
    }
    EXPECT_FALSE(replaced);
    EXPECT_EQ(testing::ReadFile(path), "old\n");
    EXPECT_EQ(Files(), 1);
}

TEST_F(ReplaceFileTest, MissingDirectoryFails) {
    EXPECT_FALSE(ReplaceFile(dir + "/none/x.txt", "x"));
}

}  // namespace
}  // namespace kestrel::platform
