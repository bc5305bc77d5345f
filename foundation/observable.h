#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "foundation/base_object.h"
#include "foundation/object_list.h"
#include "foundation/status.h"

namespace kestrel {

class AttributeUpdate;
class ObserverRegistry;

// An object that keeps observers per attribute code and hands each update to the observers of
// its code. The registry is made on the first registration. Registries never delete observers:
// whoever registers one owns it and unregisters it before deleting it.
class Observable : public BaseObject {
  public:
    Observable() = default;
    Observable(const Observable&) = delete;
    Observable& operator=(const Observable&) = delete;
    ~Observable() override;

    // Hands the update to the observers of its code; always 0.
    virtual int32_t Notify(AttributeUpdate* update);
    // 0, or kAlreadyRegistered when the observer is already registered for the code.
    [[nodiscard]] virtual int32_t Register(int32_t code, Observable* observer);
    // 0 without a registry or for an observer that is not listed; kBadHeader for a code without a
    // list.
    [[nodiscard]] virtual int32_t Unregister(int32_t code, Observable* observer);
    // Attribute writes and reads; 0 unless a class answers them.
    [[nodiscard]] virtual int32_t Set(int32_t code, const std::string& value);
    [[nodiscard]] virtual int32_t Get(int32_t code, std::string& buffer);

    // The registry, or null before the first registration.
    ObserverRegistry* Registry() const { return registry_.load(std::memory_order_acquire); }

  private:
    friend class Relay;

    ObserverRegistry* EnsureRegistry();

    std::atomic<ObserverRegistry*> registry_{nullptr};
};

// The observers of one attribute code, in registration order.
//
// Calls to observers happen under the list's (re-entrant) lock, so once Remove has returned on
// another thread the removed observer is never called again. An observer that removes itself or
// another observer of this code from inside Notify is skipped from then on.
class ObserverList : public Observable {
  public:
    ObserverList(int32_t code, Observable* firstObserver);
    ~ObserverList() override;

    int32_t ClassId() const override { return class_id::kObserverList; }

    int32_t Notify(AttributeUpdate* update) override;
    [[nodiscard]] int32_t Register(int32_t code, Observable* observer) override;
    [[nodiscard]] int32_t Unregister(int32_t code, Observable* observer) override;
    [[nodiscard]] int32_t Set(int32_t code, const std::string& value) override;
    [[nodiscard]] int32_t Get(int32_t code, std::string& buffer) override;

    // 0, or kAlreadyRegistered when an equal observer is listed.
    virtual Status Add(Observable* observer);
    virtual int32_t Code() const;
    virtual int32_t Count() const;
    // Removes the first observer equal to the argument; a missing one is no failure.
    virtual Status Remove(Observable* observer);

    // A relay's share (foundation/relay.h), decided under this list's lock: what its owner has
    // to be told so that it holds the code exactly while the code has observers. kNone when it
    // agrees already, or when another call is bringing it there; otherwise the caller takes the
    // step and then calls FinishRelayStep, which answers the next one.
    enum class RelayStep { kNone, kForward, kWithdraw };
    [[nodiscard]] RelayStep ClaimRelayStep();
    [[nodiscard]] RelayStep FinishRelayStep();
    // The relaying object wants the code itself, observers or not; false when it did already.
    [[nodiscard]] bool SetRelayOwnNeed(bool wanted);
    // The relay's owner holds the code (or a step towards that is being taken).
    [[nodiscard]] bool RelayHeld() const;

  private:
    [[nodiscard]] bool Contains(const BaseObject* observer) const;
    [[nodiscard]] RelayStep ClaimRelayStepLocked();

    mutable std::recursive_mutex lock_;
    ObjectList observers_;
    int32_t code_;
    uint32_t removals_ = 0;   // tells a walk in progress that it must re-check its snapshot
    bool relayHeld_ = false;  // the relay's owner holds this code
    bool relayOwn_ = false;   // the relaying object wants the code for itself
    bool relayBusy_ = false;  // a call is taking a relay step for this code
};

// The per-code observer lists of one Observable, in the order the codes were first registered.
//
// The list of codes has its own lock, held only to find or append a code, never while an
// observer is called: observers may register and notify freely from inside Notify. Code lists
// live until the registry dies, so a list found under the lock stays valid without it.
class ObserverRegistry : public BaseObject {
  public:
    ObserverRegistry() = default;
    ObserverRegistry(const ObserverRegistry&) = delete;
    ObserverRegistry& operator=(const ObserverRegistry&) = delete;
    ~ObserverRegistry() override;

    [[nodiscard]] virtual int32_t Register(int32_t code, Observable* observer);
    [[nodiscard]] virtual int32_t Unregister(int32_t code, Observable* observer);
    virtual int32_t Notify(AttributeUpdate* update);
    // Registers `argument` at `target` for every code of this registry, in order; 0.
    virtual Status ForEachCode(Observable* target, Observable* argument);
    // The list of ObserverLists, null before the first registration.
    virtual const ObjectList* List() const;
    // The number of observers of the code; 0 when the code has no list.
    virtual int32_t CountFor(int32_t code) const;
    // The list of the code, null before its first registration. Lists live as long as the
    // registry.
    ObserverList* ListOf(int32_t code) const;
    // The codes that have observers now, in the order they were first registered (a code
    // whose observers all left keeps its list, but is not among these).
    std::vector<int32_t> ObservedCodes() const;

  private:
    friend class Relay;  // a code the relaying object wants for itself needs a list of its own

    ObserverList* FindList(int32_t code) const;
    ObserverList* FindOrAddList(int32_t code);

    mutable std::mutex lock_;
    ObjectList* lists_ = nullptr;
};

}  // namespace kestrel
