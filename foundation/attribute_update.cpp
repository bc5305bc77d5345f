/*
 * Implements the messages observers receive: a code with an optional text, a sequence number and a
 * list of owned sub-values. Each newly built update draws the next number from one process-wide
 * counter, while a copy keeps its source's number. Sub-values are found by a linear search for the
 * first matching code, which the setters and getters share.
 */
#include "foundation/attribute_update.h"

#include <atomic>

#include "foundation/status.h"

namespace kestrel {

namespace {

std::atomic<uint32_t> g_sequence{0};

uint32_t NextSequence() {
    // fetch_add returns the old count, so adding 1 makes the first number 1. Relaxed order is
    // enough, since the counter guards no other data.
    return g_sequence.fetch_add(1, std::memory_order_relaxed) + 1;
}

}  // namespace

AttributeValue::AttributeValue(int32_t code, const char* text) : code_(code) {
    // Null leaves the text absent, which differs from an empty text: Text() then returns null, not
    // "".
    if (text != nullptr) {
        text_ = text;
    }
}

AttributeValue::AttributeValue(int32_t code, const std::string& text) : text_(text), code_(code) {}

AttributeValue::AttributeValue(int32_t code, int32_t number)
    : text_(std::to_string(number)), code_(code) {}

bool AttributeValue::IsEqual(const BaseObject* other) const {
    // The class id is compared before the cast, which relies on it.
    return other != nullptr && other->ClassId() == ClassId() &&
           static_cast<const AttributeValue*>(other)->code_ == code_;
}

int32_t AttributeValue::SetText(const char* text) {
    if (text == nullptr) {
        return status::kNotResolved;
    }
    text_ = text;
    return status::kOk;
}

AttributeUpdate::AttributeUpdate(int32_t code, const char* text)
    : sequence_(NextSequence()), value_(code, text) {}

AttributeUpdate::AttributeUpdate(int32_t code, const std::string& text)
    : sequence_(NextSequence()), value_(code, text) {}

AttributeUpdate::AttributeUpdate(int32_t code, int32_t number)
    : sequence_(NextSequence()), value_(code, number) {}

AttributeUpdate::AttributeUpdate(const AttributeUpdate& other)
    : BaseObject(other), sequence_(other.sequence_), value_(other.value_) {
    // The sub-values are cloned because each update deletes its own list; sharing them would
    // delete them twice.
    for (const AttributeValue* value : Elements<const AttributeValue>(other.subValues_)) {
        subValues_.Append(new AttributeValue(*value));
    }
}

AttributeUpdate::~AttributeUpdate() {
    subValues_.ClearAndDelete();
}

bool AttributeUpdate::IsEqual(const BaseObject* other) const {
    return other != nullptr && other->ClassId() == ClassId() &&
           value_.IsEqual(&static_cast<const AttributeUpdate*>(other)->value_);
}

AttributeValue* AttributeUpdate::FindSub(int32_t code) const {
    for (AttributeValue* value : Elements<AttributeValue>(subValues_)) {
        // With duplicate codes the earliest one added wins, for reading and for replacing.
        if (value->Code() == code) {
            return value;
        }
    }
    return nullptr;
}

const char* AttributeUpdate::FindSubValue(int32_t code) const {
    AttributeValue* value = FindSub(code);
    // Null can also mean that the sub-value exists but has no text.
    return value != nullptr ? value->Text() : nullptr;
}

int32_t AttributeUpdate::SetSubValue(int32_t code, const char* text) {
    if (text == nullptr) {
        return status::kNotResolved;
    }
    if (AttributeValue* value = FindSub(code)) {
        return value->SetText(text);
    }
    subValues_.Append(new AttributeValue(code, text));
    return status::kOk;
}

int32_t AttributeUpdate::SetSubValue(int32_t code, int32_t number) {
    // The temporary string lives until the call returns, and the text is copied before that.
    return SetSubValue(code, std::to_string(number).c_str());
}

void AttributeUpdate::AddSubValue(int32_t code, const char* text) {
    if (text != nullptr) {
        subValues_.Append(new AttributeValue(code, text));
    }
}

void AttributeUpdate::AppendSubValue(std::unique_ptr<AttributeValue> value) {
    if (value != nullptr) {
        // The list takes over the released pointer, and the destructor deletes it.
        subValues_.Append(value.release());
    }
}

}  // namespace kestrel
