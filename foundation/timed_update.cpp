/*
 * Ties an update and its target to the due time kept by the base class, which reads the clock
 * itself unless given `now`.
 */
#include "foundation/timed_update.h"

namespace kestrel {

TimedUpdate::TimedUpdate(std::unique_ptr<AttributeUpdate> update, Observable* target,
                         int32_t delaySeconds)
    : TimerEntry(delaySeconds), update_(std::move(update)), target_(target) {}

TimedUpdate::TimedUpdate(std::unique_ptr<AttributeUpdate> update, Observable* target,
                         int32_t delaySeconds, Time now)
    : TimerEntry(delaySeconds, now), update_(std::move(update)), target_(target) {}

TimedUpdate::~TimedUpdate() = default;

void TimedUpdate::Fire() {
    if (target_ != nullptr && update_ != nullptr) {
        // The update is only lent here and is freed with the entry; the target must still exist at
        // this point.
        target_->Notify(update_.get());
    }
}

uint32_t TimedUpdate::UpdateSequence() const {
    return update_ != nullptr ? update_->Sequence() : 0;
}

}  // namespace kestrel
