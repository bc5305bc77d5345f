// Finder threads changing the merged list while other threads read it and the manager goes.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>

#include "comm/host_list_manager.h"
#include "foundation/system_query.h"
#include "tests/comm/fake_finder.h"

namespace kestrel {
namespace {

using testing::FakeFinder;
using testing::MakeHost;

// A fake whose own thread finds, changes and loses a few hosts over and over.
class ChurningFinder : public FakeFinder {
  public:
    explicit ChurningFinder(std::string transport) : transport_(std::move(transport)) {}
    // Stops the thread while transport_ and the FakeFinder base still exist, since Churn uses
    // both. Leaving this to the base destructor would be too late for transport_.
    ~ChurningFinder() override { EXPECT_EQ(0, Stop()); }

    Status Start() override { return StartThread(std::make_unique<Churn>(*this)); }

  private:
    class Churn : public Thread {
      public:
        explicit Churn(ChurningFinder& finder) : finder_(finder) { SetName("Churn"); }
        void Run() override {
            // Each pass finds and changes one of four hosts, and every third pass loses it. As 4
            // and 3 share no factor, all four get lost in turn: passes 0, 3, 6 and 9 lose HOST0,
            // HOST3, HOST2 and HOST1.
            for (int32_t i = 0; !StopRequested(); ++i) {
                std::string name = "HOST" + std::to_string(i % 4);
                const char* transport = finder_.transport_.c_str();
                finder_.Found(MakeHost(name.c_str(), transport));
                finder_.Changed(MakeHost(name.c_str(), transport, "On Battery"));
                if (i % 3 == 0) {
                    // The status must be the changed one, because a named-pipe entry is removed
                    // only by a loss with the same texts.
                    finder_.Lost(MakeHost(name.c_str(), transport, "On Battery"));
                }
            }
            SignalExited();
        }

      private:
        ChurningFinder& finder_;
    };

    std::string transport_;
};

// Counts what it hears and now and then reads the list from inside the notification.
class ReadingObserver : public Observable {
  public:
    // Runs on several finder threads at once, hence the atomic members.
    int32_t Notify(AttributeUpdate* update) override {
        if (update->FindSubValue(host_update::kName) == nullptr) {
            ++bad;
        }
        HostListManager* reading = manager.load();
        // The increment gives each call its own number, so one call in 64 reads. A manager that
        // held a plain lock while notifying would hang here.
        if (++heard % 64 == 0 && reading != nullptr) {
            auto list = reading->BuildHostList();
            if (list != nullptr) {
                list->Count();
            }
        }
        return 0;
    }
    std::atomic<HostListManager*> manager{nullptr};
    std::atomic<int> heard{0};
    std::atomic<int> bad{0};
};

TEST(HostListManagerThreadTest, FindersChurnWhileReadersTakeSnapshotsAndTheManagerStops) {
    FinderFactory factory;
    for (const char* transport : {"LOCAL", "TCP", "SPX", "NMP"}) {
        factory.Register(transport, [transport] {
            return std::unique_ptr<UpsServerFinder>(std::make_unique<ChurningFinder>(transport));
        });
    }
    // Declared before the manager and so destroyed after it: the finders may notify it until the
    // manager has stopped them.
    ReadingObserver observer;
    auto manager = std::make_unique<HostListManager>(
        nullptr, factory,
        HostListManager::Environment{[] { return 1; }, [] { return Status::kOk; },
                                     [] { return 0xF; }});
    for (int32_t code : {kHostAdded, kHostRemoved, kHostChanged}) {
        EXPECT_EQ(0, manager->Register(code, &observer));
    }
    // Set before Start, so the pointer is in place before any finder thread runs.
    observer.manager = manager.get();
    ASSERT_EQ(manager->Start(), 0);

    std::atomic<bool> done{false};
    std::atomic<int> snapshots{0};
    std::thread reader([&] {
        std::size_t texts = 0;
        while (!done) {
            auto list = manager->BuildHostList();
            if (list != nullptr) {
                EXPECT_EQ(0, list->Lock());
                for (ObjectListNode* node = list->Head(); node != nullptr; node = node->Next()) {
                    if (const auto* host = dynamic_cast<const HostInfo*>(node->Element())) {
                        texts += std::string(host->GetName()).size();
                        texts += std::string(host->GetTransport()).size();
                    }
                }
                EXPECT_EQ(0, list->Unlock());
            }
            // Every tenth read also empties the merged list, so clearing competes with the finders
            // as well.
            if (++snapshots % 10 == 0) {
                EXPECT_EQ(0, manager->Set(kHostListCode, ""));
            }
        }
        // Shows that at least one snapshot really held a host and the walk was not idle.
        EXPECT_GT(texts, 0u);
    });
    auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(800);
    // Ends early at 200 updates and 20 snapshots, or after 800 ms in any case. The final checks
    // ask only for more than zero, so a slow machine still passes.
    while (std::chrono::steady_clock::now() < end && (observer.heard < 200 || snapshots < 20)) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    done = true;
    // The reader uses the manager through a reference, so it has to end before the reset below.
    reader.join();
    observer.manager = nullptr;
    // The finders are still churning: the manager stops them before it lets go of anything.
    manager.reset();
    EXPECT_GT(observer.heard.load(), 0);
    EXPECT_GT(snapshots.load(), 0);
    EXPECT_EQ(observer.bad.load(), 0);
}

}  // namespace
}  // namespace kestrel
