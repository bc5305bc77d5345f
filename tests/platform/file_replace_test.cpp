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
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <set>
#include <utility>

#include "tests/support/file_size_limit.h"
#include "tests/support/test_root.h"
#include "tests/support/watchdog.h"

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

// Whatever lies planted at a file the programs read, write or lock is answered at once: a read
// follows a link but never waits on a FIFO, a write or a lock never goes through a link, into
// what is not a plain file, or into a file that another name shares. (The reads and locks of a
// FIFO had hung the programs for good.)
TEST_F(ReplaceFileTest, PlantedFilesAreRefusedWithoutWaiting) {
    testing::Watchdog watchdog(120, "an open of a planted file");
    const std::string planted = dir + "/planted.lock";  // also the lock file of dir/planted
    const std::string nowhere = dir + "/nowhere.txt";
    struct Case {
        const char* what;
        std::function<void()> plant;
        int readError;  // 0: read whole
        int writeError;
        int lockError;  // 0: locked
    };
    const Case cases[] = {
        {"a FIFO", [&] { ASSERT_EQ(mkfifo(planted.c_str(), 0600), 0); }, ENXIO, ENXIO, ENXIO},
        {"a directory", [&] { ASSERT_EQ(mkdir(planted.c_str(), 0700), 0); }, EISDIR, EISDIR,
         EISDIR},
        {"a link to a file", [&] { ASSERT_EQ(symlink(path.c_str(), planted.c_str()), 0); }, 0,
         ELOOP, ELOOP},
        {"a dangling link", [&] { ASSERT_EQ(symlink(nowhere.c_str(), planted.c_str()), 0); },
         ENOENT, ELOOP, ELOOP},
        {"a hard link", [&] { ASSERT_EQ(link(path.c_str(), planted.c_str()), 0); }, 0, EMLINK, 0},
        {"a plain file", [&] { testing::WriteFile(planted, "old\n"); }, 0, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::filesystem::remove_all(planted);
        c.plant();
        std::string text;
        errno = 0;
        EXPECT_EQ(ReadWholeFile(planted, text), c.readError == 0);
        if (c.readError != 0) {
            EXPECT_EQ(errno, c.readError);
        } else {
            EXPECT_EQ(text, "old\n");
        }
        for (const char* mode : {"a", "a+", "w", "r+"}) {
            errno = 0;
            std::FILE* stream = OpenPlainStream(planted, mode);
            EXPECT_EQ(stream != nullptr, c.writeError == 0) << mode;
            if (stream != nullptr) {
                std::fclose(stream);
            } else {
                EXPECT_EQ(errno, c.writeError) << mode;
            }
            if (c.writeError != 0) {
                EXPECT_EQ(testing::ReadFile(path), "old\n") << mode << ": written through";
            }
        }
        {
            FileLock lock(dir + "/planted");
            EXPECT_EQ(lock.Locked(), c.lockError == 0);
            EXPECT_EQ(lock.Error(), c.lockError);
            EXPECT_EQ(lock.Path(), planted);
        }
        EXPECT_FALSE(std::filesystem::exists(nowhere));
    }
    EXPECT_EQ(FileErrorText(ENXIO), "it is not a plain file");
    EXPECT_EQ(FileErrorText(EMLINK), "it has another hard link");
}

// A FIFO or a directory at the file is refused, not replaced by a file of its mode.
TEST_F(ReplaceFileTest, AFileThatIsNotPlainIsRefused) {
    const std::string fifo = dir + "/fifo";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0666), 0);
    errno = 0;
    EXPECT_FALSE(ReplaceFile(fifo, "mine\n"));
    EXPECT_EQ(errno, ENXIO);
    struct stat st {};
    ASSERT_EQ(lstat(fifo.c_str(), &st), 0);
    EXPECT_TRUE(S_ISFIFO(st.st_mode));
}

// A hard link planted at the file hands the new file neither to the link's owner nor its mode:
// it is the directory owner's, as a new file; the other name keeps the old content.
TEST_F(ReplaceFileTest, AHardLinkGivesTheNewFileTheDirectorysOwner) {
    if (geteuid() != 0) {
        GTEST_SKIP() << "only root can link a file of another owner here";
    }
    const std::string theirs = dir + "/theirs.txt";
    testing::WriteFile(theirs, "another user's\n");
    ASSERT_EQ(chown(theirs.c_str(), 65534, 65534), 0);
    ASSERT_EQ(chmod(theirs.c_str(), 04666), 0);
    const std::string file = dir + "/BOOT.INI";
    ASSERT_EQ(link(theirs.c_str(), file.c_str()), 0);
    ASSERT_TRUE(ReplaceFile(file, "[boot loader]\n", 0644));
    struct stat made {};
    struct stat directory {};
    ASSERT_EQ(stat(file.c_str(), &made), 0);
    ASSERT_EQ(stat(dir.c_str(), &directory), 0);
    EXPECT_EQ(made.st_uid, directory.st_uid);
    EXPECT_EQ(made.st_gid, directory.st_gid);
    EXPECT_EQ(made.st_nlink, 1u);
    EXPECT_EQ(made.st_mode & 07000, 0u);
    EXPECT_EQ(made.st_mode & 0002, 0u);
    EXPECT_EQ(testing::ReadFile(file), "[boot loader]\n");
    EXPECT_EQ(testing::ReadFile(theirs), "another user's\n");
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
