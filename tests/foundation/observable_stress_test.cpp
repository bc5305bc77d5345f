// Registering, unregistering and notifying from several threads at once: the user-interface
// thread registers while link and timer threads notify.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "foundation/attribute_update.h"
#include "foundation/observable.h"

namespace kestrel {
namespace {

class Tally : public Observable {
  public:
    int32_t Notify(AttributeUpdate*) override {
        calls.fetch_add(1, std::memory_order_relaxed);
        if (gone.load(std::memory_order_relaxed)) {
            calledAfterUnregister.store(true);
        }
        return 0;
    }
    std::atomic<int> calls{0};
    std::atomic<bool> gone{false};
    static inline std::atomic<bool> calledAfterUnregister{false};
};

TEST(ObservableStressTest, RegisteringNewCodesWhileOthersNotify) {
    constexpr int kCodes = 300;
    Observable subject;
    Tally steady;
    EXPECT_EQ(0, subject.Register(0, &steady));
    std::atomic<bool> done{false};

    std::vector<std::thread> notifiers;
    for (int t = 0; t < 3; ++t) {
        notifiers.emplace_back([&, t] {
            int32_t code = t;
            while (!done.load()) {
                AttributeUpdate update(code, "1");
                EXPECT_EQ(0, subject.Notify(&update));
                code = (code + 7) % kCodes;
            }
        });
    }

    std::vector<Tally> observers(kCodes);
    for (int code = 1; code < kCodes; ++code) {
        ASSERT_EQ(subject.Register(code, &observers[code]), 0);
    }
    done = true;
    for (auto& thread : notifiers) {
        thread.join();
    }
    EXPECT_EQ(subject.Registry()->List()->Count(), kCodes);
    AttributeUpdate last(kCodes - 1, "1");
    int before = observers[kCodes - 1].calls;
    EXPECT_EQ(0, subject.Notify(&last));
    EXPECT_EQ(observers[kCodes - 1].calls, before + 1);
}

// An observer that, told of one code, registers another observer for a code nobody watched yet
// (a pane taking its new code on a server change). The new code's list must not be made under
// the registry's lock while holding a list's lock the other way round (the thread checker calls
// that a lock-order inversion, and with two notifying threads it could deadlock).
class Relay : public Observable {
  public:
    Relay(Observable& subject, Observable& next) : subject_(subject), next_(next) {}
    int32_t Notify(AttributeUpdate* update) override {
        (void)subject_.Register(update->Code() + 1000, &next_);
        return 0;
    }

  private:
    Observable& subject_;
    Observable& next_;
};

TEST(ObservableStressTest, AnObserverRegistersANewCodeFromItsNotify) {
    Observable subject;
    Tally later;
    Relay relay(subject, later);
    std::vector<std::thread> notifiers;
    for (int32_t t = 0; t < 2; ++t) {
        notifiers.emplace_back([&, t] {
            for (int32_t i = 0; i < 200; ++i) {
                const int32_t code = t * 200 + i;
                EXPECT_EQ(0, subject.Register(code, &relay));
                AttributeUpdate update(code, "1");
                EXPECT_EQ(0, subject.Notify(&update));
                AttributeUpdate relayed(code + 1000, "2");
                EXPECT_EQ(0, subject.Notify(&relayed));
            }
        });
    }
    for (std::thread& each : notifiers) {
        each.join();
    }
    EXPECT_EQ(later.calls.load(), 400);
}

// A notifier that never stops takes the list's lock again the moment it lets it go, so on a
// busy machine each register or unregister waits until the scheduler happens to stop the
// notifier outside it: the rounds are bounded by time as well as by number.
TEST(ObservableStressTest, NoCallAfterUnregisterReturns) {
    Observable subject;
    std::atomic<bool> done{false};
    std::thread notifier([&] {
        AttributeUpdate update(210, "1");
        while (!done.load()) {
            EXPECT_EQ(0, subject.Notify(&update));
            std::this_thread::yield();  // room for the registering thread between walks
        }
    });
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    for (int round = 0; round < 2000 && std::chrono::steady_clock::now() < deadline; ++round) {
        auto* observer = new Tally;
        EXPECT_EQ(0, subject.Register(210, observer));
        std::this_thread::yield();
        EXPECT_EQ(0, subject.Unregister(210, observer));
        observer->gone = true;  // any call from now on is a fault
        delete observer;        // owners delete right after unregistering
    }
    done = true;
    notifier.join();
    EXPECT_FALSE(Tally::calledAfterUnregister.load());
}

}  // namespace
}  // namespace kestrel
