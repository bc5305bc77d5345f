// AutoDetect as callers see it: through libportprobe.so.

#include "portprobe/auto_detect.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "foundation/status.h"
#include "tests/support/test_root.h"

namespace kestrel {
namespace {

TEST(AutoDetectTest, MissingPortGivesCannotOpenAndFillsTheTexts) {
    char model[33];
    // Room for 6 characters and the terminator, which "Normal" and "Simple" fill exactly.
    char lineMode[7];
    char signalling[7];
    // The buffers start full of x and without a terminator, so the text checks hold only if
    // AutoDetect writes and ends each string even when it fails.
    std::memset(model, 'x', sizeof model);
    std::memset(lineMode, 'x', sizeof lineMode);
    std::memset(signalling, 'x', sizeof signalling);
    std::string missing = testing::TestRoot() + "/no-such-port";
    EXPECT_EQ(AutoDetect(missing.c_str(), model, lineMode, signalling), status::kCannotOpen);
    EXPECT_STREQ(model, "Linnet");
    EXPECT_STREQ(lineMode, "Normal");
    EXPECT_STREQ(signalling, "Simple");
}

TEST(AutoDetectTest, WindowsPortNameGoesThroughTheSettings) {
    std::string missing = testing::TestRoot() + "/no-such-port";
    // COM4 is a key in the file and its value the path to open. That path does not exist, so the
    // call ends in kCannotOpen.
    testing::WriteFile("platform.ini", "COM4=" + missing + "\n");
    char model[33] = "";
    EXPECT_EQ(AutoDetect("COM4", model, nullptr, nullptr), status::kCannotOpen);
    EXPECT_STREQ(model, "Linnet");
}

TEST(AutoDetectTest, NullArgumentsAreRefusedQuietly) {
    char model[33] = "";
    // A null port gives the same result as one that cannot be opened, and the model text is still
    // filled in. The two null buffers are simply left out.
    EXPECT_EQ(AutoDetect(nullptr, model, nullptr, nullptr), status::kCannotOpen);
    EXPECT_STREQ(model, "Linnet");
}

// The library shows callers AutoDetect and nothing else.
TEST(AutoDetectTest, LibraryExportsOnlyAutoDetect) {
    // -D lists the dynamic symbols and --defined-only drops the imported ones.
    std::string command = std::string("nm -D --defined-only ") + KESTREL_LIBPORTPROBE;
    FILE* pipe = popen(command.c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    std::string symbols;
    char line[512];
    while (std::fgets(line, sizeof line, pipe) != nullptr) {
        std::string text(line);
        // A line of nm ends in the symbol name, so the text after the last blank is the name with
        // its newline.
        symbols += text.substr(text.find_last_of(' ') + 1);
    }
    // pclose gives the exit status of the command, so a failure of nm shows here and not as an odd
    // symbol list.
    ASSERT_EQ(pclose(pipe), 0);
    EXPECT_EQ(symbols, "AutoDetect\n");
}

}  // namespace
}  // namespace kestrel
