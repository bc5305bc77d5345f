// How long the console's "System" menu takes to open after a click, against upssim made slow
// (`fault slow 500`: half a second per reply): idle, and half a second after a change of the
// status word, when the windows and the menu rules react to it. kestrel runs on an X display of
// its own; the click is the user's (XTEST), and the time runs until the menu is mapped.
//
//   build/main/bench/menu_open_bench [--benchmark_filter=Change]
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>
#include <benchmark/benchmark.h>
#include <signal.h>

#include <chrono>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>

#include "tests/console/x_top_level.h"
#include "tests/support/child_process.h"
#include "tests/support/installation.h"
#include "tests/support/upssim_harness.h"
#include "tests/support/x_session.h"

namespace kestrel {
namespace {

using Clock = std::chrono::steady_clock;
constexpr const char* kTitle = "Kestrel plus";
// Longer than any menu should take; a menu that has not opened by then counts as this.
constexpr auto kLimit = std::chrono::seconds(150);
constexpr int kReplyMs = 500;

void PressEscape() {
    if (Display* display = XOpenDisplay(nullptr)) {
        KeyCode key = XKeysymToKeycode(display, XK_Escape);
        XTestFakeKeyEvent(display, key, True, CurrentTime);
        XTestFakeKeyEvent(display, key, False, CurrentTime);
        XSync(display, False);
        XCloseDisplay(display);
    }
}

// Seconds from the click on "System" to its mapped menu; the menu is closed again.
double OpenSystemMenu(pid_t pid) {
    testing::ScreenRect rect;
    if (!testing::TopLevelRect(pid, kTitle, rect)) {
        return -1;
    }
    const auto start = Clock::now();
    if (!testing::ClickOnScreen(rect.x + 20, rect.y + 12)) {  // "System" on the bar
        return -1;
    }
    while (testing::MappedPopups() == 0 && Clock::now() - start < kLimit) {
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    PressEscape();
    (void)testing::WaitOnDisplay([] { return testing::MappedPopups() == 0; }, 150);
    return seconds;
}

void MenuOpen(benchmark::State& state, bool statusChange) {
    testing::XSession session(false);
    if (session.Display().empty()) {
        state.SkipWithError(("no X display: " + session.Problem()).c_str());
        return;
    }
    testing::UpsSimConfig config;
    config.child = true;
    config.computerName = "OSPREY";  // the console's own computer: attached without a share
    testing::UpsSimServer sim(config);
    if (std::string problem = sim.Start(); !problem.empty()) {
        state.SkipWithError(("upssim: " + problem).c_str());
        return;
    }
    testing::InstallationOptions options;
    options.kestrelIni =
        "[Ups]\nSignallingType=Smart\nUpsServerResponseTimeout=60\n\n"
        "[Communication]\nNetwork=1\nTcpIp=Yes\nIpxSpx=No\nRpc=No\n\n" +
        testing::NetworkPortsSection(sim.command_port(), sim.alert_port(), sim.udp_port());
    testing::Installation install(options);
    setenv("KESTREL_BROADCASTTARGETS", "127.0.0.1", 1);
    testing::ChildProcess console({KESTREL_PROGRAM, "-CONNECT", "127.0.0.1"});
    const pid_t pid = console.Pid();
    if (!console.Started() ||
        !testing::WaitOnDisplay([&] { return testing::TopLevelExists(pid, kTitle); }, 60)) {
        state.SkipWithError("no main window");
        return;
    }
    // Settled on the quick server first: the menu answers at once.
    if (OpenSystemMenu(pid) < 0) {
        state.SkipWithError("no menu (XTEST?)");
        return;
    }
    (void)sim.Control("fault slow " + std::to_string(kReplyMs));
    int word = 0;
    double worst = 0;
    for (auto _ : state) {
        if (statusChange) {
            word = word == 0 ? 1 : 0;  // on battery, and back
            (void)sim.Control("set 210 " + std::to_string(word));
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        const double seconds = OpenSystemMenu(pid);
        if (seconds < 0) {
            state.SkipWithError("the window went");
            break;
        }
        worst = std::max(worst, seconds);
        state.SetIterationTime(seconds);
    }
    state.counters["worst_s"] = worst;
    (void)sim.Control("fault slow off");
    kill(pid, SIGTERM);
    (void)console.Wait(60000);
    console.Kill();
    unsetenv("KESTREL_BROADCASTTARGETS");
}

void BM_SystemMenuIdle(benchmark::State& state) {
    MenuOpen(state, false);
}
void BM_SystemMenuAfterStatusChange(benchmark::State& state) {
    MenuOpen(state, true);
}

BENCHMARK(BM_SystemMenuIdle)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_SystemMenuAfterStatusChange)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(5);

}  // namespace
}  // namespace kestrel

BENCHMARK_MAIN();
