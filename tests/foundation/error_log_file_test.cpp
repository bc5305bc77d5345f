#include <gtest/gtest.h>

#include <string>

#include "foundation/error_logger.h"
#include "tests/support/installation.h"
#include "tests/support/test_root.h"

namespace kestrel {
namespace {

TEST(ErrorLogFileTest, DefaultLogLiesInTheServerDirectoryAndRolls) {
    testing::Installation install;
    ErrorLogger logger;
    std::string path;
    ASSERT_EQ(logger.Get(2015, path), 1);
    EXPECT_EQ(path, install.ServerFile("kestrel.err"));
    EXPECT_EQ(0, logger.Report("Unable to open connection with server", "test", 1, 0));
    std::string text = testing::ReadFile(path);
    std::string header = std::string(ErrorLogFile::kHeader) + "\n";
    ASSERT_EQ(text.compare(0, header.size(), header), 0) << text;
    EXPECT_EQ(text.substr(header.size() + 18), "Unable to open connection with server\n");

    ASSERT_EQ(logger.Set(2016, "400"), 1);
    for (int i = 0; i < 40; ++i) {
        EXPECT_EQ(0, logger.Report(("report " + std::to_string(i)).c_str(), "test", 1, 0));
    }
    text = testing::ReadFile(path);
    EXPECT_LE(text.size(), 400u);
    EXPECT_EQ(text.compare(0, std::string(ErrorLogFile::kHeader).size(), ErrorLogFile::kHeader), 0);
    EXPECT_NE(text.find("report 39\n"), std::string::npos);
    EXPECT_EQ(text.find("report 0\n"), std::string::npos);
}

}  // namespace
}  // namespace kestrel
