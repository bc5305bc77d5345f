// The scheduling window over schedules of many weekly self tests: opening it until it is
// painted, and a page down of its calendar with the repaint, for 50, 200 and 800 events. The
// cost must grow with the number of events, not faster. Needs an X display (DISPLAY).
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>

#include "foundation/observable.h"
#include "scheduling/conflict_dialog.h"
#include "scheduling/windows/planwise_scheduling_window.h"
#include "xvt/testing.h"
#include "xvt/xvt.h"

namespace kestrel {
namespace {

// Answers the three schedule attributes; every other read and every write succeeds.
class ScheduleServer : public Observable {
  public:
    explicit ScheduleServer(std::string selfTests) : selfTests_(std::move(selfTests)) {}
    int32_t Set(int32_t, const std::string&) override { return 0; }
    int32_t Get(int32_t code, std::string& value) override {
        value = code == 149 ? selfTests_ : std::string();
        return 0;
    }

  private:
    std::string selfTests_;
};

// Says nothing and answers No.
class SilentDialog : public ConflictDialog {
  public:
    void Note(const std::string&) override {}
    void Warn(const std::string&) override {}
    int32_t Ask(const std::string&, const std::vector<std::string>&) override { return 0; }
};

class FixedClock : public WallClock {
  public:
    Time Now() const override { return Time(1781000000); }  // June 2026
};

// `count` weekly self tests spread evenly over the week.
std::string WeeklySelfTests(int64_t count) {
    static const char* const kDays[7] = {"Sunday",   "Monday", "Tuesday", "Wednesday",
                                         "Thursday", "Friday", "Saturday"};
    std::string text;
    const int64_t step = 7 * 1440 / count;
    for (int64_t i = 0; i < count; ++i) {
        const int64_t minute = i * step;
        char record[64];
        std::snprintf(record, sizeof record, "Daily,%s,%02d:%02d#", kDays[minute / 1440],
                      static_cast<int>(minute % 1440 / 60), static_cast<int>(minute % 60));
        text += record;
    }
    return text;
}

bool LayerOpen() {
    static bool open = [] {
        // Figures in a zone with daylight saving, as the tests pin theirs. Without TZ the C
        // library looks at the system's zone file on every conversion, which costs more.
        setenv("TZ", "America/New_York", 0);
        tzset();
        return xvt_test::Open();
    }();
    return open;
}

void BM_OpenWindow(benchmark::State& state) {
    if (!LayerOpen()) {
        state.SkipWithError("no X display");
        return;
    }
    ScheduleServer server(WeeklySelfTests(state.range(0)));
    SilentDialog dialog;
    FixedClock clock;
    for (auto _ : state) {
        PlanwiseSchedulingWindow* window =
            PlanwiseSchedulingWindow::Open(&server, NULL_WIN, {&dialog, &clock});
        if (window == nullptr) {
            state.SkipWithError("the window was refused");
            return;
        }
        xvt_test::Pump();  // painted
        state.PauseTiming();
        xvt_vobj_destroy(window->Window());
        xvt_test::Pump();
        state.ResumeTiming();
    }
}

void BM_PageDown(benchmark::State& state) {
    if (!LayerOpen()) {
        state.SkipWithError("no X display");
        return;
    }
    ScheduleServer server(WeeklySelfTests(state.range(0)));
    SilentDialog dialog;
    FixedClock clock;
    PlanwiseSchedulingWindow* window =
        PlanwiseSchedulingWindow::Open(&server, NULL_WIN, {&dialog, &clock});
    if (window == nullptr) {
        state.SkipWithError("the window was refused");
        return;
    }
    xvt_test::Pump();
    ScheduleCalendar& calendar = *window->Calendar();
    bool down = true;
    for (auto _ : state) {
        // Down and up in turn, so that the calendar stays in its rows.
        benchmark::DoNotOptimize(down ? calendar.PageDown() : calendar.PageUp());
        down = !down;
        xvt_test::Pump();  // repainted
    }
    xvt_vobj_destroy(window->Window());
    xvt_test::Pump();
}

BENCHMARK(BM_OpenWindow)->Arg(50)->Arg(200)->Arg(800)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PageDown)->Arg(50)->Arg(200)->Arg(800)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace kestrel
