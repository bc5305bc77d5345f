#pragma once

// Fakes for the session and connection-manager tests: links that record what is done to them,
// a link factory making them, a host list, a name service, a hand-fired timer service, an
// observer that records its updates, and a watchdog.

#include <pthread.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "comm/host_info.h"
#include "comm/link_factory.h"
#include "comm/server_link.h"
#include "comm/session.h"
#include "foundation/attribute_update.h"
#include "foundation/status.h"
#include "foundation/system_query.h"
#include "foundation/timer_service.h"
#include "tests/support/watchdog.h"

namespace kestrel::testing {

inline std::string CurrentThreadName() {
    char name[32] = {};
    pthread_getname_np(pthread_self(), name, sizeof name);
    return name;
}

// What happened to the links a factory made; outlives the links.
struct LinkLog {
    struct Record {
        std::string kind;
        std::string host;
        std::string address;
        bool destroyed = false;
        bool shutDown = false;
        std::thread::id destroyedOn;
        std::string destroyedOnName;
        int32_t kicks = 0;
        std::vector<int32_t> registered;    // in order
        std::vector<int32_t> unregistered;  // in order
    };

    mutable std::mutex mutex;
    std::vector<Record> links;
    int32_t openResult = status::kOk;
    // Open waits until the link is shut down, as one on a server that never answers; `opening`
    // counts the Opens that began.
    bool openWaits = false;
    int32_t opening = 0;
    // Open succeeds, but the link reports itself lost on the way (as one whose alert connection
    // failed while it opened does).
    bool lostWhileOpening = false;
    std::condition_variable changed;
    // Runs inside every Get, outside the log's mutex (set before the links are used).
    std::function<void()> getHook;

    Record Get(std::size_t index) const {
        std::lock_guard<std::mutex> guard(mutex);
        return links.at(index);
    }
    std::size_t Count() const {
        std::lock_guard<std::mutex> guard(mutex);
        return links.size();
    }
    int32_t Destroyed() const {
        std::lock_guard<std::mutex> guard(mutex);
        int32_t count = 0;
        for (const Record& link : links) {
            count += link.destroyed ? 1 : 0;
        }
        return count;
    }
};

// A link without channels: values are pushed by the test, requests answer from a table.
class FakeLink : public ServerLink {
  public:
    FakeLink(Observable* owner, const HostInfo& host, std::string kind,
             std::shared_ptr<LinkLog> log)
        : ServerLink(owner, host.GetName() != nullptr ? host.GetName() : ""), log_(std::move(log)) {
        std::lock_guard<std::mutex> guard(log_->mutex);
        index_ = log_->links.size();
        LinkLog::Record record;
        record.kind = std::move(kind);
        record.host = HostName();
        record.address = host.GetAddress() != nullptr ? host.GetAddress() : "";
        log_->links.push_back(record);
    }
    ~FakeLink() override {
        std::lock_guard<std::mutex> guard(log_->mutex);
        LinkLog::Record& record = log_->links[index_];
        record.destroyed = true;
        record.destroyedOn = std::this_thread::get_id();
        record.destroyedOnName = CurrentThreadName();
    }

    int32_t Register(int32_t code, Observable* observer) override {
        {
            std::lock_guard<std::mutex> guard(log_->mutex);
            log_->links[index_].registered.push_back(code);
        }
        return Observable::Register(code, observer);
    }
    int32_t Unregister(int32_t code, Observable* observer) override {
        {
            std::lock_guard<std::mutex> guard(log_->mutex);
            log_->links[index_].unregistered.push_back(code);
        }
        return Observable::Unregister(code, observer);
    }
    int32_t Get(int32_t code, std::string& buffer) override {
        if (log_->getHook) {
            log_->getHook();
        }
        buffer = "value-" + std::to_string(code);
        return status::kOk;
    }
    int32_t Set(int32_t, const std::string&) override { return status::kOk; }
    Status Open() override {
        std::unique_lock<std::mutex> guard(log_->mutex);
        ++log_->opening;
        log_->changed.notify_all();
        if (log_->openWaits) {
            log_->changed.wait(guard, [this] { return log_->links[index_].shutDown; });
            return Status::kReadFailed;
        }
        if (log_->lostWhileOpening) {
            guard.unlock();
            AttributeUpdate lost(207, "381");
            (void)ServerLink::Notify(&lost);  // the link's own state: lost
            (void)Observable::Notify(&lost);  // to whoever observes it by now
            return Status::kOk;
        }
        return ToStatus(log_->openResult);
    }
    Status OpenChannel(ChannelKind) override { return Status::kOk; }
    Status StartPolling() override { return Status::kOk; }
    Status PollCycle() override { return Status::kOk; }
    Status StartAlerts() override { return Status::kOk; }
    Status Kick() override {
        std::lock_guard<std::mutex> guard(log_->mutex);
        ++log_->links[index_].kicks;
        return Status::kOk;
    }
    Status SendGroup(Message*) override { return Status::kOk; }
    void Shutdown() override {
        {
            std::lock_guard<std::mutex> guard(log_->mutex);
            log_->links[index_].shutDown = true;
            log_->changed.notify_all();
        }
        ServerLink::Shutdown();
    }

    // As a link thread would: to the link's observers of the code (the session).
    void Push(int32_t code, const std::string& value) {
        AttributeUpdate update(code, value);
        EXPECT_EQ(0, Observable::Notify(&update));
    }
    void ReportLost() { Push(207, "381"); }

  private:
    std::shared_ptr<LinkLog> log_;
    std::size_t index_ = 0;
};

// Makes FakeLinks for TCP (with the TCP protocol), SPX (with SPX), NMP and LOC.
inline std::unique_ptr<LinkFactory> MakeFakeFactory(std::shared_ptr<LinkLog> log,
                                                    std::shared_ptr<std::atomic<int32_t>> mask) {
    auto factory = std::make_unique<LinkFactory>([mask] { return mask->load(); });
    auto maker = [log](std::string kind) {
        return [log, kind](Observable* owner, const HostInfo& host) {
            return std::make_unique<FinalLink<FakeLink>>(owner, host, kind, log);
        };
    };
    factory->Register("TCP", kProtocolTcp, maker("TCP"));
    factory->Register("SPX", kProtocolSpx, maker("SPX"));
    factory->Register("NMP", 0, maker("NMP"));
    factory->Register("LOC", 0, maker("LOC"));
    return factory;
}

// A host list of fixed records; every snapshot is a fresh copy.
class FakeHostList : public HostListSource {
  public:
    void Add(const char* name, const char* access, const char* transport,
             const char* address = "127.0.0.9") {
        auto* host = new HostInfo(name);
        host->SetAccess(access);
        host->SetTransport(transport);
        host->SetAddress(address);
        host->SetModel("Osprey 1400");
        host->SetStatus("On Line");
        std::lock_guard<std::mutex> guard(mutex_);
        records_.push_back(std::unique_ptr<HostInfo>(host));
    }
    std::shared_ptr<const HostList> HostListSnapshot() override {
        std::lock_guard<std::mutex> guard(mutex_);
        ++snapshots;
        if (records_.empty()) {
            return nullptr;
        }
        auto list = std::shared_ptr<HostList>(new HostList, [](HostList* doomed) {
            doomed->ClearAndDelete();
            delete doomed;
        });
        for (const auto& record : records_) {
            list->Append(new HostInfo(*record));
        }
        return list;
    }
    int32_t snapshots = 0;

  private:
    std::mutex mutex_;
    std::vector<std::unique_ptr<HostInfo>> records_;
};

// Names and addresses from tables; the access check grants the names in `granted`.
class FakeResolver : public HostResolver {
  public:
    std::string HostNameOf(const std::string& dotted) const override {
        auto found = names.find(dotted);
        return found != names.end() ? found->second : std::string();
    }
    std::string AddressOf(const std::string& name) const override {
        auto found = addresses.find(name);
        return found != addresses.end() ? found->second : std::string();
    }
    bool AccessGranted(const std::string& name) const override {
        std::lock_guard<std::mutex> guard(mutex);
        checked.push_back(name);
        return granted.count(name) != 0;
    }

    std::map<std::string, std::string> names;      // dotted address -> host name
    std::map<std::string, std::string> addresses;  // host name -> dotted address
    std::set<std::string> granted;
    mutable std::mutex mutex;
    mutable std::vector<std::string> checked;
};

// A timer service without a thread: the test fires it, on whatever thread it chooses.
class ManualTimer : public TimerService {
  public:
    ManualTimer() : TimerService(nullptr) {}
    void Sleep(int32_t) override {}
};

// Records every update it receives.
class Recorder : public Observable {
  public:
    struct Seen {
        int32_t code;
        std::string value;
        std::string thread;
    };

    int32_t Notify(AttributeUpdate* update) override {
        {
            std::lock_guard<std::mutex> guard(mutex_);
            seen_.push_back({update->Code(),
                             update->GetValue() != nullptr ? update->GetValue() : "",
                             CurrentThreadName()});
        }
        changed_.notify_all();
        return status::kOk;
    }

    std::vector<Seen> All() const {
        std::lock_guard<std::mutex> guard(mutex_);
        return seen_;
    }
    int32_t CountOf(int32_t code, const std::string& value) const {
        std::lock_guard<std::mutex> guard(mutex_);
        int32_t count = 0;
        for (const Seen& one : seen_) {
            count += one.code == code && one.value == value ? 1 : 0;
        }
        return count;
    }
    // Waits until `count` updates of the code and value arrived.
    bool WaitFor(int32_t code, const std::string& value, int32_t count = 1,
                 std::chrono::milliseconds limit = std::chrono::seconds(10)) const {
        std::unique_lock<std::mutex> lock(mutex_);
        return changed_.wait_for(lock, limit, [&] {
            int32_t found = 0;
            for (const Seen& one : seen_) {
                found += one.code == code && one.value == value ? 1 : 0;
            }
            return found >= count;
        });
    }

  private:
    mutable std::mutex mutex_;
    mutable std::condition_variable changed_;
    std::vector<Seen> seen_;
};

// A session over fakes: the factory, a host list, a resolver and a timer service.
struct SessionRig {
    std::shared_ptr<LinkLog> log = std::make_shared<LinkLog>();
    std::shared_ptr<std::atomic<int32_t>> mask =
        std::make_shared<std::atomic<int32_t>>(kProtocolTcp | kProtocolUdp);
    std::unique_ptr<LinkFactory> factory = MakeFakeFactory(log, mask);
    FakeHostList hosts;
    FakeResolver resolver;

    std::unique_ptr<Session> Make(TimerService* timer) {
        SessionServices services;
        services.hostList = &hosts;
        services.timer = timer;
        services.resolver = &resolver;
        return std::make_unique<Session>(nullptr, services, factory.get());
    }
    // The session's current link as the fake it is.
    static FakeLink* Current(const SessionBase& session) {
        return static_cast<FakeLink*>(session.Link().get());
    }
};

}  // namespace kestrel::testing
