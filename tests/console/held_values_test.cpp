// What the console holds of its server's values: what each update does to them, and reads that
// come back after the values were forgotten.

#include "console/rules/held_values.h"

#include <gtest/gtest.h>

#include "comm/attribute_codes.h"

namespace kestrel {
namespace {

// Each row pairs an update's code and value with the change expected from HeldChangeOf. For
// kCommState the value decides: 302 drops only failures, while the other listed values forget
// everything.
TEST(HeldValues, AnotherServerOrALostLinkForgetsAndCommunicatingAgainDropsOnlyFailures) {
    struct Case {
        int32_t code;
        const char* value;
        HeldChange change;
    };
    const Case cases[] = {
        {kStatusWord, "8", HeldChange::kKeep},
        {kCommState, "302", HeldChange::kForgetFailures},
        {kCommState, "301", HeldChange::kForgetAll},
        {kCommState, "337", HeldChange::kForgetAll},
        {kCommState, "381", HeldChange::kForgetAll},
        {kCommState, "383", HeldChange::kForgetAll},
        {kServerChanged, "ups1", HeldChange::kForgetAll},
        {kLocalEmpty, "", HeldChange::kNothing},  // answered inside the link
        {kHostListCode, "x", HeldChange::kNothing},
        {kHostAdded, "x", HeldChange::kNothing},
    };
    for (const Case& c : cases) {
        // Names the failing row by code and value, as the loop shares one EXPECT.
        SCOPED_TRACE(std::to_string(c.code) + "=" + c.value);
        EXPECT_EQ(HeldChangeOf(c.code, c.value), c.change);
    }
}

TEST(HeldValues, AReadBegunBeforeAForgetKeepsNothing) {
    HeldValues held;
    held.Keep(2022, 0, "Smart");
    held.Keep(138, 34, "");
    ASSERT_TRUE(held.BeginRead(141));
    EXPECT_FALSE(held.BeginRead(141)) << "one read per code at a time";
    // Taken while the read of 141 is pending, to stand for the moment it was sent.
    const uint64_t before = held.Generation();

    // 2022 was kept with result 0 and stays; 138 was kept with 34 and goes. The pending read goes
    // on.
    held.ForgetFailures();
    ASSERT_NE(held.Find(2022), nullptr);
    EXPECT_EQ(held.Find(138), nullptr);
    EXPECT_TRUE(held.Reading());

    held.Forget();
    EXPECT_EQ(held.Find(2022), nullptr);
    EXPECT_FALSE(held.Reading());
    // The generation from before Forget no longer matches, so "Yes" is dropped.
    held.EndRead(141, before, 0, "Yes");  // the old server's answer
    EXPECT_EQ(held.Find(141), nullptr);

    // Forget also ended the pending read, so the same code can be read again, and an answer with
    // the current generation is kept.
    ASSERT_TRUE(held.BeginRead(141));
    held.EndRead(141, held.Generation(), 0, "No");
    ASSERT_NE(held.Find(141), nullptr);
    EXPECT_EQ(held.Find(141)->text, "No");
    EXPECT_FALSE(held.Reading());
}

}  // namespace
}  // namespace kestrel
