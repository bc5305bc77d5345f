/*
 * Runs LockedFile, RecordFile and RollingLogFile against real files in the server directory of a
 * test installation, and checks returned status codes, file contents and directory listings. Open
 * takes the file's lock and Close gives it up, so each successful or refused Open here is paired
 * with a Close, a CloseIf or the end of an OpenLockedFile, except where a thread ends on purpose
 * while holding it. The rolling tests work with exact byte counts: a record costs its length plus
 * one delimiter, and a header costs its length plus one line end. Listing the directory afterwards
 * shows that copies and rolls leave no extra files behind.
 */
#include "foundation/locked_file.h"

#include <dirent.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <functional>
#include <set>
#include <string>
#include <thread>

#include "foundation/record_file.h"
#include "foundation/rolling_log_file.h"
#include "foundation/status.h"
#include "tests/support/file_size_limit.h"
#include "tests/support/installation.h"
#include "tests/support/rerun.h"
#include "tests/support/test_root.h"

// ThreadSanitizer does not follow a robust mutex through its owner's death.
#if defined(__SANITIZE_THREAD__)
#define SKIP_UNDER_TSAN() GTEST_SKIP() << "ThreadSanitizer does not model robust mutexes"
#else
#define SKIP_UNDER_TSAN() static_cast<void>(0)
#endif

namespace kestrel {
namespace {

// A directory that cannot be opened gives an empty set, because the loop then sees a null entry at
// once. Hidden names are included, so a leftover file with a leading dot would show up in the
// comparisons too.
std::set<std::string> FilesIn(const std::string& directory) {
    std::set<std::string> names;
    DIR* dir = opendir(directory.c_str());
    while (dirent* entry = dir != nullptr ? readdir(dir) : nullptr) {
        std::string name = entry->d_name;
        if (name != "." && name != "..") {
            names.insert(name);
        }
    }
    if (dir != nullptr) {
        closedir(dir);
    }
    return names;
}

// The member order matters: dir is initialised from install, so install has to be declared first.
// The server directory already holds a KESTREL.INI, which is why the expected listings name it
// although no such test writes it.
class LockedFileTest : public ::testing::Test {
  protected:
    testing::Installation install;
    std::string dir = install.ServerDirectory();
    std::string File(const std::string& name) { return install.ServerFile(name); }
};

// Only the directory has to exist, not the file: c:/ups/other.ini is accepted though it was never
// written, and its lower-case directory matches UPS. A bare file name has no directory part and is
// refused.
TEST_F(LockedFileTest, SetPathNeedsAnExistingDirectory) {
    testing::WriteFile(install.Root() + "/drive/c/UPS/KESTREL.INI", "");
    struct Case {
        const char* path;
        int32_t result;
    } cases[] = {
        {"KESTREL.INI", status::kNoDirectory},
        {"/KESTREL.INI", status::kOk},
        {"\\KESTREL.INI", status::kOk},  // the root of drive C
        {"C:\\KESTREL.INI", status::kOk},
        {"C:\\UPS\\KESTREL.INI", status::kOk},
        {"c:/ups/other.ini", status::kOk},
        {"C:\\NOWHERE\\KESTREL.INI", status::kNoDirectory},
        {"/no/such/directory/x.log", status::kNoDirectory},
        {nullptr, status::kNoDirectory},
    };
    for (const Case& c : cases) {
        LockedFile file(File("old.log").c_str(), "at");
        EXPECT_EQ(file.SetPath(c.path), c.result) << (c.path ? c.path : "null");
        // A refused path leaves the earlier one in force. An accepted one is reported exactly as
        // the caller spelled it, drive letter and backslashes included.
        EXPECT_STREQ(file.Path(), c.result == 0 ? c.path : File("old.log").c_str());
    }
}

TEST_F(LockedFileTest, SizeOpenAndEquality) {
    LockedFile file(File("data.txt").c_str(), nullptr);
    // A size of -1 means the file does not exist, which keeps it apart from an empty file with
    // size 0.
    EXPECT_EQ(file.Size(), -1);
    {
        // The inner block closes the stream before the size is read, so the five buffered
        // characters have reached the file by then.
        OpenLockedFile open(file, "wt");
        ASSERT_NE(open.Stream(), nullptr);
        std::fputs("12345", open.Stream());
    }
    EXPECT_EQ(file.Stream(), nullptr);
    EXPECT_EQ(file.Size(), 5);
    EXPECT_EQ(file.ClassId(), 40);
    LockedFile same(File("data.txt").c_str(), "rt");
    LockedFile other(File("DATA.TXT").c_str(), "rt");
    // Equality goes by the path, case included, and not by the mode: one object was made with a
    // null mode and the other with "rt".
    EXPECT_TRUE(file.IsEqual(&same));
    EXPECT_FALSE(file.IsEqual(&other));
}

TEST_F(LockedFileTest, KnownMissingFileIsNeverOpened) {
    testing::WriteFile(File("KESTREL.INI"), "[Section]\n");
    LockedFile file(File("KESTREL.INI").c_str(), "rt");
    // The status alone makes Open answer null here, since the file does exist. Setting kOk again
    // is enough to make it open.
    file.SetStatus(status::kConfigMissing);
    EXPECT_EQ(file.Open("rt"), nullptr);
    // Needed even after a null stream, because Open keeps the lock in that case as well.
    file.Close();
    file.SetStatus(status::kOk);
    EXPECT_NE(file.Open("rt"), nullptr);
    file.Close();
}

TEST_F(LockedFileTest, TruncateDeleteAndCloseIf) {
    testing::WriteFile(File("log.txt"), "old content\n");
    LockedFile file(File("log.txt").c_str(), "at");
    std::FILE* stream = file.Open("at");
    ASSERT_NE(stream, nullptr);
    // Truncating an open file replaces its stream, so the pointer from Open must not be used
    // afterwards. The test asks for Stream() again before it writes.
    EXPECT_EQ(file.Truncate(), 0);
    ASSERT_NE(file.Stream(), nullptr);  // open again, same mode
    std::fputs("new\n", file.Stream());
    file.CloseIf(nullptr);
    file.CloseIf(file.Stream());
    EXPECT_EQ(file.Stream(), nullptr);
    EXPECT_EQ(testing::ReadFile(File("log.txt")), "new\n");
    EXPECT_EQ(file.Delete(), 0);
    EXPECT_EQ(file.Size(), -1);
    // Deleting a file that is already gone is reported as an error and not treated as done.
    EXPECT_EQ(file.Delete(), status::kCannotRemove);
}

// A thread that ended between Open and Close leaves the file's mutex abandoned: it is free
// again, and the next operation takes it, runs, and lets it go.
TEST_F(LockedFileTest, OperationsAfterAThreadEndedHoldingTheFileRun) {
    SKIP_UNDER_TSAN();
    // Opens up the protected mutex so that the test can probe whether an operation left it held.
    class Peek : public LockedFile {
      public:
        using LockedFile::LockedFile;
        Mutex& FileMutex() { return mutex_; }
    };
    const std::string path = File("left.log");
    struct Case {
        const char* operation;
        std::function<bool(Peek&)> runs;
    };
    // Each entry answers true only if the operation really took effect, for example a Delete after
    // which Size() is -1. A bare success code is not enough where the result can be observed.
    const Case cases[] = {
        {"SetPath", [&](Peek& f) { return f.SetPath(File("moved.log").c_str()) == status::kOk; }},
        {"CurrentPath", [&](Peek& f) { return f.CurrentPath() == path; }},
        {"Truncate", [&](Peek& f) { return f.Truncate() == status::kOk && f.Size() == 0; }},
        {"Delete", [&](Peek& f) { return f.Delete() == status::kOk && f.Size() == -1; }},
        {"MoveTo", [&](Peek& f) { return f.MoveTo(File("moved.log").c_str()) == status::kOk; }},
        {"Open",
         [&](Peek& f) {
             bool opened = f.Open("rt") != nullptr;
             f.Close();
             return opened;
         }},
    };
    // File and object are made anew for each case, because Delete and MoveTo take the file away
    // and every case needs its own abandoned mutex.
    for (const Case& c : cases) {
        testing::WriteFile(path, "line\n");
        Peek file(path.c_str(), "at");
        // The thread ends without Close, so its death is what leaves the mutex abandoned. The join
        // makes sure this has happened before the operation starts.
        std::thread([&] { file.Open("at"); }).join();
        EXPECT_TRUE(c.runs(file)) << c.operation;
        // Starts as a value other than kOk, so the final check passes only if TryLock really
        // succeeded.
        Status after = ToStatus(-1);
        // The probe runs on a thread of its own: a hold left behind would belong to the main
        // thread, and a re-entrant mutex would let its own holder in again.
        std::thread([&] {
            after = file.FileMutex().TryLock();
            if (after == status::kOk) {
                EXPECT_EQ(0, file.FileMutex().Release());
            }
        }).join();
        EXPECT_EQ(after, status::kOk) << c.operation << " left the mutex held";
    }
}

// The offset counts bytes of the source. A cut inside a line drops the rest of that line, and a
// cut at a line start keeps it. With "first\n" on bytes 0 to 5, offset 6 starts at "second", while
// offset 7 lies inside it and moves on to "third".
TEST_F(LockedFileTest, CopyTailToKeepsWholeLinesBehindTheHeader) {
    testing::WriteFile(File("src.log"), "first\nsecond\nthird\r\nfourth\n");
    testing::WriteFile(File("dst.log"), "to be replaced");
    ASSERT_EQ(chmod(File("dst.log").c_str(), 0640), 0);
    LockedFile file(File("src.log").c_str(), "rt");
    // The copy reads through the open stream, so it fails with kReadFailed until the file has been
    // opened.
    EXPECT_EQ(file.CopyTailTo(File("dst.log").c_str(), 0, nullptr), status::kReadFailed);
    OpenLockedFile open(file, "rt");
    struct Case {
        int64_t offset;
        const char* header;
        const char* copy;
    } cases[] = {
        {0, "H\n", "H\nfirst\nsecond\nthird\r\nfourth\n"},
        {2, nullptr, "second\nthird\r\nfourth\n"},   // inside "first": the rest goes
        {6, "H\n", "H\nsecond\nthird\r\nfourth\n"},  // at a line start: that line stays
        {7, "", "third\r\nfourth\n"},
        {1000, "H\n", "H\n"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(file.CopyTailTo(File("dst.log").c_str(), c.offset, c.header), 0) << c.offset;
        EXPECT_EQ(testing::ReadFile(File("dst.log")), c.copy) << c.offset;
    }
    struct stat st {};
    ASSERT_EQ(stat(File("dst.log").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0640u);  // never widened
    EXPECT_EQ(file.CopyTailTo(File("none/dst.log").c_str(), 0, nullptr), status::kCannotOpen);
    // Neither the replaced copies nor the failed one leave a further file in the directory.
    EXPECT_EQ(FilesIn(dir), (std::set<std::string>{"KESTREL.INI", "dst.log", "src.log"}));
}

// After a successful move the object follows the file to its new path. After a failed one it keeps
// the old path, so it still names a file that exists.
TEST_F(LockedFileTest, MoveToRenamesOrCopiesAcrossFileSystems) {
    testing::WriteFile(File("a.log"), "one\ntwo\n");
    LockedFile file(File("a.log").c_str(), "rt");
    ASSERT_EQ(file.MoveTo(File("b.log").c_str()), 0);
    EXPECT_STREQ(file.Path(), File("b.log").c_str());
    EXPECT_EQ(testing::ReadFile(File("b.log")), "one\ntwo\n");
    EXPECT_EQ(access(File("a.log").c_str(), F_OK), -1);
    EXPECT_EQ(file.MoveTo(File("none/c.log").c_str()), status::kCannotMove);
    EXPECT_STREQ(file.Path(), File("b.log").c_str());

    // /dev/shm is a tmpfs: a rename there from the test root fails with EXDEV.
    char other[] = "/dev/shm/kestrel-move-XXXXXX";
    if (mkdtemp(other) == nullptr) {
        GTEST_SKIP() << "no /dev/shm";
    }
    struct stat here {};
    struct stat there {};
    stat(dir.c_str(), &here);
    stat(other, &there);
    std::string target = std::string(other) + "/moved.log";
    // The copying branch is reached only if the two directories lie on different devices. On one
    // device this part is passed over, as a plain rename was already checked above.
    if (here.st_dev != there.st_dev) {
        EXPECT_EQ(file.MoveTo(target.c_str()), 0);
        EXPECT_STREQ(file.Path(), target.c_str());
        EXPECT_EQ(testing::ReadFile(target), "one\ntwo\n");
        EXPECT_EQ(access(File("b.log").c_str(), F_OK), -1);
    }
    // The directory has to be empty before rmdir can remove it. If nothing was moved, unlink just
    // fails without effect.
    unlink(target.c_str());
    rmdir(other);
}

// Append returns the bytes written, delimiter included: "hello" gives 6. Line ends inside a record
// become spaces, one for each character, so "two\r\nlines" is stored with two spaces and counts 10
// + 1 = 11. Pages come from the cache that Load fills. A page of "0" means there is nothing to
// show at that index, and an empty page means the last record was already handed out.
TEST_F(LockedFileTest, RecordsAppendLoadAndPage) {
    RecordFile file(File("events.log").c_str(), "at", '\n');
    EXPECT_EQ(file.Delimiter(), '\n');
    String page;
    file.GetPage(0, page);
    EXPECT_STREQ(page.Text(), "0");  // no cache yet
    EXPECT_EQ(file.Append("hello"), 6);
    EXPECT_EQ(file.Append("two\r\nlines"), 11);  // stays one record
    ASSERT_EQ(file.Load(), 0);
    file.GetPage(0, page);
    EXPECT_STREQ(page.Text(), "hello\ntwo  lines\n");
    // Both records have been handed out: the cache gives no more, even of new records.
    EXPECT_EQ(file.Append("record 3"), 9);
    file.GetPage(0, page);
    EXPECT_STREQ(page.Text(), "");
    ASSERT_EQ(file.Load(), 0);
    for (int i = 4; i <= 7; ++i) {
        // Reaches the cache too.
        EXPECT_EQ(9, file.Append(("record " + std::to_string(i)).c_str()));
    }
    // Seven records have the indexes 0 to 6, so 7 is past the end and answers "0". That does not
    // count as handing out the last record, and the next call still gets a page.
    file.GetPage(7, page);
    EXPECT_STREQ(page.Text(), "0");
    file.GetPage(0, page);
    // A page holds at most five records here, so the next one starts at index 5.
    EXPECT_STREQ(page.Text(), "hello\ntwo  lines\nrecord 3\nrecord 4\nrecord 5\n");
    file.GetPage(5, page);
    EXPECT_STREQ(page.Text(), "record 6\nrecord 7\n");
    // The last record has been handed out: pages stay empty until the next Load.
    file.GetPage(0, page);
    EXPECT_STREQ(page.Text(), "");
    ASSERT_EQ(file.Load(), 0);
    file.GetPage(6, page);
    EXPECT_STREQ(page.Text(), "record 7\n");
    file.DropCache();
    file.GetPage(0, page);
    EXPECT_STREQ(page.Text(), "0");
}

// A carriage return before the delimiter is dropped on loading. The record of 300 characters
// appears on the page as its first 123, and the text without a closing delimiter does not appear
// there.
TEST_F(LockedFileTest, LoadToleratesCrLfAndCutsLongRecordsOnPages) {
    std::string longRecord(300, 'x');
    testing::WriteFile(File("w.log"), "dos line\r\n" + longRecord + "\nno delimiter");
    RecordFile file(File("w.log").c_str(), "at", '\n');
    ASSERT_EQ(file.Load(), 0);
    String page;
    file.GetPage(0, page);
    EXPECT_EQ(std::string(page.Text()), "dos line\n" + std::string(123, 'x') + "\n");
    RecordFile missing(File("new.log").c_str(), "at", '|');
    EXPECT_EQ(missing.Load(), 0);  // made when missing
    missing.GetPage(0, page);
    EXPECT_STREQ(page.Text(), "0");
    // The delimiter itself is replaced by a space inside a record, otherwise "a|b" would read back
    // as two records.
    EXPECT_EQ(missing.Append("a|b"), 4);
    EXPECT_EQ(testing::ReadFile(File("new.log")), "a b|");
    RecordFile nowhere(File("none/x.log").c_str(), "at", '\n');
    EXPECT_EQ(nowhere.Append("x"), status::kCannotOpen);
    EXPECT_EQ(nowhere.Load(), status::kCannotOpen);
}

// Gives nine characters for numbers up to 99, so a written record takes ten bytes with its
// delimiter. The byte counts in the rolling tests depend on this.
std::string Record(int i) {
    char text[16];
    std::snprintf(text, sizeof text, "record-%02d", i);
    return text;
}

// Write returns the size of the record alone, so the first call gives 4 although the header goes
// into the file with it.
TEST_F(LockedFileTest, HeaderOnlyOnANewFile) {
    RollingLogFile log(File("kestrel.err").c_str(), "at", '\n', "Date     Time     Error\n=\n",
                       50000, 30);
    EXPECT_EQ(log.Size(), -1);
    EXPECT_EQ(log.Write("one"), 4);
    EXPECT_EQ(log.Write("two"), 4);
    EXPECT_EQ(testing::ReadFile(File("kestrel.err")), "Date     Time     Error\n=\n\none\ntwo\n");
    RollingLogFile other(File("other.err").c_str(), "at", '\n', nullptr, 50000, 30);
    testing::WriteFile(File("other.err"), "");
    EXPECT_EQ(other.Write("x"), 2);
    EXPECT_EQ(testing::ReadFile(File("other.err")), "x\n");
}

// A rolled log starts as a new one does: the header, then its line end, then the kept lines.
TEST_F(LockedFileTest, TheHeaderAfterARollIsTheHeaderOfANewLog) {
    for (const char* header : {"H", "H\n", "Date     Time     Error\n=\n"}) {
        SCOPED_TRACE(header);
        std::remove(File("kestrel.err").c_str());
        // A maximum of 0 switches off rolling by size, so only the explicit Roll below cuts the
        // log. At 100 percent it removes every record.
        RollingLogFile log(File("kestrel.err").c_str(), "at", '\n', header, 0, 100);
        ASSERT_EQ(log.Write("first"), 6);
        const std::string fresh = testing::ReadFile(File("kestrel.err"));
        // Cuts off the six bytes of "first" and its delimiter, which leaves the header exactly as
        // a new log writes it.
        const std::string head = fresh.substr(0, fresh.size() - 6);
        ASSERT_EQ(log.Roll(), 0);  // keeps nothing but the header
        EXPECT_EQ(testing::ReadFile(File("kestrel.err")), head);
        ASSERT_EQ(log.Write("second"), 7);
        EXPECT_EQ(testing::ReadFile(File("kestrel.err")), head + "second\n");
    }
}

// The limit is 100 bytes and a roll drops 30 percent of it, so the newest 70 bytes are the most
// that stays. At 130 bytes the cut falls at 60, inside record 6, which began at 53. That record
// goes, and the log resumes with record 7 at 63.
TEST_F(LockedFileTest, RollKeepsTheNewestWholeLines) {
    RollingLogFile log(File("kestrel.err").c_str(), "at", '\n', "H\n", 100, 30);
    std::string lines;
    for (int i = 1; i <= 9; ++i) {
        EXPECT_EQ(10, log.Write(Record(i).c_str()));  // 3 + 9 * 10 = 93 bytes
    }
    EXPECT_EQ(7, log.Write("abcdef"));  // 100 bytes: not past the maximum
    EXPECT_EQ(log.Size(), 100);
    std::string big(29, 'B');
    EXPECT_EQ(log.Write(big.c_str()), 30);  // 130 bytes: the newest 70 stay, from a line start
    std::string expected = "H\n\n";
    for (int i = 7; i <= 9; ++i) {
        expected += Record(i) + "\n";
    }
    expected += "abcdef\n" + big + "\n";
    EXPECT_EQ(testing::ReadFile(File("kestrel.err")), expected);
    // The .lock file beside the log stays after a roll and belongs to the normal state of the
    // directory.
    EXPECT_EQ(FilesIn(dir),
              (std::set<std::string>{"KESTREL.INI", "kestrel.err", "kestrel.err.lock"}));
}

// Record 4 starts at 3 + 3 * 10 = 33, exactly at the cut, so all 70 bytes behind it stay. The new
// header comes on top of them, which makes the rolled log 73 bytes long.
TEST_F(LockedFileTest, RollCutAtALineStartKeepsThatLine) {
    RollingLogFile log(File("kestrel.err").c_str(), "at", '\n', "H\n", 100, 30);
    for (int i = 1; i <= 10; ++i) {
        // The 10th makes 103 bytes; the cut falls at 33.
        EXPECT_EQ(10, log.Write(Record(i).c_str()));
    }
    std::string expected = "H\n\n";
    for (int i = 4; i <= 10; ++i) {
        expected += Record(i) + "\n";
    }
    EXPECT_EQ(testing::ReadFile(File("kestrel.err")), expected);
}

TEST_F(LockedFileTest, BadLimitsAreTamed) {
    RollingLogFile unlimited(File("a.err").c_str(), "at", '\n', nullptr, 0, 30);
    for (int i = 0; i < 20; ++i) {
        EXPECT_EQ(10, unlimited.Write(Record(i).c_str()));
    }
    EXPECT_EQ(unlimited.Size(), 200);
    // A percentage above 100 keeps nothing but the header at a roll; below 0 keeps the whole
    // maximum.
    RollingLogFile all(File("b.err").c_str(), "at", '\n', "H\n", 50, 250);
    for (int i = 0; i < 6; ++i) {
        EXPECT_EQ(10, all.Write(Record(i).c_str()));
    }
    // The fifth record brings the log to 53 bytes, past the limit of 50, and that roll leaves only
    // the header. The sixth is then the only record.
    EXPECT_EQ(testing::ReadFile(File("b.err")), "H\n\n" + Record(5) + "\n");
    RollingLogFile most(File("c.err").c_str(), "at", '\n', nullptr, 50, -40);
    for (int i = 0; i < 6; ++i) {
        EXPECT_EQ(10, most.Write(Record(i).c_str()));
    }
    // The sixth record makes 60 bytes. Keeping the newest 50 puts the cut at 10, a line start, so
    // five whole records remain.
    EXPECT_EQ(most.Size(), 50);
}

TEST_F(LockedFileTest, FailedRollKeepsTheOldLog) {
    // Without a maximum the ten records grow to 103 bytes unrolled. Setting the limit afterwards
    // lets the test choose the moment of the roll.
    RollingLogFile log(File("kestrel.err").c_str(), "at", '\n', "H\n", 0, 30);
    for (int i = 1; i <= 10; ++i) {
        EXPECT_EQ(10, log.Write(Record(i).c_str()));
    }
    std::string before = testing::ReadFile(File("kestrel.err"));
    log.SetMaxSize(100);
    Status result = Status::kOk;
    {
        // The limit applies only inside this block. The second Roll below runs without it and
        // succeeds on the same log, so the failure did no lasting harm to the object.
        testing::FileSizeLimit full(40);  // the kept 73 bytes do not fit
        result = log.Roll();
    }
    EXPECT_EQ(result, status::kCannotOpen);
    EXPECT_EQ(testing::ReadFile(File("kestrel.err")), before);
    EXPECT_EQ(FilesIn(dir),
              (std::set<std::string>{"KESTREL.INI", "kestrel.err", "kestrel.err.lock"}));
    EXPECT_EQ(log.Roll(), 0);
    EXPECT_EQ(log.Size(), 73);
}

TEST_F(LockedFileTest, RollInAReadOnlyDirectoryKeepsTheOldLog) {
    if (testing::RunUnprivileged()) {
        return;  // root writes into read-only directories
    }
    RollingLogFile log(File("kestrel.err").c_str(), "at", '\n', "H\n", 0, 30);
    for (int i = 1; i <= 10; ++i) {
        EXPECT_EQ(10, log.Write(Record(i).c_str()));
    }
    std::string before = testing::ReadFile(File("kestrel.err"));
    log.SetMaxSize(100);
    // Without write permission on the directory no file can be created or renamed in it, though
    // the log itself stays writable.
    ASSERT_EQ(chmod(dir.c_str(), 0555), 0);
    EXPECT_NE(log.Roll(), 0);
    // Write permission has to come back before the test ends, as files cannot be removed from the
    // directory without it.
    chmod(dir.c_str(), 0755);
    EXPECT_EQ(testing::ReadFile(File("kestrel.err")), before);
}

}  // namespace
}  // namespace kestrel
