#pragma once

#include <sys/types.h>

#include <string>

namespace kestrel::testing {

// A private X display for one test: its own Xvfb (so that no other test's windows take the
// focus or the keys), and with `windowManager` an EWMH window manager (openbox) on it. DISPLAY
// points at it while the object lives, for the test and every program it starts.
class XSession {
  public:
    explicit XSession(bool windowManager);
    XSession(const XSession&) = delete;
    XSession& operator=(const XSession&) = delete;
    ~XSession();

    // Empty when it could not start; why in Problem().
    const std::string& Display() const { return display_; }
    const std::string& Problem() const { return problem_; }
    // Whether a test that cannot have the session must fail rather than skip (the test run
    // provides X: KESTREL_DISPLAY_REQUIRED).
    static bool Required();

  private:
    pid_t server_ = -1;
    pid_t manager_ = -1;
    std::string display_;
    std::string problem_;
    std::string previousDisplay_;
    bool hadDisplay_ = false;
};

// A tray manager of the desktop's (trayer, at the top right), run on DISPLAY while it lives.
class TrayManager {
  public:
    TrayManager();
    TrayManager(const TrayManager&) = delete;
    TrayManager& operator=(const TrayManager&) = delete;
    ~TrayManager();

    // Whether it took the tray's selection (_NET_SYSTEM_TRAY_S0) within the time.
    bool Ready() const;
    // Whether trayer is installed (scripts/setup installs it).
    static bool Installed();

  private:
    pid_t pid_ = -1;
};

}  // namespace kestrel::testing

// Starts the session or skips (fails, when X is required) the test.
#define KESTREL_X_SESSION(name, windowManager)                      \
    ::kestrel::testing::XSession name(windowManager);               \
    if (name.Display().empty()) {                                   \
        if (::kestrel::testing::XSession::Required()) {             \
            FAIL() << "no private X session: " << name.Problem();   \
        }                                                           \
        GTEST_SKIP() << "no private X session: " << name.Problem(); \
    }
