#include "comm/client_app.h"

#include <pthread.h>

#include <cstdio>
#include <exception>
#include <optional>
#include <vector>

#include "comm/access_check.h"
#include "comm/connection_manager.h"
#include "foundation/attribute_update.h"
#include "foundation/error_logger.h"
#include "foundation/registry_key.h"
#include "foundation/status.h"
#include "foundation/system_query.h"
#include "foundation/thread.h"
#include "foundation/timer_service.h"
#include "foundation/ups_service_config.h"
#include "platform/config/path.h"
#include "platform/config/registry.h"
#include "platform/config/settings.h"
#include "platform/process/prompter.h"

namespace kestrel {

namespace {

std::string ConfigFilePath() {
    std::string directory = ServerDirectory();
    // Without a server directory the file would be looked for in the working directory,
    // where some other program's KESTREL.INI may lie; the root is what the name says.
    if (directory.empty()) {
        directory = "/";
    }
    return platform::JoinPath(directory, "KESTREL.INI");
}

// Without a server directory the file's path says nothing: what is missing is the server's
// installation, named as the registry key that was asked and the registry it lies in.
std::string MissingFileName(const std::string& path) {
    if (!ServerDirectory().empty()) {
        return path;
    }
    // The package names its console under the second key; its directory is no server's.
    const std::string console = ImagePathDirectory(kKestrelPlusKey);
    const char* asked = kUpsServerKey;
    if (console.empty() && !RegistryKey(kHkeyLocalMachine, kUpsServerKey).IsOpen() &&
        RegistryKey(kHkeyLocalMachine, kKestrelPlusKey).IsOpen()) {
        asked = kKestrelPlusKey;
    }
    std::string text =
        std::string("KESTREL.INI (no UPS server is installed: HKEY_LOCAL_MACHINE\\") + asked +
        " has no ImagePath in " + platform::RegistryFile();
    if (!console.empty() && !HoldsServerInstallation(console)) {
        text += ", and " + console + ", the console's directory, holds no KESTREL.INI";
    }
    return text + ")";
}

// Everything below the Root, the registry with the programs it names above all, is meant for
// this user alone; a Root or registry file that someone else left open is told, not changed.
// One that another user owns or may write is not used at all (the registry refuses it): the
// answer is what to tell the user then, empty when all is well.
std::string ReportOpenToOthers(ErrorLogger& logger) {
    const struct {
        const char* what;
        std::string path;
    } files[] = {{"directory", platform::RootDirectory()},
                 {"registry file", platform::RegistryFile()}};
    std::string refused;
    for (const auto& file : files) {
        if (std::string reason = platform::UntrustedReason(file.path); !reason.empty()) {
            std::string text =
                std::string("The ") + file.what + " " + file.path + " is not used: " + reason + ".";
            (void)logger.Report(text.c_str(), __FILE__, __LINE__, 0);
            refused += (refused.empty() ? "" : "\n") + text;
            continue;
        }
        if (std::optional<uint32_t> mode = platform::OpenToOthers(file.path)) {
            char text[600];
            std::snprintf(text, sizeof text,
                          "The %s %s can be read or written by other users (mode %04o).", file.what,
                          file.path.c_str(), static_cast<unsigned>(*mode));
            // Reporting has no failure of its own to pass on.
            (void)logger.Report(text, __FILE__, __LINE__, 0);
        }
    }
    return refused;
}

std::string ConfigMissingText(const std::string& path) {
    std::string text = kConfigMissingFormat;
    text.replace(text.find("%s"), 2, MissingFileName(path));
    return text;
}

}  // namespace

std::string ConfigUnreadText(const std::string& failure) {
    return failure + ". Kestrel runs with the built-in settings.";
}

// ---- MainApp

MainApp::MainApp() : configPath_(ConfigFilePath()) {
    config_ = std::make_unique<UpsServiceConfig>(configPath_);
    logger_ = std::make_unique<ErrorLogger>();
    const std::string refused = ReportOpenToOthers(*logger_);
    if (config_->StatusWord() == status::kConfigMissing) {
        status_ = status::kConfigMissing;
        std::string text = ConfigMissingText(configPath_);
        // Reporting has no failure of its own to pass on.
        (void)logger_->Report(text.c_str(), __FILE__, __LINE__, 0);
        if (!refused.empty()) {
            text += "\n" + refused;  // why the installation was not found
        }
        platform::Beep();
        platform::ShowPrompt(kMessageTitle, text, platform::PromptIcon::kStop);
    } else if (const std::string unread = config_->File().ReadFailure(); !unread.empty()) {
        // There but not readable (a FIFO planted there, say): the program runs on the built-in
        // settings. The console's window tells the user too.
        (void)logger_->Report(ConfigUnreadText(unread).c_str(), __FILE__, __LINE__, 0);
    }
}

MainApp::~MainApp() {
    // Nothing may fire any more once the store and the logger it reports to are gone.
    DeleteTimer();
    config_.reset();
    logger_.reset();
}

void MainApp::DeleteTimer() {
    if (timer_ != nullptr) {
        timer_->StopThread();
        timer_.reset();
    }
}

// ---- ClientApp

ClientApp::ClientApp(UiFactory* uiFactory) : uiFactory_(uiFactory) {}

ClientApp::~ClientApp() {
    Shutdown();
    ui_.reset();
}

std::unique_ptr<ConnectionManager> ClientApp::MakeConnectionManager() {
    return std::make_unique<ConnectionManager>(this);
}

int32_t ClientApp::Register(int32_t code, Observable* observer) {
    {
        std::lock_guard<std::mutex> guard(registrationLock_);
        if (manager_ == nullptr) {
            return status::kOk;
        }
    }
    // Registering at the application answers 0 whatever the manager says.
    return relay_.Register(code, observer).local;
}

int32_t ClientApp::Unregister(int32_t code, Observable* observer) {
    // Only the departure of the last observer of the code goes further down.
    Relay::Answer answer = relay_.Unregister(code, observer);
    return answer.owner.value_or(answer.local);
}

int32_t ClientApp::AtManager(int32_t code, bool withdraw) {
    ConnectionManager* manager = nullptr;
    {
        std::lock_guard<std::mutex> guard(registrationLock_);
        if (manager_ == nullptr) {
            return status::kOk;
        }
        manager = manager_.get();
        ++managerCalls_;
    }
    const int32_t result =
        withdraw ? manager->Unregister(code, this) : manager->Register(code, this);
    {
        std::lock_guard<std::mutex> guard(registrationLock_);
        if (--managerCalls_ == 0) {
            managerIdle_.notify_all();
        }
    }
    return result;
}

void ClientApp::RegisterObservedCodesAtManager() {
    if (ObserverRegistry* registry = Registry()) {
        for (int32_t code : registry->ObservedCodes()) {
            // As in Register: the manager's answer is not the caller's.
            (void)AtManager(code, false);
        }
    }
}

int32_t ClientApp::Set(int32_t code, const std::string& value) {
    if (manager_ == nullptr) {
        return status::kNotConnected;
    }
    if (code != kSelectedServer) {
        return manager_->Set(code, value);
    }
    // The session may shorten the name (a dotted address becomes its host's name).
    std::string name = value;
    const Status result = manager_->Connect(name);
    if (result == Status::kOk) {
        AttributeUpdate changed(kServerChanged, name);
        Notify(&changed);
        (void)manager_->KickLink();  // only hurries the first poll of a link that exists
    } else if (result == Status::kConnectFailed || result == Status::kConnectCancelled) {
        AttributeUpdate lost(kCommState, kCommLost);
        Notify(&lost);
    }
    return Code(result);
}

void ClientApp::CancelAttach() {
    if (manager_ != nullptr) {
        manager_->CancelConnect();
    }
}

int32_t ClientApp::Get(int32_t code, std::string& buffer) {
    if (manager_ == nullptr) {
        return status::kNotConnected;
    }
    return manager_->Get(code, buffer);
}

Status ClientApp::SetGroup(Message* message) {
    if (manager_ == nullptr) {
        return Status::kNotConnected;
    }
    return manager_->SetGroup(message);
}

Status ClientApp::GetGroup(Message* message) {
    if (manager_ == nullptr) {
        return Status::kNotConnected;
    }
    return manager_->GetGroup(message);
}

std::shared_ptr<const HostList> ClientApp::HostListSnapshot() {
    if (manager_ == nullptr) {
        return nullptr;
    }
    return manager_->HostListSnapshot();
}

void ClientApp::Pause() {
    if (timer_ != nullptr) {
        timer_->Sleep(1000);
    }
}

void ClientApp::Shutdown() {
    // A deferred kCommState = kCommLost fires on the timer thread and disconnects the session; it
    // must not come while the session is being destroyed. Entries still queued are deleted unfired.
    if (timer_ != nullptr) {
        timer_->StopThread();
    }
    {
        std::unique_ptr<ConnectionManager> manager;
        {
            std::unique_lock<std::mutex> guard(registrationLock_);
            manager = std::move(manager_);
            // A registration step that found the manager still runs at it.
            managerIdle_.wait(guard, [this] { return managerCalls_ == 0; });
        }
        manager.reset();
    }
    DeleteTimer();
}

Status ClientApp::CreateAndRunUi(int argc, char** argv) {
    if (uiFactory_ == nullptr) {
        return Status::kOk;
    }
    ui_ = uiFactory_->CreateUi(*this, argc, argv);
    if (ui_ != nullptr) {
        (void)ui_->Run();  // 0 when the loop has ended, whatever the interface answers
    }
    return Status::kOk;
}

// ---- ClientRuntime

ClientRuntime::ClientRuntime(UiFactory* uiFactory) : ClientApp(uiFactory) {}

ClientRuntime::~ClientRuntime() {
    Shutdown();
    if (socketsStarted_) {
        StopWinsock();
    }
}

void ClientRuntime::Shutdown() {
    ClientApp::Shutdown();
    if (lookupGateInstalled_) {
        RemoveLookupGate();
        lookupGateInstalled_ = false;
    }
}

Status ClientRuntime::Run(int argc, char** argv) {
    if (status_ == status::kConfigMissing) {
        return Status::kConfigMissing;
    }
    if (manager_ != nullptr) {
        return Status::kOk;
    }
    if (platform::PinThreads()) {
        // kCannotPin where processor 0 is not ours (containers); the thread then runs anywhere.
        (void)PinThreadToFirstCpu(pthread_self());
    }
    if (!socketsStarted_) {
        if (Status result = StartWinsock(); result == Status::kOk) {
            socketsStarted_ = true;
        } else {
            char text[96];
            std::snprintf(text, sizeof text, "Kestrel cannot start Windows Sockets, status %d",
                          static_cast<int>(result));
            ReportError(text, __FILE__, __LINE__);
        }
    }
    if (!lookupGateInstalled_) {
        // Name look-ups from now on follow the TcpIp setting and the network gate.
        InstallLookupGate();
        lookupGateInstalled_ = true;
    }
    timer_ = std::make_unique<NtTimerService>(this);
    std::unique_ptr<ConnectionManager> manager = MakeConnectionManager();
    const Status started = manager->Init();
    if (started != Status::kOk) {
        // Without its host-list manager the connection manager has no session either: every
        // request will answer kNotConnected, so the reason has to be on record.
        char text[96];
        std::snprintf(text, sizeof text, "Kestrel cannot start client communications, status %d",
                      static_cast<int>(started));
        ReportError(text, __FILE__, __LINE__);
    }
    {
        std::lock_guard<std::mutex> guard(registrationLock_);
        manager_ = std::move(manager);
    }
    RegisterObservedCodesAtManager();
    // Its result is 0 once the loop ends; the start's result is the answer.
    (void)CreateAndRunUi(argc, argv);
    return started;
}

}  // namespace kestrel
