#include "console/rules/last_events.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kestrel {
namespace {

using Lines = std::vector<std::string>;

TEST(LastEventsPaneTest, LinesFromTheirEighthCharacter) {
    struct Case {
        std::string text;
        Lines lines;
    };
    const Case cases[] = {
        {"000042 12/16/26 10:15:02 Mains failed\n000043 12/16/26 10:16:00 Mains back\n",
         {"12/16/26 10:15:02 Mains failed", "12/16/26 10:16:00 Mains back"}},
        // A last line without LF is not drawn.
        {"000042 first\n000043 second", {"first"}},
        {"000042 no end", {}},
        {"", {}},
        // At most two lines.
        {"000001 a\n000002 b\n000003 c\n", {"a", "b"}},
        // Lines of seven characters or fewer show empty and are never read past their end.
        {"12\n000043 second\n", {"", "second"}},
        {"\n\n", {"", ""}},
        {"1234567\n12345678\n", {"", "8"}},
        // CRLF lines lose their CR.
        {"000042 first\r\n000043 second\r\n", {"first", "second"}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(LastEventLines(c.text), c.lines) << c.text;
    }
    // An over-long line is cut to 91 characters.
    std::string longLine = "000042 " + std::string(500, 'x') + "\n";
    Lines lines = LastEventLines(longLine);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0], std::string(91, 'x'));
}

TEST(LastEventsPaneTest, UpdatesAndLoss) {
    LastEventsState pane;
    EXPECT_EQ(pane.Notify(5007, "000042 first\n"), (PaneUpdate{0, true}));
    EXPECT_EQ(pane.Lines(), Lines{"first"});
    // A one-character text (the end of the log) is ignored.
    EXPECT_EQ(pane.Notify(5007, "0"), (PaneUpdate{69, false}));
    EXPECT_EQ(pane.Lines(), Lines{"first"});
    EXPECT_EQ(pane.Notify(5007, ""), (PaneUpdate{0, true}));
    EXPECT_EQ(pane.Lines(), Lines{});
    ASSERT_EQ(pane.Notify(5007, "000042 first\n").result, 0);

    // 381 drops the text; 302 ends the loss, the next 5007 shows again.
    EXPECT_EQ(pane.Notify(207, "381"), (PaneUpdate{0, true}));
    EXPECT_TRUE(pane.Lost());
    EXPECT_EQ(pane.Lines(), Lines{});
    EXPECT_EQ(pane.Notify(5007, "000050 while lost\n"), (PaneUpdate{0, true}));
    EXPECT_EQ(pane.Lines(), Lines{});
    EXPECT_EQ(pane.Notify(207, "302"), (PaneUpdate{0, true}));
    EXPECT_FALSE(pane.Lost());
    EXPECT_EQ(pane.Lines(), Lines{"while lost"});
    ASSERT_EQ(pane.Notify(207, "381").result, 0);
    ASSERT_EQ(pane.Notify(207, "302").result, 0);
    EXPECT_EQ(pane.Lines(), Lines{});

    // Other states and codes change nothing.
    ASSERT_EQ(pane.Notify(5007, "000060 kept\n").result, 0);
    for (const char* state : {"301", "337", "383"}) {
        EXPECT_EQ(pane.Notify(207, state), (PaneUpdate{0, false})) << state;
    }
    EXPECT_EQ(pane.Notify(210, "1"), (PaneUpdate{0, false}));
    EXPECT_EQ(pane.Notify(5007, nullptr), (PaneUpdate{0, true}));
    EXPECT_EQ(pane.Lines(), Lines{});
}

TEST(LastEventsPaneTest, TwoBandsAndTheSeparator) {
    LastEventsLayout layout = LastEventsLayoutOf(0, 42, 16);
    EXPECT_EQ(layout.band, 20);
    EXPECT_EQ(layout.offset, 2);
    EXPECT_EQ(layout.lineTop[0], 2);
    EXPECT_EQ(layout.lineTop[1], 24);
    EXPECT_EQ(layout.separatorY, 20);
    // A pane lower than two lines gives an empty band, never a negative one.
    LastEventsLayout tiny = LastEventsLayoutOf(0, 1, 16);
    EXPECT_EQ(tiny.band, 0);
    EXPECT_EQ(tiny.offset, -8);
}

}  // namespace
}  // namespace kestrel
