/*
 * Stands in for real finders by letting a test call Found, Changed and Lost on the object the
 * factory made. Each call first edits the finder's own host list and then sends the matching
 * update to its observers, so both views agree by the time an observer runs. FakeFinders owns the
 * factory and keeps plain pointers to what it built, which the test fetches by transport name.
 */
#pragma once

// Finders without a transport for the host-list manager's tests: the test says what they find.

#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "comm/finder_factory.h"
#include "comm/host_list_manager_base.h"
#include "comm/server_finder.h"

namespace kestrel::testing {

inline HostInfo MakeHost(const char* name, const char* transport, const char* status = "On Line") {
    HostInfo host(name);
    host.SetTransport(transport);
    host.SetStatus(status);
    host.SetModel("Osprey 1400");
    host.SetAccess("grant");
    return host;
}

// Keeps its hosts and tells its observers as a real finder does, on the caller's thread.
class FakeFinder : public UpsServerFinder {
  public:
    Status Start() override {
        ++starts;
        return Status::kOk;
    }
    // The list gets its own heap copy, which Lost later deletes. Nothing looks for an existing
    // record, so reporting a host twice lists it twice.
    void Found(const HostInfo& host) {
        hosts_.Append(new HostInfo(host));
        Tell(kFinderHostFound, host);
    }
    void Changed(const HostInfo& host) {
        EXPECT_EQ(0, hosts_.Lock());
        if (HostInfo* listed = hosts_.FindByNameAndTransport(host.GetName(), host.GetTransport())) {
            listed->CopyFrom(host);
        }
        // Unlocked before Tell, so observers run without this lock held. A host that isn't listed
        // changes nothing here but is still announced.
        EXPECT_EQ(0, hosts_.Unlock());
        Tell(kFinderHostChanged, host);
    }
    void Lost(const HostInfo& host) {
        EXPECT_EQ(0, hosts_.Lock());
        if (HostInfo* listed = hosts_.FindByNameAndTransport(host.GetName(), host.GetTransport())) {
            hosts_.RemoveRecord(listed);
            delete listed;
        }
        EXPECT_EQ(0, hosts_.Unlock());
        Tell(kFinderHostLost, host);
    }
    void Tell(int32_t code, const HostInfo& host) {
        auto update = MakeHostUpdate(code, host);
        EXPECT_EQ(0, Notify(update.get()));
    }

    int starts = 0;
};

// A factory that makes fakes for the named transports and remembers them.
class FakeFinders {
  public:
    explicit FakeFinders(std::vector<std::string> transports = {"LOCAL", "TCP", "SPX", "NMP"}) {
        for (const std::string& transport : transports) {
            factory.Register(transport, [this, transport] {
                auto finder = std::make_unique<FakeFinder>();
                std::lock_guard lock(mutex_);
                made_[transport] = finder.get();
                order_.push_back(transport);
                // Ownership goes to the factory's caller, so the pointer in made_ is good only
                // while that caller keeps the finder. A second finder for a transport replaces the
                // first in made_, while order_ records both.
                return std::unique_ptr<UpsServerFinder>(std::move(finder));
            });
        }
    }
    FakeFinder* Get(const std::string& transport) const {
        std::lock_guard lock(mutex_);
        auto it = made_.find(transport);
        return it != made_.end() ? it->second : nullptr;
    }
    std::vector<std::string> Made() const {
        std::lock_guard lock(mutex_);
        return order_;
    }

    FinderFactory factory;

  private:
    mutable std::mutex mutex_;
    std::map<std::string, FakeFinder*> made_;
    std::vector<std::string> order_;
};

}  // namespace kestrel::testing
