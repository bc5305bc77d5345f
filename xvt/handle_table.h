#pragma once

// A table of records addressed by handles that carry a generation: a handle whose record was
// removed (or whose slot was reused since) no longer finds anything. Handle 0 is never issued.

#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

namespace kestrel {

template <typename T>
class HandleTable {
  public:
    // Takes the record; returns its handle.
    uint64_t Insert(std::unique_ptr<T> record) {
        std::lock_guard<std::mutex> lock(mutex_);
        uint32_t index;
        if (!free_.empty()) {
            index = free_.back();
            free_.pop_back();
        } else {
            index = static_cast<uint32_t>(slots_.size());
            slots_.push_back(Slot{});
        }
        Slot& slot = slots_[index];
        slot.record = std::move(record);
        ++live_;
        return Make(index, slot.generation);
    }

    // The record, or null for a stale or unknown handle. The pointer stays valid until the
    // record is removed; only the thread that removes records may keep it.
    T* Find(uint64_t handle) const {
        std::lock_guard<std::mutex> lock(mutex_);
        const Slot* slot = SlotOf(handle);
        return slot ? slot->record.get() : nullptr;
    }

    bool Contains(uint64_t handle) const { return Find(handle) != nullptr; }

    // Removes the record and makes every copy of the handle stale; returns the record.
    std::unique_ptr<T> Remove(uint64_t handle) {
        std::lock_guard<std::mutex> lock(mutex_);
        Slot* slot = const_cast<Slot*>(SlotOf(handle));
        if (!slot) {
            return nullptr;
        }
        std::unique_ptr<T> record = std::move(slot->record);
        // Generation 0 is skipped so that no handle is ever 0.
        if (++slot->generation == 0) {
            slot->generation = 1;
        }
        free_.push_back(Index(handle));
        --live_;
        return record;
    }

    size_t Size() const {
        std::lock_guard<std::mutex> lock(mutex_);
        return live_;
    }

    // Handles of every live record, in slot order.
    std::vector<uint64_t> Handles() const {
        std::lock_guard<std::mutex> lock(mutex_);
        std::vector<uint64_t> out;
        for (uint32_t i = 0; i < slots_.size(); ++i) {
            if (slots_[i].record) {
                out.push_back(Make(i, slots_[i].generation));
            }
        }
        return out;
    }

  private:
    struct Slot {
        uint32_t generation = 1;
        std::unique_ptr<T> record;
    };

    static uint64_t Make(uint32_t index, uint32_t generation) {
        return (uint64_t{generation} << 32) | index;
    }
    static uint32_t Index(uint64_t handle) { return static_cast<uint32_t>(handle); }
    static uint32_t Generation(uint64_t handle) { return static_cast<uint32_t>(handle >> 32); }

    const Slot* SlotOf(uint64_t handle) const {
        uint32_t index = Index(handle);
        if (handle == 0 || index >= slots_.size()) {
            return nullptr;
        }
        const Slot& slot = slots_[index];
        if (!slot.record || slot.generation != Generation(handle)) {
            return nullptr;
        }
        return &slot;
    }

    mutable std::mutex mutex_;
    std::vector<Slot> slots_;
    std::vector<uint32_t> free_;
    size_t live_ = 0;
};

}  // namespace kestrel
