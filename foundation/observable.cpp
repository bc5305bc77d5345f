/*
 * Delivers attribute updates to the observers registered for their code. An Observable gets its
 * registry on the first Register; the registry keeps one ObserverList per code, and an update goes
 * from the registry to the list of its code and on to each observer. The registry's lock covers
 * finding and adding lists and is let go before a list's own lock is taken. Lists stay until the
 * registry is destroyed, so a pointer found under the lock can be used after it. Each list also
 * tracks whether its need has been relayed, handing out one forward or withdraw step at a time.
 */
#include "foundation/observable.h"

#include <vector>

#include "foundation/attribute_update.h"
#include "foundation/status.h"

namespace kestrel {

// ---- Observable

Observable::~Observable() {
    delete registry_.load(std::memory_order_acquire);
}

ObserverRegistry* Observable::EnsureRegistry() {
    ObserverRegistry* registry = registry_.load(std::memory_order_acquire);
    if (registry != nullptr) {
        return registry;
    }
    auto* made = new ObserverRegistry;
    // Two threads may both have made a registry; one exchange wins. On failure the exchange loads
    // the winner's pointer with acquire order, so its contents are visible to the loser.
    if (registry_.compare_exchange_strong(registry, made, std::memory_order_acq_rel)) {
        return made;
    }
    delete made;  // another thread was first; `registry` now holds its registry
    return registry;
}

int32_t Observable::Notify(AttributeUpdate* update) {
    if (ObserverRegistry* registry = Registry()) {
        registry->Notify(update);
    }
    return status::kOk;
}

int32_t Observable::Register(int32_t code, Observable* observer) {
    return EnsureRegistry()->Register(code, observer);
}

int32_t Observable::Unregister(int32_t code, Observable* observer) {
    ObserverRegistry* registry = Registry();
    // Without a registry nothing was ever registered, which counts as success; an existing
    // registry answers kBadHeader for a code it has no list for.
    return registry != nullptr ? registry->Unregister(code, observer) : status::kOk;
}

int32_t Observable::Set(int32_t, const std::string&) {
    return status::kOk;
}

int32_t Observable::Get(int32_t, std::string&) {
    return status::kOk;
}

// ---- ObserverList

ObserverList::ObserverList(int32_t code, Observable* firstObserver) : code_(code) {
    // Made under the registry's lock and seen by no other thread yet: the list's own lock is not
    // taken, since a notifying thread takes the two the other way round (list, then registry when
    // an observer registers from its Notify).
    if (firstObserver != nullptr) {
        observers_.Append(firstObserver);
    }
}

ObserverList::~ObserverList() {
    std::lock_guard<std::recursive_mutex> guard(lock_);
    observers_.Clear();
}

bool ObserverList::Contains(const BaseObject* observer) const {
    for (ObjectListNode* node = observers_.Head(); node != nullptr; node = node->Next()) {
        // Compares addresses without touching the observer, which may already be destroyed once it
        // has left the list. Notify calls this with the lock held.
        if (node->Element() == observer) {
            return true;
        }
    }
    return false;
}

int32_t ObserverList::Notify(AttributeUpdate* update) {
    // Held for the whole round: another thread's Add or Remove waits until it ends, while an
    // observer called here can re-enter because the lock is recursive.
    std::lock_guard<std::recursive_mutex> guard(lock_);
    // Walk a snapshot: an observer may change this list from inside its Notify.
    std::vector<Observable*> snapshot;
    snapshot.reserve(static_cast<std::size_t>(observers_.Count()));
    for (Observable* observer : Elements<Observable>(observers_)) {
        snapshot.push_back(observer);
    }
    const uint32_t removalsBefore = removals_;
    for (Observable* observer : snapshot) {
        // The list is searched only if something was removed during this round. With A, B, C in
        // the snapshot, A removing B raises the counter; B is no longer found and is skipped, and
        // C still gets the update. An observer added meanwhile waits for the next update.
        if (removals_ != removalsBefore && !Contains(observer)) {
            continue;
        }
        observer->Notify(update);
    }
    return status::kOk;
}

int32_t ObserverList::Register(int32_t, Observable*) {
    return status::kOk;
}

int32_t ObserverList::Unregister(int32_t, Observable*) {
    return status::kOk;
}

int32_t ObserverList::Set(int32_t, const std::string&) {
    return status::kOk;
}

int32_t ObserverList::Get(int32_t, std::string&) {
    return status::kOk;
}

Status ObserverList::Add(Observable* observer) {
    if (observer == nullptr) {
        return Status::kOk;
    }
    std::lock_guard<std::recursive_mutex> guard(lock_);
    for (ObjectListNode* node = observers_.Head(); node != nullptr; node = node->Next()) {
        // Equality is the new observer's IsEqual, so a different object that it calls equal is
        // refused as well.
        if (observer->IsEqual(node->Element())) {
            return Status::kAlreadyRegistered;
        }
    }
    observers_.Append(observer);
    return Status::kOk;
}

int32_t ObserverList::Code() const {
    return code_;
}

int32_t ObserverList::Count() const {
    std::lock_guard<std::recursive_mutex> guard(lock_);
    return observers_.Count();
}

Status ObserverList::Remove(Observable* observer) {
    std::lock_guard<std::recursive_mutex> guard(lock_);
    if (observers_.Remove(observer)) {
        // Counted only when a node really went, which makes a running Notify check its remaining
        // observers.
        ++removals_;
    }
    return Status::kOk;
}

// Compares what is needed (the own need or at least one observer) with what was last relayed and
// claims the step that closes the gap. The caller holds the lock, carries out the step without
// this function's help and then calls FinishRelayStep; until then relayBusy_ keeps others from
// claiming one.
ObserverList::RelayStep ObserverList::ClaimRelayStepLocked() {
    if (relayBusy_) {
        return RelayStep::kNone;
    }
    const bool wanted = relayOwn_ || observers_.Count() > 0;
    if (wanted == relayHeld_) {
        return RelayStep::kNone;
    }
    relayBusy_ = true;
    return wanted ? RelayStep::kForward : RelayStep::kWithdraw;
}

ObserverList::RelayStep ObserverList::ClaimRelayStep() {
    std::lock_guard<std::recursive_mutex> guard(lock_);
    return ClaimRelayStepLocked();
}

ObserverList::RelayStep ObserverList::FinishRelayStep() {
    std::lock_guard<std::recursive_mutex> guard(lock_);
    // The owner was asked, whatever it answered: a refusal is not asked again and again.
    relayHeld_ = !relayHeld_;
    relayBusy_ = false;
    // The need may have changed while the step was under way. If the only observer left during a
    // kForward, this returns kWithdraw, which the caller must carry out and finish in turn, until
    // kNone comes back.
    return ClaimRelayStepLocked();
}

bool ObserverList::SetRelayOwnNeed(bool wanted) {
    std::lock_guard<std::recursive_mutex> guard(lock_);
    // Only records the need and tells whether it changed; the step itself has to be claimed
    // separately.
    const bool changed = relayOwn_ != wanted;
    relayOwn_ = wanted;
    return changed;
}

bool ObserverList::RelayHeld() const {
    std::lock_guard<std::recursive_mutex> guard(lock_);
    // While a step is under way this gives the state it leads to: held false and busy true is a
    // forward, so true; held true and busy true is a withdrawal, so false.
    return relayHeld_ != relayBusy_;
}

// ---- ObserverRegistry

ObserverRegistry::~ObserverRegistry() {
    if (lists_ != nullptr) {
        lists_->ClearAndDelete();
        delete lists_;
    }
}

// Takes no lock itself: callers hold lock_, which is not recursive.
ObserverList* ObserverRegistry::FindList(int32_t code) const {
    if (lists_ == nullptr) {
        return nullptr;
    }
    for (ObserverList* list : Elements<ObserverList>(*lists_)) {
        if (list->Code() == code) {
            return list;
        }
    }
    return nullptr;
}

int32_t ObserverRegistry::Register(int32_t code, Observable* observer) {
    if (observer == nullptr) {
        return status::kOk;
    }
    ObserverList* list = nullptr;
    {
        std::lock_guard<std::mutex> guard(lock_);
        list = FindList(code);
        if (list == nullptr) {
            if (lists_ == nullptr) {
                lists_ = new ObjectList;
            }
            // The first observer goes in with the new list, so no other thread can find the list
            // without it.
            lists_->Append(new ObserverList(code, observer));
            return status::kOk;
        }
    }
    // Called after the registry's lock is released: a notifying thread may hold the list's lock
    // while its observer waits for the registry's.
    return Code(list->Add(observer));
}

int32_t ObserverRegistry::Unregister(int32_t code, Observable* observer) {
    ObserverList* list = nullptr;
    {
        std::lock_guard<std::mutex> guard(lock_);
        list = FindList(code);
    }
    if (list == nullptr) {
        // Given only for a code that never had a list. A list whose observers have all left still
        // exists and leads to kOk.
        return status::kBadHeader;
    }
    (void)list->Remove(observer);  // a missing observer is no failure
    return status::kOk;
}

int32_t ObserverRegistry::Notify(AttributeUpdate* update) {
    if (update == nullptr) {
        return status::kOk;
    }
    ObserverList* list = nullptr;
    {
        std::lock_guard<std::mutex> guard(lock_);
        list = FindList(update->Code());
    }
    if (list != nullptr) {
        // Runs without the registry's lock, so observers can register or unregister from their
        // Notify.
        list->Notify(update);
    }
    return status::kOk;
}

Status ObserverRegistry::ForEachCode(Observable* target, Observable* argument) {
    // The codes are copied first because the target's Register may take this same lock. Codes
    // whose list is empty at the moment are included.
    std::vector<int32_t> codes;
    {
        std::lock_guard<std::mutex> guard(lock_);
        if (lists_ != nullptr) {
            for (const ObserverList* list : Elements<const ObserverList>(*lists_)) {
                codes.push_back(list->Code());
            }
        }
    }
    for (int32_t code : codes) {
        // A code the target cannot take is skipped; the copy goes on.
        (void)target->Register(code, argument);
    }
    return Status::kOk;
}

const ObjectList* ObserverRegistry::List() const {
    std::lock_guard<std::mutex> guard(lock_);
    return lists_;
}

ObserverList* ObserverRegistry::FindOrAddList(int32_t code) {
    std::lock_guard<std::mutex> guard(lock_);
    ObserverList* list = FindList(code);
    if (list == nullptr) {
        if (lists_ == nullptr) {
            lists_ = new ObjectList;
        }
        // Starts without observers, so ObservedCodes leaves the code out until one is added, while
        // ForEachCode already passes it on.
        list = new ObserverList(code, nullptr);
        lists_->Append(list);
    }
    return list;
}

ObserverList* ObserverRegistry::ListOf(int32_t code) const {
    std::lock_guard<std::mutex> guard(lock_);
    return FindList(code);
}

int32_t ObserverRegistry::CountFor(int32_t code) const {
    ObserverList* list = nullptr;
    {
        std::lock_guard<std::mutex> guard(lock_);
        list = FindList(code);
    }
    return list != nullptr ? list->Count() : 0;
}

std::vector<int32_t> ObserverRegistry::ObservedCodes() const {
    std::vector<ObserverList*> lists;
    {
        std::lock_guard<std::mutex> guard(lock_);
        if (lists_ != nullptr) {
            for (ObserverList* list : Elements<ObserverList>(*lists_)) {
                lists.push_back(list);
            }
        }
    }
    // Counted outside the registry's lock, as CountFor does: code lists live as long as it.
    std::vector<int32_t> codes;
    for (ObserverList* list : lists) {
        // Count takes the list's own lock, and a list emptied by removals is passed over.
        if (list->Count() > 0) {
            codes.push_back(list->Code());
        }
    }
    return codes;
}

}  // namespace kestrel
