#include "traywatch/tray_window.h"

#include <cerrno>
#include <chrono>
#include <climits>
#include <cstring>
#include <span>
#include <thread>

#include "foundation/attribute_codes.h"
#include "foundation/error_logger.h"
#include "foundation/registry_key.h"
#include "foundation/status.h"
#include "kickoff/launcher.h"
#include "platform/config/path.h"
#include "platform/config/settings.h"
#include "platform/process/prompter.h"
#include "traywatch/tray_state.h"

namespace kestrel {

namespace {

using platform::TrayOperation;
using platform::WindowMessage;

constexpr const char* kErrorCaption = "Kestrel plus Error";
constexpr const char* kCaption = "Kestrel plus";

// A program that would not start: the system's text for the error.
void ShowStartFailure(int32_t error) {
    platform::ShowPrompt(kErrorCaption, std::strerror(error), platform::PromptIcon::kStop);
}

// A server's named object that cannot be looked at: the server can be neither followed nor
// stopped from here, which the user must hear of, in a box and in the error log.
void ReportUnreadableObject(const std::string& name, int error) {
    std::string text;
    if (error == EPROTO) {
        text = "The running UPS server's object " + name +
               " was made by another build of Kestrel plus and cannot be read (" +
               std::strerror(error) +
               "). Stop that server and start the one installed with these programs.";
    } else {
        text = "The UPS server's object " + name + " in " +
               platform::JoinPath(platform::RootDirectory(), "objects") +
               " cannot be looked at: " + std::strerror(error) + ".";
    }
    ReportError(text);
    platform::ShowPrompt(kErrorCaption, text, platform::PromptIcon::kStop);
}

}  // namespace

PollLoopThread::PollLoopThread(TrayWindow& window,
                               std::unique_ptr<platform::KernelEvent> showRequests)
    : window_(window), showRequests_(std::move(showRequests)) {
    SetName("Poll Loop");
}

void PollLoopThread::Run() {
    lastStatus_.store(-1);
    TrayServices& services = window_.Services();
    // Only waited on when manual reset: a wait must never take the signal meant for the
    // server. A server that starts later makes it later, so it is looked for on every pass.
    auto openStop = [&services] {
        auto event = services.OpenServerStopEvent();
        return event != nullptr && event->ManualReset() ? std::move(event) : nullptr;
    };
    std::unique_ptr<platform::KernelEvent> serverStop = openStop();
    while (!StopRequested()) {
        if (serverStop == nullptr) {
            serverStop = openStop();
        }
        if (serverStop != nullptr && serverStop->Wait(0) == platform::WaitResult::kSignalled) {
            BeginExit();
            break;
        }
        Poll();
        if (WaitForNextPass(serverStop.get())) {
            BeginExit();
            break;
        }
    }
    // A copy started from now on waits for this one's end instead of asking it to show.
    showRequests_.reset();
    SignalExited();
}

bool PollLoopThread::WaitForNextPass(platform::KernelEvent* serverStop) {
    using Clock = std::chrono::steady_clock;
    platform::WaitableObject* objects[3] = {};
    std::size_t count = 0;
    if (serverStop != nullptr) {
        objects[count++] = serverStop;
    }
    if (StopEvent().Handle() != nullptr) {
        objects[count++] = StopEvent().Handle();
    }
    const std::size_t showIndex = count;
    if (showRequests_ != nullptr) {
        objects[count++] = showRequests_.get();
    }
    // The next pass is due at a deadline: a wait that returns early is taken up again, and one
    // that fails waits for the stop alone, never polling at once.
    const auto due = Clock::now() + std::chrono::milliseconds(window_.Timings().pollMs);
    for (;;) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(due - Clock::now()).count();
        if (left <= 0 || StopRequested()) {
            return false;
        }
        const auto wait = static_cast<int32_t>(left);
        std::size_t index = 0;
        const platform::WaitResult woken = platform::WaitAny(
            std::span<platform::WaitableObject* const>(objects, count), wait, &index);
        if (woken == platform::WaitResult::kSignalled && showRequests_ != nullptr &&
            index == showIndex) {
            window_.ShowIconAgain();  // a newer copy asked
            continue;
        }
        if (woken == platform::WaitResult::kSignalled) {
            return serverStop != nullptr && index == 0;  // else our own stop
        }
        if (woken == platform::WaitResult::kFailed &&
            StopEvent().Wait(wait) == Status::kKernelCallFailed) {
            std::this_thread::sleep_for(std::chrono::milliseconds(left));  // the deadline alone
        }
    }
}

void PollLoopThread::Poll() {
    TrayServices& services = window_.Services();
    std::string statusText;
    std::string categoryText;
    // Both are always asked.
    const int32_t statusRead = services.NrvGet(kStatusWord, statusText);
    const int32_t categoryRead = services.NrvGet(kStatusCategory, categoryText);
    std::optional<int32_t> status;
    std::optional<int32_t> category;
    if (statusRead == 0 && categoryRead == 0) {
        status = ReadDecimal(statusText);
        category = ReadDecimal(categoryText);
    }
    const ObjectPresence server = services.NamedMutex(kServerInstanceMutex);
    bool read = status.has_value() && category.has_value();
    if (read && server == ObjectPresence::kExists &&
        services.CommandPortServer(window_.StartedServer()) == PortServer::kForeign) {
        // This user's server holds its objects but not the port (it starts, or it cannot bind
        // and ends): the answer is another user's.
        window_.NoteForeignServer(false);
        read = false;
    }
    window_.WatchStartedServer(server, read && server == ObjectPresence::kExists);
    if (read && server == ObjectPresence::kMissing) {
        // This user has no server: what answers on the computer's ports is another user's
        // (or another login's), whose UPS is not this user's to be shown.
        window_.NoteForeignServer(true);
    }
    if (!read || server == ObjectPresence::kMissing) {
        window_.SetTrayState(TrayOperation::kModify, server == ObjectPresence::kMissing
                                                         ? kTrayNoServer
                                                         : kTrayNoCommunication);
        // The client lets a lost server go; attaching again picks it up once it answers.
        const std::string& name = window_.ComputerName();
        if (server == ObjectPresence::kExists && !name.empty() &&
            services.NrvSet(kSelectedServer, name) == 0) {
            window_.EnableConsole();
        }
        return;
    }
    window_.EnableConsole();
    const int32_t word = status.value_or(0);
    window_.SetTrayState(TrayOperation::kModify, TrayStateFor(word, category.value_or(0)));
    lastStatus_.store(word);
}

void TrayWindow::NoteForeignServer(bool noneOwn) {
    if (!foreignTold_) {
        foreignTold_ = true;
        ReportError(
            "A UPS server answers on " + computerName_ +
            (noneOwn
                 ? ", but none runs for this user (no " + std::string(kServerInstanceMutex) + ")"
                 : ", but not through this user's server (another process holds its port)") +
            ": its state is not shown.");
    }
}

void TrayWindow::WatchStartedServer(ObjectPresence server, bool answered) {
    const pid_t pid = startedServer_.load();
    if (pid == 0 || stopping_.load()) {
        return;
    }
    if (answered) {
        serverAnswered_.store(true);
    }
    if (server == ObjectPresence::kMissing && !services_.ProcessRuns(pid, serverPath_)) {
        startedServer_.store(0);
        Post({kMessageServerEnded, static_cast<uint64_t>(pid), serverAnswered_.load() ? 1 : 0});
    }
}

void PollLoopThread::BeginExit() {
    showRequests_.reset();  // an ending copy is not the one that runs
    window_.SetTrayState(TrayOperation::kModify, kTrayExiting);
    window_.Post({platform::kMessageDestroy, kDestroyForServerStop, 0});
}

TrayWindow::TrayWindow(TrayServices& services, platform::TrayIcon& tray,
                       platform::MessageQueue& queue, TrayTimings timings)
    : services_(services), tray_(tray), queue_(queue), timings_(timings) {}

TrayWindow::~TrayWindow() {
    StopPolling();
    if (exitWaiter_.joinable()) {
        exitWaiter_.join();
    }
}

void TrayWindow::SetTrayState(TrayOperation operation, int32_t state) {
    std::lock_guard<std::mutex> hold(trayLock_);
    if (operation == TrayOperation::kDelete) {
        if (shown_) {
            (void)tray_.Notify(operation, "", "");  // an icon that stays is no longer ours
            shown_ = false;
        }
        return;
    }
    if (operation == TrayOperation::kModify && (!shown_ || state == shownState_)) {
        return;  // no icon to change, or it shows this already: the desktop is not woken
    }
    if (tray_.Notify(operation, TrayTooltip(state), TrayIconName(state))) {
        shown_ = true;
        shownState_ = state;
    }
}

void TrayWindow::ShowIconAgain() {
    std::lock_guard<std::mutex> hold(trayLock_);
    if (shown_) {
        (void)tray_.Notify(TrayOperation::kAdd, TrayTooltip(shownState_),
                           TrayIconName(shownState_));  // a refusal leaves it as it was
    }
}

bool TrayWindow::Dispatch(const WindowMessage& message) {
    switch (message.id) {
        case platform::kMessageDestroy:
            if (message.wParam == kDestroyForServerStop && !destroyed_ && !stopping_.load()) {
                // Set by another program, or by the server as it ends: the icon going away
                // must not look like a crash.
                const std::string text =
                    "The UPS server was asked to stop: UPS monitoring ends, and so does the "
                    "Kestrel plus tray icon.";
                ReportError(text + " (The server's stop event " + kServerStopEvent + " is set.)");
                platform::ShowPrompt(kCaption, text, platform::PromptIcon::kInformation);
            }
            OnDestroy();
            return true;
        case platform::kMessageQuit:
            return false;
        case kMessageServerEnded:
            if (!destroyed_ && !stopping_.load()) {
                const std::string text =
                    "The UPS server " + serverPath_ + " (process " +
                    std::to_string(message.wParam) + ") " +
                    (message.lParam == 1 ? "has ended." : "ended as it started.") +
                    " No UPS server runs for this user.";
                ReportError(text);
                platform::ShowPrompt(kErrorCaption, text, platform::PromptIcon::kStop);
            }
            return true;
        case platform::kMessageCommand:
            if (message.wParam == kStopMonitoringCommand && !stopping_.exchange(true)) {
                ReportError(
                    "Stop UPS Monitoring was chosen: the UPS server is asked to stop and the "
                    "Kestrel plus tray icon ends.");
                std::string server;
                if (poller_ != nullptr && !destroyed_) {
                    // Stopped first: its answer to the stop event would end the program
                    // before the server did.
                    StopPolling();
                    (void)services_.RequestServerStop();  // no server: nothing to wait for
                    if (services_.ReadImagePath(kUpsServerKey, server) == Status::kOk) {
                        // The wait for the server runs beside the loop, so that the icon
                        // answers meanwhile; nothing shows over "Exiting".
                        SetTrayState(TrayOperation::kModify, kTrayExiting);
                        exitWaiter_ = std::thread([this, server] {
                            services_.WaitForServerExit(server, timings_.serverExitMs);
                            Post({platform::kMessageDestroy, 0, 0});
                        });
                        return true;
                    }
                }
                OnDestroy();
            }
            return true;
        case platform::kMessagePowerBroadcast:
            if (message.wParam == platform::kPowerResumeSuspend && message.lParam != 1) {
                // The new copy takes over: this one must not touch the icon any more.
                ReportError(
                    "The computer resumed from a suspension: a new copy of the Kestrel plus "
                    "tray icon takes over, and this one ends.");
                StopPolling();
                poller_.reset();  // joined: the process ends without waiting for anything
                SetTrayState(TrayOperation::kDelete, 0);
                // Without a new copy nothing shows the UPS any more: the user must know.
                const int32_t error = services_.Launch(services_.OwnExePath(), {});
                if (error != 0) {
                    ShowStartFailure(error);
                }
                exitCode_ = 1;
                services_.Exit(1);
                return false;
            }
            return true;
        case platform::kTrayCallbackMessage:
            if (message.lParam == platform::kTrayDoubleClick) {
                OpenConsole();
            } else if (message.lParam == platform::kTrayRightDown) {
                ShowTrayMenu();
            }
            return true;
        default:
            return true;
    }
}

void TrayWindow::RunMessageLoop() {
    tray_.Run(queue_, [this](const WindowMessage& message) { return Dispatch(message); });
}

void TrayWindow::OnDestroy() {
    if (destroyed_) {
        return;
    }
    destroyed_ = true;
    StopPolling();
    Post({platform::kMessageQuit, 0, 0});
}

void TrayWindow::StopPolling() {
    if (poller_ != nullptr) {
        (void)poller_->GetThread()->StopAndWait();  // waits without limit: always 0
    }
}

int32_t TrayWindow::StartServer(const std::string& path) {
    pid_t started = 0;
    const int32_t error = services_.Launch(path, {}, &started);
    if (error != 0) {
        ShowStartFailure(error);
        return error;
    }
    // A server that cannot run (its ports taken, say) ends by itself: the polls watch for it.
    serverPath_ = path;
    startedServer_.store(started);
    return error;
}

Status TrayWindow::ConnectToServer() {
    computerName_ = services_.ComputerName();
    if (computerName_.empty()) {
        return Status::kOk;
    }
    return services_.InitClient(computerName_);
}

void TrayWindow::OpenConsole() {
    if (!ConsoleEnabled()) {
        return;
    }
    std::string console;
    if (services_.ReadImagePath(kKestrelPlusKey, console) != Status::kOk) {
        return;
    }
    // The console takes its instance mutex a while after it starts: until then the process
    // this program started tells that it runs.
    if (services_.NamedMutex(kConsoleInstanceMutex) == ObjectPresence::kExists ||
        (startedConsole_ != 0 && services_.ProcessRuns(startedConsole_, console))) {
        (void)services_.ActivateConsole(console);  // a console without a window stays as it is
        return;
    }
    pid_t started = 0;
    // A failed start shows nothing.
    startedConsole_ = services_.Launch(console, commandLine_, &started) == 0 ? started : 0;
}

void TrayWindow::ShowTrayMenu() {
    if (services_.IsKickoffRunning()) {
        return;
    }
    const int32_t chosen = tray_.PopupMenu({{kStopMonitoringCommand, kStopMonitoringText}});
    if (chosen != 0) {
        Post({platform::kMessageCommand, static_cast<uint64_t>(chosen), 0});
    }
}

int32_t TrayWindow::Start(const std::vector<std::string>& commandLine) {
    commandLine_ = commandLine;
    // Made first: a copy started meanwhile asks this one to show itself instead of waiting.
    showRequests_ = services_.OpenShowRequests();
    int32_t result = 0;
    int error = 0;
    const ObjectPresence server = services_.NamedMutex(kServerInstanceMutex, &error);
    if (server == ObjectPresence::kFailed) {
        ReportUnreadableObject(kServerInstanceMutex, error);
        return kExitUnreadableServer;
    }
    if (server == ObjectPresence::kExists) {
        SetTrayState(TrayOperation::kAdd, kTrayNoCommunication);
        // Its stop event is how the menu stops it: one that cannot be read is told now.
        errno = 0;
        if (services_.OpenServerStopEvent() == nullptr && errno != ENOENT && errno != 0) {
            ReportUnreadableObject(kServerStopEvent, errno);
        }
    } else {
        SetTrayState(TrayOperation::kAdd, kTrayNoServer);
        std::string path;
        if (services_.ReadImagePath(kUpsServerKey, path) == Status::kOk) {
            // A failed start has been shown; polling goes on and finds a server started later.
            (void)StartServer(path);
        } else {
            // The key missing is the UPS server's: installing Kestrel again would not bring it.
            platform::ShowPrompt(kErrorCaption,
                                 "Required registry key missing. Please install the UPS server.",
                                 platform::PromptIcon::kStop);
            SetTrayState(TrayOperation::kDelete, 0);
            result = 2;
        }
    }
    if (result == 0) {
        SetTrayState(TrayOperation::kModify, kTrayNoCommunication);
        if (ConnectToServer() == Status::kNoServerAnswered) {
            SetTrayState(TrayOperation::kModify, kTrayNoServer);
        } else {
            EnableConsole();
        }
        poller_ = std::make_unique<ThreadRunner>(
            std::make_unique<PollLoopThread>(*this, std::move(showRequests_)));
        if (poller_->Start() != Status::kOk) {
            poller_.reset();  // no icon updates, but the menu and the console still work
        }
        RunMessageLoop();
        StopPolling();
    }
    SetTrayState(TrayOperation::kDelete, 0);
    return exitCode_ != 0 ? exitCode_ : result;
}

int32_t TraywatchMain(const std::vector<std::string>& commandLine, TrayServices& services,
                      platform::TrayIcon& tray, platform::MessageQueue& queue,
                      const TrayTimings& timings) {
    // A 64-bit time_t is never negative: past 2038 shows as a value beyond 32 bits.
    if (services.Now() > INT32_MAX) {
        platform::ShowPrompt("Kestrel",
                             "Kestrel plus does not support dates > the year 2036. Kestrel plus "
                             "exiting...",
                             platform::PromptIcon::kNone);
        return 1;
    }
    const int32_t other = services.WaitForOtherInstance();
    if (other == kToldRunning) {
        return 0;  // the older copy shows the icon
    }
    if (other == kOlderRanOn) {
        // The older copy ran on past a wait: this one was a second icon, and ends with it.
        const std::string text =
            "Another Kestrel plus tray icon ran for this user when this one started; it has "
            "ended now, and this one ends too. Start traywatch again to show the icon.";
        ReportError(text);
        platform::ShowPrompt(kCaption, text, platform::PromptIcon::kInformation);
        return 0;
    }
    TrayWindow window(services, tray, queue, timings);
    return window.Start(commandLine);
}

}  // namespace kestrel
