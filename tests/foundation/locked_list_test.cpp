/*
 * Checks two kinds of linked list: one that keeps timer entries in due order and one whose
 * operations take a mutex. The sorted list is read forwards and backwards, so that both link
 * directions are compared with one expected order. The locked list is tested for ownership by
 * counting destructions, and for mutual exclusion by letting a second thread try an operation
 * while the first is inside a walk or an operation. Elements are mostly stack objects, which the
 * lists may link but must not delete.
 */
#include "foundation/locked_list.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <thread>
#include <utility>
#include <vector>

#include "foundation/timer_entry.h"
#include "tests/foundation/counting.h"

// ThreadSanitizer does not follow a robust mutex through its owner's death.
#if defined(__SANITIZE_THREAD__)
#define SKIP_UNDER_TSAN() GTEST_SKIP() << "ThreadSanitizer does not model robust mutexes"
#else
// A no-op expression, so that the macro followed by a semicolon is a valid statement; the other
// branch ends the calling test at that point.
#define SKIP_UNDER_TSAN() static_cast<void>(0)
#endif

namespace kestrel {
namespace {

using namespace std::chrono_literals;

class Entry : public TimerEntry {
  public:
    // Each entry gets the same Time(1000), so the order depends on the delay alone; the tag tells
    // apart entries with equal delays.
    Entry(int32_t delay, int label) : TimerEntry(delay, Time(1000)), tag(label) {}
    void Fire() override {}
    int tag;
};

std::vector<int> Tags(const ObjectList& list) {
    std::vector<int> tags;
    for (const Entry* entry : Elements<const Entry>(list)) {
        tags.push_back(entry->tag);
    }
    return tags;
}

// Collects over the back links and then reverses, so the result can be compared with the same
// expected vector as the forward walk.
std::vector<int> TagsBackwards(const ObjectList& list) {
    std::vector<int> tags;
    for (ObjectListNode* node = list.Tail(); node != nullptr; node = node->Previous()) {
        tags.push_back(node->ElementAs<Entry>()->tag);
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
    // The delays go in as 5, 1, 3, 0, 9, 3. The second 3 carries tag 33 and lands in front of the
    // first.
    std::vector<int> expected{0, 1, 33, 3, 5, 9};
    EXPECT_EQ(Tags(list), expected);
    EXPECT_EQ(TagsBackwards(list), expected) << "the back links must agree";
    EXPECT_EQ(list.Count(), 6);
    EXPECT_EQ(list.First(), &e0);
    EXPECT_EQ(list.Last(), &e9);
    list.Prepend(&e5);
    EXPECT_EQ(list.Count(), 6) << "Prepend does nothing";
    // A null entry is ignored and leaves the count as it was.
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
        // Declared after the list and therefore destroyed before it. Clear has taken it off by
        // then, and its end makes the third destruction counted below.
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
        // Still listed when the list is destroyed, and declared outside the block so that it
        // outlives the list. A list that deleted its elements would bring the count to 4.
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
    // The unlock has to come before the join: the other thread waits in Append for this mutex, and
    // joining first would deadlock.
    EXPECT_EQ(list.Unlock(), 0);
    other.join();
    EXPECT_EQ(list.Count(), 2);
}

// Runs `probe` inside an operation of the list: from IsEqual (a search) or from its destructor
// (a deletion).
class Probe : public BaseObject {
  public:
    explicit Probe(std::function<void()> probe) : probe_(std::move(probe)) {}
    ~Probe() override { probe_(); }
    bool IsEqual(const BaseObject*) const override {
        probe_();
        return false;
    }

  private:
    std::function<void()> probe_;
};

// A thread that ended inside a walk leaves the list's mutex abandoned: it is free again, and the
// next operation takes it, so that another thread's operation waits until it is done.
TEST(LockedListTest, AnOperationAfterAThreadEndedHoldingTheListHoldsIt) {
    SKIP_UNDER_TSAN();
    struct Case {
        const char* operation;
        bool probeListed;  // else the probe is searched for
        std::function<void(LockedList&, Probe*)> run;
    };
    const Case cases[] = {
        {"Find", false, [](LockedList& l, Probe* p) { l.Find(p); }},
        {"Remove", false, [](LockedList& l, Probe* p) { l.Remove(p); }},
        {"ClearAndDelete", true, [](LockedList& l, Probe*) { l.ClearAndDelete(); }},
    };
    for (const Case& c : cases) {
        LockedList list;
        testing::Counted element;
        std::atomic<bool> otherDone{false};
        std::thread other;
        bool probed = false;
        bool otherWaited = false;
        auto probe = std::make_unique<Probe>([&] {
            // The probe acts once. For Find and Remove the probe's destructor calls it again at
            // the reset below, and a second thread started there would never be joined, which
            // terminates the program when `other` is destroyed.
            if (std::exchange(probed, true)) {
                return;
            }
            other = std::thread([&] {
                list.Count();
                otherDone = true;
            });
            std::this_thread::sleep_for(300ms);
            // Evaluated while the operation is still running: if the other thread's Count has
            // finished by now, the operation does not hold the mutex.
            otherWaited = !otherDone;
        });
        if (c.probeListed) {
            list.Append(probe.release());  // deleted by the operation
        } else {
            list.Append(&element);
        }
        // Locks and ends without unlocking, which abandons the mutex before the operation under
        // test starts.
        std::thread([&] { EXPECT_EQ(0, list.Lock()); }).join();
        c.run(list, probe.get());
        // Must be checked before the join: if the probe never ran, `other` holds no thread and
        // join would throw.
        ASSERT_TRUE(probed) << c.operation;
        other.join();
        EXPECT_TRUE(otherWaited) << c.operation << " ran without the list's mutex";
        list.Clear();
        probe.reset();
    }
}

}  // namespace
}  // namespace kestrel
