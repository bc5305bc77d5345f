// The menu items' rules without a display: availability by attribute or group, the enable rule
// over the status word, the link, the signalling kind and availability, and the titles and
// command values that follow the status word.

#include "console/rules/menu_rules.h"

#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <string>
#include <vector>

namespace kestrel {
namespace {

// The server as the rule reads it: a code without a value fails with 46.
struct Server {
    std::map<int32_t, std::string> values;
    std::vector<int32_t> reads;
    std::vector<std::vector<int32_t>> groups;

    AttributeReader Reader() {
        return [this](int32_t code, std::string& text) {
            reads.push_back(code);
            auto found = values.find(code);
            if (found == values.end()) {
                return 46;
            }
            text = found->second;
            return 0;
        };
    }
    GroupReader Groups() {
        return [this](const std::vector<int32_t>& codes) {
            groups.push_back(codes);
            std::vector<std::string> out;
            for (int32_t code : codes) {
                if (auto found = values.find(code); found != values.end()) {
                    out.push_back(found->second);
                }
            }
            return out;
        };
    }
};

TEST(MenuEnableRule, OverMaskUpdateLinkStatusSignallingAndAvailability) {
    struct Case {
        int32_t mask;
        bool available;
        int32_t code;
        const char* value;
        bool linkUp;             // 382 answers 0
        const char* status;      // 210 as the server reads it; null: no value
        const char* signalling;  // 2022; null: no value
        bool enabled;
    };
    const Case cases[] = {
        // Always-on items follow only their availability.
        {0x0, true, 210, "1", false, nullptr, nullptr, true},
        {0x0, false, 210, "0", true, "0", "Smart", false},
        // Mask 4 needs a live link, nothing else.
        {0x4, true, 210, "32769", false, "0", "Smart", false},
        {0x4, true, 210, "32769", true, nullptr, nullptr, true},
        {0x4, false, 210, "0", true, "0", "Smart", false},
        // A mask without bit 0x4 never enables.
        {0x1, true, 210, "0", true, "0", "Smart", false},
        {0x10, true, 210, "0", true, "0", "Smart", false},
        // Mask 5: off while communication is lost, on battery does not matter.
        {0x5, true, 207, "301", true, "0", nullptr, false},
        {0x5, true, 207, "337", true, "0", nullptr, false},
        {0x5, true, 210, "32768", true, nullptr, nullptr, false},
        {0x5, true, 210, "1", true, nullptr, nullptr, true},
        {0x5, true, 207, "381", true, nullptr, nullptr, true},
        {0x5, true, 7008, "ups1", true, "32768", nullptr, true},
        // Mask 7: also off on battery, from the update or, when communication returns, from the
        // server's status word.
        {0x7, true, 210, "1", true, nullptr, nullptr, false},
        {0x7, true, 210, "0", true, nullptr, nullptr, true},
        {0x7, true, 207, "302", true, "1", nullptr, false},
        {0x7, true, 207, "302", true, "2", nullptr, true},
        {0x7, true, 207, "302", true, nullptr, nullptr, true},
        {0x7, true, 7008, "ups1", true, "1", nullptr, true},
        {0x7, true, 210, "x", true, nullptr, nullptr, true},
        {0x7, true, 210, "1", false, nullptr, nullptr, false},
        // Masks 14, 15 and 17 need the command-protocol signalling kind.
        {0x14, true, 210, "0", true, nullptr, "Simple", false},
        {0x14, true, 210, "0", true, nullptr, nullptr, false},
        {0x14, true, 210, "0", true, nullptr, "smart", true},
        {0x15, true, 210, "1", true, nullptr, "Smart", true},
        {0x15, true, 210, "1", true, nullptr, "Simple", false},
        {0x15, true, 207, "301", true, nullptr, "Smart", false},
        {0x17, true, 210, "1", true, nullptr, "Smart", false},
        {0x17, true, 210, "0", true, nullptr, "SMART", true},
        {0x17, true, 210, "0", true, nullptr, "Simple", false},
        {0x17, false, 210, "0", true, nullptr, "Smart", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << std::hex << "mask 0x" << c.mask << std::dec << " "
                                          << c.code << "=" << c.value << " link " << c.linkUp);
        Server server;
        if (c.linkUp) {
            server.values[382] = "";
        }
        if (c.status) {
            server.values[210] = c.status;
        }
        if (c.signalling) {
            server.values[2022] = c.signalling;
        }
        EXPECT_EQ(MenuItemEnabled(c.mask, c.available, c.code, c.value, server.Reader()),
                  c.enabled);
    }
}

TEST(MenuEnableRule, TheAttachPermissionBitDecidesAloneWhateverCameBefore) {
    Server server;
    server.values[7019] = "yes";
    EXPECT_TRUE(MenuItemEnabled(0x8, false, 210, "0", server.Reader()));
    server.values[7019] = "NO";
    server.values[382] = "";
    EXPECT_FALSE(MenuItemEnabled(0xC, true, 210, "0", server.Reader()));
}

TEST(MenuAvailability, ByAttributeByGroupOrAlways) {
    struct Case {
        int32_t menuId;
        std::map<int32_t, std::string> values;
        std::optional<bool> available;
    };
    const Case cases[] = {
        {1034, {}, true},
        {1048, {}, true},
        {1037, {{137, "YES"}}, true},
        {1037, {{137, "yes"}}, true},
        {1037, {{137, "Yes "}}, false},
        {1037, {{137, "NO"}}, false},
        {1037, {}, false},
        {1050, {{10042, "Yes"}}, true},
        {1051, {{10042, "No"}}, false},
        {1053, {{1101, "YES"}}, true},
        {1004, {{8410, "YES"}}, true},
        // A group: any "Yes" among its attributes.
        {1046, {{196, "No"}, {197, "No"}, {180, "yes"}}, true},
        {1046, {{196, "No"}, {197, "No"}, {180, "No"}}, false},
        {1046, {}, false},
        {1047, {{182, "Yes"}}, true},
        {1044, {{5008, "YES"}}, true},
        {1055, {{512, "No"}}, false},
        // No row: the item keeps what it had.
        {32009, {}, std::nullopt},
        {32462, {}, std::nullopt},
        {1003, {}, std::nullopt},
        {1099, {}, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.menuId);
        Server server;
        server.values = c.values;
        EXPECT_EQ(CheckAvailability(c.menuId, server.Reader(), server.Groups()), c.available);
    }
    // A group is asked in one message, its codes in table order.
    Server server;
    (void)CheckAvailability(1047, server.Reader(), server.Groups());  // only the asking counts
    EXPECT_EQ(server.groups, (std::vector<std::vector<int32_t>>{{181, 183, 184, 182}}));
    EXPECT_TRUE(server.reads.empty());
}

// A group without codes asks the server nothing and its item is never available.
TEST(MenuAvailability, EveryGroupARowNamesHasCodes) {
    int groupRows = 0;
    for (const AvailabilityRow& row : MenuAvailabilityTable()) {
        if (row.attribute == kGroupDecides) {
            ++groupRows;
            EXPECT_FALSE(MenuGroupCodes(row.group).empty())
                << "item " << row.menuId << ": group " << row.group;
        }
    }
    EXPECT_GT(groupRows, 0);
}

TEST(MenuItemStates, TitlesAndCommandValuesFollowTheStatusWord) {
    struct Case {
        int32_t status;
        ItemState shutdown;
        ItemState calibration;
        ItemState bypass;
        bool bypassBlocked;
    };
    const Case cases[] = {
        {0x0, {8407, 0}, {410, 0}, {388, 0}, false},
        {0x400, {8403, 1}, {410, 0}, {388, 0}, false},
        {0x8, {8407, 0}, {411, 1}, {388, 0}, false},
        {0x800, {8407, 0}, {410, 0}, {389, 1}, false},
        {0x1000, {8407, 0}, {410, 0}, {388, 0}, true},
        {0x1, {8407, 0}, {410, 0}, {388, 0}, true},
        {0x10000, {8407, 0}, {410, 0}, {388, 0}, true},
        {0x2, {8407, 0}, {410, 0}, {388, 0}, false},
        {0xC08, {8403, 1}, {411, 1}, {389, 1}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.status);
        EXPECT_EQ(ShutdownItemState(c.status), c.shutdown);
        EXPECT_EQ(CalibrationItemState(c.status), c.calibration);
        EXPECT_EQ(BypassItemState(c.status), c.bypass);
        EXPECT_EQ(BypassBlocked(c.status), c.bypassBlocked);
    }
}

TEST(MenuItemStates, TheShutdownAnnouncementHoldsUntilAServerChangeOrItsBitIsGone) {
    struct Step {
        int32_t code;
        const char* value;
        bool held;
    };
    const Step steps[] = {
        {210, "1024", false}, {8406, "", true}, {210, "1024", true},   {207, "301", true},
        {210, "1", false},    {8406, "", true}, {7008, "ups2", false}, {210, "1024", false},
    };
    ShutdownAnnouncement announcement;
    for (const Step& s : steps) {
        SCOPED_TRACE(std::to_string(s.code) + "=" + s.value);
        EXPECT_EQ(announcement.Follow(s.code, s.value), s.held);
    }
}

TEST(MenuItemStates, CommandNamesLeaveOutTheMnemonicAndTheDots) {
    EXPECT_EQ(CommandName("Sh~utdown Server Now..."), "Shutdown Server Now");
    EXPECT_EQ(CommandName("Take UPS off ~Bypass"), "Take UPS off Bypass");
    EXPECT_EQ(StatusWordValue("2048"), 2048);
    EXPECT_EQ(StatusWordValue(nullptr), 0);
    EXPECT_EQ(StatusWordValue("12x"), 12);
}

}  // namespace
}  // namespace kestrel
