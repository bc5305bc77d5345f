// The log viewers filling from upssim on loopback, through the whole client as the console
// runs it: the time from the viewer's opening to a list that holds every record of the log,
// and the process's RSS before the viewer opens ("rss_before_mb"), with the list full ("rss_mb")
// and after the viewer has gone ("rss_after_mb"). Needs an X display (DISPLAY).
//
//   build/main/bench/log_viewer_server_bench [--benchmark_filter=100000]
#include <benchmark/benchmark.h>
#include <sys/socket.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>
#include <thread>

#include "bench/bench_setup.h"
#include "bench/display_check.h"
#include "comm/client_app.h"
#include "console/dialogs/data_log_dialog.h"
#include "console/dialogs/event_log_dialog.h"
#include "console/resources/dialogs.h"
#include "foundation/message.h"
#include "foundation/observable.h"
#include "tests/support/installation.h"
#include "tests/support/upssim_harness.h"
#include "ui/group_owner.h"
#include "xvt/testing.h"
#include "xvt/xvt.h"

namespace kestrel {
namespace {

using Clock = std::chrono::steady_clock;

// The viewers' owner as the console is one: every request goes to the client.
class ClientOwner : public Observable, public GroupOwner {
  public:
    explicit ClientOwner(ClientApp& app) : app_(app) {}
    int32_t Set(int32_t code, const std::string& value) override { return app_.Set(code, value); }
    int32_t Get(int32_t code, std::string& buffer) override { return app_.Get(code, buffer); }
    Status GetGroup(Message& message) override { return app_.GetGroup(&message); }
    Status SetGroup(Message& message) override { return app_.SetGroup(&message); }

  private:
    ClientApp& app_;
};

double RssMb() {
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);) {
        if (line.rfind("VmRSS:", 0) == 0) {
            return static_cast<double>(std::atol(line.c_str() + 6)) / 1024.0;
        }
    }
    return 0;
}

struct World {
    std::unique_ptr<testing::Installation> install;
    std::unique_ptr<testing::UpsSimServer> server;
    std::unique_ptr<ClientRuntime> app;
    std::unique_ptr<ClientOwner> owner;
    std::string problem;
};

World& TheWorld() {
    static World world = [] {
        World w;
        bench::UsePrivateRoot();
        if (!xvt_test::Open()) {
            w.problem = "no X display";
            return w;
        }
        RegisterConsoleDialogs();
        testing::UpsSimConfig config;
        config.child = true;  // a server process of its own, as in use
        config.computerName = "OSPREY";
        w.server = std::make_unique<testing::UpsSimServer>(config);
        if (std::string error = w.server->Start(); !error.empty()) {
            w.problem = "upssim: " + error;
            return w;
        }
        testing::InstallationOptions options;
        options.kestrelIni = testing::TcpOnlyKestrelIni(*w.server);
        w.install = std::make_unique<testing::Installation>(options);
        w.app = std::make_unique<ClientRuntime>();
        if (w.app->Run(0, nullptr) != 0) {
            w.problem = "the client did not start";
            return w;
        }
        setenv("KESTREL_BROADCASTTARGETS", "127.0.0.1", 1);
        // The server is attached once discovery has listed it.
        int32_t attached = w.app->Set(kSelectedServer, "localhost");
        for (int i = 0; attached != 0 && i < 200; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            attached = w.app->Set(kSelectedServer, "localhost");
        }
        if (attached != 0) {
            w.problem = "upssim was not attached";
            return w;
        }
        w.owner = std::make_unique<ClientOwner>(*w.app);
        return w;
    }();
    return world;
}

// The log's record count after `more` records were added to it; -1 on a failure.
int32_t AddRecords(World& world, const char* log, int64_t more) {
    const std::string filled =
        world.server->Control(std::string("filllog ") + log + " " + std::to_string(more));
    return filled.rfind("ok ", 0) == 0 ? std::atoi(filled.c_str() + 3) : -1;
}

// Opens the viewer on a log of state.range(0) records (the server's own among them) and closes
// it as soon as its list holds them all.
template <typename Viewer>
void Fill(benchmark::State& state, const char* log, int32_t hiddenLines) {
    World& world = TheWorld();
    if (!world.problem.empty()) {
        state.SkipWithError(world.problem.c_str());
        return;
    }
    int32_t records = AddRecords(world, log, 0);
    if (records >= 0 && records < state.range(0)) {
        records = AddRecords(world, log, state.range(0) - records);
    }
    if (records != state.range(0)) {
        state.SkipWithError("the log could not be filled to its size");
        return;
    }
    const int32_t shownLines = records - hiddenLines;
    xvt_test::Pump();
    const double before = RssMb();
    double full = 0;
    bool complete = true;
    Clock::time_point opened;
    xvt_test::OnDialogOpen(Viewer::kResource, [&](WINDOW d) {
        WINDOW list = xvt_win_get_ctl(d, 4);
        complete =
            xvt_test::RunUntil([&] { return xvt_list_count_all(list) >= shownLines; }, 600, 0.001);
        full = RssMb();
        xvt_vobj_destroy(d);
    });
    double seconds = 0;
    for (auto _ : state) {
        opened = Clock::now();
        {
            Viewer viewer(world.owner.get());
            benchmark::DoNotOptimize(viewer.Run());
        }
        seconds = std::chrono::duration<double>(Clock::now() - opened).count();
        state.SetIterationTime(seconds);
        if (!complete) {
            state.SkipWithError("the list never held the whole log");
            break;
        }
    }
    xvt_test::OnDialogOpen(Viewer::kResource, {});
    xvt_test::Pump();
    state.counters["rss_before_mb"] = before;
    state.counters["rss_mb"] = full;
    state.counters["rss_after_mb"] = RssMb();
    state.counters["us/record"] = seconds * 1e6 / static_cast<double>(state.range(0));
}

// The event log's first record is not shown.
void BM_EventLogFillFromServer(benchmark::State& state) {
    Fill<EventLogDialog>(state, "event", 1);
}
void BM_DataLogFillFromServer(benchmark::State& state) {
    Fill<DataLogDialog>(state, "data", 0);
}

BENCHMARK(BM_EventLogFillFromServer)
    ->Arg(5000)
    ->Arg(100000)
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DataLogFillFromServer)
    ->Arg(5000)
    ->Arg(100000)
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace kestrel

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (!kestrel::bench::HaveDisplayOrSay(argv[0])) {
        return kestrel::bench::kSkipped;
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    kestrel::World& world = kestrel::TheWorld();
    if (world.app) {
        world.app->Shutdown();
    }
    if (kestrel::xvt_test::IsOpen()) {
        kestrel::xvt_test::Close();
    }
    return 0;
}
