/*
 * Checks that replacing a file either succeeds as a whole or changes nothing. Each fixture test
 * starts from one file holding "old\n", runs a replacement that succeeds, is abandoned by its
 * callback or hits a size limit, and then looks at the result on disk. An entry count of 1
 * afterwards means that no temporary file stayed beside the target.
 */
#include "platform/atomic_file.h"

#include <dirent.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cerrno>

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
    EXPECT_EQ(ReplaceFileContent(path, "new\n"), 0);
    EXPECT_EQ(testing::ReadFile(path), "new\n");
    struct stat st {};
    ASSERT_EQ(stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0640u);
    EXPECT_EQ(Files(), 1);
}

TEST_F(ReplaceFileTest, NewFileNeverWorldWritable) {
    std::string fresh = dir + "/fresh.txt";
    EXPECT_EQ(ReplaceFileContent(fresh, "x", 0666), 0);
    struct stat st {};
    ASSERT_EQ(stat(fresh.c_str(), &st), 0);
    // 0002 is the write bit for others; the requested 0666 contains it, so it must have been
    // dropped on the way.
    EXPECT_EQ(st.st_mode & 0002, 0u);
}

TEST_F(ReplaceFileTest, AbandonedWriteKeepsTheOldFileAndLeavesNoTemporary) {
    int error = ReplaceFile(path, [](std::FILE* stream) {
        std::fputs("half", stream);
        // Returning false abandons the replacement after data has already gone to the stream.
        return false;
    });
    EXPECT_NE(error, 0);
    EXPECT_EQ(testing::ReadFile(path), "old\n");
    EXPECT_EQ(Files(), 1);
}

TEST_F(ReplaceFileTest, FailedWriteKeepsTheOldFileAndLeavesNoTemporary) {
    int error = 0;
    {
        // 4096 bytes cannot fit under a limit of 16. The inner scope ends the limit before the
        // results are checked.
        testing::FileSizeLimit full(16);
        error = ReplaceFileContent(path, std::string(4096, 'x'));
    }
    EXPECT_EQ(error, EFBIG);
    EXPECT_EQ(testing::ReadFile(path), "old\n");
    EXPECT_EQ(Files(), 1);
}

TEST_F(ReplaceFileTest, MissingDirectoryFails) {
    EXPECT_EQ(ReplaceFileContent(dir + "/none/x.txt", "x"), ENOENT);
}

TEST(DirectoryOfTest, Table) {
    EXPECT_EQ(DirectoryOf("/a/b/c"), "/a/b");
    EXPECT_EQ(DirectoryOf("/c"), "/");
    EXPECT_EQ(DirectoryOf("c"), ".");
}

}  // namespace
}  // namespace kestrel::platform
