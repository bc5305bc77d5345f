// How long the console takes from its start to a main window that shows the server's values:
// kestrel is started attached to upssim on loopback, on an X display of its own, and the screen
// is read until the window is there (mapped, "window" counter) and until its gauges are drawn
// with the values of the server (the in-range bands, the iteration's time). Each iteration
// starts a fresh process.
//
//   build/main/bench/startup_bench [--benchmark_min_time=5]
//   KESTREL_STARTUP_PROGRAM=/path/to/kestrel   measures another build of the program
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <benchmark/benchmark.h>
#include <signal.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <thread>

#include "tests/support/child_process.h"
#include "tests/support/installation.h"
#include "tests/support/test_root.h"
#include "tests/support/upssim_harness.h"
#include "tests/support/x_session.h"

namespace kestrel {
namespace {

using Clock = std::chrono::steady_clock;
// Pixels of the gauges' in-range bands (INRANGECOLOR, full green) in a drawn main window.
constexpr int kPaintedBands = 5000;
constexpr auto kLimit = std::chrono::seconds(30);

int IgnoreError(Display*, XErrorEvent*) {
    return 0;
}

// Whether a mapped top-level titled "Kestrel plus" is on the screen, and how many band pixels
// the screen shows.
struct Look {
    bool window = false;
    int bands = 0;
};

Look LookAtScreen(Display* display) {
    Look look;
    Window root = DefaultRootWindow(display);
    Window parent = 0;
    Window* children = nullptr;
    unsigned int count = 0;
    if (XQueryTree(display, root, &root, &parent, &children, &count)) {
        for (unsigned int i = 0; i < count && !look.window; ++i) {
            char* name = nullptr;
            XWindowAttributes attributes{};
            if (XFetchName(display, children[i], &name) && name) {
                look.window = std::strcmp(name, "Kestrel plus") == 0 &&
                              XGetWindowAttributes(display, children[i], &attributes) &&
                              attributes.map_state == IsViewable;
                XFree(name);
            }
        }
        XFree(children);
    }
    if (!look.window) {
        return look;
    }
    const int screen = DefaultScreen(display);
    const int width = DisplayWidth(display, screen);
    const int height = DisplayHeight(display, screen);
    XImage* image = XGetImage(display, root, 0, 0, static_cast<unsigned>(width),
                              static_cast<unsigned>(height), AllPlanes, ZPixmap);
    if (image == nullptr) {
        return look;
    }
    Visual* visual = DefaultVisual(display, screen);
    const unsigned long green = visual->green_mask;
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            unsigned long p = XGetPixel(image, x, y);
            // Full green, no red, no blue.
            look.bands += (p & green) == green && (p & (visual->red_mask | visual->blue_mask)) == 0;
        }
    }
    XDestroyImage(image);
    return look;
}

void BM_StartToPaintedValues(benchmark::State& state) {
    testing::XSession session(false);
    if (session.Display().empty()) {
        state.SkipWithError(("no X display: " + session.Problem()).c_str());
        return;
    }
    testing::UpsSimConfig config;
    config.computerName = "OSPREY";  // the console's own computer: attached without a share
    testing::UpsSimServer sim(config);
    if (std::string problem = sim.Start(); !problem.empty()) {
        state.SkipWithError(("upssim: " + problem).c_str());
        return;
    }
    testing::InstallationOptions options;
    options.kestrelIni =
        "[Ups]\nSignallingType=Smart\n\n"
        "[Communication]\nNetwork=1\nTcpIp=Yes\nIpxSpx=No\nRpc=No\n\n" +
        testing::NetworkPortsSection(sim.command_port(), sim.alert_port(), sim.udp_port());
    testing::Installation install(options);
    setenv("KESTREL_BROADCASTTARGETS", "127.0.0.1", 1);
    const char* other = std::getenv("KESTREL_STARTUP_PROGRAM");
    const std::string program = other != nullptr && *other != '\0' ? other : KESTREL_PROGRAM;

    XSetErrorHandler(IgnoreError);  // the console's windows come and go between the calls
    Display* display = XOpenDisplay(nullptr);
    if (display == nullptr) {
        state.SkipWithError("cannot open the display");
        return;
    }
    double windowSeconds = 0;
    for (auto _ : state) {
        const auto start = Clock::now();
        testing::ChildProcess console({program, "-CONNECT", "127.0.0.1"});
        if (!console.Started()) {
            state.SkipWithError("kestrel did not start");
            break;
        }
        bool windowSeen = false;
        Look look;
        while (Clock::now() - start < kLimit) {
            look = LookAtScreen(display);
            if (look.window && !windowSeen) {
                windowSeen = true;
                windowSeconds += std::chrono::duration<double>(Clock::now() - start).count();
            }
            if (look.bands > kPaintedBands) {
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
        if (look.bands <= kPaintedBands) {
            state.SkipWithError("the main window never showed the values");
            break;
        }
        state.SetIterationTime(seconds);
        kill(console.Pid(), SIGTERM);
        (void)console.Wait(30000);
        // The next process starts on an empty screen.
        while (LookAtScreen(display).window && Clock::now() - start < 2 * kLimit) {
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    }
    XCloseDisplay(display);
    unsetenv("KESTREL_BROADCASTTARGETS");
    if (state.iterations() > 0) {
        state.counters["window_ms"] =
            benchmark::Counter(windowSeconds * 1000 / static_cast<double>(state.iterations()));
    }
}
BENCHMARK(BM_StartToPaintedValues)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10);

}  // namespace
}  // namespace kestrel

BENCHMARK_MAIN();
