#pragma once

#include <cstdint>

#include "foundation/base_object.h"
#include "foundation/time.h"

namespace kestrel {

// Delayed work for the TimerService: due a number of seconds after it was made.
class TimerEntry : public BaseObject {
  public:
    // Due `delaySeconds` after now; ids come from one process-wide counter starting at 1.
    explicit TimerEntry(int32_t delaySeconds);
    // Due `delaySeconds` after `now` (the service's clock).
    TimerEntry(int32_t delaySeconds, Time now);

    int32_t ClassId() const override { return class_id::kTimerEntry; }
    // Equal when id and due time are equal.
    bool IsEqual(const BaseObject* other) const override;

    // Due times compare as unsigned numbers; a null other is neither.
    virtual bool IsLaterThan(const TimerEntry* other) const;
    virtual bool IsEarlierThan(const TimerEntry* other) const;
    virtual Time Due() const;
    virtual int32_t Id() const;
    // What the entry does when due; runs on the timer thread.
    virtual void Fire() = 0;

  private:
    int32_t id_;
    Time due_;
};

}  // namespace kestrel
