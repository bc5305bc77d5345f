#pragma once

// The real kestrel program as the program tests meet it: on an X display of its own (with or
// without openbox), attached over TCP on loopback to an upssim computer named OSPREY, its main
// window painted and, once clicked into, holding the keyboard. Each step fails or skips the test
// as it must and says whether the test may go on, so that a test or fixture takes the steps it
// needs, in its own order, and sets the server up between them.

#include <sys/types.h>

#include <memory>
#include <string>

#include "tests/support/child_process.h"
#include "tests/support/installation.h"
#include "tests/support/upssim_harness.h"
#include "tests/support/x_session.h"

namespace kestrel::testing {

// The main window's title; its notes carry it too.
inline constexpr const char* kKestrelTitle = "Kestrel plus";

// Waits until the process's main window is on the display and painted; false after two minutes.
[[nodiscard]] bool MainWindowPainted(pid_t pid);

class KestrelProgram {
  public:
    KestrelProgram();
    KestrelProgram(const KestrelProgram&) = delete;
    KestrelProgram& operator=(const KestrelProgram&) = delete;
    // Kills the program and forgets the broadcast target.
    ~KestrelProgram();

    // The private X display; with `windowManager`, openbox on it (the test skips without it).
    // A session made before goes first, so the program must have ended.
    [[nodiscard]] bool OpenSession(bool windowManager);
    // upssim started, with Config() as set before.
    [[nodiscard]] bool StartServer();
    // The installation, its KESTREL.INI reaching the server over TCP alone (TcpOnlyKestrelIni's
    // `upsKeys` and `sections`); discovery is sent to loopback alone.
    [[nodiscard]] bool Install(const std::string& upsKeys = "", const std::string& sections = "");
    // The program attached at start ("-CONNECT 127.0.0.1"); a program started before is killed.
    [[nodiscard]] bool Start();
    // Its main window on the display and painted.
    [[nodiscard]] bool AwaitMainWindow();
    // A click into the main window's middle, below its menu bar: the window has the keyboard
    // and has handled the click.
    [[nodiscard]] bool TakeKeyboard();
    // All of the above, the keyboard taken when `keyboard`.
    [[nodiscard]] bool Up(bool windowManager, bool keyboard = true);

    UpsSimConfig& Config() { return config_; }
    UpsSimServer& Sim() { return *sim_; }
    const UpsSimServer& Sim() const { return *sim_; }
    ChildProcess& Child() { return *child_; }
    // Whether the program runs; Forget() once it has ended and was waited for.
    bool Running() const { return child_ != nullptr; }
    void Forget() { child_.reset(); }
    pid_t Pid() const { return child_ ? child_->Pid() : 0; }

  private:
    UpsSimConfig config_;
    std::unique_ptr<XSession> session_;
    std::unique_ptr<UpsSimServer> sim_;
    std::unique_ptr<Installation> install_;
    std::unique_ptr<ChildProcess> child_;
};

}  // namespace kestrel::testing
