// Invalidate from threads other than the user-interface thread.

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "tests/ui/window_fakes.h"
#include "tests/xvt/ui_fixture.h"
#include "ui/window_base.h"
#include "xvt/native.h"

namespace kestrel::ui_tests {
namespace {

// Notes the thread each update is painted on.
class PaintedWindow : public LoggedWindow {
  public:
    using LoggedWindow::LoggedWindow;
    void Draw() override {
        paintedOn.push_back(native::CurrentThreadId());
        LoggedWindow::Draw();
    }
    // One entry per Draw call, in order. No lock guards it, so the tests touch it from the thread
    // that is expected to paint.
    std::vector<uint64_t> paintedOn;
};

class CrossThread : public xvt_tests::UiTest {
  protected:
    std::vector<std::string> log_;
};

TEST_F(CrossThread, InvalidateFromAnotherThreadPaintsOnTheUserInterfaceThread) {
    // The corners are left, top, right and bottom: 200 - 100 by 300 - 100 gives the 100 by 200
    // client that the InvalidateAll check expects.
    PaintedWindow w(&log_, "w", nullptr, Rect{100, 100, 200, 300}, xvt_win_get_screen(), W_PLAIN,
                    WSF_INVISIBLE);
    ASSERT_NE(w.Create(), NULL_WIN);
    xvt_test::Pump();
    w.updates.clear();
    w.paintedOn.clear();
    const uint64_t ui = native::CurrentThreadId();

    // The join comes before any pumping, so Invalidate has to return without waiting for the
    // paint; if it waited for this thread, the test would hang here.
    std::thread([&w] {
        Rect r{10, 20, 30, 40};
        (void)w.Invalidate(&r);
    }).join();
    ASSERT_TRUE(xvt_test::RunUntil([&] { return !w.updates.empty(); }, 10));
    // RunUntil stops at the first update. This extra pump gives a surplus one the chance to
    // arrive, so the count of 1 means something.
    xvt_test::Pump();
    ASSERT_EQ(w.updates.size(), 1u);
    EXPECT_EQ(RectFromRct(w.updates[0]), (Rect{10, 20, 30, 40}));

    std::thread([&w] { w.InvalidateAll(); }).join();
    ASSERT_TRUE(xvt_test::RunUntil([&] { return w.updates.size() == 2; }, 10));
    EXPECT_EQ(RectFromRct(w.updates[1]), (Rect{0, 0, 100, 200})) << "the whole client";
    EXPECT_EQ(w.paintedOn, (std::vector<uint64_t>{ui, ui}));
}

TEST_F(CrossThread, InvalidateRacingTheToolkitWindowsEndIsHarmless) {
    PaintedWindow w(&log_, "w", nullptr, Rect{100, 100, 200, 300}, xvt_win_get_screen(), W_PLAIN,
                    WSF_INVISIBLE);
    WINDOW win = w.Create();
    ASSERT_NE(win, NULL_WIN);
    std::atomic<bool> stop{false};
    std::thread painter([&] {
        Rect r{0, 0, 10, 10};
        while (!stop.load()) {
            (void)w.Invalidate(&r);
        }
    });
    xvt_test::Pump();
    xvt_vobj_destroy(win);  // the handle goes stale under the other thread's calls
    xvt_test::Pump();
    // Set only after the destroy and a pump, so the calls span the window's life and its end. The
    // join must precede the end of the test, since the thread holds references to w and stop.
    stop = true;
    painter.join();
    xvt_test::Pump();
    EXPECT_FALSE(xvt_vobj_is_valid(win));
}

}  // namespace
}  // namespace kestrel::ui_tests
