/*
 * Checks the lists that remember a cursor, and the ordering of grid cells. The lists reach an
 * element by walking from the cursor or from the head, so the tests mix removing, searching and
 * jumping back and forth, then compare the contents with what is expected. Pointer lists are
 * compared by address; string lists have to copy their contents.
 */
#include "foundation/value_list.h"

#include <gtest/gtest.h>

#include <vector>

namespace kestrel {
namespace {

std::vector<void*> Values(const PointerList& list) {
    std::vector<void*> out;
    for (uint32_t i = 0; i < list.Count(); ++i) {
        out.push_back(list.ValueAt(i));
    }
    return out;
}

TEST(PointerListTest, RemoveAtKeepsHeadTailAndCursorRight) {
    int a, b, c, d;
    PointerList list;
    EXPECT_EQ(1, list.Append(&a));
    EXPECT_EQ(1, list.Append(&b));
    EXPECT_EQ(1, list.Append(&c));
    EXPECT_EQ(list.RemoveAt(3), 0);  // index equal to the count
    EXPECT_EQ(list.Count(), 3u);

    // Taking out c leaves b as the tail, so d has to be linked behind b and the list reads a, b,
    // d. A tail still pointing at the removed node would lose d.
    EXPECT_EQ(list.RemoveAt(2), 1);  // the tail: the node before becomes the tail
    EXPECT_EQ(1, list.Append(&d));
    EXPECT_EQ(Values(list), (std::vector<void*>{&a, &b, &d}));

    EXPECT_EQ(list.RemoveAt(0), 1);
    EXPECT_EQ(list.At(0), &b);
    EXPECT_EQ(list.RemoveAt(1), 1);
    EXPECT_EQ(list.RemoveAt(0), 1);
    EXPECT_EQ(list.Count(), 0u);
    EXPECT_EQ(1, list.Append(&c));  // an emptied list has no stale tail
    EXPECT_EQ(Values(list), (std::vector<void*>{&c}));
}

TEST(PointerListTest, IndexOfAndLocate) {
    int values[5];
    PointerList list;
    for (int& v : values) {
        EXPECT_EQ(1, list.Append(&v));
    }
    int absent;
    // The starting value 77 shows that a failed search leaves the caller's index alone.
    uint32_t index = 77;
    EXPECT_EQ(list.IndexOf(&absent, index), 0);
    EXPECT_EQ(index, 77u);
    for (uint32_t i = 0; i < 5; ++i) {
        EXPECT_EQ(list.IndexOf(&values[i], index), 1);
        EXPECT_EQ(index, i);
    }
    PointerList empty;
    EXPECT_EQ(empty.IndexOf(&absent, index), 0);

    // Locate moves the cursor: removing at the found index afterwards still removes the right one.
    EXPECT_EQ(list.Locate(&values[3], index), 1);
    EXPECT_EQ(index, 3u);
    // Moves the cursor past the found element, so the removal at 3 has to go back for the node
    // before it.
    EXPECT_EQ(list.At(4), &values[4]);
    EXPECT_EQ(list.RemoveAt(3), 1);
    EXPECT_EQ(Values(list), (std::vector<void*>{&values[0], &values[1], &values[2], &values[4]}));
}

TEST(PointerListTest, AtGoingBackwardsRestartsFromTheHead) {
    int values[6];
    PointerList list;
    for (int& v : values) {
        EXPECT_EQ(1, list.Append(&v));
    }
    // The order steps forward, back (4 to 2, 5 to 0) and stays in place (3 twice), because a list
    // linked one way cannot walk back from its cursor.
    for (uint32_t i : {0u, 1u, 4u, 2u, 5u, 0u, 3u, 3u}) {
        EXPECT_EQ(list.At(i), &values[i]) << i;
    }
    PointerList copy(list);
    copy += list;
    EXPECT_EQ(copy.Count(), 12u);
    // Index 7 is the second element of the appended half: 7 - 6 = 1.
    EXPECT_EQ(copy.ValueAt(7), &values[1]);
}

TEST(StringListTest, CopiesOwnTheirStrings) {
    StringList list;
    EXPECT_EQ(1, list.Append(String("Battery")));
    EXPECT_EQ(1, list.Append(String("Load")));
    StringList copy;
    copy = list;
    // Changing and clearing the source must not reach the copy, which would happen if the two
    // shared nodes.
    list.At(0) = "changed";
    list.Clear();
    EXPECT_EQ(list.Count(), 0u);
    ASSERT_EQ(copy.Count(), 2u);
    EXPECT_STREQ(copy.At(0).Text(), "Battery");
    EXPECT_STREQ(copy.At(1).Text(), "Load");
}

TEST(GridRangeListTest, PeekAtLeavesTheCursor) {
    GridRangeList list;
    for (int32_t i = 0; i < 4; ++i) {
        EXPECT_EQ(1, list.Append(GridRange(GridCell(i, 0), GridCell(i, 23))));
    }
    EXPECT_EQ(list.At(2).start.row, 2);
    // Looks behind and then ahead of the cursor left at 2; the following At has to work as if
    // neither had happened.
    EXPECT_EQ(list.PeekAt(0).start.row, 0);
    EXPECT_EQ(list.PeekAt(3).end.column, 23);
    EXPECT_EQ(list.At(3).start.row, 3);
}

// The row decides first and the column breaks ties: (2,5) is before (3,0) although 5 is greater
// than 0. The row with -1 needs a signed comparison.
TEST(GridCellTest, OrderingTable) {
    struct Case {
        GridCell a, b;
        bool less, greater, equal;
    };
    const Case cases[] = {
        {{2, 5}, {3, 0}, true, false, false},   {{2, 5}, {2, 4}, false, true, false},
        {{2, 5}, {2, 5}, false, false, true},   {{0, 9}, {1, 0}, true, false, false},
        {{-1, 0}, {0, -5}, true, false, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.a < c.b, c.less);
        EXPECT_EQ(c.a > c.b, c.greater);
        EXPECT_EQ(c.a == c.b, c.equal);
    }
    EXPECT_EQ(GridCell(), GridCell(0, 0));
}

}  // namespace
}  // namespace kestrel
