#include "foundation/locked_list.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "foundation/timer_entry.h"
#include "tests/foundation/counting.h"

namespace kestrel {
namespace {

using namespace std::chrono_literals;

class Entry : public TimerEntry {
  public:
    Entry(int32_t delay, int label) : TimerEntry(delay, Time(1000)), tag(label) {}
    void Fire() override {}
    int tag;
};

std::vector<int> Tags(const ObjectList& list) {
    std::vector<int> tags;
    for (ObjectListNode* node = list.Head(); node != nullptr; node = node->Next()) {
        tags.push_back(static_cast<Entry*>(node->Element())->tag);
    }
    return tags;
}

std::vector<int> TagsBackwards(const ObjectList& list) {
    std::vector<int> tags;
    for (ObjectListNode* node = list.Tail(); node != nullptr; node = node->Previous()) {
        tags.push_back(static_cast<Entry*>(node->Element())->tag);
    }
    std::reverse(tags.begin(), tags.end());
    return tags;
}

TEST(SortedLockedListTest, InsertKeepsDueOrderWithEqualTimesNewestFirst) {
    SortedLockedList list;
    Entry e5(5, 5), e1(1, 1), e3(3, 3), e0(0, 0), e9(9, 9), e3b(3, 33);
    for (Entry* e : {&e5, &e1, &e3, &e0, &e9, &e3b}) {
        list.Insert(e);
    }
    std::vector<int> expected{0, 1, 33, 3, 5, 9};
    EXPECT_EQ(Tags(list), expected);
    EXPECT_EQ(TagsBackwards(list), expected) << "the back links must agree";
    EXPECT_EQ(list.Count(), 6);
    EXPECT_EQ(list.First(), &e0);
    EXPECT_EQ(list.Last(), &e9);
    list.Prepend(&e5);
    EXPECT_EQ(list.Count(), 6) << "Prepend does nothing";
    list.Insert(nullptr);
    EXPECT_EQ(list.Count(), 6);
    EXPECT_TRUE(list.Remove(&e0));
    EXPECT_EQ(list.First(), &e1);
}

TEST(LockedListTest, ClearingFreesNodesOnlyUnlessAskedToDelete) {
    int destroyed = 0;
    testing::Counted stays(&destroyed);
    {
        LockedList list;
        testing::Counted kept(&destroyed);
        list.Append(&stays);
        list.Prepend(&kept);
        EXPECT_EQ(list.Find(&kept), &kept);
        EXPECT_EQ(list.First(), &kept);
        list.Clear();
        EXPECT_EQ(list.Count(), 0);
        EXPECT_EQ(destroyed, 0);
        list.Append(new testing::Counted(&destroyed));
        list.Append(new testing::Counted(&destroyed));
        list.ClearAndDelete();
        EXPECT_EQ(destroyed, 2);
        list.Append(&stays);
    }
    EXPECT_EQ(destroyed, 3) << "only the local element; the list's destruction deletes none";
}

TEST(LockedListTest, AWalkUnderLockKeepsOtherThreadsOut) {
    LockedList list;
    testing::Counted a, b;
    list.Append(&a);
    ASSERT_EQ(list.Lock(), 0);
    std::atomic<bool> appended{false};
    std::thread other([&] {
        list.Append(&b);
        appended = true;
    });
    std::this_thread::sleep_for(100ms);
    EXPECT_FALSE(appended);
    EXPECT_EQ(list.Count(), 1) << "operations inside the walk lock again without blocking";
    EXPECT_EQ(list.Unlock(), 0);
    other.join();
    EXPECT_EQ(list.Count(), 2);
}

}  // namespace
}  // namespace kestrel
