// The relay rule with notifications and registrations on several threads at once: an observer
// that registers from inside a notification (which holds its code list's lock) while another
// thread registers for the code being notified, and the owner left holding exactly the codes
// that still have observers.

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "foundation/attribute_update.h"
#include "foundation/relay.h"

namespace kestrel {
namespace {

class Relaying : public Observable {
  public:
    explicit Relaying(Observable& owner) : owner_(owner) {}
    int32_t Register(int32_t code, Observable* observer) override {
        return relay_.Register(code, observer).local;
    }
    int32_t Unregister(int32_t code, Observable* observer) override {
        return relay_.Unregister(code, observer).local;
    }

  private:
    Observable& owner_;
    Relay relay_{*this, [this](int32_t code) { return owner_.Register(code, this); },
                 [this](int32_t code) { return owner_.Unregister(code, this); }};
};

// Told of its code, takes another observer on for a second code and lets it go again: the
// first and last observer of that code each time.
class Toggler : public Observable {
  public:
    Toggler(Observable& at, int32_t code, Observable& other)
        : at_(at), code_(code), other_(other) {}
    int32_t Notify(AttributeUpdate*) override {
        EXPECT_EQ(at_.Register(code_, &other_), 0);
        EXPECT_EQ(at_.Unregister(code_, &other_), 0);
        calls.fetch_add(1);
        return 0;
    }
    std::atomic<int> calls{0};

  private:
    Observable& at_;
    int32_t code_;
    Observable& other_;
};

int32_t Count(const Observable& o, int32_t code) {
    return o.Registry() ? o.Registry()->CountFor(code) : 0;
}

TEST(RelayThreads, RegisteringFromInsideNotifyWhileOthersRegisterTheNotifiedCode) {
    constexpr int kRounds = 3000;
    Observable owner;
    Relaying relaying(owner);
    Observable helper, passer, lodger;
    Toggler toggler(relaying, 2, helper);
    ASSERT_EQ(relaying.Register(1, &toggler), 0);
    ASSERT_EQ(Count(owner, 1), 1);

    std::thread notifier([&] {
        AttributeUpdate update(1, "x");
        for (int i = 0; i < kRounds; ++i) {
            EXPECT_EQ(owner.Notify(&update), 0);
        }
    });
    std::thread second([&] {
        AttributeUpdate update(2, "y");
        for (int i = 0; i < kRounds; ++i) {
            EXPECT_EQ(owner.Notify(&update), 0);
        }
    });
    for (int i = 0; i < kRounds; ++i) {
        // The notified code (its list is being walked on the notifier) and the toggled one.
        EXPECT_EQ(relaying.Register(1, &passer), 0);
        EXPECT_EQ(relaying.Register(2, &lodger), 0);
        EXPECT_EQ(relaying.Unregister(1, &passer), 0);
        EXPECT_EQ(relaying.Unregister(2, &lodger), 0);
    }
    notifier.join();
    second.join();
    EXPECT_EQ(toggler.calls.load(), kRounds);

    EXPECT_EQ(Count(relaying, 2), 0);
    EXPECT_EQ(Count(owner, 2), 0) << "the last departure was withdrawn, whichever thread it was";
    EXPECT_EQ(Count(owner, 1), 1);
    EXPECT_EQ(relaying.Unregister(1, &toggler), 0);
    EXPECT_EQ(Count(owner, 1), 0);
}

}  // namespace
}  // namespace kestrel
