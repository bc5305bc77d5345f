/*
 * Checks a table that owns objects and hands out 64-bit handles for them. The low 32 bits name a
 * slot and the part above them a generation, so a slot can be reused while old handles to it stop
 * matching.
 */
#include "xvt/handle_table.h"

#include <gtest/gtest.h>

#include <memory>
#include <set>

namespace kestrel {
namespace {

TEST(HandleTableTest, RemovedHandleGoesStaleAndItsSlotGetsANewGeneration) {
    HandleTable<int> table;
    uint64_t a = table.Insert(std::make_unique<int>(1));
    uint64_t b = table.Insert(std::make_unique<int>(2));
    ASSERT_NE(a, 0u);
    ASSERT_NE(a, b);
    EXPECT_EQ(*table.Find(a), 1);

    // Remove gives ownership back to the caller, so the value outlives its entry.
    std::unique_ptr<int> removed = table.Remove(a);
    ASSERT_TRUE(removed);
    EXPECT_EQ(*removed, 1);
    EXPECT_EQ(table.Find(a), nullptr);
    EXPECT_FALSE(table.Remove(a)) << "a second remove finds nothing";

    // The freed slot is reused, under a handle the old copies do not match.
    uint64_t c = table.Insert(std::make_unique<int>(3));
    EXPECT_EQ(static_cast<uint32_t>(c), static_cast<uint32_t>(a));
    EXPECT_NE(c, a);
    EXPECT_EQ(table.Find(a), nullptr);
    EXPECT_EQ(*table.Find(c), 3);
    EXPECT_EQ(*table.Find(b), 2);
    EXPECT_EQ(table.Size(), 2u);
}

TEST(HandleTableTest, UnknownAndZeroHandlesFindNothing) {
    HandleTable<int> table;
    EXPECT_EQ(table.Find(0), nullptr);
    EXPECT_EQ(table.Find(12345), nullptr);
    uint64_t a = table.Insert(std::make_unique<int>(1));
    // Adding 1 << 32 keeps the slot and changes the generation alone.
    EXPECT_EQ(table.Find(a + (uint64_t{1} << 32)), nullptr) << "a later generation";
    EXPECT_EQ(table.Find(a + 1), nullptr) << "another slot";
}

TEST(HandleTableTest, ManyCyclesNeverRepeatAHandle) {
    HandleTable<int> table;
    std::set<uint64_t> seen;
    for (int i = 0; i < 1000; ++i) {
        uint64_t h = table.Insert(std::make_unique<int>(i));
        EXPECT_TRUE(seen.insert(h).second);
        if (i % 3 != 0) {
            table.Remove(h);
        }
    }
    // Values of i divisible by 3 stay: 0, 3, up to 999, which makes 334.
    EXPECT_EQ(table.Size(), 334u);
    EXPECT_EQ(table.Handles().size(), 334u);
}

}  // namespace
}  // namespace kestrel
