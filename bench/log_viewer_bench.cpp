// The log viewers filling their list from a log of many records, read page by page from an
// owner that answers as the server's record file does: the whole viewer (open, read, close)
// for logs of growing size, next to an empty log (the viewer's own cost). Filling must grow
// with the number of lines, not faster. Needs an X display (DISPLAY).
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "console/dialogs/data_log_dialog.h"
#include "console/dialogs/event_log_dialog.h"
#include "console/dialogs/log_viewer_dialog.h"
#include "console/resources/dialogs.h"
#include "foundation/message.h"
#include "foundation/observable.h"
#include "ui/group_owner.h"
#include "xvt/testing.h"
#include "xvt/xvt.h"

namespace kestrel {
namespace {

// Serves the page code from the log, five records from the number asked for, "0" past the end;
// every other request succeeds without a value.
class PageServer : public Observable, public GroupOwner {
  public:
    PageServer(int32_t pageCode, std::vector<std::string> log)
        : pageCode_(pageCode), log_(std::move(log)) {}

    int32_t Set(int32_t, const std::string&) override { return 0; }
    int32_t Get(int32_t, std::string&) override { return 0; }
    Status SetGroup(Message&) override { return Status::kOk; }
    Status GetGroup(Message& message) override {
        MessageItem* item = message.FindItem(pageCode_);
        if (item == nullptr) {
            return Status::kOk;
        }
        auto first = static_cast<size_t>(std::atol(item->ValueText().c_str()));
        if (first >= log_.size()) {
            item->SetValue("0");
            return Status::kOk;
        }
        std::string page;
        for (size_t i = first; i < log_.size() && i < first + 5; ++i) {
            page += log_[i];
            page += '\n';
        }
        item->SetValue(page);
        return Status::kOk;
    }

  private:
    int32_t pageCode_;
    std::vector<std::string> log_;
};

bool LayerOpen() {
    static bool open = [] {
        if (!xvt_test::Open()) {
            return false;
        }
        RegisterConsoleDialogs();
        return true;
    }();
    return open;
}

std::vector<std::string> EventRecords(int64_t count) {
    std::vector<std::string> log;
    for (int64_t n = 0; n < count; ++n) {
        auto k = static_cast<int>(n);
        char text[96];
        std::snprintf(text, sizeof text, "%06d 12/16/26 %02d:%02d:00 Mains failed", k, k / 60 % 24,
                      k % 60);
        log.emplace_back(text);
    }
    return log;
}

std::vector<std::string> DataRecords(int64_t count) {
    std::vector<std::string> log;
    for (int64_t n = 0; n < count; ++n) {
        auto k = static_cast<int>(n);
        char text[128];
        std::snprintf(text, sizeof text,
                      "12/16/26,%02d:%02d:00,226.0,234.0,230.4,27.60,50.00,035.0,036.0,24.5,45.0",
                      k / 60 % 24, k % 60);
        log.emplace_back(text);
    }
    return log;
}

// Opens the viewer on the log and closes it as soon as its list holds the whole log: the reader
// fills it from its own thread, so the time runs until the last line is shown.
template <typename Viewer>
void Fill(benchmark::State& state, int32_t pageCode, std::vector<std::string> log,
          int32_t hiddenLines) {
    if (!LayerOpen()) {
        state.SkipWithError("no X display");
        return;
    }
    const auto shownLines = static_cast<int32_t>(log.size()) - hiddenLines;
    PageServer server(pageCode, std::move(log));
    bool complete = true;
    xvt_test::OnDialogOpen(Viewer::kResource, [&](WINDOW d) {
        WINDOW list = xvt_win_get_ctl(d, LogViewerDialog::kListId);
        complete =
            xvt_test::RunUntil([&] { return xvt_list_count_all(list) >= shownLines; }, 600, 0.0005);
        xvt_vobj_destroy(d);
    });
    for (auto _ : state) {
        Viewer viewer(&server);
        benchmark::DoNotOptimize(viewer.Run());
        if (!complete) {
            state.SkipWithError("the list never held the whole log");
            break;
        }
    }
    xvt_test::OnDialogOpen(Viewer::kResource, {});
    xvt_test::Pump();
    state.counters["lines/s"] = benchmark::Counter(static_cast<double>(state.range(0)),
                                                   benchmark::Counter::kIsIterationInvariantRate);
}

// The event log's first record is not shown.
constexpr int32_t kEventHiddenLines = 1;

void BM_EventLogFill(benchmark::State& state) {
    Fill<EventLogDialog>(state, 5005, EventRecords(state.range(0)), kEventHiddenLines);
}
void BM_DataLogFill(benchmark::State& state) {
    Fill<DataLogDialog>(state, 4005, DataRecords(state.range(0)), 0);
}

BENCHMARK(BM_EventLogFill)->Arg(0)->Arg(1250)->Arg(5000)->Arg(20000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DataLogFill)->Arg(0)->Arg(1250)->Arg(5000)->Arg(20000)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace kestrel
