// The log viewers' display-free rules: what a page answer means, how pages become lines, the
// columns, the log file names the server may get and the Log Options enables.

#include "console/dialogs/log_pages.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "console/dialogs/log_options_dialog.h"

namespace kestrel {
namespace {

using Lines = std::vector<std::string>;

// A result or item status other than 0 fails whatever the text says, so "5" sent and "5" back with
// result 34 is kFailed even though one character would otherwise mean the end. With both at 0, an
// answer of at most one character is the end, and that comes before the check for the sent number
// coming back: an empty log answers "0" to "0" and has to end quietly.
TEST(LogPageAnswer, OnlyAnAnswerOfRecordsGoesOnAndAFailureIsNeverTakenForRecords) {
    struct Case {
        int32_t result;
        int32_t status;
        const char* sent;
        const char* answer;
        PageAnswer expected;
    };
    // The echo is refused on an exact match: "10" back for "10" fails, while "10\n" is a record
    // that happens to read 10. Five records pass with or without a last line feed, and a sixth
    // turns the whole answer into a failure.
    const Case cases[] = {
        {0, 0, "0", "000000 Event log\n", PageAnswer::kRecords},
        {0, 0, "45", "0", PageAnswer::kEnd},  // the record file's "past the end"
        {0, 0, "45", "7", PageAnswer::kEnd},  // any one character
        {0, 0, "10", "", PageAnswer::kEnd},   // nothing at all
        {34, 0, "10", "10", PageAnswer::kFailed},
        {46, 0, "15", "15", PageAnswer::kFailed},
        {34, 0, "5", "5", PageAnswer::kFailed},  // a one-digit echo of a failure is no end
        {0, 32, "10", "whatever\n", PageAnswer::kFailed},
        {0, 0, "10", "10", PageAnswer::kFailed},  // the number sent came back: not an answer
        {0, 0, "10", "10\n", PageAnswer::kRecords},
        // A request answers five records at most: more is no page of the record file.
        {0, 0, "0", "a\nb\nc\nd\ne\n", PageAnswer::kRecords},
        {0, 0, "0", "a\r\nb\r\nc\r\nd\r\ne", PageAnswer::kRecords},
        {0, 0, "0", "a\nb\nc\nd\ne\nf\n", PageAnswer::kFailed},
        {0, 0, "0", "a\nb\nc\nd\ne\nf", PageAnswer::kFailed},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.sent) + " -> \"" + c.answer + "\" " + std::to_string(c.result));
        EXPECT_EQ(ClassifyPageAnswer(ToStatus(c.result), c.status, c.sent, c.answer), c.expected);
    }
}

// Blank lines are dropped and a carriage return goes with its line feed, but a last line without a
// line feed is kept, so "crlf\r\n\n\nlast without end" gives two lines. Equal lines are not
// merged, since two records may read the same.
TEST(LogPageLines, SplitAtLineFeedsWithEveryDuplicateAndEachLineBounded) {
    EXPECT_EQ(PageLines("a\nb\n"), (Lines{"a", "b"}));
    EXPECT_EQ(PageLines("same\nsame\nSAME\nsame\n"), (Lines{"same", "same", "SAME", "same"}));
    EXPECT_EQ(PageLines("crlf\r\n\n\nlast without end"), (Lines{"crlf", "last without end"}));
    EXPECT_EQ(PageLines(""), Lines{});
    // The 300 characters must exceed kLineChars for this to test the cut. The rest of the long
    // line is thrown away, not carried into a line of its own, so "next" is the second line.
    Lines cut = PageLines(std::string(300, 'x') + "\nnext\n");
    ASSERT_EQ(cut.size(), 2u);
    EXPECT_EQ(cut[0], std::string(log_page::kLineChars, 'x'));
    EXPECT_EQ(cut[1], "next");
}

// 8000 characters are offered in two parts, and the bound has to fall inside the second: the 7000
// "a" fit whole and the "b" are cut where the page is full. A full page then ignores further text
// without an error.
TEST(LogPageLines, APageTakesNoMoreThanItsBoundAndKeepsWhatCameFirst) {
    std::string page;
    AppendToPage(page, std::string(7000, 'a'));
    AppendToPage(page, std::string(1000, 'b'));
    EXPECT_EQ(page.size(), log_page::kPageChars);
    EXPECT_EQ(page.substr(0, 7000), std::string(7000, 'a'));
    AppendToPage(page, "more");
    EXPECT_EQ(page.size(), log_page::kPageChars);
    EXPECT_EQ(page.back(), 'b');
}

// The number and its blank take seven characters, which are dropped only when something follows
// them: "12345678" shows "8", "1234567" stays whole.
TEST(LogPageLines, EventRecordsLoseTheirNumberAndShortOnesStayWhole) {
    struct Case {
        const char* record;
        const char* shown;
    };
    const Case cases[] = {
        {"000003 12/15/26 21:41:12 Mains returned", "12/15/26 21:41:12 Mains returned"},
        {"1234567", "1234567"},  // seven characters: nothing but a number would be left
        {"123456", "123456"},
        {"12345678", "8"},
        {"", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.record);
        EXPECT_EQ(EventLine(c.record), c.shown);
    }
}

TEST(LogPageLines, DataRecordsShowTheirFieldsThreeBlanksApartCutAtTheLineBound) {
    EXPECT_EQ(DataLine("12/16/26,09:50:00,226.0,234.0,230.4,27.60,50.00,035.0,036.0,24.5,45.0"),
              "12/16/26   09:50:00   226.0   234.0   230.4   27.60   50.00   035.0   036.0   "
              "24.5   45.0");
    EXPECT_EQ(DataLine(""), "");
    // Empty fields keep their place: two commas with nothing around them give two gaps of three
    // blanks, six in all.
    EXPECT_EQ(DataLine(",,"), "      ");
    // Every comma grows the line by two: a record of commas would double past the bound.
    std::string commas(200, ',');
    // Uncut, the 200 commas would become 600 blanks.
    std::string shown = DataLine(commas);
    EXPECT_EQ(shown, std::string(log_page::kLineChars, ' '));
}

TEST(LogColumns, PicturesCountTheRowAndColumnsFollowEachOther) {
    EXPECT_EQ(PictureChars(EventColumnPictures()), 94);
    EXPECT_EQ(PictureChars(DataColumnPictures()), 91);
    EXPECT_EQ(EventColumnPictures().size(), 3u);
    EXPECT_EQ(DataColumnPictures().size(), 11u);
    const int32_t widths[] = {50, 48, 300};
    // A column starts where the one before it ends: 10, then 10 + 50 = 60, then 60 + 48 = 108. The
    // last width, 300, moves no start.
    EXPECT_EQ(ColumnStarts(10, widths), (std::vector<int32_t>{10, 60, 108}));
    EXPECT_EQ(ColumnStarts(10, {}), std::vector<int32_t>{});
}

TEST(LogFileNames, NoProtocolSeparatorTabLineBreakOrControlCharacter) {
    struct Case {
        std::string name;
        bool accepted;
    };
    // The name with a NUL is built with its length, 3, because a plain literal would end at the
    // NUL and test just "a".
    const Case cases[] = {
        {"EVENT.LOG", true},  {"C:\\UPS\\Logs\\data 2026.log", true},
        {"", true},           {"caf\xe9.log", true},  // a letter of the code page
        {"a|b.log", false},   {"a~b.log", false},
        {"a\tb.log", false},  {"a\nb.log", false},
        {"a\rb.log", false},  {std::string("a\0b", 3), false},
        {"a\x1b[2Jb", false}, {"a\x7f.log", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(IsAcceptableLogFileName(c.name), c.accepted);
    }
    // Bytes from 0x80 up must be accepted. Where char is signed they are negative, so a plain
    // "less than a blank" comparison would refuse them. The loop starts at 1 because NUL has its
    // own case above.
    for (int byte = 1; byte < 256; ++byte) {
        char c = static_cast<char>(byte);
        bool refused = byte < 0x20 || byte == 0x7F || c == '|' || c == '~';
        EXPECT_EQ(IsAcceptableLogFileName(std::string("a") + c), !refused) << byte;
    }
}

// The three expected flags are the event log's settings, the data log's box and the data log's
// settings. The first follows the event box alone. Kind 7015 turns the other two off whatever the
// boxes say; with the other kinds here, 0 included, the data box can be used and its settings
// follow it.
TEST(LogOptionsRules, TheBoxesEnableTheirSettingsAndASimpleConnectionKeepsNoDataLog) {
    struct Case {
        bool eventOn;
        bool dataOn;
        int32_t kind;
        LogOptionsEnables expected;
    };
    const Case cases[] = {
        {true, true, 7017, {true, true, true}},   {false, true, 7017, {false, true, true}},
        {true, false, 7018, {true, true, false}}, {false, false, 0, {false, true, false}},
        {true, true, 7015, {true, false, false}}, {false, false, 7015, {false, false, false}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.eventOn) + std::to_string(c.dataOn) + " " +
                     std::to_string(c.kind));
        EXPECT_EQ(LogOptionsEnablesFor(c.eventOn, c.dataOn, c.kind), c.expected);
    }
}

}  // namespace
}  // namespace kestrel
