#include "foundation/error_logger.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "foundation/config_manager.h"
#include "tests/support/installation.h"
#include "tests/support/test_root.h"
#include "tests/support/watchdog.h"

namespace kestrel {
namespace {

using testing::Installation;
using testing::InstallationOptions;
using testing::ReadFile;

// The lines after the header (and its empty line).
std::vector<std::string> Reports(const std::string& path) {
    std::string text = ReadFile(path);
    std::string header = std::string(ErrorLogFile::kHeader) + "\n";
    EXPECT_EQ(text.compare(0, header.size(), header), 0) << text;
    std::vector<std::string> lines;
    std::istringstream rest(text.substr(header.size()));
    for (std::string line; std::getline(rest, line);) {
        lines.push_back(line);
    }
    return lines;
}

// The text of a line "mm/dd/yy hh:mm:ss text"; false when the date part is not of that form.
bool DatedText(const std::string& line, std::string& text) {
    const char kForm[] = "99/99/99 99:99:99 ";
    const std::size_t size = sizeof kForm - 1;
    if (line.size() < size) {
        return false;
    }
    for (std::size_t i = 0; i < size; ++i) {
        bool digit = line[i] >= '0' && line[i] <= '9';
        if (kForm[i] == '9' ? !digit : line[i] != kForm[i]) {
            return false;
        }
    }
    text = line.substr(size);
    return true;
}

class ErrorLoggerTest : public ::testing::Test {
  protected:
    std::string LogPath() {
        std::string path;
        EXPECT_EQ(1, logger_.Get(2015, path));
        return path;
    }

    Installation install_;
    ConfigManager config_{install_.ServerFile("KESTREL.INI")};
    ErrorLogger logger_;
};

TEST_F(ErrorLoggerTest, OneDatedLinePerReport) {
    EXPECT_EQ(ErrorLogger::Instance(), &logger_);
    ReportError("Unable to open connection with server");
    errno = ENOENT;
    EXPECT_EQ(0, logger_.Report("Cannot open C:\\BOOT.INI", "test", 7, 1));
    std::vector<std::string> lines = Reports(LogPath());
    ASSERT_EQ(lines.size(), 2u);
    std::string text;
    ASSERT_TRUE(DatedText(lines[0], text)) << lines[0];
    EXPECT_EQ(text, "Unable to open connection with server");
    ASSERT_TRUE(DatedText(lines[1], text)) << lines[1];
    EXPECT_EQ(text, std::string("Cannot open C:\\BOOT.INI ") + std::strerror(ENOENT));
}

TEST_F(ErrorLoggerTest, TextsFromOutsideCannotForgeLines) {
    EXPECT_EQ(0, logger_.Report("host OSPREY\r\n01/01/99 00:00:00 forged\tline", "test", 1, 0));
    EXPECT_EQ(0, logger_.Report(std::string(2000, 'x').c_str(), "test", 1, 0));
    // The file is single-byte text: C1 controls (NEL, CSI of a terminal escape) go as well,
    // the letters above them stay.
    EXPECT_EQ(0, logger_.Report("NEL\x85"
                                "CSI\x9b"
                                "2J\x80\x9f caf\xe9\xa0",
                                "test", 1, 0));
    std::vector<std::string> lines = Reports(LogPath());
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_NE(lines[0].find("host OSPREY  01/01/99 00:00:00 forged line"), std::string::npos);
    EXPECT_EQ(lines[1].size(), ErrorLogger::kMaxLine);
    std::string text;
    ASSERT_TRUE(DatedText(lines[2], text));
    EXPECT_EQ(text, "NEL CSI 2J   caf\xe9\xa0");
}

TEST_F(ErrorLoggerTest, AttributesOfTheLog) {
    std::string buffer = "untouched";
    EXPECT_EQ(logger_.Get(2017, buffer), 0);
    EXPECT_EQ(buffer, "untouched");
    EXPECT_EQ(logger_.Set(2017, "1"), 0);
    EXPECT_EQ(logger_.Get(2016, buffer), 1);
    EXPECT_EQ(buffer, "50000");

    ReportError("first");
    EXPECT_EQ(logger_.Set(2316, ""), 1);  // emptied: the next report starts a new file
    ReportError("second");
    std::vector<std::string> lines = Reports(LogPath());
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_NE(lines[0].find("second"), std::string::npos);
}

// What someone planted at the log or its lock is never written through nor waited on: the
// report goes to stderr with the cause, the planted file and what it points to stay as they were.
// (A FIFO at either had hung every reporting thread for good; a link had been appended to.)
TEST_F(ErrorLoggerTest, APlantedLogIsRefusedAndToldOnStderr) {
    testing::Watchdog watchdog(120, "a report to a planted log");
    const std::string log = LogPath();
    const std::string dir = install_.ServerDirectory();
    const std::string others = dir + "/others.txt";
    const std::string nowhere = dir + "/nowhere.txt";
    struct Case {
        const char* planted;
        std::function<void()> plant;
        const char* cause;  // on stderr; null: the report reaches the log
    };
    const Case cases[] = {
        {"a link to another file", [&] { ASSERT_EQ(symlink(others.c_str(), log.c_str()), 0); },
         "it is a symbolic link"},
        {"a dangling link", [&] { ASSERT_EQ(symlink(nowhere.c_str(), log.c_str()), 0); },
         "it is a symbolic link"},
        {"a hard link", [&] { ASSERT_EQ(link(others.c_str(), log.c_str()), 0); },
         "it has another hard link"},
        {"a FIFO", [&] { ASSERT_EQ(mkfifo(log.c_str(), 0600), 0); }, "it is not a plain file"},
        {"a FIFO at the lock", [&] { ASSERT_EQ(mkfifo((log + ".lock").c_str(), 0600), 0); },
         nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.planted);
        std::filesystem::remove(log);
        std::filesystem::remove(log + ".lock");
        testing::WriteFile(others, "another user's\n");
        c.plant();
        ::testing::internal::CaptureStderr();
        ReportError("the UPS is on battery");
        const std::string told = ::testing::internal::GetCapturedStderr();
        EXPECT_EQ(ReadFile(others), "another user's\n");
        EXPECT_FALSE(std::filesystem::exists(nowhere));
        if (c.cause != nullptr) {
            EXPECT_NE(told.find("the error log " + log + " is not written: " + c.cause + "."),
                      std::string::npos)
                << told;
            EXPECT_NE(told.find("the UPS is on battery"), std::string::npos) << told;
        } else {
            EXPECT_EQ(told, "");
            std::vector<std::string> lines = Reports(log);
            ASSERT_EQ(lines.size(), 1u);
            EXPECT_NE(lines[0].find("the UPS is on battery"), std::string::npos);
        }
    }
}

// Reports to a log whose directory is missing are lost quietly: the directory is not made and
// no other place gets them; once the directory is there, the same logger writes there.
TEST(ErrorLoggerConfigTest, ALogWhoseDirectoryIsMissingGetsNothing) {
    InstallationOptions options;
    const std::string directory = testing::TestRoot() + "/no/such/dir";
    const std::string gone = directory + "/kestrel.err";
    options.kestrelIni = "[ErrorLogging]\nErrorLogName = " + gone + "\n";
    Installation install(options);
    auto files = [] {
        std::vector<std::string> found;
        for (const auto& entry :
             std::filesystem::recursive_directory_iterator(testing::TestRoot())) {
            if (entry.is_regular_file()) {
                found.push_back(entry.path().string());
            }
        }
        std::sort(found.begin(), found.end());
        return found;
    };
    ConfigManager config(install.ServerFile("KESTREL.INI"));
    ErrorLogger logger;
    const std::vector<std::string> before = files();
    ReportError("lost quietly");
    EXPECT_FALSE(std::filesystem::exists(testing::TestRoot() + "/no"));
    EXPECT_EQ(files(), before);
    std::string path;
    EXPECT_EQ(logger.Get(2015, path), 1);
    EXPECT_EQ(path, gone);

    std::filesystem::create_directories(directory);
    ReportError("found its place");
    std::vector<std::string> lines = Reports(gone);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_NE(lines[0].find("found its place"), std::string::npos);
}

TEST(ErrorLoggerConfigTest, AConfiguredNameIsUsedAsItStands) {
    InstallationOptions options;
    const std::string wanted = testing::TestRoot() + "/logs/ups-errors.log";
    options.kestrelIni = "[ErrorLogging]\nErrorLogName = " + wanted + "\n";
    Installation install(options);
    std::filesystem::create_directories(testing::TestRoot() + "/logs");
    ConfigManager config(install.ServerFile("KESTREL.INI"));
    ErrorLogger logger;
    ReportError("configured");
    EXPECT_EQ(Reports(wanted).size(), 1u);
}

// A configured name that is not absolute lies in the server directory, as the default name does,
// never in whatever directory the process runs in (a library host's, say); a Windows path lies
// where the platform maps it, below the Root.
TEST(ErrorLoggerConfigTest, ARelativeNameLiesInTheServerDirectory) {
    const struct {
        const char* configured;  // as the simulated server's installation writes it
        const char* below;       // below Root
    } cases[] = {
        {"kestrel.err", "server/kestrel.err"},
        {"logs/ups.err", "server/logs/ups.err"},
        {"C:\\NRV\\UPS\\kestrel.err", "drive/c/NRV/UPS/kestrel.err"},
    };
    const std::string elsewhere = testing::TestRoot() + "/elsewhere";
    std::filesystem::create_directories(elsewhere);
    struct InDirectory {
        explicit InDirectory(const std::string& path) { std::filesystem::current_path(path); }
        ~InDirectory() { std::filesystem::current_path(here); }
        std::filesystem::path here = std::filesystem::current_path();
    };
    InDirectory inElsewhere(elsewhere);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.configured);
        InstallationOptions options;
        options.kestrelIni = std::string("[ErrorLogging]\nErrorLogName=") + c.configured + "\n";
        Installation install(options);
        const std::string wanted = install.Root() + "/" + c.below;
        std::filesystem::create_directories(std::filesystem::path(wanted).parent_path());
        ConfigManager config(install.ServerFile("KESTREL.INI"));
        ErrorLogger logger;
        std::string path;
        ASSERT_EQ(logger.Get(2015, path), 1);
        EXPECT_EQ(path, wanted);
        ReportError("below the root");
        ASSERT_TRUE(std::filesystem::exists(wanted));
        EXPECT_EQ(Reports(wanted).size(), 1u);

        // A path set later follows the same rule.
        ASSERT_EQ(logger.Set(2015, "later.err"), 1);
        ASSERT_EQ(logger.Get(2015, path), 1);
        EXPECT_EQ(path, install.ServerFile("later.err"));
    }
    EXPECT_TRUE(std::filesystem::is_empty(elsewhere));
}

TEST_F(ErrorLoggerTest, ReportsFromManyThreadsStayWholeLines) {
    std::vector<std::thread> threads;
    for (int t = 0; t < 6; ++t) {
        threads.emplace_back([t] {
            for (int i = 0; i < 50; ++i) {
                ReportError("thread " + std::to_string(t) + " report " + std::to_string(i) + " " +
                            std::string(40, 'a' + t));
            }
        });
    }
    for (auto& thread : threads) {
        thread.join();
    }
    std::vector<std::string> lines = Reports(LogPath());
    EXPECT_EQ(lines.size(), 300u);
    for (const std::string& line : lines) {
        std::string text;
        ASSERT_TRUE(DatedText(line, text)) << line;
        // "thread T report I " and 40 times the thread's letter, nothing torn or mixed.
        std::size_t tail = text.rfind(' ');
        ASSERT_NE(tail, std::string::npos) << line;
        ASSERT_EQ(text.compare(0, 7, "thread "), 0) << line;
        char letter = static_cast<char>('a' + (text[7] - '0'));
        EXPECT_EQ(text.substr(tail + 1), std::string(40, letter)) << line;
    }
}

// The log is emptied, moved and resized while other threads report: every stream operation
// holds the file's lock, and every line that lands is whole.
TEST_F(ErrorLoggerTest, EmptyingMovingAndResizingTheLogWhileOthersReport) {
    const std::string first = LogPath();
    const std::string second = install_.ServerFile("moved.err");
    std::atomic<bool> done{false};
    std::vector<std::thread> reporters;
    for (int t = 0; t < 4; ++t) {
        reporters.emplace_back([&done, t] {
            for (int i = 0; !done.load(); ++i) {
                ReportError("reporter " + std::to_string(t) + " line " + std::to_string(i));
            }
        });
    }
    std::string path;
    for (int i = 0; i < 300; ++i) {
        EXPECT_EQ(logger_.Set(2316, ""), 1);
        EXPECT_EQ(logger_.Set(2015, i % 2 == 0 ? second : first), 1);
        EXPECT_EQ(logger_.Set(2016, i % 3 == 0 ? "400" : "50000"), 1);
        EXPECT_EQ(logger_.Get(2015, path), 1);
        EXPECT_TRUE(path == first || path == second) << path;
    }
    done = true;
    for (std::thread& reporter : reporters) {
        reporter.join();
    }
    for (const std::string& file : {first, second}) {
        std::string content = ReadFile(file);
        std::istringstream in(content);
        for (std::string line; std::getline(in, line);) {
            std::string text;
            if (line.empty() || line[0] == 'D' || line[0] == '=') {
                continue;  // the header
            }
            ASSERT_TRUE(DatedText(line, text)) << line;
            EXPECT_EQ(text.compare(0, 9, "reporter "), 0) << line;
        }
    }
}

}  // namespace
}  // namespace kestrel
