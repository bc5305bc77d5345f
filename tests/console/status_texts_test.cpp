/*
 * Checks the texts and fills of the console's panes: the status word's, the self-test result's,
 * and the names of the monitored server and the model. Updates come as a code with a text value;
 * here 210 carries a status word and 207 a communication state, and the status pane object
 * remembers the last word so that a later 302 can show it again. An empty optional means that an
 * update gives the pane no new text.
 */
#include "console/rules/status_texts.h"

#include <gtest/gtest.h>

#include <ios>
#include <string>

#include "foundation/status.h"
#include "tests/console/status_word_rows.h"

namespace kestrel {
namespace {

// The same palette indexes as kErrorFill and kWarningFill in the shared rows; a change of either
// fill has to be made in both places.
constexpr int32_t kError = 13;
constexpr int32_t kWarning = 14;

TEST(StatusPaneTest, EverySingleBit) {
    for (const testing::StatusWordRow& row : testing::kSingleBitRows) {
        EXPECT_EQ(StatusWordText(row.word), (PaneText{row.text, row.fill})) << std::hex << row.word;
    }
    for (int32_t bit : testing::kBitsWithoutText) {
        EXPECT_EQ(StatusWordText(bit), (PaneText{"On Line", kOwnFill})) << std::hex << bit;
    }
}

TEST(StatusPaneTest, PriorityBetweenBits) {
    for (const testing::StatusWordRow& row : testing::kCompetingBitRows) {
        EXPECT_EQ(StatusWordText(row.word), (PaneText{row.text, row.fill})) << std::hex << row.word;
    }
}

TEST(StatusPaneTest, UpdatesByCode) {
    struct Case {
        int32_t code;
        const char* value;
        std::optional<PaneText> shown;
    };
    // Status words arrive in decimal: "1024" is 0x400, one of the bits without text, so it shows
    // "On Line" just as a null value does.
    const Case cases[] = {
        {210, "1", PaneText{"On Battery", kWarning}},
        {210, "1024", PaneText{"On Line", kOwnFill}},
        {210, nullptr, PaneText{"On Line", kOwnFill}},
        {207, "301", PaneText{"No Comm", kError}},
        {207, "337", PaneText{"No Comm", kError}},
        {207, "381", PaneText{"No Server", kError}},
        {207, "383", PaneText{"On Line", kOwnFill}},
        {207, "302", PaneText{"On Line", kOwnFill}},  // no status word seen yet
        {7008, "UPSHOST", std::nullopt},              // decided by ServerChanged
        {17, "230", std::nullopt},
    };
    for (const Case& c : cases) {
        // A new pane for each row, so that no row sees a status word left by the one before.
        StatusPaneState pane;
        EXPECT_EQ(pane.Notify(c.code, c.value), c.shown)
            << c.code << " " << (c.value ? c.value : "(null)");
    }
    EXPECT_EQ(StatusPaneState::Initial(), (PaneText{"No Server", kError}));
}

// The 207 states change what is shown but not the remembered word: 1 outlives the 381, so 302
// brings "On Battery" back. A 210 that arrives while "No Comm" is up still replaces it.
TEST(StatusPaneTest, CommunicatingShowsTheLastStatusWord) {
    StatusPaneState pane;
    ASSERT_TRUE(pane.Notify(210, "1"));
    EXPECT_EQ(pane.Notify(207, "381")->text, "No Server");
    EXPECT_EQ(pane.Notify(207, "302")->text, "On Battery");
    EXPECT_EQ(pane.Notify(207, "301")->text, "No Comm");
    ASSERT_TRUE(pane.Notify(210, "0"));
    EXPECT_EQ(pane.Notify(207, "302"), (PaneText{"On Line", kOwnFill}));
}

// A failed read outweighs its text, so kNotResolved with "302" is still "No Comm". 381 gives "No
// Comm" here, although Notify shows "No Server" for it.
TEST(StatusPaneTest, ServerChangeShowsNoCommUnlessCommunicating) {
    StatusPaneState pane;
    EXPECT_EQ(pane.ServerChanged(status::kNotResolved, ""), (PaneText{"No Comm", kError}));
    EXPECT_EQ(pane.ServerChanged(status::kNotResolved, "302"), (PaneText{"No Comm", kError}));
    EXPECT_EQ(pane.ServerChanged(0, "301"), (PaneText{"No Comm", kError}));
    EXPECT_EQ(pane.ServerChanged(0, "381"), (PaneText{"No Comm", kError}));
    EXPECT_EQ(pane.ServerChanged(0, "302"), std::nullopt);
}

TEST(SelfTestResultPaneTest, ResultAndDate) {
    EXPECT_EQ(SelfTestText(313, "12/16/26"), (PaneText{"Passed on 12/16/26", kOwnFill}));
    EXPECT_EQ(SelfTestText(314, "12/16/26"), (PaneText{"Failed on 12/16/26", kError}));
    EXPECT_EQ(SelfTestText(315, "12/16/26"), (PaneText{"Invalid Test", kError}));
    EXPECT_EQ(SelfTestText(0, "12/16/26"), (PaneText{"Unknown", kWarning}));
    EXPECT_EQ(SelfTestText(312, ""), (PaneText{"Unknown", kWarning}));
    EXPECT_EQ(SelfTestText(313, ""), (PaneText{"Passed on ", kOwnFill}));
    // An over-long date is cut to 11 characters and the text to the pane's 20.
    std::string longDate(500, '9');
    // "Passed on " takes 10 of the 20 characters, so only 10 of the 11 kept digits fit.
    EXPECT_EQ(SelfTestText(313, longDate).text, "Passed on 9999999999");
    // The date is cut to "12/16/2026 " with its blank, and the limit of 20 then drops the blank.
    EXPECT_EQ(SelfTestText(314, "12/16/2026 10:00").text, "Failed on 12/16/2026");
}

TEST(MonitoredServerPaneTest, NamesAndLoss) {
    EXPECT_EQ(MonitoredServerText(""), "Local System");
    EXPECT_EQ(MonitoredServerText("UPSHOST"), "UPSHOST");
    // Null is told apart from the empty name, which stands for the local system.
    EXPECT_EQ(MonitoredServerText(nullptr), std::nullopt);
    std::string longName(300, 'N');
    EXPECT_EQ(MonitoredServerText(longName.c_str()), std::string(30, 'N'));
    EXPECT_EQ(ModelNameText(std::string(200, 'M')), std::string(30, 'M'));
    EXPECT_EQ(ModelNameText("Linnet 600"), "Linnet 600");

    // 381 clears the server's name, while 301 and 337, both "No Comm" in the status pane, leave it
    // alone.
    EXPECT_EQ(MonitoredServerAction(207, "381"), ServerPaneAction::kClear);
    EXPECT_EQ(MonitoredServerAction(207, "302"), ServerPaneAction::kValuePane);
    EXPECT_EQ(MonitoredServerAction(207, "301"), ServerPaneAction::kNothing);
    EXPECT_EQ(MonitoredServerAction(207, "337"), ServerPaneAction::kNothing);
    EXPECT_EQ(MonitoredServerAction(7008, "UPSHOST"), ServerPaneAction::kValuePane);
    EXPECT_EQ(MonitoredServerAction(210, "1"), ServerPaneAction::kValuePane);
}

}  // namespace
}  // namespace kestrel
