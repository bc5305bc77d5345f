#include "foundation/ini_file.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>

#include "foundation/status.h"
#include "foundation/string.h"
#include "tests/support/file_size_limit.h"
#include "tests/support/rerun.h"
#include "tests/support/test_root.h"

namespace kestrel {
namespace {

using testing::ReadFile;
using testing::TestRoot;
using testing::WriteFile;

std::string IniPath() {
    return TestRoot() + "/server/KESTREL.INI";
}

// One rewrite of a small file and the exact bytes it must leave.
struct RewriteCase {
    const char* name;
    const char* before;
    std::function<Status(IniFile&)> operation;
    int32_t result;
    const char* after;  // null: the file must be byte-identical to `before`
};

void PrintTo(const RewriteCase& c, std::ostream* os) {
    *os << c.name;
}

// A section list of NamePairs for WriteList and AddList.
struct Pairs : OwnedObjectList {
    Pairs(std::initializer_list<std::pair<const char*, const char*>> pairs) {
        for (const auto& [name, value] : pairs) {
            Append(new NamePair(name, value));
        }
    }
};

class IniRewriteTest : public ::testing::TestWithParam<RewriteCase> {};

TEST_P(IniRewriteTest, LeavesExactlyTheExpectedFile) {
    const RewriteCase& c = GetParam();
    WriteFile(IniPath(), c.before);
    IniFile ini(IniPath());
    EXPECT_EQ(c.operation(ini), c.result);
    EXPECT_EQ(ReadFile(IniPath()), c.after != nullptr ? c.after : c.before);
}

const char kSample[] =
    "; server settings\n"
    "[Ups]\n"
    "; the port\n"
    "PortName=COM2\n"
    "SignallingType = Smart\n"
    "\n"
    "[Messaging]\n"
    "; keep me\n"
    "MessageDelay = 5\n";

INSTANTIATE_TEST_SUITE_P(
    Golden, IniRewriteTest,
    ::testing::Values(
        RewriteCase{"ReplaceKeyDropsTheCommentBeforeIt", kSample,
                    [](IniFile& f) { return f.WriteKey("ups", "portname", "COM4"); }, 0,
                    "; server settings\n"
                    "[ ups ]\n"
                    " portname = COM4\n"
                    "SignallingType = Smart\n"
                    "\n"
                    "[Messaging]\n"
                    "; keep me\n"
                    "MessageDelay = 5\n"},
        RewriteCase{"NewKeyGoesAtTheEndOfItsSection", kSample,
                    [](IniFile& f) { return f.WriteKey("Ups", "CableType", "NORMAL"); }, 0,
                    "; server settings\n"
                    "[ Ups ]\n"
                    "PortName=COM2\n"
                    "SignallingType = Smart\n"
                    "\n"
                    " CableType = NORMAL\n"
                    "[ Messaging ]\n"
                    "; keep me\n"
                    "MessageDelay = 5\n"},
        RewriteCase{"MissingSectionIsAppended", kSample,
                    [](IniFile& f) { return f.WriteKey("Pager", "Rate", "100% sure"); }, 0,
                    "; server settings\n"
                    "[Ups]\n"
                    "; the port\n"
                    "PortName=COM2\n"
                    "SignallingType = Smart\n"
                    "\n"
                    "[Messaging]\n"
                    "; keep me\n"
                    "MessageDelay = 5\n"
                    "[ Pager ]\n"
                    " Rate = 100% sure\n"},
        RewriteCase{"AddKeyInsertsAfterTheHeader", kSample,
                    [](IniFile& f) { return f.AddKey("Messaging", "MessageDelay", "9"); }, 0,
                    "; server settings\n"
                    "[Ups]\n"
                    "; the port\n"
                    "PortName=COM2\n"
                    "SignallingType = Smart\n"
                    "\n"
                    "[ Messaging ]\n"
                    " MessageDelay = 9\n"
                    "; keep me\n"
                    "MessageDelay = 5\n"},
        RewriteCase{"AddKeySpecificInThePastIsDropped", kSample,
                    [](IniFile& f) { return f.AddKey("Ups", "Specific", "1/2/1999,10:00"); }, 0,
                    nullptr},
        RewriteCase{"DeleteKey", kSample,
                    [](IniFile& f) { return f.DeleteKey("Ups", "SignallingType"); }, 0,
                    "; server settings\n"
                    "[ Ups ]\n"
                    "PortName=COM2\n"
                    "\n"
                    "[Messaging]\n"
                    "; keep me\n"
                    "MessageDelay = 5\n"},
        RewriteCase{"DeleteMissingKeyLeavesTheFile", kSample,
                    [](IniFile& f) { return f.DeleteKey("Ups", "Nothing"); }, status::kNoIniKey,
                    nullptr},
        RewriteCase{"DeleteSectionRewritesTheNextHeader", kSample,
                    [](IniFile& f) { return f.DeleteSection("UPS"); }, 0,
                    "; server settings\n"
                    "[ Messaging ]\n"
                    "; keep me\n"
                    "MessageDelay = 5\n"},
        RewriteCase{"DeleteMissingSectionLeavesTheFile", kSample,
                    [](IniFile& f) { return f.DeleteSection("Nothing"); }, status::kNoIniSection,
                    nullptr},
        RewriteCase{"RenameSection", kSample,
                    [](IniFile& f) { return f.RenameSection("Messaging", "Notices"); }, 0,
                    "; server settings\n"
                    "[Ups]\n"
                    "; the port\n"
                    "PortName=COM2\n"
                    "SignallingType = Smart\n"
                    "\n"
                    "[ Notices ]\n"
                    "; keep me\n"
                    "MessageDelay = 5\n"},
        RewriteCase{"RenameMissingSectionLeavesTheFile", kSample,
                    [](IniFile& f) { return f.RenameSection("Nothing", "X"); },
                    status::kNoIniSection, nullptr},
        RewriteCase{"CrlfInputIsReadAndWrittenWithNewlines",
                    "[Ups]\r\nPortName=COM1\r\nCableType=NORMAL\r\n",
                    [](IniFile& f) { return f.WriteKey("Ups", "PortName", "COM3"); }, 0,
                    "[ Ups ]\n PortName = COM3\nCableType=NORMAL\n"},
        // A list answers its first failure; the other pairs are written.
        RewriteCase{"WriteListAnswersARefusedValue", kSample,
                    [](IniFile& f) {
                        return f.WriteList("Ups", Pairs{{"PortName", "COM4"},
                                                        {"CableType", "a\r\n[Evil]"},
                                                        {"Rate", "9\n"},
                                                        {"SignallingType", "Simple"}});
                    },
                    status::kValueRefused,
                    "; server settings\n"
                    "[ Ups ]\n"
                    " PortName = COM4\n"
                    " SignallingType = Simple\n"
                    "\n"
                    "[Messaging]\n"
                    "; keep me\n"
                    "MessageDelay = 5\n"},
        RewriteCase{"AddListAnswersARefusedValue", kSample,
                    [](IniFile& f) {
                        return f.AddList("Messaging", Pairs{{"Evil\n", "1"}, {"Rate", "9"}});
                    },
                    status::kValueRefused,
                    "; server settings\n"
                    "[Ups]\n"
                    "; the port\n"
                    "PortName=COM2\n"
                    "SignallingType = Smart\n"
                    "\n"
                    "[ Messaging ]\n"
                    " Rate = 9\n"
                    "; keep me\n"
                    "MessageDelay = 5\n"},
        // Every CR before a line end is dropped on reading, as a rewrite drops it, so untouched
        // lines read the same after a rewrite.
        RewriteCase{"StrayCarriageReturnsAtLineEndsAreDropped",
                    "[Ups]\r\r\nPortName=COM1\r\r\nCableType=NORMAL\r\r\n",
                    [](IniFile& f) { return f.WriteKey("Ups", "PortName", "COM3"); }, 0,
                    "[ Ups ]\n PortName = COM3\nCableType=NORMAL\n"},
        RewriteCase{"LineBreakInAValueIsRefused", kSample,
                    [](IniFile& f) { return f.WriteKey("Ups", "PortName", "COM1\n[Evil]"); },
                    status::kValueRefused, nullptr}),
    [](const ::testing::TestParamInfo<RewriteCase>& param) { return param.param.name; });

TEST(IniFileTest, ReadsHeadersKeysAndValuesByTheLineSyntax) {
    WriteFile(IniPath(),
              "Orphan = before any header\n"
              "[  Ups  \n"
              "portname=COM2\n"
              "PortName = COM9\n"
              "NoEquals\n"
              "Empty =   \n"
              "Spaced =   two words  \n"
              "[Ups]\n"
              "CableType = second section, never read\n");
    IniFile ini(IniPath());
    std::string value;
    EXPECT_EQ(ini.ReadKey("Ups", "PortName", value), 0);
    EXPECT_EQ(value, "COM2");  // first occurrence wins
    EXPECT_EQ(ini.ReadKey("ups", "noequals", value), 0);
    EXPECT_EQ(value, "");
    EXPECT_EQ(ini.ReadKey("Ups", "Spaced", value), 0);
    EXPECT_EQ(value, "two words  ");
    EXPECT_EQ(ini.ReadKey("Ups", "CableType", value), status::kNoIniKey);
    EXPECT_EQ(ini.ReadKey("Pager", "x", value), status::kNoIniSection);
    EXPECT_EQ(ini.ReadKey("", "Orphan", value), status::kNoIniSection);

    OwnedObjectList pairs;
    EXPECT_EQ(ini.ReadSection("UPS", pairs), 0);
    EXPECT_EQ(pairs.Count(), 5);

    std::unique_ptr<OwnedObjectList> all = ini.ReadAll();
    EXPECT_EQ(all->Count(), 2);
}

TEST(IniFileTest, MissingFileAnswers46AndCreatesNothing) {
    IniFile ini(IniPath());
    EXPECT_EQ(ini.StatusWord(), status::kConfigMissing);
    std::string value;
    OwnedObjectList pairs;
    EXPECT_EQ(ini.ReadKey("Ups", "PortName", value), status::kNotConnected);
    EXPECT_EQ(ini.ReadSection("Ups", pairs), status::kNotConnected);
    EXPECT_EQ(ini.WriteKey("Ups", "PortName", "COM1"), status::kNotConnected);
    EXPECT_EQ(ini.AddKey("Ups", "PortName", "COM1"), status::kNotConnected);
    EXPECT_EQ(ini.DeleteSection("Ups"), status::kNotConnected);
    EXPECT_EQ(ini.WriteList("Ups", Pairs{{"PortName", "COM1"}}), status::kNotConnected);
    EXPECT_EQ(ini.AddList("Ups", Pairs{{"PortName", "COM1"}}), status::kNotConnected);
    EXPECT_EQ(ini.ReadAll()->Count(), 0);
    struct stat st {};
    EXPECT_NE(stat(IniPath().c_str(), &st), 0);
}

TEST(IniFileTest, LongValuesRoundTripWhole) {
    WriteFile(IniPath(), "[Email]\nHeader = short\nUser = me\n");
    IniFile ini(IniPath());
    const std::string longValue(300, 'v');
    ASSERT_EQ(ini.WriteKey("Email", "Header", longValue), 0);
    ASSERT_EQ(ini.WriteKey("Email", "Header", "short again"), 0);
    EXPECT_EQ(ReadFile(IniPath()), "[ Email ]\n Header = short again\nUser = me\n");
}

std::vector<std::string> FilesIn(const std::string& dir) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(dir)) {
        names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
}

TEST(IniFileTest, FailedRewriteLeavesTheFileIntactAndNoTemporaryFile) {
    const std::string original = "[Ups]\nPortName=COM1\n";
    WriteFile(IniPath(), original);
    IniFile ini(IniPath());
    ASSERT_EQ(ini.WriteKey("Ups", "CableType", "NORMAL"), 0);  // makes the lock file
    WriteFile(IniPath(), original);
    const std::vector<std::string> before = FilesIn(TestRoot() + "/server");

    // A write that runs out of room half-way (works for root too).
    struct rlimit old {};
    getrlimit(RLIMIT_FSIZE, &old);
    signal(SIGXFSZ, SIG_IGN);
    struct rlimit tiny = old;
    tiny.rlim_cur = 8;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &tiny), 0);
    Status result = ini.WriteKey("Ups", "PortName", "COM2 with a long value");
    setrlimit(RLIMIT_FSIZE, &old);
    signal(SIGXFSZ, SIG_DFL);

    EXPECT_EQ(result, status::kFileFailed);
    EXPECT_EQ(ReadFile(IniPath()), original);
    EXPECT_EQ(FilesIn(TestRoot() + "/server"), before);
}

// A rewrite that fails says why, so that the note the user gets can name it; the next rewrite
// that goes through forgets it.
TEST(IniFileTest, AFailedRewriteNamesItsCause) {
    const std::string original = "[Ups]\nPortName=COM1\n";
    WriteFile(IniPath(), original);
    IniFile ini(IniPath());
    {
        testing::FileSizeLimit full(8);
        EXPECT_EQ(ini.WriteKey("Ups", "PortName", "COM2 with a long value"), status::kFileFailed);
    }
    EXPECT_EQ(ini.LastFailure(), "KESTREL.INI cannot be rewritten: File too large");
    ASSERT_EQ(ini.WriteKey("Ups", "PortName", "COM2"), status::kOk);
    EXPECT_EQ(ini.LastFailure(), "");

    // A file that is a link to another is not replaced.
    std::string target = TestRoot() + "/server/other.ini";
    WriteFile(target, original);
    std::filesystem::remove(IniPath());
    std::filesystem::create_symlink(target, IniPath());
    IniFile linked(IniPath());
    EXPECT_EQ(linked.WriteKey("Ups", "PortName", "COM3"), status::kFileFailed);
    EXPECT_EQ(linked.LastFailure(), "KESTREL.INI cannot be rewritten: it is a symbolic link");
    EXPECT_EQ(ReadFile(target), original);
}

TEST(IniFileTest, ReadOnlyDirectoryRefusesTheRewrite) {
    if (testing::RunUnprivileged()) {
        return;  // root writes into read-only directories
    }
    WriteFile(IniPath(), "[Ups]\nPortName=COM1\n");
    IniFile ini(IniPath());
    std::string dir = TestRoot() + "/server";
    ASSERT_EQ(chmod(dir.c_str(), 0500), 0);
    EXPECT_EQ(ini.WriteKey("Ups", "PortName", "COM2"), status::kFileFailed);
    chmod(dir.c_str(), 0700);
    EXPECT_EQ(ReadFile(IniPath()), "[Ups]\nPortName=COM1\n");
}

TEST(IniFileTest, RewriteKeepsTheFileMode) {
    WriteFile(IniPath(), "[Ups]\nPortName=COM1\n");
    ASSERT_EQ(chmod(IniPath().c_str(), 0640), 0);
    IniFile ini(IniPath());
    ASSERT_EQ(ini.WriteKey("Ups", "PortName", "COM2"), 0);
    struct stat st {};
    ASSERT_EQ(stat(IniPath().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0640u);
}

TEST(IniFileTest, ParseDateTimeTable) {
    setenv("TZ", "EST5EDT,M3.2.0,M11.1.0", 1);
    tzset();
    IniFile ini(IniPath());
    auto local = [](int y, int mo, int d, int h, int mi) {
        std::tm t{};
        t.tm_year = y - 1900;
        t.tm_mon = mo - 1;
        t.tm_mday = d;
        t.tm_hour = h;
        t.tm_min = mi;
        t.tm_isdst = -1;
        return static_cast<int32_t>(std::mktime(&t));
    };
    EXPECT_EQ(ini.ParseDateTime("1/15/30,10:05"), local(2030, 1, 15, 10, 5));
    EXPECT_EQ(ini.ParseDateTime("12/31/97,23:59"), local(1997, 12, 31, 23, 59));
    EXPECT_EQ(ini.ParseDateTime("6/1/2001,0:00"), local(2001, 6, 1, 0, 0));
    EXPECT_EQ(ini.ParseDateTime("2/1/96,1:00"), -1);  // 2096 is beyond the 32-bit clock
    unsetenv("TZ");
    tzset();
}

// Both writers start together and check every result; each key must be there by name, so a
// rewrite that lost one writer's key and doubled another's would not pass on the count.
TEST(IniFileTest, TwoProcessesWritingKeysLoseNothing) {
    WriteFile(IniPath(), "[Ups]\n");
    constexpr int kKeys = 40;
    int start[2];
    ASSERT_EQ(pipe(start), 0);
    pid_t child = fork();
    ASSERT_GE(child, 0);
    const char* prefix = child == 0 ? "Child" : "Parent";
    if (child == 0) {
        char go = 0;
        close(start[1]);
        if (read(start[0], &go, 1) != 1) {
            _exit(2);
        }
    } else {
        close(start[0]);
    }
    int failures = 0;
    {
        IniFile ini(IniPath());
        if (child != 0) {
            EXPECT_EQ(write(start[1], "g", 1), 1);
            close(start[1]);
        }
        for (int i = 0; i < kKeys; ++i) {
            String key;
            key.Format("%s%d", prefix, i);
            failures += ini.WriteKey("Ups", key.Text(), "1") != 0 ? 1 : 0;
        }
    }
    if (child == 0) {
        _exit(failures == 0 ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_EQ(failures, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the child's writes failed";
    IniFile ini(IniPath());
    for (const char* writer : {"Child", "Parent"}) {
        for (int i = 0; i < kKeys; ++i) {
            String key;
            key.Format("%s%d", writer, i);
            std::string value;
            EXPECT_EQ(ini.ReadKey("Ups", key.Text(), value), 0) << key.Text();
        }
    }
    OwnedObjectList pairs;
    ASSERT_EQ(ini.ReadSection("Ups", pairs), 0);
    EXPECT_EQ(pairs.Count(), 2 * kKeys);
}

// A writer killed in the middle of a rewrite leaves its temporary file, a full copy of the
// file (which may hold a password); the next rewrite removes it.
TEST(IniFileTest, TemporariesOfKilledWritersGoAtTheNextRewrite) {
    const std::string big(256 * 1024, 'p');
    WriteFile(IniPath(), "[Email]\nPassword=" + big + "\n");
    auto temporaries = [] {
        int count = 0;
        for (const std::string& name : FilesIn(TestRoot() + "/server")) {
            count += name.rfind(".KESTREL.INI.", 0) == 0 ? 1 : 0;
        }
        return count;
    };
    // The writer is stopped while its temporary is there (seen, then seen again once it is
    // stopped), and killed then; a temporary that went between the two looks is waited for
    // again.
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        IniFile ini(IniPath());
        for (int i = 0;; ++i) {
            EXPECT_EQ(0, ini.WriteKey("Email", "Password", big + std::to_string(i)));
        }
    }
    int left = 0;
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    while (left == 0 && std::chrono::steady_clock::now() < until) {
        if (temporaries() == 0) {
            std::this_thread::yield();
            continue;
        }
        kill(child, SIGSTOP);
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, WUNTRACED), child);
        left = temporaries();
        if (left == 0) {
            kill(child, SIGCONT);
        }
    }
    kill(child, SIGKILL);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_GT(left, 0) << "no writer was killed in the middle of a rewrite";
    IniFile ini(IniPath());
    ASSERT_EQ(ini.WriteKey("Email", "Password", "new"), 0);
    EXPECT_EQ(temporaries(), 0);
    std::string value;
    EXPECT_EQ(ini.ReadKey("Email", "Password", value), 0);
    EXPECT_EQ(value, "new");
}

}  // namespace
}  // namespace kestrel
