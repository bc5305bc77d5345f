#pragma once

// traywatch: the tray icon that follows the local UPS server, its poll thread, and the
// program's flow from start to end.

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "foundation/thread.h"
#include "platform/kernel/message_queue.h"
#include "platform/tray/tray_icon.h"
#include "traywatch/tray_services.h"

namespace kestrel {

inline constexpr int32_t kStopMonitoringCommand = 101;
// Posted by the poll thread when the server this program started has ended (wParam: its pid,
// lParam: 1 when it had answered as this user's server).
inline constexpr uint32_t kMessageServerEnded = 0x0401;
inline constexpr const char* kStopMonitoringText = "Stop &UPS Monitoring";
// The destruction message's wParam when the poll thread saw the server's stop event.
inline constexpr uint64_t kDestroyForServerStop = 1;

// The waits of the program; tests shorten them.
struct TrayTimings {
    int32_t pollMs = 4000;
    int32_t serverExitMs = 9000;
};

class TrayWindow;

class PollLoopThread : public Thread {
  public:
    // `showRequests` (may be null): a newer copy's requests to show the icon, waited on with
    // the rest and closed as the thread ends, when the program is no longer one that runs.
    PollLoopThread(TrayWindow& window, std::unique_ptr<platform::KernelEvent> showRequests);
    void Run() override;
    int32_t LastStatus() const { return lastStatus_.load(); }

  private:
    void BeginExit();
    // One pass: reads 210 and 201 and shows the state they give.
    void Poll();
    // Waits for the next pass: true when the server's stop event was set meanwhile.
    [[nodiscard]] bool WaitForNextPass(platform::KernelEvent* serverStop);

    TrayWindow& window_;
    std::unique_ptr<platform::KernelEvent> showRequests_;
    std::atomic<int32_t> lastStatus_{-1};
};

// The program's one window object: it receives the messages of the main loop.
class TrayWindow {
  public:
    TrayWindow(TrayServices& services, platform::TrayIcon& tray, platform::MessageQueue& queue,
               TrayTimings timings);
    TrayWindow(const TrayWindow&) = delete;
    TrayWindow& operator=(const TrayWindow&) = delete;
    ~TrayWindow();

    // Adds, changes or removes the icon; any thread.
    void SetTrayState(platform::TrayOperation operation, int32_t state);
    // Adds the icon that is shown once more, as it is, so that the tray shows it (again).
    void ShowIconAgain();
    // The window's procedure; false once the quit message came.
    [[nodiscard]] bool Dispatch(const platform::WindowMessage& message);
    void Post(const platform::WindowMessage& message) { queue_.Post(message); }
    void RunMessageLoop();

    // WinMain from step 6 on: `commandLine` is passed on to the console.
    [[nodiscard]] int32_t Start(const std::vector<std::string>& commandLine);

    [[nodiscard]] int32_t StartServer(const std::string& path);
    Status ConnectToServer();
    void OpenConsole();
    void ShowTrayMenu();

    // Poll thread: follows the server this program started, given whether its instance object
    // is there; its end is posted once.
    void WatchStartedServer(ObjectPresence server, bool answered);
    // Poll thread: an answer on this computer came from a server that is not this user's;
    // `noneOwn` when this user has no server at all.
    void NoteForeignServer(bool noneOwn);
    // The server this program started and has not seen end; 0 for none.
    pid_t StartedServer() const { return startedServer_.load(); }

    bool ConsoleEnabled() const { return consoleEnabled_.load(); }
    void EnableConsole() { consoleEnabled_.store(true); }
    TrayServices& Services() { return services_; }
    const TrayTimings& Timings() const { return timings_; }
    const std::string& ComputerName() const { return computerName_; }
    int32_t ExitCode() const { return exitCode_; }

  private:
    void OnDestroy();
    void StopPolling();

    TrayServices& services_;
    platform::TrayIcon& tray_;
    platform::MessageQueue& queue_;
    TrayTimings timings_;
    std::vector<std::string> commandLine_;
    std::string computerName_;
    std::atomic<bool> consoleEnabled_{false};
    std::unique_ptr<ThreadRunner> poller_;
    std::unique_ptr<platform::KernelEvent> showRequests_;  // until the poll thread takes it
    std::mutex trayLock_;
    bool shown_ = false;  // under trayLock_
    // What the icon shows; a failed change leaves it, so that the next poll tries again.
    int32_t shownState_ = -1;  // under trayLock_
    bool destroyed_ = false;
    int32_t exitCode_ = 0;
    // The console this program started: it counts as running before it has taken its
    // instance mutex.
    pid_t startedConsole_ = 0;
    // The server this program started, until its end was told; 0 for none.
    std::atomic<pid_t> startedServer_{0};
    std::string serverPath_;  // set before the poll thread starts
    std::atomic<bool> serverAnswered_{false};
    std::atomic<bool> stopping_{false};  // the stop command ends the server itself
    std::thread exitWaiter_;             // waits for the server after the stop command
    bool foreignTold_ = false;           // poll thread
};

inline constexpr int32_t kExitUnreadableServer = 3;

// The whole program: 0 after a normal end, 1 for a clock past 2038 or after a resume
// (a new copy carries on), 2 when the server's registry key is missing, 3 when the server's
// instance object cannot be looked at (told first).
[[nodiscard]] int32_t TraywatchMain(const std::vector<std::string>& commandLine,
                                    TrayServices& services, platform::TrayIcon& tray,
                                    platform::MessageQueue& queue, const TrayTimings& timings = {});

}  // namespace kestrel
