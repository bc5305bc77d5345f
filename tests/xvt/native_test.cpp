// The native side door: posted messages through the hook, drops, cross-thread invalidation.

#include "xvt/native.h"

#include <gtest/gtest.h>

#include <memory>
#include <thread>
#include <vector>

#include "platform/kernel/wake_batch.h"
#include "tests/xvt/ui_fixture.h"

namespace kestrel::xvt_tests {
namespace {

// One call of the hook as it was seen, with the id of the thread it ran on, so a test can check
// order, payload and thread together.
struct Message {
    WINDOW win;
    uint32_t msg;
    uintptr_t wparam;
    intptr_t lparam;
    uint64_t thread;
};
// Static because the hook is a plain function with nowhere to keep state. It takes no lock, so it
// relies on the hook running on the same thread that reads the list.
std::vector<Message>& Received() {
    static std::vector<Message> received;
    return received;
}

// Its address goes through an attribute as a number, so it must stay a free function with exactly
// this signature.
bool RecordingHook(native::NativeWnd hwnd, uint32_t msg, uintptr_t wparam, intptr_t lparam,
                   long* result) {
    Received().push_back({native::ToWindow(hwnd), msg, wparam, lparam, native::CurrentThreadId()});
    *result = 0;
    // True for WM_ENDSESSION alone; the end-of-session test below expects the task to close after
    // that answer.
    return msg == native::WM_ENDSESSION;
}

// The lparam of each post given back through a test's drop handler, in the order of the drops.
std::vector<intptr_t>& Dropped() {
    static std::vector<intptr_t> dropped;
    return dropped;
}

class Native : public UiTest {
  protected:
    void SetUp() override {
        UiTest::SetUp();
        // Both lists outlive a single test, so what the previous one left is cleared before the
        // hook can add anything.
        Received().clear();
        Dropped().clear();
        // A skip in the base SetUp only returns from that function, so it has to be asked for here
        // before the task window is touched.
        if (!IsSkipped()) {
            xvt_vobj_set_attr(Task(), ATTR_NATIVE_MESSAGE_HOOK,
                              reinterpret_cast<long>(&RecordingHook));
        }
    }
    void TearDown() override {
        // The handler goes first, so posts dropped while the base class tears down no longer land
        // in a test's list.
        native::SetDropHandler(nullptr);
        UiTest::TearDown();
    }
};

// The attribute comes back as a plain number, hence the cast. A destroyed window yields null,
// which the dropped-posts test relies on.
native::NativeWnd NativeOf(WINDOW win) {
    return reinterpret_cast<native::NativeWnd>(xvt_vobj_get_attr(win, ATTR_NATIVE_WINDOW));
}

TEST_F(Native, PostedMessagesReachTheHookInOrderOnTheUserInterfaceThread) {
    // SetUp set the hook on the task window; reading it through NULL_WIN must give the same one.
    EXPECT_EQ(xvt_vobj_get_attr(NULL_WIN, ATTR_NATIVE_MESSAGE_HOOK),
              reinterpret_cast<long>(&RecordingHook));
    Probe* p = P("main");
    WINDOW win = MakeTop(p);
    native::NativeWnd hwnd = NativeOf(win);
    ASSERT_NE(hwnd, nullptr);
    EXPECT_EQ(native::ToWindow(hwnd), win);
    uint64_t ui = native::CurrentThreadId();
    EXPECT_EQ(native::WindowThreadId(hwnd), ui);

    native::NativeWnd seen_from_worker = nullptr;
    uint64_t worker_id = 0;
    // The worker writes the two locals by reference; they are read only after join, which orders
    // the writes before the reads.
    std::thread worker([&] {
        seen_from_worker = NativeOf(win);  // attribute 602 from another thread
        worker_id = native::CurrentThreadId();
        for (uint32_t msg = 0x400; msg <= 0x403; ++msg) {
            // Each lparam is ten times its message, 0x400 giving 10240, so a payload paired with
            // the wrong message shows up.
            EXPECT_TRUE(native::PostMessage(hwnd, msg, 0, static_cast<intptr_t>(msg) * 10));
        }
    });
    worker.join();
    EXPECT_EQ(seen_from_worker, hwnd);
    EXPECT_NE(worker_id, ui);
    EXPECT_TRUE(Received().empty()) << "delivery waits for the loop";
    xvt_test::Pump();
    // An assertion, not an expectation, since the loop below indexes four entries.
    ASSERT_EQ(Received().size(), 4u);
    for (uint32_t i = 0; i < 4; ++i) {
        EXPECT_EQ(Received()[i].msg, 0x400 + i);
        EXPECT_EQ(Received()[i].lparam, static_cast<intptr_t>(0x400 + i) * 10);
        EXPECT_EQ(Received()[i].win, win);
        EXPECT_EQ(Received()[i].thread, ui);
    }
}

// A thread that hands out a batch (one poll reply's values) wakes the user-interface thread once,
// at the batch's end, however many messages it posts; other threads still wake it at once.
TEST_F(Native, AThreadsBatchOfPostsWakesTheUserInterfaceThreadOnceAtItsEnd) {
    WINDOW win = MakeTop(P("main"));
    native::NativeWnd hwnd = NativeOf(win);
    ASSERT_NE(hwnd, nullptr);
    // Creating the window may already have caused wakes, so every later count is compared with
    // this one.
    const int32_t before = xvt_test::PostWakes();
    std::vector<int32_t> inside;
    int32_t atEnd = -1;
    std::thread worker([&] {
        {
            // The extra braces end the batch before atEnd is read; without them the count would be
            // taken while the batch is still open.
            platform::WakeBatch batch;
            for (uint32_t msg = 0x400; msg <= 0x402; ++msg) {
                if (msg == 0x402) {
                    platform::WakeBatch nested;  // only the outermost end wakes
                    EXPECT_TRUE(native::PostMessage(hwnd, msg, 0, 0));
                } else {
                    EXPECT_TRUE(native::PostMessage(hwnd, msg, 0, 0));
                }
                // Sampled after each post. On the third pass the nested batch has already ended,
                // so an unchanged count also proves that an inner end does not wake.
                inside.push_back(xvt_test::PostWakes());
            }
        }
        atEnd = xvt_test::PostWakes();
    });
    worker.join();
    EXPECT_EQ(inside, std::vector<int32_t>(3, before)) << "woken inside the batch";
    EXPECT_EQ(atEnd, before + 1);
    ASSERT_TRUE(xvt_test::RunUntil([] { return Received().size() == 3; }, 60));
    for (uint32_t i = 0; i < 3; ++i) {
        EXPECT_EQ(Received()[i].msg, 0x400 + i);
    }

    // A batch open on this thread holds back its own wake only.
    Received().clear();
    // A new baseline, taken once the first three messages have been delivered and the worker's
    // wake is counted.
    const int32_t second = xvt_test::PostWakes();
    {
        // 0x410 is posted under this thread's batch and wakes nobody. 0x411 comes from a thread
        // without a batch and adds the one wake expected, and the loop then delivers both.
        platform::WakeBatch batch;
        EXPECT_TRUE(native::PostMessage(hwnd, 0x410, 0, 0));
        std::thread other([&] { EXPECT_TRUE(native::PostMessage(hwnd, 0x411, 0, 0)); });
        // Joining before the loop runs fixes the queue order as 0x410, then 0x411.
        other.join();
        EXPECT_EQ(xvt_test::PostWakes(), second + 1);
        ASSERT_TRUE(xvt_test::RunUntil([] { return Received().size() == 2; }, 60));
    }
    // The batch has closed by now, but its message was already delivered, so its end adds no
    // second wake.
    EXPECT_EQ(xvt_test::PostWakes(), second + 1) << "nothing was left to wake for";
    EXPECT_EQ(Received()[0].msg, 0x410u);
    EXPECT_EQ(Received()[1].msg, 0x411u);
}

TEST_F(Native, PostsToAWindowThatIsGoneAreDroppedAndHandedBack) {
    native::SetDropHandler(
        [](uint32_t, uintptr_t, intptr_t lparam) { Dropped().push_back(lparam); });
    Probe* p = P("main");
    WINDOW win = MakeTop(p);
    native::NativeWnd hwnd = NativeOf(win);
    // The count rises by two below: once for the queued 7 when the queue is drained, once for the
    // 8 that is refused at posting.
    int32_t before = xvt_test::DroppedPosts();
    EXPECT_TRUE(native::PostMessage(hwnd, 0x403, 0, 7));
    xvt_vobj_destroy(win);  // before the queue is drained
    xvt_test::Pump();
    EXPECT_TRUE(Received().empty());
    EXPECT_EQ(Dropped(), (std::vector<intptr_t>{7}));
    EXPECT_FALSE(native::PostMessage(hwnd, 0x403, 0, 8)) << "refused at once";
    EXPECT_EQ(xvt_test::DroppedPosts(), before + 2);
    // Zero stands for no thread: the stale handle no longer belongs to any window.
    EXPECT_EQ(native::WindowThreadId(hwnd), 0u);
    EXPECT_EQ(NativeOf(win), nullptr);
}

// A posted call owns its payload: whatever becomes of its window, the payload is destroyed
// exactly once, and the call runs only while the window and the object behind it live.
TEST_F(Native, PostedCallsRunOnceOrAreDestroyedUnrun) {
    // Counts its own destruction through a pointer to a counter that outlives it. Held by
    // unique_ptr, it makes the posted callable move-only, so PostCall has to move it all the way
    // and can never copy it.
    struct Payload {
        explicit Payload(int* counter) : destroyed(counter) {}
        ~Payload() { ++*destroyed; }
        int* destroyed;
    };
    // The moment at which the target goes, relative to posting and delivery. In kObjectGone the
    // window stays open and only its data pointer is cleared.
    enum class Fate { kLives, kDestroyedBeforeDelivery, kDestroyedBeforePosting, kObjectGone };
    // `posted` is the answer expected from PostCall and `runs` how often the body may execute. A
    // call can be accepted and still never run, as the second and fourth cases show.
    struct Case {
        const char* what;
        Fate fate;
        bool posted;
        int runs;
    } cases[] = {
        {"delivered", Fate::kLives, true, 1},
        {"the window goes before delivery", Fate::kDestroyedBeforeDelivery, true, 0},
        {"the window went before posting", Fate::kDestroyedBeforePosting, false, 0},
        {"the object behind the window went", Fate::kObjectGone, true, 0},
    };
    native::SetDropHandler(
        [](uint32_t, uintptr_t, intptr_t lparam) { Dropped().push_back(lparam); });
    for (const Case& c : cases) {
        WINDOW win = MakeTop(P(c.what));
        native::NativeWnd hwnd = NativeOf(win);
        // The handle was fetched before this, so the worker posts to one that is already stale.
        if (c.fate == Fate::kDestroyedBeforePosting) {
            xvt_vobj_destroy(win);
        }
        int destroyed = 0;
        int runs = 0;
        uint64_t ranOn = 0;
        bool posted = false;
        // The callable refers to locals of this iteration, so it must have run or been destroyed
        // by the time the iteration ends; the Pump below sees to that.
        std::thread worker([&] {
            posted = native::PostCall(
                hwnd, [payload = std::make_unique<Payload>(&destroyed), &runs, &ranOn] {
                    ++runs;
                    ranOn = native::CurrentThreadId();
                });
        });
        worker.join();
        if (c.fate == Fate::kDestroyedBeforeDelivery) {
            xvt_vobj_destroy(win);
        } else if (c.fate == Fate::kObjectGone) {
            xvt_vobj_set_data(win, 0);  // the probe, as a window object's destructor does
        }
        xvt_test::Pump();
        EXPECT_EQ(posted, c.posted) << c.what;
        EXPECT_EQ(runs, c.runs) << c.what;
        // One in every case, the refused post included. Moving leaves an empty unique_ptr behind,
        // so only the last owner counts.
        EXPECT_EQ(destroyed, 1) << c.what;
        if (c.runs > 0) {
            EXPECT_EQ(ranOn, native::CurrentThreadId()) << c.what << ": on the interface thread";
        }
        // The other two fates have destroyed their window already.
        if (c.fate == Fate::kLives || c.fate == Fate::kObjectGone) {
            xvt_vobj_destroy(win);
        }
    }
    EXPECT_TRUE(Dropped().empty()) << "calls are not handed to the drop handler";
}

TEST_F(Native, EndOfSessionReachesTheHookForTheTaskWindowThenClosesIt) {
    // No Pump comes before the checks on the hook: EndSession must call it directly, not through
    // the queue. The closing is checked only after the loop has run.
    native::EndSession();
    ASSERT_EQ(Received().size(), 1u);
    EXPECT_EQ(Received()[0].msg, native::WM_ENDSESSION);
    EXPECT_EQ(Received()[0].wparam, 1u);
    EXPECT_EQ(Received()[0].win, Task());
    xvt_test::Pump();
    EXPECT_FALSE(xvt_test::IsOpen()) << "the hook left it, the session end did not";
}

TEST_F(Native, InvalidationFromAnotherThreadRepaintsOnTheUserInterfaceThread) {
    Probe* p = P("pane");
    uint64_t painted_on = 0;
    p->on = [&](WINDOW, EVENT* ev) {
        if (ev->type == E_UPDATE) {
            painted_on = native::CurrentThreadId();
        }
    };
    WINDOW win = MakeTop(p);
    // Delivers the events of the window's creation, first paint included, so that after the clear
    // only the invalidation can add one.
    xvt_test::Pump();
    p->events.clear();
    native::NativeWnd hwnd = NativeOf(win);
    std::thread worker([&] {
        // The native rectangle runs left, top, right, bottom, so 20, 10, 40, 30 must arrive as top
        // 10 and left 20.
        native::RECT r{20, 10, 40, 30};
        EXPECT_TRUE(native::InvalidateRect(hwnd, &r, false));
    });
    worker.join();
    xvt_test::Pump();
    ASSERT_EQ(p->events.size(), 1u);
    const RCT& got = p->events[0].v.update.rct;
    EXPECT_EQ(got.top, 10);
    EXPECT_EQ(got.left, 20);
    EXPECT_EQ(got.bottom, 30);
    EXPECT_EQ(got.right, 40);
    EXPECT_EQ(painted_on, native::CurrentThreadId());

    // The whole client area without a rectangle; the same path on this thread.
    EXPECT_TRUE(native::InvalidateRect(hwnd, nullptr, true));
    xvt_test::Pump();
    ASSERT_EQ(p->events.size(), 2u);
    // Without a rectangle the update covers the client area, 300 wide and 200 high for a window of
    // MakeTop's default size.
    EXPECT_EQ(p->events[1].v.update.rct.bottom, 200);
    EXPECT_EQ(p->events[1].v.update.rct.right, 300);
}

TEST_F(Native, WindowRectanglesAndMoves) {
    Probe* p = P("dialog");
    // Rect takes top, left, bottom, right, the native side left first; the four different numbers
    // expose any swap.
    WINDOW win = MakeTop(p, Rect(100, 50, 200, 250));
    native::RECT r{};
    ASSERT_TRUE(native::GetWindowRect(NativeOf(win), &r));
    EXPECT_EQ(r.left, 50);
    EXPECT_EQ(r.top, 100);
    EXPECT_EQ(r.right, 250);
    EXPECT_EQ(r.bottom, 200);
    // Position and size, not corners: the right edge becomes 10 + 300 = 310 and the bottom 20 +
    // 150 = 170.
    ASSERT_TRUE(native::MoveWindow(NativeOf(win), 10, 20, 300, 150, true));
    RCT outer{};
    xvt_vobj_get_outer_rect(win, &outer);
    EXPECT_EQ(outer.left, 10);
    EXPECT_EQ(outer.top, 20);
    EXPECT_EQ(outer.right, 310);
    EXPECT_EQ(outer.bottom, 170);
}

// E_USER posted from other threads needs no message hook: it reaches the window's handler in
// order with native posts, and one for a window gone before delivery is handed back.
TEST_F(Native, UserEventsPostedFromAnyThreadReachTheWindowsHandler) {
    xvt_vobj_set_attr(NULL_WIN, ATTR_NATIVE_MESSAGE_HOOK, 0);
    // Other kinds of dropped message are ignored, so the list holds user events alone.
    native::SetDropHandler([](uint32_t msg, uintptr_t, intptr_t lparam) {
        if (msg == native::kPostedUserEvent) {
            Dropped().push_back(lparam);
        }
    });
    Probe* p = P("main");
    Probe* gone = P("gone");
    WINDOW win = MakeTop(p);
    WINDOW doomed = MakeTop(gone);
    // Three distinct addresses, so each event can be matched to its own post by pointer.
    static int payload[3];
    std::thread worker([&] {
        for (long id = 0; id < 3; ++id) {
            EXPECT_TRUE(xvt_win_post_user(win, id, &payload[id]));
        }
        EXPECT_TRUE(xvt_win_post_user(doomed, 9, &payload[0]));
    });
    worker.join();
    xvt_vobj_destroy(doomed);
    std::vector<EVENT> users;
    // Set after the posts but before the loop runs, so no event is missed. Each event is copied
    // because the pointer belongs to the caller.
    p->on = [&](WINDOW, EVENT* ev) {
        if (ev->type == E_USER) {
            users.push_back(*ev);
        }
    };
    xvt_test::Pump();
    ASSERT_EQ(users.size(), 3u);
    for (long id = 0; id < 3; ++id) {
        EXPECT_EQ(users[id].v.user.id, id);
        EXPECT_EQ(users[id].v.user.ptr, &payload[id]);
    }
    // A dropped user event hands its pointer back as the lparam, which lets the poster release
    // what it points to.
    EXPECT_EQ(Dropped(), (std::vector<intptr_t>{reinterpret_cast<intptr_t>(&payload[0])}));
    EXPECT_FALSE(xvt_win_post_user(doomed, 1, nullptr)) << "refused at once";

    // The window's mask applies as to any event.
    xvt_win_set_event_mask(win, EM_ALL & ~EventBit(E_USER));
    // The post still succeeds, as the mask is applied on delivery, and the handler's count stays
    // at three.
    EXPECT_TRUE(xvt_win_post_user(win, 7, nullptr));
    xvt_test::Pump();
    EXPECT_EQ(users.size(), 3u);
}

}  // namespace
}  // namespace kestrel::xvt_tests
