// How long the console takes from its start to a main window that shows the server's values:
// kestrel is started attached to upssim on loopback, on an X display of its own, and its window
// is watched until its picture settles with the gauges drawn in the server's values (the
// in-range bands). The watcher runs on another processor than kestrel, upssim and the X server
// (all pinned), and looks at a hash of the window's pixels: the iteration's time is when the
// window first showed its final picture, not when the watcher noticed the picture stayed.
// Each iteration starts a fresh process. A second figure: the start to a painted main window
// when the server takes the connection and never answers (upssim's fault silence).
//
//   taskset -c A,B build/main/bench/startup_bench [--benchmark_min_time=5]
//   KESTREL_STARTUP_PROGRAM=/path/to/kestrel   measures another build of the program
//
// The program's side runs on the first allowed processor, the watcher on the second (on the
// same one when only one is allowed).
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <benchmark/benchmark.h>
#include <sched.h>
#include <signal.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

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
// Pixels of the main window's fill (WINDOWCOLOR, light grey) in a painted window.
constexpr int kPaintedFill = 10000;
constexpr auto kLimit = std::chrono::seconds(30);

int IgnoreError(Display*, XErrorEvent*) {
    return 0;
}

// How long the picture must stay the same to count as settled.
constexpr auto kSettled = std::chrono::milliseconds(750);

// The processors allowed to this process, in order.
std::vector<int> AllowedCpus() {
    std::vector<int> cpus;
    cpu_set_t allowed;
    if (sched_getaffinity(0, sizeof allowed, &allowed) == 0) {
        for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu) {
            if (CPU_ISSET(cpu, &allowed)) {
                cpus.push_back(cpu);
            }
        }
    }
    return cpus;
}

void PinTo(int cpu) {
    cpu_set_t one;
    CPU_ZERO(&one);
    CPU_SET(cpu, &one);
    (void)sched_setaffinity(0, sizeof one, &one);  // unpinned figures are still figures
}

// The mapped top-level titled "Kestrel plus", or 0.
Window FindMainWindow(Display* display) {
    Window found = 0;
    Window root = DefaultRootWindow(display);
    Window parent = 0;
    Window* children = nullptr;
    unsigned int count = 0;
    if (XQueryTree(display, root, &root, &parent, &children, &count)) {
        for (unsigned int i = 0; i < count && found == 0; ++i) {
            char* name = nullptr;
            XWindowAttributes attributes{};
            if (XFetchName(display, children[i], &name) && name) {
                if (std::strcmp(name, "Kestrel plus") == 0 &&
                    XGetWindowAttributes(display, children[i], &attributes) &&
                    attributes.map_state == IsViewable) {
                    found = children[i];
                }
                XFree(name);
            }
        }
        XFree(children);
    }
    return found;
}

// One look at the window: a hash of its pixels and how many of them are band pixels.
struct Look {
    bool read = false;
    uint64_t hash = 0;
    int bands = 0;
    int fill = 0;
};

Look LookAtWindow(Display* display, Window window) {
    Look look;
    XWindowAttributes attributes{};
    if (!XGetWindowAttributes(display, window, &attributes) || attributes.width <= 0 ||
        attributes.height <= 0) {
        return look;
    }
    XImage* image = XGetImage(display, window, 0, 0, static_cast<unsigned>(attributes.width),
                              static_cast<unsigned>(attributes.height), AllPlanes, ZPixmap);
    if (image == nullptr) {
        return look;
    }
    look.read = true;
    uint64_t hash = 1469598103934665603ull;  // FNV-1a
    for (int y = 0; y < image->height; ++y) {
        const auto* row = reinterpret_cast<const unsigned char*>(image->data) +
                          static_cast<std::ptrdiff_t>(y) * image->bytes_per_line;
        for (int x = 0; x < image->bytes_per_line; ++x) {
            hash = (hash ^ row[x]) * 1099511628211ull;
        }
    }
    look.hash =
        hash ^ (static_cast<uint64_t>(image->width) << 32) ^ static_cast<uint64_t>(image->height);
    const unsigned long green = image->green_mask;
    const unsigned long others = image->red_mask | image->blue_mask;
    for (int y = 0; y < image->height; ++y) {
        for (int x = 0; x < image->width; ++x) {
            unsigned long p = XGetPixel(image, x, y);
            // Full green, no red, no blue.
            look.bands += (p & green) == green && (p & others) == 0;
            look.fill += p == 0xC0C0C0;
        }
    }
    XDestroyImage(image);
    return look;
}

// Against a server that answers: until the window settles showing the values. Against one that
// takes the connection and never answers (the first attach waits beside the window): until the
// window is mapped and painted.
void MeasureStarts(benchmark::State& state, bool silentServer) {
    // The program's side (X server, upssim, kestrel) on one processor, the watcher on another.
    const std::vector<int> cpus = AllowedCpus();
    const int programCpu = cpus.empty() ? -1 : cpus.front();
    const int watcherCpu = cpus.size() > 1 ? cpus[1] : programCpu;
    if (programCpu >= 0) {
        PinTo(programCpu);
    }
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
    if (silentServer && sim.Control("fault silence") != "ok") {
        state.SkipWithError("upssim refused fault silence");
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
        if (programCpu >= 0) {
            PinTo(programCpu);  // the console inherits it
        }
        const auto start = Clock::now();
        testing::ChildProcess console({program, "-CONNECT", "127.0.0.1"});
        if (watcherCpu >= 0) {
            PinTo(watcherCpu);
        }
        if (!console.Started()) {
            state.SkipWithError("kestrel did not start");
            break;
        }
        Window window = 0;
        Look last;
        Clock::time_point lastChange{};  // when the window first showed its present picture
        bool settled = false;
        while (Clock::now() - start < kLimit) {
            if (window == 0 && (window = FindMainWindow(display)) != 0) {
                windowSeconds += std::chrono::duration<double>(Clock::now() - start).count();
            }
            if (window != 0) {
                const auto at = Clock::now();
                Look look = LookAtWindow(display, window);
                if (silentServer && look.read && look.fill > kPaintedFill) {
                    lastChange = at;
                    settled = true;
                    break;
                }
                if (look.read && (!last.read || look.hash != last.hash)) {
                    last = look;
                    lastChange = at;
                } else if (look.read && last.bands > kPaintedBands && at - lastChange >= kSettled) {
                    settled = true;
                    break;
                }
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        if (!settled) {
            state.SkipWithError(silentServer ? "the main window was never painted"
                                             : "the main window never settled showing the values");
            break;
        }
        state.SetIterationTime(std::chrono::duration<double>(lastChange - start).count());
        kill(console.Pid(), SIGTERM);
        (void)console.Wait(30000);
        // The next process starts on an empty screen.
        while (FindMainWindow(display) != 0 && Clock::now() - start < 2 * kLimit) {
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
void BM_StartToPaintedValues(benchmark::State& state) {
    MeasureStarts(state, false);
}
BENCHMARK(BM_StartToPaintedValues)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10);

void BM_StartToPaintedWindowOnASilentServer(benchmark::State& state) {
    MeasureStarts(state, true);
}
BENCHMARK(BM_StartToPaintedWindowOnASilentServer)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(10);

}  // namespace
}  // namespace kestrel

BENCHMARK_MAIN();
