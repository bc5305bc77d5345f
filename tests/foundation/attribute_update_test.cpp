/*
 * Pins how attribute values and updates compare, replace their text and carry sub-values. Both
 * pair a numeric code with a text; an update adds a sequence number and a list of sub-values that
 * are looked up by code. A copied update must stand on its own once its source is gone.
 */
#include "foundation/attribute_update.h"

#include <gtest/gtest.h>

#include <memory>

#include "foundation/status.h"

namespace kestrel {
namespace {

TEST(AttributeValueTest, TextsAndEquality) {
    AttributeValue value(210, "8");
    AttributeValue sameCode(210, "16");
    AttributeValue number(210, -5);
    AttributeValue absent(210, static_cast<const char*>(nullptr));
    // Equality looks at the code alone: "8" and "16" are equal under 210.
    EXPECT_TRUE(value.IsEqual(&sameCode));
    EXPECT_STREQ(number.Text(), "-5");
    EXPECT_EQ(absent.Text(), nullptr);
    // The constructor accepts a null text, but SetText refuses one and leaves the old text in
    // place.
    EXPECT_EQ(value.SetText(nullptr), status::kNotResolved);
    EXPECT_STREQ(value.Text(), "8");
    EXPECT_EQ(value.SetText("9"), status::kOk);
    EXPECT_STREQ(value.Text(), "9");
}

TEST(AttributeUpdateTest, EqualityByCodeAndClass) {
    AttributeUpdate a(210, "1"), b(210, "2"), c(207, "1");
    AttributeValue value(210, "1");
    EXPECT_TRUE(a.IsEqual(&b));
    EXPECT_FALSE(a.IsEqual(&c));
    // A shared code is not enough across the two classes, and the answer must not depend on which
    // object is asked.
    EXPECT_FALSE(a.IsEqual(&value));
    EXPECT_FALSE(value.IsEqual(&a));
    EXPECT_STREQ(AttributeUpdate(210, -5).GetValue(), "-5");
}

TEST(AttributeUpdateTest, SequenceNumbersIncreaseAndCopiesKeepThem) {
    AttributeUpdate first(1, "x");
    AttributeUpdate second(1, "x");
    EXPECT_GT(second.Sequence(), first.Sequence());
    EXPECT_NE(first.Sequence(), 0u);

    auto source = std::make_unique<AttributeUpdate>(7037, "OSPREY");
    EXPECT_EQ(0, source->SetSubValue(7035, 12));
    source->AddSubValue(78, "Granted");
    AttributeUpdate copy(*source);
    // Saved now because the source is destroyed before the comparison.
    const uint32_t sequence = source->Sequence();
    source.reset();  // the copy owns its own sub-values
    EXPECT_EQ(copy.Sequence(), sequence);
    EXPECT_STREQ(copy.GetValue(), "OSPREY");
    EXPECT_STREQ(copy.FindSubValue(7035), "12");
    EXPECT_STREQ(copy.FindSubValue(78), "Granted");
    EXPECT_EQ(copy.SubValues().Count(), 2);
}

TEST(AttributeUpdateTest, SetReplacesAddAppends) {
    AttributeUpdate update(210, "0");
    EXPECT_EQ(update.FindSubValue(1), nullptr);
    EXPECT_EQ(update.SetSubValue(1, "a"), status::kOk);
    EXPECT_EQ(update.SetSubValue(1, "b"), status::kOk);
    EXPECT_EQ(update.SubValues().Count(), 1);
    EXPECT_STREQ(update.FindSubValue(1), "b");
    EXPECT_EQ(update.SetSubValue(1, static_cast<const char*>(nullptr)), status::kNotResolved);

    update.AddSubValue(1, "c");
    update.AddSubValue(2, nullptr);  // absent text adds nothing
    // Both entries have code 1: "b" from the sets and "c" from the add.
    EXPECT_EQ(update.SubValues().Count(), 2);
    EXPECT_STREQ(update.FindSubValue(1), "b");  // the first one wins

    // The update takes over the raw pointer; nothing here deletes it.
    update.AppendSubValue(new AttributeValue(3, "owned"));
    EXPECT_STREQ(update.FindSubValue(3), "owned");
}

}  // namespace
}  // namespace kestrel
