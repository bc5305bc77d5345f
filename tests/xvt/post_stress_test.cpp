// Many threads posting at once: every message arrives, in order per thread, on the UI thread.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "tests/xvt/ui_fixture.h"
#include "xvt/internal.h"
#include "xvt/native.h"

namespace kestrel::xvt_tests {
namespace {

constexpr int kThreads = 4;
constexpr int kPerThread = 20000;

// Plain integers are enough because the hook is expected to run on one thread only; wrongThread
// counts the calls that break this.
struct Tally {
    // For each posting thread, the lparam expected next. Order is checked within a thread, not
    // between threads.
    int64_t next[kThreads] = {};
    int64_t delivered = 0;
    int64_t outOfOrder = 0;
    int64_t wrongThread = 0;
    uint64_t uiThread = 0;
};
Tally g_tally;

bool CountingHook(native::NativeWnd, uint32_t msg, uintptr_t wparam, intptr_t lparam, long*) {
    // The range check keeps wparam a valid index into `next`; other messages are left out of the
    // tally.
    if (msg != 0x403 || wparam >= kThreads) {
        return true;
    }
    // The expectation restarts from what arrived, so one gap counts once: if 5 is due and 7 comes,
    // outOfOrder rises by one and 8 is due next.
    g_tally.outOfOrder += lparam == g_tally.next[wparam] ? 0 : 1;
    g_tally.next[wparam] = lparam + 1;
    g_tally.wrongThread += native::CurrentThreadId() == g_tally.uiThread ? 0 : 1;
    ++g_tally.delivered;
    return false;
}

class PostStress : public UiTest {
  protected:
    // Starts the posting threads; `wait` runs the loop until everything is delivered.
    void PostFromThreads(const std::function<bool(const std::function<bool()>&)>& wait) {
        // Reset, with the thread id filled in, before the hook is installed, so no call can meet
        // an old tally.
        g_tally = Tally{};
        g_tally.uiThread = native::CurrentThreadId();
        xvt_vobj_set_attr(Task(), ATTR_NATIVE_MESSAGE_HOOK, reinterpret_cast<long>(&CountingHook));
        WINDOW win = MakeTop(P("main"));
        native::NativeWnd hwnd =
            reinterpret_cast<native::NativeWnd>(xvt_vobj_get_attr(win, ATTR_NATIVE_WINDOW));
        // Atomic, since all the posting threads may add to it.
        std::atomic<int> refused{0};
        std::vector<std::thread> threads;
        for (int t = 0; t < kThreads; ++t) {
            // `t` is captured by value because the loop goes on changing it; the rest is by
            // reference and lives until the joins.
            threads.emplace_back([&, t] {
                for (int i = 0; i < kPerThread; ++i) {
                    if (!native::PostMessage(hwnd, 0x403, static_cast<uintptr_t>(t), i)) {
                        ++refused;
                    }
                }
            });
        }
        bool all = wait([] { return g_tally.delivered == int64_t{kThreads} * kPerThread; });
        // Joined even when the wait gave up, since destroying a thread that is still joinable ends
        // the program.
        for (std::thread& t : threads) {
            t.join();
        }
        EXPECT_TRUE(all);
        EXPECT_EQ(refused.load(), 0);
    }
};

TEST_F(PostStress, FourThreadsOfTwentyThousandPostsArriveInOrder) {
    // The loop keeps running while they post.
    PostFromThreads(
        [](const std::function<bool()>& done) { return xvt_test::RunUntil(done, 120, 0.005); });
    EXPECT_EQ(g_tally.delivered, int64_t{kThreads} * kPerThread);
    EXPECT_EQ(g_tally.outOfOrder, 0);
    EXPECT_EQ(g_tally.wrongThread, 0);
}

TEST_F(PostStress, DeliveryGoesOnInsideANestedLoop) {
    // As while a modal dialog is open: the nested loop drains the queue, in order.
    PostFromThreads([](const std::function<bool()>& done) {
        // The nested loop stops only on its predicate, so the deadline is part of it. Asking
        // done() once more afterwards tells full delivery, 80000 messages, from a timeout.
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
        xvt_internal::RunNestedLoop(
            [&] { return done() || std::chrono::steady_clock::now() > deadline; });
        return done();
    });
    EXPECT_EQ(g_tally.outOfOrder, 0);
    EXPECT_EQ(g_tally.wrongThread, 0);
}

}  // namespace
}  // namespace kestrel::xvt_tests
