// Updates, messages and items are made on many threads at once; their numbers must still differ.
#include <gtest/gtest.h>

#include <set>
#include <thread>
#include <vector>

#include "comm/message.h"
#include "foundation/attribute_update.h"

namespace kestrel {
namespace {

TEST(IdThreadTest, NumbersAreUniqueAcrossThreads) {
    constexpr int kThreads = 8;
    constexpr int kEach = 10000;
    // The outer vectors get their full size before any thread starts, and each thread appends only
    // to its own element. No lock is needed, and only the numbering itself is contended.
    std::vector<std::vector<uint32_t>> updates(kThreads);
    std::vector<std::vector<int32_t>> messages(kThreads);
    std::vector<std::vector<int32_t>> items(kThreads);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < kEach; ++i) {
                // Each object is gone before the next is made, so a number may not be reused after
                // its owner's end either.
                updates[t].push_back(AttributeUpdate(210, "8").Sequence());
                messages[t].push_back(Message(0).Id());
                items[t].push_back(MessageItem(0, 210, "8").Id());
            }
        });
    }
    for (std::thread& thread : threads) {
        thread.join();
    }
    std::set<uint32_t> updateSet;
    std::set<int32_t> messageSet;
    std::set<int32_t> itemSet;
    for (int t = 0; t < kThreads; ++t) {
        updateSet.insert(updates[t].begin(), updates[t].end());
        messageSet.insert(messages[t].begin(), messages[t].end());
        itemSet.insert(items[t].begin(), items[t].end());
    }
    // A set drops duplicates: 8 threads times 10000 must leave 80000, and one repeat would give
    // 79999. The kinds are checked apart, so an item and a message may share a number.
    EXPECT_EQ(updateSet.size(), static_cast<std::size_t>(kThreads * kEach));
    EXPECT_EQ(messageSet.size(), static_cast<std::size_t>(kThreads * kEach));
    EXPECT_EQ(itemSet.size(), static_cast<std::size_t>(kThreads * kEach));
}

}  // namespace
}  // namespace kestrel
