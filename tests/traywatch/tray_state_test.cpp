// The tray's state table and texts, and the recording tray that the program tests read.

#include "traywatch/tray_state.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "platform/kernel/resume_detector.h"
#include "platform/tray/tray_icon.h"
#include "tests/support/test_root.h"

namespace kestrel {
namespace {

TEST(TrayStateTest, StatusWordAndCategoryGiveTheStateInTheirOrder) {
    struct Case {
        int32_t status;
        int32_t category;
        int32_t state;
    } cases[] = {
        {0x0000, 0, kTrayOnLine},
        {0x8001, 0, kTrayNoCommunication},  // no communication before on battery
        {0x0005, 0, kTrayOnUpshift},        // upshift before on battery
        {0x10001, 0, kTrayOnDownshift},     // downshift before on battery
        {0x0101, 0, kTrayOnBattery},        // on battery before overload
        {0x0100, 0, kTrayOverload},
        {0x10004, 0, kTrayOnUpshift},  // upshift before downshift
        {0x18004, 0, kTrayNoCommunication},
        {0x0002, 0, kTrayOnLine},  // bits the tray does not show
        // The server's two categories: 307 battery fine, 308 battery low.
        {0x0000, 307, kTrayOnLine},
        {0x0001, 307, kTrayOnBattery},
        {0x8001, 307, kTrayNoCommunication},
        {0x0100, 307, kTrayOverload},
        {0x0000, 308, kTrayLowBattery},
        // Low battery by category comes first, whatever the status word.
        {0x0003, 308, kTrayLowBattery},
        {0x8001, 308, kTrayLowBattery},
        {0x0000, 0x4, kTrayLowBattery},
        {0x8001, 0x4, kTrayLowBattery},
        // Bits set in both codes, or only in the good one, say nothing about the battery.
        {0x0101, 0x100, kTrayOnBattery},
        {0x0000, 0x1, kTrayOnLine},
        {0x0000, 0x10, kTrayOnLine},
        {0x0000, 0x20, kTrayOnLine},
        {0x0000, 0x2, kTrayOnLine},
        {0x0001, 0xCA, kTrayOnBattery},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(TrayStateFor(c.status, c.category), c.state)
            << std::hex << "status 0x" << c.status << " category 0x" << c.category;
    }
}

TEST(TrayStateTest, EveryStateHasItsTooltipAndPicture) {
    const struct {
        int32_t state;
        const char* tooltip;
        const char* icon;
    } table[] = {
        {0, "Kestrel plus Server No Server", "BATTICON"},
        {1, "Kestrel plus Server No Communication", "A_NOCOMMICON"},
        {2, "Kestrel plus Server On Line", "COMMICON"},
        {3, "Kestrel plus Server On Battery", "BATTICON"},
        {4, "Kestrel plus Server On Upshift", "BOOSTTRIMICON"},
        {5, "Kestrel plus Server On Downshift", "BOOSTTRIMICON"},
        {6, "Kestrel plus Server Overload", "OVERLOADICON"},
        {7, "Kestrel plus Server Low Battery", "LOWBATTICON"},
        {8, "Kestrel plus Server Exiting", "EXITICON"},
        // Outside the table: the title alone and no picture.
        {9, "Kestrel plus Server", ""},
        {-1, "Kestrel plus Server", ""},
    };
    for (const auto& row : table) {
        EXPECT_EQ(TrayTooltip(row.state), row.tooltip) << row.state;
        EXPECT_EQ(TrayIconName(row.state), row.icon) << row.state;
    }
}

TEST(TrayStateTest, OnlyWholeDecimalNumbersAreValues) {
    EXPECT_EQ(ReadDecimal("0"), 0);
    EXPECT_EQ(ReadDecimal("32769"), 0x8001);
    EXPECT_EQ(ReadDecimal("-1"), -1);
    EXPECT_EQ(ReadDecimal("4294967295"), -1);  // all 32 bits, written unsigned
    // A failed read, not "On Line".
    for (const char* bad : {"", "abc", "12x", "0x10", "99999999999"}) {
        EXPECT_FALSE(ReadDecimal(bad).has_value()) << '"' << bad << '"';
    }
}

TEST(ResumeJumpTest, OnlyAJumpBeyondTheLimitIsASuspension) {
    EXPECT_FALSE(platform::IsResumeJump(1000, 1000, 2000));
    EXPECT_FALSE(platform::IsResumeJump(1000, 3000, 2000));
    EXPECT_TRUE(platform::IsResumeJump(1000, 3001, 2000));
    EXPECT_TRUE(platform::IsResumeJump(0, 3600000, 2000));
    // The difference of two clocks read one after the other wobbles a little, never by seconds.
    const int64_t before = platform::SuspendedMilliseconds();
    EXPECT_FALSE(platform::IsResumeJump(before, platform::SuspendedMilliseconds(), 2000));
}

class RecorderTrayTest : public ::testing::Test {
  protected:
    void SetUp() override {
        record_ = testing::TestRoot() + "/tray.log";
        fifo_ = testing::TestRoot() + "/tray.in";
        ASSERT_EQ(mkfifo(fifo_.c_str(), 0600), 0);
        tray_ = platform::MakeRecorderTray(queue_, record_, fifo_);
        writer_ = open(fifo_.c_str(), O_WRONLY | O_NONBLOCK);
        ASSERT_GE(writer_, 0);
    }
    void TearDown() override { close(writer_); }

    void Inject(const std::string& lines) {
        ASSERT_EQ(write(writer_, lines.data(), lines.size()), static_cast<ssize_t>(lines.size()));
    }

    platform::MessageQueue queue_;
    std::string record_;
    std::string fifo_;
    std::unique_ptr<platform::TrayIcon> tray_;
    int writer_ = -1;
};

TEST_F(RecorderTrayTest, RecordsEveryCallAsALine) {
    EXPECT_STREQ(tray_->Kind(), "recorder");
    ASSERT_TRUE(tray_->Notify(platform::TrayOperation::kAdd, "Tip\tone", "BATTICON"));
    ASSERT_TRUE(tray_->Notify(platform::TrayOperation::kModify, "Tip two", "COMMICON"));
    ASSERT_TRUE(tray_->Notify(platform::TrayOperation::kDelete, "", ""));
    // A tab inside a text would split its field.
    EXPECT_EQ(testing::ReadFile(record_),
              "ADD\tBATTICON\tTip one\nMODIFY\tCOMMICON\tTip two\nDELETE\t\t\n");
}

TEST_F(RecorderTrayTest, InjectedClicksBecomeCallbackMessagesAndMenuChoicesAnswerMenus) {
    Inject("DOUBLECLICK\nRIGHTDOWN\nMENU 101\nbogus\nRIGHTDOWN\nMENU 0\n");
    std::vector<platform::WindowMessage> seen;
    std::vector<int32_t> chosen;
    queue_.Post({0x400, 1, 2});
    tray_->Run(queue_, [&](const platform::WindowMessage& message) {
        seen.push_back(message);
        if (message.lParam == platform::kTrayRightDown) {
            chosen.push_back(tray_->PopupMenu({{101, "Stop &UPS Monitoring"}, {7, "Other"}}));
        }
        return seen.size() < 4;
    });
    ASSERT_EQ(seen.size(), 4U);
    EXPECT_EQ(seen[0].id, 0x400U);
    for (std::size_t i = 1; i < seen.size(); ++i) {
        EXPECT_EQ(seen[i].id, platform::kTrayCallbackMessage);
    }
    EXPECT_EQ(seen[1].lParam, platform::kTrayDoubleClick);
    EXPECT_EQ(seen[2].lParam, platform::kTrayRightDown);
    EXPECT_EQ(seen[3].lParam, platform::kTrayRightDown);
    // Each menu takes the next choice, in order; 0 dismisses.
    ASSERT_EQ(chosen.size(), 2U);
    EXPECT_EQ(chosen[0], 101);
    EXPECT_EQ(chosen[1], 0);
    EXPECT_EQ(testing::ReadFile(record_),
              "MENU\t101=Stop &UPS Monitoring\t7=Other\nCHOSE\t101\n"
              "MENU\t101=Stop &UPS Monitoring\t7=Other\nCHOSE\t0\n");
}

}  // namespace
}  // namespace kestrel
