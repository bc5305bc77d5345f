/*
 * Starts Xvfb, openbox and trayer as child processes and waits for proof that each is usable, not
 * merely running. The session puts its display number into DISPLAY, which the later children and
 * Xlib calls pick up, so a session must exist before a tray manager is made on it. DISPLAY belongs
 * to the whole process, hence one session at a time.
 */
#include "tests/support/x_session.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <thread>
#include <vector>

namespace kestrel::testing {

namespace {

// Runs a program found through PATH with its standard streams on /dev/null, except that output
// goes to outFd when that is not negative. A failed fork returns -1, which Stop ignores.
pid_t Spawn(const std::vector<std::string>& argv, int outFd) {
    pid_t pid = fork();
    if (pid == 0) {
        if (outFd >= 0) {
            // The copy made by dup2 does not inherit close-on-exec, so descriptor 1 survives
            // execvp while the original pipe ends close.
            dup2(outFd, 1);
        }
        int null = open("/dev/null", O_RDWR);
        dup2(null, 0);
        dup2(null, 2);
        if (outFd < 0) {
            dup2(null, 1);
        }
        std::vector<char*> args;
        for (const std::string& a : argv) {
            args.push_back(const_cast<char*>(a.c_str()));
        }
        args.push_back(nullptr);
        execvp(args[0], args.data());
        // Reached only when execvp failed. _exit skips the exit handlers and stdio buffers copied
        // from the test program, which exit would run and flush a second time.
        _exit(127);
    }
    return pid;
}

void Stop(pid_t& pid) {
    // For kill, 0 and -1 address whole groups of processes, so a pid that was never set must not
    // get that far.
    if (pid <= 0) {
        return;
    }
    // TERM, so that Xvfb removes its lock file and socket.
    kill(pid, SIGTERM);
    // 300 rounds of 10 ms give about 3 seconds before SIGKILL.
    for (int i = 0; i < 300; ++i) {
        if (waitpid(pid, nullptr, WNOHANG) == pid) {
            pid = -1;
            return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
    pid = -1;
}

// The window manager names itself before it manages windows: ready once a probe window of ours
// has been given WM_STATE.
bool ManagerReady(const std::string& display, pid_t manager) {
    Display* d = XOpenDisplay(display.c_str());
    if (!d) {
        return false;
    }
    Atom wmState = XInternAtom(d, "WM_STATE", False);
    Window probe = XCreateSimpleWindow(d, DefaultRootWindow(d), 0, 0, 10, 10, 0, 0, 0);
    XMapWindow(d, probe);
    bool ready = false;
    // Up to 1000 tries, 10 ms apart, so about 10 seconds. A missing property still returns Success
    // with a count of 0, which is why the count is checked too.
    for (int i = 0; i < 1000 && !ready; ++i) {
        Atom type = 0;
        int format = 0;
        unsigned long count = 0, after = 0;
        unsigned char* data = nullptr;
        ready = XGetWindowProperty(d, probe, wmState, 0, 2, False, wmState, &type, &format, &count,
                                   &after, &data) == Success &&
                data && count >= 1;
        if (data) {
            XFree(data);
        }
        if (!ready) {
            // A manager that has ended will never mark the probe, so the wait stops early.
            if (waitpid(manager, nullptr, WNOHANG) == manager) {
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    }
    XDestroyWindow(d, probe);
    XCloseDisplay(d);
    return ready;
}

}  // namespace

bool XSession::Required() {
    const char* required = std::getenv("KESTREL_DISPLAY_REQUIRED");
    return required && std::string(required) == "1";
}

// Failures return early with problem_ set and display_ empty; the destructor still runs and puts
// DISPLAY back.
XSession::XSession(bool windowManager) {
    if (const char* old = std::getenv("DISPLAY")) {
        hadDisplay_ = true;
        previousDisplay_ = old;
    }
    int pipeFds[2];
    if (pipe2(pipeFds, O_CLOEXEC) != 0) {
        problem_ = "pipe";
        return;
    }
    // -displayfd: Xvfb picks a free display and writes its number once it listens.
    server_ = Spawn(
        {"Xvfb", "-displayfd", "1", "-screen", "0", "800x600x24", "-nolisten", "tcp", "-noreset"},
        pipeFds[1]);
    // With the parent's write end closed, Xvfb holds the last one, so its early death shows as end
    // of file instead of a 20-second wait.
    close(pipeFds[1]);
    std::string number;
    pollfd p{pipeFds[0], POLLIN, 0};
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    // The newline marks the number as complete: "1" followed by "2\n" becomes display ":12", not
    // ":1".
    while (std::chrono::steady_clock::now() < deadline && number.find('\n') == std::string::npos) {
        if (poll(&p, 1, 200) > 0) {
            char buffer[32];
            ssize_t n = read(pipeFds[0], buffer, sizeof buffer);
            if (n <= 0) {
                break;
            }
            number.append(buffer, static_cast<size_t>(n));
        }
    }
    close(pipeFds[0]);
    if (number.find('\n') == std::string::npos) {
        problem_ = "Xvfb did not start";
        Stop(server_);
        return;
    }
    const std::string display = ":" + number.substr(0, number.find('\n'));
    // Set before openbox is spawned, because the child copies the environment at fork.
    setenv("DISPLAY", display.c_str(), 1);
    if (windowManager) {
        manager_ = Spawn({"openbox", "--sm-disable"}, -1);
        const bool ready = ManagerReady(display, manager_);
        if (!ready) {
            problem_ = "openbox did not start (is it installed? scripts/setup)";
            Stop(manager_);
            Stop(server_);
            return;
        }
    }
    // Set last, since a non-empty value tells callers that the session is usable.
    display_ = display;
}

TrayManager::TrayManager() {
    pid_ = Spawn({"trayer", "--edge", "top", "--align", "right", "--widthtype", "pixel", "--width",
                  "100", "--height", "24"},
                 -1);
}

TrayManager::~TrayManager() {
    Stop(pid_);
}

bool TrayManager::Ready() const {
    Display* display = XOpenDisplay(nullptr);
    if (display == nullptr) {
        return false;
    }
    const Atom selection = XInternAtom(display, "_NET_SYSTEM_TRAY_S0", False);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    bool owned = false;
    // The selection has an owner once a tray manager has claimed it. Looks every 20 ms for up to
    // 30 seconds, and not at all when the fork failed.
    while (pid_ > 0 && !(owned = XGetSelectionOwner(display, selection) != 0L) &&
           std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    XCloseDisplay(display);
    return owned;
}

bool TrayManager::Installed() {
    return std::system("command -v trayer >/dev/null 2>&1") == 0;
}

// The window manager is a client of the server, so it goes first. A DISPLAY that was unset before
// is unset again, not left empty.
XSession::~XSession() {
    Stop(manager_);
    Stop(server_);
    if (hadDisplay_) {
        setenv("DISPLAY", previousDisplay_.c_str(), 1);
    } else {
        unsetenv("DISPLAY");
    }
}

}  // namespace kestrel::testing
