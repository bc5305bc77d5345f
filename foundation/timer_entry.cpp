/*
 * Gives each entry an id and a due time at construction and compares entries by them; no method
 * here changes either afterwards.
 */
#include "foundation/timer_entry.h"

#include <atomic>

namespace kestrel {

namespace {

std::atomic<int32_t> nextId{1};

}  // namespace

TimerEntry::TimerEntry(int32_t delaySeconds) : TimerEntry(delaySeconds, Time::Now()) {}

// Adds as unsigned so that a far due time wraps: 2147483647 + 1 is stored as -2147483648, which
// the unsigned comparisons below still place later.
TimerEntry::TimerEntry(int32_t delaySeconds, Time now)
    : id_(nextId.fetch_add(1)),
      due_(Time(static_cast<int32_t>(static_cast<uint32_t>(now.Seconds()) +
                                     static_cast<uint32_t>(delaySeconds)))) {}

bool TimerEntry::IsEqual(const BaseObject* other) const {
    if (other == nullptr || other->ClassId() != ClassId()) {
        // Null or an entry of another class can match only by identity, so null gives false.
        return other == this;
    }
    auto* entry = dynamic_cast<const TimerEntry*>(other);
    return entry != nullptr && entry->id_ == id_ && entry->due_ == due_;
}

bool TimerEntry::IsLaterThan(const TimerEntry* other) const {
    return other != nullptr &&
           static_cast<uint32_t>(due_.Seconds()) > static_cast<uint32_t>(other->due_.Seconds());
}

bool TimerEntry::IsEarlierThan(const TimerEntry* other) const {
    return other != nullptr &&
           static_cast<uint32_t>(due_.Seconds()) < static_cast<uint32_t>(other->due_.Seconds());
}

Time TimerEntry::Due() const {
    return due_;
}

int32_t TimerEntry::Id() const {
    return id_;
}

}  // namespace kestrel
