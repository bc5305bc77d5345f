// How long the console's "System" menu takes to open after a click, against upssim made slow
// (`fault slow 500` and `fault slow 5000`: half a second and five seconds per reply): idle, and
// half a second after a change of the status word, when the windows and the menu rules react to
// it. kestrel runs on an X display of its own; the click is the user's (XTEST), and the time runs
// until the menu is mapped. Each click's time is a counter of its own beside the worst: a mean
// hides the one click that waited for an exchange.
//
//   build/main/bench/menu_open_bench [--benchmark_filter=Change/5000]
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>
#include <benchmark/benchmark.h>
#include <signal.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <thread>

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

int IgnoreError(Display*, XErrorEvent*) {
    return 0;  // the console's windows come and go between the calls
}

// The session's screen, for the looks and the user's clicks and keys; one a run.
Display* gScreen = nullptr;
Display* Screen() {
    return gScreen;
}

// The top-left corner of the mapped top-level window with the title; false when there is none.
bool WindowCorner(const char* title, int& x, int& y) {
    Display* display = Screen();
    Window root = DefaultRootWindow(display);
    Window parent = 0;
    Window* children = nullptr;
    unsigned int count = 0;
    bool found = false;
    if (XQueryTree(display, root, &root, &parent, &children, &count)) {
        for (unsigned int i = 0; i < count && !found; ++i) {
            char* name = nullptr;
            XWindowAttributes attributes{};
            Window child = 0;
            if (XFetchName(display, children[i], &name) && name) {
                found = std::strcmp(name, title) == 0 &&
                        XGetWindowAttributes(display, children[i], &attributes) &&
                        attributes.map_state == IsViewable &&
                        XTranslateCoordinates(display, children[i], root, 0, 0, &x, &y, &child);
                XFree(name);
            }
        }
        XFree(children);
    }
    return found;
}

// Whether a pulled-down menu (an override-redirect window) is mapped.
bool MenuShown() {
    Display* display = Screen();
    Window root = DefaultRootWindow(display);
    Window parent = 0;
    Window* children = nullptr;
    unsigned int count = 0;
    bool shown = false;
    if (XQueryTree(display, root, &root, &parent, &children, &count)) {
        for (unsigned int i = 0; i < count && !shown; ++i) {
            XWindowAttributes attributes{};
            shown = XGetWindowAttributes(display, children[i], &attributes) &&
                    attributes.override_redirect && attributes.map_state == IsViewable;
        }
        XFree(children);
    }
    return shown;
}

void Click(int x, int y) {
    Display* display = Screen();
    XTestFakeMotionEvent(display, DefaultScreen(display), x, y, CurrentTime);
    XTestFakeButtonEvent(display, 1, True, CurrentTime);
    XTestFakeButtonEvent(display, 1, False, CurrentTime);
    XSync(display, False);
}

void PressEscape() {
    Display* display = Screen();
    KeyCode key = XKeysymToKeycode(display, XK_Escape);
    XTestFakeKeyEvent(display, key, True, CurrentTime);
    XTestFakeKeyEvent(display, key, False, CurrentTime);
    XSync(display, False);
}

// Waits until `done` holds or the limit has passed; whether it holds.
template <typename Done>
bool Await(Done done) {
    const auto start = Clock::now();
    while (!done()) {
        if (Clock::now() - start > kLimit) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

// Seconds from the click on "System" to its mapped menu; the menu is closed again.
double OpenSystemMenu() {
    int x = 0;
    int y = 0;
    if (!WindowCorner(kTitle, x, y)) {
        return -1;
    }
    const auto start = Clock::now();
    Click(x + 20, y + 12);  // "System" on the bar
    (void)Await(MenuShown);
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    PressEscape();
    (void)Await([] { return !MenuShown(); });
    return seconds;
}

void MenuOpen(benchmark::State& state, bool statusChange) {
    const auto replyMs = static_cast<int>(state.range(0));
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
    options.kestrelIni = testing::TcpOnlyKestrelIni(sim, "SignallingType=Smart\n");
    testing::Installation install(options);
    setenv("KESTREL_BROADCASTTARGETS", "127.0.0.1", 1);
    XSetErrorHandler(IgnoreError);
    gScreen = XOpenDisplay(nullptr);
    struct CloseScreen {
        ~CloseScreen() {
            if (gScreen) {
                XCloseDisplay(gScreen);
                gScreen = nullptr;
            }
        }
    } closeScreen;
    int event = 0, error = 0, major = 0, minor = 0;
    if (Screen() == nullptr || !XTestQueryExtension(Screen(), &event, &error, &major, &minor)) {
        state.SkipWithError("no display with XTEST");
        return;
    }
    testing::ChildProcess console({KESTREL_PROGRAM, "-CONNECT", "127.0.0.1"});
    const pid_t pid = console.Pid();
    int x = 0;
    int y = 0;
    if (!console.Started() || !Await([&] { return WindowCorner(kTitle, x, y); })) {
        state.SkipWithError("no main window");
        return;
    }
    // Settled on the quick server first: the menu answers at once.
    if (OpenSystemMenu() < 0) {
        state.SkipWithError("no menu");
        return;
    }
    (void)sim.Control("fault slow " + std::to_string(replyMs));
    int word = 0;
    double worst = 0;
    int click = 0;
    for (auto _ : state) {
        if (statusChange) {
            word = word == 0 ? 1 : 0;  // on battery, and back
            (void)sim.Control("set 210 " + std::to_string(word));
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        const double seconds = OpenSystemMenu();
        if (seconds < 0) {
            state.SkipWithError("the window went");
            break;
        }
        worst = std::max(worst, seconds);
        state.counters["click" + std::to_string(++click) + "_s"] = seconds;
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

BENCHMARK(BM_SystemMenuIdle)
    ->Arg(500)
    ->Arg(5000)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(5);
BENCHMARK(BM_SystemMenuAfterStatusChange)
    ->Arg(500)
    ->Arg(5000)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(5);

}  // namespace
}  // namespace kestrel

BENCHMARK_MAIN();
