#include "platform/files/file_replace.h"

#include <dirent.h>
#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <set>
#include <utility>

#include "tests/support/file_size_limit.h"
#include "tests/support/test_root.h"

// Every umask call of this program comes here: the process umask is shared by all threads, so a
// rewrite must never change it, not even for a moment.
std::atomic<int> g_umaskCalls{0};
extern "C" mode_t umask(mode_t mask) noexcept {
    ++g_umaskCalls;
    return static_cast<mode_t>(syscall(SYS_umask, mask));
}

namespace kestrel::platform {
namespace {

class ReplaceFileTest : public ::testing::Test {
  protected:
    std::string dir = testing::TestRoot() + "/files";
    std::string path = dir + "/data.txt";
    void SetUp() override { testing::WriteFile(path, "old\n"); }
    std::set<std::string> Names() {
        std::set<std::string> names;
        DIR* d = opendir(dir.c_str());
        while (dirent* entry = readdir(d)) {
            std::string name = entry->d_name;
            if (name != "." && name != "..") {
                names.insert(name);
            }
        }
        closedir(d);
        return names;
    }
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

TEST_F(ReplaceFileTest, NewFileGetsTheUmaskWithoutTheUmaskBeingTouched) {
    mode_t old = static_cast<mode_t>(syscall(SYS_umask, 027));
    g_umaskCalls = 0;
    std::string fresh = dir + "/fresh.txt";
    EXPECT_TRUE(ReplaceFile(fresh, "x"));
    EXPECT_TRUE(ReplaceFile(path, "y"));
    EXPECT_EQ(g_umaskCalls, 0);
    EXPECT_EQ(static_cast<mode_t>(syscall(SYS_umask, old)), 027u);
    struct stat st {};
    ASSERT_EQ(stat(fresh.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0640u);
}

TEST_F(ReplaceFileTest, TemporariesOfDeadWritersGoAtTheNextRewrite) {
    testing::WriteFile(dir + "/.data.txt.Ab3dE9", "a full copy left by a killed writer");
    // A live writer's temporary holds its lock; the others only look alike.
    int live = open((dir + "/.data.txt.Live00").c_str(), O_CREAT | O_RDWR | O_CLOEXEC, 0600);
    ASSERT_GE(live, 0);
    ASSERT_EQ(flock(live, LOCK_EX), 0);
    for (const char* name :
         {".data.txt.bak", ".data.txt.Ab3dE", ".other.txt.Ab3dE9", "data.txt.Ab3dE9"}) {
        testing::WriteFile(dir + "/" + name, "kept");
    }
    EXPECT_TRUE(ReplaceFile(path, "new\n"));
    close(live);
    EXPECT_EQ(Names(),
              (std::set<std::string>{"data.txt", ".data.txt.Live00", ".data.txt.bak",
                                     ".data.txt.Ab3dE", ".other.txt.Ab3dE9", "data.txt.Ab3dE9"}));
    EXPECT_EQ(testing::ReadFile(path), "new\n");
}

// A user who may write the directory but cannot give a file back its owner leaves it alone:
// replacing it would hand the file (a registry names the programs that get started) to that user.
TEST_F(ReplaceFileTest, AnOwnerThatCannotBeKeptLeavesTheFileAsItWas) {
    if (geteuid() != 0) {
        GTEST_SKIP() << "only root can make a file of another owner in a directory of this user";
    }
    char shared[] = "/tmp/kestrel-owner-XXXXXX";
    ASSERT_NE(mkdtemp(shared), nullptr);
    std::string file = std::string(shared) + "/registry.reg";
    testing::WriteFile(file, "root's\n");
    if (chown(shared, 65534, 65534) != 0) {
        std::filesystem::remove_all(shared);
        GTEST_SKIP() << "user nobody cannot be given a directory here (a user namespace?)";
    }
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        if (setgroups(0, nullptr) != 0 || setresgid(65534, 65534, 65534) != 0 ||
            setresuid(65534, 65534, 65534) != 0) {
            _exit(2);
        }
        _exit(ReplaceFile(file, "nobody's\n") ? 1 : 0);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    struct stat st {};
    EXPECT_EQ(stat(file.c_str(), &st), 0);
    std::string content = testing::ReadFile(file);
    std::size_t entries = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(shared)) {
        ++entries;
    }
    std::filesystem::remove_all(shared);
    if (WIFEXITED(status) && WEXITSTATUS(status) == 2) {
        GTEST_SKIP() << "cannot become user nobody here (a user namespace?)";
    }
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "replaced";
    EXPECT_EQ(content, "root's\n");
    EXPECT_EQ(st.st_uid, 0u);
    EXPECT_EQ(entries, 1u) << "a temporary file was left";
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

// A planted link is never written through, nor its target's owner taken: the file that is a link
// is refused (ELOOP) and neither the link nor what it points to changes.
TEST_F(ReplaceFileTest, AFileThatIsALinkIsRefused) {
    std::string other = dir + "/others.txt";
    testing::WriteFile(other, "another user's\n");
    // Whoever owns the target: as root the old code handed the new file to that owner.
    if (geteuid() == 0) {
        ASSERT_EQ(chown(other.c_str(), 65534, 65534), 0);
    }
    std::string link = dir + "/linked.txt";
    std::string dangling = dir + "/dangling.txt";
    ASSERT_EQ(symlink(other.c_str(), link.c_str()), 0);
    ASSERT_EQ(symlink((dir + "/nowhere.txt").c_str(), dangling.c_str()), 0);
    for (const std::string& planted : {link, dangling}) {
        errno = 0;
        EXPECT_FALSE(ReplaceFile(planted, "mine\n")) << planted;
        EXPECT_EQ(errno, ELOOP) << planted;
        struct stat st {};
        ASSERT_EQ(lstat(planted.c_str(), &st), 0);
        EXPECT_TRUE(S_ISLNK(st.st_mode)) << planted << " was replaced";
    }
    EXPECT_EQ(testing::ReadFile(other), "another user's\n");
    EXPECT_FALSE(std::filesystem::exists(dir + "/nowhere.txt"));
    EXPECT_EQ(Names(),
              (std::set<std::string>{"data.txt", "others.txt", "linked.txt", "dangling.txt"}));
}

// The lock's sidecar file that is a link makes no file at the link's target (as root, anywhere).
TEST_F(ReplaceFileTest, ALockFileThatIsALinkIsNotFollowed) {
    std::string target = dir + "/elsewhere/made-by-the-lock";
    std::filesystem::create_directories(dir + "/elsewhere");
    ASSERT_EQ(symlink(target.c_str(), (path + ".lock").c_str()), 0);
    {
        FileLock lock(path);
        EXPECT_FALSE(lock.Locked());
    }
    EXPECT_FALSE(std::filesystem::exists(target));
    FileLock plain(dir + "/other.txt");
    EXPECT_TRUE(plain.Locked());
}

TEST_F(ReplaceFileTest, MissingDirectoryFails) {
    EXPECT_FALSE(ReplaceFile(dir + "/none/x.txt", "x"));
}

// The directory a temporary file goes to, and the one the registry checks for room to write.
TEST(DirectoryOfTest, TheDirectoryPartOfAPath) {
    const std::pair<const char*, const char*> cases[] = {
        {"/var/lib/kestrel/KESTREL.INI", "/var/lib/kestrel"},
        {"/KESTREL.INI", "/"},
        {"KESTREL.INI", "."},
        {"conf/KESTREL.INI", "conf"},
        {"/var/lib/kestrel/", "/var/lib/kestrel"},
    };
    for (const auto& [path, directory] : cases) {
        EXPECT_EQ(DirectoryOf(path), directory) << path;
    }
}

}  // namespace
}  // namespace kestrel::platform
