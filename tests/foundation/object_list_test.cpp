/*
 * Checks a linked list of object pointers through its ends, its count, its iterator and the typed
 * range walk. The list owns its nodes but not its elements, so most tests link stack objects, and
 * ClearAndDelete is the one call expected to delete them. Find, Remove and the comparison of whole
 * lists go by IsEqual rather than by address, which is why a keyed element type is used where
 * equal but distinct objects matter.
 */
#include "foundation/object_list.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "tests/foundation/counting.h"

namespace kestrel {
namespace {

using testing::Counted;

// Equal to any Keyed with the same key, so that Find and Remove go through IsEqual.
class Keyed : public BaseObject {
  public:
    explicit Keyed(int key) : key_(key) {}
    int32_t ClassId() const override { return 500; }
    // The class id is tested before the cast, so comparing with null or with an object of another
    // class gives false instead of reading a key that is not there.
    bool IsEqual(const BaseObject* other) const override {
        return other != nullptr && other->ClassId() == 500 &&
               static_cast<const Keyed*>(other)->key_ == key_;
    }

  private:
    int key_;
};

// Takes exactly Count() steps, because Step keeps returning the last element at the end; a loop
// that waited for null would not finish. On an empty list the result is empty.
std::vector<BaseObject*> Walk(const ObjectList& list) {
    std::vector<BaseObject*> seen;
    std::unique_ptr<ObjectListIterator> it = list.NewIterator();
    for (int32_t i = 0; i < list.Count(); ++i) {
        seen.push_back(it->Step());
    }
    return seen;
}

TEST(ObjectListTest, PrependAppendKeepOrderAndEnds) {
    Counted a, b, c;
    ObjectList list;
    EXPECT_EQ(list.First(), nullptr);
    EXPECT_EQ(list.Last(), nullptr);
    // With nothing linked, begin equals end, so a range-based loop runs zero times.
    EXPECT_TRUE(Elements<Counted>(list).begin() == Elements<Counted>(list).end());
    list.Append(&b);
    list.Append(&c);
    list.Prepend(&a);
    EXPECT_EQ(list.Count(), 3);
    EXPECT_EQ(Walk(list), (std::vector<BaseObject*>{&a, &b, &c}));
    std::vector<const Counted*> typed;
    for (const Counted* each : Elements<const Counted>(list)) {
        typed.push_back(each);
    }
    EXPECT_EQ(typed, (std::vector<const Counted*>{&a, &b, &c})) << "the typed walk";
    EXPECT_EQ(list.First(), &a);
    EXPECT_EQ(list.Last(), &c);
}

TEST(ObjectListTest, RemoveUnlinksByEqualityAndKeepsEndsRight) {
    Keyed one(1), two(2), three(3), otherTwo(2), missing(9);
    ObjectList list;
    list.Append(&one);
    list.Append(&two);
    list.Append(&three);

    EXPECT_FALSE(list.Remove(&missing));
    EXPECT_EQ(list.Count(), 3);

    // Find returns the element that is in the list, not the equal one that was passed in.
    EXPECT_EQ(list.Find(&otherTwo), &two);
    EXPECT_TRUE(list.Remove(&otherTwo));  // equal, not identical
    EXPECT_EQ(Walk(list), (std::vector<BaseObject*>{&one, &three}));

    // The removals cover three positions: a middle node above, the last node here, and then the
    // only node left, after which both ends must be null again.
    EXPECT_TRUE(list.Remove(&three));
    EXPECT_EQ(list.Last(), &one);
    EXPECT_TRUE(list.Remove(&one));
    EXPECT_EQ(list.Count(), 0);
    EXPECT_EQ(list.Head(), nullptr);
    EXPECT_EQ(list.Tail(), nullptr);

    list.Append(&two);  // an emptied list links again from scratch
    EXPECT_EQ(list.First(), &two);
    EXPECT_EQ(list.Last(), &two);
}

TEST(ObjectListTest, OnlyClearAndDeleteDeletesElements) {
    int destroyed = 0;
    {
        // Declared before its elements, so they are destroyed first. The list's destructor then
        // still has a node for kept1 and must free it without touching the element.
        ObjectList list;
        Counted kept1(&destroyed), kept2(&destroyed);
        list.Append(&kept1);
        list.Append(&kept2);
        list.Clear();
        EXPECT_EQ(destroyed, 0);
        EXPECT_EQ(list.Count(), 0);
        list.Append(&kept1);  // destroying the list frees nodes only
    }
    EXPECT_EQ(destroyed, 2);  // the two stack objects, once each, at scope end

    destroyed = 0;
    ObjectList owned;
    for (int i = 0; i < 3; ++i) {
        owned.Append(new Counted(&destroyed));
    }
    owned.ClearAndDelete();
    EXPECT_EQ(destroyed, 3);
    EXPECT_EQ(owned.Count(), 0);
    EXPECT_EQ(owned.First(), nullptr);
}

// Left and right hold distinct objects with keys 1, 2 and are equal. The other list holds 1, 3, so
// the first pair matches and the second decides.
TEST(ObjectListTest, IsEqualComparesPairwise) {
    Keyed a1(1), b1(2), a2(1), b2(2), c(3);
    ObjectList left, right, other;
    left.Append(&a1);
    left.Append(&b1);
    right.Append(&a2);
    right.Append(&b2);
    other.Append(&a2);
    other.Append(&c);
    EXPECT_TRUE(left.IsEqual(&right));
    EXPECT_FALSE(left.IsEqual(&other));
    right.Append(&c);
    EXPECT_FALSE(left.IsEqual(&right));  // counts differ
    EXPECT_FALSE(left.IsEqual(&a1));     // not a list
}

TEST(ObjectListIteratorTest, StepStaysOnTheLastElement) {
    Counted only;
    ObjectList list;
    list.Append(&only);
    std::unique_ptr<ObjectListIterator> it = list.NewIterator();
    EXPECT_EQ(it->Step(), &only);
    EXPECT_EQ(it->Step(), &only);
    EXPECT_EQ(it->Current(), &only);
    // Next reports the end with null but does not move, so Current still gives the last element.
    // Step returns that element again instead of null.
    EXPECT_EQ(it->Next(), nullptr);
    EXPECT_EQ(it->Current(), &only);
}

TEST(ObjectListIteratorTest, NextAndReset) {
    Counted a, b;
    ObjectList list;
    // On an empty list all three calls give null, so a caller needs no check of the count first.
    std::unique_ptr<ObjectListIterator> empty = list.NewIterator();
    EXPECT_EQ(empty->Current(), nullptr);
    EXPECT_EQ(empty->Step(), nullptr);
    EXPECT_EQ(empty->Next(), nullptr);

    list.Append(&a);
    list.Append(&b);
    std::unique_ptr<ObjectListIterator> it = list.NewIterator();
    // A new iterator already stands on the first element, so the first Next gives the second one.
    EXPECT_EQ(it->Current(), &a);
    EXPECT_EQ(it->Next(), &b);
    EXPECT_EQ(it->Next(), nullptr);
    it->Reset();
    EXPECT_EQ(it->Current(), &a);
}

}  // namespace
}  // namespace kestrel
