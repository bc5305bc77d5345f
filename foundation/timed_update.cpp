#include "foundation/timed_update.h"

namespace kestrel {

TimedUpdate::TimedUpdate(AttributeUpdate* update, Observable* target, int32_t delaySeconds)
    : TimerEntry(delaySeconds), update_(update), target_(target) {}

TimedUpdate::TimedUpdate(AttributeUpdate* update, Observable* target, int32_t delaySeconds,
                         Time now)
    : TimerEntry(delaySeconds, now), update_(update), target_(target) {}

TimedUpdate::~TimedUpdate() {
    delete update_;
}

void TimedUpdate::Fire() {
    if (target_ != nullptr && update_ != nullptr) {
        (void)target_->Notify(update_);  // observers answer nothing a notifier acts on
    }
}

uint32_t TimedUpdate::UpdateSequence() const {
    return update_ != nullptr ? update_->Sequence() : 0;
}

}  // namespace kestrel
