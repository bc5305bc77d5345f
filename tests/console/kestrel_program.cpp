/*
 * Brings up the real console program against a simulated server on a private X display, one step
 * at a time. Each step returns false once the test has failed or been skipped, and Up chains them
 * so that the first false stops the rest. The order matters: the installation's ini is made from
 * the running server, and the child inherits the environment that Install sets.
 */
#include "tests/console/kestrel_program.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "tests/console/x_top_level.h"
#include "tests/support/eventually.h"

namespace kestrel::testing {
namespace {

constexpr unsigned long kLightGray = 0xC0C0C0;  // WINDOWCOLOR: the main window's fill

// For steps whose work returns no result: a fatal failure or skip recorded in the test so far is
// what stops them.
bool GoesOn() {
    return !::testing::Test::HasFatalFailure() && !::testing::Test::IsSkipped();
}

// The test is skipped, or has failed as an ASSERT fails it (a fixture's body does not run then);
// it ends once the step says it may not go on.
void Skip(const std::string& why) {
    // GTEST_SKIP and FAIL return from the function they stand in and need it to be void, so steps
    // returning bool call these wrappers and then return false themselves.
    GTEST_SKIP() << why;
}
void Fail(const std::string& why) {
    FAIL() << why;
}

}  // namespace

KestrelProgram::KestrelProgram() {
    config_.computerName = "OSPREY";
}

KestrelProgram::~KestrelProgram() {
    // The program is stopped first, while the server, installation and display it uses still
    // exist.
    if (child_) {
        child_->Kill();
        child_.reset();
    }
    unsetenv("KESTREL_BROADCASTTARGETS");
}

bool KestrelProgram::OpenSession(bool windowManager) {
    // Ends the old session before the new one is built; assignment alone would build the new one
    // first.
    session_.reset();
    if (windowManager && std::system("command -v openbox >/dev/null 2>&1") != 0) {
        Skip("no window manager (openbox)");
        return false;
    }
    session_ = std::make_unique<XSession>(windowManager);
    if (session_->Display().empty()) {
        // Where a session is required, a missing display fails the test instead of skipping it.
        if (XSession::Required()) {
            Fail("no private X session: " + session_->Problem());
            return false;
        }
        Skip("no private X session: " + session_->Problem());
        return false;
    }
    return true;
}

bool KestrelProgram::StartServer() {
    sim_ = std::make_unique<UpsSimServer>(config_);
    const std::string problem = sim_->Start();
    if (!problem.empty()) {
        Fail("upssim did not start: " + problem);
        return false;
    }
    return true;
}

bool KestrelProgram::Install(const std::string& upsKeys, const std::string& sections) {
    InstallationOptions options;
    // Needs the server object, so StartServer comes before this.
    options.kestrelIni = TcpOnlyKestrelIni(*sim_, upsKeys, sections);
    install_ = std::make_unique<Installation>(options);
    setenv("KESTREL_BROADCASTTARGETS", "127.0.0.1", 1);
    return GoesOn();
}

bool KestrelProgram::Start() {
    if (child_) {
        // A second Start replaces the running program and keeps the same server and installation.
        child_->Kill();
    }
    child_ = std::make_unique<ChildProcess>(
        std::vector<std::string>{KESTREL_PROGRAM, "-CONNECT", "127.0.0.1"});
    if (!child_->Started()) {
        Fail("kestrel did not start");
        return false;
    }
    return true;
}

bool MainWindowPainted(pid_t pid) {
    return WaitOnDisplay(
        [&] {
            // The title can exist before anything is drawn, so more than 10000 pixels of the fill
            // colour are also needed.
            return TopLevelExists(pid, kKestrelTitle) &&
                   CountInWindow(pid, kKestrelTitle, kLightGray) > 10000;
        },
        120);
}

bool KestrelProgram::AwaitMainWindow() {
    const bool painted = MainWindowPainted(Pid());
    if (!painted) {
        Fail("no painted main window");
    }
    return painted;
}

bool KestrelProgram::TakeKeyboard() {
    const pid_t pid = Pid();
    ScreenRect main;
    if (!TopLevelRect(pid, kKestrelTitle, main)) {
        Fail("no main window");
        return false;
    }
    // Clicks the centre: a window at x 100 and 640 wide is clicked at x 420.
    if (!ClickOnScreen(main.x + main.width / 2, main.y + main.height / 2)) {
        Fail("no XTEST");
        return false;
    }
    // The window manager hands the window the keyboard a moment after the click.
    if (!Eventually([&] { return TopLevelHasKeyboard(pid, kKestrelTitle); })) {
        Fail("the main window never had the keyboard");
        return false;
    }
    // Having the keyboard does not show that the program has dealt with the click, so its answer
    // to a ping is awaited as well.
    const bool handled = TopLevelAnswersPing(pid, kKestrelTitle, 60);
    if (!handled) {
        Fail("the click was not handled");
    }
    return handled;
}

bool KestrelProgram::Up(bool windowManager, bool keyboard) {
    // Without keyboard, the last step is left out and the window is only known to be painted.
    return OpenSession(windowManager) && StartServer() && Install() && Start() &&
           AwaitMainWindow() && (!keyboard || TakeKeyboard());
}

}  // namespace kestrel::testing
