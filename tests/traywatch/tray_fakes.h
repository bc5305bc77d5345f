/*
 * Lets a test script the outside world of a tray program and then check what the program asked of
 * it. The test sets answers through the setters, the code under test calls the overridden
 * interface methods, and the test reads the recorded calls back as copies. Each fake guards its
 * scripts and records with one mutex of its own, so the flow may run on another thread than the
 * test. Scripts are best set before the flow reaches the call that reads them, because a call
 * answers at once with what is set at that moment. Two kernel events are the exception to the
 * scripting: they are opened through the real services.
 */
#pragma once

// Fakes of what traywatch talks to, for running its flows inside a test: a tray that keeps
// every call, and services with scripted answers that keep every request.

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "platform/tray/tray_icon.h"
#include "traywatch/tray_services.h"

namespace kestrel::testing {

// Notify fills this by position, so the member order matters: swapping the two strings would still
// compile and would record the icon as the tooltip.
struct TrayCall {
    platform::TrayOperation operation;
    std::string tooltip;
    std::string icon;
};

class FakeTray : public platform::TrayIcon {
  public:
    const char* Kind() const override { return "fake"; }

    // Notifies while the lock is held, so a waiter in WaitForTooltip rechecks the list with this
    // call already in it. It reports success whatever the operation, so a flow never sees a
    // failing tray here.
    bool Notify(platform::TrayOperation operation, const std::string& tooltip,
                const std::string& icon) override {
        std::lock_guard<std::mutex> hold(lock_);
        calls_.push_back({operation, tooltip, icon});
        changed_.notify_all();
        return true;
    }

    // Runs on the caller's thread until dispatch returns false; that is the one way out. An empty
    // result from Get is skipped and the queue is asked again, so a test must post a message that
    // makes dispatch return false, or the thread running this can't be joined.
    void Run(platform::MessageQueue& queue,
             const std::function<bool(const platform::WindowMessage&)>& dispatch) override {
        for (;;) {
            if (auto message = queue.Get(-1)) {
                if (!dispatch(*message)) {
                    return;
                }
            }
        }
    }

    // Answers at once with the scripted command instead of waiting for a user. The choice isn't
    // checked against the items, and it stays for later menus until SetMenuChoice changes it;
    // without a script it is 0.
    int32_t PopupMenu(const std::vector<platform::TrayMenuItem>& items) override {
        std::lock_guard<std::mutex> hold(lock_);
        menus_.push_back(items);
        changed_.notify_all();
        return menuChoice_;
    }

    void SetMenuChoice(int32_t command) {
        std::lock_guard<std::mutex> hold(lock_);
        menuChoice_ = command;
    }
    // Returns a copy, so the caller can walk it without the lock while the flow goes on adding
    // calls.
    std::vector<TrayCall> Calls() const {
        std::lock_guard<std::mutex> hold(lock_);
        return calls_;
    }
    std::vector<std::vector<platform::TrayMenuItem>> Menus() const {
        std::lock_guard<std::mutex> hold(lock_);
        return menus_;
    }
    // The tooltips of the calls so far, for readable failures.
    std::string Tooltips() const {
        std::string text;
        // Calls() takes the lock itself. This method must not hold it as well, since std::mutex
        // can't be locked twice by one thread.
        for (const TrayCall& call : Calls()) {
            text +=
                "[" + std::to_string(static_cast<int>(call.operation)) + " " + call.tooltip + "]";
        }
        return text;
    }
    // Waits until a call whose tooltip is `tooltip` came (at or after call number `from`);
    // its index, or -1.
    int WaitForTooltip(const std::string& tooltip, std::size_t from = 0,
                       std::chrono::milliseconds limit = std::chrono::seconds(60)) const {
        std::unique_lock<std::mutex> hold(lock_);
        int found = -1;
        // The predicate runs before the first wait and after each wake, with the lock held, so a
        // call that came earlier is found without waiting. It rescans from `from` each time and
        // takes the first match. Calls are never removed, so the index stays valid: after a match
        // at 3, passing 4 waits for the next call with the same tooltip.
        changed_.wait_for(hold, limit, [&] {
            for (std::size_t i = from; i < calls_.size(); ++i) {
                if (calls_[i].tooltip == tooltip) {
                    found = static_cast<int>(i);
                    return true;
                }
            }
            return false;
        });
        return found;
    }

  private:
    mutable std::mutex lock_;
    // Mutable, like the lock, because the const WaitForTooltip waits on it.
    mutable std::condition_variable changed_;
    std::vector<TrayCall> calls_;
    std::vector<std::vector<platform::TrayMenuItem>> menus_;
    int32_t menuChoice_ = 0;
};

struct Launched {
    std::string path;
    std::vector<std::string> arguments;
};

// Nothing here signals a change, unlike in FakeTray: the getters return the state of the moment. A
// test that runs the flow on another thread has to wait for some other sign of progress before it
// reads them.
class FakeServices : public TrayServices {
  public:
    static constexpr const char* kServerPath = "/opt/nrv/ups/upssim";
    static constexpr const char* kConsolePath = "/opt/nrv/kestrel";
    static constexpr const char* kOwnPath = "/opt/nrv/ups/traywatch";

    // Both programs count as installed from the start; a test takes one away with RemoveImagePath.
    // The keys are compared exactly, character by character, with what ReadImagePath is asked for.
    FakeServices() {
        imagePaths_["SOFTWARE\\NRV\\UPS Server\\CurrentVersion"] = kServerPath;
        imagePaths_["SOFTWARE\\NRV\\Kestrel plus\\CurrentVersion"] = kConsolePath;
    }

    // Scripting (any thread).
    void SetNow(std::time_t now) {
        Locked([&] { now_ = now; });
    }
    void SetOtherInstance(int32_t result) {
        Locked([&] { otherInstance_ = result; });
    }
    // The presence is kept per name, but the error is shared by all names: the last call sets it,
    // and a call without an error puts it back to EPROTO. Script the failing mutex last if its
    // error matters.
    void SetMutex(const std::string& name, ObjectPresence presence, int error = EPROTO) {
        Locked([&] {
            mutexes_[name] = presence;
            mutexError_ = error;
        });
    }
    void RemoveImagePath(const std::string& key) {
        Locked([&] { imagePaths_.erase(key); });
    }
    void SetLaunchResult(int32_t error) {
        Locked([&] { launchResult_ = error; });
    }
    // Ends every process a Launch started.
    void EndLaunched() {
        // Clears only what counts as running. The launch records stay, so Launches() still shows
        // them and later pids go on counting upwards.
        Locked([&] { running_.clear(); });
    }
    void SetKickoffRunning(bool running) {
        Locked([&] { kickoff_ = running; });
    }
    void SetInitResult(int32_t result) {
        Locked([&] { initResult_ = result; });
    }
    void SetSetResult(int32_t result) {
        Locked([&] { setResult_ = result; });
    }
    // What the next polls read for 210 and 201; the last answer stays. A result other than 0
    // fails the read.
    void SetAnswer(std::string status, std::string category, int32_t result = 0) {
        Locked([&] { answer_ = {result, std::move(status), std::move(category)}; });
    }

    // Whose server the command port has, asked with the server started (0 for none).
    void SetPortServer(PortServer server) {
        Locked([&] { portServer_ = server; });
    }

    // What happened.
    std::vector<Launched> Launches() const { return Copy(launches_); }
    std::vector<std::string> Activated() const { return Copy(activated_); }
    std::vector<int32_t> Exits() const { return Copy(exits_); }
    std::vector<std::string> Attaches() const { return Copy(attaches_); }
    std::vector<std::pair<std::string, int32_t>> ServerWaits() const { return Copy(serverWaits_); }
    int32_t StopRequests() const { return Copy(stopRequests_); }
    int32_t Gets() const { return Copy(gets_); }
    std::vector<std::string> InitNames() const { return Copy(initNames_); }
    std::vector<pid_t> PortServerAsks() const { return Copy(portServerAsks_); }

    std::time_t Now() override { return Copy(now_); }
    [[nodiscard]] int32_t WaitForOtherInstance() override { return Copy(otherInstance_); }
    std::unique_ptr<platform::KernelEvent> OpenShowRequests() override {
        return real_.OpenShowRequests();  // the test's private Root
    }
    ObjectPresence NamedMutex(const std::string& name, int* error = nullptr) override {
        std::lock_guard<std::mutex> hold(lock_);
        auto it = mutexes_.find(name);
        const ObjectPresence presence =
            it != mutexes_.end() ? it->second : ObjectPresence::kMissing;
        // The error is written on success too, as 0, so a caller never reads a stale value.
        if (error != nullptr) {
            *error = presence == ObjectPresence::kFailed ? mutexError_ : 0;
        }
        return presence;
    }
    std::unique_ptr<platform::KernelEvent> OpenServerStopEvent() override {
        return real_.OpenServerStopEvent();  // the test's private Root
    }
    // Counts the request and does not signal the event that OpenServerStopEvent opens.
    [[nodiscard]] int32_t RequestServerStop() override {
        Locked([&] { ++stopRequests_; });
        return 0;
    }
    // Returns at once, so a long limit costs a test no time; the limit is recorded for checking.
    void WaitForServerExit(const std::string& serverPath, int32_t milliseconds) override {
        Locked([&] { serverWaits_.emplace_back(serverPath, milliseconds); });
    }
    Status ReadImagePath(const char* key, std::string& path) override {
        std::lock_guard<std::mutex> hold(lock_);
        auto it = imagePaths_.find(key);
        // A missing key also empties `path`, so no earlier value survives a failed read.
        path = it != imagePaths_.end() ? it->second : "";
        return it != imagePaths_.end() ? Status::kOk : Status::kKeyMissing;
    }
    [[nodiscard]] int32_t Launch(const std::string& path, const std::vector<std::string>& arguments,
                                 pid_t* started) override {
        std::lock_guard<std::mutex> hold(lock_);
        // Recorded before the result is looked at, so failed launches show up in Launches() too.
        launches_.push_back({path, arguments});
        if (launchResult_ == 0) {
            // The pid follows the number of launches, failed ones included: the first gets 4000 +
            // 1 - 1 = 4000, the second 4001. If the first fails, the next success still gets 4001.
            // On failure `started` is left untouched.
            const pid_t pid = kFirstPid + static_cast<pid_t>(launches_.size()) - 1;
            running_[pid] = path;
            if (started != nullptr) {
                *started = pid;
            }
        }
        return launchResult_;
    }
    [[nodiscard]] bool ProcessRuns(pid_t pid, const std::string& path) override {
        std::lock_guard<std::mutex> hold(lock_);
        auto it = running_.find(pid);
        // Both must match: a known pid with another path doesn't count as running.
        return it != running_.end() && it->second == path;
    }
    [[nodiscard]] bool IsKickoffRunning() override { return Copy(kickoff_); }
    std::string OwnExePath() override { return kOwnPath; }
    [[nodiscard]] bool ActivateConsole(const std::string& path) override {
        Locked([&] { activated_.push_back(path); });
        return true;
    }
    // Only records the code and returns, so the caller's code after Exit still runs in a test.
    void Exit(int32_t code) override {
        Locked([&] { exits_.push_back(code); });
    }
    PortServer CommandPortServer(pid_t started) override {
        std::lock_guard<std::mutex> hold(lock_);
        // Keeps the pid it was asked with, 0 included, but the pid doesn't influence the answer.
        portServerAsks_.push_back(started);
        return portServer_;
    }
    std::string ComputerName() override { return "OSPREY"; }
    Status InitClient(const std::string& computerName) override {
        std::lock_guard<std::mutex> hold(lock_);
        initNames_.push_back(computerName);
        return ToStatus(initResult_);
    }
    [[nodiscard]] int32_t NrvGet(int32_t code, std::string& value) override {
        std::lock_guard<std::mutex> hold(lock_);
        ++gets_;
        // Codes other than 210 and 201 read as empty text. The value is filled in even when the
        // result reports a failure.
        value = code == 210 ? answer_.status : code == 201 ? answer_.category : "";
        return answer_.result;
    }
    [[nodiscard]] int32_t NrvSet(int32_t code, const std::string& value) override {
        std::lock_guard<std::mutex> hold(lock_);
        // Kept as text, so code 7 with value "x" becomes "7=x", and kept even when the scripted
        // result is a failure.
        attaches_.push_back(std::to_string(code) + "=" + value);
        return setResult_;
    }

  private:
    struct Answer {
        // Not 0, so reads fail until a test calls SetAnswer.
        int32_t result = 46;
        std::string status;
        std::string category;
    };

    template <typename F>
    void Locked(F change) {
        // The lock isn't recursive: `change` must not call Locked, Copy or a method that uses
        // them, or it would deadlock.
        std::lock_guard<std::mutex> hold(lock_);
        change();
    }
    template <typename T>
    T Copy(const T& value) const {
        // The value comes in by reference and is copied only once the lock is held. Taking it by
        // value would copy it before the lock, in a race with the flow's thread.
        std::lock_guard<std::mutex> hold(lock_);
        return value;
    }

    static constexpr pid_t kFirstPid = 4000;

    mutable std::mutex lock_;
    // Used without the lock; it serves only to open the two real events.
    SystemTrayServices real_{nullptr};
    std::map<pid_t, std::string> running_;  // what Launch started, by pid
    // The clock stands still until SetNow moves it, so time-dependent flows give the same result
    // on each run.
    std::time_t now_ = 1700000000;
    int32_t otherInstance_ = 0;
    std::map<std::string, ObjectPresence> mutexes_;
    int mutexError_ = EPROTO;  // of a failed look
    std::map<std::string, std::string> imagePaths_;
    int32_t launchResult_ = 0;
    bool kickoff_ = false;
    int32_t initResult_ = 0;
    int32_t setResult_ = 0;
    Answer answer_;
    std::vector<Launched> launches_;
    std::vector<std::string> activated_;
    std::vector<int32_t> exits_;
    std::vector<std::string> attaches_;
    std::vector<std::pair<std::string, int32_t>> serverWaits_;
    std::vector<std::string> initNames_;
    int32_t stopRequests_ = 0;
    PortServer portServer_ = PortServer::kUnknown;
    std::vector<pid_t> portServerAsks_;
    int32_t gets_ = 0;
};

}  // namespace kestrel::testing
