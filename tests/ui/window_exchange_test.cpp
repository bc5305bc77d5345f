// A window's exchanges with its server off the user-interface thread: the work runs on the
// worker, its answer on the user-interface thread, and an answer for a window that went, or
// for an exchange dropped or started again since, is thrown away.

#include "ui/window_exchange.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/held_worker.h"
#include "tests/ui/window_fakes.h"
#include "tests/xvt/ui_fixture.h"
#include "xvt/native.h"

namespace kestrel::ui_tests {
namespace {

using testing::HeldWorker;

class Exchange : public xvt_tests::UiTest {
  protected:
    void SetUp() override {
        xvt_tests::UiTest::SetUp();
        if (IsSkipped()) {
            return;
        }
        MakeWindow();
    }
    void MakeWindow() {
        window_ = std::make_unique<LoggedWindow>(&log_, "w", nullptr, Rect{100, 100, 200, 300},
                                                 xvt_win_get_screen(), W_PLAIN, WSF_INVISIBLE);
        ASSERT_NE(window_->Create(), NULL_WIN);
        xvt_test::Pump();
    }

    // What the window shows, phase by phase.
    std::function<void(WindowExchange::Phase)> Shown() {
        return [this](WindowExchange::Phase phase) { shown_.push_back(phase); };
    }
    // Starts a read that answers `answer` and notes it, and where it ran.
    void StartRead(WindowExchange& exchange, std::string answer) {
        exchange.Start<std::string>(
            window_->Window(), WindowExchange::Phase::kLoading,
            [this, answer] {
                workOn_ = native::CurrentThreadId();
                return answer;
            },
            [this](std::string text) {
                doneOn_ = native::CurrentThreadId();
                answers_.push_back(std::move(text));
            });
    }

    std::vector<std::string> log_;
    std::unique_ptr<LoggedWindow> window_;
    std::vector<WindowExchange::Phase> shown_;
    std::vector<std::string> answers_;
    uint64_t workOn_ = 0;
    uint64_t doneOn_ = 0;
};

using Phase = WindowExchange::Phase;

TEST_F(Exchange, TheWorkRunsOnTheWorkerAndTheAnswerOnTheUserInterfaceThread) {
    HeldWorker worker;
    WindowExchange exchange(Shown());
    StartRead(exchange, "42");
    EXPECT_EQ(exchange.Current(), Phase::kLoading);
    EXPECT_EQ(worker.Queued(), 1u) << "the work waited for on the user-interface thread";
    EXPECT_TRUE(answers_.empty());
    worker.RunOne();
    ASSERT_TRUE(xvt_test::RunUntil([&] { return !answers_.empty(); }, 30));
    EXPECT_EQ(answers_, std::vector<std::string>{"42"});
    EXPECT_NE(workOn_, native::CurrentThreadId());
    EXPECT_EQ(doneOn_, native::CurrentThreadId());
    EXPECT_EQ(exchange.Current(), Phase::kIdle);
    EXPECT_EQ(shown_, (std::vector<Phase>{Phase::kLoading, Phase::kIdle}));
}

// Every way an answer comes too late: it is thrown away, and nothing of the window is touched.
TEST_F(Exchange, ALateAnswerIsThrownAway) {
    struct Case {
        const char* name;
        std::function<void(WindowExchange&)> meanwhile;
    };
    const Case cases[] = {
        {"the exchange dropped", [](WindowExchange& e) { e.Drop(); }},
        {"the window closed",
         [this](WindowExchange&) {
             xvt_vobj_destroy(window_->Window());
             xvt_test::Pump();
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MakeWindow();
        HeldWorker worker;
        WindowExchange exchange(Shown());
        StartRead(exchange, "late");
        c.meanwhile(exchange);
        worker.RunOne();
        xvt_test::Pump();
        EXPECT_FALSE(xvt_test::RunUntil([&] { return !answers_.empty(); }, 0.3));
        answers_.clear();
    }
}

TEST_F(Exchange, AnAnswerForAnExchangeThatWentIsThrownAway) {
    HeldWorker worker;
    auto exchange = std::make_unique<WindowExchange>(Shown());
    StartRead(*exchange, "late");
    exchange.reset();  // the window's object goes, its toolkit window stays a while
    worker.RunOne();
    EXPECT_FALSE(xvt_test::RunUntil([&] { return !answers_.empty(); }, 0.3));
}

TEST_F(Exchange, StartingAgainKeepsOnlyTheNewAnswer) {
    HeldWorker worker;
    WindowExchange exchange(Shown());
    StartRead(exchange, "first");
    exchange.Start(
        window_->Window(), Phase::kSaving, [] {}, [this] { answers_.push_back("saved"); });
    EXPECT_EQ(exchange.Current(), Phase::kSaving);
    worker.RunOne();
    worker.RunOne();
    ASSERT_TRUE(xvt_test::RunUntil([&] { return !answers_.empty(); }, 30));
    xvt_test::Pump();
    EXPECT_EQ(answers_, std::vector<std::string>{"saved"});
    EXPECT_EQ(shown_, (std::vector<Phase>{Phase::kLoading, Phase::kSaving, Phase::kIdle}));
}

// An answer may close the window that made the exchange.
TEST_F(Exchange, TheAnswerMayDestroyItsExchange) {
    HeldWorker worker;
    auto exchange = std::make_unique<WindowExchange>(Shown());
    exchange->Start(
        window_->Window(), Phase::kSaving, [] {}, [&] { exchange.reset(); });
    worker.RunOne();
    ASSERT_TRUE(xvt_test::RunUntil([&] { return exchange == nullptr; }, 30));
}

TEST_F(Exchange, WithoutAWorkerTheExchangeRunsAtOnce) {
    WindowExchange exchange(Shown());
    StartRead(exchange, "now");
    EXPECT_EQ(answers_, std::vector<std::string>{"now"});
    EXPECT_EQ(exchange.Current(), Phase::kIdle);
    EXPECT_EQ(shown_, (std::vector<Phase>{Phase::kLoading, Phase::kIdle}));
}

}  // namespace
}  // namespace kestrel::ui_tests
