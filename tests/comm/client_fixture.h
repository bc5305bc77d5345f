#pragma once

// Pieces shared by the client application tests: an observer that keeps what it was given,
// a connection manager that only records, the names of the process's threads, and the
// reports in the error log.

#include <dirent.h>

#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "comm/client_app.h"
#include "comm/connection_manager.h"
#include "foundation/attribute_update.h"
#include "foundation/error_logger.h"
#include "foundation/status.h"
#include "tests/support/test_root.h"

namespace kestrel::testing {

// A log of events shared by the fakes, so that tests can check the order across them.
class EventLog {
  public:
    void Add(const std::string& event) {
        std::lock_guard<std::mutex> guard(lock_);
        events_.push_back(event);
    }
    std::vector<std::string> Events() const {
        std::lock_guard<std::mutex> guard(lock_);
        return events_;
    }
    void Clear() {
        std::lock_guard<std::mutex> guard(lock_);
        events_.clear();
    }

  private:
    mutable std::mutex lock_;
    std::vector<std::string> events_;
};

// Writes "<name> <code>=<value>" for each update.
class LoggingObserver : public Observable {
  public:
    LoggingObserver(EventLog& log, std::string name) : log_(log), name_(std::move(name)) {}
    int32_t Notify(AttributeUpdate* update) override {
        const char* value = update->GetValue();
        log_.Add(name_ + " " + std::to_string(update->Code()) + "=" + (value ? value : ""));
        return status::kOk;
    }

  private:
    EventLog& log_;
    std::string name_;
};

// Records every call; answers what the test sets.
class FakeConnectionManager : public ConnectionManager {
  public:
    FakeConnectionManager(Observable* owner, EventLog& log) : ConnectionManager(owner), log_(log) {}
    ~FakeConnectionManager() override {
        if (onDestroy) {
            onDestroy();
        }
        log_.Add("destroyed");
    }

    Status Init() override {
        log_.Add("init");
        return ToStatus(initResult);
    }
    int32_t Register(int32_t code, Observable* observer) override {
        log_.Add("register " + std::to_string(code) + Who(observer));
        return status::kOk;
    }
    int32_t Unregister(int32_t code, Observable* observer) override {
        log_.Add("unregister " + std::to_string(code) + Who(observer));
        return status::kOk;
    }
    int32_t Set(int32_t code, const std::string& value) override {
        log_.Add("set " + std::to_string(code) + "=" + value);
        return setResult;
    }
    int32_t Get(int32_t code, std::string& buffer) override {
        log_.Add("get " + std::to_string(code));
        buffer = getValue;
        return getResult;
    }
    Status Connect(std::string& hostName) override {
        log_.Add("connect " + hostName);
        if (!rewrittenName.empty()) {
            hostName = rewrittenName;
        }
        return ToStatus(connectResult);
    }
    Status KickLink() override {
        log_.Add("kick");
        return Status::kOk;
    }
    Status GetGroup(Message*) override {
        log_.Add("getgroup");
        return ToStatus(groupResult);
    }
    Status SetGroup(Message*) override {
        log_.Add("setgroup");
        return ToStatus(groupResult);
    }
    std::shared_ptr<const HostList> HostListSnapshot() override {
        log_.Add("snapshot");
        return hostList;
    }

    int32_t initResult = status::kOk;
    int32_t connectResult = status::kOk;
    std::string rewrittenName;
    int32_t setResult = status::kOk;
    int32_t getResult = status::kOk;
    std::string getValue;
    int32_t groupResult = status::kOk;
    std::shared_ptr<const HostList> hostList;
    std::function<void()> onDestroy;

  private:
    std::string Who(Observable* observer) const { return observer == Owner() ? " app" : " other"; }

    EventLog& log_;
};

// A runtime whose runs make a FakeConnectionManager.
class FakeManagedRuntime : public ClientRuntime {
  public:
    explicit FakeManagedRuntime(EventLog& log, UiFactory* ui = nullptr)
        : ClientRuntime(ui), log_(log) {}

    // The fake of the current run; null before Run and after Shutdown.
    FakeConnectionManager* Fake() const { return static_cast<FakeConnectionManager*>(Manager()); }
    // Applied to each new fake before its Init.
    std::function<void(FakeConnectionManager&)> prepare;

  protected:
    std::unique_ptr<ConnectionManager> MakeConnectionManager() override {
        auto fake = std::make_unique<FakeConnectionManager>(this, log_);
        if (prepare) {
            prepare(*fake);
        }
        return fake;
    }

  private:
    EventLog& log_;
};

// The OS names of this process's threads.
inline std::vector<std::string> ThreadNames() {
    std::vector<std::string> names;
    DIR* tasks = opendir("/proc/self/task");
    if (tasks == nullptr) {
        return names;
    }
    while (dirent* entry = readdir(tasks)) {
        if (entry->d_name[0] == '.') {
            continue;
        }
        std::string name = ReadFile(std::string("/proc/self/task/") + entry->d_name + "/comm");
        if (!name.empty() && name.back() == '\n') {
            name.pop_back();
        }
        names.push_back(name);
    }
    closedir(tasks);
    return names;
}

inline int CountThreadsNamed(const std::string& name) {
    int count = 0;
    for (const std::string& each : ThreadNames()) {
        count += each == name ? 1 : 0;
    }
    return count;
}

// A new thread names itself once it runs, and a joined one may stay listed for a moment after
// its join: waits up to `timeoutMs` for `count` threads of the name; the count seen last.
inline int AwaitThreadsNamed(const std::string& name, int count, int timeoutMs = 10000) {
    int seen = CountThreadsNamed(name);
    for (int waited = 0; seen != count && waited < timeoutMs; waited += 5) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        seen = CountThreadsNamed(name);
    }
    return seen;
}

// The texts of the error log's lines (date and time cut off), oldest first.
inline std::vector<std::string> LoggedTexts(const std::string& logPath) {
    std::vector<std::string> texts;
    std::istringstream lines(ReadFile(logPath));
    const std::string form = "99/99/99 99:99:99 ";
    for (std::string line; std::getline(lines, line);) {
        bool dated = line.size() > form.size();
        for (std::size_t i = 0; dated && i < form.size(); ++i) {
            const bool digit = line[i] >= '0' && line[i] <= '9';
            dated = form[i] == '9' ? digit : line[i] == form[i];
        }
        if (dated) {
            texts.push_back(line.substr(form.size()));
        }
    }
    return texts;
}

}  // namespace kestrel::testing
