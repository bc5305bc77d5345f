/*
 * Keeps attribute values by code together with their read results, and tracks which codes are
 * being read. BeginRead and EndRead bracket a read, and the generation ties its answer to the
 * contents it was begun for. HeldChangeOf tells how a changed attribute affects what is held.
 */
#include "console/rules/held_values.h"

#include <cstdlib>
#include <utility>

#include "comm/attribute_codes.h"

namespace kestrel {

const HeldValues::Value* HeldValues::Find(int32_t code) const {
    auto it = values_.find(code);
    return it == values_.end() ? nullptr : &it->second;
}

void HeldValues::Keep(int32_t code, int32_t result, std::string text) {
    values_[code] = Value{result, std::move(text)};
}

void HeldValues::Forget() {
    values_.clear();
    reading_.clear();
    // A read begun at generation 3 finds 4 here, so its late answer is dropped.
    ++generation_;
}

void HeldValues::ForgetFailures() {
    std::erase_if(values_, [](const auto& entry) { return entry.second.result != 0; });
}

bool HeldValues::BeginRead(int32_t code) {
    // False means that a read of this code is already under way.
    return reading_.insert(code).second;
}

void HeldValues::EndRead(int32_t code, uint64_t generation, int32_t result, std::string text) {
    // Checked before the erase, which could otherwise remove the mark of a newer read of the same
    // code.
    if (generation != generation_) {
        return;  // begun before a Forget, which has cleared the reads under way
    }
    reading_.erase(code);
    Keep(code, result, std::move(text));
}

bool HeldCode(int32_t code) {
    switch (code) {
        case kLocalEmpty:
        case kServerChanged:
        case kHostListCode:
        case kHostAdded:
        case kHostRemoved:
        case kHostChanged:
        case kSelectedServer:
        case kFinderHostFound:
        case kFinderHostLost:
        case kFinderHostChanged:
            return false;
        default:
            return true;
    }
}

HeldChange HeldChangeOf(int32_t code, const char* value) {
    if (code == kServerChanged) {
        return HeldChange::kForgetAll;
    }
    if (!HeldCode(code)) {
        return HeldChange::kNothing;
    }
    if (code != kCommState) {
        return HeldChange::kKeep;
    }
    // A null or non-numeric value counts as state 0.
    int32_t state = value != nullptr ? std::atoi(value) : 0;
    if (state == kCommunicating) {
        return HeldChange::kForgetFailures;
    }
    if (IsCommunicationDown(state)) {
        return HeldChange::kForgetAll;
    }
    return HeldChange::kKeep;
}

}  // namespace kestrel
