/*
 * Checks how the console turns an update, a code with a text value, into steps, and how a filter
 * that keeps the last status word drops repeats. The first tests take the rules one at a time; the
 * fixture then plays the steps against a status pane and a map that stands in for the server.
 * Filter and pane each hold a status word of their own, and the two have to agree after a reload,
 * which reaches the pane without being checked for repeats.
 */
#include "console/rules/update_rules.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "console/rules/status_texts.h"
#include "foundation/status.h"

namespace kestrel {
namespace {

TEST(UpdateRulesTest, RepeatedStatusWordsAreDropped) {
    StatusWordFilter filter;
    // A dropped update shows as an empty list of steps.
    auto passes = [&filter](const char* value) { return !NotifySteps(210, value, filter).empty(); };
    EXPECT_FALSE(passes("0"));  // the kept word starts at 0
    EXPECT_TRUE(passes("1"));
    EXPECT_FALSE(passes("1"));
    EXPECT_FALSE(passes("01"));  // by integer value, not text
    EXPECT_TRUE(passes("3"));
    EXPECT_EQ(filter.Word(), 3);

    // 301 and 337 reset the kept word; 381 and 383 do not.
    for (const char* reset : {"301", "337"}) {
        // Proves that the filter holds 3 before the reset, so that the pass below can only come
        // from the reset.
        ASSERT_FALSE(passes("3"));
        (void)NotifySteps(207, reset, filter);  // only what it does to the filter counts
        EXPECT_TRUE(passes("3")) << reset;
    }
    for (const char* keep : {"381", "383", "302"}) {
        (void)NotifySteps(207, keep, filter);  // as above
        EXPECT_FALSE(passes("3")) << keep;
    }
}

TEST(UpdateRulesTest, ServerChangeFollowUpByTheCommunicationState) {
    struct Case {
        int32_t result;
        const char* text;
        ServerChangeFollowUp followUp;
        bool resets;
    };
    const Case cases[] = {
        {0, "302", ServerChangeFollowUp::kReload, false},
        {0, "301", ServerChangeFollowUp::kNotifyNoCommunication, true},
        {0, "337", ServerChangeFollowUp::kNothing, false},
        {0, "383", ServerChangeFollowUp::kNothing, false},
        {0, "381", ServerChangeFollowUp::kNothing, false},
        {status::kNotResolved, "302", ServerChangeFollowUp::kNothing, false},
        {status::kNotResolved, "", ServerChangeFollowUp::kNothing, false},
    };
    for (const Case& c : cases) {
        StatusWordFilter filter;
        // Puts 1 into the filter, so that a reset to 0 can be told from a word left alone.
        ASSERT_TRUE(filter.Pass(1));
        EXPECT_EQ(AfterServerChange(c.result, c.text, filter), c.followUp) << c.text;
        EXPECT_EQ(filter.Word(), c.resets ? 0 : 1) << c.text;
    }
}

TEST(UpdateRulesTest, ReloadCodesBelow7000InFirstRegistrationOrder) {
    const int32_t registered[] = {210, 7008, 17, 207, 210, 5007, 6999, 7000, 17, 2026};
    // The second 210 and the second 17 are dropped, and so are 7000 and 7008, while 6999 is still
    // below the limit.
    EXPECT_EQ(ReloadCodes(registered), (std::vector<int32_t>{210, 17, 207, 5007, 6999, 2026}));
    EXPECT_TRUE(ReloadCodes({}).empty());
}

// The console's steps carried out against a status pane and a server that answers the reload.
class StatusAfterReconnectTest : public ::testing::Test {
  protected:
    void Notify(int32_t code, const std::string& value) {
        // Carried out in the order given, since a reload and a notification both write to the same
        // pane.
        for (ConsoleStep step : NotifySteps(code, value.c_str(), filter)) {
            if (step == ConsoleStep::kReloadAttributes) {
                for (int32_t reloaded : ReloadCodes(registered)) {
                    // The filter learns the reloaded word as well, so that the next poll with the
                    // same word is dropped. A code the test has not set is added to the map with
                    // an empty text.
                    filter.Reloaded(reloaded, server[reloaded]);
                    ToPane(reloaded, server[reloaded]);
                }
            } else if (step == ConsoleStep::kNotifyObservers) {
                ToPane(code, value);
            }
        }
    }
    // A poll of 210 from the server.
    void Poll() { Notify(210, server[210]); }
    void ToPane(int32_t code, const std::string& value) {
        // Without a text the pane keeps what it shows, but the delivery is counted all the same.
        if (std::optional<PaneText> text = pane.Notify(code, value.c_str())) {
            shown = *text;
        }
        ++delivered[code];
    }

    StatusWordFilter filter;
    StatusPaneState pane;
    PaneText shown = StatusPaneState::Initial();
    // A reload takes 210 and then 207 from these; 7008 is above its limit.
    std::vector<int32_t> registered = {210, 7008, 207};
    std::map<int32_t, std::string> server;
    std::map<int32_t, int> delivered;
};

TEST_F(StatusAfterReconnectTest, OnBatteryStaysShownAfterA302) {
    server[210] = "1";
    Notify(207, "302");
    EXPECT_EQ(shown.text, "On Battery");
    Notify(207, "383");
    Notify(207, "302");
    EXPECT_EQ(shown.text, "On Battery");
    Poll();  // the identical poll is dropped and must not be needed
    EXPECT_EQ(shown.text, "On Battery");
    server[210] = "0";
    Poll();
    EXPECT_EQ(shown.text, "On Line");
}

TEST_F(StatusAfterReconnectTest, ReloadedStatusWordIsKept) {
    Notify(207, "301");
    EXPECT_EQ(shown.text, "No Comm");
    server[210] = "1";
    Notify(207, "302");
    EXPECT_EQ(shown.text, "On Battery");
    EXPECT_EQ(filter.Word(), 1);
    // The text would read "On Battery" whether or not the poll got through, so only the count of
    // deliveries can show that it was dropped.
    int before = delivered[210];
    Poll();
    EXPECT_EQ(delivered[210], before);  // the windows already have it
    server[210] = "3";
    Poll();
    EXPECT_EQ(shown.text, "Low Battery");
}

TEST_F(StatusAfterReconnectTest, RepeatedCommunicatingShowsTheLatestStatus) {
    server[210] = "0x10";  // not a number: 0
    Notify(207, "302");
    EXPECT_EQ(shown.text, "On Line");
    // The same bit as 0x10, this time in the decimal form that is read as a number.
    server[210] = "16";
    Notify(207, "302");
    Notify(207, "302");
    EXPECT_EQ(shown.text, "Repl Battery");
    Poll();
    EXPECT_EQ(shown.text, "Repl Battery");
}

}  // namespace
}  // namespace kestrel
