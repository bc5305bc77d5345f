// Window controls without a display: text alignment, the fitted list size, descendants in
// order, and the caption record.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "foundation/object_list.h"
#include "ui/caption_label.h"
#include "ui/label_window.h"
#include "ui/list_box_control.h"
#include "ui/window_control.h"

namespace kestrel::ui_tests {
namespace {

// Left starts at the left edge, right at right - width (110 - 40 = 70), centre at left + (room -
// width) / 2 (10 + 30 = 40). A text wider than its box isn't clamped: right-aligned it starts at
// 50 - 61 = -11.
TEST(LabelAlignment, StartsTheTextLeftRightOrCentredInTheBox) {
    struct Case {
        int32_t alignment, left, right, width, want;
    } cases[] = {
        {kAlignLeft, 10, 110, 40, 10},
        {kAlignRight, 10, 110, 40, 70},
        {kAlignCentre, 10, 110, 40, 40},
        {kAlignCentre, 10, 110, 41, 39},  // (100 - 41) / 2 = 29, truncated
        {kAlignCentre, 10, 50, 61, 0},    // wider than the box: (40 - 61) / 2 = -10, towards 0
        {kAlignRight, 10, 50, 61, -11},
        {7, 10, 110, 40, 10},  // unknown: left
    };
    for (const Case& c : cases) {
        EXPECT_EQ(AlignedTextX(c.alignment, c.left, c.right, c.width), c.want)
            << "alignment " << c.alignment << " width " << c.width;
    }
}

// Rect runs top, left, bottom, right. Only the top and left of the given rectangle count: the
// bottom becomes 40 + 3 * 25 + 30 = 145 and the right 20 + 73 + 28 = 121, whatever 41 and 21 said.
TEST(FittedList, IsTheWidestTextPlusMarginsAndTheRowsPlusTheFrame) {
    Rect r = FittedListRect(Rect{40, 20, 41, 21}, 73, 3, 25);
    EXPECT_EQ(r, (Rect{40, 20, 40 + 3 * 25 + 30, 20 + 73 + 28}));
}

TEST(FittedList, ALongListStopsAtTheLastSixteenBitCoordinate) {
    struct Case {
        int32_t top, count, want;
    } cases[] = {
        {40, 1307, 40 + 1307 * 25 + 30},  // 32745: still inside
        {40, 1308, INT16_MAX},            // 32770 would not fit
        {40, 100000, INT16_MAX},
        {32000, 100, INT16_MAX},
    };
    for (const Case& c : cases) {
        Rect r = FittedListRect(Rect{c.top, 0, c.top + 30, 100}, 50, c.count, 25);
        EXPECT_EQ(r.bottom, c.want) << c.count << " rows at " << c.top;
        EXPECT_EQ(r.top, c.top);
        // RCT holds 16-bit coordinates. A bottom past 32767 would turn negative in the conversion
        // and land above the top, so the limit has to be applied before it.
        RCT rct = RctFromRect(r);
        EXPECT_GT(rct.bottom, rct.top) << "never wraps";
    }
}

// A control with a name to tell it by. The tests never create its window, so the parent can be
// NULL_WIN and no display is needed.
class Node : public WindowControl {
  public:
    Node(std::string nodeName, Observable* owner)
        : WindowControl(owner, Rect{0, 0, 10, 10}, NULL_WIN, W_CHILD, nullptr, 0, 0, EM_ALL),
          name(std::move(nodeName)) {}
    std::string name;
};

std::vector<std::string> Names(const ObjectList& list) {
    std::vector<std::string> out;
    // The elements are taken as Nodes, so the list may hold nothing else; the tree below is built
    // of Nodes throughout.
    for (const Node* node : Elements<const Node>(list)) {
        out.push_back(node->name);
    }
    return out;
}

// Each child is followed by its whole subtree before its next sibling, so a1x comes ahead of a2.
// The starting control isn't part of its own list, and a leaf leaves the list empty.
TEST(WindowDescendants, AreCollectedChildFirstThenItsOwnThenTheNextChild) {
    Node root("root", nullptr);
    Node& a = root.AddChild<Node>("a", &root);
    Node& b = root.AddChild<Node>("b", &root);
    Node& a1 = a.AddChild<Node>("a1", &a);
    a.AddChild<Node>("a2", &a);
    Node& a1x = a1.AddChild<Node>("a1x", &a1);
    b.AddChild<Node>("b1", &b);
    ObjectList list;
    CollectDescendants(list, &root);
    EXPECT_EQ(Names(list), (std::vector<std::string>{"a", "a1", "a1x", "a2", "b", "b1"}));
    ObjectList leaves;
    CollectDescendants(leaves, &a1x);
    EXPECT_EQ(leaves.Count(), 0);
}

TEST(WindowControlFlags, StartEnabledVisibleAndWithoutKeyboardRoles) {
    Node plain("plain", nullptr);
    EXPECT_TRUE(plain.IsEnabled());
    EXPECT_TRUE(plain.IsVisible());
    EXPECT_FALSE(plain.IsTabStop());
    EXPECT_FALSE(plain.AcceptsEnter());
    // SetEnabled returns the state before the call: true on the first call, then false when the
    // control is enabled again.
    EXPECT_TRUE(plain.SetEnabled(false)) << "the previous flag";
    EXPECT_FALSE(plain.SetEnabled(true));
    ListBoxControl list(WC_LBOX, nullptr, Rect{0, 0, 100, 100}, NULL_WIN, 5, 0);
    EXPECT_TRUE(list.IsTabStop());
    EXPECT_FALSE(list.AcceptsEnter());
    EXPECT_EQ(list.ControlId(), 5);
    EXPECT_EQ(ListBoxControl::ClosedHeight(), 30);
}

TEST(CaptionLabels, KeepACopyOfTheTitleAndHandTheRectangleBack) {
    std::string title = "Load";
    // A made-up handle is enough, because the test only checks that the label gives it back.
    WINDOW where = reinterpret_cast<WINDOW>(0x1234);
    CaptionLabel label(title.c_str(), nullptr, Rect{1, 2, 3, 4}, where);
    // Changing the string after construction shows that the label doesn't keep the pointer it was
    // given.
    title = "changed";
    EXPECT_EQ(label.Title(), "Load");
    EXPECT_EQ(label.Window(), where);
    Rect got;
    label.GetRect(&got);
    EXPECT_EQ(got, (Rect{1, 2, 3, 4}));
    label.GetRect(nullptr);  // no out: nothing
    Rect previous;
    // The old rectangle goes to the first argument and the new one is stored. With null there, as
    // further down, the new one is stored all the same.
    label.SetRect(&previous, Rect{5, 6, 7, 8});
    EXPECT_EQ(previous, (Rect{1, 2, 3, 4}));
    label.SetRect(nullptr, Rect{9, 9, 9, 9});
    label.GetRect(&got);
    EXPECT_EQ(got, (Rect{9, 9, 9, 9}));
    EXPECT_EQ(CaptionLabel(nullptr, nullptr, Rect{}, NULL_WIN).Title(), "");
}

}  // namespace
}  // namespace kestrel::ui_tests
