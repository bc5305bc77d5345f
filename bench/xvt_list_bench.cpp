// Filling lists as the log viewers do: thousands of lines, each added and then selected. The
// cost per line must not grow with the list. Needs an X display (DISPLAY).
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "xvt/testing.h"
#include "xvt/xvt.h"

namespace kestrel {
namespace {

long Quiet(WINDOW, EVENT*) {
    return 0;
}

bool LayerOpen() {
    static bool open = xvt_test::Open();
    return open;
}

std::vector<std::string> Lines(int64_t count) {
    std::vector<std::string> lines;
    for (int64_t i = 0; i < count; ++i) {
        lines.push_back("12/16/26 10:00:00 line " + std::to_string(i));
    }
    return lines;
}

// A shown window with one control of the type, filled with `lines`, selecting each new line.
void Fill(benchmark::State& state, int32_t type, bool select_each) {
    if (!LayerOpen()) {
        state.SkipWithError("no X display");
        return;
    }
    std::vector<std::string> lines = Lines(state.range(0));
    RCT frame = MakeRect(50, 50, 450, 650);
    RCT area = MakeRect(10, 10, 390, 590);
    for (auto _ : state) {
        WINDOW win =
            xvt_win_create(W_PLAIN, &frame, "log", 0, xvt_win_get_screen(), 0, EM_ALL, Quiet, 0);
        WINDOW list = xvt_ctl_create(type, &area, "", win, 0, 0, 1);
        if (!list) {
            state.SkipWithError("the list control was refused");
            xvt_vobj_destroy(win);
            return;
        }
        for (size_t i = 0; i < lines.size(); ++i) {
            if (!xvt_list_add(list, -1, lines[i].c_str())) {
                state.SkipWithError("an entry was refused");
                break;
            }
            if (select_each) {
                xvt_list_set_sel(list, static_cast<int32_t>(i), TRUE);
            }
        }
        xvt_test::Pump();
        state.PauseTiming();
        xvt_vobj_destroy(win);
        xvt_test::Pump();
        state.ResumeTiming();
    }
    state.SetComplexityN(state.range(0));
}

void BM_ListBoxAddThenSelect(benchmark::State& state) {
    Fill(state, WC_LBOX, true);
}
void BM_ListButtonAdd(benchmark::State& state) {
    Fill(state, WC_LISTBUTTON, false);
}
void BM_ListButtonAddThenSelect(benchmark::State& state) {
    Fill(state, WC_LISTBUTTON, true);
}

BENCHMARK(BM_ListBoxAddThenSelect)->RangeMultiplier(4)->Range(256, 16384)->Complexity();
BENCHMARK(BM_ListButtonAdd)->RangeMultiplier(4)->Range(256, 16384)->Complexity();
BENCHMARK(BM_ListButtonAddThenSelect)->RangeMultiplier(4)->Range(256, 16384)->Complexity();

}  // namespace
}  // namespace kestrel
