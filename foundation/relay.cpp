/*
 * Passes a relaying object's need for a code on to its owner through two callbacks. Register,
 * Unregister, Hold and Release first change the object's own list for the code and then call
 * Settle, which asks that list what the owner has to be told and repeats until nothing is left to
 * tell. The decision is the list's; the code here carries it out.
 */
#include "foundation/relay.h"

#include <mutex>
#include <utility>

#include "foundation/status.h"

namespace kestrel {

Relay::Relay(Observable& self, Step forward, Step withdraw)
    : self_(self), forward_(std::move(forward)), withdraw_(std::move(withdraw)) {}

namespace {

ObserverList* ListOf(const Observable& self, int32_t code) {
    ObserverRegistry* registry = self.Registry();
    return registry != nullptr ? registry->ListOf(code) : nullptr;
}

}  // namespace

Relay::Answer Relay::Register(int32_t code, Observable* observer) {
    Answer answer;
    answer.local = self_.Observable::Register(code, observer);
    // A refused duplicate leaves nothing to settle, so `owner` stays empty.
    if (answer.local == status::kOk) {
        Settle(ListOf(self_, code), code, ObserverList::RelayStep::kForward, answer);
    }
    return answer;
}

Relay::Answer Relay::Unregister(int32_t code, Observable* observer) {
    Answer answer;
    answer.local = self_.Observable::Unregister(code, observer);
    // Success does not prove that an observer left: one that was not listed also gives 0. The
    // list, not this result, decides whether a withdrawal is due.
    if (answer.local == status::kOk) {
        Settle(ListOf(self_, code), code, ObserverList::RelayStep::kWithdraw, answer);
    }
    return answer;
}

Relay::Answer Relay::Hold(int32_t code) {
    Answer answer;
    // The list is made even when the code has no observers, because the object's own need is
    // recorded in it.
    ObserverList* list = self_.EnsureRegistry()->FindOrAddList(code);
    if (!list->SetRelayOwnNeed(true)) {
        answer.local = status::kAlreadyRegistered;
        return answer;
    }
    Settle(list, code, ObserverList::RelayStep::kForward, answer);
    return answer;
}

Relay::Answer Relay::Release(int32_t code) {
    Answer answer;
    ObserverList* list = ListOf(self_, code);
    if (list != nullptr && list->SetRelayOwnNeed(false)) {
        Settle(list, code, ObserverList::RelayStep::kWithdraw, answer);
    }
    return answer;
}

std::vector<int32_t> Relay::HeldCodes() const {
    std::vector<ObserverList*> lists;
    if (ObserverRegistry* registry = self_.Registry()) {
        std::lock_guard<std::mutex> guard(registry->lock_);
        if (registry->lists_ != nullptr) {
            for (ObserverList* list : Elements<ObserverList>(*registry->lists_)) {
                lists.push_back(list);
            }
        }
    }
    // Asked outside the registry's lock: code lists live as long as the registry.
    std::vector<int32_t> codes;
    for (ObserverList* list : lists) {
        if (list->RelayHeld()) {
            codes.push_back(list->Code());
        }
    }
    return codes;
}

void Relay::Settle(ObserverList* list, int32_t code, ObserverList::RelayStep wanted,
                   Answer& answer) {
    if (list == nullptr) {
        return;
    }
    bool first = true;
    // When the owner already holds the code, a further Register gets kNone at once: no callback
    // runs and `owner` stays empty. For the first observer the claim gives kForward, and the
    // result of forward_ becomes `owner`. Each step taken must be followed by FinishRelayStep,
    // which ends the claim or names the next step.
    for (ObserverList::RelayStep step = list->ClaimRelayStep();
         step != ObserverList::RelayStep::kNone; step = list->FinishRelayStep()) {
        const int32_t result =
            step == ObserverList::RelayStep::kForward ? forward_(code) : withdraw_(code);
        // Later rounds answer for calls made meanwhile on other threads.
        if (first && step == wanted) {
            answer.owner = result;
        }
        first = false;
    }
}

}  // namespace kestrel
