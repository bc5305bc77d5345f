// The kestrel program on an X display of its own, as a user meets it: the class its windows
// carry, a termination request while a menu is pulled down, and a first attach that waits on a
// server that never answers.

#include <X11/keysym.h>
#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sched.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "platform/kernel/kernel_object.h"
#include "tests/console/kestrel_program.h"
#include "tests/console/scheduling_window_state.h"
#include "tests/console/x_top_level.h"
#include "tests/support/child_process.h"
#include "tests/support/eventually.h"
#include "tests/support/installation.h"
#include "tests/support/test_root.h"
#include "tests/support/upssim_harness.h"
#include "tests/support/watchdog.h"
#include "tests/support/x_session.h"

// Xlib after the others: its macros (None, Bool) would break them.
#include <X11/Xlib.h>
#include <X11/keysym.h>

namespace kestrel {
namespace {

using testing::Eventually;

constexpr const char* kTitle = testing::kKestrelTitle;

// A TCP port on loopback that takes connections (the kernel completes them) and never answers.
class SilentPort {
  public:
    SilentPort() {
        fd_ = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (fd_ < 0 || bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
            listen(fd_, 8) != 0 ||
            getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
            return;
        }
        port_ = ntohs(address.sin_port);
    }
    ~SilentPort() {
        for (int fd : taken_) {
            close(fd);
        }
        if (fd_ >= 0) {
            close(fd_);
        }
    }
    SilentPort(const SilentPort&) = delete;
    SilentPort& operator=(const SilentPort&) = delete;
    int Port() const { return port_; }

    // Whether a client is connected and still waiting: a connection it made is open (it gives
    // up, and closes its connections, once its attach fails).
    bool ClientWaiting() {
        for (int fd; (fd = accept4(fd_, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC)) >= 0;) {
            taken_.push_back(fd);
        }
        std::vector<int> open;
        for (int fd : taken_) {
            char buffer[4096];
            ssize_t got;
            while ((got = recv(fd, buffer, sizeof buffer, 0)) > 0) {
            }
            if (got == 0) {
                close(fd);  // closed by the client
            } else {
                open.push_back(fd);
            }
        }
        taken_.swap(open);
        return !taken_.empty();
    }

  private:
    int fd_ = -1;
    int port_ = 0;
    std::vector<int> taken_;
};

bool Ended(testing::ChildProcess& child, int& status) {
    status = child.Wait(60000);
    return status != -1;
}

// The program ends on SIGTERM whatever loop runs: here FLTK's own, of a pulled-down menu, which
// held the request until the user closed the menu.
TEST(ConsoleLifecycleTest, SigtermEndsTheProgramWhileAMenuIsPulledDown) {
    testing::Watchdog watchdog(180, "the kestrel program");
    // Attached to a server: without one the console opens its server dialog, whose modal loop
    // leaves the menu bar to nobody.
    testing::KestrelProgram program;
    if (!program.Up(false, false)) {
        return;
    }
    const pid_t pid = program.Pid();
    // Desktops group and name the program's windows by this class.
    EXPECT_EQ(testing::TopLevelClass(pid, kTitle),
              (std::pair<std::string, std::string>{"kestrel", "Kestrel"}));
    // The program centres its main window once it knows its size, after it was mapped: the
    // click goes to the bar where it stands once the program has handled all it was sent.
    ASSERT_TRUE(testing::TopLevelAnswersPing(pid, kTitle, 60));

    testing::ScreenRect rect;
    ASSERT_TRUE(testing::TopLevelRect(pid, kTitle, rect));
    ASSERT_TRUE(testing::ClickOnScreen(rect.x + 20, rect.y + 12)) << "no XTEST";  // the bar
    ASSERT_TRUE(testing::WaitOnDisplay([] { return testing::MappedPopups() > 0; }, 60))
        << "the menu did not open";
    ASSERT_EQ(kill(pid, SIGTERM), 0);
    int status = 0;
    ASSERT_TRUE(Ended(program.Child(), status)) << "still running with its menu pulled down";
    EXPECT_TRUE(WIFEXITED(status)) << "signal " << (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
    EXPECT_EQ(WEXITSTATUS(status), 1);
}

// Alt and a menu's letter open that menu from the keyboard, after the user clicked into the
// window (a pane has the keyboard then), and with a window manager, which gives the window
// the focus at once. Keys and clicks go through the X server, as the user's do.
TEST(ConsoleLifecycleTest, AltAndAMenusLetterOpenItWhereverTheKeyboardIs) {
    testing::Watchdog watchdog(300, "the kestrel program");
    testing::KestrelProgram program;
    ASSERT_TRUE(program.StartServer());
    ASSERT_TRUE(program.Install());
    for (bool windowManager : {true, false}) {
        SCOPED_TRACE(windowManager ? "openbox" : "no window manager");
        // Into the window, below its menu bar: a pane takes the keyboard.
        if (!program.OpenSession(windowManager) || !program.Start() || !program.AwaitMainWindow() ||
            !program.TakeKeyboard()) {
            return;
        }
        const pid_t pid = program.Pid();
        for (const KeySym letter : {XK_h, XK_s}) {
            ASSERT_TRUE(testing::PressKeysOnScreen(XK_Alt_L, letter)) << "no XTEST";
            ASSERT_TRUE(testing::WaitOnDisplay([] { return testing::MappedPopups() > 0; }, 30))
                << "Alt+" << XKeysymToString(letter) << " opened no menu";
            ASSERT_TRUE(testing::PressKeysOnScreen(0, XK_Escape));
            ASSERT_TRUE(testing::WaitOnDisplay([] { return testing::MappedPopups() == 0; }, 30))
                << "Escape left the menu open";
            // The next keys only once the program is back from the menu's loop.
            ASSERT_TRUE(testing::TopLevelAnswersPing(pid, kTitle, 60));
        }
        ASSERT_EQ(kill(pid, SIGTERM), 0);
        int status = 0;
        EXPECT_TRUE(Ended(program.Child(), status));
        program.Forget();
    }
}

// Esc and Enter reach the scheduling window wherever its keyboard is: as it opened, in one of
// its buttons (Tab), or in its calendar (a click into a cell), each time after a click on its
// title bar, as the user moves the window. Esc closes it, Enter presses its OK; nothing was
// changed, so both close it at once. The window manager (openbox) gives the keyboard to the
// window a title-bar click is on.
TEST(ConsoleLifecycleTest, EscAndEnterReachTheSchedulingWindowWhereverItsKeyboardIs) {
    testing::Watchdog watchdog(600, "the kestrel program");
    // The window manager (openbox) gives the title bar.
    testing::KestrelProgram program;
    if (!program.Up(true)) {
        return;
    }
    const pid_t pid = program.Pid();
    constexpr const char* kScheduling = "Planwise Scheduling";
    enum class Keyboard { kAsOpened, kButton, kCalendar };
    for (const Keyboard where : {Keyboard::kAsOpened, Keyboard::kButton, Keyboard::kCalendar}) {
        for (const KeySym key : {XK_Escape, XK_Return}) {
            SCOPED_TRACE(::testing::Message()
                         << "keyboard " << static_cast<int>(where) << ", " << XKeysymToString(key));
            // Configuration, Scheduled Tests and Shutdowns.
            ASSERT_TRUE(testing::PressKeysOnScreen(XK_Alt_L, XK_c)) << "no XTEST";
            ASSERT_TRUE(testing::WaitOnDisplay([] { return testing::MappedPopups() > 0; }, 30));
            ASSERT_TRUE(testing::PressKeysOnScreen(0, XK_s));
            ASSERT_TRUE(testing::WaitOnDisplay(
                [&] { return testing::TopLevelExists(pid, kScheduling); }, 60))
                << "no scheduling window";
            ASSERT_TRUE(
                testing::WaitOnDisplay([&] { return testing::SchedulingWindowRead(pid); }, 60))
                << "the scheduling window did not read its schedules";
            ASSERT_TRUE(Eventually([&] { return testing::TopLevelHasKeyboard(pid, kScheduling); }));
            ASSERT_TRUE(testing::TopLevelAnswersPing(pid, kScheduling, 60));
            testing::ScreenRect rect;
            ASSERT_TRUE(testing::TopLevelRect(pid, kScheduling, rect));
            const int frameTop = testing::TopLevelFrameTop(pid, kScheduling);
            ASSERT_GT(frameTop, 4) << "no title bar";
            if (where == Keyboard::kButton) {
                // From the type list (the first control) past the calendar to a button.
                ASSERT_TRUE(testing::PressKeysOnScreen(0, XK_Tab));
                ASSERT_TRUE(testing::PressKeysOnScreen(0, XK_Tab));
            } else if (where == Keyboard::kCalendar) {
                // A cell of the calendar, which fills the window's middle.
                ASSERT_TRUE(
                    testing::ClickOnScreen(rect.x + rect.width / 2, rect.y + rect.height / 2));
            }
            ASSERT_TRUE(testing::TopLevelAnswersPing(pid, kScheduling, 60));
            ASSERT_TRUE(testing::ClickOnScreen(rect.x + rect.width / 2, rect.y - frameTop / 2));
            ASSERT_TRUE(Eventually([&] { return testing::TopLevelHasKeyboard(pid, kScheduling); }));
            ASSERT_TRUE(testing::TopLevelAnswersPing(pid, kScheduling, 60));
            ASSERT_TRUE(testing::PressKeysOnScreen(0, key));
            ASSERT_TRUE(testing::TopLevelAnswersPing(pid, kTitle, 60));
            const bool closed = testing::WaitOnDisplay(
                [&] { return !testing::TopLevelExists(pid, kScheduling); }, 30);
            EXPECT_TRUE(closed) << "the key did not reach the window";
            if (!closed) {
                ASSERT_TRUE(testing::CloseTopLevel(pid, kScheduling));
                ASSERT_TRUE(testing::WaitOnDisplay(
                    [&] { return !testing::TopLevelExists(pid, kScheduling); }, 60));
            }
            ASSERT_TRUE(Eventually([&] { return testing::TopLevelHasKeyboard(pid, kTitle); }));
            ASSERT_TRUE(testing::TopLevelAnswersPing(pid, kTitle, 60));
        }
    }
    ASSERT_EQ(kill(pid, SIGTERM), 0);
    int status = 0;
    EXPECT_TRUE(Ended(program.Child(), status));
}

// Keys as the user presses them: digits, and '>' for the Right arrow key.
void PressKeys(const std::string& keys) {
    for (char k : keys) {
        const KeySym key = k == '>' ? XK_Right : XK_0 + static_cast<KeySym>(k - '0');
        ASSERT_TRUE(testing::PressKeysOnScreen(0, key)) << "no XTEST";
    }
}

// The user plans a shutdown from the keyboard: in the new event's date fields the month, Right,
// the day, Right, the year (a part that moved on after its two digits does not move again on
// Right), the times the same way, then OK in the editor and in the scheduling window. The
// server gets the dates and times typed; a date that does not exist is refused with a note.
TEST(ConsoleLifecycleTest, TheDatesAndTimesTypedWithTheArrowKeyAreWhatTheServerGets) {
    testing::Watchdog watchdog(600, "the kestrel program");
    // The window manager (openbox) gives the keyboard.
    testing::KestrelProgram program;
    if (!program.Up(true)) {
        return;
    }
    testing::UpsSimServer& sim = program.Sim();
    const pid_t pid = program.Pid();
    constexpr const char* kScheduling = "Planwise Scheduling";
    constexpr const char* kEditor = "Add New Event";
    // Configuration, Scheduled Tests and Shutdowns; in the window, "Shutdown...": the keyboard is
    // then in the new event's editor, on its type list.
    auto openEditor = [&] {
        ASSERT_TRUE(testing::PressKeysOnScreen(XK_Alt_L, XK_c)) << "no XTEST";
        ASSERT_TRUE(testing::WaitOnDisplay([] { return testing::MappedPopups() > 0; }, 30));
        ASSERT_TRUE(testing::PressKeysOnScreen(0, XK_s));
        ASSERT_TRUE(
            testing::WaitOnDisplay([&] { return testing::TopLevelExists(pid, kScheduling); }, 60))
            << "no scheduling window";
        // Its keys work once it has read the schedules.
        ASSERT_TRUE(testing::WaitOnDisplay([&] { return testing::SchedulingWindowRead(pid); }, 60))
            << "the scheduling window did not read its schedules";
        ASSERT_TRUE(Eventually([&] { return testing::TopLevelHasKeyboard(pid, kScheduling); }));
        ASSERT_TRUE(testing::TopLevelAnswersPing(pid, kScheduling, 60));
        // From the filter list (the first control) past the calendar and the event list.
        for (int tab = 0; tab < 3; ++tab) {
            ASSERT_TRUE(testing::PressKeysOnScreen(0, XK_Tab));
        }
        ASSERT_TRUE(testing::PressKeysOnScreen(0, XK_space));  // Enter would be OK's
        ASSERT_TRUE(
            testing::WaitOnDisplay([&] { return testing::TopLevelExists(pid, kEditor); }, 60))
            << "no editor";
        ASSERT_TRUE(Eventually([&] { return testing::TopLevelHasKeyboard(pid, kEditor); }));
        ASSERT_TRUE(testing::TopLevelAnswersPing(pid, kEditor, 60));
        // Past the type and mode lists to the start date, its weekday current.
        for (int tab = 0; tab < 2; ++tab) {
            ASSERT_TRUE(testing::PressKeysOnScreen(0, XK_Tab));
        }
    };
    // A year on, so that the date is never in the past.
    const std::time_t now = std::time(nullptr);
    struct tm today {};
    localtime_r(&now, &today);
    char yy[16];
    std::snprintf(yy, sizeof yy, "%02d", (today.tm_year + 1) % 100);

    openEditor();
    if (HasFatalFailure()) {
        return;
    }
    // Start date, time, end date, time.
    PressKeys(std::string(">12>28>") + yy);
    ASSERT_TRUE(testing::PressKeysOnScreen(0, XK_Tab));
    PressKeys("10>00");
    ASSERT_TRUE(testing::PressKeysOnScreen(0, XK_Tab));
    PressKeys(std::string(">12>28>") + yy);
    ASSERT_TRUE(testing::PressKeysOnScreen(0, XK_Tab));
    PressKeys("22>30");
    ASSERT_TRUE(testing::PressKeysOnScreen(0, XK_Tab));  // OK
    ASSERT_TRUE(testing::PressKeysOnScreen(0, XK_Return));
    ASSERT_TRUE(testing::WaitOnDisplay([&] { return !testing::TopLevelExists(pid, kEditor); }, 60))
        << "the editor stayed open";
    ASSERT_TRUE(Eventually([&] { return testing::TopLevelHasKeyboard(pid, kScheduling); }));
    ASSERT_TRUE(testing::TopLevelAnswersPing(pid, kScheduling, 60));
    // The keyboard is back on "Shutdown...", where Enter would press it: from the calendar (a
    // click on the window's middle) Enter is OK's.
    testing::ScreenRect rect;
    ASSERT_TRUE(testing::TopLevelRect(pid, kScheduling, rect));
    ASSERT_TRUE(testing::ClickOnScreen(rect.x + rect.width / 2, rect.y + rect.height / 2));
    ASSERT_TRUE(testing::TopLevelAnswersPing(pid, kScheduling, 60));
    ASSERT_TRUE(testing::PressKeysOnScreen(0, XK_Return));
    ASSERT_TRUE(
        testing::WaitOnDisplay([&] { return !testing::TopLevelExists(pid, kScheduling); }, 60))
        << "the scheduling window stayed open";
    const std::string record =
        std::string("Specific,12/28/") + yy + ",10:00,12/28/" + yy + ",22:30#";
    auto written = [&] {
        for (const std::string& request : sim.Requests()) {
            if (request.find("8022") != std::string::npos &&
                request.find(record) != std::string::npos) {
                return true;
            }
        }
        return false;
    };
    ASSERT_TRUE(Eventually(written)) << "no write of " << record;

    // A date that does not exist is refused with a note; the editor then has the keyboard again.
    openEditor();
    if (HasFatalFailure()) {
        return;
    }
    PressKeys(std::string(">02>30>") + yy);
    ASSERT_TRUE(
        testing::WaitOnDisplay([&] { return !testing::TopLevelHasKeyboard(pid, kEditor); }, 30))
        << "no note";
    const std::string picture = testing::TestRoot() + "/editor-date-refused.png";
    testing::ChildProcess shot({SCREENSHOT_PROGRAM, picture});
    EXPECT_EQ(shot.Wait(60000), 0) << picture;
    ASSERT_TRUE(testing::PressKeysOnScreen(0, XK_Return));  // the note's OK
    ASSERT_TRUE(Eventually([&] { return testing::TopLevelHasKeyboard(pid, kEditor); }));
    ASSERT_TRUE(testing::TopLevelAnswersPing(pid, kEditor, 60));
    ASSERT_EQ(kill(pid, SIGTERM), 0);
    int status = 0;
    EXPECT_TRUE(Ended(program.Child(), status));
}

// Started from a desktop's menu without a UPS server installation, the console says so in a box
// on the display, "Message from Kestrel", and ends; the box stays until the user closes it.
TEST(ConsoleLifecycleTest, WithoutAServerInstallationABoxOnTheDesktopSaysSo) {
    KESTREL_X_SESSION(session, true);
    testing::Watchdog watchdog(180, "the kestrel program");
    testing::InstallationOptions options;
    options.kestrelIni.reset();
    testing::Installation install(options);
    ASSERT_EQ(unlink(install.RegistryFile().c_str()), 0);  // no server is installed
    testing::ChildProcess kestrel({KESTREL_PROGRAM});
    ASSERT_TRUE(kestrel.Started());
    int status = 0;
    ASSERT_TRUE(Ended(kestrel, status));
    EXPECT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 1);
    EXPECT_TRUE(testing::WaitOnDisplay(
        [] { return testing::TopLevelExists(0, "Message from Kestrel"); }, 60))
        << "no box on the desktop";
    const std::string picture = testing::TestRoot() + "/console-no-installation.png";
    testing::ChildProcess shot({SCREENSHOT_PROGRAM, picture});
    EXPECT_EQ(shot.Wait(60000), 0) << picture;
    EXPECT_TRUE(testing::CloseTopLevel(0, "Message from Kestrel"));
}

// The object files in the Root's objects directory.
std::set<std::string> ObjectFiles(const std::string& root) {
    std::set<std::string> files;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(root + "/objects", error)) {
        const std::string name = entry.path().filename().string();
        if (name.size() > 5 && name.compare(name.size() - 5, 5, ".kobj") == 0) {
            files.insert(name);
        }
    }
    return files;
}

// A console that is killed leaves the files of its named objects (its status mutex among them);
// the next program to start removes them, whatever it goes on to do (here: it finds no server
// installation and ends), and keeps the files of the objects that live processes hold. (What
// that program leaves in its turn, as its box's process ends, is for the start after it.)
TEST(ConsoleLifecycleTest, AStartRemovesTheObjectFilesThatAKilledConsoleLeft) {
    KESTREL_X_SESSION(session, false);
    testing::Watchdog watchdog(300, "the kestrel program");
    testing::InstallationOptions options;
    options.kestrelIni = "[Communication]\nNetwork=1\nTcpIp=No\nIpxSpx=No\nRpc=Yes\n";
    testing::Installation install(options);
    // A live process's objects: this test's, named as a client's are.
    const std::string live = "Kestrel" + std::to_string(getpid());
    auto liveMutex = platform::KernelMutex::Open(live + "_Status_Mutex", true,
                                                 platform::OpenMode::kCreateOrOpen);
    auto liveEvent = platform::KernelEvent::Open(live + "_Request_List_Event", false, false,
                                                 platform::OpenMode::kCreateOrOpen);
    ASSERT_TRUE(liveMutex && liveEvent);
    const std::set<std::string> held = ObjectFiles(install.Root());
    ASSERT_EQ(held.size(), 2U);

    auto killed =
        std::make_unique<testing::ChildProcess>(std::vector<std::string>{KESTREL_PROGRAM});
    ASSERT_TRUE(killed->Started());
    const pid_t killedPid = killed->Pid();
    const std::string status = "Kestrel" + std::to_string(killedPid) + "_Status_Mutex.kobj";
    ASSERT_TRUE(Eventually([&] { return ObjectFiles(install.Root()).count(status) == 1; },
                           std::chrono::seconds(60)))
        << "the console never took its status mutex";
    killed->Kill();  // SIGKILL, and reaped
    const std::set<std::string> left = ObjectFiles(install.Root());
    ASSERT_EQ(left.count(status), 1U) << "nothing was left to remove";

    ASSERT_EQ(unlink(install.RegistryFile().c_str()), 0);  // it starts, boxes and ends
    testing::ChildProcess next({KESTREL_PROGRAM});
    ASSERT_TRUE(next.Started());
    int ended = 0;
    EXPECT_TRUE(Ended(next, ended));
    const std::set<std::string> after = ObjectFiles(install.Root());
    const std::string killedName = "Kestrel" + std::to_string(killedPid) + "_";
    for (const std::string& file : after) {
        EXPECT_NE(file.rfind(killedName, 0), 0U) << file << " of the killed console stayed";
    }
    for (const std::string& file : held) {
        EXPECT_EQ(after.count(file), 1U) << file << " of a live process went";
    }
    (void)testing::WaitOnDisplay([] { return testing::TopLevelExists(0, "Message from Kestrel"); },
                                 60);
    (void)testing::CloseTopLevel(0, "Message from Kestrel");
}

// In a child with a mount namespace of its own: a copy of the Root on a small tmpfs, mounted
// over it and filled; the console runs there. Answers 0 when it ended by itself with 1 and
// every file of the Root is as it was, 77 when no mount namespace can be had, 100 + the
// signal that ended it, another code for the step that went wrong.
int ConsoleOnAFullDisk(const std::string& root, const std::string& spare) {
    namespace fs = std::filesystem;
    std::map<std::string, std::string> before;
    for (const fs::directory_entry& entry : fs::recursive_directory_iterator(root)) {
        if (entry.is_regular_file()) {
            before[entry.path().string()] = testing::ReadFile(entry.path().string());
        }
    }
    if (unshare(CLONE_NEWNS) != 0 ||
        mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
        mount("tmpfs", spare.c_str(), "tmpfs", 0, "size=256k,mode=0700") != 0) {
        return 77;
    }
    std::error_code failed;
    fs::copy(root, spare, fs::copy_options::recursive, failed);
    if (failed || mount(spare.c_str(), root.c_str(), nullptr, MS_BIND, nullptr) != 0) {
        return 2;
    }
    const std::string filler = root + "/filler";
    const int fill = open(filler.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
    char block[4096] = {};
    while (write(fill, block, sizeof block) > 0) {
    }
    if (errno != ENOSPC) {
        return 3;
    }
    close(fill);
    const pid_t console = fork();
    if (console == 0) {
        execl(KESTREL_PROGRAM, KESTREL_PROGRAM, "-CONNECT", "127.0.0.1", nullptr);
        _exit(127);
    }
    int status = 0;
    if (console < 0 || waitpid(console, &status, 0) != console) {
        return 4;
    }
    if (WIFSIGNALED(status)) {
        return 100 + WTERMSIG(status);
    }
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 1) {
        std::fprintf(stderr, "kestrel ended with %d\n",
                     WIFEXITED(status) ? WEXITSTATUS(status) : -1);
        return 5;
    }
    for (const auto& [path, content] : before) {
        if (!fs::is_regular_file(path) || testing::ReadFile(path) != content) {
            std::fprintf(stderr, "%s is not as it was\n", path.c_str());
            return 6;
        }
    }
    return 0;
}

// The Root on a full disk: the console tells why it cannot run, in a box on the desktop (its
// log cannot take the line), and leaves every file as it was. It had ended by SIGBUS before
// any window.
TEST(ConsoleLifecycleTest, OnAFullDiskTheConsoleSaysWhyAndLosesNothing) {
    if (geteuid() != 0) {
        GTEST_SKIP() << "a tmpfs of its own needs root";
    }
    KESTREL_X_SESSION(session, true);
    testing::Watchdog watchdog(300, "the kestrel program");
    testing::InstallationOptions options;
    options.kestrelIni = "[Communication]\nNetwork=1\nTcpIp=Yes\nIpxSpx=No\nRpc=No\n";
    testing::Installation install(options);
    const std::string spare = testing::TestRoot() + "/full-disk";
    ASSERT_EQ(mkdir(spare.c_str(), 0700), 0);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        _exit(ConsoleOnAFullDisk(install.Root(), spare));
    }
    int status = 0;
    ASSERT_TRUE(Eventually([&] { return waitpid(child, &status, WNOHANG) == child; },
                           std::chrono::seconds(120)))
        << "the console did not end";
    ASSERT_TRUE(WIFEXITED(status));
    if (WEXITSTATUS(status) == 77) {
        GTEST_SKIP() << "no mount namespace here";
    }
    ASSERT_EQ(WEXITSTATUS(status), 0) << "the step that failed (100 + the console's signal)";
    ASSERT_TRUE(testing::WaitOnDisplay(
        [] { return testing::TopLevelExists(0, "Message from Kestrel"); }, 60))
        << "no box on the desktop";
    const std::string picture = testing::TestRoot() + "/console-full-disk.png";
    testing::ChildProcess shot({SCREENSHOT_PROGRAM, picture});
    EXPECT_EQ(shot.Wait(60000), 0) << picture;
    EXPECT_TRUE(testing::CloseTopLevel(0, "Message from Kestrel"));
}

// A FIFO planted at KESTREL.INI is not waited on: the window comes with a note above it that the
// file cannot be read and the built-in settings are used; after the note the console goes on to
// choose a server. (The console had slept in the open for good, with no window at all.)
TEST(ConsoleLifecycleTest, AFifoAtTheConfigurationFileGivesTheWindowAndANote) {
    KESTREL_X_SESSION(session, false);
    testing::Watchdog watchdog(300, "the kestrel program");
    testing::InstallationOptions options;
    options.kestrelIni = "[Communication]\nNetwork=1\nTcpIp=No\nIpxSpx=No\nRpc=No\n";
    testing::Installation install(options);
    const std::string ini = install.ServerFile("KESTREL.INI");
    ASSERT_EQ(unlink(ini.c_str()), 0);
    ASSERT_EQ(mkfifo(ini.c_str(), 0600), 0);
    testing::ChildProcess kestrel({KESTREL_PROGRAM});
    ASSERT_TRUE(kestrel.Started());
    const pid_t pid = kestrel.Pid();
    // The note is titled as the program is.
    ASSERT_TRUE(
        testing::WaitOnDisplay([&] { return testing::TopLevelCount(pid, kTitle) == 2; }, 60))
        << "no window and note";
    const std::string picture = testing::TestRoot() + "/console-fifo-configuration.png";
    testing::ChildProcess shot({SCREENSHOT_PROGRAM, picture});
    EXPECT_EQ(shot.Wait(60000), 0) << picture;
    const std::string logged = testing::ReadFile(install.ServerFile("kestrel.err"));
    EXPECT_NE(logged.find("KESTREL.INI cannot be read: it is not a plain file. Kestrel runs with "
                          "the built-in settings."),
              std::string::npos)
        << logged;
    ASSERT_TRUE(testing::PressKeysOnScreen(0, XK_Return)) << "no XTEST";
    EXPECT_TRUE(
        testing::WaitOnDisplay([&] { return testing::TopLevelExists(pid, "Monitor Server"); }, 60))
        << "no server dialog after the note";
    ASSERT_EQ(kill(pid, SIGTERM), 0);
    int status = 0;
    ASSERT_TRUE(Ended(kestrel, status));
    EXPECT_TRUE(WIFEXITED(status)) << "signal " << (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
    struct stat st {};
    ASSERT_EQ(lstat(ini.c_str(), &st), 0);
    EXPECT_TRUE(S_ISFIFO(st.st_mode)) << "the planted file was replaced";
}

// Without a server chosen the console opens its Monitor Server dialog at start-up, inside the
// task window's creation; SIGTERM ends the program from that dialog's loop too. (The main
// window's close box does nothing under a modal dialog, as on every desktop.)
TEST(ConsoleLifecycleTest, SigtermEndsTheProgramWhileItsServerDialogIsOpen) {
    KESTREL_X_SESSION(session, false);
    testing::Watchdog watchdog(180, "the kestrel program");
    testing::InstallationOptions options;
    options.kestrelIni = "[Communication]\nNetwork=1\nTcpIp=No\nIpxSpx=No\nRpc=No\n";
    testing::Installation install(options);
    testing::ChildProcess kestrel({KESTREL_PROGRAM});
    ASSERT_TRUE(kestrel.Started());
    const pid_t pid = kestrel.Pid();
    ASSERT_TRUE(testing::WaitOnDisplay(
        [&] {
            return testing::TopLevelExists(pid, "Monitor Server") &&
                   testing::TopLevelExists(pid, kTitle);
        },
        60))
        << "no server dialog";
    ASSERT_EQ(kill(pid, SIGTERM), 0);
    int status = 0;
    ASSERT_TRUE(Ended(kestrel, status)) << "still running with its dialog open";
    EXPECT_TRUE(WIFEXITED(status)) << "signal " << (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
    EXPECT_EQ(WEXITSTATUS(status), 1);
}

// While the first attach waits on a server that takes the connection and never answers, the
// window shows, is painted and answers its close box and SIGTERM, and the program ends at once:
// the attach used to run on the user-interface thread, which neither painted nor looked at the
// close box until it timed out, and later the program still waited for it before it ended.
TEST(ConsoleLifecycleTest, TheWindowAnswersWhileTheFirstAttachWaitsOnASilentServer) {
    KESTREL_X_SESSION(session, false);
    testing::Watchdog watchdog(600, "the kestrel program");
    SilentPort command;
    SilentPort alert;
    ASSERT_GT(command.Port(), 0);
    ASSERT_GT(alert.Port(), 0);
    testing::InstallationOptions options;
    // The server's replies are awaited far longer than the test waits for anything.
    options.kestrelIni =
        "[Ups]\nUpsServerResponseTimeout=600\n\n"
        "[Communication]\nRpc=No\nIpxSpx=No\n\n" +
        testing::NetworkPortsSection(command.Port(), alert.Port(), 1);
    testing::Installation install(options);
    // The server computer's share that the access check opens for appending.
    testing::WriteFile(install.Root() + "/unc/localhost/KESTREL/KESTREL.INI", "");
    setenv("KESTREL_BROADCASTTARGETS", "127.0.0.1", 1);

    for (const char* ending : {"close box", "SIGTERM"}) {
        SCOPED_TRACE(ending);
        testing::ChildProcess kestrel({KESTREL_PROGRAM, "-CONNECT", "127.0.0.1"});
        ASSERT_TRUE(kestrel.Started());
        const pid_t pid = kestrel.Pid();
        ASSERT_TRUE(testing::MainWindowPainted(pid)) << "no painted main window";
        EXPECT_TRUE(command.ClientWaiting()) << "painted only once the attach had given up";
        if (std::strcmp(ending, "SIGTERM") == 0) {
            ASSERT_EQ(kill(pid, SIGTERM), 0);
        } else {
            ASSERT_TRUE(testing::CloseTopLevel(pid, kTitle));
        }
        EXPECT_TRUE(
            testing::WaitOnDisplay([&] { return !testing::TopLevelExists(pid, kTitle); }, 60))
            << "the window stayed";
        // Far less than the server's reply time-out: the attach was cut short.
        int status = 0;
        EXPECT_TRUE(Ended(kestrel, status)) << "still waiting for its attach";
        EXPECT_TRUE(WIFEXITED(status)) << "signal " << (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
        EXPECT_EQ(WEXITSTATUS(status), 1);
        kestrel.Kill();                 // and reaped: its connections are closed
        (void)command.ClientWaiting();  // forgets the connections of the program that went
    }
    unsetenv("KESTREL_BROADCASTTARGETS");
}

// FLTK writes the preferences it reads back below $HOME. The console sets every option itself:
// a run leaves nothing, neither in the user's home nor in the Root (once handed to FLTK as HOME).
TEST(ConsoleLifecycleTest, ARunWritesNoToolkitPreferences) {
    KESTREL_X_SESSION(session, false);
    testing::Watchdog watchdog(300, "the kestrel program");
    SilentPort command;
    SilentPort alert;
    ASSERT_GT(command.Port(), 0);
    ASSERT_GT(alert.Port(), 0);
    testing::InstallationOptions options;
    // Nothing answers in the test's time, so no box opens beside the window.
    options.kestrelIni =
        "[Ups]\nUpsServerResponseTimeout=600\n\n"
        "[Communication]\nRpc=No\nIpxSpx=No\n\n" +
        testing::NetworkPortsSection(command.Port(), alert.Port(), 1);
    testing::Installation install(options);
    testing::WriteFile(install.Root() + "/unc/localhost/KESTREL/KESTREL.INI", "");
    const std::string home = testing::TestRoot() + "/home";
    ASSERT_EQ(mkdir(home.c_str(), 0700), 0);
    const char* saved = getenv("HOME");
    const std::string savedHome = saved ? saved : "";
    setenv("HOME", home.c_str(), 1);
    testing::ChildProcess kestrel({KESTREL_PROGRAM, "-CONNECT", "127.0.0.1"});
    if (saved) {
        setenv("HOME", savedHome.c_str(), 1);
    } else {
        unsetenv("HOME");
    }
    ASSERT_TRUE(kestrel.Started());
    const pid_t pid = kestrel.Pid();
    ASSERT_TRUE(testing::MainWindowPainted(pid)) << "no painted main window";
    ASSERT_TRUE(testing::CloseTopLevel(pid, kTitle));
    int status = 0;
    EXPECT_TRUE(Ended(kestrel, status));
    struct stat info {};
    EXPECT_NE(stat((install.Root() + "/.fltk").c_str(), &info), 0) << "written in the Root";
    EXPECT_NE(stat((home + "/.fltk").c_str(), &info), 0) << "written in the home";
}

// A first attach to a server that takes the connection and never answers tells the user so, and
// asks for another server, as a server that is not found does: the console used to show "No
// Comm" and say nothing.
TEST(ConsoleLifecycleTest, AFirstAttachToAServerThatNeverAnswersSaysSo) {
    KESTREL_X_SESSION(session, false);
    testing::Watchdog watchdog(600, "the kestrel program");
    SilentPort command;
    SilentPort alert;
    ASSERT_GT(command.Port(), 0);
    ASSERT_GT(alert.Port(), 0);
    testing::InstallationOptions options;
    options.kestrelIni = "[Communication]\nRpc=No\nIpxSpx=No\n\n" +
                         testing::NetworkPortsSection(command.Port(), alert.Port(), 1);
    testing::Installation install(options);
    testing::WriteFile(install.Root() + "/unc/localhost/KESTREL/KESTREL.INI", "");
    setenv("KESTREL_BROADCASTTARGETS", "127.0.0.1", 1);
    testing::ChildProcess kestrel({KESTREL_PROGRAM, "-CONNECT", "127.0.0.1"});
    ASSERT_TRUE(kestrel.Started());
    const pid_t pid = kestrel.Pid();
    // The note is titled as the program is; it comes once the server's reply is overdue.
    ASSERT_TRUE(
        testing::WaitOnDisplay([&] { return testing::TopLevelCount(pid, kTitle) == 2; }, 180))
        << "no note";
    ASSERT_TRUE(testing::PressKeysOnScreen(0, XK_Return)) << "no XTEST";
    EXPECT_TRUE(
        testing::WaitOnDisplay([&] { return testing::TopLevelExists(pid, "Monitor Server"); }, 60))
        << "no server dialog after the note";
    ASSERT_EQ(kill(pid, SIGTERM), 0);
    int status = 0;
    EXPECT_TRUE(Ended(kestrel, status));
    kestrel.Kill();
    unsetenv("KESTREL_BROADCASTTARGETS");
}

}  // namespace
}  // namespace kestrel
