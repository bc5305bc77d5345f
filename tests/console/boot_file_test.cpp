// The boot file's serial-mouse switch: the edit as a table over an in-memory file shim, and the
// same update on this computer's files (backup, mode, failures, the file's setting).

#include "console/rules/boot_file.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "tests/support/file_size_limit.h"
#include "tests/support/test_root.h"

namespace kestrel {
namespace {

// This path and the next are plain keys of the in-memory map, so the table test touches no disk.
constexpr const char* kBoot = "/c/BOOT.INI";
// The update derives this name from the boot path by putting KSB in place of the extension; the
// shim is never told it directly.
constexpr const char* kBackup = "/c/BOOT.KSB";
// The server's port list as passed to the update. TTY4 is accepted because it stands here, while
// TTY5 is refused.
constexpr const char* kPorts = "COM1,COM2,TTY4";

// Files in memory, with the steps the update took.
class MemoryBootFiles : public BootFiles {
  public:
    // Returns 0 or an errno value. ENOENT is what the update turns into kNoBootFile, and in that
    // case text is left as the caller passed it.
    int Read(const std::string& path, std::string& text) override {
        auto found = files.find(path);
        if (found == files.end()) {
            return ENOENT;
        }
        text = found->second;
        return 0;
    }
    int Copy(const std::string& from, const std::string& to) override {
        // The step is recorded before the failure check, so a failed attempt still shows in the
        // list; the backup failure test relies on that.
        steps.push_back("copy");
        // A missing source fails like a forced failure, so the map lookup below cannot create an
        // empty entry for it.
        if (copyFails || !files.count(from)) {
            return EIO;
        }
        files[to] = files[from];
        return 0;
    }
    bool Replace(const std::string& path, const std::string& text) override {
        steps.push_back("replace");
        // A forced failure leaves the stored text as it was, which lets a test tell an attempted
        // write from a completed one.
        if (replaceFails) {
            return false;
        }
        files[path] = text;
        return true;
    }
    // The path is ignored and just the value is logged, in decimal. The order of these entries
    // around "replace" is what the failure test checks.
    void SetAttributes(const std::string&, uint32_t attributes) override {
        steps.push_back("attributes " + std::to_string(attributes));
    }

    // Public, so that a test can plant the boot file and look at the backup directly.
    std::map<std::string, std::string> files;
    std::vector<std::string> steps;
    bool copyFails = false;
    bool replaceFails = false;
};

// The trailing blank belongs to the line: the cases append their switches straight after it. The
// raw string keeps the backslash and the quotes as they appear in the file.
const std::string kNtLine =
    R"(multi(0)disk(0)rdisk(0)partition(1)\WINNT="Windows NT Server Version 4.00" )";
// Carries the switch but no Windows NT text, so it must still say COM1 after an update to COM2.
const std::string kDosLine = R"(C:\="MS-DOS" /NoSerialMice:COM1)";

// Each row runs the whole update on a fresh shim and checks the result, the text afterwards, the
// backup and whether a write took place. A row therefore pins both the edit and the order of steps
// around it.
TEST(BootFile, TheSwitchFollowsThePortOnWindowsNtLinesOnly) {
    struct Case {
        const char* name;
        std::optional<std::string> before;  // none: no boot file
        std::string port;
        BootResult result;
        std::string after;  // the file afterwards (absent: still none)
        // The backup is taken before the edit is judged, so it is true even for unchanged and too
        // long files. A refused port or a missing file ends the update before the copy.
        bool backedUp;
    };
    const std::string head = "[boot loader]\r\ntimeout=30\r\n[operating systems]\r\n";
    // One character over the limit, and without a switch: the limit holds for lines the edit would
    // merely pass through. The next string sits exactly at the limit and must be accepted.
    const std::string longLine(kMaxBootLine + 1, 'x');
    const std::string fullLine(kMaxBootLine, 'x');
    // A line at the limit that "COM10" makes one character longer.
    const std::string nearlyFull =
        kNtLine + "/NoSerialMice:COM1 /" + std::string(kMaxBootLine - kNtLine.size() - 20, 'y');
    // COM3 gets through although kPorts lacks it, whereas TTY5 does not, so a COM port needs no
    // listing and another name does. Line endings are turned into CRLF just when the file is
    // rewritten: the "no match" row keeps its LF endings.
    const Case cases[] = {
        {"COM1 becomes COM2", head + kNtLine + "/NoSerialMice:COM1\r\n", "COM2",
         BootResult::kRewritten, head + kNtLine + "/NoSerialMice:COM2\r\n", true},
        {"text after the switch is kept", kNtLine + "/NoSerialMice:COM1 /fastdetect /sos\r\n",
         "COM2", BootResult::kRewritten, kNtLine + "/NoSerialMice:COM2 /fastdetect /sos\r\n", true},
        {"a bare switch gets the port", kNtLine + "/NoSerialMice /basevideo\r\n", "COM3",
         BootResult::kRewritten, kNtLine + "/NoSerialMice:COM3 /basevideo\r\n", true},
        // The switch ends at any white space, at the next switch's "/" or at a quote.
        {"a tab ends the switch", kNtLine + "/NoSerialMice\t/fastdetect\r\n", "COM2",
         BootResult::kRewritten, kNtLine + "/NoSerialMice:COM2\t/fastdetect\r\n", true},
        {"a quote ends the switch", kNtLine + "/NoSerialMice:COM2\"/basevideo\"\r\n", "COM3",
         BootResult::kRewritten, kNtLine + "/NoSerialMice:COM3\"/basevideo\"\r\n", true},
        {"a slash ends the switch", kNtLine + "/NoSerialMice:COM1/sos /basevideo\n", "COM2",
         BootResult::kRewritten, kNtLine + "/NoSerialMice:COM2/sos /basevideo\r\n", true},
        {"a carriage return inside the line ends the switch",
         "x /NoSerialMice:COM1\r=\"Windows NT\" /sos\r\n", "COM2", BootResult::kRewritten,
         "x /NoSerialMice:COM2\r=\"Windows NT\" /sos\r\n", true},
        {"other lines untouched, none given a switch",
         kDosLine + "\r\n" + kNtLine + "/NoSerialMice:COM1\r\n" + kNtLine + "/sos\r\n", "COM2",
         BootResult::kRewritten,
         kDosLine + "\r\n" + kNtLine + "/NoSerialMice:COM2\r\n" + kNtLine + "/sos\r\n", true},
        {"LF endings become CRLF, empty lines and the last line too",
         "[boot loader]\n\ntimeout=30\n" + kNtLine + "/NoSerialMice:COM1", "COM2",
         BootResult::kRewritten,
         "[boot loader]\r\n\r\ntimeout=30\r\n" + kNtLine + "/NoSerialMice:COM2\r\n", true},
        {"a port the server lists", kNtLine + "/NoSerialMice:COM1\n", "TTY4",
         BootResult::kRewritten, kNtLine + "/NoSerialMice:TTY4\r\n", true},
        {"a line at the limit is taken", fullLine + "\n" + kNtLine + "/NoSerialMice:COM1\n", "COM2",
         BootResult::kRewritten, fullLine + "\r\n" + kNtLine + "/NoSerialMice:COM2\r\n", true},
        {"no match: not rewritten", head + kDosLine + "\n" + kNtLine + "/sos\n", "COM2",
         BootResult::kUnchanged, head + kDosLine + "\n" + kNtLine + "/sos\n", true},
        {"the case of the markers matters", kNtLine + "/noserialmice:COM1\n", "COM2",
         BootResult::kUnchanged, kNtLine + "/noserialmice:COM1\n", true},
        {"a long line is refused", longLine + "\n" + kNtLine + "/NoSerialMice:COM1\n", "COM2",
         BootResult::kLineTooLong, longLine + "\n" + kNtLine + "/NoSerialMice:COM1\n", true},
        {"a rewritten line too long is refused", nearlyFull + "\n", "COM10",
         BootResult::kLineTooLong, nearlyFull + "\n", true},
        {"a port with a blank is refused", kNtLine + "/NoSerialMice:COM1\n", "COM1 /DEBUG",
         BootResult::kBadPort, kNtLine + "/NoSerialMice:COM1\n", false},
        {"a port the server does not list is refused", kNtLine + "/NoSerialMice:COM1\n", "TTY5",
         BootResult::kBadPort, kNtLine + "/NoSerialMice:COM1\n", false},
        {"an empty port is refused", kNtLine + "/NoSerialMice:COM1\n", "", BootResult::kBadPort,
         kNtLine + "/NoSerialMice:COM1\n", false},
        {"a missing file", std::nullopt, "COM2", BootResult::kNoBootFile, {}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MemoryBootFiles files;
        if (c.before) {
            files.files[kBoot] = *c.before;
        }
        EXPECT_EQ(UpdateBootIniSerialMice(c.port, kPorts, files, kBoot), c.result);
        // Indexing the map would add an empty boot file, so a row without one is checked with
        // count instead.
        if (c.before) {
            EXPECT_EQ(files.files[kBoot], c.after);
        } else {
            EXPECT_FALSE(files.files.count(kBoot));
        }
        EXPECT_EQ(files.files.count(kBackup), c.backedUp ? 1u : 0u);
        if (c.backedUp) {
            // The backup holds the text from before the edit, with its original line endings, not
            // the rewritten text.
            EXPECT_EQ(files.files[kBackup], *c.before);
        }
        // Replace must be called for kRewritten and for no other result in the table. An unchanged
        // file is thus not written again with equal text, which a comparison of contents alone
        // would miss.
        bool written =
            std::find(files.steps.begin(), files.steps.end(), "replace") != files.steps.end();
        EXPECT_EQ(written, c.result == BootResult::kRewritten);
    }
}

// The two failures are forced one after the other on the same shim. The boot text must equal the
// original after both, so the second half starts from the same state as the first.
TEST(BootFile, NothingIsWrittenWithoutABackupAndAFailedWriteIsSaid) {
    const std::string before = kNtLine + "/NoSerialMice:COM1\r\n";
    MemoryBootFiles files;
    files.files[kBoot] = before;
    files.copyFails = true;
    EXPECT_EQ(UpdateBootIniSerialMice("COM2", kPorts, files, kBoot), BootResult::kBackupFailed);
    EXPECT_EQ(files.files[kBoot], before);
    // After a failed copy the update stops: neither the attributes nor the text of the boot file
    // may be touched.
    EXPECT_EQ(files.steps, std::vector<std::string>{"copy"});

    files.copyFails = false;
    files.replaceFails = true;
    // Without this the "copy" of the first half would stay at the front of the list and spoil the
    // comparison below.
    files.steps.clear();
    EXPECT_EQ(UpdateBootIniSerialMice("COM2", kPorts, files, kBoot), BootResult::kWriteFailed);
    EXPECT_EQ(files.files[kBoot], before);
    // The attributes are set once before the write and once after it. The second call must come
    // even though the write failed, or the file would be left with the attributes meant for the
    // time of writing.
    EXPECT_EQ(files.steps,
              (std::vector<std::string>{"copy", "attributes 128", "replace", "attributes 34"}));
}

TEST(BootFile, NewContentOverTheLimitIsRefused) {
    // A boot entry and filler lines, CRLF already, of `total` characters.
    auto text = [](std::size_t total) {
        std::string t = kNtLine + "/NoSerialMice:COM1\r\n";
        // Short filler lines bring the text to within one full line of the total, so the last line
        // of y's stays within kMaxBootLine and the content limit alone is tested. The sizes are
        // unsigned: total has to be well above kMaxBootLine + 2, or the subtraction wraps.
        while (t.size() < total - kMaxBootLine - 2) {
            t += "x\r\n";
        }
        // The 2 leaves room for the closing CRLF, which makes the length exactly total.
        return t + std::string(total - t.size() - 2, 'y') + "\r\n";
    };
    // Checks the builder itself first; if it were off by one, the two limits below would prove
    // nothing.
    ASSERT_EQ(text(kMaxBootContent).size(), kMaxBootContent);
    // COM1 and COM2 are equally long and the endings are CRLF already, so the new content has the
    // same length as the old: exactly at the limit here, one over it in the next call.
    EXPECT_EQ(RewriteSerialMice(text(kMaxBootContent), "COM2").result, BootResult::kRewritten);
    BootEdit edit = RewriteSerialMice(text(kMaxBootContent + 1), "COM2");
    EXPECT_EQ(edit.result, BootResult::kContentTooLong);
    EXPECT_TRUE(edit.text.empty());
    // The new content counts: LF endings that fit grow past the limit with their CRs.
    std::string lf = text(kMaxBootContent + 1);
    // At least two CRs go, one from the boot entry and one from the last line, so the input itself
    // is below the limit. Putting them back gives kMaxBootContent + 1 again.
    std::erase(lf, '\r');
    EXPECT_EQ(RewriteSerialMice(lf, "COM2").result, BootResult::kContentTooLong);
}

TEST(BootFile, ANoteSaysWhyTheFileWasLeftAlone) {
    // An empty note means there is nothing to report: a rewritten file and a missing one are both
    // normal outcomes. With no error number given, the backup note ends without a cause in
    // brackets.
    EXPECT_EQ(BootResultNote(BootResult::kRewritten, "/b"), "");
    EXPECT_EQ(BootResultNote(BootResult::kNoBootFile, "/b"), "");
    EXPECT_EQ(BootResultNote(BootResult::kBackupFailed, "/c/BOOT.INI"),
              "The boot file /c/BOOT.INI was not updated: its backup copy cannot be made.");
}

// --- this computer's files -----------------------------------------------------------------

class BootFileOnDisk : public ::testing::Test {
  protected:
    void SetUp() override {
        // Must come before BootFilePath, which reads the setting; a value from the environment
        // would otherwise point these tests at a file outside the test root.
        unsetenv("KESTREL_BOOTFILE");
        path_ = BootFilePath();
        backup_ = BootBackupPath(path_);
    }
    // Clears what a test has set, so that it does not reach later tests in the same process.
    void TearDown() override { unsetenv("KESTREL_BOOTFILE"); }

    // Lists a directory so that a test can spot leftover files. Iteration order is unspecified, so
    // the names are sorted before they are compared. The directory must exist, or the iterator
    // throws.
    static std::vector<std::string> Names(const std::string& directory) {
        std::vector<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(directory)) {
            names.push_back(entry.path().filename().string());
        }
        std::sort(names.begin(), names.end());
        return names;
    }

    PlatformBootFiles files_;
    std::string path_;
    std::string backup_;
};

TEST_F(BootFileOnDisk, TheFileLiesOnDriveCOfRootUnlessTheSettingSaysOtherwise) {
    EXPECT_EQ(path_, testing::TestRoot() + "/drive/c/BOOT.INI");
    EXPECT_EQ(backup_, testing::TestRoot() + "/drive/c/BOOT.KSB");
    setenv("KESTREL_BOOTFILE", "/srv/boot/boot.ini", 1);
    EXPECT_EQ(BootFilePath(), "/srv/boot/boot.ini");
    // Only the extension changes: the directory and the lower-case "boot" of the setting are kept.
    EXPECT_EQ(BootBackupPath(BootFilePath()), "/srv/boot/boot.KSB");
}

TEST_F(BootFileOnDisk, TheRewriteKeepsTheModeLeavesABackupAndNoTemporary) {
    const std::string before = kNtLine + "/NoSerialMice:COM1\n";
    testing::WriteFile(path_, before);
    // No write permission for anyone, so the test covers a read-only boot file, and 0440 is
    // distinct enough to show whether the mode survived.
    ASSERT_EQ(chmod(path_.c_str(), 0440), 0);
    EXPECT_EQ(UpdateBootIniSerialMice("COM2", kPorts, files_, path_), BootResult::kRewritten);
    EXPECT_EQ(testing::ReadFile(path_), kNtLine + "/NoSerialMice:COM2\r\n");
    EXPECT_EQ(testing::ReadFile(backup_), before);
    struct stat st {};
    ASSERT_EQ(stat(path_.c_str(), &st), 0);
    // The mask drops the file type bits and keeps the permission bits along with set-id and
    // sticky.
    EXPECT_EQ(st.st_mode & 07777, 0440u);
    EXPECT_EQ(Names(testing::TestRoot() + "/drive/c"),
              (std::vector<std::string>{"BOOT.INI", "BOOT.KSB"}));

    // An older backup is replaced.
    EXPECT_EQ(UpdateBootIniSerialMice("COM3", kPorts, files_, path_), BootResult::kRewritten);
    // The second update started from the first one's output, so the backup now says COM2 with
    // CRLF; the COM1 original is gone.
    EXPECT_EQ(testing::ReadFile(backup_), kNtLine + "/NoSerialMice:COM2\r\n");
}

TEST_F(BootFileOnDisk, ABackupThatCannotBeMadeLeavesTheFileAsItWas) {
    const std::string before = kNtLine + "/NoSerialMice:COM1\n";
    testing::WriteFile(path_, before);
    std::filesystem::create_directories(backup_);  // in the copy's way
    EXPECT_EQ(UpdateBootIniSerialMice("COM2", kPorts, files_, path_), BootResult::kBackupFailed);
    EXPECT_EQ(testing::ReadFile(path_), before);
}

// A full disk while the backup is written leaves the old backup, the way back, as it was.
TEST_F(BootFileOnDisk, AFullDiskAtTheBackupKeepsTheOldBackup) {
    const std::string before = kNtLine + "/NoSerialMice:COM1\n";
    testing::WriteFile(path_, before);
    testing::WriteFile(backup_, "the old backup\n");
    BootResult result = BootResult::kRewritten;
    {
        // Eight bytes are fewer than the boot file holds, so the copy fails part way. The limit
        // ends with the block, before the checks run.
        testing::FileSizeLimit full(8);
        result = UpdateBootIniSerialMice("COM2", kPorts, files_, path_);
    }
    EXPECT_EQ(result, BootResult::kBackupFailed);
    EXPECT_EQ(testing::ReadFile(backup_), "the old backup\n");
    EXPECT_EQ(testing::ReadFile(path_), before);
    EXPECT_EQ(Names(testing::TestRoot() + "/drive/c"),
              (std::vector<std::string>{"BOOT.INI", "BOOT.KSB"}));
}

// A boot file or backup that is a symbolic link (to another user's file, say) is refused with a
// note of its own; neither the link nor its target changes.
TEST_F(BootFileOnDisk, ALinkedFileIsRefusedAndItsTargetLeftAlone) {
    const std::string before = kNtLine + "/NoSerialMice:COM1\n";
    const std::string others = testing::TestRoot() + "/others.txt";
    // Differs from the test's own boot text and also carries a switch. Both a rewrite through the
    // link and a backup copied through it would therefore show in this file.
    const std::string theirs = kNtLine + "/NoSerialMice:COM1 /theirs\n";
    const struct {
        const char* name;
        bool bootLinked;
        BootResult result;
    } cases[] = {
        {"the boot file", true, BootResult::kBootFileIsLink},
        {"the backup", false, BootResult::kBackupIsLink},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Clears the link and files of the previous case, since creating a symbolic link fails
        // where a name already exists.
        std::filesystem::remove_all(testing::TestRoot() + "/drive");
        testing::WriteFile(others, theirs);
        if (c.bootLinked) {
            std::filesystem::create_directories(testing::TestRoot() + "/drive/c");
            std::filesystem::create_symlink(others, path_);
        } else {
            testing::WriteFile(path_, before);
            std::filesystem::create_symlink(others, backup_);
        }
        EXPECT_EQ(UpdateBootIniSerialMice("COM2", kPorts, files_, path_), c.result);
        EXPECT_EQ(testing::ReadFile(others), theirs);
        EXPECT_TRUE(std::filesystem::is_symlink(c.bootLinked ? path_ : backup_));
        // Reading follows the link, so in the linked case this sees the target's text.
        EXPECT_EQ(testing::ReadFile(path_), c.bootLinked ? theirs : before);
        // One name means that no backup was made beside the linked boot file; two are the boot
        // file and the planted backup link.
        EXPECT_EQ(Names(testing::TestRoot() + "/drive/c").size(), c.bootLinked ? 1u : 2u);
    }
    EXPECT_EQ(BootResultNote(BootResult::kBootFileIsLink, "/c/BOOT.INI"),
              "The boot file /c/BOOT.INI was not updated: it is a symbolic link.");
    EXPECT_EQ(BootResultNote(BootResult::kBackupIsLink, "/c/BOOT.INI"),
              "The boot file /c/BOOT.INI was not updated: its backup copy is a symbolic link.");
}

// Each failure of a file step says its own cause, and the backup's names the backup: a full
// disk, a directory in the backup's way and a boot file that is a directory had all said only
// "its backup copy cannot be made" or "it cannot be read".
TEST_F(BootFileOnDisk, TheNoteOfAFailedFileStepSaysItsCause) {
    const std::string before = kNtLine + "/NoSerialMice:COM1\n";
    const struct {
        const char* what;
        // Sets up the case's files. It runs before the size limit is in force, as writing the boot
        // file would otherwise hit the limit itself.
        std::function<void()> plant;
        rlim_t limit;  // 0: none
        BootResult result;
        std::string reason;
    } cases[] = {
        {"a full disk at the backup", [&] { testing::WriteFile(path_, before); }, 8,
         BootResult::kBackupFailed,
         "its backup copy cannot be made (" + backup_ + ": " + std::strerror(EFBIG) + ")"},
        {"a directory at the backup",
         [&] {
             testing::WriteFile(path_, before);
             std::filesystem::create_directories(backup_);
         },
         0, BootResult::kBackupFailed,
         "its backup copy cannot be made (" + backup_ + ": it is a directory)"},
        {"a directory at the boot file", [&] { std::filesystem::create_directories(path_); }, 0,
         BootResult::kReadFailed, "it cannot be read (it is a directory)"},
        {"a FIFO at the boot file",
         [&] {
             std::filesystem::create_directories(testing::TestRoot() + "/drive/c");
             // A plain blocking open of a FIFO waits for a writer, and there is none here, so this
             // case also shows that the update returns instead of hanging. A failed assertion
             // leaves just the lambda, not the test.
             ASSERT_EQ(mkfifo(path_.c_str(), 0600), 0);
         },
         0, BootResult::kReadFailed, "it cannot be read (it is not a plain file)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::filesystem::remove_all(testing::TestRoot() + "/drive");
        c.plant();
        int error = 0;
        BootResult result = BootResult::kRewritten;
        {
            // Optional, so that cases with limit 0 run without one; where it is set, it is lifted
            // at the end of the block.
            std::optional<testing::FileSizeLimit> full;
            if (c.limit != 0) {
                full.emplace(c.limit);
            }
            result = UpdateBootIniSerialMice("COM2", kPorts, files_, path_, &error);
        }
        EXPECT_EQ(result, c.result);
        // The note is built from the error number the update handed back, so this checks both
        // halves together.
        EXPECT_EQ(BootResultNote(result, path_, error),
                  "The boot file " + path_ + " was not updated: " + c.reason + ".");
    }
}

TEST_F(BootFileOnDisk, AMissingOrUnreadableFileIsLeftAlone) {
    // A missing file is not created, and no backup appears for it.
    EXPECT_EQ(UpdateBootIniSerialMice("COM2", kPorts, files_, path_), BootResult::kNoBootFile);
    EXPECT_FALSE(std::filesystem::exists(path_));
    EXPECT_FALSE(std::filesystem::exists(backup_));

    // A directory in the file's place exists but cannot be read as text, hence kReadFailed and not
    // kNoBootFile; the update stops before the backup.
    std::filesystem::create_directories(path_);
    EXPECT_EQ(UpdateBootIniSerialMice("COM2", kPorts, files_, path_), BootResult::kReadFailed);
    EXPECT_FALSE(std::filesystem::exists(backup_));
}

}  // namespace
}  // namespace kestrel
