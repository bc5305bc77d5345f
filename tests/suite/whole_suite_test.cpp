// The suite as a user meets it, installed: on a desktop with a window manager and a system tray,
// the simulated UPS server installed as the server program, kickoff starting traywatch, a double
// click on the tray icon opening the console, a power failure, appsaver saving a document, and
// "Stop UPS Monitoring". A picture of the screen (the tray at the top right, the console) is
// saved at each step in the test's root.

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "platform/config/path.h"
#include "platform/config/registry.h"
#include "platform/process/process.h"
#include "sim/upssim/control_channel.h"
#include "tests/appsaver/saver_settings.h"
#include "tests/support/child_process.h"
#include "tests/support/client_install.h"
#include "tests/support/docapp_harness.h"
#include "tests/support/eventually.h"
#include "tests/support/installation.h"
#include "tests/support/test_root.h"
#include "tests/support/upssim_harness.h"
#include "tests/support/x_session.h"

// Xlib after the others: its macros (None, Bool) would break them.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

namespace kestrel {
namespace {

namespace fs = std::filesystem;
using testing::Eventually;

constexpr int kLong = 60000;  // ms: every wait below is for a condition, this only its limit
const std::string kTrayPrefix = "Kestrel plus Server";
const std::string kConsoleTitle = "Kestrel plus";

struct Placed {
    Window id = 0;
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
};

// The X side of a user: what the screen shows, and the mouse and keys.
class Desk {
  public:
    Desk() : display_(XOpenDisplay(nullptr)) {
        // Windows come and go while they are looked at: a window gone is no failure.
        XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
    }
    ~Desk() {
        if (display_ != nullptr) {
            XCloseDisplay(display_);
        }
    }
    Desk(const Desk&) = delete;
    Desk& operator=(const Desk&) = delete;
    bool Open() const { return display_ != nullptr; }

    // The first viewable window, at any depth, whose name `match` accepts.
    Placed Find(const std::function<bool(const std::string&)>& match) {
        Placed found;
        Walk(DefaultRootWindow(display_), match, found);
        return found;
    }
    Placed Named(const std::string& name) {
        return Find([&](const std::string& n) { return n == name; });
    }
    // The tray icon's window: named by its tooltip.
    Placed TrayIcon() {
        return Find([](const std::string& n) { return n.rfind(kTrayPrefix, 0) == 0; });
    }
    std::string TrayText() {
        const Placed icon = TrayIcon();
        return icon.id != 0 ? NameOf(icon.id) : std::string();
    }

    // The override-redirect windows on the screen: the popup menus.
    std::set<Window> Popups() {
        std::set<Window> popups;
        Window root = 0, parent = 0;
        Window* children = nullptr;
        unsigned int count = 0;
        if (XQueryTree(display_, DefaultRootWindow(display_), &root, &parent, &children, &count)) {
            for (unsigned int i = 0; i < count; ++i) {
                XWindowAttributes a{};
                if (XGetWindowAttributes(display_, children[i], &a) && a.override_redirect &&
                    a.map_state == IsViewable) {
                    popups.insert(children[i]);
                }
            }
            XFree(children);
        }
        return popups;
    }
    Placed Where(Window window) {
        Placed placed;
        XWindowAttributes a{};
        Window child = 0;
        if (XGetWindowAttributes(display_, window, &a) &&
            XTranslateCoordinates(display_, window, DefaultRootWindow(display_), 0, 0, &placed.x,
                                  &placed.y, &child)) {
            placed.id = window;
            placed.width = a.width;
            placed.height = a.height;
        }
        return placed;
    }

    void Click(const Placed& at, unsigned int button, int times = 1) {
        XTestFakeMotionEvent(display_, -1, at.x + at.width / 2, at.y + at.height / 2, 0);
        for (int i = 0; i < times; ++i) {
            XTestFakeButtonEvent(display_, button, True, 0);
            XTestFakeButtonEvent(display_, button, False, 0);
        }
        XFlush(display_);
    }
    void Key(KeySym key) {
        const KeyCode code = XKeysymToKeycode(display_, key);
        XTestFakeKeyEvent(display_, code, True, 0);
        XTestFakeKeyEvent(display_, code, False, 0);
        XFlush(display_);
    }

    // How many pixels of the screen show the colour 0xRRGGBB.
    int Count(uint32_t rgb) {
        const int screen = DefaultScreen(display_);
        XImage* image =
            XGetImage(display_, RootWindow(display_, screen), 0, 0,
                      static_cast<unsigned>(DisplayWidth(display_, screen)),
                      static_cast<unsigned>(DisplayHeight(display_, screen)), AllPlanes, ZPixmap);
        if (image == nullptr) {
            return 0;
        }
        // A 24-bit TrueColor screen (Xvfb's): the pixel is 0xRRGGBB.
        int count = 0;
        for (int y = 0; y < image->height; ++y) {
            for (int x = 0; x < image->width; ++x) {
                count += (XGetPixel(image, x, y) & 0xFFFFFF) == rgb ? 1 : 0;
            }
        }
        XDestroyImage(image);
        return count;
    }

  private:
    std::string NameOf(Window window) {
        char* name = nullptr;
        std::string text;
        if (XFetchName(display_, window, &name) && name != nullptr) {
            text = name;
            XFree(name);
        }
        return text;
    }
    bool Walk(Window window, const std::function<bool(const std::string&)>& match, Placed& found) {
        XWindowAttributes a{};
        if (!XGetWindowAttributes(display_, window, &a) || a.map_state != IsViewable) {
            return false;
        }
        if (window != DefaultRootWindow(display_) && match(NameOf(window))) {
            found = Where(window);
            return true;
        }
        Window root = 0, parent = 0;
        Window* children = nullptr;
        unsigned int count = 0;
        bool done = false;
        if (XQueryTree(display_, window, &root, &parent, &children, &count)) {
            for (unsigned int i = count; i > 0 && !done; --i) {  // the topmost first
                done = Walk(children[i - 1], match, found);
            }
            XFree(children);
        }
        return done;
    }

    Display* display_;
};

constexpr uint32_t kGreen = 0x00FF00;   // INRANGECOLOR: the gauges' bands
constexpr uint32_t kYellow = 0xFFFF00;  // WARNINGCOLOR: "On Battery"
constexpr uint32_t kRed = 0xFF0000;     // ErrorCOLOR: "No Server"

// Right-clicks the tray icon; the menu that opens, 0 when none did. A tooltip shown before the
// click is no menu: the click takes it away.
Window OpenTrayMenu(Desk& desk) {
    const std::set<Window> before = desk.Popups();
    desk.Click(desk.TrayIcon(), Button3);
    Window menu = 0;
    Eventually([&] {
        for (Window w : desk.Popups()) {
            if (before.count(w) == 0) {
                menu = w;
            }
        }
        return menu != 0;
    });
    return menu;
}

class WholeSuiteTest : public ::testing::Test {
  protected:
    void TearDown() override {
        for (const std::string& path : Programs()) {
            for (pid_t pid : platform::FindProcessesByExePath(path)) {
                kill(pid, SIGKILL);
            }
        }
        unsetenv("UPSSIM_OPTIONS");
    }

    std::vector<std::string> Programs() const {
        std::vector<std::string> programs;
        for (const char* name : {"kickoff", "traywatch", "kestrel", "appsaver"}) {
            programs.push_back(prefix_ + "/bin/" + name);
        }
        if (install_) {
            programs.push_back(install_->ServerProgram());
        }
        return programs;
    }
    std::size_t Running(const std::string& program) const {
        return platform::FindProcessesByExePath(prefix_ + "/bin/" + program).size();
    }
    bool ServerRuns() const {
        return platform::FindProcessByExePath(install_->ServerProgram()) != 0;
    }
    void Picture(const std::string& name) {
        const std::string path = testing::TestRoot() + "/" + name;
        testing::ChildProcess shot({SCREENSHOT_PROGRAM, path});
        EXPECT_EQ(shot.Wait(kLong), 0) << path;
        pictures_.push_back(path);
    }

    std::string prefix_;
    std::unique_ptr<testing::Installation> install_;
    std::vector<std::string> pictures_;
};

TEST_F(WholeSuiteTest, TrayAndConsoleFollowTheServerThroughAPowerFailureAndTheStop) {
    if (!testing::TrayManager::Installed()) {
        GTEST_SKIP() << "no tray manager (trayer) installed";
    }
    KESTREL_X_SESSION(session, true);
    testing::TrayManager tray;
    ASSERT_TRUE(tray.Ready()) << "trayer took no tray selection";
    Desk desk;
    ASSERT_TRUE(desk.Open());

    // The suite installed as a user installs it, into a prefix of its own.
    prefix_ = testing::TestRoot() + "/prefix";
    {
        testing::ChildProcess install(
            {KESTREL_CMAKE, "--install", KESTREL_BUILD_DIR, "--prefix", prefix_});
        ASSERT_EQ(install.Wait(kLong), 0) << "cmake --install";
    }
    // The UPS server's installation: upssim as its program, and, as the server's set-up leaves
    // them, kickoff and traywatch in its directory (links to the installed ones) and the
    // console's path in the registry.
    const uint16_t command = testing::FreeLoopbackPort(SOCK_STREAM);
    const uint16_t alert = testing::FreeLoopbackPort(SOCK_STREAM);
    const uint16_t bindery = testing::FreeLoopbackPort(SOCK_DGRAM);  // nobody answers there
    ASSERT_NE(command, 0);
    ASSERT_NE(alert, 0);
    ASSERT_NE(bindery, 0);
    testing::InstallationOptions options;
    options.computerName = "localhost";  // traywatch attaches the local computer
    options.kestrelIni =
        "[Ups]\nSignallingType=Smart\nUpsServerResponseTimeout=60\n\n"
        "[Communication]\nNetwork=1\nTcpIp=Yes\nIpxSpx=No\nRpc=No\n\n"
        "[ErrorLogging]\nErrorLogEnabled=YES\nErrorLogName=kestrel.err\n\n" +
        testing::NetworkPortsSection(command, alert, bindery);
    install_ = std::make_unique<testing::Installation>(options);
    fs::copy_file(testing::UpsSimProgram(), install_->ServerProgram());
    for (const char* program : {"kickoff", "traywatch"}) {
        fs::create_symlink(prefix_ + "/bin/" + program, install_->ServerFile(program));
    }
    const std::string console = prefix_ + "/bin/kestrel";
    ASSERT_EQ(platform::RegSetValueInFile(install_->RegistryFile(), platform::kHkeyLocalMachine,
                                          "SOFTWARE\\NRV\\Kestrel plus\\CurrentVersion",
                                          "ImagePath", platform::kRegSz, console.c_str(),
                                          static_cast<uint32_t>(console.size() + 1)),
              0);
    saver_tests::SetSavingBasics({"Editor"});
    setenv("UPSSIM_OPTIONS",
           ("--command-port " + std::to_string(command) + " --alert-port " + std::to_string(alert) +
            " --udp-port -1 --steady --no-stdin")
               .c_str(),
           1);

    // kickoff starts traywatch and ends; traywatch starts the server and docks into the tray.
    testing::ChildProcess kickoff({prefix_ + "/bin/kickoff", "-CONNECT", "localhost"});
    const int kicked = kickoff.Wait(kLong);
    ASSERT_TRUE(WIFEXITED(kicked)) << kicked;
    EXPECT_EQ(WEXITSTATUS(kicked), 1);
    ASSERT_TRUE(Eventually([&] { return desk.TrayText() == kTrayPrefix + " On Line"; }))
        << "the tray shows \"" << desk.TrayText() << "\"";
    EXPECT_TRUE(ServerRuns());
    EXPECT_EQ(Running("traywatch"), 1U);
    const Placed icon = desk.TrayIcon();
    EXPECT_LE(icon.height, 24) << "docked in the tray, not a window of its own";
    Picture("suite-1-tray-on-line.png");

    // A double click opens the console, which attaches the server traywatch was told of.
    desk.Click(icon, Button1, 2);
    ASSERT_TRUE(Eventually([&] { return desk.Named(kConsoleTitle).id != 0; }))
        << "no console window";
    ASSERT_TRUE(Eventually([&] { return desk.Count(kGreen) > 5000; }))
        << "the console shows no live gauges";
    EXPECT_EQ(desk.Count(kYellow), 0) << "on line: no warning fill";
    // kickoff's arguments came through traywatch to the console unchanged.
    const std::vector<pid_t> consoles = platform::FindProcessesByExePath(console);
    ASSERT_EQ(consoles.size(), 1U);
    EXPECT_EQ(testing::ReadFile("/proc/" + std::to_string(consoles[0]) + "/cmdline"),
              console + std::string(1, '\0') + "-CONNECT" + std::string(1, '\0') + "localhost" +
                  std::string(1, '\0'));
    Picture("suite-2-console-opened.png");
    // Once: another double click brings it forward. The menu that a right click opens after it
    // shows that the double click was handled.
    desk.Click(icon, Button1, 2);
    Window menu = OpenTrayMenu(desk);
    ASSERT_NE(menu, 0U) << "no menu";
    EXPECT_EQ(Running("kestrel"), 1U);
    Picture("suite-3-tray-menu.png");
    desk.Key(XK_Escape);
    ASSERT_TRUE(Eventually([&] { return desk.Popups().count(menu) == 0; }));

    // The mains fail: the console shows the warning at once, the tray at its next poll.
    ASSERT_EQ(sim::SendControl(platform::JoinPath(install_->Root(), "upssim/control"), "powerfail"),
              "ok");
    EXPECT_TRUE(Eventually([&] { return desk.Count(kYellow) > 1500; }))
        << "the console's status shows no power failure";
    EXPECT_TRUE(Eventually([&] { return desk.TrayText() == kTrayPrefix + " On Battery"; }))
        << "the tray shows \"" << desk.TrayText() << "\"";
    Picture("suite-4-power-failure.png");

    // appsaver saves the open document of the known application, and leaves the rest be.
    {
        testing::DocApp editor(DOCAPP_PROGRAM, "editor", {"Report - Editor"});
        ASSERT_TRUE(Eventually([&] { return desk.Named("Report - Editor").id != 0; }));
        testing::ChildProcess saver({prefix_ + "/bin/appsaver"});
        const int saved = saver.Wait(kLong);
        ASSERT_TRUE(WIFEXITED(saved)) << saved;
        EXPECT_EQ(WEXITSTATUS(saved), 1) << "every document saved";
        EXPECT_TRUE(Eventually([&] { return editor.Logged("saved Report - Editor"); }))
            << editor.Log();
        Picture("suite-5-document-saved.png");
    }
    EXPECT_EQ(Running("kestrel"), 1U);
    EXPECT_EQ(Running("traywatch"), 1U);

    // Stop UPS Monitoring: the server ends, traywatch with it, and the console loses it. Its
    // status turns from the warning fill to "No Server" on the error colour, which the utility
    // gauge's bands show as well.
    const int redBefore = desk.Count(kRed);
    menu = OpenTrayMenu(desk);
    ASSERT_NE(menu, 0U) << "no menu";
    desk.Click(desk.Where(menu), Button1);
    EXPECT_TRUE(Eventually([&] { return !ServerRuns(); })) << "the server still runs";
    EXPECT_TRUE(Eventually([&] { return Running("traywatch") == 0; })) << "traywatch runs";
    EXPECT_TRUE(Eventually([&] { return desk.TrayIcon().id == 0; })) << "the icon stays";
    EXPECT_TRUE(Eventually([&] {
        return desk.Count(kYellow) == 0 && desk.Count(kRed) > redBefore + 1500;
    })) << "the console does not show the lost server";
    EXPECT_EQ(Running("kestrel"), 1U) << "the console stays, without a server";
    Picture("suite-6-monitoring-stopped.png");
}

}  // namespace
}  // namespace kestrel
