#include "console/status_texts.h"

#include <gtest/gtest.h>

#include <string>

#include "foundation/status.h"

namespace kestrel {
namespace {

constexpr int32_t kError = 13;
constexpr int32_t kWarning = 14;

TEST(StatusPaneTest, EverySingleBit) {
    struct Case {
        uint32_t bit;
        PaneText shown;
    };
    const Case cases[] = {
        {0x1, {"On Battery", kWarning}},
        {0x2, {"Battery Disch", kError}},
        {0x4, {"Upshift", kWarning}},
        {0x8, {"Calibrating", kWarning}},
        {0x10, {"Repl Battery", kError}},
        {0x100, {"UPS Overloaded", kError}},
        {0x200, {"Abnormal Cond", kError}},
        {0x800, {"Bypass, Maint", kWarning}},
        {0x1000, {"Bypass, Module", kError}},
        {0x2000, {"Bypass, Supply", kError}},
        {0x8000, {"No Comm", kError}},
        {0x10000, {"Downshift", kWarning}},
        {0x20000, {"Byp Cont Failure", kError}},
        {0x40000, {"Redundancy Lost", kError}},
        {0x80000, {"RIM In Control", kError}},
        {0x100000, {"RIM Failed", kError}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(StatusWordText(static_cast<int32_t>(c.bit)), c.shown) << std::hex << c.bit;
    }
    // Bits of no row: "On Line" on the pane's own fill.
    for (uint32_t bit : {0x20u, 0x40u, 0x80u, 0x400u, 0x4000u, 0x200000u, 0x80000000u}) {
        EXPECT_EQ(StatusWordText(static_cast<int32_t>(bit)), (PaneText{"On Line", kOwnFill}))
            << std::hex << bit;
    }
}

TEST(StatusPaneTest, PriorityBetweenBits) {
    struct Case {
        int32_t word;
        const char* text;
    };
    const Case cases[] = {
        {0, "On Line"},           {3, "Low Battery"},        {2, "Battery Disch"},
        {9, "Calibrating"},        // bit 0x8 before bit 0x1
        {0x8010, "Repl Battery"},  // bit 0x10 before 0x8000
        {0x201, "Abnormal Cond"}, {0x101, "On Battery"},     {0x1004, "Upshift"},
        {0x10800, "Downshift"},   {0x1800, "Bypass, Maint"}, {-1, "Calibrating"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(StatusWordText(c.word).text, c.text) << c.word;
    }
}

TEST(StatusPaneTest, UpdatesByCode) {
    struct Case {
        int32_t code;
        const char* value;
        std::optional<PaneText> shown;
    };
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
        StatusPaneState pane;
        EXPECT_EQ(pane.Notify(c.code, c.value), c.shown)
            << c.code << " " << (c.value ? c.value : "(null)");
    }
    EXPECT_EQ(StatusPaneState::Initial(), (PaneText{"No Server", kError}));
}

TEST(StatusPaneTest, CommunicatingShowsTheLastStatusWord) {
    StatusPaneState pane;
    ASSERT_TRUE(pane.Notify(210, "1"));
    EXPECT_EQ(pane.Notify(207, "381")->text, "No Server");
    EXPECT_EQ(pane.Notify(207, "302")->text, "On Battery");
    EXPECT_EQ(pane.Notify(207, "301")->text, "No Comm");
    ASSERT_TRUE(pane.Notify(210, "0"));
    EXPECT_EQ(pane.Notify(207, "302"), (PaneText{"On Line", kOwnFill}));
}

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
    EXPECT_EQ(SelfTestText(313, longDate).text, "Passed on 9999999999");
    EXPECT_EQ(SelfTestText(314, "12/16/2026 10:00").text, "Failed on 12/16/2026");
}

TEST(MonitoredServerPaneTest, NamesAndLoss) {
    EXPECT_EQ(MonitoredServerText(""), "Local System");
    EXPECT_EQ(MonitoredServerText("UPSHOST"), "UPSHOST");
    EXPECT_EQ(MonitoredServerText(nullptr), std::nullopt);
    std::string longName(300, 'N');
    EXPECT_EQ(MonitoredServerText(longName.c_str()), std::string(30, 'N'));
    EXPECT_EQ(ModelNameText(std::string(200, 'M')), std::string(30, 'M'));
    EXPECT_EQ(ModelNameText("Linnet 600"), "Linnet 600");

    EXPECT_EQ(MonitoredServerAction(207, "381"), ServerPaneAction::kClear);
    EXPECT_EQ(MonitoredServerAction(207, "302"), ServerPaneAction::kValuePane);
    EXPECT_EQ(MonitoredServerAction(207, "301"), ServerPaneAction::kNothing);
    EXPECT_EQ(MonitoredServerAction(207, "337"), ServerPaneAction::kNothing);
    EXPECT_EQ(MonitoredServerAction(7008, "UPSHOST"), ServerPaneAction::kValuePane);
    EXPECT_EQ(MonitoredServerAction(210, "1"), ServerPaneAction::kValuePane);
}

}  // namespace
}  // namespace kestrel
