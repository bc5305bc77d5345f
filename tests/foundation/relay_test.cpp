// The relay rule seen from the owner: which registrations and withdrawals reach it for a run of
// registrations and withdrawals at the relaying object, and what each call answers.

#include "foundation/relay.h"

#include <gtest/gtest.h>

#include <optional>
#include <set>
#include <string>
#include <vector>

#include "foundation/attribute_update.h"
#include "foundation/status.h"

namespace kestrel {
namespace {

// Keeps its observers and passes codes on to an owner that only writes down what it is told.
class Relaying : public Observable {
  public:
    // Passes on the local answer alone, as the Observable interface has room for one status. The
    // owner's answer is visible where a test calls relay_ directly.
    int32_t Register(int32_t code, Observable* observer) override {
        return relay_.Register(code, observer).local;
    }
    int32_t Unregister(int32_t code, Observable* observer) override {
        return relay_.Unregister(code, observer).local;
    }

    // The two functions use log and refused, which are declared further down and do not exist yet
    // while relay_ is being built, so they must not be called during construction. They also
    // capture this, so the object has to stay where it was created.
    Relay relay_{*this,
                 [this](int32_t code) {
                     log.push_back("+" + std::to_string(code));
                     // The request is logged before it is refused, so the log shows that the owner
                     // was asked whatever it answered.
                     return refused.count(code) != 0 ? status::kNoRegisterTarget : status::kOk;
                 },
                 [this](int32_t code) {
                     log.push_back("-" + std::to_string(code));
                     return status::kOk;
                 }};
    std::vector<std::string> log;
    std::set<int32_t> refused;  // codes the owner answers kNoRegisterTarget for
};

// Replaces an empty owner answer in the comparison, so it has to differ from the status values
// that the owner returns.
constexpr int32_t kNone = -1;  // the call did not reach the owner

// One step together with its two expected answers: local is what the relaying object says to its
// caller, and owner is what the owner said, or kNone. Steps 'h' and 'x' take no observer, but the
// index must still be valid because its address is taken before the switch.
struct Call {
    char op;  // 'r' register, 'u' unregister, 'h' hold, 'x' release
    int32_t code;
    int observer;  // 0 or 1
    int32_t local;
    int32_t owner;
};

TEST(RelayRule, WhatReachesTheOwner) {
    // Each row runs its calls in order and then compares the owner's log, where "+5" is a
    // registration of code 5 and "-5" its withdrawal. For the last departure: observer 0 registers
    // and the owner logs "+5"; observer 1 registers and 0 leaves without the owner hearing of it;
    // then 1 leaves and "-5" follows.
    struct Case {
        const char* what;
        std::vector<Call> calls;
        std::vector<std::string> owner;
    } cases[] = {
        {"the first observer goes on, the second stays here",
         {{'r', 5, 0, 0, 0}, {'r', 5, 1, 0, kNone}},
         {"+5"}},
        {"a repeated registration changes nothing",
         {{'r', 5, 0, 0, 0}, {'r', 5, 0, status::kAlreadyRegistered, kNone}},
         {"+5"}},
        {"only the last departure is withdrawn",
         {{'r', 5, 0, 0, 0}, {'r', 5, 1, 0, kNone}, {'u', 5, 0, 0, kNone}, {'u', 5, 1, 0, 0}},
         {"+5", "-5"}},
        {"an observer that is not listed withdraws nothing",
         {{'r', 5, 0, 0, 0}, {'u', 5, 1, 0, kNone}},
         {"+5"}},
        {"leaving twice withdraws once",
         {{'r', 5, 0, 0, 0}, {'u', 5, 0, 0, 0}, {'u', 5, 0, 0, kNone}},
         {"+5", "-5"}},
        {"a code never registered",
         {{'r', 5, 0, 0, 0}, {'u', 9, 0, status::kBadHeader, kNone}},
         {"+5"}},
        {"a code whose observers left comes back with its next first",
         {{'r', 5, 0, 0, 0}, {'u', 5, 0, 0, 0}, {'r', 5, 1, 0, 0}},
         {"+5", "-5", "+5"}},
        {"codes are relayed each on its own",
         {{'r', 5, 0, 0, 0}, {'r', 6, 0, 0, 0}, {'u', 5, 0, 0, 0}, {'r', 6, 1, 0, kNone}},
         {"+5", "+6", "-5"}},
        {"a refusal is the first's answer and is not asked again",
         {{'r', 7, 0, 0, status::kNoRegisterTarget},
          {'r', 7, 1, 0, kNone},
          {'u', 7, 0, 0, kNone},
          {'u', 7, 1, 0, 0}},
         {"+7", "-7"}},
        {"a code the object wants itself outlasts its observers",
         {{'h', 5, 0, 0, 0}, {'r', 5, 0, 0, kNone}, {'u', 5, 0, 0, kNone}, {'x', 5, 0, 0, 0}},
         {"+5", "-5"}},
        {"held twice", {{'h', 5, 0, 0, 0}, {'h', 5, 0, status::kAlreadyRegistered, kNone}}, {"+5"}},
        {"released while observers remain",
         {{'r', 5, 0, 0, 0}, {'h', 5, 0, 0, kNone}, {'x', 5, 0, 0, kNone}, {'u', 5, 0, 0, 0}},
         {"+5", "-5"}},
        {"a release of a code never held", {{'x', 5, 0, 0, kNone}}, {}},
    };
    for (const Case& c : cases) {
        Relaying relaying;
        // Code 7 is refused by the owner, yet the local answer stays 0 and the observer stays
        // listed. The second observer is therefore not relayed, and the last one to leave still
        // sends "-7".
        relaying.refused = {7};
        Observable observers[2];
        for (const Call& call : c.calls) {
            Observable* observer = &observers[call.observer];
            Relay::Answer answer;
            switch (call.op) {
                case 'r':
                    answer = relaying.relay_.Register(call.code, observer);
                    break;
                case 'u':
                    answer = relaying.relay_.Unregister(call.code, observer);
                    break;
                case 'h':
                    // A hold counts like one more observer of the code: with a hold and an
                    // observer on 5, whichever goes last causes the single "-5", and holding twice
                    // gives kAlreadyRegistered.
                    answer = relaying.relay_.Hold(call.code);
                    break;
                default:
                    answer = relaying.relay_.Release(call.code);
                    break;
            }
            const std::string step =
                std::string(c.what) + ": " + call.op + std::to_string(call.code);
            EXPECT_EQ(answer.local, call.local) << step;
            // An empty owner answer becomes kNone here, which keeps "the owner was not asked"
            // apart from "the owner answered 0".
            EXPECT_EQ(answer.owner.value_or(kNone), call.owner) << step;
        }
        EXPECT_EQ(relaying.log, c.owner) << c.what;
    }
}

TEST(RelayRule, HeldCodesAreWhatTheOwnerHolds) {
    Relaying relaying;
    Observable a;
    ASSERT_EQ(relaying.relay_.Register(7, &a).local, 0);
    ASSERT_EQ(relaying.relay_.Register(5, &a).local, 0);
    ASSERT_EQ(relaying.relay_.Hold(6).local, 0);
    ASSERT_EQ(relaying.relay_.Unregister(7, &a).local, 0);
    ASSERT_EQ(relaying.relay_.Register(8, &a).local, 0);
    ASSERT_EQ(relaying.relay_.Unregister(8, &a).local, 0);
    // 7 and 8 were registered and withdrawn again, so they are gone. 5 still has its observer, and
    // 6 is there through the hold alone, without any observer.
    EXPECT_EQ(relaying.relay_.HeldCodes(), (std::vector<int32_t>{5, 6}));
}

// An observer registered at the relaying object gets its code's updates there, and one that
// leaves from inside its own notification is withdrawn from the owner on the spot.
TEST(RelayRule, AnObserverLeavingFromItsNotificationIsWithdrawn) {
    // Unregisters itself at the object it was given, which must outlive it because just a
    // reference is kept.
    class Leaving : public Observable {
      public:
        explicit Leaving(Observable& at) : at_(at) {}
        int32_t Notify(AttributeUpdate* update) override {
            ++calls;
            // Unregister is virtual, so this call reaches the relaying object's override and
            // through it the owner, rather than merely taking the observer off the local list.
            EXPECT_EQ(at_.Unregister(update->Code(), this), status::kOk);
            return 0;
        }
        int calls = 0;

      private:
        Observable& at_;
    };
    Relaying relaying;
    Leaving leaving(relaying);
    ASSERT_EQ(relaying.Register(5, &leaving), status::kOk);
    AttributeUpdate update(5, "1");
    EXPECT_EQ(relaying.Notify(&update), 0);
    // The second update finds nobody left for code 5: it still answers 0, the call count stays at
    // 1, and no further withdrawal is logged.
    EXPECT_EQ(relaying.Notify(&update), 0);
    EXPECT_EQ(leaving.calls, 1);
    EXPECT_EQ(relaying.log, (std::vector<std::string>{"+5", "-5"}));
}

}  // namespace
}  // namespace kestrel
