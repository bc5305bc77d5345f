#pragma once

// The rule of an object that keeps observers of its own and takes its updates from an owner
// (the application from the connection manager, a window from the window that holds it): the
// first observer of a code registers the object at the owner for that code, and the departure
// of the last withdraws it there.
//
//   Relay relay_{*this, [this](int32_t code) { return owner_->Register(code, this); },
//                [this](int32_t code) { return owner_->Unregister(code, this); }};
//   int32_t Register(int32_t code, Observable* o) override {
//       return relay_.Register(code, o).local;
//   }
//
// Whether a call is the code's first or last is decided under the code's observer list lock,
// and the owner is called with no lock held, so that an observer may register from inside a
// notification that holds a list's lock. Calls that overlap on several threads leave the owner
// holding the code exactly while the code has observers: whichever call is bringing the owner
// in line goes on until it agrees with the list.

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include "foundation/observable.h"

namespace kestrel {

class Relay {
  public:
    // Registers or withdraws the relaying object for the code at its owner; the owner's answer.
    using Step = std::function<int32_t(int32_t code)>;

    struct Answer {
        int32_t local = 0;             // the relaying object's own registry
        std::optional<int32_t> owner;  // the owner's, when this call passed the code on
    };

    // `self` is the relaying object, whose own registry keeps the observers.
    Relay(Observable& self, Step forward, Step withdraw);
    Relay(const Relay&) = delete;
    Relay& operator=(const Relay&) = delete;

    // Registers the observer at `self`; when it is the code's first, forwards the code.
    [[nodiscard]] Answer Register(int32_t code, Observable* observer);
    // Unregisters the observer at `self`; when it was the code's last, withdraws the code.
    [[nodiscard]] Answer Unregister(int32_t code, Observable* observer);
    // `self` wants the code for itself (as one more observer that is never notified): the owner
    // holds it until Release, whoever else comes and goes. `local` is kAlreadyRegistered when
    // it was held already.
    [[nodiscard]] Answer Hold(int32_t code);
    [[nodiscard]] Answer Release(int32_t code);
    // The codes the owner holds now, in the order they were first registered (for an object
    // that withdraws from its owner as it goes).
    [[nodiscard]] std::vector<int32_t> HeldCodes() const;

  private:
    void Settle(ObserverList* list, int32_t code, ObserverList::RelayStep wanted, Answer& answer);

    Observable& self_;
    Step forward_;
    Step withdraw_;
};

}  // namespace kestrel
