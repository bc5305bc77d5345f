#pragma once

// Everything traywatch does outside itself: the client library, the named objects it looks at,
// the registry, the process list and program starts, the desktop. The program uses the
// system's (SystemTrayServices); tests give fakes.

#include <sys/types.h>

#include <cstdint>
#include <ctime>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "foundation/status.h"
#include "platform/kernel/kernel_object.h"

namespace kestrel {

inline constexpr const char* kServerInstanceMutex = "NRVUPSInstance";
inline constexpr const char* kConsoleInstanceMutex = "NRVKestrelInstance";

enum class ObjectPresence { kMissing, kExists, kFailed };

// Whose server listens on the command port the client polls.
enum class PortServer { kUnknown, kOwn, kForeign };

// The desktop operations that bring a running console forward. The program gets them from the
// X11 desktop helper.
class ConsoleDesktop {
  public:
    virtual ~ConsoleDesktop() = default;
    // The console's main window: the first top-level window of `pid` that no other window owns
    // and whose title is not empty; 0 when there is none.
    virtual uint64_t FindMainWindow(pid_t pid) = 0;
    // Restores the window when it is iconified and brings it to the front.
    [[nodiscard]] virtual bool Activate(uint64_t window) = 0;
};

class TrayServices {
  public:
    virtual ~TrayServices() = default;

    virtual std::time_t Now() = 0;
    // kCarryOn when no older traywatch of this session runs (any more); kOlderRanOn when one
    // ran on past one of the waits for its end; kToldRunning when a running one was asked to
    // show itself.
    [[nodiscard]] virtual int32_t WaitForOtherInstance() = 0;
    // The event that a running copy waits on for a newer copy's request to show itself; made
    // when none is there. Null when it cannot be had.
    virtual std::unique_ptr<platform::KernelEvent> OpenShowRequests() = 0;

    // Whether a live process holds the named mutex; looking never creates it. `error` (may be
    // null) receives the errno of a failed look (EPROTO: a layout of another build).
    virtual ObjectPresence NamedMutex(const std::string& name, int* error = nullptr) = 0;
    // The server's stop event when a server made it; null otherwise.
    virtual std::unique_ptr<platform::KernelEvent> OpenServerStopEvent() = 0;
    // Sets the server's stop event: 0, or 2 when no server made it.
    [[nodiscard]] virtual int32_t RequestServerStop() = 0;
    // Waits up to `milliseconds` for the process of `serverPath` to end and kills it when it
    // has not.
    virtual void WaitForServerExit(const std::string& serverPath, int32_t milliseconds) = 0;

    // The ImagePath value of a key under HKEY_LOCAL_MACHINE: kOk, or kKeyMissing when it cannot
    // be read (also when the registry file may be changed by other users).
    virtual Status ReadImagePath(const char* key, std::string& path) = 0;
    // Starts a program with the arguments passed on unchanged: 0 or the errno of the failure
    // (EPERM for a program file that other users may change). `started` (may be null)
    // receives the new process's id.
    [[nodiscard]] virtual int32_t Launch(const std::string& path,
                                         const std::vector<std::string>& arguments,
                                         pid_t* started = nullptr) = 0;
    // Whether process `pid` still runs the program file `path`.
    [[nodiscard]] virtual bool ProcessRuns(pid_t pid, const std::string& path) = 0;
    [[nodiscard]] virtual bool IsKickoffRunning() = 0;
    virtual std::string OwnExePath() = 0;
    // Brings the console that runs `path` forward: its process is looked up (and its handle
    // closed again) and its main window activated. False when there is no such window.
    [[nodiscard]] virtual bool ActivateConsole(const std::string& path) = 0;
    // Ends the process at once.
    virtual void Exit(int32_t code) = 0;

    // Whose server answers on the command port that the client library polls: kOwn when
    // every socket listening on it is this user's and, when `started` is not 0, held by that
    // process; kForeign when one is not; kUnknown when the port cannot be told (the client
    // does not poll over TCP, the port configured is no number, nothing listens on it).
    virtual PortServer CommandPortServer(pid_t started) = 0;

    // The client library.
    virtual std::string ComputerName() = 0;
    // The library's InitClient, its answer as a status.
    virtual Status InitClient(const std::string& computerName) = 0;
    [[nodiscard]] virtual int32_t NrvGet(int32_t code, std::string& value) = 0;
    [[nodiscard]] virtual int32_t NrvSet(int32_t code, const std::string& value) = 0;
};

inline constexpr int32_t kCarryOn = 0;
inline constexpr int32_t kOlderRanOn = 1;
inline constexpr int32_t kToldRunning = 2;

// The name of the event by which a newer copy asks the running one of this session (this
// Root, by the objects' directory, and this display) to show itself.
std::string ShowRequestsEventName();

// While a traywatch older than `self` runs the program file `path`: when it holds the event
// `showEvent` (it runs, and listens), sets it and answers kToldRunning; otherwise (it starts,
// or it ends and has let the event go) waits for its end in steps of `stepMs`, looking for the
// event again after each. kOlderRanOn when one of the steps ran out, else kCarryOn, once no
// older one runs. A newer copy never counts, so two copies started together never wait for
// each other.
[[nodiscard]] int32_t WaitForOlderInstance(const std::string& path, pid_t self, int32_t stepMs,
                                           const std::string& showEvent);

// A file that only its owner (this user or root) may change: the registry file whose values
// name the programs traywatch starts, and those programs. False when it cannot be looked at.
[[nodiscard]] bool IsTrustedFile(const std::string& path);

// Waits up to `milliseconds` for every process of `path` to end and kills the ones that have
// not; true when none had to be killed.
[[nodiscard]] bool WaitOrKill(const std::string& path, int32_t milliseconds);

// The services of this system: libwren32, the named objects of platform/, the registry, the
// process list; `desktop` (not owned; may be null) finds and activates the console's window.
class SystemTrayServices : public TrayServices {
  public:
    static constexpr int32_t kInstanceWaitMs = 5000;

    explicit SystemTrayServices(ConsoleDesktop* desktop) : desktop_(desktop) {}

    std::time_t Now() override;
    [[nodiscard]] int32_t WaitForOtherInstance() override;
    std::unique_ptr<platform::KernelEvent> OpenShowRequests() override;
    ObjectPresence NamedMutex(const std::string& name, int* error = nullptr) override;
    std::unique_ptr<platform::KernelEvent> OpenServerStopEvent() override;
    [[nodiscard]] int32_t RequestServerStop() override;
    void WaitForServerExit(const std::string& serverPath, int32_t milliseconds) override;
    Status ReadImagePath(const char* key, std::string& path) override;
    [[nodiscard]] int32_t Launch(const std::string& path, const std::vector<std::string>& arguments,
                                 pid_t* started = nullptr) override;
    [[nodiscard]] bool ProcessRuns(pid_t pid, const std::string& path) override;
    [[nodiscard]] bool IsKickoffRunning() override;
    std::string OwnExePath() override;
    [[nodiscard]] bool ActivateConsole(const std::string& path) override;
    void Exit(int32_t code) override;
    PortServer CommandPortServer(pid_t started) override;
    std::string ComputerName() override;
    Status InitClient(const std::string& computerName) override;
    [[nodiscard]] int32_t NrvGet(int32_t code, std::string& value) override;
    [[nodiscard]] int32_t NrvSet(int32_t code, const std::string& value) override;

  private:
    ConsoleDesktop* desktop_;
    std::optional<uint16_t> commandPort_;  // poll thread
};

}  // namespace kestrel
