/*
 * Feeds ParseLine single lines and SplitLines whole texts, and compares what comes back with
 * literal expectations. Neither test touches a file.
 */
#include "foundation/ini_syntax.h"

#include <gtest/gtest.h>

namespace kestrel::ini {
namespace {

TEST(IniSyntaxTest, ParseLineTable) {
    struct Case {
        const char* line;
        LineKind kind;
        const char* name;
        const char* value;
    };
    // An indented semicolon still starts a comment, but a bracket opens a header only in the first
    // column. A header name ends at a comma, a closing bracket or the end of the line, and is
    // trimmed. A key loses the spaces around it, while its value keeps trailing ones.
    const Case cases[] = {
        {"", LineKind::kNone, "", ""},
        {"   \t", LineKind::kNone, "", ""},
        {"; comment", LineKind::kComment, "", ""},
        {"   ;indented comment", LineKind::kComment, "", ""},
        {"[Ups]", LineKind::kHeader, "Ups", ""},
        {"[  Ups  ]", LineKind::kHeader, "Ups", ""},
        {"[ Ups", LineKind::kHeader, "Ups", ""},
        {"[Ups, old]", LineKind::kHeader, "Ups", ""},
        {"[Two Words ]", LineKind::kHeader, "Two Words", ""},
        {" [NotAHeader]", LineKind::kKey, "[NotAHeader]", ""},
        {"portname=COM2", LineKind::kKey, "portname", "COM2"},
        {"  Key   =   spaced value  ", LineKind::kKey, "Key", "spaced value  "},
        {"Key", LineKind::kKey, "Key", ""},
        {"Key =", LineKind::kKey, "Key", ""},
        {"Key value", LineKind::kKey, "Key", ""},
        {"= orphan value", LineKind::kNone, "", ""},
        {"Path = c:\\KESTREL\\BINDERY.DAT", LineKind::kKey, "Path", "c:\\KESTREL\\BINDERY.DAT"},
        {"Rate = 100%", LineKind::kKey, "Rate", "100%"},
    };
    for (const Case& c : cases) {
        ParsedLine parsed = ParseLine(c.line);
        EXPECT_EQ(parsed.kind, c.kind) << '"' << c.line << '"';
        EXPECT_EQ(parsed.name, c.name) << '"' << c.line << '"';
        EXPECT_EQ(parsed.value, c.value) << '"' << c.line << '"';
    }
}

// A line end closes a line and opens no new one, so "a\n" is one line, while the empty line in the
// middle of "b\n\nc" counts.
TEST(IniSyntaxTest, SplitLinesDropsCarriageReturns) {
    EXPECT_EQ(SplitLines("a\r\nb\n\nc"), (std::vector<std::string>{"a", "b", "", "c"}));
    EXPECT_EQ(SplitLines("a\n"), (std::vector<std::string>{"a"}));
    EXPECT_TRUE(SplitLines("").empty());
}

}  // namespace
}  // namespace kestrel::ini
