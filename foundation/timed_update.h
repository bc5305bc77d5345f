#pragma once

#include <cstdint>
#include <memory>

#include "foundation/attribute_update.h"
#include "foundation/observable.h"
#include "foundation/timer_entry.h"

namespace kestrel {

// A timer entry that hands an update to a target when it falls due. It owns the update,
// never the target.
class TimedUpdate : public TimerEntry {
  public:
    TimedUpdate(std::unique_ptr<AttributeUpdate> update, Observable* target, int32_t delaySeconds);
    TimedUpdate(std::unique_ptr<AttributeUpdate> update, Observable* target, int32_t delaySeconds,
                Time now);
    TimedUpdate(const TimedUpdate&) = delete;
    TimedUpdate& operator=(const TimedUpdate&) = delete;
    ~TimedUpdate() override;

    int32_t ClassId() const override { return class_id::kTimedUpdate; }
    // The target's Notify with the update; nothing when either is missing.
    void Fire() override;
    // The carried update's sequence number, 0 without one.
    virtual uint32_t UpdateSequence() const;

    AttributeUpdate* Update() const { return update_.get(); }
    Observable* Target() const { return target_; }

  private:
    std::unique_ptr<AttributeUpdate> update_;
    Observable* target_;
};

}  // namespace kestrel
